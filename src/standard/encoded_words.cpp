// SPDX-License-Identifier: MIT
// Header field text to UTF-8: encoded words (B and Q, any charset) decoded, adjacent words
// of one charset joined as bytes, the blanks between them dropped, raw 8-bit bytes read as
// UTF-8, the message's charset or sniffed; malformed words read as well as they can be.
#include <cstddef>
#include <string>
#include <string_view>

#include "common/sjis.h"
#include "standard/text.h"
#include "standard/text_internal.h"

namespace brevoly::standard {
namespace {

constexpr std::size_t kNpos = std::string_view::npos;
constexpr std::size_t kMaxCharsetLength = 64;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool AllBlank(std::string_view s) {
  for (const char c : s) {
    if (!IsBlank(c)) return false;
  }
  return true;
}

// Finds a pattern at or after positions that never decrease, each byte of the text looked at
// a bounded number of times: a hit ahead of the asked position is remembered.
class ForwardFinder {
 public:
  ForwardFinder(std::string_view text, std::string_view pattern) : text_(text), pattern_(pattern) {}
  std::size_t Find(std::size_t from) {
    if (!known_ || from < from_ || (hit_ != kNpos && hit_ < from)) {
      hit_ = text_.find(pattern_, from);
      from_ = from;
      known_ = true;
    }
    return hit_;
  }

 private:
  std::string_view text_;
  std::string_view pattern_;
  std::size_t from_ = 0;
  std::size_t hit_ = kNpos;
  bool known_ = false;
};

struct EncodedWord {
  std::size_t End = 0;     // just after the word
  std::string Charset;     // small letters, without "*language"
  char Encoding = 'b';     // 'b' or 'q'
  std::string_view Text;   // the encoded text
  bool Malformed = false;  // no "?=" where one belongs
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// Lenient base64: characters outside the alphabet are skipped, a "=" ends a group (so that
// words joined inside one still decode), and a last partial group gives its whole bytes.
void AppendBase64(std::string_view text, std::string& out, bool& malformed) {
  unsigned bits = 0;
  int count = 0;
  std::size_t digits = 0;
  for (const char c : text) {
    const int v = Base64Value(c);
    if (v < 0) {
      if (c == '=') {
        bits = 0;
        count = 0;
      } else if (!IsBlank(c)) {
        malformed = true;
      }
      continue;
    }
    ++digits;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  if (digits % 4 == 1) malformed = true;
}

void AppendQ(std::string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      out += ' ';
    } else if (c == '=' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
}

class HeaderDecoder {
 public:
  HeaderDecoder(std::string_view value, std::string_view fallback, Carrier carrier, Notes& notes)
      : value_(value),
        fallback_(fallback),
        carrier_(carrier),
        notes_(notes),
        starts_(value, "=?"),
        ends_(value, "?=") {}

  std::string Decode() {
    out_.reserve(value_.size() + value_.size() / 2);
    std::size_t rawStart = 0;
    bool afterWord = false;
    for (std::size_t pos = 0;;) {
      const std::size_t p = starts_.Find(pos);
      if (p == kNpos) break;
      EncodedWord word;
      if (!ParseWordAt(p, word)) {
        pos = p + 1;
        continue;
      }
      const std::string_view between = value_.substr(rawStart, p - rawStart);
      if (!(afterWord && AllBlank(between))) {
        Flush();
        AppendRaw(between);
      }
      AddWord(word);
      afterWord = true;
      rawStart = pos = word.End;
    }
    Flush();
    AppendRaw(value_.substr(rawStart));
    return std::move(out_);
  }

 private:
  // Reads the encoded word that "=?" at p begins; false when it is none.
  bool ParseWordAt(std::size_t p, EncodedWord& word) {
    const std::size_t charsetStart = p + 2;
    std::size_t q = charsetStart;
    while (q < value_.size() && value_[q] != '?' && !IsBlank(value_[q]) &&
           q - charsetStart <= kMaxCharsetLength) {
      ++q;
    }
    if (q == charsetStart || q + 2 >= value_.size() || value_[q] != '?' || value_[q + 2] != '?') {
      return false;
    }
    const char encoding = AsciiLower(value_[q + 1]);
    if (encoding != 'b' && encoding != 'q') return false;
    std::string_view charset = value_.substr(charsetStart, q - charsetStart);
    charset = charset.substr(0, charset.find('*'));
    word.Charset = AsciiLower(charset);
    word.Encoding = encoding;
    const std::size_t textStart = q + 3;
    const std::size_t end = ends_.Find(textStart);
    const std::size_t next = starts_.Find(textStart);
    if (end != kNpos && (next == kNpos || next + 1 >= end)) {
      word.Text = value_.substr(textStart, end - textStart);
      word.End = end + 2;
      return true;
    }
    // No "?=" before the next word: the text runs to the next blank or word.
    std::size_t stop = textStart;
    const std::size_t limit = next == kNpos ? value_.size() : next;
    while (stop < limit && !IsBlank(value_[stop])) ++stop;
    word.Text = value_.substr(textStart, stop - textStart);
    word.End = stop;
    word.Malformed = true;
    return true;
  }

  void AddWord(const EncodedWord& word) {
    if (!pendingCharset_.empty() && word.Charset != pendingCharset_) Flush();
    pendingCharset_ = word.Charset;
    bool malformed = word.Malformed;
    if (word.Encoding == 'b') {
      AppendBase64(word.Text, pending_, malformed);
    } else {
      AppendQ(word.Text, pending_);
    }
    if (malformed) {
      notes_.Add("A malformed encoded word in a header field was read as well as it could be.");
    }
  }

  void Flush() {
    if (pendingCharset_.empty()) return;
    out_ += TextToUtf8(pending_, pendingCharset_, carrier_, notes_);
    pending_.clear();
    pendingCharset_.clear();
  }

  // Text outside encoded words: ASCII as it is, else UTF-8 when valid, else the message's
  // charset, else sniffed.
  void AppendRaw(std::string_view raw) {
    if (raw.empty()) return;
    if (text_internal::HasEscapeSequence(raw)) {
      out_ += TextToUtf8(raw, "iso-2022-jp", carrier_, notes_);
    } else if (text_internal::IsValidUtf8(raw)) {
      text_internal::Utf8Append(raw, carrier_, out_, notes_);
    } else {
      const auto kind = text_internal::ClassifyCharset(fallback_).Kind;
      const bool useFallback = kind != text_internal::CharsetKind::kNone &&
                               kind != text_internal::CharsetKind::kAscii &&
                               kind != text_internal::CharsetKind::kUtf8;
      out_ += TextToUtf8(raw, useFallback ? fallback_ : std::string_view(), carrier_, notes_);
    }
  }

  std::string_view value_;
  std::string_view fallback_;
  Carrier carrier_;
  Notes& notes_;
  ForwardFinder starts_;
  ForwardFinder ends_;
  std::string out_;
  std::string pending_;         // bytes of adjacent words of one charset
  std::string pendingCharset_;  // their charset; empty when none is pending
};

}  // namespace

std::string HeaderTextToUtf8(std::string_view value, std::string_view fallbackCharset,
                             Carrier carrier, Notes& notes) {
  return HeaderDecoder(value, fallbackCharset, carrier, notes).Decode();
}

}  // namespace brevoly::standard
