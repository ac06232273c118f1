// SPDX-License-Identifier: MIT
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "attach/uucode.h"
#include "common/fileio.h"
#include "common/names.h"
#include "convert/convert.h"
#include "convert/log.h"
#include "harness.h"
#include "harness_util.h"

namespace brevoly::fuzz {
namespace {

namespace fs = std::filesystem;

// Every entry under `folder` with its bytes (folders with an empty text).
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    out[it->path().lexically_relative(folder).string()] =
        it->is_regular_file() ? ReadAll(it->path()) : std::string();
  }
  return out;
}

// The links a page's attachment list holds: "<page>.files/<entry>", decoded.
std::vector<std::string> ListedFiles(const std::string& page, const std::string& pageName) {
  std::vector<std::string> out;
  const std::string marker = "<A HREF=\"";
  for (std::size_t at = page.find(marker); at != std::string::npos;
       at = page.find(marker, at + 1)) {
    const std::size_t start = at + marker.size();
    const std::size_t end = page.find('"', start);
    if (end == std::string::npos) break;
    const std::string href = PercentDecoded(std::string_view(page).substr(start, end - start));
    if (href.starts_with(pageName + ".files/")) out.push_back(href);
  }
  return out;
}

}  // namespace

std::string CheckConvert(std::string_view data, const std::string& scratch) {
  const fs::path root(scratch);
  const fs::path folder = root / "m";
  const fs::path log = root / "convert.log";
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::remove(log, ec);
  fs::create_directories(folder, ec);
  if (ec) return "cannot make the scratch folder " + folder.string();

  // The file name and the options vary with the input's size.
  static const char* const kNames[] = {"m.eml", "m.txt", "m.nws", "m"};
  const fs::path message = folder / kNames[data.size() % 4];
  {
    std::ofstream out(message, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  // Links where the conversion writes, pointing at a victim outside the folder: nothing may
  // be written through them.
  const fs::path victim = root / "victim";
  fs::remove_all(victim, ec);
  fs::create_directories(victim, ec);
  {
    std::ofstream out(victim / "v.txt", std::ios::binary);
    out << "victim";
  }
  std::set<std::string> planted;
  switch ((data.size() / 16) % 4) {
    case 0:
      fs::create_symlink(victim / "v.txt", folder / "本文.htm", ec);
      planted.insert("本文.htm");
      break;
    case 1:
      fs::create_hard_link(victim / "v.txt", folder / "本文.htm", ec);
      break;
    case 2:
      fs::create_directory_symlink(victim, folder / "m.files", ec);
      planted.insert("m.files");
      break;
    default:
      break;
  }
  const std::map<std::string, std::string> victimBefore = Snapshot(victim);
  ConvertOptions options;
  options.ModeSubject = (data.size() / 4) % 2 == 1;
  options.ModeLine = (data.size() / 8) % 2 == 1;

  ConvertResult result;
  bool ended = false;  // by one of the errors that end a conversion
  try {
    result = ConvertFile(message.string(), options);
    // The log is written as the programs write it: once the conversion has come to its end.
    WriteLogFile(log.string(), result.Ok);
  } catch (const ConvertError&) {
    ended = true;
  }

  // Nothing outside the message folder but the log; nothing written through a link.
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name != "m" && name != "convert.log" && name != "victim") {
      return "wrote outside the message folder: " + name;
    }
  }
  if (Snapshot(victim) != victimBefore) return "wrote through a link into the victim folder";
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_symlink()) {
      if (planted.contains(entry.path().filename().string())) continue;
      return "made a symbolic link: " + entry.path().string();
    }
    // Files stand in the message's folder or in a "<page>.files" folder right below it.
    const fs::path rel = entry.path().lexically_relative(folder);
    const auto depth = std::distance(rel.begin(), rel.end());
    if (depth > 2 || (depth == 2 && !rel.begin()->string().ends_with(".files"))) {
      return "wrote into a folder of its own making: " + rel.string();
    }
  }
  // The message itself is never touched.
  if (!fs::is_regular_file(message) || ReadAll(message) != data) return "the message file changed";

  if (ended) return {};
  if (fs::exists(log)) {
    const std::string word = ReadAll(log);
    if (word != (result.Ok ? "OK\r\n" : "NG\r\n")) return "log says " + word;
  } else {
    return "no log line";
  }
  if (result.Ok) {
    const fs::path page(result.PagePath);
    if (!fs::is_regular_file(page)) return "the page reported is not there: " + result.PagePath;
    if (page.parent_path() != folder) return "page written elsewhere: " + result.PagePath;
    const std::string text = ReadAll(page);
    if (text.rfind("<HTML>\r\n", 0) != 0) return "the final page lost its head";
    if (std::string problem = CheckPageMarkup(text); !problem.empty()) return problem;
    // OK means complete: every file the page lists stands in its folder, and the folder
    // holds nothing the page does not list.
    const std::string pageName = page.stem().string();
    const std::vector<std::string> listed = ListedFiles(text, pageName);
    for (const std::string& rel : listed) {
      if (!fs::is_regular_file(folder / rel)) return "listed but not there: " + rel;
    }
    if (fs::is_directory(folder / (pageName + ".files")) &&
        !fs::is_symlink(folder / (pageName + ".files"))) {
      std::size_t held = 0;
      for (const auto& entry : fs::directory_iterator(folder / (pageName + ".files"))) {
        (void)entry;
        ++held;
      }
      if (held != listed.size()) return "the page's folder holds files it does not list";
    }
  }
  return {};
}

}  // namespace brevoly::fuzz
