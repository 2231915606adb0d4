// The VGA and its BIOS: video memory (A000h graphics, B800h text), the DAC
// with its index and data ports, the input status register's retrace bit,
// the mode set with each mode's default palette, the cursor, and the picture
// the monitor shows at the start of each frame.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pc {

// A frame as the monitor shows it: ARGB8888 pixels, row after row.
struct FrameImage {
  int width = 0, height = 0;
  const uint32_t* pixels = nullptr;
  bool text_mode = false;
  // One entry per row, nonzero where the row differs from the frame composed
  // before (every row of the first frame and after a mode change).
  const uint8_t* changed_rows = nullptr;
  bool changed = false;  // whether any row did
};

class Vga {
 public:
  static constexpr int kTextColumns = 80, kTextLines = 25;
  static constexpr int kTextWidth = 720, kTextHeight = 400;  // 9 x 16 cells
  static constexpr int kGraphicsWidth = 320, kGraphicsHeight = 200;

  Vga();

  std::array<uint8_t, 65536> graphics{};  // A000:0000
  std::array<uint8_t, 4000> text{};       // B800:0000

  uint8_t mode() const { return mode_; }
  bool text_mode() const { return mode_ == 0x03; }

  // INT 10h AH=00h: clears the screen, loads the mode's default palette,
  // homes the cursor and restores the cursor shape.
  void SetMode(uint8_t mode);

  // The DAC ports.
  void WriteDacWriteIndex(uint8_t index);  // 3C8h
  void WriteDacReadIndex(uint8_t index);   // 3C7h
  void WriteDacData(uint8_t value);        // 3C9h
  uint8_t ReadDacData();                   // 3C9h
  const std::array<uint8_t, 768>& dac() const { return dac_; }
  void SetDacEntry(int entry, uint8_t r, uint8_t g, uint8_t b);

  // BIOS cursor: position (0-based) and shape, as in the BIOS data area.
  uint8_t cursor_column = 0, cursor_line = 0;
  uint8_t cursor_start = 0x06, cursor_end = 0x07;
  bool cursor_hidden() const { return (cursor_start & 0x20) != 0; }

  // The retrace bit as the program last read it from 3DAh.
  uint8_t last_status_read = 0;

  // Entries loaded through the data port since power-on, for tests.
  uint64_t dac_writes = 0;

  // BIOS teletype output (INT 10h AH=0Eh, what DOS's console output uses):
  // writes at the cursor in text mode, scrolling at the bottom.
  void Teletype(uint8_t character, uint8_t attribute = 0x07);

  // The picture the monitor shows for `frame`: mode 13h at 320 x 200 through
  // the DAC, text mode at 720 x 400 with the cursor blinking every 16 frames.
  // Only the rows whose video memory (or cursor, or blinking) changed since
  // the last composed frame are made again; a DAC change remakes them all.
  FrameImage Compose(uint64_t frame);
  // The size and mode of the picture, without composing it.
  FrameImage Shape() const;

 private:
  // What the text cursor looks like in a frame: where, which lines, shown.
  struct CursorLook {
    int line = -1, column = 0, first = 0, last = 0;
    bool operator==(const CursorLook&) const = default;
  };
  CursorLook CursorIn(uint64_t frame) const;
  void ComposeGraphics(bool all);
  void ComposeText(uint64_t frame, bool all);
  void ComposeTextLine(int line, const uint32_t* colour, const CursorLook& cursor, bool blink_on);
  void ScrollTextUp();

  // What the last composed frame was made from.
  uint8_t composed_mode_ = 0xFF;
  std::array<uint8_t, 768> composed_dac_{};
  std::vector<uint8_t> composed_memory_;
  CursorLook composed_cursor_;
  bool composed_blink_on_ = true;
  std::vector<uint8_t> changed_rows_;

  uint8_t mode_ = 0x03;
  std::array<uint8_t, 768> dac_{};
  uint8_t write_index_ = 0, read_index_ = 0;
  int write_component_ = 0, read_component_ = 0;
  std::array<uint8_t, 3> latch_{};
  std::vector<uint32_t> pixels_;
};

// The BIOS default palettes.
void LoadTextModePalette(std::array<uint8_t, 768>& dac);
void LoadGraphicsModePalette(std::array<uint8_t, 768>& dac);
// The DAC entry that shows text colour 0..15 in mode 3: 0-5, 20, 7, 56-63.
uint8_t TextColourDacEntry(int colour);
// A 6-bit DAC component as an 8-bit intensity.
constexpr uint32_t Expand6(uint8_t v) { return uint32_t((v << 2) | (v >> 4)); }

// The 8 x 16 code page 437 font of the text mode, 16 bytes a character.
extern const uint8_t kTextFont[256 * 16];

}  // namespace pc
