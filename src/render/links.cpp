// SPDX-License-Identifier: MIT
#include "render/links.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/big_buffer.h"
#include "common/sjis.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevoly {
namespace {

using Table = std::array<bool, 256>;

inline unsigned char Byte(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

// The four bytes html() replaces.
constexpr Table kEscaped = [] {
  Table t{};
  t['&'] = t['<'] = t['>'] = t['"'] = true;
  return t;
}();

// From this size on, html() counts the bytes it replaces before it makes its result.
constexpr std::size_t kCountEscapesFrom = 1 << 20;

#if defined(__SSE2__)
// Bit k set when data[at + k] is one of the four bytes html() replaces: "<" (0x3C) and ">"
// (0x3E) are the bytes that read 0x3E with bit 1 set, the double quote (0x22) and "&"
// (0x26) those that read 0x26 with bit 2 set.
inline unsigned EscapedBits(const char* data, std::size_t at) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
  const __m128i angle = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(2)), _mm_set1_epi8(0x3E));
  const __m128i other = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(4)), _mm_set1_epi8(0x26));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(angle, other)));
}
#endif

// Position of the first byte at or after `i` that html() replaces, or `size`.
inline std::size_t NextEscaped(const char* data, std::size_t i, std::size_t size) {
#if defined(__SSE2__)
  for (; i + 32 <= size; i += 32) {
    const unsigned mask = EscapedBits(data, i) | (EscapedBits(data, i + 16) << 16);
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
  if (i + 16 <= size) {
    const unsigned mask = EscapedBits(data, i);
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
    i += 16;
  }
  if (i < size && size >= 16) {
    // The last sixteen bytes of the text, of which those before `i` are looked at no more.
    const std::size_t last = size - 16;
    const unsigned mask = EscapedBits(data, last) >> (i - last);
    return mask != 0 ? i + static_cast<std::size_t>(std::countr_zero(mask)) : size;
  }
#else
  // Eight bytes at a time: (x - 1) & ~x marks the high bit of a zero byte of x; a borrow
  // can also mark bytes above a zero byte, never below one, so the lowest mark is exact.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    std::uint64_t hits = 0;
    for (const unsigned char c : {'&', '<', '>', '"'}) {
      const std::uint64_t x = word ^ (kOnes * c);
      hits |= (x - kOnes) & ~x & kHigh;
    }
    if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
  }
#endif
  while (i < size && !kEscaped[static_cast<unsigned char>(data[i])]) ++i;
  return i;
}

// Bytes of a web address: CR, LF, the double quote, ")", "<", ">", the backslash, "]"
// and the blank end it (the tab does not); a lead byte may begin a pair.
enum class WebByte : unsigned char { kIn, kEnd, kLead };
constexpr std::array<WebByte, 256> kWebBytes = [] {
  std::array<WebByte, 256> t{};
  for (unsigned char c : {'\r', '\n', '"', ')', '<', '>', '\\', ']', ' '}) t[c] = WebByte::kEnd;
  for (int c = 0; c < 256; ++c) {
    if (IsLeadByte(static_cast<unsigned char>(c))) t[c] = WebByte::kLead;
  }
  return t;
}();

#if defined(__SSE2__)
// Bit k set when data[at + k] is surely a plain byte of a web address: 0x21-0x7E, and
// none of the double quote, ")", "<", ">", the backslash and "]" (so neither an end nor a
// lead byte). "<" and ">" are the bytes that read 0x3E with bit 1 set, the backslash and
// "]" those that read 0x5D with bit 0 set.
inline unsigned PlainWebBits(const char* data, std::size_t at) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
  const __m128i x = _mm_sub_epi8(v, _mm_set1_epi8(0x21));
  const __m128i printable = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x7E - 0x21)), x);
  const __m128i ends = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8(')'))),
      _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(2)), _mm_set1_epi8(0x3E)),
                   _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(1)), _mm_set1_epi8(0x5D))));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(ends, printable)));
}
#endif

// Bytes that bound a mail address. Both sides stop at control bytes, the blank, 8-bit
// bytes and " ' , : ; > @; "(" and "<" bound it only on the left, ")" only on the right.
constexpr Table MailBound(bool left) {
  Table t{};
  for (int c = 0x00; c <= 0x20; ++c) t[c] = true;
  for (int c = 0x80; c <= 0xFF; ++c) t[c] = true;
  for (unsigned char c : {'"', '\'', ',', ':', ';', '>', '@'}) t[c] = true;
  if (left) {
    t['('] = t['<'] = true;
  } else {
    t[')'] = true;
  }
  return t;
}
constexpr Table kMailLeftBound = MailBound(true);
constexpr Table kMailRightBound = MailBound(false);

// Whether a position begins a character when the text is walked from `start` one or two
// bytes at a time (two when the first is a lead byte and a next byte exists). A position
// begins a character exactly when the run of lead bytes right before it, counted back to
// `start`, is even. The walker remembers the last position it knows to begin a character,
// so that a series of rising positions costs only the bytes between them.
class CharWalk {
 public:
  CharWalk(std::string_view text, std::size_t start) : text_(text), known_(start) {}

  // `pos` must not lie before any position asked about earlier.
  bool Begins(std::size_t pos) {
    std::size_t i = pos;
    while (i > known_ && IsLeadByte(Byte(text_, i - 1))) --i;
    const bool begins = (pos - i) % 2 == 0;
    known_ = begins ? pos : pos + 1;
    return begins;
  }

 private:
  std::string_view text_;
  std::size_t known_;
};

// The occurrences of one pattern in a text, asked for in rising order. The last search is
// remembered, so that asking piece after piece costs one search per occurrence rather
// than one per piece. The bytes are compared as they stand: comparing double-byte units
// is the same as comparing bytes.
class Finder {
 public:
  Finder(std::string_view text, std::string_view pattern) : text_(text), pattern_(pattern) {}

  std::size_t PatternSize() const { return pattern_.size(); }

  // First occurrence at or after `from`, or npos.
  std::size_t Next(std::size_t from) {
    const bool known = searched_ <= from && (hit_ == std::string_view::npos || hit_ >= from);
    if (!known) {
      hit_ = Search(from);
      searched_ = from;
    }
    return hit_;
  }

 private:
  std::size_t Search(std::size_t from) const {
    if (from >= text_.size()) return std::string_view::npos;
    const char* const data = text_.data();
    const std::size_t m = pattern_.size();
    if (m == 1) {
      const void* hit = std::memchr(data + from, pattern_[0], text_.size() - from);
      return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data)
                 : std::string_view::npos;
    }
#if defined(__SSE2__)
    // Sixteen places at a time: a place is a candidate when both the first and the last
    // byte of the pattern match there ("h" and "/"); only candidates are compared whole.
    // Thirty-two places a step while they lie whole in the text, then sixteen.
    const __m128i first = _mm_set1_epi8(pattern_.front());
    const __m128i last = _mm_set1_epi8(pattern_.back());
    auto candidates = [&](std::size_t at) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + m - 1));
      return static_cast<std::uint32_t>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    };
    auto whole = [&](std::size_t at, std::uint32_t mask) {
      for (; mask != 0; mask &= mask - 1) {
        const std::size_t k = at + static_cast<std::size_t>(std::countr_zero(mask));
        std::size_t j = 1;
        while (j + 1 < m && data[k + j] == pattern_[j]) ++j;
        if (j + 1 >= m) return k;
      }
      return std::string_view::npos;
    };
    for (; from + m - 1 + 32 <= text_.size(); from += 32) {
      const std::uint32_t mask = candidates(from) | (candidates(from + 16) << 16);
      if (mask == 0) continue;
      const std::size_t k = whole(from, mask);
      if (k != std::string_view::npos) return k;
    }
    for (; from + m - 1 + 16 <= text_.size(); from += 16) {
      const std::size_t k = whole(from, candidates(from));
      if (k != std::string_view::npos) return k;
    }
#endif
    return text_.find(pattern_, from);
  }

  std::string_view text_;
  std::string_view pattern_;
  std::size_t searched_ = std::string_view::npos;
  std::size_t hit_ = std::string_view::npos;
};

// First position in [from, end) where the pattern lies whole before `end` and a character
// begins, the character walk starting at `start` (start <= from); npos when there is none.
std::size_t FindAtCharStart(std::string_view text, Finder& finder, std::size_t start,
                            std::size_t from, std::size_t end) {
  CharWalk walk(text, start);
  for (std::size_t k = finder.Next(from);
       k != std::string_view::npos && k + finder.PatternSize() <= end; k = finder.Next(k + 1)) {
    if (walk.Begins(k)) return k;
  }
  return std::string_view::npos;
}

// A piece of the text: plain text, or an address that becomes an anchor. The passes hand
// their pieces on in order: a later pass runs over each text piece as it arrives and
// passes anchors through unchanged, so all three passes and the writer work near the same
// place of the text and no list of pieces is kept.
enum class PieceKind : unsigned char { kText, kWeb, kMail };

template <typename Emit>
void EmitText(Emit& emit, std::size_t begin, std::size_t end) {
  if (begin < end) emit(PieceKind::kText, begin, end);
}

// Web pass over text[begin, end): each `scheme` found where a character begins starts an
// address that runs to the first terminator. A lead byte followed by 0x40-0xFC is taken as
// a pair (so Japanese text written right after an address belongs to it), except the
// ideographic space 0x81 0x40, which ends it.
template <typename Emit>
void WebPass(std::string_view t, std::size_t begin, std::size_t end, Finder& scheme,
             Emit& emit) {
  std::size_t rest = begin;
  while (rest < end) {
    // The character walk starts afresh at every remainder.
    const std::size_t at = FindAtCharStart(t, scheme, rest, rest, end);
    if (at == std::string_view::npos) break;
    EmitText(emit, rest, at);
    std::size_t i = at;
#if defined(__SSE2__)
    // Past the plain bytes sixteen at a time, up to the first byte the rules below must see.
    while (i + 16 <= end) {
      const unsigned plain = PlainWebBits(t.data(), i);
      if (plain != 0xFFFF) {
        i += static_cast<std::size_t>(std::countr_zero(~plain));
        break;
      }
      i += 16;
    }
#endif
    while (i < end) {
      const unsigned char c = Byte(t, i);
      const WebByte kind = kWebBytes[c];
      if (kind == WebByte::kEnd) break;
      if (kind == WebByte::kLead && i + 1 < end) {
        const unsigned char next = Byte(t, i + 1);
        if (next >= 0x40 && next <= 0xFC) {
          if (c == 0x81 && next == 0x40) break;
          ++i;
        }
      }
      ++i;
    }
    emit(PieceKind::kWeb, at, i);
    rest = i;
  }
  EmitText(emit, rest, end);
}

// True when the byte at `pos` is the second byte of a pair: an odd run of lead bytes
// stands right before it, counted back to `start`.
bool IsTrailByte(std::string_view text, std::size_t start, std::size_t pos) {
  std::size_t i = pos;
  while (i > start && IsLeadByte(Byte(text, i - 1))) --i;
  return (pos - i) % 2 == 1;
}

// Mail pass over text[begin, end): around each "@" found where a character begins, the
// candidate reaches left to a left bound or a double-byte character and right to a right
// bound. It is an address when it holds a "." and something stands before the "@";
// otherwise the search goes on after that "@".
template <typename Emit>
void MailPass(std::string_view t, std::size_t begin, std::size_t end, Finder& atSign,
              Emit& emit) {
  std::size_t text = begin;  // start of the text not yet handed on
  std::size_t rest = begin;  // start of the remainder
  while (rest < end) {
    const std::size_t at = FindAtCharStart(t, atSign, rest, rest, end);
    if (at == std::string_view::npos) break;
    // Leftwards: 8-bit bytes are bounds, so of the character classes only a second byte
    // in the ASCII range (such as the "J" of 0x83 0x4A) can stop the scan by itself.
    std::size_t first = at;
    while (first > rest) {
      const unsigned char c = Byte(t, first - 1);
      if (kMailLeftBound[c]) break;
      if (first - 1 > rest && IsLeadByte(Byte(t, first - 2)) &&
          IsTrailByte(t, rest, first - 1)) {
        break;
      }
      --first;
    }
    if (first < at) {
      std::size_t last = at + 1;
      while (last < end && !kMailRightBound[Byte(t, last)]) ++last;
      if (std::memchr(t.data() + first, '.', last - first) != nullptr) {
        EmitText(emit, text, first);
        emit(PieceKind::kMail, first, last);
        rest = text = last;
        continue;
      }
    }
    // Rejected: the bytes up to and including the "@" stay text.
    rest = at + 1;
  }
  EmitText(emit, text, end);
}

void AppendAnchor(std::string_view address, bool mail, std::string& out) {
  out += mail ? "<A HREF=\"mailto:" : "<A HREF=\"";
  const std::size_t start = out.size();
  AppendHtml(address, out);
  const std::size_t length = out.size() - start;
  out += "\">";
  out.append(out, start, length);  // the link text is the escaped address again
  out += "</A>";
}

// The three passes over the whole text: `write(kind, begin, end)` gets the pieces of the
// text in order, plain text and addresses.
template <typename Write>
void MarkPieces(std::string_view text, Write&& write) {
  Finder atSign(text, "@");
  auto mailPass = [&](PieceKind kind, std::size_t b, std::size_t e) {
    if (kind == PieceKind::kText) {
      MailPass(text, b, e, atSign, write);
    } else {
      write(kind, b, e);
    }
  };
  Finder https(text, "https://");
  auto httpsPass = [&](PieceKind kind, std::size_t b, std::size_t e) {
    if (kind == PieceKind::kText) {
      WebPass(text, b, e, https, mailPass);
    } else {
      mailPass(kind, b, e);
    }
  };
  Finder http(text, "http://");
  WebPass(text, 0, text.size(), http, httpsPass);
}

}  // namespace

namespace {

// Copies n bytes between buffers that do not overlap, without a call: sixteen bytes at a
// time (the last sixteen overlapping the ones before), or in two overlapping halves.
inline void CopyShort(char* to, const char* from, std::size_t n) {
#if defined(__SSE2__)
  if (n >= 16) {
    for (std::size_t k = 0; k + 16 < n; k += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 16)));
    return;
  }
#else
  if (n >= 16) {
    std::memcpy(to, from, n);
    return;
  }
#endif
  if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else {
    for (std::size_t k = 0; k < n; ++k) to[k] = from[k];
  }
}

}  // namespace

void AppendHtml(std::string_view text, std::string& out) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t i = NextEscaped(data, 0, size);
  if (i == size) {
    out.append(data, size);
    return;
  }
  // The runs between the replaced bytes and the entities are gathered in a small buffer
  // that is added to `out` whenever it is full: a few bytes each, they would otherwise cost
  // a call each. Each entity is stored as eight bytes (the bytes after it are overwritten).
  char buffer[2048];
  constexpr std::size_t kRoom = sizeof buffer - 8;  // for a run, with an entity after it
  std::size_t used = 0;
  std::size_t run = 0;  // start of the bytes not yet copied
  while (true) {
    const std::size_t length = i - run;
    if (used + length > kRoom) {
      out.append(buffer, used);
      used = 0;
    }
    if (length > kRoom) {
      out.append(data + run, length);
    } else {
      CopyShort(buffer + used, data + run, length);
      used += length;
    }
    if (i == size) break;
    switch (data[i]) {
      case '&':
        std::memcpy(buffer + used, "&amp;\0\0\0", 8);
        used += 5;
        break;
      case '<':
        std::memcpy(buffer + used, "&lt;\0\0\0\0", 8);
        used += 4;
        break;
      case '>':
        std::memcpy(buffer + used, "&gt;\0\0\0\0", 8);
        used += 4;
        break;
      default:
        std::memcpy(buffer + used, "&quot;\0\0", 8);
        used += 6;
        break;
    }
    run = i + 1;
    i = NextEscaped(data, run, size);
  }
  out.append(buffer, used);
}

std::string html(std::string_view text) {
  std::string out;
  std::size_t size = text.size();
  if (size >= kCountEscapesFrom) {
    // A large text is counted first, so that the result is made once at its size rather
    // than outgrowing its room (which holds the old room and the new one together).
    for (std::size_t i = NextEscaped(text.data(), 0, text.size()); i < text.size();
         i = NextEscaped(text.data(), i + 1, text.size())) {
      size += text[i] == '"' ? 5 : text[i] == '&' ? 4 : 3;
    }
  }
  out.reserve(size);
  AppendHtml(text, out);
  return out;
}

std::size_t MbsPos(std::string_view pattern, std::string_view text) {
  if (pattern.empty() || text.empty()) return 0;
  Finder finder(text, pattern);
  const std::size_t at = FindAtCharStart(text, finder, 0, 0, text.size());
  return at == std::string_view::npos ? 0 : at + 1;
}

void AppendMarkedLinks(std::string_view text, std::string& out) {
  if (text.empty()) return;
  // Room for the text and dense anchors (untouched room costs no memory); the string
  // grows when the text needs more.
  ReserveLarge(out, out.size() + 2 * text.size() + 64);
  MarkPieces(text, [&](PieceKind kind, std::size_t b, std::size_t e) {
    const std::string_view part = text.substr(b, e - b);
    if (kind == PieceKind::kText) {
      AppendHtml(part, out);
    } else {
      AppendAnchor(part, kind == PieceKind::kMail, out);
    }
  });
}

void StreamMarkedLinks(std::string_view text, std::size_t pieceSize, std::string& out,
                       const std::function<void(std::string_view)>& flush) {
  if (text.empty()) return;
  if (pieceSize == 0) pieceSize = 1;
  ReserveLarge(out, out.size() + 2 * std::min(text.size(), pieceSize) + 64);
  auto flushFull = [&] {
    if (out.size() >= pieceSize) {
      flush(out);
      out.clear();
    }
  };
  // A long piece is escaped a step at a time (escaping goes byte by byte, so it can be
  // cut anywhere): one step adds at most five times its size to `out`.
  auto appendHtmlInSteps = [&](std::string_view part) {
    for (std::size_t at = 0; at < part.size(); at += pieceSize) {
      AppendHtml(part.substr(at, pieceSize), out);
      flushFull();
    }
  };
  MarkPieces(text, [&](PieceKind kind, std::size_t b, std::size_t e) {
    const std::string_view part = text.substr(b, e - b);
    const bool mail = kind == PieceKind::kMail;
    if (part.size() <= pieceSize) {
      if (kind == PieceKind::kText) {
        AppendHtml(part, out);
      } else {
        AppendAnchor(part, mail, out);
      }
    } else if (kind == PieceKind::kText) {
      appendHtmlInSteps(part);
    } else {
      // The escaped address is written twice, each time in steps.
      out += mail ? "<A HREF=\"mailto:" : "<A HREF=\"";
      appendHtmlInSteps(part);
      out += "\">";
      appendHtmlInSteps(part);
      out += "</A>";
    }
    flushFull();
  });
}

std::string MarkLinks(std::string_view text) {
  std::string out;
  AppendMarkedLinks(text, out);
  return out;
}

}  // namespace brevoly
