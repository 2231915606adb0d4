// The settings byte: the last byte of the program's own executable holds the
// mixing-speed row 1..7 last confirmed on the configuration screen. Every
// operation opens the file (an existing file, DOS mode 2) and closes it again
// before it returns; the first failing step ends the program through the
// run-time error exit with DOS's error code, 100 for a short read, 101 for a
// short write or 150 plus the critical error code.
#pragma once

#include <cstdint>

// The file's size in bytes.
int32_t ExeFileSize(const char* path);

// The file's last byte as a speed row. A byte outside 1..7, which only an
// altered file can hold, reads as 1, the row of the shipped executable, so
// that the configuration screen and the rate table only ever see rows 1..7.
uint8_t ReadSettingsByte(const char* path);

// Overwrites the file's last byte with `value`; the length stays.
void WriteSettingsByte(const char* path, uint8_t value);
