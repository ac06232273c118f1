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

// Escape recognizer states.
enum class EscState { kIdle, kEsc, kEscDollar, kEscParen };

}  // namespace

int JISRowOffset(int first, int second) {
  const bool lowRows = first >= 0x21 && first <= 0x5E;
  if ((first & 1) == 0) return lowRows ? 0x707E : 0xB07E;
  const bool lowCells = second >= 0x21 && second <= 0x5F;
  if (lowRows) return lowCells ? 0x709F : 0x70A0;
  return lowCells ? 0xB09F : 0xB0A0;
}

std::string JISToShiftJIS(std::string_view text) {
  const std::size_t n = TextLength(text);
  std::string result(n, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  auto* const outStart = reinterpret_cast<unsigned char*>(result.data());
  unsigned char* out = outStart;

  bool twoByte = false;
  int held = -1;  // byte waiting for its partner in two-byte mode
  EscState state = EscState::kIdle;
  std::size_t i = 0;
  while (i < n) {
    // Fast runs while the recognizer is idle and no byte is held.
    if (state == EscState::kIdle && held < 0) {
      if (!twoByte) {
        const void* esc = std::memchr(in + i, kEsc, n - i);
        const std::size_t end =
            esc ? static_cast<std::size_t>(static_cast<const unsigned char*>(esc) - in) : n;
        std::memcpy(out, in + i, end - i);
        out += end - i;
        i = end;
        if (i == n) break;
      } else {
        while (i + 1 < n && in[i] != kEsc && in[i + 1] != kEsc) {
          WritePair(out, in[i], in[i + 1]);
          out += 2;
          i += 2;
        }
        if (i == n) break;
      }
    }

    const unsigned char c = in[i++];
    // Recognizer rules 1-5: the byte is consumed.
    if (c == kEsc) {
      state = EscState::kEsc;
      continue;
    }
    if (state == EscState::kEsc && c == '$') {
      state = EscState::kEscDollar;
      continue;
    }
    if (state == EscState::kEsc && c == '(') {
      state = EscState::kEscParen;
      continue;
    }
    if (state == EscState::kEscDollar && (c == 'B' || c == '@')) {
      twoByte = true;
      state = EscState::kIdle;
      continue;
    }
    if (state == EscState::kEscParen && (c == 'B' || c == 'J')) {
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
  result.resize(static_cast<std::size_t>(out - outStart));
  return result;
}

std::string EUCToShiftJIS(std::string_view text) {
  const std::size_t n = TextLength(text);
  std::string result(n, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  auto* out = reinterpret_cast<unsigned char*>(result.data());

  // Every byte either passes unchanged or forms a pair with the next one, so input and
  // output positions stay equal. A lone 0xA1-0xFE byte (followed by another class of byte,
  // or last) passes unchanged as well.
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = in[i];
    if (IsEucByte(c) && i + 1 < n && IsEucByte(in[i + 1])) {
      WritePair(out + i, c - 0x80u, in[i + 1] - 0x80u);
      i += 2;
    } else {
      out[i] = c;
      ++i;
    }
  }
  return result;
}

std::string ToShiftJIS(std::string_view text) {
  const std::size_t n = TextLength(text);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  // The recognizer completes a sequence exactly where ESC is directly followed by "$" and
  // "B" or "@", or by "(" and "B" or "J".
  std::size_t i = 0;
  while (i < n) {
    const void* esc = std::memchr(in + i, kEsc, n - i);
    if (!esc) break;
    i = static_cast<std::size_t>(static_cast<const unsigned char*>(esc) - in);
    if (i + 2 < n) {
      const unsigned char a = in[i + 1];
      const unsigned char b = in[i + 2];
      if ((a == '$' && (b == 'B' || b == '@')) || (a == '(' && (b == 'B' || b == 'J'))) {
        return JISToShiftJIS(text.substr(0, n));
      }
    }
    ++i;
  }
  return EUCToShiftJIS(text.substr(0, n));
}

}  // namespace brevoly
