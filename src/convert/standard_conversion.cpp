// SPDX-License-Identifier: MIT
// The standards reading's conversion: the message read and named, its saved files and its
// page written new under their final names, and everything it wrote removed again when
// any output cannot be written whole.

#include "convert/standard_conversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "common/fileio.h"
#include "common/names.h"
#include "convert/placement.h"
#include "convert/read.h"
#include "standard/page.h"

namespace brevoly {
namespace {

constexpr std::size_t kNameBytes = 200;

std::string SystemText(int error) { return error == 0 ? std::string() : std::strerror(error); }

// A saved file's name with what could make it leave its folder, or hide, replaced.
std::string SafeSavedName(std::string_view name) {
  if (name.empty()) return "file";
  std::string safe(name.starts_with('.') ? "_" : "");  // no hidden file, never "." or ".."
  safe.reserve(name.size() + 1);
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    safe += (c < 0x20 || c == 0x7F || c == '/') ? '_' : ch;
  }
  return CutName(safe, kNameBytes, true);
}

// `name` with "(n)" before its extension, cut so that the whole stays within the limit.
std::string NumberedName(std::string_view name, int n) {
  const std::size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string_view::npos && dot > 0 && name.size() - dot <= 16;
  const std::string_view extension = hasExtension ? name.substr(dot) : std::string_view();
  const std::string_view stem = name.substr(0, name.size() - extension.size());
  std::string suffix("(");
  suffix += std::to_string(n);
  suffix += ')';
  std::string numbered = CutName(stem, kNameBytes - suffix.size() - extension.size(), false);
  numbered += suffix;
  numbered += extension;
  return numbered;
}

// What this conversion created in the output folder; all of it is removed again unless
// it is kept.
class WrittenOutputs {
 public:
  WrittenOutputs() = default;
  WrittenOutputs(const WrittenOutputs&) = delete;
  WrittenOutputs& operator=(const WrittenOutputs&) = delete;
  ~WrittenOutputs() {
    if (!kept_) RemoveAll();
    if (dir_ >= 0) ::close(dir_);
  }

  // Creates the folder of saved files new; throws when it cannot be.
  void MakeFilesFolder(const std::string& path) {
    dir_ = CreateFolderNew(path);
    if (dir_ < 0) throw ConvertError(ErrorKind::kCannotWriteAttachment, path, SystemText(errno));
    filesFolder_ = path;
  }

  // Writes a saved file into that folder, relative to its descriptor, created new; throws when
  // it cannot be written whole.
  void WriteSavedFile(const standard::SavedFile& file) {
    OutFile out;
    if (!out.OpenNewAt(dir_, file.Name)) {
      throw ConvertError(ErrorKind::kCannotWriteAttachment, filesFolder_ + "/" + file.Name,
                         SystemText(errno));
    }
    names_.push_back(file.Name);
    out.Write(file.Content());
    if (!out.Close()) {
      throw ConvertError(ErrorKind::kCannotWriteAttachment, filesFolder_ + "/" + file.Name,
                         SystemText(out.Error()));
    }
  }

  // Opens the page new at `path` (unless `page` is open there already); false when it
  // cannot be created.
  bool OpenPage(OutFile& page, const std::string& path) {
    if (!page.IsOpen() && !page.Open(path, OutFile::Mode::kCreateNew)) return false;
    pagePath_ = path;
    return true;
  }

  void Keep() { kept_ = true; }

 private:
  void RemoveAll() {
    if (!pagePath_.empty()) RemoveFile(pagePath_);
    if (dir_ < 0) return;
    for (const std::string& name : names_) ::unlinkat(dir_, name.c_str(), 0);
    ::rmdir(filesFolder_.c_str());
  }

  int dir_ = -1;
  std::string filesFolder_;
  std::vector<std::string> names_;
  std::string pagePath_;
  bool kept_ = false;
};

// The message read by the standards reading; its raw bytes are let go once read.
standard::Reading ReadInput(MessageInput& input) {
  std::string raw;
  if (input.Path.empty()) {
    raw = std::move(input.Bytes);
  } else {
    TextSurvey survey;
    raw = ReadMessageFile(input.Path, survey,
                          input.Stamped ? std::optional(input.Stamp.Size) : std::nullopt);
  }
  standard::ReadOptions options;
  options.NoHeader = IsTxtFile(input.Name);
  return standard::ReadStandardKeeping(std::move(raw), options);
}

std::string BaseName(const standard::Reading& reading, std::string_view fileName,
                     const PageOptions& options) {
  const std::string& subject = reading.Header.Subject;
  return options.ModeSubject && !subject.empty() ? PageNameFromUtf8Subject(subject)
                                                 : PageNameFromFileStem(StemOf(fileName));
}

}  // namespace

void MakeSavedNamesSafe(std::vector<standard::SavedFile>& files) {
  // The names given so far, as views of the files' own names (which stay where they are):
  // 10^5 parts cost no copy of their names.
  std::unordered_set<std::string_view> taken;
  taken.reserve(files.size());
  std::map<std::string, int> nextNumber;  // per name, so that many alike stay linear
  for (standard::SavedFile& file : files) {
    std::string name = SafeSavedName(file.Name);
    if (taken.contains(name)) {
      int& n = nextNumber.try_emplace(name, 2).first->second;
      std::string numbered;
      do {
        numbered = NumberedName(name, n++);
      } while (taken.contains(numbered));
      name = std::move(numbered);
    }
    file.Name = std::move(name);
    taken.insert(file.Name);
  }
}

ConvertResult ConvertStandardLocked(MessageInput input, const PageOptions& options,
                                    PreparedMessage* prepared) {
  FileStamp stamp;
  if (!input.Path.empty()) {
    stamp = input.Stamped ? input.Stamp : StampOf(input.Path);
    if (!stamp.Regular) {
      ConvertResult result;
      result.Failure.emplace(NoMessageFileError(input.Path));
      return result;
    }
  }
  if (prepared != nullptr && !input.Path.empty() && prepared->Standard &&
      prepared->Matches(input.Path, stamp, options)) {
    prepared->Ready = false;
    const PageAhead ahead{prepared->PageName, prepared->PageText};
    return WriteStandardOutputs(std::move(*prepared->Standard), input.Name, input.OutputFolder,
                                options, prepared->PageBuilt ? &ahead : nullptr);
  }
  return WriteStandardOutputs(ReadInput(input), input.Name, input.OutputFolder, options);
}

void PrepareStandardReading(std::string raw, std::string_view fileName, const PageOptions& options,
                            PreparedMessage& prepared) {
  standard::ReadOptions readOptions;
  readOptions.NoHeader = IsTxtFile(fileName);
  standard::Reading& reading =
      prepared.Standard.emplace(standard::ReadStandardKeeping(std::move(raw), readOptions));
  MakeSavedNamesSafe(reading.Files);
  prepared.PageName = BaseName(reading, fileName, options);
  const std::string filesName = prepared.PageName + ".files";
  standard::WritePage(reading, standard::PageTitle(reading.Header, fileName), filesName,
                      [&prepared](std::string_view piece) { prepared.PageText += piece; });
  prepared.PageBuilt = true;
}

ConvertResult WriteStandardOutputs(standard::Reading reading, std::string_view fileName,
                                   const std::string& folder, const PageOptions& options,
                                   const PageAhead* ahead) {
  ConvertResult result;
  MakeSavedNamesSafe(reading.Files);
  const bool withFolder = !reading.Files.empty();
  const std::string baseName = BaseName(reading, fileName, options);
  // A page alone is created under the first free name; with a folder of files, both names
  // are looked up first, the folder made, then the page written.
  OutFile page;
  const std::optional<std::string> pageName =
      withFolder ? UniquePageName(folder, baseName, {}, true)
                 : CreatePageUnderFreeName(folder, baseName, {}, page);
  if (!pageName) {
    result.Failure.emplace(ErrorKind::kPageNotCreated, folder + "/" + baseName + ".htm");
    return result;
  }

  WrittenOutputs written;
  const std::string filesName = *pageName + ".files";
  if (withFolder) {
    written.MakeFilesFolder(folder + "/" + filesName);
    for (const standard::SavedFile& file : reading.Files) written.WriteSavedFile(file);
  }

  const std::string pagePath = folder + "/" + *pageName + ".htm";
  if (!written.OpenPage(page, pagePath)) {
    result.Failure.emplace(ErrorKind::kPageNotCreated, pagePath, SystemText(page.Error()));
    return result;
  }
  if (ahead != nullptr && ahead->Name == *pageName) {
    page.Write(ahead->Text);
  } else {
    standard::WritePage(reading, standard::PageTitle(reading.Header, fileName), filesName,
                        [&page](std::string_view piece) { page.Write(piece); });
  }
  if (!page.Close()) {
    throw ConvertError(ErrorKind::kPageCutShort, pagePath, SystemText(page.Error()));
  }
  written.Keep();
  result.Ok = true;
  result.PagePath = pagePath;
  return result;
}

}  // namespace brevoly
