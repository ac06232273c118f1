#include "cli/cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../convert/test_util.h"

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
  CliRun Convert(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    CliSettings settings;
    settings.LogPath = logDir_ / "brevoly-convert.log";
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

TEST_F(CliTest, ErrorGoesToStandardErrorAndTheBatchGoesOn) {
  const std::string broken = CopyFixture(dir_.path(), "nobegin.eml");
  const std::string plain = CopyFixture(dir_.path(), "plain.eml");
  const CliRun run = Convert({broken, plain});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "NG " + broken + "\nOK " + plain + " -> " + (dir_ / "plain.htm") + "\n");
  EXPECT_EQ(run.err, "brevoly-convert: " + broken + ": No begin line\n");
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

}  // namespace
}  // namespace brevoly
