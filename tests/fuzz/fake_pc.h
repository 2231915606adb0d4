// A stand-in for the machine's file and heap services, for the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fake {
void SetFile(const uint8_t* data, size_t size);  // what every open file reads
void SetHeap(uint32_t bytes);
uint32_t HeapFree();
size_t BlocksHeld();
bool FileOpen();
}  // namespace fake
