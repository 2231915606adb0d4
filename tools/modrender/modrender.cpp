// modrender IN OUT.wav [--card CARD] [--rate HZ] [--seconds N]
// renders a module of the kit, or a ProTracker, Scream Tracker 3 or
// FastTracker 2 module through the converter, with the kit's player and
// mixer into a WAV file in the card's format (8-bit mono on a Sound Blaster,
// 8-bit stereo on the Pro and the first two Pro Audio Spectrums, 16-bit
// stereo on the rest), at the rate asked for within the card's range.
// Without --seconds it renders the song once through, up to where it starts
// again. A progress line shows on a terminal; the song's length and where it
// loops to are printed at the end.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host/common/wave_header.h"
#include "kit/kit.h"
#include "kit/mixer.h"
#include "kit/player.h"
#include "lib/tracker/convert.h"
#include "lib/tracker/files.h"
#include "lib/tracker/kit_session.h"
#include "pc/card_models.h"

namespace {

constexpr double kMaxSeconds = 3600;

// The cards a render takes: the machine's, but none.
std::string CardNames() {
  std::string names = pc::SoundCardSettingNames();
  return names.substr(names.find(", ") + 2);
}

int Usage() {
  std::cerr << "usage: modrender IN OUT.wav [--card CARD] [--rate HZ] [--seconds N]\n"
               "  CARD: one of the machine's cards but none ("
            << CardNames() << "); sb16 without --card\n";
  return 2;
}

// A tracker's module becomes a module of the kit in a scratch file the kit's reader reads.
std::string ConvertedCopy(const std::string& in, const std::vector<uint8_t>& bytes) {
  protracker::Conversion converted =
      protracker::ConvertModule(in, bytes, std::cerr,
                                std::string("is no module of the kit, and as a ") +
                                    (protracker::IsS3m(bytes) ? "Scream Tracker 3"
                                     : xm::IsXm(bytes)        ? "FastTracker 2"
                                                              : "ProTracker") +
                                    " module it ");
  std::vector<uint8_t> amf = amfsong::Write(converted.song);
  char path[] = "/tmp/modrender-XXXXXX";
  int fd = mkstemp(path);
  bool written = fd >= 0 && write(fd, amf.data(), amf.size()) == ssize_t(amf.size());
  if (fd >= 0) close(fd);
  if (!written) {
    std::remove(path);
    throw std::runtime_error("modrender: cannot write a scratch file in /tmp");
  }
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  const pc::CardModelFacts* card = &pc::FactsOf(pc::SoundCardModel::SoundBlaster16);
  uint32_t rate = 44100;
  double seconds = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--card" || a == "--rate" || a == "--seconds") && i + 1 >= argc) return Usage();
    if (a == "--card") {
      std::string name = argv[++i];
      std::optional<pc::SoundCardModel> model = pc::SoundCardModelByName(name);
      if (!model || *model == pc::SoundCardModel::None) {
        std::cerr << "modrender: no card \"" << name << "\"; the cards are " << CardNames() << "\n";
        return 2;
      }
      card = &pc::FactsOf(*model);
    } else if (a == "--rate") {
      char* end = nullptr;
      unsigned long r = std::strtoul(argv[++i], &end, 10);
      if (*end || r < 1 || r > 1000000) return Usage();
      rate = uint32_t(r);
    } else if (a == "--seconds") {
      char* end = nullptr;
      seconds = std::strtod(argv[++i], &end);
      if (*end || !(seconds > 0) || seconds > kMaxSeconds) {
        std::cerr << "modrender: --seconds takes a length above 0 and up to 3600\n";
        return 2;
      }
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) return Usage();
  rate = std::clamp(rate, card->min_rate, card->max_rate);

  protracker::KitSession session;
  std::string scratch;
  ModuleRecord* module = nullptr;
  try {
    std::vector<uint8_t> bytes = protracker::ReadFile(files[0]);
    // An S3M title may start with the letters too; its tag at byte 44 tells it.
    if (bytes.size() >= 3 && std::memcmp(bytes.data(), "AMF", 3) == 0 && !protracker::IsS3m(bytes)) {
      module = LoadModule(files[0].c_str(), 0);
      if (!module)
        throw std::runtime_error(
            files[0] + ": " +
            (ModuleError == -3 ? "is a damaged or unplayable module of the kit" : "cannot be read whole"));
    } else {
      scratch = ConvertedCopy(files[0], bytes);
      module = LoadModule(scratch.c_str(), 0);
      std::remove(scratch.c_str());
      if (!module) throw std::runtime_error(files[0] + ": the converted module does not load");
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }

  MixerFormat format{rate, card->sample_bytes, card->stereo, true};
  if (!MixerStart(format) || !VoicesStart()) {
    std::cerr << "modrender: the mixer cannot start\n";
    return 1;
  }
  MixerSetChannels(module->ChannelCount);
  PlayModule(module, 1);
  const bool terminal = isatty(2);
  const uint32_t frame_bytes = MixerFrameBytes();
  const uint64_t limit = uint64_t((seconds > 0 ? seconds : kMaxSeconds) * rate);
  std::vector<uint8_t> audio;
  uint64_t frames = 0, loop_frame = 0;
  int last_pattern = 0, last_row = 0, loop_target = -1;
  std::vector<uint8_t> chunk(size_t(rate / 10 + 1) * frame_bytes);
  while (frames < limit && (seconds > 0 || loop_target < 0)) {
    // A tick due now is mixed alone with one frame, so that the song's
    // place after it is seen before the frames it sounds in are kept.
    uint32_t until_tick = PlayerFramesUntilTick();
    bool ticks = until_tick == 0;
    uint32_t m = uint32_t(std::min<uint64_t>({ticks ? 1 : until_tick, rate / 10, limit - frames}));
    MixSong(chunk.data(), m);
    if (ticks) {
      PlayerSongState song = PlayerSong();
      // The song starts again where a row is entered before the last one.
      bool back = song.Pattern < last_pattern || (song.Pattern == last_pattern && song.Row < last_row);
      if (song.Tick == 0 && back && loop_target < 0) {
        loop_target = song.Pattern;
        loop_frame = frames;
        if (seconds <= 0) break;
      }
      last_pattern = song.Pattern;
      last_row = song.Row;
    }
    audio.insert(audio.end(), chunk.begin(), chunk.begin() + long(m) * frame_bytes);
    uint64_t before = frames;
    frames += m;
    if (terminal && before / rate != frames / rate)
      std::fprintf(stderr, "\rmodrender: %llu s rendered", static_cast<unsigned long long>(frames / rate));
  }
  if (terminal) std::fprintf(stderr, "\r%40s\r", "");
  StopModule();
  VoicesStop();
  MixerStop();
  FreeModule(module);

  std::vector<uint8_t> wav(host::kWaveHeaderBytes);
  host::WaveHeader(wav.data(), {rate, card->sample_bytes, uint8_t(card->stereo ? 2 : 1)},
                   uint32_t(audio.size()));
  wav.insert(wav.end(), audio.begin(), audio.end());
  try {
    protracker::WriteFile(files[1], wav);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::printf("%s: %.2f s written, %u Hz, %s, %d-bit (%s)\n", files[1].c_str(), double(frames) / rate, rate,
              card->stereo ? "stereo" : "mono", 8 * card->sample_bytes, card->setting);
  if (loop_target >= 0)
    std::printf("the song plays %.2f s, then loops back to pattern %d\n", double(loop_frame) / rate,
                loop_target);
  else
    std::printf("the song did not start again within the %.2f s rendered\n", double(frames) / rate);
  return 0;
}
