// SPDX-License-Identifier: MIT
// The scanner against hostile and damaged input: random bytes, and real messages with
// their lines shuffled, cut and duplicated. Every input must scan without a fault and meet
// the checks of ScanChecked (the lines it changes, the table's order, the same result
// however the lines list holds the lines).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "../common/shared_folder.h"
#include "decode/japanese.h"
#include "decode/transfer.h"
#include "scan/scanner_internal.h"
#include "scan/scanner.h"

namespace brevoly {
namespace {

// FindLineMarks reads a line sixteen pairs at a time, a short line in two overlapping pieces:
// every pair of the bytes that matter (and others) at every place of lines of every length
// around those sizes gives the marks of a plain search.
TEST(FindMarksTest, EveryPairAtEveryPlaceOfEveryLength) {
  const std::string bytes = std::string(":= ?-x\xA4") + '\0';
  for (std::size_t size = 0; size <= 40; ++size) {
    for (std::size_t place = 0; place + 1 < std::max<std::size_t>(size, 2); ++place) {
      for (const char first : bytes) {
        for (const char second : bytes) {
          std::string line(size, 'x');
          if (size >= 2) {
            line[place] = first;
            line[place + 1] = second;
          }
          // Some lines end in a byte that starts a pair with nothing after it.
          if (size % 3 == 1) line.back() = first;
          const LineMarks m = FindLineMarks(line);
          SCOPED_TRACE(::testing::PrintToString(line));
          ASSERT_EQ(m.colonBlank, line.find(": ") != std::string::npos);
          ASSERT_EQ(m.encodedWord, line.find("=?") != std::string::npos);
          ASSERT_EQ(m.dashDash, line.find("--") != std::string::npos);
          // Without "=?" looked for, the other two marks are the same.
          const LineMarks twoMarks = FindLineMarks(line, false);
          ASSERT_EQ(twoMarks.colonBlank, m.colonBlank);
          ASSERT_FALSE(twoMarks.encodedWord);
          ASSERT_EQ(twoMarks.dashDash, m.dashDash);
        }
      }
    }
  }
}

// Pieces that steer random text into the scanner's interesting paths.
const std::vector<std::string> kPieces = {
    "\r\n", "\n", "\r", "", ".", "..", "--", "--B", "--B--", ": ", "\"", "B\"", " ", "\t",
    "Content-Type: multipart/mixed; boundary=", "Content-Type: MultiPart/alternative;",
    "boundary=\"B\"", "boundary=B", "Content-Type: text/plain;", "Content-Type: text/html;",
    "Content-Transfer-Encoding: quoted-printable", "Content-Transfer-Encoding: base64",
    "Content-Transfer-Encoding: X-uuencode", "Content-Type: application/mac-binhex40",
    "Content-Type: application/x; name=\"a\"", "Content-Disposition: a; filename=\"f\"",
    "Content-Description: d", "Content-Type: image/gif", "name=", "Subject: ", "From: ",
    "To: ", "Date: ", "This is a multi-part message in MIME format.", "=?ISO-2022-JP?B?",
    "=?EUC-JP?B?", "=?SHIFT_JIS?B?", "?=", "GyRCNEE7ehsoQg==", "QUJD", "=3D", "=\r\n",
    "\x1B$B", "\x1B(B", "\x81", "\xE0", std::string(1, '\0'), "\xFF",
};

std::string RandomText(std::mt19937& rng, std::size_t pieces) {
  std::string text;
  std::uniform_int_distribution<int> coin(0, 3);
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t k = 0; k < pieces; ++k) {
    if (coin(rng) == 0) {
      text.push_back(static_cast<char>(byte(rng)));
    } else {
      text += kPieces[pick(rng)];
    }
  }
  return text;
}

std::vector<std::string> ToVector(const LinesList& list) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.size(); ++i) out.emplace_back(list[i]);
  return out;
}

LinesList Pushed(const std::vector<std::string>& lines) {
  LinesList list;
  for (const std::string& l : lines) list.PushBack(l);
  return list;
}

bool SameResult(const ScanResult& a, const ScanResult& b) {
  auto sameEntries = [](const AttachTable& x, const AttachTable& y) {
    return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                      [](const AttachEntry& e, const AttachEntry& f) {
                        return e.Name == f.Name && e.StartLine == f.StartLine && e.Kind == f.Kind;
                      });
  };
  return a.BodyText == b.BodyText && a.MailSubject == b.MailSubject && a.MailFrom == b.MailFrom &&
         a.MailTo == b.MailTo && a.MailDate == b.MailDate &&
         sameEntries(a.Attachments, b.Attachments);
}

constexpr std::string_view kPreambleSentence = "This is a multi-part message in MIME format.";

// Scans `lines` and checks what holds whatever the input:
// - the scan keeps the number of lines, and the only change it makes is to empty lines
//   that hold the MIME preamble sentence;
// - every table entry has a known kind and starts on a non-empty line of the list, each
//   entry after the one before it;
// - the Date value is line text, so it holds no CR or LF;
// - the result does not depend on how the list holds its lines: the same lines pushed one
//   by one, and split from their CR LF text (where the scanner copies a line with its line
//   end in one piece and reads quoted-printable text where it stands), scan alike and are
//   changed alike.
void ScanChecked(LinesList& lines, const std::string& what) {
  const std::vector<std::string> before = ToVector(lines);
  LinesList pushed = Pushed(before);
  LinesList split = LinesList::Split(lines.Join());
  ASSERT_EQ(split.size(), before.size()) << what;

  const ScanResult r = ScanMessage(lines);
  const std::vector<std::string> after = ToVector(lines);
  ASSERT_EQ(after.size(), before.size()) << what;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (after[i] == before[i]) continue;
    EXPECT_EQ(after[i], "") << what << ", line " << i;
    EXPECT_NE(before[i].find(kPreambleSentence), std::string::npos) << what << ", line " << i;
  }

  std::size_t next = 0;  // the least line the next entry may start on
  for (const AttachEntry& e : r.Attachments) {
    ASSERT_GE(static_cast<int>(e.Kind), 0) << what;
    ASSERT_LE(static_cast<int>(e.Kind), 3) << what;
    ASSERT_GE(e.StartLine, next) << what << ", entries out of order";
    ASSERT_LT(e.StartLine, after.size()) << what;
    EXPECT_FALSE(after[e.StartLine].empty()) << what << ", entry on empty line " << e.StartLine;
    next = e.StartLine + 1;
  }
  EXPECT_EQ(r.MailDate.find_first_of("\r\n"), std::string::npos) << what;

  EXPECT_TRUE(SameResult(ScanMessage(pushed), r)) << what << ": lines pushed one by one";
  EXPECT_TRUE(SameResult(ScanMessage(split), r)) << what << ": lines split from CR LF text";
  EXPECT_EQ(ToVector(pushed), after) << what;
  EXPECT_EQ(ToVector(split), after) << what;
}

TEST(ScanRobustnessTest, RandomBytes) {
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<std::size_t> size(0, 400);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    if (round % 3 == 0) {
      const std::size_t n = size(rng) * 4;
      for (std::size_t k = 0; k < n; ++k) text.push_back(static_cast<char>(byte(rng)));
    } else {
      text = RandomText(rng, size(rng));
    }
    LinesList lines = LinesList::Split(text);
    if (round % 2 == 0) {  // as the caller prepares it, most of the time
      lines.PushBack("");
      lines.PushBack(".");
    }
    ScanChecked(lines, "round " + std::to_string(round));
  }
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

LinesList FromVector(const std::vector<std::string>& lines) {
  LinesList list;
  for (const std::string& l : lines) list.PushBack(l);
  list.PushBack("");
  list.PushBack(".");
  return list;
}

TEST(ScanRobustnessTest, DamagedRealMessages) {
  const std::filesystem::path dir = testing::SharedFolder("corpus/real");
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << testing::NeedsShared("corpus/real");
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  std::mt19937 rng(7);
  for (const auto& path : files) {
    // Prepared as the conversion does: split, closing empty line, whole-text conversion.
    LinesList raw = LinesList::Split(ReadAll(path));
    raw.PushBack("");
    const std::vector<std::string> lines = ToVector(LinesList::Split(ToShiftJIS(raw.Join())));
    {
      LinesList intact = FromVector(lines);
      ScanChecked(intact, path.filename().string() + " intact");
    }
    for (int round = 0; round < 20; ++round) {
      std::vector<std::string> v = lines;
      std::uniform_int_distribution<std::size_t> at(0, v.size());
      switch (round % 4) {
        case 0:
          std::shuffle(v.begin(), v.end(), rng);
          break;
        case 1: {  // cut at both ends
          const std::size_t a = at(rng), b = at(rng);
          v = std::vector<std::string>(v.begin() + std::min(a, b), v.begin() + std::max(a, b));
          break;
        }
        case 2: {  // duplicate a range somewhere else
          const std::size_t a = at(rng), b = at(rng), c = at(rng);
          std::vector<std::string> range(v.begin() + std::min(a, b), v.begin() + std::max(a, b));
          v.insert(v.begin() + c, range.begin(), range.end());
          break;
        }
        default: {  // cut lines in the middle, drop some
          for (std::string& l : v) {
            if (!l.empty() && rng() % 5 == 0) l.resize(rng() % l.size());
          }
          std::erase_if(v, [&](const std::string&) { return rng() % 10 == 0; });
          break;
        }
      }
      LinesList damaged = FromVector(v);
      ScanChecked(damaged, path.filename().string() + " round " + std::to_string(round));
    }
  }
}

// The classification table read literally: every row an exact search over the line.
int ReferenceRow(std::string_view line) {
  const char* const anyCase[] = {
      "Content-Type: MultiPart/",
      "Content-Type: text/plain;",
      "Content-Type: text/html;",
      "Content-Transfer-Encoding: quoted-printable",
      "Content-Transfer-Encoding: base64",
      "Content-Transfer-Encoding: X-uuencode",
      "Content-Type: application/mac-binhex40",
      "Content-Type: application/",
      "Content-Disposition: ",
  };
  for (int row = 1; row <= 9; ++row) {
    if (PosNoCase(anyCase[row - 1], line) != 0) return row;
  }
  if (PosNoCase("Content-Description: ", line) == 1) return 10;
  if (line.find("Content-Type: image/") != std::string_view::npos) return 11;
  return 12;
}

// The classifier looks only at "content-" candidates before it searches; it must agree
// with the literal table on every line, double-byte characters and NUL bytes included.
TEST(ClassificationRowTest, AgreesWithTheLiteralTable) {
  const std::vector<std::string> pieces = {
      "Content-Type: ", "content-type: ", "CONTENT-TYPE: ", "Content-", "content", "-",
      "MultiPart/", "multipart/", "text/plain;", "TEXT/PLAIN", "text/html;", "application/",
      "APPLICATION/mac-binhex40", "image/", "IMAGE/", "Transfer-Encoding: ",
      "quoted-printable", "base64", "X-uuencode", "x-UUENCODE", "Disposition: ",
      "Description: ", "Content-Description: ", ": ", " ", "x", "\x81", "\xE0", "\x83",
      std::string(1, '\0'), "\x81\x81",
  };
  std::mt19937 rng(5);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::vector<std::size_t> scratch;
  std::vector<int> seen(13, 0);
  for (int round = 0; round < 200000; ++round) {
    std::string line;
    const int count = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < count; ++k) line += pieces[pick(rng)];
    const int row = ReferenceRow(line);
    ASSERT_EQ(ClassificationRow(line, scratch), row) << "line: " << line;
    ++seen[row];
  }
  for (int row = 1; row <= 12; ++row) EXPECT_GT(seen[row], 0) << "row " << row << " never met";
}

// The tracker that follows a growing multipart value gives what BoundaryValue gives on
// the whole value, at every step.
TEST(BoundaryTrackerTest, AgreesWithBoundaryValue) {
  const std::vector<std::string> pieces = {
      "\"", "x", "boundary=", "BOUNDARY=", "bound", "ary=", "=", "abc", "\x81", "\xE0",
      "\x81\x81", std::string(1, '\0'), " ", "b", ";",
  };
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  for (int round = 0; round < 4000; ++round) {
    BoundaryTracker tracker;
    std::string text;
    std::string boundary = "stale";
    const int steps = 1 + static_cast<int>(rng() % 12);
    for (int s = 0; s < steps; ++s) {
      const int count = static_cast<int>(rng() % 4);
      for (int k = 0; k < count; ++k) text += pieces[pick(rng)];
      tracker.Update(text, boundary);
      const std::string value = BoundaryValue(text);
      ASSERT_EQ(boundary, value.empty() ? "" : "--" + value)
          << "round " << round << " step " << s;
    }
  }
}

}  // namespace
}  // namespace brevoly
