// The kit's card drivers and the probes that find each card family through
// its ports. A driver initialises its card, tells the rate its clock plays
// nearest to the one asked for, starts the card looping over the output
// ring through its DMA channel, and stops and releases it again.
#pragma once

#include <cstdint>

#include "kit/kit.h"

struct CardDriver {
  bool (*init)(const SoundCardInfo& card);
  uint16_t (*rate)(const SoundCardInfo& card, uint16_t rate);
  bool (*start)(const SoundCardInfo& card, const uint8_t* ring, uint32_t length, uint16_t rate);
  void (*stop)(const SoundCardInfo& card);
};

// The DMA channel the started card takes the ring from.
extern uint8_t PlayChannel;

// The driver of a card id: 1 and 2 Sound Blaster, 6 Sound Blaster 16, 3 to 5
// Pro Audio Spectrum, 8 Aria; none for any other id.
const CardDriver* DriverOfCard(uint8_t card_id);
extern const CardDriver BlasterDriver, Blaster16Driver, SpectrumDriver, AriaDriver;

// A Sound Blaster DSP at `port` whose major version is at least `min_major`:
// its version (major in the high byte), or 0 when there is none.
uint16_t ProbeBlaster(uint16_t port, uint8_t min_major);
// The interrupt line of the Sound Blaster DSP at `port`, or 0 when none came.
uint8_t ProbeBlasterIrq(uint16_t port);
// The Pro Audio Spectrum model installed (3, 4 or 5), or 0; `revision` gets
// the board's revision.
uint8_t ProbeSpectrum(uint8_t& revision);
bool ProbeAria();

// The Sound Blaster ports a probe tries, in order.
constexpr uint16_t kBlasterPorts[] = {0x220, 0x240, 0x210, 0x230, 0x250, 0x260, 0x280};

// ---- The 8237 DMA controller and the 8259 interrupt controllers (dma.cpp) ----

// Programs `channel` to loop over `length` bytes from `ring` into the card
// (single transfers, auto-initialised) and unmasks it.
void StartDmaChannel(uint8_t channel, const uint8_t* ring, uint32_t length);
void StopDmaChannel(uint8_t channel);
// The ring offset the channel reads next, from its current count.
uint32_t DmaChannelPosition(uint8_t channel, uint32_t length);
// Points the card's interrupt at `handler` and opens its line; Unhook puts
// the vector and the line's mask back as they were.
void HookCardInterrupt(uint8_t irq, void (*handler)());
void UnhookCardInterrupt(uint8_t irq);
// The end of the card's interrupt at the controllers.
void EndCardInterrupt(uint8_t irq);
