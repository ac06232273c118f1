// SPDX-License-Identifier: MIT
// Escaping and link marking of UTF-8 page text: web addresses ("http://", "https://") and
// mail addresses become anchors, everything else is written escaped.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace brevoly::standard {

// "&" -> "&amp;", "<" -> "&lt;", ">" -> "&gt;", '"' -> "&quot;"; every other byte as it is.
void AppendEscaped(std::string_view text, std::string& out);
std::string Escaped(std::string_view text);

enum class LinkKind { kText, kWeb, kMail };

// Hands the text on in consecutive pieces, plain text or an address, found in three passes
// (web addresses with "http://", then with "https://", then mail addresses; each pass looks
// only at the text between the addresses of the passes before it). A web address runs to
// CR, LF, the blank, '"', ")", "<", ">", "\", "]" or the first byte of a character beyond
// ASCII (Japanese text written right after an address is not part of it). A mail address is
// the run around an "@" bounded by control bytes, the blank, bytes beyond ASCII and
// " ' , : ; > @ (and "(" "<" on its left, ")" on its right), taken when it holds a "." and
// something stands before the "@". Time linear in the text.
void SplitLinks(std::string_view text,
                const std::function<void(LinkKind kind, std::string_view piece)>& piece);

// The text with its addresses as anchors, <a href="ADDRESS">ADDRESS</a> (a mail anchor with
// "mailto:" in the href), and everything escaped.
std::string MarkLinks(std::string_view text);

}  // namespace brevoly::standard
