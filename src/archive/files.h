// SPDX-License-Identifier: MIT
// Files of an archive's output folder kept up to date: a file is rewritten only when its
// new bytes differ from what stands, through a new file beside it renamed over it, so that
// an unchanged file keeps its bytes and its times and a reader never sees half a file.
#pragma once

#include <string>
#include <string_view>

#include "common/fileio.h"

namespace brevoly::archive {

class FileUpdate {
 public:
  enum class Outcome { kUnchanged, kReplaced, kFailed };

  // Begins the new content of `path`; it is compared with the file standing there as it is
  // written, and a new file beside it is begun only at the first byte that differs. Where
  // no file stands, the file is created new under its name (removed again on a failure).
  // `absent`: the caller knows that nothing stands at `path` (no look for it is made).
  explicit FileUpdate(std::string path, bool absent = false);
  ~FileUpdate();  // an unfinished update leaves the standing file as it was
  FileUpdate(const FileUpdate&) = delete;
  FileUpdate& operator=(const FileUpdate&) = delete;

  void Write(std::string_view bytes);
  // kReplaced when the new bytes now stand at `path`, kUnchanged when they stood there
  // already, kFailed when they could not be written (the standing file is left as it was;
  // Error() says why).
  Outcome Finish();
  int Error() const { return error_; }

 private:
  void Diverge(std::size_t matched);
  void Abandon();

  std::string path_;
  std::string temp_;
  int existing_ = -1;     // the standing file while it matches what was written
  std::size_t same_ = 0;  // bytes written so far that match it
  bool diverged_ = false;
  bool direct_ = false;  // no file stood there: the new one is written under its own name
  bool failed_ = false;
  int error_ = 0;
  OutFile out_;
  std::string buffer_;
};

// Writes `bytes` as the content of `path` as above.
FileUpdate::Outcome UpdateFile(const std::string& path, std::string_view bytes);

// Removes a file, or a folder with everything in it (a link is removed, never followed).
void RemoveTree(const std::string& path);

}  // namespace brevoly::archive
