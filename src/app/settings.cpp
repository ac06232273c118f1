#include "app/settings.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace brevoly::app {

Settings ReadSettings(const IniFile& ini) {
  Settings settings;
  for (const SettingKey& key : kSettingKeys) {
    settings.*key.Field = ini.ReadInteger(key.Section, key.Key, key.Default);
  }
  return settings;
}

void WriteSettings(IniFile& ini, const Settings& settings) {
  for (const SettingKey& key : kSettingKeys) {
    ini.WriteInteger(key.Section, key.Key, settings.*key.Field);
  }
}

Settings LoadSettingsFile(const std::string& path) { return ReadSettings(IniFile::Load(path)); }

void SaveSettingsFile(const std::string& path, const Settings& settings) {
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
  std::filesystem::path program(programPath);
  std::string name = program.filename().string() + ".INI";
  std::filesystem::path folder = program.parent_path();
  if (folder.empty()) folder = ".";
  if (::access(folder.c_str(), W_OK) == 0) return (folder / name).string();

  std::filesystem::path config;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    config = std::filesystem::path(home != nullptr ? home : "") / ".config";
  }
  return (config / "brevoly" / name).string();
}

}  // namespace brevoly::app
