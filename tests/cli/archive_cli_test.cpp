// SPDX-License-Identifier: MIT
// brevoly-convert on archives (--standard): a line per message in the archive's order for an
// mbox, a Maildir, an MH folder and a folder of files, the output folder beside the archive
// or in -o, a second run, and the progress and summary lines on a terminal only.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../convert/test_util.h"
#include "cli/cli.h"

namespace brevoly {
namespace {

using namespace testing_util;

// A message of the little archives below; `n` orders their dates.
std::string Message(int n) {
  const std::string k = std::to_string(n);
  return "From: sender" + k +
         "@example.com\n"
         "To: reader@example.com\n"
         "Subject: message " +
         k +
         "\n"
         "Date: Mon, " +
         k +
         " Jan 2024 09:00:00 +0900\n"
         "Message-ID: <m" +
         k +
         "@example.com>\n"
         "\n"
         "Body " +
         k + ".\n";
}

// An mbox of messages 1, 2 and 3 (mboxrd: a body line starting with "From " is quoted).
void WriteMbox(const std::string& path) {
  std::string box;
  for (int n = 1; n <= 3; ++n) {
    box += "From sender" + std::to_string(n) + "@example.com Mon Jan  1 00:00:00 2024\n";
    box += Message(n) + ">From the quoted line\n\n";
  }
  WriteBytes(path, box);
}

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

CliRun RunConverter(const std::vector<std::string>& args, const std::string& logFolder) {
  std::ostringstream out;
  std::ostringstream err;
  CliSettings settings;
  settings.LogPath = logFolder + "/brevoly-convert.log";
  const int status = RunCli(args, out, err, settings);
  return {status, out.str(), err.str()};
}

// Each kind of archive gives one line per message, in its order, named by the archive's
// path and the message's place; the pages are numbered by date in "<name>.html" beside
// the archive (or in -o); a second run gives the same lines and pages.
TEST(ArchiveCliTest, OneLinePerMessageInArchiveOrder) {
  struct Row {
    const char* name;
    std::string input;                               // relative to the scratch folder
    std::vector<std::pair<std::string, int>> files;  // relative to the input, message
    std::vector<std::string> places;                 // as printed after the input
    bool toOutputFolder;
  } rows[] = {
      {"mbox", "box.mbox", {}, {"#1", "#2", "#3"}, false},
      {"mbox into -o", "box.mbox", {}, {"#1", "#2", "#3"}, true},
      {"Maildir",
       "box",
       {{"cur/2.host:2,S", 1}, {"cur/3.host:2,", 2}, {"new/1.host", 3}},
       {"/cur/2.host:2,S", "/cur/3.host:2,", "/new/1.host"},
       false},
      {"MH", "box", {{"2", 2}, {"10", 3}, {"1", 1}}, {"/1", "/2", "/10"}, false},
      {"folder",
       "box",
       {{"b.eml", 2}, {"a.eml", 1}, {"sub/c.eml", 3}},
       {"/a.eml", "/b.eml", "/sub/c.eml"},
       true},
  };
  for (const Row& row : rows) {
    ScratchDir dir;
    ScratchDir out;
    ScratchDir log;
    const std::string input = dir / row.input;
    if (row.files.empty()) {
      WriteMbox(input);
    } else {
      for (const auto& [file, n] : row.files) {
        std::filesystem::create_directories(
            std::filesystem::path(input + "/" + file).parent_path());
        WriteBytes(input + "/" + file, Message(n));
      }
    }
    const std::string folder = (row.toOutputFolder ? out.path() : dir.path()) + "/box.html";
    std::vector<std::string> args = {"--standard", "-j", "2"};
    if (row.toOutputFolder) args.insert(args.end(), {"-o", out.path()});
    args.push_back(input);
    std::string expected;
    for (std::size_t i = 0; i < row.places.size(); ++i) {
      // Message n is the n-th by date: its page is numbered n.
      const int n = row.files.empty() ? static_cast<int>(i) + 1 : [&] {
        for (const auto& [file, m] : row.files) {
          if ("/" + file == row.places[i]) return m;
        }
        return 0;
      }();
      expected +=
          "OK " + input + row.places[i] + " -> " + folder + "/0000" + std::to_string(n) + ".htm\n";
    }
    for (const char* run : {"first run", "second run"}) {
      const CliRun result = RunConverter(args, log.path());
      EXPECT_EQ(result.status, 0) << row.name << ", " << run << ": " << result.err;
      EXPECT_EQ(result.out, expected) << row.name << ", " << run;
      EXPECT_EQ(result.err, "") << row.name << ", " << run;  // no progress off a terminal
    }
    EXPECT_TRUE(std::filesystem::exists(folder + "/index.htm")) << row.name;
    if (row.toOutputFolder) {
      EXPECT_FALSE(std::filesystem::exists(dir / "box.html")) << row.name;
    }
  }
}

// An archive whose output folder cannot be made is one NG line, with the reason on
// standard error, and the files after it are converted all the same.
TEST(ArchiveCliTest, ArchiveThatCannotBeWrittenIsNG) {
  ScratchDir dir;
  ScratchDir log;
  const std::string box = dir / "box.mbox";
  WriteMbox(box);
  WriteBytes(dir / "box.html", "a file where the output folder would go");
  const std::string plain = CopyFixture(dir.path(), "plain.eml");
  const CliRun run = RunConverter({"--standard", box, plain}, log.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "NG " + box + "\nOK " + plain + " -> " + (dir / "plain.htm") + "\n");
  EXPECT_TRUE(run.err.starts_with("brevoly-convert: " + box + ": ")) << run.err;
  EXPECT_EQ(ReadBytes(dir / "box.html"), "a file where the output folder would go");
}

// What the program writes when run in `folder` with its standard output and error on a
// new pseudo-terminal (`terminal`) or on a pipe; and its exit status.
struct ProgramRun {
  int status = -1;
  std::string output;
};

ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& folder,
                      bool terminal) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(BREVOLY_CONVERT_PROGRAM));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int fd = -1;
  pid_t pid = -1;
  if (terminal) {
    pid = ::forkpty(&fd, nullptr, nullptr, nullptr);
  } else {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::dup2(fds[1], STDERR_FILENO);
    }
    ::close(fds[1]);
    fd = fds[0];
  }
  if (pid < 0) return {};
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(120);
    ::execv(BREVOLY_CONVERT_PROGRAM, argv.data());
    ::_exit(121);
  }
  ProgramRun run;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a terminal whose other side closed reads EIO
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A carriage return that rewrites a line (the terminal turns each "\n" into "\r\n").
bool RewritesALine(const std::string& output) {
  for (std::size_t i = output.find('\r'); i != std::string::npos; i = output.find('\r', i + 1)) {
    if (i + 1 < output.size() && output[i + 1] != '\n') return true;
  }
  return false;
}

// On a terminal an archive shows its progress line, rewritten in place, and a summary line;
// -q shows neither; on a pipe there is only the lines.
TEST(ArchiveCliTest, ProgressAndSummaryOnATerminalOnly) {
  ScratchDir dir;
  WriteMbox(dir / "box.mbox");
  const std::string summary = "3 messages: 3 converted, 0 unchanged, 0 failed, 0 removed, ";
  const std::string again = "3 messages: 0 converted, 3 unchanged, 0 failed, 0 removed, ";

  const ProgramRun first = RunProgram({"--standard", "box.mbox"}, dir.path(), true);
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_TRUE(RewritesALine(first.output)) << first.output;
  EXPECT_NE(first.output.find("/3 messages"), std::string::npos) << first.output;
  EXPECT_NE(first.output.find(summary), std::string::npos) << first.output;
  EXPECT_NE(first.output.find("OK box.mbox#3 -> "), std::string::npos) << first.output;

  const ProgramRun second = RunProgram({"--standard", "box.mbox"}, dir.path(), true);
  EXPECT_NE(second.output.find(again), std::string::npos) << second.output;

  const ProgramRun quiet = RunProgram({"--standard", "-q", "box.mbox"}, dir.path(), true);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.output, "");

  const ProgramRun piped = RunProgram({"--standard", "box.mbox"}, dir.path(), false);
  EXPECT_EQ(piped.status, 0);
  EXPECT_FALSE(RewritesALine(piped.output)) << piped.output;
  EXPECT_EQ(piped.output.find("messages"), std::string::npos) << piped.output;
  EXPECT_NE(piped.output.find("OK box.mbox#1 -> "), std::string::npos) << piped.output;
}

}  // namespace
}  // namespace brevoly
