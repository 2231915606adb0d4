// The Windows disk's file facts, which the host's start-up also needs to
// find and connect the program's own file (src/host/win32/own_image.cpp).
#pragma once

#include <windows.h>

#include <string>

#include "pc/disk.h"

namespace pc {

// The part of a name that marks the running file renamed aside by a commit,
// as ".NAME.old-XXXXXX"; a copy being written is ".NAME.commit-XXXXXX".
inline constexpr const char* kAsideMarker = ".old-";

// The file open as `file`, as the volume tells files apart; {} on failure.
FileId IdOfHandle(HANDLE file);

// Whether `overlay` holds a version of the file open as `original`: a file
// with one name, the same length and the same bytes but the last.
bool HoldsVersionOf(HANDLE overlay, HANDLE original);

// Removes what commits of the file `name` in `folder` left there: the old
// file renamed aside (once no process runs it) and copies of runs that were
// ended before they were named. Nothing else is touched.
void RemoveLeftovers(const std::string& folder, const std::string& name);

// The folder part of a Windows path ("." for a bare name).
std::string FolderOf(const std::string& path);
std::string BaseName(const std::string& path);

}  // namespace pc
