// SPDX-License-Identifier: MIT
// Pieces of the message scanner that its tests look at on their own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brevoly {

// The row (1 to 12) of the header classification table that a line holding ": " falls
// under; the first row that matches applies:
//   1 "Content-Type: MultiPart/"   2 "Content-Type: text/plain;"   3 "Content-Type: text/html;"
//   4 "Content-Transfer-Encoding: quoted-printable"   5 "...: base64"   6 "...: X-uuencode"
//   7 "Content-Type: application/mac-binhex40"   8 "Content-Type: application/"
//   9 "Content-Disposition: "   (all contained, in any case, by PosNoCase)
//  10 begins with "Content-Description: " in any case
//  11 contains "Content-Type: image/" as written   12 anything else.
// `scratch` is working storage, reused between calls.
int ClassificationRow(std::string_view line, std::vector<std::size_t>& scratch);

// Three marks of a line, found in one pass: whether it holds ": " (a header line),
// whether it holds "=?", without which no part of it can hold an encoded word, and
// whether it holds "--", without which it cannot hold a boundary.
struct LineMarks {
  bool colonBlank = false;
  bool encodedWord = false;
  bool dashDash = false;
};
// The scanner's search for them (its own copy stays inside the scanner, where it is
// compiled for its one caller).
// With `encodedWord` false, "=?" is not looked for (encodedWord is left false).
LineMarks FindLineMarks(std::string_view line, bool encodedWord = true);

// Keeps the boundary of a multipart content-type value up to date while the value grows
// line by line, at a cost proportional to the text added rather than to the whole value.

// After every Update(text, boundary), `boundary` equals "--" + BoundaryValue(text) when
// that value is not empty, and is empty otherwise. Between two updates `text` may only
// have grown at its end; Reset() starts over for a value that is taken anew.
//
// BoundaryValue takes the first double-quoted string, and when that is missing or empty,
// everything after the first "boundary=" (any letter case, only where a Shift_JIS character
// begins, nothing after a NUL byte). Both searches only ever move forward: the first two
// quotes and the first "boundary=" of a text stay where they are when text is appended.
class BoundaryTracker {
 public:
  void Reset() { *this = BoundaryTracker(); }
  void Update(std::string_view text, std::string& boundary);

 private:
  static constexpr std::size_t kNone = std::string_view::npos;
  enum class Source { kNothing, kQuoted, kKey };

  std::size_t seen_ = 0;        // text length at the last update
  std::size_t quote1_ = kNone;  // first double quote
  std::size_t quote2_ = kNone;  // second double quote
  std::size_t keyScan_ = 0;     // next character start at which "boundary=" is tried
  std::size_t key_ = kNone;     // position of the first "boundary="
  bool keyStopped_ = false;     // a NUL byte ended the search
  Source source_ = Source::kNothing;
};

}  // namespace brevoly
