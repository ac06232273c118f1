// SPDX-License-Identifier: MIT
// The window's settings file: position and the four options, sections "Pos" and "Mode".
#pragma once

#include <string>

#include "app/ini_file.h"

namespace brevoly::app {

// The values the file holds. Options are stored as read: any value other than 0 is on.
struct Settings {
  int Top = 100;
  int Left = 100;
  int Exec = 0;     // close after converting
  int Subject = 0;  // name pages after the Subject
  int Line = 0;     // From, To and Date on separate lines
  int Standard = 0;  // the standards reading (a UTF-8 page)
  // The folder the file dialog showed last ("Browse", "Folder"); written only when set.
  std::string BrowseFolder;
};

// One key of the file: where it lives, its default and the field that mirrors it.
struct SettingKey {
  const char* Section;
  const char* Key;
  int Default;
  int Settings::*Field;
};

// Every key, in the order a new file is written.
inline constexpr SettingKey kSettingKeys[] = {
    {"Pos", "Top", 100, &Settings::Top},      {"Pos", "Left", 100, &Settings::Left},
    {"Mode", "Exec", 0, &Settings::Exec},     {"Mode", "Subject", 0, &Settings::Subject},
    {"Mode", "Line", 0, &Settings::Line},     {"Mode", "Standard", 0, &Settings::Standard},
};

// The keys' values; a missing key or a value that is not a whole number gives its default.
Settings ReadSettings(const IniFile& ini);
// Writes the six keys (and the browse folder when set) into `ini`, keeping everything else.
void WriteSettings(IniFile& ini, const Settings& settings);

// Reads the settings file (a missing file gives the defaults).
Settings LoadSettingsFile(const std::string& path);
// Writes the six keys into the settings file, keeping the rest of an existing one;
// creates the file's folder when missing. Throws IniWriteError (an empty path too).
void SaveSettingsFile(const std::string& path, const Settings& settings);

// Where the settings file of the program at `programPath` lives, named after the program
// with ".INI" appended: in $XDG_CONFIG_HOME/brevoly/ (by default ~/.config/brevoly/), or
// beside the program when a file of that name already stands there (ProgramFile). Empty
// when there is neither. Nothing is created.
std::string SettingsPath(const std::string& programPath);

}  // namespace brevoly::app
