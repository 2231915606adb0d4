// What reaches the window's presenter from the machine's frames: only the
// rows that changed, nothing when nothing did, and what a late frame changed
// with the next one shown.
#include "host/common/presentation.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/vga.h"

namespace {

// A presenter that counts what it is given.
struct CountingPresenter final : host::Presenter {
  struct Call {
    std::vector<int> rows;  // changed rows handed over
    bool everything;
  };
  std::vector<Call> calls;
  void Present(const pc::FrameImage& image, const std::vector<uint8_t>& changed_rows,
               bool everything) override {
    Call call{{}, everything};
    for (int y = 0; y < image.height; ++y)
      if (changed_rows[size_t(y)]) call.rows.push_back(y);
    calls.push_back(call);
  }
  const char* name() const override { return "counting"; }
};

std::vector<int> Rows(int first, int count) {
  std::vector<int> rows;
  for (int y = first; y < first + count; ++y) rows.push_back(y);
  return rows;
}

TEST(Presentation, OnlyChangedRowsArePresentedAndUnchangedFramesNotAtAll) {
  pc::Vga vga;
  vga.SetMode(0x13);
  CountingPresenter presenter;
  host::Presentation presentation(presenter);
  uint64_t frame = 0;
  presentation.Frame(vga.Compose(frame++), false);
  ASSERT_EQ(presenter.calls.size(), 1u);
  EXPECT_TRUE(presenter.calls[0].everything);  // the first frame is drawn whole

  // The scroller's frame: 26 rows of the band change.
  for (int y = 170; y < 196; ++y) vga.graphics[size_t(y) * 320 + 5] = 1;
  pc::FrameImage image = vga.Compose(frame++);
  int composed = 0;
  for (int y = 0; y < image.height; ++y) composed += image.changed_rows[y] ? 1 : 0;
  EXPECT_EQ(composed, 26);
  presentation.Frame(image, false);
  ASSERT_EQ(presenter.calls.size(), 2u);
  EXPECT_FALSE(presenter.calls[1].everything);
  EXPECT_EQ(presenter.calls[1].rows, Rows(170, 26));

  // A hundred frames of the same picture: nothing to present.
  for (int i = 0; i < 100; ++i) presentation.Frame(vga.Compose(frame++), false);
  EXPECT_EQ(presenter.calls.size(), 2u);

  // A frame too late to be shown, then one in time: both frames' rows go.
  vga.graphics[10 * 320] = 2;
  presentation.Frame(vga.Compose(frame++), true);
  vga.graphics[20 * 320] = 2;
  presentation.Frame(vga.Compose(frame++), false);
  ASSERT_EQ(presenter.calls.size(), 3u);
  EXPECT_EQ(presenter.calls[2].rows, (std::vector<int>{10, 20}));

  // A DAC change recolours every row; a redraw asks for the whole window.
  vga.SetDacEntry(7, 1, 2, 3);
  presentation.Frame(vga.Compose(frame++), false);
  ASSERT_EQ(presenter.calls.size(), 4u);
  EXPECT_EQ(presenter.calls[3].rows.size(), 200u);
  presentation.Redraw();
  presentation.Frame(vga.Compose(frame++), false);
  ASSERT_EQ(presenter.calls.size(), 5u);
  EXPECT_TRUE(presenter.calls[4].everything);
}

TEST(Presentation, TheIdleTextScreenPresentsOnlyItsBlinkingParts) {
  pc::Vga vga;  // text mode, the cursor at the top left, blinking
  CountingPresenter presenter;
  host::Presentation presentation(presenter);
  for (uint64_t frame = 0; frame < 64; ++frame) presentation.Frame(vga.Compose(frame), false);
  // The first frame, then the cursor's line at each of its 7 toggles.
  ASSERT_EQ(presenter.calls.size(), 8u);
  for (size_t i = 1; i < presenter.calls.size(); ++i) EXPECT_EQ(presenter.calls[i].rows, Rows(0, 16)) << i;

  // With the cursor hidden, nothing changes at all.
  vga.cursor_start = 0x20;
  presentation.Frame(vga.Compose(64), false);
  size_t calls = presenter.calls.size();
  for (uint64_t frame = 65; frame < 200; ++frame) presentation.Frame(vga.Compose(frame), false);
  EXPECT_EQ(presenter.calls.size(), calls);
}

}  // namespace
