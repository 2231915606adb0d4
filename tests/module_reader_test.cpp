// The module reader against small modules written by tests/module_writer.h:
// every version's layout, shared tracks and samples, the slot rules, and
// every error with everything released.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kit/kit.h"
#include "machine_fixture.h"
#include "module_writer.h"

namespace {

// The process id in the name keeps test processes that run at the same time from writing over each
// other's files.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "module_reader_" + std::to_string(getpid()) + "_" + name;
}

// Three instruments over two samples (the third shares the first, the second
// has length 0) and an empty one; four track slots over two stored tracks
// (slots 1 and 3 share stored track 1, stored track 2 is empty); pattern 0
// names slot 0 and slot 5, above TrackCount.
amf::Layout Fixture(uint8_t version) {
  amf::Layout m;
  m.version = version;
  m.name = "fixture";
  m.channel_count = 4;
  m.panning = {-10, 20, -30, 40};
  m.instruments = {
      {1, "lead", 1, 100, 8448, 48, 10, 50},
      {1, "silent", 2, 0, 8000, 64, 0, 0},
      {1, "shared", 1, 100, 11025, 32, 0, 0},
      {0, "empty", 0, 0, 0, 0, 0, 0},
  };
  // Pattern 1 takes slot 3 before slot 1, so one stored track serves two of its channels. Slot 4
  // has map entry 0 and slot 2 leads to the empty track, so both leave their channel without a
  // track.
  m.patterns = {{1, 2, 0, 5}, {3, 1, 4, 2}};
  m.track_map = {1, 2, 1, 0};
  // The closing FFh event is stored and counted like the others, so the first track has a count of
  // 3.
  m.tracks = {{{0, 60, 64}, {4, 0x80, 0}, {0xFF, 0xFF, 0xFF}}, {}};
  std::vector<uint8_t> sample(100);
  for (size_t i = 0; i < sample.size(); ++i) sample[i] = uint8_t(i * 3);
  // One block is enough for two sample numbers, because sample 2 has length 0 and takes no bytes
  // in the file.
  m.samples = {sample};
  return m;
}

class ModuleReaderTest : public ::testing::Test {
 protected:
  ModuleRecord* Load(const amf::Layout& layout, const std::vector<uint8_t>& prefix = {}) {
    return LoadBytes(amf::Write(layout), prefix);
  }
  // The prefix is written ahead of the module and its size is passed as the offset, so a module
  // that starts inside a larger file takes the same path as one at offset 0.
  ModuleRecord* LoadBytes(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& prefix = {}) {
    EXPECT_TRUE(amf::SaveFile(path_, bytes, prefix));
    return LoadModule(path_.c_str(), int32_t(prefix.size()));
  }
  void TearDown() override { std::remove(path_.c_str()); }

  TestMachine machine_;
  std::string path_ = TempPath("module.amf");
};

TEST_F(ModuleReaderTest, ReadsEveryVersion) {
  // Each version changes the layout: 1 keeps three bytes after a non-empty track, 9 adds the
  // channel count and panning, and 10 also widens the instrument records. Version 8 has none of
  // these.
  for (uint8_t version : {1, 8, 9, 10}) {
    SCOPED_TRACE(int(version));
    uint32_t heap = machine_.machine.runtime.heap_free();
    ModuleRecord* m = Load(Fixture(version), std::vector<uint8_t>(37, 0x5A));
    ASSERT_NE(m, nullptr) << ModuleError;
    EXPECT_EQ(m->ModuleKind, 3);
    EXPECT_STREQ(m->ModuleName, "fixture");
    EXPECT_EQ(m->Tempo, 125);
    EXPECT_EQ(m->Speed, 6);
    EXPECT_EQ(m->ChannelCount, 4);
    // Versions 1 and 8 store no panning, so the reader must supply these four values and zero for
    // the other twelve channels.
    const int8_t four[16] = {-63, 63, 63, -63};
    const int8_t given[16] = {-10, 20, -30, 40};
    EXPECT_EQ(std::memcmp(m->Panning, version >= 9 ? given : four, 16), 0);
    ASSERT_EQ(m->InstrumentCount, 4);
    ASSERT_EQ(m->PatternCount, 2);
    ASSERT_EQ(m->TrackCount, 4);

    const InstrumentRecord& lead = m->Instruments[0];
    EXPECT_STREQ(lead.InstrumentName, "lead");
    EXPECT_EQ(lead.SampleLength, 100u);
    EXPECT_EQ(lead.SampleRate, 8448);
    EXPECT_EQ(lead.DefaultVolume, 48);
    EXPECT_EQ(lead.LoopStart, 10u);
    EXPECT_EQ(lead.LoopEnd, 50u);
    ASSERT_NE(lead.SampleRef, nullptr);
    // 99 * 3 is 297, which is 41 as a byte. A match on the last byte shows that the block was read
    // from its right start to its end.
    EXPECT_EQ(lead.SampleRef[99], uint8_t(99 * 3));
    EXPECT_EQ(m->Instruments[1].SampleRef, nullptr);  // its sample has length 0
    EXPECT_EQ(m->Instruments[2].SampleRef, lead.SampleRef);
    EXPECT_EQ(m->Instruments[2].SampleRate, 11025);
    EXPECT_EQ(m->Instruments[3].SampleRef, nullptr);

    // Slot numbers count from 1, so entry 0 stands for no track and the table runs up to index
    // TrackCount.
    EXPECT_EQ(m->Tracks[0], nullptr);
    ASSERT_NE(m->Tracks[1], nullptr);
    EXPECT_EQ(m->Tracks[3], m->Tracks[1]);  // one stored track, two slots
    EXPECT_EQ(m->Tracks[2], nullptr);       // an empty stored track
    EXPECT_EQ(m->Tracks[4], nullptr);       // map entry 0
    const TrackRecord& t = *m->Tracks[1];
    ASSERT_EQ(t.EventCount, 3);
    EXPECT_EQ(t.Events[1].Row, 4);
    EXPECT_EQ(t.Events[1].Command, 0x80);
    EXPECT_EQ(t.Events[2].Row, 0xFF);

    const PatternRecord& p0 = m->Patterns[0];
    EXPECT_EQ(p0.Tracks[0], m->Tracks[1]);
    EXPECT_EQ(p0.Tracks[1], nullptr);
    EXPECT_EQ(p0.Tracks[2], nullptr);  // slot 0
    EXPECT_EQ(p0.Tracks[3], nullptr);  // slot 5, above TrackCount
    EXPECT_EQ(m->Patterns[1].Tracks[0], m->Tracks[1]);
    for (int c = 4; c < 16; ++c) EXPECT_EQ(p0.Tracks[c], nullptr);

    FreeModule(m);
    EXPECT_EQ(m, nullptr);
    // The heap returns to its exact earlier level only if the shared sample and the shared track
    // are each released once, although two records point to each.
    EXPECT_EQ(machine_.machine.runtime.heap_free(), heap);
  }
}

TEST_F(ModuleReaderTest, NarrowFormsWidenAndClamp) {
  struct Case {
    uint8_t version;
    amf::Instrument second;  // shares sample 1 of 100 bytes
    // The expected values after loading. A loop end past the sample is cut to its length, as 90
    // becomes 40 in the last case, and an empty loop gets end 0 while its start stays.
    uint32_t length, loop_start, loop_end;
  } cases[] = {
      {8, {1, "", 1, 100, 8000, 64, 20, 0xFFFF}, 100, 20, 0},  // FFFFh: no loop
      {10, {1, "", 1, 100, 8000, 64, 20, 0xFFFF}, 100, 20, 100},
      {10, {1, "", 1, 5000, 8000, 64, 0, 4000}, 100, 0, 100},  // longer than the shared sample
      {9, {1, "", 1, 100, 8000, 64, 60, 60}, 100, 60, 0},      // empty loop
      {9, {1, "", 1, 40, 8000, 64, 10, 90}, 40, 10, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length + c.loop_end);
    amf::Layout layout = Fixture(c.version);
    // This replaces the instrument that named sample 2, so sample 1 is the only one left and the
    // single stored block still matches.
    layout.instruments[1] = c.second;
    ModuleRecord* m = Load(layout);
    ASSERT_NE(m, nullptr) << ModuleError;
    const InstrumentRecord& in = m->Instruments[1];
    EXPECT_EQ(in.SampleRef, m->Instruments[0].SampleRef);
    EXPECT_EQ(in.SampleLength, c.length);
    EXPECT_EQ(in.LoopStart, c.loop_start);
    EXPECT_EQ(in.LoopEnd, c.loop_end);
    FreeModule(m);
  }
}

TEST_F(ModuleReaderTest, Version1ReadsThreeMoreBytesPerNonEmptyTrack) {
  amf::Layout layout = Fixture(1);
  layout.track_map = {1, 2, 3, 0};
  // The tracks take 12, 3 and 12 bytes: a 3-byte header each, then 6 bytes of events and 3 extra
  // bytes for the non-empty ones. The third therefore starts at byte 15, and skipping extra bytes
  // after the empty track too would misplace it.
  layout.tracks = {{{0, 60, 64}, {0xFF, 0xFF, 0xFF}}, {}, {{7, 62, 10}, {0xFF, 0xFF, 0xFF}}};
  ModuleRecord* m = Load(layout);
  ASSERT_NE(m, nullptr) << ModuleError;
  ASSERT_NE(m->Tracks[3], nullptr);
  EXPECT_EQ(m->Tracks[3]->Events[0].Row, 7);
  EXPECT_EQ(m->Tracks[3]->Events[0].Command, 62);
  EXPECT_EQ(m->Instruments[0].SampleRef[0], 0);  // the samples start where they should
  EXPECT_EQ(m->Instruments[0].SampleRef[1], 3);
  FreeModule(m);
}

TEST_F(ModuleReaderTest, Errors) {
  // Builds a valid file but for the one change, so the error can come from nothing else.
  auto with = [](uint8_t version, auto change) {
    amf::Layout m = Fixture(version);
    change(m);
    return amf::Write(m);
  };
  // The error is -3 for content the reader rejects and -2 when the file can't be opened or ends
  // too soon. A count of 200 instruments, at 59 bytes each, asks for 11,800 bytes and runs past
  // the end.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int16_t error;
  } cases[] = {
      {"no magic", {'A', 'M', 'G', 8, 0, 0, 0, 0}, -3},
      {"version 7", with(8, [](amf::Layout& m) { m.version = 7; }), -3},
      {"version 11", with(8, [](amf::Layout& m) { m.version = 11; }), -3},
      {"empty file", {}, -3},
      {"channel count 0", with(9, [](amf::Layout& m) { m.channel_count = 0; }), -3},
      {"channel count 17", with(10, [](amf::Layout& m) { m.channel_count = 17; }), -3},
      {"sample above 64 KB",
       with(10,
            [](amf::Layout& m) {
              // Length and data grow together, so the file is complete and only the size is
              // refused. It takes version 10, as the narrow form writes just 16 bits of the
              // length.
              m.instruments[0].length = 70000;
              m.samples[0].resize(70000);
            }),
       -3},
      {"sample number skips", with(8, [](amf::Layout& m) { m.instruments[1].sample_ref = 3; }), -3},
      {"sample number high bits", with(10, [](amf::Layout& m) { m.instruments[0].sample_ref = 0x10001; }),
       -3},
      {"row 64", with(8, [](amf::Layout& m) { m.tracks[0][1].row = 64; }), -3},
      {"rows fall",
       with(8,
            [](amf::Layout& m) {
              // Both rows are in range, so only their falling order can cause the error.
              m.tracks[0] = {{5, 60, 1}, {4, 60, 1}, {0xFF, 0xFF, 0xFF}};
            }),
       -3},
      {"more instruments than the file holds",
       with(8, [](amf::Layout& m) { m.instrument_count_override = 200; }), -2},
      {"map names missing tracks", with(8, [](amf::Layout& m) { m.track_map[3] = 60000; }), -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t heap = machine_.machine.runtime.heap_free();
    EXPECT_EQ(LoadBytes(c.bytes), nullptr);
    EXPECT_EQ(ModuleError, c.error);
    EXPECT_EQ(machine_.machine.runtime.heap_free(), heap);
  }
  EXPECT_EQ(LoadModule(TempPath("missing.amf").c_str(), 0), nullptr);
  EXPECT_EQ(ModuleError, -2);
  std::vector<uint8_t> bytes = amf::Write(Fixture(8));
  EXPECT_TRUE(amf::SaveFile(path_, bytes));
  // The first offset is negative, the next two leave fewer than the four bytes of magic and
  // version, and offset 1 starts at the second letter of the magic.
  for (int32_t offset : {-1, int32_t(bytes.size()), int32_t(bytes.size()) - 3, 1}) {
    EXPECT_EQ(LoadModule(path_.c_str(), offset), nullptr) << offset;
    EXPECT_EQ(ModuleError, -3) << offset;
  }
}

// A file that ends anywhere before the module does, in every section.
TEST_F(ModuleReaderTest, FileCutShortAnywhere) {
  for (uint8_t version : {1, 8, 9, 10}) {
    amf::Sections sections;
    std::vector<uint8_t> full = amf::Write(Fixture(version), &sections);
    // The samples must take up some bytes, or no cut would fall inside them.
    ASSERT_LT(sections.samples, sections.end);
    uint32_t heap = machine_.machine.runtime.heap_free();
    for (size_t length = 0; length < full.size(); ++length) {
      SCOPED_TRACE(std::to_string(version) + " cut at " + std::to_string(length));
      EXPECT_EQ(LoadBytes({full.begin(), full.begin() + length}), nullptr);
      // With fewer than four bytes the magic and version are incomplete, so the file isn't
      // recognised. From four bytes on it is, and the error is that of a file that ends too soon.
      EXPECT_EQ(ModuleError, length < 4 ? -3 : -2);
      EXPECT_EQ(machine_.machine.runtime.heap_free(), heap);
    }
  }
}

// Memory running out at each allocation in turn releases all that was taken.
TEST_F(ModuleReaderTest, OutOfMemoryAtEveryAllocation) {
  std::vector<uint8_t> bytes = amf::Write(Fixture(10));
  ASSERT_TRUE(amf::SaveFile(path_, bytes));
  int failures = 0;
  // The budget grows until the load succeeds, so the point of failure moves from the first
  // allocation to the last.
  for (uint32_t heap = 0;; heap += 4) {
    machine_.machine.runtime.set_heap_free(heap);
    ModuleRecord* m = LoadModule(path_.c_str(), 0);
    if (m) {
      FreeModule(m);
      EXPECT_EQ(machine_.machine.runtime.heap_free(), heap);
      break;
    }
    // This has to stop the test, since the loop ends only on a successful load and would otherwise
    // run on after a different error.
    ASSERT_EQ(ModuleError, -1) << heap;
    ASSERT_EQ(machine_.machine.runtime.heap_free(), heap);
    ++failures;
  }
  // At 4 bytes a step, more than 100 failures mean that a heap of 400 bytes was still too small.
  EXPECT_GT(failures, 100);  // the heap was too small for a good while
}

}  // namespace
