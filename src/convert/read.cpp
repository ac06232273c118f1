// SPDX-License-Identifier: MIT
// Reading a message file whole, and what identifies its content.

#include "convert/read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/big_buffer.h"
#include "common/error.h"
#include "common/sjis.h"

namespace brevoly {

namespace {

// `path` through realpath: links, "." and ".." resolved; empty when it cannot be (a part
// missing or unreadable).
std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::string();
  std::string out(real);
  std::free(real);
  return out;
}

}  // namespace

std::string LongPathName(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  std::string whole = absolute.string();
  while (whole.size() > 1 && whole.back() == '/') whole.pop_back();
  if (whole == "/") return whole;

  // The folder part as the kernel resolves it; the final component as given (a final "."
  // or ".." names a folder, which then resolves whole).
  const std::size_t slash = whole.rfind('/');
  if (slash != std::string::npos) {  // (not so only when the current folder is gone)
    const std::string name = whole.substr(slash + 1);
    if (name == "." || name == "..") {
      std::string real = RealPath(whole);
      if (!real.empty()) return real;
    } else {
      const std::string folder = RealPath(slash == 0 ? std::string("/") : whole.substr(0, slash));
      if (!folder.empty()) return (folder == "/" ? folder : folder + "/") + name;
    }
  }

  // A folder part that does not exist: "." and ".." taken lexically.
  std::string normal = absolute.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

FileStamp StampOf(const struct stat& st) {
  FileStamp s;
  s.Regular = S_ISREG(st.st_mode);
  s.Device = st.st_dev;
  s.Inode = st.st_ino;
  s.Size = static_cast<std::uint64_t>(st.st_size);
  s.ModifiedNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  s.ChangedNs = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
  return s;
}

FileStamp StampOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return FileStamp();
  return StampOf(st);
}

namespace {

// Messages of at least this size have the pages of their buffer had at once.
constexpr std::size_t kFaultInBytes = std::size_t{1} << 20;

}  // namespace

std::string ReadMessage(int fd, const std::string& path, const struct stat& st,
                        TextSurvey& survey) {
  constexpr std::size_t kReadStep = 1 << 20;
  std::string text;
  if (st.st_size > 0) {
    const auto size = static_cast<std::size_t>(st.st_size);
    ReserveLarge(text, size + 8);
    // The whole message is about to be written there: its pages are had at once.
    if (size >= kFaultInBytes) FaultInPages(text.data(), size);
  }
  char chunk[1 << 16];
  for (;;) {
    // Read straight into the string while it has room, through the chunk otherwise. The
    // string grows a step at a time, so the bytes that growing zeroes are still in the
    // cache when the read fills them.
    if (text.capacity() - text.size() >= sizeof chunk / 4) {
      const std::size_t old = text.size();
      const std::size_t room = std::min(text.capacity() - old, kReadStep);
      text.resize(old + room);
      const ssize_t n = ::read(fd, text.data() + old, room);
      if (n < 0 && errno == EINTR) {
        text.resize(old);
        continue;
      }
      if (n < 0) throw ConvertError(ErrorKind::kCannotRead, path, std::strerror(errno));
      text.resize(old + static_cast<std::size_t>(n));
      if (n == 0) break;
      survey.Add(std::string_view(text).substr(old));
      // Short of what was asked with every byte the file had when it was opened: the end
      // (no further read to learn so).
      if (static_cast<std::size_t>(n) < room && st.st_size > 0 &&
          text.size() == static_cast<std::size_t>(st.st_size)) {
        break;
      }
    } else {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw ConvertError(ErrorKind::kCannotRead, path, std::strerror(errno));
      if (n == 0) break;
      text.append(chunk, static_cast<std::size_t>(n));
      survey.Add(std::string_view(chunk, static_cast<std::size_t>(n)));
      if (static_cast<std::size_t>(n) < sizeof chunk && st.st_size > 0 &&
          text.size() == static_cast<std::size_t>(st.st_size)) {
        break;  // as above
      }
    }
  }
  return text;
}

std::string ReadMessageFile(const std::string& path, TextSurvey& survey,
                            std::optional<std::uint64_t> size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ConvertError(ErrorKind::kCannotOpen, path, std::strerror(errno));
  // (The size only sizes the buffer and tells the last read: a file that is not that size
  // by now is read to its end all the same.)
  struct stat st {};
  if (size) {
    st.st_size = static_cast<off_t>(*size);
  } else if (::fstat(fd, &st) != 0) {
    st.st_size = 0;
  }
  try {
    std::string text = ReadMessage(fd, path, st, survey);
    ::close(fd);
    return text;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

bool IsTxtFile(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  return dot != std::string_view::npos && AsciiLower(fileName.substr(dot)) == ".txt";
}

}  // namespace brevoly
