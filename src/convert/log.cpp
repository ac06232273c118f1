// SPDX-License-Identifier: MIT
// Writing the log line.

#include "convert/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

namespace brevoly {

// The line is written over the old one and the file cut to its length, rather than
// truncated first: both lines are four bytes, and a file system that flushes a file
// truncated to nothing on close (ext4) would otherwise make every conversion of a batch
// wait for the disk.
void WriteLogFile(const std::string& logPath, bool ok) {
  if (logPath.empty()) return;
  const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return;
  const std::string_view line = ok ? "OK\r\n" : "NG\r\n";
  if (::pwrite(fd, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size())) {
    if (::ftruncate(fd, static_cast<off_t>(line.size())) != 0) {
      // Nothing is reported for the log.
    }
  }
  ::close(fd);
}

}  // namespace brevoly
