// SPDX-License-Identifier: MIT
#include "common/fileio.h"

#include "common/big_buffer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace brevoly {
namespace {

// Output is gathered into blocks of this size before it reaches write().
constexpr std::size_t kOutBufferSize = 64 * 1024;
// A write of at least this size with nothing buffered skips the buffer.
constexpr std::size_t kDirectWriteSize = 8 * 1024;

// Writes all of [data, data + size) to fd, retrying short writes and interruptions.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string ErrorText(const std::string& what, const std::string& path, int err) {
  return what + " \"" + path + "\": " + std::strerror(err);
}

}  // namespace

bool PathExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError(ErrorText("Cannot open file", path, errno));
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    ReserveLarge(text, static_cast<std::size_t>(st.st_size));
  }
  std::vector<char> block(kOutBufferSize);
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw FileError(ErrorText("Cannot read file", path, err));
    }
    text.append(block.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

OutFile::~OutFile() { Close(); }

bool OutFile::Open(const std::string& path, Mode mode) {
  Close();
  failed_ = false;
  error_ = 0;
  buffer_.clear();
  // The file is always created new, so that nothing is written through a link: a hard
  // link elsewhere keeps its content, a symbolic link (even one made a moment ago) makes
  // the creation fail rather than be followed. Replacing removes a file or link of that
  // name first; anything else there (a folder, a device, a FIFO) stays, and the creation
  // fails.
  if (mode == Mode::kReplace) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
      ::unlink(path.c_str());
    }
  }
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd_ < 0) error_ = errno;
  return fd_ >= 0;
}

bool OutFile::OpenNewAt(int dir, const std::string& name) {
  Close();
  failed_ = false;
  error_ = 0;
  buffer_.clear();
  fd_ = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd_ < 0) error_ = errno;
  return fd_ >= 0;
}

bool OutFile::Write(std::string_view bytes) {
  if (fd_ < 0 || failed_) return false;
  // A piece of a few pages goes out as it stands when nothing waits before it: a small
  // file written in one piece is neither copied nor given a buffer.
  if (buffer_.empty() && bytes.size() >= kDirectWriteSize) {
    if (!WriteAll(fd_, bytes.data(), bytes.size())) Fail();
    return !failed_;
  }
  if (buffer_.capacity() < kOutBufferSize) buffer_.reserve(kOutBufferSize);
  if (buffer_.size() + bytes.size() <= kOutBufferSize) {
    buffer_.append(bytes);
    if (buffer_.size() == kOutBufferSize) return Flush();
    return true;
  }
  if (!Flush()) return false;
  if (bytes.size() >= kOutBufferSize) {
    if (!WriteAll(fd_, bytes.data(), bytes.size())) Fail();
    return !failed_;
  }
  buffer_.append(bytes);
  return true;
}

void OutFile::Fail() {
  if (!failed_) error_ = errno;
  failed_ = true;
}

bool OutFile::Flush() {
  if (failed_) return false;
  if (!buffer_.empty()) {
    if (!WriteAll(fd_, buffer_.data(), buffer_.size())) Fail();
    buffer_.clear();
  }
  return !failed_;
}

bool OutFile::Close() {
  if (fd_ < 0) return false;
  if (!failed_) Flush();
  if (::close(fd_) != 0) Fail();
  fd_ = -1;
  buffer_.clear();
  buffer_.shrink_to_fit();
  return !failed_;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  // Only a file system without RENAME_NOREPLACE falls through; a taken name stops here.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // link() never replaces either; the old name goes once the new one stands.
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) == 0) return true;
    ::unlink(to.c_str());
    return false;
  }
  return false;
}

bool CopyFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  // Created new: a name that is taken (a link included) is not written through.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  std::vector<char> block(kOutBufferSize * 2);
  for (;;) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (!WriteAll(out, block.data(), static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  // The permission bits are set last, so a read-only source still copies.
  if (ok && ::fchmod(out, st.st_mode & 07777) != 0) ok = false;
  if (::close(out) != 0) ok = false;
  ::close(in);
  if (!ok) ::unlink(to.c_str());
  return ok;
}

bool RemoveFile(const std::string& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

int CreateFolderNew(const std::string& path) {
  if (path.empty() || ::mkdir(path.c_str(), 0777) != 0) return -1;
  // Opened without following a link: a link put in its place after mkdir is refused.
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  // The folder itself first: its parents usually exist, and only a missing parent
  // (ENOENT) sends the work up the path.
  if (::mkdir(path.c_str(), 0777) != 0) {
    if (errno == ENOENT) {
      const std::size_t slash = path.find_last_not_of('/') == std::string::npos
                                    ? std::string::npos
                                    : path.rfind('/', path.find_last_not_of('/'));
      if (slash == std::string::npos || slash == 0) return false;
      if (!MakeFolders(path.substr(0, slash))) return false;
      if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
    } else if (errno != EEXIST) {
      return false;
    }
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace brevoly
