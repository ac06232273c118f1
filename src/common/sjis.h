// SPDX-License-Identifier: MIT
// Shift_JIS (code page 932) byte helpers shared by every subsystem.
//
// Text everywhere in the core is std::string holding Shift_JIS bytes. A double-byte
// character is a lead byte (0x81-0x9F, 0xE0-0xFC) followed by a second byte; searches for
// single characters must only match where a character begins.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brevoly {

// True for the code page's lead bytes: 0x81-0x9F and 0xE0-0xFC.
constexpr bool IsLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

enum class ByteClass { kSingle, kLead, kTrail };

// Position classification: the byte at `pos` (0-based) is a trail byte when an odd number
// of consecutive lead bytes stands immediately before it; otherwise it is a lead byte when
// its own value is a lead byte, and a single byte else.
ByteClass ClassifyByte(std::string_view text, std::size_t pos);

// "A"-"Z" to "a"-"z"; every other byte, 8-bit bytes included, unchanged.
constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string AsciiLower(std::string_view text);

// Position (0-based) of the first `c` in `text` at or after `from` that begins a character
// (stepping over double-byte characters from the start of the text), or npos.
std::size_t FindCharSjis(std::string_view text, char c, std::size_t from = 0);

// Position (0-based) of the last `c` in `text` that begins a character, or npos.
std::size_t FindLastCharSjis(std::string_view text, char c);

}  // namespace brevoly
