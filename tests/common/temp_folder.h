// SPDX-License-Identifier: MIT
// A fresh temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace brevoly::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brevoly-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    // Read-only files and folders must become writable again before they can go.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder without a trailing "/".
  const std::string& path() const { return path_; }
  // The folder with a trailing "/".
  std::string slash() const { return path_ + "/"; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(*this / name, std::ios::binary);
    out << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The names directly inside the folder (or its subfolder `sub`), sorted, joined by "|".
  std::string Listing(const std::string& sub = "") const {
    std::set<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(sub.empty() ? path_ : *this / sub)) {
      names.insert(entry.path().filename().string());
    }
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : "|") + n;
    return out;
  }
  mode_t Mode(const std::string& name) const {
    struct stat st {};
    ::stat((*this / name).c_str(), &st);
    return st.st_mode & 07777;
  }

 private:
  std::string path_;
};

}  // namespace brevoly::testing
