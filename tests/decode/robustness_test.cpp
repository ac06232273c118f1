// SPDX-License-Identifier: MIT
// Random byte strings through every decoder. Each result is compared with a plain
// step-by-step model of the decoding rules (one byte at a time, strings cut from the front),
// which the fast implementations must match exactly. Run under the sanitizers this also
// shows that no input reads or writes out of bounds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/sjis.h"
#include "decode/japanese.h"
#include "decode/transfer.h"

namespace brevoly {
namespace {

std::string CutAtNul(const std::string& s) { return s.substr(0, s.find('\0')); }

// --- Models -------------------------------------------------------------------------

void ModelPair(std::string& out, int j1, int j2) {
  const int v = JISRowOffset(j1, j2) + 128 * j1 + j2;
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

enum { kIdle, kEsc, kEscDollar, kEscParen };

std::string ModelJIS(const std::string& text) {
  const std::string t = CutAtNul(text);
  std::string out;
  int state = kIdle;
  bool two = false;
  int held = -1;
  for (const char ch : t) {
    const int c = static_cast<unsigned char>(ch);
    if (c == 0x1B) { state = kEsc; continue; }
    if (state == kEsc && c == '$') { state = kEscDollar; continue; }
    if (state == kEsc && c == '(') { state = kEscParen; continue; }
    if (state == kEscDollar && (c == 'B' || c == '@')) { two = true; state = kIdle; continue; }
    if (state == kEscParen && (c == 'B' || c == 'J')) { two = false; state = kIdle; continue; }
    state = kIdle;
    if (two) {
      if (held < 0) {
        held = c;
      } else {
        ModelPair(out, held, c);
        held = -1;
      }
    } else {
      if (held >= 0) out += static_cast<char>(held);
      held = -1;
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string ModelEUC(const std::string& text) {
  const std::string t = CutAtNul(text);
  std::string out;
  int held = -1;
  for (const char ch : t) {
    const int c = static_cast<unsigned char>(ch);
    if (c >= 0xA1 && c <= 0xFE) {
      if (held < 0) {
        held = c;
      } else {
        ModelPair(out, held - 0x80, c - 0x80);
        held = -1;
      }
    } else {
      if (held >= 0) out += static_cast<char>(held);
      held = -1;
      out += static_cast<char>(c);
    }
  }
  if (held >= 0) out += static_cast<char>(held);
  return out;
}

std::string ModelToShiftJIS(const std::string& text) {
  const std::string t = CutAtNul(text);
  int state = kIdle;
  for (const char ch : t) {
    const int c = static_cast<unsigned char>(ch);
    if (c == 0x1B) { state = kEsc; continue; }
    if (state == kEsc && c == '$') { state = kEscDollar; continue; }
    if (state == kEsc && c == '(') { state = kEscParen; continue; }
    if ((state == kEscDollar && (c == 'B' || c == '@')) ||
        (state == kEscParen && (c == 'B' || c == 'J'))) {
      return ModelJIS(text);
    }
    state = kIdle;
  }
  return ModelEUC(text);
}

std::string ModelBase64(const std::string& src) {
  std::string out;
  for (std::size_t off = 0; off < src.size(); off += 4) {
    int d[4] = {0, 0, 0, 0};
    for (std::size_t k = 0; k < 4 && off + k < src.size(); ++k) {
      if (src[off + k] == '\0') break;
      d[k] = Base64Digit(static_cast<unsigned char>(src[off + k]));
    }
    const char b[3] = {static_cast<char>((4 * d[0] + d[1] / 16) % 256),
                       static_cast<char>((16 * d[1] + d[2] / 4) % 256),
                       static_cast<char>((64 * d[2] + d[3] % 64) % 256)};
    const bool third = off + 2 < src.size() && src[off + 2] == '=';
    const bool fourth = off + 3 < src.size() && src[off + 3] == '=';
    out.append(b, 3 - (fourth ? (third ? 2 : 1) : 0));
  }
  return out;
}

std::string ModelQP(const std::string& text) {
  const std::string t = CutAtNul(text);
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  std::string out;
  std::size_t i = 1;  // 1-based as the rules count
  while (i <= t.size()) {
    const char c = t[i - 1];
    if (c != '=') {
      out += c;
      ++i;
    } else if (t.size() < i + 2) {
      out += c;
      ++i;
    } else if (hex(t[i]) && hex(t[i + 1])) {
      out += static_cast<char>(std::stoi(t.substr(i, 2), nullptr, 16));
      i += 3;
    } else if (t[i] == '\r' && t[i + 1] == '\n') {
      i += 3;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// Lower-cases the whole strings, then tests every start with the position classification.
std::size_t ModelPosNoCase(const std::string& sub, const std::string& text) {
  const std::string s = CutAtNul(sub);
  const std::string t = CutAtNul(text);
  if (s.empty() || t.empty() || s.size() > t.size()) return 0;
  for (std::size_t p = 0; p + s.size() <= t.size(); ++p) {
    if (ClassifyByte(t, p) == ByteClass::kTrail) continue;
    bool match = true;
    for (std::size_t k = 0; k < s.size() && match; ++k) {
      const bool trail = ClassifyByte(s, k) == ByteClass::kTrail;
      match = trail ? s[k] == t[p + k] : AsciiLower(s[k]) == AsciiLower(t[p + k]);
    }
    if (match) return p + 1;
  }
  return 0;
}

std::string ModelHeader(const std::string& text, std::size_t from) {
  if (text.size() < from) return "";
  std::string rest = text.substr(from - 1);
  std::string out;
  static const std::string kPrefixes[] = {"=?ISO-2022-JP?B?", "=?EUC-JP?B?", "=?SHIFT_JIS?B?"};
  for (;;) {
    std::size_t p = 0, t = 0, len = 0;
    for (const std::string& prefix : kPrefixes) {
      const std::size_t pp = ModelPosNoCase(prefix, rest);
      if (pp == 0) continue;
      const std::size_t tail = pp + prefix.size();  // 1-based start of the encoded text
      const std::size_t tt = ModelPosNoCase("?=", rest.substr(tail - 1));
      if (tt == 0) continue;
      p = pp;
      t = tt + tail - 1;
      len = prefix.size();
      break;
    }
    if (p == 0) {
      out += rest;
      break;
    }
    out += rest.substr(0, p - 1);
    out += ModelToShiftJIS(ModelBase64(rest.substr(p - 1 + len, t - (p + len))));
    if (rest.size() <= t + 1) break;
    rest.erase(0, t + 1);
  }
  return out;
}

// --- Random inputs ------------------------------------------------------------------

// Pieces that reach every rule: the alphabet, padding, escape sequences, encoded-word
// prefixes in both cases, line breaks, NUL, lead bytes and EUC-JP bytes.
const char* const kPieces[] = {
    "QUJD", "pKKk", "GyRC", "JCI", "=", "==", "?=", "=?", "?", "\r\n", "\n", "\r", " ",
    "\x1b", "\x1b$B", "\x1b$@", "\x1b(B", "\x1b(J", "\x1b(I", "$", "(", "B", "@", "J",
    "=?ISO-2022-JP?B?", "=?iso-2022-jp?b?", "=?EUC-JP?B?", "=?SHIFT_JIS?B?", "=?shift_jis?B?",
    "=3D", "=4a", "=E3", "\x81", "\x82\xA0", "\x83\x41", "\xA4\xA2", "\xB1", "\xFF", "\x8E",
    "a", "Z", "+/", "@",
};

// Up to `maxPieces` pieces. With `kinds` > 0 each text draws from only that many piece
// kinds, which gives the long runs of one sort (two-byte text, escapes, base64) that the
// block-wise paths of the decoders take.
std::string RandomText(std::mt19937& rng, int maxPieces = 24, int kinds = 0) {
  const int all = static_cast<int>(std::size(kPieces)) + 1;  // the last kind: any byte
  std::vector<int> menu;
  if (kinds > 0) {
    std::uniform_int_distribution<int> kind(0, all - 1);
    for (int k = 0; k < kinds; ++k) menu.push_back(kind(rng));
  } else {
    for (int k = 0; k < all; ++k) menu.push_back(k);
  }
  std::uniform_int_distribution<int> pieces(0, maxPieces);
  std::uniform_int_distribution<std::size_t> pick(0, menu.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string s;
  const int n = pieces(rng);
  for (int i = 0; i < n; ++i) {
    const int k = menu[pick(rng)];
    if (k == all - 1) {
      s += static_cast<char>(byte(rng));  // any byte, NUL included
    } else {
      s += kPieces[k];
    }
  }
  return s;
}

// A conversion over its own text (ToShiftJISInPlace unless told) run on a copy of `text`,
// cut to the size it returns.
std::string InPlace(std::string text,
                    std::size_t (*convert)(char*, std::size_t) = ToShiftJISInPlace) {
  text.resize(convert(text.data(), text.size()));
  return text;
}

TEST(RobustnessTest, RandomTextMatchesTheRules) {
  std::mt19937 rng(20261215);
  int changedHeaders = 0;
  int jisTexts = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string s = RandomText(rng);
    SCOPED_TRACE(::testing::PrintToString(s));
    ASSERT_EQ(JISToShiftJIS(s), ModelJIS(s));
    ASSERT_EQ(EUCToShiftJIS(s), ModelEUC(s));
    ASSERT_EQ(ToShiftJIS(s), ModelToShiftJIS(s));
    ASSERT_EQ(InPlace(s), ModelToShiftJIS(s));
    ASSERT_EQ(InPlace(s, EUCToShiftJISInPlace), ModelEUC(s));

    std::vector<unsigned char> dest(3 * ((s.size() + 3) / 4));
    std::size_t len = 0;
    ASSERT_TRUE(DecodeBase64(s.data(), s.size(), dest.data(), len));
    ASSERT_EQ(std::string(dest.begin(), dest.begin() + static_cast<std::ptrdiff_t>(len)),
              ModelBase64(s));
    ASSERT_EQ(DecodeBase64Text(s), ModelToShiftJIS(ModelBase64(s)));
    ASSERT_EQ(DecodeQuotedPrintable(s), ModelQP(s));

    const std::string pattern = RandomText(rng).substr(0, 4);
    ASSERT_EQ(PosNoCase(pattern, s), ModelPosNoCase(pattern, s)) << pattern;
    for (const std::size_t from : {std::size_t{1}, std::size_t{2}, s.size(), s.size() + 1}) {
      if (from == 0) continue;
      ASSERT_EQ(DecodeHeaderText(s, from), ModelHeader(s, from)) << from;
    }
    if (DecodeHeaderText(s, 1) != s) ++changedHeaders;
    if (ToShiftJIS(s) != EUCToShiftJIS(s)) ++jisTexts;
  }
  // The inputs reach the interesting paths, not only the plain copies.
  EXPECT_GT(changedHeaders, 1000);
  EXPECT_GT(jisTexts, 1000);
}

TEST(RobustnessTest, LongRunsMatchTheRules) {
  std::mt19937 rng(1999);
  std::uniform_int_distribution<int> kinds(2, 5);
  for (int round = 0; round < 4000; ++round) {
    const std::string s = RandomText(rng, 300, kinds(rng));
    SCOPED_TRACE(::testing::PrintToString(s));
    ASSERT_EQ(ToShiftJIS(s), ModelToShiftJIS(s));
    ASSERT_EQ(InPlace(s), ModelToShiftJIS(s));
    ASSERT_EQ(JISToShiftJIS(s), ModelJIS(s));
    ASSERT_EQ(EUCToShiftJIS(s), ModelEUC(s));
    ASSERT_EQ(InPlace(s, EUCToShiftJISInPlace), ModelEUC(s));
    ASSERT_EQ(DecodeBase64Text(s), ModelToShiftJIS(ModelBase64(s)));
    ASSERT_EQ(DecodeQuotedPrintable(s), ModelQP(s));
    ASSERT_EQ(DecodeHeaderText(s, 1), ModelHeader(s, 1));
  }
}

// Long base64 texts are decoded sixteen characters at a time where they can be: one byte of
// any value at any place of a run of alphabet characters (and texts that end a few
// characters after a block) must give the bytes of the rules.
TEST(RobustnessTest, Base64BlocksTakeEveryByteAtEveryPlace) {
  const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string base;
  for (int k = 0; k < 3; ++k) base += alphabet;  // the whole alphabet in every place
  for (int value = 0; value < 256; ++value) {
    for (std::size_t place = 0; place < 48; ++place) {
      std::string s = base.substr(0, 64 + place % 7);
      s[place] = static_cast<char>(value);
      std::vector<unsigned char> dest(3 * ((s.size() + 3) / 4));
      std::size_t len = 0;
      ASSERT_TRUE(DecodeBase64(s.data(), s.size(), dest.data(), len));
      ASSERT_EQ(std::string(dest.begin(), dest.begin() + static_cast<std::ptrdiff_t>(len)),
                ModelBase64(s))
          << "byte " << value << " at " << place << " of " << s.size();
    }
  }
  for (std::size_t size = 0; size <= alphabet.size() * 3; ++size) {
    const std::string s = base.substr(0, size);
    ASSERT_EQ(DecodeBase64Text(s), ModelToShiftJIS(ModelBase64(s))) << size;
  }
}

// Long EUC-JP and ISO-2022-JP texts are converted sixteen bytes at a time where they can
// be, into a new result or over the text itself: one byte of any value at any place of a
// run of pair bytes (the run starting at an even or odd place, the text ending a few bytes
// after a block) must give the bytes of the rules. In ISO-2022-JP, the escape sequences in
// front put the conversion over its text that many bytes behind its reading, on both sides
// of the sixteen it needs for a block.
TEST(RobustnessTest, JapaneseBlocksTakeEveryByteAtEveryPlace) {
  std::string eucRun;
  std::string jisRun;
  for (int k = 0; k < 32; ++k) {
    eucRun += static_cast<char>(0xA1 + (k * 7) % 94);
    jisRun += static_cast<char>(0x21 + (k * 11) % 94);
  }
  const std::string escapes[] = {"\x1b$B", "\x1b(B"};
  for (int value = 0; value < 256; ++value) {
    for (std::size_t place = 0; place < 40; ++place) {
      for (std::size_t lead = 0; lead < 2; ++lead) {
        std::string euc = std::string(lead, 'a') + eucRun + "xyz";
        euc[lead + place] = static_cast<char>(value);
        euc.resize(euc.size() - place % 3);
        SCOPED_TRACE(::testing::PrintToString(euc));
        ASSERT_EQ(EUCToShiftJIS(euc), ModelEUC(euc));
        ASSERT_EQ(InPlace(euc), ModelToShiftJIS(euc));
        ASSERT_EQ(InPlace(euc, EUCToShiftJISInPlace), ModelEUC(euc));
      }
      for (std::size_t switches = 0; switches <= 7; ++switches) {
        std::string jis;
        for (std::size_t k = 0; k < switches; ++k) jis += escapes[k % 2];
        jis += escapes[0] + jisRun + jisRun + escapes[1] + "abc";
        // From the first byte of the second run back into the escape in front of the first.
        jis[jis.size() - 3 - escapes[1].size() - jisRun.size() - place % 36] =
            static_cast<char>(value);
        SCOPED_TRACE(::testing::PrintToString(jis));
        ASSERT_EQ(JISToShiftJIS(jis), ModelJIS(jis));
        ASSERT_EQ(InPlace(jis), ModelToShiftJIS(jis));
      }
    }
  }
}

// Quoted-printable text in pieces: every way of cutting a text into two or three pieces
// (what a piece leaves begins the next one) gives the bytes of the whole text.
TEST(RobustnessTest, QuotedPrintablePiecesDecodeAsOneText) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 600; ++round) {
    const std::string s = CutAtNul(RandomText(rng, round % 3 == 0 ? 120 : 40));
    SCOPED_TRACE(::testing::PrintToString(s));
    const std::string expected = ModelQP(s);
    std::uniform_int_distribution<std::size_t> place(0, s.size());
    for (std::size_t cut = 0; cut <= s.size(); ++cut) {
      const std::size_t cuts[] = {cut, std::max(cut, place(rng)), s.size()};
      std::string got;
      std::string held;
      std::size_t at = 0;
      for (std::size_t k = 0; k < 3; ++k) {
        const std::string piece = held + s.substr(at, cuts[k] - at);
        at = cuts[k];
        std::vector<unsigned char> dest(piece.size() + 16);
        std::size_t len = 0;
        const std::size_t taken = DecodeQuotedPrintablePiece(piece, k == 2, dest.data(), len);
        got.append(dest.begin(), dest.begin() + static_cast<std::ptrdiff_t>(len));
        held = piece.substr(taken);
        ASSERT_LE(held.size(), 2u);
        if (!held.empty()) {
          ASSERT_EQ(held[0], '=');
        }
      }
      ASSERT_TRUE(held.empty());
      ASSERT_EQ(got, expected) << "cuts " << cuts[0] << " " << cuts[1];
    }
  }
}

TEST(RobustnessTest, UniformRandomBytes) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 3000);
  for (int round = 0; round < 300; ++round) {
    std::string s(static_cast<std::size_t>(length(rng)), '\0');
    for (char& c : s) c = static_cast<char>(byte(rng));
    ASSERT_EQ(ToShiftJIS(s), ModelToShiftJIS(s));
    ASSERT_EQ(InPlace(s), ModelToShiftJIS(s));
    ASSERT_EQ(JISToShiftJIS(s), ModelJIS(s));
    ASSERT_EQ(DecodeBase64Text(s), ModelToShiftJIS(ModelBase64(s)));
    ASSERT_EQ(DecodeQuotedPrintable(s), ModelQP(s));
    ASSERT_EQ(DecodeHeaderText(s, 1), ModelHeader(s, 1));
  }
}

}  // namespace
}  // namespace brevoly
