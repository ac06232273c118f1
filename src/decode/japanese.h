// SPDX-License-Identifier: MIT
// Japanese code conversion: ISO-2022-JP and EUC-JP to Shift_JIS.
//
// Every function is pure and never fails: any byte string gives a result. A text ends at
// its first NUL byte; nothing after it is examined or returned.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brevoly {

// Offset R for the JIS X 0208 pair (first, second): V = R + 128*first + second gives the
// two Shift_JIS bytes (bits 8-15, then bits 0-7 of the low 16 bits of V).
int JISRowOffset(int first, int second);

// ISO-2022-JP to Shift_JIS (escape sequences consumed, two-byte runs paired).
std::string JISToShiftJIS(std::string_view text);

// EUC-JP to Shift_JIS (bytes 0xA1-0xFE paired; every other byte passes unchanged).
std::string EUCToShiftJIS(std::string_view text);

// How ToShiftJIS reads `text`: as ISO-2022-JP when one of ESC $ B, ESC $ @, ESC ( B,
// ESC ( J is found before the first NUL byte, as EUC-JP otherwise.
bool ReadsAsJis(std::string_view text);

// The single entry: ISO-2022-JP when ReadsAsJis, EUC-JP (which leaves ASCII and most
// Shift_JIS alone) otherwise.
std::string ToShiftJIS(std::string_view text);

// ToShiftJIS of text[0, size), written over the text itself from its start (the result is
// never longer than the text); returns the size of the result. The bytes after it are left
// in no particular state.
std::size_t ToShiftJISInPlace(char* text, std::size_t size);
// The same with EUCToShiftJIS.
std::size_t EUCToShiftJISInPlace(char* text, std::size_t size);

}  // namespace brevoly
