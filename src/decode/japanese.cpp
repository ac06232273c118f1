// SPDX-License-Identifier: MIT
// ISO-2022-JP and EUC-JP to Shift_JIS by arithmetic on the JIS X 0208 pair.
//
// A pair (j1, j2) becomes V = R + 128*j1 + j2 with R from JISRowOffset; the two Shift_JIS
// bytes are the high and low byte of the low 16 bits of V. Example: "あ" is JIS 0x24 0x22,
// V = 0x707E + 0x1200 + 0x22 = 0x82A0. For j1, j2 in 0x21-0x7E this is the standard shift
// coding of JIS X 0208; other byte values (which two-byte mode pairs like any other) follow
// the same sums.
//
// The loops below work on raw pointers into a result sized for the worst case and cut to
// length at the end: the EUC-JP result is exactly as long as its input, the ISO-2022-JP
// result never longer.
#include "decode/japanese.h"

#include <cstring>

#include "decode/growing_output.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevoly {
namespace {

constexpr unsigned char kEsc = 0x1B;

// Length of the text up to its first NUL byte.
std::size_t TextLength(std::string_view text) {
  const void* nul = std::memchr(text.data(), 0, text.size());
  return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text.data())
             : text.size();
}

// The two Shift_JIS bytes of the pair (j1, j2) written at out.
inline void WritePair(unsigned char* out, unsigned j1, unsigned j2) {
  // Inline form of JISRowOffset: the row base, then the parity of j1, then for odd j1 the
  // range of j2.
  unsigned r = (j1 >= 0x21 && j1 <= 0x5E) ? 0x7000u : 0xB000u;
  if (j1 & 1u) {
    r += (j2 >= 0x21 && j2 <= 0x5F) ? 0x9Fu : 0xA0u;
  } else {
    r += 0x7Eu;
  }
  const unsigned v = r + 128u * j1 + j2;
  out[0] = static_cast<unsigned char>(v >> 8);
  out[1] = static_cast<unsigned char>(v);
}

inline bool IsEucByte(unsigned char c) { return c >= 0xA1 && c <= 0xFE; }

#if defined(__SSE2__)
// Sixteen bytes at a time. Shift_JIS pairs come from the closed form of the shift coding,
// which equals the pair arithmetic for JIS bytes 0x21-0x7E, that is EUC-JP bytes 0xA1-0xFE
// (an ISO-2022-JP block is moved into that range by flipping the high bit):
//   first  = ceil(j1 / 2) + (j1 <= 0x5E ? 0x70 : 0xB0)
//   second = odd j1: j2 + (j2 <= 0x5F ? 0x1F : 0x20); even j1: j2 + 0x7E

inline __m128i Load16(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store16(unsigned char* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// 0xFF where the byte is 0xA1-0xFE.
inline __m128i EucBytes(__m128i v) {
  const __m128i x = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(0xA1)));
  return _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x5D)), x);
}

// 0xFF where the byte is at most `limit` (unsigned).
inline __m128i AtMost(__m128i v, unsigned char limit) {
  return _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(limit))), v);
}

// Every byte of v (0xA1-0xFE) as the first byte of a pair, converted:
//   ((e1 - 0x7F) >> 1) + (e1 <= 0xDE ? 0x70 : 0xB0)
inline __m128i FirstBytes(__m128i v) {
  const __m128i half = _mm_and_si128(_mm_srli_epi16(_mm_sub_epi8(v, _mm_set1_epi8(0x7F)), 1),
                                     _mm_set1_epi8(0x7F));
  const __m128i rowBase = _mm_sub_epi8(_mm_set1_epi8(static_cast<char>(0xB0)),
                                       _mm_and_si128(AtMost(v, 0xDE), _mm_set1_epi8(0x40)));
  return _mm_add_epi8(half, rowBase);
}

// Every byte of v as the second byte of a pair whose first byte is the byte of `prev` at
// the same place, converted: e2 - (odd e1 ? (e2 <= 0xDF ? 0x61 : 0x60) : 2)
inline __m128i SecondBytes(__m128i prev, __m128i v) {
  const __m128i one = _mm_set1_epi8(1);
  const __m128i oddFirst = _mm_cmpeq_epi8(_mm_and_si128(prev, one), one);
  const __m128i oddSub = _mm_sub_epi8(_mm_set1_epi8(0x60), AtMost(v, 0xDF));  // -1 adds 1
  const __m128i sub = _mm_or_si128(_mm_and_si128(oddFirst, oddSub),
                                   _mm_andnot_si128(oddFirst, _mm_set1_epi8(2)));
  return _mm_sub_epi8(v, sub);
}

// The EUC-JP pairs at byte positions (0, 1), (2, 3) ... converted to Shift_JIS, a pair a
// 16-bit lane (its first byte e1 the low byte, its second byte e2 the high one):
//   low  = ((e1 - 0x7F) >> 1) + (e1 <= 0xDE ? 0x70 : 0xB0) = ((e1 + 0x61) >> 1) + (0 or 0x40)
//   high = e2 - (odd e1 ? (e2 <= 0xDF ? 0x61 : 0x60) : 2)
// Lanes whose bytes are not both 0xA1-0xFE come out meaningless.
inline __m128i ConvertEucPairs(__m128i v) {
  const __m128i e1 = _mm_and_si128(v, _mm_set1_epi16(0x00FF));
  const __m128i highRows = _mm_cmpgt_epi16(e1, _mm_set1_epi16(0xDE));
  const __m128i low = _mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(e1, _mm_set1_epi16(0x61)), 1),
                                    _mm_and_si128(highRows, _mm_set1_epi16(0x40)));
  const __m128i e2 = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF00)));
  const __m128i oddFirst = _mm_srai_epi16(_mm_slli_epi16(v, 15), 15);
  // e2 * 256 is 0xA100-0xFE00: negative as a signed lane, where signed order is unsigned.
  const __m128i highCells = _mm_cmpgt_epi16(e2, _mm_set1_epi16(static_cast<short>(0xDF00)));
  // Taken off e2 * 256: 0x0200 for even e1; for odd e1 0x6100, or 0x6000 (0x6100 + 0xFF00).
  const __m128i oddExtra = _mm_add_epi16(
      _mm_set1_epi16(0x5F00), _mm_and_si128(highCells, _mm_set1_epi16(static_cast<short>(0xFF00))));
  const __m128i taken = _mm_add_epi16(_mm_set1_epi16(0x0200), _mm_and_si128(oddFirst, oddExtra));
  return _mm_or_si128(low, _mm_sub_epi16(e2, taken));
}

// Byte mask from a 16-bit mask: 0xFF at byte b when bit b is set.
inline __m128i BitsToBytes(unsigned bits) {
  const __m128i spread = _mm_unpacklo_epi64(_mm_set1_epi8(static_cast<char>(bits & 0xFF)),
                                            _mm_set1_epi8(static_cast<char>(bits >> 8)));
  const __m128i select = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  return _mm_cmpeq_epi8(_mm_and_si128(spread, select), select);
}

inline __m128i Blend(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

inline unsigned Bits(__m128i mask) { return static_cast<unsigned>(_mm_movemask_epi8(mask)); }
#endif

// Where a conversion writes. A fresh result grows as it is written; a conversion over its
// own text writes behind where it reads (the result is never longer than what it has read),
// so a block of sixteen bytes may be stored only where all of it lies behind the reading.
class FreshResult {
 public:
  static constexpr bool kOverItsText = false;
  explicit FreshResult(decode_internal::GrowingOutput& result) : result_(result) {}
  void Ensure(const unsigned char* at, std::size_t bytes) { result_.Ensure(at, bytes); }
  static bool BlockFits(const unsigned char*, const unsigned char*) { return true; }

 private:
  decode_internal::GrowingOutput& result_;
};

class OverItsText {
 public:
  static constexpr bool kOverItsText = true;
  static void Ensure(const unsigned char*, std::size_t) {}
  // Sixteen bytes stored at `out` are all behind `reading` (the first byte not yet read).
  static bool BlockFits(const unsigned char* out, const unsigned char* reading) {
    return reading - out >= 16;
  }
};

// Escape recognizer states.
enum class EscState { kIdle, kAfterEsc, kAfterEscDollar, kAfterEscParen };

}  // namespace

int JISRowOffset(int first, int second) {
  const bool lowRows = first >= 0x21 && first <= 0x5E;
  if ((first & 1) == 0) return lowRows ? 0x707E : 0xB07E;
  const bool lowCells = second >= 0x21 && second <= 0x5F;
  if (lowRows) return lowCells ? 0x709F : 0x70A0;
  return lowCells ? 0xB09F : 0xB0A0;
}

namespace {

// ISO-2022-JP fast paths. Each runs only where the escape recognizer is idle and no byte
// is held, takes a run of text bytes that rule 6 would take one at a time with the same
// result, and stops at a byte the rules must see one at a time (or at the end of the text).
// None writes more bytes than it reads, so the result sized for the text always has room,
// and a conversion over its own text never writes over a byte not yet read.

#if defined(__SSE2__)
// Blocks of sixteen bytes. One-byte mode: a block without ESC is copied, as rule 6 passes
// every such byte unchanged. Two-byte mode: a block of bytes 0x21-0x7E is eight pairs,
// converted by the closed form (equal to WritePair for these bytes). A block holding
// anything else is taken up to that byte (in two-byte mode up to the pair holding it).
// There a complete known escape sequence switches the mode at once, as rules 1-5 would over
// its three bytes, leaving the recognizer idle; in two-byte mode a pair holding no ESC is
// converted by WritePair, as rule 6 would. Anything else is left to the byte rules.
template <class Result>
inline void ConvertJISBlocks(const unsigned char* in, std::size_t n, std::size_t& i,
                             unsigned char*& out, bool& twoByte, Result& result) {
  // Every step reads at least as many bytes as it writes: once a block fits behind the
  // reading, every later one does.
  if (!result.BlockFits(out, in + i)) return;
  for (;;) {
    if (!twoByte) {
      for (;;) {
        if (i + 16 > n) return;
        result.Ensure(out, 16);
        const __m128i v = Load16(in + i);
        Store16(out, v);
        const unsigned esc = Bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(kEsc)));
        if (esc != 0) {
          const unsigned k = static_cast<unsigned>(__builtin_ctz(esc));
          i += k;
          out += k;
          break;
        }
        i += 16;
        out += 16;
      }
    } else {
      for (;;) {
        if (i + 16 > n) return;
        result.Ensure(out, 16);  // a block, or part of one and a pair
        const __m128i w = _mm_xor_si128(Load16(in + i), _mm_set1_epi8(static_cast<char>(0x80)));
        const unsigned inRange = Bits(EucBytes(w));
        Store16(out, ConvertEucPairs(w));
        if (inRange == 0xFFFF) {
          i += 16;
          out += 16;
          continue;
        }
        const unsigned k = static_cast<unsigned>(__builtin_ctz(~inRange)) & ~1u;  // at most 14
        i += k;
        out += k;
        if (in[i] == kEsc) break;
        if (in[i + 1] == kEsc) return;     // the byte rules hold the byte before the ESC
        WritePair(out, in[i], in[i + 1]);  // a pair with a byte outside 0x21-0x7E
        out += 2;
        i += 2;
      }
    }
    // ESC at i: the two bytes after it, as one 16-bit value (first byte low).
    if (i + 2 >= n) return;
    const unsigned after = in[i + 1] | (static_cast<unsigned>(in[i + 2]) << 8);
    if (after == ('$' | 'B' << 8) || after == ('$' | '@' << 8)) {
      twoByte = true;
    } else if (after == ('(' | 'B' << 8) || after == ('(' | 'J' << 8)) {
      twoByte = false;
    } else {
      return;  // the byte rules take the ESC
    }
    i += 3;
  }
}
#endif

// One-byte mode: everything up to the next ESC is copied, as rule 6 passes every byte but
// ESC unchanged and leaves the recognizer idle.
template <class Result>
inline void CopyJISText(const unsigned char* in, std::size_t n, std::size_t& i, unsigned char*& out,
                        Result& result) {
  const void* esc = std::memchr(in + i, kEsc, n - i);
  const std::size_t end =
      esc ? static_cast<std::size_t>(static_cast<const unsigned char*>(esc) - in) : n;
  result.Ensure(out, end - i);
  if constexpr (Result::kOverItsText) {
    if (out != in + i) std::memmove(out, in + i, end - i);
  } else {
    std::memcpy(out, in + i, end - i);
  }
  out += end - i;
  i = end;
}

// Two-byte mode: pairs are converted while neither byte is ESC, as rule 6 holds the first
// byte and converts it with the second. A last byte without a partner is left to the byte
// rules, which hold it.
template <class Result>
inline void PairJISText(const unsigned char* in, std::size_t n, std::size_t& i, unsigned char*& out,
                        Result& result) {
  while (i + 1 < n && in[i] != kEsc && in[i + 1] != kEsc) {
    result.Ensure(out, 2);
    WritePair(out, in[i], in[i + 1]);
    out += 2;
    i += 2;
  }
}

// The conversions proper, over a text of n bytes that holds no NUL byte, written from `out`
// on (which is `in` itself or a result with room for n bytes); they return the end of what
// they wrote.
template <class Result>
unsigned char* ConvertJIS(const unsigned char* in, std::size_t n, unsigned char* out,
                          Result& result) {
  bool twoByte = false;
  int held = -1;  // byte waiting for its partner in two-byte mode
  EscState state = EscState::kIdle;
  std::size_t i = 0;
  while (i < n) {
    if (state == EscState::kIdle && held < 0) {
#if defined(__SSE2__)
      ConvertJISBlocks(in, n, i, out, twoByte, result);
#endif
      if (twoByte) {
        PairJISText(in, n, i, out, result);
      } else {
        CopyJISText(in, n, i, out, result);
      }
      if (i == n) break;
    }

    result.Ensure(out, 2);  // a held byte and this one, or a pair
    const unsigned char c = in[i++];
    // Recognizer rules 1-5: the byte is consumed.
    if (c == kEsc) {
      state = EscState::kAfterEsc;
      continue;
    }
    if (state == EscState::kAfterEsc && c == '$') {
      state = EscState::kAfterEscDollar;
      continue;
    }
    if (state == EscState::kAfterEsc && c == '(') {
      state = EscState::kAfterEscParen;
      continue;
    }
    if (state == EscState::kAfterEscDollar && (c == 'B' || c == '@')) {
      twoByte = true;
      state = EscState::kIdle;
      continue;
    }
    if (state == EscState::kAfterEscParen && (c == 'B' || c == 'J')) {
      twoByte = false;
      state = EscState::kIdle;
      continue;
    }
    // Rule 6: a text byte.
    state = EscState::kIdle;
    if (twoByte) {
      if (held < 0) {
        held = c;
      } else {
        WritePair(out, static_cast<unsigned>(held), c);
        out += 2;
        held = -1;
      }
    } else {
      if (held >= 0) {
        *out++ = static_cast<unsigned char>(held);
        held = -1;
      }
      *out++ = c;
    }
  }
  // A byte still held at the end has no partner and is dropped.
  return out;
}

// Every byte either passes unchanged or forms a pair with the next one, so input and output
// positions stay equal: a conversion over its own text writes each byte where it read it.
template <class Result>
unsigned char* ConvertEUC(const unsigned char* in, std::size_t n, unsigned char* out,
                          Result& result) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Blocks of sixteen at a fixed stride. Within each run of pair bytes, pairs start at the
  // run's first byte and every second byte after it; runs starting at an even place are
  // found by adding their start bits (the carry clears exactly the run). A pair begun in
  // the last place of a block ends in the first place of the next: `carry`. The block
  // before is taken from the previous step's registers, not read again: over its own text
  // the conversion has written it already. (The blocks follow at a fixed stride, with no
  // branch that depends on the text but the one for blocks without pair bytes: a stride
  // that follows the runs costs more in mispredicted branches than it saves.)
  unsigned carry = 0;
  __m128i before = _mm_setzero_si128();  // the block before this one, as it was read
  for (; i + 17 <= n; i += 16) {
    result.Ensure(out + i, 16);
    const __m128i v = Load16(in + i);
    const __m128i prev = _mm_or_si128(_mm_slli_si128(v, 1), _mm_srli_si128(before, 15));
    before = v;
    const unsigned euc = Bits(EucBytes(v));
    if ((euc | carry) == 0) {
      if constexpr (!Result::kOverItsText) Store16(out + i, v);
      continue;
    }
    if ((euc ^ carry) == 0xFFFF) {  // all pair bytes, none carried: eight pairs in place
      Store16(out + i, ConvertEucPairs(v));
      continue;
    }
    const unsigned own = euc & ~carry;  // pair bytes that are not the end of a carried pair
    const unsigned starts = own & ~(own << 1);
    const unsigned evenRuns = own & ~(own + (starts & 0x5555u));
    const unsigned oddRuns = own & ~evenRuns;
    const unsigned firsts = (evenRuns & 0x5555u) | (oddRuns & 0xAAAAu);
    const unsigned next = IsEucByte(in[i + 16]) ? 0x8000u : 0u;  // the partner of place 15
    const unsigned pairs = firsts & ((own >> 1) | next);  // else a lone byte, unchanged
    const unsigned seconds = ((pairs << 1) & 0xFFFFu) | carry;
    carry = pairs >> 15;
    const __m128i r = Blend(BitsToBytes(pairs), FirstBytes(v),
                            Blend(BitsToBytes(seconds), SecondBytes(prev, v), v));
    Store16(out + i, r);
  }
  result.Ensure(out + i, n - i);  // the rest, the end of a carried pair included
  if (carry) {  // finish the pair begun in the last block (its first byte as it was read)
    const unsigned first = static_cast<unsigned>(_mm_extract_epi16(before, 7)) >> 8;
    WritePair(out + i - 1, first - 0x80u, in[i] - 0x80u);
    ++i;
  }
#else
  result.Ensure(out, n);
#endif
  while (i < n) {
    const unsigned char c = in[i];
    if (IsEucByte(c) && i + 1 < n && IsEucByte(in[i + 1])) {
      WritePair(out + i, c - 0x80u, in[i + 1] - 0x80u);
      i += 2;
    } else {
      // A lone 0xA1-0xFE byte (followed by another class of byte, or last) passes too.
      out[i] = c;
      ++i;
    }
  }
  return out + n;
}

std::string ConvertJIS(std::string_view text) {
  decode_internal::GrowingOutput out(text.size());  // never longer than the text
  FreshResult result(out);
  return out.Finish(ConvertJIS(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                               out.begin(), result));
}

std::string ConvertEUC(std::string_view text) {
  decode_internal::GrowingOutput out(text.size());  // exactly as long as the text
  FreshResult result(out);
  return out.Finish(ConvertEUC(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                               out.begin(), result));
}

}  // namespace

std::string JISToShiftJIS(std::string_view text) {
  return ConvertJIS(text.substr(0, TextLength(text)));
}

std::string EUCToShiftJIS(std::string_view text) {
  return ConvertEUC(text.substr(0, TextLength(text)));
}

namespace {

// ReadsAsJis, in one pass that also finds where the text ends when it reads as EUC-JP (its
// first NUL byte, or its size): `end` is set then.
bool FindJisEscape(std::string_view text, std::size_t& end) {
  const std::size_t n = text.size();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  // The recognizer completes a sequence exactly where ESC is directly followed by "$" and
  // "B" or "@", or by "(" and "B" or "J".
  std::size_t i = 0;
  for (;;) {
#if defined(__SSE2__)
    while (i + 16 <= n) {
      const __m128i v = Load16(in + i);
      const unsigned hits = Bits(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()),
                                              _mm_cmpeq_epi8(v, _mm_set1_epi8(kEsc))));
      if (hits) {
        i += static_cast<unsigned>(__builtin_ctz(hits));
        break;
      }
      i += 16;
    }
#endif
    while (i < n && in[i] != 0 && in[i] != kEsc) ++i;
    if (i >= n || in[i] == 0) {
      end = i;
      return false;
    }
    if (i + 2 < n) {  // ESC at i
      const unsigned char a = in[i + 1];
      const unsigned char b = in[i + 2];
      if ((a == '$' && (b == 'B' || b == '@')) || (a == '(' && (b == 'B' || b == 'J'))) {
        return true;
      }
    }
    ++i;
  }
}

}  // namespace

bool ReadsAsJis(std::string_view text) {
  std::size_t end = 0;
  return FindJisEscape(text, end);
}

std::string ToShiftJIS(std::string_view text) {
  std::size_t end = 0;
  if (FindJisEscape(text, end)) return ConvertJIS(text.substr(0, TextLength(text)));
  return ConvertEUC(text.substr(0, end));
}

std::size_t ToShiftJISInPlace(char* text, std::size_t size) {
  auto* const p = reinterpret_cast<unsigned char*>(text);
  OverItsText result;
  std::size_t end = 0;
  if (FindJisEscape(std::string_view(text, size), end)) {
    return static_cast<std::size_t>(
        ConvertJIS(p, TextLength(std::string_view(text, size)), p, result) - p);
  }
  return static_cast<std::size_t>(ConvertEUC(p, end, p, result) - p);
}

std::size_t EUCToShiftJISInPlace(char* text, std::size_t size) {
  auto* const p = reinterpret_cast<unsigned char*>(text);
  OverItsText result;
  return static_cast<std::size_t>(
      ConvertEUC(p, TextLength(std::string_view(text, size)), p, result) - p);
}

}  // namespace brevoly
