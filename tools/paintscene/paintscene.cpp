// paintscene OUT.png: paints the picture behind the scroller, a night on an
// alien lake: a ringed planet over a starry sky, two mountain ranges lit from
// the left with pines at their foot, a forge glowing among the pines on the
// left shore with sparks rising from its stacks, a city of lit towers on the
// right shore, and all of it mirrored in rippling water; below it the frame
// of the scroll band. The forge is the picture's focus: the one warm light in
// a blue night, its glow on the sky and on the water. Writes a 320 x 200 indexed PNG with its palette
// (see lib/picture/indexed_png.h).
//
// Every surface is a ramp of palette entries; a pixel picks its place on the
// ramp and ordered dithering chooses between the two nearest entries. Pixels
// that an edge of the planet or its rings crosses take in-between
// entries fitted to them (edge_colours.h). The scroll font's greys keep their
// entries (0, 10, 12, 42, 45, 98..106), which the scene never uses.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "lib/picture/indexed_png.h"
#include "lib/picture/ramps.h"
#include "paintscene/edge_colours.h"

namespace {

using art::Colour;
using art::IndexedPicture;
using art::kWidth;
using art::RampEntry;

// ---- Layout ----------------------------------------------------------------

constexpr int kSceneRows = 167;  // rows 0..166
constexpr int kShoreRow = 112;   // last row of land; water below
constexpr int kLineRow = 167, kBandTop = 168, kBandBottom = 199;

// ---- Palette plan ----------------------------------------------------------

struct Ramp {
  int first, count;
  bool Holds(int index) const { return index >= first && index < first + count; }
};

constexpr int kStarBright = 1, kStarBlue = 2, kStarDim = 3, kStarFaint = 4;
constexpr int kWindowYellow = 5, kWindowOrange = 6, kWindowCyan = 7, kBeaconGlow = 9;
constexpr int kDimYellow = 11, kDimOrange = 43, kDimCyan = 44;
constexpr Ramp kWater{13, 29};
constexpr Ramp kBuilding{46, 6};
constexpr int kLineColour = 52;
constexpr Ramp kSky{53, 45};
constexpr Ramp kPlanet{107, 32};
constexpr Ramp kRing{139, 16};
constexpr Ramp kFire{155, 10};  // the forge's glow, from embers to white heat
constexpr Ramp kFarHills{165, 12}, kNearHills{177, 12};
constexpr Ramp kSnow{189, 4};
constexpr Ramp kFrame{193, 30};  // the multicoloured lines around the scroll band
constexpr Ramp kPines{223, 8};   // from the nearest trees to the haze
constexpr Ramp kEdge{231, 24};   // mixes along the bodies' edges, fitted to them
constexpr int kBeacon = 255;

// The scroll font's pixel values and the greys they must show.
struct FixedGrey {
  int index, level;
};
constexpr FixedGrey kFontGreys[] = {{0, 0},    {10, 45},  {12, 42},  {42, 13},  {45, 10},
                                    {98, 16},  {99, 19},  {100, 22}, {101, 25}, {102, 28},
                                    {103, 30}, {104, 33}, {105, 36}, {106, 39}};

// ---- Deterministic noise ---------------------------------------------------

uint32_t Hash(int32_t x, int32_t y, uint32_t seed) {
  uint32_t h =
      static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

double Unit(int32_t x, int32_t y, uint32_t seed) { return (Hash(x, y, seed) & 0xffffff) / 16777216.0; }

double Smooth(double t) { return t * t * (3 - 2 * t); }

// Value noise in [0, 1).
double Noise(double x, double y, uint32_t seed) {
  int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
  double fx = Smooth(x - xi), fy = Smooth(y - yi);
  double a = Unit(xi, yi, seed), b = Unit(xi + 1, yi, seed);
  double c = Unit(xi, yi + 1, seed), d = Unit(xi + 1, yi + 1, seed);
  return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}

double Fractal(double x, double y, uint32_t seed, int octaves) {
  double sum = 0, amplitude = 0.5, total = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += amplitude * Noise(x, y, seed + i);
    total += amplitude;
    x *= 2.03;
    y *= 2.03;
    amplitude *= 0.5;
  }
  return sum / total;
}

class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed) {}
  double Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) / 16777216.0;
  }

 private:
  uint32_t state_;
};

// ---- The scene -------------------------------------------------------------

// Light comes from the upper left, from a sun beyond the picture.
constexpr double kLightX = -0.62, kLightY = -0.42, kLightZ = 0.66;

constexpr double kPlanetX = 238, kPlanetY = 44, kPlanetR = 30;
constexpr double kRingTilt = -0.30, kRingFlat = 0.24, kRingInner = 1.38, kRingOuter = 2.15;
// The forge on the left shore: its hall, its furnace door and its two stacks.
constexpr int kForgeLeft = 45, kForgeWidth = 38, kForgeTop = 97;
constexpr int kDoorX = 60, kDoorWidth = 8, kDoorTop = 102;
constexpr int kStackX[2] = {50, 75}, kStackTop[2] = {76, 83};
constexpr double kGlowX = 64, kGlowY = 86;

double SkyPosition(double x, double y) {
  double t = std::pow(y / kShoreRow, 1.7) * 0.92;
  double dx = x - kPlanetX, dy = y - kPlanetY;
  double d = std::sqrt(dx * dx + dy * dy);
  if (d > kPlanetR) t += 0.16 * std::exp(-(d - kPlanetR) / 16);
  // Light of the city, low over the right half of the shore.
  double cx = (x - 262) / 70, cy = (kShoreRow - y) / 26;
  if (cy > 0) t += 0.10 * std::exp(-(cx * cx + cy * cy));
  // The forge's glow on the haze above it, brightest over the door and the stacks.
  double gx = (x - kGlowX) / 58, gy = (y - kGlowY) / 42;
  t += 0.42 * std::exp(-(gx * gx + gy * gy));
  // The galaxy: a faint, cloudy band across the upper sky.
  double band = (y - (8 + x * 0.22)) / 13;
  t += 0.07 * std::exp(-band * band) * Fractal(x / 18.0, y / 9.0, 17, 4);
  return t;
}

struct Painter {
  IndexedPicture& picture;

  void Put(int x, int y, int index) {
    if (x >= 0 && x < kWidth && y >= 0 && y < kSceneRows) picture.at(x, y) = static_cast<uint8_t>(index);
  }

  void Sky() {
    for (int y = 0; y <= kShoreRow; ++y)
      for (int x = 0; x < kWidth; ++x)
        Put(x, y, RampEntry(kSky.first, kSky.count, SkyPosition(x, y), x, y, 0.4));
  }

  // Stars thin out towards the horizon and crowd along a faint band of the
  // galaxy across the upper sky.
  void Stars() {
    Random random(1991);
    for (int i = 0; i < 420; ++i) {
      double x = random.Next() * kWidth, y = random.Next() * kShoreRow * 0.85;
      double band = std::fabs(y - (8 + x * 0.22)) / 14;
      double keep = 0.25 + 0.75 * std::exp(-band * band);
      double brightness = random.Next();
      if (random.Next() > keep || SkyPosition(x, y) > 0.45) continue;
      int ix = static_cast<int>(x), iy = static_cast<int>(y);
      int index = brightness > 0.92   ? kStarBright
                  : brightness > 0.75 ? kStarBlue
                  : brightness > 0.4  ? kStarDim
                                      : kStarFaint;
      Put(ix, iy, index);
      if (brightness > 0.985) {
        for (int d : {-1, 1}) {
          Put(ix + d, iy, kStarDim);
          Put(ix, iy + d, kStarDim);
        }
      }
    }
  }

  // Ring-plane coordinates of a pixel: distance from the planet's centre in
  // planet radii, and whether that point of the ring lies nearer than the
  // planet's centre.
  static void RingPoint(double x, double y, double& radius, bool& front) {
    double dx = x - kPlanetX, dy = y - kPlanetY;
    double u = dx * std::cos(kRingTilt) + dy * std::sin(kRingTilt);
    double v = -dx * std::sin(kRingTilt) + dy * std::cos(kRingTilt);
    radius = std::sqrt(u * u + (v / kRingFlat) * (v / kRingFlat)) / kPlanetR;
    front = v > 0;
  }

  static double RingBrightness(double radius) {
    if (radius < kRingInner || radius > kRingOuter) return -1;
    if (radius > 1.73 && radius < 1.81) return 0.04;  // the dark division between the rings
    double r = (radius - kRingInner) / (kRingOuter - kRingInner);
    double grooves = 0.08 * std::sin(r * 47) + 0.06 * std::sin(r * 83 + 1) + 0.05 * std::sin(r * 19 + 2);
    double inner = r < 0.16 ? 0.55 : 1.0;  // the faint inner ring
    return inner * (0.62 + 0.38 * (1 - std::fabs(r - 0.4) * 1.4) + grooves);
  }

  // Is the ring point under (x, y) in the planet's shadow? The planet hides
  // the part of the ring behind it, away from the light, on the right.
  static bool RingShadowed(double x, double y) {
    double dx = x - kPlanetX, dy = y - kPlanetY;
    double along = -(dx * kLightX + dy * kLightY) / std::sqrt(kLightX * kLightX + kLightY * kLightY);
    double across = dx * kLightY - dy * kLightX;
    across /= std::sqrt(kLightX * kLightX + kLightY * kLightY);
    return along > 0 && std::fabs(across) < kPlanetR * 0.98 && dy < kPlanetR * 0.6;
  }

  // What lies at a point of the sky: the ramp of the body there and its
  // place on it, or no ramp for open sky.
  struct Surface {
    const Ramp* ramp;
    double t;
  };

  static Surface BodyAt(double px, double py) {
    double nx = (px - kPlanetX) / kPlanetR, ny = (py - kPlanetY) / kPlanetR;
    double rr = nx * nx + ny * ny;
    double radius;
    bool front;
    RingPoint(px, py, radius, front);
    double ring = RingBrightness(radius);
    bool onPlanet = rr <= 1;
    if (ring >= 0 && (front || !onPlanet)) {
      double lit = RingShadowed(px, py) && !front ? 0.18 : 1.0;
      return {&kRing, ring * lit};
    }
    if (!onPlanet) return {nullptr, 0};
    double nz = std::sqrt(1 - rr);
    double light = std::max(0.0, nx * kLightX + ny * kLightY + nz * kLightZ);
    // Bands of cloud run along the planet's latitude, tilted with the rings.
    double latitude = -nx * std::sin(kRingTilt) + ny * std::cos(kRingTilt);
    double bands = 0.72 + 0.16 * std::sin(latitude * 11 + 2.4 * Fractal(nx * 2.5, latitude * 6, 57, 3)) +
                   0.12 * std::sin(latitude * 27);
    // The rings cast a thin shadow band just below their front arc.
    double shadowRadius;
    bool shadowFront;
    RingPoint(px + 4, py + 5, shadowRadius, shadowFront);
    double shade = RingBrightness(shadowRadius) >= 0 && shadowFront ? 0.55 : 1.0;
    double t = 0.04 + 0.96 * std::pow(light, 0.75) * bands * shade;
    // The sunlit limb carries a thin crescent of glare.
    if (rr > 0.8 && light > 0.55) t += 0.14;
    return {&kPlanet, t};
  }

  // The colour a ramp shows at t, between its entries.
  void RampColour(const Ramp& ramp, double t, double rgb[3]) const {
    double pos = std::clamp(t, 0.0, 1.0) * (ramp.count - 1);
    int base = std::min(static_cast<int>(pos), ramp.count - 2);
    const Colour& a = picture.palette[size_t(ramp.first + base)];
    const Colour& b = picture.palette[size_t(ramp.first + base + 1)];
    double f = pos - base;
    rgb[0] += a.r + (b.r - a.r) * f;
    rgb[1] += a.g + (b.g - a.g) * f;
    rgb[2] += a.b + (b.b - a.b) * f;
  }

  // The planet and its rings, sampled 4 x 4 a pixel. A pixel
  // wholly on one body takes its ramp, dithered; a pixel that an edge crosses
  // (body and sky, ring and planet, ring and its division) wants the mix of
  // what its samples see, which FitEdgeColours then finds entries for.
  void Bodies() {
    std::vector<scene::EdgePixel> edges;
    for (int y = 0; y < kShoreRow; ++y)
      for (int x = 0; x < kWidth; ++x) {
        Surface samples[16];
        int bodies = 0;
        bool mixed = false;
        double t = 0, lowest = 1, highest = 0;
        for (int i = 0; i < 16; ++i) {
          samples[i] = BodyAt(x + (i % 4 + 0.5) / 4, y + (i / 4 + 0.5) / 4);
          bodies += samples[i].ramp != nullptr;
          mixed = mixed || samples[i].ramp != samples[0].ramp;
          t += samples[i].t / 16;
          lowest = std::min(lowest, samples[i].t);
          highest = std::max(highest, samples[i].t);
        }
        if (bodies == 0) continue;
        if (!mixed && highest - lowest < 0.3) {
          Put(x, y, RampEntry(samples[0].ramp->first, samples[0].ramp->count, t, x, y, 0.5));
          continue;
        }
        double rgb[3] = {0, 0, 0};
        for (const Surface& s : samples)
          RampColour(s.ramp ? *s.ramp : kSky, s.ramp ? s.t : SkyPosition(x + 0.5, y + 0.5), rgb);
        edges.push_back({x, y, rgb[0] / 16, rgb[1] / 16, rgb[2] / 16});
      }
    std::vector<int> borrowed;
    for (const Ramp& r : {kSky, kPlanet, kRing})
      for (int i = 0; i < r.count; ++i) borrowed.push_back(r.first + i);
    scene::FitEdgeColours(picture, kEdge.first, kEdge.count, edges, borrowed);
  }

  // A mountain range as a paint program's artist lays it in: a jagged
  // outline over a row of peaks, each peak split by a ridge that wanders down
  // from its summit, the face left of it in the light from the upper left and
  // the face right of it in shadow, creases running down both, snow on the
  // summits. The far range is paler and bluer, seen through the haze.
  struct Peak {
    double x, top, left, right;  // summit column and row, slopes in rows a column
  };

  void Range(const std::vector<Peak>& peaks, const Ramp& ramp, double snowline, uint32_t seed) {
    for (int x = 0; x < kWidth; ++x) {
      const Peak* owner = nullptr;
      double outline = kShoreRow + 1;
      for (const Peak& p : peaks) {
        double y = p.top + (x + 0.5 < p.x ? (p.x - x - 0.5) * p.left : (x + 0.5 - p.x) * p.right);
        if (y < outline) outline = y, owner = &p;
      }
      if (!owner) continue;
      outline += (Fractal(x / 11.0, 0.5, seed, 2) - 0.5) * 9 + (Fractal(x / 3.0, 1.5, seed, 2) - 0.5) * 3;
      for (int y = static_cast<int>(std::ceil(outline)); y <= kShoreRow; ++y) {
        double below = y - owner->top;
        double ridge =
            owner->x + below * 0.22 + (Noise(y / 4.0, owner->x, seed + 1) - 0.5) * std::min(6.0, below * 0.5);
        double depth = std::clamp((y - owner->top) / (kShoreRow - owner->top), 0.0, 1.0);
        bool lit = x + 0.5 < ridge;
        double crease = Noise((x + below * (lit ? 0.8 : -0.8)) / 2.2, y / 10.0, seed + 2);
        double t;
        if (lit) {
          t = 0.74 - 0.46 * depth;
          if (ridge - x - 0.5 < 1.3) t += 0.16;  // the ridge catches the light
          if (crease > 0.66) t -= 0.2;
        } else {
          t = 0.32 - 0.22 * depth;
          if (crease > 0.72) t += 0.12;
        }
        double snow = snowline * (0.6 + 0.8 * Noise(x / 3.0, y / 3.0, seed + 3));
        if (y - outline < 1.5 && !lit) t += 0.1;  // a rim of light on the shadowed outline
        if (below < snow && owner->top < kShoreRow - 30) {
          Put(x, y, kSnow.first + (lit ? (ridge - x - 0.5 < 1.3 ? 3 : 2) : crease > 0.6 ? 1 : 0));
          continue;
        }
        Put(x, y, RampEntry(ramp.first, ramp.count, t, x, y, 0.25));
      }
    }
  }

  void Mountains() {
    Range({{22, 60, 0.9, 0.75},
           {70, 54, 0.8, 0.95},
           {118, 64, 0.85, 0.7},
           {168, 72, 0.7, 0.8},
           {214, 84, 0.6, 0.55},
           {282, 90, 0.5, 0.45}},
          kFarHills, 9, 131);
    Range({{-6, 80, 0.9, 0.8},
           {46, 84, 0.8, 0.9},
           {96, 78, 0.9, 0.75},
           {140, 90, 0.7, 0.9},
           {186, 100, 0.6, 0.7}},
          kNearHills, 0, 151);
  }

  // Pines along the foot of the mountains on the left shore, in three rows:
  // small and blue with haze at the back, large and dark in front, each tree
  // one of three shapes, lit on its left edge, overlapping its neighbours.
  void Pine(int cx, int base, int height, int shape, double tone) {
    for (int i = 0; i < height; ++i) {
      int row = base - height + i;
      double half;
      if (shape == 0)
        half = 0.4 + i * 0.26 - (i % 3 == 0 ? 0.5 : 0);  // a spruce with notched tiers
      else if (shape == 1)
        half = 0.5 + (i % (height / 3 + 1)) * 0.55 + i * 0.12;  // a fir in three tiers
      else
        half = 0.6 + std::min(i, height * 2 / 3) * 0.2 + (i % 2) * 0.5;  // a ragged pine
      int w = static_cast<int>(half);
      for (int dx = -w; dx <= w; ++dx) {
        double t = tone + (dx == -w ? 0.26 : dx > w / 2 ? -0.1 : 0);
        Put(cx + dx, row, RampEntry(kPines.first, kPines.count, t, cx + dx, row, 0.2));
      }
    }
    Put(cx, base, kPines.first);
  }

  void Pines() {
    Random random(7);
    const struct {
      int base, smallest, spread;
      double step, tone;
    } rows[] = {{109, 3, 3, 3.0, 0.8}, {111, 6, 4, 4.2, 0.45}, {112, 10, 9, 6.5, 0.06}};
    for (const auto& r : rows)
      for (double x = 1 + random.Next() * 3; x < 170; x += r.step * (0.6 + random.Next() * 0.8)) {
        if (random.Next() < 0.12) continue;  // a clearing
        int height = r.smallest + static_cast<int>(random.Next() * random.Next() * r.spread * 2);
        Pine(static_cast<int>(x), r.base, height, static_cast<int>(random.Next() * 3), r.tone);
      }
  }

  // The forge: a long hall among the pines, its furnace door open on the
  // fire, its windows and the mouths of its two stacks glowing, its walls lit
  // red around the door; sparks rise from the stacks and drift to the right
  // on the wind.
  void Forge() {
    for (int y = kForgeTop; y <= kShoreRow; ++y)
      for (int x = kForgeLeft; x < kForgeLeft + kForgeWidth; ++x) {
        // The roof falls away on both sides of a ridge over the door.
        if (y - kForgeTop < std::abs(x - (kDoorX + kDoorWidth / 2)) / 6) continue;
        double glow = std::exp(-std::hypot((x - kGlowX) / 11.0, (y - 110) / 7.0));
        bool roof = y - kForgeTop <= std::abs(x - (kDoorX + kDoorWidth / 2)) / 6;
        int shade = x == kForgeLeft || roof ? 3 : x == kForgeLeft + kForgeWidth - 1 ? 0 : 1;
        Put(x, y,
            glow > 0.35 ? RampEntry(kFire.first, kFire.count, (glow - 0.35) * 0.5, x, y, 0.6)
                        : kBuilding.first + shade);
      }
    for (int i = 0; i < 2; ++i) {
      for (int y = kStackTop[i]; y < kForgeTop + 2; ++y)
        for (int x = kStackX[i]; x < kStackX[i] + 3; ++x)
          Put(x, y, kBuilding.first + (x == kStackX[i] ? 3 : 1));
      for (int x = kStackX[i]; x < kStackX[i] + 3; ++x) Put(x, kStackTop[i], kFire.first + 6);
      Put(kStackX[i] + 1, kStackTop[i] - 1, kFire.first + 8);
    }
    // The door: white heat in its middle, orange at its jambs.
    for (int y = kDoorTop; y <= kShoreRow; ++y)
      for (int x = kDoorX; x < kDoorX + kDoorWidth; ++x) {
        if (y == kDoorTop && (x == kDoorX || x == kDoorX + kDoorWidth - 1)) continue;  // the arch
        double across = std::fabs(x + 0.5 - kDoorX - kDoorWidth / 2.0) / (kDoorWidth / 2.0);
        double t = 0.98 - 0.45 * across - 0.25 * (kShoreRow - y) / double(kShoreRow - kDoorTop);
        Put(x, y, RampEntry(kFire.first, kFire.count, t, x, y, 0.5));
      }
    for (int x : {kForgeLeft + 3, kForgeLeft + 6, kForgeLeft + 22, kForgeLeft + 25})
      for (int y : {kForgeTop + 5, kForgeTop + 6}) Put(x, y, kWindowOrange);
    Random random(1888);
    for (int i = 0; i < 120; ++i) {
      int stack = i % 2;
      double rise = random.Next();
      double height = rise * rise * (stack ? 34 : 42);
      double drift = height * (0.35 + 0.45 * random.Next()) + (random.Next() - 0.5) * (3 + height * 0.35);
      int x = static_cast<int>(kStackX[stack] + 1 + drift),
          y = static_cast<int>(kStackTop[stack] - 2 - height);
      double heat = (1 - rise) * 0.75 + random.Next() * 0.25;
      if (y < 2) continue;
      Put(x, y, RampEntry(kFire.first, kFire.count, 0.25 + heat * 0.75, 0, 0, 0));
      if (heat > 0.8) Put(x, y + 1, kFire.first + 2);  // a hot spark leaves a short trail
    }
  }

  // A block of a building: lit on its left edge and along its roof, dark on
  // its right edge.
  void Block(int left, int width, int top, int bottom) {
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x < left + width; ++x) {
        int shade = x == left ? 4 : x == left + width - 1 ? 0 : (y == top ? 3 : 1);
        Put(x, y, kBuilding.first + shade);
      }
  }

  // Windows: two pixels wide, one high, on every other row and in columns
  // of three; most are dark at this hour.
  void Windows(int left, int width, int top, Random& random) {
    double lit = 0.2 + 0.24 * random.Next();  // fewer than the forge, which holds the eye
    for (int y = top + 2; y <= kShoreRow - 2; y += 2)
      for (int x = left + 1; x + 1 < left + width - 1; x += 3) {
        if (random.Next() > lit) continue;
        double pick = random.Next();
        int colour = pick < 0.62 ? kWindowYellow : pick < 0.88 ? kWindowOrange : kWindowCyan;
        Put(x, y, colour);
        Put(x + 1, y, colour);
      }
  }

  void Mast(int x, int top, int bottom, bool light) {
    for (int y = top; y < bottom; ++y) Put(x, y, kBuilding.first + 2);
    if (!light) return;
    Put(x, top, kBeacon);
    for (int d : {-1, 1}) {
      Put(x + d, top, kBeaconGlow);
      Put(x, top + d, kBeaconGlow);
    }
  }

  // The skyline from left to right, ending a few columns short of the
  // picture's right edge so that the whole city shows, tallest around the
  // tower in the middle,
  // whose stepped crown carries a mast with a warning light. The other roofs
  // are flat, stepped, carry an aerial or a band of light.
  void City() {
    Random random(386);
    constexpr int kCityEnd = 312;
    int x = 174;
    while (kCityEnd - x >= 6) {
      int width = std::min(7 + static_cast<int>(random.Next() * 9), kCityEnd - x);
      if (kCityEnd - x - width < 6) width = kCityEnd - x;
      double centre = std::fabs(x + width / 2.0 - 258) / 70;
      int height = static_cast<int>(8 + (1 - centre) * 22 + random.Next() * 12);
      bool tower = x > 250 && x < 262;
      if (tower) height = 44, width = 11;
      int top = kShoreRow - height;
      Block(x, width, top, kShoreRow);
      Windows(x, width, top, random);
      double roof = random.Next();
      if (tower) {
        Block(x + 2, width - 4, top - 3, top - 1);
        Block(x + 4, width - 8, top - 6, top - 4);
        Mast(x + width / 2, top - 18, top - 6, true);
      } else if (roof < 0.3 && width > 9) {
        Block(x + 2, width - 4, top - 3, top - 1);
      } else if (roof < 0.55) {
        int tall = 3 + static_cast<int>(random.Next() * 6);
        Mast(x + width / 3, top - tall, top, tall > 6);
      } else if (roof < 0.68) {
        for (int i = x + 1; i < x + width - 1; ++i) Put(i, top + 1, kWindowCyan);
      }
      x += width + (random.Next() < 0.3 ? 1 : 0);
    }
  }

  // Where the sunlight strikes the ring's near left arm, a streak of glare
  // along its faint inner ring in the ring's own colours, brightest in the
  // middle.
  void RingGlint() {
    constexpr double kRadius = 1.43 * kPlanetR, kAngle = 2.75, kSpan = 0.3;
    for (int i = -12; i <= 12; ++i) {
      double a = kAngle + kSpan * i / 12;
      double u = kRadius * std::cos(a), v = kRingFlat * kRadius * std::sin(a);
      double x = kPlanetX + u * std::cos(kRingTilt) - v * std::sin(kRingTilt);
      double y = kPlanetY + u * std::sin(kRingTilt) + v * std::cos(kRingTilt);
      double t = 1.0 - 0.45 * std::abs(i) / 12.0;
      Put(static_cast<int>(x), static_cast<int>(y), RampEntry(kRing.first, kRing.count, t, 0, 0, 0));
      if (std::abs(i) < 6)  // two pixels high in its middle
        Put(static_cast<int>(x), static_cast<int>(y) - 1,
            RampEntry(kRing.first, kRing.count, t - 0.1, 0, 0, 0));
    }
  }

  // A meteor streaks down over the left half of the sky.
  void Meteor() {
    for (int i = 0; i < 28; ++i) {
      int x = 112 + i, y = 10 + i / 2;
      Put(x, y, i > 25 ? kStarBright : i > 18 ? kStarBlue : i > 9 ? kStarDim : kStarFaint);
    }
  }

  // The water mirrors what stands above the shore, darker, broken by ripples
  // that grow towards the viewer.
  void Water() {
    std::vector<uint8_t> land(picture.pixels.begin(), picture.pixels.begin() + (kShoreRow + 1) * kWidth);
    for (int y = kShoreRow + 1; y < kSceneRows; ++y) {
      int d = y - kShoreRow;
      double amplitude = 0.6 + d * 0.09;
      for (int x = 0; x < kWidth; ++x) {
        double ripple = std::sin(d * 1.9 + Noise(x / 22.0, d * 0.7, 91) * 6) * amplitude;
        int sx = static_cast<int>(std::lround(x + ripple));
        sx = sx < 0 ? 0 : sx >= kWidth ? kWidth - 1 : sx;
        int sy = kShoreRow - d + 1;
        if (sy < 0) sy = 0;
        int index = land[sy * kWidth + sx];
        double crest = Noise(x / (6.0 + d * 0.5), d * 1.3, 97);
        Put(x, y, Reflect(index, crest > 0.74 ? 0.12 : crest < 0.2 ? -0.08 : 0, x, y));
      }
    }
    ForgePath();
  }

  // The forge's fire glitters on the ripples below it, in a path that widens
  // towards the viewer.
  void ForgePath() {
    for (int y = kShoreRow + 2; y < kSceneRows; ++y) {
      int d = y - kShoreRow;
      double half = 4 + d * 0.45;
      for (int x = static_cast<int>(kGlowX - half); x <= kGlowX + half; ++x) {
        double edge = std::fabs(x - kGlowX) / half;
        double fade = 1 - 0.5 * d / double(kSceneRows - kShoreRow);
        double glitter = Noise(x / 3.0, d * 1.7, 211) * (1 - edge * edge) * fade;
        if (glitter > 0.42)
          Put(x, y, RampEntry(kFire.first, kFire.count, 0.15 + (glitter - 0.42) * 1.5, x, y));
      }
    }
  }

  // The darker twin of a colour seen in the water.
  int Reflect(int index, double lift, int x, int y) const {
    auto along = [&](Ramp from, Ramp to, double scale) {
      double t = static_cast<double>(index - from.first) / (from.count - 1);
      return RampEntry(to.first, to.count, t * scale + lift, x, y);
    };
    if (kSky.Holds(index)) return along(kSky, kWater, 0.9);
    if (kPlanet.Holds(index)) return along(kPlanet, kPlanet, 0.7);
    if (kRing.Holds(index)) return along(kRing, kRing, 0.65);
    if (kFarHills.Holds(index)) return along(kFarHills, kFarHills, 0.5);
    if (kNearHills.Holds(index)) return along(kNearHills, kNearHills, 0.5);
    if (kSnow.Holds(index)) return kFarHills.first + 6;
    if (kPines.Holds(index)) return along(kPines, kPines, 0.6);
    if (kFire.Holds(index)) return along(kFire, kFire, 0.75);
    if (kEdge.Holds(index)) {
      const Colour& c = picture.palette[size_t(index)];
      return RampEntry(kWater.first, kWater.count, (c.r + c.g + c.b) / 189.0 * 0.9 + lift, x, y);
    }
    if (kBuilding.Holds(index)) return kBuilding.first;
    if (index == kWindowYellow) return kDimYellow;
    if (index == kWindowOrange) return kDimOrange;
    if (index == kWindowCyan) return kDimCyan;
    if (index == kBeacon || index == kBeaconGlow) return kBeaconGlow;
    return RampEntry(kWater.first, kWater.count, lift + 0.1, x, y);  // stars: too faint to mirror
  }

  void Frame() {
    for (int x = 0; x < kWidth; ++x) {
      picture.at(x, kLineRow) = kLineColour;
      uint8_t colour = static_cast<uint8_t>(kFrame.first + x * kFrame.count / kWidth);
      picture.at(x, kBandTop) = colour;
      picture.at(x, kBandBottom) = colour;
    }
  }
};

Colour Hue(double h) {
  // A rainbow over h in [0, 1): red, yellow, green, cyan, blue, magenta.
  double r = std::clamp(std::fabs(h * 6 - 3) - 1, 0.0, 1.0);
  double g = std::clamp(2 - std::fabs(h * 6 - 2), 0.0, 1.0);
  double b = std::clamp(2 - std::fabs(h * 6 - 4), 0.0, 1.0);
  return {art::ClampComponent(8 + 55 * r), art::ClampComponent(8 + 55 * g), art::ClampComponent(8 + 55 * b)};
}

void MakePalette(IndexedPicture& picture) {
  auto& p = picture.palette;
  p[kStarBright] = {63, 63, 63};
  p[kStarBlue] = {46, 52, 63};
  p[kStarDim] = {30, 32, 46};
  p[kStarFaint] = {18, 18, 32};
  p[kWindowYellow] = {63, 56, 26};
  p[kWindowOrange] = {63, 38, 12};
  p[kWindowCyan] = {34, 58, 63};
  p[kBeacon] = {63, 12, 10};
  p[kBeaconGlow] = {36, 6, 10};
  p[kDimYellow] = {34, 28, 14};
  p[kDimOrange] = {34, 18, 8};
  p[kDimCyan] = {16, 30, 38};
  art::FillRamp(picture, kWater.first, kWater.count,
                {{0, 0, 3}, {1, 2, 10}, {3, 6, 18}, {8, 11, 26}, {15, 17, 33}, {26, 26, 40}});
  art::FillRamp(picture, kBuilding.first, kBuilding.count, {{1, 1, 4}, {4, 4, 11}, {9, 9, 20}});
  p[kLineColour] = {36, 40, 58};
  art::FillRamp(picture, kSky.first, kSky.count,
                {{0, 0, 5}, {1, 2, 12}, {3, 5, 20}, {7, 9, 28}, {13, 14, 35}, {22, 20, 41}, {36, 28, 44}});
  art::FillRamp(picture, kPlanet.first, kPlanet.count,
                {{1, 0, 4}, {9, 3, 9}, {26, 10, 9}, {44, 23, 11}, {57, 39, 20}, {63, 55, 38}});
  art::FillRamp(picture, kRing.first, kRing.count, {{5, 4, 9}, {26, 22, 24}, {48, 42, 36}, {62, 58, 50}});
  art::FillRamp(picture, kFire.first, kFire.count,
                {{16, 3, 4}, {34, 7, 4}, {50, 16, 4}, {60, 30, 6}, {63, 45, 14}, {63, 56, 30}, {63, 62, 50}});
  art::FillRamp(picture, kFarHills.first, kFarHills.count,
                {{6, 5, 18}, {12, 10, 29}, {21, 19, 40}, {34, 32, 52}});
  art::FillRamp(picture, kNearHills.first, kNearHills.count,
                {{2, 1, 7}, {7, 4, 15}, {14, 9, 25}, {25, 17, 36}, {38, 30, 46}});
  art::FillRamp(picture, kSnow.first, kSnow.count, {{30, 32, 50}, {44, 46, 58}, {56, 58, 63}, {63, 63, 63}});
  art::FillRamp(picture, kPines.first, kPines.count, {{1, 2, 4}, {3, 6, 10}, {8, 12, 22}, {16, 20, 36}});
  for (int i = 0; i < kFrame.count; ++i) p[kFrame.first + i] = Hue(static_cast<double>(i) / kFrame.count);
  for (const FixedGrey& grey : kFontGreys) {
    auto level = static_cast<uint8_t>(grey.level);
    p[grey.index] = {level, level, level};
  }
}

// The rules the picture must keep before it is written.
bool Check(const IndexedPicture& picture) {
  for (const FixedGrey& grey : kFontGreys) {
    const Colour& c = picture.palette[grey.index];
    if (c.r != grey.level || c.g != grey.level || c.b != grey.level) {
      std::fprintf(stderr, "palette entry %d must be grey %d\n", grey.index, grey.level);
      return false;
    }
  }
  for (int y = 0; y < kSceneRows; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (const FixedGrey& grey : kFontGreys)
        if (grey.index != 0 && picture.at(x, y) == grey.index) {
          std::fprintf(stderr, "scene pixel (%d,%d) uses the font's grey %d\n", x, y, grey.index);
          return false;
        }
  for (int x = 0; x < kWidth; ++x) {
    if (picture.at(x, kLineRow) != kLineColour || picture.at(x, kBandTop) != picture.at(x, kBandBottom)) {
      std::fprintf(stderr, "column %d breaks the frame of the scroll band\n", x);
      return false;
    }
    for (int y = kBandTop + 1; y < kBandBottom; ++y)
      if (picture.at(x, y) != 0) {
        std::fprintf(stderr, "pixel (%d,%d) inside the scroll band is not 0\n", x, y);
        return false;
      }
  }
  return art::PaletteInRange(picture);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: paintscene OUT.png\n");
    return 2;
  }
  IndexedPicture picture;
  MakePalette(picture);
  Painter painter{picture};
  painter.Sky();
  painter.Stars();
  painter.Meteor();
  painter.Bodies();
  painter.RingGlint();
  painter.Mountains();
  painter.Pines();
  painter.Forge();
  painter.City();
  painter.Water();
  painter.Frame();
  if (!Check(picture)) return 1;
  return art::WriteIndexedPng(argv[1], picture) ? 0 : 1;
}
