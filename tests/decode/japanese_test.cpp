// SPDX-License-Identifier: MIT
#include "decode/japanese.h"

#include <gtest/gtest.h>

#include <string>

namespace brevoly {
namespace {

// Builds a byte string from a literal that may hold NUL bytes.
template <std::size_t N>
std::string Bytes(const char (&s)[N]) {
  // N counts the NUL that ends the literal, so N - 1 drops that one and keeps those inside.
  // Without an explicit length the string would stop at the first inner NUL.
  return std::string(s, N - 1);
}

const std::string kToTwoByte = "\x1b$B";
const std::string kToAscii = "\x1b(B";

// The offset turns a row and cell into a Shift_JIS code as offset + 128 * row + cell: for 0x24 and
// 0x22, 0x707E + 0x1200 + 0x22 = 0x82A0. Row parity picks the low byte, odd rows switch at cell
// 0x60, and rows outside 0x21-0x5E take the 0xB0 base, those below 0x21 included.
TEST(JISRowOffsetTest, Table) {
  struct Case {
    const char* name;
    int first, second, offset;
  } cases[] = {
      {"low row, odd, low cell", 0x25, 0x22, 0x709F},
      {"low row, odd, cell 0x5F", 0x21, 0x5F, 0x709F},
      {"low row, odd, cell 0x60", 0x21, 0x60, 0x70A0},
      {"low row, odd, cell below 0x21", 0x21, 0x20, 0x70A0},
      {"low row, even", 0x24, 0x22, 0x707E},
      {"low row, even, any cell", 0x5E, 0x00, 0x707E},
      {"row 0x5F, odd", 0x5F, 0x21, 0xB09F},
      {"high row, odd, high cell", 0x7D, 0x7E, 0xB0A0},
      {"high row, even", 0x60, 0x21, 0xB07E},
      {"row below 0x21, odd", 0x0D, 0x0A, 0xB0A0},
      {"row below 0x21, even", 0x20, 0x30, 0xB07E},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JISRowOffset(c.first, c.second), c.offset) << c.name;
  }
}

// The closed form of the shift coding of JIS X 0208.
std::string ClosedForm(int j1, int j2) {
  // Two rows share a lead byte: 0x21 and 0x22 both give 0x11 + 0x70 = 0x81. The larger base from
  // row 0x5F on makes the lead byte jump from 0x9F to 0xE0, past the half-width katakana.
  const int s1 = (j1 + 1) / 2 + (j1 <= 0x5E ? 0x70 : 0xB0);
  int s2;
  if (j1 % 2 == 1) {
    // Odd rows fill second bytes 0x40-0x9E and step over 0x7F: cell 0x5F gives 0x7E, cell 0x60
    // gives 0x80.
    s2 = j2 <= 0x5F ? j2 + 0x1F : j2 + 0x20;
  } else {
    // Even rows fill 0x9F-0xFC, so they never collide with the odd row that shares their lead
    // byte.
    s2 = j2 + 0x7E;
  }
  return {static_cast<char>(s1), static_cast<char>(s2)};
}

TEST(PairArithmeticTest, WholeJISX0208RangeMatchesShiftCoding) {
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      const std::string expected = ClosedForm(j1, j2);
      const int v = (JISRowOffset(j1, j2) + 128 * j1 + j2) & 0xFFFF;
      // The casts stop a signed char such as 0x82 from being sign-extended, which would spoil the
      // combined code.
      ASSERT_EQ(v, (static_cast<unsigned char>(expected[0]) << 8) |
                       static_cast<unsigned char>(expected[1]))
          << std::hex << j1 << " " << j2;
      const std::string jis =
          kToTwoByte + static_cast<char>(j1) + static_cast<char>(j2) + kToAscii;
      ASSERT_EQ(JISToShiftJIS(jis), expected) << std::hex << j1 << " " << j2;
      ASSERT_EQ(ToShiftJIS(jis), expected) << std::hex << j1 << " " << j2;
      const std::string euc = {static_cast<char>(j1 + 0x80), static_cast<char>(j2 + 0x80)};
      ASSERT_EQ(EUCToShiftJIS(euc), expected) << std::hex << j1 << " " << j2;
      ASSERT_EQ(ToShiftJIS(euc), expected) << std::hex << j1 << " " << j2;
    }
  }
  // The same pairs one after the other in long texts, which are converted sixteen bytes at
  // a time, into a new result and over the text itself.
  std::string jis = kToTwoByte;
  std::string euc;
  std::string expected;
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      jis += {static_cast<char>(j1), static_cast<char>(j2)};
      euc += {static_cast<char>(j1 + 0x80), static_cast<char>(j2 + 0x80)};
      expected += ClosedForm(j1, j2);
    }
  }
  EXPECT_TRUE(JISToShiftJIS(jis) == expected);
  EXPECT_TRUE(EUCToShiftJIS(euc) == expected);
  // The result is three bytes shorter than the text, as the leading escape vanishes, so the
  // returned size must cut off the stale tail. This overwrites jis, so the conversion into a new
  // string has to come first.
  jis.resize(ToShiftJISInPlace(jis.data(), jis.size()));
  EXPECT_TRUE(jis == expected);
  euc.resize(EUCToShiftJISInPlace(euc.data(), euc.size()));
  EXPECT_TRUE(euc == expected);
}

// CR LF shows the sum for a row below 0x21: 0xB0A0 + 0x680 + 0x0A = 0xB72A. For 0xFF 0xFF the sum
// is 0x1311F, of which the low 16 bits, 0x311F, remain.
TEST(PairArithmeticTest, WorkedValues) {
  struct Case {
    const char* name;
    std::string jis;  // the pair, in two-byte mode
    std::string sjis;
  } cases[] = {
      {"hiragana a", "\x24\x22", "\x82\xA0"},
      {"katakana a", "\x25\x22", "\x83\x41"},
      {"katakana n", "\x25\x73", "\x83\x93"},
      {"row 0x5F", "\x5F\x21", "\xE0\x40"},
      // Bytes outside 0x21-0x7E follow the same sums: CR LF in a two-byte run.
      {"cr lf paired", "\r\n", "\xB7\x2A"},
      {"8-bit bytes paired, low 16 bits", "\xFF\xFF", "\x31\x1F"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JISToShiftJIS(kToTwoByte + c.jis), c.sjis) << c.name;
  }
}

// One of the four known escapes ahead of the first NUL selects the ISO-2022-JP conversion for the
// whole text; otherwise the EUC-JP rules apply. Those leave 0x82 0xA0 alone because both bytes lie
// outside 0xA1-0xFE.
TEST(ToShiftJISTest, EdgeCases) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"empty", "", ""},
      {"jis pair between escapes", "\x1b$B\x24\x22\x1b(B", "\x82\xA0"},
      {"esc $ @ selects two-byte mode", "\x1b$@\x24\x22", "\x82\xA0"},
      {"plain ascii unchanged", "Hello, world\r\n", "Hello, world\r\n"},
      {"one-byte escape alone selects iso-2022-jp", "abc\x1b(Bdef", "abcdef"},
      {"esc ( J selects iso-2022-jp", "abc\x1b(Jdef", "abcdef"},
      {"other escape is not jis: esc kept by euc pass", "a\x1b(Ib", "a\x1b(Ib"},
      {"euc pair", "\xA4\xA2", "\x82\xA0"},
      {"shift_jis hiragana unchanged", "\x82\xA0", "\x82\xA0"},
      {"two half-width katakana taken as an euc pair", "\xB1\xB2", "\x89\x51"},
      {"single half-width katakana stays", "a\xB1z", "a\xB1z"},
      {"euc single shifts pass", "\x8E\xB1", "\x8E\xB1"},
      {"nul ends the text", Bytes("\xA4\xA2\0\xA4\xA2"), "\x82\xA0"},
      {"escape after nul is not seen", Bytes("ab\0\x1b$B"), "ab"},
      {"nul ends a jis text", Bytes("\x1b$B\x24\x22\0\x24\x22"), "\x82\xA0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToShiftJIS(c.in), c.out) << c.name;
  }
}

// In two-byte mode a first byte waits for its partner, even across escapes. One-byte text releases
// it unchanged, while the end of the text drops it. An unrecognised escape loses its ESC and any $
// or ( already matched, and the byte that broke it is read in the current mode.
TEST(JISToShiftJISTest, EscapesAndHeldBytes) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"odd byte at the end is dropped", "\x1b$B\x24", ""},
      {"odd byte released before one-byte text", "\x1b$B\x24\x22\x24\x1b(Bx",
       "\x82\xA0$x"},
      {"held byte survives an escape back into two-byte mode", "\x1b$B\x24\x1b$B\x22",
       "\x82\xA0"},
      {"unknown escape leaves its last byte as text", "\x1b(Iab", "Iab"},
      {"esc $ ( D leaves ( and D", "\x1b$(D", "(D"},
      {"unknown escape in two-byte mode pairs the byte", "\x1b$B\x1b(I\x22",
       "\x95\x41" /* I (0x49) with 0x22 */},
      {"esc esc $ B still switches", "\x1b\x1b$B\x24\x22", "\x82\xA0"},
      {"esc at the end is consumed", "ab\x1b", "ab"},
      {"esc $ at the end is consumed", "ab\x1b$", "ab"},
      {"8-bit bytes pass in one-byte mode", "\x1b(B\x82\xA0\xFF", "\x82\xA0\xFF"},
      {"line break in two-byte run is paired", "\x1b$B\x24\x22\r\n\x1b(B", "\x82\xA0\xB7\x2A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JISToShiftJIS(c.in), c.out) << c.name;
  }
}

// Unlike the ISO-2022-JP conversion, this one keeps an unpaired byte at the end. Literals such as
// "\xA2" "A" are split because a hex escape would otherwise take in the A.
TEST(EUCToShiftJISTest, LoneBytes) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"pair then ascii", "\xA4\xA2" "A", "\x82\xA0" "A"},
      {"lone byte at the end kept", "A\xA4", "A\xA4"},
      {"lone byte before ascii kept", "\xA4" "A", "\xA4" "A"},
      {"three bytes: pair then lone", "\xA4\xA2\xA4", "\x82\xA0\xA4"},
      {"0xA0 and 0xFF are single bytes", "\xA0\xA4\xFF", "\xA0\xA4\xFF"},
      {"edges of the pair range", "\xA1\xA1\xFE\xFE", "\x81\x40\xEF\xFC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EUCToShiftJIS(c.in), c.out) << c.name;
  }
}

}  // namespace
}  // namespace brevoly
