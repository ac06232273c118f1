// SPDX-License-Identifier: MIT
// The state file: one header line, the counts of index pages, then one line per message,
// its fields separated by tabs (no field holds a tab or a line end).

#include "archive/state.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "archive/files.h"

namespace brevoly::archive {
namespace {

// Turns an archive's state into text and back, one tab-separated line per message. LoadState
// checks the first line, takes the page counts and index key from their own lines and hands each
// line that ParseEntry accepts to the caller's function. SaveState goes the other way: it sorts
// the entries marked InState by name, writes them through LineOf and lets FileUpdate put the file
// in place. LineOf and ParseEntry share one field order, so a change to either needs the same
// change in the other.
constexpr std::string_view kFirstLine = "brevoly archive state 1";
// Must equal the number of fields LineOf writes, since SplitTabs refuses a line with more or
// fewer.
constexpr std::size_t kFields = 12;

// Pads to 16 digits, so 31 becomes "000000000000001f".
std::string Hex64(std::uint64_t v) {
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

// Takes 1 to 16 lower-case digits. The limit of 16 keeps the shifts from pushing bits out of the
// 64-bit value.
bool ParseHex64(std::string_view text, std::uint64_t& v) {
  if (text.empty() || text.size() > 16) return false;
  v = 0;
  for (const char c : text) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (d < 0) return false;
    v = v << 4 | static_cast<std::uint64_t>(d);
  }
  return true;
}

// The whole text must be the number: "12x" or a value beyond 64 bits gives false.
bool ParseInt(std::string_view text, std::int64_t& v) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The line's fields; false when it has not exactly kFields.
bool SplitTabs(std::string_view line, std::array<std::string_view, kFields>& fields) {
  std::size_t count = 0, at = 0;
  while (true) {
    const std::size_t tab = line.find('\t', at);
    // Tested before the store, so that a thirteenth field is refused instead of written past the
    // array.
    if (count == kFields) return false;
    // An empty field counts too: a line ending in a tab has an empty last field, as when a message
    // has no From.
    fields[count++] = line.substr(at, tab == std::string_view::npos ? tab : tab - at);
    if (tab == std::string_view::npos) break;
    at = tab + 1;
  }
  return count == kFields;
}

// A text field as the entry keeps it (cut like a summary's).
std::string TextField(std::string_view text) {
  return text.size() <= kSummaryTextBytes ? std::string(text) : OneLine(text, kSummaryTextBytes);
}

// A page name as the state may hold it: not empty, no "/", no leading ".".
bool IsPageName(std::string_view name) {
  // The name becomes part of a path in the output folder. Refusing "/" and a leading "." rules out
  // "..", other folders and the dot files kept there.
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
         name.size() <= 255;
}

// On false the entry may be partly filled and is to be dropped. The fields are views into the
// line, so the text is copied into the entry before the line's buffer is used again.
bool ParseEntry(std::string_view line, Entry& entry) {
  std::array<std::string_view, kFields> f;
  if (!SplitTabs(line, f)) return false;
  std::int64_t occurrence = 0, seconds = 0, zone = 0, known = 0;
  if (!DigestFromHex(f[0], entry.Identity) || !ParseInt(f[1], occurrence) || occurrence < 0 ||
      !DigestFromHex(f[2], entry.Bytes) || !IsPageName(f[3]) || !ParseInt(f[4], seconds) ||
      !ParseInt(f[5], zone) || !ParseInt(f[6], known) || !ParseHex64(f[7], entry.Id) ||
      !ParseHex64(f[9], entry.Links)) {
    return false;
  }
  entry.Occurrence = static_cast<std::uint32_t>(occurrence);
  entry.Name = f[3];
  entry.Date = {seconds, static_cast<int>(zone), known != 0};
  entry.Parents.clear();
  // A key that cannot be read is passed over without losing the entry. For the last key the comma
  // position is the field's size, so the next start lies past the end and the loop stops.
  for (std::size_t at = 0; at < f[8].size() && entry.Parents.size() < kMaxParents;) {
    const std::size_t comma = std::min(f[8].find(',', at), f[8].size());
    std::uint64_t key = 0;
    if (ParseHex64(f[8].substr(at, comma - at), key)) entry.Parents.push_back(key);
    at = comma + 1;
  }
  entry.Subject = TextField(f[10]);
  entry.From = TextField(f[11]);
  // SaveState writes back just the entries with this mark.
  entry.InState = true;
  return true;
}

// Subject and From go out as they are, so they must already be free of tabs and line ends, as
// OneLine leaves them.
std::string LineOf(const Entry& e) {
  std::string line = DigestHex(e.Identity);
  line += '\t' + std::to_string(e.Occurrence);
  line += '\t' + DigestHex(e.Bytes);
  line += '\t' + e.Name;
  line += '\t' + std::to_string(e.Date.Seconds);
  line += '\t' + std::to_string(e.Date.ZoneMinutes);
  line += e.Date.Known ? "\t1\t" : "\t0\t";
  line += Hex64(e.Id) + '\t';
  for (std::size_t i = 0; i < e.Parents.size(); ++i) {
    if (i > 0) line += ',';
    line += Hex64(e.Parents[i]);
  }
  line += '\t' + Hex64(e.Links);
  line += '\t' + e.Subject;
  line += '\t' + e.From;
  line += '\n';
  return line;
}

}  // namespace

State LoadState(const std::string& path, const std::function<void(Entry&)>& take) {
  State state;
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (file == nullptr) return state;
  char* buffer = nullptr;
  std::size_t capacity = 0;
  ssize_t length = 0;
  bool first = true;
  while ((length = ::getline(&buffer, &capacity, file)) > 0) {
    // Built anew for each line, because getline may move the buffer when it grows.
    std::string_view line(buffer, static_cast<std::size_t>(length));
    if (line.back() == '\n') line.remove_suffix(1);
    if (first) {
      first = false;
      // Another first line means another layout, so nothing after it is read and the state stays
      // empty.
      if (line != kFirstLine) break;
      continue;
    }
    if (line.starts_with("pages\t")) {
      unsigned long long a = 0, b = 0, c = 0;
      // The copy gives sscanf the ending zero that the view lacks. Unless all three counts are
      // read, they stay 0.
      if (std::sscanf(std::string(line).c_str(), "pages\t%llu\t%llu\t%llu", &a, &b, &c) == 3) {
        state.Pages = {a, b, c};
      }
      continue;
    }
    if (line.starts_with("index\t")) {
      ParseHex64(line.substr(6), state.IndexKey);
      continue;
    }
    Entry entry;
    if (ParseEntry(line, entry)) take(entry);
  }
  std::free(buffer);
  std::fclose(file);
  return state;
}

// Has to come before RunRecordWriter::Finish, which stamps the state file: a rewrite after that
// would make the record useless to the next run.
bool SaveState(const std::string& path, const Entries& entries, const IndexPageCounts& pages,
               std::uint64_t indexKey) {
  std::vector<const Entry*> kept;
  for (const Entry& e : entries) {
    if (e.InState) kept.push_back(&e);
  }
  // A fixed order makes equal entries give equal bytes, whatever order the archive had them in, so
  // an unchanged state is not rewritten.
  std::sort(kept.begin(), kept.end(),
            [](const Entry* a, const Entry* b) { return a->Name < b->Name; });
  FileUpdate update(path);
  std::string block(kFirstLine);
  block += "\npages\t" + std::to_string(pages.ByDate) + '\t' + std::to_string(pages.ByThread) +
           '\t' + std::to_string(pages.BySender) + "\nindex\t" + Hex64(indexKey) + '\n';
  for (const Entry* e : kept) {
    block += LineOf(*e);
    // Written in pieces of about 64 KiB, so that the text of a large state is not held whole.
    if (block.size() >= (1u << 16)) {
      update.Write(block);
      block.clear();
    }
  }
  update.Write(block);
  return update.Finish() != FileUpdate::Outcome::kFailed;
}

}  // namespace brevoly::archive
