// SPDX-License-Identifier: MIT
#include "common/error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace brevoly {
namespace {

// Empty parts drop out together with their colon: path "/in/a.eml", kCannotRead and "Input/output
// error" give "/in/a.eml: cannot read the message: Input/output error".
std::string Describe(ErrorKind kind, const std::string& path, const std::string& systemText) {
  std::string reason(ErrorReason(kind));
  if (!systemText.empty()) reason += ": " + systemText;
  return path.empty() ? reason : path + ": " + reason;
}

}  // namespace

std::string_view ErrorReason(ErrorKind kind) {
  // No default label, so a compiler can warn when a new kind has no text here.
  switch (kind) {
    case ErrorKind::kNoSuchFile: return "no such file";
    case ErrorKind::kNotRegularFile: return "not a regular file";
    case ErrorKind::kIsFolder: return "is a folder";
    case ErrorKind::kIsDevice: return "is a device";
    case ErrorKind::kIsPipe: return "is a pipe";
    case ErrorKind::kIsSocket: return "is a socket";
    case ErrorKind::kCannotOpen: return "cannot open the message";
    case ErrorKind::kCannotRead: return "cannot read the message";
    case ErrorKind::kPageNotCreated: return "the page could not be written";
    case ErrorKind::kPageCutShort: return "cannot write the page";
    case ErrorKind::kNoBeginLine: return "No begin line";
    case ErrorKind::kEmptySource: return "Empty source stream";
    case ErrorKind::kCannotWriteAttachment: return "cannot write the attachment";
  }
  // Reached only by a value that is none of the enumerators.
  return "unknown error";
}

ErrorKind NotAFileKind(unsigned mode) {
  const auto m = static_cast<mode_t>(mode);
  if (S_ISDIR(m)) return ErrorKind::kIsFolder;
  if (S_ISCHR(m) || S_ISBLK(m)) return ErrorKind::kIsDevice;
  if (S_ISFIFO(m)) return ErrorKind::kIsPipe;
  if (S_ISSOCK(m)) return ErrorKind::kIsSocket;
  // A regular file's mode ends here too, so callers rule that out first.
  return ErrorKind::kNotRegularFile;
}

ConvertError NoMessageFileError(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return ConvertError(NotAFileKind(st.st_mode), path);
  // Kept at once, since building the error's strings may change errno.
  const int error = errno;
  // ENOTDIR means a parent in the path is not a folder, as in "/in/a.eml/b", so nothing can stand
  // there.
  if (error == ENOENT || error == ENOTDIR) return ConvertError(ErrorKind::kNoSuchFile, path);
  return ConvertError(ErrorKind::kCannotOpen, path, std::strerror(error));
}

// The base is initialized before the members, so Describe reads both strings before they are moved
// from.
ConvertError::ConvertError(ErrorKind kind, std::string path, std::string systemText)
    : std::runtime_error(Describe(kind, path, systemText)),
      kind_(kind),
      path_(std::move(path)),
      systemText_(std::move(systemText)) {}

}  // namespace brevoly
