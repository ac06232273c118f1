// SPDX-License-Identifier: MIT
// Names of the files a reading saves: safe on disk, unique among the reading's files, and
// never an ending that makes a browser run a part as a page unless the part is HTML.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brevoly::standard {

// A decoded UTF-8 name made safe for disk: , # % \ / : ; * ? " < > | and TAB as their
// full-width forms, other characters below U+0020 and DEL as "_", a leading "." as the
// full-width full stop, outer blanks trimmed, cut to 200 bytes keeping the extension.
// Empty when nothing is left.
std::string SafeDiskName(std::string_view utf8);

// The extension ("gif", without the dot) for a part of media type `type` without a name:
// never one a browser would run as a page unless the type is HTML.
std::string ExtensionForType(std::string_view type);

// True when a browser would run a file of this type or name as a page (HTML, SVG, XML).
bool RunsAsPage(std::string_view type, std::string_view name);

// Hands out names unique among one reading's files (letter case ignored): a name taken
// before gets " (2)", " (3)"... before its extension.
class NameRegistry {
 public:
  std::string Take(const std::string& name);

  // Makes room for `count` names, so that a reading of many files takes its table once.
  void Reserve(std::size_t count);

 private:
  // Names given out are kept as hashes of their lower-case form, so that 10^5 parts cost
  // little memory; two names of one hash (a chance of about 2^-64) only give a number more.
  // The hashes lie in one open table (linear probing, 0 marking a free slot, at most two
  // thirds full): 8 bytes a slot and no allocation per name.
  bool Insert(const std::string& name);
  bool InsertHash(std::uint64_t hash);
  void Rehash(std::size_t slots);

  std::vector<std::uint64_t> taken_;
  std::size_t takenCount_ = 0;
  std::unordered_map<std::uint64_t, int> nextNumber_;  // per name asked for more than once
};

}  // namespace brevoly::standard
