// SPDX-License-Identifier: MIT
// The shared folder beside the project ("../shared", BREVOLY_SHARED_DIR when configured):
// the real-message corpus and the conformance cases some tests read. A test that needs
// one of its folders skips, naming the folder, when it is not there:
//
//   const std::filesystem::path corpus = SharedFolder("corpus/real");
//   if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << NeedsShared("corpus/real");
#pragma once

#include <filesystem>
#include <string>

namespace brevoly::testing {

inline std::filesystem::path SharedFolder(const std::string& sub) {
  return std::filesystem::path(BREVOLY_SHARED_DIR) / sub;
}

// The reason a test skips without SharedFolder(sub).
inline std::string NeedsShared(const std::string& sub) {
  return "needs ../shared/" + sub + " (not found at " + SharedFolder(sub).string() + ")";
}

}  // namespace brevoly::testing
