// The page's services to the machine, implemented in JavaScript
// (host_calls.js) on the page's own thread or in its Web Worker. Only the
// web backend's files call them.
#pragma once

#include <cstdint>

extern "C" {
// Milliseconds on the page's monotonic clock (performance.now()).
double web_now_ms();
// Sleeps up to `ms` milliseconds or until the page delivers a key.
void web_wait(double ms);
// The next key from the page's queue, or -1: kind << 16 | a << 8 | b (see keys.h).
int web_take_key();
// Shows rows [first_row, end_row) of an RGBA picture of width x height.
void web_present(const uint8_t* rgba, int width, int height, int first_row, int end_row);
// The audio context's rate once it runs (after the first key or click), else 0.
int web_audio_rate();
// Frames the page's audio has taken from what web_audio_write gave it (wraps).
uint32_t web_audio_consumed();
// Queues `frames` interleaved signed 16-bit stereo frames for the page's audio.
void web_audio_write(const int16_t* samples, int frames);
// The executable's last byte changed: the page keeps it for the next visit.
void web_settings_byte(int value);
// The program ended: its exit code, the text screen's lines (UTF-8, one per
// line, as the desktop prints them) and, when the machine failed, the reason.
void web_program_end(int exit_code, const char* text_lines, const char* error);
}
