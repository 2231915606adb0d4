// The intro's song: the module behind the shipped executable holds what
// content/music/song.txt and its samples say, and songpack refuses a broken
// source with a message that names the line and the rule.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assets/appended_block.h"
#include "kit/kit.h"
#include "kit/mixer.h"
#include "kit/player.h"
#include "lib/sound/wav8.h"
#include "machine_fixture.h"
#include "scratch_disk.h"

namespace {

namespace fs = std::filesystem;

// Compares the song's text with the module made from it, and tests the packer that makes it.
// ReadDeclaredSong parses song.txt without using any of songpack's code, while the ShippedSong
// fixture loads the module from the end of a copy of the built executable, so the first test sets
// two independent readings side by side. The second test runs the songpack binary through the
// shell on small sources in a temporary directory and judges it by exit status, error text and
// output file. Temporary names carry the process id, which keeps test processes running at the
// same time apart.
const std::string kSongDir = std::string(INTRO_SOURCE_DIR) + "/content/music";

// What the song's text declares, read the plain way: its keyword lines, and
// per pattern and channel the cells that hold a note.
struct DeclaredSong {
  int channels = 0;
  std::vector<int> panning;
  struct Instrument {
    std::string file;
    int volume;
  };
  std::vector<Instrument> instruments;
  std::vector<std::vector<int>> notes;  // [pattern][channel]
};

DeclaredSong ReadDeclaredSong() {
  DeclaredSong song;
  std::ifstream in(kSongDir + "/song.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    // Blank lines and lines whose first word starts with '#' declare nothing.
    if (!(words >> first) || first[0] == '#') continue;
    if (first == "channels") {
      words >> song.channels;
    } else if (first == "panning") {
      // Reading stops at the first word that is not a number, so "panning -20 20" gives two
      // entries.
      for (int p; words >> p;) song.panning.push_back(p);
    } else if (first == "instrument") {
      // The quoted name may contain spaces, so the fields are taken from behind the last quote. In
      // `"Tone" samples/tone.wav rate 16744 volume 40` the file comes first, then "rate", "16744"
      // and "volume" are read into word and dropped, and 40 is the volume.
      std::string rest = line.substr(line.rfind('"') + 1), word;
      std::istringstream fields(rest);
      DeclaredSong::Instrument instrument{};
      fields >> instrument.file >> word >> word >> word >> instrument.volume;
      song.instruments.push_back(instrument);
    } else if (first == "pattern") {
      // The row of counters takes its width from the channel count read so far, so the channels
      // line has to stand before the first pattern.
      song.notes.emplace_back(song.channels, 0);
    } else if (first.size() == 2 && std::isdigit(static_cast<unsigned char>(first[0]))) {
      // A row line starts with a two-character row number. It counts towards the latest pattern,
      // so a pattern line must have come before it.
      std::istringstream cells(line);
      std::string cell;
      std::getline(cells, cell, '|');  // the row number
      // The bound on c ignores text behind the last channel's cell and keeps the index inside the
      // pattern's counters.
      for (int c = 0; std::getline(cells, cell, '|') && c < song.channels; ++c) {
        std::istringstream fields(cell);
        std::string note;
        // An empty cell yields no word and "---" is no note, so neither counts; "C-5 01 .. ...."
        // counts one.
        if (fields >> note && note != "---") ++song.notes.back()[c];
      }
    }
  }
  return song;
}

// The shipped executable's module, loaded from a copy as the intro loads it.
class ShippedSong : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> exe = scratch::ReadAll(INTRO_EXECUTABLE);
    ASSERT_GT(exe.size(), size_t(kAppendedBlockLength));
    scratch::WriteAll(path_, exe);
    // The offset is where the appended block begins, measured back from the end of the file: a
    // 100,000-byte executable with a 30,000-byte block would give 70,000. The size check above
    // keeps it positive.
    module_ = LoadModule(path_.c_str(), int32_t(exe.size()) - kAppendedBlockLength);
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use module_
    // without checking it.
    ASSERT_NE(module_, nullptr) << "error " << ModuleError;
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when there may be no module to free.
    if (module_) FreeModule(module_);
    fs::remove(path_);
  }

  // As a member, the machine exists before SetUp and until after TearDown, so the module is both
  // loaded and freed while it is there.
  TestMachine machine_;
  std::string path_ = (fs::temp_directory_path() / ("song-test-" + std::to_string(getpid()))).string();
  ModuleRecord* module_ = nullptr;
};

TEST_F(ShippedSong, HoldsWhatTheSourceDeclares) {
  DeclaredSong song = ReadDeclaredSong();
  // With no channels the loops below would compare nothing and still pass.
  ASSERT_GT(song.channels, 0);
  EXPECT_EQ(module_->ChannelCount, song.channels);
  ASSERT_EQ(song.panning.size(), size_t(song.channels));
  for (int c = 0; c < song.channels; ++c) EXPECT_EQ(module_->Panning[c], song.panning[c]) << "channel " << c;
  // The counts are fatal checks because the loops below index the module's arrays by the text's
  // counts.
  ASSERT_EQ(module_->InstrumentCount, song.instruments.size());
  ASSERT_EQ(module_->PatternCount, song.notes.size());
  // The module is all of the appended block but its settings byte.
  EXPECT_EQ(fs::file_size(std::string(INTRO_BINARY_DIR) + "/generated/music/song.amf"),
            uintmax_t(kAppendedBlockLength - 1));

  // Each instrument carries its WAV's bytes, rate and loop; one file, one sample.
  std::map<std::string, const uint8_t*> sample_of_file;
  for (size_t i = 0; i < song.instruments.size(); ++i) {
    SCOPED_TRACE("instrument " + std::to_string(i + 1) + " " + song.instruments[i].file);
    const InstrumentRecord& in = module_->Instruments[i];
    wav8::Sample wav;
    std::string error;
    ASSERT_TRUE(wav8::Read(kSongDir + "/" + song.instruments[i].file, wav, error)) << error;
    EXPECT_EQ(in.InstrumentKind, 1);
    EXPECT_EQ(in.SampleRate, wav.rate);
    EXPECT_EQ(in.DefaultVolume, song.instruments[i].volume);
    // The length must match before the bytes are compared, since std::equal reads as many bytes
    // from SampleRef as the WAV holds.
    ASSERT_EQ(in.SampleLength, wav.data.size());
    ASSERT_NE(in.SampleRef, nullptr);
    EXPECT_TRUE(std::equal(wav.data.begin(), wav.data.end(), in.SampleRef));
    EXPECT_EQ(in.LoopStart, wav.loop_start);
    EXPECT_EQ(in.LoopEnd, wav.loop_end);
    // A LoopEnd of 0 means no loop. The end may equal the length: 64..640 fits a sample of 640
    // bytes.
    EXPECT_TRUE(in.LoopEnd == 0 || (in.LoopStart < in.LoopEnd && in.LoopEnd <= in.SampleLength));
    // emplace leaves an existing entry alone, so for a file seen before, `it` holds the first
    // instrument's pointer and this one must be the same. For a new file the comparison holds by
    // itself.
    auto [it, added] = sample_of_file.emplace(song.instruments[i].file, in.SampleRef);
    EXPECT_EQ(it->second, in.SampleRef);
  }

  // Every channel of every pattern has its track, ending with the end event,
  // with as many notes as the text's cells; identical tracks are stored once.
  std::set<const TrackRecord*> stored;
  for (size_t p = 0; p < song.notes.size(); ++p)
    for (int c = 0; c < song.channels; ++c) {
      SCOPED_TRACE("pattern " + std::to_string(p) + ", channel " + std::to_string(c));
      const TrackRecord* track = module_->Patterns[p].Tracks[c];
      ASSERT_NE(track, nullptr);
      stored.insert(track);
      // Even a track without notes has its end event, and the index EventCount - 1 relies on that.
      ASSERT_GT(track->EventCount, 0);
      const TrackEvent& end = track->Events[track->EventCount - 1];
      EXPECT_EQ(end.Row, 0xFF);
      EXPECT_EQ(end.Command, 0xFF);
      int notes = 0;
      for (uint16_t e = 0; e + 1 < track->EventCount; ++e) {
        EXPECT_LT(track->Events[e].Row, 64);
        // Commands below 0x80 are the notes; the comparison adds 1 or 0. Other events before the
        // end event only have their row checked.
        notes += track->Events[e].Command < 0x80;
      }
      EXPECT_EQ(notes, song.notes[p][size_t(c)]);
    }
  // Three patterns of four channels, for example, have 12 places, so at most 11 distinct tracks
  // may be stored. The song must therefore repeat at least one track.
  EXPECT_LT(stored.size(), song.notes.size() * size_t(song.channels));
}

// The whole song through the kit's player and mixer, from its start until it
// loops back to its first pattern, as the card's samples scaled to -1..1.
struct Rendering {
  std::vector<double> samples;  // frames x channels
  size_t body_start = 0;        // the first frame of the second pattern: the intro before it is quiet
  double seconds = 0;
};

Rendering Render(ModuleRecord* module, const MixerFormat& format) {
  Rendering out;
  if (!MixerStart(format) || !VoicesStart()) return out;
  MixerSetChannels(module->ChannelCount);
  PlayModule(module, 1);
  const uint32_t channels = format.stereo ? 2 : 1, chunk = 512;
  std::vector<uint8_t> bytes(chunk * channels * format.sample_bytes);
  size_t frames = 0;
  bool left_start = false;
  while (frames < size_t(format.rate) * 200) {  // a song that never loops stops here
    uint32_t k = PlayerFramesUntilTick();
    if (k == 0) {
      PlayerTick();
      PlayerSongState song = PlayerSong();
      if (song.Pattern == 1 && out.body_start == 0) out.body_start = frames;
      if (song.Pattern != 0) left_start = true;
      if (left_start && song.Pattern == 0) break;
      continue;
    }
    uint32_t m = k < chunk ? k : chunk;
    MixerRender(bytes.data(), m);
    PlayerAdvance(m);
    for (uint32_t i = 0; i < m * channels; ++i) {
      if (format.sample_bytes == 2) {
        int16_t word;
        std::memcpy(&word, &bytes[2 * i], 2);
        out.samples.push_back(word / 32768.0);
      } else {
        out.samples.push_back((int(bytes[i]) - 128) / 128.0);
      }
    }
    frames += m;
  }
  out.seconds = double(frames) / format.rate;
  StopModule();
  VoicesStop();
  MixerStop();
  return out;
}

double Decibels(double level) { return 20 * std::log10(level); }

// The song at full strength: loud and wide at 44,000 Hz in 16-bit stereo, and
// loud in 8-bit mono, where every channel plays its whole share whatever its
// panning; nowhere clipped.
TEST_F(ShippedSong, PlaysLoudAndWideAndNeverClips) {
  Rendering stereo = Render(module_, MixerFormat{44000, 2, true, true});
  ASSERT_GT(stereo.body_start, 0u);
  EXPECT_GT(stereo.seconds, 90.0);
  EXPECT_LT(stereo.seconds, 180.0);
  double peak = 0, power = 0, left = 0, right = 0, cross = 0, mean[2] = {0, 0};
  for (double x : stereo.samples) peak = std::max(peak, std::abs(x));
  const size_t begin = 2 * stereo.body_start, end = stereo.samples.size(), count = (end - begin) / 2;
  for (size_t i = begin; i < end; i += 2) mean[0] += stereo.samples[i], mean[1] += stereo.samples[i + 1];
  mean[0] /= double(count), mean[1] /= double(count);
  for (size_t i = begin; i < end; i += 2) {
    power += stereo.samples[i] * stereo.samples[i] + stereo.samples[i + 1] * stereo.samples[i + 1];
    double l = stereo.samples[i] - mean[0], r = stereo.samples[i + 1] - mean[1];
    left += l * l, right += r * r, cross += l * r;
  }
  // The side a channel is panned towards takes its whole share, the other
  // side less: the peaks come near full scale without reaching it.
  EXPECT_GT(Decibels(peak), -3.0);
  EXPECT_LT(Decibels(peak), -1.0);
  double rms = Decibels(std::sqrt(power / double(2 * count)));
  EXPECT_GT(rms, -18.0);
  EXPECT_LT(rms, -14.0);
  EXPECT_LE(cross / std::sqrt(left * right), 0.7);

  // In mono no panning spares a side's range; a sum that wrapped would show
  // as a peak near full scale.
  for (bool precise : {true, false}) {
    SCOPED_TRACE(precise ? "8-bit mono, summed at 16 bits" : "8-bit mono, summed in 8-bit steps");
    Rendering mono = Render(module_, MixerFormat{22000, 1, false, precise});
    double mono_peak = 0;
    for (double x : mono.samples) mono_peak = std::max(mono_peak, std::abs(x));
    EXPECT_GT(Decibels(mono_peak), -3.0);
    EXPECT_LT(Decibels(mono_peak), -1.0);
  }
}

// The samples use the whole 8-bit range, and no pattern repeats another.
TEST_F(ShippedSong, UsesTheFullRangeAndRepeatsNoPattern) {
  for (uint16_t i = 0; i < module_->InstrumentCount; ++i) {
    const InstrumentRecord& in = module_->Instruments[i];
    int reach = 0;
    for (uint32_t n = 0; n < in.SampleLength; ++n)
      reach = std::max(reach, std::abs(int(in.SampleRef[n]) - 128));
    EXPECT_EQ(reach, 127) << "instrument " << i + 1;
  }
  std::set<std::vector<const TrackRecord*>> patterns;
  for (uint16_t p = 0; p < module_->PatternCount; ++p) {
    const TrackRecord* const* tracks = module_->Patterns[p].Tracks;
    EXPECT_TRUE(patterns.emplace(tracks, tracks + module_->ChannelCount).second) << "pattern " << p;
  }
}

// songpack on sources that each break one rule.
TEST(Songpack, RefusesABrokenSourceNamingTheLineAndTheRule) {
  fs::path dir = fs::temp_directory_path() / ("songpack-test-" + std::to_string(getpid()));
  fs::create_directories(dir / "samples");
  wav8::Sample tone{16744, std::vector<uint8_t>(640, 0x80), 64, 640};
  ASSERT_TRUE(wav8::Write((dir / "samples" / "tone.wav").string(), tone));

  const std::string head =
      "title \"test\"\n"
      "channels 2\n"
      "panning -20 20\n"
      "instrument 1 \"Tone\" samples/tone.wav rate 16744 volume 40 loop 64..640\n"
      "pattern \"one\"\n";  // line 5; row 00 is line 6
  auto rows = [](int count, const std::string& row0) {
    std::string text = "00 | " + row0 + " | \n";
    for (int r = 1; r < count; ++r) text += (r < 10 ? "0" : "") + std::to_string(r) + " | | \n";
    return text;
  };
  const struct {
    const char* what;
    std::string source;
    const char* message;
  } kCases[] = {
      {"a pattern of 63 rows", head + rows(63, "C-5 01 .. ...."), "song.txt:68: the pattern ends at row 63"},
      {"an instrument not declared", head + rows(64, "C-5 02 .. ...."),
       "song.txt:6: channel 0: instrument \"02\""},
      {"a note misspelt", head + rows(64, "C-X 01 .. ...."), "song.txt:6: channel 0: \"C-X\" is not a note"},
      {"an effect the player lacks", head + rows(64, "C-5 01 .. 9701"),
       "song.txt:6: channel 0: effect \"9701\""},
      {"a loop that is not the sample's",
       "title \"test\"\nchannels 2\npanning -20 20\n"
       "instrument 1 \"Tone\" samples/tone.wav rate 16744 volume 40 loop 0..640\n",
       "song.txt:4: the loop 0..640 differs"},
      {"a channel too many", "title \"test\"\nchannels 17\n",
       "song.txt:2: channels takes one count from 1 to 16"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string source = (dir / "song.txt").string(), output = (dir / "song.amf").string();
    scratch::WriteAll(source, std::vector<uint8_t>(c.source.begin(), c.source.end()));
    std::string errors = output + ".err";
    std::string command = std::string("'") + INTRO_BINARY_DIR + "/songpack' '" + source + "' '" + output +
                          "' >/dev/null 2>'" + errors + "'";
    int status = std::system(command.c_str());
    std::ifstream file(errors);
    std::string message(std::istreambuf_iterator<char>(file), {});
    EXPECT_NE(status, 0);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(output));
  }
  // And the sound version of the first case goes through.
  std::string good = head + rows(64, "C-5 01 .. ....");
  scratch::WriteAll((dir / "song.txt").string(), std::vector<uint8_t>(good.begin(), good.end()));
  std::string command = std::string("'") + INTRO_BINARY_DIR + "/songpack' '" + (dir / "song.txt").string() +
                        "' '" + (dir / "song.amf").string() + "' >/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(fs::exists(dir / "song.amf"));
  fs::remove_all(dir);
}

}  // namespace
