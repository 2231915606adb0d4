// The screen and palette primitives, the fades and the picture decoder: the
// only ways the program touches the display.
#pragma once

#include <cstdint>

// 768 bytes: the 256 DAC entries, each red, green, blue, every component 0..63.
using Palette = uint8_t[768];
// Called once per step of a long operation; carries no context.
using PollProc = void (*)();
// An off-screen 320 x 200 picture, row after row: the layout of the mode 13h
// screen. Allocated as 65,001 bytes; the first 64,000 are used.
using ScreenBuffer = uint8_t*;
constexpr uint32_t kScreenBufferBytes = 65001;
constexpr uint32_t kScreenBytes = 64000;

void MoveBlock(const void* source, void* dest, uint16_t count);
void WaitRetrace();
void SetVideoMode(uint8_t mode);
void ReadDac(Palette& pal);
void WriteDac(const Palette& pal);
void BlackOut(uint16_t first, uint16_t last, Palette& pal);
void SetTextCursor(bool visible);
void NoPoll();

// The fades: 64 steps, each one DAC write after its own retrace wait and one
// Poll call.
extern Palette WorkPalette;
void FadeIn(uint16_t first, uint16_t last, const Palette& target, PollProc poll);
void FadeOut(uint16_t first, uint16_t last, PollProc poll);
void FadeFromWhite(const Palette& target, PollProc poll);

// Expands a run-length coded picture into 64,000 bytes at dest.
void DecodePicture(const uint8_t* source, uint32_t source_length, uint8_t* dest, PollProc poll);
