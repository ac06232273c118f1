// SPDX-License-Identifier: MIT
// Rewriting an output file only when its bytes change, atomically.

#include "archive/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace brevoly::archive {
namespace {

// Reads up to `size` bytes (fewer only at the end of the file); -1 on an error.
ssize_t ReadFull(int fd, char* into, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, into + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

std::string TempPathOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t cut = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, cut) + ".~" + path.substr(cut);
}

}  // namespace

FileUpdate::FileUpdate(std::string path, bool absent)
    : path_(std::move(path)), temp_(TempPathOf(path_)) {
  if (!absent) existing_ = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (existing_ >= 0 && (::fstat(existing_, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(existing_);
    existing_ = -1;
  }
  if (existing_ < 0) Diverge(0);
}

FileUpdate::~FileUpdate() { Abandon(); }

void FileUpdate::Abandon() {
  if (existing_ >= 0) ::close(existing_);
  existing_ = -1;
  if (out_.IsOpen()) {
    out_.Close();
    ::unlink(direct_ ? path_.c_str() : temp_.c_str());
  }
}

// From here on the new bytes go to a new file, which begins with the `matched` bytes
// already found alike (copied from the standing file). Where no file stands, it is created
// new under its own name (there is nothing a reader could see half replaced).
void FileUpdate::Diverge(std::size_t matched) {
  diverged_ = true;
  if (existing_ < 0 && out_.Open(path_, OutFile::Mode::kCreateNew)) {
    direct_ = true;
    return;
  }
  if (!out_.Open(temp_, OutFile::Mode::kReplace)) {
    failed_ = true;
    error_ = out_.Error();
    return;
  }
  std::string copy(std::min<std::size_t>(matched, std::size_t{1} << 20), '\0');
  for (std::size_t at = 0; at < matched;) {
    const std::size_t step = std::min(copy.size(), matched - at);
    const ssize_t n = ::pread(existing_, copy.data(), step, static_cast<off_t>(at));
    if (n <= 0) {
      failed_ = true;
      error_ = n < 0 ? errno : EIO;
      return;
    }
    out_.Write(std::string_view(copy.data(), static_cast<std::size_t>(n)));
    at += static_cast<std::size_t>(n);
  }
  if (existing_ >= 0) ::close(existing_);
  existing_ = -1;
}

void FileUpdate::Write(std::string_view bytes) {
  if (failed_ || bytes.empty()) return;
  if (!diverged_) {
    buffer_.resize(bytes.size());
    const ssize_t got = ReadFull(existing_, buffer_.data(), bytes.size());
    std::size_t matched = 0;
    const std::size_t have = got < 0 ? 0 : static_cast<std::size_t>(got);
    while (matched < have && buffer_[matched] == bytes[matched]) ++matched;
    if (matched == bytes.size()) {
      same_ += matched;
      return;
    }
    Diverge(same_ + matched);
    if (failed_) return;
    bytes.remove_prefix(matched);
  }
  out_.Write(bytes);
}

FileUpdate::Outcome FileUpdate::Finish() {
  if (!failed_ && !diverged_) {
    char extra = 0;
    if (ReadFull(existing_, &extra, 1) == 0) {
      Abandon();
      return Outcome::kUnchanged;
    }
    Diverge(same_);  // the standing file is longer
  }
  if (!failed_ && !out_.Close()) {
    failed_ = true;
    error_ = out_.Error();
  }
  if (!failed_ && !direct_ && ::rename(temp_.c_str(), path_.c_str()) != 0) {
    failed_ = true;
    error_ = errno;
  }
  if (failed_) {
    Abandon();
    ::unlink(direct_ ? path_.c_str() : temp_.c_str());
    return Outcome::kFailed;
  }
  return Outcome::kReplaced;
}

FileUpdate::Outcome UpdateFile(const std::string& path, std::string_view bytes) {
  FileUpdate update(path);
  update.Write(bytes);
  return update.Finish();
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace brevoly::archive
