// SPDX-License-Identifier: MIT
// Converting a mail archive into a browsable archive: one page per message (the standards
// reading), index pages by date, by thread and by sender, and a state file that keeps every
// message's page name from run to run, so that a later run converts only what is new or
// changed and rewrites only the files whose content changes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archive/source.h"

namespace brevoly::archive {

// One message's outcome, reported in archive order.
struct MessageReport {
  std::string Place;     // SourceMessage::Place
  bool Ok = false;
  bool Converted = false;  // its page was written in this run (false: unchanged, or failed)
  std::string PagePath;    // its page (when Ok)
  std::string Reason;      // why not (when !Ok)
};

struct ArchiveProgress {
  std::uint64_t Done = 0;   // messages dealt with
  std::uint64_t Total = 0;  // messages in the archive (0 while not yet known)
  std::uint64_t Bytes = 0;  // bytes of the messages dealt with
};

struct ArchiveOptions {
  bool ModeSubject = false;  // page names from the Subject instead of numbers
  unsigned Jobs = 1;         // messages converted side by side
  bool Prune = false;        // the pages of messages gone from the archive are removed
  // The folder the output folder goes into ("-o DIR"); empty: beside the archive.
  std::string OutputParent;
  std::function<void(const MessageReport&)> OnMessage;     // optional
  std::function<void(const ArchiveProgress&)> OnProgress;  // optional; often, cheaply
  std::function<bool()> StopRequested;  // optional; asked between two messages
};

struct ArchiveResult {
  std::string OutputFolder;
  std::uint64_t Messages = 0;   // in the archive
  std::uint64_t Converted = 0;  // pages written in this run
  std::uint64_t Unchanged = 0;  // messages whose page stood as it was
  std::uint64_t Failed = 0;     // messages that could not be read or converted
  std::uint64_t Removed = 0;    // messages gone from the archive since the last run
  bool Stopped = false;         // StopRequested ended the run early (a later run completes it)
};

// The output folder of the archive at `path`: "X.html" beside it for an archive "X.mbox"
// or a folder "X", or inside `outputParent` when that is given.
std::string ArchiveOutputFolder(const std::string& path, const std::string& outputParent);

// Converts the archive at `path` (of kind `kind`, not kMessage) into its output folder,
// made when missing and held under its folder lock for the whole run. Throws ConvertError
// when the archive cannot be opened or the output folder cannot be made, locked or written.
ArchiveResult ConvertArchive(const std::string& path, InputKind kind,
                             const ArchiveOptions& options);

}  // namespace brevoly::archive
