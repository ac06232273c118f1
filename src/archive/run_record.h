// SPDX-License-Identifier: MIT
// The record of the last complete run over an archive file: what each message became, the
// file's stamp and the state's stamp. A later run over the same file, unchanged, answers
// from the record without reading the archive (every page it names must still stand).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "archive/archive.h"
#include "archive/files.h"

namespace brevoly::archive {

// The record's file in an archive's output folder.
inline constexpr const char* kRunRecordName = ".brevoly-archive-run";

// Identifies a file's content for as long as it is not written to: device, inode, size,
// modification and change times. Empty when there is no regular file.
std::string FileStampText(const std::string& path);

// The record of a run, written as the run reports its messages (never held whole: 10^5
// messages would cost megabytes) and put in place only when the run ends complete.
class RunRecordWriter {
 public:
  RunRecordWriter(std::string folder, std::string archiveStamp);

  // A message that became `page` (a file name in the folder); a failed one spoils the record.
  void Add(const std::string& place, const std::string& page, bool ok);

  // Puts the record in place (atomically) when every message was added and ok; otherwise
  // the record that stood stays as it was (it stands for another stamp of the file).
  void Finish(std::uint64_t removed);

 private:
  std::string folder_;
  std::string archiveStamp_;
  std::unique_ptr<FileUpdate> file_;
  bool spoiled_ = false;
};

// The result of the run over the archive whose stamp is `archiveStamp`, answered from the
// record in `folder` (reporting each message as unchanged), when the record stands for
// that stamp and for the state as it is, and every page it names stands; none otherwise.
// The caller holds the output folder's lock.
std::optional<ArchiveResult> AnswerFromRunRecord(const std::string& folder,
                                                 const std::string& archiveStamp,
                                                 const ArchiveOptions& options);

}  // namespace brevoly::archive
