// SPDX-License-Identifier: MIT
#include "app/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>

namespace brevoly::app {
namespace {

// Turns INI text into a list of lines, answers lookups by scanning that list, and writes it back
// through a temporary file. Load reads the bytes and hands them to Parse, which fills lines_ and
// picks the line ending. Reads and writes first find a section's range of lines, then a key within
// it, and split the line again for its value. No index is kept, so edits to lines_ need no other
// bookkeeping, but a range found before an insertion is stale after it.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Narrows the view without copying, so the result lives only as long as the caller's text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Folds only A to Z; other bytes, such as those of UTF-8 letters, must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// The name of a section header line ("[name]", blanks inside the brackets ignored), or
// nullopt when the line is no header.
std::optional<std::string_view> HeaderName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  line.remove_prefix(1);
  // Text after the bracket is ignored, and a missing bracket is tolerated: "[Main] x" and "[Main"
  // both give "Main".
  std::size_t close = line.find(']');
  if (close != std::string_view::npos) line = line.substr(0, close);
  return Trim(line);
}

// Splits a key line at its first "="; nullopt for comments and lines without "=".
struct KeyLine {
  std::string_view key;
  std::string_view value;
};
std::optional<KeyLine> SplitKey(std::string_view line) {
  std::string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#' ||
      trimmed.front() == '[') {
    return std::nullopt;
  }
  // Later "=" signs stay in the value: "a = b=c" gives key "a" and value "b=c".
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return KeyLine{Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "key=value" (built by appending: GCC 12 warns falsely about operator+ chains here).
std::string KeyValueLine(std::string_view key, std::string_view value) {
  std::string line;
  line.reserve(key.size() + 1 + value.size());
  line.append(key);
  line += '=';
  line.append(value);
  return line;
}

std::string HeaderLine(std::string_view section) {
  std::string line;
  line.reserve(section.size() + 2);
  line += '[';
  line.append(section);
  line += ']';
  return line;
}

}  // namespace

// Strips the sign, then the base prefix, and gathers digits in 64 bits so that range checks come
// before narrowing to int.
std::optional<int> ParseIniInteger(std::string_view text) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  bool hex = false;
  if (!text.empty() && text.front() == '$') {
    hex = true;
    text.remove_prefix(1);
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    hex = true;
    text.remove_prefix(2);
  }
  // A sign or prefix with no digits after it, such as "-" or "$", is no number.
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    int digit = hex ? HexDigit(c) : ((c >= '0' && c <= '9') ? c - '0' : -1);
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + digit;
    // Checking after each digit keeps the next multiplication far inside 64 bits, however long the
    // text. The decimal limit is one above the largest int so that "-2147483648" passes; the same
    // digits without the minus are refused after the loop.
    if (value > (hex ? std::int64_t{0xFFFFFFFF} : std::int64_t{0x80000000})) return std::nullopt;
  }
  if (hex) {
    // 32 bits read as two's complement, then the sign applies.
    auto bits = static_cast<std::uint32_t>(value);
    // For "$FFFFFFFE", 4294967294 - 4294967296 gives -2.
    std::int64_t as_int = bits > 0x7FFFFFFFu ? std::int64_t{bits} - 0x100000000 : bits;
    if (negative) as_int = -as_int;
    // Only "-$80000000" gets here too large: negating -2147483648 gives 2147483648, which no int
    // holds.
    if (as_int > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(as_int);
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(value);
}

IniFile IniFile::Load(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return IniFile();
  std::string text;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {  // a folder of that name reads as empty
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return Parse(text);
}

IniFile IniFile::Parse(std::string_view text) {
  IniFile ini;
  // The first line end decides for the whole document; Text() then ends every line that way. Text
  // without a line feed keeps the default.
  std::size_t first_lf = text.find('\n');
  if (first_lf != std::string_view::npos && first_lf > 0 && text[first_lf - 1] == '\r') {
    ini.eol_ = "\r\n";
  }
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ini.lines_.emplace_back(line);
    // A last line without a line feed ends here. Text that ends in one leaves nothing over, so no
    // extra empty line is stored.
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return ini;
}

std::optional<IniFile::Range> IniFile::FindSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    std::optional<std::string_view> name = HeaderName(lines_[i]);
    if (!name || !SameName(*name, section)) continue;
    // The section runs to the next header of whatever name, or to the end of the document.
    std::size_t end = i + 1;
    while (end < lines_.size() && !HeaderName(lines_[end])) ++end;
    return Range{i, end};
  }
  return std::nullopt;
}

std::optional<std::size_t> IniFile::FindKey(const Range& range, std::string_view key) const {
  for (std::size_t i = range.header + 1; i < range.end; ++i) {
    std::optional<KeyLine> kv = SplitKey(lines_[i]);
    if (kv && SameName(kv->key, key)) return i;
  }
  return std::nullopt;
}

std::optional<std::string> IniFile::ReadString(std::string_view section,
                                               std::string_view key) const {
  std::optional<Range> range = FindSection(section);
  if (!range) return std::nullopt;
  std::optional<std::size_t> at = FindKey(*range, key);
  if (!at) return std::nullopt;
  // FindKey returned this line because it splits, so the result can be used unchecked.
  std::string_view value = SplitKey(lines_[*at])->value;
  // The length test keeps a lone quote character from counting as both ends of a pair.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
  std::optional<std::string> value = ReadString(section, key);
  if (!value) return fallback;
  // A malformed or out-of-range value gives the fallback just as a missing key does.
  return ParseIniInteger(*value).value_or(fallback);
}

void IniFile::WriteString(std::string_view section, std::string_view key,
                          std::string_view value) {
  std::optional<Range> range = FindSection(section);
  if (!range) {
    // Sets the new section off with one blank line, unless the document is empty or already ends
    // in one.
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back(HeaderLine(section));
    lines_.push_back(KeyValueLine(key, value));
    return;
  }
  if (std::optional<std::size_t> at = FindKey(*range, key)) {
    // This view points into the line being replaced; KeyValueLine copies it into a new string
    // before the assignment discards the old text.
    std::string_view spelled = SplitKey(lines_[*at])->key;
    lines_[*at] = KeyValueLine(spelled, value);
    return;
  }
  std::size_t insert_at = range->end;
  while (insert_at > range->header + 1 && Trim(lines_[insert_at - 1]).empty()) --insert_at;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert_at),
                KeyValueLine(key, value));
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

std::string IniFile::Text() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += eol_;
  }
  return text;
}

void IniFile::Save(const std::string& given_path) const {
  // A settings file that is a symbolic link is written where the link points.
  std::string path = given_path;
  char resolved[PATH_MAX];
  struct stat link {};
  if (::lstat(given_path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
      ::realpath(given_path.c_str(), resolved) != nullptr) {
    path = resolved;
  }
  struct stat existing {};
  bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) throw IniWriteError(path, std::strerror(EISDIR));
  // Renaming needs write permission on the folder, not on the file, so without this test a
  // read-only file would be replaced.
  if (exists && ::access(path.c_str(), W_OK) != 0) {
    throw IniWriteError(path, std::strerror(errno));
  }

  // Staying in the target's folder keeps both names on one file system, which rename() normally
  // requires.
  const std::string temp = path + ".new";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw IniWriteError(path, std::strerror(errno));
  // The rename brings in a new file, so the old permission bits are copied over; fchmod is not
  // subject to the umask that open applies.
  if (exists) ::fchmod(fd, existing.st_mode & 07777);

  const std::string text = Text();
  std::size_t done = 0;
  int error = 0;
  // write() may take only part of the text, so the loop goes on from the count done.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Closing can report a delayed write error, so it comes before the rename; an earlier error is
  // kept as the reason.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    throw IniWriteError(path, std::strerror(error));
  }
}

}  // namespace brevoly::app
