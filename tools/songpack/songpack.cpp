// songpack SONG.txt OUT.amf: turns the song's tracker text and its sample
// WAVs into the AMF module appended behind the intro, written as the module
// tools write every song (lib/tracker/amf_song.h): the channels and their
// panning as the text gives them, identical tracks stored once, so repeated
// parts cost nothing.
//
// The text's format is described at the top of content/music/song.txt. Every
// rule is checked as the text is read, and a broken one fails the build with
// a message that names the file, the line and the rule; the module is
// written only when the whole song is sound.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/sound/wav8.h"
#include "lib/tracker/amf_song.h"

namespace {

constexpr int kRows = 64;
constexpr int kMaxChannels = 16;
constexpr int kMaxInstruments = 255;
constexpr int kMaxPatterns = 255;
// The highest note Note can form: 9 * 12 + 11.
constexpr int kMaxNote = 119;  // B-9; 7Fh would mean "the current note again"
constexpr int kMaxVolume = 64;
constexpr size_t kMaxSampleBytes = 65535;  // the 59-byte record's 16-bit length
// The sample limit lets a length of 65535 through, so a loop ending there needs the separate test
// in ReadInstrument; the mark would turn it into no loop.
constexpr uint32_t kNoLoopMark = 0xFFFF;   // a 59-byte loop end that means no loop
constexpr size_t kNameBytes = 32;
constexpr size_t kMaxSourceBytes = 1 << 20;

// Thrown for a broken rule or a file error with the whole message, place included. It is not a
// std::exception, so main catches it by its own type.
struct Failure {
  std::string message;
};

using amfsong::Event;
using amfsong::Song;

// Reads the song in one pass. line_ is the shared cursor: Read steps it from one keyword line to
// the next, ReadPattern moves it on through its rows, and Fail reports it. The constructor's lines
// must not be empty, since Read ends by pointing at the last one. An object reads one song.
class Reader {
 public:
  Reader(std::string path, std::vector<std::string> lines)
      : path_(std::move(path)), lines_(std::move(lines)) {}

  Song Read() {
    for (line_ = 0; line_ < lines_.size(); ++line_) {
      std::string text = Uncommented(lines_[line_]);
      std::istringstream words(text);
      std::string keyword;
      // Lines that are blank or hold just a comment give no word and are skipped.
      if (!(words >> keyword)) continue;
      if (keyword == "title") {
        ReadTitle(text);
      } else if (keyword == "channels") {
        ReadChannels(words);
      } else if (keyword == "panning") {
        ReadPanning(words);
      } else if (keyword == "instrument") {
        ReadInstrument(text);
      } else if (keyword == "pattern") {
        ReadPattern();
      } else {
        Fail("unknown line; expected title, channels, panning, instrument or pattern");
      }
    }
    // The missing pattern has no line of its own, so the message names the last one.
    line_ = lines_.size() - 1;
    if (song_.patterns.empty()) Fail("the song has no pattern");
    // Jumps are checked at the end because a pattern may jump to one that comes later in the text.
    // Setting line_ back makes the message name the row with the jump.
    for (const auto& [line, target] : jumps_)
      if (target >= song_.patterns.size()) {
        line_ = line;
        Fail("jump 8D to pattern " + std::to_string(target) + ", but the song has " +
             std::to_string(song_.patterns.size()) + " patterns (counted from 0)");
      }
    return song_;
  }

 private:
  [[noreturn]] void Fail(const std::string& rule) const {
    throw Failure{path_ + ":" + std::to_string(line_ + 1) + ": " + rule};
  }

  // Cuts off the comment, leaving a '#' alone inside quotes or right after a visible character:
  // "C#5" stays whole, and "C-5 #5" is cut after the blank.
  static std::string Uncommented(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') quoted = !quoted;
      // A '#' after a blank or at the start begins a comment; in a note it is the sharp.
      if (line[i] == '#' && !quoted && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1]))))
        return line.substr(0, i);
    }
    return line;
  }

  // The text between the first pair of quotes, which must fit `limit` bytes.
  std::string Quoted(const std::string& text, size_t limit, const char* what, size_t* after) const {
    // Without a first quote close takes npos from open, so one test covers both a missing opening
    // and a missing closing quote. An empty text between quotes is accepted.
    size_t open = text.find('"'), close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close == std::string::npos) Fail(std::string(what) + " must be given in double quotes");
    std::string quoted = text.substr(open + 1, close - open - 1);
    if (quoted.size() > limit)
      Fail(std::string(what) + " is longer than " + std::to_string(limit) + " bytes");
    // Where char is signed, bytes above 7Fh are negative and fail the first comparison; where it
    // is unsigned, they fail the second.
    for (char c : quoted)
      if (c < 32 || c > 126) Fail(std::string(what) + " may hold only printable ASCII");
    *after = close + 1;
    return quoted;
  }

  void ReadTitle(const std::string& text) {
    size_t after;
    song_.name = Quoted(text, kNameBytes, "the title", &after);
  }

  void ReadChannels(std::istringstream& words) {
    if (channels_given_) Fail("the channel count is given twice");
    int count;
    std::string rest;
    // The second read is meant to fail: if it finds a further word, the line holds more than the
    // count.
    if (!(words >> count) || (words >> rest) || count < 1 || count > kMaxChannels)
      Fail("channels takes one count from 1 to 16");
    song_.channels = count;
    channels_given_ = true;
  }

  // Needs the channel count first, since that decides how many numbers must follow.
  void ReadPanning(std::istringstream& words) {
    if (!channels_given_) Fail("panning must follow the channel count");
    if (panning_given_) Fail("the panning is given twice");
    int value, count = 0;
    while (words >> value) {
      if (value < -63 || value > 63) Fail("a channel's panning lies within -63 (left) .. 63 (right)");
      // Surplus numbers are counted but not stored, so a long list cannot write past the channels
      // and is refused by the count below.
      if (count < song_.channels) song_.panning[size_t(count)] = int8_t(value);
      ++count;
    }
    // The loop stops at the end of the line or at a word that is not a number; eof() tells the two
    // apart.
    if (!words.eof() || count != song_.channels)
      Fail("panning takes one number per channel (" + std::to_string(song_.channels) + ")");
    panning_given_ = true;
  }

  // instrument N "Name" FILE.wav rate R volume V loop none|S..E
  void ReadInstrument(const std::string& text) {
    std::istringstream head(text);
    std::string keyword;
    int number = 0;
    head >> keyword >> number;
    // If no number can be read, number is 0 and fails here as well.
    if (number != int(song_.instruments.size()) + 1)
      Fail("instruments are numbered 1, 2, 3, ... in order; expected " +
           std::to_string(song_.instruments.size() + 1));
    if (number > kMaxInstruments) Fail("a module holds at most 255 instruments");
    // ReadCell checks instrument numbers against the list as it stands, so the list has to be
    // complete before the first row is read.
    if (!song_.patterns.empty()) Fail("instruments come before the first pattern");
    amfsong::Instrument in;
    std::string file;
    size_t after;
    in.name = Quoted(text, kNameBytes, "the instrument's name", &after);
    std::istringstream words(text.substr(after));
    std::string rate_word, volume_word, loop_word, loop;
    uint32_t rate = 0;
    int volume = -1;
    if (!(words >> file >> rate_word >> rate >> volume_word >> volume >> loop_word >> loop) ||
        rate_word != "rate" || volume_word != "volume" || loop_word != "loop")
      Fail("expected: instrument N \"Name\" FILE.wav rate R volume V loop none|START..END");
    if (volume < 0 || volume > kMaxVolume) Fail("an instrument's volume lies within 0..64");
    in.volume = uint8_t(volume);
    std::string error;
    // The sample's path is taken relative to the song's directory, not to the one the program runs
    // in.
    std::string wav_path = (std::filesystem::path(path_).parent_path() / file).string();
    wav8::Sample s;
    if (!wav8::Read(wav_path, s, error)) Fail("the sample " + file + " " + error);
    if (s.data.empty()) Fail("the sample " + file + " is empty");
    if (s.data.size() > kMaxSampleBytes) Fail("the sample " + file + " is longer than 65,535 bytes");
    if (s.rate == 0 || s.rate > 65535) Fail("the sample " + file + " has a rate outside 1..65535 Hz");
    if (s.rate != rate)
      Fail("the rate " + std::to_string(rate) + " differs from " + file + "'s " + std::to_string(s.rate));
    // A loop_end of 0 means no loop. The length is at most 65535 here, so the second comparison
    // refuses one further case, a loop that ends exactly at 65535.
    if (s.loop_end && (s.loop_end > s.data.size() || s.loop_end >= kNoLoopMark))
      Fail("the loop of " + file + " ends beyond the sample");
    // Builds the loop as the text must spell it: a WAV looping from 100 to 2000 needs "100..2000",
    // and one without a loop needs "none".
    std::string declared =
        s.loop_end ? std::to_string(s.loop_start) + ".." + std::to_string(s.loop_end) : "none";
    if (loop != declared) Fail("the loop " + loop + " differs from " + file + "'s " + declared);
    std::string rest;
    if (words >> rest) Fail("unexpected \"" + rest + "\" after the loop");
    in.data = std::move(s.data);
    in.rate = uint16_t(s.rate);
    in.loop_start = s.loop_start;
    in.loop_end = s.loop_end;
    song_.instruments.push_back(std::move(in));
  }

  // Starts with line_ on the keyword's line and leaves it on the line of row 63, so Read's own
  // step goes to the line after the pattern. Rows gather their events into one list per channel.
  void ReadPattern() {
    if (!channels_given_ || !panning_given_)
      Fail("the channel count and the panning come before the first pattern");
    if (song_.patterns.size() == kMaxPatterns) Fail("a module holds at most 255 patterns");
    std::vector<std::vector<Event>> tracks(song_.channels);
    for (int row = 0; row < kRows; ++row) {
      // Blank lines and comment lines may stand between the rows.
      ++line_;
      while (line_ < lines_.size() && Blank(Uncommented(lines_[line_]))) ++line_;
      if (line_ >= lines_.size()) {
        // Steps back from behind the end, so that the message names a line the file has.
        line_ = lines_.size() - 1;
        Fail("the pattern ends at row " + std::to_string(row) + "; every pattern has 64 rows");
      }
      ReadRow(Uncommented(lines_[line_]), row, tracks);
    }
    for (const auto& track : tracks)
      if (track.size() >= 65535) Fail("a track holds more than 65,534 events");
    song_.patterns.push_back(tracks);
  }

  static bool Blank(const std::string& text) {
    for (char c : text)
      if (!std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
  }

  // Splits a row at its bars: "00 | C-5 01 40 | --- .. .." gives the label and two cells. The
  // label must be the expected row in two digits, so a skipped or repeated row is found where it
  // happens.
  void ReadRow(const std::string& text, int row, std::vector<std::vector<Event>>& tracks) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream parts(text);
    while (std::getline(parts, cell, '|')) cells.push_back(cell);
    char label[12];
    std::snprintf(label, sizeof label, "%02d", row);
    std::istringstream first(cells.empty() ? "" : cells[0]);
    std::string number;
    // The next pattern's heading in place of a row means this one is too short, which gets its own
    // message.
    if (!(first >> number) || number == "pattern")
      Fail("the pattern ends at row " + std::to_string(row) + "; every pattern has 64 rows");
    if (number != label) Fail("expected row " + std::string(label) + ", found \"" + number + "\"");
    // The first piece is the row label, hence the 1 taken off. std::getline gives no piece after a
    // final bar with nothing behind it, so such a row counts one cell fewer.
    if (int(cells.size()) - 1 != song_.channels)
      Fail("row " + std::string(label) + " has " + std::to_string(cells.size() - 1) +
           " cells; the song has " + std::to_string(song_.channels) + " channels");
    for (int c = 0; c < song_.channels; ++c) ReadCell(cells[c + 1], uint8_t(row), c, tracks[c]);
  }

  // NOTE INSTRUMENT VOLUME [EFFECT...]: "---", ".." and "...." leave a field empty.
  void ReadCell(const std::string& text, uint8_t row, int channel, std::vector<Event>& track) {
    std::istringstream words(text);
    std::vector<std::string> fields;
    std::string word;
    while (words >> word) fields.push_back(word);
    if (fields.empty()) return;
    std::string where = "channel " + std::to_string(channel) + ": ";
    if (fields.size() < 3) Fail(where + "a cell holds a note, an instrument and a volume, then effects");
    int note = Note(fields[0], where);
    int instrument = Number(fields[1], 1, int(song_.instruments.size()), where + "instrument");
    int volume = Number(fields[2], 0, kMaxVolume, where + "volume");
    std::vector<Event> starts, others;
    for (size_t i = 3; i < fields.size(); ++i) {
      if (fields[i] == "....") continue;
      Event effect = Effect(fields[i], row, where);
      // These four commands go ahead of the note wherever they stand in the cell. Within both
      // groups the written order is kept.
      bool before_note = effect.command == 0x86 || effect.command == 0x87 || effect.command == 0x8E ||
                         effect.command == 0x91;
      (before_note ? starts : others).push_back(effect);
    }
    // The text counts instruments from 1, the event from 0. An empty field is -1 and adds no
    // event.
    if (instrument > 0) track.push_back({row, 0x80, uint8_t(instrument - 1)});
    track.insert(track.end(), starts.begin(), starts.end());
    if (note >= 0) {
      // FFh stands for a note without a volume of its own. A volume without a note becomes the
      // volume effect 83h instead.
      track.push_back({row, uint8_t(note), uint8_t(volume >= 0 ? volume : 0xFF)});
    } else if (volume >= 0) {
      track.push_back({row, 0x83, uint8_t(volume)});
    }
    track.insert(track.end(), others.begin(), others.end());
  }

  // C-5, C#5 ... B-9; note 60 is C-5, middle C. "---" is no note (-1).
  int Note(const std::string& text, const std::string& where) const {
    if (text == "---") return -1;
    static const char* kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    if (text.size() == 3 && std::isdigit(static_cast<unsigned char>(text[2])))
      for (int i = 0; i < 12; ++i)
        if (text.compare(0, 2, kNames[i]) == 0) {
          // Twelve notes to an octave: C-5 is 5 * 12 + 0 = 60, and C#5 is 61.
          int note = (text[2] - '0') * 12 + i;
          if (note <= kMaxNote) return note;
        }
    Fail(where + "\"" + text + "\" is not a note from C-0 to B-9 (C-5 is middle C) or ---");
  }

  // A two-digit decimal field within low..high, or ".." for none (-1).
  int Number(const std::string& text, int low, int high, const std::string& what) const {
    if (text == "..") return -1;
    // Both digits are required, so 1 is written "01". Testing them first keeps std::stoi from
    // throwing on other text.
    if (text.size() == 2 && std::isdigit(static_cast<unsigned char>(text[0])) &&
        std::isdigit(static_cast<unsigned char>(text[1]))) {
      int value = std::stoi(text);
      if (value >= low && value <= high) return value;
    }
    Fail(what + " \"" + text + "\" is not a two-digit number within " + std::to_string(low) + ".." +
         std::to_string(high) + " or ..");
  }

  // CCAA: the effect's command 80h..96h and its argument, in hex.
  Event Effect(const std::string& text, uint8_t row, const std::string& where) {
    unsigned command = 0, argument = 0;
    // With four hex digits assured, std::stoul below cannot throw. Its std::invalid_argument is
    // not a std::runtime_error, so main's handlers would not catch it.
    if (text.size() != 4 || text.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
      Fail(where + "effect \"" + text + "\" is not four hex digits: command and argument");
    command = unsigned(std::stoul(text.substr(0, 2), nullptr, 16));
    argument = unsigned(std::stoul(text.substr(2), nullptr, 16));
    // Passes when either digit is 0: 40, 04 and 00 are accepted, 24 is refused.
    auto one_nibble = [&](const char* name) {
      if ((argument >> 4) && (argument & 15))
        Fail(where + name + " " + text + " slides one way: one of its two digits must be 0");
    };
    switch (command) {
      case 0x80:
        Fail(where + "the instrument belongs in the instrument column, not in effect 80");
      case 0x81:
        if (argument == 0 || argument >= 0x20) Fail(where + "speed 81 takes 1..1F ticks a row");
        break;
      case 0x82:
        one_nibble("volume slide");
        break;
      case 0x83:
        if (argument > kMaxVolume) Fail(where + "volume 83 takes 00..40 (0..64)");
        break;
      case 0x87:
        one_nibble("tone portamento and volume slide");
        break;
      case 0x89:
        one_nibble("vibrato and volume slide");
        break;
      case 0x8D:
        // The target cannot be judged yet, so it is kept with its line for the check at the end of
        // Read. It is hexadecimal: 8D0A jumps to pattern 10.
        jumps_.push_back({line_, argument});
        break;
      case 0x92:
        one_nibble("fine volume slide");
        break;
      case 0x93:
        one_nibble("fine portamento");
        break;
      case 0x94:
        if (argument > 15) Fail(where + "pattern delay 94 takes 0..F rows");
        break;
      case 0x95:
        if (argument < 0x20) Fail(where + "tempo 95 takes 20..FF");
        break;
      case 0x96:
        // The argument is a signed byte: C1h is -63 and 3Fh is 63, so 40h to C0h lie outside the
        // range.
        if (argument > 0x3F && argument < 0xC1) Fail(where + "panning 96 takes C1..FF, 00..3F (-63..63)");
        break;
      default:
        // Commands within 80h..96h that have no case of their own are accepted with any argument.
        if (command < 0x80 || command > 0x96)
          Fail(where + "effect \"" + text + "\": no effect has command " + text.substr(0, 2) + " (80..96)");
    }
    return {row, uint8_t(command), uint8_t(argument)};
  }

  std::string path_;
  std::vector<std::string> lines_;
  size_t line_ = 0;
  Song song_;
  bool channels_given_ = false, panning_given_ = false;
  std::vector<std::pair<size_t, unsigned>> jumps_;  // line and target of each 8D
};

// The distinct tracks the writer stores, and their events with the end
// event each closes with.
void CountStoredTracks(const Song& song, size_t* stored_count, size_t* event_count) {
  // A set keeps one copy of equal tracks, so its size is the number of distinct ones. The counts
  // go into main's report and do not affect the module.
  std::set<std::vector<Event>> stored;
  for (const auto& pattern : song.patterns) stored.insert(pattern.begin(), pattern.end());
  *stored_count = stored.size();
  *event_count = 0;
  for (const auto& track : stored) *event_count += track.size() + 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: songpack SONG.txt OUT.amf\n");
    return 2;
  }
  std::string path = argv[1];
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure{path + ": cannot be read"};
    std::vector<std::string> lines;
    std::string line;
    size_t bytes = 0;
    while (std::getline(in, line)) {
      // The 1 stands for the line end that std::getline removes, so the limit is on the file's
      // size and not just on its text.
      bytes += line.size() + 1;
      if (bytes > kMaxSourceBytes) throw Failure{path + ": longer than 1 MB"};
      // The file is opened in binary mode, so the carriage return of a CRLF line end is still
      // there.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    // Reader needs at least one line to point its messages at.
    if (lines.empty()) throw Failure{path + ": empty"};
    Song song = Reader(path, lines).Read();
    size_t stored = 0, events = 0;
    CountStoredTracks(song, &stored, &events);
    std::vector<uint8_t> module = amfsong::Write(song);
    // The output is opened after the song has been read and the module built, so neither step can
    // fail with a half-written file.
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(module.data()), std::streamsize(module.size()));
    if (!out) throw Failure{std::string(argv[2]) + ": cannot be written"};
    std::printf(
        "songpack: %zu patterns, %d channels, %zu instruments, %zu slots in %zu stored tracks (%zu events), "
        "%zu bytes\n",
        song.patterns.size(), song.channels, song.instruments.size(), song.patterns.size() * song.channels,
        stored, events, module.size());
  } catch (const Failure& failure) {
    std::fprintf(stderr, "songpack: %s\n", failure.message.c_str());
    // Removes the output so that a failed run leaves no earlier module to be taken for the new
    // one. The stream belongs to the try block and is closed by the time this runs.
    std::remove(argv[2]);
    return 1;
  } catch (const std::runtime_error& refused) {  // a count beyond the format's
    std::fprintf(stderr, "songpack: %s: %s\n", path.c_str(), refused.what());
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
