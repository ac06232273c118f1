// SPDX-License-Identifier: MIT
#include "scan/lines.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace brevoly {
namespace {

std::vector<std::string> Lines(const LinesList& list) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.size(); ++i) out.emplace_back(list[i]);
  return out;
}

TEST(LinesListTest, SplitsAtLineEndsAndStopsAtANulByte) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string text;
    std::size_t from;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty text gives no lines", "", 0, {}},
      {"crlf", "a\r\nb\r\n", 0, {"a", "b"}},
      {"lone lf", "a\nb\n", 0, {"a", "b"}},
      {"lone cr", "a\rb\r", 0, {"a", "b"}},
      {"all four line ends mixed", "a\r\nb\rc\nd\n\re", 0, {"a", "b", "c", "d", "", "e"}},
      {"a line end at the end adds no line", "a\r\n", 0, {"a"}},
      {"last line without end", "a\r\nb", 0, {"a", "b"}},
      {"lf cr is two ends", "a\n\rb", 0, {"a", "", "b"}},
      {"empty lines kept", "\r\n\r\nx", 0, {"", "", "x"}},
      {"nul inside a line ends the text", "a\r\nb\0c\r\nd"s, 0, {"a", "b"}},
      {"nul right after a line end", "a\r\n\0b"s, 0, {"a"}},
      {"nul after a cr", "a\r\0\nb"s, 0, {"a"}},
      {"nul first", "\0a\r\n"s, 0, {}},
      {"nul in a long line", std::string(40, 'x') + "\0\r\n"s, 0, {std::string(40, 'x')}},
      {"from an offset", "skip\0a\r\nb"s, 5, {"a", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lines(LinesList::Split(c.text, c.from)), c.lines) << c.name;
  }
  // The storage ends where the text ends, so the line end behind a line is seen only
  // when it stands before the NUL byte.
  const LinesList cut = LinesList::Split("a\r\nb\r\0\n"s);
  EXPECT_TRUE(cut.FollowedByCrLf(0));
  EXPECT_FALSE(cut.FollowedByCrLf(1));
}

TEST(LinesListTest, LineEndsAtEveryPosition) {
  // Line ends are found 64 bytes at a time: lines of every length around that step, so
  // that a CR LF, an LF CR and a NUL byte fall across every block edge.
  for (std::size_t k = 0; k <= 140; ++k) {
    const std::string x(k, 'x'), y(k, 'y'), z(k, 'z');
    EXPECT_EQ(Lines(LinesList::Split(x + "\r\n" + y + "\n" + z + "\r" + "w")),
              (std::vector<std::string>{x, y, z, "w"}))
        << k;
    EXPECT_EQ(Lines(LinesList::Split(x + "\n\r" + y + "!")),
              (std::vector<std::string>{x, "", y + "!"}))
        << k;
    EXPECT_EQ(Lines(LinesList::Split(x + "\r" + std::string(1, '\0') + y)),
              (std::vector<std::string>{x}))
        << k;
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
  list.ClearLine(1);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"", "", "b", "", "."}));
  EXPECT_EQ(list.Join(), "\r\n\r\nb\r\n\r\n.\r\n");
}

// A plain model of the list: the text and an (offset, length) pair a line, found byte by
// byte; FollowedByCrLf looks at the stored bytes after the line.
class ModelLines {
 public:
  ModelLines(const std::string& text, std::size_t from) : text_(text) {
    std::size_t start = from;
    std::size_t size = text.size();
    for (std::size_t at = from; at < size; ++at) {
      const char c = text[at];
      if (c == '\0') {
        size = at;
        break;
      }
      if (c != '\r' && c != '\n') continue;
      spans_.emplace_back(start, at - start);
      if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
      start = at + 1;
    }
    if (start < size) spans_.emplace_back(start, size - start);
    text_.resize(std::max(size, from));
  }
  std::size_t size() const { return spans_.size(); }
  std::string Line(std::size_t i) const { return text_.substr(spans_[i].first, spans_[i].second); }
  bool FollowedByCrLf(std::size_t i) const {
    const std::size_t end = spans_[i].first + spans_[i].second;
    return end + 2 <= text_.size() && text_[end] == '\r' && text_[end + 1] == '\n';
  }
  void ClearLine(std::size_t i) { spans_[i].second = 0; }
  void PushBack(const std::string& line) {
    spans_.emplace_back(text_.size(), line.size());
    text_ += line;
  }
  void PushFrontEmpty() { spans_.insert(spans_.begin(), {0, 0}); }

 private:
  std::string text_;
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
};

// Random texts of short, long and very long lines with every kind of line end, read in
// order, backwards, at random and through readers from any line, after edits. Lists of
// up to 700 lines put lines on both sides of several stored starts (every 128th line).
TEST(LinesListTest, MatchesAPlainModelHoweverItIsRead) {
  std::mt19937 rng(7);
  const std::vector<std::string> ends = {"\r\n", "\n", "\r", "\n\r", "\r\r\n"};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int lines = static_cast<int>(rng() % (round < 100 ? 20 : 700));
    for (int k = 0; k < lines; ++k) {
      const unsigned kind = rng() % 12;
      const std::size_t length = kind < 5    ? rng() % 4
                                 : kind < 9  ? rng() % 200
                                 : kind < 11 ? 126 + rng() % 3  // codes around the largest
                                             : 20000 + rng() % 5;
      // Now and then many lines in a row alike (their codes are stored repeated).
      const int copies = length < 200 && rng() % 8 == 0 ? 2 + static_cast<int>(rng() % 300) : 1;
      const std::string line =
          std::string(length, static_cast<char>('a' + k % 26)) + ends[rng() % ends.size()];
      for (int c = 0; c < copies; ++c) text += line;
    }
    if (rng() % 2) text += "open";
    if (round % 100 == 42) {
      // Megabytes of empty lines ending in a lone LF, whose memory the list gives back,
      // right after any byte (a CR included).
      const std::size_t at = rng() % (text.size() + 1);
      text.insert(at, std::string((std::size_t{5} << 20) / 4 + rng() % (1 << 20), '\n'));
    }
    if (rng() % 10 == 0) text.insert(rng() % (text.size() + 1), 1, '\0');
    const std::size_t from = rng() % 4 == 0 ? rng() % (text.size() + 1) : 0;
    SCOPED_TRACE("round " + std::to_string(round));

    LinesList list = LinesList::Split(text, from);
    ModelLines model(text, from);
    if (rng() % 2) {
      list.PushFrontEmpty();
      model.PushFrontEmpty();
    }
    for (int k = static_cast<int>(rng() % 3); k > 0; --k) {
      const std::string line = k == 1 ? "." : "";
      list.PushBack(line);
      model.PushBack(line);
    }
    ASSERT_EQ(list.size(), model.size());
    const std::size_t n = model.size();
    for (int k = n > 0 ? static_cast<int>(rng() % 4) : 0; k > 0; --k) {
      const std::size_t i = rng() % n;
      list.ClearLine(i);
      model.ClearLine(i);
    }

    auto check = [&](std::size_t i) {
      ASSERT_EQ(std::string(list[i]), model.Line(i)) << "line " << i;
      ASSERT_EQ(list.FollowedByCrLf(i), model.FollowedByCrLf(i)) << "line " << i;
    };
    for (std::size_t i = 0; i < n; ++i) check(i);
    for (std::size_t i = n; i-- > 0;) check(i);
    for (int k = 0; k < 300 && n > 0; ++k) check(rng() % n);
    for (int k = 0; k < 5; ++k) {
      const std::size_t first = n > 0 ? rng() % n : 0;
      LinesList::Reader reader(list, first);
      for (std::size_t i = first; i < n; ++i) {
        ASSERT_EQ(std::string(reader.Peek()), model.Line(i)) << "peek " << i;
        ASSERT_EQ(std::string(reader.Next()), model.Line(i)) << "read " << i;
        ASSERT_EQ(reader.FollowedByCrLf(), model.FollowedByCrLf(i)) << "read " << i;
      }
    }
    // Read a run of lines of one code at a time where the reader offers one, taking all of
    // it, one line of it, or some lines in between; the other lines one by one.
    for (int k = 0; k < 3; ++k) {
      const std::size_t first = n > 0 ? rng() % n : 0;
      LinesList::Reader reader(list, first);
      for (std::size_t i = first; i < n;) {
        const char* start = nullptr;
        std::size_t length = 0;
        std::size_t stride = 0;
        const std::size_t run = reader.RunAhead(start, length, stride);
        if (run == 0) {
          ASSERT_EQ(std::string(reader.Next()), model.Line(i)) << "read " << i;
          ASSERT_EQ(reader.FollowedByCrLf(), model.FollowedByCrLf(i)) << "read " << i;
          ++i;
          continue;
        }
        ASSERT_LE(i + run, n) << "run at " << i;
        const std::size_t take = k == 0 ? run : k == 1 ? 1 : 1 + rng() % run;
        for (std::size_t r = 0; r < take; ++r) {
          ASSERT_EQ(std::string(start + r * stride, length), model.Line(i + r)) << "run " << i + r;
          ASSERT_EQ(model.FollowedByCrLf(i + r), stride == length + 2) << "run " << i + r;
        }
        reader.SkipRun(take);
        ASSERT_EQ(reader.FollowedByCrLf(), model.FollowedByCrLf(i + take - 1)) << "run end " << i;
        i += take;
      }
    }
    EXPECT_EQ(list.Join(), [&] {
      std::string joined;
      for (std::size_t i = 0; i < n; ++i) joined += model.Line(i) + "\r\n";
      return joined;
    }());
  }
}

// Lines of one length that follow one another with CR LF are split a line at a time: a
// line of the run with a byte of value 13 or less (a line end, NUL, TAB or another) at any
// place, or with another line end or length, is split as any other line would be.
TEST(LinesListTest, RunsOfOneLengthWithAnOddLineAnywhere) {
  using namespace std::string_literals;
  const std::vector<std::string> odd = {"\r", "\n", "\0"s, "\t", "\x0D\x0A", "\x0C", "\x0E"};
  for (const std::size_t length : {15, 16, 17, 31, 32, 33, 61, 64, 125, 126, 127}) {
    const std::string line(length, 'M');
    for (const std::string& byte : odd) {
      for (std::size_t place = 0; place <= length + 1; ++place) {
        std::string text;
        for (int k = 0; k < 5; ++k) text += line + "\r\n";
        std::string oddLine = line + "\r\n";
        oddLine.replace(place, byte.size() <= 1 ? 1 : 2, byte);  // a byte or the line end
        text += oddLine;
        for (int k = 0; k < 133; ++k) text += line + (k == 60 ? "\n" : "\r\n");
        text += line.substr(0, place);  // a last line without a line end (or none)
        SCOPED_TRACE("length " + std::to_string(length) + " place " + std::to_string(place) +
                     " byte " + std::to_string(static_cast<unsigned char>(byte[0])));
        const LinesList list = LinesList::Split(text);
        const ModelLines model(text, 0);
        ASSERT_EQ(list.size(), model.size());
        LinesList::Reader reader(list);
        for (std::size_t i = 0; i < model.size(); ++i) {
          ASSERT_EQ(std::string(reader.Next()), model.Line(i)) << "line " << i;
          ASSERT_EQ(reader.FollowedByCrLf(), model.FollowedByCrLf(i)) << "line " << i;
          ASSERT_EQ(std::string(list[i]), model.Line(i)) << "line " << i;
        }
      }
    }
  }
}

// A line emptied while a reader stands on it reads empty from then on, for the reader and
// for every later one.
TEST(LinesListTest, LineClearedWhileRead) {
  LinesList list = LinesList::Split("a\r\npreamble\r\nc\r\n");
  LinesList::Reader reader(list);
  EXPECT_EQ(reader.Next(), "a");
  EXPECT_EQ(reader.Next(), "preamble");
  EXPECT_TRUE(reader.FollowedByCrLf());
  list.ClearLine(1);
  EXPECT_EQ(reader.Cleared(), "");
  EXPECT_FALSE(reader.FollowedByCrLf());
  EXPECT_EQ(reader.Next(), "c");
  LinesList::Reader again(list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "", "c"}));
  EXPECT_EQ(again.Next(), "a");
  EXPECT_EQ(again.Next(), "");
  EXPECT_FALSE(again.FollowedByCrLf());
}

}  // namespace
}  // namespace brevoly
