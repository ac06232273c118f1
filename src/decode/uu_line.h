// SPDX-License-Identifier: MIT
// One data line of uuencode decoded, four groups at a time where the processor can.
#pragma once

#include <cstddef>

#include "common/cpu.h"

namespace brevoly {

namespace uu_line_internal {
#if defined(__x86_64__) || defined(__i386__)
std::size_t DecodeLineSsse3(const unsigned char* line, std::size_t len, unsigned n, char* out);
#endif
std::size_t DecodeLineByGroups(const unsigned char* line, std::size_t len, unsigned n, char* out);
}  // namespace uu_line_internal

// The most bytes DecodeUuDataLine writes beyond the `n` that count.
constexpr std::size_t kUuLineSlack = 15;

// Decodes a data line of `len` characters whose first character gives n (0 to 63) into
// `out` and returns n: from the second character on, each group of four characters
// A B C D gives the bytes A*4 + B/16, B*16 + C/4 and C*64 + D (mod 256), where a character
// c stands for (c - 32) and 63, and exactly n of them count. Characters missing from a line
// shorter than n asks for count 0; characters beyond the groups of n bytes are not read.
// `out` must have room for n + kUuLineSlack bytes (what follows the n bytes is left
// undefined) and must not overlap the line.
// (The choice of the decoder is made where the line is decoded, so that it costs no call.)
inline std::size_t DecodeUuDataLine(const unsigned char* line, std::size_t len, unsigned n,
                                    char* out) {
#if defined(__x86_64__) || defined(__i386__)
  if (HasSsse3()) return uu_line_internal::DecodeLineSsse3(line, len, n, out);
#endif
  return uu_line_internal::DecodeLineByGroups(line, len, n, out);
}

}  // namespace brevoly
