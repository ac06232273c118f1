// SPDX-License-Identifier: MIT
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace brevoly {
namespace {

// Folding goes byte by byte and knows nothing of Shift_JIS pairs: 0x83 0x41 matches 0x83 0x61.
// Merely setting bit 0x20 would be wrong, as it would turn "@[" into "`{".
TEST(TextTest, EqualsNoCaseAt) {
  struct Case {
    const char* name;
    std::string text;
    // May equal the text's length, where only an empty pattern matches; one past that, even the
    // empty pattern fails.
    std::size_t pos;
    // Must be given in lower case, because only the text is folded: "Content" does not match
    // itself.
    std::string lowerPattern;
    bool equal;
  } cases[] = {
      {"same letters", "content-type", 0, "content", true},
      {"capitals in the text fold", "Content-TYPE", 8, "type", true},
      {"mixed case at an offset", "x-CoNtEnT", 2, "content", true},
      {"empty pattern at the end", "abc", 3, "", true},
      {"a capital in the pattern never matches", "Content", 0, "Content", false},
      {"digits and signs compare as they are", "Key=1", 0, "key=1", true},
      {"different byte", "contend", 0, "content", false},
      {"text too short", "conten", 0, "content", false},
      {"runs past the end", "xcontent", 2, "content", false},
      {"position beyond the end", "abc", 4, "", false},
      // Only A-Z fold: 0xC1 is not 0xE1, and "@" (0x40) is not "`" (0x60).
      {"8-bit bytes do not fold", "\xC1", 0, "\xE1", false},
      {"bytes next to the letters do not fold", "@[", 0, "`{", false},
      {"8-bit bytes equal themselves", "\x83" "A", 0, "\x83" "a", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualsNoCaseAt(c.text, c.pos, c.lowerPattern), c.equal) << c.name;
  }
}

TEST(TextTest, StartsWithNoCase) {
  EXPECT_TRUE(StartsWithNoCase("</PRE> text", "</pre>"));
  EXPECT_TRUE(StartsWithNoCase("</Pre>", "</pre>"));
  EXPECT_TRUE(StartsWithNoCase("anything", ""));
  // A text shorter than the prefix fails, even though all its bytes agree.
  EXPECT_FALSE(StartsWithNoCase("</pr", "</pre>"));
  // Leading spaces are not skipped; the match has to begin at the first byte.
  EXPECT_FALSE(StartsWithNoCase(" </pre>", "</pre>"));
}

}  // namespace
}  // namespace brevoly
