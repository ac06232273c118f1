// SPDX-License-Identifier: MIT
// Naming and placing a conversion's outputs.

#include "convert/placement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/fileio.h"
#include "common/names.h"
#include "convert/final_page.h"

namespace brevoly {
namespace {

constexpr std::size_t kPageNameBytes = 200;

// The unsafe ASCII characters of a UTF-8 name and their full-width forms in UTF-8, taken
// from SafeFileName so that both spellings agree.
const std::array<std::string, 128>& Utf8SafeForms() {
  static const std::array<std::string, 128> forms = [] {
    std::array<std::string, 128> table;
    for (int c = 0; c < 128; ++c) {
      const std::string one(1, static_cast<char>(c));
      const std::string safe = SafeFileName(one);
      if (safe != one) table[c] = Cp932ToUtf8(safe);
    }
    return table;
  }();
  return forms;
}

// A name that starts with "." would make a hidden page and folder: "_" goes in front. The
// name is then cut to 200 bytes, the "_" counted.
std::string Visible(std::string_view name) {
  if (!name.starts_with('.')) return CutName(name, kPageNameBytes, false);
  std::string shown("_");
  shown.append(name);
  return CutName(shown, kPageNameBytes, false);
}

}  // namespace

std::string_view StemOf(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  return dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
}

std::string PageNameFromSubject(std::string_view sjisSubject) {
  return Visible(NameFromMessage(sjisSubject));
}

namespace {

// The unsafe ASCII characters of a UTF-8 name in their full-width forms and, with
// `controls`, the other control characters as "_". ASCII bytes never occur inside a UTF-8
// sequence, so a byte-wise replacement is safe.
std::string Utf8SafeName(std::string_view utf8, bool controls) {
  const auto& forms = Utf8SafeForms();
  std::string name;
  name.reserve(utf8.size());
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 128 && !forms[c].empty()) {
      name += forms[c];
    } else if (controls && c < 0x20) {
      name += '_';
    } else {
      name += ch;
    }
  }
  return name;
}

}  // namespace

std::string PageNameFromUtf8Subject(std::string_view utf8Subject) {
  return Visible(Utf8SafeName(utf8Subject, true));
}

std::string PageNameFromFileStem(std::string_view utf8Stem) {
  return Visible(Utf8SafeName(utf8Stem, false));
}

namespace {

// The first of `name`, name(001) ... name(999), then "メール本文", "メール本文(001)" ...
// "メール本文(999)" that `taken` does not take; none when it takes them all.
template <class Taken>
std::optional<std::string> FirstFreeName(const std::string& name, Taken&& taken) {
  for (const std::string& start : {name, std::string(kFallbackPageName)}) {
    if (!taken(start)) return start;
    for (int n = 1; n <= 999; ++n) {
      char number[8];
      std::snprintf(number, sizeof number, "(%.3d)", n);
      const std::string candidate = start + number;
      if (!taken(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

// UniquePageName, with the names in `own` (attachments of this conversion kept elsewhere
// for now) taken as if they stood in `folder`.
std::optional<std::string> UniquePageNameWith(const std::string& folder, const std::string& name,
                                              std::string_view alsoTaken, bool withFolder,
                                              const std::set<std::string>& movable,
                                              const std::set<std::string>& own) {
  const auto taken = [&](const std::string& candidate) {
    const std::string page = candidate + ".htm";
    if (page == alsoTaken || own.contains(page) || PathExists(folder + "/" + page)) return true;
    const std::string files = candidate + ".files";
    return withFolder && !movable.contains(files) &&
           (own.contains(files) || PathExists(folder + "/" + files));
  };
  return FirstFreeName(name, taken);
}

}  // namespace

std::optional<std::string> UniquePageName(const std::string& folder, const std::string& name,
                                          std::string_view alsoTaken, bool withFolder,
                                          const std::set<std::string>& movable) {
  return UniquePageNameWith(folder, name, alsoTaken, withFolder, movable, {});
}

namespace {

// The folder the attachments stand in (without a trailing "/").
const std::string& AttachmentsAt(const MessageOutputs& outputs, const std::string& folder) {
  return outputs.AttachmentFolder.empty() ? folder : outputs.AttachmentFolder;
}

// Renames the attachment `entry` in `at` to the first free of "1" + entry ... "999" +
// entry in `folder`, the way taken attachment names are numbered; false when none is free.
bool RenumberAttachment(const std::string& folder, const std::string& at, std::string& entry) {
  for (int n = 1; n <= 999; ++n) {
    std::string other = std::to_string(n) + entry;
    if (!PathExists(folder + "/" + other) && RenameNoReplace(at + "/" + entry, at + "/" + other)) {
      entry = std::move(other);
      return true;
    }
  }
  return false;
}

// The page's name (UniquePageName), with attachments one whose "<name>.files" is free too.
// An attachment of this conversion called "<name>.files" is numbered out of the folder's
// way; where it cannot be, the name moves on. None when no name is free.
std::optional<std::string> ChoosePageName(MessageOutputs& outputs, const std::string& folder,
                                          const std::string& baseName, bool withFolder) {
  const std::string_view alsoTaken = outputs.Kept ? kBodyPageName : std::string_view();
  // Only an attachment whose name ends in ".files" can stand where a page's folder goes,
  // and one ending in ".htm" where the page goes. Those kept in a working folder take their
  // names as if they stood in the output folder.
  std::set<std::string> movable;
  std::set<std::string> own;
  if (withFolder) {
    for (auto file = outputs.Files.begin() + 1; file != outputs.Files.end(); ++file) {
      if (file->ends_with(".files")) movable.insert(*file);
      if (!outputs.AttachmentFolder.empty() &&
          (file->ends_with(".files") || file->ends_with(".htm"))) {
        own.insert(*file);
      }
    }
  }
  for (;;) {
    std::optional<std::string> pageName =
        UniquePageNameWith(folder, baseName, alsoTaken, withFolder, movable, own);
    if (!pageName || !withFolder) return pageName;
    const std::string filesName = *pageName + ".files";
    const auto entry = std::find(outputs.Files.begin() + 1, outputs.Files.end(), filesName);
    if (entry == outputs.Files.end()) return pageName;
    if (RenumberAttachment(folder, AttachmentsAt(outputs, folder), *entry)) return pageName;
    if (movable.erase(filesName) == 0) return pageName;  // it was not there to move
  }
}

// Creates a new file holding `text`; false (and no file left) when it cannot be created or
// written whole.
bool WriteNewFile(const std::string& path, std::string_view text) {
  OutFile file;
  if (!file.Open(path, OutFile::Mode::kCreateNew)) return false;
  file.Write(text);
  if (file.Close()) return true;
  RemoveFile(path);
  return false;
}

// Creates the folder "<pageName>.files" new and moves the attachments (every output after
// the body page) into it, through a descriptor of the folder made here, so that nothing is
// moved through a link that stands, or is put, in its place. The names they have there;
// nothing when the folder cannot be made new (something of that name appeared after the
// name was chosen): the attachments then stay where they are.
std::optional<std::vector<std::string>> MoveIntoFilesFolder(MessageOutputs& outputs,
                                                            const std::string& folder,
                                                            const std::string& pageName) {
  const std::string filesFolder = folder + "/" + pageName + ".files";
  if (!outputs.AttachmentFolder.empty()) {
    // The working folder holds just the attachments: it becomes the folder, whole. The
    // list of outputs gives up its names rather than have them copied (10^5 of them).
    if (!RenameNoReplace(outputs.AttachmentFolder, filesFolder)) return std::nullopt;
    outputs.AttachmentFolder.clear();
    std::vector<std::string> entries = std::move(outputs.Files);
    outputs.Files.clear();
    entries.erase(entries.begin());
    return entries;
  }
  const int dir = CreateFolderNew(filesFolder);
  if (dir < 0) return std::nullopt;
  std::vector<std::string> entries(outputs.Files.begin() + 1, outputs.Files.end());
  const std::string through = "/proc/self/fd/" + std::to_string(dir) + "/";
  for (const std::string& entry : entries) {
    const std::string from = folder + "/" + entry;
    if (::renameat2(AT_FDCWD, from.c_str(), dir, entry.c_str(), RENAME_NOREPLACE) == 0) continue;
    // A source whose copy failed stays where it is.
    if (CopyFile(from, through + entry)) RemoveFile(from);
  }
  ::close(dir);
  return entries;
}

// The result for a kept page written at `pagePath`; where it was not (empty), the page is
// written under the working name instead, which then stays the page.
ConvertResult KeptPageResult(const MessageOutputs& outputs, const std::string& folder,
                             const std::string& pagePath) {
  const std::string bodyPage = folder + "/" + std::string(kBodyPageName);
  ConvertResult result;
  result.Ok = true;
  if (!pagePath.empty()) {
    result.PagePath = pagePath;
  } else if (WriteBodyPageFile(bodyPage, outputs.KeptPage)) {
    result.PagePath = bodyPage;
  } else {
    const int createError = errno;
    result = ConvertResult();
    result.Failure.emplace(ErrorKind::kPageNotCreated, bodyPage, std::strerror(createError));
  }
  return result;
}

// A page kept in memory goes straight to its name; where it cannot, it is written under
// the working name instead, which then stays the page (as when a rename fails). The final
// page when there are `entries`.
ConvertResult PlaceKeptPage(const MessageOutputs& outputs, const std::string& folder,
                            const std::string& pageName, const std::vector<std::string>& entries) {
  const std::string pagePath = folder + "/" + pageName + ".htm";
  const bool placed =
      entries.empty() ? WriteNewFile(pagePath, outputs.KeptPage)
                      : WriteNewFile(pagePath, FinalPageText(outputs.KeptPage, pageName, entries));
  return KeptPageResult(outputs, folder, placed ? pagePath : std::string());
}

// The final page made from the body page "本文.htm" and the list of `entries`. It never
// replaces an existing file, and the body page goes only once the final page is complete.
// The body page is copied a piece at a time, so that a large page is never held whole; one
// that cannot be opened leaves only the attachment list. The page's path: the final page,
// or the body page where the final page could not be made whole.
std::string PlaceFinalPage(const std::string& folder, const std::string& pageName,
                           const std::vector<std::string>& entries) {
  const std::string pagePath = folder + "/" + pageName + ".htm";
  const std::string bodyPage = folder + "/" + std::string(kBodyPageName);
  const int in = ::open(bodyPage.c_str(), O_RDONLY | O_CLOEXEC);
  OutFile page;
  if (!page.Open(pagePath, OutFile::Mode::kCreateNew)) {
    if (in >= 0) ::close(in);
    return bodyPage;
  }
  bool whole = true;
  if (in >= 0) {
    whole = CopyBodyBlock(in, page);
    ::close(in);
  }
  page.Write(AttachmentListText(pageName, entries));
  if (page.Close() && whole) {
    RemoveFile(bodyPage);
    return pagePath;
  }
  RemoveFile(pagePath);  // cut short: the body page stays the page
  return bodyPage;
}

// Removes the attachments written beside the page (every output after the body page): a
// conversion that ends without its page leaves nothing it wrote.
void RemoveAttachments(const MessageOutputs& outputs, const std::string& folder) {
  for (std::size_t i = 1; i < outputs.Files.size(); ++i)
    RemoveFile(folder + "/" + outputs.Files[i]);
}

// Removes the folder "<pageName>.files" made for the page, with the attachments moved there.
void RemoveFilesFolder(const std::string& folder, const std::string& pageName,
                       const std::vector<std::string>& entries) {
  const std::string filesFolder = folder + "/" + pageName + ".files";
  for (const std::string& entry : entries) RemoveFile(filesFolder + "/" + entry);
  ::rmdir(filesFolder.c_str());
}

// Places a page kept in memory after its attachments went into "<pageName>.files"; where
// it cannot be written at all, that folder goes again.
ConvertResult PlaceKeptPageWithFolder(const MessageOutputs& outputs, const std::string& folder,
                                      const std::string& pageName,
                                      const std::vector<std::string>& entries) {
  ConvertResult result;
  try {
    result = PlaceKeptPage(outputs, folder, pageName, entries);
  } catch (...) {
    RemoveFilesFolder(folder, pageName, entries);
    throw;
  }
  if (!result.Ok) RemoveFilesFolder(folder, pageName, entries);
  return result;
}

// Attachments kept in a working folder go to the output folder, where they would have been
// written, and the working folder goes (an attachment whose name was taken there meanwhile
// stays in it).
void ReturnAttachments(MessageOutputs& outputs, const std::string& folder) {
  if (outputs.AttachmentFolder.empty()) return;
  for (std::size_t i = 1; i < outputs.Files.size(); ++i) {
    const std::string& name = outputs.Files[i];
    RenameNoReplace(outputs.AttachmentFolder + "/" + name, folder + "/" + name);
  }
  ::rmdir(outputs.AttachmentFolder.c_str());
  outputs.AttachmentFolder.clear();
}

// Without a free name the page stays "本文.htm" and the attachments stay where they were
// written.
ConvertResult KeepWorkingName(MessageOutputs& outputs, const std::string& folder) {
  ReturnAttachments(outputs, folder);
  const std::string bodyPage = folder + "/" + std::string(kBodyPageName);
  ConvertResult result;
  bool written = false;
  try {
    written = !outputs.Kept || WriteBodyPageFile(bodyPage, outputs.KeptPage);
  } catch (...) {
    RemoveAttachments(outputs, folder);
    throw;
  }
  if (!written) {
    const int createError = errno;
    RemoveAttachments(outputs, folder);
    result.Failure.emplace(ErrorKind::kPageNotCreated, bodyPage, std::strerror(createError));
    return result;
  }
  result.Ok = true;
  result.PagePath = bodyPage;
  return result;
}

// A kept page without attachments, created new under the first free name: the creation
// itself tells whether a name is free (any directory entry of that name makes it fail), so
// that no name is looked up before it is taken.
ConvertResult PlaceKeptPageAlone(MessageOutputs& outputs, const std::string& folder,
                                 const std::string& baseName) {
  OutFile page;
  // (A page called "本文" is named as if it stood under that name.)
  const std::optional<std::string> chosen =
      CreatePageUnderFreeName(folder, baseName, kBodyPageName, page);
  if (!chosen) return KeepWorkingName(outputs, folder);
  const std::string pagePath = folder + "/" + *chosen + ".htm";
  bool placed = false;
  if (page.IsOpen()) {
    page.Write(outputs.KeptPage);
    placed = page.Close();
    if (!placed) RemoveFile(pagePath);
  }
  return KeptPageResult(outputs, folder, placed ? pagePath : std::string());
}

}  // namespace

std::optional<std::string> CreatePageUnderFreeName(const std::string& folder,
                                                   const std::string& name,
                                                   std::string_view alsoTaken, OutFile& page) {
  return FirstFreeName(name, [&](const std::string& candidate) {
    const std::string file = candidate + ".htm";
    if (file == alsoTaken) return true;
    return !page.Open(folder + "/" + file, OutFile::Mode::kCreateNew) && page.Error() == EEXIST;
  });
}

ConvertResult PlaceOutputs(MessageOutputs& outputs, const std::string& folder,
                           const std::string& fileName, const PageOptions& options) {
  // Without a page of its own there is nothing to name, and the attachments written for it
  // go (a "本文.htm" left over from another run is not taken for this message's page).
  if (!outputs.PageWritten) {
    for (const std::string& name : outputs.Files)
      RemoveFile(AttachmentsAt(outputs, folder) + "/" + name);
    if (!outputs.AttachmentFolder.empty()) ::rmdir(outputs.AttachmentFolder.c_str());
    ConvertResult result;
    result.Failure = std::move(outputs.Failure);
    return result;
  }

  const std::string& subject = outputs.Scan.MailSubject;
  const std::string baseName = (options.ModeSubject && !subject.empty())
                                   ? PageNameFromSubject(subject)
                                   : PageNameFromFileStem(StemOf(fileName));
  // A page kept in memory is named as if it stood under its working name, as a page
  // written there does: a page called "本文" then takes the next number.
  const bool withFolder = outputs.Files.size() >= 2;
  if (outputs.Kept && !withFolder) return PlaceKeptPageAlone(outputs, folder, baseName);
  const std::optional<std::string> chosen = ChoosePageName(outputs, folder, baseName, withFolder);
  if (!chosen) return KeepWorkingName(outputs, folder);
  const std::string& pageName = *chosen;
  std::vector<std::string> entries;
  if (withFolder) {
    std::optional<std::vector<std::string>> moved = MoveIntoFilesFolder(outputs, folder, pageName);
    if (!moved) return KeepWorkingName(outputs, folder);
    entries = std::move(*moved);
  }
  if (outputs.Kept) return PlaceKeptPageWithFolder(outputs, folder, pageName, entries);

  ConvertResult result;
  result.Ok = true;
  if (withFolder) {
    result.PagePath = PlaceFinalPage(folder, pageName, entries);
  } else {
    const std::string bodyPage = folder + "/" + std::string(kBodyPageName);
    const std::string pagePath = folder + "/" + pageName + ".htm";
    result.PagePath = RenameNoReplace(bodyPage, pagePath) ? pagePath : bodyPage;
  }
  return result;
}

}  // namespace brevoly
