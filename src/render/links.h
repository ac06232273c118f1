// Link marking: web addresses ("http://", "https://") and mail addresses in Shift_JIS text
// become HTML anchors; everything else is written escaped.
#pragma once

#include <cstddef>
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

}  // namespace brevoly
