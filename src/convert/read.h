// SPDX-License-Identifier: MIT
// Reading a message: its absolute path, what identifies its content, and its bytes.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "convert/normalise.h"

namespace brevoly {

// Absolute path (against the current folder) without a trailing "/", "." and ".." resolved
// as the kernel resolves them: the folder part through realpath when it exists (so
// "dirlink/../m.eml" is the file opened, beside dirlink's target), the final component kept
// as given (a link to a message stays in the link's folder). When the folder part does not
// exist, "." and ".." are taken lexically. Empty stays empty; "/" stays "/".
std::string LongPathName(const std::string& path);

// What identifies the content of a file without reading it.
struct FileStamp {
  bool Regular = false;
  std::uint64_t Device = 0, Inode = 0, Size = 0;
  std::int64_t ModifiedNs = 0, ChangedNs = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path` (links followed); Regular is false when there is no
// regular file there.
FileStamp StampOf(const std::string& path);
FileStamp StampOf(const struct stat& st);

// The whole message file open at `fd` (`st` its status; `path` names it in errors). The
// string keeps a little room so that the line ends and the sentinel appended later do not
// copy a large message. `survey` is taken of each piece while it is fresh in the cache.
// Throws ConvertError (kCannotRead).
std::string ReadMessage(int fd, const std::string& path, const struct stat& st,
                        TextSurvey& survey);

// The whole message file at `path`; `size`, when given, is its size as a stat just before
// found it (the file is then not looked at again before it is read). Throws ConvertError
// (kCannotOpen, kCannotRead).
std::string ReadMessageFile(const std::string& path, TextSurvey& survey,
                            std::optional<std::uint64_t> size = std::nullopt);

// A ".txt" file (any letter case) holds a body without header.
bool IsTxtFile(std::string_view fileName);

}  // namespace brevoly
