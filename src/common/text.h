// SPDX-License-Identifier: MIT
// Comparisons of byte strings with ASCII letters in any case.
//
// Only "A"-"Z" fold to "a"-"z"; every other byte, 8-bit bytes included, must equal the
// pattern's byte. The comparison is by position only: a match may begin on the second
// byte of a double-byte character, which callers that care rule out themselves.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/sjis.h"

namespace brevoly {

// True when the text from `pos` on begins with `lowerPattern` in any letter case.
// `lowerPattern` is written in small letters (a capital in it never matches). False when
// fewer than its size bytes lie from `pos` on.
inline bool EqualsNoCaseAt(std::string_view text, std::size_t pos,
                           std::string_view lowerPattern) {
  if (pos > text.size() || text.size() - pos < lowerPattern.size()) return false;
  for (std::size_t k = 0; k < lowerPattern.size(); ++k) {
    if (AsciiLower(text[pos + k]) != lowerPattern[k]) return false;
  }
  return true;
}

// True when `text` begins with `lowerPattern` in any letter case (as EqualsNoCaseAt at 0).
inline bool StartsWithNoCase(std::string_view text, std::string_view lowerPattern) {
  return EqualsNoCaseAt(text, 0, lowerPattern);
}

}  // namespace brevoly
