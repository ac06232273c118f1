// SPDX-License-Identifier: MIT
// The final page of a message with attachments: the body page through the line that closes
// its body block, then the list of the files in "<page>.files".
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fileio.h"
#include "render/page_marks.h"

namespace brevoly {

// The final page: the body page's lines through the line that closes the body block, then
// the attachment list for `entries` (names in the "<page>.files" folder) and the closing
// lines. Every line ends in CR LF.
std::string FinalPageText(std::string_view bodyPage, const std::string& pageName,
                          const std::vector<std::string>& entries);

// The attachment list and the closing lines that end the final page.
std::string AttachmentListText(const std::string& pageName,
                               const std::vector<std::string>& entries);

// The part of the final page before the attachment list, made from a body page read in
// pieces of any size: the same bytes as FinalPageText gives for the whole page, while only
// a few bytes of a line are held back at a time.
class BodyBlockCopy {
 public:
  using Sink = std::function<void(std::string_view)>;
  // Takes the next piece of the body page and hands what goes to the final page to `out`;
  // false once the line that closes the body block has been copied (nothing more is read).
  bool Add(std::string_view piece, const Sink& out);
  // The body page has ended: its last line, when it has no line end, is closed.
  void Finish(const Sink& out);

 private:
  // The longest text searched for at a '<'.
  static constexpr std::size_t kLongestMark = page_marks::kLongestLabel;
  static_assert(page_marks::kBlockEnd.size() <= kLongestMark);
  std::size_t ScanMarks(std::string_view bytes, std::size_t pos, std::size_t limit, bool more);
  void ScanSegment(std::string_view segment, bool more);
  bool EndLine(const Sink& out);

  bool done_ = false;
  bool headerBlock_ = false;
  bool afterCr_ = false;   // the last piece ended in CR
  bool lineOpen_ = false;  // bytes of the current line have been copied
  bool label_ = false;     // marks of the current line so far
  bool preEnd_ = false;
  // The current line's bytes from the first character start still undecided.
  std::string carry_;
};

// Copies the body page open at `in` through the line that closes the body block into
// `page`, a piece at a time; false when a read failed (what was copied is then
// incomplete).
bool CopyBodyBlock(int in, OutFile& page);

}  // namespace brevoly
