// SPDX-License-Identifier: MIT
// Converting an archive over messages made in memory: names by date and by Subject, the
// index pages and their split, the links between pages, updates (new, changed and gone
// messages; unchanged files keep their bytes and times), prune, failures and stops.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../common/temp_folder.h"
#include "archive/archive_internal.h"
#include "archive/files.h"
#include "archive/source.h"
#include "common/error.h"
#include "common/fileio.h"
#include "standard/page.h"

namespace brevoly::archive {
namespace {

using testing::TempFolder;

// "#n" for the message at 0-based `at`.
std::string PlaceOf(std::size_t at) {
  std::string place = "#";
  place += std::to_string(at + 1);
  return place;
}

// An archive in memory: each element a message, or none for one that cannot be read.
class VectorSource : public MessageSource {
 public:
  VectorSource(const std::vector<std::optional<std::string>>& messages, SourceErrorHandler onError)
      : messages_(messages), onError_(std::move(onError)) {}
  bool Next(SourceMessage& message) override {
    while (at_ < messages_.size() && !messages_[at_]) {
      onError_(PlaceOf(at_), "cut short");
      ++at_;
    }
    if (at_ >= messages_.size()) return false;
    message.Bytes = *messages_[at_];
    message.Place = PlaceOf(at_);
    message.Position = position_++;
    ++at_;
    return true;
  }

 private:
  const std::vector<std::optional<std::string>>& messages_;
  SourceErrorHandler onError_;
  std::size_t at_ = 0;
  std::uint64_t position_ = 0;
};

std::string Mail(const std::string& id, const std::string& date, const std::string& subject,
                 const std::string& body = "body", const std::string& extra = "") {
  std::string m;
  if (!id.empty()) m += "Message-ID: <" + id + ">\n";
  m += "Date: " + date + "\nSubject: " + subject + "\nFrom: Sender <s@example.jp>\n" + extra +
       "\n" + body + "\n";
  return m;
}

std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

std::string Day(int day) { return std::to_string(day) + " Mar 2024 10:00:00 +0900"; }

struct RunOutcome {
  ArchiveResult Result;
  std::vector<MessageReport> Reports;
  std::map<std::string, std::string> NameOf;  // place -> page file name
};

class ArchiveTest : public ::testing::Test {
 protected:
  RunOutcome Convert(const ArchiveOptions& given = {}) {
    RunOutcome run;
    ArchiveOptions options = given;
    options.OnMessage = [&run, &given](const MessageReport& r) {
      run.Reports.push_back(r);
      if (r.Ok) run.NameOf[r.Place] = std::filesystem::path(r.PagePath).filename().string();
      if (given.OnMessage) given.OnMessage(r);
    };
    run.Result = ConvertMessages(
        [this](SourceErrorHandler onError) {
          return std::make_unique<VectorSource>(messages_, std::move(onError));
        },
        out(), options);
    return run;
  }
  std::string out() const { return dir_ / "out.html"; }
  std::string Page(const std::string& name) const { return dir_.Read("out.html/" + name); }
  bool Exists(const std::string& name) const { return PathExists(out() + "/" + name); }

  // Every file under the output folder made old, so that a rewrite shows in its time.
  void AgeAll() {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out())) {
      const struct utimbuf old = {1000000000, 1000000000};
      ::utime(entry.path().c_str(), &old);
    }
  }
  bool Rewritten(const std::string& name) const {
    struct stat st {};
    ::lstat((out() + "/" + name).c_str(), &st);
    return st.st_mtime != 1000000000;
  }

  TempFolder dir_;
  std::vector<std::optional<std::string>> messages_;
};

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(ArchiveTest, NamesFollowDatesWithTiesByPosition) {
  messages_ = {Mail("c@x", Day(3), "third"), Mail("a@x", Day(1), "first"),
               Mail("t2@x", Day(2), "tie, earlier place"), Mail("t3@x", Day(2), "tie, later place"),
               Mail("", "no date at all", "undated")};
  const RunOutcome run = Convert();
  EXPECT_EQ(run.Result.Messages, 5u);
  EXPECT_EQ(run.Result.Converted, 5u);
  EXPECT_EQ(run.Result.Failed, 0u);
  // Reports come in archive order.
  ASSERT_EQ(run.Reports.size(), 5u);
  for (std::size_t i = 0; i < run.Reports.size(); ++i) {
    EXPECT_EQ(run.Reports[i].Place, PlaceOf(i));
  }
  EXPECT_EQ(run.NameOf.at("#5"), "00001.htm");  // an unknown date counts as the earliest
  EXPECT_EQ(run.NameOf.at("#2"), "00002.htm");
  EXPECT_EQ(run.NameOf.at("#3"), "00003.htm");
  EXPECT_EQ(run.NameOf.at("#4"), "00004.htm");
  EXPECT_EQ(run.NameOf.at("#1"), "00005.htm");
  EXPECT_NE(Page("00002.htm").find("<title>first</title>"), std::string::npos);
  EXPECT_TRUE(Exists(kStateFileName));
}

TEST_F(ArchiveTest, SubjectNamesAreMadeSafeAndUnique) {
  messages_ = {Mail("1@x", Day(1), "会議/予定"), Mail("2@x", Day(2), "会議/予定"),
               Mail("3@x", Day(3), ""), Mail("4@x", Day(4), "index"),
               Mail("5@x", Day(5), ".hidden")};
  dir_.Write("out.html", "");
  std::filesystem::remove(out());
  std::filesystem::create_directory(out());
  dir_.Write("out.html/taken.htm", "not ours");
  messages_.push_back(Mail("6@x", Day(6), "taken"));
  ArchiveOptions options;
  options.ModeSubject = true;
  const RunOutcome run = Convert(options);
  EXPECT_EQ(run.NameOf.at("#1"), "会議／予定.htm");
  EXPECT_EQ(run.NameOf.at("#2"), "会議／予定(001).htm");
  EXPECT_EQ(run.NameOf.at("#3"), "00001.htm");       // no Subject: numbered
  EXPECT_EQ(run.NameOf.at("#4"), "index(001).htm");  // never an index page's name
  EXPECT_EQ(run.NameOf.at("#5"), "_.hidden.htm");
  EXPECT_EQ(run.NameOf.at("#6"), "taken(001).htm");
  EXPECT_EQ(dir_.Read("out.html/taken.htm"), "not ours");
}

TEST_F(ArchiveTest, AMessagePageListsItsFilesWithTheirSizes) {
  // "hello, world" (12 bytes) and 1,000 bytes of "x", base64.
  const auto part = [](const std::string& name, const std::string& base64) {
    return "--b\nContent-Type: application/octet-stream; name=\"" + name +
           "\"\nContent-Transfer-Encoding: base64\n\n" + base64 + "\n";
  };
  std::string body = "--b\nContent-Type: text/plain\n\ntext\n" +
                     part("small.bin", "aGVsbG8sIHdvcmxk") +
                     part("large.bin", Repeat("eHh4", 333) + "eA==");
  body += "--b--";
  messages_ = {Mail("a@x", Day(1), "files", body,
                    "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n"),
               Mail("b@x", Day(2), "second")};
  const RunOutcome run = Convert();
  ASSERT_EQ(run.Result.Failed, 0u);
  std::string name;
  for (const auto& [place, page] : run.NameOf) {
    if (Page(page).find("small.bin") != std::string::npos) name = page;
  }
  ASSERT_FALSE(name.empty());
  const std::string stem = name.substr(0, name.size() - 4);
  EXPECT_EQ(dir_.Read("out.html/" + stem + ".files/small.bin"), "hello, world");
  EXPECT_EQ(dir_.Read("out.html/" + stem + ".files/large.bin").size(), 1000u);
  const std::string page = Page(name);
  EXPECT_NE(page.find("(12 バイト)"), std::string::npos);
  EXPECT_NE(page.find("(1,000 バイト)"), std::string::npos);
}

TEST_F(ArchiveTest, PagesLinkToTheirNeighboursByDateAndToTheIndex) {
  messages_ = {Mail("b@x", Day(2), "two"), Mail("a@x", Day(1), "one"),
               Mail("c@x", Day(3), "three")};
  Convert();
  const std::string first = Page("00001.htm"), middle = Page("00002.htm"), last = Page("00003.htm");
  EXPECT_NE(middle.find("<a href=\"00001.htm\">前のメール</a>"), std::string::npos);
  EXPECT_NE(middle.find("<a href=\"00003.htm\">次のメール</a>"), std::string::npos);
  EXPECT_NE(middle.find("<a href=\"index.htm\">一覧</a>"), std::string::npos);
  EXPECT_EQ(first.find("前のメール"), std::string::npos);
  EXPECT_EQ(last.find("次のメール"), std::string::npos);
  // The page is the standards page with navigation: its head, its policy, no script.
  EXPECT_NE(middle.find("Content-Security-Policy"), std::string::npos);
  EXPECT_EQ(middle.find("<script"), std::string::npos);
}

TEST_F(ArchiveTest, IndexPagesSplitAtAThousandRowsAndLinkToEachOther) {
  for (int i = 0; i < 1001; ++i) {
    const std::string id = std::string("m").append(std::to_string(i)).append("@x");
    const std::string reply = i == 0 ? "" : "In-Reply-To: <m0@x>\n";
    const std::string from = "From: " + std::string(i % 2 ? "Odd <odd@x>" : "Even <even@x>") + "\n";
    messages_.push_back("Message-ID: <" + id + ">\nDate: " + std::to_string(1 + i % 28) +
                        " Jan 2020 00:00:" + std::to_string(10 + i % 50) + " +0000\nSubject: s" +
                        std::to_string(i) + "\n" + from + reply + "\nbody\n");
  }
  ArchiveOptions options;
  options.Jobs = 2;
  const RunOutcome run = Convert(options);
  ASSERT_EQ(run.Result.Converted, 1001u);
  for (const std::string view : {"index", "threads", "senders"}) {
    const std::string one = Page(view + ".htm"), two = Page(view + "-2.htm");
    EXPECT_EQ(Count(one, "<td class=\"date\">") + Count(two, "<td class=\"date\">"), 1001u) << view;
    EXPECT_EQ(Count(one, "<td class=\"date\">"), 1000u) << view;
    EXPECT_NE(one.find("<a href=\"" + view + "-2.htm\">次</a>"), std::string::npos) << view;
    EXPECT_NE(two.find("<a href=\"" + view + ".htm\">前</a>"), std::string::npos) << view;
    EXPECT_FALSE(Exists(view + "-3.htm"));
    for (const std::string other : {"index.htm", "threads.htm", "senders.htm"}) {
      if (other != view + ".htm") {
        EXPECT_NE(one.find("<a href=\"" + other + "\">"), std::string::npos);
      }
    }
    EXPECT_EQ(one.find("<script"), std::string::npos);
  }
  // Threads: every message answers the first, which begins the only thread.
  EXPECT_NE(Page("threads.htm").find("<title>"), std::string::npos);
  EXPECT_LT(Page("threads.htm").find(">s0</a>"), Page("threads.htm").find(">s1</a>"));
  EXPECT_EQ(Count(Page("threads.htm") + Page("threads-2.htm"), "style=\"padding-left"), 1000u);
  // Senders: one heading per sender, the sender's messages under it.
  EXPECT_EQ(Count(Page("senders.htm"), "<th class=\"sender\""), 2u);
  // A page's index link names the index page that holds its row.
  EXPECT_NE(Page(run.NameOf.at("#1")).find("index.htm\">一覧"), std::string::npos);
  EXPECT_NE(Page("01001.htm").find("index-2.htm\">一覧"), std::string::npos);

  // One message fewer: the second pages go.
  messages_.pop_back();
  Convert();
  EXPECT_FALSE(Exists("index-2.htm"));
  EXPECT_FALSE(Exists("threads-2.htm"));
  EXPECT_FALSE(Exists("senders-2.htm"));
}

TEST_F(ArchiveTest, AnUpdateWritesOnlyWhatChanges) {
  for (int d = 1; d <= 6; ++d) {
    messages_.push_back(Mail(std::to_string(d) + "@x", Day(d), "day " + std::to_string(d), "body",
                             "Content-Type: multipart/mixed; boundary=b\n"));
    messages_.back() = Mail(std::to_string(d) + "@x", Day(d), "day " + std::to_string(d),
                            "--b\n\ntext\n--b\nContent-Type: application/octet-stream; name=f" +
                                std::to_string(d) + ".bin\n\nDATA" + std::to_string(d) + "\n--b--",
                            "Content-Type: multipart/mixed; boundary=b\n");
  }
  Convert();
  ASSERT_TRUE(Exists("00003.files/f3.bin"));
  const std::string unchangedPage = Page("00001.htm");
  AgeAll();

  // A second run over the same messages writes nothing at all.
  RunOutcome same = Convert();
  EXPECT_EQ(same.Result.Converted, 0u);
  EXPECT_EQ(same.Result.Unchanged, 6u);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(out())) {
    EXPECT_FALSE(Rewritten(std::filesystem::relative(entry.path(), out()).string()))
        << entry.path();
  }

  // Message 3 changes (same Message-ID), message 5 goes, a new one comes last by date.
  messages_[2] = Mail("3@x", Day(3), "day 3 again", "new body");
  messages_.erase(messages_.begin() + 4);
  messages_.push_back(Mail("7@x", Day(7), "day 7"));
  const RunOutcome update = Convert();
  EXPECT_EQ(update.Result.Removed, 1u);
  EXPECT_EQ(update.NameOf.at("#6"), "00007.htm");
  EXPECT_TRUE(Exists("00007.htm"));
  EXPECT_TRUE(Rewritten("00003.htm"));
  EXPECT_NE(Page("00003.htm").find("new body"), std::string::npos);
  EXPECT_FALSE(Exists("00003.files"));  // its attachment is gone with its old body
  // Neighbours whose links changed: 4 (next was 5), 6 (previous was 5, next is now 7).
  EXPECT_TRUE(Rewritten("00004.htm"));
  EXPECT_TRUE(Rewritten("00006.htm"));
  EXPECT_NE(Page("00004.htm").find("00006.htm\">次のメール"), std::string::npos);
  // Untouched: 1 and 2 with their files, 4's and 6's saved files, the gone message's page.
  for (const std::string name : {"00001.htm", "00002.htm", "00001.files/f1.bin",
                                 "00004.files/f4.bin", "00006.files/f6.bin", "00005.htm"}) {
    EXPECT_FALSE(Rewritten(name)) << name;
  }
  EXPECT_EQ(Page("00001.htm"), unchangedPage);
  EXPECT_TRUE(Rewritten("index.htm"));
  EXPECT_EQ(Page("index.htm").find("00005.htm"), std::string::npos);
  EXPECT_NE(Page("index.htm").find("00007.htm"), std::string::npos);
  EXPECT_EQ(update.Result.Converted, 4u);  // 3, 4, 6 and the new 7

  // Prune: the gone message's page and files go; nothing else is touched.
  AgeAll();
  ArchiveOptions prune;
  prune.Prune = true;
  const RunOutcome pruned = Convert(prune);
  EXPECT_EQ(pruned.Result.Converted, 0u);
  EXPECT_FALSE(Exists("00005.htm"));
  EXPECT_FALSE(Exists("00005.files"));
  EXPECT_TRUE(Exists("00006.htm"));
  EXPECT_FALSE(Rewritten("index.htm"));
  // No leftovers of the atomic rewrites.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(out())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".~")) << entry.path();
  }
}

TEST_F(ArchiveTest, AFailingMessageIsReportedAndTheRestConverted) {
  messages_ = {Mail("1@x", Day(1), "one"), std::nullopt, Mail("3@x", Day(3), "three"),
               Mail("4@x", Day(4), "four")};
  RunOutcome run = Convert();
  ASSERT_EQ(run.Reports.size(), 4u);
  EXPECT_FALSE(run.Reports[1].Ok);
  EXPECT_EQ(run.Reports[1].Place, "#2");
  EXPECT_EQ(run.Reports[1].Reason, "cut short");
  EXPECT_EQ(run.Result.Failed, 1u);
  EXPECT_EQ(run.Result.Converted, 3u);

  // A page that cannot be written (a folder stands in its place) fails that message only.
  messages_[2] = Mail("3@x", Day(3), "three, changed");
  std::filesystem::remove(out() + "/00002.htm");
  std::filesystem::create_directory(out() + "/00002.htm");
  ArchiveOptions options;
  options.Jobs = 2;
  run = Convert(options);
  ASSERT_EQ(run.Reports.size(), 4u);
  EXPECT_TRUE(run.Reports[0].Ok);
  EXPECT_FALSE(run.Reports[2].Ok);
  EXPECT_NE(run.Reports[2].Reason.find("00002.htm"), std::string::npos);
  EXPECT_TRUE(run.Reports[3].Ok);
  EXPECT_EQ(run.Result.Failed, 2u);
  // Still listed with its old page in the index, and tried again by the next run.
  EXPECT_NE(Page("index.htm").find("00002.htm"), std::string::npos);
  std::filesystem::remove(out() + "/00002.htm");
  run = Convert();
  EXPECT_TRUE(run.Reports[2].Ok);
  EXPECT_TRUE(run.Reports[2].Converted);
  EXPECT_NE(Page("00002.htm").find("three, changed"), std::string::npos);
}

TEST_F(ArchiveTest, AStoppedRunIsCompletedByTheNextOne) {
  for (int d = 1; d <= 8; ++d) {
    messages_.push_back(Mail(std::to_string(d) + "@x", Day(9 - d), "m" + std::to_string(d)));
  }
  // The stop is asked for before each message of each pass: the first pass asks nine times
  // (eight messages and the end), so 3 stops in the first pass, 11 and 14 in the second.
  for (const auto& [jobs, stopAt] : {std::pair{1u, 3}, {1u, 11}, {3u, 11}, {1u, 14}, {3u, 14}}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs) + ", stop at " + std::to_string(stopAt));
    std::filesystem::remove_all(out());
    ArchiveOptions stopping;
    stopping.Jobs = jobs;
    int asked = 0;
    stopping.StopRequested = [&asked, stopAt] { return ++asked >= stopAt; };
    const RunOutcome stopped = Convert(stopping);
    EXPECT_TRUE(stopped.Result.Stopped);
    EXPECT_LT(stopped.Reports.size(), messages_.size());
    for (const MessageReport& r : stopped.Reports) EXPECT_TRUE(r.Ok);
    if (stopAt < 10) {
      EXPECT_EQ(dir_.Listing("out.html"), "");  // a stop in the first pass writes nothing
    }

    ArchiveOptions plain;
    plain.Jobs = jobs;
    const RunOutcome rest = Convert(plain);
    EXPECT_FALSE(rest.Result.Stopped);
    EXPECT_EQ(rest.Result.Converted + rest.Result.Unchanged, messages_.size());
    EXPECT_GE(rest.Result.Converted, messages_.size() - stopped.Reports.size());
    const std::string completed = Page("index.htm");
    std::map<std::string, std::string> pages;
    for (const auto& [place, name] : rest.NameOf) pages[name] = Page(name);

    // The same as one run that was never stopped.
    std::filesystem::remove_all(out());
    const RunOutcome whole = Convert(plain);
    EXPECT_EQ(whole.NameOf, rest.NameOf);
    EXPECT_EQ(Page("index.htm"), completed);
    for (const auto& [name, page] : pages) EXPECT_EQ(Page(name), page) << name << " jobs " << jobs;
  }
}

TEST_F(ArchiveTest, DuplicateMessageIdsKeepTheirOwnPages) {
  messages_ = {Mail("same@x", Day(1), "first copy"), Mail("same@x", Day(2), "second copy")};
  RunOutcome run = Convert();
  EXPECT_EQ(run.NameOf.at("#1"), "00001.htm");
  EXPECT_EQ(run.NameOf.at("#2"), "00002.htm");
  AgeAll();
  run = Convert();
  EXPECT_EQ(run.Result.Converted, 0u);
  EXPECT_FALSE(Rewritten("00002.htm"));
}

TEST_F(ArchiveTest, AnArchiveThatCannotBeOpenedLeavesNoOutputFolder) {
  const SourceOpener refused = [](SourceErrorHandler) -> std::unique_ptr<MessageSource> {
    throw ConvertError(ErrorKind::kCannotOpen, "archive");
  };
  EXPECT_THROW(ConvertMessages(refused, out(), {}), ConvertError);
  EXPECT_FALSE(PathExists(out()));
}

TEST_F(ArchiveTest, TheOutputFolderIsNeverReachedThroughALink) {
  std::filesystem::create_directory(dir_ / "elsewhere");
  std::filesystem::create_directory_symlink(dir_ / "elsewhere", out());
  messages_ = {Mail("1@x", Day(1), "one")};
  EXPECT_THROW(Convert(), ConvertError);
  EXPECT_EQ(dir_.Listing("elsewhere"), "");
}

TEST_F(ArchiveTest, ABrokenStateFileCountsAsNone) {
  messages_ = {Mail("1@x", Day(1), "one"), Mail("2@x", Day(2), "two")};
  Convert();
  dir_.Write("out.html/" + std::string(kStateFileName), "garbage\n\t\t\n");
  const RunOutcome run = Convert();
  EXPECT_EQ(run.Result.Failed, 0u);
  // Its pages stand, so the messages take the next free names.
  EXPECT_EQ(run.NameOf.at("#1"), "00003.htm");
  dir_.Write(
      "out.html/" + std::string(kStateFileName),
      "brevoly archive state 1\npages\t1\t1\t1\nnot\ta\tline\n" + std::string(5000, 'x') + "\n");
  EXPECT_EQ(Convert().Result.Failed, 0u);

  // Names in a state written by someone else: one that leaves the folder, one an index
  // page takes. Each such message gets a name of its own again.
  std::filesystem::remove_all(out());
  Convert();
  std::string state = dir_.Read("out.html/" + std::string(kStateFileName));
  const auto rename = [&state](const std::string& from, const std::string& to) {
    state.replace(state.find("\t" + from + "\t"), from.size() + 2, "\t" + to + "\t");
  };
  rename("00001", "../escaped");
  rename("00002", "index");
  dir_.Write("out.html/" + std::string(kStateFileName), state);
  const std::string index = Page("index.htm");
  const RunOutcome tampered = Convert();
  EXPECT_EQ(tampered.Result.Failed, 0u);
  EXPECT_EQ(tampered.NameOf.at("#1"), "00003.htm");
  EXPECT_EQ(tampered.NameOf.at("#2"), "00004.htm");
  EXPECT_FALSE(PathExists(dir_ / "escaped.htm"));
  EXPECT_NE(Page("index.htm").find("00004.htm"), std::string::npos);
  EXPECT_NE(Page("index.htm"), index);
}

TEST(MessagePageTest, NavigationIsEncodedAndAbsentWithoutLinks) {
  standard::Reading reading;
  reading.Header.Subject = "s";
  const auto page = [&reading](const standard::PageLinks& links) {
    std::string text;
    standard::WritePage(reading, "s", "s.files", links,
                        [&text](std::string_view piece) { text += piece; });
    return text;
  };
  // No links: the page of a single message, byte for byte.
  EXPECT_EQ(page({}), standard::BuildPage(reading, "s", "s.files"));
  const std::string linked = page({"index-2.htm", "a\"b&c<d>.htm", "件名 #1?.htm"});
  EXPECT_NE(linked.find("<a href=\"index-2.htm\">"), std::string::npos);
  EXPECT_NE(linked.find("<a href=\"a%22b%26c%3Cd%3E.htm\">"), std::string::npos);
  EXPECT_NE(linked.find("<a href=\"%E4%BB%B6%E5%90%8D%20%231%3F.htm\">"), std::string::npos);
  // Only the links given are shown.
  const std::string last = page({"index.htm", "00001.htm", ""});
  EXPECT_EQ(last.find("次のメール"), std::string::npos);
  EXPECT_NE(last.find("前のメール"), std::string::npos);
}

TEST(FileUpdateTest, RewritesOnlyWhatDiffersAndNeverFollowsALink) {
  TempFolder dir;
  const std::string path = dir / "f";
  const struct {
    const char* Before;  // nullptr: no file
    std::string After;
    FileUpdate::Outcome Expected;
  } cases[] = {
      {nullptr, "new", FileUpdate::Outcome::kReplaced},
      {"same", "same", FileUpdate::Outcome::kUnchanged},
      {"", "", FileUpdate::Outcome::kUnchanged},
      {"longer", "long", FileUpdate::Outcome::kReplaced},
      {"long", "longer", FileUpdate::Outcome::kReplaced},
      {"abcdef", "abcxef", FileUpdate::Outcome::kReplaced},
      {"x", std::string(3 << 20, 'y'), FileUpdate::Outcome::kReplaced},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(path);
    if (c.Before != nullptr) dir.Write("f", c.Before);
    FileUpdate update(path);
    // Written in uneven pieces, so that a difference may fall inside one.
    for (std::size_t at = 0; at < c.After.size(); at += 3) update.Write(c.After.substr(at, 3));
    EXPECT_EQ(update.Finish(), c.Expected) << c.After.substr(0, 10);
    EXPECT_EQ(dir.Read("f"), c.After);
    EXPECT_EQ(dir.Listing(), "f");
  }
  dir.Write("target", "kept");
  std::filesystem::remove(path);
  std::filesystem::create_symlink(dir / "target", path);
  EXPECT_EQ(UpdateFile(path, "kept"), FileUpdate::Outcome::kReplaced);
  EXPECT_EQ(dir.Read("target"), "kept");
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  {
    FileUpdate abandoned(dir / "target");
    abandoned.Write("other");
  }
  EXPECT_EQ(dir.Read("target"), "kept");
  EXPECT_EQ(dir.Listing(), "f|target");
}

}  // namespace
}  // namespace brevoly::archive
