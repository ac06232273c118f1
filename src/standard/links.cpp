// SPDX-License-Identifier: MIT
// Escaping and link marking of UTF-8 page text.

#include "standard/links.h"

#include <array>
#include <bit>
#include <cstring>

#include "common/byte_scan.h"

namespace brevoly::standard {
namespace {

using Table = std::array<bool, 256>;

// Bytes that end a web address.
constexpr Table kWebEnd = [] {
  Table t{};
  for (unsigned char c : {'\r', '\n', '"', ')', '<', '>', '\\', ']', ' '}) t[c] = true;
  for (int c = 0x80; c <= 0xFF; ++c) t[c] = true;
  return t;
}();

// Bytes that bound a mail address on its left or its right.
constexpr Table MailBound(bool left) {
  Table t{};
  for (int c = 0x00; c <= 0x20; ++c) t[c] = true;
  for (int c = 0x7F; c <= 0xFF; ++c) t[c] = true;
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

inline unsigned char Byte(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

// The occurrences of a pattern, asked for in rising order: the last hit is remembered, so
// that asking piece after piece costs one search per occurrence, not one per piece.
class Finder {
 public:
  Finder(std::string_view text, std::string_view pattern) : text_(text), pattern_(pattern) {}

  std::size_t Next(std::size_t from) {
    if (!(searched_ <= from && (hit_ == std::string_view::npos || hit_ >= from))) {
      hit_ = text_.find(pattern_, from);
      searched_ = from;
    }
    return hit_;
  }
  std::size_t Size() const { return pattern_.size(); }

 private:
  std::string_view text_;
  std::string_view pattern_;
  std::size_t searched_ = std::string_view::npos;
  std::size_t hit_ = std::string_view::npos;
};

// The passes hand on pieces as (kind, begin, end) to an `emit` callable.
template <typename Emit>
void EmitText(const Emit& emit, std::size_t begin, std::size_t end) {
  if (begin < end) emit(LinkKind::kText, begin, end);
}

// Web addresses starting with the finder's scheme in text[begin, end).
template <typename Emit>
void WebPass(std::string_view t, std::size_t begin, std::size_t end, Finder& scheme,
             const Emit& emit) {
  std::size_t rest = begin;
  while (rest < end) {
    const std::size_t at = scheme.Next(rest);
    if (at == std::string_view::npos || at + scheme.Size() > end) break;
    EmitText(emit, rest, at);
    std::size_t i = at;
    while (i < end && !kWebEnd[Byte(t, i)]) ++i;
    emit(LinkKind::kWeb, at, i);
    rest = i;
  }
  EmitText(emit, rest, end);
}

// Mail addresses around each "@" of text[begin, end).
template <typename Emit>
void MailPass(std::string_view t, std::size_t begin, std::size_t end, Finder& atSign,
              const Emit& emit) {
  std::size_t text = begin;  // start of the text not yet handed on
  std::size_t rest = begin;  // where the next "@" is looked for
  while (rest < end) {
    const std::size_t at = atSign.Next(rest);
    if (at == std::string_view::npos || at >= end) break;
    std::size_t first = at;
    while (first > rest && !kMailLeftBound[Byte(t, first - 1)]) --first;
    if (first < at) {
      std::size_t last = at + 1;
      while (last < end && !kMailRightBound[Byte(t, last)]) ++last;
      if (std::memchr(t.data() + first, '.', last - first) != nullptr) {
        EmitText(emit, text, first);
        emit(LinkKind::kMail, first, last);
        rest = text = last;
        continue;
      }
    }
    rest = at + 1;
  }
  EmitText(emit, text, end);
}

// Position of the first '&', '<', '>' or '"' at or after `pos`, or `text.size()` when
// there is none: FindAnyOf4 of those bytes, with two comparisons a block where SSE2 is,
// as '"' (0x22) and '&' (0x26) differ in one bit only, and '<' (0x3C) and '>' (0x3E) too.
std::size_t FindEscaped(std::string_view text, std::size_t pos) {
#if defined(__SSE2__)
  namespace in = byte_scan_internal;
  const char* const p = text.data();
  const std::size_t size = text.size();
  std::size_t i = pos;
  const __m128i bit2 = _mm_set1_epi8(0x04);
  const __m128i quoteOrAmp = _mm_set1_epi8(0x26);
  const __m128i bit1 = _mm_set1_epi8(0x02);
  const __m128i angle = _mm_set1_epi8(0x3E);
  const auto hits = [&](std::size_t at) {
    const __m128i v = in::Load16(p + at);
    return in::Mask(_mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, bit2), quoteOrAmp),
                                 _mm_cmpeq_epi8(_mm_or_si128(v, bit1), angle)));
  };
  for (; i + 16 <= size; i += 16) {
    if (const unsigned m = hits(i); m != 0) return i + static_cast<unsigned>(std::countr_zero(m));
  }
  // The last bytes in one more block, which ends where the text ends (its first bytes,
  // looked at already, shifted out).
  if (i < size && size - pos >= 16) {
    const unsigned m = hits(size - 16) >> (i - (size - 16));
    return m != 0 ? i + static_cast<unsigned>(std::countr_zero(m)) : size;
  }
  for (; i < size; ++i) {
    if (p[i] == '&' || p[i] == '<' || p[i] == '>' || p[i] == '"') return i;
  }
  return size;
#else
  return FindAnyOf4(text, pos, '&', '<', '>', '"');
#endif
}

}  // namespace

void AppendEscaped(std::string_view text, std::string& out) {
  std::size_t run = 0;
  for (std::size_t i = FindEscaped(text, 0); i < text.size(); i = FindEscaped(text, i)) {
    out.append(text, run, i - run);
    switch (text[i]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += "&quot;";
        break;
    }
    run = ++i;
  }
  out.append(text, run, text.size() - run);
}

std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(text, out);
  return out;
}

void SplitLinks(std::string_view text,
                const std::function<void(LinkKind kind, std::string_view piece)>& piece) {
  const auto write = [&](LinkKind kind, std::size_t b, std::size_t e) {
    piece(kind, text.substr(b, e - b));
  };
  Finder atSign(text, "@");
  const auto mailPass = [&](LinkKind kind, std::size_t b, std::size_t e) {
    if (kind == LinkKind::kText) {
      MailPass(text, b, e, atSign, write);
    } else {
      write(kind, b, e);
    }
  };
  Finder https(text, "https://");
  const auto httpsPass = [&](LinkKind kind, std::size_t b, std::size_t e) {
    if (kind == LinkKind::kText) {
      WebPass(text, b, e, https, mailPass);
    } else {
      mailPass(kind, b, e);
    }
  };
  Finder http(text, "http://");
  WebPass(text, 0, text.size(), http, httpsPass);
}

std::string MarkLinks(std::string_view text) {
  std::string out;
  SplitLinks(text, [&out](LinkKind kind, std::string_view piece) {
    if (kind == LinkKind::kText) {
      AppendEscaped(piece, out);
      return;
    }
    out += kind == LinkKind::kMail ? "<a href=\"mailto:" : "<a href=\"";
    AppendEscaped(piece, out);
    out += "\">";
    AppendEscaped(piece, out);
    out += "</a>";
  });
  return out;
}

}  // namespace brevoly::standard
