// SPDX-License-Identifier: MIT
// Threads of an archive's messages by their Message-IDs, In-Reply-To and References.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brevoly::archive {

struct ThreadItem {
  std::uint64_t Id = 0;                    // IdKey of its Message-ID; 0: none
  std::span<const std::uint64_t> Parents;  // IdKeys it answers, nearest first (not owned)
  std::int64_t Date = 0;                   // sort key (seconds)
  std::uint64_t Position = 0;              // tie-break
};

struct ThreadRow {
  std::size_t Item = 0;
  std::size_t Depth = 0;  // 0 for a thread's first message
};

// Every item once, thread by thread: a message hangs under the nearest message it answers
// that is among the items (a reply whose parents are all missing starts its own thread);
// the first of several messages with one Message-ID owns it (the others are answered by
// nobody); a loop of answers is cut at its earliest message. Threads and the answers to a
// message come in the order of their dates, ties by position. Linear but for the sorting.
std::vector<ThreadRow> BuildThreads(const std::vector<ThreadItem>& items);

}  // namespace brevoly::archive
