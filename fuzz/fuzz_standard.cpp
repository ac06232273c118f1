// SPDX-License-Identifier: MIT
// libFuzzer target: the standards reading of one message and its conversion into a scratch
// folder (ConvertBytes with the standard option). The folder is $BREVOLY_FUZZ_SCRATCH when
// set, else a fresh one under $TMPDIR (or /tmp), removed at exit.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "harness.h"

namespace {

std::string g_scratch;
bool g_removeAtExit = false;

void RemoveScratch() {
  if (!g_removeAtExit) return;
  std::error_code ec;
  std::filesystem::remove_all(g_scratch, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("BREVOLY_FUZZ_SCRATCH"); dir != nullptr && *dir != '\0') {
    g_scratch = std::string(dir) + "/standard";
    std::filesystem::create_directories(g_scratch);
  } else {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/brevoly-fuzz-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    g_scratch = templ;
    g_removeAtExit = true;
    std::atexit(RemoveScratch);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem =
      brevoly::fuzz::CheckStandard({reinterpret_cast<const char*>(data), size}, g_scratch);
  if (!problem.empty()) {
    std::fprintf(stderr, "check failed: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
