// SPDX-License-Identifier: MIT
// The live progress line and the summary line of an archive's conversion, written on a
// terminal's standard error.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

#include "archive/archive.h"

namespace brevoly {

// "1234/10000 messages, 12.3 MB/s, 5 s left" after `seconds` of work (no time left while
// the total is unknown or nothing is done yet; no rate before any time has passed).
std::string ProgressText(const archive::ArchiveProgress& progress, double seconds);

// "10000 messages: 9990 converted, 10 unchanged, 0 failed, 0 removed, 1.2 s" (", stopped"
// added when the run was stopped early).
std::string SummaryText(const archive::ArchiveResult& result, double seconds);

// A progress line rewritten in place ("\r", then the text, then the rest of the line
// erased), at most ten times a second; nothing at all when not `shown`.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool shown);
  // Rewrites the line when a tenth of a second has passed since the last time.
  void Update(const archive::ArchiveProgress& progress);
  // Erases the line, so that another line can be printed in its place.
  void Clear();
  // Erases the line and prints the summary on a line of its own.
  void Finish(const archive::ArchiveResult& result);

 private:
  double Seconds() const;

  std::ostream& err_;
  bool shown_;
  bool showing_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace brevoly
