#include "scan/lines.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/big_buffer.h"

namespace brevoly {

namespace {

// Bit k of the result is set when base[pos + k] is a CR, an LF or a NUL byte, for the
// bytes from `pos` up to `size` (at most 64).
inline std::uint64_t LineEndMaskTail(const char* base, std::size_t pos, std::size_t size) {
  std::uint64_t mask = 0;
  for (std::size_t k = 0; pos + k < size; ++k) {
    const char c = base[pos + k];
    if (c == '\r' || c == '\n' || c == '\0') mask |= std::uint64_t{1} << k;
  }
  return mask;
}

// Bit k of the result is set when base[pos + k] is a CR, an LF or a NUL byte, for the
// 64 bytes from `pos` (which must all lie inside the text).
inline std::uint64_t LineEndMask(const char* base, std::size_t pos) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  std::uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + pos + 16 * k));
    const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf));
    const unsigned bits =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(ends, _mm_cmpeq_epi8(v, nul))));
    mask |= static_cast<std::uint64_t>(bits) << (16 * k);
  }
  return mask;
#else
  return LineEndMaskTail(base, pos, pos + 64);
#endif
}

}  // namespace

LinesList LinesList::Split(std::string text, std::size_t from) {
  LinesList list;
  list.buffer_ = std::move(text);
  const char* base = list.buffer_.data();
  const std::size_t size = list.buffer_.size();
  // Room for lines of 32 bytes on average to begin with; a list that needs more grows
  // by doubling. Large room is advised for huge pages (room never used costs no memory).
  list.ReserveSpans((size - std::min(from, size)) / 32 + 16);
  // The line ends are found 64 bytes at a time as a bit mask, then taken bit by bit: a
  // line costs a few instructions besides the pass over its bytes.
  std::size_t start = from;
  for (std::size_t pos = from; pos < size; pos += 64) {
    std::uint64_t mask =
        pos + 64 <= size ? LineEndMask(base, pos) : LineEndMaskTail(base, pos, size);
    while (mask != 0) {
      const std::size_t end = pos + static_cast<std::size_t>(__builtin_ctzll(mask));
      mask &= mask - 1;
      if (end < start) continue;  // the LF of a CR LF taken with its CR
      if (list.spans_.size() == list.spans_.capacity()) list.ReserveSpans(2 * list.spans_.size());
      if (base[end] == '\0') {
        // The text ends here: the line before the NUL byte, if any, is its last.
        if (end > start) list.spans_.push_back({start, end - start});
        list.buffer_.resize(end);
        return list;
      }
      list.spans_.push_back({start, end - start});
      start = end + ((base[end] == '\r' && end + 1 < size && base[end + 1] == '\n') ? 2 : 1);
    }
  }
  // A last line without a line end.
  if (start < size) {
    if (list.spans_.size() == list.spans_.capacity()) list.ReserveSpans(2 * list.spans_.size() + 1);
    list.spans_.push_back({start, size - start});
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
