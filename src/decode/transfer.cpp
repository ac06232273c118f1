// SPDX-License-Identifier: MIT
// Base64, quoted-printable, MIME encoded words and the case-blind search behind them.
#include "decode/transfer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/cpu.h"
#include "common/sjis.h"
#include "decode/byte_pack.h"
#include "decode/growing_output.h"
#include "decode/japanese.h"

namespace brevoly {
namespace {

constexpr std::array<std::uint8_t, 256> MakeDigitTable() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<std::uint8_t>(c);  // outside the alphabet
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<std::uint8_t>(c - 'A');
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<std::uint8_t>(c - 'a' + 26);
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<std::uint8_t>(c - '0' + 52);
  t['+'] = 62;
  t['/'] = 63;
  return t;
}
constexpr std::array<std::uint8_t, 256> kDigit = MakeDigitTable();

// Fast group tables: the digit of a character already shifted to its place in the 24-bit
// group value, or kSlow when the group must take the general path: a digit of 64 or more
// (its sums carry across byte borders), a NUL (which zeroes the places after it), or "="
// in the third or fourth place (padding).
constexpr std::uint32_t kSlow = 0x80000000u;
constexpr std::array<std::uint32_t, 256> MakePlaceTable(int shift, bool padPlace, bool nulMatters) {
  std::array<std::uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const std::uint8_t d = kDigit[c];
    if (d >= 64 || (nulMatters && c == 0) || (padPlace && c == '=')) {
      t[c] = kSlow;
    } else {
      t[c] = static_cast<std::uint32_t>(d) << shift;
    }
  }
  return t;
}
constexpr auto kPlace0 = MakePlaceTable(18, false, true);
constexpr auto kPlace1 = MakePlaceTable(12, false, true);
constexpr auto kPlace2 = MakePlaceTable(6, true, true);
constexpr auto kPlace3 = MakePlaceTable(0, true, false);

inline void WriteGroupBytes(unsigned char* dest, unsigned d1, unsigned d2, unsigned d3,
                            unsigned d4) {
  dest[0] = static_cast<unsigned char>(4 * d1 + d2 / 16);
  dest[1] = static_cast<unsigned char>(16 * d2 + d3 / 4);
  dest[2] = static_cast<unsigned char>(64 * d3 + d4 % 64);
}

// One group by the general rule: `avail` places (1-4) lie before the end of the source;
// places at or beyond it, and places from a NUL on, take the value 0. Returns the number
// of bytes that count.
std::size_t DecodeGroupGeneral(unsigned char* dest, const unsigned char* group,
                               std::size_t avail) {
  unsigned d[4] = {0, 0, 0, 0};
  for (std::size_t k = 0; k < avail && k < 4; ++k) {
    if (group[k] == 0) break;
    d[k] = kDigit[group[k]];
  }
  WriteGroupBytes(dest, d[0], d[1], d[2], d[3]);
  // Padding looks at the source as it stands; a place beyond the end is never "=".
  const bool third = avail > 2 && group[2] == '=';
  const bool fourth = avail > 3 && group[3] == '=';
  const std::size_t pad = fourth ? (third ? 2 : 1) : 0;
  return 3 - pad;
}

// Lower-cased pattern with, for each byte, whether it is the second byte of a double-byte
// character of the pattern (compared exactly; only single bytes are lower-cased).
struct Pattern {
  std::string lowered;
  std::string trail;  // 1 at second bytes
};

Pattern MakePattern(std::string_view p) {
  Pattern out;
  out.lowered.resize(p.size());
  out.trail.assign(p.size(), 0);
  std::size_t k = 0;
  while (k < p.size()) {
    const unsigned char c = static_cast<unsigned char>(p[k]);
    if (IsLeadByte(c) && k + 1 < p.size()) {
      out.lowered[k] = p[k];
      out.lowered[k + 1] = p[k + 1];
      out.trail[k + 1] = 1;
      k += 2;
    } else {
      out.lowered[k] = AsciiLower(p[k]);
      ++k;
    }
  }
  return out;
}

std::string_view UpToNul(std::string_view s) {
  const void* nul = std::memchr(s.data(), 0, s.size());
  return nul ? s.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - s.data()))
             : s;
}

// 0-based position of the first occurrence of `pat` in `text` at or after `from` that
// begins where a character begins, or npos. `text` must already end before any NUL, and
// `from` must be the start of a character (counted from the start of `text`).
std::size_t FindNoCase(const Pattern& pat, std::string_view text, std::size_t from) {
  const std::size_t m = pat.lowered.size();
  if (m == 0 || text.size() < m) return std::string_view::npos;
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t last = text.size() - m;  // last possible start
  const unsigned char first = static_cast<unsigned char>(pat.lowered[0]);
  const bool letter = first >= 'a' && first <= 'z';
  const unsigned char firstUpper = letter ? static_cast<unsigned char>(first - 32) : first;
  std::size_t boundary = from;  // a known character start at or before the candidate
  std::size_t i = from;
  while (i <= last) {
    // Next candidate for the first byte.
    if (!letter) {
      const void* hit = std::memchr(t + i, first, last + 1 - i);
      if (!hit) return std::string_view::npos;
      i = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - t);
    } else {
      while (i <= last && t[i] != first && t[i] != firstUpper) ++i;
      if (i > last) return std::string_view::npos;
    }
    // The candidate is a second byte when an odd number of lead-valued bytes stands right
    // before it (counted back to the known character start).
    std::size_t leads = 0;
    for (std::size_t j = i; j > boundary && IsLeadByte(t[j - 1]); --j) ++leads;
    if (leads % 2 == 1) {
      boundary = i + 1;
      ++i;
      continue;
    }
    boundary = i;
    std::size_t k = 1;
    for (; k < m; ++k) {
      const char tc = static_cast<char>(t[i + k]);
      const char pc = pat.lowered[k];
      if (pat.trail[k] ? tc != pc : AsciiLower(tc) != pc) break;
    }
    if (k == m) return i;
    ++i;
  }
  return std::string_view::npos;
}

// Finds "=?" anywhere: the line has no encoded word when it is absent.
bool HasWordStart(std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    const void* hit = std::memchr(p, '=', static_cast<std::size_t>(end - p));
    if (!hit) return false;
    p = static_cast<const char*>(hit) + 1;
    if (p < end && *p == '?') return true;
  }
  return false;
}

constexpr std::size_t kNoValue = std::string_view::npos;

constexpr std::array<std::int8_t, 256> MakeHexTable() {
  std::array<std::int8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = -1;  // small letters are not quoted-printable digits
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<std::int8_t>(c - 'A' + 10);
  return t;
}
constexpr std::array<std::int8_t, 256> kHex = MakeHexTable();
inline int HexDigit(unsigned char c) { return kHex[c]; }

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define BREVOLY_SSSE3_BLOCKS 1
#include <tmmintrin.h>

constexpr decode_internal::PackTable kPack = decode_internal::MakePackTable();

// Digit values of the capital hexadecimal digits; `ok` marks them.
__attribute__((target("ssse3"))) inline __m128i HexDigits(__m128i v, __m128i& ok) {
  const __m128i num = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const __m128i isNum = _mm_cmpeq_epi8(_mm_min_epu8(num, _mm_set1_epi8(9)), num);
  const __m128i let = _mm_sub_epi8(v, _mm_set1_epi8('A'));
  const __m128i isLet = _mm_cmpeq_epi8(_mm_min_epu8(let, _mm_set1_epi8(5)), let);
  ok = _mm_or_si128(isNum, isLet);
  return _mm_or_si128(_mm_and_si128(isNum, num),
                      _mm_and_si128(isLet, _mm_add_epi8(let, _mm_set1_epi8(10))));
}

// Quoted-printable sixteen characters at a time, in blocks from i on while i < stop
// (stop + 18 at most the length of the text). Every "=" decides on its own: the two
// characters an "=" takes are never "=" themselves. A hex pair puts its byte in the place
// of the "=" and drops the two digits; a soft line break drops all three; any other "="
// stays with what follows. Digits dropped beyond a block's end are carried into the next
// block, so blocks follow at a fixed stride. The kept bytes are packed to the front, half
// a block at a time. Returns the new output position; the caller provides room for the
// input consumed plus sixteen bytes.
__attribute__((target("ssse3"))) unsigned char* QuotedPrintableBlocks(
    const unsigned char* in, std::size_t stop, std::size_t& i, unsigned char* out) {
  const __m128i equals = _mm_set1_epi8('=');
  unsigned carry = 0;  // places at the start of this block taken by an "=" before it
  for (; i < stop; i += 16) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i eq = _mm_cmpeq_epi8(v0, equals);
    if ((_mm_movemask_epi8(eq) | carry) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v0);
      out += 16;
      continue;
    }
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 1));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 2));
    __m128i ok1, ok2;
    const __m128i d1 = HexDigits(v1, ok1);
    const __m128i d2 = HexDigits(v2, ok2);
    const __m128i pair = _mm_and_si128(eq, _mm_and_si128(ok1, ok2));
    const __m128i soft = _mm_and_si128(
        eq, _mm_and_si128(_mm_cmpeq_epi8(v1, _mm_set1_epi8('\r')),
                          _mm_cmpeq_epi8(v2, _mm_set1_epi8('\n'))));
    const __m128i byte = _mm_or_si128(_mm_slli_epi16(d1, 4), d2);  // digits are below 16
    const __m128i vals = _mm_or_si128(_mm_and_si128(pair, byte), _mm_andnot_si128(pair, v0));
    const unsigned pairs = static_cast<unsigned>(_mm_movemask_epi8(pair));
    const unsigned softs = static_cast<unsigned>(_mm_movemask_epi8(soft));
    const unsigned taken = pairs | softs;
    const unsigned drop = (taken << 1) | (taken << 2) | softs | carry;
    carry = drop >> 16;
    out = decode_internal::StoreKept(vals, ~drop & 0xFFFFu, out, kPack);
  }
  i += (carry & 1u) + ((carry >> 1) & 1u);  // digits of the last "=" past the last block
  return out;
}

// Base64 sixteen characters (four groups) at a time from `off` on, while a whole block
// remains: a block made only of the sixty-four alphabet characters gives its twelve bytes;
// the first block holding anything else (padding, a NUL, a byte outside the alphabet) stops
// the run, and the general rule takes it. Returns the bytes written at `dest`.
__attribute__((target("ssse3"))) std::size_t Base64Blocks(const unsigned char* src,
                                                          std::size_t count, std::size_t& off,
                                                          unsigned char* dest) {
  // The high nibble picks a row of characters, the low nibble a column; a character is in
  // the alphabet when its row bit and column bits share nothing.
  const __m128i lowBits = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                        0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i highBits = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10,
                                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // What each row adds to a character to make its digit ("/" has a row of its own).
  const __m128i shifts = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i pairWeights = _mm_set1_epi32(0x01400140);  // A * 64 + B, C * 64 + D
  const __m128i wordWeights = _mm_set1_epi32(0x00011000);  // AB * 4096 + CD
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  std::size_t len = 0;
  while (off + 16 <= count) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + off));
    const __m128i high = _mm_and_si128(_mm_srli_epi32(v, 4), nibble);
    const __m128i rowBit = _mm_shuffle_epi8(highBits, high);
    const __m128i columnBits = _mm_shuffle_epi8(lowBits, _mm_and_si128(v, nibble));
    const __m128i clash = _mm_and_si128(rowBit, columnBits);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(clash, _mm_setzero_si128())) != 0xFFFF) break;
    const __m128i row = _mm_add_epi8(_mm_cmpeq_epi8(v, slash), high);
    const __m128i digits = _mm_add_epi8(v, _mm_shuffle_epi8(shifts, row));
    const __m128i pairs = _mm_maddubs_epi16(digits, pairWeights);
    const __m128i bits = _mm_madd_epi16(pairs, wordWeights);  // 24 bits a group
    const __m128i bytes = _mm_shuffle_epi8(bits, order);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + len), bytes);
    const std::uint32_t last4 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
    std::memcpy(dest + len + 8, &last4, 4);
    len += 12;
    off += 16;
  }
  return len;
}
#else
#define BREVOLY_SSSE3_BLOCKS 0
#endif

}  // namespace

std::size_t PosNoCase(std::string_view subStr, std::string_view text) {
  const Pattern pat = MakePattern(UpToNul(subStr));
  const std::size_t pos = FindNoCase(pat, UpToNul(text), 0);
  return pos == std::string_view::npos ? 0 : pos + 1;
}

std::uint8_t Base64Digit(unsigned char ch) { return kDigit[ch]; }

void DecodeBase64Quad(unsigned char* dest, const unsigned char* group) {
  WriteGroupBytes(dest, kDigit[group[0]], kDigit[group[1]], kDigit[group[2]],
                  kDigit[group[3]]);
}

bool DecodeBase64(const char* source, std::size_t count, unsigned char* dest,
                  std::size_t& destLen) {
  const auto* src = reinterpret_cast<const unsigned char*>(source);
  std::size_t len = 0;
  std::size_t off = 0;
  // Whole groups: a group of alphabet characters (and the other bytes below 64, which sum
  // the same way) is one 24-bit value; anything else takes the general rule.
  std::size_t blockEnd = 0;  // groups before this go one at a time
  while (off + 4 <= count) {
#if BREVOLY_SSSE3_BLOCKS
    // Blocks of four groups; a block the blocks refuse goes group by group.
    if (off >= blockEnd && HasSsse3()) {
      len += Base64Blocks(src, count, off, dest + len);
      blockEnd = off + 16;
      if (off + 4 > count) break;
    }
#endif
    const std::uint32_t v = kPlace0[src[off]] | kPlace1[src[off + 1]] |
                            kPlace2[src[off + 2]] | kPlace3[src[off + 3]];
    if (v & kSlow) {
      len += DecodeGroupGeneral(dest + len, src + off, 4);
    } else {
      dest[len] = static_cast<unsigned char>(v >> 16);
      dest[len + 1] = static_cast<unsigned char>(v >> 8);
      dest[len + 2] = static_cast<unsigned char>(v);
      len += 3;
    }
    off += 4;
  }
  // A short last group is completed with zeros and counts three bytes.
  if (off < count) len += DecodeGroupGeneral(dest + len, src + off, count - off);
  destLen = len;
  return true;
}

std::size_t DecodeBase64AlphabetBlocks(const char* source, std::size_t count, std::size_t& off,
                                       unsigned char* dest) {
#if BREVOLY_SSSE3_BLOCKS
  if (HasSsse3()) {
    return Base64Blocks(reinterpret_cast<const unsigned char*>(source), count, off, dest);
  }
#endif
  (void)source, (void)count, (void)off, (void)dest;
  return 0;
}

void DecodeBase64Append(std::string_view source, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + 3 * ((source.size() + 3) / 4));
  std::size_t len = 0;
  DecodeBase64(source.data(), source.size(),
               reinterpret_cast<unsigned char*>(out.data() + start), len);
  out.resize(start + len);
}

std::string DecodeBase64Text(std::string_view text) {
  // Decoding in slices of 400 characters (a whole number of groups) gives the same bytes as
  // decoding the text at once.
  std::string bytes;
  DecodeBase64Append(text, bytes);
  return ToShiftJIS(bytes);
}

namespace {

// Quoted-printable decoding of the `n` characters at `in` from `i` on, written from `out`
// on; `room(out, bytes)` makes `bytes` bytes from `out` writable. The text ends with these
// characters when `last`; otherwise more follows, and decoding stops before an "=" that
// stands within the last two characters (it is decided once what follows it is known).
// Returns the new output position; `i` is left at the first character not taken.
template <class Room>
unsigned char* DecodeQuotedPrintableRun(const unsigned char* in, std::size_t n, bool last,
                                        std::size_t& i, unsigned char* out, Room room) {
#if BREVOLY_SSSE3_BLOCKS
  if (HasSsse3()) {
    // Blocks read two characters beyond themselves and write at most sixteen bytes, never
    // more than they read plus two; room is made a chunk at a time.
    constexpr std::size_t kChunk = 1u << 14;
    while (i + 18 + 16 <= n) {
      room(out, kChunk + 32);
      const std::size_t stop = std::min(n - 18, i + kChunk);
      out = QuotedPrintableBlocks(in, stop, i, out);
    }
  }
#endif
  room(out, n - i);
  while (i < n) {
    const void* eq = std::memchr(in + i, '=', n - i);
    const std::size_t e =
        eq ? static_cast<std::size_t>(static_cast<const unsigned char*>(eq) - in) : n;
    std::memcpy(out, in + i, e - i);
    out += e - i;
    i = e;
    if (i == n) break;
    if (i + 2 < n) {
      const int hi = HexDigit(in[i + 1]);
      const int lo = HexDigit(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        *out++ = static_cast<unsigned char>(hi * 16 + lo);
        i += 3;
        continue;
      }
      if (in[i + 1] == '\r' && in[i + 2] == '\n') {  // soft line break
        i += 3;
        continue;
      }
    } else if (!last) {
      break;  // the characters after this "=" are still to come
    }
    // Too near the end, or neither a hex pair nor CR LF: the "=" stays, and the characters
    // after it are read as ordinary ones.
    *out++ = '=';
    ++i;
  }
  return out;
}

}  // namespace

std::string DecodeQuotedPrintable(std::string_view text) {
  const std::string_view t = UpToNul(text);
  const std::size_t n = t.size();
  decode_internal::GrowingOutput result(n);  // never longer than the text
  std::size_t i = 0;
  unsigned char* out = DecodeQuotedPrintableRun(
      reinterpret_cast<const unsigned char*>(t.data()), n, true, i, result.begin(),
      [&result](const unsigned char* at, std::size_t bytes) { result.Ensure(at, bytes); });
  return result.Finish(out);
}

std::size_t DecodeQuotedPrintablePiece(std::string_view piece, bool last, unsigned char* dest,
                                       std::size_t& destLen) {
  std::size_t i = 0;
  const unsigned char* end = DecodeQuotedPrintableRun(
      reinterpret_cast<const unsigned char*>(piece.data()), piece.size(), last, i, dest,
      [](const unsigned char*, std::size_t) {});
  destLen = static_cast<std::size_t>(end - dest);
  return i;
}

std::string DecodeHeaderText(std::string_view text, std::size_t from) {
  if (from == 0) from = 1;
  if (text.size() < from) return {};
  const std::string_view rest = text.substr(from - 1);
  if (!HasWordStart(rest)) return std::string(rest);

  // The prefixes in the order they are tried, and the terminator.
  static const Pattern kPrefixes[] = {MakePattern("=?ISO-2022-JP?B?"), MakePattern("=?EUC-JP?B?"),
                                      MakePattern("=?SHIFT_JIS?B?")};
  static const Pattern kTerminator = MakePattern("?=");
  struct Prefix {
    const Pattern& pattern;
    std::size_t found = kNoValue;  // first occurrence in the rest, once searched
    std::size_t term = kNoValue;   // the terminator behind `found`
    bool searched = false;
  };
  Prefix prefixes[] = {{kPrefixes[0]}, {kPrefixes[1]}, {kPrefixes[2]}};

  // Searches stop at a NUL byte; text after it is copied as it stands.
  const std::string_view searchable = UpToNul(rest);
  // The first terminator at or after a position; the last answer is reused for any later
  // position up to it, so a line with many words is searched once.
  std::size_t lastQuery = kNoValue;
  std::size_t lastAnswer = kNoValue;
  auto findTerminator = [&](std::size_t at) {
    if (lastQuery == kNoValue || at < lastQuery ||
        (lastAnswer != kNoValue && at > lastAnswer)) {
      lastQuery = at;
      lastAnswer = FindNoCase(kTerminator, searchable, at);
    }
    return lastAnswer;
  };
  std::string output;
  output.reserve(rest.size());
  std::string bytes;
  std::size_t start = 0;  // the rest begins here (always a character start)
  for (;;) {
    std::size_t p = kNoValue;
    std::size_t term = kNoValue;
    std::size_t prefixLen = 0;
    for (Prefix& pre : prefixes) {
      // An earlier answer stays valid while the rest still begins at or before it.
      if (!pre.searched || (pre.found != kNoValue && pre.found < start)) {
        pre.searched = true;
        pre.found = FindNoCase(pre.pattern, searchable, start);
        if (pre.found != kNoValue) {
          pre.term = findTerminator(pre.found + pre.pattern.lowered.size());
        }
      }
      if (pre.found == kNoValue || pre.term == kNoValue) continue;
      p = pre.found;
      term = pre.term;
      prefixLen = pre.pattern.lowered.size();
      break;
    }
    if (p == kNoValue) {
      output.append(rest.substr(start));
      break;
    }
    output.append(rest.substr(start, p - start));
    const std::string_view encoded = rest.substr(p + prefixLen, term - (p + prefixLen));
    // The work buffer holds 341 groups; a longer word is decoded whole rather than cut.
    bytes.clear();
    DecodeBase64Append(encoded, bytes);
    output += ToShiftJIS(bytes);
    start = term + 2;
    if (start >= rest.size()) break;
  }
  return output;
}

}  // namespace brevoly
