// The processor check and the fatal exit: the demo needs an 80386 or later,
// whose 32-bit instructions the sound kit's mixer and player use.
#pragma once

#include <cstdint>

// The message for a processor older than the 80386 (48 characters).
constexpr char kProcessorMessage[] = "This demo requires a 386/SX or better processor.";
// What the message is shown after.
constexpr char kErrorPrefix[] = "Error: ";

// Classifies the processor by which flag bits it lets change: 0 for an
// 8086/8088/80186, 1 for an 80286, 3 for an 80386, 7 for an 80486 or later.
// The flags are as they were on return.
uint8_t DetectProcessor();

// Clears the screen to text mode 3, writes "Error: " and the message (at most
// 255 characters in all) with a line end, and ends the program with exit code 0.
[[noreturn]] void FatalError(const char* message);
