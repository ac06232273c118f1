// SPDX-License-Identifier: MIT
// The message scanner: one pass over the lines list that yields the body text, the four
// header values and the attachment table.
#pragma once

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
  std::string BodyText;
  std::string MailSubject;
  std::string MailFrom;
  std::string MailTo;
  std::string MailDate;
  AttachTable Attachments;
};

// Scans the lines (Shift_JIS, ending with an empty line and "."). The one change made to
// `lines`: the MIME preamble line is replaced by an empty line.
ScanResult ScanMessage(LinesList& lines);

// The characters between the first two double quotes; empty with fewer than two.
std::string QuotedValue(std::string_view text);

// The boundary of a multipart content-type value: the first quoted value, else everything
// after "boundary=" (any case); empty when neither.
std::string BoundaryValue(std::string_view text);

}  // namespace brevoly
