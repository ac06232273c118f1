// SPDX-License-Identifier: MIT
// A small INI file reader and writer in the manner of the Windows profile-string functions.
//
// The document is kept as its lines, so a rewrite leaves every other section, key, comment
// and blank line where it stood. Section and key names match without regard to ASCII case;
// the first section and the first key of a name win. A line is a section header when it
// starts with "[" (leading blanks aside), a key when it holds "=" and does not start with
// ";" or "#"; anything else (comments, text before the first section) is carried along.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brevoly::app {

// Writing the file failed; what() names the file and the reason.
class IniWriteError : public std::runtime_error {
 public:
  IniWriteError(const std::string& path, const std::string& reason)
      : std::runtime_error(path + ": " + reason), path_(path), reason_(reason) {}
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

// A whole number as an INI value holds it: optional sign, then decimal digits, or
// hexadecimal digits after "$", "0x" or "0X". Hexadecimal takes up to 32 bits and reads
// them as a two's-complement int ("$FFFFFFFF" is -1); a decimal value must fit an int.
// Anything else (empty, trailing text, overflow) gives nullopt.
std::optional<int> ParseIniInteger(std::string_view text);

class IniFile {
 public:
  // Reads `path`; a missing or unreadable file gives an empty document.
  static IniFile Load(const std::string& path);
  static IniFile Parse(std::string_view text);

  // The value of a key with blanks around it removed, and one pair of matching quotes
  // around the whole value; nullopt when the section or the key is missing.
  std::optional<std::string> ReadString(std::string_view section, std::string_view key) const;
  // The key as a whole number (ParseIniInteger), else `fallback`.
  int ReadInteger(std::string_view section, std::string_view key, int fallback) const;

  // Replaces the key's value in place (keeping the file's spelling of the key), else adds
  // the key after the section's last non-blank line, else adds the section at the end.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);

  // The document with the line ends it was read with (LF for a new one).
  std::string Text() const;
  // Writes the document to a new file beside `path` and renames it over `path`, so a
  // failed write never leaves a cut-off file. An existing file that may not be written
  // is not replaced. Throws IniWriteError.
  void Save(const std::string& path) const;

 private:
  struct Range {
    std::size_t header;  // index of the section header line
    std::size_t end;     // one past the section's last line
  };
  std::optional<Range> FindSection(std::string_view section) const;
  std::optional<std::size_t> FindKey(const Range& range, std::string_view key) const;

  std::vector<std::string> lines_;
  std::string eol_ = "\n";
};

}  // namespace brevoly::app
