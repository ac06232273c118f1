// SPDX-License-Identifier: MIT
// Every attachment of the shared conformance cases, extracted from the scanned message,
// must match the expected ".files" folder by name and byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "../common/shared_folder.h"
#include "../common/temp_folder.h"
#include "attach/extract.h"
#include "common/fileio.h"
#include "common/sjis.h"
#include "decode/japanese.h"
#include "scan/scanner.h"

namespace brevoly {
namespace {

namespace fs = std::filesystem;

// The lines list as the conversion builds it: split, an empty line appended (and one put
// in front for a ".txt" file), converted to Shift_JIS as one text, then the closing ".".
LinesList LoadMessage(const fs::path& path) {
  LinesList raw = LinesList::Split(ReadWholeFile(path.string()));
  if (AsciiLower(path.extension().string()) == ".txt") raw.PushFrontEmpty();
  raw.PushBack("");
  LinesList lines = LinesList::Split(ToShiftJIS(raw.Join()));
  lines.PushBack(".");
  return lines;
}

TEST(AttachConformanceTest, AttachmentsMatchTheExpectedFiles) {
  const fs::path cases = testing::SharedFolder("conformance/cases");
  if (!fs::is_directory(cases)) GTEST_SKIP() << testing::NeedsShared("conformance/cases");
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(cases)) {
    const std::string name = entry.path().filename().string();
    fs::path message;
    for (const auto& f : fs::directory_iterator(entry.path() / "input")) message = f.path();
    fs::path expected;
    for (const auto& f : fs::directory_iterator(entry.path() / "expected")) {
      if (f.path().extension() == ".files") expected = f.path();
    }

    LinesList lines = LoadMessage(message);
    const ScanResult scan = ScanMessage(lines);
    testing::TempFolder out;
    TUUCode uu;
    std::set<std::string> written;
    for (const AttachEntry& attachment : scan.Attachments) {
      const std::string path = ExtractAttachment(attachment, out.slash(), lines, uu);
      if (!path.empty()) written.insert(FileNameOf(path));
    }
    std::set<std::string> wanted;
    if (!expected.empty()) {
      for (const auto& f : fs::directory_iterator(expected)) {
        wanted.insert(f.path().filename().string());
      }
    }
    EXPECT_EQ(written, wanted) << name;
    for (const std::string& file : wanted) {
      if (!written.count(file)) continue;
      EXPECT_EQ(out.Read(file), ReadWholeFile((expected / file).string())) << name << ": " << file;
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace brevoly
