// SPDX-License-Identifier: MIT
// Faults and bad input. For each: a clear error ("error: ...") or the quiet pass-over
// ("NG"), and no existing file destroyed or left half-written as if it were whole.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "common/fileio.h"
#include "convert/convert.h"
#include "fault_util.h"

namespace brevoly::faults {
namespace {

namespace fs = std::filesystem;

// "本文.htm" in UTF-8, the body page's name on disk; and "本文" in ISO-2022-JP.
const std::string kBodyPage = "\xE6\x9C\xAC\xE6\x96\x87.htm";
const std::string kHonbunJis = "\x1b$BK\\J8\x1b(B";

bool Huge() {
  const char* v = std::getenv("BREVOLY_HUGE_TESTS");
  return v != nullptr && std::string(v) == "1";
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}
bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
// A page as the converter writes it ends with "</HTML>" and CR LF (the body page with one
// more CR LF).
bool IsWholePage(const std::string& page) {
  return EndsWith(page, "</HTML>\r\n") || EndsWith(page, "</HTML>\r\n\r\n");
}
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// A conversion's outcome is one of the three forms, nothing else (no crash, no hang).
void ExpectKnownOutcome(const std::string& result) {
  EXPECT_TRUE(StartsWith(result, "OK ") || result == "NG" || StartsWith(result, "error: "))
      << result;
}

// A message folder "m" and a log folder, both in a fresh scratch folder.
class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(folder_);
    fs::create_directory(logs_);
    ::chmod(logs_.c_str(), 0777);
  }
  std::string InFolder(const std::string& name) const { return folder_ + "/" + name; }
  std::string Log() const { return ReadFile(log_); }

  Scratch scratch_;
  const std::string folder_ = scratch_ / "m";
  const std::string logs_ = scratch_ / "logs";
  const std::string log_ = logs_ + "/convert.log";
};

// --- Unwritable folder ---------------------------------------------------------------

TEST_F(Faults, UnwritableFolderWritesNothingAndNamesTheCause) {
  WriteFile(InFolder("a.eml"), MakeMessage("hello", "body\r\n", {{"x.bin", RandomBytes(5000, 1)}}));
  WriteFile(InFolder("a.htm"), "an earlier page\r\n");
  ::chmod(folder_.c_str(), 0555);
  const auto before = Snapshot(folder_);
  const ChildLimits limits{.unprivileged = true};
  const std::string result = InChild([&] { return Convert(InFolder("a.eml"), log_); }, limits);
  // The first file it cannot create ends the conversion, with the system's reason.
  EXPECT_EQ(result,
            "error: " + InFolder("x.bin") + ": cannot write the attachment: Permission denied");
  EXPECT_EQ(Snapshot(folder_), before);
}

// --- A write that fails half-way (RLIMIT_FSIZE) ---------------------------------------

struct HalfWayCase {
  const char* name;
  std::size_t bodyBytes;        // text lines in the body
  std::size_t attachmentBytes;  // 0: no attachment
  long long limit;              // -1: just below the final page's size
};

void PrintTo(const HalfWayCase& c, std::ostream* os) { *os << c.name; }

class WriteFailsHalfWay : public Faults, public ::testing::WithParamInterface<HalfWayCase> {};

std::string BodyLines(std::size_t bytes) {
  std::string body;
  for (int i = 0; body.size() < bytes; ++i) {
    body += "line " + std::to_string(i) + " of a long body: the quick brown fox.\r\n";
  }
  return body + "END-OF-BODY\r\n";
}

TEST_P(WriteFailsHalfWay, LeavesNoTruncatedFileThatLooksWhole) {
  const HalfWayCase& c = GetParam();
  const std::string attachment = RandomBytes(c.attachmentBytes, 7);
  std::vector<Attachment> parts;
  if (c.attachmentBytes > 0) parts.push_back({"x.bin", attachment});
  const std::string message = MakeMessage("limits", BodyLines(c.bodyBytes), parts);

  // The same conversion without a limit, in a twin folder, gives the whole page.
  const std::string twin = scratch_ / "twin";
  fs::create_directory(twin);
  for (const std::string& dir : {folder_, twin}) {
    WriteFile(dir + "/a.eml", message);
    WriteFile(dir + "/a.htm", "an earlier page\r\n");
  }
  const std::string whole = Convert(twin + "/a.eml", scratch_ / "twin.log");
  ASSERT_EQ(whole, "OK a(001).htm");
  const std::string wholePage = ReadFile(twin + "/a(001).htm");
  const long long limit = c.limit >= 0 ? c.limit : static_cast<long long>(wholePage.size()) - 8;

  const std::string result = InChild([&] { return Convert(InFolder("a.eml"), log_); },
                                     ChildLimits{.fileSizeLimit = limit});
  ExpectKnownOutcome(result);

  // Nothing that was there is changed.
  EXPECT_EQ(ReadFile(InFolder("a.eml")), message);
  EXPECT_EQ(ReadFile(InFolder("a.htm")), "an earlier page\r\n");
  // A page reported as written is the whole page; the log never says OK otherwise.
  if (StartsWith(result, "OK ")) {
    const std::string page = ReadFile(InFolder(result.substr(3)));
    EXPECT_TRUE(IsWholePage(page)) << result;
    EXPECT_NE(page.find("END-OF-BODY"), std::string::npos) << result;
    if (c.limit < 0 && result == "OK a(001).htm") {
      EXPECT_EQ(page, wholePage);
    }
  } else {
    EXPECT_NE(Log(), "OK\r\n") << result;
  }
  // Every page in the folder is whole: none is left cut short.
  for (const std::string& name : Names(folder_)) {
    if (EndsWith(name, ".htm") && name != "a.htm") {
      EXPECT_TRUE(IsWholePage(ReadFile(InFolder(name))))
          << name << " is cut short; outcome " << result;
    }
  }
  // Every file named like the attachment holds all of it.
  for (const auto& [rel, content] : Snapshot(folder_)) {
    if (EndsWith(rel, "x.bin")) {
      EXPECT_EQ(content.size(), attachment.size()) << rel << " is cut short; outcome " << result;
    }
  }
  // The body's text is not lost: some page in the folder still holds all of it.
  bool bodyKept = false;
  for (const auto& [rel, content] : Snapshot(folder_)) {
    if (content.find("END-OF-BODY") != std::string::npos && IsWholePage(content)) {
      bodyKept = true;
    }
  }
  if (!StartsWith(result, "error: ") || c.limit < 0) {
    EXPECT_TRUE(bodyKept) << "outcome " << result;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, WriteFailsHalfWay,
    ::testing::Values(HalfWayCase{"AttachmentPastTheLimit", 2000, 400 * 1024, 128 * 1024},
                      HalfWayCase{"BodyPagePastTheLimit", 400 * 1024, 0, 128 * 1024},
                      HalfWayCase{"BodyPagePastTheLimitWithAttachment", 400 * 1024, 1000,
                                  128 * 1024},
                      HalfWayCase{"FinalPageJustPastTheLimit", 100 * 1024, 1000, -1}),
    [](const auto& test) { return std::string(test.param.name); });

// --- A conversion that cannot write everything ends with the error, leaving nothing ---

// A message whose parts follow the body: each a base64 attachment or, for a name starting
// with "uu:", a uuencoded part without its begin line holding `bytes` as its lines.
std::string MessageWithParts(const std::string& body, const std::vector<Attachment>& parts) {
  std::string m = MakeMessage("parts", body, {{"first.part", "x"}});
  m = m.substr(0, m.find("--=_fault_\r\nContent-Type: application/octet-stream"));
  for (const Attachment& a : parts) {
    if (a.name.starts_with("uu:")) {
      m += "--=_fault_\r\nContent-Type: application/octet-stream; name=\"" + a.name.substr(3) +
           "\"\r\nContent-Transfer-Encoding: X-uuencode\r\n\r\n" + a.bytes + "`\r\nend\r\n\r\n";
    } else {
      m += "--=_fault_\r\nContent-Type: application/octet-stream; name=\"" + a.name +
           "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(a.bytes) + "\r\n";
    }
  }
  return m + "--=_fault_--\r\n";
}

// Lines of text that are no uuencoded data (no begin line among them).
std::string NotUUData(std::size_t bytes) {
  std::string lines;
  while (lines.size() < bytes) lines += "M" + std::string(60, 'Q') + "\r\n";
  return lines;
}

// How a conversion ended: "OK", "NG", or the error's kind (a number), the name of the file it
// is about and the system's text.
std::string ConversionEnd(const std::string& message) {
  try {
    return ConvertFile(message, ConvertOptions{}).Ok ? "OK" : "NG";
  } catch (const ConvertError& e) {
    return "error " + std::to_string(static_cast<int>(e.Kind())) + " " + FileNameOf(e.Path()) +
           ": " + e.SystemText();
  }
}

std::string ErrorEnd(ErrorKind kind, const std::string& file, const std::string& systemText) {
  return "error " + std::to_string(static_cast<int>(kind)) + " " + file + ": " + systemText;
}

struct WriteFailsCase {
  const char* name;
  std::string body;
  std::vector<Attachment> parts;
  std::map<std::string, std::string> before;  // files in the folder before, besides a.eml
  long long fileSizeLimit;                    // -1: none
  std::string tmpfs;     // empty: the scratch folder; else the mount options of a small tmpfs
  std::string expected;  // ConversionEnd; the message file is "a.eml"
};

void PrintTo(const WriteFailsCase& c, std::ostream* os) { *os << c.name; }

class ConversionThatCannotWriteEverything : public Faults,
                                            public ::testing::WithParamInterface<WriteFailsCase> {};

// The conversion ends with the error that names the cause, and the folder holds what it held
// before: every file it wrote is gone, every file that was there is unchanged.
TEST_P(ConversionThatCannotWriteEverything, EndsWithTheErrorAndLeavesTheFolderAsItWas) {
  const WriteFailsCase& c = GetParam();
  std::string folder = folder_;
  struct Unmount {
    std::string at;
    ~Unmount() {
      if (!at.empty()) ::umount(at.c_str());
    }
  } unmount;
  if (!c.tmpfs.empty()) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
    folder = scratch_ / "small";
    fs::create_directory(folder);
    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, c.tmpfs.c_str()), 0)
        << std::strerror(errno);
    unmount.at = folder;
  }
  WriteFile(folder + "/a.eml", MessageWithParts(c.body, c.parts));
  for (const auto& [name, bytes] : c.before) WriteFile(folder + "/" + name, bytes);
  const auto before = Snapshot(folder);

  const std::string result = InChild([&] { return ConversionEnd(folder + "/a.eml"); },
                                     ChildLimits{.fileSizeLimit = c.fileSizeLimit});
  EXPECT_EQ(result, c.expected);
  // (Compared whole, printed by name: the contents are large.)
  EXPECT_TRUE(Snapshot(folder) == before) << ::testing::PrintToString(Names(folder));
}

const std::string kSmallPart = "a small attachment";

INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionThatCannotWriteEverything,
    ::testing::Values(
        WriteFailsCase{"AttachmentPastTheFileSizeLimit",
                       "body\r\n",
                       {{"small.bin", kSmallPart}, {"big.bin", RandomBytes(300 * 1024, 3)}},
                       {},
                       64 * 1024,
                       "",
                       ErrorEnd(ErrorKind::kCannotWriteAttachment, "big.bin", "File too large")},
        WriteFailsCase{
            "AttachmentOnAFullDisk",
            "body\r\n",
            {{"small.bin", kSmallPart}, {"big.bin", RandomBytes(2 << 20, 4)}},
            {},
            -1,
            "size=4194304",
            ErrorEnd(ErrorKind::kCannotWriteAttachment, "big.bin", "No space left on device")},
        // No inode is left for the second attachment (the folder, the message and the
        // first one take the three).
        WriteFailsCase{
            "AttachmentThatCannotBeCreated",
            "body\r\n",
            {{"small.bin", kSmallPart}, {"big.bin", "x"}},
            {},
            -1,
            "nr_inodes=3",
            ErrorEnd(ErrorKind::kCannotWriteAttachment, "big.bin", "No space left on device")},
        // The attachment that was written goes under its numbered name and is removed; the
        // earlier file of its name stays as it was.
        WriteFailsCase{"EarlierFileOfAnAttachmentsNameStays",
                       "body\r\n",
                       {{"small.bin", kSmallPart}, {"big.bin", RandomBytes(300 * 1024, 5)}},
                       {{"small.bin", "an earlier file"}, {"big.bin", "another"}},
                       64 * 1024,
                       "",
                       ErrorEnd(ErrorKind::kCannotWriteAttachment, "1big.bin", "File too large")},
        WriteFailsCase{"UUEncodedPartWithoutBeginLine",
                       "body\r\n",
                       {{"small.bin", kSmallPart}, {"uu:x.bin", NotUUData(100)}},
                       {},
                       -1,
                       "",
                       ErrorEnd(ErrorKind::kNoBeginLine, "a.eml", "")},
        WriteFailsCase{"UUEncodedPartWithoutBeginLineAndAnEarlierTemporaryName",
                       "body\r\n",
                       {{"uu:x.bin", NotUUData(100)}},
                       {{"tmppm1.txt", "an earlier file"}, {"x.bin", "another"}},
                       -1,
                       "",
                       ErrorEnd(ErrorKind::kNoBeginLine, "a.eml", "")},
        // The uudecoder's copy of the lines cannot be written whole.
        WriteFailsCase{"UUTemporaryCopyPastTheFileSizeLimit",
                       "body\r\n",
                       {{"small.bin", kSmallPart}, {"uu:x.bin", NotUUData(300 * 1024)}},
                       {},
                       64 * 1024,
                       "",
                       ErrorEnd(ErrorKind::kCannotWriteAttachment, "tmppm1.txt", "File too large")},
        WriteFailsCase{"BodyPageCutShortAfterAnAttachment",
                       BodyLines(1200 * 1024),
                       {{"small.bin", kSmallPart}},
                       {},
                       128 * 1024,
                       "",
                       ErrorEnd(ErrorKind::kPageCutShort, "\xE6\x9C\xAC\xE6\x96\x87.htm", "")},
        // A body page of that name from before stays as it was.
        WriteFailsCase{"BodyPageCutShortBesideAnEarlierBodyPage",
                       BodyLines(1200 * 1024),
                       {{"small.bin", kSmallPart}},
                       {{"\xE6\x9C\xAC\xE6\x96\x87.htm", "an earlier body page"}},
                       128 * 1024,
                       "",
                       ErrorEnd(ErrorKind::kPageCutShort, "\xE6\x9C\xAC\xE6\x96\x87.htm", "")},
        // A page held in memory that fits neither under its name nor under the working
        // name, after its attachment went into the page's folder: the folder goes too.
        WriteFailsCase{"SmallPageThatCannotBeWrittenAfterItsFolderWasMade",
                       BodyLines(200 * 1024),
                       {{"small.bin", kSmallPart}},
                       {},
                       64 * 1024,
                       "",
                       ErrorEnd(ErrorKind::kPageCutShort, "\xE6\x9C\xAC\xE6\x96\x87.htm", "")}),
    [](const auto& test) { return std::string(test.param.name); });

// --- The message file vanishing, unreadable or changing -------------------------------

TEST_F(Faults, MissingMessageWritesNothingAndSaysNG) {
  EXPECT_EQ(Convert(InFolder("gone.eml"), log_), "NG");
  EXPECT_TRUE(Names(folder_).empty());
  EXPECT_EQ(Log(), "NG\r\n");
}

TEST_F(Faults, UnreadableMessageIsAnErrorAndWritesNothing) {
  WriteFile(InFolder("a.eml"), MakeMessage("hello", "body\r\n", {}));
  ::chmod(InFolder("a.eml").c_str(), 0);
  const ChildLimits limits{.unprivileged = true};
  if (ChildUid(limits) == 0) GTEST_SKIP() << "root reads any file";
  const std::string result = InChild([&] { return Convert(InFolder("a.eml"), log_); }, limits);
  EXPECT_TRUE(StartsWith(result, "error: ")) << result;
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"a.eml"});
}

// Another process replaces and removes the message while it is converted, again and again:
// every conversion ends in one of the three outcomes, and a page shows one whole version.
TEST_F(Faults, MessageReplacedOrRemovedDuringConversions) {
  const std::string stage = scratch_ / "stage";
  fs::create_directory(stage);
  const std::string versionA = MakeMessage("VERSION-A", BodyLines(20000), {{"x.bin", "AAAA"}});
  const std::string versionB = MakeMessage("VERSION-B", BodyLines(1000), {});
  std::atomic<bool> stop{false};
  std::thread flipper([&] {
    for (unsigned i = 0; !stop; ++i) {
      if (i % 3 == 2) {
        ::unlink(InFolder("a.eml").c_str());
      } else {
        WriteFile(stage + "/next", i % 3 == 0 ? versionA : versionB);
        ::rename((stage + "/next").c_str(), InFolder("a.eml").c_str());
      }
    }
  });
  for (int round = 0; round < 100; ++round) {
    const std::string result = Convert(InFolder("a.eml"), log_);
    ExpectKnownOutcome(result);
    if (StartsWith(result, "OK ")) {
      const std::string page = ReadFile(InFolder(result.substr(3)));
      EXPECT_TRUE(page.find("VERSION-A") != std::string::npos ||
                  page.find("VERSION-B") != std::string::npos);
      EXPECT_TRUE(IsWholePage(page));
    }
    for (const std::string& name : Names(folder_)) {
      if (name != "a.eml") fs::remove_all(InFolder(name));
    }
  }
  stop = true;
  flipper.join();
}

// --- Message paths that are not regular files -----------------------------------------

struct OddPath {
  const char* name;
  void (*make)(const std::string& path, const std::string& elsewhere);
};

class NotARegularFile : public Faults, public ::testing::WithParamInterface<OddPath> {};

TEST_P(NotARegularFile, IsPassedOverWithoutHanging) {
  const std::string elsewhere = scratch_ / "elsewhere";
  fs::create_directory(elsewhere);
  WriteFile(elsewhere + "/inside.eml", MakeMessage("inside", "body\r\n", {}));
  GetParam().make(InFolder("a.eml"), elsewhere);
  const auto before = Snapshot(scratch_.path());
  const std::string result =
      InChild([&] { return Convert(InFolder("a.eml"), log_); }, ChildLimits{.timeoutSeconds = 30});
  EXPECT_EQ(result, "NG");
  fs::remove(log_);
  EXPECT_EQ(Snapshot(scratch_.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NotARegularFile,
    ::testing::Values(
        OddPath{"Directory",
                [](const std::string& p, const std::string&) {
                  fs::create_directory(p);
                  WriteFile(p + "/inner.eml", "Subject: x\r\n\r\nx\r\n");
                }},
        OddPath{"Fifo",
                [](const std::string& p, const std::string&) { ::mkfifo(p.c_str(), 0644); }},
        OddPath{"LinkToAFolder", [](const std::string& p,
                                    const std::string& e) { fs::create_directory_symlink(e, p); }},
        OddPath{"DanglingLink", [](const std::string& p,
                                   const std::string& e) { fs::create_symlink(e + "/none", p); }},
        OddPath{"LinkToAFifo",
                [](const std::string& p, const std::string& e) {
                  ::mkfifo((e + "/fifo").c_str(), 0644);
                  fs::create_symlink(e + "/fifo", p);
                }}),
    [](const auto& test) { return std::string(test.param.name); });

// A link to a message elsewhere converts that message; its outputs go beside the link.
TEST_F(Faults, LinkToAMessageElsewhereWritesBesideTheLink) {
  const std::string elsewhere = scratch_ / "elsewhere";
  fs::create_directory(elsewhere);
  WriteFile(elsewhere + "/real.eml", MakeMessage("linked", "body\r\n", {{"x.bin", "xyz"}}));
  fs::create_symlink(elsewhere + "/real.eml", InFolder("a.eml"));
  const auto elsewhereBefore = Snapshot(elsewhere);
  EXPECT_EQ(Convert(InFolder("a.eml"), log_), "OK a.htm");
  EXPECT_EQ(Snapshot(elsewhere), elsewhereBefore);
  EXPECT_TRUE(fs::is_symlink(InFolder("a.eml")));
  EXPECT_EQ(ReadFile(InFolder("a.files/x.bin")), "xyz");
}

// --- Names already taken --------------------------------------------------------------

// A folder holding a file "keep" stands where an output goes. The folder and its file stay;
// a page or attachment name moves on to the next free one and the attachment's bytes are
// not lost; only a folder on the body page's working name ends the conversion (NG).
struct TakenByAFolderCase {
  const char* name;
  const char* folder;        // made a folder, relative to the message's folder
  bool attachment;           // the message carries "x.bin"
  const char* result;        // nullptr: any of the three outcomes
  const char* attachmentAt;  // nullptr: anywhere below the message's folder
};

void PrintTo(const TakenByAFolderCase& c, std::ostream* os) { *os << c.name; }

class NameTakenByAFolder : public Faults,
                           public ::testing::WithParamInterface<TakenByAFolderCase> {};

TEST_P(NameTakenByAFolder, FolderStaysAndNothingIsLost) {
  const TakenByAFolderCase& c = GetParam();
  std::vector<Attachment> parts;
  if (c.attachment) parts.push_back({"x.bin", "xyz"});
  WriteFile(InFolder("a.eml"), MakeMessage("hello", "body\r\n", parts));
  fs::create_directories(InFolder(c.folder));
  WriteFile(InFolder(std::string(c.folder) + "/keep"), "keep");

  const std::string result = Convert(InFolder("a.eml"), log_);
  if (c.result != nullptr) {
    EXPECT_EQ(result, c.result);
  } else {
    ExpectKnownOutcome(result);
  }
  if (result == "NG") {
    // No page, no attachment folder, and nothing else the conversion wrote.
    EXPECT_EQ(Log(), "NG\r\n");
    std::vector<std::string> names = {"a.eml", c.folder};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Names(folder_), names);
  }
  EXPECT_EQ(ReadFile(InFolder(std::string(c.folder) + "/keep")), "keep");
  if (c.attachmentAt != nullptr) {
    EXPECT_EQ(ReadFile(InFolder(c.attachmentAt)), "xyz");
  } else if (c.attachment && result != "NG") {
    bool found = false;
    for (const auto& [rel, content] : Snapshot(folder_)) found = found || content == "xyz";
    EXPECT_TRUE(found) << "the attachment's bytes are gone";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameTakenByAFolder,
    ::testing::Values(
        TakenByAFolderCase{"PageName", "a.htm", true, "OK a(001).htm", "a(001).files/x.bin"},
        TakenByAFolderCase{"AttachmentName", "x.bin", true, "OK a.htm", "a.files/1x.bin"},
        // The attachment stays in the message's folder.
        TakenByAFolderCase{"AttachmentTargetInTheFilesFolder", "a.files/x.bin", true, nullptr,
                           nullptr},
        // "本文.htm", the body page's working name.
        TakenByAFolderCase{"BodyPageName", "\xE6\x9C\xAC\xE6\x96\x87.htm", false, "NG", nullptr},
        TakenByAFolderCase{"BodyPageNameWithAnAttachment", "\xE6\x9C\xAC\xE6\x96\x87.htm", true,
                           "NG", nullptr}),
    [](const auto& test) { return std::string(test.param.name); });

// The attachment folder's name is taken by a file: that file stays, and the page name moves
// on to one whose folder name is free.
TEST_F(Faults, AttachmentFolderNameTakenByAFile) {
  WriteFile(InFolder("a.eml"), MakeMessage("hello", "body\r\n", {{"x.bin", "xyz"}}));
  WriteFile(InFolder("a.files"), "a file, not a folder");
  EXPECT_EQ(Convert(InFolder("a.eml"), log_), "OK a(001).htm");
  EXPECT_EQ(ReadFile(InFolder("a.files")), "a file, not a folder");
  EXPECT_EQ(ReadFile(InFolder("a(001).files/x.bin")), "xyz");
}

// The body page's working name is a link to a file elsewhere: that file is not written.
TEST_F(Faults, BodyPageNameIsALinkToAFileElsewhere) {
  WriteFile(InFolder("a.eml"), MakeMessage("hello", "body\r\n", {}));
  WriteFile(scratch_ / "victim", "precious");
  fs::create_symlink(scratch_ / "victim", InFolder(kBodyPage));
  ExpectKnownOutcome(Convert(InFolder("a.eml"), log_));
  EXPECT_EQ(ReadFile(scratch_ / "victim"), "precious");
}

// An attachment named like the body page does not take the page's place.
TEST_F(Faults, AttachmentNamedLikeTheBodyPage) {
  WriteFile(InFolder("a.eml"),
            MakeMessage("hello", "BODY-TEXT\r\n", {{kHonbunJis + ".htm", "attached page"}}));
  const std::string result = Convert(InFolder("a.eml"), log_);
  ASSERT_EQ(result, "OK a.htm");
  const std::string page = ReadFile(InFolder("a.htm"));
  EXPECT_TRUE(StartsWith(page, "<HTML>\r\n"));
  EXPECT_NE(page.find("BODY-TEXT"), std::string::npos);
  bool attachmentKept = false;
  for (const auto& [rel, content] : Snapshot(folder_)) {
    attachmentKept = attachmentKept || content == "attached page";
  }
  EXPECT_TRUE(attachmentKept);
}

// --- Hostile sizes ----------------------------------------------------------------------
// At full scale with BREVOLY_HUGE_TESTS=1; smaller otherwise. Time and memory are
// measured in bench/hostile, not here.

constexpr std::size_t kLongLineBytes = 8u << 20;  // 200 MiB with BREVOLY_HUGE_TESTS=1

// Writes a message whose body is one line of `size` bytes, a unit with an escape and an
// address repeated, ending in "END-OF-LINE"; the count of units.
std::size_t WriteLongLineMessage(const std::string& path, std::size_t size) {
  std::string body;
  body.reserve(size + 64);
  std::size_t units = 0;
  for (; body.size() < size; ++units) body += "abcdefghijklmnopqrstuvwxyz <x> http://example.jp/a ";
  body += "END-OF-LINE\r\n";
  WriteFile(path, MakeMessage("long", body, {}));
  return units;
}

// `parts` attachments named p000000.bin ..., each holding its own number.
std::vector<Attachment> NumberedParts(int parts) {
  std::vector<Attachment> attachments;
  for (int i = 0; i < parts; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "p%06d.bin", i);
    attachments.push_back({name, std::to_string(i)});
  }
  return attachments;
}

// A Subject of `words` Shift_JIS encoded words, "あ" each.
std::string EncodedWordsSubject(int words) {
  std::string subject;
  for (int i = 0; i < words; ++i) subject += "=?SHIFT_JIS?B?gqA=?= ";
  return subject;
}

TEST_F(Faults, OneVeryLongLine) {
  const std::size_t size = Huge() ? 200u << 20 : kLongLineBytes;
  const std::size_t units = WriteLongLineMessage(InFolder("a.eml"), size);
  EXPECT_EQ(Convert(InFolder("a.eml"), log_), "OK a.htm");
  const std::string page = ReadFile(InFolder("a.htm"));
  EXPECT_GT(page.size(), size);
  EXPECT_NE(page.find("END-OF-LINE"), std::string::npos);
  EXPECT_EQ(page.find("<x>"), std::string::npos);
  // The line is marked in pieces: no escape or link is cut where two pieces meet.
  EXPECT_EQ(Count(page, "&lt;x&gt;"), units);
  EXPECT_EQ(Count(page, "<A HREF=\"http://example.jp/a\">http://example.jp/a</A>"), units);
}

TEST_F(Faults, ManyParts) {
  const int parts = Huge() ? 100000 : 3000;
  WriteFile(InFolder("a.eml"), MakeMessage("parts", "body\r\n", NumberedParts(parts)));
  EXPECT_EQ(Convert(InFolder("a.eml"), log_), "OK a.htm");
  EXPECT_EQ(Names(InFolder("a.files")).size(), static_cast<std::size_t>(parts));
  EXPECT_EQ(ReadFile(InFolder("a.files/p000123.bin")), "123");
  EXPECT_EQ(Count(ReadFile(InFolder("a.htm")), "<A HREF=\"a.files/"),
            static_cast<std::size_t>(parts));
}

// Parts of one name: the name, then 1..999 in front, each part with its own bytes; the parts
// after those find no free name and write nothing.
TEST_F(Faults, ManyPartsOfOneName) {
  const int parts = Huge() ? 30000 : 2000;
  std::vector<Attachment> attachments;
  for (int i = 0; i < parts; ++i) attachments.push_back({"a.bin", std::to_string(i)});
  WriteFile(InFolder("a.eml"), MakeMessage("parts", "body\r\n", attachments));
  EXPECT_EQ(Convert(InFolder("a.eml"), log_), "OK a.htm");
  std::vector<std::string> expected = {"a.bin"};
  for (int n = 1; n <= 999; ++n) expected.push_back(std::to_string(n) + "a.bin");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(InFolder("a.files")), expected);
  EXPECT_EQ(ReadFile(InFolder("a.files/a.bin")), "0");
  EXPECT_EQ(ReadFile(InFolder("a.files/1a.bin")), "1");
  EXPECT_EQ(ReadFile(InFolder("a.files/999a.bin")), "999");
  EXPECT_EQ(Count(ReadFile(InFolder("a.htm")), "<A HREF=\"a.files/"), std::size_t{1000});
}

// Encoded words in one Subject line; the Shift_JIS form is the last charset the decoder
// tries, so every word makes it look for the other two first.
TEST_F(Faults, ManyEncodedWordsInOneHeader) {
  const int words = Huge() ? 100000 : 10000;
  WriteFile(InFolder("a.eml"), MakeMessage(EncodedWordsSubject(words), "body\r\n", {}));
  const std::string result = Convert(InFolder("a.eml"), log_, /*modeSubject=*/true);
  ASSERT_TRUE(StartsWith(result, "OK ")) << result.substr(0, 300);
  const std::string pageName = result.substr(3);
  EXPECT_LE(pageName.size(), 200u + 4u);
  EXPECT_TRUE(StartsWith(pageName, "\xE3\x81\x82 \xE3\x81\x82 "));
  // The title, shown twice, holds every word.
  EXPECT_EQ(Count(ReadFile(InFolder(pageName)), "\x82\xA0"), 2u * words);
}

// A message of about 1.4 GB with a 1 GB attachment (only with BREVOLY_HUGE_TESTS=1; its
// peak memory is measured by bench/hostile).
TEST_F(Faults, OneGigabyteAttachment) {
  if (!Huge()) GTEST_SKIP() << "set BREVOLY_HUGE_TESTS=1";
  const std::size_t size = std::size_t{1} << 30;
  WriteHugeMessage(InFolder("a.eml"), size);
  EXPECT_EQ(Convert(InFolder("a.eml"), log_), "OK a.htm");
  EXPECT_TRUE(HugeAttachmentMatches(InFolder("a.files/big.bin"), size));
}

// The same hostile sizes read by the standards reading: a page always, holding everything.
TEST_F(Faults, HostileSizesByTheStandardsReading) {
  ConvertOptions options;
  options.Standard = true;
  {
    SCOPED_TRACE("one very long line");
    const std::size_t units =
        WriteLongLineMessage(InFolder("line.eml"), Huge() ? 200u << 20 : kLongLineBytes);
    const ConvertResult result = ConvertFile(InFolder("line.eml"), options);
    ASSERT_TRUE(result.Ok);
    const std::string page = ReadFile(result.PagePath);
    EXPECT_NE(page.find("END-OF-LINE"), std::string::npos);
    EXPECT_EQ(page.find("<x>"), std::string::npos);
    EXPECT_EQ(Count(page, "&lt;x&gt;"), units);
  }
  {
    SCOPED_TRACE("many parts");
    const int parts = Huge() ? 100000 : 3000;
    WriteFile(InFolder("parts.eml"), MakeMessage("parts", "body\r\n", NumberedParts(parts)));
    const ConvertResult result = ConvertFile(InFolder("parts.eml"), options);
    ASSERT_TRUE(result.Ok);
    EXPECT_EQ(Names(InFolder("parts.files")).size(), static_cast<std::size_t>(parts));
    EXPECT_EQ(ReadFile(InFolder("parts.files/p000123.bin")), "123");
  }
  {
    SCOPED_TRACE("many encoded words");
    const int words = Huge() ? 100000 : 10000;
    WriteFile(InFolder("words.eml"), MakeMessage(EncodedWordsSubject(words), "body\r\n", {}));
    const ConvertResult result = ConvertFile(InFolder("words.eml"), options);
    ASSERT_TRUE(result.Ok);
    // Adjacent encoded words join without their blanks: the title holds every "あ".
    const std::string page = ReadFile(result.PagePath);
    const std::size_t title = page.find("<title>");
    ASSERT_NE(title, std::string::npos);
    EXPECT_EQ(Count(page.substr(title, page.find("</title>") - title), "\xE3\x81\x82"),
              static_cast<std::size_t>(words));
  }
}

}  // namespace
}  // namespace brevoly::faults
