// SPDX-License-Identifier: MIT
// Every real message converts: no crash, no sanitizer report, and each page lands in the
// message's own folder.
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../common/shared_folder.h"
#include "convert/convert.h"
#include "standard/page.h"
#include "standard/reading.h"
#include "test_util.h"

namespace brevoly {
namespace {

using namespace testing_util;
namespace fs = std::filesystem;

TEST(RealCorpusTest, EveryMessageConvertsInItsOwnFolder) {
  const fs::path corpus = testing::SharedFolder("corpus/real");
  if (!fs::is_directory(corpus)) GTEST_SKIP() << testing::NeedsShared("corpus/real");
  std::vector<fs::path> messages;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (entry.is_regular_file()) messages.push_back(entry.path());
  }
  ASSERT_FALSE(messages.empty());

  ScratchDir scratch;
  ConvertOptions options;
  int pages = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::string folder = scratch / std::string("m").append(std::to_string(i));
    fs::create_directory(folder);
    const std::string copy = folder + "/" + messages[i].filename().string();
    fs::copy_file(messages[i], copy);
    SCOPED_TRACE(messages[i].filename().string());
    for (bool subject : {false, true}) {
      options.ModeSubject = subject;
      try {
        const ConvertResult result = ConvertFile(copy, options);
        EXPECT_TRUE(result.Ok);
        EXPECT_EQ(fs::path(result.PagePath).parent_path().string(), folder);
        EXPECT_TRUE(fs::is_regular_file(result.PagePath));
        ++pages;
      } catch (const std::exception& e) {
        // The errors that end a conversion (a uuencoded part without its begin line) are
        // allowed; they must name the message.
        EXPECT_NE(std::string(e.what()).find(copy), std::string::npos) << e.what();
      }
    }
    EXPECT_FALSE(fs::exists(folder + "/本文.htm"));
  }
  // Nothing was written beside the message folders but the log.
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    EXPECT_TRUE(entry.is_directory() || entry.path().filename() == "brevoly-convert.log")
        << entry.path();
  }
  EXPECT_GT(pages, 0);
}

// Each real message read part by part, as a message of very many parts is, gives the page,
// the notes and the files of the reading of its whole tree.
TEST(RealCorpusTest, ReadPartByPartAsWhole) {
  const fs::path corpus = testing::SharedFolder("corpus/real");
  if (!fs::is_directory(corpus)) GTEST_SKIP() << testing::NeedsShared("corpus/real");
  int read = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string message{std::istreambuf_iterator<char>(in), {}};
    SCOPED_TRACE(entry.path().filename().string());
    standard::ReadOptions byParts;
    byParts.WholeTreeLeaves = 0;
    const standard::Reading whole = standard::ReadStandardKeeping(message);
    const standard::Reading parts = standard::ReadStandardKeeping(message, byParts);
    EXPECT_EQ(standard::BuildPage(parts, "t", "f"), standard::BuildPage(whole, "t", "f"));
    ASSERT_EQ(parts.Files.size(), whole.Files.size());
    for (std::size_t k = 0; k < whole.Files.size(); ++k) {
      EXPECT_EQ(parts.Files[k].Name, whole.Files[k].Name);
      EXPECT_EQ(parts.Files[k].Content(), whole.Files[k].Content()) << whole.Files[k].Name;
    }
    ++read;
  }
  EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace brevoly
