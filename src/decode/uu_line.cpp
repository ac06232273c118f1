// SPDX-License-Identifier: MIT
// A uuencoded data line decoded: SSSE3 four groups at a time, else one group at a time.
#include "decode/uu_line.h"

#include <cstdint>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "common/cpu.h"

namespace brevoly {
namespace {

// A data line's groups reach at most 1 + 21 * 4 = 85 characters into the line.
constexpr std::size_t kGroupReach = 85;

// A 32-bit word read from memory with its first byte lowest.
inline std::uint32_t LittleEndian32(std::uint32_t x) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_bswap32(x);
#else
  return x;
#endif
}

#if defined(__x86_64__) || defined(__i386__)
// The values of sixteen characters: (c - 32) and 63 is (c xor 32) and 63.
__attribute__((target("ssse3"))) inline __m128i ValuesSsse3(__m128i chars) {
  return _mm_and_si128(_mm_xor_si128(chars, _mm_set1_epi8(0x20)), _mm_set1_epi8(0x3F));
}

// The twelve bytes of four groups of values, at the front (the last four bytes do not count).
__attribute__((target("ssse3"))) inline __m128i GroupBytesSsse3(__m128i values) {
  const __m128i pairWeights = _mm_set1_epi32(0x01400140);  // A * 64 + B, C * 64 + D
  const __m128i wordWeights = _mm_set1_epi32(0x00011000);  // AB * 4096 + CD
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m128i pairs = _mm_maddubs_epi16(values, pairWeights);
  const __m128i bits = _mm_madd_epi16(pairs, wordWeights);  // 24 bits a group
  return _mm_shuffle_epi8(bits, order);
}

// Decodes `steps` times sixteen characters (four groups) from `g` into twelve bytes each
// at `out`; each step stores sixteen bytes, the last four of which do not count.
__attribute__((target("ssse3"))) inline void DecodeGroupsSsse3(const unsigned char* g,
                                                               std::size_t steps, char* out) {
  for (std::size_t k = 0; k < steps; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + 16 * k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12 * k), GroupBytesSsse3(ValuesSsse3(v)));
  }
}

// For a last step of 4, 8 or 12 characters that end sixteen loaded ones: the byte shuffle
// that moves them to the front and gives the other places the value 0 (that of a blank).
struct TailOrders {
  alignas(16) signed char order[3][16];
};
constexpr TailOrders MakeTailOrders() {
  TailOrders t{};
  for (int r = 4; r <= 12; r += 4) {
    for (int i = 0; i < 16; ++i) {
      t.order[r / 4 - 1][i] = static_cast<signed char>(i < r ? 16 - r + i : -1);
    }
  }
  return t;
}
constexpr TailOrders kTailOrders = MakeTailOrders();

// DecodeLineSsse3 for a line that does not hold its last step whole (nor ends inside it
// after a whole group): it is read from a copy padded with blanks.
__attribute__((target("ssse3"), noinline)) void DecodePaddedLineSsse3(const unsigned char* line,
                                                                      std::size_t len,
                                                                      std::size_t steps,
                                                                      char* out) {
  unsigned char copy[1 + 16 * 6];  // n is at most 63
  const std::size_t reach = 1 + 16 * steps;
  std::memcpy(copy, line, len);
  std::memset(copy + len, ' ', reach - len);  // a blank has the value 0
  DecodeGroupsSsse3(copy + 1, steps, out);
}

#endif

}  // namespace

namespace uu_line_internal {

#if defined(__x86_64__) || defined(__i386__)
// DecodeUuDataLine four groups at a time.
__attribute__((target("ssse3"))) std::size_t DecodeLineSsse3(const unsigned char* line,
                                                             std::size_t len, unsigned n,
                                                             char* out) {
  const std::size_t steps = (n + 11) / 12;
  const std::size_t reach = 1 + 16 * steps;
  if (len >= reach) {
    DecodeGroupsSsse3(line + 1, steps, out);
    return n;
  }
  // A line of whole groups that ends inside its last step (as the usual line of 61
  // characters does, with 60 for four steps of 16) takes that step from its own last
  // sixteen characters.
  const std::size_t rest = len + 16 - reach;  // characters of the last step in the line
  if (len >= 16 && (rest == 4 || rest == 8 || rest == 12)) {
    DecodeGroupsSsse3(line + 1, steps - 1, out);
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + len - 16));
    const __m128i order =
        _mm_load_si128(reinterpret_cast<const __m128i*>(kTailOrders.order[rest / 4 - 1]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12 * (steps - 1)),
                     GroupBytesSsse3(_mm_shuffle_epi8(ValuesSsse3(last), order)));
    return n;
  }
  DecodePaddedLineSsse3(line, len, steps, out);
  return n;
}
#endif

// DecodeUuDataLine one group at a time.
std::size_t DecodeLineByGroups(const unsigned char* line, std::size_t len, unsigned n, char* out) {
  const std::size_t needed = 1 + (n + 2) / 3 * 4;
  unsigned char padded[kGroupReach];
  if (len < needed) {
    std::memcpy(padded, line, len);
    std::memset(padded + len, ' ', needed - len);  // a blank has the value 0
    line = padded;
    len = needed;
  }
  unsigned o = 0;
  const unsigned char* g = line + 1;
  // A group is taken as one 32-bit word, its four values found at once ((c - 32) and 63
  // is (c xor 32) and 63), and its three bytes stored with a fourth that the next group
  // (or nothing that counts) overwrites.
  for (; o < n; g += 4, o += 3) {
    std::uint32_t x;
    std::memcpy(&x, g, 4);
    x = LittleEndian32(x);
    x = (x ^ 0x20202020u) & 0x3F3F3F3Fu;  // A, B, C, D from the low byte up
    const std::uint32_t pairs = ((x & 0x00FF00FFu) << 6) | ((x >> 8) & 0x00FF00FFu);
    const std::uint32_t bits = ((pairs & 0xFFFFu) << 12) | (pairs >> 16);  // 24 bits
    out[o] = static_cast<char>(bits >> 16);
    out[o + 1] = static_cast<char>(bits >> 8);
    out[o + 2] = static_cast<char>(bits);
  }
  return n;
}

}  // namespace uu_line_internal
}  // namespace brevoly
