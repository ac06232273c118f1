// SPDX-License-Identifier: MIT
// The state of an archive's output folder: for every message that has a page there, its
// identity, the digest of the bytes its page was made from, its page name, its date and
// what the index pages show of it, so that a later run converts only what is new or
// changed and every message keeps its name.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "archive/summary.h"

namespace brevoly::archive {

// One message of the archive: what the state keeps of it, and what a run learns of it.
struct Entry {
  Digest Identity;
  std::uint32_t Occurrence = 0;  // among earlier messages of the same identity in the archive
  Digest Bytes;                  // of the bytes its page was made from
  std::string Name;              // its page is "<Name>.htm", its files "<Name>.files/"
  MailDate Date;
  std::string Subject;
  std::string From;
  std::uint64_t Id = 0;
  std::vector<std::uint64_t> Parents;
  std::uint64_t Links = 0;  // a digest of the navigation its page was written with

  // What this run learns (never saved).
  bool InState = false;  // read from the state
  bool Present = false;  // in the archive now
  bool Written = false;  // its page stands for its present bytes after this run
  Digest NewBytes;       // of the bytes in the archive now
  std::uint64_t Position = 0;
  std::uint64_t Size = 0;
};

// The index pages of each view written by the last run (so that pages no longer needed go).
struct IndexPageCounts {
  std::size_t ByDate = 0;
  std::size_t ByThread = 0;
  std::size_t BySender = 0;
};

// The entries of an archive, in a deque: no copy of them all while they grow.
using Entries = std::deque<Entry>;

// What the state holds besides its entries.
struct State {
  IndexPageCounts Pages;
  std::uint64_t IndexKey = 0;  // what the index pages show (IndexKey); 0: not known
};

// Reads the state file at `path`, a line at a time, handing each entry to `take`; a missing
// or unreadable file, or one not in this form, gives an empty state, and a line that
// cannot be read is passed over.
State LoadState(const std::string& path, const std::function<void(Entry&)>& take);

// Writes the state (the entries with InState) to `path` when it differs from what stands
// there, atomically; false when it cannot be written.
bool SaveState(const std::string& path, const Entries& entries, const IndexPageCounts& pages,
               std::uint64_t indexKey);

}  // namespace brevoly::archive
