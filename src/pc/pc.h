// The PC as the program sees it: memory, ports, BIOS and DOS services, the
// processor's flags, the console library and the language run-time.
//
// These free functions act on the one installed Machine (machine.h). They are
// the whole of what the program proper may call. The DOS build does the
// same names on the PC itself (src/host/dos).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// ---- Memory -----------------------------------------------------------------

// A000:0000, the mode 13h screen: 65,536 bytes, of which 64,000 are shown.
uint8_t* VideoMemory();
// B800:0000, the 80 x 25 colour text screen: 4,000 bytes, cell = character, attribute.
uint8_t* TextScreen();
// The word at 0040:006Ch, the low word of the BIOS tick counter, read as one
// 16-bit load. Spinning on it waits for the next timer tick.
uint16_t BiosTickWord();

// ---- Ports ------------------------------------------------------------------
// 3DAh input status 1 (bit 3 vertical retrace), 3C7h/3C8h/3C9h the DAC,
// 43h/40h timer channel 0, the 8237 DMA controllers (00h-0Fh, 80h-8Fh,
// C0h-DFh), the 8259 interrupt controllers (20h/21h, A0h/A1h), and whatever
// the sound card decodes.
uint8_t InPort(uint16_t port);
void OutPort(uint16_t port, uint8_t value);

// ---- BIOS and DOS calls -----------------------------------------------------

// The registers of a software interrupt. `ptr` is the far pointer of the call
// (ES:DX for INT 10h AX=1017h, DS:DX for the DOS file functions).
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, di = 0;
  void* ptr = nullptr;
  bool carry = false;  // CF on return: the call failed, AX holds the DOS error
  bool zero = false;   // ZF on return (INT 16h AH=01h: set when no key waits)

  uint8_t ah() const { return uint8_t(ax >> 8); }
  uint8_t al() const { return uint8_t(ax); }
  void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
  void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
  uint8_t ch() const { return uint8_t(cx >> 8); }
  uint8_t cl() const { return uint8_t(cx); }
};

// INT 10h, video BIOS: AH=00h set mode (03h, 13h), AH=01h cursor shape
// (CH start line, bit 5 hides; CL end line), AX=1017h read DAC block
// (BX first, CX count, ptr = ES:DX).
void Int10(Registers& r);
// INT 16h, keyboard BIOS: AH=00h wait and read (AL character, AH scan code),
// AH=01h status (ZF clear when a key waits, AX = that key, not removed).
void Int16(Registers& r);
// INT 21h, DOS: 0Bh input status (AL FFh or 00h, with the Ctrl+C check),
// 3Dh open (AL mode, ptr = ASCIIZ path), 3Eh close (BX), 3Fh read and
// 40h write (BX, CX, ptr), 42h seek (AL method, CX:DX offset; DX:AX result),
// 4Ch terminate (AL code). On failure CF is set and AX holds DOS's error code;
// a critical error (INT 24h answered with Fail) gives AX = 53h and DI = the
// critical error code (0 write-protected disk, 2 drive not ready).
void Int21(Registers& r);

// The full path of the running program, as DOS 3+ hands it to the program
// after its environment strings. Zero-terminated, at most 255 characters.
const char* ProgramPath();

// ---- Processor --------------------------------------------------------------
// PUSHF/POPF and PUSHFD/POPFD: the flags as a processor of the machine's
// class lets them change. The 32-bit forms exist on an 80386 and later only.
uint16_t ReadFlags();
void WriteFlags(uint16_t flags);
uint32_t ReadFlags32();
void WriteFlags32(uint32_t flags);
uint16_t StackPointer();
void SetStackPointer(uint16_t sp);

// ---- Console (the compiler's text console library) --------------------------
namespace console {
void TextColor(uint8_t colour);       // foreground 0..15 (bit 7 blink)
void TextBackground(uint8_t colour);  // background 0..7
void GotoXY(uint8_t x, uint8_t y);    // 1-based column and line
// Writes at the cursor, in the current colours, straight into the text
// screen; 7, 8, 10 and 13 are bell, backspace, line feed and carriage return.
// Returns 0 or the run-time's I/O error number. A pending Ctrl+Break ends the
// program here (keyboard emptied, "^C" and a line end written, exit code 255).
uint16_t Write(const char* text, size_t length);
bool KeyPressed();
// Waits for a key; an extended key reads as 0, then its scan code. A pending
// Ctrl+Break ends the program here as in Write.
char ReadKey();
}  // namespace console

// ---- Run-time ---------------------------------------------------------------
using ExitProcedure = void (*)();

// The program-end handler: called when the program ends, by any way. The
// run-time clears it before each call, so a handler that saved the previous
// one puts it back to go on down the chain.
ExitProcedure ExitProc();
void SetExitProc(ExitProcedure proc);

// Ends the program with an exit code, after the program-end handlers.
[[noreturn]] void Halt(uint8_t code);
// Ends the program with "Runtime error NNN at XXXX:XXXX." after the
// program-end handlers; the location is the caller's address within the image.
[[noreturn]] void RunError(uint16_t code);

// Heap: GetMem ends the program with run-time error 203 when the heap cannot
// give the block; TryGetMem returns nullptr instead. Blocks are not cleared.
void* GetMem(uint32_t size);
void* TryGetMem(uint32_t size);
void FreeMem(void* block, uint32_t size);

// ---- DMA and interrupts -------------------------------------------------------
// The linear address (segment x 16 + offset) of a byte the program holds:
// what a DMA controller's address and page registers take.
uint32_t LinearAddress(const void* byte);
// Tells the machine's DMA watch which bytes of a block that a DMA channel
// loops over the program wrote, so that the card can count what it plays a
// second time unwritten. A debugging aid of the machine, not of a PC: the
// stale-bytes report needs it; on a DOS build it is empty.
void DmaWritten(const void* bytes, uint32_t length);

// The interrupt vectors, as INT 21h AH=35h and AH=25h read and set them. A
// hardware interrupt's handler ends it at the interrupt controllers (EOI).
using InterruptHandler = void (*)();
InterruptHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, InterruptHandler handler);

}  // namespace pc
