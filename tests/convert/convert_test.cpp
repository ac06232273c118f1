// SPDX-License-Identifier: MIT
#include "convert/convert.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "attach/uucode.h"
#include "common/fileio.h"
#include "convert/conversion.h"
#include "convert/final_page.h"
#include "convert/normalise.h"
#include "convert/placement.h"
#include "convert/prepare.h"
#include "convert/program_paths.h"
#include "convert/read.h"
#include "decode/japanese.h"
#include "scan/lines.h"
#include "test_util.h"

namespace brevoly {
namespace {

using namespace testing_util;

std::vector<std::string> Lines(const LinesList& list) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.size(); ++i) out.emplace_back(list[i]);
  return out;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class ConvertTest : public ::testing::Test {
 protected:
  ConvertOptions Options(bool subject = false) const {
    ConvertOptions options;
    options.ModeSubject = subject;
    return options;
  }

  ScratchDir dir_;
};

// The lines list follows the literal recipe: split, append an empty line (and one in front
// for a .txt file), join, convert the whole text, split again, append ".".
TEST(NormaliseMessageTest, MatchesSplitJoinConvertSplit) {
  auto literal = [](const std::string& raw, bool txt) {
    LinesList first = LinesList::Split(raw);
    first.PushBack("");
    if (txt) first.PushFrontEmpty();
    LinesList second = LinesList::Split(ToShiftJIS(first.Join()));
    second.PushBack(".");
    return Lines(second);
  };
  struct Case {
    const char* name;
    std::string raw;
  } cases[] = {
      {"empty file", ""},
      {"crlf", "a\r\nb\r\n"},
      {"no line end at the end", "a\r\nb"},
      {"lone lf", "a\nb\n"},
      {"lone cr and lf cr", "a\rb\n\rc"},
      {"nul ends the text", std::string("a\r\nb\0c\r\n", 8)},
      {"iso-2022-jp", "x\x1b$B$3$s\x1b(B\r\ny\r\n"},
      {"iso-2022-jp left in two-byte mode", "x\x1b$B$3$s"},
      {"iso-2022-jp, lone cr at the end", "x\x1b$B$3$s\x1b(B\r\ny\r"},
      {"iso-2022-jp, lf first", "\nx\x1b$B$3$s\x1b(B\r\n"},
      {"iso-2022-jp, long unchanged tail",
       "x\x1b$B$3$s\x1b(B\r\ny\r\n" + std::string(200, 'z') + "\n\r\n"},
      {"euc-jp", "\xa4\xb3\xa4\xf3\r\n"},
      {"shift_jis passes", "\x82\xb1\x82\xf1\r\n"},
  };
  for (const Case& c : cases) {
    for (bool txt : {false, true}) {
      EXPECT_EQ(Lines(NormaliseMessage(c.raw, txt)), literal(c.raw, txt))
          << c.name << (txt ? " (.txt)" : "");
    }
  }
  // Random texts made of the pieces that matter: line ends, NUL, the escape sequences and
  // broken ones, EUC-JP and Shift_JIS bytes.
  const std::string pieces[] = {"a",      ".",        "\r",       "\n",   "\r\n", "\x1b$B",
                                "\x1b$@", "\x1b(B",   "\x1b(J",   "\x1b", "$",    "(",
                                "B",      "\xa4\xb3", "\x82\xfe", "\x8e", "@"};
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string raw;
    const int count = static_cast<int>(rng() % 24);
    for (int i = 0; i < count; ++i) raw += pieces[rng() % std::size(pieces)];
    if (rng() % 16 == 0) raw.insert(rng() % (raw.size() + 1), 1, '\0');
    const bool txt = rng() % 4 == 0;
    ASSERT_EQ(Lines(NormaliseMessage(raw, txt)), literal(raw, txt))
        << ::testing::PrintToString(raw);
  }
}

// Large texts are converted over their own buffer: the lines are those of the whole text
// converted into a new one. The texts cover EUC-JP, ISO-2022-JP back in one-byte mode at
// most line ends or left in two-byte mode over megabytes, escapes that the conversion does
// not know, an unchanged tail longer or shorter than the text before it, lone LF line ends
// (the raw text then joined first), and lines of hundreds of kilobytes.
TEST(NormaliseMessageTest, LargeTextsMatchTheWholeTextConverted) {
  auto literal = [](const std::string& raw) {
    LinesList first = LinesList::Split(raw);
    first.PushBack("");
    LinesList second = LinesList::Split(ToShiftJIS(first.Join()));
    second.PushBack(".");
    return Lines(second);
  };
  auto repeat = [](const std::string& unit, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() < bytes) out += unit;
    return out;
  };
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::string jisLine = "x \x1b$B$3$s$K$A$O\x1b(B y\r\n";
  const std::string openLine = "\x1b$B$3$s\r\n";
  struct Case {
    const char* name;
    std::string raw;
  } cases[] = {
      {"euc-jp", repeat("\xa4\xb3\xa4\xf3 euc\r\n", 21 * kMiB)},
      {"euc-jp with lone lf", repeat("\xa4\xb3\xa4\xf3 euc\n", 21 * kMiB)},
      {"iso-2022-jp", repeat(jisLine, 21 * kMiB) + "\x1b$B$3\r\n"},
      {"iso-2022-jp in two-byte mode over the cuts",
       repeat(jisLine, 8 * kMiB) + "\x1b$B" + repeat("$3$s\r\n", 5 * kMiB) + "\x1b(B\r\n" +
           repeat(jisLine, 12 * kMiB) + "\x1b$B$3\r\n"},
      {"iso-2022-jp in two-byte mode at every other line end",
       repeat(openLine + "back\x1b(B\r\n", 21 * kMiB) + openLine},
      {"iso-2022-jp, an odd byte held over a line end",
       repeat("\x1b$B$3$\r\n\x1b(B t\r\n", 21 * kMiB) + openLine},
      {"unknown escapes, read as euc-jp", "\x1b$Z\r\n" + repeat("\xa4\xb3 e\r\n", 21 * kMiB)},
      {"iso-2022-jp, short unchanged tail", repeat(jisLine, 21 * kMiB) + "tail\r\n"},
      {"iso-2022-jp, long unchanged tail",
       repeat(jisLine, 12 * kMiB) + repeat("ascii tail\r\n", 21 * kMiB)},
      {"iso-2022-jp with lone lf", repeat("x \x1b$B$3$s\x1b(B y\n", 21 * kMiB) + "\x1b$B$3\n"},
      {"euc-jp lines longer than a piece",
       repeat(repeat("\xa4\xb3 e", 300 * 1024) + "\r\n", 21 * kMiB)},
      {"iso-2022-jp lines longer than a piece",
       repeat("\x1b$B" + repeat("$3", 150 * 1024) + "\x1b(B\r\n", 21 * kMiB) + openLine},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Lines(NormaliseMessage(c.raw, false)) == literal(c.raw)) << c.name;
  }
}

// A survey taken piece by piece answers as one taken of the whole text, and both as the
// plain definitions for the text before its first NUL byte.
TEST(NormaliseMessageTest, SurveyByPiecesMatchesTheWholeText) {
  const std::string pieces[] = {
      "a", "\r", "\n", "\r\n", "\x1b", "\x1b(B", "\xa4\xb3", "\x82", std::string(1, '\0'), "."};
  std::mt19937 rng(11);
  for (int round = 0; round < 4000; ++round) {
    std::string raw;
    const int count = static_cast<int>(rng() % 20);
    for (int i = 0; i < count; ++i) raw += pieces[rng() % std::size(pieces)];
    TextSurvey survey;
    for (std::size_t at = 0; at < raw.size();) {
      const std::size_t n = std::min<std::size_t>(raw.size() - at, rng() % 6);
      survey.Add(std::string_view(raw).substr(at, n));
      at += n;
    }
    const std::size_t nul = raw.find('\0');
    const std::string text = raw.substr(0, nul);
    bool crLf = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) crLf = false;
      if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) crLf = false;
    }
    const std::string why = ::testing::PrintToString(raw);
    ASSERT_EQ(survey.FirstNul(), nul) << why;
    if (nul == std::string::npos) {
      ASSERT_EQ(survey.NeedsConversion(), NeedsCodeConversion(text)) << why;
      ASSERT_EQ(survey.OnlyCrLf(), crLf) << why;
      ASSERT_EQ(survey.LastEsc(), text.rfind('\x1b')) << why;
    }
    const TextSurvey whole = TextSurvey::Of(raw);
    ASSERT_EQ(whole.FirstNul(), nul) << why;
    ASSERT_EQ(Lines(NormaliseMessage(raw, false, survey)), Lines(NormaliseMessage(raw, false)))
        << why;
  }
}

TEST(NormaliseMessageTest, UnchangedTailStartsAfterTheLineBackToAscii) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t start;
  } cases[] = {
      {"no escape", "abc\r\n", 5},
      {"back to ascii, then more lines", "\x1b$B$3\x1b(Bx\r\nyy\r\n", 11},
      {"jis roman counts too", "\x1b(Jx\r\nyy\r\n", 6},
      {"sequence at the very end of a line", "\x1b(B\r\nyy\r\n", 5},
      {"last escape opens two-byte mode", "\x1b(Bx\r\n\x1b$B$3\r\n", 13},
      {"no line end after the sequence", "\x1b$B$3\x1b(B", 8},
      {"broken sequence", "\x1b(Bx\r\n\x1b(x\r\n", 11},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnchangedTailStart(c.text), c.start) << c.name;
  }
}

TEST_F(ConvertTest, SameMessageThreeTimesGetsNumberedPages) {
  const std::string message = CopyFixture(dir_.path(), "plain.eml");
  const std::string names[] = {"plain.htm", "plain(001).htm", "plain(002).htm"};
  for (const std::string& name : names) {
    const ConvertResult result = ConvertFile(message, Options());
    EXPECT_TRUE(result.Ok);
    EXPECT_EQ(result.PagePath, dir_ / name);
  }
  EXPECT_EQ(Tree(dir_.path()),
            (std::set<std::string>{"plain.eml", "plain.htm", "plain(001).htm", "plain(002).htm"}));
  EXPECT_EQ(ReadBytes(dir_ / "plain.htm"), ReadBytes(dir_ / "plain(002).htm"));
}

TEST_F(ConvertTest, AllNumbersTakenGivesTheFallbackName) {
  const std::string message = CopyFixture(dir_.path(), "plain.eml");
  WriteBytes(dir_ / "plain.htm", "");
  for (int n = 1; n <= 999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "plain(%.3d).htm", n);
    WriteBytes(dir_ / name, "");
  }
  EXPECT_EQ(ConvertFile(message, Options()).PagePath, dir_ / "メール本文.htm");
  // The fallback is numbered in turn: a second run cannot replace that page.
  const std::string first = ReadBytes(dir_ / "メール本文.htm");
  EXPECT_EQ(ConvertFile(message, Options()).PagePath, dir_ / "メール本文(001).htm");
  EXPECT_EQ(ReadBytes(dir_ / "メール本文.htm"), first);
}

TEST_F(ConvertTest, PageNamesFromTheSubjectAreMadeSafe) {
  const std::string longSubject(300, 'x');
  struct Case {
    const char* name;
    std::string headerSubject;  // raw header value; empty for no Subject line
    std::string page;           // expected page file name
  } cases[] = {
      {"unsafe characters", "Re: a/b?", "Re： a／b？.htm"},
      {"the rest of the fourteen", "a,#%\\;*\"<>|b", "a，＃％￥；＊”＜＞｜b.htm"},
      {"tab becomes the ideographic space", "a\tb", "a　b.htm"},
      {"second byte 0x5C is part of its character", "\x95\x5c/x", "表／x.htm"},
      {"encoded word with a control character", "=?ISO-2022-JP?B?YQFi?=", "a_b.htm"},
      {"cut to 200 bytes", longSubject, std::string(200, 'x') + ".htm"},
      {"no subject: the file name", "", "m.htm"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::string text = "From: a@example.jp\r\n";
    if (!c.headerSubject.empty()) text += "Subject: " + c.headerSubject + "\r\n";
    text += "\r\nbody\r\n";
    WriteBytes(dir / "m.eml", text);
    const ConvertResult result = ConvertFile(dir / "m.eml", Options(true));
    EXPECT_EQ(result.PagePath, dir / c.page) << c.name;
    EXPECT_TRUE(PathExists(dir / c.page)) << c.name;
  }
}

TEST_F(ConvertTest, PageNamesFromTheFileName) {
  struct Case {
    const char* name;
    std::string file;
    std::string page;
    std::string title;  // Shift_JIS, as the page shows it
  } cases[] = {
      {"last extension only", "a.b.eml", "a.b.htm", "a.b"},
      {"unsafe characters stay in the title", "x,y#z.eml", "x，y＃z.htm", "x,y#z"},
      {"title escaped", "a&b.eml", "a&b.htm", "a&amp;b"},
      {"japanese name", "会議.eml", "会議.htm", Sjis("会議")},
      {"beyond the code page", "café☃.eml", "café☃.htm", "caf&#233;&#9731;"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteBytes(dir / c.file, "From: a@example.jp\r\n\r\nbody");
    const ConvertResult result = ConvertFile(dir / c.file, Options(true));
    EXPECT_EQ(result.PagePath, dir / c.page) << c.name;
    const std::string page = ReadBytes(dir / c.page);
    EXPECT_NE(page.find("<TITLE>" + c.title + "</TITLE>\r\n"), std::string::npos) << c.name;
    EXPECT_NE(page.find("<B>" + c.title + "</B></FONT>\r\n"), std::string::npos) << c.name;
  }
}

// A page name that starts with "." would make a hidden page and a hidden ".files" folder:
// it gets "_" in front, which counts towards the 200 bytes.
TEST(PageNameTest, HiddenNamesGetAnUnderscoreInFront) {
  struct Case {
    const char* name;
    std::string given;  // the Subject (Shift_JIS) or the file stem (UTF-8)
    std::string page;
  } const cases[] = {
      {"a dot", ".", "_."},
      {"two dots", "..", "_.."},
      {"a hidden name", ".hidden", "_.hidden"},
      {"a dot further on", "a.b", "a.b"},
      {"cut with the underscore counted", "." + std::string(300, 'x'),
       "_." + std::string(198, 'x')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageNameFromSubject(c.given), c.page) << c.name;
    EXPECT_EQ(PageNameFromFileStem(c.given), c.page) << c.name;
  }
  EXPECT_EQ(PageNameFromSubject("\x81\x44x"), "．x");  // a full-width dot is not hidden
}

TEST_F(ConvertTest, HiddenPageNamesGetAnUnderscoreInFront) {
  struct Case {
    const char* name;
    std::string file;
    std::string subject;
    bool modeSubject;
    std::string page;  // the page, its ".files" folder beside it
  } const cases[] = {
      {"Subject \".\"", "m.eml", ".", true, "_."},
      {"Subject \".x\"", "m.eml", ".x", true, "_.x"},
      {"file \".hidden.eml\"", ".hidden.eml", "s", false, "_.hidden"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteBytes(dir / c.file,
               "Subject: " + c.subject +
                   "\r\nContent-Type: multipart/mixed; boundary=\"bb\"\r\n\r\n"
                   "--bb\r\nContent-Type: text/plain\r\n\r\nthe body\r\n\r\n"
                   "--bb\r\nContent-Type: application/octet-stream; name=\"x.txt\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\nYXR0YWNobWVudA==\r\n\r\n--bb--\r\n");
    const ConvertResult result = ConvertFile(dir / c.file, Options(c.modeSubject));
    EXPECT_TRUE(result.Ok) << c.name;
    EXPECT_EQ(Tree(dir.path()), (std::set<std::string>{c.file, c.page + ".htm", c.page + ".files/",
                                                       c.page + ".files/x.txt"}))
        << c.name;
    EXPECT_EQ(result.PagePath, dir / (c.page + ".htm")) << c.name;
  }
}

TEST_F(ConvertTest, NoAttachmentRenamesTheBodyPage) {
  const std::string message = CopyFixture(dir_.path(), "plain.eml");
  const MessageOutputs outputs = ConvertMessage(message, Options());
  EXPECT_EQ(outputs.Files, std::vector<std::string>{"本文.htm"});
  const std::string bodyPage = ReadBytes(dir_ / "本文.htm");
  EXPECT_TRUE(EndsWith(bodyPage, "</HTML>\r\n\r\n"));

  std::filesystem::remove(dir_ / "本文.htm");
  ConvertFile(message, Options());
  EXPECT_EQ(ReadBytes(dir_ / "plain.htm"), bodyPage);
  EXPECT_FALSE(PathExists(dir_ / "本文.htm"));
  // Japanese text, the escaped line and the link as the page writer made them.
  EXPECT_NE(bodyPage.find(Sjis("こんにちは。")), std::string::npos);
  EXPECT_NE(bodyPage.find("a &lt; b &amp; c"), std::string::npos);
  EXPECT_NE(bodyPage.find("<A HREF=\"http://www.example.jp/docs/\">"), std::string::npos);
}

// A body page too large to keep in memory is copied into the final page from its file:
// the same page as the whole text gives, and the working page goes.
TEST_F(ConvertTest, LargeBodyPageIsCopiedIntoTheFinalPage) {
  std::string body;
  while (body.size() <= kPageInMemoryBytes) {
    body += "line </pre> " + Sjis("日本語") + " <B> http://example.jp/x\r\n";
    body += std::string(3000, 'w') + "\r\n";
  }
  const std::string message =
      "From: a@example.jp\r\nSubject: big\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
      "Content-Type: text/plain; charset=shift_jis\r\n\r\n" +
      body +
      "--b\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nYWJj\r\n--b--\r\n";
  ScratchDir working;
  WriteBytes(working / "big.eml", message);
  const MessageOutputs outputs = ConvertMessage(working / "big.eml", Options());
  ASSERT_EQ(outputs.Files, (std::vector<std::string>{"本文.htm", "a.bin"}));
  const std::string expected = FinalPageText(ReadBytes(working / "本文.htm"), "big", {"a.bin"});

  WriteBytes(dir_ / "big.eml", message);
  const ConvertResult result = ConvertFile(dir_ / "big.eml", Options());
  ASSERT_TRUE(result.Ok);
  EXPECT_EQ(result.PagePath, dir_ / "big.htm");
  EXPECT_EQ(ReadBytes(dir_ / "big.htm"), expected);
  EXPECT_EQ(Tree(dir_.path()),
            (std::set<std::string>{"big.eml", "big.htm", "big.files/", "big.files/a.bin"}));
}

// A small page goes straight to its final name; with something called "本文.htm" in the
// folder it goes through that name as before, and either way the result is the same. A
// page called like the working name takes the next number, as when it stood there.
TEST_F(ConvertTest, PageGoesToItsNameDirectlyOrThroughTheWorkingName) {
  struct Row {
    const char* fixture;
    const char* as;
    const char* page;
  } rows[] = {
      {"plain.eml", "plain.eml", "plain.htm"},
      {"attach.eml", "attach.eml", "attach.htm"},
      {"plain.eml", "本文.eml", "本文(001).htm"},
      {"attach.eml", "本文.eml", "本文(001).htm"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.fixture) + " as " + row.as);
    ScratchDir direct, through;
    CopyFixture(direct.path(), row.fixture, row.as);
    CopyFixture(through.path(), row.fixture, row.as);
    WriteBytes(through / "本文.htm", "left over from another run");
    const ConvertResult a = ConvertFile(direct / row.as, Options());
    const ConvertResult b = ConvertFile(through / row.as, Options());
    ASSERT_TRUE(a.Ok && b.Ok);
    EXPECT_EQ(a.PagePath, direct / row.page);
    EXPECT_EQ(Tree(direct.path()), Tree(through.path()));
    EXPECT_FALSE(PathExists(through / "本文.htm"));
    EXPECT_EQ(ReadBytes(a.PagePath), ReadBytes(b.PagePath));
  }
}

// Work prepared ahead is taken only for the file that was read, unchanged, with the same
// options; otherwise the file is read again and the page shows what it holds now. So in
// both readings.
TEST_F(ConvertTest, PreparedMessageIsUsedOnlyWhileTheFileIsUnchanged) {
  const std::string original = ReadBytes(CopyFixture(dir_.path(), "plain.eml"));
  const std::string other = "Subject: other\r\n\r\nOTHER-BODY\r\n";
  struct Row {
    const char* name;
    std::function<void(const std::string& path, ConvertOptions& options)> change;
    bool taken;
  } rows[] = {
      {"unchanged", [](const std::string&, ConvertOptions&) {}, true},
      {"rewritten", [&](const std::string& p, ConvertOptions&) { WriteBytes(p, other); }, false},
      {"replaced by another file",
       [&](const std::string& p, ConvertOptions&) {
         WriteBytes(p + ".new", other);
         std::filesystem::rename(p + ".new", p);
       },
       false},
      {"other options", [](const std::string&, ConvertOptions& o) { o.ModeLine = true; }, false},
  };
  for (const bool standard : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (standard ? ", standards reading" : ""));
      ScratchDir work, twin;
      const std::string path = work / "m.eml";
      WriteBytes(path, original);
      ConvertOptions options = Options();
      options.Standard = standard;
      PreparedMessage prepared;
      ASSERT_TRUE(PrepareMessage(path, options, prepared));
      row.change(path, options);
      WriteBytes(twin / "m.eml", ReadBytes(path));

      const ConvertResult result = ConvertFile(path, options, &prepared);
      const ConvertResult expected = ConvertFile(twin / "m.eml", options);
      ASSERT_TRUE(result.Ok && expected.Ok);
      EXPECT_EQ(ReadBytes(result.PagePath), ReadBytes(expected.PagePath));
      EXPECT_EQ(!prepared.Ready, row.taken);  // taken work is emptied
    }
  }

  // Only regular files of a bounded size are prepared.
  PreparedMessage prepared;
  EXPECT_FALSE(PrepareMessage(dir_ / "missing.eml", Options(), prepared));
  EXPECT_FALSE(PrepareMessage(dir_.path(), Options(), prepared));
  ASSERT_EQ(::mkfifo((dir_ / "fifo.eml").c_str(), 0600), 0);  // no writer: must not block
  EXPECT_FALSE(PrepareMessage(dir_ / "fifo.eml", Options(), prepared));
  EXPECT_FALSE(PrepareMessage(dir_ / "plain.eml", Options(), prepared, original.size() - 1));
  EXPECT_FALSE(prepared.Ready);
}

TEST_F(ConvertTest, LoneLfMessageConvertsLikeCrLf) {
  CopyFixture(dir_.path(), "plain.eml");
  CopyFixture(dir_.path(), "plain-lf.eml");
  ConvertFile(dir_ / "plain.eml", Options());
  ConvertFile(dir_ / "plain-lf.eml", Options());
  EXPECT_EQ(ReadBytes(dir_ / "plain.htm"), ReadBytes(dir_ / "plain-lf.htm"));
}

TEST_F(ConvertTest, AttachmentsGoIntoTheFilesFolderWithWorkingLinks) {
  const std::string message = CopyFixture(dir_.path(), "attach.eml");
  const ConvertResult result = ConvertFile(message, Options());
  ASSERT_TRUE(result.Ok);
  EXPECT_EQ(result.PagePath, dir_ / "attach.htm");
  EXPECT_EQ(Tree(dir_.path()),
            (std::set<std::string>{"attach.eml", "attach.htm", "attach.files/",
                                   "attach.files/hello.txt", "attach.files/資料 ＃1.txt"}));
  EXPECT_EQ(ReadBytes(dir_ / "attach.files/hello.txt"), "Hello, attachment!\r\n");
  EXPECT_EQ(ReadBytes(dir_ / "attach.files/資料 ＃1.txt"), Sjis("スケジュール：12/15 会議\r\n"));

  const std::string page = ReadBytes(result.PagePath);
  const std::string tail = "<HR>\r\n" +
                           Sjis("<FONT SIZE=3 COLOR=#008000><B>【添付ファイル】</B></FONT><BR>") +
                           "\r\n"
                           "<A HREF=\"attach.files/hello.txt\">hello.txt</A><BR>\r\n"
                           "<A HREF=\"attach.files/%E8%B3%87%E6%96%99%20%EF%BC%831.txt\">" +
                           Sjis("資料 ＃1.txt") +
                           "</A><BR>\r\n"
                           "<HR>\r\n</BODY>\r\n</HTML>\r\n";
  EXPECT_TRUE(EndsWith(page, tail)) << page;
  // The body block is whole: its escaped "</pre>" line does not end the copy.
  EXPECT_NE(page.find("&lt;/pre&gt;\r\n"), std::string::npos);
  EXPECT_NE(page.find("<A HREF=\"mailto:taro@example.jp\">"), std::string::npos);
  EXPECT_EQ(page.find("</BODY>"), page.size() - std::string("</BODY>\r\n</HTML>\r\n").size());

  // Every link resolves to its file beside the page.
  for (std::size_t at = page.find("<A HREF=\"attach.files/"); at != std::string::npos;
       at = page.find("<A HREF=\"attach.files/", at + 1)) {
    const std::size_t start = at + 9;
    const std::string href = page.substr(start, page.find('"', start) - start);
    EXPECT_TRUE(IsRegularFile(dir_ / PercentDecode(href))) << href;
  }
}

// A ".files" folder already there is not reused: the page name moves on, and the file of
// the attachment's name in that folder stays as it was.
TEST_F(ConvertTest, AttachmentInAnExistingFilesFolderIsNotReplaced) {
  const std::string message = CopyFixture(dir_.path(), "attach.eml");
  std::filesystem::create_directory(dir_ / "attach.files");
  WriteBytes(dir_ / "attach.files/hello.txt", "old");
  EXPECT_EQ(ConvertFile(message, Options()).PagePath, dir_ / "attach(001).htm");
  EXPECT_EQ(ReadBytes(dir_ / "attach.files/hello.txt"), "old");
  EXPECT_EQ(ReadBytes(dir_ / "attach(001).files/hello.txt"), "Hello, attachment!\r\n");
}

TEST_F(ConvertTest, AnAttachmentNamedLikeTheBodyPageIsKept) {
  // name="=?ISO-2022-JP?B?...?=" holding 本文.htm
  const std::string text =
      "Subject: x\r\nContent-Type: multipart/mixed; boundary=\"bb\"\r\n\r\n"
      "--bb\r\nContent-Type: text/plain\r\n\r\nthe body\r\n\r\n"
      "--bb\r\nContent-Type: application/octet-stream; "
      "name=\"=?ISO-2022-JP?B?GyRCS1xKOBsoQi5odG0=?=\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nYXR0YWNobWVudA==\r\n\r\n--bb--\r\n";
  WriteBytes(dir_ / "m.eml", text);
  const ConvertResult result = ConvertFile(dir_ / "m.eml", Options());
  EXPECT_EQ(Tree(dir_.path()),
            (std::set<std::string>{"m.eml", "m.htm", "m.files/", "m.files/1本文.htm"}));
  EXPECT_EQ(ReadBytes(dir_ / "m.files/1本文.htm"), "attachment");
  EXPECT_NE(ReadBytes(result.PagePath).find("the body"), std::string::npos);
}

std::string Base64(std::string_view bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// A message with the Subject "s", the body "the body" and one base64 attachment of each
// name in `names` holding "<tag> <its name>".
std::string MessageWithAttachments(const std::vector<std::string>& names, const std::string& tag) {
  std::string text =
      "Subject: s\r\nContent-Type: multipart/mixed; boundary=\"bb\"\r\n\r\n"
      "--bb\r\nContent-Type: text/plain\r\n\r\nthe body\r\n\r\n";
  for (const std::string& name : names) {
    text += "--bb\r\nContent-Type: application/octet-stream; name=\"" + name +
            "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64(tag + " " + name) +
            "\r\n\r\n";
  }
  return text + "--bb--\r\n";
}

// With attachments the page takes a name whose ".htm" and ".files" are both free: an entry of
// either name makes the next number be tried, and what stood there stays as it was. An
// attachment called like the page's folder is numbered like any other taken name.
TEST_F(ConvertTest, PageNameMovesOnUntilItsPageAndFolderAreFree) {
  struct Case {
    const char* name;
    std::vector<std::string> attachments;
    std::function<void(const ScratchDir&)> before;
    std::string page;
    std::set<std::string> tree;  // besides the message and what `before` made
  } const cases[] = {
      {"a file on the folder's name",
       {"x.txt"},
       [](const ScratchDir& d) { WriteBytes(d / "m.files", "keep"); },
       "m(001).htm",
       {"m(001).htm", "m(001).files/", "m(001).files/x.txt"}},
      {"a folder on the folder's name",
       {"x.txt"},
       [](const ScratchDir& d) {
         std::filesystem::create_directory(d / "m.files");
         WriteBytes(d / "m.files/x.txt", "keep");
       },
       "m(001).htm",
       {"m(001).htm", "m(001).files/", "m(001).files/x.txt"}},
      {"a link on the folder's name",
       {"x.txt"},
       [](const ScratchDir& d) { std::filesystem::create_symlink("nowhere", d / "m.files"); },
       "m(001).htm",
       {"m(001).htm", "m(001).files/", "m(001).files/x.txt"}},
      {"the folder's name taken without attachments",
       {},
       [](const ScratchDir& d) { WriteBytes(d / "m.files", "keep"); },
       "m.htm",
       {"m.htm"}},
      {"a link to nowhere on the page's name, without attachments",
       {},
       [](const ScratchDir& d) { std::filesystem::create_symlink("nowhere", d / "m.htm"); },
       "m(001).htm",
       {"m(001).htm"}},
      {"a folder on the page's name, without attachments",
       {},
       [](const ScratchDir& d) { std::filesystem::create_directory(d / "m.htm"); },
       "m(001).htm",
       {"m(001).htm"}},
      {"an attachment called like the folder",
       {"m.files"},
       [](const ScratchDir&) {},
       "m.htm",
       {"m.htm", "m.files/", "m.files/1m.files"}},
      {"an attachment called like the folder, its first number taken",
       {"m.files"},
       [](const ScratchDir& d) { WriteBytes(d / "1m.files", "keep"); },
       "m.htm",
       {"m.htm", "m.files/", "m.files/2m.files"}},
      {"an attachment called like the numbered folder",
       {"m(001).files", "x.txt"},
       [](const ScratchDir& d) { WriteBytes(d / "m.htm", "keep"); },
       "m(001).htm",
       {"m(001).htm", "m(001).files/", "m(001).files/1m(001).files", "m(001).files/x.txt"}},
      // Attachments are named as if written beside the message, wherever they wait for
      // their folder: one called like the page takes its name from it, one whose name
      // stands in the folder is numbered, and two of one name are numbered apart.
      {"an attachment called like the page",
       {"m.htm", "x.txt"},
       [](const ScratchDir&) {},
       "m(001).htm",
       {"m(001).htm", "m(001).files/", "m(001).files/m.htm", "m(001).files/x.txt"}},
      {"an attachment whose name stands in the folder",
       {"x.txt", "x.txt"},
       [](const ScratchDir& d) { WriteBytes(d / "x.txt", "keep"); },
       "m.htm",
       {"m.htm", "m.files/", "m.files/1x.txt", "m.files/2x.txt"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    c.before(dir);
    const std::set<std::string> before = Tree(dir.path());
    const std::map<std::string, std::string> kept = [&] {
      std::map<std::string, std::string> files;
      for (const std::string& name : before) {
        if (IsRegularFile(dir / name)) files[name] = ReadBytes(dir / name);
      }
      return files;
    }();
    WriteBytes(dir / "m.eml", MessageWithAttachments(c.attachments, "new"));
    const ConvertResult result = ConvertFile(dir / "m.eml", Options());
    EXPECT_TRUE(result.Ok) << c.name;
    EXPECT_EQ(result.PagePath, dir / c.page) << c.name;
    std::set<std::string> tree = c.tree;
    tree.insert(before.begin(), before.end());
    tree.insert("m.eml");
    EXPECT_EQ(Tree(dir.path()), tree) << c.name;
    for (const auto& [name, bytes] : kept) EXPECT_EQ(ReadBytes(dir / name), bytes) << c.name;
    const std::string page = ReadBytes(result.PagePath);
    EXPECT_NE(page.find("the body"), std::string::npos) << c.name;
    const std::string folder = c.page.substr(0, c.page.size() - 4) + ".files/";
    for (const std::string& entry : c.tree) {
      if (!entry.starts_with(folder) || entry == folder) continue;
      std::string link(">");
      link.append(entry, folder.size()).append("</A>");
      EXPECT_NE(page.find(link), std::string::npos) << c.name << ": " << entry;
    }
  }
}

// When all 999 numbers are taken, the fallback name is numbered the same way, so that a later
// conversion neither replaces that page nor mixes its attachments into that page's folder.
TEST_F(ConvertTest, TheFallbackNameIsNumberedToo) {
  const auto takeAll = [](const ScratchDir& d, const std::string& name) {
    WriteBytes(d / (name + ".htm"), "keep");
    for (int n = 1; n <= 999; ++n) {
      char number[8];
      std::snprintf(number, sizeof number, "(%.3d)", n);
      WriteBytes(d / (name + number + ".htm"), "keep");
    }
  };
  {
    ScratchDir dir;
    takeAll(dir, "m");
    WriteBytes(dir / "メール本文.htm", "keep");
    WriteBytes(dir / "m.eml", "Subject: s\r\n\r\nthe body\r\n");
    EXPECT_EQ(ConvertFile(dir / "m.eml", Options()).PagePath, dir / "メール本文(001).htm");
    EXPECT_EQ(ReadBytes(dir / "メール本文.htm"), "keep");
  }
  {
    ScratchDir dir;
    takeAll(dir, "s");
    const std::string messages[] = {"one", "two"};
    for (const std::string& tag : messages) {
      WriteBytes(dir / (tag + ".eml"), MessageWithAttachments({"x.txt", tag + ".txt"}, tag));
    }
    const ConvertResult one = ConvertFile(dir / "one.eml", Options(true));
    const ConvertResult two = ConvertFile(dir / "two.eml", Options(true));
    EXPECT_TRUE(one.Ok && two.Ok);
    EXPECT_EQ(one.PagePath, dir / "メール本文.htm");
    EXPECT_EQ(two.PagePath, dir / "メール本文(001).htm");
    EXPECT_EQ(ReadBytes(dir / "メール本文.files/x.txt"), "one x.txt");
    EXPECT_EQ(ReadBytes(dir / "メール本文(001).files/x.txt"), "two x.txt");
    std::set<std::string> tree;
    for (const std::string& entry : Tree(dir.path())) {
      if (entry.find(".files") != std::string::npos) tree.insert(entry);
    }
    EXPECT_EQ(tree, (std::set<std::string>{"メール本文.files/", "メール本文.files/x.txt",
                                           "メール本文.files/one.txt", "メール本文(001).files/",
                                           "メール本文(001).files/x.txt",
                                           "メール本文(001).files/two.txt"}));
    EXPECT_NE(ReadBytes(one.PagePath).find("one.txt"), std::string::npos);
    EXPECT_NE(ReadBytes(two.PagePath).find("two.txt"), std::string::npos);
  }
  {
    // No name at all is free: the page stays under its working name, the attachment beside
    // it, and no page's folder is made.
    ScratchDir dir;
    takeAll(dir, "m");
    takeAll(dir, "メール本文");
    WriteBytes(dir / "m.eml", MessageWithAttachments({"x.txt"}, "new"));
    const std::set<std::string> before = Tree(dir.path());
    const ConvertResult result = ConvertFile(dir / "m.eml", Options());
    EXPECT_TRUE(result.Ok);
    EXPECT_EQ(result.PagePath, dir / "本文.htm");
    EXPECT_NE(ReadBytes(result.PagePath).find("the body"), std::string::npos);
    EXPECT_EQ(ReadBytes(dir / "x.txt"), "new x.txt");
    std::set<std::string> tree = before;
    tree.insert({"本文.htm", "x.txt"});
    EXPECT_EQ(Tree(dir.path()), tree);
    EXPECT_EQ(ReadBytes(dir / "メール本文.htm"), "keep");
  }
}

TEST_F(ConvertTest, TxtFilesHaveNoHeader) {
  struct Case {
    const char* file;
    const char* title;
    bool headerLineInBody;
  } cases[] = {
      {"note.txt", "note", true},
      {"NOTE2.TXT", "NOTE2", true},
      {"note.eml", "in the body", false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string message = CopyFixture(dir.path(), c.file);
    const std::string page = ReadBytes(ConvertFile(message, Options()).PagePath);
    EXPECT_NE(page.find(std::string("<TITLE>") + c.title + "</TITLE>"), std::string::npos)
        << c.file;
    EXPECT_EQ(page.find("Subject: in the body\r\n") != std::string::npos, c.headerLineInBody)
        << c.file;
    EXPECT_NE(page.find("text of a note"), std::string::npos) << c.file;
  }
}

// The kind of a failure that ends a conversion without a page, and the file it is about.
void ExpectFailure(const ConvertResult& result, ErrorKind kind, const std::string& path) {
  EXPECT_FALSE(result.Ok);
  EXPECT_TRUE(result.PagePath.empty());
  ASSERT_TRUE(result.Failure.has_value());
  EXPECT_EQ(result.Failure->Kind(), kind);
  EXPECT_EQ(result.Failure->Path(), path);
}

TEST_F(ConvertTest, MissingFileWritesNothing) {
  ExpectFailure(ConvertFile(dir_ / "missing.eml", Options()), ErrorKind::kNoSuchFile,
                dir_ / "missing.eml");
  EXPECT_TRUE(Tree(dir_.path()).empty());

  // A folder is not a message file either, and a body page left from another run is not
  // taken for this one's page.
  std::filesystem::create_directory(dir_ / "folder.eml");
  WriteBytes(dir_ / "本文.htm", "left over");
  ExpectFailure(ConvertFile(dir_ / "folder.eml", Options()), ErrorKind::kIsFolder,
                dir_ / "folder.eml");
  EXPECT_EQ(Tree(dir_.path()), (std::set<std::string>{"folder.eml/", "本文.htm"}));
}

TEST_F(ConvertTest, BodyPageThatCannotBeCreatedFails) {
  CopyFixture(dir_.path(), "attach.eml");
  std::filesystem::create_directory(dir_ / "本文.htm");
  ExpectFailure(ConvertFile(dir_ / "attach.eml", Options()), ErrorKind::kPageNotCreated,
                dir_ / "本文.htm");
  // The attachments written for it go again: the folder holds what it held before.
  EXPECT_EQ(Tree(dir_.path()), (std::set<std::string>{"attach.eml", "本文.htm/"}));
}

TEST_F(ConvertTest, AMessageNamedLikeTheBodyPageIsNotReplaced) {
  const std::string message = CopyFixture(dir_.path(), "plain.eml", "本文.htm");
  const std::string before = ReadBytes(message);
  ExpectFailure(ConvertFile(message, Options()), ErrorKind::kPageNotCreated, message);
  EXPECT_EQ(ReadBytes(message), before);
  EXPECT_EQ(Tree(dir_.path()), (std::set<std::string>{"本文.htm"}));
}

TEST_F(ConvertTest, UudecoderErrorEndsTheConversion) {
  const std::string message = CopyFixture(dir_.path(), "nobegin.eml");
  try {
    ConvertFile(message, Options());
    FAIL() << "no error";
  } catch (const ConvertError& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::kNoBeginLine);
    EXPECT_EQ(e.Path(), message);
    EXPECT_EQ(std::string(e.what()), message + ": No begin line");
  }
  EXPECT_FALSE(PathExists(dir_ / "本文.htm"));
  EXPECT_FALSE(PathExists(dir_ / "nobegin.htm"));
  // Neither the part's empty file nor the uudecoder's temporary file is left.
  EXPECT_EQ(Tree(dir_.path()), (std::set<std::string>{"nobegin.eml"}));
}

TEST_F(ConvertTest, UnreadableMessageIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string message = CopyFixture(dir_.path(), "plain.eml");
  std::filesystem::permissions(message, std::filesystem::perms::none);
  try {
    ConvertFile(message, Options());
    FAIL() << "no error";
  } catch (const ConvertError& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::kCannotOpen);
    EXPECT_EQ(e.Path(), message);
    EXPECT_EQ(e.SystemText(), "Permission denied");
  }
  EXPECT_EQ(Tree(dir_.path()), (std::set<std::string>{"plain.eml"}));
}

// A message converted into another folder, or given as its bytes and a name, gives the
// same outputs, byte for byte, as the file converted beside itself; the message's own folder
// is left as it was.
TEST_F(ConvertTest, OutputFolderAndBytesGiveTheSameOutputs) {
  const char* const fixtures[] = {"plain.eml", "attach.eml", "note.txt", "a.b.eml", "note.eml"};
  for (const char* fixture : fixtures) {
    for (const bool subject : {false, true}) {
      SCOPED_TRACE(std::string(fixture) + (subject ? " -s" : ""));
      ScratchDir beside, source, into, bytes;
      const std::string message = CopyFixture(beside.path(), fixture);
      const ConvertResult expected = ConvertFile(message, Options(subject));
      ASSERT_TRUE(expected.Ok);
      std::set<std::string> wanted = Tree(beside.path());
      wanted.erase(fixture);

      const std::string elsewhere = CopyFixture(source.path(), fixture);
      const ConvertResult moved = ConvertFile(elsewhere, into.path(), Options(subject));
      const ConvertResult given =
          ConvertBytes(ReadBytes(FixturePath(fixture)), fixture, bytes.path(), Options(subject));
      for (const auto& [result, folder] : {std::pair{&moved, &into}, std::pair{&given, &bytes}}) {
        ASSERT_TRUE(result->Ok);
        EXPECT_EQ(std::filesystem::path(result->PagePath).filename(),
                  std::filesystem::path(expected.PagePath).filename());
        EXPECT_EQ(Tree(folder->path()), wanted);
        for (const std::string& entry : wanted) {
          if (entry.ends_with("/")) continue;
          EXPECT_EQ(ReadBytes(*folder / entry), ReadBytes(beside / entry)) << entry;
        }
      }
      EXPECT_EQ(Tree(source.path()), (std::set<std::string>{fixture}));
    }
  }
}

TEST(FinalPageTest, CopiesThroughTheBodyBlock) {
  const std::string from = Sjis("<B>発信:</B>");
  const std::string date = Sjis("<B>日付:</B>");
  struct Case {
    const char* name;
    std::string bodyPage;
    std::string copied;  // what stands before the attachment list
  } cases[] = {
      {"header block on one line",
       "<HTML>\r\n<PRE>\r\n" + from + " a " + date +
           " d\r\n</PRE>\r\n<HR>\r\n<PRE>\r\nbody\r\n"
           "</PRE>\r\n<HR>\r\n</BODY>\r\n</HTML>\r\n\r\n",
       "<HTML>\r\n<PRE>\r\n" + from + " a " + date +
           " d\r\n</PRE>\r\n<HR>\r\n<PRE>\r\nbody\r\n"
           "</PRE>\r\n"},
      {"from without date closes the block on its own line",
       "<PRE>\r\n" + from + " a </PRE>\r\n<HR>\r\n<PRE>\r\nbody\r\n</PRE>\r\n<HR>\r\n",
       "<PRE>\r\n" + from + " a </PRE>\r\n<HR>\r\n<PRE>\r\nbody\r\n</PRE>\r\n"},
      {"no header block", "<HR>\r\n<PRE>\r\nbody\r\n</PRE>\r\n<HR>\r\n",
       "<HR>\r\n<PRE>\r\nbody\r\n</PRE>\r\n"},
      {"pre end in any case", "<PRE>\nx</pRe>y\nz\n", "<PRE>\r\nx</pRe>y\r\n"},
      {"lone cr line ends", "a\rb</PRE>\rc\r", "a\r\nb</PRE>\r\n"},
      {"label only where a character begins",
       std::string("\x82") + from + "\r\nx</PRE>\r\nmore\r\n",
       std::string("\x82") + from + "\r\nx</PRE>\r\n"},
      {"no end: everything", "a\r\nb", "a\r\nb\r\n"},
      {"empty body page", "", ""},
  };
  for (const Case& c : cases) {
    const std::string page = FinalPageText(c.bodyPage, "p", {"f.bin"});
    EXPECT_EQ(page.substr(0, page.find("<HR>\r\n<FONT SIZE=3")), c.copied) << c.name;
    EXPECT_TRUE(EndsWith(page,
                         "<A HREF=\"p.files/f.bin\">f.bin</A><BR>\r\n<HR>\r\n</BODY>\r\n"
                         "</HTML>\r\n"))
        << c.name;
  }
}

// The body page copied in pieces gives the same final page as the whole page in memory,
// however the pieces cut lines, line ends, Shift_JIS characters and the texts searched for.
TEST(FinalPageTest, CopyInPiecesMatchesTheWholePage) {
  const std::vector<std::string> tokens = {Sjis("<B>発信:</B>"),
                                           Sjis("<B>受信:</B>"),
                                           Sjis("<B>日付:</B>"),
                                           "</PRE>",
                                           "</pRe>",
                                           "</pr",
                                           "<B>",
                                           "<",
                                           "a",
                                           "xyz",
                                           "\r",
                                           "\n",
                                           "\r\n",
                                           "\n\r",
                                           "\x82",
                                           "\x82<",
                                           "\x81\r",
                                           Sjis("本"),
                                           std::string("\x82") + Sjis("<B>日付:</B>")};
  std::vector<std::string> texts = {
      "", "\r", "\n", "\r\n", "a", "a\r", "</PRE>", "\x82", "x</PRE>\r\ny\r\n"};
  std::mt19937 rng(20010102);
  for (int i = 0; i < 400; ++i) {
    std::string text;
    const int count = static_cast<int>(rng() % 40);
    for (int k = 0; k < count; ++k) text += tokens[rng() % tokens.size()];
    texts.push_back(text);
  }
  const std::vector<std::string> entries = {"f.bin", "g&.txt"};
  for (const std::string& text : texts) {
    const std::string whole = FinalPageText(text, "p", entries);
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5},
                              std::size_t{11}, std::size_t{13}, std::size_t{0}}) {
      std::string out;
      const BodyBlockCopy::Sink sink = [&out](std::string_view bytes) { out.append(bytes); };
      BodyBlockCopy copy;
      bool more = true;
      // Piece size 0: pieces of random sizes, empty ones among them.
      for (std::size_t pos = 0; more && pos < text.size();) {
        const std::size_t n = piece != 0 ? piece : rng() % 16;
        more = copy.Add(std::string_view(text).substr(pos, n), sink);
        pos += n;
      }
      copy.Finish(sink);
      out += AttachmentListText("p", entries);
      ASSERT_EQ(out, whole) << "piece " << piece << ", text \"" << text << "\"";
    }
  }
}

TEST(FinalPageTest, LinksAreEncodedAndTextEscaped) {
  const std::string page = FinalPageText("", "a b%", {"x&y<1>.txt", "é.txt"});
  EXPECT_NE(page.find("<A HREF=\"a%20b%25.files/x%26y%3C1%3E.txt\">x&amp;y&lt;1&gt;.txt</A>"),
            std::string::npos);
  EXPECT_NE(page.find("<A HREF=\"a%20b%25.files/%C3%A9.txt\">&#233;.txt</A>"), std::string::npos);
}

// A path is made absolute against the current folder. Where the folder part exists, "." ,
// ".." and links in it resolve as the kernel resolves them (through a link's target); the
// final component is kept as given, a link too. A folder part that does not exist is
// normalised lexically.
TEST(LongPathNameTest, AbsoluteAndNormalised) {
  const std::string cwd = std::filesystem::current_path().string();
  ScratchDir scratch;
  const std::string root = fs::canonical(scratch.path()).string();
  fs::create_directories(root + "/real/sub");
  WriteBytes(root + "/real/m.eml", "x");
  WriteBytes(root + "/real/sub/s.eml", "x");
  fs::create_directory_symlink(root + "/real/sub", root + "/dirlink");
  fs::create_symlink(root + "/real/m.eml", root + "/msglink.eml");
  fs::create_directory_symlink(root, root + "/rootlink");
  const std::string via = root + "/rootlink";  // the scratch folder through a link
  struct Case {
    const char* name;
    std::string path;
    std::string expanded;
  } cases[] = {
      {"empty", "", ""},
      {"bare file name", "a.eml", cwd + "/a.eml"},
      {"dot segments and trailing slash", "/x/./y/../z/", "/x/z"},
      {"double slashes", "/x//y", "/x/y"},
      {"root", "/", "/"},
      {"link to a folder, then ..", root + "/dirlink/../m.eml", root + "/real/m.eml"},
      {"link to a folder", root + "/dirlink/s.eml", root + "/real/sub/s.eml"},
      {"link in the folder part", via + "/real/./m.eml", root + "/real/m.eml"},
      {"link as the final component kept", via + "/msglink.eml", root + "/msglink.eml"},
      {"folder link as the final component kept", root + "/dirlink/", root + "/dirlink"},
      {"missing file in a folder that exists", root + "/dirlink/../none.eml",
       root + "/real/none.eml"},
      {"final ..", root + "/dirlink/..", root + "/real"},
      {"final .", root + "/dirlink/.", root + "/real/sub"},
      {"missing folder: lexical", root + "/none/./x/../m.eml", root + "/none/m.eml"},
      {"missing folder after a link: lexical", root + "/dirlink/none/../../m.eml", root + "/m.eml"},
  };
  for (const Case& c : cases) EXPECT_EQ(LongPathName(c.path), c.expanded) << c.name;

  // A relative path is taken against the current folder, entered through a link here.
  const fs::path saved = fs::current_path();
  fs::current_path(root + "/dirlink");
  EXPECT_EQ(LongPathName("../m.eml"), root + "/real/m.eml");
  EXPECT_EQ(LongPathName("s.eml"), root + "/real/sub/s.eml");
  fs::current_path(saved);
}

// Sets environment variables for the life of the object, restoring them after.
class ScopedEnv {
 public:
  void Set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old != nullptr, old ? old : ""});
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had) {
        ::setenv(it->name, it->value.c_str(), 1);
      } else {
        ::unsetenv(it->name);
      }
    }
  }

 private:
  struct Saved {
    const char* name;
    bool had;
    std::string value;
  };
  std::vector<Saved> saved_;
};

// The program's files live in the user's folders unless one already stands beside the
// program (portable use); the program never starts one there.
TEST(ProgramFileTest, UserFoldersUnlessTheFileStandsBesideTheProgram) {
  ScratchDir program, home, config, state, cache;
  ScopedEnv env;
  env.Set("HOME", home.path());
  env.Set("XDG_CONFIG_HOME", config.path());
  env.Set("XDG_STATE_HOME", state.path());
  env.Set("XDG_CACHE_HOME", cache.path());
  const std::string exe = program / "brevoly";

  EXPECT_EQ(ProgramFile(exe, UserFolder::kConfig, "brevoly.INI"), config / "brevoly/brevoly.INI");
  EXPECT_EQ(ProgramFile(exe, UserFolder::kState, "brevoly.log"), state / "brevoly/brevoly.log");
  EXPECT_EQ(ProgramFile(exe, UserFolder::kCache, "Temp"), cache / "brevoly/Temp");
  WriteBytes(program / "brevoly.INI", "");
  EXPECT_EQ(ProgramFile(exe, UserFolder::kConfig, "brevoly.INI"), program / "brevoly.INI");

  // The log's folder is made when missing; nothing is made beside the program.
  EXPECT_EQ(DefaultLogPath(exe), state / "brevoly/brevoly.log");
  EXPECT_TRUE(std::filesystem::is_directory(state / "brevoly"));
  EXPECT_EQ(Tree(program.path()), (std::set<std::string>{"brevoly.INI"}));
  WriteBytes(program / "brevoly.log", "");
  EXPECT_EQ(DefaultLogPath(exe), program / "brevoly.log");

  // An XDG variable counts only when absolute; without it, the folder is under $HOME.
  env.Set("XDG_STATE_HOME", "relative/state");
  EXPECT_EQ(UserFolderPath(UserFolder::kState), home / ".local/state/brevoly");
  env.Set("XDG_CONFIG_HOME", "");
  EXPECT_EQ(UserFolderPath(UserFolder::kConfig), home / ".config/brevoly");
  EXPECT_EQ(UserFolderPath(UserFolder::kCache), cache / "brevoly");
}

}  // namespace
}  // namespace brevoly
