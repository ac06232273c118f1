// SPDX-License-Identifier: MIT
// The conversion of one message: its page "<name>.htm" and, with attachments, the folder
// "<name>.files" listed at the end of the page, in the output folder.
//
// A message is a file or bytes with a name. Its outputs land in an output folder: by
// default the message file's own folder. The conversion writes no log and prints nothing;
// the caller, who knows the outcome, reports it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace brevoly {

struct PreparedMessage;  // convert/prepare.h
class FolderLock;        // common/folder_lock.h

// The options that change what a conversion writes. Work read ahead with one set of page
// options is used only by a conversion with the same set.
struct PageOptions {
  bool ModeSubject = false;  // name the page after the decoded Subject
  bool ModeLine = false;     // From, To and Date on separate lines
  bool Standard = false;     // the standards reading: a UTF-8 page (convert/standard_conversion.h)

  bool operator==(const PageOptions&) const = default;
};

struct ConvertOptions : PageOptions {
  // Progress of a uuencoded attachment (0-100); optional.
  std::function<void(int percent)> OnProgress;
  // A warning that does not stop the conversion (once per process for each kind);
  // optional.
  std::function<void(const std::string& warning)> OnWarning;
};

// The outcome of a conversion that came to its end (errors that end it early are thrown).
struct ConvertResult {
  bool Ok = false;        // the page was written
  std::string PagePath;   // the final page (empty when none)
  // Why there is no page, when Ok is false: kNoSuchFile, kNotRegularFile or kPageNotCreated.
  std::optional<ConvertError> Failure;
};

// Converts the message file at `path` (made absolute with LongPathName) into its page and
// attachments beside it, or in `outputFolder` when that is given (an existing folder). The
// conversion holds the output folder's lock (FolderLock) from before anything is written
// there until every output has its final place, so conversions into one folder, in one
// process or in several, take turns.
// `prepared`, when given, is the same file read ahead (PrepareMessage); it is used only
// while the file is unchanged and the page options match, and is emptied once used.
// Throws ConvertError (the message cannot be read, the page is cut short by a failed write,
// a uuencoded part without its begin line), before anything is renamed or moved.
ConvertResult ConvertFile(const std::string& path, const ConvertOptions& options,
                          PreparedMessage* prepared = nullptr);
ConvertResult ConvertFile(const std::string& path, const std::string& outputFolder,
                          const ConvertOptions& options, PreparedMessage* prepared = nullptr);
// The same for a path and an output folder (empty: beside the message) already as
// LongPathName gives them, so that a batch resolves each folder once. `heldLock`, when
// given, is the output folder's lock, which the caller holds for the conversion (a batch
// keeps it across the conversions of a run of files into one folder).
ConvertResult ConvertResolvedFile(const std::string& path, const std::string& outputFolder,
                                  const ConvertOptions& options, PreparedMessage* prepared,
                                  const FolderLock* heldLock = nullptr);

// Converts a message given as its bytes into `outputFolder` (an existing folder), as a file
// called `name` would be converted there: `name` gives the title and page name when the
// message has no Subject to use, and a ".txt" ending reads the bytes as a body without
// header. Throws as ConvertFile does.
ConvertResult ConvertBytes(std::string bytes, std::string_view name,
                           const std::string& outputFolder, const ConvertOptions& options);

}  // namespace brevoly
