// SPDX-License-Identifier: MIT
#include <cctype>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

#include "common/names.h"
#include "convert/convert.h"
#include "harness.h"
#include "harness_util.h"
#include "standard/reading.h"

namespace brevoly::fuzz {
namespace {

namespace fs = std::filesystem;

// Puts one input through two rounds of checks. The bytes are first parsed in memory and the result
// handed to CheckReading; then the same bytes are converted into the folder "s" under the scratch
// root, and the page and its files are read back from disk. A check answers with an empty string
// when it finds nothing, or with a sentence naming the problem, and the first problem ends the
// run. Folder "s" is removed before each conversion, because the last check compares the page's
// links with whatever the folder holds.
bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t more = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
    } else if (c >= 0x80) {
      // ASCII bytes take none of these branches and keep `more` at 0. What lands here is 0x80 to
      // 0xC1 or above 0xF4, none of which can begin a character.
      return false;
    }
    for (std::size_t k = 1; k <= more; ++k) {
      // The bound is tested before the byte is read, so a character cut off by the end fails: for
      // E3 81 at the end, `more` is 2 and k = 2 finds i + k equal to the size.
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}

// Only the text is lowered, so the pattern has to be passed in lower case already or its capitals
// never match.
bool ContainsNoCase(std::string_view text, std::string_view lowerPattern) {
  // The sum stays on the left because the sizes are unsigned: text.size() - lowerPattern.size()
  // would wrap to a huge number for a text shorter than the pattern.
  for (std::size_t i = 0; i + lowerPattern.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < lowerPattern.size() &&
           std::tolower(static_cast<unsigned char>(text[i + k])) == lowerPattern[k]) {
      ++k;
    }
    if (k == lowerPattern.size()) return true;
  }
  return false;
}

// What the reading promises: shown text in UTF-8, links and frames to files it saves, and
// names that are safe and distinct in one folder.
std::string CheckReading(const standard::Reading& reading) {
  const int files = static_cast<int>(reading.Files.size());
  std::set<std::string> names;
  for (const standard::SavedFile& file : reading.Files) {
    const std::string& n = file.Name;
    if (n.empty() || n == "." || n == ".." || n.front() == '.' || n.size() > 200) {
      return "unsafe saved name: " + n;
    }
    for (const char c : n) {
      // Without the cast, bytes of a UTF-8 name above 0x7F would be negative where char is signed,
      // and would count as control characters.
      if (c == '/' || static_cast<unsigned char>(c) < 0x20) return "unsafe saved name: " + n;
    }
    if (!ValidUtf8(n)) return "saved name not UTF-8";
    // insert gives false in `second` when the name is already in the set. Names are compared byte
    // by byte, so two that differ only in case count as distinct.
    if (!names.insert(n).second) return "two saved files named " + n;
  }
  for (const standard::PageItem& item : reading.Items) {
    if (item.What == standard::PageItem::Kind::kFrame && (item.File < 0 || item.File >= files)) {
      return "a frame shows no saved file";
    }
    for (const standard::Segment& segment : item.Segments) {
      // Only the upper end is tested, so a negative File passes here as a segment that links to no
      // saved file. A frame, above, must have one.
      if (segment.File >= files) return "a link to a file not saved";
      if (!ValidUtf8(segment.Text)) return "shown text not UTF-8";
    }
  }
  for (const std::string* text : {&reading.Header.Subject, &reading.Header.From, &reading.Header.To,
                                  &reading.Header.Cc, &reading.Header.Date}) {
    if (!ValidUtf8(*text)) return "a header value not UTF-8";
  }
  return {};
}

// The links of a page into its folder "<pageName>.files/" that follow `marker` (an
// attribute, or an element and its src), decoded.
std::set<std::string> LinkedFiles(const std::string& page, const std::string& pageName,
                                  std::initializer_list<std::string_view> markers) {
  std::set<std::string> out;
  const std::string prefix = pageName + ".files/";
  for (const std::string_view marker : markers) {
    for (std::size_t at = page.find(marker); at != std::string::npos;
         at = page.find(marker, at + 1)) {
      std::size_t start = at + marker.size();
      // An attribute marker such as href=" ends where its value begins. An element marker such as
      // "<iframe " only finds the tag, so the value is looked for at the next src=", whose length
      // is the 5 added below.
      if (marker.front() == '<') {
        start = page.find("src=\"", start);
        if (start == std::string::npos) break;
        start += 5;
      }
      const std::size_t end = page.find('"', start);
      if (end == std::string::npos) break;
      // Decoding comes before the prefix test because the prefix is built from the plain page
      // name. For page "m", a target "m.files/a%20b.png" gives "a b.png", the form a directory
      // listing shows; targets without the prefix are left out.
      const std::string target = PercentDecoded(std::string_view(page).substr(start, end - start));
      if (target.starts_with(prefix)) out.insert(target.substr(prefix.size()));
    }
  }
  return out;
}

}  // namespace

std::string CheckStandard(std::string_view data, const std::string& scratch) {
  if (std::string problem = CheckReading(standard::ReadStandard(data)); !problem.empty()) {
    return problem;
  }
  const fs::path root(scratch);
  const fs::path folder = root / "s";
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  if (ec) return "cannot make the scratch folder " + folder.string();

  ConvertOptions options;
  options.Standard = true;
  // The options depend on the input's size alone, so the same input always takes the same path.
  // Size 9 sets ModeSubject and is named "m.txt"; size 10 does neither and is named "m.eml".
  options.ModeSubject = data.size() % 2 == 1;
  ConvertResult result;
  try {
    result = ConvertBytes(std::string(data), data.size() % 3 == 0 ? "m.txt" : "m.eml",
                          folder.string(), options);
  } catch (const ConvertError& e) {
    return std::string("a message in memory ended with an error: ") + e.what();
  }
  // The scratch root must belong to this check alone, since anything beside "s" is taken for a
  // stray write.
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.path().filename() != "s") return "wrote outside its folder: " + entry.path().string();
  }
  if (!result.Ok) return "no page for a message in memory";
  const fs::path page(result.PagePath);
  if (page.parent_path() != folder || !fs::is_regular_file(page)) return "page not in its folder";
  const std::string text = ReadAll(page);
  if (!text.starts_with("<!DOCTYPE html>")) return "the page lost its head";
  if (!ValidUtf8(text)) return "the page is not UTF-8";
  if (!ContainsNoCase(text.substr(0, 1024), "content-security-policy")) return "no policy";
  if (ContainsNoCase(text, "<script")) return "a script element on the page";

  // Every file the page links to is there, and the folder holds nothing it does not link.
  const std::string pageName = page.stem().string();
  const std::set<std::string> linked = LinkedFiles(text, pageName, {"href=\"", "src=\""});
  const std::set<std::string> framed = LinkedFiles(text, pageName, {"<iframe "});
  const fs::path files = folder / (pageName + ".files");
  std::set<std::string> held;
  // A page without saved files may have no such folder; `held` then stays empty and must equal an
  // empty `linked`.
  if (fs::is_directory(files)) {
    for (const auto& entry : fs::directory_iterator(files)) {
      const std::string name = entry.path().filename().string();
      held.insert(name);
      // An HTML body shown in a frame opens with its policy, whoever opens it.
      if (framed.contains(name) &&
          !ContainsNoCase(ReadAll(entry.path()).substr(0, 512), "content-security-policy")) {
        return "a framed HTML body without its policy: " + name;
      }
    }
  }
  // Comparing whole sets works in both directions: a link without its file and a file without a
  // link both fail. A file linked twice counts once.
  if (held != linked) return "the page's links and its folder differ";
  return {};
}

}  // namespace brevoly::fuzz
