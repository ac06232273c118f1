// SPDX-License-Identifier: MIT
// Replays every kept input through the checks of every fuzz target (fuzz/harness.h). An
// input lies under inputs/<the target that found it>/; its file name says what it broke
// or, for the inputs written by hand, what hostile shape it has.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> Inputs() {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(BREVOLY_REGRESS_DIR))) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string templ = (fs::temp_directory_path() / "brevoly-regress-XXXXXX").string();
    if (mkdtemp(templ.data()) != nullptr) path_ = templ;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

TEST(Regress, Decoders) {
  for (const fs::path& f : Inputs()) {
    EXPECT_EQ(brevoly::fuzz::CheckDecoders(Read(f)), "") << f.parent_path().filename() / f.filename();
  }
}

TEST(Regress, ScanAndPage) {
  for (const fs::path& f : Inputs()) {
    EXPECT_EQ(brevoly::fuzz::CheckScanPage(Read(f)), "") << f.parent_path().filename() / f.filename();
  }
}

TEST(Regress, Convert) {
  ScratchFolder scratch;
  ASSERT_FALSE(scratch.path().empty());
  for (const fs::path& f : Inputs()) {
    EXPECT_EQ(brevoly::fuzz::CheckConvert(Read(f), scratch.path()), "") << f.parent_path().filename() / f.filename();
  }
}

TEST(Regress, StandardReading) {
  ScratchFolder scratch;
  ASSERT_FALSE(scratch.path().empty());
  for (const fs::path& f : Inputs()) {
    EXPECT_EQ(brevoly::fuzz::CheckStandard(Read(f), scratch.path()), "")
        << f.parent_path().filename() / f.filename();
  }
}
