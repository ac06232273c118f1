// SPDX-License-Identifier: MIT
// What the archive keeps of each message between its two passes and from run to run: its
// identity, a digest of its bytes, its date, its decoded Subject and From, and the
// Message-IDs it replies to, each kept small.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brevoly::archive {

// A 128-bit digest of bytes (not cryptographic: it tells changed bytes apart).
struct Digest {
  std::uint64_t High = 0;
  std::uint64_t Low = 0;
  friend bool operator==(const Digest&, const Digest&) = default;
  friend auto operator<=>(const Digest&, const Digest&) = default;
};

Digest DigestOf(std::string_view bytes);
std::string DigestHex(const Digest& digest);
// False when `hex` is not 32 hex digits.
bool DigestFromHex(std::string_view hex, Digest& digest);

// A date as seconds since 1970-01-01 UTC and the offset of its zone in minutes.
struct MailDate {
  std::int64_t Seconds = 0;
  int ZoneMinutes = 0;
  bool Known = false;
};

// An RFC 5322 Date value (the obsolete forms too: two-digit years, zone names, no seconds,
// no weekday); unknown when it cannot be read.
MailDate ParseMailDate(std::string_view value);

// "2024-03-05 14:07" in the date's own zone; "" when unknown.
std::string FormatMailDate(const MailDate& date);

// The Message-IDs ("<...>") in a field value, without their brackets; a value without
// brackets counts as one id when it is a single word.
std::vector<std::string> MessageIdsOf(std::string_view value);

// A 64-bit key of a Message-ID (0 never is one).
std::uint64_t IdKey(std::string_view id);

// What pass one reads from a message's header.
struct MessageSummary {
  Digest Identity;  // of its Message-ID, or of its bytes when it has none
  bool HasMessageId = false;
  Digest Bytes;  // of its bytes
  MailDate Date;
  std::string Subject;   // decoded, one line, cut to kSummaryTextBytes
  std::string From;      // decoded, one line, cut to kSummaryTextBytes
  std::uint64_t Id = 0;  // IdKey of its Message-ID (0: none)
  // IdKeys of the messages it answers, nearest first (In-Reply-To, then References from
  // the last), at most kMaxParents.
  std::vector<std::uint64_t> Parents;
};

inline constexpr std::size_t kSummaryTextBytes = 160;
inline constexpr std::size_t kMaxParents = 16;

// Reads the summary of a message (total: any bytes give one, in time linear in the header
// and the digest's linear time in the message).
MessageSummary Summarize(std::string_view message);

// Summarize in two steps: the identity, Id and digest (cheap), then the fields the index
// shows (decoded), which a message unchanged since the last run need not read again.
MessageSummary SummarizeIdentity(std::string_view message);
void SummarizeIndexFields(std::string_view message, MessageSummary& summary);

// The address in a From value ("Name <a@b>" gives "a@b"), in lower case; the whole value,
// trimmed and in lower case, when it holds none.
std::string SenderKey(std::string_view from);

// `text` made one line (control characters to spaces) and cut to `maxBytes` on a UTF-8
// character boundary.
std::string OneLine(std::string_view text, std::size_t maxBytes);

}  // namespace brevoly::archive
