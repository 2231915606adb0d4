// picpack LOGO.png MAIN.png SCROLLTEXT.bin OUT.h OUT.cpp: builds the picture
// block, the five assets the demo addresses by their offsets in it:
// LogoPicture, LogoPalette, MainPicture, MainPalette, then the scroll text
// (up to and including its end mark FEh) and the 8 bytes behind it.
//
// Each picture is run-length coded and decoded back from the finished block,
// which must give its pixels exactly and end where its palette begins. The
// offsets and sizes go into OUT.h, the bytes into OUT.cpp; nothing is written
// unless every check holds.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/picture/indexed_png.h"
#include "lib/picture/picture_rules.h"
#include "picpack/run_length.h"

namespace {

using art::IndexedPicture;

constexpr uint8_t kEndMark = 0xFE;
// CR, LF, four spaces, CR, LF: the bytes the scroll text's file carries
// behind the end mark.
const std::string kTextTail = "\r\n    \r\n";
// Up to 16,384 text bytes, then the end mark and its 8-byte tail.
constexpr uintmax_t kMaxTextBytes = 16384 + 9;

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw std::runtime_error(path + ": " + what);
}

// The scroll text as its tool wrote it: text bytes, FEh, the 8-byte tail.
std::vector<uint8_t> ReadScrollText(const std::string& path) {
  std::error_code error;
  uintmax_t size = std::filesystem::file_size(path, error);
  if (error) Fail(path, "cannot be read (" + error.message() + ")");
  if (size > kMaxTextBytes)
    Fail(path, "is " + std::to_string(size) +
                   " bytes; the scroll text takes at most 16,384 and its end mark and tail");
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(size);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) Fail(path, "cannot be read");
  size_t end = 0;
  while (end < bytes.size() && bytes[end] != kEndMark) ++end;
  if (end == bytes.size()) Fail(path, "holds no end mark FEh");
  if (end == 0) Fail(path, "holds no text before its end mark FEh");
  if (std::string(bytes.begin() + long(end) + 1, bytes.end()) != kTextTail) {
    Fail(path, "must end in FEh, then CR, LF, four spaces, CR, LF");
  }
  return bytes;
}

struct Asset {
  const char* name;
  uint32_t offset = 0, size = 0;
};

struct Block {
  std::vector<uint8_t> bytes;
  std::vector<Asset> assets;
  void Add(const char* name, const std::vector<uint8_t>& content) {
    assets.push_back({name, uint32_t(bytes.size()), uint32_t(content.size())});
    bytes.insert(bytes.end(), content.begin(), content.end());
  }
  const Asset& Find(const std::string& name) const {
    for (const Asset& a : assets)
      if (name == a.name) return a;
    throw std::logic_error("no asset " + name);
  }
};

// Decodes the picture back out of the finished block: it must give the
// source's pixels and end where its palette begins, and the palette must
// hold 6-bit components.
void CheckInBlock(const Block& block, const std::string& picture, const std::string& palette,
                  const IndexedPicture& source, const std::string& path) {
  const Asset& coded = block.Find(picture);
  const Asset& colours = block.Find(palette);
  std::vector<uint8_t> stream(block.bytes.begin() + coded.offset, block.bytes.begin() + colours.offset);
  std::vector<uint8_t> pixels;
  std::string broken = picpack::DecodeStrictly(stream, pixels);
  if (!broken.empty()) Fail(path, "coded as " + picture + ": " + broken);
  if (pixels != source.pixels) Fail(path, "coded as " + picture + ": does not decode to its own pixels");
  for (uint32_t i = 0; i < colours.size; ++i) {
    if (block.bytes[colours.offset + i] > 63) Fail(path, palette + " holds a component above 63");
  }
}

std::string Header(const Block& block) {
  std::ostringstream out;
  out << "// The picture block's layout, derived by picpack from content/pictures/\n"
         "// and the scroll text. Generated; do not edit.\n"
         "#pragma once\n\n#include <cstdint>\n\n";
  for (const Asset& a : block.assets) {
    out << "constexpr uint32_t k" << a.name << "Offset = " << a.offset << ";\n";
    out << "constexpr uint32_t k" << a.name << "Bytes = " << a.size << ";\n";
  }
  out << "constexpr uint32_t kPictureBlockBytes = " << block.bytes.size() << ";\n";
  return out.str();
}

std::string Source(const Block& block) {
  std::ostringstream out;
  out << "// The picture block, packed by picpack. Generated; do not edit.\n"
         "#include \"assets/pictures.h\"\n\n"
         "alignas(16) const uint8_t PictureBlock[kPictureBlockBytes] = {\n";
  for (size_t i = 0; i < block.bytes.size(); ++i) {
    out << (i % 16 == 0 ? "    " : " ") << unsigned(block.bytes[i]) << ",";
    if (i % 16 == 15 || i + 1 == block.bytes.size()) out << "\n";
  }
  out << "};\n";
  return out.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) Fail(path, "cannot be written");
}

int Pack(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: picpack LOGO.png MAIN.png SCROLLTEXT.bin OUT.h OUT.cpp\n";
    return 2;
  }
  const std::string logo_path = argv[1], main_path = argv[2], text_path = argv[3];
  IndexedPicture logo = art::ReadIndexedPng(logo_path);
  IndexedPicture main = art::ReadIndexedPng(main_path);
  std::vector<uint8_t> text = ReadScrollText(text_path);
  if (std::string broken = picpack::CheckLogo(logo); !broken.empty()) Fail(logo_path, broken);
  if (std::string broken = picpack::CheckMainPicture(main); !broken.empty()) Fail(main_path, broken);

  Block block;
  block.Add("LogoPicture", picpack::EncodePicture(logo.pixels));
  block.Add("LogoPalette", art::DacBytes(logo));
  block.Add("MainPicture", picpack::EncodePicture(main.pixels));
  block.Add("MainPalette", art::DacBytes(main));
  size_t text_bytes = text.size() - kTextTail.size();
  block.Add("ScrollText", {text.begin(), text.begin() + long(text_bytes)});
  block.Add("ScrollTextTail", {text.begin() + long(text_bytes), text.end()});
  CheckInBlock(block, "LogoPicture", "LogoPalette", logo, logo_path);
  CheckInBlock(block, "MainPicture", "MainPalette", main, main_path);

  WriteFile(argv[4], Header(block));
  WriteFile(argv[5], Source(block));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Pack(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "picpack: error: " << e.what() << " (picture block rule, cmake/assets/pictures.cmake)\n";
    return 1;
  }
}
