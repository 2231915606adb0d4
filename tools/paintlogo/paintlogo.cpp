// paintlogo BOARD-NAME.txt OUT.png: paints the opening logo of the intro into
// a 320 x 200 indexed PNG with its palette (see lib/picture/indexed_png.h): the
// board's two-word name, the first word large in chrome with a ring circling
// it like a planet's, the second in gold between two fading lines, a tagline
// below, outlines, drop shadows, glints and a few stars.
//
// The letters are drawn from polygons of our own on a grid 14 units high.
// All fills are vertical ramps of one palette entry a row, so the rows stay
// long runs of one colour and the picture codes small. The logo keeps to
// rows 53..144; everything else is pixel value 0.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/picture/indexed_png.h"
#include "lib/picture/ramps.h"

namespace {

using art::Colour;
using art::IndexedPicture;
using art::kHeight;
using art::kWidth;

constexpr int kFirstRow = 53, kLastRow = 144;

// Palette plan. Each metal takes a fill ramp, two darker ramps of half the
// resolution for the bevels that face away from the light, and four single
// colours (see Metal).
constexpr int kShadow = 1;
constexpr int kChromeFirst = 2, kChromeCount = 48;   // entries 2..101
constexpr int kGoldFirst = 102, kGoldCount = 32;     // entries 102..169
constexpr int kBar = 170, kBarCount = 32;            // the gold lines beside the second word
constexpr int kTag = 202, kTagCount = 8;             // tagline, top to bottom
constexpr int kGlint = 210, kGlintCount = 4;         // glint: centre to arm tips
constexpr int kOrbit = 214, kOrbitCount = 24;        // the ring around the name, dark to bright
constexpr int kChromeEdges = 238, kGoldEdges = 243;  // five each, see Metal

// ---- Letter shapes --------------------------------------------------------

struct Point {
  double x, y;
};
using Polygon = std::vector<Point>;

enum class Op { Add, Cut, Clip };
struct Step {
  Op op;
  Polygon polygon;
};
struct Letter {
  double width;
  std::vector<Step> steps;
};

constexpr double kUnitsHigh = 14, kStem = 3.8, kBarWidth = 3.0, kMid = 7.0;
// The metals mirror their horizon at 9.8 units, between the middle bars
// (which end by 8.6) and the feet (from 11), where only upright and slanted
// strokes pass, so that its bright line never swallows a bar's edge.
constexpr double kHorizon = 4.45 / kUnitsHigh;

bool Inside(const Polygon& p, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    if ((p[i].y > y) != (p[j].y > y) && x < (p[j].x - p[i].x) * (y - p[i].y) / (p[j].y - p[i].y) + p[i].x)
      in = !in;
  }
  return in;
}

// A box with the corners cut at 45 degrees: top left, top right, bottom
// right, bottom left.
Polygon Box(double x0, double y0, double x1, double y1, double tl = 0, double tr = 0, double br = 0,
            double bl = 0) {
  Polygon p;
  // Walk clockwise on screen (y down), emitting two points per cut corner.
  if (tl > 0) {
    p.push_back({x0, y0 + tl});
    p.push_back({x0 + tl, y0});
  } else {
    p.push_back({x0, y0});
  }
  if (tr > 0) {
    p.push_back({x1 - tr, y0});
    p.push_back({x1, y0 + tr});
  } else {
    p.push_back({x1, y0});
  }
  if (br > 0) {
    p.push_back({x1, y1 - br});
    p.push_back({x1 - br, y1});
  } else {
    p.push_back({x1, y1});
  }
  if (bl > 0) {
    p.push_back({x0 + bl, y1});
    p.push_back({x0, y1 - bl});
  } else {
    p.push_back({x0, y1});
  }
  return p;
}

Letter MakeLetter(char c) {
  const double h = kUnitsHigh, s = kStem, b = kBarWidth, m = kMid;
  switch (c) {
    case 'A': {
      // A pointed roof over two upright legs, the bar below the middle.
      double w = 12;
      return {w,
              {{Op::Add, Polygon{{0, h}, {0, 5}, {4.4, 0}, {w - 4.4, 0}, {w, 5}, {w, h}}},
               {Op::Cut, Polygon{{s, 5.8}, {s, 4.4}, {5.2, 3}, {w - 5.2, 3}, {w - s, 4.4}, {w - s, 5.8}}},
               {Op::Cut, Box(s, 8.6, w - s, h + 1)}}};
    }
    case 'S': {
      // Squared, with a spur hanging from the top bar's right end so that it
      // never reads as a 5.
      double w = 12;
      return {w,
              {{Op::Add, Box(0, 0, w, b)},
               {Op::Add, Box(w - s * 0.75, 0, w, b + 1.9)},
               {Op::Add, Box(0, 0, s, m + b / 2)},
               {Op::Add, Box(0, m - b / 2, w, m + b / 2)},
               {Op::Add, Box(w - s, m - b / 2, w, h)},
               {Op::Add, Box(0, h - b, w, h)},
               {Op::Clip, Box(0, 0, w, h, 3, 1.2, 3, 3)}}};
    }
    case 'T': {
      double w = 12;
      return {w,
              {{Op::Add, Box(0, 0, w, b + 0.4)},
               {Op::Add, Box(w / 2 - s / 2, 0, w / 2 + s / 2, h)},
               {Op::Clip, Box(0, 0, w, h, 1.5, 1.5, 0, 0)}}};
    }
    case 'R': {
      // A square shoulder, a bowl rounded off on the right and a leg that
      // kicks out diagonally from under it, with a notch between the two.
      double w = 12.4;
      return {w,
              {{Op::Add, Box(0, 0, w - 0.8, m + b / 2, 0, 3.4, 3.4, 0)},
               {Op::Add, Box(0, 0, s, h)},
               {Op::Cut, Box(s, b, w - 0.8 - s, m - b / 2, 0, 1.2, 1.2, 0)},
               {Op::Add, Polygon{{4.4, m + b / 2 - 0.3}, {8.2, m + b / 2 - 0.3}, {w, h}, {w - s, h}}}}};
    }
    case 'L': {
      double w = 10;
      return {w,
              {{Op::Add, Box(0, 0, s, h)},
               {Op::Add, Box(0, h - b, w, h)},
               {Op::Clip, Box(0, 0, w, h, 0, 0, 0, 3)}}};
    }
    case 'F': {
      double w = 11;
      return {w,
              {{Op::Add, Box(0, 0, s, h)},
               {Op::Add, Box(0, 0, w, b)},
               {Op::Add, Box(0, m - b / 2, w - 2, m + b / 2)},
               {Op::Clip, Box(0, 0, w, h, 3, 0, 0, 0)}}};
    }
    case 'O': {
      double w = 12;
      return {w, {{Op::Add, Box(0, 0, w, h, 3, 3, 3, 3)}, {Op::Cut, Box(s, b, w - s, h - b, 1, 1, 1, 1)}}};
    }
    case 'G': {
      double w = 12;
      return {w,
              {{Op::Add, Box(0, 0, w, h, 3, 3, 3, 3)},
               {Op::Cut, Box(s, b, w - s, h - b, 1, 0, 1, 1)},
               {Op::Cut, Box(w - s - 0.01, b, w + 1, m - b / 2)},
               {Op::Add, Box(w / 2, m - b / 2, w, m + b / 2)}}};
    }
    case 'E': {
      double w = 11;
      return {w,
              {{Op::Add, Box(0, 0, s, h)},
               {Op::Add, Box(0, 0, w, b)},
               {Op::Add, Box(0, m - b / 2, w - 2, m + b / 2)},
               {Op::Add, Box(0, h - b, w, h)},
               {Op::Clip, Box(0, 0, w, h, 3, 0, 0, 3)}}};
    }
    default:
      return {0, {}};  // no letterform: the name is checked against this
  }
}

bool HasLetterform(char c) { return !MakeLetter(c).steps.empty(); }

bool LetterCovers(const Letter& letter, double x, double y) {
  bool in = false;
  for (const Step& step : letter.steps) {
    bool here = Inside(step.polygon, x, y);
    if (step.op == Op::Add) in = in || here;
    if (step.op == Op::Cut) in = in && !here;
    if (step.op == Op::Clip) in = in && here;
  }
  return in;
}

// A word set in the letters above: `unit` pixels a grid unit, slanted by
// `slant` units right per unit of height, its top-left at (left, top).
struct Word {
  std::string text;
  double unit, slant, gap;
  double left = 0;
  int top = 0;

  double WidthUnits() const {
    double w = 0;
    for (size_t i = 0; i < text.size(); ++i) w += MakeLetter(text[i]).width + (i + 1 < text.size() ? gap : 0);
    return w + kUnitsHigh * slant;
  }
  int HeightPixels() const { return static_cast<int>(std::lround(kUnitsHigh * unit)); }
};

// How many of a pixel's 4 x 4 samples the word covers, 0..16; a pixel counts
// as covered when at least half of them are.
using Mask = std::vector<uint8_t>;
constexpr int kSamples = 16;

Mask RenderWord(const Word& word) {
  Mask mask(kWidth * kHeight, 0);
  double pen = 0;
  for (char c : word.text) {
    Letter letter = MakeLetter(c);
    for (int y = word.top - 1; y <= word.top + word.HeightPixels() + 1; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy) {
          for (int sx = 0; sx < 4; ++sx) {
            double uy = (y + (sy + 0.5) / 4 - word.top) / word.unit;
            double ux = (x + (sx + 0.5) / 4 - word.left) / word.unit - pen - (kUnitsHigh - uy) * word.slant;
            if (uy >= 0 && uy <= kUnitsHigh && LetterCovers(letter, ux, uy)) ++hits;
          }
        }
        mask[y * kWidth + x] = static_cast<uint8_t>(std::max<int>(mask[y * kWidth + x], hits));
      }
    }
    pen += letter.width + word.gap;
  }
  return mask;
}

int Coverage(const Mask& mask, int x, int y) {
  return x >= 0 && y >= 0 && x < kWidth && y < kHeight ? mask[y * kWidth + x] : 0;
}

bool Covered(const Mask& mask, int x, int y) { return Coverage(mask, x, y) >= kSamples / 2; }

bool NearMask(const Mask& mask, int x, int y) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (Covered(mask, x + dx, y + dy)) return true;
  return false;
}

// A polished metal that mirrors a horizon: its upper part shows a sky,
// its lower part the ground, with a bright line between (the chrome's sky
// brightens down to the horizon and meets a dark ground there: the flash
// that sells chrome). Its entries from
// `first`: `count` of fill (upper half, then lower half), count / 2 of the
// deep shade, count / 2 of the soft shade, then horizon, light, soft light
// and outline. The five entries from `edges` smooth the letters' outer
// pixels into the outline: three steps towards the light, two towards the
// shade.
struct Metal {
  int first, count, edges;
  double horizon, horizonWidth;  // where the upper half ends, and the bright line's height, in v
  std::vector<Colour> upper, lower;
  Colour horizonColour, light, softLight, outline;

  int DeepShade() const { return first + count; }
  int SoftShade() const { return first + count + count / 2; }
  int Horizon() const { return first + 2 * count; }
  int Light() const { return Horizon() + 1; }
  int SoftLight() const { return Horizon() + 2; }
  int Outline() const { return Horizon() + 3; }

  // The outline pixel that `samples` of 16 of the letter cover, on the lit
  // or the shaded side; a pixel covered less than 3 / 16 stays outline.
  int Edge(int samples, bool lit) const {
    if (samples < 3) return Outline();
    return lit ? edges + (samples - 3) * 3 / 5 : edges + 3 + (samples - 3) * 2 / 5;
  }

  // The fill at v: 0 at the letters' top, 1 at their foot.
  int Fill(double v) const {
    int half = count / 2;
    if (v < horizon) return art::RampEntry(first, half, v / horizon, 0, 0);
    if (v < horizon + horizonWidth) return Horizon();
    return art::RampEntry(first + half, half, (v - horizon - horizonWidth) / (1 - horizon - horizonWidth), 0,
                          0);
  }
  int Shade(int fill, bool deep) const {
    int base = fill == Horizon() ? count / 2 - 1 : fill - first;
    return (deep ? DeepShade() : SoftShade()) + base / 2;
  }

  void Paint(IndexedPicture& picture) const {
    art::FillRamp(picture, first, count / 2, upper);
    art::FillRamp(picture, first + count / 2, count / 2, lower);
    for (int i = 0; i < count / 2; ++i) {
      Colour c = picture.palette[first + 2 * i];
      picture.palette[DeepShade() + i] = art::Mix({0, 0, 0}, c, 0.42);
      picture.palette[SoftShade() + i] = art::Mix({0, 0, 0}, c, 0.68);
    }
    picture.palette[Horizon()] = horizonColour;
    picture.palette[Light()] = light;
    picture.palette[SoftLight()] = softLight;
    picture.palette[Outline()] = outline;
    Colour shade = picture.palette[DeepShade() + count / 3];
    for (int i = 0; i < 3; ++i) picture.palette[edges + i] = art::Mix(outline, light, (i + 1) / 4.0);
    for (int i = 0; i < 2; ++i) picture.palette[edges + 3 + i] = art::Mix(outline, shade, (i + 1) / 3.0);
  }
};

const Metal kChrome{kChromeFirst,
                    kChromeCount,
                    kChromeEdges,
                    kHorizon,
                    0.03,
                    {{6, 12, 36}, {16, 28, 54}, {34, 48, 62}, {54, 61, 63}},
                    {{18, 9, 6}, {34, 20, 12}, {50, 38, 26}, {62, 56, 46}},
                    {63, 63, 63},
                    {60, 63, 63},
                    {44, 52, 62},
                    {1, 2, 10}};
const Metal kGold{kGoldFirst,
                  kGoldCount,
                  kGoldEdges,
                  kHorizon,
                  0.05,
                  {{63, 62, 46}, {62, 50, 20}, {46, 26, 4}},
                  {{26, 10, 1}, {48, 28, 6}, {63, 52, 22}},
                  {63, 63, 52},
                  {63, 63, 50},
                  {63, 56, 34},
                  {10, 3, 0}};

// Paints shadow, outline, fill and bevels of a word. Light falls from the
// top left: edges that face up or left get the light colours, edges that
// face down or right the dark ones, two pixels deep.
void PaintWord(IndexedPicture& picture, const Word& word, const Metal& metal, int shadowOffset) {
  Mask mask = RenderWord(word);
  int height = word.HeightPixels();
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (!Covered(mask, x, y) && !NearMask(mask, x, y) &&
          NearMask(mask, x - shadowOffset, y - shadowOffset) && picture.at(x, y) == 0)
        picture.at(x, y) = kShadow;
    }
  }
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (Covered(mask, x, y)) {
        double v = (y + 0.5 - word.top) / height;
        int fill = metal.Fill(v), colour = fill;
        bool up1 = !Covered(mask, x, y - 1) || !Covered(mask, x - 1, y);
        bool up2 = !Covered(mask, x, y - 2) || !Covered(mask, x - 2, y);
        bool down1 = !Covered(mask, x, y + 1) || !Covered(mask, x + 1, y);
        bool down2 = !Covered(mask, x, y + 2) || !Covered(mask, x + 2, y);
        if (up1)
          colour = metal.Light();
        else if (down1)
          colour = metal.Shade(fill, true);
        else if (up2)
          colour = metal.SoftLight();
        else if (down2)
          colour = metal.Shade(fill, false);
        picture.at(x, y) = static_cast<uint8_t>(colour);
      } else if (NearMask(mask, x, y)) {
        bool lit = Covered(mask, x, y + 1) || Covered(mask, x + 1, y);
        picture.at(x, y) = static_cast<uint8_t>(metal.Edge(Coverage(mask, x, y), lit));
      }
    }
  }
}

// ---- Small lettering for the tagline: 5 x 7 cells, '#' set ---------------

const char* SmallGlyph(char c) {
  switch (c) {
    case 'A':
      return " ### #   ##   #######   ##   ##   #";
    case 'C':
      return " ### #   ##    #    #    #   # ### ";
    case 'I':
      return " ###   #    #    #    #    #   ### ";
    case 'U':
      return "#   ##   ##   ##   ##   ##   # ### ";
    case 'Y':
      return "#   ##   # # #   #    #    #    #  ";
    case '0':
      return " ### #   ##  ### # ###  ##   # ### ";
    case '1':
      return "  #   ##    #    #    #    #   ### ";
    case '2':
      return " ### #   #    #   #   #   #   #####";
    case '4':
      return "   #   ##  # # #  # #####   #    # ";
    case '5':
      return "######    ####     #    ##   # ### ";
    case '8':
      return " ### #   ##   # ### #   ##   # ### ";
    case 'B':
      return "#### #   ##   ##### #   ##   ##### ";
    case 'D':
      return "#### #   ##   ##   ##   ##   ##### ";
    case 'E':
      return "######    #    #### #    #    #####";
    case 'G':
      return " ### #   ##    # ####   ##   # ### ";
    case 'H':
      return "#   ##   ##   #######   ##   ##   #";
    case 'N':
      return "#   ###  ## # ##  ###   ##   ##   #";
    case 'O':
      return " ### #   ##   ##   ##   ##   # ### ";
    case 'R':
      return "#### #   ##   ##### # #  #  # #   #";
    case 'S':
      return " #####    #     ###     #    ##### ";
    case 'T':
      return "#####  #    #    #    #    #    #  ";
    case 'W':
      return "#   ##   ##   ##   ## # ### ###   #";
    case 'L':
      return "#    #    #    #    #    #    #####";
    case 'F':
      return "######    #    #### #    #    #    ";
    case '-':
      return "               ###                 ";
    default:
      return nullptr;  // blank
  }
}

// Draws text in the small letters, centred on the row band starting at `top`,
// each letter 5 pixels wide plus one between; rows take the tagline ramp.
void PaintTagline(IndexedPicture& picture, const std::string& text, int top) {
  int width = static_cast<int>(text.size()) * 6 - 1;
  int left = (kWidth - width) / 2;
  for (size_t i = 0; i < text.size(); ++i) {
    const char* glyph = SmallGlyph(text[i]);
    if (!glyph) continue;
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col)
        if (glyph[row * 5 + col] == '#') {
          int x = left + static_cast<int>(i) * 6 + col, y = top + row;
          picture.at(x, y) = static_cast<uint8_t>(kTag + row);
          if (picture.at(x + 1, y + 1) == 0) picture.at(x + 1, y + 1) = kShadow;
        }
  }
}

// A four-pointed glint centred on (cx, cy) with arms `arm` pixels long.
void PaintGlint(IndexedPicture& picture, int cx, int cy, int arm) {
  for (int d = -arm; d <= arm; ++d) {
    int shade = std::abs(d) * (kGlintCount - 1) / arm;
    picture.at(cx + d, cy) = static_cast<uint8_t>(kGlint + shade);
    picture.at(cx, cy + d) = static_cast<uint8_t>(kGlint + shade);
  }
  for (int d : {-1, 1}) {
    picture.at(cx + d, cy + d) = kGlint + 2;
    picture.at(cx + d, cy - d) = kGlint + 2;
  }
}

// A ring that circles the name like a planet's: its far half passes behind
// the letters, its near half in front of them, set off by a dark edge. It is
// brightest nearest the viewer.
void PaintOrbit(IndexedPicture& picture, double cx, double cy, double a, double b, double tilt) {
  std::vector<uint8_t> behind = picture.pixels;
  for (int y = kFirstRow; y <= kLastRow; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      double u = dx * std::cos(tilt) + dy * std::sin(tilt);
      double v = -dx * std::sin(tilt) + dy * std::cos(tilt);
      double radial = std::sqrt((u / a) * (u / a) + (v / b) * (v / b));
      // Distance from the ellipse in pixels, to first order.
      double slope = std::sqrt((u / (a * a)) * (u / (a * a)) + (v / (b * b)) * (v / (b * b))) / radial;
      double d = (radial - 1) / slope;
      double angle = std::atan2(v / b, u / a);
      double near = 0.5 + 0.5 * std::sin(angle);
      double half = 0.6 + 0.9 * near;  // nearer parts of the ring look wider
      if (d < -half - 1 || d >= half + 1) continue;
      bool front = v > 0;
      uint8_t under = behind[y * kWidth + x];
      if (d < -half || d >= half) {
        if (front && under != 0 && under != kShadow)
          picture.at(x, y) = static_cast<uint8_t>(kChrome.Outline());
        continue;
      }
      if (!front && under != 0 && under != kShadow) continue;
      double t = 0.12 + 0.88 * std::pow(near, 1.5) - (d >= 0 ? 0.18 : 0);
      picture.at(x, y) = art::RampEntry(kOrbit, kOrbitCount, t, 0, 0);
    }
}

// Faint stars in the black around the lettering, none close to it.
void PaintStars(IndexedPicture& picture) {
  uint32_t state = 1993;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / 16777216.0;
  };
  for (int i = 0; i < 60; ++i) {
    int x = 3 + static_cast<int>(next() * (kWidth - 6));
    int y = kFirstRow + 3 + static_cast<int>(next() * (kLastRow - kFirstRow - 6));
    double brightness = next();
    bool clear = true;
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -3; dx <= 3; ++dx) clear = clear && picture.at(x + dx, y + dy) == 0;
    if (clear)
      picture.at(x, y) = static_cast<uint8_t>(kGlint + (brightness > 0.85 ? 1 : brightness > 0.4 ? 2 : 3));
  }
}

// The gold lines that run out from both sides of the second word, fading
// away from it; two pixel rows, the lower one darker.
void PaintBars(IndexedPicture& picture, int row, int innerLeft, int innerRight, int length) {
  for (int i = 0; i < length; ++i) {
    double t = 1.0 - static_cast<double>(i) / length;  // 1 next to the word
    uint8_t upper = art::RampEntry(kBar, kBarCount, t, 0, 0);
    uint8_t lower = art::RampEntry(kBar, kBarCount, t * 0.7, 0, 0);
    for (int x : {innerLeft - i, innerRight + i}) {
      if (x < 0 || x + 1 >= kWidth) continue;
      picture.at(x, row) = upper;
      picture.at(x, row + 1) = lower;
      if (picture.at(x + 1, row + 2) == 0) picture.at(x + 1, row + 2) = kShadow;
    }
  }
}

void MakePalette(IndexedPicture& picture) {
  picture.palette[kShadow] = {4, 4, 12};
  kChrome.Paint(picture);
  kGold.Paint(picture);
  art::FillRamp(picture, kBar, kBarCount, {{8, 2, 0}, {36, 16, 2}, {60, 42, 10}, {63, 62, 44}});
  art::FillRamp(picture, kTag, kTagCount, {{56, 60, 63}, {36, 44, 58}, {20, 28, 46}});
  art::FillRamp(picture, kGlint, kGlintCount, {{63, 63, 63}, {44, 52, 63}, {20, 28, 50}});
  art::FillRamp(picture, kOrbit, kOrbitCount,
                {{3, 5, 16}, {10, 18, 42}, {24, 38, 60}, {48, 56, 63}, {63, 63, 63}});
}

bool CheckRows(const IndexedPicture& picture) {
  for (int y = 0; y < kHeight; ++y) {
    if (y >= kFirstRow && y <= kLastRow) continue;
    for (int x = 0; x < kWidth; ++x)
      if (picture.at(x, y) != 0) {
        std::fprintf(stderr, "pixel (%d,%d) lies outside rows %d..%d\n", x, y, kFirstRow, kLastRow);
        return false;
      }
  }
  return true;
}

}  // namespace

// The board's name from its text file: one line of two words, the first
// set large in chrome, the second below it in gold.
bool ReadBoardName(const std::string& path, std::string& first, std::string& second) {
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line)) {
    std::fprintf(stderr, "%s: cannot read the board's name\n", path.c_str());
    return false;
  }
  std::istringstream words(line);
  std::string extra;
  if (!(words >> first >> second) || (words >> extra)) {
    std::fprintf(stderr, "%s: the board's name must be two words on the first line\n", path.c_str());
    return false;
  }
  for (char c : first + second)
    if (!HasLetterform(c)) {
      std::fprintf(stderr, "%s: the logo has no letterform for '%c'; add one to paintlogo\n", path.c_str(),
                   c);
      return false;
    }
  return true;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: paintlogo BOARD-NAME.txt OUT.png\n");
    return 2;
  }
  std::string firstWord, secondWord;
  if (!ReadBoardName(argv[1], firstWord, secondWord)) return 1;
  IndexedPicture picture;
  MakePalette(picture);

  // The first word fills at most 270 pixels and 46 rows; the second is half
  // as tall and spaced wide.
  Word name{firstWord, 3.3, 0.2, 1.5};
  name.unit = std::min(name.unit, 270 / name.WidthUnits());
  name.left = (kWidth - name.WidthUnits() * name.unit) / 2;
  name.top = 56;
  PaintWord(picture, name, kChrome, 3);
  PaintOrbit(picture, kWidth / 2.0, name.top + name.HeightPixels() / 2.0, 150, 18, -0.07);

  Word second{secondWord, 1.65, 0.2, 3.0};
  second.unit = std::min(second.unit, 200 / second.WidthUnits());
  second.left = (kWidth - second.WidthUnits() * second.unit) / 2;
  second.top = 110;
  PaintWord(picture, second, kGold, 2);
  int wordLeft = static_cast<int>(second.left),
      wordRight = static_cast<int>(second.left + second.WidthUnits() * second.unit);
  PaintBars(picture, second.top + second.HeightPixels() / 2 - 1, wordLeft - 8, wordRight + 8, 70);

  PaintTagline(picture, "CALL 218-555-0142 - ONLINE 24 HOURS", 137);
  PaintStars(picture);
  PaintGlint(picture, static_cast<int>(name.left) + 22, name.top + 6, 5);
  PaintGlint(picture, static_cast<int>(name.left + name.WidthUnits() * name.unit) - 14, name.top + 31, 5);

  if (!art::PaletteInRange(picture) || !CheckRows(picture)) return 1;
  return art::WriteIndexedPng(argv[2], picture) ? 0 : 1;
}
