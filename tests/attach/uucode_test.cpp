// SPDX-License-Identifier: MIT
#include "attach/uucode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "../common/temp_folder.h"
#include "uu_test_util.h"

namespace brevoly {
namespace {

using testing::ByteRamp;
using testing::TempFolder;
using testing::UUEncodeLines;

// Every line gets the line end, the last one too, so the joined text ends in a line break; an
// empty vector gives an empty text, which is how a row asks for an empty source.
std::string Join(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string out;
  for (const auto& l : lines) out += l + end;
  return out;
}

// Decodes `source`; returns the bytes written, or "error: " + the message.
std::string Decode(const std::string& source, const std::string& fileName = "") {
  // Each call has its own streams and decoder, so no row depends on what an earlier one decoded.
  // The default empty file name leaves out the change of file mode.
  std::istringstream in(source);
  std::ostringstream out;
  TUUCode uu;
  try {
    uu.DecodeStream(in, out, fileName);
  } catch (const EUUError& e) {
    // An error row expects the plain message, so a decoder that had written bytes before throwing
    // fails the comparison through the added suffix.
    return "error: " + std::string(e.what()) + (out.str().empty() ? "" : " (wrote bytes)");
  }
  return out.str();
}

TEST(UUCodeTest, DecodesByTheRulesOfTheFormat) {
  // "#0V%T" is "Cat": the length character "#" says 3 bytes.
  const std::string hello45 = ByteRamp(45);
  // 45 bytes are 15 groups of three, so 60 data characters plus the length character: 61. The
  // length character is 45 + 32 = 77, "M".
  const std::string mLine = UUEncodeLines(hello45)[0];
  ASSERT_EQ(mLine.size(), 61u);
  ASSERT_EQ(mLine[0], 'M');

  // A line of 63 bytes (length "_") holds 84 data characters; only the first 80 characters
  // of the line count, so the last data character of group 19 and all of group 20 count 0.
  const std::string bytes63 = ByteRamp(63, 5);
  // The 80 characters that count are the length character and 79 data characters: 19 whole groups
  // (76) and three characters of group 19, which carries bytes 57 to 59.
  const std::string line63 = UUEncodeLines(bytes63, 63)[0];
  ASSERT_EQ(line63.size(), 85u);
  std::string cut63 = bytes63;
  // The lost fourth character of group 19 holds the low six bits of byte 59; its top two bits come
  // from the third character and stay.
  cut63[59] = static_cast<char>(cut63[59] & 0xC0);
  cut63[60] = cut63[61] = cut63[62] = '\0';

  // The M line cut after 30 characters: seven whole groups (21 bytes), the first
  // character of the eighth, and blanks for the rest of the 45 bytes.
  std::string cutM = hello45.substr(0, 21);
  // The first character of a group holds the top six bits of its first byte, so byte 21 keeps
  // those and loses its low two bits.
  cutM += static_cast<char>(hello45[21] & 0xFC);
  cutM.append(45 - 22, '\0');

  struct Row {
    const char* why;
    // A length character ends the data when its value, (code - 32) & 63, is 0. That holds for the
    // blank (32), the grave accent (96), 0xA0 (160) and 0xE0 (224), which is why rows with each of
    // them stop at that line.
    std::string source;
    // Holds the decoded bytes or the "error: " text. Results with a NUL need an explicit length:
    // in "#0V" the characters are worth 16 and 54, giving 16 * 4 + 3 = 67 ("C"), 6 * 16 = 96
    // ("`"), then 0 for the missing rest.
    std::string out;
  } const rows[] = {
      {"usual block", "begin 644 cat.txt\r\n#0V%T\r\n`\r\nend\r\n", "Cat"},
      {"LF line ends", "begin 644 cat.txt\n#0V%T\n`\nend\n", "Cat"},
      {"M line gives 45 bytes", Join({"begin 644 x", mLine, "#0V%T", "`", "end"}), hello45 + "Cat"},
      {"text before the begin line is passed over",
       Join({"Hello,", "here is the file:", "", "begin 644 x", "#0V%T", "`"}), "Cat"},
      {"begin anywhere in a line", Join({"please begin here", "#0V%T", "`"}), "Cat"},
      {"only the first 80 characters of a line count", Join({"begin 644 x", line63 + "XYZ", "`"}),
       cut63},
      {"missing characters count 0", Join({"begin 644 x", "#0V", "`"}), std::string("C`\0", 3)},
      {"missing characters of a long line count 0",
       Join({"begin 644 x", mLine.substr(0, 30), "#0V%T", "`"}), cutM + "Cat"},
      {"a single blank ends the data", Join({"begin 644 x", "#0V%T", " ", "#0V%T", "`"}), "Cat"},
      {"0xA0 and 0xE0 count 0 too", Join({"begin 644 x", "#0V%T", "\xA0", "#0V%T"}), "Cat"},
      {"an empty line is passed over", Join({"begin 644 x", "", "#0V%T", "", "#0V%T", "`"}),
       "CatCat"},
      {"CR anywhere is dropped", "begin 644 x\r\r\n#0\rV%T\r\n`\r\n", "Cat"},
      {"the end of the source ends the data", "begin 644 x\n#0V%T\n#0V%T", "CatCat"},
      {"a begin line and nothing else", "begin 644 x\n", ""},
      {"empty source", "", "error: Empty source stream"},
      {"no begin line before the end", Join({"just text", "#0V%T"}), "error: No begin line"},
      {"begin is case-sensitive", Join({"BEGIN 644 x", "#0V%T", "`"}), "error: No begin line"},
      {"a line starting with a blank ends the wait",
       Join({"Hello,", " indented text", "begin 644 x", "#0V%T", "`"}), "error: No begin line"},
      {"so does a grave accent", Join({"`", "begin 644 x", "#0V%T", "`"}), "error: No begin line"},
  };
  for (const Row& row : rows) EXPECT_EQ(Decode(row.source), row.out) << row.why;
}

// Data lines are decoded sixteen characters at a time, the last step of a line read from a
// copy padded with blanks: every length a line can say, with the line whole, cut short, or
// followed by characters that do not count, gives the bytes of the rules.
TEST(UUCodeTest, EveryLineLengthDecodesWhole) {
  // 63 is the largest length six bits can say. The seed changes with n, so the lines differ in
  // their data as well as in their length.
  for (std::size_t n = 1; n <= 63; ++n) {
    const std::string bytes = ByteRamp(n, static_cast<unsigned>(n));
    const std::string line = UUEncodeLines(bytes, n)[0];
    const std::string kept = line.substr(0, 80);  // only 80 characters of a line count
    std::string whole = bytes;
    // Groups beyond the 80th character count 0 (the one it cuts keeps its first place).
    if (n > 59) {
      // The cut starts to cost data at n = 60. Lines of 58 and 59 bytes are also 81 characters
      // long, but their 81st character carries only padding bits.
      whole[59] = static_cast<char>(whole[59] & 0xC0);
      for (std::size_t k = 60; k < n; ++k) whole[k] = '\0';
    }
    EXPECT_EQ(Decode(Join({"begin 644 x", line, "`"})), whole) << n;
    // "Z" has a value other than 0, so any use of these characters would show. Up to n = 57 they
    // follow the groups the length asks for; from 58 on they stand past the 80th character.
    EXPECT_EQ(Decode(Join({"begin 644 x", kept + "ZZZZZZZZZZZZZZZZZZZZ", "`"})), whole) << n;
    // Cut after its first group: the rest of its bytes count 0.
    std::string cut = bytes.substr(0, std::min<std::size_t>(n, 3));
    cut.resize(n, '\0');
    // Five characters are the length character and one group, so at most three bytes come from the
    // line; for n up to 3 nothing is missing.
    EXPECT_EQ(Decode(Join({"begin 644 x", line.substr(0, 5), "`"})), cut) << n;
  }
}

TEST(UUCodeTest, LargeSourcesDecodeAcrossReadBlocks) {
  // 300001 bytes make 6666 full lines and a last one of 31 bytes, which is no multiple of three,
  // so the final group is partly padding.
  const std::string bytes = ByteRamp(300001, 3);
  std::vector<std::string> lines = {"begin 644 big.bin"};
  for (auto& l : UUEncodeLines(bytes)) lines.push_back(l);
  lines.push_back("`");
  lines.push_back("end");
  EXPECT_EQ(Decode(Join(lines)), bytes);
  // With one byte less per line, the same data lies at other offsets in the source, so block edges
  // fall at other places within the lines.
  EXPECT_EQ(Decode(Join(lines, "\n")), bytes);
}

TEST(UUCodeTest, ModeFourFourFourAloneMakesTheFileReadOnly) {
  struct Row {
    const char* why;
    // Counting from 1, the mode starts at column 7, after "begin ". "begin 4444 x" therefore reads
    // as 444, while "begin 0444 x" reads as 044 and changes nothing.
    const char* beginLine;
    bool named;
    mode_t after;
  } const rows[] = {
      {"444 clears the write bits only", "begin 444 x", true, 0554},
      {"644 keeps the mode", "begin 644 x", true, 0754},
      {"columns 7 to 9 are the mode", "begin 4444 x", true, 0554},
      {"another 4-digit mode", "begin 0444 x", true, 0754},
      {"no file name, no change", "begin 444 x", false, 0754},
  };
  for (const Row& row : rows) {
    TempFolder dir;
    dir.Write("out", "");
    // Set explicitly, so the umask has no say. 0754 has write and execute bits for the owner:
    // clearing just the write bits gives 0554.
    ASSERT_EQ(::chmod((dir / "out").c_str(), 0754), 0);
    const std::string source = Join({row.beginLine, "#0V%T", "`", "end"});
    // The decoded bytes go to the string stream; the named file receives nothing but the mode, so
    // it has to exist beforehand.
    EXPECT_EQ(Decode(source, row.named ? dir / "out" : ""), "Cat") << row.why;
    EXPECT_EQ(dir.Mode("out"), row.after) << row.why;
  }
}

TEST(UUCodeTest, EventsPerDataLine) {
  // 12 + 6 + 6 + 2 bytes: the two data lines end at 18 and 24 of 26.
  const std::string source = "begin 644 x\n#0V%T\n#0V%T\n`\n";
  std::istringstream in(source);
  std::ostringstream out;
  TUUCode uu;
  std::vector<int> percents;
  std::vector<std::size_t> writtenBefore;
  int idles = 0;
  int encodes = 0;
  uu.OnDecode = [&](TUUCode& sender, int percent) {
    EXPECT_EQ(&sender, &uu);
    percents.push_back(percent);
  };
  uu.OnIdle = [&] { ++idles; };
  uu.OnEncode = [&](TUUCode&, int) { ++encodes; };
  uu.DecodeStream(in, out, "");
  EXPECT_EQ(out.str(), "CatCat");
  // Integer division gives 69 and 92. The closing "`" line reports no progress, so the last
  // percent stays below 100.
  EXPECT_EQ(percents, (std::vector<int>{18 * 100 / 26, 24 * 100 / 26}));
  EXPECT_EQ(idles, 2);
  EXPECT_EQ(encodes, 0);
}

TEST(UUCodeTest, DecodesFromTheSourcesCurrentPosition) {
  std::istringstream in("ignored\nbegin 644 x\n#0V%T\n`\n");
  std::string skipped;
  std::getline(in, skipped);
  std::ostringstream out;
  TUUCode uu;
  std::vector<int> percents;
  uu.OnDecode = [&](TUUCode&, int p) { percents.push_back(p); };
  uu.DecodeStream(in, out, "");
  EXPECT_EQ(out.str(), "Cat");
  // Position and size both count from the start of the stream, skipped text included: 8 + 12 + 6 =
  // 26 of 28 bytes, or 92. Counted from the begin line it would be 18 of 20, or 90.
  EXPECT_EQ(percents, (std::vector<int>{26 * 100 / 28}));
}

// Lines held in memory for DecodeLines.
class VectorLines : public TUULineSource {
 public:
  explicit VectorLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  bool Next(std::string_view& line) override {
    if (next_ >= lines_.size()) return false;
    // The view points into lines_, which does not change after construction, so it stays valid
    // across later calls and Rewind for as long as this object lives. The line carries no line
    // end.
    line = lines_[next_++];
    return true;
  }
  void Rewind() override { next_ = 0; }

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

TEST(UUCodeTest, LinesInMemoryDecodeAsTheTextTheyMake) {
  const auto data = UUEncodeLines(ByteRamp(500, 3));
  const std::string longLine = UUEncodeLines(ByteRamp(63, 5), 63)[0];  // cut at 80
  struct Row {
    const char* why;
    std::vector<std::string> lines;
  } const rows[] = {
      {"text before the begin line", [&] {
         // Built in a lambda called on the spot, because a braced list cannot take in the lines of
         // another vector.
         std::vector<std::string> l = {"Here:", "begin 644 a"};
         l.insert(l.end(), data.begin(), data.end());
         l.insert(l.end(), {"`", "end"});
         return l;
       }()},
      {"a data line longer than 80 characters", {"begin 644 a", longLine, "#0V%T", "`"}},
      {"empty lines within, no end line", {"begin 644 a", "", "#0V%T", "", "#0V%T"}},
      {"no begin line", {"#0V%T", "`", "end"}},
      {"nothing at all", {}},
  };
  for (const Row& row : rows) {
    std::vector<int> streamPercents;
    std::vector<int> linePercents;
    // One decoder serves both runs of a row, so the second must not be affected by the first, even
    // when that one ended in an error.
    TUUCode uu;
    uu.OnDecode = [&](TUUCode&, int p) { streamPercents.push_back(p); };
    const std::string fromStream = [&] {
      // Join ends the lines with CR LF, so equal percents mean that lines in memory count two
      // bytes for their ends. With "begin 644 a", "", "#0V%T", "", "#0V%T" the first data line
      // ends at 22 of 31 bytes: 70 percent.
      std::istringstream in(Join(row.lines));
      std::ostringstream out;
      try {
        uu.DecodeStream(in, out, "");
      } catch (const EUUError& e) {
        return "error: " + std::string(e.what());
      }
      return out.str();
    }();
    uu.OnDecode = [&](TUUCode&, int p) { linePercents.push_back(p); };
    VectorLines source(row.lines);
    std::ostringstream out;
    std::string fromLines;
    try {
      uu.DecodeLines(source, out, "");
      // Reached only without an error; otherwise the handler sets the message, in the same form
      // the stream run returns.
      fromLines = out.str();
    } catch (const EUUError& e) {
      fromLines = "error: " + std::string(e.what());
    }
    EXPECT_EQ(fromLines, fromStream) << row.why;
    EXPECT_EQ(linePercents, streamPercents) << row.why;
  }
}

}  // namespace
}  // namespace brevoly
