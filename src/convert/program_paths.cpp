// SPDX-License-Identifier: MIT
// The program's own file, and the places of its settings, log and temporary page.

#include "convert/program_paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/fileio.h"

namespace brevoly {

// Asks the kernel's link for the path; the error_code overload turns a failed read into `fallback`
// rather than an exception.
std::string ProgramFilePath(const std::string& fallback) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || self.empty()) return fallback;
  return self.string();
}

std::string UserFolderPath(UserFolder kind) {
  const char* variable = "XDG_CONFIG_HOME";
  const char* fallback = "/.config";
  switch (kind) {
    // kConfig keeps the two values set above; the other kinds replace both.
    case UserFolder::kConfig: break;
    case UserFolder::kState:
      variable = "XDG_STATE_HOME";
      fallback = "/.local/state";
      break;
    case UserFolder::kCache:
      variable = "XDG_CACHE_HOME";
      fallback = "/.cache";
      break;
  }
  // An unset, empty or relative value falls through to $HOME: for kState with HOME=/home/u that
  // gives "/home/u/.local/state/brevoly".
  if (const char* xdg = std::getenv(variable); xdg != nullptr && xdg[0] == '/') {
    return std::string(xdg) + "/brevoly";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::string(home) + fallback + "/brevoly";
  }
  return {};
}

std::string ProgramFile(const std::string& programPath, UserFolder kind,
                        const std::string& name) {
  if (!programPath.empty()) {
    // A bare program name stands in the current folder; "/name" in the root.
    const std::string folder = programPath.find('/') == std::string::npos ? std::string(".")
                               : FolderOf(programPath).empty()           ? std::string("/")
                                                                         : FolderOf(programPath);
    // The root already ends in "/", so it gets no second one: "tool" leads to "./name", "/tool" to
    // "/name".
    const std::string beside = (folder == "/" ? folder : folder + "/") + name;
    if (PathExists(beside)) return beside;
  }
  const std::string user = UserFolderPath(kind);
  // An empty folder must stay an empty result, since adding "/" and the name would point into the
  // root.
  return user.empty() ? std::string() : user + "/" + name;
}

std::string DefaultLogPath(const std::string& programPath) {
  if (programPath.empty()) return {};
  const std::string path =
      ProgramFile(programPath, UserFolder::kState, FileNameOf(programPath) + ".log");
  if (path.empty()) return {};
  const std::string folder = FolderOf(path);
  std::error_code ec;
  // MakeFolders' outcome is judged by looking again, so a folder that something else made
  // meanwhile also counts. With `ec`, a failed look reads as no folder instead of throwing. The
  // log itself is neither created nor opened here.
  if (!std::filesystem::is_directory(folder, ec)) {
    MakeFolders(folder);
    if (!std::filesystem::is_directory(folder, ec)) return {};
  }
  return path;
}

}  // namespace brevoly
