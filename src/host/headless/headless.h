// The headless backend: a virtual clock that moves only when the program
// waits, and, with a record folder, every displayed frame as a PNG file.
// Called by the machine whenever the program waits (WaitUntil) and at the
// start of each displayed frame (ShowFrame).
#pragma once

#include <string>

#include "pc/machine.h"

namespace host {

class HeadlessBackend : public pc::Backend {
 public:
  // record_dir empty: frames are not kept. Throws std::runtime_error when the
  // folder cannot be opened or is refused (see OpenRecordFolder).
  explicit HeadlessBackend(std::string record_dir = "");
  ~HeadlessBackend() override;
  HeadlessBackend(const HeadlessBackend&) = delete;
  HeadlessBackend& operator=(const HeadlessBackend&) = delete;

  int64_t Now() override { return now_; }
  void WaitUntil(pc::Machine& machine, int64_t until) override;
  void ShowFrame(uint64_t frame_number, const pc::FrameImage& image) override;
  bool Interactive() const override { return false; }
  // Without a record folder nobody reads the pictures: none is composed.
  bool NeedsPictures() const override { return !record_dir_.empty(); }

  // The width of the last frame shown (320 or 720), for tests.
  int last_width() const { return last_width_; }

 private:
  std::string record_dir_;
  int record_folder_ = -1;  // the folder, held open: the name cannot lead elsewhere later
  int64_t now_ = 0;
  int last_width_ = 0;
};

// Writes ARGB8888 pixels as an RGB PNG made new at `name` in the open
// folder `folder` (see CreateRecordFile). Returns "" or the host's error,
// with nothing left at the name.
std::string WritePng(int folder, const std::string& name, const pc::FrameImage& image);
std::string WritePng(const std::string& path, const pc::FrameImage& image);

// Makes the record folder where there is none. Returns "" or why it cannot
// be recorded into ("is not a folder", "belongs to another user: ...").
std::string MakeRecordFolder(const std::string& path);

// Opens the record folder for the files of a recording; -1 with `error`
// set when it cannot be opened or is one whose files others could put in
// place of the recording's: a folder another user owns, or one that others
// may write without the sticky bit.
int OpenRecordFolder(const std::string& path, std::string* error);

// Creates `name` in the open folder for writing, new: never through a
// symbolic link, and replacing only a regular file of this user's (the
// recording's own from an earlier run). Anything else at the name is left
// as it is: -1, errno EEXIST.
int CreateRecordFile(int folder, const std::string& name);
// What to say of a CreateRecordFile that failed with `err`.
std::string RecordFileError(int err);

}  // namespace host
