// SPDX-License-Identifier: MIT
// The message files of a folder archive (a Maildir, an MH folder, any folder walked
// recursively) listed in the archive's order, and read one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/source.h"

namespace brevoly::archive {

// A file of a folder archive, by its place (its path relative to the archive's folder), or
// a folder inside it that could not be listed (Problem says why).
struct FolderEntry {
  std::string Place;
  std::string Problem;
};

// A folder holding cur/ and new/ folders.
bool IsMaildir(const std::string& path);
// A folder holding numbered files ("1", "2", ...) and no other files or folders besides
// dot files and MH's deleted messages (",12", "#12"). A folder with subfolders is read as a
// plain folder, so that none of its messages is passed over.
bool IsMhFolder(const std::string& path);

// The listings below throw ConvertError when the archive's folder cannot be read.
// A Maildir's cur/ then new/, each sorted by name (tmp/ and dot files never).
std::vector<FolderEntry> ListMaildir(const std::string& path);
// An MH folder's numbered files, by number.
std::vector<FolderEntry> ListMh(const std::string& path);
// Every file under `path` but dot files, sorted by path, passing over the tool's own outputs
// (".htm"/".html" pages, a "<X>.files" folder beside "<X>.htm", folders holding the state
// file), the folders `skip` names and folders already entered (symbolic-link loops).
std::vector<FolderEntry> ListFolder(const std::string& path, const std::vector<std::string>& skip);

// Reads the regular file at `path` whole into `bytes`; false with the reason (the system's
// text included) when it cannot be opened or read or is not a regular file.
bool ReadMessageFile(const std::string& path, std::string& bytes, std::string& reason);

// The files of a listing, read one at a time; those that cannot be read are reported.
class FileListSource : public MessageSource {
 public:
  FileListSource(std::string folder, std::vector<FolderEntry> entries, SourceErrorHandler onError);
  bool Next(SourceMessage& message) override;

 private:
  std::string folder_;
  std::vector<FolderEntry> entries_;
  SourceErrorHandler onError_;
  std::size_t next_ = 0;
  std::uint64_t count_ = 0;
};

}  // namespace brevoly::archive
