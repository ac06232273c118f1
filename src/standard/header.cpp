// SPDX-License-Identifier: MIT
// Reads header fields and the parameters of structured MIME fields into plain values.
#include "standard/header.h"

#include <cstring>
#include <utility>

#include "common/names.h"
#include "common/sjis.h"

namespace brevoly::standard {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Reads a structured value left to right: blanks and comments skipped between items.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  void Skip() { ++pos_; }

  // Skips blanks and (nested) comments; a comment left open runs to the end.
  void SkipBlanksAndComments() {
    while (!AtEnd()) {
      if (IsBlank(text_[pos_])) {
        ++pos_;
      } else if (text_[pos_] == '(') {
        SkipComment();
      } else {
        return;
      }
    }
  }

  // Characters up to one of `stops`, a blank or a comment.
  std::string_view Token(const char* stops) {
    const std::size_t start = pos_;
    while (!AtEnd() && !IsBlank(text_[pos_]) && text_[pos_] != '(' &&
           std::strchr(stops, text_[pos_]) == nullptr) {
      ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }

  // A parameter value: a quoted string (backslash escapes; left open, it runs to the end)
  // or everything up to ";" without trailing blanks and comments (lenient: a name with
  // blanks is often written unquoted).
  std::string Value() {
    std::string out;
    if (Peek() == '"') {
      ++pos_;
      QuotedText(out);
      return out;
    }
    while (!AtEnd() && text_[pos_] != ';') {
      if (text_[pos_] == '(' && (out.empty() || IsBlank(out.back()))) {
        SkipComment();
        continue;
      }
      out.push_back(text_[pos_++]);
    }
    return std::string(TrimBlanks(out));
  }

  // Moves past the next ";" (or to the end).
  void SkipPastSemicolon() {
    while (!AtEnd() && text_[pos_] != ';') {
      if (text_[pos_] == '"') {
        Value();
      } else {
        ++pos_;
      }
    }
    if (!AtEnd()) ++pos_;
  }

 private:
  // The rest of a quoted string, raw 8-bit names allowed for: inside ISO-2022-JP's two-byte
  // mode (ESC $ ... ESC ( ) every byte is text, and a backslash right after an 8-bit byte
  // is a Shift_JIS second byte, not an escape.
  void QuotedText(std::string& out) {
    bool twoByte = false;
    while (!AtEnd()) {
      const char c = text_[pos_];
      if (c == '\x1B' && pos_ + 1 < text_.size()) {
        if (text_[pos_ + 1] == '$') twoByte = true;
        if (text_[pos_ + 1] == '(') twoByte = false;
      } else if (!twoByte && c == '"') {
        ++pos_;
        return;
      } else if (!twoByte && c == '\\' && pos_ + 1 < text_.size() &&
                 (out.empty() || static_cast<unsigned char>(out.back()) < 0x80)) {
        ++pos_;
      }
      out.push_back(text_[pos_++]);
    }
  }

  void SkipComment() {
    int depth = 0;
    while (!AtEnd()) {
      const char c = text_[pos_++];
      if (c == '\\' && !AtEnd()) {
        ++pos_;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        return;
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// One raw parameter piece: "name", "name*", "name*0", "name*1*".
struct Piece {
  int Section = -1;  // -1: no section number
  bool Extended = false;
  std::string Value;
};

// Joins the pieces of one parameter (RFC 2231): the sections in order; an extended piece
// percent-decoded, the first one's charset'lang' prefix giving the charset.
ParamValue Assemble(std::map<int, Piece>& sections) {
  ParamValue out;
  bool first = true;
  for (auto& [number, piece] : sections) {
    std::string_view v = piece.Value;
    if (piece.Extended) {
      if (first) {
        const std::size_t q1 = v.find('\'');
        const std::size_t q2 = q1 == std::string_view::npos ? q1 : v.find('\'', q1 + 1);
        if (q2 != std::string_view::npos) {
          out.Charset = std::string(v.substr(0, q1));
          v.remove_prefix(q2 + 1);
        }
      }
      out.Extended = true;
      out.Bytes += PercentDecoded(v);
    } else {
      out.Bytes += v;
    }
    first = false;
  }
  return out;
}

}  // namespace

LineSpan LineAt(std::string_view text, std::size_t pos) {
  const std::size_t nl = text.find('\n', pos);
  if (nl == std::string_view::npos) return {text.size(), text.size()};
  std::size_t end = nl;
  if (end > pos && text[end - 1] == '\r') --end;
  return {end, nl + 1};
}

std::string_view FieldNameOf(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c <= 0x20 || c >= 0x7F || c == ':') break;
    ++i;
  }
  if (i == 0) return {};
  std::size_t colon = i;
  while (colon < line.size() && (line[colon] == ' ' || line[colon] == '\t')) ++colon;
  if (colon >= line.size() || line[colon] != ':') return {};
  return line.substr(0, i);
}

const Field* FindField(const std::vector<Field>& fields, std::string_view lowerName) {
  for (const Field& f : fields) {
    if (f.Name == lowerName) return &f;
  }
  return nullptr;
}

const ParamValue* StructuredValue::Param(std::string_view lowerName) const {
  const auto it = Params.find(std::string(lowerName));
  return it == Params.end() ? nullptr : &it->second;
}

StructuredValue ParseStructuredValue(std::string_view value) {
  StructuredValue out;
  Cursor cur(value);
  cur.SkipBlanksAndComments();
  std::string type(cur.Token(";"));
  cur.SkipBlanksAndComments();
  if (cur.Peek() == '/') {  // "text / plain" is read as "text/plain"
    cur.Skip();
    cur.SkipBlanksAndComments();
    type += '/';
    type += cur.Token(";");
  }
  out.Value = AsciiLower(type);
  // name -> (plain pieces, extended pieces) by section, once an RFC 2231 piece is met;
  // until then every parameter is plain and unsectioned, and the first of each name is
  // its value, kept in out.Params at once (what assembling its one piece would give).
  std::map<std::string, std::pair<std::map<int, Piece>, std::map<int, Piece>>> pieces;
  bool sectioned = false;
  cur.SkipPastSemicolon();
  while (!cur.AtEnd()) {
    cur.SkipBlanksAndComments();
    std::string name = AsciiLower(cur.Token(";="));
    cur.SkipBlanksAndComments();
    if (name.empty() || cur.Peek() != '=') {
      cur.SkipPastSemicolon();
      continue;
    }
    cur.Skip();
    cur.SkipBlanksAndComments();
    Piece piece;
    piece.Value = cur.Value();
    cur.SkipPastSemicolon();
    if (!name.empty() && name.back() == '*') {
      piece.Extended = true;
      name.pop_back();
    }
    const std::size_t star = name.find('*');
    bool extendedName = piece.Extended;
    if (star != std::string::npos) {
      std::string_view digits = std::string_view(name).substr(star + 1);
      int section = 0;
      bool numeric = !digits.empty() && digits.size() <= 6;
      for (std::size_t k = 0; numeric && k < digits.size(); ++k) {
        const char c = digits[k];
        numeric = c >= '0' && c <= '9';
        section = section * 10 + (c - '0');  // (at most six digits: no overflow)
      }
      if (!numeric) continue;
      piece.Section = section;
      name.resize(star);
      extendedName = true;  // any section form belongs to the RFC 2231 value
    }
    if (!sectioned && !extendedName) {
      const auto [it, added] = out.Params.try_emplace(std::move(name));
      if (added) it->second.Bytes = std::move(piece.Value);  // a repeated name keeps the first
      continue;
    }
    if (!sectioned) {  // the plain values so far become the pieces they stand for
      sectioned = true;
      for (auto& [plainName, plainValue] : out.Params) {
        Piece plain;
        plain.Value = std::move(plainValue.Bytes);
        pieces[plainName].first.emplace(plain.Section, std::move(plain));
      }
      out.Params.clear();
    }
    auto& [plain, extended] = pieces[name];
    auto& into = extendedName ? extended : plain;
    into.emplace(piece.Section, std::move(piece));  // a repeated section keeps the first
  }
  for (auto& [name, both] : pieces) {
    auto& [plain, extended] = both;
    out.Params[name] = Assemble(extended.empty() ? plain : extended);
  }
  return out;
}

std::string LowerTokenOf(std::string_view value) {
  Cursor cur(value);
  cur.SkipBlanksAndComments();
  return AsciiLower(cur.Token(";"));
}

}  // namespace brevoly::standard
