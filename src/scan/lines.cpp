#include "scan/lines.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/big_buffer.h"

namespace brevoly {

namespace {

// Position of the first CR, LF or NUL at or after `from`, or `size` when there is none.
std::size_t FindLineEnd(const char* base, std::size_t from, std::size_t size) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  for (; from + 16 <= size; from += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + from));
    const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf));
    const int mask = _mm_movemask_epi8(_mm_or_si128(ends, _mm_cmpeq_epi8(v, nul)));
    if (mask != 0) {
      return from + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
  }
#endif
  while (from < size && base[from] != '\r' && base[from] != '\n' && base[from] != '\0') ++from;
  return from;
}

}  // namespace

LinesList LinesList::Split(std::string text, std::size_t from) {
  LinesList list;
  list.buffer_ = std::move(text);
  const char* base = list.buffer_.data();
  std::size_t size = list.buffer_.size();
  std::size_t start = from;
  // Room for lines of 32 bytes on average to begin with; a list that needs more grows
  // by doubling. Large room is advised for huge pages (room never used costs no memory).
  list.ReserveSpans((size - std::min(from, size)) / 32 + 16);
  while (start < size) {
    const std::size_t end = FindLineEnd(base, start, size);
    if (list.spans_.size() == list.spans_.capacity()) list.ReserveSpans(2 * list.spans_.size());
    if (end < size && base[end] == '\0') {
      // The text ends here: the line before the NUL byte, if any, is its last.
      if (end > start) list.spans_.push_back({start, end - start});
      size = end;
      list.buffer_.resize(size);
      break;
    }
    list.spans_.push_back({start, end - start});
    if (end >= size) break;
    start = end + ((base[end] == '\r' && end + 1 < size && base[end + 1] == '\n') ? 2 : 1);
  }
  return list;
}

void LinesList::ReserveSpans(std::size_t count) {
  if (count <= spans_.capacity()) return;
  spans_.reserve(count);
  AdviseHugePages(spans_.data() + spans_.size(),
                  (spans_.capacity() - spans_.size()) * sizeof(Span));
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
