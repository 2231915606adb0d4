// Writing a fuzzer's seed: the whole of `bytes` at `path`, or false.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline bool SaveSeed(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}
