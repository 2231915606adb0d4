// The scroll step: the band moves 3 pixels left and the next 3 columns of the
// current glyph enter at its right edge.
#include "assets/scroll_font.h"
#include "driver/demo.h"
#include "scroller/scroller.h"
#include "vga/vga.h"

const uint8_t* ScrollTextPtr;
uint16_t ScrollIndex;
uint16_t GlyphColumn;

namespace {
constexpr uint16_t kBandWidth = 320;
constexpr uint16_t kBandHeight = 28;
constexpr uint16_t kStep = 3;
constexpr uint16_t kShiftBytes = kBandWidth - kStep;   // 317
constexpr uint16_t kStripColumn = kBandWidth - kStep;  // columns 317..319
}  // namespace

void ScrollStep() {
  // Within a row the source lies above the destination, so the front-to-back
  // copy never overwrites a byte before it has moved.
  for (uint16_t row = 0; row < kBandHeight; ++row)
    MoveBlock(ScrollBand + row * kBandWidth + kStep, ScrollBand + row * kBandWidth, kShiftBytes);

  uint8_t current = ScrollTextPtr[ScrollIndex - 1];
  if (current >= 'a' && current <= 'z') current = static_cast<uint8_t>(current - ('a' - 'A'));
  const Glyph glyph = LookupGlyph(current);

  // A width that is no multiple of 3 makes the last strip of a row reach into
  // the next row, or past the glyph: bytes that are background in the font.
  for (uint16_t row = 0; row < glyph.Height; ++row)
    MoveBlock(ScrollFont + glyph.Offset + row * glyph.Width + GlyphColumn,
              ScrollBand + row * kBandWidth + kStripColumn, kStep);

  GlyphColumn += kStep;
  if (GlyphColumn < glyph.Width) return;
  // The end mark is looked at as stored, one byte ahead, so it never shows.
  if (ScrollTextPtr[ScrollIndex] == kEndMark)
    ScrollIndex = 1;
  else
    ++ScrollIndex;
  GlyphColumn = 0;
}
