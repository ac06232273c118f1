// SPDX-License-Identifier: MIT
// The standards reading's conversion: the message read and named, its saved files and its
// page written new under their final names, and everything it wrote removed again when
// any output cannot be written whole.

#include "convert/standard_conversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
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

  // Writes the saved files into that folder, relative to its descriptor, each created new;
  // throws when one cannot be written whole. The files must outlive this object: the names
  // of those written are theirs.
  void WriteSavedFiles(const std::vector<standard::SavedFile>& files) {
    files_ = &files;
    for (const standard::SavedFile& file : files) {
      OutFile out;
      if (!out.OpenNewAt(dir_, file.Name)) {
        throw ConvertError(ErrorKind::kCannotWriteAttachment, filesFolder_ + "/" + file.Name,
                           SystemText(errno));
      }
      ++written_;
      out.Write(file.Content());
      if (!out.Close()) {
        throw ConvertError(ErrorKind::kCannotWriteAttachment, filesFolder_ + "/" + file.Name,
                           SystemText(out.Error()));
      }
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
    for (std::size_t i = 0; i < written_; ++i) ::unlinkat(dir_, (*files_)[i].Name.c_str(), 0);
    ::rmdir(filesFolder_.c_str());
  }

  int dir_ = -1;
  std::string filesFolder_;
  const std::vector<standard::SavedFile>* files_ = nullptr;
  std::size_t written_ = 0;  // the first files, created (whole or not)
  std::string pagePath_;
  bool kept_ = false;
};

// The names given so far to files of a list, as the positions of the files holding them, in
// one open table (linear probing, at most half full): 10^5 parts cost 4 bytes a slot and no
// copy of their names.
class GivenNames {
 public:
  explicit GivenNames(const std::vector<standard::SavedFile>& files) : files_(files) {
    std::size_t slots = 16;
    while (slots < 2 * files.size()) slots *= 2;
    slots_.assign(slots, kFree);
  }

  bool Contains(std::string_view name) const {
    for (std::size_t at = Home(name);; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at] == kFree) return false;
      if (files_[slots_[at]].Name == name) return true;
    }
  }

  // Adds the name files[index] holds now.
  void Add(std::size_t index) {
    std::size_t at = Home(files_[index].Name);
    while (slots_[at] != kFree) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = static_cast<std::uint32_t>(index);
  }

 private:
  static constexpr std::uint32_t kFree = 0xFFFFFFFF;

  std::size_t Home(std::string_view name) const {
    return std::hash<std::string_view>{}(name) & (slots_.size() - 1);
  }

  const std::vector<standard::SavedFile>& files_;
  std::vector<std::uint32_t> slots_;
};

// The message read by the standards reading; its raw bytes are let go once read.
standard::Reading ReadInput(MessageInput& input) {
  std::string raw;
  if (input.Path.empty()) {
    raw = std::move(input.Bytes);
  } else {
    TextSurvey survey = TextSurvey::Ignoring();  // (the standards reading asks it nothing)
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
  GivenNames taken(files);
  std::map<std::string, int> nextNumber;  // per name, so that many alike stay linear
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string name = SafeSavedName(files[i].Name);
    if (taken.Contains(name)) {
      int& n = nextNumber.try_emplace(name, 2).first->second;
      std::string numbered;
      do {
        numbered = NumberedName(name, n++);
      } while (taken.Contains(numbered));
      name = std::move(numbered);
    }
    files[i].Name = std::move(name);
    taken.Add(i);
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
    written.WriteSavedFiles(reading.Files);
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
