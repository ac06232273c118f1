// SPDX-License-Identifier: MIT
// Converting many files at once on worker threads, with the order a single converter
// would keep where it matters.
//
// Files in one folder share the body page "本文.htm" and the numbering of the names written
// there, so their conversions run one after the other, in the order given; files in
// different folders are converted side by side. Work on a file that touches no folder (read,
// code conversion, scan, page text) may run ahead of that order on any worker. Results are
// reported one at a time, in the order given.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace brevoly {

// At most this many files per worker are prepared (or being prepared) and not yet converted.
// A worker that prepares ahead sleeps once that many wait and wakes when half of them have
// been taken: a wide window means few wake-ups, each of which can cost a conversion's time.
inline constexpr std::size_t kPreparedPerWorker = 17;

struct BatchSteps {
  // Optional. Work on file i that writes nothing; runs at most once per file, on any
  // worker, before Convert(i), and no more than kPreparedPerWorker x `jobs` files ahead of
  // the conversions.
  std::function<void(std::size_t i)> Prepare;
  // File i's conversion: after every earlier file of the same folder has been converted.
  std::function<void(std::size_t i)> Convert;
  // For i = 0, 1, ... in order, once Convert(i) has returned; one call at a time, on any
  // worker (the calling thread is one of them).
  std::function<void(std::size_t i)> Report;
};

// Runs the steps for files 0 .. folders.size() - 1, file i living in folders[i], on `jobs`
// worker threads, the calling thread among them (1: everything on the calling thread, in
// order). No more workers are started than there are tasks that can run side by side (the
// folders; the files when there is a Prepare step), and a thread that cannot be started
// leaves the work to the workers already running. Exceptions must not leave the steps.
void RunBatch(const std::vector<std::string>& folders, unsigned jobs, const BatchSteps& steps);

// The number of workers when none is asked for: the machine's processor count, at least 1.
unsigned DefaultJobs();

// What tells the folders of two files apart: the folder's device and inode number (so that
// two spellings of one folder, through a link, are one folder), or its path when it cannot
// be looked up. `path` is absolute.
std::string FolderKey(const std::string& path);

}  // namespace brevoly
