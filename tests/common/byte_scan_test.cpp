// SPDX-License-Identifier: MIT
#include "common/byte_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace brevoly {
namespace {

// The searches against a byte-by-byte loop: for texts of every length up to 40 (blocks of
// 8 and 16 bytes and their tails), one or two marks at every place, searched from every
// start; the filler is bytes next to the searched ones, which a wrong mask would take.
TEST(ByteScanTest, EachSearchFindsWhatAByteLoopFinds) {
  const auto slowAny = [](std::string_view t, std::size_t pos) {
    for (std::size_t i = pos; i < t.size(); ++i) {
      if (t[i] == '&' || t[i] == '<' || t[i] == '>' || t[i] == '"') return i;
    }
    return t.size();
  };
  const auto slowNewline = [](std::string_view t, std::size_t pos) {
    for (std::size_t i = pos; i + 1 < t.size(); ++i) {
      if (t[i] == '\n' && (t[i + 1] == 'b' || t[i + 1] == '=')) return i;
    }
    return std::string_view::npos;
  };
  const auto slowAscii = [](std::string_view t, std::size_t pos) {
    std::size_t i = pos;
    while (i < t.size() && static_cast<unsigned char>(t[i]) < 0x80) ++i;
    return i - pos;
  };
  const struct {
    const char* name;
    char filler;
    std::string marks;  // put at a place, one after the other
  } cases[] = {
      {"an escaped byte", '%', "<"},
      {"a quote among neighbours", '#', "\""},
      {"a line feed and a letter", 'a', "\nb"},
      {"a line feed and an equals sign", '\x0b', "\n="},
      {"a line feed without one", 'b', "\n"},
      {"a line feed at the end of a block", '\n', "x"},
      {"an 8-bit byte", '\x7f', "\x80"},
      {"a high byte among line feeds", '\n', "\xff\n"},
  };
  for (const auto& c : cases) {
    for (std::size_t size = 0; size <= 40; ++size) {
      for (std::size_t at = 0; at <= size; ++at) {
        std::string text(size, c.filler);
        text.replace(at, std::min(c.marks.size(), size - at), c.marks, 0, size - at);
        for (std::size_t from = 0; from <= size; ++from) {
          SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(size) + " at " +
                       std::to_string(at) + " from " + std::to_string(from));
          ASSERT_EQ(FindAnyOf4(text, from, '&', '<', '>', '"'), slowAny(text, from));
          ASSERT_EQ(FindNewlineThen(text, from, 'b', '='), slowNewline(text, from));
          ASSERT_EQ(AsciiSpan(text, from), slowAscii(text, from));
        }
      }
    }
  }
}

}  // namespace
}  // namespace brevoly
