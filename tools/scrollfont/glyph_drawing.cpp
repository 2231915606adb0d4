// Drawing the scroll font's glyph sheet from an outline font: each
// character widened, emboldened, rendered 8 times finer and reduced, then
// carved with its bevel and stone texture (scrollfont.cpp tells the whole).
#include "scrollfont/glyph_drawing.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace scrollfont {

namespace {

constexpr int kOversample = 8;
constexpr int kGlyphHeight = sheet::kGlyphRows;
constexpr int kCapTop = 1, kBaseline = 27;    // capitals fill rows 1..26
constexpr int kMargin = 2;                    // background columns on each side
constexpr int kTightMargin = 1;               // for the widest letters, M and W
constexpr double kWiden = 1.3;                // horizontal stretch of every shape
constexpr double kWeight = 2.7;               // extra stroke weight in font pixels
constexpr int kMinWidth = 8, kMaxWidth = 33;  // cells of characters beyond our own font

// The font's byte values (see glyph_sheet.h).
constexpr uint8_t kBackground = 0;
constexpr uint8_t kLightOuter = 10, kLightInner = 12;
constexpr uint8_t kDarkOuter = 45, kDarkInner = 42;
constexpr uint8_t kTextureFirst = 98, kTextureLevels = 9;

// A binary shape in font pixels: true inside the character.
struct Shape {
  int width = 0, height = kGlyphHeight;
  std::vector<bool> inside;
  bool at(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height && inside[size_t(y) * width + x];
  }
};

// FreeType's library and face, freed on every way out.
struct LibraryCloser {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceCloser {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};

struct Renderer {
  std::string name;  // the font, as errors name it
  std::unique_ptr<FT_LibraryRec_, LibraryCloser> library;
  std::unique_ptr<FT_FaceRec_, FaceCloser> face;  // after the library, so freed before it
  double cap_units = 0;                           // height of the capital H in font units
  std::runtime_error Error(const std::string& what) const { return std::runtime_error(name + ": " + what); }
};

// The extra height of a character's strokes, in font pixels: the weight,
// except for the marks whose dot would otherwise run into the stroke above it.
double VerticalWeight(char code) { return code == '!' || code == '?' ? 0.8 : kWeight; }

// Loads the outline of `code`, widened by `widen`, emboldened and scaled so
// that a capital is `cap_pixels` high (in oversampled pixels) once emboldened.
bool LoadOutline(Renderer& r, char code, double widen, double cap_pixels, FT_Outline*& outline) {
  if (FT_Load_Char(r.face.get(), FT_ULong(code), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) return false;
  outline = &r.face->glyph->outline;
  double weight = kWeight * kOversample, height_weight = VerticalWeight(code) * kOversample;
  double scale = (cap_pixels - height_weight) / r.cap_units;  // font units to pixels
  FT_Matrix matrix = {FT_Fixed(std::lround(scale * widen * 64 * 65536)), 0, 0,
                      FT_Fixed(std::lround(scale * 64 * 65536))};
  FT_Outline_Transform(outline, &matrix);  // now in 26.6 oversampled pixels
  FT_Outline_EmboldenXY(outline, FT_Pos(std::lround(weight * 64)), FT_Pos(std::lround(height_weight * 64)));
  return true;
}

// Renders a character into a shape of the cell's width: centred, on the
// common baseline (brackets span the whole height), then reduced to font
// pixels, a pixel being inside when at least half of it is covered.
Shape RenderShape(Renderer& r, char code, int cell_width) {
  const int S = kOversample;
  // Brackets span the whole height; the J, whose hook the outline font hangs
  // below the baseline, is fitted between the baseline and the cap height.
  bool bracket =
      code == '[' || code == ']' || code == '(' || code == ')' || code == '{' || code == '}' || code == '|';
  bool fitted = code == 'J';
  // A character beyond our own font that hangs below the baseline (a comma,
  // an at sign) is lifted to stand on the glyph's bottom row instead.
  bool own = false;
  for (const sheet::GlyphSpec& g : sheet::OwnLayout()) own |= g.code == uint8_t(code);
  double cap = (kBaseline - kCapTop) * S;
  double widen = kWiden;
  FT_Outline* outline = nullptr;
  FT_BBox box{};
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (!LoadOutline(r, code, widen, cap, outline))
      throw r.Error(std::string("the font has no outline for '") + code + "'");
    FT_Outline_Get_CBox(outline, &box);
    double width = (box.xMax - box.xMin) / 64.0, height = (box.yMax - box.yMin) / 64.0;
    double span = (bracket ? kGlyphHeight : kBaseline - kCapTop) * S;
    // Brackets and the J are measured to fit their span; an empty one has no height to measure.
    if ((bracket || fitted) && (outline->n_points == 0 || height <= 0))
      throw r.Error(std::string("the outline of '") + code +
                    "' is empty; it is stretched to fit its rows, so it needs a shape");
    if ((bracket || fitted) && std::abs(height - span) > 1) {
      cap *= span / height;
      continue;
    }
    int margin = (code == 'M' || code == 'W') ? kTightMargin : kMargin;
    double room = (cell_width - 2 * margin) * S;
    if (width <= room) break;
    double weight = kWeight * S;
    widen *= (room - weight) / (width - weight);
  }
  // Centre the shape in the cell; put the baseline (or the bracket's foot) on
  // its row.
  double x_shift = ((cell_width * S) - (box.xMax - box.xMin) / 64.0) / 2 - box.xMin / 64.0;
  double height_weight = VerticalWeight(code) * S;
  double y_shift = bracket  ? -box.yMin / 64.0
                   : fitted ? (kGlyphHeight - kBaseline) * S - box.yMin / 64.0
                            : (kGlyphHeight - kBaseline) * S + height_weight / 2;
  if (!own && !bracket && box.yMin / 64.0 + y_shift < 0) y_shift = -box.yMin / 64.0;
  FT_Outline_Translate(outline, FT_Pos(std::lround(x_shift * 64)), FT_Pos(std::lround(y_shift * 64)));

  std::vector<uint8_t> coverage(size_t(cell_width) * S * kGlyphHeight * S, 0);
  FT_Bitmap bitmap{};
  bitmap.rows = unsigned(kGlyphHeight * S);
  bitmap.width = unsigned(cell_width * S);
  bitmap.pitch = cell_width * S;
  bitmap.buffer = coverage.data();
  bitmap.num_grays = 256;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  if (FT_Outline_Get_Bitmap(r.library.get(), outline, &bitmap) != 0)
    throw r.Error(std::string("FreeType cannot render '") + code + "'");

  Shape shape;
  shape.width = cell_width;
  shape.inside.assign(size_t(cell_width) * kGlyphHeight, false);
  for (int y = 0; y < kGlyphHeight; ++y)
    for (int x = 0; x < cell_width; ++x) {
      int sum = 0;
      for (int dy = 0; dy < S; ++dy)
        for (int dx = 0; dx < S; ++dx) sum += coverage[size_t(y * S + dy) * bitmap.pitch + x * S + dx];
      shape.inside[size_t(y) * cell_width + x] = sum * 2 >= 255 * S * S;
    }
  // The first and last columns stay background whatever the outline did.
  for (int y = 0; y < kGlyphHeight; ++y) {
    shape.inside[size_t(y) * cell_width] = false;
    shape.inside[size_t(y) * cell_width + cell_width - 1] = false;
  }
  return shape;
}

// A repeatable pseudo-random number in [0, 1) for a glyph and a pixel.
double Hash(uint32_t glyph, int x, int y, uint32_t salt) {
  uint32_t h =
      glyph * 0x9E3779B1u ^ uint32_t(x) * 0x85EBCA77u ^ uint32_t(y) * 0xC2B2AE3Du ^ salt * 0x27D4EB2Fu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return (h & 0xFFFFFF) / double(0x1000000);
}

// Smooth noise: random values on a grid of `cell` pixels, blended between.
double ValueNoise(uint32_t glyph, int x, int y, int cell, uint32_t salt) {
  int gx = x / cell, gy = y / cell;
  double fx = double(x % cell) / cell, fy = double(y % cell) / cell;
  auto smooth = [](double t) { return t * t * (3 - 2 * t); };
  fx = smooth(fx);
  fy = smooth(fy);
  double a = Hash(glyph, gx, gy, salt), b = Hash(glyph, gx + 1, gy, salt);
  double c = Hash(glyph, gx, gy + 1, salt), d = Hash(glyph, gx + 1, gy + 1, salt);
  return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
}

// Carves a shape into font bytes: bevel by the distance to the background
// and the direction in which the edge faces, texture in the body.
std::vector<uint8_t> Carve(const Shape& shape, uint32_t glyph) {
  std::vector<uint8_t> pixels(size_t(shape.width) * shape.height, kBackground);
  constexpr int kReach = 3;
  for (int y = 0; y < shape.height; ++y)
    for (int x = 0; x < shape.width; ++x) {
      if (!shape.at(x, y)) continue;
      // Distance to the nearest background pixel, and the direction away
      // from the body, weighted towards the nearest background.
      double nearest = 99, nx = 0, ny = 0;
      for (int dy = -kReach; dy <= kReach; ++dy)
        for (int dx = -kReach; dx <= kReach; ++dx) {
          if ((dx == 0 && dy == 0) || shape.at(x + dx, y + dy)) continue;
          double d = std::sqrt(double(dx * dx + dy * dy));
          if (d > kReach + 0.01) continue;
          nearest = std::min(nearest, d);
          double w = 1 / (d * d * d);
          nx += dx * w;
          ny += dy * w;
        }
      uint8_t& out = pixels[size_t(y) * shape.width + x];
      if (nearest < 2.5) {
        // Light from the upper left; an edge facing straight up-right is lit.
        bool lit = nx * -0.8 + ny * -1.0 > 0;
        bool outer = nearest < 1.5;
        out = lit ? (outer ? kLightOuter : kLightInner) : (outer ? kDarkOuter : kDarkInner);
        continue;
      }
      double v = double(y - kCapTop) / (kBaseline - kCapTop);
      double t = 0.68 - 0.42 * v + 0.55 * (ValueNoise(glyph, x, y, 3, 1) - 0.5) +
                 0.25 * (ValueNoise(glyph, x, y, 2, 2) - 0.5);
      t = std::clamp(t, 0.0, 1.0);
      out = uint8_t(kTextureFirst + std::lround(t * (kTextureLevels - 1)));
      double fleck = Hash(glyph, x, y, 3);
      if (fleck > 0.992)
        out = kLightOuter;
      else if (fleck > 0.975 && t > 0.5)
        out = kLightInner;
    }
  return pixels;
}

// The cell width for a character beyond our own font: its shape's width at
// the usual stretch, with the margins, within kMinWidth..kMaxWidth.
int NaturalWidth(Renderer& r, char code) {
  FT_Outline* outline = nullptr;
  if (!LoadOutline(r, code, kWiden, (kBaseline - kCapTop) * kOversample, outline))
    throw r.Error(std::string("the font has no outline for '") + code + "'");
  FT_BBox box{};
  FT_Outline_Get_CBox(outline, &box);
  int width = int(std::ceil((box.xMax - box.xMin) / 64.0 / kOversample)) + 2 * kMargin;
  return std::clamp(width, kMinWidth, kMaxWidth);
}

sheet::Layout LayoutFor(Renderer& r, const std::vector<uint8_t>& codes) {
  sheet::Layout layout;
  for (uint8_t code : codes) {
    int width = 0;
    for (const sheet::GlyphSpec& g : sheet::OwnLayout())
      if (g.code == code) width = g.width;
    if (width == 0) {
      if (FT_Get_Char_Index(r.face.get(), code) == 0)
        throw r.Error(std::string("the font has no glyph for '") + char(code) + "'");
      width = NaturalWidth(r, char(code));
    }
    layout.push_back({code, width});
  }
  return layout;
}

}  // namespace

sheet::Sheet DrawSheet(const std::string& name, const std::vector<uint8_t>& font,
                       const std::vector<uint8_t>& codes) {
  Renderer r;
  r.name = name;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) throw std::runtime_error("FreeType does not start");
  r.library.reset(library);
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, font.data(), FT_Long(font.size()), 0, &face) != 0)
    throw r.Error("not an outline font FreeType can read");
  r.face.reset(face);
  if (!FT_IS_SCALABLE(face)) throw r.Error("not an outline font");
  if (FT_Load_Char(face, 'H', FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0 || FT_Get_Char_Index(face, 'H') == 0)
    throw r.Error("the font has no capital H");
  FT_BBox h{};
  FT_Outline_Get_CBox(&face->glyph->outline, &h);
  // The capital H sets every glyph's scale: without a shape above the
  // baseline it would scale them all to nothing.
  if (face->glyph->outline.n_points == 0 || h.yMax <= 0)
    throw r.Error("the outline of the capital H is empty; its height sets the size of every glyph");
  r.cap_units = double(h.yMax);

  sheet::Sheet s(LayoutFor(r, codes));
  if (sheet::FontBytes(s.layout) > sheet::kMaxFontBytes)
    throw std::runtime_error("the glyphs would hold " + std::to_string(sheet::FontBytes(s.layout)) +
                             " bytes; a font holds at most 65,535 (fewer or narrower characters)");
  for (int g = 0; g < int(s.layout.size()); ++g) {
    const sheet::GlyphSpec& entry = s.layout[size_t(g)];
    sheet::Cell cell = sheet::CellOf(s.layout, g);
    std::vector<uint8_t> pixels(size_t(entry.width) * kGlyphHeight, kBackground);
    if (entry.code != ' ') pixels = Carve(RenderShape(r, char(entry.code), entry.width), uint32_t(g));
    for (int y = 0; y < kGlyphHeight; ++y)
      for (int x = 0; x < entry.width; ++x)
        s.at(cell.x + x, cell.y + y) = pixels[size_t(y) * entry.width + x];
  }
  return s;
}

}  // namespace scrollfont
