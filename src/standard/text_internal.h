// SPDX-License-Identifier: MIT
// Pieces shared by the text conversions of the standards reading: charset names, the
// Japanese converters, iconv, carrier emoji and UTF-8 output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "standard/notes.h"
#include "standard/text.h"

namespace brevoly::standard::text_internal {

// How a charset is read: by our own converters, as plain ASCII/UTF-8, or through iconv.
enum class CharsetKind { kNone, kAscii, kUtf8, kCp932, kEucJp, kIso2022Jp, kIconv, kUnknown };

struct CharsetName {
  CharsetKind Kind = CharsetKind::kNone;
  std::string IconvName;  // for kIconv: the name iconv knows it by
};

// The MIME charset label (any case, blanks and quotes around it ignored, aliases known).
// kNone for an empty label, kUnknown for one neither we nor iconv know.
CharsetName ClassifyCharset(std::string_view label);

// A short English name of a charset kind for notes ("Shift_JIS (CP932)").
std::string_view CharsetTitle(CharsetKind kind);

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t cp);

// True when every byte of the text is below 0x80 and no ESC starts an escape sequence.
bool IsPlainAscii(std::string_view bytes);
bool HasEscapeSequence(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);
bool FitsCp932(std::string_view bytes);
bool FitsEucJp(std::string_view bytes);
bool FitsIso2022Jp(std::string_view bytes);  // 7-bit bytes only

// The Japanese converters. Each appends UTF-8 to `out` and returns false when some bytes
// were no character (shown as U+FFFD). Unmapped carrier emoji are noted.
bool Cp932Append(std::string_view bytes, Carrier carrier, std::string& out, Notes& notes);
bool EucJpAppend(std::string_view bytes, std::string& out);
bool Iso2022JpAppend(std::string_view bytes, Carrier carrier, std::string& out, Notes& notes);
// UTF-8 text, carrier private-use emoji mapped; invalid sequences become U+FFFD.
bool Utf8Append(std::string_view bytes, Carrier carrier, std::string& out, Notes& notes);

// Where ISO-2022-JP text stands after some of its bytes: the set shifted to, and whether SO
// shifted to half-width katakana.
struct Iso2022JpState {
  int Set = 0;  // the ASCII set
  bool Shifted = false;
};

// The same converters over a text handed on in runs, each run ending in a byte that is a
// character of its own in every one of them (a line feed or a blank): ISO-2022-JP goes on
// from `state`; a byte order mark is dropped only at the `start` of a UTF-8 text.
bool Iso2022JpAppend(std::string_view bytes, Carrier carrier, std::string& out, Notes& notes,
                     Iso2022JpState& state);
bool Utf8Append(std::string_view bytes, Carrier carrier, std::string& out, Notes& notes,
                bool start);

// Through iconv. With `strict`, nothing is appended and false returned when the bytes do not
// convert; otherwise bytes that do not convert become U+FFFD (and false is returned).
bool IconvAppend(std::string_view bytes, const std::string& iconvName, bool strict,
                 std::string& out);

// The Unicode emoji (UTF-8) of a carrier's Shift_JIS emoji code, or empty.
std::string_view CarrierEmoji(Carrier carrier, std::uint16_t sjis);
// True when the lead byte belongs to the carrier's emoji codes.
bool IsCarrierEmojiLead(Carrier carrier, unsigned char lead);
// The carrier's Shift_JIS code of a private-use code point it sends in Unicode text, or 0.
std::uint16_t CarrierSjisOfPrivateUse(Carrier carrier, char32_t cp);
// Appends the emoji for a carrier code: its Unicode form, or U+FFFD with a note.
void AppendCarrierEmoji(Carrier carrier, std::uint16_t sjis, std::string& out, Notes& notes);

}  // namespace brevoly::standard::text_internal
