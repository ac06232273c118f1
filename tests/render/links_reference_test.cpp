// SPDX-License-Identifier: MIT
// MarkLinks against the link marking written the plain way: every pass keeps a remainder
// string that it cuts from the front, searches with a character walk from the remainder's
// first byte and classifies bytes with ClassifyByte. Slow, but easy to check by eye; the
// fast version must give the same page for any text.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/sjis.h"
#include "render/links.h"

namespace brevoly {
namespace {

enum class Kind { kText, kWeb, kMail };

struct Part {
  Kind kind;
  std::string text;
};

using Parts = std::vector<Part>;

bool Lead(char c) { return IsLeadByte(static_cast<unsigned char>(c)); }
unsigned char U(char c) { return static_cast<unsigned char>(c); }

// 1-based position of `pattern` where a character begins, 0 when absent.
std::size_t PlainMbsPos(const std::string& pattern, const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, pattern.size(), pattern) == 0 && i + pattern.size() <= text.size()) {
      return i + 1;
    }
    i += (Lead(text[i]) && i + 1 < text.size()) ? 2 : 1;
  }
  return 0;
}

void AddText(Parts& out, const std::string& text) {
  if (text.empty()) return;
  if (!out.empty() && out.back().kind == Kind::kText) {
    out.back().text += text;  // the next pass sees the text between anchors as one
  } else {
    out.push_back({Kind::kText, text});
  }
}

void PlainWebPass(const std::string& text, const std::string& scheme, Parts& out) {
  std::string rest = text;
  while (!rest.empty()) {
    const std::size_t p = PlainMbsPos(scheme, rest);
    if (p == 0) {
      AddText(out, rest);
      return;
    }
    AddText(out, rest.substr(0, p - 1));
    rest.erase(0, p - 1);
    std::size_t i = 1;
    while (i <= rest.size()) {
      const unsigned char c = U(rest[i - 1]);
      if (i < rest.size() && Lead(rest[i - 1]) && U(rest[i]) >= 0x40 && U(rest[i]) <= 0xFC) {
        if (c == 0x81 && U(rest[i]) == 0x40) break;
        i += 2;
      } else if (std::string("\r\n\")<>\\] ").find(static_cast<char>(c)) != std::string::npos) {
        break;
      } else {
        i += 1;
      }
    }
    out.push_back({Kind::kWeb, rest.substr(0, i - 1)});
    rest.erase(0, i - 1);
    if (!rest.empty() && rest[0] == '<') {
      AddText(out, "<");
      rest.erase(0, 1);
    }
  }
}

bool MailBound(unsigned char c, bool left) {
  if (c <= 0x20 || c >= 0x80) return true;
  const std::string both = "\"',:;>@";
  if (both.find(static_cast<char>(c)) != std::string::npos) return true;
  return left ? (c == '(' || c == '<') : c == ')';
}

void PlainMailPass(const std::string& text, Parts& out) {
  std::string rest = text;
  while (!rest.empty()) {
    const std::size_t p = PlainMbsPos("@", rest);
    if (p == 0) {
      AddText(out, rest);
      return;
    }
    std::size_t start = 1;
    for (std::size_t j = p - 1; j >= 1; --j) {
      if (ClassifyByte(rest, j - 1) != ByteClass::kSingle || MailBound(U(rest[j - 1]), true)) {
        start = j + 1;
        break;
      }
    }
    std::size_t end = rest.size();
    for (std::size_t j = p + 1; j <= rest.size(); ++j) {
      if (MailBound(U(rest[j - 1]), false)) {
        end = j - 1;
        break;
      }
    }
    const std::string candidate = rest.substr(start - 1, end - start + 1);
    if (candidate.find('.') != std::string::npos && candidate[0] != '@') {
      AddText(out, rest.substr(0, start - 1));
      out.push_back({Kind::kMail, candidate});
      rest.erase(0, end);
    } else {
      AddText(out, rest.substr(0, p));
      rest.erase(0, p);
    }
  }
}

template <typename Pass>
Parts EachText(const Parts& in, Pass pass) {
  Parts out;
  for (const Part& part : in) {
    if (part.kind == Kind::kText) {
      pass(part.text, out);
    } else {
      out.push_back(part);
    }
  }
  return out;
}

std::string PlainMarkLinks(const std::string& text) {
  Parts parts;
  AddText(parts, text);
  parts = EachText(parts, [](const std::string& t, Parts& o) { PlainWebPass(t, "http://", o); });
  parts = EachText(parts, [](const std::string& t, Parts& o) { PlainWebPass(t, "https://", o); });
  parts = EachText(parts, [](const std::string& t, Parts& o) { PlainMailPass(t, o); });
  std::string out;
  for (const Part& part : parts) {
    if (part.kind == Kind::kText) {
      out += html(part.text);
    } else {
      const std::string href = (part.kind == Kind::kMail ? "mailto:" : "") + html(part.text);
      out += "<A HREF=\"" + href + "\">" + html(part.text) + "</A>";
    }
  }
  return out;
}

// Short texts built from the pieces that matter to the rules: schemes, "@", ".", every
// bound and terminator, lead bytes alone and in pairs, second bytes in the ASCII range.
TEST(MarkLinksReferenceTest, AgreesWithThePlainPassesOnRandomTexts) {
  const std::vector<std::string> tokens = {
      "http://", "https://", "h",  "ttp://", "s://", "@",  ".",    "a",      "b.jp",
      " ",       "\t",       "<",  ">",      "\"",   "(",  ")",    ":",      ";",
      ",",       "'",        "\\", "]",      "&",    "\r\n", "\n", "\x81\x40", "\x81",
      "\x83",    "\x83\x4A", "J",  "\x95\x5C", "\xA0", "\xFD", "\x82\x7F", "mailto:"};
  std::uint64_t state = 12345;
  const auto next = [&state](std::uint64_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % n;
  };
  for (int round = 0; round < 30000; ++round) {
    std::string text;
    const std::uint64_t count = 1 + next(24);
    for (std::uint64_t i = 0; i < count; ++i) text += tokens[next(tokens.size())];
    const std::string expected = PlainMarkLinks(text);
    ASSERT_EQ(MarkLinks(text), expected) << "round " << round << ", text \"" << text << "\"";
  }
}

// A web address is walked sixteen bytes at a time while its bytes are surely plain: every
// byte value at every place of a long address (followed by a pair, a lone lead byte or
// the end of the text) gives the marking of the plain passes.
TEST(MarkLinksReferenceTest, EveryByteAtEveryPlaceOfAWebAddress) {
  const std::string tails[] = {"", " after", "\x83\x4A", "\x81"};
  for (const std::string& tail : tails) {
    for (std::size_t place = 0; place < 33; ++place) {  // every byte after "http://"
      for (int value = 0; value < 256; ++value) {
        std::string text = "see http://www.example.jp/abc/defgh/ijk.html" + tail;
        text[4 + 7 + place] = static_cast<char>(value);
        ASSERT_EQ(MarkLinks(text), PlainMarkLinks(text)) << place << " " << value;
      }
    }
  }
}

TEST(MarkLinksReferenceTest, PlainMbsPosAgrees) {
  std::uint64_t state = 777;
  const std::string alphabet = "@@ah\x81\x82\x83\x40J";
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    std::string pattern;
    for (int i = 0; i < 80; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      text += alphabet[(state >> 33) % alphabet.size()];
    }
    // Patterns of one to three bytes; texts long enough for the 16- and 32-byte search
    // steps.
    pattern = text.substr((state >> 40) % 40, 1 + (state >> 50) % 3);
    text = text.substr(0, 1 + (state >> 20) % 80);
    ASSERT_EQ(MbsPos(pattern, text), PlainMbsPos(pattern, text)) << round;
  }
}

}  // namespace
}  // namespace brevoly
