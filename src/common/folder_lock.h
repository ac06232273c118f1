// SPDX-License-Identifier: MIT
// An exclusive lock on a folder, held by one conversion at a time.
//
// Conversions that write into one folder share the body page's working name "本文.htm" and
// the numbering of the names there, so two of them must not overlap, whether they run in
// one process or in two. The lock is flock() on a descriptor of the folder: advisory, held
// until the object goes, and taken again by each conversion (each opens the folder itself,
// so two threads of one process exclude each other too).
#pragma once

#include <string>

namespace brevoly {

class FolderLock {
 public:
  // Waits for the lock on `folder`. A folder that cannot be opened is not locked (what is
  // written there then fails on its own); a file system that refuses locks is not either,
  // and Refused() says so.
  explicit FolderLock(const std::string& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool Held() const { return fd_ >= 0 && held_; }
  // The file system does not take locks (ENOLCK, EOPNOTSUPP, ENOSYS, ...).
  bool Refused() const { return refused_; }

 private:
  int fd_ = -1;
  bool held_ = false;
  bool refused_ = false;
};

}  // namespace brevoly
