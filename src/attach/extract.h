// SPDX-License-Identifier: MIT
// Attachment extraction: writes one attachment table entry as a decoded file.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include "attach/uucode.h"
#include "common/fileio.h"
#include "scan/lines.h"
#include "scan/scanner.h"

namespace brevoly {

// The names given to the attachments of one conversion. A taken name (any directory entry)
// gets the first free number 1..999 in front. The search for a name goes on from where the
// last one for that name in that folder stopped (the numbers before it were all taken, and
// only this conversion writes in the folder while it runs), so many parts of one name cost
// a few existence tests each instead of one for every number given before.
class AttachmentNames {
 public:
  using ExistsTest = std::function<bool(const std::string&)>;
  AttachmentNames();
  // `exists` stands in for the test of a directory entry (tests count the calls).
  explicit AttachmentNames(ExistsTest exists);

  // folder + name, or the first free of folder + "1" + name ... folder + "999" + name;
  // empty when all are taken.
  std::string FreePath(const std::string& folder, const std::string& name);

  // The attachments are written into the folder open as `dir` (at `path`, ending in "/")
  // under the names they are given in the folder the names are judged in. That folder
  // holds only this conversion's attachments: a name taken there counts as taken, found
  // when the file cannot be created new, so the names come out as if every attachment had
  // been written where its name was judged.
  void WriteInto(int dir, const std::string& path);
  bool WritesElsewhere() const { return into_ >= 0; }
  // The path in the folder written into of the attachment named `entry`.
  std::string WrittenPath(const std::string& entry) const { return intoPath_ + entry; }
  // FreePath, with the file created new (`file` opened) in the folder written into under
  // the name found. The path in `folder` (the file is not open when it could not be
  // created), or empty when every name is taken.
  std::string CreateNew(const std::string& folder, const std::string& name, OutFile& file);
  // The last CreateNew found a free name but could not create the file.
  bool CreateFailed() const { return createFailed_; }

 private:
  ExistsTest exists_;
  int into_ = -1;
  bool createFailed_ = false;
  std::string intoPath_;
  // folder + name -> the number its next search starts from (1000: all taken); a name not
  // here starts from the name itself. The number found free is searched again next time,
  // so that one whose file could not be written is given again, as a search from the start
  // would.
  std::unordered_map<std::string, int> next_;
};

// Writes the part that `entry` describes into `folder` (a path ending in "/"), decoded by
// its kind, under the entry's name made safe for the disk (numbered 1..999 in front when
// the name is taken). Returns the full path written, or an empty string when no file was
// written (an entry without a name, no free name, a file that cannot be created). A file
// that cannot be written whole is removed and ConvertError (kCannotWriteAttachment, the
// file and the system's text) thrown; EUUError from the uudecoder passes through, after the
// file and the temporary copy of the part's lines are removed. The attachments of one
// conversion share `names` (without it, the part is named on its own).
std::string ExtractAttachment(const AttachEntry& entry, const std::string& folder,
                              const LinesList& lines, TUUCode& uuCode,
                              AttachmentNames* names = nullptr);

// The first folder + "tmppm" + N + extension (N = 1..9999) that does not exist; empty when
// all are taken.
std::string FreeTempName(const std::string& folder, const std::string& extension);

}  // namespace brevoly
