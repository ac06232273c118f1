// SPDX-License-Identifier: MIT
// The live progress line and the summary line of an archive's conversion.
#include "cli/progress.h"

#include <cstdio>

namespace brevoly {

namespace {

// Formats the figures of an archive run and keeps one terminal line up to date with them. Update
// draws the line, Clear wipes it before other output, and Finish replaces it with the summary.
// They share showing_, which tells whether a line is on screen. None of them takes a lock, so
// callers on several threads must serialise the calls, as cli.cpp does with its mutex.
constexpr auto kInterval = std::chrono::milliseconds(100);

// A duration in whole seconds as "42 s", "3 min 5 s" or "2 h 7 min".
std::string TimeText(double seconds) {
  // Rounds to the nearest second before the unit is chosen, so 59.6 gives "1 min 0 s" and not "60
  // s".
  const auto s = static_cast<unsigned long long>(seconds + 0.5);
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  return std::to_string(s / 3600) + " h " + std::to_string(s / 60 % 60) + " min";
}

std::string OneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

std::string ProgressText(const archive::ArchiveProgress& progress, double seconds) {
  std::string text = std::to_string(progress.Done);
  if (progress.Total != 0) text.append("/").append(std::to_string(progress.Total));
  text += " messages";
  if (seconds > 0) {
    text.append(", ")
        .append(OneDecimal(static_cast<double>(progress.Bytes) / 1e6 / seconds))
        .append(" MB/s");
  }
  if (progress.Total != 0 && progress.Done != 0 && progress.Done <= progress.Total) {
    // Assumes the remaining messages take as long on average as those done: 200 of 1000 after 10 s
    // gives 10 * 800 / 200, so "40 s left".
    const double left = seconds * static_cast<double>(progress.Total - progress.Done) /
                        static_cast<double>(progress.Done);
    text.append(", ").append(TimeText(left)).append(" left");
  }
  return text;
}

std::string SummaryText(const archive::ArchiveResult& result, double seconds) {
  std::string text = std::to_string(result.Messages) +
                     " messages: " + std::to_string(result.Converted) + " converted, " +
                     std::to_string(result.Unchanged) + " unchanged, " +
                     std::to_string(result.Failed) + " failed, " + std::to_string(result.Removed) +
                     " removed, " + OneDecimal(seconds) + " s";
  if (result.Stopped) text += ", stopped";
  return text;
}

// last_ is computed from start_, so start_ must stay declared before it in the class.
ProgressLine::ProgressLine(std::ostream& err, bool shown)
    : err_(err),
      shown_(shown),
      start_(std::chrono::steady_clock::now()),
      last_(start_ - kInterval) {}  // the first figures show at once

double ProgressLine::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void ProgressLine::Update(const archive::ArchiveProgress& progress) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  // A skipped call leaves last_ alone, so frequent calls cannot keep postponing the next redraw.
  if (now - last_ < kInterval) return;
  last_ = now;
  err_ << "\r" << ProgressText(progress, Seconds()) << "\x1b[K";
  err_.flush();
  showing_ = true;
}

void ProgressLine::Clear() {
  if (!showing_) return;
  err_ << "\r\x1b[K";
  err_.flush();
  showing_ = false;
}

void ProgressLine::Finish(const archive::ArchiveResult& result) {
  if (!shown_) return;
  Clear();
  err_ << SummaryText(result, Seconds()) << "\n";
  err_.flush();
}

}  // namespace brevoly
