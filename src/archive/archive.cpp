// Placeholder until the archive conversion lands.
#include "archive/archive.h"

#include "common/error.h"
#include "common/names.h"

namespace brevoly::archive {

std::string ArchiveOutputFolder(const std::string& path, const std::string& outputParent) {
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash);
  name = slash == std::string::npos ? name : name.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return (outputParent.empty() ? folder : outputParent) + "/" + name + ".html";
}

ArchiveResult ConvertArchive(const std::string& path, InputKind, const ArchiveOptions&) {
  throw ConvertError(ErrorKind::kNotRegularFile, path);
}

}  // namespace brevoly::archive
