// SPDX-License-Identifier: MIT
// libFuzzer target: the standards reading of one message and its conversion into a scratch
// folder (ConvertBytes with the standard option). The folder is $BREVOLY_FUZZ_SCRATCH when
// set, else a fresh one under $TMPDIR (or /tmp), removed at exit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness.h"
#include "harness_util.h"

namespace {

std::string g_scratch;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_scratch = brevoly::fuzz::MakeScratchFolder("standard");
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
