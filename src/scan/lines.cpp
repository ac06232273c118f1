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
  // The next CR and the next LF at or after `start`, each looked up again only once the
  // scan has passed it: every byte is searched once, whatever mix of line ends is used.
  auto find = [&](char c, std::size_t from) {
    const void* hit = from < size ? std::memchr(base + from, c, size - from) : nullptr;
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - base) : size;
  };
  std::size_t nextCr = find('\r', 0);
  std::size_t nextLf = find('\n', 0);
  std::size_t start = 0;
  while (start < size) {
    if (nextCr < start) nextCr = find('\r', start);
    if (nextLf < start) nextLf = find('\n', start);
    const std::size_t end = nextCr < nextLf ? nextCr : nextLf;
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
