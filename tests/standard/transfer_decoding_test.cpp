// SPDX-License-Identifier: MIT
// The block-wise transfer decoders of the standards reading against plain one-byte-at-a-time
// references of the same rules, over line lengths, block boundaries and malformed input.
#include "standard/transfer_decoding.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brevoly::standard {
namespace {

std::string_view TrimBlanksRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// A deterministic byte source for the mixed cases.
class Bytes {
 public:
  explicit Bytes(std::uint32_t seed) : state_(seed) {}
  std::uint32_t Next() {
    state_ = state_ * 1103515245u + 12345u;
    return state_ >> 8;
  }
  char From(std::string_view alphabet) { return alphabet[Next() % alphabet.size()]; }

 private:
  std::uint32_t state_;
};

// ---- uuencode ----

// `a` then `b` (built by appending, which GCC's overlap check follows).
std::string Cat(std::string a, std::string_view b) { return a.append(b); }

// One data line by the rules, a byte at a time: the length character claims the bytes,
// groups the line lacks are zero, every byte stands for (c - 32) and 63.
std::string ReferenceUuLine(std::string_view line) {
  const std::string_view t = TrimBlanksRight(line);
  if (t.empty() || t == "`") return {};
  const std::size_t count = static_cast<std::size_t>((t[0] - 0x20) & 0x3F);
  auto six = [&](std::size_t k) -> unsigned {
    return k < t.size() ? static_cast<unsigned>((static_cast<unsigned char>(t[k]) - 0x20) & 0x3F)
                        : 0u;
  };
  std::string out;
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t g = 1 + n / 3 * 4;
    const unsigned v = six(g) << 18 | six(g + 1) << 12 | six(g + 2) << 6 | six(g + 3);
    out += static_cast<char>((v >> (8 * (2 - n % 3))) & 0xFF);
  }
  return out;
}

// The well-formed line of `bytes` (at most 63).
std::string UuLine(std::string_view bytes) {
  auto put = [](unsigned v) { return static_cast<char>(v == 0 ? '`' : v + 0x20); };
  std::string line(1, put(static_cast<unsigned>(bytes.size())));
  for (std::size_t k = 0; k < bytes.size(); k += 3) {
    unsigned v = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      v = v << 8 | (k + j < bytes.size() ? static_cast<unsigned char>(bytes[k + j]) : 0u);
    }
    for (int s = 18; s >= 0; s -= 6) line += put((v >> s) & 0x3F);
  }
  return line;
}

// The uuencoded file made of `lines` decodes, in a string and over its own bytes, as the
// reference decodes each line.
void ExpectUuLinesDecode(const std::vector<std::string>& lines, std::string_view ending,
                         std::string_view begin = "begin 644 f") {
  std::string text = std::string(begin) + std::string(ending);
  std::string expected;
  for (const std::string& line : lines) {
    text += line + std::string(ending);
    expected += ReferenceUuLine(line);
  }
  text += "end" + std::string(ending);
  EXPECT_EQ(DecodeUuencode(text).Bytes, expected) << text;
  std::string own = text;
  std::string name;
  std::string copy;
  EXPECT_EQ(DecodeUuencodeInPlace(own, name, copy), expected) << text;
  EXPECT_EQ(name, "f");
}

TEST(UuencodeLinesTest, WellFormedLinesOfEveryLength) {
  Bytes source(7);
  for (std::size_t length = 0; length <= 63; ++length) {
    std::string bytes;
    for (std::size_t k = 0; k < length; ++k) bytes += static_cast<char>(source.Next());
    for (std::string_view ending : {"\n", "\r\n"}) {
      // Alone after a short "begin" line (the decoded bytes reach into the line), and after
      // a long line (they stay well behind it).
      ExpectUuLinesDecode({UuLine(bytes)}, ending);
      ExpectUuLinesDecode({UuLine(std::string(45, 'x')), UuLine(bytes), UuLine(bytes)}, ending);
    }
  }
}

TEST(UuencodeLinesTest, MalformedLinesDecodeByTheRules) {
  const std::string full = UuLine("The quick brown fox jumps over the lazy dog, twice");
  const std::string line45 = UuLine(std::string(45, '\xA5'));
  struct Case {
    const char* what;
    std::vector<std::string> lines;
  } cases[] = {
      {"length character claims more than the line holds", {Cat("M", full.substr(1, 20))}},
      {"length character claims less than the line holds", {Cat("#", full.substr(1))}},
      {"length character outside the alphabet",
       {Cat("\x7F", full.substr(1)), Cat("\xE0", full.substr(1))}},
      {"bytes outside the alphabet",
       {Cat(Cat(full.substr(0, 10), "\x01\x7F\xFF\xA0\t~a{"), full.substr(18))}},
      {"trailing blanks", {line45.substr(0, 50) + "    ", full + "  \t "}},
      {"trailing tab after a group", {line45 + "\t"}},
      {"missing padding", {line45.substr(0, 59), line45.substr(0, 58), line45.substr(0, 2)}},
      {"groups of zeros as blanks", {Cat(Cat("M", std::string(60, ' ')), "A")}},
      {"a line of one character", {"!", "M", "`", " "}},
      {"CR inside a line", {line45.substr(0, 30) + "\r" + line45.substr(31)}},
      {"lines longer than their groups",
       {line45 + "ABCDEFGHIJKLMNOPQRSTUVWXYZ", full + "!!!!!!!!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::string_view ending : {"\n", "\r\n"}) {
      ExpectUuLinesDecode(c.lines, ending);
      std::vector<std::string> after = {line45, line45};
      after.insert(after.end(), c.lines.begin(), c.lines.end());
      after.push_back(line45);
      ExpectUuLinesDecode(after, ending);
    }
  }
}

TEST(UuencodeLinesTest, MixedLinesDecodeAsTheReference) {
  // Lines of random length characters, lengths and bytes (around the 16-character steps).
  Bytes source(11);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> lines;
    const int count = 1 + static_cast<int>(source.Next() % 6);
    for (int k = 0; k < count; ++k) {
      std::string line(1, static_cast<char>(0x20 + source.Next() % 0x41));
      const std::size_t length = source.Next() % 90;
      for (std::size_t j = 0; j < length; ++j) {
        line += source.Next() % 8 == 0 ? static_cast<char>(source.Next() % 256)
                                       : static_cast<char>(0x21 + source.Next() % 0x40);
      }
      if (line.find('\n') != std::string::npos || TrimBlanksRight(line) == "end") continue;
      lines.push_back(line);
    }
    ExpectUuLinesDecode(lines, round % 2 == 0 ? "\n" : "\r\n");
  }
}

// ---- quoted-printable ----

// Quoted-printable by the rules, a byte at a time: line by line, blanks at a line's end
// dropped, a last "=" a soft line break, "=XX" in either case when both digits lie in what
// is left of the line, any other "=" kept; a line end as it stands.
std::string ReferenceQuotedPrintable(std::string_view text) {
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
    std::size_t end = stop;
    if (end > pos && text[end - 1] == '\r') --end;
    const std::size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    std::string_view body = TrimBlanksRight(text.substr(pos, end - pos));
    const bool soft = !body.empty() && body.back() == '=';
    if (soft) body.remove_suffix(1);
    for (std::size_t i = 0; i < body.size(); ++i) {
      if (body[i] == '=' && i + 2 < body.size() && hex(body[i + 1]) >= 0 && hex(body[i + 2]) >= 0) {
        out += static_cast<char>(hex(body[i + 1]) * 16 + hex(body[i + 2]));
        i += 2;
      } else {
        out += body[i];
      }
    }
    if (!soft) out += text.substr(end, next - end);
    pos = next;
  }
  return out;
}

void ExpectQuotedPrintableDecodes(const std::string& text) {
  const std::string expected = ReferenceQuotedPrintable(text);
  EXPECT_EQ(DecodeQuotedPrintableLenient(text), expected) << text;
  std::string own = text;
  own.resize(DecodeInPlace(own.data(), own.size(), "quoted-printable"));
  EXPECT_EQ(own, expected) << text;
}

TEST(QuotedPrintableRunsTest, EdgeCasesDecodeAsTheReference) {
  const char* cases[] = {
      "",
      "=",
      "==",
      "=4",
      "=41",
      "=4g",
      "=g4",
      "=4a=4A=a4",
      "abc=",
      "abc=4",
      "abc=41",
      "soft=\r\nbreak",
      "soft=\nbreak",
      "soft=  \t\r\nbreak",
      "soft= \r\n",
      "=\r\n=\r\n",
      "trailing  \t\r\nblanks \n",
      "only\r",
      "cr=\r",
      "=\rx",
      "a=\r\r\nb",
      "a\r\r\nb",
      "==41=3D=3d",
      "=\n41",
      "x=4\n1",
      "= 41",
      "=41 ",
      "=4 1",
      "lower=e3=81=82",
      "\r\n\r\n\n",
      "=\xE3=\x82",
      "a=3D=\r\n=3D",
      " \t ",
      "=0A=0d=ff=FF=Fg",
  };
  for (const char* c : cases) ExpectQuotedPrintableDecodes(c);
}

TEST(QuotedPrintableRunsTest, EscapesAtEveryPlaceOfTheBlocks) {
  // An escape (or a bad one, or a lone "=") at each place of lines of 0 to 60 characters, so
  // that it falls on, before and after the 16-character block boundaries and the body's end;
  // each line ended in every way.
  const char* escapes[] = {"=4a", "=C3", "=G1", "=", "=3D=3D", "==41", "=4g", "=82=A0=82=a2"};
  const char* endings[] = {"\r\n", "\n", "=\r\n", "=\n", " \r\n", "= \r\n", "\t", ""};
  for (std::size_t length = 0; length <= 60; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      for (const char* escape : escapes) {
        std::string line(length, 'x');
        for (std::size_t k = 0; k < length; k += 5) line[k] = 'a' + static_cast<char>(k % 26);
        line.insert(at, escape);
        for (const char* ending : endings) {
          ExpectQuotedPrintableDecodes(line + ending + "next=41 line" + ending);
        }
      }
    }
  }
}

TEST(QuotedPrintableRunsTest, MixedTextsDecodeAsTheReference) {
  Bytes source(3);
  for (int round = 0; round < 2000; ++round) {
    // Mostly escapes and text, with blanks, line ends and bad digits among them.
    std::string text;
    const std::size_t length = source.Next() % 200;
    while (text.size() < length) {
      switch (source.Next() % 10) {
        case 0:
          text += "\r\n";
          break;
        case 1:
          text += "=\r\n";
          break;
        case 2:
          text += source.From(" \t\r\n=");
          break;
        case 3:
          text += '=';
          text += source.From("0123456789abcdefABCDEFgG= \r\n");
          break;
        default:
          text += '=';
          text += source.From("0123456789abcdefABCDEF");
          text += source.From("0123456789abcdefABCDEF");
          text += source.From("xyz <>\"\x82\xA0");
      }
    }
    ExpectQuotedPrintableDecodes(text);
  }
}

// ---- base64 ----

// Base64 by the rules, a byte at a time: bytes outside the alphabet are skipped, "=" ends a
// group and a following one starts afresh.
std::string ReferenceBase64(std::string_view text) {
  const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char ch : text) {
    if (ch == '=') {
      acc = 0;
      bits = 0;
      continue;
    }
    const std::size_t v = alphabet.find(ch);
    if (v == std::string_view::npos) continue;
    acc = (acc << 6 | static_cast<unsigned>(v)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

void ExpectBase64Decodes(const std::string& text) {
  const std::string expected = ReferenceBase64(text);
  EXPECT_EQ(DecodeBase64Lenient(text), expected) << text;
  std::string own = text;
  own.resize(DecodeInPlace(own.data(), own.size(), "base64"));
  EXPECT_EQ(own, expected) << text;
}

TEST(Base64BlocksTest, TextsDecodeAsTheReference) {
  const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Bytes source(5);
  for (int round = 0; round < 2000; ++round) {
    // Runs of the alphabet long enough for whole blocks, broken by line ends, padding,
    // blanks and other bytes at any place.
    std::string text;
    const std::size_t length = source.Next() % 300;
    while (text.size() < length) {
      const std::uint32_t pick = source.Next() % 40;
      if (pick == 0) {
        text += "\r\n";
      } else if (pick == 1) {
        text += source.From("= \t\n\x80-.");
      } else if (pick == 2) {
        text += "==";
      } else {
        text += alphabet[source.Next() % 64];
      }
    }
    ExpectBase64Decodes(text);
  }
  for (std::size_t length = 0; length <= 80; ++length) {
    std::string line;
    for (std::size_t k = 0; k < length; ++k) line += alphabet[(k * 7 + length) % 64];
    ExpectBase64Decodes(line + "\r\n" + line + "=\r\n" + line);
  }
}

}  // namespace
}  // namespace brevoly::standard
