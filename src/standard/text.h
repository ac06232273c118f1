// SPDX-License-Identifier: MIT
// Message text in Unicode: charsets to UTF-8 (the Japanese ones by our own converters with
// the vendor characters, every other through iconv), carrier emoji to Unicode emoji, and
// header text with encoded words.
//
// Every function is total: any bytes give UTF-8 text. A byte that nothing decodes becomes
// U+FFFD, never dropped silently, and what had to be guessed is added to `notes`.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "standard/notes.h"

namespace brevoly::standard {

// The mobile carrier whose private emoji codes a message may carry.
enum class Carrier { kNone, kDocomo, kAu, kSoftBank };

// The carrier of a mail address, or of a header value holding one ("Name <a@b>"), by its
// domain: docomo.ne.jp; ezweb.ne.jp, au.com; softbank.ne.jp, i.softbank.jp, vodafone.ne.jp,
// disney.ne.jp (subdomains included). kNone for any other.
Carrier CarrierOfAddress(std::string_view address);

// Bytes labelled with the MIME charset `charset` (any case, aliases known; empty when the
// text is unlabelled) as UTF-8. The declared charset is used when the bytes fit it;
// otherwise, and for unlabelled text, the bytes are sniffed: an escape sequence means
// ISO-2022-JP, valid UTF-8 means UTF-8, bytes that fit EUC-JP mean EUC-JP, else CP932.
// The carrier's emoji become Unicode emoji.
std::string TextToUtf8(std::string_view bytes, std::string_view charset, Carrier carrier,
                       Notes& notes);

// TextToUtf8 appended to `out`.
void AppendTextUtf8(std::string_view bytes, std::string_view charset, Carrier carrier,
                    Notes& notes, std::string& out);

// TextToUtf8 handed to `piece` in consecutive pieces of about `pieceSize` converted bytes
// or more, the same text and notes: each piece but the last ends in a line feed or a blank
// (so that no address of the text runs across two pieces), unless the charset is one read
// through iconv, whose text is handed on whole.
void TextToUtf8Pieces(std::string_view bytes, std::string_view charset, Carrier carrier,
                      Notes& notes, const std::function<void(std::string_view)>& piece,
                      std::size_t pieceSize = std::size_t{1} << 18);

// An unfolded header field value as UTF-8: encoded words (RFC 2047, B and Q, any charset)
// decoded, blanks between adjacent encoded words dropped, adjacent words of one charset
// decoded as one byte string; raw 8-bit bytes are UTF-8 when they are valid UTF-8, else in
// `fallbackCharset` (the message's charset; may be empty), else sniffed as above.
std::string HeaderTextToUtf8(std::string_view value, std::string_view fallbackCharset,
                             Carrier carrier, Notes& notes);

}  // namespace brevoly::standard
