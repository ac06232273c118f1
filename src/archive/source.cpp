// SPDX-License-Identifier: MIT
// What an input is, by its content and layout, and the reader of each kind of archive.
#include "archive/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "archive/folder_walk.h"
#include "archive/mbox.h"
#include "common/error.h"
#include "common/fileio.h"

namespace brevoly::archive {
namespace {

// A regular file is an mbox when a separator starts it and another follows its first
// message; anything else there is one message (the conversion says why when it is none).
// The file starts with an mbox separator ("From "). Read in a few bytes, so that a batch of
// single messages does not give each one an mbox reader's buffer.
bool StartsLikeMbox(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  char head[5];
  std::size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return got == sizeof head && std::memcmp(head, "From ", sizeof head) == 0;
}

InputKind ClassifyFile(const std::string& path) {
  if (!StartsLikeMbox(path)) return InputKind::kMessage;
  try {
    MboxSource mbox(path, nullptr);
    SourceMessage first;
    if (mbox.StartsWithSeparator() && mbox.Next(first) && mbox.MoreFollow()) {
      return InputKind::kMbox;
    }
  } catch (const ConvertError&) {
  }
  return InputKind::kMessage;
}

// A message file on its own: its one message, named by its file name.
std::unique_ptr<MessageSource> OpenMessageFile(const std::string& path,
                                               SourceErrorHandler onError) {
  std::string folder = FolderOf(path);
  if (folder.empty()) folder.push_back(path.starts_with('/') ? '/' : '.');
  std::vector<FolderEntry> entries;
  entries.push_back({FileNameOf(path), {}});
  return std::make_unique<FileListSource>(std::move(folder), std::move(entries),
                                          std::move(onError));
}

}  // namespace

InputKind Classify(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return InputKind::kNone;
  if (S_ISDIR(st.st_mode)) {
    if (IsMaildir(path)) return InputKind::kMaildir;
    if (IsMhFolder(path)) return InputKind::kMh;
    return InputKind::kFolder;
  }
  if (!S_ISREG(st.st_mode)) return InputKind::kMessage;
  return ClassifyFile(path);
}

std::unique_ptr<MessageSource> OpenSource(const std::string& path, InputKind kind,
                                          SourceErrorHandler onError,
                                          const std::vector<std::string>& skip) {
  switch (kind) {
    case InputKind::kMbox:
      return std::make_unique<MboxSource>(path, std::move(onError));
    case InputKind::kMaildir:
      return std::make_unique<FileListSource>(path, ListMaildir(path), std::move(onError));
    case InputKind::kMh:
      return std::make_unique<FileListSource>(path, ListMh(path), std::move(onError));
    case InputKind::kFolder:
      return std::make_unique<FileListSource>(path, ListFolder(path, skip), std::move(onError));
    case InputKind::kMessage:
      return OpenMessageFile(path, std::move(onError));
    case InputKind::kNone:
      break;
  }
  throw ConvertError(ErrorKind::kNoSuchFile, path);
}

}  // namespace brevoly::archive
