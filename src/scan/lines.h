// The lines list: a message as an ordered list of lines without line-end characters.
//
// Split at CR LF, lone CR or lone LF; a last line without a line end still forms a line; a
// line end at the very end of the text gives no extra empty line; LF CR is two line ends; a
// NUL byte ends the text; an empty text gives no lines. Joining puts CR LF after every line.
//
// Storage is one text buffer plus (offset, length) spans, so a large message costs about
// its own size plus 16 bytes a line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brevoly {

class LinesList {
 public:
  LinesList() = default;

  // Splits `text` from `from` on into lines, keeping the text as the storage (the bytes
  // before `from` belong to no line).
  static LinesList Split(std::string text, std::size_t from = 0);

  std::size_t size() const { return spans_.size(); }
  // Bytes held by the lines, line ends not counted (an upper bound after ClearLine).
  std::size_t TextBytes() const { return buffer_.size(); }
  bool empty() const { return spans_.empty(); }
  std::string_view operator[](std::size_t i) const {
    return std::string_view(buffer_).substr(spans_[i].offset, spans_[i].length);
  }

  // True when the storage holds CR LF right after line i (so `operator[](i)` extended by
  // two bytes reads the line with its line end), as it does for a list split from a text
  // with CR LF line ends. Lets a reader copy a line and its line end in one piece.
  bool FollowedByCrLf(std::size_t i) const {
    const std::size_t end = spans_[i].offset + spans_[i].length;
    return end + 2 <= buffer_.size() && buffer_[end] == '\r' && buffer_[end + 1] == '\n';
  }

  // Replaces line i by an empty line.
  void ClearLine(std::size_t i) { spans_[i].length = 0; }
  // Appends a line at the end.
  void PushBack(std::string_view line);
  // Inserts an empty line before the first line.
  void PushFrontEmpty();

  // Every line followed by CR LF.
  std::string Join() const;

 private:
  struct Span {
    std::size_t offset;
    std::size_t length;
  };
  void ReserveSpans(std::size_t count);

  std::string buffer_;
  std::vector<Span> spans_;
};

}  // namespace brevoly
