// SPDX-License-Identifier: MIT
// A message's summary read from its header: identity, digests, date, decoded Subject and
// From, and the Message-IDs it answers.

#include "archive/summary.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "standard/header.h"
#include "standard/notes.h"
#include "standard/text.h"

namespace brevoly::archive {
namespace {

// Boils a message down to what the archive keeps of it. ReadHeader collects seven header fields in
// one pass; SummarizeIdentity digests the message and its Message-ID, and SummarizeIndexFields
// adds the date, the decoded texts and the keys of the parents. The second step needs the first
// one's Id, to keep a message from becoming its own parent; Summarize runs both in that order.
// Digests and keys are saved in the state file, so changing a constant or a step of the hashing
// makes saved values stop matching.
constexpr std::uint64_t kC1 = 0x87c37b91114253d5ULL;
constexpr std::uint64_t kC2 = 0x4cf5ad432745937fULL;

// Header values longer than this are cut before they are read (a hostile header is not
// decoded whole for a summary).
constexpr std::size_t kMaxFieldBytes = 64 * 1024;

// The count must be 1 to 63, since a shift by 64 is undefined.
std::uint64_t Rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Spreads each input bit over the word. Every step can be undone (the multipliers are odd), so two
// different inputs never give the same output.
std::uint64_t Mix(std::uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

// Copies through memcpy because the text need not be aligned for a 64-bit read. The bytes are
// taken in the machine's own order.
std::uint64_t Load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Changes ASCII letters alone and does not depend on the locale; UTF-8 bytes pass through
// unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The second argument must already be in lower case, as it is compared as it stands.
bool EqualsLower(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (Lower(s[i]) != lower[i]) return false;
  }
  return true;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // Years are counted from March, so that a leap day falls at the end of a year: January and
  // February belong to the year before.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. For 1970-01-01 the year becomes 1969, the era 4, the year
  // of the era 369 and the day of the year 306; that makes day 719468, and the last line subtracts
  // the same number to give 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, by the same March-based eras. Day 0 gives era 4, year 369 and day
// 306 of the year, so mp is 10: January, whose year is one more than the March-based one, 1970.
void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

int MonthOf(std::string_view word) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  // The first three letters decide, so "March" gives 3; 0 means no month.
  if (word.size() < 3) return 0;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (EqualsLower(word.substr(0, 3), kMonths[i])) return static_cast<int>(i) + 1;
  }
  return 0;
}

// The offset of a zone name in minutes; false when it is none.
bool ZoneOf(std::string_view word, int& minutes) {
  struct Zone {
    std::string_view Name;
    int Hours;
  };
  static constexpr std::array<Zone, 12> kZones = {{{"ut", 0},
                                                   {"utc", 0},
                                                   {"gmt", 0},
                                                   {"z", 0},
                                                   {"est", -5},
                                                   {"edt", -4},
                                                   {"cst", -6},
                                                   {"cdt", -5},
                                                   {"mst", -7},
                                                   {"mdt", -6},
                                                   {"pst", -8},
                                                   {"pdt", -7}}};
  // A word that is no zone leaves the minutes untouched.
  for (const Zone& zone : kZones) {
    if (EqualsLower(word, zone.Name)) {
      minutes = zone.Hours * 60;
      return true;
    }
  }
  if (EqualsLower(word, "jst")) {
    minutes = 9 * 60;
    return true;
  }
  return false;
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only, as AllDigits has checked. Stopping after six of them keeps the result
// within an int.
int NumberOf(std::string_view digits) {
  int n = 0;
  for (const char c : digits.substr(0, 6)) n = n * 10 + (c - '0');
  return n;
}

// "hh:mm" or "hh:mm:ss"; false when the word is not a time.
bool TimeOf(std::string_view word, int& seconds) {
  int parts[3] = {0, 0, 0};
  std::size_t count = 0;
  // The bound includes the size itself, so that a colon at the end yields an empty last part,
  // which is refused: "10:30" has two parts and passes, "10:30:" does not.
  for (std::size_t at = 0; at <= word.size(); ++count) {
    const std::size_t colon = std::min(word.find(':', at), word.size());
    const std::string_view part = word.substr(at, colon - at);
    if (count == 3 || !AllDigits(part) || part.size() > 2) return false;
    parts[count] = NumberOf(part);
    at = colon + 1;
  }
  // Second 60 is let in for leap seconds and then counted as 59, so the time stays within its
  // minute. On false the seconds are left as they were.
  if (count < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 60) return false;
  seconds = parts[0] * 3600 + parts[1] * 60 + std::min(parts[2], 59);
  return true;
}

// The field values a summary needs, unfolded and cut.
struct HeaderFields {
  // ReadHeader numbers these strings by their place here: MessageId must stay first and Date
  // second, and the array of seen fields must have one element for each string.
  std::string MessageId, Date, Subject, From, InReplyTo, References, ContentType;
  bool HasDate = false, HasMessageId = false;
};

std::string* SlotOf(HeaderFields& fields, std::string_view name) {
  if (EqualsLower(name, "message-id")) return &fields.MessageId;
  if (EqualsLower(name, "date")) return &fields.Date;
  if (EqualsLower(name, "subject")) return &fields.Subject;
  if (EqualsLower(name, "from")) return &fields.From;
  if (EqualsLower(name, "in-reply-to")) return &fields.InReplyTo;
  if (EqualsLower(name, "references")) return &fields.References;
  if (EqualsLower(name, "content-type")) return &fields.ContentType;
  return nullptr;
}

// Reads the header lines (up to the first empty line), keeping the first of each field
// wanted. Linear in the header.
HeaderFields ReadHeader(std::string_view message) {
  HeaderFields fields;
  std::string* current = nullptr;
  std::size_t pos = 0;
  bool seen[7] = {};
  while (pos < message.size()) {
    std::size_t end = message.find('\n', pos);
    if (end == std::string_view::npos) end = message.size();
    std::string_view line = message.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    if (line.front() == ' ' || line.front() == '\t') {
      // A folded line goes on with the field before it. Its leading blank is kept, so the words on
      // either side of the fold stay apart.
      if (current != nullptr && current->size() < kMaxFieldBytes) {
        current->append(line.substr(0, kMaxFieldBytes - current->size()));
      }
      continue;
    }
    // Cleared before the line is judged, so that the folded lines of an unwanted or repeated field
    // are dropped with it and not added to an earlier one.
    current = nullptr;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string* slot = SlotOf(fields, Trim(line.substr(0, colon)));
    if (slot == nullptr) continue;
    const std::size_t which = static_cast<std::size_t>(slot - &fields.MessageId);
    if (which < 7 && seen[which]) continue;  // the first of each field counts
    if (which < 7) seen[which] = true;
    current = slot;
    // The blank after the colon stays in the value; the readers of these fields trim or skip it.
    current->assign(line.substr(colon + 1, kMaxFieldBytes));
  }
  fields.HasMessageId = seen[0];
  fields.HasDate = seen[1];
  return fields;
}

// A character boundary at or before `at` in UTF-8 text.
std::size_t Utf8Boundary(std::string_view text, std::size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  // Stepping back over continuation bytes keeps a cut from splitting a character: in a two-byte
  // character, a cut after its first byte moves to before it.
  return at;
}

}  // namespace

// Four lanes of 64-bit multiply-rotate rounds over 32-byte stripes (so that the lanes run
// side by side), folded into two words at the end.
Digest DigestOf(std::string_view bytes) {
  constexpr std::uint64_t kP1 = 0x9e3779b185ebca87ULL, kP2 = 0xc2b2ae3d27d4eb4fULL;
  // Each lane feeds its own last value into the next round, so the order of the stripes counts.
  const auto round = [](std::uint64_t lane, std::uint64_t word) {
    return Rotl(lane + word * kP2, 31) * kP1;
  };
  std::uint64_t v1 = kP1 + kP2, v2 = kP2, v3 = 0x165667b19e3779f9ULL, v4 = kC1;
  const char* p = bytes.data();
  const std::size_t stripes = bytes.size() / 32;
  for (std::size_t i = 0; i < stripes; ++i, p += 32) {
    v1 = round(v1, Load64(p));
    v2 = round(v2, Load64(p + 8));
    v3 = round(v3, Load64(p + 16));
    v4 = round(v4, Load64(p + 24));
  }
  // The remaining 0 to 31 bytes are filled up with zeros and take one more round, which runs even
  // when nothing remains. For 40 bytes that is one full stripe, then 8 bytes and 24 zeros.
  char tail[32] = {};
  std::memcpy(tail, p, bytes.size() % 32);
  v1 = round(v1, Load64(tail));
  v2 = round(v2, Load64(tail + 8));
  v3 = round(v3, Load64(tail + 16));
  v4 = round(v4, Load64(tail + 24));
  // The zeros of the tail look like real zero bytes; mixing in the size tells "a" from "a"
  // followed by a zero byte.
  const std::uint64_t size = bytes.size();
  std::uint64_t h1 = Mix(v1 ^ Rotl(v3, 17) ^ size);
  std::uint64_t h2 = Mix(v2 ^ Rotl(v4, 29) ^ (size * kC2));
  // Each half takes in the other, so both words depend on all four lanes.
  h1 += h2;
  h2 += h1;
  return {Mix(h1 ^ v4), Mix(h2 ^ v1)};
}

std::string DigestHex(const Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(32, '0');
  for (int i = 0; i < 16; ++i) {
    // Digits are filled from the lowest up: with 0x1f in High, position 15 gets "f" and position
    // 14 "1". High comes first, as DigestFromHex expects.
    hex[15 - i] = kHex[(digest.High >> (4 * i)) & 15];
    hex[31 - i] = kHex[(digest.Low >> (4 * i)) & 15];
  }
  return hex;
}

// Accepts exactly what DigestHex writes, 32 lower-case digits, and leaves the digest untouched
// when it fails.
bool DigestFromHex(std::string_view hex, Digest& digest) {
  if (hex.size() != 32) return false;
  std::uint64_t parts[2] = {0, 0};
  for (std::size_t i = 0; i < 32; ++i) {
    const char c = hex[i];
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (v < 0) return false;
    parts[i / 16] = parts[i / 16] << 4 | static_cast<std::uint64_t>(v);
  }
  digest = {parts[0], parts[1]};
  return true;
}

// Judges each word by its form more than by its place, so a weekday is passed over and "3 Mar
// 2020" and "Mar 3 2020" read alike. The result is not Known unless a day, a month and a year from
// 1900 to 9999 were found; a missing time or zone counts as 0.
MailDate ParseMailDate(std::string_view value) {
  std::string plain;  // without comments
  int depth = 0;
  // Commas become blanks, so that "Tue,3" falls into two words. Depth follows nested comments, and
  // an unclosed one hides the rest of the value.
  for (const char c : value.substr(0, 256)) {
    if (c == '(') ++depth;
    if (depth == 0) plain += (c == ',' ? ' ' : c);
    // Lowered after the copy above, so that the closing parenthesis is left out with its comment.
    if (c == ')' && depth > 0) --depth;
  }
  int day = 0, month = 0, seconds = 0, zone = 0;
  std::int64_t year = -1;
  bool haveTime = false;
  std::size_t at = 0;
  const std::string_view text = plain;
  while (at < text.size()) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    const std::string_view word = text.substr(at, end - at);
    at = end;
    if (word.empty()) continue;
    int minutes = 0;
    if (!haveTime && word.find(':') != std::string_view::npos) {
      // A word that fails as a time is used up, but a later one may still be the time.
      haveTime = TimeOf(word, seconds);
    } else if ((word[0] == '+' || word[0] == '-') && word.size() == 5 &&
               AllDigits(word.substr(1))) {
      const int hhmm = NumberOf(word.substr(1));
      // The four digits are hours and minutes, not a plain number: "-0330" gives 330, then 3 * 60
      // + 30 = 210, then -210.
      zone = (hhmm / 100 * 60 + hhmm % 100) * (word[0] == '-' ? -1 : 1);
    } else if (AllDigits(word)) {
      // The first number of one or two digits is the day, and the next number of up to four digits
      // is the year.
      if (day == 0 && word.size() <= 2) {
        day = NumberOf(word);
      } else if (year < 0 && word.size() <= 4) {
        year = NumberOf(word);
        // Two digits turn at 50: 49 is 2049 and 50 is 1950. Three digits count from 1900, so 104
        // is 2004.
        if (word.size() == 2) year += year < 50 ? 2000 : 1900;
        if (word.size() == 3) year += 1900;
      }
    } else if (month == 0 && MonthOf(word) != 0 && word.size() <= 9) {
      month = MonthOf(word);
    } else if (ZoneOf(word, minutes)) {
      zone = minutes;
    }
  }
  MailDate date;
  if (day < 1 || day > 31 || month == 0 || year < 1900 || year > 9999) return date;
  date.Known = true;
  date.ZoneMinutes = zone;
  // The written time is local, so the offset is taken off to reach UTC: 2 January 1970, 01:00
  // +0200 gives 86400 + 3600 - 7200 = 82800.
  date.Seconds = DaysFromCivil(year, month, day) * 86400 + seconds - zone * 60;
  return date;
}

// Shows the time in the zone the message was written in, by adding back the offset that
// ParseMailDate took off. An unknown date gives an empty text.
std::string FormatMailDate(const MailDate& date) {
  if (!date.Known) return {};
  const std::int64_t local = date.Seconds + date.ZoneMinutes * 60;
  // Division rounds toward zero, so times before 1970 are shifted first to round down: -60 gives
  // day -1 and second 86340 of it, 23:59 on 1969-12-31.
  const std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  const std::int64_t inDay = local - days * 86400;
  std::int64_t y = 0;
  int m = 0, d = 0;
  CivilFromDays(days, y, m, d);
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d", static_cast<long long>(y), m, d,
                static_cast<int>(inDay / 3600), static_cast<int>(inDay / 60 % 60));
  return text;
}

// Returns the ids without their angle brackets, in the order they stand. Text between them is
// ignored, and a "<" that is not closed ends the search.
std::vector<std::string> MessageIdsOf(std::string_view value) {
  std::vector<std::string> ids;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = value.find('<', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = value.find('>', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view id = Trim(value.substr(open + 1, close - open - 1));
    if (!id.empty()) ids.emplace_back(id);
    at = close + 1;
  }
  const std::string_view whole = Trim(value);
  // A value with no bracketed id still counts as one when it is a single word without blanks or
  // brackets.
  if (ids.empty() && !whole.empty() && whole.find_first_of(" \t<>") == std::string_view::npos) {
    ids.emplace_back(whole);
  }
  return ids;
}

std::uint64_t IdKey(std::string_view id) {
  const std::uint64_t key = DigestOf(id).High;
  // 0 is what an entry's Id holds when there is no id, so a digest of 0 is moved to 1.
  return key == 0 ? 1 : key;
}

std::string SenderKey(std::string_view from) {
  std::string_view address = Trim(from);
  const std::size_t close = address.rfind('>');
  // The last pair of brackets is taken, so that a "<" within the display name does not start the
  // address.
  const std::size_t open = close == std::string_view::npos ? close : address.rfind('<', close);
  if (open != std::string_view::npos) {
    address = Trim(address.substr(open + 1, close - open - 1));
  } else if (const std::size_t atSign = address.find('@'); atSign != std::string_view::npos) {
    // Grows both ways from the first "@" until a blank or a quote.
    std::size_t begin = atSign, end = atSign;
    while (begin > 0 && !IsBlank(address[begin - 1]) && address[begin - 1] != '"') --begin;
    while (end < address.size() && !IsBlank(address[end]) && address[end] != '"') ++end;
    address = address.substr(begin, end - begin);
  }
  std::string key;
  for (const char c : address) key += Lower(c);
  return key;
}

std::string OneLine(std::string_view text, std::size_t maxBytes) {
  text = Trim(text);
  // The limit counts bytes, and the result may be a few bytes shorter so that it ends on a whole
  // character.
  std::string line(text.substr(0, Utf8Boundary(text, std::min(maxBytes, text.size()))));
  for (char& c : line) {
    // Tabs and line ends become blanks here, which is what lets the state file use them as
    // separators.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return line;
}

MessageSummary SummarizeIdentity(std::string_view message) {
  const HeaderFields fields = ReadHeader(message);
  MessageSummary summary;
  summary.Bytes = DigestOf(message);
  const std::vector<std::string> ownIds = MessageIdsOf(fields.MessageId);
  summary.HasMessageId = !ownIds.empty();
  // With a Message-ID, a message keeps its identity when its bytes change, and the digest of the
  // bytes shows the change. Without one the bytes are the identity, so a changed message counts as
  // a new one.
  summary.Identity = summary.HasMessageId ? DigestOf(ownIds.front()) : summary.Bytes;
  if (summary.HasMessageId) summary.Id = IdKey(ownIds.front());
  return summary;
}

void SummarizeIndexFields(std::string_view message, MessageSummary& summary) {
  const HeaderFields fields = ReadHeader(message);
  // Without a Date field the summary's date stays as it was.
  if (fields.HasDate) summary.Date = ParseMailDate(fields.Date);

  const std::string charset = [&] {
    const standard::StructuredValue type = standard::ParseStructuredValue(fields.ContentType);
    const standard::ParamValue* param = type.Param("charset");
    return param == nullptr ? std::string() : param->Bytes;
  }();
  const standard::Carrier carrier = standard::CarrierOfAddress(fields.From);
  standard::Notes notes;
  // OneLine runs on the decoded text, so the limit counts UTF-8 bytes and a tab or line end that
  // decoding brings out becomes a blank too.
  summary.Subject = OneLine(
      standard::HeaderTextToUtf8(Trim(fields.Subject), charset, carrier, notes), kSummaryTextBytes);
  summary.From = OneLine(standard::HeaderTextToUtf8(Trim(fields.From), charset, carrier, notes),
                         kSummaryTextBytes);

  // The nearest parent first: In-Reply-To, then References from the last.
  summary.Parents.clear();
  const auto addParent = [&summary](std::string_view id) {
    const std::uint64_t key = IdKey(id);
    // Keys added first win the limited places, so the order of the calls below decides which
    // parents are kept.
    if (summary.Parents.size() >= kMaxParents || key == summary.Id) return;
    if (std::find(summary.Parents.begin(), summary.Parents.end(), key) != summary.Parents.end()) {
      return;
    }
    summary.Parents.push_back(key);
  };
  const std::vector<std::string> replyTo = MessageIdsOf(fields.InReplyTo);
  // Only the first id is taken. It is often the last of References as well, and the search in
  // addParent keeps it from being listed twice.
  if (!replyTo.empty()) addParent(replyTo.front());
  const std::vector<std::string> references = MessageIdsOf(fields.References);
  // References runs from the oldest message to the nearest, so "<a> <b> <c>" is added as c, b, a,
  // and the limit drops the most distant ones.
  for (auto it = references.rbegin(); it != references.rend(); ++it) addParent(*it);
}

MessageSummary Summarize(std::string_view message) {
  MessageSummary summary = SummarizeIdentity(message);
  SummarizeIndexFields(message, summary);
  return summary;
}

}  // namespace brevoly::archive
