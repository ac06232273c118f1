// SPDX-License-Identifier: MIT
// The record of the last complete run over an archive file (run_record.h): a first line,
// "place TAB page name" per message, then "= archive stamp TAB state stamp TAB removed".
#include "archive/run_record.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <unordered_set>
#include <utility>
#include <vector>

#include "archive/files.h"
#include "archive/source.h"

namespace brevoly::archive {
namespace {

constexpr std::string_view kMagic = "brevoly archive run 2";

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

RunRecordWriter::RunRecordWriter(std::string folder, std::string archiveStamp)
    : folder_(std::move(folder)), archiveStamp_(std::move(archiveStamp)) {}

void RunRecordWriter::Add(const std::string& place, const std::string& page, bool ok) {
  if (!ok || place.find_first_of("\t\n") != std::string::npos || place.starts_with("=") ||
      page.find_first_of("\t\n/") != std::string::npos) {
    spoiled_ = true;  // a failure, or a name the record cannot hold: every run reads the file
  }
  if (spoiled_) return;
  if (!file_) {
    file_ = std::make_unique<FileUpdate>(folder_ + "/" + kRunRecordName);
    file_->Write(kMagic);
    file_->Write("\n");
  }
  file_->Write(place + "\t" + page + "\n");
}

void RunRecordWriter::Finish(std::uint64_t removed) {
  if (spoiled_ || !file_) return;
  file_->Write("= " + archiveStamp_ + "\t" + FileStampText(folder_ + "/" + kStateFileName) + "\t" +
               std::to_string(removed) + "\n");
  file_->Finish();
}

std::optional<ArchiveResult> AnswerFromRunRecord(const std::string& folder,
                                                 const std::string& archiveStamp,
                                                 const ArchiveOptions& options) {
  if (archiveStamp.empty()) return std::nullopt;
  std::ifstream in(folder + "/" + kRunRecordName, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line != kMagic) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> pages;
  std::string trailer;
  while (std::getline(in, line)) {
    if (line.starts_with("= ")) {
      trailer = line.substr(2);
      break;
    }
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) return std::nullopt;
    pages.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  // The trailer: the archive's stamp, the state's stamp, the count of removed messages.
  const std::size_t tab1 = trailer.find('\t');
  const std::size_t tab2 = tab1 == std::string::npos ? tab1 : trailer.find('\t', tab1 + 1);
  if (tab2 == std::string::npos || trailer.substr(0, tab1) != archiveStamp ||
      trailer.substr(tab1 + 1, tab2 - tab1 - 1) != FileStampText(folder + "/" + kStateFileName)) {
    return std::nullopt;
  }
  const std::string removed = trailer.substr(tab2 + 1);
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
