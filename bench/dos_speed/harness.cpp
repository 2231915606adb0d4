// A 32-bit Linux program around the DOS build's own objects (the program
// proper, the sound kit, the DOS run-time's division, copies and soft
// floating point, all compiled as scripts/build-dos.sh compiles them), with
// the PC below them stood in for: ports (a Sound Blaster's DSP and mixer, the
// DMA controller's count, the retrace bit), DOS's file calls, the heap, and a
// card that plays the kit's ring on a virtual clock, as the headless host does.
//
//   harness frames CARD RATE MODULE_FILE   the song for 10 s at one scroller
//       frame a retrace, then 350 frames more, each ended by a callgrind dump
//       (run under callgrind with collection toggled on CountedFrame and off in
//       pc::*, so that only the DOS build's own instructions count)
//   harness profile CARD RATE MODULE_FILE   the same frames with no dumps, for
//       callgrind_annotate's view of where the instructions go
//   harness ring CARD RATE MODULE_FILE SECONDS POLLS   FNV-1a of the bytes the
//       card played from the ring in SECONDS of song, polled POLLS times a
//       displayed frame at even steps
//
// CARD is none, sb, sbpro or sb16; MODULE_FILE carries the appended block at
// its end (the host's build/bbsintro).
#include <fcntl.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/appended_block.h"
#include "assets/pictures.h"
#include "driver/demo.h"
#include "kit/kit.h"
#include "music/music.h"
#include "pc/pc.h"
#include "scroller/scroller.h"
#include "vga/vga.h"

namespace {

// The 70 Hz modes: 800 x 449 dots a frame at 25.175 MHz; the retrace's
// pulse lasts 2 lines from the frame's start.
constexpr uint64_t kDotsPerFrame = 800 * 449, kDotClockHz = 25175000, kRetraceDots = 2 * 800;
constexpr uint64_t kTimerHz = 1193182, kTimerPeriod = 65536;
constexpr uint16_t kBandOffset = 0xD480;
constexpr int kCountedFrames = 350;
constexpr int kSongSecondsFirst = 10;

uint64_t Dots;  // the machine's time
bool LastRetraceBit;

// The card: its ring, format and what it has played, folded into a hash.
const uint8_t* Ring;
uint32_t RingLength, Rate, FrameBytes;
bool Playing;
uint64_t PlayedFrames;
uint64_t PlayedHash = 0xcbf29ce484222325ull;

uint64_t CardFrames() { return Dots * Rate / kDotClockHz; }

// Time passes to `dots`; the card plays what lies before it in the ring.
void AdvanceTo(uint64_t dots) {
  Dots = dots;
  if (!Playing) return;
  for (uint64_t until = CardFrames(); PlayedFrames < until; ++PlayedFrames) {
    uint32_t at = uint32_t(PlayedFrames % (RingLength / FrameBytes)) * FrameBytes;
    for (uint32_t i = 0; i < FrameBytes; ++i) {
      PlayedHash ^= Ring[at + i];
      PlayedHash *= 0x100000001b3ull;
    }
  }
}

bool InRetrace() { return Dots % kDotsPerFrame < kRetraceDots; }
uint64_t NextRetraceEdge() {
  uint64_t in_frame = Dots % kDotsPerFrame, frame_start = Dots - in_frame;
  return in_frame < kRetraceDots ? frame_start + kRetraceDots : frame_start + kDotsPerFrame;
}

// The DSP: a reset leaves its ready byte to read, E1h the version; the
// transfer commands start the card on the DMA channel's block at the time
// constant's rate or the 16's own.
uint8_t DspVersion[2];
uint8_t DspQueue[2], DspQueued, DspRead;
uint8_t MixerIndex;
uint16_t CardPort = 0x220;
uint8_t DspCommand, DspArgumentsLeft, DspArgumentCount, DspArgument[3], TimeConstant;
uint16_t DspRate;
uint32_t CardFrameBytes;  // the card's format: 1 mono 8-bit, 2 stereo 8-bit, 4 stereo 16-bit
// The DMA controller: the channel's count as programmed (channel 1's bytes
// or channel 5's words) and the flip-flop. The one block the kit asks the
// linear address of is its ring: it stands at 20000h.
constexpr uint32_t kRingLinear = 0x20000;
const uint8_t* RingBlock;
uint16_t DmaCount;
bool DmaHighByte;
pc::InterruptHandler Vectors[256];

uint32_t DmaUnit() { return CardFrameBytes == 4 ? 2 : 1; }

void StartCard() {
  Ring = RingBlock;
  RingLength = (uint32_t(DmaCount) + 1) * DmaUnit();
  const uint32_t channels = CardFrameBytes == 1 ? 1 : 2;
  Rate = DspRate ? DspRate : uint32_t(1000000.0 / (256 - TimeConstant) / channels + 0.5);
  FrameBytes = CardFrameBytes;
  PlayedFrames = CardFrames();
  Playing = true;
}

void DspWrite(uint8_t value) {
  if (DspArgumentsLeft > 0) {
    DspArgument[DspArgumentCount++] = value;
    if (--DspArgumentsLeft > 0) return;
    if (DspCommand == 0x40) TimeConstant = DspArgument[0], DspRate = 0;
    if (DspCommand == 0x41) DspRate = uint16_t(DspArgument[0] << 8 | DspArgument[1]);
    if (DspCommand == 0xB6 || DspCommand == 0xC6) StartCard();
    return;
  }
  DspCommand = value;
  DspArgumentCount = 0;
  DspArgumentsLeft = value == 0x40                                     ? 1
                     : value == 0x14 || value == 0x41 || value == 0x48 ? 2
                     : value == 0xB6 || value == 0xC6                  ? 3
                                                                       : 0;
  if (value == 0x1C || value == 0x90) StartCard();
  if (value == 0xD0 || value == 0xD5) Playing = false;
  if (value == 0xE1) {
    DspQueue[0] = DspVersion[0];
    DspQueue[1] = DspVersion[1];
    DspQueued = 2;
    DspRead = 0;
  }
}

uint8_t Video[65536], Text[4000];
uint8_t ScreenBlock[kScreenBufferBytes];
pc::ExitProcedure InstalledExitProcedure;
char ModulePath[4096];

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "harness: %s\n", what);
  std::exit(1);
}

uint8_t CardIdOf(const char* name) {
  if (!std::strcmp(name, "sb")) return kSoundBlaster;
  if (!std::strcmp(name, "sbpro")) return kSoundBlasterPro;
  if (!std::strcmp(name, "sb16")) return kSoundBlaster16;
  if (!std::strcmp(name, "none")) return kNoCard;
  Fail("CARD is none, sb, sbpro or sb16");
}

// As the music's start-up once the configuration screen has given the card
// and the rate.
void StartMusic(uint8_t card_id, uint16_t rate) {
  static const uint8_t kVersions[][2] = {{0, 0}, {2, 1}, {3, 2}, {0, 0}, {0, 0}, {0, 0}, {4, 5}};
  SoundOn = false;
  if (card_id == kNoCard) return;
  DspVersion[0] = kVersions[card_id][0];
  DspVersion[1] = kVersions[card_id][1];
  CardFrameBytes = card_id == kSoundBlaster16 ? 4 : card_id == kSoundBlasterPro ? 2 : 1;
  SoundCardInfo card;
  if (DetectCardType(card, card_id) != 0) Fail("the card's probe failed");
  if (rate > card.MaxRate) rate = card.MaxRate;
  if (StartSoundKit(card, rate, 2048, 1, true) != 0 || StartOutput() != 0) Fail("the kit did not start");
  int file = open(ModulePath, O_RDONLY);
  off_t size = file < 0 ? -1 : lseek(file, 0, SEEK_END);
  if (file >= 0) close(file);
  if (size < 0) Fail("MODULE_FILE cannot be read");
  Module = LoadModule(ModulePath, int32_t(size) - kAppendedBlockLength);
  if (!Module) Fail("the module did not load");
  OpenChannels(Module->ChannelCount, 1, nullptr);
  PlayModule(Module, 1);
  SoundOn = true;
}

// The scroller loop's frame, as DemoMain runs it (the key check aside).
__attribute__((noinline)) void CountedFrame() {
  ScrollStep();
  WaitRetrace();
  PollMusic();
  MoveBlock(ScrollBand, pc::VideoMemory() + kBandOffset, sizeof ScrollBand);
}

void StartScroller() {
  GlyphColumn = 0;
  ScrollIndex = 1;
  ScrollTextPtr = ScrollText;
  Screen = ScreenBlock;
}

}  // namespace

namespace pc {

uint8_t* VideoMemory() { return Video; }
uint8_t* TextScreen() { return Text; }
uint16_t BiosTickWord() { return uint16_t(Dots * kTimerHz / kDotClockHz / kTimerPeriod); }

uint8_t InPort(uint16_t port) {
  if (port == 0x03 || port == 0xC6) {  // the current count, low byte then high
    const uint32_t units = RingLength / DmaUnit();
    const uint16_t count =
        uint16_t(units - 1 - (Playing ? uint32_t(CardFrames() * FrameBytes / DmaUnit() % units) : 0));
    DmaHighByte = !DmaHighByte;
    return DmaHighByte ? uint8_t(count) : uint8_t(count >> 8);
  }
  if (port == 0x3DA) {
    if (InRetrace() == LastRetraceBit) AdvanceTo(NextRetraceEdge());
    LastRetraceBit = InRetrace();
    return LastRetraceBit ? 0x08 : 0x00;
  }
  switch (port - CardPort) {
    case 0x5:
      return MixerIndex == 0x80 ? 0x02 : MixerIndex == 0x81 ? 0x22 : 0x00;  // IRQ 5; DMA 1 and 5
    case 0x6:
      return 0xFF;
    case 0xA:
      return DspRead < DspQueued ? DspQueue[DspRead++] : 0xFF;
    case 0xC:
      return 0x00;  // ready for a command
    case 0xE:
      return DspRead < DspQueued ? 0x80 : 0x00;
    default:
      return 0xFF;  // nothing decodes it
  }
}

void OutPort(uint16_t port, uint8_t value) {
  if (port == 0x0C || port == 0xD8) DmaHighByte = false;
  if (port == 0x03 || port == 0xC6) {
    DmaCount = DmaHighByte ? uint16_t((DmaCount & 0xFF) | value << 8) : uint16_t((DmaCount & 0xFF00) | value);
    DmaHighByte = !DmaHighByte;
  }
  if (DspVersion[0] == 0) return;
  switch (port - CardPort) {
    case 0x4:
      MixerIndex = value;
      return;
    case 0x6:
      if (value == 0) {
        DspQueue[0] = 0xAA;
        DspQueued = 1;
        DspRead = 0;
      }
      return;
    case 0xC:
      DspWrite(value);
      return;
    default:
      return;
  }
}

void Int10(Registers&) {}
void Int16(Registers& r) { r.zero = true; }

void Int21(Registers& r) {
  r.carry = false;
  switch (r.ah()) {
    case 0x0B:
      r.set_al(0);
      return;
    case 0x3D: {
      int fd = open(static_cast<const char*>(r.ptr), O_RDONLY);
      if (fd < 0) {
        r.carry = true;
        r.ax = 2;
        return;
      }
      r.ax = uint16_t(fd);
      return;
    }
    case 0x3E:
      close(r.bx);
      return;
    case 0x3F: {
      ssize_t got = read(r.bx, r.ptr, r.cx);
      r.carry = got < 0;
      r.ax = got < 0 ? 5 : uint16_t(got);
      return;
    }
    case 0x42: {
      off_t at = lseek(r.bx, off_t(uint32_t(r.cx) << 16 | r.dx), r.al());
      if (at < 0) {
        r.carry = true;
        r.ax = 25;
        return;
      }
      r.ax = uint16_t(at);
      r.dx = uint16_t(at >> 16);
      return;
    }
    default:
      r.carry = true;
      r.ax = 1;
  }
}

const char* ProgramPath() { return ModulePath; }

uint16_t ReadFlags() { return 0; }
void WriteFlags(uint16_t) {}
uint32_t ReadFlags32() { return 0; }
void WriteFlags32(uint32_t) {}
uint16_t StackPointer() { return 0; }
void SetStackPointer(uint16_t) {}

namespace console {
void TextColor(uint8_t) {}
void TextBackground(uint8_t) {}
void GotoXY(uint8_t, uint8_t) {}
uint16_t Write(const char*, size_t) { return 0; }
bool KeyPressed() { return false; }
char ReadKey() { return 13; }
}  // namespace console

ExitProcedure ExitProc() { return InstalledExitProcedure; }
void SetExitProc(ExitProcedure proc) { InstalledExitProcedure = proc; }
void Halt(uint8_t code) { std::exit(code); }
void RunError(uint16_t code) {
  std::fprintf(stderr, "harness: run-time error %u\n", code);
  std::exit(1);
}

void* TryGetMem(uint32_t size) { return size ? std::malloc(size) : nullptr; }
void* GetMem(uint32_t size) {
  void* block = TryGetMem(size);
  if (!block) RunError(203);
  return block;
}
void FreeMem(void* block, uint32_t) { std::free(block); }

uint32_t LinearAddress(const void* byte) {
  RingBlock = static_cast<const uint8_t*>(byte);
  return kRingLinear;
}
void DmaWritten(const void*, uint32_t) {}
InterruptHandler GetIntVec(uint8_t vector) { return Vectors[vector]; }
void SetIntVec(uint8_t vector, InterruptHandler handler) { Vectors[vector] = handler; }

}  // namespace pc

int main(int argc, char** argv) {
  if (argc < 5) Fail("usage: harness frames|profile|ring CARD RATE MODULE_FILE [SECONDS POLLS]");
  const bool ring = !std::strcmp(argv[1], "ring"), dumps = !std::strcmp(argv[1], "frames");
  if (ring && argc < 7) Fail("usage: harness ring CARD RATE MODULE_FILE SECONDS POLLS");
  std::snprintf(ModulePath, sizeof ModulePath, "%s", argv[4]);
  InstallExitHandlers();
  StartMusic(CardIdOf(argv[2]), uint16_t(std::atoi(argv[3])));
  StartScroller();

  if (ring) {
    const uint64_t frames = uint64_t(std::atoi(argv[5])) * kDotClockHz / kDotsPerFrame;
    const uint64_t polls = uint64_t(std::atoi(argv[6]));
    for (uint64_t f = 0; f < frames; ++f) {
      for (uint64_t p = 0; p < polls; ++p) {
        AdvanceTo(f * kDotsPerFrame + p * kDotsPerFrame / polls);
        PollMusic();
      }
    }
    AdvanceTo(frames * kDotsPerFrame);
    std::printf("%016llx\n", static_cast<unsigned long long>(PlayedHash));
    return 0;
  }

  const int first = int(kSongSecondsFirst * kDotClockHz / kDotsPerFrame);
  for (int f = 0; f < first; ++f) CountedFrame();
  CALLGRIND_ZERO_STATS;
  for (int f = 0; f < kCountedFrames; ++f) {
    CountedFrame();
    if (dumps) CALLGRIND_DUMP_STATS;
  }
  return 0;
}
