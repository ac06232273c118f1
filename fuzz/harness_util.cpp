// SPDX-License-Identifier: MIT
#include "harness_util.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/sjis.h"

namespace brevoly::fuzz {
namespace {

// Gives the harnesses their file reading, their scratch folder and the markup check on a finished
// page. The markup check counts patterns in a lowered copy of the page, so needles must be in
// lower case. A scratch folder made here is remembered in g_scratch for the exit handler.
std::size_t CountNoCase(std::string_view text, std::string_view lowerNeedle) {
  const std::string lower = AsciiLower(text);
  std::size_t n = 0;
  for (std::size_t p = lower.find(lowerNeedle); p != std::string::npos;
       p = lower.find(lowerNeedle, p + 1)) {
    ++n;
  }
  return n;
}

std::string g_scratch;

void RemoveScratch() {
  std::error_code ec;
  std::filesystem::remove_all(g_scratch, ec);
}

}  // namespace

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string MakeScratchFolder(const char* sub) {
  if (const char* dir = std::getenv("BREVOLY_FUZZ_SCRATCH"); dir != nullptr && *dir != '\0') {
    const std::string folder = std::string(dir) + "/" + sub;
    std::filesystem::create_directories(folder);
    return folder;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string templ =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/brevoly-fuzz-XXXXXX";
  // mkdtemp writes the created name over the X's in `templ`, so the string is a real path only
  // after this call.
  if (mkdtemp(templ.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  // Set only on this path: a folder named by the environment is never registered for removal and
  // outlives the process.
  g_scratch = templ;
  std::atexit(RemoveScratch);
  return g_scratch;
}

std::string CheckPageMarkup(std::string_view page) {
  if (CountNoCase(page, "</pre>") > 2) return "message text closed a <PRE> block of the page";
  if (CountNoCase(page, "<script") > 0) return "message markup reached the page";
  return {};
}

}  // namespace brevoly::fuzz
