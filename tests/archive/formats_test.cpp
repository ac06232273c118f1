// SPDX-License-Identifier: MIT
// The same messages kept as an mbox, a Maildir, an MH folder and a folder of files give the
// same output folder: the same page names and the same bytes in every page, index page and
// saved file (read from disk through the real readers and converted by ConvertArchive).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../common/temp_folder.h"
#include "archive/archive.h"
#include "archive/source.h"

namespace brevoly::archive {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

std::vector<std::string> Messages() {
  return {
      "Message-ID: <a@example.jp>\r\nDate: Mon, 1 Jun 2026 09:00:00 +0900\r\n"
      "From: Taro <taro@example.jp>\r\nSubject: =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=\r\n"
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n\r\n\x1b$B$3$s$K$A$O\x1b(B\r\n"
      "From the start of a line, quoted in an mbox.\r\n"
      ">From already quoted.\r\n"
      "--b\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nAAECAwQF\r\n--b--\r\n",
      "Message-ID: <b@example.jp>\nIn-Reply-To: <a@example.jp>\n"
      "Date: Mon, 1 Jun 2026 10:00:00 +0900\nFrom: hanako@example.jp\nSubject: Re: plans\n\n"
      "a reply, with LF line ends\n\nFrom here on, a line after an empty line.\n",
      "Date: Sun, 31 May 2026 08:00:00 +0900\nFrom: jiro@example.jp\nSubject: no id\n\n"
      "a message without a Message-ID\n",
  };
}

// mboxrd: a separator before each message, body lines /^>*From / quoted with one more ">".
std::string AsMbox(const std::vector<std::string>& messages) {
  std::string out;
  for (const std::string& m : messages) {
    out += "From sender@example.jp Mon Jun  1 00:00:00 2026\n";
    std::istringstream lines(m);
    std::string line;
    while (std::getline(lines, line)) {
      const std::size_t from = line.find_first_not_of('>');
      if (from != std::string::npos && line.compare(from, 5, "From ") == 0) out += ">";
      out += line + "\n";
    }
    out += "\n";
  }
  return out;
}

// Every file under `folder` but the run's own records (the state, and the record of a run
// over an mbox file), with its bytes.
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string rel = entry.path().lexically_relative(folder).string();
    if (rel.starts_with(kStateFileName) || !entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    tree[rel] = bytes.str();
  }
  return tree;
}

TEST(ArchiveFormatsTest, EveryFormOfAnArchiveGivesTheSameOutput) {
  TempFolder dir;
  const std::vector<std::string> messages = Messages();
  fs::create_directories(dir / "mbox");
  dir.Write("mbox/box", AsMbox(messages));
  for (const char* sub :
       {"maildir/box/cur", "maildir/box/new", "maildir/box/tmp", "mh/box", "folder/box"}) {
    fs::create_directories(dir / sub);
  }
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    dir.Write("maildir/box/cur/" + n + ".1.host:2,S", messages[i]);
    dir.Write("mh/box/" + n, messages[i]);
    dir.Write("folder/box/m" + n + ".eml", messages[i]);
  }
  const struct {
    const char* form;
    InputKind kind;
  } forms[] = {{"mbox", InputKind::kMbox},
               {"maildir", InputKind::kMaildir},
               {"mh", InputKind::kMh},
               {"folder", InputKind::kFolder}};
  std::map<std::string, std::string> first;
  for (const auto& f : forms) {
    SCOPED_TRACE(f.form);
    const std::string input = dir / (std::string(f.form) + "/box");
    ASSERT_EQ(Classify(input), f.kind);
    ArchiveOptions options;
    options.OutputParent = dir / (std::string("out-") + f.form);
    fs::create_directories(options.OutputParent);
    const ArchiveResult result = ConvertArchive(input, f.kind, options);
    EXPECT_EQ(result.Messages, messages.size());
    EXPECT_EQ(result.Failed, 0u);
    const std::map<std::string, std::string> tree = Tree(result.OutputFolder);
    if (first.empty()) {
      first = tree;
      // Three pages by date, their saved file, and the index pages.
      EXPECT_TRUE(tree.contains("00001.htm") && tree.contains("00003.htm"));
      EXPECT_TRUE(tree.contains("00002.files/data.bin"));
      EXPECT_NE(tree.at("00002.htm").find("From the start of a line"), std::string::npos);
      EXPECT_NE(tree.at("00002.htm").find("&gt;From already quoted."), std::string::npos);
      EXPECT_TRUE(tree.contains("index.htm"));
    } else {
      EXPECT_EQ(tree, first);
    }
  }
}

// A run over an mbox file that has not changed since the last complete run gives the same
// report from that run's record; a page gone, or the file grown, makes it read the file.
TEST(ArchiveFormatsTest, AnUnchangedMboxIsAnsweredFromTheLastRun) {
  TempFolder dir;
  std::vector<std::string> messages = Messages();
  dir.Write("box.mbox", AsMbox(messages));
  const std::string input = dir / "box.mbox";
  std::vector<std::string> lines;
  ArchiveOptions options;
  options.OnMessage = [&lines](const MessageReport& r) {
    lines.push_back(r.Place + " " + std::filesystem::path(r.PagePath).filename().string() +
                    (r.Ok ? " ok" : " failed") + (r.Converted ? " converted" : ""));
  };
  const auto run = [&] {
    lines.clear();
    return ConvertArchive(input, InputKind::kMbox, options);
  };
  ArchiveResult result = run();
  ASSERT_EQ(result.Converted, 3u);
  const std::vector<std::string> first = lines;
  const std::map<std::string, std::string> tree = Tree(result.OutputFolder);

  result = run();
  EXPECT_EQ(result.Unchanged, 3u);
  EXPECT_EQ(result.Converted, 0u);
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i] + " converted", first[i]);
  }
  EXPECT_EQ(Tree(result.OutputFolder), tree);

  // A page removed by hand is made again: the file is read.
  std::filesystem::remove(result.OutputFolder + "/00002.htm");
  result = run();
  EXPECT_EQ(result.Converted, 1u);
  EXPECT_EQ(Tree(result.OutputFolder), tree);

  // A message added: the file is read, the new message converted.
  messages.push_back(
      "Message-ID: <d@example.jp>\nDate: Tue, 2 Jun 2026 08:00:00 +0900\n"
      "Subject: later\n\nnew\n");
  dir.Write("box.mbox", AsMbox(messages));
  result = run();
  EXPECT_EQ(result.Messages, 4u);
  EXPECT_EQ(lines.back(), "#4 00004.htm ok converted");
}

}  // namespace
}  // namespace brevoly::archive
