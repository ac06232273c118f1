// SPDX-License-Identifier: MIT
#include "common/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace brevoly {

FolderLock::FolderLock(const std::string& folder) {
  fd_ = ::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  for (;;) {
    if (::flock(fd_, LOCK_EX) == 0) {
      held_ = true;
      return;
    }
    if (errno != EINTR) break;
  }
  refused_ = true;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor lets go of the lock
}

}  // namespace brevoly
