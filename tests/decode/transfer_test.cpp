// SPDX-License-Identifier: MIT
#include "decode/transfer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevoly {
namespace {

template <std::size_t N>
std::string Bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}

// DecodeBase64 over the whole of `source`, returning the counted bytes.
std::string Base64(const std::string& source) {
  // One byte more than the decoder may write, filled with 0xEE, serves as a guard behind the
  // output; it also keeps the vector non-empty for an empty source.
  std::vector<unsigned char> dest(3 * ((source.size() + 3) / 4) + 1, 0xEE);
  // Starts at a wrong value, so an empty source passes only if the decoder sets the length itself.
  std::size_t len = 12345;
  // EXPECT rather than ASSERT, since the fatal macros return without a value and can't be used in
  // a function that returns a string.
  EXPECT_TRUE(DecodeBase64(source.data(), source.size(), dest.data(), len));
  EXPECT_LE(len, 3 * ((source.size() + 3) / 4));
  EXPECT_EQ(dest.back(), 0xEE) << "wrote past 3 * ceil(count / 4) bytes";
  return std::string(dest.begin(), dest.begin() + static_cast<std::ptrdiff_t>(len));
}

// '=' yields 61, the same as '9', so padding can't be recognised from the digit alone. Values may
// also exceed 63, which the sums over a group have to cope with.
TEST(Base64DigitTest, AlphabetAndOwnValues) {
  struct Case {
    unsigned char ch;
    int value;
  } cases[] = {
      {'A', 0}, {'Z', 25}, {'a', 26}, {'z', 51}, {'0', 52}, {'9', 61}, {'+', 62}, {'/', 63},
      // Outside the alphabet every byte is its own value.
      {'=', 61}, {' ', 32}, {'\r', 13}, {'\n', 10}, {0, 0}, {'@', 64}, {0xFF, 255},
  };
  // Braces turn the byte into an int, so a failure prints its number and not a raw character.
  for (const Case& c : cases) EXPECT_EQ(Base64Digit(c.ch), c.value) << int{c.ch};
}

// A group always yields three bytes, each cut to 8 bits; padding is not treated specially here.
// "QQ==" has the digits 16, 16, 61, 61: 4 * 16 + 16 / 16 = 0x41, 16 * 16 + 61 / 4 = 271, cut to
// 0x0F, and 64 * 61 + 61 = 3965, cut to 0x7D.
TEST(DecodeBase64QuadTest, SumsTakeEveryByteValue) {
  struct Case {
    const char* name;
    const char* group;
    std::string bytes;
  } cases[] = {
      {"alphabet", "QUJD", "ABC"},
      {"padding characters enter the sums", "QQ==", Bytes("\x41\x0F\x7D")},
      {"digit 64 carries into the first byte only", "Q@AA", Bytes("\x44\x00\x00")},
      {"fourth place counts modulo 64", "AAA\xFF", Bytes("\x00\x00\x3F")},
  };
  for (const Case& c : cases) {
    unsigned char out[3];
    DecodeBase64Quad(out, reinterpret_cast<const unsigned char*>(c.group));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), c.bytes) << c.name;
  }
}

// Only '=' in the fourth place shortens a group, by one byte, or by two if the third place holds
// '=' as well. A short last group still gives three bytes, its absent digits counting as 0, so
// "QQ=" ends in 64 * 61 cut to 0x40. Line breaks are not skipped but shift the grouping of what
// follows.
TEST(DecodeBase64Test, GroupsPaddingAndShortGroups) {
  struct Case {
    const char* name;
    std::string source;
    std::string bytes;
  } cases[] = {
      {"empty source", "", ""},
      {"plain", "QUJDRA==", "ABCD"},
      {"one padding", "QUI=", "AB"},
      {"goes on after a padded group", "QQ==QUJD", "AABC"},
      {"short last group counts three bytes", "QUJDRA", Bytes("ABCD\0\0")},
      {"one character", "Q", Bytes("\x40\0\0")},
      {"= in third place beyond count is not padding", "QQ=", Bytes("\x41\x0F\x40")},
      {"= in third place alone is not padding", "QQ=A", Bytes("\x41\x0F\x40")},
      {"crlf takes two places", "QU\r\nJD", Bytes("\x41\x43\x4A\x24\x30\x00")},
      {"nul zeroes the rest of its group", Bytes("Q\0JDQUJD"), Bytes("\x40\0\0" "ABC")},
      {"padding read from the source behind a nul", Bytes("Q\0==QUJD"), Bytes("\x40" "ABC")},
  };
  for (const Case& c : cases) EXPECT_EQ(Base64(c.source), c.bytes) << c.name;
}

TEST(DecodeBase64Test, AppendKeepsWhatIsThere) {
  std::string out = "x";
  DecodeBase64Append("QUJD", out);
  DecodeBase64Append("QQ==", out);
  EXPECT_EQ(out, "xABCA");
}

TEST(DecodeBase64TextTest, DecodesAndConverts) {
  EXPECT_EQ(DecodeBase64Text("GyRCNEE7ehsoQg=="), "\x8A\xBF\x8E\x9A");
  EXPECT_EQ(DecodeBase64Text(""), "");
  // Longer than one 400-character slice: the same bytes as decoding at once.
  std::string text;
  // Each round is 8 characters, or 6 bytes and three kana, the middle one split between the two
  // groups. So 150 rounds make 1200 characters and 450 kana.
  for (int i = 0; i < 150; ++i) text += "pKKkoqSi";  // EUC-JP "あああ"
  std::string expected;
  for (int i = 0; i < 450; ++i) expected += "\x82\xA0";
  EXPECT_EQ(DecodeBase64Text(text), expected);
  // A NUL among the decoded bytes ends the converted text.
  EXPECT_EQ(DecodeBase64Text("QUJDRA"), "ABCD");
}

// '=' is special only before two capital hex digits or CR LF. Otherwise it alone is copied and
// reading resumes right behind it, which is why "==41" gives "=A". The literal "a=4\0" "1" is
// split because \01 would be a single octal escape.
TEST(DecodeQuotedPrintableTest, Rules) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"empty", "", ""},
      {"plain text unchanged", "a b \r\nc", "a b \r\nc"},
      {"hex pair", "=41=3D=E3=81=82", "A=\xE3\x81\x82"},
      {"small hex letters are not digits", "=4a=e3", "=4a=e3"},
      {"= as last character", "x=", "x="},
      {"= before the last character", "x=4", "x=4"},
      {"= before lone cr at the end", "x=\r", "x=\r"},
      {"soft line break", "ab=\r\ncd", "abcd"},
      {"soft line break at the very end", "ab=\r\n", "ab"},
      {"= before bare lf stays", "ab=\ncd", "ab=\ncd"},
      {"= before blanks stays", "ab= \r\ncd", "ab= \r\ncd"},
      {"characters after a stray = are read again", "==41", "=A"},
      {"nul ends the text", Bytes("a=41\0=42"), "aA"},
      {"nul inside a pair", Bytes("a=4\0" "1"), "a=4"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeQuotedPrintable(c.in), c.out) << c.name;
}

// Positions count from 1, and 0 means not found. Lead and second bytes are paired from the start
// of the text: in "\x82=a=" the first '=' belongs to 0x82, so the match is at 4. Case folding
// leaves second bytes alone, as 0x83 0x41 and 0x83 0x61 are different characters.
TEST(PosNoCaseTest, Cases) {
  struct Case {
    const char* name;
    std::string sub;
    std::string text;
    std::size_t pos;
  } cases[] = {
      {"small pattern, capital text", "content-type: text/plain;",
       "Content-Type: text/plain; charset=iso-2022-jp", 1},
      {"capital text later", "boundary=", " BOUNDARY=\"x\"", 2},
      {"capital pattern", "=?ISO-2022-JP?B?", "x =?iso-2022-jp?b?", 3},
      {"empty text", "a", "", 0},
      {"empty pattern", "", "abc", 0},
      {"absent", "xyz", "abc", 0},
      {"pattern longer than text", "abcd", "abc", 0},
      {"never on a second byte", "A", "\x83\x41", 0},
      {"search goes on behind a second byte", "=", "\x82=a=", 4},
      {"odd run of lead bytes makes a second byte", "=", "\x81\x81\x81=", 0},
      {"even run of lead bytes", "=", "\x81\x81=", 3},
      {"second bytes are not case-folded", "\x83\x41", "\x83\x61", 0},
      {"double-byte pattern", "\x83\x41", "a\x83\x41", 2},
      {"nul ends the text", "b", Bytes("a\0b"), 0},
      {"nul ends the pattern", Bytes("a\0z"), "xa", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(PosNoCase(c.sub, c.text), c.pos) << c.name;
}

// Encoded words used below.
const std::string kIsoKanji = "=?ISO-2022-JP?B?GyRCNEE7ehsoQg==?=";  // two kanji
const std::string kKanjiSjis = "\x8A\xBF\x8E\x9A";
const std::string kIsoA = "=?ISO-2022-JP?B?GyRCJCIbKEI=?=";  // "あ"
const std::string kEucA = "=?EUC-JP?B?pKI=?=";
const std::string kSjisA = "=?SHIFT_JIS?B?gqA=?=";
// The Shift_JIS form of the kana that the three words above encode, so the expected text is the
// same whichever charset is used.
const std::string kA = "\x82\xA0";

TEST(DecodeHeaderTextTest, Cases) {
  struct Case {
    const char* name;
    std::string text;
    // Counts from 1: "Subject: " has nine characters, so 10 is the first one behind it.
    std::size_t from;
    std::string out;
  } cases[] = {
      {"subject word", "Subject: " + kIsoKanji, 10, kKanjiSjis},
      {"prefix in small letters", "Subject: =?iso-2022-jp?b?GyRCNEE7ehsoQg==?=", 10, kKanjiSjis},
      {"text shorter than from", "Subject: ", 10, ""},
      {"text as long as from", "Subject: H", 10, "H"},
      {"no word", "Subject: Hello", 10, "Hello"},
      {"from 0 is read as 1", "abc", 0, "abc"},
      {"euc word between text", "Re: " + kEucA + " x", 1, "Re: " + kA + " x"},
      {"shift_jis word", kSjisA, 1, kA},
      {"two words keep the blank between", kIsoA + " " + kIsoA, 1, kA + " " + kA},
      {"words adjacent", kEucA + kEucA + kEucA, 1, kA + kA + kA},
      {"words in table order all decode", kIsoA + kEucA + kSjisA, 1, kA + kA + kA},
      {"earlier euc word before an iso word stays", kEucA + " " + kIsoA, 1,
       kEucA + " " + kA},
      {"earlier shift_jis word before an euc word stays", kSjisA + kEucA, 1, kSjisA + kA},
      {"q form is text", "=?ISO-2022-JP?Q?abc?=", 1, "=?ISO-2022-JP?Q?abc?="},
      {"no terminator", "=?ISO-2022-JP?B?GyRCNEE7ehsoQg==", 1,
       "=?ISO-2022-JP?B?GyRCNEE7ehsoQg=="},
      {"terminator must follow the prefix", "=?EUC-JP?B?=x", 1, "=?EUC-JP?B?=x"},
      {"empty encoded text", "a=?EUC-JP?B?" "?=b", 1, "ab"},
      {"other charset is text", "=?UTF-8?B?44GC?=", 1, "=?UTF-8?B?44GC?="},
      {"word after a prefix without terminator is still found",
       "=?SHIFT_JIS?B?x " + kEucA, 1, "=?SHIFT_JIS?B?x " + kA},
      {"each word converts on its own: a two-byte run does not continue",
       "=?ISO-2022-JP?B?GyRCJCI=?==?EUC-JP?B?JCI=?=", 1, kA + "$\""},
      {"prefix on a second byte is passed over", "\x82" + kEucA, 1, "\x82" + kEucA},
      {"nul ends the search, the rest is kept", Bytes("a\0") + kEucA, 1, Bytes("a\0") + kEucA},
      {"decoded nul ends the word", "=?EUC-JP?B?QUJDRA?=!", 1, "ABCD!"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeHeaderText(c.text, c.from), c.out) << c.name;
}

TEST(DecodeHeaderTextTest, WordLongerThanWorkBufferDecodesWhole) {
  // 1364 characters fill the 1024-byte work buffer; longer words are decoded whole.
  for (const int groups : {341, 342, 1000}) {
    std::string encoded;
    std::string expected;
    for (int i = 0; i < groups; ++i) encoded += (i % 2 == 0) ? "pKKk" : "oqSi";
    // Two groups are the EUC-JP bytes of "あああ"; an odd last group leaves a lone byte.
    for (int i = 0; i < groups / 2; ++i) expected += kA + kA + kA;
    // A final "pKKk" decodes to A4 A2 A4: one whole kana, then a byte without a partner, which the
    // EUC-JP conversion keeps. With 341 groups that makes 170 * 6 + 3 = 1023 bytes, and 342 groups
    // make 1026.
    if (groups % 2 == 1) expected += kA + "\xA4";
    const std::string out = DecodeHeaderText("=?EUC-JP?B?" + encoded + "?=", 1);
    EXPECT_EQ(out, expected) << groups;
  }
}

}  // namespace
}  // namespace brevoly
