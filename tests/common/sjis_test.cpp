// SPDX-License-Identifier: MIT
#include "common/sjis.h"

#include <gtest/gtest.h>

namespace brevoly {
namespace {

TEST(SjisTest, LeadBytes) {
  EXPECT_FALSE(IsLeadByte(0x80));
  EXPECT_TRUE(IsLeadByte(0x81));
  EXPECT_TRUE(IsLeadByte(0x9F));
  EXPECT_FALSE(IsLeadByte(0xA0));
  EXPECT_FALSE(IsLeadByte(0xDF));
  EXPECT_TRUE(IsLeadByte(0xE0));
  EXPECT_TRUE(IsLeadByte(0xFC));
  EXPECT_FALSE(IsLeadByte(0xFD));
}

TEST(SjisTest, ClassifyCountsLeadRunBefore) {
  // "ア" is 0x83 0x41: the 0x41 is a trail byte, the "A" after it a single byte.
  const std::string text = "\x83\x41" "A\x83\x83\x83";
  EXPECT_EQ(ClassifyByte(text, 0), ByteClass::kLead);
  EXPECT_EQ(ClassifyByte(text, 1), ByteClass::kTrail);
  EXPECT_EQ(ClassifyByte(text, 2), ByteClass::kSingle);
  EXPECT_EQ(ClassifyByte(text, 3), ByteClass::kLead);
  EXPECT_EQ(ClassifyByte(text, 4), ByteClass::kTrail);
  EXPECT_EQ(ClassifyByte(text, 5), ByteClass::kLead);
}

TEST(SjisTest, FindCharSkipsSecondBytes) {
  // "表" is 0x95 0x5C: its second byte is not a backslash.
  const std::string text = "a\x95\x5c" "b\\c";
  EXPECT_EQ(FindCharSjis(text, '\\'), 4u);
  EXPECT_EQ(FindLastCharSjis(text, '\\'), 4u);
  EXPECT_EQ(FindLastCharSjis("\x95\x5c", '\\'), std::string_view::npos);
  EXPECT_EQ(AsciiLower("AbC\x82\xA0Z"), "abc\x82\xA0z");
}

}  // namespace
}  // namespace brevoly
