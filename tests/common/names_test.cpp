// SPDX-License-Identifier: MIT
#include "common/names.h"

#include <gtest/gtest.h>

#include <string>

namespace brevoly {
namespace {

// Works on Shift_JIS bytes, where the second byte of a character can equal an ASCII sign. In 0x95
// 0x5C 0x5C the first 0x5C belongs to the lead byte 0x95 and stays; only the last is a backslash
// and becomes 0x81 0x8F.
TEST(NamesTest, SafeFileNameReplacesOnCharacterStarts) {
  struct Row {
    const char* why;
    std::string in;
    // Some literals are split before a letter such as "b", which the hex escape in front would
    // otherwise take in as another digit.
    std::string out;
  } const rows[] = {
      {"nothing to replace", "abc.txt", "abc.txt"},
      {"all fourteen in table order", ",#%\\/:;*?\"<>|\t",
       "\x81\x43\x81\x94\x81\x93\x81\x8F\x81\x5E\x81\x46\x81\x47\x81\x96\x81\x48\x81\x68"
       "\x81\x83\x81\x84\x81\x62\x81\x40"},
      {"subject with colon, slash, question mark", "Re: a/b?",
       "Re\x81\x46 a\x81\x5E"
       "b\x81\x48"},
      {"second byte 0x5C of a double-byte character", "\x95\x5C\\", "\x95\x5C\x81\x8F"},
      {"second byte 0x7C of a double-byte character", "\x83\x7C|", "\x83\x7C\x81\x62"},
      {"lead byte alone at the end", "a\x81", "a\x81"},
      {"half-width kana is single", "\xB1/", "\xB1\x81\x5E"},
      {"a lead byte takes any second byte", "\x81/x", "\x81/x"},
  };
  for (const Row& row : rows) EXPECT_EQ(SafeFileName(row.in), row.out) << row.why;
}

// A lead byte without a valid second byte costs one "_" and only itself: the byte after it is read
// again on its own. So 0x81 0x20 "z" gives "_ z", with the space kept.
TEST(NamesTest, Cp932ToUtf8MarksBytesThatStartNoCharacter) {
  struct Row {
    const char* why;
    std::string in;
    std::string out;
  } const rows[] = {
      {"ascii", "a.txt", "a.txt"},
      {"kanji", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"half-width kana", "\xB1", "\xEF\xBD\xB1"},
      {"vendor row 13", "\x87\x40", "\xE2\x91\xA0"},
      {"wave dash as the code page maps it", "\x81\x60", "\xEF\xBD\x9E"},
      {"single bytes that are no character", "\x80\xA0\xFD\xFE\xFF", "_____"},
      {"lead byte with a bad second byte", "\x81\x20z", "_ z"},
      {"lead byte cut off at the end", "a\x93", "a_"},
      {"NUL passes", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"empty", "", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(Cp932ToUtf8(row.in), row.out) << row.why;
}

// The reference holds the decimal code point, one for a whole character: the four bytes of U+1F600
// give "&#128512;". Broken input gives U+FFFD (65533) instead, here once for 0xFF and once for the
// cut-off 0xC3.
TEST(NamesTest, Utf8ToCp932HtmlWritesReferencesForTheRest) {
  struct Row {
    const char* why;
    std::string in;
    std::string out;
  } const rows[] = {
      {"ascii", "a.htm", "a.htm"},
      {"kanji", "\xE6\x97\xA5\xE6\x9C\xAC", "\x93\xFA\x96\x7B"},
      {"latin letter outside the code page", "caf\xC3\xA9", "caf&#233;"},
      {"astral character", "x\xF0\x9F\x98\x80y", "x&#128512;y"},
      {"bytes that are not UTF-8", "a\xFF\xC3", "a&#65533;&#65533;"},
  };
  for (const Row& row : rows) EXPECT_EQ(Utf8ToCp932Html(row.in), row.out) << row.why;
}

TEST(NamesTest, CutNameKeepsCharactersWholeAndTheExtension) {
  const std::string a = "\xE3\x81\x82";  // "あ", three bytes
  std::string many;
  for (int i = 0; i < 10; ++i) many += a;  // 30 bytes
  struct Row {
    const char* why;
    std::string in;
    // A limit in bytes that includes the extension. With 12, ".txt" leaves 8 bytes for the stem,
    // which hold two three-byte characters, so the result is 10 bytes long. An 18-byte extension
    // is cut like the rest of the name.
    std::size_t max;
    bool keepExt;
    std::string out;
  } const rows[] = {
      {"short enough", "abc.txt", 7, true, "abc.txt"},
      {"extension kept", "abcdefgh.txt", 8, true, "abcd.txt"},
      {"no extension wanted", "abcdefgh.txt", 8, false, "abcdefgh"},
      {"never inside a character", many + ".txt", 12, true, a + a + ".txt"},
      {"never inside a character, no extension", many, 8, false, a + a},
      {"extension over 16 bytes is not kept", "ab.0123456789abcdefg", 6, true, "ab.012"},
      {"no dot", "abcdefgh", 4, true, "abcd"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CutName(row.in, row.max, row.keepExt), row.out) << row.why;
  }
}

// The input is Shift_JIS and the result UTF-8, with no "/" left in it. The pair 0x81 "/" is the
// hard case: SafeFileName keeps that slash as a second byte, but the pair is no character, so both
// bytes must end as "_".
TEST(NamesTest, DiskNamesStayInsideTheFolder) {
  // A 400-byte Shift_JIS name: 198 times "あ" (0x82 0xA0) and ".txt".
  std::string longName;
  for (int i = 0; i < 198; ++i) longName += "\x82\xA0";
  longName += ".txt";
  // Guards the setup: 198 * 2 + 4 bytes. The same name would take 598 bytes in UTF-8, so it has to
  // be cut.
  ASSERT_EQ(longName.size(), 400u);

  struct Row {
    const char* why;
    std::string in;
    std::string out;
  } const rows[] = {
      {"climbing", "../../x", "..\xEF\xBC\x8F..\xEF\xBC\x8Fx"},
      {"absolute", "/etc/passwd",
       "\xEF\xBC\x8F"
       "etc\xEF\xBC\x8Fpasswd"},
      {"reserved characters", "a\\b:c*?.txt",
       "a\xEF\xBF\xA5"
       "b\xEF\xBC\x9A"
       "c\xEF\xBC\x8A\xEF\xBC\x9F.txt"},
      {"control bytes", std::string("a\x01\nb\0c\x1F.txt", 11), "a__b_c_.txt"},
      {"escape sequence: ESC goes, DEL stays", "a\x01\x1b[2Jb\x7f.txt", "a__[2Jb\x7f.txt"},
      {"slash left by a broken double-byte pair", "\x81/x", "__x"},
      {"tab becomes the ideographic space", "a\tb",
       "a\xE3\x80\x80"
       "b"},
      {"invalid byte", "a\x80.txt", "a_.txt"},
      {"empty stays empty", "", ""},
      // Extraction numbers these as taken names ("1.", "1..").
      {"the folder itself is left as it is", ".", "."},
      {"its parent is left as it is", "..", ".."},
  };
  for (const Row& row : rows) EXPECT_EQ(DiskNameFromMessage(row.in), row.out) << row.why;

  const std::string cut = DiskNameFromMessage(longName);
  // Each "あ" is three bytes in UTF-8: 65 of them (195 bytes) and ".txt" fit in 200.
  std::string expected;
  // The limit applies to the UTF-8 result: 65 characters and ".txt" make 199 bytes, and a 66th
  // would make 202.
  for (int i = 0; i < 65; ++i) expected += "\xE3\x81\x82";
  expected += ".txt";
  EXPECT_EQ(cut, expected);
}

TEST(NamesTest, PercentEncodePathLeavesUnreservedAndSlash) {
  EXPECT_EQ(PercentEncodePath("a-b_c.d~e/F9"), "a-b_c.d~e/F9");
  // "%" is encoded as well, so that decoding the path gives back the same name.
  EXPECT_EQ(PercentEncodePath("a b%#\"?"), "a%20b%25%23%22%3F");
  // Each UTF-8 byte is encoded by itself, in capital hex digits, and the slash still parts folder
  // and file.
  EXPECT_EQ(PercentEncodePath("\xE6\x97\xA5.files/x"), "%E6%97%A5.files/x");
}

}  // namespace
}  // namespace brevoly
