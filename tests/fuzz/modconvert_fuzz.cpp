// Fuzz target for modconvert's readers and converters (ProTracker, Scream
// Tracker 3, FastTracker 2): any bytes are refused with an error naming the
// file, or convert into an AMF song that the kit's reader loads as it was
// made (its channels, patterns and instruments) within the heap the intro
// leaves its module, with room left for the screen buffer, every block going
// back to the heap.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_pc.h"
#include "kit/kit.h"
#include "lib/tracker/convert.h"

namespace {

// What the intro's heap holds for the module while the kit runs.
constexpr uint32_t kHeap = protracker::kModuleLoadBytes;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  std::ostringstream report;
  protracker::Conversion converted;
  try {
    converted = protracker::ConvertModule("music.mod", bytes, report);
  } catch (const std::runtime_error& e) {
    Check(std::string(e.what()).rfind("music.mod: ", 0) == 0);
    return 0;
  }
  const amfsong::Song& song = converted.song;
  Check(song.channels >= 1 && song.channels <= protracker::kMaxChannels);
  Check(!song.patterns.empty() && song.patterns.size() <= size_t(protracker::kMaxPatterns));
  Check(converted.loop_pattern >= 0 && converted.loop_pattern < int(song.patterns.size()));
  // A FastTracker 2 module has an instrument for each sample its maps name, up to the format's 255.
  Check(song.instruments.size() <= (xm::IsXm(bytes)            ? size_t(255)
                                    : protracker::IsS3m(bytes) ? size_t(s3m::kMaxInstruments)
                                                               : size_t(protracker::kSamples)));

  std::vector<uint8_t> amf = amfsong::Write(song);
  fake::SetFile(amf.data(), amf.size());
  fake::SetHeap(kHeap);
  ModuleRecord* m = LoadModule("MUSIC.AMF", 0);
  Check(m != nullptr && ModuleError == 0);
  Check(m->ChannelCount == song.channels && m->PatternCount == song.patterns.size() &&
        m->InstrumentCount == song.instruments.size());
  Check(fake::HeapFree() >= kScreenBufferBytes);
  FreeModule(m);
  Check(fake::HeapFree() == kHeap && fake::BlocksHeld() == 0 && !fake::FileOpen());
  return 0;
}
