// Writes FastTracker 2 modules (version 0104h) for the tests and the fuzz
// seeds: an xm::Module as its file, cells packed (a byte with the high bit
// set telling which fields follow, whenever that is shorter), samples
// delta-coded in 8 or 16 bits. A 16-bit sample's points are given in `wide`
// (its `data` then ignored), so that its low bytes are tested too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/little_endian.h"
#include "lib/tracker/xm.h"

namespace xmwrite {

// Serializes a module front to back into one byte vector: header with order table, then the
// patterns, then the instruments. Nothing is patched afterwards, so a size field is either a fixed
// sum of the fields around it or is counted before it is written, as with a pattern's packed
// bytes. The table of wide points runs parallel to the module's instruments and samples and may be
// shorter; a sample it doesn't cover is written from its own 8-bit data.
struct WideSamples {
  // Per instrument, per sample: 16-bit points, or empty for an 8-bit sample.
  std::vector<std::vector<std::vector<int16_t>>> points;
};

using little_endian::Put16;
using little_endian::Put32;
using little_endian::PutText;

inline std::vector<uint8_t> Write(const xm::Module& m, const WideSamples& wide = {}) {
  std::vector<uint8_t> out;
  PutText(out, "Extended Module: ", 17);
  PutText(out, m.title, 20);
  out.push_back(0x1A);
  PutText(out, "test writer", 20);
  Put16(out, 0x0104);
  // The header size counts from this field itself: 4 bytes here, eight 16-bit values and the
  // 256-byte order table, 4 + 16 + 256 = 276.
  Put32(out, 276);
  Put16(out, uint32_t(m.orders.size()));
  Put16(out, uint32_t(m.restart));
  Put16(out, uint32_t(m.channels));
  Put16(out, uint32_t(m.patterns.size()));
  Put16(out, uint32_t(m.instruments.size()));
  Put16(out, m.linear ? 1 : 0);
  Put16(out, uint32_t(m.speed));
  Put16(out, uint32_t(m.bpm));
  for (size_t i = 0; i < 256; ++i) out.push_back(i < m.orders.size() ? m.orders[i] : 0);
  for (const xm::Pattern& p : m.patterns) {
    std::vector<uint8_t> packed;
    bool empty = true;
    for (const xm::Cell& c : p.cells) {
      const uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.param};
      uint8_t what = 0x80;
      for (int f = 0; f < 5; ++f)
        if (fields[f]) what |= uint8_t(1 << f);
      if (what != 0x80) empty = false;
      // With all five fields set, the mask would make six bytes, so the cell goes raw in five. A
      // reader then sees the note first, which must stay below 0x80 or it would pass for a mask. A
      // cell with only note 49 and instrument 1 becomes 0x83, 49, 1.
      if (what == 0x9F) {
        packed.insert(packed.end(), fields, fields + 5);
        continue;
      }
      packed.push_back(what);
      for (int f = 0; f < 5; ++f)
        if (fields[f]) packed.push_back(fields[f]);
    }
    // A pattern without any notes is stored as size 0 with its row count kept, instead of one 0x80
    // per cell.
    if (empty) packed.clear();
    Put32(out, 9);
    out.push_back(0);
    Put16(out, uint32_t(p.rows));
    Put16(out, uint32_t(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
  }
  for (size_t i = 0; i < m.instruments.size(); ++i) {
    const xm::Instrument& in = m.instruments[i];
    const bool has = !in.samples.empty();
    // Both sizes include this field: 4 + 22 + 1 + 2 = 29 without samples. The block below brings
    // it to 263 only if the sample map holds 96 bytes.
    Put32(out, has ? 263 : 29);
    PutText(out, in.name, 22);
    out.push_back(0);
    Put16(out, uint32_t(in.samples.size()));
    if (has) {
      Put32(out, 40);
      out.insert(out.end(), in.sample_map.begin(), in.sample_map.end());
      // Each envelope fills twelve tick and value pairs, zeros after its last point; the point
      // counts follow both tables.
      for (const xm::Envelope* e : {&in.volume_envelope, &in.panning_envelope})
        for (size_t k = 0; k < 12; ++k) {
          Put16(out, k < e->points.size() ? e->points[k].tick : 0);
          Put16(out, k < e->points.size() ? e->points[k].value : 0);
        }
      out.push_back(uint8_t(in.volume_envelope.points.size()));
      out.push_back(uint8_t(in.panning_envelope.points.size()));
      for (const xm::Envelope* e : {&in.volume_envelope, &in.panning_envelope}) {
        out.push_back(e->sustain);
        out.push_back(e->loop_start);
        out.push_back(e->loop_end);
      }
      for (const xm::Envelope* e : {&in.volume_envelope, &in.panning_envelope})
        out.push_back(uint8_t((e->on ? 1 : 0) | (e->sustains ? 2 : 0) | (e->loops ? 4 : 0)));
      out.insert(out.end(), {in.vibrato_type, in.vibrato_sweep, in.vibrato_depth, in.vibrato_rate});
      Put16(out, in.fadeout);
      PutText(out, "", 22);  // reserved, to 263 bytes
    }
    // Header and data passes both ask this, so the declared width and the stored bytes agree.
    auto points_of = [&](size_t s) -> const std::vector<int16_t>* {
      if (i < wide.points.size() && s < wide.points[i].size() && !wide.points[i][s].empty())
        return &wide.points[i][s];
      return nullptr;
    };
    for (size_t s = 0; s < in.samples.size(); ++s) {
      const xm::Sample& sample = in.samples[s];
      const std::vector<int16_t>* points = points_of(s);
      const uint32_t width = points ? 2 : 1,
                     count = points ? uint32_t(points->size()) : uint32_t(sample.data.size());
      // Length and loop are stored in bytes but held in points: a 16-bit loop start of 20 is
      // written as 40.
      Put32(out, count * width);
      Put32(out, sample.loop_start * width);
      Put32(out, sample.loop_length * width);
      out.push_back(sample.volume);
      out.push_back(uint8_t(sample.finetune));
      uint8_t loop = sample.loop == xm::Loop::kForward ? 1 : sample.loop == xm::Loop::kPingPong ? 2 : 0;
      out.push_back(uint8_t(loop | (points ? 0x10 : 0)));
      out.push_back(sample.panning);
      out.push_back(uint8_t(sample.relative_note));
      out.push_back(0);
      PutText(out, sample.name, 22);
    }
    // A second pass, because all of an instrument's sample headers precede the first sample's
    // data.
    for (size_t s = 0; s < in.samples.size(); ++s) {
      if (const std::vector<int16_t>* points = points_of(s)) {
        int16_t last = 0;
        for (int16_t v : *points) {
          Put16(out, uint16_t(v - last));
          last = v;
        }
      } else {
        int8_t last = 0;
        for (int8_t v : in.samples[s].data) {
          // Differences wrap modulo 256, and a reader's sum wraps back: 100 then -100 gives 100,
          // 56, and 100 + 56 = 156 reads as -100.
          out.push_back(uint8_t(v - last));
          last = v;
        }
      }
    }
  }
  return out;
}

}  // namespace xmwrite
