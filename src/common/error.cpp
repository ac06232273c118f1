#include "common/error.h"

#include <utility>

namespace brevoly {
namespace {

std::string Describe(ErrorKind kind, const std::string& path, const std::string& systemText) {
  std::string reason;
  switch (kind) {
    case ErrorKind::kNoSuchFile: reason = "no such file"; break;
    case ErrorKind::kNotRegularFile: reason = "not a regular file"; break;
    case ErrorKind::kCannotOpen: reason = "cannot open the message"; break;
    case ErrorKind::kCannotRead: reason = "cannot read the message"; break;
    case ErrorKind::kPageNotCreated: reason = "the page could not be written"; break;
    case ErrorKind::kPageCutShort: reason = "cannot write the page"; break;
    case ErrorKind::kNoBeginLine: reason = "No begin line"; break;
    case ErrorKind::kEmptySource: reason = "Empty source stream"; break;
    case ErrorKind::kCannotWriteAttachment: reason = "cannot write the attachment"; break;
  }
  if (!systemText.empty()) reason += ": " + systemText;
  return path.empty() ? reason : path + ": " + reason;
}

}  // namespace

ConvertError::ConvertError(ErrorKind kind, std::string path, std::string systemText)
    : std::runtime_error(Describe(kind, path, systemText)),
      kind_(kind),
      path_(std::move(path)),
      systemText_(std::move(systemText)) {}

}  // namespace brevoly
