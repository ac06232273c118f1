// SPDX-License-Identifier: MIT
// The small file layer every writer goes through: existence tests, create-new and
// buffered writing, renames that never replace, copies and removal. Paths are UTF-8.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brevoly {

// A file-system error that ends a conversion; the message names the file.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Any directory entry of that name (file, folder, link, ...).
bool PathExists(const std::string& path);
// A regular file (following links).
bool IsRegularFile(const std::string& path);

// Reads a whole file; throws FileError naming the path when it cannot be opened or read.
std::string ReadWholeFile(const std::string& path);

// Buffered output file, always created new (never written through a link). kReplace
// removes a file or link of that name first; kCreateNew fails when the name is taken. Open() returns false when the file cannot be created.
class OutFile {
 public:
  enum class Mode { kCreateNew, kReplace };
  OutFile() = default;
  ~OutFile();
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  bool Open(const std::string& path, Mode mode);
  // Creates the file `name` new in the folder open as `dir` (a name without "/"), the way
  // kCreateNew does: no walk along the folder's path, no link followed.
  bool OpenNewAt(int dir, const std::string& name);
  // Appends bytes; returns false once any write has failed.
  bool Write(std::string_view bytes);
  // Flushes and closes; false when any write or the close failed.
  bool Close();
  // The errno of the first failed write or close (0 while none failed).
  int Error() const { return error_; }
  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  bool Flush();
  void Fail();  // keeps the errno of the first failure
  int fd_ = -1;
  bool failed_ = false;
  int error_ = 0;
  std::string buffer_;
};

// rename() that fails when `to` exists.
bool RenameNoReplace(const std::string& from, const std::string& to);
// Copies a regular file's bytes and permission bits into a new file; false on any failure,
// a taken name included.
bool CopyFile(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);
// Creates the folder at `path` new (its parent must exist) and returns a descriptor of it
// (O_DIRECTORY, close-on-exec), opened without following a link; -1 when an entry of that
// name already stands there or the folder cannot be made or opened.
int CreateFolderNew(const std::string& path);
// Creates a folder and its missing parents.
bool MakeFolders(const std::string& path);

// The folder part of a path (before its last "/"), and the part after it.
std::string FolderOf(const std::string& path);
std::string FileNameOf(const std::string& path);

}  // namespace brevoly
