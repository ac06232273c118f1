// SPDX-License-Identifier: MIT
#include "app/settings.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/fileio.h"
#include "convert/program_paths.h"

namespace brevoly::app {
namespace {

constexpr const char* kBrowseSection = "Browse";
constexpr const char* kBrowseFolderKey = "Folder";

}  // namespace

Settings ReadSettings(const IniFile& ini) {
  Settings settings;
  for (const SettingKey& key : kSettingKeys) {
    settings.*key.Field = ini.ReadInteger(key.Section, key.Key, key.Default);
  }
  settings.BrowseFolder = ini.ReadString(kBrowseSection, kBrowseFolderKey).value_or("");
  return settings;
}

void WriteSettings(IniFile& ini, const Settings& settings) {
  for (const SettingKey& key : kSettingKeys) {
    ini.WriteInteger(key.Section, key.Key, settings.*key.Field);
  }
  // Quoted, so that blanks and quotes at its ends come back as they were; a name that
  // would break the line is not kept.
  const std::string& folder = settings.BrowseFolder;
  if (!folder.empty() && folder.find_first_of("\r\n") == std::string::npos) {
    ini.WriteString(kBrowseSection, kBrowseFolderKey, '"' + folder + '"');
  }
}

Settings LoadSettingsFile(const std::string& path) { return ReadSettings(IniFile::Load(path)); }

void SaveSettingsFile(const std::string& path, const Settings& settings) {
  // No place for the file (no user folder to put it in).
  if (path.empty()) throw IniWriteError(path, std::strerror(ENOENT));
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) {
    std::error_code ignored;  // a folder that cannot be made shows as the write's error
    std::filesystem::create_directories(folder, ignored);
  }
  IniFile ini = IniFile::Load(path);
  WriteSettings(ini, settings);
  ini.Save(path);
}

std::string SettingsPath(const std::string& programPath) {
  return brevoly::ProgramFile(programPath, brevoly::UserFolder::kConfig,
                              brevoly::FileNameOf(programPath) + ".INI");
}

}  // namespace brevoly::app
