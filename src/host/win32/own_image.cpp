// The running image's file on Windows: the module's own file name, which
// counts only when that file carries this build's appended block. Called
// once at start, before the machine runs; the start also removes what an
// earlier run's commit left beside the executable.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "host/common/fnv1a.h"
#include "host/common/platform.h"
#include "host/own_block.h"
#include "host/settings.h"
#include "pc/win32/files.h"
#include "pc/win32/wide.h"

namespace host {
namespace {

HANDLE OpenForReading(const std::string& path) {
  return CreateFileW(pc::Wide(path).c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The digest of the file's bytes but the last; false when it cannot be read.
bool DigestAllButLast(HANDLE file, uint64_t* digest, uint64_t* size) {
  LARGE_INTEGER length;
  if (!GetFileSizeEx(file, &length) || length.QuadPart < 1) return false;
  *size = uint64_t(length.QuadPart);
  *digest = kFnvStart;
  static uint8_t block[65536];
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return false;
  for (uint64_t done = 0, last = *size - 1; done < last;) {
    DWORD got = 0;
    DWORD want = DWORD(std::min<uint64_t>(sizeof block, last - done));
    if (!ReadFile(file, block, want, &got, nullptr) || got == 0) return false;
    *digest = Fnv1a(*digest, block, got);
    done += got;
  }
  return true;
}

bool CarriesAppendedBlock(HANDLE file) {
  LARGE_INTEGER length;
  if (!GetFileSizeEx(file, &length) || uint64_t(length.QuadPart) <= OwnBlockLength()) return false;
  std::vector<uint8_t> block(size_t(OwnBlockLength()) - 1);
  LARGE_INTEGER at;
  at.QuadPart = length.QuadPart - LONGLONG(OwnBlockLength());
  DWORD got = 0;
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ||
      !ReadFile(file, block.data(), DWORD(block.size()), &got, nullptr) || got != block.size())
    return false;
  return IsOwnBlock(block);
}

// Whether this user can have the executable's last byte written in place:
// the file is not read-only and its folder takes a new file (tried with a
// probe that the system removes when its handle closes, whatever happens).
bool UserCanWrite(const std::string& path) {
  DWORD attributes = GetFileAttributesW(pc::Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
  std::string probe = pc::FolderOf(path) + "\\." + pc::BaseName(path) + pc::kCopyMarker + "probe0";
  HANDLE file = CreateFileW(pc::Wide(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// Why `overlay` is no overlay of the file at `program`; empty when it is
// one, or when there is none yet.
std::string ForeignOverlay(const std::string& overlay, const std::string& program) {
  DWORD attributes = GetFileAttributesW(pc::Wide(overlay).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "";
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return "not a file";
  HANDLE file = OpenForReading(overlay), original = OpenForReading(program);
  std::string why;
  if (file == INVALID_HANDLE_VALUE || original == INVALID_HANDLE_VALUE)
    why = "it cannot be read";
  else if (!pc::HoldsVersionOf(file, original))
    why = "not a copy of this executable";
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (original != INVALID_HANDLE_VALUE) CloseHandle(original);
  return why;
}

}  // namespace

OwnImage FindOwnImage(const char* argv0) {
  OwnImage own;
  std::wstring module(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, module.data(), DWORD(module.size()));
  module.resize(length);
  own.path = length > 0 ? pc::Narrow(module) : argv0;
  // As one types it at the prompt: the name without its extension.
  std::string name = pc::BaseName(own.path);
  own.shown = name.substr(0, name.find_last_of('.'));
  HANDLE file = OpenForReading(own.path);
  if (file != INVALID_HANDLE_VALUE && CarriesAppendedBlock(file)) {
    own.certain = true;
    own.id = pc::IdOfHandle(file);
  } else {
    own.doubt = "cannot tell for certain which file is running (" + own.path +
                " carries no block of this build): the speed will not be remembered";
  }
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return own;
}

std::string ConnectOwnImage(const OwnImage& own, const std::string& overlay_dir, pc::Disk& disk) {
  if (!own.certain) {
    disk.WriteProtect();
    return "";
  }
  pc::RemoveLeftovers(pc::FolderOf(own.path), pc::BaseName(own.path));
  disk.WriteOnly(own.id);
  if (overlay_dir.empty() || UserCanWrite(own.path)) return "";
  const char* forgotten = "; the speed will not be remembered";
  // The overlay folder and the folders above it.
  for (size_t slash = overlay_dir.find_first_of("\\/", 3);;
       slash = overlay_dir.find_first_of("\\/", slash + 1)) {
    std::string folder = overlay_dir.substr(0, slash);
    if (!CreateDirectoryW(pc::Wide(folder).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      disk.OverlayInMemory(own.path);
      return "the overlay folder " + QuoteValue(folder) + " cannot be made" + forgotten;
    }
    if (slash == std::string::npos) break;
  }
  HANDLE file = OpenForReading(own.path);
  uint64_t digest = 0, size = 0;
  bool read = file != INVALID_HANDLE_VALUE && DigestAllButLast(file, &digest, &size);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!read) {
    disk.OverlayInMemory(own.path);
    return "the executable cannot be read" + std::string(forgotten);
  }
  std::string name = OverlayName(pc::BaseName(own.path), digest);
  std::string overlay = overlay_dir + "\\" + name;
  std::string foreign = ForeignOverlay(overlay, own.path);
  if (!foreign.empty()) {
    disk.OverlayInMemory(own.path);
    return "the overlay " + name + " in " + QuoteValue(overlay_dir) + " is not this program's (" + foreign +
           "): left as it is" + forgotten;
  }
  disk.Overlay(own.path, overlay);
  return "";
}

}  // namespace host
