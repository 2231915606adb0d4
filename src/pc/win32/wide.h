// Windows names: the machine and its backends keep paths as UTF-8; the
// system's calls take them as UTF-16. Used wherever a Windows call takes or
// gives a name.
#pragma once

#include <windows.h>

#include <string>

namespace pc {

inline std::wstring Wide(const std::string& text) {
  int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), count);
  return wide;
}

inline std::string Narrow(const std::wstring& wide) {
  int count = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(size_t(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), count, nullptr, nullptr);
  return text;
}

}  // namespace pc
