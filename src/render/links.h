// SPDX-License-Identifier: MIT
// Link marking: web addresses ("http://", "https://") and mail addresses in Shift_JIS text
// become HTML anchors; everything else is written escaped.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace brevoly {

// "&" -> "&amp;", "<" -> "&lt;", ">" -> "&gt;", '"' -> "&quot;". None of the four is ever
// the second byte of a Shift_JIS character, so the escaping is safe on Shift_JIS text.
std::string html(std::string_view text);
void AppendHtml(std::string_view text, std::string& out);

// 1-based position of `pattern` in `text`, matching only where a character begins
// (stepping by the code page's lead-byte test); 0 when absent or either is empty.
std::size_t MbsPos(std::string_view pattern, std::string_view text);

// The text with web and mail addresses turned into anchors, and every other byte escaped
// with html(). Addresses are found in the raw text in three passes (web addresses with
// "http://", then with "https://", then mail addresses); each pass looks only at the text
// between the anchors of the passes before it. An anchor is written as
// <A HREF="html(address)">html(address)</A>, a mail anchor with "mailto:" before the
// address in the HREF.
std::string MarkLinks(std::string_view text);
void AppendMarkedLinks(std::string_view text, std::string& out);

// The same marking appended to `out` and handed on as it grows: whenever `out` holds
// `pieceSize` bytes or more it is passed to `flush` and emptied, so that neither a long
// line nor a long address ever has its whole marked copy held (a piece handed on stays
// within about eleven times `pieceSize`, an address dense with "&" written twice). What
// stays in `out` at the end is the caller's.
void StreamMarkedLinks(std::string_view text, std::size_t pieceSize, std::string& out,
                       const std::function<void(std::string_view)>& flush);

}  // namespace brevoly
