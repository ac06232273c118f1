// SPDX-License-Identifier: MIT
// File names on disk and in pages.
//
// Message text is Shift_JIS; names on disk are UTF-8. A name taken from a message goes
// through SafeFileName (Shift_JIS), is decoded as CP932 into UTF-8, has every character
// below U+0020 replaced by "_", and is cut to 200 bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brevoly {

// Replaces , # % \ / : ; * ? " < > | and TAB by their full-width Shift_JIS forms, matching
// only where a character begins.
std::string SafeFileName(std::string_view sjisName);

// CP932 to UTF-8; a byte that does not start a valid CP932 character becomes "_".
std::string Cp932ToUtf8(std::string_view sjis);

// UTF-8 to CP932 for page text; a character CP932 cannot hold becomes "&#N;".
std::string Utf8ToCp932Html(std::string_view utf8);

// Cuts a UTF-8 name to at most `maxBytes` on a character boundary; with `keepExtension`
// the last "." and what follows (when at most 16 bytes) are kept at the end.
std::string CutName(std::string_view utf8, std::size_t maxBytes, bool keepExtension);

// A Shift_JIS name from a message in UTF-8, uncut: SafeFileName, CP932 to UTF-8, then
// control characters and any "/" left by a broken double-byte pair to "_".
std::string NameFromMessage(std::string_view sjisName);

// A Shift_JIS name from a message as it is written on disk: NameFromMessage, cut to 200
// bytes keeping the extension.
std::string DiskNameFromMessage(std::string_view sjisName);

// Percent-encodes every byte other than A-Z a-z 0-9 - . _ ~ and "/" (capital hex).
std::string PercentEncodePath(std::string_view utf8);

// "%XX" (either case) back to its byte; a "%" without two hex digits stays as it is.
std::string PercentDecoded(std::string_view text);

}  // namespace brevoly
