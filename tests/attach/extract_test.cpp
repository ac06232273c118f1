// SPDX-License-Identifier: MIT
#include "attach/extract.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "../common/temp_folder.h"
#include "common/error.h"
#include "common/fileio.h"
#include "decode/transfer.h"
#include "uu_test_util.h"

namespace brevoly {
namespace {

using testing::ByteRamp;
using testing::TempFolder;
using testing::UUEncodeLines;

// A lines list as the conversion hands it over: the message text split into lines, then
// an empty line and ".".
LinesList Lines(const std::vector<std::string>& lines, const std::string& eol = "\r\n") {
  std::string text;
  for (const auto& l : lines) text += l + eol;
  LinesList list = LinesList::Split(text);
  list.PushBack("");
  list.PushBack(".");
  return list;
}

// Base64 text of `bytes` cut into lines of `width` characters.
std::vector<std::string> Base64Lines(const std::string& bytes, std::size_t width) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    text += kAlphabet[v >> 18];
    text += kAlphabet[(v >> 12) & 63];
    text += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size(); at += width) lines.push_back(text.substr(at, width));
  return lines;
}

// What a base64 part of these lines decodes to: each chunk (lines up to the first line end
// past 512 characters) decoded on its own, as a whole-text decoder would.
std::string DecodedAsChunks(const std::vector<std::string>& lines) {
  std::string expected;
  std::string chunk;
  for (const auto& l : lines) {
    chunk += l;
    if (chunk.size() > 512) DecodeBase64Append(chunk, expected), chunk.clear();
  }
  if (!chunk.empty()) DecodeBase64Append(chunk, expected);
  return expected;
}

std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class ExtractTest : public ::testing::Test {
 protected:
  // Extracts an entry of `kind` whose part starts at line 0 of `lines`.
  std::string Extract(const std::string& name, AttachKind kind, const LinesList& lines,
                      std::size_t startLine = 0) {
    return ExtractAttachment(AttachEntry{name, startLine, kind}, dir.slash(), lines, uu);
  }

  TempFolder dir;
  TUUCode uu;
};

const std::vector<std::string> kHead = {"Content-Type: application/octet-stream",
                                        "Content-Transfer-Encoding: base64", ""};

TEST_F(ExtractTest, Base64PartsEndWhereTheRulesSay) {
  const std::string data = ByteRamp(2000);
  const auto b64 = Base64Lines(data, 76);
  const auto cat = Base64Lines("Cat", 76);  // "Q2F0"
  struct Row {
    const char* why;
    std::vector<std::string> lines;
    std::string out;
  } const rows[] = {
      {"boundary right after the data", Concat({kHead, b64, {"--b--", "after"}}), data},
      {"empty line, then the boundary", Concat({kHead, b64, {"", "--b--", "Q2F0"}}), data},
      {"single part running to the closing dot", Concat({kHead, b64}), data},
      {"empty lines inside the part", Concat({kHead, cat, {"", "", "Q2F0", "", "Q2F0"}}),
       "CatCatCat"},
      {"an empty line before a lone dot ends the part", Concat({kHead, {"Q2F0", "", ".", "Q2F0"}}),
       "Cat"},
      {"a dot without an empty line before it is data", Concat({kHead, {"Q2F0", ".", "Q2F0"}}),
       "Cat" + std::string("\xB9\x0D\x85\xD0\x00\x00", 6)},
      {"lines of any length", Concat({kHead, Base64Lines(data, 4000)}), data},
      {"nothing but the header", kHead, ""},
  };
  for (const Row& row : rows) {
    TempFolder fresh;
    const std::string path =
        ExtractAttachment(AttachEntry{"a.bin", 0, akBase64}, fresh.slash(), Lines(row.lines), uu);
    EXPECT_EQ(path, fresh / "a.bin") << row.why;
    EXPECT_EQ(fresh.Read("a.bin"), row.out) << row.why;
  }
}

TEST_F(ExtractTest, Base64ChunksEndAtTheFirstLineEndPast512Characters) {
  // Lines of 75 characters: a chunk closes after 7 lines (525 characters), so its last
  // group is short and counts three bytes completed with zeros, as a whole-text decoder
  // would do with each chunk on its own.
  const auto lines = Base64Lines(ByteRamp(3000, 9), 75);
  const std::string expected = DecodedAsChunks(lines);

  EXPECT_EQ(Extract("a.bin", akBase64, Lines(Concat({kHead, lines}))), dir / "a.bin");
  EXPECT_EQ(dir.Read("a.bin"), expected);
  EXPECT_NE(expected.size(), 3000u);  // the chunking shows
}

// The lines of a chunk are gathered and decoded together, and a line too long to gather is
// decoded where it stands with what was gathered before it: lines of any length (a
// multiple of four or not, past the gathering limit or not, with padding and bytes outside
// the alphabet) give the bytes of decoding each chunk's joined text on its own.
TEST_F(ExtractTest, Base64LinesOfAnyLengthDecodeAsTheirChunks) {
  const std::string text = Base64Lines(ByteRamp(60000, 4), 80000)[0];
  const std::size_t lengths[][6] = {
      {75, 75, 5000, 3, 75, 9000},    // long lines after a few gathered characters
      {1, 4097, 2, 4093, 4096, 7},    // around the gathering limit
      {9000, 1, 1, 1, 600, 30000},    // long lines first, short ones between
      {510, 3, 4094, 4095, 1, 513},  // chunks closed by lines of every size
  };
  for (const auto& row : lengths) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t n : row) {
      std::string line = text.substr(at % 20000, n);
      if (n > 100) line[n / 2] = '=', line[n / 3] = '!';  // the general rule within a line
      lines.push_back(line);
      at += n;
    }
    const std::string expected = DecodedAsChunks(lines);
    TempFolder fresh;
    ASSERT_EQ(ExtractAttachment(AttachEntry{"a.bin", 0, akBase64}, fresh.slash(),
                                Lines(Concat({kHead, lines})), uu),
              fresh / "a.bin");
    EXPECT_TRUE(fresh.Read("a.bin") == expected) << row[0] << " " << row[1] << " " << row[2];
  }
}

TEST_F(ExtractTest, TextKindsDropEmptyLinesAndKeepCommentEnds) {
  const std::vector<std::string> head = {"Content-Type: text/html", ""};
  struct Row {
    const char* why;
    AttachKind kind;
    std::vector<std::string> lines;
    std::string out;
  } const rows[] = {
      {"empty lines are not written", akAsIs, Concat({head, {"a", "", "", "b", "", "--b--", "x"}}),
       "a\r\nb\r\n"},
      {"a boundary ends the part", akAsIs, Concat({head, {"a", "--b", "x"}}), "a\r\n"},
      {"-->, also after an empty line", akHtmlText,
       Concat({head, {"<!--", "x", "", "-->", "-->x", "--b"}}), "<!--\r\nx\r\n-->\r\n"},
      {"a part that no boundary closes ends before the closing dot", akAsIs,
       Concat({head, {"(This file must be converted with BinHex 4.0)", ".", ":abc"}}),
       "(This file must be converted with BinHex 4.0)\r\n.\r\n:abc\r\n"},
  };
  for (const Row& row : rows) {
    TempFolder fresh;
    const std::string path =
        ExtractAttachment(AttachEntry{"t.txt", 0, row.kind}, fresh.slash(), Lines(row.lines), uu);
    EXPECT_EQ(path, fresh / "t.txt") << row.why;
    EXPECT_EQ(fresh.Read("t.txt"), row.out) << row.why;
  }
}

TEST_F(ExtractTest, HtmlTextIsNumberedAndDecoded) {
  const LinesList lines =
      Lines({"Content-Type: text/html", "Content-Transfer-Encoding: quoted-printable", "",
             "<P>caf=E9 =", "ok</P>", "--b--"});
  EXPECT_EQ(Extract("(HTML TEXT)", akHtmlText, lines), dir / "BindFile.htm");
  EXPECT_EQ(Extract("(HTML TEXT)", akHtmlText, lines), dir / "1BindFile.htm");
  EXPECT_EQ(Extract("(HTML TEXT)", akAsIs, lines), dir / "2BindFile.htm");
  EXPECT_EQ(dir.Read("BindFile.htm"), "<P>caf\xE9 ok</P>\r\n");
  EXPECT_EQ(dir.Read("2BindFile.htm"), "<P>caf\xE9 ok</P>\r\n");
  // Only that exact name is decoded.
  EXPECT_EQ(Extract("page.htm", akHtmlText, lines), dir / "page.htm");
  EXPECT_EQ(dir.Read("page.htm"), "<P>caf=E9 =\r\nok</P>\r\n");
}

// A quoted-printable page is decoded a piece at a time: pieces end at line ends, so a soft
// line break or a line ending in "=" at the end of a piece, and a NUL byte (which ends the
// text) in a later piece, must give the bytes of decoding the page's whole text at once.
TEST_F(ExtractTest, LongHtmlTextDecodesAsOneText) {
  std::vector<std::string> body;
  std::string text;  // the part's text as the file would hold it undecoded
  for (int i = 0; text.size() < 700 * 1024; ++i) {
    std::string line = std::string(static_cast<std::size_t>(i % 97), 'a' + i % 26);
    line += i % 3 == 0 ? "=" : i % 3 == 1 ? "=3D=E9=" : "caf=C3=A9 =4";
    body.push_back(line);
    text += line + "\r\n";
  }
  struct Row {
    const char* why;
    std::size_t nulAt;  // line that gets a NUL in its middle (none: past the end)
  } const rows[] = {{"no NUL", body.size()}, {"a NUL in a later piece", body.size() / 2}};
  for (const Row& row : rows) {
    std::vector<std::string> lines = body;
    std::string whole = text;
    if (row.nulAt < lines.size()) {
      std::string& line = lines[row.nulAt];
      line.insert(line.size() / 2, 1, '\0');
      whole.clear();
      for (const std::string& l : lines) whole += l + "\r\n";
    }
    TempFolder fresh;
    // Split text ends at a NUL byte: the lines from the one holding it on are appended.
    const std::size_t split = std::min(row.nulAt, lines.size());
    std::string head = "Content-Type: text/html\r\n\r\n";
    for (std::size_t i = 0; i < split; ++i) head += lines[i] + "\r\n";
    LinesList list = LinesList::Split(head);
    for (std::size_t i = split; i < lines.size(); ++i) list.PushBack(lines[i]);
    for (const char* line : {"--b--", "", "."}) list.PushBack(line);
    ASSERT_EQ(ExtractAttachment(AttachEntry{"(HTML TEXT)", 0, akHtmlText}, fresh.slash(), list, uu),
              fresh / "BindFile.htm")
        << row.why;
    const std::string expected = DecodeQuotedPrintable(whole);
    EXPECT_GT(expected.size(), 300u * 1024) << row.why;
    EXPECT_TRUE(fresh.Read("BindFile.htm") == expected) << row.why;
  }
}

TEST_F(ExtractTest, TakenNamesAreLeftAloneAndNumbered) {
  const LinesList lines = Lines(Concat({kHead, {"Q2F0"}}));
  dir.Write("a.bin", "old");
  ASSERT_TRUE(MakeFolders(dir / "1a.bin"));  // a folder counts as taken
  EXPECT_EQ(Extract("a.bin", akBase64, lines), dir / "2a.bin");
  EXPECT_EQ(dir.Read("a.bin"), "old");
  EXPECT_EQ(dir.Read("2a.bin"), "Cat");
  EXPECT_EQ(Extract("a.bin", akBase64, lines), dir / "3a.bin");

  for (int n = 4; n <= 999; ++n) dir.Write(std::to_string(n) + "a.bin", "");
  EXPECT_EQ(Extract("a.bin", akBase64, lines), "");
  EXPECT_FALSE(PathExists(dir / "1000a.bin"));
  EXPECT_EQ(dir.Read("999a.bin"), "");
}

// An entry without a name writes no file; a file that cannot be created (here: its folder
// is missing) is an error naming the file and the cause, never a silent gap.
TEST_F(ExtractTest, NothingIsWrittenWithoutANameAndAFileThatCannotBeCreatedIsAnError) {
  const LinesList lines = Lines(Concat({kHead, {"Q2F0"}}));
  EXPECT_EQ(Extract("", akBase64, lines), "");
  EXPECT_EQ(Extract("", akUUEncode, lines), "");
  EXPECT_EQ(dir.Listing(), "");
  try {
    ExtractAttachment(AttachEntry{"a.bin", 0, akBase64}, dir / "missing/", lines, uu);
    ADD_FAILURE() << "no error";
  } catch (const ConvertError& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::kCannotWriteAttachment);
    EXPECT_EQ(e.Path(), dir / "missing/a.bin");
    EXPECT_EQ(e.SystemText(), "No such file or directory");
  }
  EXPECT_EQ(dir.Listing(), "");
}

// Lowers the largest file size this process may write, so that writes past it fail.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lower = old_;
    lower.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_signal_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  void (*old_signal_)(int) = nullptr;
  bool ok_ = false;
};

// A part that cannot be written whole leaves no file and ends the conversion with the file
// and the system's reason.
TEST_F(ExtractTest, WriteFailuresLeaveNoFile) {
  const std::string bytes = ByteRamp(20000);
  std::vector<std::string> uuLines = {"begin 644 a.bin"};
  for (auto& l : UUEncodeLines(bytes)) uuLines.push_back(l);
  uuLines.push_back("`");
  std::vector<std::string> text(300, "a line of text that goes on for a while");
  struct Row {
    const char* why;
    AttachKind kind;
    std::vector<std::string> lines;
    rlim_t limit;
    const char* failed;  // the file the error is about
  } const rows[] = {
      {"base64", akBase64, Concat({kHead, Base64Lines(bytes, 76)}), 8192, "a.bin"},
      {"uuencoded lines", akUUEncode, Concat({kHead, uuLines}), 8192, "a.bin"},
      // The lines (about 27 KB) fit, the decoded bytes (20000) do not.
      {"uudecoded bytes", akUUEncode, Concat({kHead, uuLines}), 19000, "a.bin"},
      // The copy of the lines into the temporary file fails.
      {"uuencoded lines without a begin line", akUUEncode,
       Concat({kHead, std::vector<std::string>(uuLines.begin() + 1, uuLines.end())}), 8192,
       "tmppm1.txt"},
      {"text", akAsIs, Concat({kHead, text}), 8192, "a.bin"},
  };
  for (const Row& row : rows) {
    TempFolder fresh;
    const LinesList lines = Lines(row.lines);
    try {
      FileSizeLimit limit(row.limit);
      ASSERT_TRUE(limit.ok());
      ExtractAttachment(AttachEntry{"a.bin", 0, row.kind}, fresh.slash(), lines, uu);
      ADD_FAILURE() << row.why << ": no error";
    } catch (const ConvertError& e) {
      EXPECT_EQ(e.Kind(), ErrorKind::kCannotWriteAttachment) << row.why;
      EXPECT_EQ(e.Path(), fresh / row.failed) << row.why;
      EXPECT_EQ(e.SystemText(), "File too large") << row.why;
      EXPECT_EQ(std::string(e.what()),
                fresh / row.failed + ": cannot write the attachment: File too large")
          << row.why;
    }
    EXPECT_EQ(fresh.Listing(), "") << row.why;
  }
}

// Many parts of one name: each search for a free number goes on from where the last one
// for that name stopped, so the existence tests grow with the parts, not with their square,
// and the names are the ones a search from the start gives: the name, then 1..999 in front
// (passing over numbers taken before), then no file.
TEST_F(ExtractTest, ManyPartsOfOneNameCostFewExistenceTestsEach) {
  const LinesList lines = Lines(Concat({kHead, {"Q2F0"}}));
  constexpr int kParts = 2000;
  struct Row {
    const char* why;
    std::vector<std::string> takenBefore;  // folders, so that they count as any entry
  } const rows[] = {
      {"nothing taken", {}},
      {"some numbers taken", {"a.bin", "3a.bin", "500a.bin", "999a.bin"}},
      {"the first numbers taken", {"a.bin", "1a.bin", "2a.bin"}},
  };
  for (const Row& row : rows) {
    TempFolder fresh;
    for (const std::string& name : row.takenBefore) ASSERT_TRUE(MakeFolders(fresh / name));
    std::vector<std::string> expected;
    for (int n = 0; n <= 999; ++n) {
      const std::string name = (n == 0 ? "" : std::to_string(n)) + "a.bin";
      if (std::find(row.takenBefore.begin(), row.takenBefore.end(), name) ==
          row.takenBefore.end()) {
        expected.push_back(fresh / name);
      }
    }
    expected.resize(kParts);  // the rest find no free name and write nothing

    long tests = 0;
    AttachmentNames names([&tests](const std::string& path) {
      ++tests;
      return PathExists(path);
    });
    std::vector<std::string> written;
    for (int i = 0; i < kParts; ++i) {
      written.push_back(
          ExtractAttachment(AttachEntry{"a.bin", 0, akBase64}, fresh.slash(), lines, uu, &names));
    }
    EXPECT_EQ(written, expected) << row.why;
    EXPECT_LT(tests, 5 * kParts) << row.why;
  }
}

// A part that could not be written leaves its number free for the next part of that name.
TEST_F(ExtractTest, ANumberLeftFreeByAFailedWriteIsGivenAgain) {
  const std::string bytes = ByteRamp(20000);
  const LinesList big = Lines(Concat({kHead, Base64Lines(bytes, 76)}));
  const LinesList small = Lines(Concat({kHead, {"Q2F0"}}));
  AttachmentNames names;
  const AttachEntry entry{"a.bin", 0, akBase64};
  EXPECT_EQ(ExtractAttachment(entry, dir.slash(), small, uu, &names), dir / "a.bin");
  {
    FileSizeLimit limit(8192);
    ASSERT_TRUE(limit.ok());
    EXPECT_THROW(ExtractAttachment(entry, dir.slash(), big, uu, &names), ConvertError);
  }
  EXPECT_EQ(ExtractAttachment(entry, dir.slash(), small, uu, &names), dir / "1a.bin");
  EXPECT_EQ(ExtractAttachment(entry, dir.slash(), small, uu, &names), dir / "2a.bin");
  EXPECT_EQ(dir.Listing(), "1a.bin|2a.bin|a.bin");
}

// The name rule itself (common/names, DiskNameFromMessage) has its table in names_test; these
// rows show that extraction writes under the name the rule gives, and numbers "." and "..".
TEST_F(ExtractTest, HostileNamesLandInsideTheFolder) {
  std::string longName;  // 400 bytes of Shift_JIS: 198 times "あ" and ".txt"
  for (int i = 0; i < 198; ++i) longName += "\x82\xA0";
  longName += ".txt";
  std::string longDisk;
  for (int i = 0; i < 65; ++i) longDisk += "\xE3\x81\x82";
  longDisk += ".txt";

  struct Row {
    const char* why;
    std::string name;
    std::string disk;
  } const rows[] = {
      {"climbing", "../../x", "..\xEF\xBC\x8F..\xEF\xBC\x8Fx"},
      {"absolute", "/etc/passwd",
       "\xEF\xBC\x8F"
       "etc\xEF\xBC\x8Fpasswd"},
      {"long Japanese name", longName, longDisk},
      {"the folder itself", ".", "1."},
      {"its parent", "..", "1.."},
  };
  const LinesList lines = Lines(Concat({kHead, {"Q2F0"}}));
  for (const Row& row : rows) {
    TempFolder root;
    ASSERT_TRUE(MakeFolders(root / "a/msg"));
    const std::string folder = root / "a/msg/";
    const std::string path =
        ExtractAttachment(AttachEntry{row.name, 0, akBase64}, folder, lines, uu);
    EXPECT_EQ(path, folder + row.disk) << row.why;
    EXPECT_EQ(root.Read("a/msg/" + row.disk), "Cat") << row.why;
    EXPECT_EQ(root.Listing(), "a") << row.why;
    EXPECT_EQ(root.Listing("a"), "msg") << row.why;
  }
}

TEST_F(ExtractTest, UUEncodedPartsDecodeThroughATemporaryFile) {
  const std::string bytes = ByteRamp(1000, 1);
  const auto data = UUEncodeLines(bytes);
  const std::vector<std::string> head = {"Content-Type: application/octet-stream", ""};
  struct Row {
    const char* why;
    std::vector<std::string> lines;
    std::string out;
    mode_t writeBits;
  } const rows[] = {
      {"usual block", Concat({head, {"begin 644 a.bin"}, data, {"`", "end", "--b--"}}), bytes,
       0200},
      {"text before the begin line, empty lines within",
       Concat({head, {"Here it is:", "", "begin 644 a.bin"}, data, {"", "`", "end", ""}}), bytes,
       0200},
      {"mode 444 leaves the file read-only",
       Concat({head, {"begin 444 a.bin"}, data, {"`", "end"}}), bytes, 0},
      {"no grave accent line: a line of one blank ends the data",
       Concat({head, {"begin 644 a.bin", "#0V%T", " ", "--b", "more text"}}), "Cat", 0200},
      {"no grave accent line: the rest of the message is data",
       Concat({head, {"begin 644 a.bin", "#0V%T", "--b"}}),
       "Cat" + std::string("\x34\x20", 2) + std::string(11 + 14, '\0'), 0200},
  };
  for (const Row& row : rows) {
    for (const std::string eol : {"\r\n", "\n"}) {
      TempFolder fresh;
      const std::string path = ExtractAttachment(AttachEntry{"a.bin", 0, akUUEncode}, fresh.slash(),
                                                 Lines(row.lines, eol), uu);
      EXPECT_EQ(path, fresh / "a.bin") << row.why;
      EXPECT_EQ(fresh.Read("a.bin"), row.out) << row.why;
      EXPECT_EQ(fresh.Mode("a.bin") & 0222, row.writeBits) << row.why;
      EXPECT_EQ(fresh.Listing(), "a.bin") << row.why;  // the temporary file is gone
    }
  }
}

// The error passes through once the file and the temporary copy of the lines are removed;
// a file that stood under the first temporary name stays.
TEST_F(ExtractTest, UUErrorsLeaveNeitherTheCopiedLinesNorTheFile) {
  struct Row {
    const char* why;
    std::vector<std::string> lines;
  } const rows[] = {
      {"no begin line", {"", "#0V%T", "`", "end", "--b"}},
      {"a line with a leading blank before it", {"", " see below", "begin 644 a", "#0V%T", "`"}},
  };
  for (const Row& row : rows) {
    for (const std::string eol : {"\r\n", "\n"}) {
      TempFolder fresh;
      fresh.Write("tmppm1.txt", "taken");
      try {
        ExtractAttachment(AttachEntry{"a.bin", 0, akUUEncode}, fresh.slash(), Lines(row.lines, eol),
                          uu);
        ADD_FAILURE() << row.why << ": no error";
      } catch (const EUUError& e) {
        EXPECT_STREQ(e.what(), "No begin line") << row.why;
      }
      EXPECT_EQ(fresh.Read("tmppm1.txt"), "taken") << row.why;
      EXPECT_EQ(fresh.Listing(), "tmppm1.txt") << row.why;
    }
  }
}

TEST_F(ExtractTest, UUPartsStayEncodedWithoutAFreeTemporaryName) {
  for (int n = 1; n <= 9999; ++n) dir.Write("tmppm" + std::to_string(n) + ".txt", "");
  const LinesList lines = Lines({"", "Here:", "begin 644 a.bin", "#0V%T", "", "`", "end", ""});
  EXPECT_EQ(Extract("a.bin", akUUEncode, lines), "");
  EXPECT_EQ(dir.Read("a.bin"), "Here:\r\nbegin 644 a.bin\r\n#0V%T\r\n`\r\nend\r\n");
  EXPECT_EQ(dir.Read("tmppm1.txt"), "");
}

TEST_F(ExtractTest, AnEmptyUUPartLeavesNoFile) {
  try {
    // A header block that never ends leaves the part no lines.
    Extract("a.bin", akUUEncode, LinesList::Split("Content-Type: x\r\n"));
    ADD_FAILURE() << "no error";
  } catch (const EUUError& e) {
    EXPECT_STREQ(e.what(), "Empty source stream");
  }
  EXPECT_EQ(dir.Listing(), "");
}

TEST_F(ExtractTest, UUProgressReachesTheCallbacks) {
  const auto data = UUEncodeLines(ByteRamp(450));
  int idles = 0;
  std::vector<int> percents;
  uu.OnDecode = [&](TUUCode&, int p) { percents.push_back(p); };
  uu.OnIdle = [&] { ++idles; };
  EXPECT_EQ(
      Extract("a.bin", akUUEncode, Lines(Concat({{"", "begin 644 a.bin"}, data, {"`", "end"}}))),
      dir / "a.bin");
  EXPECT_EQ(idles, 10);
  ASSERT_EQ(percents.size(), 10u);
  EXPECT_LT(percents.front(), percents.back());
  EXPECT_LE(percents.back(), 100);
}

TEST(FreeTempNameTest, FirstFreeNumber) {
  TempFolder dir;
  EXPECT_EQ(FreeTempName(dir.slash(), ".txt"), dir / "tmppm1.txt");
  dir.Write("tmppm1.txt", "");
  ASSERT_TRUE(MakeFolders(dir / "tmppm2.txt"));
  dir.Write("tmppm4.txt", "");
  EXPECT_EQ(FreeTempName(dir.slash(), ".txt"), dir / "tmppm3.txt");
  EXPECT_EQ(FreeTempName(dir.slash(), ".dat"), dir / "tmppm1.dat");
  for (int n = 1; n <= 9999; ++n) dir.Write("tmppm" + std::to_string(n) + ".x", "");
  EXPECT_EQ(FreeTempName(dir.slash(), ".x"), "");
}

}  // namespace
}  // namespace brevoly
