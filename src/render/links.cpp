#include "render/links.h"

#include <array>
#include <cstring>
#include <vector>

#include "common/sjis.h"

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

// Bytes that end a web address: CR, LF, the double quote, ")", "<", ">", the backslash,
// "]" and the blank. The tab does not.
constexpr Table kWebEnd = [] {
  Table t{};
  for (unsigned char c : {'\r', '\n', '"', ')', '<', '>', '\\', ']', ' '}) t[c] = true;
  return t;
}();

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

// First position at or after `from` where `pattern` occurs and a character begins, the
// character walk starting at `start` (start <= from); npos when there is none. The bytes
// are compared as they stand: comparing double-byte units is the same as comparing bytes.
std::size_t FindAtCharStart(std::string_view text, std::string_view pattern,
                            std::size_t start, std::size_t from) {
  CharWalk walk(text, start);
  for (std::size_t k = text.find(pattern, from); k != std::string_view::npos;
       k = text.find(pattern, k + 1)) {
    if (walk.Begins(k)) return k;
  }
  return std::string_view::npos;
}

// A piece of the text: plain text, or an address that becomes an anchor.
enum class PieceKind : unsigned char { kText, kWeb, kMail };

struct Piece {
  std::size_t begin;
  std::size_t end;
  PieceKind kind;
};

using Pieces = std::vector<Piece>;

void AddText(Pieces& out, std::size_t begin, std::size_t end) {
  if (begin < end) out.push_back({begin, end, PieceKind::kText});
}

// Web pass over text[begin, end): each `scheme` found where a character begins starts an
// address that runs to the first terminator. A lead byte followed by 0x40-0xFC is taken as
// a pair (so Japanese text written right after an address belongs to it), except the
// ideographic space 0x81 0x40, which ends it.
void WebPass(std::string_view text, std::size_t begin, std::size_t end,
             std::string_view scheme, Pieces& out) {
  const std::string_view t = text.substr(0, end);
  std::size_t rest = begin;
  while (rest < end) {
    // The character walk starts afresh at every remainder.
    const std::size_t at = FindAtCharStart(t, scheme, rest, rest);
    if (at == std::string_view::npos) break;
    AddText(out, rest, at);
    std::size_t i = at;
    while (i < end) {
      const unsigned char c = Byte(t, i);
      if (i + 1 < end && IsLeadByte(c) && Byte(t, i + 1) >= 0x40 && Byte(t, i + 1) <= 0xFC) {
        if (c == 0x81 && Byte(t, i + 1) == 0x40) break;
        i += 2;
      } else if (kWebEnd[c]) {
        break;
      } else {
        ++i;
      }
    }
    out.push_back({at, i, PieceKind::kWeb});
    rest = i;
  }
  AddText(out, rest, end);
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
void MailPass(std::string_view text, std::size_t begin, std::size_t end, Pieces& out) {
  const std::string_view t = text.substr(0, end);
  std::size_t rest = begin;
  while (rest < end) {
    const std::size_t at = FindAtCharStart(t, "@", rest, rest);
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
    std::size_t last = at + 1;
    while (last < end && !kMailRightBound[Byte(t, last)]) ++last;
    const bool accepted =
        first < at && std::memchr(t.data() + first, '.', last - first) != nullptr;
    if (accepted) {
      AddText(out, rest, first);
      out.push_back({first, last, PieceKind::kMail});
      rest = last;
    } else {
      AddText(out, rest, at + 1);
      rest = at + 1;
    }
  }
  AddText(out, rest, end);
}

// Runs one pass over every text piece, keeping the anchors found so far.
template <typename Pass>
Pieces RunPass(const Pieces& in, Pass&& pass) {
  Pieces out;
  out.reserve(in.size() + 16);
  for (const Piece& piece : in) {
    if (piece.kind == PieceKind::kText) {
      pass(piece.begin, piece.end, out);
    } else {
      out.push_back(piece);
    }
  }
  return out;
}

void AppendAnchor(std::string_view address, bool mail, std::string& out) {
  out += mail ? "<A HREF=\"mailto:" : "<A HREF=\"";
  AppendHtml(address, out);
  out += "\">";
  AppendHtml(address, out);
  out += "</A>";
}

}  // namespace

void AppendHtml(std::string_view text, std::string& out) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = Byte(text, i);
    if (!kEscaped[c]) continue;
    out.append(text.data() + run, i - run);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += "&quot;"; break;
    }
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

std::string html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendHtml(text, out);
  return out;
}

std::size_t MbsPos(std::string_view pattern, std::string_view text) {
  if (pattern.empty() || text.empty()) return 0;
  const std::size_t at = FindAtCharStart(text, pattern, 0, 0);
  return at == std::string_view::npos ? 0 : at + 1;
}

void AppendMarkedLinks(std::string_view text, std::string& out) {
  if (text.empty()) return;
  Pieces pieces{{0, text.size(), PieceKind::kText}};
  pieces = RunPass(pieces, [&](std::size_t b, std::size_t e, Pieces& o) {
    WebPass(text, b, e, "http://", o);
  });
  pieces = RunPass(pieces, [&](std::size_t b, std::size_t e, Pieces& o) {
    WebPass(text, b, e, "https://", o);
  });
  pieces = RunPass(pieces, [&](std::size_t b, std::size_t e, Pieces& o) {
    MailPass(text, b, e, o);
  });
  out.reserve(out.size() + text.size() + text.size() / 8 + 64);
  for (const Piece& piece : pieces) {
    const std::string_view part = text.substr(piece.begin, piece.end - piece.begin);
    if (piece.kind == PieceKind::kText) {
      AppendHtml(part, out);
    } else {
      AppendAnchor(part, piece.kind == PieceKind::kMail, out);
    }
  }
}

std::string MarkLinks(std::string_view text) {
  std::string out;
  AppendMarkedLinks(text, out);
  return out;
}

}  // namespace brevoly
