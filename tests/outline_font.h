// Builds small TrueType fonts in memory, for the tests of the scroll font's
// drawing and the fuzzer's seeds: each glyph is a few boxes (one contour
// each), so a test can give a character any shape, or none at all, and get
// a font FreeType reads. The tables are the few FreeType needs: cmap (format
// 4), glyf, head, hhea, hmtx, loca (long offsets) and maxp.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace outline_font {

struct Box {
  int x0, y0, x1, y1;  // font units, y upwards from the baseline
};

struct Glyph {
  uint16_t code;           // the character it draws
  std::vector<Box> boxes;  // none: an empty outline
  int advance = 700;
};

constexpr int kUnitsPerEm = 1000;

// Block letters for the characters the scroll font measures and some others:
// a capital H and A, a J and a comma that hang below the baseline, the
// brackets that span the glyph's whole height, and a wide at sign.
inline std::vector<Glyph> BlockLetters() {
  return {
      {'H', {{60, 0, 200, 730}, {500, 0, 640, 730}, {200, 300, 500, 430}}},
      {'A', {{60, 0, 200, 730}, {500, 0, 640, 730}, {200, 600, 500, 730}, {200, 280, 500, 400}}},
      {'J', {{400, -150, 540, 730}, {60, -150, 400, -20}}},
      {'[', {{80, -200, 200, 760}, {200, -200, 330, -90}, {200, 650, 330, 760}}, 400},
      {']', {{200, -200, 320, 760}, {70, -200, 200, -90}, {70, 650, 200, 760}}, 400},
      {'(', {{80, -150, 200, 710}, {200, -200, 330, -100}, {200, 660, 330, 760}}, 400},
      {'|', {{150, -200, 260, 760}}, 400},
      {',', {{80, -160, 200, 120}}, 300},
      {'@', {{60, -100, 900, 0}, {60, 0, 180, 700}, {780, 0, 900, 700}, {180, 600, 780, 700}}, 960},
      {'-', {{60, 300, 440, 420}}, 500},
  };
}

namespace detail {

inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}

inline uint32_t CheckSum(const std::vector<uint8_t>& table) {
  uint32_t sum = 0;
  for (size_t i = 0; i < table.size(); i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < table.size() ? table[i + k] : 0);
    sum += word;
  }
  return sum;
}

// One glyph's glyf record: its boxes as clockwise contours of on-curve points.
inline std::vector<uint8_t> GlyphRecord(const Glyph& g) {
  std::vector<uint8_t> out;
  if (g.boxes.empty()) return out;
  int x_min = g.boxes[0].x0, y_min = g.boxes[0].y0, x_max = g.boxes[0].x1, y_max = g.boxes[0].y1;
  for (const Box& b : g.boxes) {
    x_min = std::min(x_min, b.x0);
    y_min = std::min(y_min, b.y0);
    x_max = std::max(x_max, b.x1);
    y_max = std::max(y_max, b.y1);
  }
  Put16(out, uint32_t(g.boxes.size()));
  for (int v : {x_min, y_min, x_max, y_max}) Put16(out, uint16_t(v));
  for (size_t c = 0; c < g.boxes.size(); ++c) Put16(out, uint32_t(c * 4 + 3));
  Put16(out, 0);  // no instructions
  out.insert(out.end(), g.boxes.size() * 4, 0x01);
  std::vector<int> xs, ys;
  for (const Box& b : g.boxes) {
    xs.insert(xs.end(), {b.x0, b.x0, b.x1, b.x1});
    ys.insert(ys.end(), {b.y0, b.y1, b.y1, b.y0});
  }
  for (const std::vector<int>* axis : {&xs, &ys}) {
    int last = 0;
    for (int v : *axis) {
      Put16(out, uint16_t(v - last));
      last = v;
    }
  }
  if (out.size() % 2) out.push_back(0);
  return out;
}

}  // namespace detail

// The font's file bytes; glyph 0 is the empty .notdef, then `glyphs` in order.
inline std::vector<uint8_t> Write(std::vector<Glyph> glyphs) {
  using detail::Put16;
  using detail::Put32;
  glyphs.insert(glyphs.begin(), Glyph{0, {}, 500});
  const uint32_t count = uint32_t(glyphs.size());

  std::vector<uint8_t> glyf, loca;
  uint32_t points = 0, contours = 0, advance_max = 0;
  for (const Glyph& g : glyphs) {
    Put32(loca, uint32_t(glyf.size()));
    std::vector<uint8_t> record = detail::GlyphRecord(g);
    glyf.insert(glyf.end(), record.begin(), record.end());
    points = std::max(points, uint32_t(g.boxes.size() * 4));
    contours = std::max(contours, uint32_t(g.boxes.size()));
    advance_max = std::max(advance_max, uint32_t(g.advance));
  }
  Put32(loca, uint32_t(glyf.size()));

  // cmap: one format 4 subtable (Windows, Unicode BMP), a segment per character.
  std::vector<std::pair<uint16_t, uint16_t>> codes;  // code, glyph
  for (uint32_t i = 1; i < count; ++i) codes.push_back({glyphs[i].code, uint16_t(i)});
  std::sort(codes.begin(), codes.end());
  codes.push_back({0xFFFF, 0});
  const uint32_t segments = uint32_t(codes.size());
  std::vector<uint8_t> sub;
  Put16(sub, 4);
  Put16(sub, 16 + segments * 8);
  Put16(sub, 0);
  uint32_t search = 1, selector = 0;
  while (search * 2 <= segments) search *= 2, ++selector;
  Put16(sub, segments * 2);
  Put16(sub, search * 2);
  Put16(sub, selector);
  Put16(sub, segments * 2 - search * 2);
  for (const auto& c : codes) Put16(sub, c.first);  // end codes
  Put16(sub, 0);
  for (const auto& c : codes) Put16(sub, c.first);  // start codes
  for (const auto& c : codes) Put16(sub, uint16_t(c.first == 0xFFFF ? 1 : c.second - c.first));
  for (size_t i = 0; i < codes.size(); ++i) Put16(sub, 0);  // no range offsets
  std::vector<uint8_t> cmap;
  Put16(cmap, 0);
  Put16(cmap, 1);
  Put16(cmap, 3);
  Put16(cmap, 1);
  Put32(cmap, 12);
  cmap.insert(cmap.end(), sub.begin(), sub.end());

  std::vector<uint8_t> head;
  Put32(head, 0x00010000);
  Put32(head, 0x00010000);
  Put32(head, 0);  // checksum adjustment, not checked
  Put32(head, 0x5F0F3CF5);
  Put16(head, 0x000B);
  Put16(head, kUnitsPerEm);
  head.insert(head.end(), 16, 0);  // created, modified
  for (int v : {0, -200, 1000, 800}) Put16(head, uint16_t(v));
  Put16(head, 0);
  Put16(head, 8);
  Put16(head, 2);
  Put16(head, 1);  // long loca offsets
  Put16(head, 0);

  std::vector<uint8_t> hhea;
  Put32(hhea, 0x00010000);
  for (int v : {800, -200, 0}) Put16(hhea, uint16_t(v));
  Put16(hhea, advance_max);
  for (int v : {0, 0, 1000, 1, 0, 0, 0, 0, 0, 0, 0}) Put16(hhea, uint16_t(v));
  Put16(hhea, count);

  std::vector<uint8_t> hmtx;
  for (const Glyph& g : glyphs) {
    Put16(hmtx, uint32_t(g.advance));
    Put16(hmtx, uint16_t(g.boxes.empty() ? 0 : g.boxes[0].x0));
  }

  std::vector<uint8_t> maxp;
  Put32(maxp, 0x00010000);
  Put16(maxp, count);
  Put16(maxp, points);
  Put16(maxp, contours);
  for (int v : {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}) Put16(maxp, uint32_t(v));

  const std::vector<std::pair<std::string, const std::vector<uint8_t>*>> tables = {
      {"cmap", &cmap}, {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea},
      {"hmtx", &hmtx}, {"loca", &loca}, {"maxp", &maxp}};
  std::vector<uint8_t> out;
  Put32(out, 0x00010000);
  Put16(out, uint32_t(tables.size()));
  Put16(out, 64);  // search range, entry selector, range shift for 7 tables
  Put16(out, 2);
  Put16(out, uint32_t(tables.size()) * 16 - 64);
  uint32_t offset = 12 + uint32_t(tables.size()) * 16;
  for (const auto& [tag, table] : tables) {
    out.insert(out.end(), tag.begin(), tag.end());
    Put32(out, detail::CheckSum(*table));
    Put32(out, offset);
    Put32(out, uint32_t(table->size()));
    offset += (uint32_t(table->size()) + 3) & ~3u;
  }
  for (const auto& entry : tables) {
    out.insert(out.end(), entry.second->begin(), entry.second->end());
    while (out.size() % 4) out.push_back(0);
  }
  return out;
}

}  // namespace outline_font
