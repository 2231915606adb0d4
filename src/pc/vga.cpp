// The VGA: DAC, video memory, BIOS mode set and teletype, and the picture the
// CRT shows. The DAC's data port takes and gives three 6-bit components per
// entry and advances its index after the third (ports 3C7h/3C8h/3C9h).
#include "pc/vga.h"

#include <algorithm>
#include <cstring>

namespace pc {

// Colours past 15 wrap through the mask. Colour 6 goes to entry 20, not 6: with the text palette's
// bits, 20 = 4 + 16 gives red 42 and green 21, a brown, where entry 6 would give red 42 and green
// 42.
uint8_t TextColourDacEntry(int colour) {
  // The attribute controller's default palette registers in mode 3.
  static const uint8_t kEntries[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  return kEntries[colour & 15];
}

void LoadTextModePalette(std::array<uint8_t, 768>& dac) {
  // Entries 64 to 255 stay black, since the loop fills only the first 64.
  dac.fill(0);
  // The 64 EGA colours: bits 2/5 red, 1/4 green, 0/3 blue at 42 and 21.
  for (int e = 0; e < 64; ++e) {
    dac[3 * e + 0] = uint8_t((e & 4 ? 42 : 0) + (e & 32 ? 21 : 0));
    dac[3 * e + 1] = uint8_t((e & 2 ? 42 : 0) + (e & 16 ? 21 : 0));
    dac[3 * e + 2] = uint8_t((e & 1 ? 42 : 0) + (e & 8 ? 21 : 0));
  }
}

void LoadGraphicsModePalette(std::array<uint8_t, 768>& dac) {
  dac.fill(0);
  static const uint8_t kCga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                      {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                      {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static const uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int e = 0; e < 16; ++e) std::memcpy(&dac[3 * e], kCga[e], 3);
  for (int e = 0; e < 16; ++e) dac[3 * (16 + e)] = dac[3 * (16 + e) + 1] = dac[3 * (16 + e) + 2] = kGreys[e];
  // Entries 32..247: a 24-step colour wheel at three intensities and three
  // saturations; each level set is (low, a, b, c, high).
  static const uint8_t kLevels[9][5] = {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  // Wheel positions as indices into a level set, for red, green, blue.
  static const uint8_t kWheel[24][3] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3},
                                        {4, 0, 2}, {4, 0, 1}, {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0},
                                        {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0}, {0, 4, 0}, {0, 4, 1},
                                        {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  // The 9 level sets times 24 wheel positions fill 216 entries, and 248 to 255 stay black. Entry
  // 33, for example, takes set 0 at position {1, 0, 4}: red 16, green 0, blue 63.
  int e = 32;
  for (const auto& levels : kLevels) {
    for (const auto& pos : kWheel) {
      for (int c = 0; c < 3; ++c) dac[3 * e + c] = levels[pos[c]];
      ++e;
    }
  }
}

Vga::Vga() { SetMode(0x03); }

void Vga::SetMode(uint8_t mode) {
  // Any other mode returns before state changes, so mode_ is always 03h or 13h and the rest of the
  // class can take "not text" to mean 320 x 200.
  if (mode != 0x03 && mode != 0x13) return;  // the modes this machine's BIOS knows
  mode_ = mode;
  if (mode == 0x03) {
    // A blank cell is a space with attribute 07h, not zero: the cursor is drawn in its cell's
    // foreground colour and would be black on black with attribute 0.
    for (size_t i = 0; i < text.size(); i += 2) {
      text[i] = 0x20;
      text[i + 1] = 0x07;
    }
    LoadTextModePalette(dac_);
  } else {
    graphics.fill(0);
    LoadGraphicsModePalette(dac_);
  }
  cursor_column = cursor_line = 0;
  cursor_start = 0x06;
  cursor_end = 0x07;
  // Drops a half-sent colour, so the next data byte counts as red again; the two indices keep
  // their values.
  write_component_ = read_component_ = 0;
}

void Vga::WriteDacWriteIndex(uint8_t index) {
  write_index_ = index;
  write_component_ = 0;
}

void Vga::WriteDacReadIndex(uint8_t index) {
  read_index_ = index;
  read_component_ = 0;
}

void Vga::WriteDacData(uint8_t value) {
  // The components wait in latch_ until the third arrives, so a frame composed in between never
  // shows a half-loaded colour. The mask matters to Expand6, whose result for 63 is 255; a larger
  // value would spill into the neighbouring channel of the pixel.
  latch_[write_component_++] = value & 0x3F;
  if (write_component_ == 3) {
    std::memcpy(&dac_[3 * write_index_], latch_.data(), 3);
    ++write_index_;  // wraps from 255 to 0 as the 8-bit index does
    write_component_ = 0;
    ++dac_writes;
  }
}

uint8_t Vga::ReadDacData() {
  // The component goes back to 0 before it can reach 3, so the highest offset is 3 * 255 + 2 =
  // 767, the last byte of dac_.
  uint8_t value = dac_[3 * read_index_ + read_component_++];
  if (read_component_ == 3) {
    ++read_index_;
    read_component_ = 0;
  }
  return value;
}

// Sets an entry at once, past the latch, the port indices and the dac_writes count. The entry is
// not range-checked: the caller must pass 0 to 255.
void Vga::SetDacEntry(int entry, uint8_t r, uint8_t g, uint8_t b) {
  dac_[3 * entry] = r & 0x3F;
  dac_[3 * entry + 1] = g & 0x3F;
  dac_[3 * entry + 2] = b & 0x3F;
}

void Vga::ScrollTextUp() {
  // Source and destination overlap, hence memmove. A line is 80 cells of 2 bytes, so 24 lines move
  // up and bytes 3840 to 3999 are blanked.
  std::memmove(text.data(), text.data() + 160, 160 * 24);
  for (int i = 160 * 24; i < 4000; i += 2) {
    text[i] = 0x20;
    text[i + 1] = 0x07;
  }
}

void Vga::Teletype(uint8_t character, uint8_t attribute) {
  if (!text_mode()) return;  // graphics-mode teletype output is not drawn here
  switch (character) {
    case 7:
      return;
    case 8:
      // Backspace only moves the cursor: the character stays, and column 0 does not step back to
      // the line above.
      if (cursor_column > 0) --cursor_column;
      return;
    case 10:
      if (++cursor_line == kTextLines) {
        cursor_line = kTextLines - 1;
        ScrollTextUp();
      }
      return;
    case 13:
      cursor_column = 0;
      return;
  }
  int cell = (cursor_line * kTextColumns + cursor_column) * 2;
  text[cell] = character;
  text[cell + 1] = attribute;
  if (++cursor_column == kTextColumns) {
    cursor_column = 0;
    // Wraps as soon as the last column is filled, so a character in the bottom right corner
    // scrolls the screen at once. The nested call returns from its line feed case and goes no
    // deeper.
    Teletype(10);
  }
}

FrameImage Vga::Shape() const {
  if (text_mode()) return FrameImage{kTextWidth, kTextHeight, nullptr, true};
  return FrameImage{kGraphicsWidth, kGraphicsHeight, nullptr, false};
}

// The returned image points into pixels_ and changed_rows_, which the next call overwrites, so a
// caller must use or copy it before then. composed_mode_ starts at FFh, which no mode equals, so
// the first frame is drawn whole.
FrameImage Vga::Compose(uint64_t frame) {
  FrameImage image = Shape();
  // A DAC change recolours every pixel that shows one of its entries.
  const bool all = composed_mode_ != mode_ || composed_dac_ != dac_;
  pixels_.resize(size_t(image.width) * size_t(image.height));
  changed_rows_.assign(size_t(image.height), 0);
  if (text_mode()) {
    ComposeText(frame, all);
  } else {
    ComposeGraphics(all);
  }
  composed_mode_ = mode_;
  composed_dac_ = dac_;
  image.pixels = pixels_.data();
  image.changed_rows = changed_rows_.data();
  image.changed = std::find(changed_rows_.begin(), changed_rows_.end(), 1) != changed_rows_.end();
  return image;
}

void Vga::ComposeGraphics(bool all) {
  uint32_t colour[256];
  for (int e = 0; e < 256; ++e) {
    colour[e] =
        0xFF000000u | Expand6(dac_[3 * e]) << 16 | Expand6(dac_[3 * e + 1]) << 8 | Expand6(dac_[3 * e + 2]);
  }
  // Text mode uses this buffer too, so after a mode change it holds the other mode's bytes; `all`
  // is then set and no row trusts them.
  composed_memory_.resize(kGraphicsWidth * kGraphicsHeight);
  for (int y = 0; y < kGraphicsHeight; ++y) {
    const uint8_t* in = graphics.data() + y * kGraphicsWidth;
    uint8_t* was = composed_memory_.data() + y * kGraphicsWidth;
    if (!all && std::memcmp(in, was, kGraphicsWidth) == 0) continue;
    // The copy is refreshed even when `all` forced the row, or the next frame would compare
    // against old bytes.
    std::memcpy(was, in, kGraphicsWidth);
    uint32_t* out = pixels_.data() + y * kGraphicsWidth;
    for (int x = 0; x < kGraphicsWidth; ++x) out[x] = colour[in[x]];
    changed_rows_[size_t(y)] = 1;
  }
}

Vga::CursorLook Vga::CursorIn(uint64_t frame) const {
  // The CRT controller blinks the cursor every 8 frames.
  CursorLook look;
  // The default look has line -1, which matches no text line, so a hidden or blinked-off cursor
  // needs no flag. It shows in frames 0 to 7 and is off in 8 to 15.
  if (cursor_hidden() || (frame / 8) % 2 != 0) return look;
  look.line = cursor_line;
  look.column = cursor_column;
  // The BIOS scales a CGA-style shape (lines 0..7) to the 16-line cell.
  look.first = cursor_start & 0x1F;
  look.last = cursor_end & 0x1F;
  // The default shape 6 to 7 becomes rows 13 to 14; a shape ending at 8 or beyond is taken as
  // 16-line rows already.
  if (look.last < 8) {
    look.first = look.first * 2 + 1;
    look.last = look.last * 2;
  }
  return look;
}

void Vga::ComposeText(uint64_t frame, bool all) {
  uint32_t colour[16];
  for (int c = 0; c < 16; ++c) {
    int e = TextColourDacEntry(c);
    colour[c] =
        0xFF000000u | Expand6(dac_[3 * e]) << 16 | Expand6(dac_[3 * e + 1]) << 8 | Expand6(dac_[3 * e + 2]);
  }
  // Blinking characters (attribute bit 7) blink every 16 frames.
  const bool blink_on = (frame / 16) % 2 == 0;
  const CursorLook cursor = CursorIn(frame);
  // Blinking counts as a move, because the look changes to line -1 and back. Both the old and the
  // new line are redrawn, the old one to erase the cursor.
  const bool cursor_moved = !(cursor == composed_cursor_);
  composed_memory_.resize(text.size());
  for (int line = 0; line < kTextLines; ++line) {
    const uint8_t* in = text.data() + line * kTextColumns * 2;
    uint8_t* was = composed_memory_.data() + line * kTextColumns * 2;
    bool changed = all || std::memcmp(in, was, kTextColumns * 2) != 0 ||
                   (cursor_moved && (line == cursor.line || line == composed_cursor_.line));
    // When only the blink phase flipped, a line is redrawn only if one of its attributes has bit 7
    // set.
    if (!changed && blink_on != composed_blink_on_) {
      for (int column = 0; column < kTextColumns && !changed; ++column)
        changed = (in[2 * column + 1] & 0x80) != 0;
    }
    if (!changed) continue;
    std::memcpy(was, in, kTextColumns * 2);
    ComposeTextLine(line, colour, cursor, blink_on);
    std::fill_n(changed_rows_.begin() + line * 16, 16, 1);
  }
  // Stored after the loop, which still needs the previous frame's cursor and blink phase.
  composed_cursor_ = cursor;
  composed_blink_on_ = blink_on;
}

void Vga::ComposeTextLine(int line, const uint32_t* colour, const CursorLook& cursor, bool blink_on) {
  for (int column = 0; column < kTextColumns; ++column) {
    uint8_t ch = text[(line * kTextColumns + column) * 2];
    uint8_t attr = text[(line * kTextColumns + column) * 2 + 1];
    // Bit 7 is the blink flag, so the background has only three bits: attribute 1Eh is colour 14
    // on colour 1.
    uint32_t fg = colour[attr & 15], bg = colour[(attr >> 4) & 7];
    if ((attr & 0x80) && !blink_on) fg = bg;
    bool line_graphics = ch >= 0xC0 && ch <= 0xDF;
    bool has_cursor = line == cursor.line && column == cursor.column;
    for (int y = 0; y < 16; ++y) {
      uint8_t bits = kTextFont[ch * 16 + y];
      bool cursor_row = has_cursor && y >= cursor.first && y <= cursor.last;
      if (cursor_row) bits = 0xFF;
      uint32_t* out = &pixels_[size_t((line * 16 + y) * kTextWidth + column * 9)];
      for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80 >> x)) ? fg : bg;
      // The ninth column repeats the eighth for the box-drawing characters.
      out[8] = (line_graphics && (bits & 1)) || cursor_row ? fg : bg;
    }
  }
}

}  // namespace pc
