// SPDX-License-Identifier: MIT
// Transfer decodings (base64, quoted-printable) and MIME encoded words.
//
// Pure functions; none reports a failure. Malformed input gives exactly the output that
// the decoding rules produce (characters outside the base64 alphabet take part in the
// sums with their own byte value, a short last base64 group counts three bytes, and so on).
// Positions in the interface are 1-based where the name says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brevoly {

// 1-based position of the first occurrence of `subStr` in `text`, ASCII letters compared
// in any case; never starting on the second byte of a Shift_JIS character; a NUL byte ends
// either string. 0 when absent or when either string is empty.
std::size_t PosNoCase(std::string_view subStr, std::string_view text);

// Digit value of one base64 character; any byte outside the alphabet gives its own value.
std::uint8_t Base64Digit(unsigned char ch);

// Writes the three bytes of one group of four characters at dest.
void DecodeBase64Quad(unsigned char* dest, const unsigned char* group);

// Decodes the first `count` characters of `source` into `dest`, which must have room for
// 3 * ceil(count / 4) bytes; `destLen` receives the number of bytes that count. Always true.
bool DecodeBase64(const char* source, std::size_t count, unsigned char* dest,
                  std::size_t& destLen);

// The blocks of sixteen characters of the base64 alphabet from `off` on, while whole ones
// remain (SSSE3 only; without it nothing is done): each gives its twelve bytes, written from
// `dest` on, and `off` moves past it; the first block holding any other byte (padding
// included) stops them. Returns the bytes written. `dest` may lie in the source at or
// before `off` (a block is read before its bytes are stored).
std::size_t DecodeBase64AlphabetBlocks(const char* source, std::size_t count, std::size_t& off,
                                       unsigned char* dest);

// Convenience form: decodes all of `source` and appends the counted bytes to `out`.
void DecodeBase64Append(std::string_view source, std::string& out);

// A whole base64 text body (lines joined without separators), decoded and then converted
// with ToShiftJIS.
std::string DecodeBase64Text(std::string_view text);

// Quoted-printable decoding; the result is raw bytes (not converted). NUL ends the text.
std::string DecodeQuotedPrintable(std::string_view text);

// Quoted-printable decoding of a text that comes in consecutive pieces, none holding a NUL:
// decodes the start of `piece` into `dest` (room for piece.size() + 16 bytes), sets
// `destLen` to the bytes written and returns the characters taken. The last piece is
// taken whole; any other is taken but for an "=" within its last two characters and what
// follows it, which must begin the next piece. The pieces' bytes, one after the other,
// are those of DecodeQuotedPrintable on the whole text.
std::size_t DecodeQuotedPrintablePiece(std::string_view piece, bool last, unsigned char* dest,
                                       std::size_t& destLen);

// `text` from the 1-based position `from` on, with base64 encoded words of ISO-2022-JP,
// EUC-JP and Shift_JIS decoded to Shift_JIS; empty when text is shorter than `from`.
std::string DecodeHeaderText(std::string_view text, std::size_t from);

}  // namespace brevoly
