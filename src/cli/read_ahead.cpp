// SPDX-License-Identifier: MIT
#include "cli/read_ahead.h"

#include <exception>
#include <utility>

namespace brevoly {

// Reads messages ahead into one slot per file and hands each used slot back to the thread that
// filled it. Converted queues the slot in that thread's share, and the thread empties its share at
// its next Prepare or Converted. Prepare for a file must be over before Converted for it starts,
// since the slot and preparedBy_ are accessed without the lock.
void ReadAheadPool::Prepare(std::size_t i, const std::string& path, const PageOptions& options) {
  LetGoOfOwnShare();
  preparedBy_[i] = std::this_thread::get_id();
  try {
    PrepareMessage(path, options, prepared_[i]);
  } catch (const std::exception&) {
    // Nothing is prepared: the conversion meets the same trouble in its place.
    LetGo(prepared_[i]);
  }
}

void ReadAheadPool::Converted(std::size_t i) {
  std::vector<std::size_t> overflow;
  if (preparedBy_[i] == std::thread::id()) {
    overflow.push_back(i);  // never read ahead
  } else {
    const std::lock_guard lock(mutex_);
    std::vector<std::size_t>& share = shares_[preparedBy_[i]];
    share.push_back(i);
    // Past the limit the whole share is taken, not just the excess, and this thread frees it after
    // the lock is released.
    if (share.size() > shareLimit_) overflow.swap(share);
  }
  for (const std::size_t done : overflow) LetGo(prepared_[done]);
  LetGoOfOwnShare();
}

bool ReadAheadPool::Holds(std::size_t i) const {
  const PreparedMessage& p = prepared_[i];
  // Capacity is tested because a cleared buffer still keeps its memory; an empty string may have a
  // built-in capacity, hence the comparison.
  return !p.Path.empty() || p.Lines.TextBytes() != 0 ||
         p.PageText.capacity() > std::string().capacity() ||
         p.Scan.Attachments.capacity() != 0 || p.Standard.has_value();
}

void ReadAheadPool::LetGoOfOwnShare() {
  std::vector<std::size_t> mine;
  {
    const std::lock_guard lock(mutex_);
    if (auto it = shares_.find(std::this_thread::get_id()); it != shares_.end()) {
      mine.swap(it->second);
    }
  }
  for (const std::size_t done : mine) LetGo(prepared_[done]);
}

}  // namespace brevoly
