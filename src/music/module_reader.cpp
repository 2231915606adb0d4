// The module reader: LoadModule builds a ModuleRecord from an AMF file at a
// given offset, FreeModule releases it. The file is read through DOS, memory
// comes from the run-time's heap.
//
// The reader probes the file's size first and checks every count against the
// bytes the file still holds before it allocates or reads, so a damaged or
// hostile file ends in an error, never in a read past its data. Beyond what
// the format itself demands, it refuses with "no module the kit can play"
// (-3):
//   - a ChannelCount outside 1..16 (a pattern record holds 16 tracks);
//   - a sample longer than 65,535 bytes (one block of at most 64 KB, whose
//     length the sample table keeps in 16 bits);
//   - an instrument whose sample number skips ahead of the next new sample
//     (numbers come without gaps), the high 16 bits included;
//   - an event row above 63 other than the end row FFh, or rows that fall.
// And it clamps, so every record it returns is safe to play: an instrument's
// SampleLength to its sample's block, LoopEnd to the SampleLength, and a loop
// that does not begin before its end is no loop.
#include <cstring>

#include "kit/kit.h"
#include "pc/pc.h"

int16_t ModuleError = 0;

namespace {

constexpr uint8_t kAcceptedKind = 3;
constexpr uint8_t kMaxChannels = 16;
constexpr uint32_t kMaxSampleLength = 0xFFFF;
constexpr uint8_t kEndRow = 0xFF;
constexpr uint8_t kRows = 64;
constexpr uint16_t kReadChunk = 0x8000;
constexpr uint32_t kShortHeader = 40, kLongHeader = 57;
constexpr uint32_t kNarrowInstrument = 59, kWideInstrument = 65;
constexpr uint32_t kEventBytes = 3;
constexpr int8_t kFourChannelPanning[4] = {-63, 63, 63, -63};

enum : int16_t { kOutOfMemory = -1, kReadFailed = -2, kNotAModule = -3 };

static_assert(sizeof(TrackEvent) == kEventBytes, "events are stored as the file has them");

// The load in progress.
uint16_t File;
uint32_t FileSize;
uint32_t Position;
uint8_t Version;
uint16_t SlotTable[255 * kMaxChannels];  // the pattern table as read
uint8_t SampleNumbers[255];              // each instrument's sample number, 0 none
uint32_t SampleLengths[256];             // indexed by sample number
uint8_t SampleCount;
uint16_t* TrackMap;  // TrackCount entries
uint32_t TrackMapBytes;
TrackRecord** StoredTracks;  // indexed by stored track number, 1..StoredCount
uint32_t StoredTracksBytes;
uint16_t StoredCount;

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return uint32_t(Get16(p)) | uint32_t(Get16(p + 2)) << 16; }

uint32_t Remaining() { return FileSize - Position; }

bool Seek(uint8_t method, uint32_t offset, uint32_t& result) {
  pc::Registers r;
  r.ax = uint16_t(0x4200 | method);
  r.bx = File;
  r.cx = uint16_t(offset >> 16);
  r.dx = uint16_t(offset);
  pc::Int21(r);
  if (r.carry) return false;
  result = uint32_t(r.dx) << 16 | r.ax;
  return true;
}

bool SeekTo(uint32_t offset) { return Seek(0, offset, Position); }

// Reads exactly `count` bytes; false when the file holds fewer or DOS fails.
bool Read(void* destination, uint32_t count) {
  if (count > Remaining()) return false;
  uint8_t* out = static_cast<uint8_t*>(destination);
  while (count > 0) {
    uint16_t chunk = count < kReadChunk ? uint16_t(count) : kReadChunk;
    pc::Registers r;
    r.ax = 0x3F00;
    r.bx = File;
    r.cx = chunk;
    r.ptr = out;
    pc::Int21(r);
    if (r.carry || r.ax != chunk) return false;
    out += chunk;
    count -= chunk;
    Position += chunk;
  }
  return true;
}

void* Allocate(uint32_t size) {
  void* block = pc::TryGetMem(size);
  if (block) std::memset(block, 0, size);
  return block;
}

void CloseFile() {
  pc::Registers r;
  r.ax = 0x3E00;
  r.bx = File;
  pc::Int21(r);
}

uint32_t TrackBlockSize(uint16_t event_count) {
  return uint32_t(sizeof(TrackRecord)) + kEventBytes * event_count;
}

void FreeTrack(TrackRecord* track) { pc::FreeMem(track, TrackBlockSize(track->EventCount)); }

void FreeScratch() {
  if (StoredTracks) {
    for (uint32_t n = 1; n <= StoredCount; ++n)
      if (StoredTracks[n]) FreeTrack(StoredTracks[n]);
    pc::FreeMem(StoredTracks, StoredTracksBytes);
    StoredTracks = nullptr;
  }
  if (TrackMap) {
    pc::FreeMem(TrackMap, TrackMapBytes);
    TrackMap = nullptr;
  }
}

bool HasChannelHeader() { return Version >= 9; }
bool WideInstruments() { return Version >= 10; }

int16_t ReadHeader(ModuleRecord& m, int32_t offset) {
  uint8_t header[kLongHeader];
  uint32_t size = HasChannelHeader() ? kLongHeader : kShortHeader;
  if (!SeekTo(uint32_t(offset)) || !Read(header, size)) return kReadFailed;
  std::memcpy(m.ModuleName, header + 4, sizeof m.ModuleName);
  m.InstrumentCount = header[36];
  m.PatternCount = header[37];
  m.TrackCount = Get16(header + 38);
  if (HasChannelHeader()) {
    m.ChannelCount = header[40];
    std::memcpy(m.Panning, header + 41, sizeof m.Panning);
    if (m.ChannelCount < 1 || m.ChannelCount > kMaxChannels) return kNotAModule;
  }
  return 0;
}

int16_t AllocateTables(ModuleRecord& m) {
  // The tables are read from the file: a file too short for them fails as a
  // short read would, before their memory is asked for.
  uint32_t table_bytes = 2u * m.PatternCount * m.ChannelCount +
                         m.InstrumentCount * (WideInstruments() ? kWideInstrument : kNarrowInstrument) +
                         2u * m.TrackCount;
  if (table_bytes > Remaining()) return kReadFailed;
  if (m.PatternCount) {
    m.Patterns = static_cast<PatternRecord*>(Allocate(m.PatternCount * sizeof(PatternRecord)));
    if (!m.Patterns) return kOutOfMemory;
  }
  if (m.InstrumentCount) {
    m.Instruments = static_cast<InstrumentRecord*>(Allocate(m.InstrumentCount * sizeof(InstrumentRecord)));
    if (!m.Instruments) return kOutOfMemory;
  }
  m.Tracks = static_cast<TrackRecord**>(Allocate((m.TrackCount + 1u) * sizeof(TrackRecord*)));
  if (!m.Tracks) return kOutOfMemory;
  return 0;
}

int16_t ReadPatternTable(const ModuleRecord& m) {
  uint32_t count = uint32_t(m.PatternCount) * m.ChannelCount;
  uint8_t bytes[sizeof SlotTable];
  if (!Read(bytes, 2 * count)) return kReadFailed;
  for (uint32_t i = 0; i < count; ++i) SlotTable[i] = Get16(bytes + 2 * i);
  return 0;
}

// Reads one record and widens the 59-byte form to the 65-byte one.
int16_t ReadInstrument(InstrumentRecord& in, uint32_t& sample_ref) {
  uint8_t b[kWideInstrument];
  if (!Read(b, WideInstruments() ? kWideInstrument : kNarrowInstrument)) return kReadFailed;
  in.InstrumentKind = b[0];
  std::memcpy(in.InstrumentName, b + 1, sizeof in.InstrumentName);
  std::memcpy(in.SampleFileName, b + 33, sizeof in.SampleFileName);
  sample_ref = Get32(b + 46);
  if (WideInstruments()) {
    in.SampleLength = Get32(b + 50);
    in.SampleRate = Get16(b + 54);
    in.DefaultVolume = b[56];
    in.LoopStart = Get32(b + 57);
    in.LoopEnd = Get32(b + 61);
  } else {
    in.SampleLength = Get16(b + 50);
    in.SampleRate = Get16(b + 52);
    in.DefaultVolume = b[54];
    in.LoopStart = Get16(b + 55);
    in.LoopEnd = Get16(b + 57);
    if (in.LoopEnd == 0xFFFF) in.LoopEnd = 0;
  }
  return 0;
}

// Sample numbers come in the order 1, 2, 3, ... as instruments first use
// them; the instrument that brings a sample in gives its length.
int16_t ReadInstruments(ModuleRecord& m) {
  SampleCount = 0;
  for (uint32_t i = 0; i < m.InstrumentCount; ++i) {
    InstrumentRecord& in = m.Instruments[i];
    uint32_t ref = 0;
    if (int16_t error = ReadInstrument(in, ref)) return error;
    if (ref > uint32_t(SampleCount) + 1) return kNotAModule;
    if (ref == uint32_t(SampleCount) + 1) {
      if (in.SampleLength > kMaxSampleLength) return kNotAModule;
      SampleLengths[++SampleCount] = in.SampleLength;
    }
    SampleNumbers[i] = uint8_t(ref);
  }
  return 0;
}

int16_t ReadTrackMap(const ModuleRecord& m) {
  StoredCount = 0;
  if (m.TrackCount == 0) return 0;
  TrackMapBytes = 2u * m.TrackCount;
  TrackMap = static_cast<uint16_t*>(Allocate(TrackMapBytes));
  if (!TrackMap) return kOutOfMemory;
  uint8_t bytes[2];
  for (uint32_t s = 0; s < m.TrackCount; ++s) {
    if (!Read(bytes, 2)) return kReadFailed;
    TrackMap[s] = Get16(bytes);
    if (TrackMap[s] > StoredCount) StoredCount = TrackMap[s];
  }
  return 0;
}

// Events take effect at rows 0..63 in rising order until the end row.
bool EventsInOrder(const TrackRecord& t) {
  uint8_t last = 0;
  for (uint32_t i = 0; i < t.EventCount; ++i) {
    uint8_t row = t.Events[i].Row;
    if (row == kEndRow) return true;
    if (row >= kRows || row < last) return false;
    last = row;
  }
  return true;
}

int16_t ReadStoredTracks() {
  if (StoredCount == 0) return 0;
  // Every stored track takes at least its 3-byte head.
  if (uint32_t(StoredCount) * kEventBytes > Remaining()) return kReadFailed;
  StoredTracksBytes = (StoredCount + 1u) * sizeof(TrackRecord*);
  StoredTracks = static_cast<TrackRecord**>(Allocate(StoredTracksBytes));
  if (!StoredTracks) return kOutOfMemory;
  for (uint32_t n = 1; n <= StoredCount; ++n) {
    uint8_t head[3];
    if (!Read(head, 3)) return kReadFailed;
    uint16_t event_count = Get16(head);
    if (event_count == 0) continue;
    uint32_t event_bytes = kEventBytes * event_count;
    uint32_t extra = Version == 1 ? kEventBytes : 0;
    if (event_bytes + extra > Remaining()) return kReadFailed;
    auto* track = static_cast<TrackRecord*>(Allocate(TrackBlockSize(event_count)));
    if (!track) return kOutOfMemory;
    track->EventCount = event_count;
    track->Events = reinterpret_cast<TrackEvent*>(track + 1);
    StoredTracks[n] = track;
    uint8_t skipped[kEventBytes];
    if (!Read(track->Events, event_bytes) || !Read(skipped, extra)) return kReadFailed;
    if (!EventsInOrder(*track)) return kNotAModule;
  }
  return 0;
}

// Slots take their stored tracks; stored tracks no slot names are let go.
void AssignTracks(ModuleRecord& m) {
  if (StoredCount == 0) return;
  for (uint32_t s = 0; s < m.TrackCount; ++s)
    if (TrackMap[s]) m.Tracks[s + 1] = StoredTracks[TrackMap[s]];
  for (uint32_t s = 0; s < m.TrackCount; ++s) StoredTracks[TrackMap[s]] = nullptr;
  FreeScratch();
}

int16_t ReadSamples(ModuleRecord& m) {
  for (uint32_t n = 1; n <= SampleCount; ++n) {
    uint32_t length = SampleLengths[n];
    if (length == 0) continue;
    if (length > Remaining()) return kReadFailed;
    auto* block = static_cast<uint8_t*>(pc::TryGetMem(length));
    if (!block) return kOutOfMemory;
    if (!Read(block, length)) {
      pc::FreeMem(block, length);
      return kReadFailed;
    }
    for (uint32_t i = 0; i < m.InstrumentCount; ++i)
      if (SampleNumbers[i] == n) m.Instruments[i].SampleRef = block;
  }
  return 0;
}

// Instruments that share a sample may declare more than it holds.
void ClampInstruments(ModuleRecord& m) {
  for (uint32_t i = 0; i < m.InstrumentCount; ++i) {
    InstrumentRecord& in = m.Instruments[i];
    if (!in.SampleRef) continue;
    uint32_t block = SampleLengths[SampleNumbers[i]];
    if (in.SampleLength > block) in.SampleLength = block;
    if (in.LoopEnd > in.SampleLength) in.LoopEnd = in.SampleLength;
    if (in.LoopStart >= in.LoopEnd) in.LoopEnd = 0;
  }
}

void ResolvePatterns(ModuleRecord& m) {
  for (uint32_t p = 0; p < m.PatternCount; ++p)
    for (uint32_t c = 0; c < m.ChannelCount; ++c) {
      uint16_t slot = SlotTable[p * m.ChannelCount + c];
      m.Patterns[p].Tracks[c] = slot >= 1 && slot <= m.TrackCount ? m.Tracks[slot] : nullptr;
    }
}

int16_t ReadModule(ModuleRecord& m, int32_t offset) {
  if (int16_t error = ReadHeader(m, offset)) return error;
  if (int16_t error = AllocateTables(m)) return error;
  if (int16_t error = ReadPatternTable(m)) return error;
  if (int16_t error = ReadInstruments(m)) return error;
  if (int16_t error = ReadTrackMap(m)) return error;
  if (int16_t error = ReadStoredTracks()) return error;
  AssignTracks(m);
  if (int16_t error = ReadSamples(m)) return error;
  ClampInstruments(m);
  ResolvePatterns(m);
  return 0;
}

// The 4 bytes at `offset`: "AMF" and an accepted version, or not a module.
bool ReadMagic(int32_t offset) {
  uint32_t end = 0;
  if (offset < 0 || !Seek(2, 0, end)) return false;
  FileSize = end;
  uint8_t magic[4];
  if (!SeekTo(uint32_t(offset)) || !Read(magic, 4)) return false;
  Version = magic[3];
  return magic[0] == 'A' && magic[1] == 'M' && magic[2] == 'F' &&
         (Version == 1 || Version == 8 || Version == 9 || Version == 10);
}

}  // namespace

ModuleRecord* LoadModule(const char* path, int32_t offset) {
  ModuleError = 0;
  auto* module = static_cast<ModuleRecord*>(Allocate(sizeof(ModuleRecord)));
  if (!module) {
    ModuleError = kOutOfMemory;
    return nullptr;
  }
  pc::Registers r;
  r.ax = 0x3D02;  // open an existing file for reading and writing
  r.ptr = const_cast<char*>(path);
  pc::Int21(r);
  if (r.carry) {
    pc::FreeMem(module, sizeof(ModuleRecord));
    ModuleError = kReadFailed;
    return nullptr;
  }
  File = r.ax;
  Position = 0;
  if (!ReadMagic(offset)) {
    CloseFile();
    pc::FreeMem(module, sizeof(ModuleRecord));
    ModuleError = kNotAModule;
    return nullptr;
  }
  module->ModuleKind = kAcceptedKind;
  if (Version == 1 || Version == 8) {
    module->ChannelCount = 4;
    std::memcpy(module->Panning, kFourChannelPanning, sizeof kFourChannelPanning);
  }
  module->Tempo = 125;
  module->Speed = 6;
  int16_t error = ReadModule(*module, offset);
  FreeScratch();
  CloseFile();
  if (error) {
    FreeModule(module);
    ModuleError = error;
  }
  return module;
}

void FreeModule(ModuleRecord*& module) {
  if (!module) return;
  ModuleRecord& m = *module;
  if (m.Patterns) pc::FreeMem(m.Patterns, m.PatternCount * sizeof(PatternRecord));
  if (m.Instruments) {
    // A shared sample is released with the first instrument that holds it,
    // the one that brought it in and gave its length.
    for (uint32_t i = 0; i < m.InstrumentCount; ++i) {
      const uint8_t* sample = m.Instruments[i].SampleRef;
      if (!sample) continue;
      bool first = true;
      for (uint32_t j = 0; j < i && first; ++j) first = m.Instruments[j].SampleRef != sample;
      if (first) pc::FreeMem(const_cast<uint8_t*>(sample), m.Instruments[i].SampleLength);
    }
    pc::FreeMem(m.Instruments, m.InstrumentCount * sizeof(InstrumentRecord));
  }
  if (m.Tracks) {
    // A shared track is released once: the first pass keeps each track in
    // its first slot only, marking it by its cleared event reference (the
    // events live in the track's own block).
    for (uint32_t s = 1; s <= m.TrackCount; ++s) {
      TrackRecord* track = m.Tracks[s];
      if (!track) continue;
      if (track->Events)
        track->Events = nullptr;
      else
        m.Tracks[s] = nullptr;
    }
    for (uint32_t s = 1; s <= m.TrackCount; ++s)
      if (m.Tracks[s]) FreeTrack(m.Tracks[s]);
    pc::FreeMem(m.Tracks, (m.TrackCount + 1u) * sizeof(TrackRecord*));
  }
  pc::FreeMem(module, sizeof(ModuleRecord));
  module = nullptr;
}
