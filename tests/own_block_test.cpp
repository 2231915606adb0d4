// The check every build's start makes of the file it takes for its own: the
// bytes before the settings byte are this build's appended block, and the
// overlay's name carries the executable's digest.
#include "host/own_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/common/fnv1a.h"
#include "scratch_disk.h"

namespace {

TEST(OwnBlock, Fnv1aGivesTheKnownDigests) {
  struct Case {
    const char* text;
    uint64_t digest;
  };
  for (const Case& c : {Case{"", 0xcbf29ce484222325ull}, Case{"a", 0xaf63dc4c8601ec8cull},
                        Case{"foobar", 0x85944171f73967e8ull}}) {
    EXPECT_EQ(host::Fnv1a(host::kFnvStart, reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text)),
              c.digest)
        << c.text;
  }
}

// The shipped executable's block is its own; a block changed or cut by a
// byte is not.
TEST(OwnBlock, TellsTheBuildsBlockFromAChangedOne) {
  std::vector<uint8_t> image = scratch::ReadAll(INTRO_EXECUTABLE);
  ASSERT_GT(image.size(), host::OwnBlockLength());
  const std::vector<uint8_t> block(image.end() - long(host::OwnBlockLength()), image.end() - 1);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    bool own;
  };
  const Case cases[] = {
      {"as built", [](std::vector<uint8_t>&) {}, true},
      {"its first byte changed", [](std::vector<uint8_t>& b) { b.front() ^= 1; }, false},
      {"its last byte changed", [](std::vector<uint8_t>& b) { b.back() ^= 0x80; }, false},
      {"a byte short", [](std::vector<uint8_t>& b) { b.erase(b.begin()); }, false},
      {"a byte longer", [](std::vector<uint8_t>& b) { b.insert(b.begin(), 0); }, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = block;
    c.change(bytes);
    EXPECT_EQ(host::IsOwnBlock(bytes), c.own) << c.what;
  }
}

TEST(OwnBlock, OverlayNameIsTheNameAndSixteenHexDigits) {
  EXPECT_EQ(host::OverlayName("bbsintro", 0x1234), "bbsintro-0000000000001234");
  EXPECT_EQ(host::OverlayName("bbsintro.exe", 0xbe1da837a50c14fbull), "bbsintro.exe-be1da837a50c14fb");
}

}  // namespace
