// SPDX-License-Identifier: MIT
// The message scanner: one pass over the lines list that yields the body text, the four
// header values and the attachment table.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "scan/lines.h"

namespace brevoly {

// How an attachment part's body lines are decoded.
enum AttachKind { akBase64 = 0, akUUEncode = 1, akAsIs = 2, akHtmlText = 3 };

// One attachment table entry. `Name` may be empty (such entries write no file);
// "(HTML TEXT)" marks a quoted-printable part; `StartLine` is a 0-based line index from
// which the part's header lines run up to the next empty line.
struct AttachEntry {
  std::string Name;
  std::size_t StartLine = 0;
  AttachKind Kind = akAsIs;
};

using AttachTable = std::vector<AttachEntry>;

// What one scan yields. All text is Shift_JIS.
struct ScanResult {
  // The body text. When the scan leaves the body where it stands (BodyPlace::kInLines),
  // the body is BodyText, then BodyRun, then BodyTail (see Body()).
  std::string BodyText;
  // Consecutive lines of the body with their CR LF, read where the lines list holds them:
  // valid only while the lines list is, unchanged and not moved from.
  std::string_view BodyRun;
  std::string BodyTail;
  std::string MailSubject;
  std::string MailFrom;
  std::string MailTo;
  std::string MailDate;
  AttachTable Attachments;

  // The body in its three pieces, each ending right after an LF but the last one that is
  // not empty.
  std::array<std::string_view, 3> Body() const { return {BodyText, BodyRun, BodyTail}; }
  std::size_t BodySize() const { return BodyText.size() + BodyRun.size() + BodyTail.size(); }
  // The body whole in BodyText, BodyRun and BodyTail emptied.
  void TakeBodyWhole();
  // Lets go of the body.
  void DropBody();
};

// Where the scan puts the body text.
enum class BodyPlace {
  kCopied,   // all of it in BodyText
  kInLines,  // a long run of it left in the lines list, as BodyRun (no copy of a large body)
};

// Scans the lines (Shift_JIS, ending with an empty line and "."). The one change made to
// `lines`: the MIME preamble line is replaced by an empty line.
ScanResult ScanMessage(LinesList& lines, BodyPlace bodyPlace = BodyPlace::kCopied);

// The characters between the first two double quotes; empty with fewer than two.
std::string QuotedValue(std::string_view text);

// The boundary of a multipart content-type value: the first quoted value, else everything
// after "boundary=" (any case); empty when neither.
std::string BoundaryValue(std::string_view text);

}  // namespace brevoly
