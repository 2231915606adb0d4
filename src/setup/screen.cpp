// The sound configuration screen: the stored image and palette faded in, a
// highlight bar with arrow markers in each of the two menu columns, and a
// key loop that moves them until Enter or Escape.
#include "setup/screen.h"

#include <cstring>

#include "assets/setup_data.h"
#include "pc/pc.h"
#include "vga/vga.h"

namespace {
constexpr uint8_t kFirstRow = 1, kLastRow = 7;
constexpr uint8_t kRowLineOffset = 10;  // row r lies on screen line r + 10
constexpr uint8_t kBoardColumn = 1, kSpeedColumn = 2;
constexpr char kRightArrow[] = "\x1A";  // points right, at the label
constexpr char kLeftArrow[] = "\x1B";
constexpr char kBlank[] = " ";
constexpr uint8_t kKeyUp = 72, kKeyDown = 80, kKeyRight = 77, kKeyLeft = 75;
constexpr uint8_t kKeyEnter = 13, kKeyEscape = 27;
constexpr uint16_t kScreenImageBytes = 4000;

// The screen's state, for the length of one call.
uint8_t CurRow[3];    // the current row of each menu column, 1..7
uint8_t DrawnRow[3];  // the row each column's highlight was last drawn on
uint8_t ActiveColumn;

void EraseMarkers() {
  uint8_t k = ActiveColumn;
  uint8_t y = DrawnRow[k] + kRowLineOffset;
  WriteAt(ColumnX[k], y, 15, 0, kBlank);
  WriteAt(ColumnX[k] + ColumnWidth[k], y, 15, 0, kBlank);
}

void DrawHighlight() {
  uint8_t k = ActiveColumn;
  EraseMarkers();
  WriteAt(ColumnX[k], CurRow[k] + kRowLineOffset, 15, 1, kRightArrow);
  WriteAt(ColumnX[k] + ColumnWidth[k], CurRow[k] + kRowLineOffset, 15, 1, kLeftArrow);
  // The old row first, so that a row that is both ends up selected.
  ColourRun(ColumnX[k], DrawnRow[k] + kRowLineOffset, ColumnWidth[k], 12, 0);
  ColourRun(ColumnX[k], CurRow[k] + kRowLineOffset, ColumnWidth[k], 15, 1);
  DrawnRow[k] = CurRow[k];
}
}  // namespace

void ColourRun(uint8_t X, uint8_t Y, uint8_t Count, uint8_t Fg, uint8_t Bg) {
  uint8_t* screen = pc::TextScreen();
  for (uint16_t i = 1; i <= Count; ++i) screen[((Y - 1) * 80 + X + i - 2) * 2 + 1] = uint8_t(Fg + 16 * Bg);
}

void WriteAt(uint8_t X, uint8_t Y, uint8_t Fg, uint8_t Bg, const char* Text) {
  pc::console::TextBackground(Bg);
  pc::console::TextColor(Fg);
  pc::console::GotoXY(X, Y);
  if (uint16_t error = pc::console::Write(Text, std::strlen(Text))) pc::RunError(error);
}

void SoundSetupScreen(SoundSetup& Setup) {
  Palette colours;
  CurRow[kBoardColumn] = Setup.BoardRow;
  CurRow[kSpeedColumn] = Setup.SpeedRow;
  DrawnRow[kBoardColumn] = CurRow[kBoardColumn];
  DrawnRow[kSpeedColumn] = CurRow[kSpeedColumn];

  // Whatever DOS showed fades to black; the screen is drawn while it is dark.
  FadeOut(0, 255, NoPoll);
  SetTextCursor(false);
  MoveBlock(SetupPalette, colours, sizeof colours);
  MoveBlock(SetupScreenImage, pc::TextScreen(), kScreenImageBytes);

  // The speed column gets its bar without markers; the board column is active.
  ActiveColumn = kSpeedColumn;
  DrawHighlight();
  EraseMarkers();
  ActiveColumn = kBoardColumn;
  DrawHighlight();
  FadeIn(0, 255, colours, NoPoll);

  // Keys typed earlier are still in the buffer and are handled in order.
  uint8_t key = 0;
  do {
    if (pc::console::KeyPressed()) {
      key = uint8_t(pc::console::ReadKey());
      if (key == 0) key = uint8_t(pc::console::ReadKey());
      bool changed = false;
      // The value alone decides, whether a character or a scan code.
      switch (key) {
        case kKeyUp:
          if (CurRow[ActiveColumn] > kFirstRow) {
            --CurRow[ActiveColumn];
            changed = true;
          }
          break;
        case kKeyDown:
          if (CurRow[ActiveColumn] < kLastRow) {
            ++CurRow[ActiveColumn];
            changed = true;
          }
          break;
        case kKeyRight:
          if (ActiveColumn < kSpeedColumn) {
            EraseMarkers();
            ActiveColumn = kSpeedColumn;
            changed = true;
          }
          break;
        case kKeyLeft:
          if (ActiveColumn > kBoardColumn) {
            EraseMarkers();
            ActiveColumn = kBoardColumn;
            changed = true;
          }
          break;
        case kKeyEscape:
          BlackOut(0, 255, colours);
          SetVideoMode(0x03);
          pc::Halt(0);
        default:
          break;
      }
      if (changed) DrawHighlight();
    }
  } while (key != kKeyEnter);

  Setup.BoardRow = CurRow[kBoardColumn];
  Setup.SpeedRow = CurRow[kSpeedColumn];
  FadeOut(0, 255, NoPoll);
}
