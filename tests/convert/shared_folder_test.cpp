// SPDX-License-Identifier: MIT
// Folders shared with other conversions and other files: two processes converting into one
// folder at the same time, and links standing where the conversion writes.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "convert/convert.h"
#include "convert/log.h"
#include "test_util.h"

namespace brevoly {
namespace {

using namespace testing_util;

// A message whose body names it on every line (over 1 MiB: the page is written under the
// working name "本文.htm"), with one attachment of its own.
std::string BigMessage(const std::string& tag) {
  std::string body;
  while (body.size() < (std::size_t{1} << 20) + 4096) body += "line of " + tag + "\r\n";
  return "Subject: " + tag +
         "\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\n" +
         body + "--b\r\nContent-Type: application/octet-stream; name=\"" + tag +
         ".bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n--b--\r\n";
}

// A small message with an attachment: its page is kept in memory and placed directly.
std::string SmallMessage(const std::string& tag) {
  return "Subject: " + tag +
         "\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\nbody of " +
         tag +
         "\r\n"
         "--b\r\nContent-Type: application/octet-stream; name=\"" +
         tag +
         ".bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n--b--\r\n";
}

// Converts `message` in a child once `go` can be read; exit status 0 when the result is OK.
pid_t ConvertInChild(const std::string& message, int go) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  char c;
  if (::read(go, &c, 1) != 1) ::_exit(3);
  try {
    ::_exit(ConvertFile(message, ConvertOptions()).Ok ? 0 : 1);
  } catch (...) {
    ::_exit(2);
  }
}

// Each page holds its own message's text whole, every attachment is in its own page's
// folder, and both conversions report OK: the two never share the working name.
TEST(FolderLockTest, TwoProcessesInOneFolderKeepTheirOwnOutputs) {
  for (const bool big : {true, false}) {
    const int rounds = big ? 12 : 24;
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE((big ? "big, round " : "small, round ") + std::to_string(round));
      ScratchDir dir;
      const std::string a = dir / "a.eml";
      const std::string b = dir / "b.eml";
      WriteBytes(a, big ? BigMessage("alpha") : SmallMessage("alpha"));
      WriteBytes(b, big ? BigMessage("bravo") : SmallMessage("bravo"));
      int go[2];
      ASSERT_EQ(::pipe(go), 0);
      const pid_t pa = ConvertInChild(a, go[0]);
      const pid_t pb = ConvertInChild(b, go[0]);
      ASSERT_EQ(::write(go[1], "xx", 2), 2);
      ::close(go[0]);
      ::close(go[1]);
      int sa = -1, sb = -1;
      ::waitpid(pa, &sa, 0);
      ::waitpid(pb, &sb, 0);
      ASSERT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
      ASSERT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);
      for (const std::string tag : {"alpha", "bravo"}) {
        const std::string other = tag == "alpha" ? "bravo" : "alpha";
        const std::string page = ReadBytes(dir / (tag.substr(0, 1) + ".htm"));
        ASSERT_NE(page.find("</HTML>"), std::string::npos) << tag << ": cut short";
        ASSERT_NE(page.find(tag), std::string::npos) << tag;
        ASSERT_EQ(page.find("of " + other), std::string::npos) << tag << " holds " << other;
        ASSERT_TRUE(
            std::filesystem::is_regular_file(dir / (tag.substr(0, 1) + ".files/" + tag + ".bin")))
            << tag;
      }
      ASSERT_FALSE(std::filesystem::exists(dir / "本文.htm"));
    }
  }
}

// A link named like the body page's working name is replaced, never written through: a
// hard link to the message itself, or to another file, keeps that file's bytes; a symbolic
// link's target is untouched.
TEST(LinksTest, TheWorkingNameIsNeverWrittenThrough) {
  for (const bool big : {true, false}) {
    for (const char* kind : {"hard link to the message", "hard link elsewhere", "symbolic link"}) {
      SCOPED_TRACE(std::string(kind) + (big ? ", large page" : ", small page"));
      ScratchDir dir, other;
      const std::string message = dir / "m.eml";
      WriteBytes(message, big ? BigMessage("alpha") : SmallMessage("alpha"));
      const std::string victim =
          std::string(kind) == "hard link to the message" ? message : other / "victim.txt";
      if (victim != message) WriteBytes(victim, "victim text");
      const std::string before = ReadBytes(victim);
      if (std::string(kind) == "symbolic link") {
        ASSERT_EQ(::symlink(victim.c_str(), (dir / "本文.htm").c_str()), 0);
      } else {
        ASSERT_EQ(::link(victim.c_str(), (dir / "本文.htm").c_str()), 0);
      }
      const ConvertResult result = ConvertFile(message, ConvertOptions());
      EXPECT_TRUE(result.Ok);
      EXPECT_EQ(ReadBytes(victim), before);
      EXPECT_NE(ReadBytes(result.PagePath).find("alpha"), std::string::npos);
    }
  }
}

// Another user of the folder keeps putting a symbolic link to a file elsewhere under the
// working name while large pages (written under that name) are converted: the file it
// points to is never written, whatever each conversion's outcome.
TEST(LinksTest, ALinkPutUnderTheWorkingNameMeanwhileIsNeverFollowed) {
  ScratchDir dir, other;
  const std::string victim = other / "victim.txt";
  WriteBytes(victim, "victim text");
  const std::string message = dir / "m.eml";
  WriteBytes(message, BigMessage("alpha"));
  const std::string workingName = dir / "本文.htm";
  std::atomic<bool> stop{false};
  std::thread racer([&] {
    char target[4096];
    while (!stop) {
      if (::symlink(victim.c_str(), workingName.c_str()) != 0) continue;
      std::this_thread::yield();
      const ssize_t n = ::readlink(workingName.c_str(), target, sizeof target);
      if (n > 0 && std::string(target, n) == victim) ::unlink(workingName.c_str());
    }
  });
  for (int round = 0; round < 60; ++round) {
    try {
      const ConvertResult result = ConvertFile(message, ConvertOptions());
      if (result.Ok) std::filesystem::remove(result.PagePath);
    } catch (const ConvertError&) {
      // The link took the name first: the page could not be created there.
    }
    std::filesystem::remove_all(dir / "m.files");
  }
  stop = true;
  racer.join();
  EXPECT_EQ(ReadBytes(victim), "victim text");
  EXPECT_EQ(Tree(other.path()), std::set<std::string>{"victim.txt"});
}

TEST(LinksTest, TheLogIsNotWrittenThroughALink) {
  ScratchDir dir, other;
  const std::string victim = other / "victim.txt";
  WriteBytes(victim, "victim text");
  ASSERT_EQ(::symlink(victim.c_str(), (dir / "convert.log").c_str()), 0);
  WriteLogFile(dir / "convert.log", true);
  EXPECT_EQ(ReadBytes(victim), "victim text");
  WriteLogFile(dir / "plain.log", true);  // beside it, a log of its own is written
  EXPECT_EQ(ReadBytes(dir / "plain.log"), "OK\r\n");
}

}  // namespace
}  // namespace brevoly
