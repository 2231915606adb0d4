// Finding the executable's own file for the machine's disk: the file whose
// image is running, known by its device and inode from the process's memory
// map (never by a name alone, which can be another file), and carrying this
// build's appended block. Called once at start, before the machine runs.
#pragma once

#include <string>

#include "pc/disk.h"

namespace host {

struct OwnImage {
  std::string path;      // the name the program is given for its own file
  std::string shown;     // the name the DOS prompt shows
  bool certain = false;  // path is the running image's file and carries its block
  pc::FileId id;         // the file, when certain
  std::string doubt;     // when not certain: why, in one line
};

OwnImage FindOwnImage(const char* argv0);

// Sets up the machine's disk for the program's own file: only that file can
// be written, or, not found for certain, none (a write-protected disk). With
// an overlay folder and an executable the user cannot write, its writes go to
// the overlay. Returns a line to show when the overlay cannot be used.
std::string ConnectOwnImage(const OwnImage& own, const std::string& overlay_dir, pc::Disk& disk);

}  // namespace host
