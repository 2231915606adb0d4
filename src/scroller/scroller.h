// The scroller: a 28-line band into which the scroll text is drawn in the large
// font three pixel columns a frame, and the glyph table of that font.
#pragma once

#include <cstdint>

// A glyph of ScrollFont: Height rows of Width bytes, top row first, from
// byte Offset of the font block on.
struct Glyph {
  uint16_t Offset;
  uint16_t Width;
  uint16_t Height;
};

// The byte after the last text byte; the text starts again where it stands.
constexpr uint8_t kEndMark = 0xFE;

// The scroll state: the text, the 1-based index of its current byte and the
// column of the current glyph at which the next strip starts.
extern const uint8_t* ScrollTextPtr;
extern uint16_t ScrollIndex;
extern uint16_t GlyphColumn;

// The glyph of an (upper-cased) text byte; a byte without a glyph of its own
// gives the space glyph.
Glyph LookupGlyph(uint8_t code);

// Moves ScrollBand 3 pixels to the left and draws the next 3 columns of the
// current character at its right edge.
void ScrollStep();
