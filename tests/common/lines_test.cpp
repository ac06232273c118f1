/*
 * Checks how a LinesList is split from text, edited and joined again. Each list is turned into
 * owned strings by one helper, so that a mismatch prints as whole lines. A table pins down the
 * line-end rules, a sweep over lengths moves the ends across block edges, and the last test edits
 * a list and joins it with CR LF.
 */
#include "scan/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevoly {
namespace {

std::vector<std::string> Lines(const LinesList& list) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.size(); ++i) out.emplace_back(list[i]);
  return out;
}

TEST(LinesListTest, SplitRules) {
  struct Case {
    const char* name;
    // The NUL case passes its length, 9: without it the literal itself would stop at the NUL and
    // the split would have nothing to cut.
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty text gives no lines", "", {}},
      {"crlf", "a\r\nb\r\n", {"a", "b"}},
      {"lone lf", "a\nb\n", {"a", "b"}},
      {"lone cr", "a\rb\r", {"a", "b"}},
      {"last line without end", "a\r\nb", {"a", "b"}},
      {"lf cr is two ends", "a\n\rb", {"a", "", "b"}},
      {"empty lines kept", "\r\n\r\nx", {"", "", "x"}},
      {"nul ends the text", std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lines(LinesList::Split(c.text)), c.lines) << c.name;
  }
}

TEST(LinesListTest, LineEndsAtEveryPosition) {
  // Line ends are found 64 bytes at a time: lines of every length around that step, so
  // that a CR LF, an LF CR and a NUL byte fall across every block edge.
  for (std::size_t k = 0; k <= 140; ++k) {
    const std::string x(k, 'x'), y(k, 'y'), z(k, 'z');
    EXPECT_EQ(Lines(LinesList::Split(x + "\r\n" + y + "\n" + z + "\r" + "w")),
              (std::vector<std::string>{x, y, z, "w"}))
        << k;
    // The "!" keeps the last line non-empty at k = 0, as a text that ends with a line end gives no
    // further line.
    EXPECT_EQ(Lines(LinesList::Split(x + "\n\r" + y + "!")),
              (std::vector<std::string>{x, "", y + "!"}))
        << k;
    EXPECT_EQ(Lines(LinesList::Split(x + "\r" + std::string(1, '\0') + y)),
              (std::vector<std::string>{x}))
        << k;
    // The split starts at byte 1. For k = 0 that is the LF of the pair, which ends one empty line
    // equal to the empty y; x.substr(1) would throw there.
    EXPECT_EQ(Lines(LinesList::Split(x + "\r\n" + y + std::string(1, '\0') + z, 1)),
              (k == 0 ? std::vector<std::string>{y} : std::vector<std::string>{x.substr(1), y}))
        << k;
  }
}

TEST(LinesListTest, EditAndJoin) {
  LinesList list = LinesList::Split("a\nb");
  list.PushBack("");
  list.PushFrontEmpty();
  list.PushBack(".");
  // Index 1 counts from 0 after the empty line went in front, so it is "a"; the line is emptied,
  // not removed.
  list.ClearLine(1);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"", "", "b", "", "."}));
  EXPECT_EQ(list.Join(), "\r\n\r\nb\r\n\r\n.\r\n");
}

}  // namespace
}  // namespace brevoly
