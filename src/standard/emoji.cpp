// SPDX-License-Identifier: MIT
// Mobile carriers' emoji: the carrier of a mail address, and each carrier's private codes
// (Shift_JIS, or private-use code points in Unicode text) as Unicode emoji.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/sjis.h"
#include "standard/text.h"
#include "standard/text_internal.h"

namespace brevoly::standard {
namespace text_internal {
namespace {

// Works out which mobile carrier an address belongs to and turns that carrier's private codes into
// Unicode emoji in UTF-8. The two-byte Shift_JIS code is the common key: CarrierSjisOfPrivateUse
// reduces a private-use code point to it, and CarrierEmoji looks it up in the carrier's table.
// AppendCarrierEmoji writes the result, or U+FFFD and a note when the lookup comes back empty. The
// carrier has to be known first, because one lead byte can belong to two carriers. With
// Carrier::kNone the mappings yield 0 or nothing.
struct EmojiCode {
  // Lead byte in the high half, second byte in the low half; the search key, so each table must be
  // in ascending order of it.
  std::uint16_t Sjis;
  // Must end in a NUL, since CarrierEmoji measures its length when it makes a view of it.
  const char* Utf8;
};

#include "emoji_table.inc"

std::span<const EmojiCode> EmojiTable(Carrier carrier) {
  switch (carrier) {
    case Carrier::kDocomo:
      return kDocomoEmoji;
    case Carrier::kAu:
      return kAuEmoji;
    case Carrier::kSoftBank:
      return kSoftBankEmoji;
    case Carrier::kNone:
      break;
  }
  return {};
}

std::string_view CarrierTitle(Carrier carrier) {
  switch (carrier) {
    case Carrier::kDocomo:
      return "docomo";
    case Carrier::kAu:
      return "au";
    case Carrier::kSoftBank:
      return "SoftBank";
    case Carrier::kNone:
      break;
  }
  return "no carrier";
}

// The Shift_JIS code of the n-th character of a row of the user-defined area (second bytes
// 0x40-0xFC without 0x7F) starting at `lead`.
std::uint16_t SjisOfRowIndex(unsigned lead, unsigned n) {
  lead += n / 188;
  n %= 188;
  // Steps over 0x7F: n = 62 gives 0x7E, n = 63 gives 0x80, and the last, n = 187, gives 0xFC.
  const unsigned trail = 0x40 + n + (n >= 0x3F ? 1 : 0);
  return static_cast<std::uint16_t>((lead << 8) | trail);
}

// SoftBank's private-use code points come in six groups of one Shift_JIS half-row each.
std::uint16_t SoftBankSjisOfPrivateUse(char32_t cp) {
  struct Group {
    unsigned lead, firstTrail, count;
  };
  // The order matters: entry 0 serves U+E0xx, entry 1 U+E1xx, and so on up to U+E5xx.
  static constexpr std::array<Group, 6> kGroups = {{{0xF9, 0x41, 0x5A},
                                                    {0xF7, 0x41, 0x5A},
                                                    {0xF7, 0xA1, 0x5A},
                                                    {0xF9, 0xA1, 0x4D},
                                                    {0xFB, 0x41, 0x4C},
                                                    {0xFB, 0xA1, 0x3E}}};
  if (cp < 0xE001 || cp > 0xE5FF) return 0;
  const unsigned group = (cp - 0xE000) >> 8;
  // Code points count from 1 within a group. A low byte of 0 wraps round to a huge index, which
  // the next check turns away before any trail is computed.
  const unsigned index = (cp & 0xFF) - 1;
  if (group >= kGroups.size() || (cp & 0xFF) == 0 || index >= kGroups[group].count) return 0;
  unsigned trail = kGroups[group].firstTrail + index;
  // For example, U+E13F has index 0x3E in the 0xF7 group, so its trail 0x41 + 0x3E = 0x7F moves to
  // 0x80 and the code is F780.
  if (kGroups[group].firstTrail == 0x41 && trail >= 0x7F) ++trail;  // 0x7F is no second byte
  return static_cast<std::uint16_t>((kGroups[group].lead << 8) | trail);
}

}  // namespace

std::string_view CarrierEmoji(Carrier carrier, std::uint16_t sjis) {
  const std::span<const EmojiCode> table = EmojiTable(carrier);
  const auto it = std::lower_bound(table.begin(), table.end(), sjis,
                                   [](const EmojiCode& e, std::uint16_t v) { return e.Sjis < v; });
  // lower_bound stops at the first code not below `sjis`, which may be a different one, hence the
  // equality test.
  if (it == table.end() || it->Sjis != sjis) return {};
  return it->Utf8;
}

// Tells only that a two-byte emoji code may start here; the pair can still have no table entry.
// The SoftBank bytes are the leads in kGroups.
bool IsCarrierEmojiLead(Carrier carrier, unsigned char lead) {
  switch (carrier) {
    case Carrier::kDocomo:
      return lead == 0xF8 || lead == 0xF9;
    case Carrier::kAu:
      return lead == 0xF3 || lead == 0xF4 || lead == 0xF6 || lead == 0xF7;
    case Carrier::kSoftBank:
      return lead == 0xF7 || lead == 0xF9 || lead == 0xFB;
    case Carrier::kNone:
      break;
  }
  return false;
}

std::uint16_t CarrierSjisOfPrivateUse(Carrier carrier, char32_t cp) {
  switch (carrier) {
    case Carrier::kDocomo:  // the user-defined area of CP932 at F89F-F9FC
      // U+E63E gives n = 1598: eight full rows of 188 raise the lead to 0xF8, and the 94 left over
      // give the trail 0x40 + 94 + 1 = 0x9F, so F89F.
      return cp >= 0xE63E && cp <= 0xE757 ? SjisOfRowIndex(0xF0, cp - 0xE000) : 0;
    case Carrier::kAu:  // likewise at F640-F7FC
      return cp >= 0xE468 && cp <= 0xE757 ? SjisOfRowIndex(0xF0, cp - 0xE000) : 0;
    case Carrier::kSoftBank:
      return SoftBankSjisOfPrivateUse(cp);
    case Carrier::kNone:
      break;
  }
  return 0;
}

void AppendCarrierEmoji(Carrier carrier, std::uint16_t sjis, std::string& out, Notes& notes) {
  const std::string_view emoji = CarrierEmoji(carrier, sjis);
  if (!emoji.empty()) {
    out += emoji;
    return;
  }
  AppendUtf8(out, kReplacement);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string code = "0000";
  // Fills from the right, lowest four bits first, so leading zeros stay and the code has four
  // digits.
  for (int k = 0; k < 4; ++k) code[3 - k] = kHex[(sjis >> (4 * k)) & 0xF];
  notes.Add("An emoji of " + std::string(CarrierTitle(carrier)) + " (Shift_JIS " + code +
            ") has no Unicode form and shows as U+FFFD.");
}

}  // namespace text_internal

namespace {

// The domain of the first address in a header value ("Name <a@b>", "a@b", "<a@b>"), in
// small letters.
std::string DomainOf(std::string_view value) {
  const std::size_t open = value.find('<');
  if (open != std::string_view::npos) {
    const std::size_t close = value.find('>', open);
    // "Name <a@b>" has open = 5 and close = 9, so three characters, "a@b", remain. Without a '>'
    // everything after the '<' is kept.
    value = value.substr(open + 1, close == std::string_view::npos ? close : close - open - 1);
  }
  const std::size_t at = value.rfind('@');
  if (at == std::string_view::npos) return {};
  std::string domain;
  for (std::size_t i = at + 1; i < value.size(); ++i) {
    const char c = value[i];
    if (c == ' ' || c == '\t' || c == ',' || c == ';' || c == ')' || c == '>' || c == '"') break;
    domain += AsciiLower(c);
  }
  while (!domain.empty() && domain.back() == '.') domain.pop_back();
  return domain;
}

// True when `domain` is `parent` or one of its subdomains.
bool IsUnder(std::string_view domain, std::string_view parent) {
  if (domain == parent) return true;
  // The dot test keeps "notau.com" from passing as "au.com", while "mail.au.com" has its dot at 11
  // - 6 - 1 = 4. The size test comes first so that this index cannot wrap.
  return domain.size() > parent.size() && domain.ends_with(parent) &&
         domain[domain.size() - parent.size() - 1] == '.';
}

}  // namespace

Carrier CarrierOfAddress(std::string_view address) {
  const std::string domain = DomainOf(address);
  struct Entry {
    std::string_view Domain;
    Carrier Of;
  };
  static constexpr std::array<Entry, 7> kDomains = {{{"docomo.ne.jp", Carrier::kDocomo},
                                                     {"ezweb.ne.jp", Carrier::kAu},
                                                     {"au.com", Carrier::kAu},
                                                     {"softbank.ne.jp", Carrier::kSoftBank},
                                                     {"i.softbank.jp", Carrier::kSoftBank},
                                                     {"vodafone.ne.jp", Carrier::kSoftBank},
                                                     {"disney.ne.jp", Carrier::kSoftBank}}};
  for (const Entry& e : kDomains) {
    // An address without '@' leaves `domain` empty, which matches no entry and ends in kNone. No
    // entry lies under another, so their order does not affect the result.
    if (IsUnder(domain, e.Domain)) return e.Of;
  }
  return Carrier::kNone;
}

}  // namespace brevoly::standard
