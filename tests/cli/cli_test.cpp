// SPDX-License-Identifier: MIT
#include "cli/cli.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../convert/test_util.h"
#include "cli/progress.h"

namespace brevoly {
namespace {

using namespace testing_util;

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test {
 protected:
  CliRun Convert(const std::vector<std::string>& args, const std::string& input = "") {
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in(input);
    CliSettings settings;
    settings.LogPath = logDir_ / "brevoly-convert.log";
    settings.Input = &in;
    const int status = RunCli(args, out, err, settings);
    return {status, out.str(), err.str()};
  }
  std::string Log() const { return ReadBytes(logDir_ / "brevoly-convert.log"); }

  ScratchDir dir_;
  ScratchDir logDir_;
};

TEST_F(CliTest, OneLinePerFileInOrder) {
  const std::string plain = CopyFixture(dir_.path(), "plain.eml");
  const std::string attach = CopyFixture(dir_.path(), "attach.eml");
  const CliRun run = Convert({plain, dir_ / "missing.eml", attach});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "OK " + plain + " -> " + (dir_ / "plain.htm") + "\n" +
                         "NG " + (dir_ / "missing.eml") + "\n" +
                         "OK " + attach + " -> " + (dir_ / "attach.htm") + "\n");
  EXPECT_EQ(run.err, "brevoly-convert: " + (dir_ / "missing.eml") + ": no such file\n");
  EXPECT_EQ(Log(), "OK\r\n");
}

// Files given through several spellings of their folders (a link to one, "." and "..", a
// folder part that does not exist) are converted where each one's own path leads, as if each
// had been looked up alone, however many share a spelling.
TEST_F(CliTest, EachFileLandsWhereItsOwnPathLeads) {
  std::filesystem::create_directory(dir_ / "real");
  std::filesystem::create_directory(dir_ / "other");
  std::filesystem::create_directory_symlink(dir_ / "real", dir_ / "link");
  for (const char* name : {"a.eml", "b.eml"}) {
    CopyFixture(dir_ / "real", "plain.eml");
    std::filesystem::rename(dir_ / "real/plain.eml", dir_ / ("real/" + std::string(name)));
  }
  CopyFixture(dir_ / "other", "plain.eml");
  struct Row {
    std::string given;
    std::string page;  // empty: NG
  } const rows[] = {
      {dir_ / "link/a.eml", dir_ / "real/a.htm"},
      {dir_ / "link/b.eml", dir_ / "real/b.htm"},
      {dir_ / "real/./a.eml", dir_ / "real/a(001).htm"},
      {dir_ / "link/../other/plain.eml", dir_ / "other/plain.htm"},
      {dir_ / "real/../other/plain.eml", dir_ / "other/plain(001).htm"},
      {dir_ / "nowhere/../real/b.eml", dir_ / "real/b(001).htm"},
      {dir_ / "nowhere/c.eml", ""},
  };
  std::vector<std::string> args{"-j", "1"};
  std::string expected;
  for (const Row& row : rows) {
    args.push_back(row.given);
    expected += row.page.empty() ? "NG " + row.given + "\n"
                                 : "OK " + row.given + " -> " + row.page + "\n";
  }
  const CliRun run = Convert(args);
  EXPECT_EQ(run.out, expected);
}

TEST_F(CliTest, ErrorGoesToStandardErrorAndTheBatchGoesOn) {
  const std::string broken = CopyFixture(dir_.path(), "nobegin.eml");
  const std::string plain = CopyFixture(dir_.path(), "plain.eml");
  const CliRun run = Convert({broken, plain});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "NG " + broken + "\nOK " + plain + " -> " + (dir_ / "plain.htm") + "\n");
  EXPECT_EQ(run.err, "brevoly-convert: " + broken + ": No begin line\n");
  EXPECT_EQ(Log(), "OK\r\n");

  // A conversion that an error ended writes no log line: the last word stays.
  const CliRun again = Convert({plain, broken});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(Log(), "OK\r\n");
  Convert({dir_ / "missing.eml"});
  EXPECT_EQ(Log(), "NG\r\n");
  Convert({broken});
  EXPECT_EQ(Log(), "NG\r\n");
}

// Each reason names the cause (what stands there instead of a message file, the system's
// text when a call failed); the file is named once, at the start of the line. Nothing is
// written for a file that is not converted.
TEST_F(CliTest, ReasonsNameTheCause) {
  const std::string out = dir_ / "out";
  const std::string odd = dir_ / "odd";
  std::filesystem::create_directory(out);
  std::filesystem::create_directory(odd);
  std::filesystem::create_directory(odd + "/folder.eml");
  ASSERT_EQ(::mkfifo((odd + "/fifo.eml").c_str(), 0600), 0);
  ASSERT_TRUE(MakeSocket(odd + "/socket.eml"));
  std::filesystem::create_symlink(odd + "/gone.eml", odd + "/dangling.eml");
  std::filesystem::create_symlink(odd + "/loop.eml", odd + "/loop.eml");
  std::filesystem::create_symlink(odd + "/fifo.eml", odd + "/fifo-link.eml");
  const std::string bodyNamed = CopyFixture(dir_.path(), "plain.eml", "本文.htm");
  const std::string noBegin = CopyFixture(dir_.path(), "nobegin.eml");
  // An output folder where a folder takes the body page's name.
  const std::string blocked = dir_ / "blocked";
  std::filesystem::create_directories(blocked + "/本文.htm");
  const std::string plain = CopyFixture(dir_.path(), "plain.eml");
  const std::string folderHint =
      " (a folder, or an mbox file, is read as an archive with --standard)";
  struct Row {
    std::string file;
    std::string reason;
    std::string into;  // the -o folder; empty: beside the message
  } rows[] = {
      {odd + "/missing.eml", "no such file", out},
      {odd + "/dangling.eml", "no such file", out},
      {odd + "/folder.eml", "is a folder" + folderHint, out},
      {odd + "/fifo.eml", "is a pipe", out},
      {odd + "/fifo-link.eml", "is a pipe", out},
      {odd + "/socket.eml", "is a socket", out},
      // Only looked at: with -o nothing could be written beside it.
      {"/dev/null", "is a device", out},
      {odd + "/loop.eml", "cannot open the message: " + std::string(std::strerror(ELOOP)), out},
      // The message itself would become its body page.
      {bodyNamed, "the page could not be written", ""},
      {plain, "the page could not be written: " + std::string(std::strerror(EEXIST)), blocked},
      {noBegin, "No begin line", out},
  };
  // The names in a folder, without following links.
  const auto names = [](const std::string& folder) {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      found.insert(entry.path().filename().string());
    }
    return found;
  };
  const std::set<std::string> oddNames = names(odd);
  for (const Row& row : rows) {
    const std::string into = row.into.empty() ? dir_.path() : row.into;
    const std::set<std::string> before = names(into);
    const CliRun run = row.into.empty() ? Convert({row.file}) : Convert({"-o", into, row.file});
    EXPECT_EQ(run.status, 1) << row.file;
    EXPECT_EQ(run.out, "NG " + row.file + "\n");
    EXPECT_EQ(run.err, "brevoly-convert: " + row.file + ": " + row.reason + "\n");
    EXPECT_EQ(names(into), before) << row.file;
    EXPECT_EQ(names(odd), oddNames) << row.file;
  }
  // The standards reading words them alike (a folder is an archive there).
  for (const Row& row : rows) {
    if (row.into != out || row.file == noBegin || row.file == odd + "/folder.eml") continue;
    const CliRun run = Convert({"--standard", "-o", out, row.file});
    EXPECT_EQ(run.status, 1) << row.file;
    EXPECT_EQ(run.err, "brevoly-convert: " + row.file + ": " + row.reason + "\n");
    EXPECT_EQ(names(out), std::set<std::string>{}) << row.file;
  }
}

// A file name is printed with its control characters and backslashes escaped, so that each
// file gives one line and a name cannot forge another file's line; other bytes (UTF-8
// names) print as they are. The page path and the error line are escaped the same way.
TEST_F(CliTest, FileNamesPrintOnOneLineEach) {
  struct Row {
    const char* name;
    std::string file;     // the message file's name
    std::string printed;  // how it is printed
    std::string page;     // how the page path's last part is printed
  } rows[] = {
      {"newline forging a line", "a\nOK x.eml", "a\\nOK x.eml", "a\\nOK x.htm"},
      {"carriage return", "b\rNG c.eml", "b\\rNG c.eml", "b\\rNG c.htm"},
      {"tab", "t\tab.eml", "t\\tab.eml", "t　ab.htm"},
      {"escape sequence", "\x1b[31mred.eml", "\\x1b[31mred.eml", "\\x1b[31mred.htm"},
      {"other control bytes", std::string("\x01\x1f\x7f", 3) + ".eml", "\\x01\\x1f\\x7f.eml",
       "\\x01\\x1f\\x7f.htm"},
      {"backslash", "back\\slash.eml", "back\\\\slash.eml", "back￥slash.htm"},
      {"backslash before n", "x\\n.eml", "x\\\\n.eml", "x￥n.htm"},
      {"UTF-8 and spaces", "日本 語.eml", "日本 語.eml", "日本 語.htm"},
  };
  for (const Row& row : rows) {
    ScratchDir dir;
    const std::string message = CopyFixture(dir.path(), "plain.eml", row.file);
    const std::string missing = dir / ("gone-" + row.file);
    const CliRun run = Convert({message, missing});
    EXPECT_EQ(run.status, 1) << row.name;
    EXPECT_EQ(run.out, "OK " + dir.path() + "/" + row.printed + " -> " + dir.path() + "/" +
                           row.page + "\n" + "NG " + dir.path() + "/gone-" + row.printed + "\n")
        << row.name;
    EXPECT_EQ(run.err,
              "brevoly-convert: " + dir.path() + "/gone-" + row.printed + ": no such file\n")
        << row.name;
  }
}

TEST(ParseCommandLineTest, JobsAndFiles) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    unsigned jobs;  // 0: a usage error
    std::vector<std::string> files;
  } rows[] = {
      {"-j N", {"-j", "3", "a"}, 3, {"a"}},
      {"-jN", {"-j4", "a"}, 4, {"a"}},
      {"--jobs N", {"--jobs", "5", "a"}, 5, {"a"}},
      {"--jobs=N", {"--jobs=6", "a", "b"}, 6, {"a", "b"}},
      {"a lone dash is a file", {"-j1", "-"}, 1, {"-"}},
      {"after --", {"-j2", "--", "-j3", "-s"}, 2, {"-j3", "-s"}},
      {"zero", {"-j", "0", "a"}, 0, {}},
      {"not a number", {"-jx", "a"}, 0, {}},
      {"missing", {"a", "-j"}, 0, {}},
      {"inside a group", {"-sj", "2", "a"}, 0, {}},
  };
  for (const Row& row : rows) {
    const CliCommand command = ParseCommandLine(row.args);
    if (row.jobs == 0) {
      EXPECT_EQ(command.What, CliCommand::Action::kUsageError) << row.name;
      continue;
    }
    EXPECT_EQ(command.What, CliCommand::Action::kConvert) << row.name;
    EXPECT_EQ(command.Jobs, row.jobs) << row.name;
    EXPECT_EQ(command.Files, row.files) << row.name;
  }
}

TEST(ParseCommandLineTest, OutputFolderStandardInputAndPrune) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool usageError;
    std::string output;
    bool prune;
    std::vector<std::string> files;
  } rows[] = {
      {"-o DIR", {"-o", "out", "a"}, false, "out", false, {"a"}},
      {"-oDIR", {"-oout", "a"}, false, "out", false, {"a"}},
      {"--output DIR", {"--output", "out", "a"}, false, "out", false, {"a"}},
      {"--output=DIR after the file", {"a", "--output=out"}, false, "out", false, {"a"}},
      {"a folder named like an option", {"-o", "-s", "a"}, false, "-s", false, {"a"}},
      {"the last -o wins", {"-o", "x", "-o", "y", "a"}, false, "y", false, {"a"}},
      {"-o without a folder", {"a", "-o"}, true, "", false, {}},
      {"--output= empty", {"--output=", "a"}, true, "", false, {}},
      {"-o inside a group", {"-so", "out", "a"}, true, "", false, {}},
      {"--prune", {"--standard", "--prune", "a"}, false, "", true, {"a"}},
      {"standard input among files", {"a", "-", "b"}, false, "", false, {"a", "-", "b"}},
      {"standard input after --", {"--", "-"}, false, "", false, {"-"}},
      {"standard input twice", {"-", "a", "-"}, true, "", false, {}},
      {"standard input twice, once after --", {"-", "--", "-"}, true, "", false, {}},
  };
  for (const Row& row : rows) {
    const CliCommand command = ParseCommandLine(row.args);
    if (row.usageError) {
      EXPECT_EQ(command.What, CliCommand::Action::kUsageError) << row.name;
      continue;
    }
    ASSERT_EQ(command.What, CliCommand::Action::kConvert) << row.name;
    EXPECT_EQ(command.OutputFolder, row.output) << row.name;
    EXPECT_EQ(command.Prune, row.prune) << row.name;
    EXPECT_EQ(command.Files, row.files) << row.name;
  }
}

TEST(ParseCommandLineTest, StandardReading) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool standard, subject;
  } rows[] = {
      {"off by default", {"a"}, false, false},
      {"alone", {"--standard", "a"}, true, false},
      {"after the file, with -s", {"a", "-s", "--standard"}, true, true},
  };
  for (const Row& row : rows) {
    const CliCommand command = ParseCommandLine(row.args);
    ASSERT_EQ(command.What, CliCommand::Action::kConvert) << row.name;
    EXPECT_EQ(command.Options.Standard, row.standard) << row.name;
    EXPECT_EQ(command.Options.ModeSubject, row.subject) << row.name;
    EXPECT_EQ(command.Files, std::vector<std::string>{"a"}) << row.name;
  }
  // It has no short form, and "--" makes it a file name.
  EXPECT_EQ(ParseCommandLine({"--standar", "a"}).What, CliCommand::Action::kUsageError);
  const CliCommand afterDashes = ParseCommandLine({"--", "--standard"});
  EXPECT_FALSE(afterDashes.Options.Standard);
  EXPECT_EQ(afterDashes.Files, std::vector<std::string>{"--standard"});
}

TEST_F(CliTest, StandardWritesAUtf8Page) {
  const std::string plain = CopyFixture(dir_.path(), "plain.eml");
  const CliRun run = Convert({"--standard", "-s", plain});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "OK " + plain + " -> " + (dir_ / "Re： a／b？.htm") + "\n");
  const std::string page = ReadBytes(dir_ / "Re： a／b？.htm");
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>")) << page.substr(0, 100);
  const CliRun help = Convert({"--help"});
  EXPECT_NE(help.out.find("--standard"), std::string::npos);
}

TEST_F(CliTest, AllOkExitsZero) {
  const std::string plain = CopyFixture(dir_.path(), "plain.eml");
  const CliRun run = Convert({plain, plain});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find(" -> " + (dir_ / "plain(001).htm") + "\n"), std::string::npos);
}

TEST_F(CliTest, Options) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string page;
    bool quiet;
    bool separateLines;
  } cases[] = {
      {"none", {}, "plain.htm", false, false},
      {"short subject", {"-s"}, "Re： a／b？.htm", false, false},
      {"long subject", {"--subject-name"}, "Re： a／b？.htm", false, false},
      {"grouped", {"-slq"}, "Re： a／b？.htm", true, true},
      {"long lines and quiet", {"--separate-lines", "--quiet"}, "plain.htm", true, true},
      {"after the file", {"-l"}, "plain.htm", false, true},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string plain = CopyFixture(dir.path(), "plain.eml");
    std::vector<std::string> args = c.options;
    if (std::string(c.name) == "after the file") {
      args.insert(args.begin(), plain);
    } else {
      args.push_back(plain);
    }
    const CliRun run = Convert(args);
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.out.empty(), c.quiet) << c.name;
    const std::string page = ReadBytes(dir / c.page);
    EXPECT_FALSE(page.empty()) << c.name;
    EXPECT_EQ(page.find(" <BR>") != std::string::npos, c.separateLines) << c.name;
  }
}

TEST_F(CliTest, DoubleDashEndsTheOptions) {
  const std::string dashed = CopyFixture(dir_.path(), "plain.eml", "-s.eml");
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  const CliRun run = Convert({"--", "-s.eml"});
  std::filesystem::current_path(saved);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "OK -s.eml -> " + (dir_ / "-s.htm") + "\n");
}

TEST_F(CliTest, UsageHelpAndVersion) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;  // a part of standard output
    std::string err;  // a part of standard error
  } cases[] = {
      {"no file", {}, 2, "", "brevoly-convert: no message file given\n"},
      {"only options", {"-s", "-l"}, 2, "", "no message file given"},
      {"unknown long option", {"--frobnicate", "a.eml"}, 2, "", "unknown option '--frobnicate'"},
      {"unknown short option", {"-x", "a.eml"}, 2, "", "unknown option '-x'"},
      {"help", {"--help"}, 0, "Usage: brevoly-convert [OPTION]... FILE...\n", ""},
      {"short help", {"-h"}, 0, "Usage: brevoly-convert [OPTION]... FILE...\n", ""},
      {"version", {"--version"}, 0, std::string("brevoly-convert ") + BREVOLY_VERSION + "\n", ""},
  };
  for (const Case& c : cases) {
    const CliRun run = Convert(c.args);
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << c.name << ": " << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
    if (c.status == 2) {
      EXPECT_EQ(run.out, "") << c.name;
    } else {
      EXPECT_EQ(run.err, "") << c.name;
    }
  }
}

// Under a file-size limit the program is not killed (SIGXFSZ): the write that crosses the
// limit fails, that file is reported NG with the reason, nothing cut short is left as a
// page, and the next file is converted and reported all the same.
TEST_F(CliTest, FileSizeLimitFailsTheWriteNotTheProgram) {
  std::string body;
  while (body.size() < 200000) body += "a line of the large body\r\n";
  const std::string big = dir_ / "big.eml";
  WriteBytes(big, "Subject: big\r\n\r\n" + body);
  const std::string small = CopyFixture(dir_.path(), "plain.eml");
  const std::string outPath = logDir_ / "out.txt";
  const std::string errPath = logDir_ / "err.txt";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const struct rlimit limit = {100000, 100000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(120);
    if (!std::freopen(outPath.c_str(), "w", stdout) || !std::freopen(errPath.c_str(), "w", stderr)) {
      ::_exit(121);
    }
    ::execl(BREVOLY_CONVERT_PROGRAM, BREVOLY_CONVERT_PROGRAM, "-j", "1", big.c_str(),
            small.c_str(), static_cast<char*>(nullptr));
    ::_exit(122);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadBytes(outPath),
            "NG " + big + "\nOK " + small + " -> " + (dir_ / "plain.htm") + "\n");
  EXPECT_EQ(ReadBytes(errPath), "brevoly-convert: " + big + ": " + (dir_ / "本文.htm") +
                                    ": cannot write the page\n");
  EXPECT_EQ(Tree(dir_.path()), (std::set<std::string>{"big.eml", "plain.eml", "plain.htm"}));
}

// "-" converts the message on standard input into the -o folder, or the current folder
// when there is none; the page is named after the Subject with -s, else "message".
TEST_F(CliTest, StandardInputIsOneMessage) {
  const std::string message = ReadBytes(FixturePath("plain.eml"));
  struct Row {
    const char* name;
    std::vector<std::string> options;
    bool toOutputFolder;
    std::string page;
  } rows[] = {
      {"into the current folder", {}, false, "message.htm"},
      {"into -o", {"-o"}, true, "message.htm"},
      {"named by its Subject", {"-s", "-o"}, true, "Re： a／b？.htm"},
      {"standards reading", {"--standard", "-o"}, true, "message.htm"},
  };
  for (const Row& row : rows) {
    ScratchDir work;
    ScratchDir output;
    std::vector<std::string> args = row.options;
    if (row.toOutputFolder) args.push_back(output.path());
    args.push_back("-");
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(work.path());
    const CliRun run = Convert(args, message);
    std::filesystem::current_path(saved);
    const std::string folder = row.toOutputFolder ? output.path() : work.path();
    EXPECT_EQ(run.status, 0) << row.name << ": " << run.err;
    EXPECT_EQ(run.out, "OK - -> " + folder + "/" + row.page + "\n") << row.name;
    EXPECT_NE(ReadBytes(folder + "/" + row.page).find("<"), std::string::npos) << row.name;
    if (row.toOutputFolder) {
      EXPECT_EQ(Tree(work.path()), std::set<std::string>{}) << row.name;
    }
  }

  // Between files, in the order given; an empty input is a message without a Subject.
  const std::string plain = CopyFixture(dir_.path(), "plain.eml");
  const CliRun mixed = Convert({"-o", dir_.path(), plain, "-", plain}, "");
  EXPECT_EQ(mixed.status, 0) << mixed.err;
  EXPECT_EQ(mixed.out, "OK " + plain + " -> " + (dir_ / "plain.htm") + "\n" + "OK - -> " +
                           (dir_ / "message.htm") + "\n" + "OK " + plain + " -> " +
                           (dir_ / "plain(001).htm") + "\n");
}

// With -o nothing is written beside the messages, so a message in a folder that cannot be
// written converts all the same; messages of one name from two folders meet in the -o
// folder under distinct names.
TEST_F(CliTest, OutputFolderTakesEveryPage) {
  ScratchDir output;
  const std::string first = dir_ / "one";
  const std::string second = dir_ / "two";
  std::filesystem::create_directory(first);
  std::filesystem::create_directory(second);
  const std::string a = CopyFixture(first, "plain.eml");
  const std::string b = CopyFixture(second, "attach.eml", "plain.eml");
  std::filesystem::permissions(
      first, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-j", "1"}, std::vector<std::string>{"-j", "4", "--standard"}}) {
    ScratchDir out;
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-o", out.path(), a, b});
    const CliRun run = Convert(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "OK " + a + " -> " + (out / "plain.htm") + "\n" + "OK " + b + " -> " +
                           (out / "plain(001).htm") + "\n");
    EXPECT_EQ(Tree(first), std::set<std::string>{"plain.eml"});
    EXPECT_EQ(Tree(second), std::set<std::string>{"plain.eml"});
    EXPECT_TRUE(std::filesystem::exists(out / "plain(001).files")) << Tree(out.path()).size();
  }
  std::filesystem::permissions(first, std::filesystem::perms::owner_all);

  // The -o folder must exist: nothing is converted otherwise.
  const CliRun missing = Convert({"-o", dir_ / "nowhere", a});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "brevoly-convert: " + (dir_ / "nowhere") + ": no such folder\n");
}

// Without --standard a folder is one input, NG, with a hint at how archives are read; the
// files around it are converted as ever.
TEST_F(CliTest, FolderWithoutStandardSaysHowArchivesAreRead) {
  const std::string box = dir_ / "box";
  std::filesystem::create_directory(box);
  CopyFixture(box, "plain.eml");
  const std::string plain = CopyFixture(dir_.path(), "plain.eml");
  const CliRun run = Convert({box, plain});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "NG " + box + "\nOK " + plain + " -> " + (dir_ / "plain.htm") + "\n");
  EXPECT_EQ(run.err, "brevoly-convert: " + box +
                         ": is a folder (a folder, or an mbox file, is read as an "
                         "archive with --standard)\n");
  EXPECT_EQ(Tree(box), std::set<std::string>{"plain.eml"});
}

// The figures of the progress line: no rate before time has passed, no time left while the
// total is unknown or nothing is done, and counts past the total do not wrap around.
// Two batches into one folder at once, in two processes, each with many small messages
// that all name their pages after one Subject (so the two take numbers from one sequence):
// a batch holds the folder while it writes a run of files and lets go of it for the other's
// turn, so every page has its own number, holds its own message and links its own files,
// and both batches end OK.
TEST_F(CliTest, TwoBatchesInOneFolderKeepTheirOwnOutputs) {
  constexpr int kMessages = 150;
  // The page name "same(001)" as a link gives it.
  const auto linked = [](std::string name) {
    std::string out;
    for (const char c : name) out += c == '(' ? "%28" : c == ')' ? "%29" : std::string(1, c);
    return out;
  };
  for (const bool standard : {false, true}) {
    SCOPED_TRACE(standard ? "standards reading" : "default reading");
    ScratchDir dir;
    std::vector<std::string> batches[2];
    for (int b = 0; b < 2; ++b) {
      for (int m = 0; m < kMessages; ++m) {
        const std::string tag = std::string(b == 0 ? "alpha" : "bravo") + std::to_string(m);
        const std::string path = dir / (tag + ".eml");
        WriteBytes(path, "Subject: same\r\nMIME-Version: 1.0\r\n"
                         "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                         "--b\r\nContent-Type: text/plain\r\n\r\nbody of " +
                             tag +
                             ".\r\n--b\r\nContent-Type: application/octet-stream; name=\"" +
                             tag + ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                                   "AAEC\r\n--b--\r\n");
        batches[b].push_back(path);
      }
    }
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t children[2];
    for (int b = 0; b < 2; ++b) {
      children[b] = ::fork();
      if (children[b] == 0) {
        char c;
        if (::read(go[0], &c, 1) != 1) ::_exit(3);
        std::vector<std::string> args = {"-q", "-s", "-j", "2"};
        if (standard) args.push_back("--standard");
        args.insert(args.end(), batches[b].begin(), batches[b].end());
        std::ostringstream out, err;
        ::_exit(RunCli(args, out, err, CliSettings()) == 0 ? 0 : 1);
      }
    }
    ASSERT_EQ(::write(go[1], "xx", 2), 2);
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t child : children) {
      int status = -1;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::string> tags;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (!name.ends_with(".htm")) continue;
      const std::string stem = name.substr(0, name.size() - 4);
      const std::string page = ReadBytes(entry.path().string());
      const std::size_t at = page.find("body of ");
      ASSERT_NE(at, std::string::npos) << name;
      const std::string tag = page.substr(at + 8, page.find('.', at) - at - 8);
      ASSERT_TRUE(tags.insert(tag).second) << tag << " twice";
      ASSERT_NE(page.find(linked(stem) + ".files/" + tag + ".bin"), std::string::npos) << name;
      ASSERT_EQ(ReadBytes(dir / (stem + ".files/" + tag + ".bin")), std::string("\0\1\2", 3))
          << name;
    }
    EXPECT_EQ(tags.size(), 2u * kMessages);
  }
}

TEST(ProgressTest, Texts) {
  struct Row {
    archive::ArchiveProgress progress;
    double seconds;
    std::string text;
  } rows[] = {
      {{0, 0, 0}, 0, "0 messages"},
      {{0, 100, 0}, 1, "0/100 messages, 0.0 MB/s"},
      {{25, 100, 5000000}, 2, "25/100 messages, 2.5 MB/s, 6 s left"},
      {{1, 10000, 1000}, 1, "1/10000 messages, 0.0 MB/s, 2 h 46 min left"},
      {{100, 700, 1}, 10, "100/700 messages, 0.0 MB/s, 1 min 0 s left"},
      {{12, 0, 1000000}, 1, "12 messages, 1.0 MB/s"},
      {{12, 10, 1000000}, 1, "12/10 messages, 1.0 MB/s"},
  };
  for (const Row& row : rows) EXPECT_EQ(ProgressText(row.progress, row.seconds), row.text);

  archive::ArchiveResult result;
  result.Messages = 10000;
  result.Converted = 9990;
  result.Unchanged = 10;
  EXPECT_EQ(SummaryText(result, 1.23),
            "10000 messages: 9990 converted, 10 unchanged, 0 failed, 0 removed, 1.2 s");
  result.Stopped = true;
  EXPECT_TRUE(SummaryText(result, 1).ends_with(", stopped"));
}

// The line is rewritten in place at most ten times a second, erased before another line,
// and ends with the summary; when not shown nothing at all is written.
TEST(ProgressTest, LineOnTheTerminal) {
  archive::ArchiveResult result;
  result.Messages = 2;
  result.Converted = 2;
  std::ostringstream shown;
  ProgressLine line(shown, true);
  line.Update({1, 2, 10});
  line.Update({2, 2, 20});  // within a tenth of a second of the first: not drawn
  line.Clear();
  line.Clear();  // nothing drawn since: nothing to erase
  line.Finish(result);
  const std::string text = shown.str();
  EXPECT_TRUE(text.starts_with("\r1/2 messages")) << text;
  EXPECT_EQ(text.find("2/2 messages"), std::string::npos) << text;
  EXPECT_NE(text.find("\x1b[K\r\x1b[K2 messages: 2 converted,"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(" s\n")) << text;

  std::ostringstream hidden;
  ProgressLine off(hidden, false);
  off.Update({1, 2, 10});
  off.Clear();
  off.Finish(result);
  EXPECT_EQ(hidden.str(), "");
}

}  // namespace
}  // namespace brevoly
