// SPDX-License-Identifier: MIT
// The record of the last complete run over an archive file (run_record.h): one line for the
// stamps, one for the count of removed messages, then "place TAB page name" per message.
#include "archive/run_record.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <unordered_set>

#include "archive/files.h"
#include "archive/source.h"

namespace brevoly::archive {
namespace {

constexpr std::string_view kMagic = "brevoly archive run 1";

// The names of the regular files (or entries of unknown type) in `folder`.
std::unordered_set<std::string> FolderEntries(const std::string& folder) {
  std::unordered_set<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) names.insert(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace

std::string FileStampText(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::ostringstream out;
  out << st.st_dev << ' ' << st.st_ino << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << '.'
      << st.st_mtim.tv_nsec << ' ' << st.st_ctim.tv_sec << '.' << st.st_ctim.tv_nsec;
  return out.str();
}

bool SaveRunRecord(const std::string& folder, const RunRecord& record) {
  std::string text;
  text.reserve(64 + record.Pages.size() * 24);
  text.append(kMagic).append("\n");
  text.append(record.ArchiveStamp).append("\n").append(record.StateStamp).append("\n");
  text.append(std::to_string(record.Removed)).append("\n");
  for (const auto& [place, page] : record.Pages) {
    if (place.find_first_of("\t\n") != std::string::npos ||
        page.find_first_of("\t\n/") != std::string::npos) {
      return false;  // a name the record cannot hold: no record, every run reads the archive
    }
    text.append(place).append("\t").append(page).append("\n");
  }
  return UpdateFile(folder + "/" + kRunRecordName, text) != FileUpdate::Outcome::kFailed;
}

std::optional<ArchiveResult> AnswerFromRunRecord(const std::string& folder,
                                                 const std::string& archiveStamp,
                                                 const ArchiveOptions& options) {
  if (archiveStamp.empty()) return std::nullopt;
  std::ifstream in(folder + "/" + kRunRecordName, std::ios::binary);
  std::string line, stamp, stateStamp, removed;
  if (!std::getline(in, line) || line != kMagic || !std::getline(in, stamp) ||
      stamp != archiveStamp || !std::getline(in, stateStamp) ||
      stateStamp != FileStampText(folder + "/" + kStateFileName) || !std::getline(in, removed)) {
    return std::nullopt;
  }
  std::vector<std::pair<std::string, std::string>> pages;
  while (std::getline(in, line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) return std::nullopt;
    pages.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  // Every page named, and the index, must stand (one listing of the folder, not a look-up
  // per page).
  const std::unordered_set<std::string> standing = FolderEntries(folder);
  if (!standing.contains("index.htm")) return std::nullopt;
  for (const auto& [place, page] : pages) {
    if (!standing.contains(page)) return std::nullopt;
  }
  ArchiveResult result;
  result.OutputFolder = folder;
  result.Messages = pages.size();
  result.Unchanged = pages.size();
  result.Removed = std::strtoull(removed.c_str(), nullptr, 10);
  ArchiveProgress progress;
  progress.Total = pages.size();
  for (const auto& [place, page] : pages) {
    if (options.OnMessage) {
      MessageReport report;
      report.Place = place;
      report.Ok = true;
      report.PagePath = folder + "/" + page;
      options.OnMessage(report);
    }
    ++progress.Done;
  }
  if (options.OnProgress) options.OnProgress(progress);
  return result;
}

}  // namespace brevoly::archive
