// SPDX-License-Identifier: MIT
// The work a batch reads ahead, and when its memory is let go of.
//
// Memory given back by another thread than the one that took it makes the two wait on
// each other's allocator (thousands of sleeps in a batch of small files), so the work read
// ahead for a file is let go of by the thread that read it: once the file is converted, its
// work waits in that thread's share until the thread takes its next step (reads ahead or
// converts). A thread that has stopped taking steps would keep its share for good, so a
// share that grows past a limit is let go of by whichever thread sees it.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "convert/convert.h"
#include "convert/prepare.h"

namespace brevoly {

class ReadAheadPool {
 public:
  // The share of converted files a thread may leave unreleased.
  static constexpr std::size_t kShareLimit = 64;

  explicit ReadAheadPool(std::size_t files, std::size_t shareLimit = kShareLimit)
      : prepared_(files), preparedBy_(files), shareLimit_(shareLimit) {}

  // Reads file i at `path` ahead with `options` on the calling thread, after letting go of
  // the calling thread's share. A file that cannot be read ahead is left to its
  // conversion.
  void Prepare(std::size_t i, const std::string& path, const PageOptions& options);

  // The work read ahead for file i, for its conversion.
  PreparedMessage* For(std::size_t i) { return &prepared_[i]; }

  // File i has been converted (on the calling thread): its work joins its reader's share,
  // and the calling thread lets go of its own share.
  void Converted(std::size_t i);

  // True while file i's work holds memory (for tests).
  bool Holds(std::size_t i) const;

 private:
  void LetGoOfOwnShare();

  std::vector<PreparedMessage> prepared_;
  std::vector<std::thread::id> preparedBy_;
  const std::size_t shareLimit_;
  std::mutex mutex_;
  std::unordered_map<std::thread::id, std::vector<std::size_t>> shares_;
};

}  // namespace brevoly
