// SPDX-License-Identifier: MIT
// The final page of a message with attachments, built whole or copied from the body page
// a piece at a time.

#include "convert/final_page.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/big_buffer.h"
#include "common/names.h"
#include "common/sjis.h"
#include "common/text.h"
#include "render/links.h"

namespace brevoly {
namespace {

// The body page is copied into the final page in pieces of this size.
constexpr std::size_t kCopyPieceBytes = std::size_t{1} << 20;

// What one line of the body page holds, found only where a Shift_JIS character begins.
struct LineMarks {
  bool label = false;    // one of the three header labels
  bool pre_end = false;  // page_marks::kBlockEnd in any letter case
};

LineMarks MarkLine(std::string_view line) {
  LineMarks marks;
  const char* const data = line.data();
  const std::size_t size = line.size();
  for (std::size_t pos = 0; pos < size;) {
    const void* hit = std::memchr(data + pos, '<', size - pos);
    if (hit == nullptr) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    pos = at + 1;
    // Reading the line character by character, a byte after a lead byte belongs to it, so
    // a "<" begins a character unless an odd run of lead bytes stands right before it
    // (every byte before such a run ends a character). The runs lie between the "<"s.
    std::size_t run = 0;
    while (run < at && IsLeadByte(static_cast<unsigned char>(data[at - 1 - run]))) ++run;
    if (run % 2 != 0) continue;
    const std::string_view rest = line.substr(at);
    if (page_marks::StartsWithLabel(rest)) marks.label = true;
    if (StartsWithNoCase(rest, page_marks::kBlockEnd)) marks.pre_end = true;
  }
  return marks;
}

// The line ends of a text in order: CR LF, a lone CR or a lone LF. Each kind of byte is
// searched for once over the text, whatever mix of line ends it holds.
class LineEndFinder {
 public:
  explicit LineEndFinder(std::string_view text) : text_(text) {}
  // The position of the first CR or LF at or after `from`; the text's size without one.
  std::size_t Next(std::size_t from) {
    return std::min(Find(from, '\r', cr_), Find(from, '\n', lf_));
  }

 private:
  std::size_t Find(std::size_t from, char c, std::size_t& cached) {
    if (cached != kUnknown && cached >= from) return cached;
    const void* hit =
        from < text_.size() ? std::memchr(text_.data() + from, c, text_.size() - from) : nullptr;
    cached = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data())
                 : text_.size();
    return cached;
  }

  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
  std::string_view text_;
  std::size_t cr_ = kUnknown;
  std::size_t lf_ = kUnknown;
};

}  // namespace

std::string FinalPageText(std::string_view bodyPage, const std::string& pageName,
                          const std::vector<std::string>& entries) {
  std::string out;
  ReserveLarge(out, bodyPage.size() + 256 * (entries.size() + 1));

  // The body page through the line that closes the body block: a header block's closing
  // line only clears the flag that its labels set.
  bool headerBlock = false;
  const std::size_t size = bodyPage.size();
  LineEndFinder lineEnds(bodyPage);
  std::size_t start = 0;
  while (start < size) {
    const std::size_t end = lineEnds.Next(start);
    const std::string_view line = bodyPage.substr(start, end - start);
    out.append(line);
    out.append("\r\n");
    const LineMarks marks = MarkLine(line);
    if (marks.label) headerBlock = true;
    if (marks.pre_end) {
      if (!headerBlock) break;
      headerBlock = false;
    }
    if (end >= size) break;
    start = end + ((bodyPage[end] == '\r' && end + 1 < size && bodyPage[end + 1] == '\n') ? 2 : 1);
  }

  out.append(AttachmentListText(pageName, entries));
  return out;
}

std::string AttachmentListText(const std::string& pageName,
                               const std::vector<std::string>& entries) {
  std::string out;
  out.append("<HR>\r\n");
  out.append(page_marks::kAttachmentHeading);
  out.append("\r\n");
  for (const std::string& entry : entries) {
    out.append("<A HREF=\"");
    out.append(PercentEncodePath(pageName + ".files/" + entry));
    out.append("\">");
    out.append(Utf8ToCp932Html(html(entry)));
    out.append("</A><BR>\r\n");
  }
  out.append("<HR>\r\n</BODY>\r\n</HTML>\r\n");
  return out;
}

std::size_t BodyBlockCopy::ScanMarks(std::string_view bytes, std::size_t pos, std::size_t limit,
                                     bool more) {
  while (pos < limit) {
    const auto c = static_cast<unsigned char>(bytes[pos]);
    if (c == '<') {
      const std::string_view rest = bytes.substr(pos);
      // Undecided until the longest text searched for is in view or the line has ended.
      if (more && rest.size() < kLongestMark) return pos;
      if (page_marks::StartsWithLabel(rest)) label_ = true;
      if (StartsWithNoCase(rest, page_marks::kBlockEnd)) preEnd_ = true;
    }
    if (IsLeadByte(c)) {
      if (pos + 1 < bytes.size()) {
        pos += 2;
        continue;
      }
      if (more) return pos;  // its trail byte comes with the next piece
    }
    ++pos;
  }
  return pos;
}

void BodyBlockCopy::ScanSegment(std::string_view segment, bool more) {
  std::size_t pos = 0;
  if (!carry_.empty()) {
    // The carried bytes with enough of the segment behind them to decide each of them.
    const std::size_t carried = carry_.size();
    carry_.append(segment.substr(0, kLongestMark));
    const std::size_t stop =
        ScanMarks(carry_, 0, carried, more || segment.size() > kLongestMark);
    if (stop < carried) {
      // Still undecided: the whole segment went into the carry.
      carry_.erase(0, stop);
      return;
    }
    pos = stop - carried;
    carry_.clear();
  }
  const std::size_t stop = ScanMarks(segment, pos, segment.size(), more);
  if (stop < segment.size()) carry_.assign(segment.substr(stop));
}

bool BodyBlockCopy::EndLine(const Sink& out) {
  if (!carry_.empty()) {
    const std::string rest = std::move(carry_);
    carry_.clear();
    ScanMarks(rest, 0, rest.size(), false);
  }
  out("\r\n");
  lineOpen_ = false;
  const bool label = label_;
  const bool preEnd = preEnd_;
  label_ = preEnd_ = false;
  if (label) headerBlock_ = true;
  if (preEnd) {
    if (!headerBlock_) {
      done_ = true;
      return false;
    }
    headerBlock_ = false;
  }
  return true;
}

bool BodyBlockCopy::Add(std::string_view piece, const Sink& out) {
  if (done_) return false;
  std::size_t start = 0;
  const std::size_t size = piece.size();
  if (afterCr_ && size > 0) {
    afterCr_ = false;
    if (piece[0] == '\n') start = 1;
  }
  while (start < size) {
    std::size_t end = start;
    while (end < size && piece[end] != '\r' && piece[end] != '\n') ++end;
    const std::string_view segment = piece.substr(start, end - start);
    if (!segment.empty()) {
      lineOpen_ = true;
      out(segment);
      ScanSegment(segment, end == size);
    }
    if (end == size) break;
    if (!EndLine(out)) return false;
    if (piece[end] == '\r' && end + 1 == size) {
      afterCr_ = true;  // an LF opening the next piece belongs to this line end
      break;
    }
    start = end + ((piece[end] == '\r' && piece[end + 1] == '\n') ? 2 : 1);
  }
  return true;
}

void BodyBlockCopy::Finish(const Sink& out) {
  if (!done_ && lineOpen_) EndLine(out);
  done_ = true;
}

bool CopyBodyBlock(int in, OutFile& page) {
  std::vector<char> block(kCopyPieceBytes);
  BodyBlockCopy copy;
  const BodyBlockCopy::Sink out = [&page](std::string_view bytes) {
    page.Write(bytes);
  };
  for (;;) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!copy.Add(std::string_view(block.data(), static_cast<std::size_t>(n)), out)) {
      return true;
    }
  }
  copy.Finish(out);
  return true;
}

}  // namespace brevoly
