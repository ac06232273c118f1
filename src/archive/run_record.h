// SPDX-License-Identifier: MIT
// The record of the last complete run over an archive file: the file's stamp, the state's
// stamp, and what each message became. A later run over the same file, unchanged, answers
// from the record without reading the archive (every page it names must still stand).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"

namespace brevoly::archive {

// The record's file in an archive's output folder.
inline constexpr const char* kRunRecordName = ".brevoly-archive-run";

struct RunRecord {
  std::string ArchiveStamp;  // of the archive file when the run began and ended
  std::string StateStamp;    // of the state file the run left
  std::uint64_t Removed = 0;
  std::vector<std::pair<std::string, std::string>> Pages;  // place, page name, in order
};

// Identifies a file's content for as long as it is not written to: device, inode, size,
// modification and change times. Empty when there is no regular file.
std::string FileStampText(const std::string& path);

// Writes the record into the output folder `folder`, atomically; false when it cannot be.
bool SaveRunRecord(const std::string& folder, const RunRecord& record);

// The result of the run over the archive whose stamp is `archiveStamp`, answered from the
// record in `folder` (reporting each message as unchanged), when the record stands for
// that stamp and for the state as it is, and every page it names stands; none otherwise.
// The caller holds the output folder's lock.
std::optional<ArchiveResult> AnswerFromRunRecord(const std::string& folder,
                                                 const std::string& archiveStamp,
                                                 const ArchiveOptions& options);

}  // namespace brevoly::archive
