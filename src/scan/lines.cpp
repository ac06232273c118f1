#include "scan/lines.h"

#include <cstring>

namespace brevoly {

LinesList LinesList::Split(std::string text) {
  LinesList list;
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  list.buffer_ = std::move(text);
  const char* base = list.buffer_.data();
  const std::size_t size = list.buffer_.size();
  std::size_t start = 0;
  while (start < size) {
    // The next CR or LF ends the line.
    std::size_t end = start;
    while (end < size && base[end] != '\r' && base[end] != '\n') ++end;
    list.spans_.push_back({start, end - start});
    if (end >= size) break;
    start = end + ((base[end] == '\r' && end + 1 < size && base[end + 1] == '\n') ? 2 : 1);
  }
  return list;
}

void LinesList::PushBack(std::string_view line) {
  const std::size_t offset = buffer_.size();
  buffer_.append(line);
  spans_.push_back({offset, line.size()});
}

void LinesList::PushFrontEmpty() { spans_.insert(spans_.begin(), Span{0, 0}); }

std::string LinesList::Join() const {
  std::size_t total = 0;
  for (const Span& s : spans_) total += s.length + 2;
  std::string out;
  out.reserve(total);
  for (const Span& s : spans_) {
    out.append(buffer_, s.offset, s.length);
    out.append("\r\n");
  }
  return out;
}

}  // namespace brevoly
