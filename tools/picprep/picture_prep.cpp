// Making one of the intro's pictures from a PNG: the finished check, the
// PNG-only read, the fit to the screen and the quantisation (picprep.cpp
// tells the whole).
#include "picprep/picture_prep.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "lib/picture/indexed_png.h"
#include "lib/picture/palette_png.h"
#include "lib/picture/picture_rules.h"

namespace picprep {

namespace {

using art::kHeight;
using art::kWidth;
using MagickCore::Quantum;

// Both ends are included, so the logo's region is 144 - 53 + 1 = 92 rows high.
constexpr int kLogoFirst = 53, kLogoLast = 144;
constexpr int kBandFirst = 167;
constexpr uint32_t kMaxSide = 8192;
// On a 4:3 display a 320 x 200 screen pixel is 1.2 times as tall as wide.
constexpr double kPixelAspect = (3.0 / 4.0) * kWidth / kHeight;
// These are palette indices, not grey levels: Make reserves the entries with these numbers and
// takes their colours from the band picture.
constexpr uint8_t kFontGreys[] = {0, 10, 12, 42, 45, 98, 99, 100, 101, 102, 103, 104, 105, 106};

// The ordering lets colours serve as keys in the sets and the map of Quantise, where two colours
// are the same only if all three 6-bit components match.
struct Rgb {
  uint8_t r, g, b;  // 6-bit DAC values
  bool operator<(const Rgb& o) const { return std::tie(r, g, b) < std::tie(o.r, o.g, o.b); }
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// Undoes ExpandDac as well: 32 expands to 130, and 130 * 63 / 255 = 32.1 rounds back to 32.
// Quantise relies on this to find mapped pixels in its palette.
uint8_t Dac(Quantum q) {  // nearest 6-bit value of a quantum
  return uint8_t(std::lround(double(q) * 63 / QuantumRange));
}

// The source on black, scaled into a region of the screen, centred, with
// its displayed aspect kept. Returns a width x rows true-colour image. A
// logo of screen pixels must leave the rows around its own black, since
// nothing of them would show.
Magick::Image Fit(const Magick::Image& source, int rows, const std::string& path) {
  Magick::Image flat(Magick::Geometry(source.columns(), source.rows()), Magick::Color("black"));
  flat.composite(source, 0, 0, Magick::OverCompositeOp);
  flat.type(Magick::TrueColorType);
  size_t w = source.columns(), h = source.rows();
  // Only the exact screen size counts as screen pixels; such a source is never resized, and out_w
  // and out_h keep covering the whole region.
  bool screen_pixels = w == size_t(kWidth) && h == size_t(kHeight);
  int out_w = kWidth, out_h = rows;
  if (screen_pixels) {
    // Fewer rows than the screen means the logo's region. Blackness is judged after rounding to 6
    // bits, so an 8-bit level of 2 (0.49 of a step) still passes and 3 does not.
    if (rows != kHeight) {
      const MagickCore::PixelPacket* p = flat.getConstPixels(0, 0, kWidth, kHeight);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth && (y < kLogoFirst || y > kLogoLast); ++x)
          if (Dac(p[y * kWidth + x].red) || Dac(p[y * kWidth + x].green) || Dac(p[y * kWidth + x].blue))
            throw std::runtime_error(path + ": row " + std::to_string(y) +
                                     " is not black; a 320 x 200 logo draws in rows 53..144 only");
      flat.crop(Magick::Geometry(kWidth, size_t(rows), 0, kLogoFirst));
    }
  } else {
    // A 1600 x 900 source has aspect 1.78. The full screen's region is 320 / (200 * 1.2) = 1.33,
    // so the width is the limit and the height becomes 320 / 1.78 / 1.2 = 150 rows. For the logo's
    // 92 rows the region is 2.9, so a square source is limited by height and comes out 110 pixels
    // wide.
    double aspect = double(w) / double(h);                   // square pixels
    double region = double(kWidth) / (rows * kPixelAspect);  // the region as displayed
    if (aspect > region)
      out_h = std::max(1, int(std::lround(kWidth / aspect / kPixelAspect)));
    else
      out_w = std::max(1, int(std::lround(rows * kPixelAspect * aspect)));
    Magick::Geometry size{size_t(out_w), size_t(out_h)};
    // Makes the resize take both sides exactly as given. Otherwise ImageMagick would keep the
    // source's own pixel proportions and lose the 1.2 correction for tall screen pixels.
    size.aspect(true);
    flat.filterType(Magick::LanczosFilter);
    flat.resize(size);
  }
  Magick::Image region(Magick::Geometry(kWidth, size_t(rows)), Magick::Color("black"));
  region.type(Magick::TrueColorType);
  // What the picture leaves free is split between both sides and stays black: 150 rows in 200
  // start at row 25.
  region.composite(flat, (kWidth - out_w) / 2, (rows - out_h) / 2, Magick::OverCompositeOp);
  return region;
}

// An entry marked reserved has a colour that must stay. Quantise also marks the entries it fills,
// so Free() shrinks during that call and has to be read beforehand if the caller's own
// reservations are meant.
struct Palette {
  std::array<Rgb, 256> entries{};
  std::vector<bool> reserved = std::vector<bool>(256, false);
  int Free() const { return int(std::count(reserved.begin(), reserved.end(), false)); }
};

// Quantises `image` into the palette's free entries and maps it onto the
// whole palette. Returns the indices, row after row.
std::vector<uint8_t> Quantise(Magick::Image image, Palette& palette, bool& dithered) {
  // Colours are counted after rounding to 6 bits, so shades the DAC cannot tell apart count once.
  std::set<Rgb> source_colours;
  {
    const Magick::PixelPacket* p = image.getConstPixels(0, 0, image.columns(), image.rows());
    for (size_t i = 0; i < image.columns() * image.rows(); ++i)
      source_colours.insert({Dac(p[i].red), Dac(p[i].green), Dac(p[i].blue)});
  }
  // The copy only serves to choose colours; the unreduced image is what gets mapped later, so
  // dithering works from the full source colours.
  Magick::Image reduced = image;
  reduced.quantizeColors(size_t(palette.Free()));
  reduced.quantizeDither(false);
  reduced.quantize();
  // Rounding may merge several of the reduced colours into one, so fewer entries than were free
  // may be needed.
  std::set<Rgb> chosen;
  {
    const Magick::PixelPacket* p = reduced.getConstPixels(0, 0, reduced.columns(), reduced.rows());
    for (size_t i = 0; i < reduced.columns() * reduced.rows(); ++i)
      chosen.insert({Dac(p[i].red), Dac(p[i].green), Dac(p[i].blue)});
  }
  // A chosen colour that a reserved entry already holds takes up no free entry. Black in a logo,
  // for instance, is already there as entry 0.
  std::set<Rgb> present;
  for (int e = 0; e < 256; ++e)
    if (palette.reserved[size_t(e)]) present.insert(palette.entries[size_t(e)]);
  int next = 0;
  for (const Rgb& c : chosen) {
    if (present.count(c)) continue;
    while (next < 256 && palette.reserved[size_t(next)]) ++next;
    if (next == 256) break;
    palette.entries[size_t(next)] = c;
    palette.reserved[size_t(next)] = true;
    present.insert(c);
  }
  // The entries not needed repeat entry 0's colour, so the map never picks them.
  for (int e = 0; e < 256; ++e)
    if (!palette.reserved[size_t(e)]) palette.entries[size_t(e)] = palette.entries[0];

  Magick::Image map(Magick::Geometry(256, 1), Magick::Color("black"));
  map.type(Magick::TrueColorType);
  map.modifyImage();
  Magick::PixelPacket* m = map.getPixels(0, 0, 256, 1);
  for (int e = 0; e < 256; ++e) {
    const Rgb& c = palette.entries[size_t(e)];
    // The map holds the expanded 8-bit levels, the same ones Write puts in the file. Dac() brings
    // them back to the exact 6-bit values, which the lookup below needs.
    m[e].red = Quantum(double(palette_png::ExpandDac(c.r)) * QuantumRange / 255);
    m[e].green = Quantum(double(palette_png::ExpandDac(c.g)) * QuantumRange / 255);
    m[e].blue = Quantum(double(palette_png::ExpandDac(c.b)) * QuantumRange / 255);
  }
  map.syncPixels();
  // Compares distinct source colours with all distinct palette colours, the reserved ones
  // included. A logo with 1,000 colours is dithered, as the palette holds at most 256.
  dithered = source_colours.size() > present.size();
  image.quantizeDitherMethod(Magick::FloydSteinbergDitherMethod);
  image.map(map, dithered);

  std::map<Rgb, uint8_t> index_of;
  // Runs downwards so that the lowest index wins when entries share a colour. The filler entries
  // therefore resolve to entry 0 and never appear in the pixels.
  for (int e = 255; e >= 0; --e) index_of[palette.entries[size_t(e)]] = uint8_t(e);
  std::vector<uint8_t> indices(image.columns() * image.rows());
  const Magick::PixelPacket* p = image.getConstPixels(0, 0, image.columns(), image.rows());
  for (size_t i = 0; i < indices.size(); ++i) {
    auto found = index_of.find({Dac(p[i].red), Dac(p[i].green), Dac(p[i].blue)});
    if (found == index_of.end()) throw std::logic_error("the map gave a colour outside the palette");
    indices[i] = found->second;
  }
  return indices;
}

void Write(const std::string& path, const std::vector<uint8_t>& pixels, const Palette& palette) {
  std::array<png_color, 256> plte{};
  for (int e = 0; e < 256; ++e) {
    const Rgb& c = palette.entries[size_t(e)];
    // ReadIndexedPng accepts only components of this expanded form, so the written file can be
    // read back as a finished picture.
    plte[size_t(e)] = {palette_png::ExpandDac(c.r), palette_png::ExpandDac(c.g), palette_png::ExpandDac(c.b)};
  }
  palette_png::Write(path, kWidth, kHeight, pixels, plte);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The callback notes its answer and then refuses the file on purpose, which ends the read with the
// exception caught here. A file that fails before its header is seen gives false, and the error is
// reported by the later read in Make.
bool IsFinished(const std::string& path) {
  bool indexed = false;
  try {
    palette_png::Read(path, [&indexed](const palette_png::Image& h) -> std::string {
      indexed = h.colour_type == PNG_COLOR_TYPE_PALETTE && h.bit_depth == 8 && h.width == uint32_t(kWidth) &&
                h.height == uint32_t(kHeight);
      return "probed";  // the header is all it needs
    });
  } catch (const std::runtime_error&) {
  }
  return indexed;
}

}  // namespace

Magick::Image ReadPng(const std::string& name, const std::vector<uint8_t>& bytes) {
  // The length test comes first, since an empty or very short file has no eight bytes to compare.
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
    throw std::runtime_error(name + ": is not a PNG file (it does not start with the PNG signature)");
  // PNG numbers are stored high byte first. The caller must make sure that four bytes are there.
  auto number = [&bytes](size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
           bytes[at + 3];
  };
  // Every chunk up to the end chunk lies within the file: the decoder makes
  // room for a chunk's whole length before it finds that the file is short.
  for (size_t at = 8; at < bytes.size();) {
    // A chunk takes 12 bytes besides its data: length, type and checksum, four each. Testing for
    // those 12 first keeps number() inside the buffer and the subtraction from wrapping; with 20
    // bytes left, the data may be at most 8 long.
    if (bytes.size() - at < 12 || number(at) > bytes.size() - at - 12)
      throw std::runtime_error(name + ": is a damaged PNG file (its chunk at byte " + std::to_string(at) +
                               " runs past the file's end)");
    bool end = std::equal(bytes.begin() + long(at) + 4, bytes.begin() + long(at) + 8, "IEND");
    at += 12 + number(at);
    if (end) break;
  }
  // The size from the header, before ImageMagick makes room for the pixels.
  if (bytes.size() >= 24 && std::equal(bytes.begin() + 12, bytes.begin() + 16, "IHDR") &&
      (number(16) > kMaxSide || number(20) > kMaxSide))
    throw std::runtime_error(name + ": is larger than 8192 x 8192 pixels");
  Magick::Image image;
  try {
    image.magick("PNG");  // the PNG coder only: ImageMagick guesses no other format from the bytes
    image.read(Magick::Blob(bytes.data(), bytes.size()));
  } catch (const Magick::Exception& e) {
    // Turned into a runtime_error so that the message names the file, like the other refusals
    // here.
    throw std::runtime_error(name + ": cannot be read as a PNG picture (" + e.what() + ")");
  }
  return image;
}

std::string Make(const std::string& kind, const std::string& source, const std::string& out,
                 const std::string& band) {
  // A finished picture that breaks a rule is an error and is not converted instead. An indexed PNG
  // of another size is not finished and goes through the conversion below.
  if (IsFinished(source)) {
    art::IndexedPicture finished = art::ReadIndexedPng(source);
    std::string broken = kind == "logo" ? picpack::CheckLogo(finished) : picpack::CheckMainPicture(finished);
    if (!broken.empty())
      throw std::runtime_error(source + ": " + broken + " (the " + kind + " picture's rules)");
    std::filesystem::copy_file(source, out, std::filesystem::copy_options::overwrite_existing);
    return source + ": an indexed picture that keeps the rules, taken unchanged";
  }
  Magick::Image image = ReadPng(source, ReadFile(source));
  Palette palette;
  // Index 0 everywhere at first; for the logo this stays as the black above row 53 and below row
  // 144.
  std::vector<uint8_t> pixels(size_t(kWidth) * kHeight, 0);
  bool dithered = false;
  int reserved = 0;
  if (kind == "logo") {
    // The palette's entries start as zeros, so reserving entry 0 is enough to keep it black.
    palette.reserved[0] = true;  // black, the screen around the logo
    reserved = 1;
    std::vector<uint8_t> logo = Quantise(Fit(image, kLogoLast - kLogoFirst + 1, source), palette, dithered);
    std::copy(logo.begin(), logo.end(), pixels.begin() + size_t(kLogoFirst) * kWidth);
  } else {
    art::IndexedPicture own = art::ReadIndexedPng(band);
    // The band's indices are copied as they are, so every entry they use is reserved below with
    // its own colour; a new colour there would alter the frame.
    std::copy(own.pixels.begin() + size_t(kBandFirst) * kWidth, own.pixels.end(),
              pixels.begin() + size_t(kBandFirst) * kWidth);
    for (uint8_t e : kFontGreys) palette.reserved[e] = true;
    for (size_t i = size_t(kBandFirst) * kWidth; i < own.pixels.size(); ++i)
      palette.reserved[own.pixels[i]] = true;
    for (int e = 0; e < 256; ++e)
      if (palette.reserved[size_t(e)])
        palette.entries[size_t(e)] = {own.palette[size_t(e)].r, own.palette[size_t(e)].g,
                                      own.palette[size_t(e)].b};
    // The source is fitted to all 200 rows and then cut at row 167, so the band covers its lower
    // part instead of squeezing it. Cutting before Quantise keeps hidden colours from using up
    // entries.
    Magick::Image screen = Fit(image, kHeight, source);
    screen.crop(Magick::Geometry(kWidth, kBandFirst, 0, 0));
    // Has to come before Quantise, which marks the entries it fills as reserved too.
    reserved = 256 - palette.Free();
    std::vector<uint8_t> top = Quantise(screen, palette, dithered);
    std::copy(top.begin(), top.end(), pixels.begin());
  }
  // Counts distinct indices in the whole picture, so the main picture's figure includes those of
  // the band.
  int colours = int(std::set<uint8_t>(pixels.begin(), pixels.end()).size());
  Write(out, pixels, palette);
  std::ostringstream report;
  report << source << " (" << image.columns() << " x " << image.rows() << "): " << kind << " quantised into "
         << 256 - reserved << " free palette entries";
  if (kind == "logo")
    report << " (entry 0 kept black)";
  else
    report << " (" << reserved << " kept for the scroller's font and band)";
  report << ", " << colours << " used" << (dithered ? ", dithered" : "") << ", written as " << out;
  return report.str();
}

}  // namespace picprep
