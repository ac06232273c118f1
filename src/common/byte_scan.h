// SPDX-License-Identifier: MIT
// Searches of byte strings for a few byte values, sixteen bytes at a time where the
// processor has SSE2 (every x86-64 one), eight at a time elsewhere.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevoly {

namespace byte_scan_internal {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

// The high bit of each byte of `word` equal to `c`, and maybe of bytes above such a byte
// (a borrow goes up, never down): the lowest mark is always exact.
inline std::uint64_t Equal(std::uint64_t word, unsigned char c) {
  const std::uint64_t x = word ^ (kOnes * c);
  return (x - kOnes) & ~x & kHigh;
}

inline std::uint64_t Load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

#if defined(__SSE2__)
inline __m128i Load16(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline unsigned Mask(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
#endif

}  // namespace byte_scan_internal

// Position of the first byte at or after `pos` that is `a`, `b`, `c` or `d`, or
// `text.size()` when there is none.
inline std::size_t FindAnyOf4(std::string_view text, std::size_t pos, char a, char b, char c,
                              char d) {
  namespace in = byte_scan_internal;
  const char* const p = text.data();
  const std::size_t size = text.size();
  std::size_t i = pos;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  const __m128i vc = _mm_set1_epi8(c);
  const __m128i vd = _mm_set1_epi8(d);
  const auto hits = [&](std::size_t at) {
    const __m128i v = in::Load16(p + at);
    return in::Mask(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                                 _mm_or_si128(_mm_cmpeq_epi8(v, vc), _mm_cmpeq_epi8(v, vd))));
  };
  for (; i + 16 <= size; i += 16) {
    if (const unsigned m = hits(i); m != 0) return i + static_cast<unsigned>(std::countr_zero(m));
  }
  // The last bytes in one more block, which ends where the text ends (its first bytes,
  // looked at already, shifted out).
  if (i < size && size - pos >= 16) {
    const unsigned m = hits(size - 16) >> (i - (size - 16));
    return m != 0 ? i + static_cast<unsigned>(std::countr_zero(m)) : size;
  }
#else
  for (; i + 8 <= size; i += 8) {
    const std::uint64_t w = in::Load8(p + i);
    const std::uint64_t hit =
        in::Equal(w, static_cast<unsigned char>(a)) | in::Equal(w, static_cast<unsigned char>(b)) |
        in::Equal(w, static_cast<unsigned char>(c)) | in::Equal(w, static_cast<unsigned char>(d));
    if (hit != 0) return i + static_cast<unsigned>(std::countr_zero(hit)) / 8;
  }
#endif
  for (; i < size; ++i) {
    if (p[i] == a || p[i] == b || p[i] == c || p[i] == d) return i;
  }
  return size;
}

// Position of the first line feed at or after `pos` that the byte `a` or `b` follows, or
// `std::string_view::npos`: the line starting after it begins with one of them.
inline std::size_t FindNewlineThen(std::string_view text, std::size_t pos, char a, char b) {
  namespace in = byte_scan_internal;
  const char* const p = text.data();
  const std::size_t size = text.size();
  std::size_t i = pos;
#if defined(__SSE2__)
  const __m128i nl = _mm_set1_epi8('\n');
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  for (; i + 17 <= size; i += 16) {
    const __m128i v = in::Load16(p + i);
    const __m128i next = in::Load16(p + i + 1);
    const __m128i hit = _mm_and_si128(
        _mm_cmpeq_epi8(v, nl), _mm_or_si128(_mm_cmpeq_epi8(next, va), _mm_cmpeq_epi8(next, vb)));
    if (const unsigned m = in::Mask(hit); m != 0)
      return i + static_cast<unsigned>(std::countr_zero(m));
  }
#else
  for (; i + 9 <= size; i += 8) {
    const std::uint64_t w = in::Load8(p + i);
    const std::uint64_t next = in::Load8(p + i + 1);
    // Only the lowest marks are exact, so a word with some of each is looked at byte by byte.
    if (in::Equal(w, '\n') == 0 || (in::Equal(next, static_cast<unsigned char>(a)) |
                                    in::Equal(next, static_cast<unsigned char>(b))) == 0) {
      continue;
    }
    for (std::size_t k = i; k < i + 8; ++k) {
      if (p[k] == '\n' && (p[k + 1] == a || p[k + 1] == b)) return k;
    }
  }
#endif
  for (; i + 1 < size; ++i) {
    if (p[i] == '\n' && (p[i + 1] == a || p[i + 1] == b)) return i;
  }
  return std::string_view::npos;
}

// The number of bytes from `pos` on below 0x80 before the first that is not.
inline std::size_t AsciiSpan(std::string_view text, std::size_t pos) {
  namespace in = byte_scan_internal;
  const char* const p = text.data();
  const std::size_t size = text.size();
  std::size_t i = pos;
#if defined(__SSE2__)
  for (; i + 16 <= size; i += 16) {
    if (const unsigned m = in::Mask(in::Load16(p + i)); m != 0) {
      return i + static_cast<unsigned>(std::countr_zero(m)) - pos;
    }
  }
#endif
  for (; i + 8 <= size; i += 8) {
    if (const std::uint64_t high = in::Load8(p + i) & in::kHigh; high != 0) {
      return i + static_cast<unsigned>(std::countr_zero(high)) / 8 - pos;
    }
  }
  while (i < size && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i - pos;
}

}  // namespace brevoly
