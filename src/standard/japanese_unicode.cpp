// SPDX-License-Identifier: MIT
// The Japanese charsets to UTF-8 by our own converters: CP932 (Shift_JIS with the NEC and
// IBM extensions), EUC-JP as eucJP-ms, and ISO-2022-JP with the vendor extensions of the
// CP50220 family (NEC row 13, IBM extensions, half-width katakana by ESC ( I and SO/SI);
// carrier emoji in Shift_JIS or JIS form to Unicode emoji; and the checks that tell whether
// bytes fit each charset.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/big_buffer.h"
#include "common/byte_scan.h"
#include "decode/japanese.h"
#include "standard/text_internal.h"

namespace brevoly::standard::text_internal {
namespace {

#include "cp932_table.inc"

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kShiftOut = 0x0E;  // half-width katakana until SI
constexpr unsigned char kShiftIn = 0x0F;

bool IsCp932Lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool IsCp932Trail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }
bool IsHalfWidthKatakana(unsigned char c) { return c >= 0xA1 && c <= 0xDF; }
bool IsEucByte(unsigned char c) { return c >= 0xA1 && c <= 0xFE; }

// The Unicode code point of a CP932 pair, or 0 when the pair is no character.
char32_t Cp932Pair(unsigned char lead, unsigned char trail) {
  if (!IsCp932Lead(lead) || !IsCp932Trail(trail)) return 0;
  const unsigned row = lead <= 0x9F ? lead - 0x81u : lead - 0xE0u + 31u;
  return kCp932Pairs[row * 189u + (trail - 0x40u)];
}

// The CP932 code that the shift coding gives a JIS X 0208 pair (bytes 0x21-0x7E).
std::uint16_t SjisOfJis(unsigned j1, unsigned j2) {
  const int v = JISRowOffset(static_cast<int>(j1), static_cast<int>(j2)) +
                128 * static_cast<int>(j1) + static_cast<int>(j2);
  return static_cast<std::uint16_t>(v & 0xFFFF);
}

// Rows 0x75-0x7E of JIS X 0208 are the user-defined area: U+E000 on, 94 to a row.
bool IsUserDefinedRow(unsigned j1) { return j1 >= 0x75 && j1 <= 0x7E; }
char32_t UserDefinedOfJis(unsigned j1, unsigned j2) {
  return 0xE000 + (j1 - 0x75) * 94 + (j2 - 0x21);
}

// au's JIS emoji rows 0x75-0x7B land at Shift_JIS lead bytes 0xEB-0xEE by the shift coding;
// au's own Shift_JIS codes for them have the lead bytes 0xF6, 0xF7, 0xF3, 0xF4.
std::uint16_t AuSjisOfJis(unsigned j1, unsigned j2) {
  const std::uint16_t sjis = SjisOfJis(j1, j2);
  static constexpr unsigned char kLeads[4] = {0xF6, 0xF7, 0xF3, 0xF4};
  const unsigned lead = sjis >> 8;
  return static_cast<std::uint16_t>((kLeads[lead - 0xEB] << 8) | (sjis & 0xFF));
}

// Length of the valid UTF-8 sequence at `i` (1-4), or 0 when none starts there.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i, char32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t n;
  char32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// One CP932 character at `i` (a pair when one starts there) appended; returns the bytes
// taken and clears `ok` when they were no character.
std::size_t AppendCp932At(std::string_view bytes, std::size_t i, Carrier carrier, std::string& out,
                          Notes& notes, bool& ok) {
  const auto c = static_cast<unsigned char>(bytes[i]);
  if (c < 0x80) {
    out += static_cast<char>(c);
    return 1;
  }
  if (IsHalfWidthKatakana(c)) {
    AppendUtf8(out, 0xFF61 + (c - 0xA1));
    return 1;
  }
  if (IsCp932Lead(c) && i + 1 < bytes.size()) {
    const auto t = static_cast<unsigned char>(bytes[i + 1]);
    const auto code = static_cast<std::uint16_t>((c << 8) | t);
    if (IsCp932Trail(t) && IsCarrierEmojiLead(carrier, c) &&
        (c <= 0xF9 || !CarrierEmoji(carrier, code).empty())) {
      AppendCarrierEmoji(carrier, code, out, notes);
      return 2;
    }
    if (const char32_t cp = Cp932Pair(c, t)) {
      AppendUtf8(out, cp);
      return 2;
    }
  }
  AppendUtf8(out, kReplacement);
  ok = false;
  return 1;
}

// The UTF-8 of every JIS X 0208 pair (bytes 0x21-0x7E) without a carrier: its CP932
// character, else for the user-defined rows the private use area; Size 0 for no character.
struct JisUtf8 {
  char Bytes[3];
  unsigned char Size;
};
static_assert(sizeof(JisUtf8) == 4);

const std::array<JisUtf8, 94 * 94>& JisPairs() {
  static const std::array<JisUtf8, 94 * 94> table = [] {
    std::array<JisUtf8, 94 * 94> t{};
    for (unsigned j1 = 0x21; j1 <= 0x7E; ++j1) {
      for (unsigned j2 = 0x21; j2 <= 0x7E; ++j2) {
        const std::uint16_t sjis = SjisOfJis(j1, j2);
        char32_t cp = Cp932Pair(sjis >> 8, sjis & 0xFF);
        if (cp == 0 && IsUserDefinedRow(j1)) cp = UserDefinedOfJis(j1, j2);
        if (cp == 0) continue;
        std::string utf8;
        AppendUtf8(utf8, cp);
        JisUtf8& entry = t[(j1 - 0x21) * 94 + (j2 - 0x21)];
        entry.Size = static_cast<unsigned char>(utf8.size());
        for (std::size_t k = 0; k < utf8.size() && k < 3; ++k) entry.Bytes[k] = utf8[k];
      }
    }
    return t;
  }();
  return table;
}

// The same pairs by their two bytes as they stand (the first in the low half of the key):
// in ISO-2022-JP form, 0x21-0x7E each, and in EUC-JP form, 0xA1-0xFE each, without the
// user-defined rows (0xF5-0xFE first). Any other two bytes have Size 0; the forms tell
// apart by their high bits (KeyForm).
constexpr unsigned kJisForm = 0x0000;
constexpr unsigned kEucForm = 0x8080;
inline unsigned PairKey(const unsigned char* p) {
  std::uint16_t key;
  std::memcpy(&key, p, sizeof key);
  if constexpr (std::endian::native == std::endian::big) key = __builtin_bswap16(key);
  return key;
}
inline unsigned KeyForm(unsigned key) { return key & 0x8080; }

const JisUtf8* PairsByKey() {
  static JisUtf8 table[1 << 16];
  static const bool built = [] {
    const std::array<JisUtf8, 94 * 94>& pairs = JisPairs();
    for (unsigned j1 = 0x21; j1 <= 0x7E; ++j1) {
      for (unsigned j2 = 0x21; j2 <= 0x7E; ++j2) {
        const JisUtf8& pair = pairs[(j1 - 0x21) * 94 + (j2 - 0x21)];
        table[j1 | j2 << 8] = pair;
        if (!IsUserDefinedRow(j1)) table[(j1 | j2 << 8) | kEucForm] = pair;
      }
    }
    return true;
  }();
  static_cast<void>(built);
  return table;
}

// A table by key, made by `Make`, once the program has converted 64 KiB of text of its kind
// (`bytes` at a time), or null: making one costs about fifty page faults, more than a short
// message's text gains from it (its pairs are then looked up one at a time).
template <const JisUtf8* (*Make)()>
const JisUtf8* TableAfter(std::size_t bytes) {
  static std::atomic<const JisUtf8*> made{nullptr};
  static std::atomic<std::size_t> converted{0};
  if (const JisUtf8* table = made.load(std::memory_order_acquire)) return table;
  if (converted.fetch_add(bytes, std::memory_order_relaxed) + bytes < (64 << 10)) return nullptr;
  const JisUtf8* const table = Make();
  made.store(table, std::memory_order_release);
  return table;
}

// The table of JIS X 0208 pairs by key, or null (the pairs are then looked up in the 94 x 94
// table).
const JisUtf8* PairsByKeyAfter(std::size_t bytes) { return TableAfter<PairsByKey>(bytes); }

// The UTF-8 of the pair with `key` in `form` (KeyForm(key) == form): from `byKey` with
// kByKey, else from `pairs`; Size 0 as PairsByKey gives it.
template <bool kByKey>
JisUtf8 PairOf(unsigned key, unsigned form, const JisUtf8* byKey, const JisUtf8* pairs) {
  if constexpr (kByKey) {
    return byKey[key];
  } else {
    const unsigned j1 = (key & 0x7F) - 0x21u;
    const unsigned j2 = (key >> 8 & 0x7F) - 0x21u;
    if (j1 >= 94 || j2 >= 94 || (form == kEucForm && IsUserDefinedRow(j1 + 0x21))) return {};
    return pairs[j1 * 94 + j2];
  }
}

// EUC-JP pairs from `i` up to the next ASCII byte or `end`, as UTF-8 at `to`; false when
// the run ended at bytes that are no pair in rows 0x21-0x74 (0x75-0x7E are the user-defined
// rows) or a pair without a character, which the caller takes byte by byte.
template <bool kByKey>
bool EucPairRun(const unsigned char* p, std::size_t& i, std::size_t end, char*& to,
                const JisUtf8* byKey, const JisUtf8* pairs) {
  for (;;) {
    const unsigned key = end - i < 2 ? 0 : PairKey(p + i);
    if (KeyForm(key) != kEucForm) return false;
    const JisUtf8 pair = PairOf<kByKey>(key, kEucForm, byKey, pairs);
    if (pair.Size == 0) return false;
    std::memcpy(to, &pair, sizeof pair);  // (the fourth byte as for ISO-2022-JP)
    to += pair.Size;
    i += 2;
    if (i == end || p[i] < 0x80) return true;
  }
}

// The UTF-8 of `cp` (below 0x10000) written at `to`; returns its end.
inline char* PutUtf8Bmp(char* to, char32_t cp) {
  if (cp < 0x80) {
    to[0] = static_cast<char>(cp);
    return to + 1;
  }
  if (cp < 0x800) {
    to[0] = static_cast<char>(0xC0 | (cp >> 6));
    to[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return to + 2;
  }
  to[0] = static_cast<char>(0xE0 | (cp >> 12));
  to[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  to[2] = static_cast<char>(0x80 | (cp & 0x3F));
  return to + 3;
}

// The UTF-8 of every CP932 pair by its two bytes as they stand (the lead byte in the low
// half of the key, as PairKey reads them); Size 0 for two bytes that are no pair or a pair
// without a character.
const JisUtf8* Cp932PairsByKey() {
  static JisUtf8 table[1 << 16];
  static const bool built = [] {
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
        const char32_t cp = Cp932Pair(static_cast<unsigned char>(lead),
                                      static_cast<unsigned char>(trail));
        if (cp == 0) continue;
        JisUtf8& entry = table[lead | trail << 8];
        // (the table holds characters of the first plane only: three bytes at most)
        entry.Size = static_cast<unsigned char>(PutUtf8Bmp(entry.Bytes, cp) - entry.Bytes);
      }
    }
    return true;
  }();
  static_cast<void>(built);
  return table;
}

// The CP932 table by key, or null (the pairs are then looked up one at a time).
const JisUtf8* Cp932PairsByKeyAfter(std::size_t bytes) {
  return TableAfter<Cp932PairsByKey>(bytes);
}

// UTF-8 appended to a string through a pointer, with room made ahead: a character of the
// common kinds is written without a call; anything else is made in a scratch string first.
class Utf8Out {
 public:
  // Room is reserved for the most the bytes can give; the string is grown into it a step at a
  // time, so that the bytes growing zeroes are still in the cache when they are written.
  Utf8Out(std::string& out, std::size_t bytes) : out_(out), used_(out.size()) {
    ReserveLarge(out_, used_ + bytes + bytes / 2 + kMost);
    Grow(kMost);
  }
  Utf8Out(const Utf8Out&) = delete;
  Utf8Out& operator=(const Utf8Out&) = delete;
  ~Utf8Out() { out_.resize(used_); }

  // Room for one more character of the common kinds.
  void Ready() {
    if (out_.size() - used_ < kMost) Grow(kMost);
  }
  // Room for `n` more bytes (and one more character).
  void Ready(std::size_t n) {
    if (out_.size() - used_ < n + kMost) Grow(n + kMost);
  }
  void Byte(char c) { out_[used_++] = c; }
  void Code(char32_t cp) {
    if (cp >= 0x10000) {
      AppendUtf8(Scratch(), cp);
      Put();
      return;
    }
    used_ = static_cast<std::size_t>(PutUtf8Bmp(out_.data() + used_, cp) - out_.data());
  }
  // A JIS pair's UTF-8 (all three bytes copied: a fixed size needs no call).
  void Pair(const JisUtf8& pair) {
    std::memcpy(out_.data() + used_, pair.Bytes, sizeof pair.Bytes);
    used_ += pair.Size;
  }
  // Room for a run of `bytes` bytes of text that give at most three bytes for two (with
  // one more table byte stored past them); returns where the run goes.
  char* RunRoom(std::size_t bytes) {
    Ready(bytes + bytes / 2 + 1);
    return Cursor();
  }
  // Where the next byte goes, for a run written through a pointer (within the room made
  // ready), and the end of what the run wrote.
  char* Cursor() { return out_.data() + used_; }
  void Advance(const char* end) { used_ = static_cast<std::size_t>(end - out_.data()); }
  void Copy(const char* bytes, std::size_t n) {
    std::memcpy(out_.data() + used_, bytes, n);
    used_ += n;
  }
  // The same for at most 16 bytes, with 16 readable at `bytes` (after Ready(n), the room
  // holds them all): all 16 are stored at once.
  void CopyShort(const char* bytes, std::size_t n) {
    char block[16];
    std::memcpy(block, bytes, sizeof block);
    std::memcpy(out_.data() + used_, block, sizeof block);
    used_ += n;
  }
  // A scratch string for a character of another kind, then Put.
  std::string& Scratch() {
    scratch_.clear();
    return scratch_;
  }
  void Put() {
    if (out_.size() - used_ < scratch_.size() + kMost) Grow(scratch_.size() + kMost);
    Copy(scratch_.data(), scratch_.size());
  }

 private:
  static constexpr std::size_t kMost = 16;        // no common character takes more
  static constexpr std::size_t kStep = 32 << 10;  // bytes made ready at a time
  // At least `more` bytes more ready: a step, or what is left of the reserved room when
  // that is less (and enough), so that a short text is not grown past its room.
  // The pages ahead are had a stretch at a time, in one call each (FaultInPages), rather
  // than a page fault for each page as the step's bytes are first written.
  void Grow(std::size_t more) {
    const std::size_t room = out_.capacity() - out_.size();
    const std::size_t step = std::max(more, kStep);
    const std::size_t grown = out_.size() + (room >= more ? std::min(room, step) : step);
    if (out_.capacity() >= kFaultInRoom && grown <= out_.capacity() && grown > ready_) {
      const std::size_t from = std::max(ready_, out_.size());
      const std::size_t to = std::min(out_.capacity(), from + kFaultInStep);
      FaultInPages(out_.data() + from, to - from);
      ready_ = to;
    }
    out_.resize(grown);
  }
  static constexpr std::size_t kFaultInStep = 256 << 10;
  // Smaller room is left to fault as it is written: it mostly lies in memory the heap
  // already had (the fresh memory of a new mapping is given for larger requests), where
  // the call would cost more than it saves.
  static constexpr std::size_t kFaultInRoom = 128 << 10;
  std::size_t ready_ = 0;  // the pages below are had

  std::string& out_;
  std::size_t used_;
  std::string scratch_;
};

// One JIS X 0208 pair (bytes 0x21-0x7E) appended.
void AppendJisPair(unsigned j1, unsigned j2, Carrier carrier, std::string& out, Notes& notes,
                   bool& ok) {
  if (carrier == Carrier::kAu && j1 >= 0x75 && j1 <= 0x7B) {
    const std::uint16_t au = AuSjisOfJis(j1, j2);
    if (!CarrierEmoji(carrier, au).empty() || IsUserDefinedRow(j1)) {
      AppendCarrierEmoji(carrier, au, out, notes);
      return;
    }
  }
  const JisUtf8& pair = JisPairs()[(j1 - 0x21) * 94 + (j2 - 0x21)];
  if (pair.Size > 0) {
    out.append(pair.Bytes, pair.Size);
  } else {
    AppendUtf8(out, kReplacement);
    ok = false;
  }
}

// The sets of graphic characters ISO-2022-JP and its extensions switch between.
enum class JisSet { kAscii, kJisX0208, kKatakana, kJisX0212, kGb2312, kKsc5601, kUnknown };

// The sequences of nearly every message, ESC $ B, ESC $ @, ESC ( B and ESC ( J, at `i`
// (ESC at i): the set it selects and its length, 3; 0 for any other bytes.
std::size_t CommonEscapeAt(std::string_view s, std::size_t i, JisSet& set) {
  if (s.size() - i < 3) return 0;
  const char a = s[i + 1];
  const char b = s[i + 2];
  if (a == '$' && (b == 'B' || b == '@')) {
    set = JisSet::kJisX0208;
    return 3;
  }
  if (a == '(' && (b == 'B' || b == 'J')) {
    set = JisSet::kAscii;
    return 3;
  }
  return 0;
}

// The set an escape sequence at `i` (ESC at i) selects and its length; 0 when there is no
// complete sequence.
std::size_t EscapeAt(std::string_view s, std::size_t i, JisSet& set) {
  if (const std::size_t n = CommonEscapeAt(s, i, set)) return n;
  const std::string_view rest = s.substr(i + 1);
  struct Sequence {
    std::string_view Tail;
    JisSet Selects;
  };
  static constexpr Sequence kSequences[] = {
      {"(B", JisSet::kAscii},     {"(J", JisSet::kAscii},     {"(H", JisSet::kAscii},
      {"(I", JisSet::kKatakana},  {"$B", JisSet::kJisX0208},  {"$@", JisSet::kJisX0208},
      {"$(B", JisSet::kJisX0208}, {"$(@", JisSet::kJisX0208}, {"$(Q", JisSet::kJisX0208},
      {"$(O", JisSet::kJisX0208}, {"$(D", JisSet::kJisX0212}, {"$A", JisSet::kGb2312},
      {"$(A", JisSet::kGb2312},   {"$(C", JisSet::kKsc5601},  {"$(P", JisSet::kUnknown},
  };
  for (const Sequence& seq : kSequences) {
    if (rest.starts_with(seq.Tail)) {
      set = seq.Selects;
      return 1 + seq.Tail.size();
    }
  }
  return 0;
}

// A pair of a 94x94 set reached through an EUC form and iconv.
void AppendThroughEuc(std::string prefix, unsigned j1, unsigned j2, const std::string& name,
                      std::string& out, bool& ok) {
  prefix += static_cast<char>(j1 | 0x80);
  prefix += static_cast<char>(j2 | 0x80);
  if (!IconvAppend(prefix, name, true, out)) {
    AppendUtf8(out, kReplacement);
    ok = false;
  }
}

// ESC & @ announces a revised JIS X 0208 and is followed by its designation.
bool IsRevisionAnnouncement(std::string_view s, std::size_t i) {
  return s.substr(i + 1).starts_with("&@");
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

// True when no byte is 0x80 or above.
bool AllBelow80(std::string_view bytes) { return AsciiSpan(bytes, 0) == bytes.size(); }

}  // namespace

bool IsPlainAscii(std::string_view bytes) { return AllBelow80(bytes) && !HasEscapeSequence(bytes); }

bool HasEscapeSequence(std::string_view bytes) {
  for (std::size_t i = bytes.find('\x1b'); i != std::string_view::npos;
       i = bytes.find('\x1b', i + 1)) {
    JisSet set;
    if (EscapeAt(bytes, i, set) > 0) return true;
  }
  return false;
}

bool IsValidUtf8(std::string_view bytes) {
  char32_t cp;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = Utf8SequenceAt(bytes, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

namespace {

// 8 when the eight bytes from `at` are all there and all below 0x80, else 0.
std::size_t AsciiAhead(std::string_view bytes, std::size_t at) {
  if (bytes.size() < at + 8) return 0;
  std::uint64_t word;
  std::memcpy(&word, bytes.data() + at, sizeof word);
  return (word & 0x8080808080808080u) == 0 ? 8 : 0;
}

#if defined(__SSE2__)
// A bit for each of the sixteen bytes that is 0xA1-0xFE (an EUC-JP pair's byte).
unsigned EucByteMask(__m128i v) {
  const __m128i x = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(0xA1)));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x5D)), x)));
}
#endif

// The ASCII at `i` (before `end`) copied to `to`, both moved past it: sixteen bytes at a
// time where SSE2 is there (a block is stored whole, its ASCII counted: the room made
// ready for a run holds it), else one. False when the byte at `i` is not ASCII.
inline bool CopyAscii(std::string_view bytes, std::size_t& i, std::size_t end, char*& to) {
#if defined(__SSE2__)
  if (end - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if ((high & 1) != 0) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
    const unsigned n = high == 0 ? 16 : static_cast<unsigned>(std::countr_zero(high));
    to += n;
    i += n;
    return true;
  }
#endif
  if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
  *to++ = bytes[i];
  i += 1;
  return true;
}

// CP932 pairs from `i` up to `end` (at most) converted from the table by key into `to`, up
// to the first two bytes that are no pair with a character (ASCII, half-width katakana, a
// lone lead byte); each pair's four table bytes are stored at once, as for JIS pairs.
// False when no pair was there.
inline bool Cp932PairRun(const unsigned char* p, std::size_t& i, std::size_t end, char*& to,
                         const JisUtf8* byKey) {
  const unsigned char* q = p + i;
  const unsigned char* const last = p + end - 1;  // a pair starts before it
  while (q < last) {
    const JisUtf8 pair = byKey[PairKey(q)];
    if (pair.Size == 0) break;
    std::memcpy(to, &pair, sizeof pair);
    to += pair.Size;
    q += 2;
  }
  const auto taken = static_cast<std::size_t>(q - p);
  if (taken == i) return false;
  i = taken;
  return true;
}

}  // namespace

bool FitsCp932(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      i += AsciiAhead(bytes, i + 1);
      continue;
    }
    if (IsHalfWidthKatakana(c)) continue;
    if (i + 1 >= bytes.size() || Cp932Pair(c, static_cast<unsigned char>(bytes[i + 1])) == 0) {
      return false;
    }
    ++i;
  }
  return true;
}

bool FitsEucJp(std::string_view bytes) {
  const auto at = [&](std::size_t k) {
    return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0;
  };
  for (std::size_t i = 0; i < bytes.size();) {
#if defined(__SSE2__)
    // Sixteen bytes at once: a block of ASCII or of EUC-JP bytes only is passed over (a
    // character starts at `i`, so such a block holds whole pairs), and so are the ASCII or
    // the whole pairs a block starts with.
    if (bytes.size() - i >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
      const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
      if ((high & 1) == 0) {
        i += high == 0 ? 16 : static_cast<unsigned>(std::countr_zero(high));
        continue;
      }
      const unsigned euc = EucByteMask(v);
      const unsigned lead = static_cast<unsigned>(std::countr_one(euc)) & ~1u;
      if (lead > 0) {
        i += lead;
        continue;
      }
    }
#endif
    const unsigned char c = at(i);
    if (c < 0x80) {
      i += 1 + AsciiAhead(bytes, i + 1);
    } else if (IsEucByte(c) && IsEucByte(at(i + 1))) {  // the common case first
      i += 2;
    } else if (c == 0x8E && IsHalfWidthKatakana(at(i + 1))) {
      i += 2;
    } else if (c == 0x8F && IsEucByte(at(i + 1)) && IsEucByte(at(i + 2))) {
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

bool FitsIso2022Jp(std::string_view bytes) { return AllBelow80(bytes); }

bool Cp932Append(std::string_view bytes, Carrier carrier, std::string& out, Notes& notes) {
  bool ok = true;
  const JisUtf8* const byKey = carrier == Carrier::kNone ? Cp932PairsByKeyAfter(bytes.size())
                                                         : nullptr;
  const auto* const p = reinterpret_cast<const unsigned char*>(bytes.data());
  Utf8Out w(out, bytes.size());
  constexpr std::size_t kRun = 4096;  // bytes taken at a time by the runs below
  for (std::size_t i = 0; i < bytes.size();) {
    // Runs of the common cases first: ASCII copied as it stands and pairs from the table
    // (at most three bytes for two: the room reserved for the text); what ends a run, half-
    // width katakana (three bytes for one) among it, is taken by the steps after.
    const std::size_t end = std::min(bytes.size(), i + kRun);
    const std::size_t start = i;
    char* to = w.RunRoom(end - i);
    if (byKey != nullptr) {  // (never with a carrier: its emoji leads are taken below)
      while (i < end) {
        if (CopyAscii(bytes, i, end, to)) continue;
        if (!Cp932PairRun(p, i, end, to, byKey)) break;
      }
    }
    while (i < end && byKey == nullptr) {
      if (CopyAscii(bytes, i, end, to)) continue;
      const auto c = static_cast<unsigned char>(bytes[i]);
      if (end - i < 2 || IsHalfWidthKatakana(c) ||
          (carrier != Carrier::kNone && IsCarrierEmojiLead(carrier, c))) {
        break;
      }
      const char32_t cp = Cp932Pair(c, static_cast<unsigned char>(bytes[i + 1]));
      if (cp == 0) break;
      i += 2;
      to = PutUtf8Bmp(to, cp);  // (the table holds characters of the first plane only)
    }
    w.Advance(to);
    if (i != start) continue;
    w.Ready();
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      if (AsciiAhead(bytes, i) == 8) {  // eight bytes at once (Ready leaves room for them)
        w.Copy(bytes.data() + i, 8);
        i += 8;
      } else {
        w.Byte(static_cast<char>(c));
        i += 1;
      }
    } else if (IsHalfWidthKatakana(c)) {
      w.Code(0xFF61 + (c - 0xA1));
      i += 1;
    } else if (carrier != Carrier::kNone && IsCarrierEmojiLead(carrier, c)) {
      i += AppendCp932At(bytes, i, carrier, w.Scratch(), notes, ok);
      w.Put();
    } else if (const char32_t cp = i + 1 < bytes.size() && IsCp932Lead(c)
                                       ? Cp932Pair(c, static_cast<unsigned char>(bytes[i + 1]))
                                       : 0) {
      w.Code(cp);
      i += 2;
    } else {
      w.Code(kReplacement);
      ok = false;
      i += 1;
    }
  }
  return ok;
}

bool EucJpAppend(std::string_view bytes, std::string& out) {
  bool ok = true;
  const auto at = [&](std::size_t k) {
    return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0;
  };
  const std::array<JisUtf8, 94 * 94>& pairs = JisPairs();
  const JisUtf8* const byKey = PairsByKeyAfter(bytes.size());
  const auto* const p = reinterpret_cast<const unsigned char*>(bytes.data());
  Utf8Out w(out, bytes.size());
  constexpr std::size_t kRun = 4096;  // bytes taken at a time by the runs below
  for (std::size_t i = 0; i < bytes.size();) {
    // Runs of the common cases first, as for ISO-2022-JP: ASCII copied as it stands, JIS
    // X 0208 pairs outside the user-defined rows from the table.
    const std::size_t end = std::min(bytes.size(), i + kRun);
    const std::size_t start = i;
    char* to = w.RunRoom(end - i);
    while (i < end) {
      if (CopyAscii(bytes, i, end, to)) continue;
      const bool ascii = byKey != nullptr ? EucPairRun<true>(p, i, end, to, byKey, pairs.data())
                                          : EucPairRun<false>(p, i, end, to, byKey, pairs.data());
      if (!ascii) break;
    }
    w.Advance(to);
    if (i != start) continue;
    w.Ready();
    const unsigned char c = at(i);
    if (c < 0x80) {
      w.Byte(static_cast<char>(c));
      i += 1;
    } else if (c == 0x8E && IsHalfWidthKatakana(at(i + 1))) {
      w.Code(0xFF61 + (at(i + 1) - 0xA1));
      i += 2;
    } else if (c == 0x8F && IsEucByte(at(i + 1)) && IsEucByte(at(i + 2))) {
      AppendThroughEuc("\x8F", at(i + 1) & 0x7F, at(i + 2) & 0x7F, "EUC-JP-MS", w.Scratch(), ok);
      w.Put();
      i += 3;
    } else if (IsEucByte(c) && IsEucByte(at(i + 1))) {
      const unsigned j1 = c & 0x7F;
      const unsigned j2 = at(i + 1) & 0x7Fu;
      const JisUtf8& pair = pairs[(j1 - 0x21) * 94 + (j2 - 0x21)];
      if (IsUserDefinedRow(j1)) {
        w.Code(UserDefinedOfJis(j1, j2));
      } else if (pair.Size > 0) {
        w.Pair(pair);
      } else {
        w.Code(kReplacement);
        ok = false;
      }
      i += 2;
    } else {
      w.Code(kReplacement);
      ok = false;
      i += 1;
    }
  }
  return ok;
}

bool Iso2022JpAppend(std::string_view bytes, Carrier carrier, std::string& out, Notes& notes) {
  Iso2022JpState state;
  return Iso2022JpAppend(bytes, carrier, out, notes, state);
}

namespace {

// The length of the run of bytes from `at` that ISO-2022-JP text in its ASCII set (not
// shifted) copies as they stand: up to the next ESC, SO, SI or 8-bit byte, at most `most`.
std::size_t PlainRun(std::string_view bytes, std::size_t at, std::size_t most) {
  const std::size_t end = std::min(bytes.size(), at + most);
  std::size_t i = at;
#if defined(__SSE2__)
  // 8-bit bytes have their high bit; ESC is 0x1B; SO and SI are 0x0E and 0x0F, alike but
  // for the lowest bit.
  const __m128i esc = _mm_set1_epi8(static_cast<char>(kEsc));
  const __m128i shift = _mm_set1_epi8(static_cast<char>(kShiftOut));
  const __m128i notLow = _mm_set1_epi8(static_cast<char>(0xFE));
  for (; end - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
    const __m128i hit = _mm_or_si128(
        v, _mm_or_si128(_mm_cmpeq_epi8(v, esc), _mm_cmpeq_epi8(_mm_and_si128(v, notLow), shift)));
    if (const auto m = static_cast<unsigned>(_mm_movemask_epi8(hit)); m != 0) {
      return i + static_cast<unsigned>(std::countr_zero(m)) - at;
    }
  }
#else
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  // Some byte of the word is zero exactly when (x - 1) & ~x has a high bit set.
  const auto hasZero = [](std::uint64_t x) { return ((x - kOnes) & ~x & kHigh) != 0; };
  for (; end - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    if ((word & kHigh) != 0 || hasZero(word ^ (kOnes * kEsc)) ||
        hasZero((word & (kOnes * 0xFE)) ^ (kOnes * kShiftOut))) {
      break;
    }
  }
#endif
  for (; i < end; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80 || c == kEsc || c == kShiftOut || c == kShiftIn) break;
  }
  return i - at;
}

// JIS X 0208 pairs from `i` up to `end` (at most) converted from the table into `to`, up
// to the first byte that is no pair's or whose pair the table lacks (au's emoji rows too
// when `kAu`); each pair's four table bytes are stored at once (the fourth is overwritten
// by what follows, or lies in the room beyond). Returns where the writing ended.
template <bool kAu, bool kByKey>
char* JisPairRun(std::string_view bytes, std::size_t& i, std::size_t end, char* to,
                 const JisUtf8* byKey, const JisUtf8* pairs) {
  const auto* const p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* q = p + i;
  const unsigned char* const last = p + end - 1;  // a pair starts before it
  while (q < last) {
    const unsigned key = PairKey(q);
    if (KeyForm(key) != kJisForm) break;
    if (kAu && q[0] >= 0x75 && q[0] <= 0x7B) break;  // au's emoji rows
    const JisUtf8 pair = PairOf<kByKey>(key, kJisForm, byKey, pairs);
    if (pair.Size == 0) break;
    std::memcpy(to, &pair, sizeof pair);
    to += pair.Size;
    q += 2;
  }
  i = static_cast<std::size_t>(q - p);
  return to;
}

}  // namespace

bool Iso2022JpAppend(std::string_view bytes, Carrier carrier, std::string& out, Notes& notes,
                     Iso2022JpState& state) {
  static_assert(static_cast<int>(JisSet::kAscii) == 0);
  bool ok = true;
  JisSet set = static_cast<JisSet>(state.Set);
  bool shifted = state.Shifted;  // SO: half-width katakana until SI
  const std::array<JisUtf8, 94 * 94>& pairs = JisPairs();
  const JisUtf8* const byKey = PairsByKeyAfter(bytes.size());
  Utf8Out w(out, bytes.size());
  constexpr std::size_t kRun = 4096;  // bytes taken at a time by the runs below
  for (std::size_t i = 0; i < bytes.size();) {
    // The escape sequences of nearly every message first, then runs of the common cases:
    // plain ASCII copied as it stands, and JIS X 0208 pairs from the table; what ends a run
    // is taken by the byte-by-byte steps after.
    if (static_cast<unsigned char>(bytes[i]) == kEsc) {
      if (const std::size_t n = CommonEscapeAt(bytes, i, set)) {
        shifted = false;
        i += n;
        continue;
      }
    }
    if (set == JisSet::kAscii && !shifted) {
      const std::size_t n = PlainRun(bytes, i, kRun);
      if (n > 0) {
        w.Ready(n);
        if (n <= 16 && bytes.size() - i >= 16) {
          w.CopyShort(bytes.data() + i, n);  // a short run between escapes: no call
        } else {
          w.Copy(bytes.data() + i, n);
        }
        i += n;
        continue;
      }
    } else if (set == JisSet::kJisX0208) {
      const std::size_t end = std::min(bytes.size(), i + kRun);
      const std::size_t start = i;
      // (au's mail is short: its emoji rows are looked at with the smaller table only)
      char* const cursor = w.RunRoom(end - i);
      char* const to = carrier == Carrier::kAu
                           ? JisPairRun<true, false>(bytes, i, end, cursor, byKey, pairs.data())
                       : byKey != nullptr
                           ? JisPairRun<false, true>(bytes, i, end, cursor, byKey, pairs.data())
                           : JisPairRun<false, false>(bytes, i, end, cursor, byKey, pairs.data());
      w.Advance(to);
      if (i != start) continue;
    }
    w.Ready();
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == kEsc) {
      if (IsRevisionAnnouncement(bytes, i)) {
        i += 3;
        continue;
      }
      const std::size_t n = EscapeAt(bytes, i, set);
      if (n > 0) {
        shifted = false;
        i += n;
        continue;
      }
    }
    if (c == kShiftOut || c == kShiftIn) {
      shifted = c == kShiftOut;
      i += 1;
      continue;
    }
    if (c >= 0x80) {  // 8-bit bytes in 7-bit text: Shift_JIS from a careless mailer
      i += AppendCp932At(bytes, i, carrier, w.Scratch(), notes, ok);
      w.Put();
      continue;
    }
    const bool graphic = c >= 0x21 && c <= 0x7E;
    if (!graphic || set == JisSet::kAscii) {
      if (shifted && c >= 0x21 && c <= 0x5F) {
        w.Code(0xFF61 + (c - 0x21));
      } else if (c == kEsc) {
        w.Code(kReplacement);
        ok = false;
      } else {
        w.Byte(static_cast<char>(c));
      }
      i += 1;
      continue;
    }
    if (set == JisSet::kKatakana) {
      w.Code(c <= 0x5F ? 0xFF61 + (c - 0x21) : kReplacement);
      ok = ok && c <= 0x5F;
      i += 1;
      continue;
    }
    const unsigned char d = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    if (d < 0x21 || d > 0x7E || set == JisSet::kUnknown) {  // half a pair
      w.Code(kReplacement);
      ok = false;
      i += d >= 0x21 && d <= 0x7E ? 2 : 1;
      continue;
    }
    switch (set) {
      case JisSet::kJisX0212:
        AppendThroughEuc("\x8F", c, d, "EUC-JP-MS", w.Scratch(), ok);
        w.Put();
        break;
      case JisSet::kGb2312:
        AppendThroughEuc("", c, d, "GB18030", w.Scratch(), ok);
        w.Put();
        break;
      case JisSet::kKsc5601:
        AppendThroughEuc("", c, d, "CP949", w.Scratch(), ok);
        w.Put();
        break;
      default:
        if (carrier == Carrier::kAu && c >= 0x75 && c <= 0x7B) {  // au's emoji rows
          AppendJisPair(c, d, carrier, w.Scratch(), notes, ok);
          w.Put();
        } else if (const JisUtf8& pair = pairs[(c - 0x21) * 94 + (d - 0x21)]; pair.Size > 0) {
          w.Pair(pair);
        } else {
          w.Code(kReplacement);
          ok = false;
        }
        break;
    }
    i += 2;
  }
  state.Set = static_cast<int>(set);
  state.Shifted = shifted;
  return ok;
}

bool Utf8Append(std::string_view bytes, Carrier carrier, std::string& out, Notes& notes) {
  return Utf8Append(bytes, carrier, out, notes, true);
}

bool Utf8Append(std::string_view bytes, Carrier carrier, std::string& out, Notes& notes,
                bool start) {
  bool ok = true;
  std::size_t i = 0;
  if (start && bytes.starts_with("\xEF\xBB\xBF")) i = 3;  // a byte order mark is no text
  char32_t cp;
  while (i < bytes.size()) {
    const std::size_t n = Utf8SequenceAt(bytes, i, cp);
    if (n == 0) {
      AppendUtf8(out, kReplacement);
      ok = false;
      i += 1;
      continue;
    }
    const std::uint16_t sjis =
        cp >= 0xE000 && cp <= 0xF8FF ? CarrierSjisOfPrivateUse(carrier, cp) : 0;
    if (sjis != 0) {
      AppendCarrierEmoji(carrier, sjis, out, notes);
    } else {
      out.append(bytes.substr(i, n));
    }
    i += n;
  }
  return ok;
}

}  // namespace brevoly::standard::text_internal
