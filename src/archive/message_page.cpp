// SPDX-License-Identifier: MIT
// A message's page and saved files brought up to date in an archive's output folder.

#include "archive/message_page.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "archive/files.h"
#include "archive/summary.h"
#include "common/fileio.h"
#include "convert/standard_conversion.h"
#include "standard/reading.h"

namespace brevoly::archive {
namespace {

std::string Failure(std::string_view what, const std::string& path, int error) {
  std::string reason(what);
  reason += ' ' + path;
  if (error != 0) reason += std::string(": ") + std::strerror(error);
  return reason;
}

// The folder of saved files as a folder of its own (whatever else stood under its name,
// a link included, is removed first); false when it cannot be made.
bool EnsureFolder(const std::string& path, bool& made) {
  struct stat st {};
  made = false;
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    ::unlink(path.c_str());
  }
  const int fd = CreateFolderNew(path);
  if (fd < 0) return false;
  ::close(fd);
  made = true;
  return true;
}

// Removes the entries of `folder` that are not in `keep`.
void RemoveOthers(const std::string& folder, const std::set<std::string>& keep) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> others;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && !keep.contains(name)) others.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : others) RemoveTree(folder + "/" + name);
}

}  // namespace

std::uint64_t LinksKey(const standard::PageLinks& links) {
  return DigestOf(links.Index + '\n' + links.Previous + '\n' + links.Next).High;
}

PageOutcome WriteMessagePage(const std::string& folder, const std::string& name,
                             std::string_view message, const standard::PageLinks& links,
                             bool fresh) {
  PageOutcome outcome;
  standard::Reading reading = standard::ReadStandard(message);
  MakeSavedNamesSafe(reading.Files);
  const std::string filesName = name + ".files";
  const std::string filesPath = folder + "/" + filesName;
  if (reading.Files.empty()) {
    if (!fresh) RemoveTree(filesPath);
  } else {
    bool made = false;
    if (!EnsureFolder(filesPath, made)) {
      outcome.Reason = Failure("cannot create", filesPath, errno);
      return outcome;
    }
    std::set<std::string> names;
    for (standard::SavedFile& file : reading.Files) {
      const std::string path = filesPath + "/" + file.Name;
      FileUpdate update(path, made);
      update.Write(file.Content());
      const FileUpdate::Outcome done = update.Finish();
      if (done == FileUpdate::Outcome::kFailed) {
        outcome.Reason = Failure("cannot write", path, update.Error());
        return outcome;
      }
      outcome.Written |= done == FileUpdate::Outcome::kReplaced;
      names.insert(file.Name);
      file.Release();  // written: its size is all the page needs
    }
    if (!made) RemoveOthers(filesPath, names);
  }
  const std::string pagePath = folder + "/" + name + ".htm";
  FileUpdate page(pagePath, fresh);
  standard::WritePage(reading, standard::PageTitle(reading.Header, name + ".htm"), filesName, links,
                      [&page](std::string_view piece) { page.Write(piece); });
  const FileUpdate::Outcome done = page.Finish();
  if (done == FileUpdate::Outcome::kFailed) {
    outcome.Reason = Failure("cannot write", pagePath, page.Error());
    return outcome;
  }
  outcome.Written |= done == FileUpdate::Outcome::kReplaced;
  outcome.Ok = true;
  return outcome;
}

}  // namespace brevoly::archive
