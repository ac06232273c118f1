// SPDX-License-Identifier: MIT
#include "common/sjis.h"

namespace brevoly {

// The byte before the run of lead values cannot open a pair, so the run starts on a character
// boundary; `pos` must be below text.size().
ByteClass ClassifyByte(std::string_view text, std::size_t pos) {
  std::size_t leads = 0;
  for (std::size_t i = pos; i > 0 && IsLeadByte(static_cast<unsigned char>(text[i - 1])); --i) {
    ++leads;
  }
  // In 81 81 41, pos 2 has two leads before it, so 41 is single.
  if (leads % 2 == 1) return ByteClass::kTrail;
  return IsLeadByte(static_cast<unsigned char>(text[pos])) ? ByteClass::kLead
                                                           : ByteClass::kSingle;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::size_t FindCharSjis(std::string_view text, char c, std::size_t from) {
  // Starts at 0 because `from` may fall on a trail byte, which must not match.
  std::size_t i = 0;
  while (i < text.size()) {
    if (i >= from && text[i] == c) return i;
    const bool pair = IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
    i += pair ? 2 : 1;
  }
  return std::string_view::npos;
}

std::size_t FindLastCharSjis(std::string_view text, char c) {
  std::size_t found = std::string_view::npos;
  std::size_t i = 0;
  while (i < text.size()) {
    // Later matches overwrite earlier ones; in 83 5C the 5C is stepped over.
    if (text[i] == c) found = i;
    const bool pair = IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
    i += pair ? 2 : 1;
  }
  return found;
}

}  // namespace brevoly
