// SPDX-License-Identifier: MIT
// The standards reading's conversion: where its page and saved files land, the names it
// makes safe, a write that fails leaving nothing, and the default conversion and its work
// read ahead kept apart from it.

#include "convert/standard_conversion.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "common/names.h"
#include "convert/convert.h"
#include "convert/placement.h"
#include "convert/prepare.h"
#include "test_util.h"

namespace brevoly {
namespace {

using namespace testing_util;
using standard::Reading;
using standard::SavedFile;

SavedFile Named(std::string name) {
  SavedFile file;
  file.Name = std::move(name);
  return file;
}

Reading ReadingWith(std::string subject, std::vector<std::string> fileNames) {
  Reading reading;
  reading.Header.Subject = std::move(subject);
  reading.Header.HasSubject = !reading.Header.Subject.empty();
  standard::PageItem text;
  standard::Segment segment;
  segment.Text = "body text";
  text.Segments.push_back(segment);
  reading.Items.push_back(text);
  for (std::string& name : fileNames) {
    SavedFile file;
    file.Name = std::move(name);
    file.SetBytes("bytes of " + file.Name);
    reading.Files.push_back(std::move(file));
  }
  return reading;
}

ConvertOptions StandardOptions(bool subject = false) {
  ConvertOptions options;
  options.Standard = true;
  options.ModeSubject = subject;
  return options;
}

// Files may grow to `bytes` only while this stands; a write beyond fails (EFBIG) rather
// than end the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  struct rlimit saved_ {};
  void (*previous_)(int) = SIG_DFL;
};

TEST(StandardConversionTest, PagesAreNamedAndNumberedLikeTheDefault) {
  ScratchDir dir;
  WriteBytes(dir / "m.eml", "Subject: Re: a/b?\r\nFrom: x@example.jp\r\n\r\nhello\r\n");
  WriteBytes(dir / "nosubject.eml", "From: x@example.jp\r\n\r\nhello\r\n");
  struct Step {
    const char* name;
    std::string message;
    bool subject;
    std::string page;
  } steps[] = {
      {"file name", "m.eml", false, "m.htm"},
      {"file name again", "m.eml", false, "m(001).htm"},
      {"subject made safe", "m.eml", true, "Re： a／b？.htm"},
      {"no subject to use", "nosubject.eml", true, "nosubject.htm"},
  };
  for (const Step& step : steps) {
    const ConvertResult result = ConvertFile(dir / step.message, StandardOptions(step.subject));
    EXPECT_TRUE(result.Ok) << step.name;
    EXPECT_EQ(result.PagePath, dir / step.page) << step.name;
  }
  // No saved file, no folder; the page is UTF-8 and titled by the Subject.
  EXPECT_EQ(Tree(dir.path()),
            (std::set<std::string>{"m.eml", "nosubject.eml", "m.htm", "m(001).htm",
                                   "Re： a／b？.htm", "nosubject.htm"}));
  const std::string page = ReadBytes(dir / "m.htm");
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("<title>Re: a/b?</title>"), std::string::npos);
  EXPECT_NE(ReadBytes(dir / "nosubject.htm").find("<title>nosubject</title>"), std::string::npos);
}

TEST(StandardConversionTest, SubjectPageNamesFollowTheDefaultRules) {
  // On ASCII the Shift_JIS and the UTF-8 Subject are the same bytes: both names must agree.
  const std::string ascii[] = {
      "a/b\\c:d*e?f\"g<h>i|j,k#l%m;n", "tab\there\x01\x1f",  ".hidden", "..",
      std::string(300, 'x'),           std::string(120, '/')};
  for (const std::string& subject : ascii) {
    const std::string name = PageNameFromUtf8Subject(subject);
    EXPECT_EQ(name, PageNameFromSubject(subject)) << subject;
    EXPECT_LE(name.size(), 200u);
    EXPECT_EQ(name.find_first_of(std::string_view("/\x01\x1f\t", 4)), std::string::npos);
  }
  EXPECT_EQ(PageNameFromUtf8Subject("日本語の件名/続き"), "日本語の件名／続き");
}

TEST(StandardConversionTest, SavedFilesGoIntoTheFilesFolderAndThePageLinksThem) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "m.files");  // taken: the next name is used
  const ConvertResult result =
      WriteStandardOutputs(ReadingWith("", {"a b.txt", "写真.jpg"}), "m.eml", dir.path(), {});
  ASSERT_TRUE(result.Ok);
  EXPECT_EQ(result.PagePath, dir / "m(001).htm");
  EXPECT_EQ(Tree(dir.path()),
            (std::set<std::string>{"m.files/", "m(001).htm", "m(001).files/",
                                   "m(001).files/a b.txt", "m(001).files/写真.jpg"}));
  EXPECT_EQ(ReadBytes(dir / "m(001).files/写真.jpg"), "bytes of 写真.jpg");
  const std::string page = ReadBytes(result.PagePath);
  for (const std::string name : {"a b.txt", "写真.jpg"}) {
    const std::string href = "href=\"" + PercentEncodePath("m(001).files/" + name) + "\"";
    EXPECT_NE(page.find(href), std::string::npos) << href;
    EXPECT_TRUE(
        std::filesystem::exists(dir / PercentDecode(PercentEncodePath("m(001).files/" + name))));
  }
}

TEST(StandardConversionTest, SavedNamesAreMadeSafeAndUnique) {
  struct Case {
    std::vector<std::string> in, out;
  } cases[] = {
      {{"a/b", "", "..", ".profile", "ctl\x01\x7F"}, {"a_b", "file", "_..", "_.profile", "ctl__"}},
      {{"x.txt", "x.txt", "x(2).txt", "x.txt"}, {"x.txt", "x(2).txt", "x(2)(2).txt", "x(3).txt"}},
      {{"same", "same"}, {"same", "same(2)"}},
  };
  for (const Case& c : cases) {
    std::vector<SavedFile> files;
    for (const std::string& name : c.in) files.push_back(Named(name));
    MakeSavedNamesSafe(files);
    std::vector<std::string> names;
    for (const SavedFile& file : files) names.push_back(file.Name);
    EXPECT_EQ(names, c.out);
  }
  // A long name is cut to 200 bytes with its extension, and still numbered apart.
  std::vector<SavedFile> files;
  for (int k = 0; k < 3; ++k) files.push_back(Named(std::string(300, 'n') + ".pdf"));
  MakeSavedNamesSafe(files);
  std::set<std::string> distinct;
  for (const SavedFile& file : files) {
    EXPECT_LE(file.Name.size(), 200u);
    EXPECT_TRUE(file.Name.ends_with(".pdf")) << file.Name;
    distinct.insert(file.Name);
  }
  EXPECT_EQ(distinct.size(), 3u);
}

TEST(StandardConversionTest, AWriteThatFailsLeavesNothing) {
  ScratchDir dir;
  WriteBytes(dir / "old.txt", "stays");
  // A saved file beyond the limit: the conversion ends, its folder and files go.
  Reading bigFile = ReadingWith("", {"small.txt", "big.bin"});
  bigFile.Files[1].SetBytes(std::string(64 << 10, 'b'));
  // A text beyond the limit: the page is cut short and goes with the files.
  Reading bigPage = ReadingWith("", {"small.txt"});
  bigPage.Items[0].Segments[0].Text.assign(64 << 10, 't');
  struct Case {
    const char* name;
    const Reading& reading;
    ErrorKind kind;
  } cases[] = {{"saved file", bigFile, ErrorKind::kCannotWriteAttachment},
               {"page", bigPage, ErrorKind::kPageCutShort}};
  for (const Case& c : cases) {
    FileSizeLimit limit(16 << 10);
    try {
      WriteStandardOutputs(c.reading, "m.eml", dir.path(), {});
      ADD_FAILURE() << c.name << ": no error";
    } catch (const ConvertError& e) {
      EXPECT_EQ(e.Kind(), c.kind) << c.name;
      EXPECT_FALSE(e.SystemText().empty()) << c.name;
    }
    EXPECT_EQ(Tree(dir.path()), std::set<std::string>{"old.txt"}) << c.name;
  }
}

TEST(StandardConversionTest, MissingMessageFailsAndBytesConvertLikeTheFile) {
  ScratchDir dir;
  const ConvertResult missing = ConvertFile(dir / "none.eml", StandardOptions());
  EXPECT_FALSE(missing.Ok);
  ASSERT_TRUE(missing.Failure.has_value());
  EXPECT_EQ(missing.Failure->Kind(), ErrorKind::kNoSuchFile);
  EXPECT_TRUE(Tree(dir.path()).empty());

  // A ".txt" name is a body without header: its first line is text, not a field.
  const std::string text = "Subject: not a field\r\n\r\nbody\r\n";
  const ConvertResult fromBytes = ConvertBytes(text, "note.txt", dir.path(), StandardOptions(true));
  ASSERT_TRUE(fromBytes.Ok);
  EXPECT_EQ(fromBytes.PagePath, dir / "note.htm");
  const std::string page = ReadBytes(fromBytes.PagePath);
  EXPECT_NE(page.find("<title>note</title>"), std::string::npos);
  EXPECT_NE(page.find("<pre>Subject: not a field"), std::string::npos);
}

TEST(StandardConversionTest, DefaultConversionAndReadAheadStayApart) {
  ScratchDir dir;
  const std::string message = CopyFixture(dir.path(), "plain.eml");
  ConvertOptions standardOptions = StandardOptions();
  PreparedMessage prepared;

  // Work read ahead for the default page is not taken by a standards conversion, nor the
  // other way round: each page is the one its options ask for.
  ASSERT_TRUE(PrepareMessage(message, ConvertOptions(), prepared));
  const ConvertResult standardPage = ConvertFile(message, standardOptions, &prepared);
  ASSERT_TRUE(standardPage.Ok);
  EXPECT_NE(ReadBytes(standardPage.PagePath).find("charset=\"utf-8\""), std::string::npos);
  ASSERT_TRUE(PrepareMessage(message, standardOptions, prepared));
  const ConvertResult defaultPage = ConvertFile(message, ConvertOptions(), &prepared);
  ASSERT_TRUE(defaultPage.Ok);
  EXPECT_TRUE(prepared.Ready);  // not taken
  const std::string page = ReadBytes(defaultPage.PagePath);
  EXPECT_NE(page.find("charset=Shift_JIS"), std::string::npos);

  // The default page with Standard off is the one a conversion without it writes.
  ScratchDir other;
  const ConvertResult again = ConvertFile(CopyFixture(other.path(), "plain.eml"), ConvertOptions());
  EXPECT_EQ(ReadBytes(again.PagePath), page);
}

// A page read ahead is built for the name the page takes when it is free; where that name
// is taken, the page is built again for the numbered name and links to its own folder.
TEST(StandardConversionTest, APageReadAheadFollowsTheNameItTakes) {
  ScratchDir dir, twin;
  const std::string message = CopyFixture(dir.path(), "attach.eml");
  const ConvertResult first = ConvertFile(message, StandardOptions());
  ASSERT_TRUE(first.Ok);
  PreparedMessage prepared;
  ASSERT_TRUE(PrepareMessage(message, StandardOptions(), prepared));
  EXPECT_EQ(prepared.PageName, "attach");
  const ConvertResult second = ConvertFile(message, StandardOptions(), &prepared);
  ASSERT_TRUE(second.Ok);
  EXPECT_FALSE(prepared.Ready);  // taken
  EXPECT_EQ(second.PagePath, dir / "attach(001).htm");
  const std::string page = ReadBytes(second.PagePath);
  EXPECT_NE(page.find("href=\"attach%28001%29.files/hello.txt\""), std::string::npos) << page;
  EXPECT_EQ(page.find("href=\"attach.files/"), std::string::npos);

  // Where the name is free, the page built ahead is the page a conversion writes.
  const std::string copy = CopyFixture(twin.path(), "attach.eml");
  ASSERT_TRUE(PrepareMessage(copy, StandardOptions(), prepared));
  const std::string ahead = prepared.PageText;
  const ConvertResult fresh = ConvertFile(copy, StandardOptions(), &prepared);
  ASSERT_TRUE(fresh.Ok);
  EXPECT_EQ(ReadBytes(fresh.PagePath), ahead);
  EXPECT_EQ(ReadBytes(fresh.PagePath), ReadBytes(first.PagePath));
}

}  // namespace
}  // namespace brevoly
