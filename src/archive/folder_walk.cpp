// SPDX-License-Identifier: MIT
// Lists the message files of a Maildir, an MH folder or any folder in the archive's order
// and reads them one at a time, reporting those that cannot be read.
#include "archive/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "common/error.h"

namespace brevoly::archive {
namespace {

struct DirEntry {
  std::string Name;
  unsigned char Type = DT_UNKNOWN;
};

using FolderId = std::pair<dev_t, ino_t>;

// Callers pass errno straight in, so it is read before the strings built here can change it.
std::string Reason(ErrorKind kind, int err) {
  return std::string(ErrorReason(kind)) + ": " + std::strerror(err);
}

// An empty folder adds no slash, so places at the top of a walk stay relative: "" and "a" give
// "a", then "a" and "b" give "a/b".
std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// The entries of a folder but "." and "..", sorted by name; false (errno set) when the
// folder cannot be opened.
bool ReadFolder(const std::string& path, std::vector<DirEntry>& entries) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  int err = 0;
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      err = errno;
      break;
    }
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") entries.push_back({std::string(name), entry->d_type});
  }
  ::closedir(dir);
  // A listing cut short by a read error fails as a whole. errno is set again because closedir may
  // have changed it.
  if (err != 0) {
    errno = err;
    return false;
  }
  // readdir promises no order. HasEntry's binary search depends on this one, as does a repeatable
  // archive order.
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.Name < b.Name; });
  return true;
}

// For the folders a listing cannot do without: failure throws here, while the walk turns an
// unreadable subfolder into a reported entry.
std::vector<DirEntry> ReadArchiveFolder(const std::string& path) {
  std::vector<DirEntry> entries;
  if (!ReadFolder(path, entries)) {
    throw ConvertError(ErrorKind::kCannotOpen, path, std::strerror(errno));
  }
  return entries;
}

enum class EntryKind { kFile, kFolder, kDevice, kPipe, kSocket, kOther };

EntryKind KindOfMode(mode_t mode) {
  switch (NotAFileKind(mode)) {
    case ErrorKind::kIsFolder: return EntryKind::kFolder;
    case ErrorKind::kIsDevice: return EntryKind::kDevice;
    case ErrorKind::kIsPipe: return EntryKind::kPipe;
    case ErrorKind::kIsSocket: return EntryKind::kSocket;
    default: return EntryKind::kOther;
  }
}

// What a folder entry of type `type` (readdir's) is, following symbolic links: a folder
// (`id` is then its identity), something there that is no regular file (a FIFO, a device,
// never opened), or a file (one that vanished or dangles included: reading it says so).
EntryKind KindOf(const std::string& path, unsigned char type, FolderId* id = nullptr) {
  switch (type) {
    case DT_REG: return EntryKind::kFile;
    // These three need a stat: a folder for its identity, a link for its target, and an unknown
    // type because not every file system fills it in.
    case DT_DIR: case DT_LNK: case DT_UNKNOWN: break;
    case DT_CHR: case DT_BLK: return EntryKind::kDevice;
    case DT_FIFO: return EntryKind::kPipe;
    case DT_SOCK: return EntryKind::kSocket;
    default: return EntryKind::kOther;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return EntryKind::kFile;
  if (!S_ISDIR(st.st_mode)) return KindOfMode(st.st_mode);
  if (id != nullptr) *id = {st.st_dev, st.st_ino};
  return EntryKind::kFolder;
}

// A missing path counts as a file in KindOf, so the answer for it is false; a link to a folder
// gives true.
bool IsFolder(const std::string& path, unsigned char type) {
  return KindOf(path, type) == EntryKind::kFolder;
}

// A listed file: what is no regular file is reported, by what it is, when its turn comes.
FolderEntry FileEntry(std::string place, EntryKind kind) {
  ErrorKind error = ErrorKind::kNotRegularFile;
  switch (kind) {
    case EntryKind::kFile: return {std::move(place), ""};
    case EntryKind::kFolder: error = ErrorKind::kIsFolder; break;
    case EntryKind::kDevice: error = ErrorKind::kIsDevice; break;
    case EntryKind::kPipe: error = ErrorKind::kIsPipe; break;
    case EntryKind::kSocket: error = ErrorKind::kIsSocket; break;
    case EntryKind::kOther: break;
  }
  return {std::move(place), std::string(ErrorReason(error))};
}

bool IsNumber(std::string_view name) {
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "12" before "100": by value (leading zeros aside), then by name.
bool NumberLess(const std::string& a, const std::string& b) {
  // Comparing digit strings instead of converting them means no number can overflow. "007" and
  // "12" become "7" and "12", and the shorter is less. A name of zeros only becomes empty and
  // sorts first; "07" and "7" tie and fall back to the full names.
  const std::string_view x(a.c_str() + std::min(a.find_first_not_of('0'), a.size()));
  const std::string_view y(b.c_str() + std::min(b.find_first_not_of('0'), b.size()));
  if (x.size() != y.size()) return x.size() < y.size();
  return x != y ? x < y : a < b;
}

// Only `text` is folded to lower case, so `suffix` must be given in lower case.
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  return std::equal(text.begin(), text.end(), suffix.begin(), [](char c, char s) {
    return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == s;
  });
}

bool IsPage(std::string_view name) {
  return EndsWithNoCase(name, ".htm") || EndsWithNoCase(name, ".html");
}

// `sorted` must be in ReadFolder's order. Names alone are compared, so the type left unset in the
// probe does not matter.
bool HasEntry(const std::vector<DirEntry>& sorted, const std::string& name) {
  return std::binary_search(sorted.begin(), sorted.end(), DirEntry{name},
                            [](const DirEntry& a, const DirEntry& b) { return a.Name < b.Name; });
}

// A "<X>.files" folder beside a page "<X>.htm" (or "<X>.html"): the page's saved files.
bool IsPageFiles(const std::string& name, const std::vector<DirEntry>& sorted) {
  static constexpr std::string_view kFiles = ".files";
  if (name.size() <= kFiles.size() || !name.ends_with(kFiles)) return false;
  const std::string stem = name.substr(0, name.size() - kFiles.size());
  return HasEntry(sorted, stem + ".htm") || HasEntry(sorted, stem + ".html");
}

// Walks a plain folder archive depth first, each folder's entries sorted by name.
class FolderWalk {
 public:
  // Folders are known by device and inode, so a skipped one is recognised through a link or
  // another spelling of its path. Those that cannot be looked up are passed over. The root counts
  // as entered from the start, so a link back to it is not walked.
  FolderWalk(const std::string& root, const std::vector<std::string>& skip) : root_(root) {
    for (const std::string& folder : skip) {
      struct stat st {};
      if (::stat(folder.c_str(), &st) == 0) skipped_.insert({st.st_dev, st.st_ino});
    }
    struct stat st {};
    if (::stat(root.c_str(), &st) == 0) entered_.insert({st.st_dev, st.st_ino});
  }

  // Good for one call: the listing is moved out and entered_ stays filled.
  std::vector<FolderEntry> List() {
    std::vector<DirEntry> entries = ReadArchiveFolder(root_);
    Walk("", entries);
    return std::move(listing_);
  }

 private:
  void Walk(const std::string& place, const std::vector<DirEntry>& entries) {
    // The check comes before any entry is listed, so the whole subtree is left out; on the root
    // itself it gives an empty listing.
    if (HasEntry(entries, kStateFileName)) return;  // the tool's own output folder
    const std::string folder = Join(root_, place);
    for (const DirEntry& entry : entries) {
      if (entry.Name[0] == '.') continue;
      const std::string entryPlace = Join(place, entry.Name);
      FolderId id{};
      const EntryKind kind = KindOf(folder + "/" + entry.Name, entry.Type, &id);
      if (kind == EntryKind::kFolder) {
        if (IsPageFiles(entry.Name, entries) || skipped_.count(id) > 0) continue;
        // The set lasts for the whole walk, so a folder reachable by two paths is listed only
        // under the first. With "a" a link to its sibling "b", the messages appear as "a/..." and
        // "b" is passed over.
        if (!entered_.insert(id).second) continue;  // a link back into a folder entered
        EnterFolder(entryPlace);
      } else if (!IsPage(entry.Name)) {
        listing_.push_back(FileEntry(entryPlace, kind));
      }
    }
  }

  void EnterFolder(const std::string& place) {
    std::vector<DirEntry> entries;
    // The failure takes the folder's place in the listing, so its siblings are still walked.
    if (!ReadFolder(Join(root_, place), entries)) {
      listing_.push_back({place, Reason(ErrorKind::kCannotOpen, errno)});
      return;
    }
    Walk(place, entries);
  }

  std::string root_;
  std::set<FolderId> skipped_;
  std::set<FolderId> entered_;
  std::vector<FolderEntry> listing_;
};

}  // namespace

bool IsMaildir(const std::string& path) {
  return IsFolder(path + "/cur", DT_UNKNOWN) && IsFolder(path + "/new", DT_UNKNOWN);
}

// One visible subfolder, or one other name that is not a number, rules the folder out; names
// starting with ',' or '#' are ignored, but only once known not to be folders. At least one number
// is required: "1" and ",2" pass, while "1" and "notes", or an empty folder, do not.
bool IsMhFolder(const std::string& path) {
  std::vector<DirEntry> entries;
  if (!ReadFolder(path, entries)) return false;
  bool numbered = false;
  for (const DirEntry& entry : entries) {
    const char first = entry.Name[0];
    if (first == '.') continue;
    if (IsFolder(path + "/" + entry.Name, entry.Type)) return false;
    if (first == ',' || first == '#') continue;
    if (!IsNumber(entry.Name)) return false;
    numbered = true;
  }
  return numbered;
}

// Everything in cur comes before everything in new, whatever the names. Either folder being
// unreadable throws.
std::vector<FolderEntry> ListMaildir(const std::string& path) {
  std::vector<FolderEntry> listing;
  for (const char* sub : {"cur", "new"}) {
    const std::string folder = path + "/" + sub;
    for (const DirEntry& entry : ReadArchiveFolder(folder)) {
      if (entry.Name[0] == '.') continue;
      const EntryKind kind = KindOf(folder + "/" + entry.Name, entry.Type);
      if (kind != EntryKind::kFolder) listing.push_back(FileEntry(sub + ("/" + entry.Name), kind));
    }
  }
  return listing;
}

std::vector<FolderEntry> ListMh(const std::string& path) {
  std::vector<std::pair<std::string, EntryKind>> numbered;
  for (const DirEntry& entry : ReadArchiveFolder(path)) {
    if (!IsNumber(entry.Name)) continue;
    const EntryKind kind = KindOf(path + "/" + entry.Name, entry.Type);
    if (kind != EntryKind::kFolder) numbered.emplace_back(entry.Name, kind);
  }
  // The entries arrive in byte order, which puts "10" before "9"; message numbers need order by
  // value.
  std::sort(numbered.begin(), numbered.end(),
            [](const auto& a, const auto& b) { return NumberLess(a.first, b.first); });
  std::vector<FolderEntry> listing;
  listing.reserve(numbered.size());
  for (auto& [number, kind] : numbered) listing.push_back(FileEntry(std::move(number), kind));
  return listing;
}

std::vector<FolderEntry> ListFolder(const std::string& path, const std::vector<std::string>& skip) {
  return FolderWalk(path, skip).List();
}

// On false, `bytes` is empty and `reason` is set; on true, `reason` is left untouched.
bool ReadMessageFile(const std::string& path, std::string& bytes, std::string& reason) {
  bytes.clear();
  // Non-blocking, so that a FIFO in the folder does not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    reason = Reason(ErrorKind::kCannotOpen, errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    reason = Reason(ErrorKind::kCannotRead, errno);
    ::close(fd);
    return false;
  }
  // Checked again on the open descriptor, since the file may have been replaced after the listing,
  // and KindOf calls a path it could not stat a file.
  if (!S_ISREG(st.st_mode)) {
    reason = std::string(ErrorReason(NotAFileKind(st.st_mode)));
    ::close(fd);
    return false;
  }
  std::size_t size = 0;
  // The extra byte leaves room for the read that finds the end: a 100-byte file fills 100 of 101
  // bytes, and the next read returns 0 without the buffer growing.
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  for (;;) {
    // The stated size is only a first guess, as the file may grow meanwhile. A full buffer must be
    // enlarged before reading, because a read of zero bytes returns 0 and would pass for the end.
    // It at least doubles, by no less than 64 KiB.
    if (size == bytes.size()) bytes.resize(size + std::max<std::size_t>(size, 64 * 1024));
    const ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      reason = Reason(ErrorKind::kCannotRead, errno);
      ::close(fd);
      bytes.clear();
      return false;
    }
    size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(size);
  return true;
}

FileListSource::FileListSource(std::string folder, std::vector<FolderEntry> entries,
                               SourceErrorHandler onError)
    : folder_(std::move(folder)), entries_(std::move(entries)), onError_(std::move(onError)) {}

// Entries are used up as they are passed, so a source serves one pass. next_ moves over every
// entry but count_ only over delivered messages: if the second of three fails, the others get
// positions 0 and 1.
bool FileListSource::Next(SourceMessage& message) {
  while (next_ < entries_.size()) {
    FolderEntry& entry = entries_[next_++];
    std::string reason = std::move(entry.Problem);
    // An entry already listed with a problem is never opened. Place is moved out only on success,
    // so it is still intact for onError_.
    if (reason.empty() && ReadMessageFile(Join(folder_, entry.Place), message.Bytes, reason)) {
      message.Place = std::move(entry.Place);
      message.Position = count_++;
      return true;
    }
    if (onError_) onError_(entry.Place, reason);
  }
  return false;
}

}  // namespace brevoly::archive
