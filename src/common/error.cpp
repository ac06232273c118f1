// SPDX-License-Identifier: MIT
#include "common/error.h"

#include <utility>

namespace brevoly {
namespace {

std::string Describe(ErrorKind kind, const std::string& path, const std::string& systemText) {
  std::string reason(ErrorReason(kind));
  if (!systemText.empty()) reason += ": " + systemText;
  return path.empty() ? reason : path + ": " + reason;
}

}  // namespace

std::string_view ErrorReason(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kNoSuchFile: return "no such file";
    case ErrorKind::kNotRegularFile: return "not a regular file";
    case ErrorKind::kCannotOpen: return "cannot open the message";
    case ErrorKind::kCannotRead: return "cannot read the message";
    case ErrorKind::kPageNotCreated: return "the page could not be written";
    case ErrorKind::kPageCutShort: return "cannot write the page";
    case ErrorKind::kNoBeginLine: return "No begin line";
    case ErrorKind::kEmptySource: return "Empty source stream";
    case ErrorKind::kCannotWriteAttachment: return "cannot write the attachment";
  }
  return "unknown error";
}

ConvertError::ConvertError(ErrorKind kind, std::string path, std::string systemText)
    : std::runtime_error(Describe(kind, path, systemText)),
      kind_(kind),
      path_(std::move(path)),
      systemText_(std::move(systemText)) {}

}  // namespace brevoly
