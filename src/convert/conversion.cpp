// SPDX-License-Identifier: MIT
// The conversion of one message: the message read (or taken from the work read ahead),
// its attachments written, its body page built and written or kept, and then every output
// given its final name and place (placement.h).

#include "convert/conversion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "attach/extract.h"
#include "attach/uucode.h"
#include "common/fileio.h"
#include "common/folder_lock.h"
#include "common/names.h"
#include "convert/placement.h"
#include "convert/prepare.h"
#include "convert/read.h"
#include "convert/standard_conversion.h"
#include "render/links.h"
#include "render/page.h"

namespace brevoly {
namespace {

// An attachment written under the body page's own name would be replaced by the page:
// it moves to the first free numbered name, the way attachment names are numbered. The
// attachments stand in `at` (the output folder `folder`, or the working folder).
void KeepBodyPageNameFree(const std::string& folder, const std::string& at,
                          std::vector<std::string>& files) {
  for (std::string& name : files) {
    if (name != kBodyPageName) continue;
    for (int n = 1; n <= 999; ++n) {
      std::string other = std::to_string(n) + std::string(kBodyPageName);
      if (!PathExists(folder + other) && RenameNoReplace(at + name, at + other)) {
        name = std::move(other);
        break;
      }
    }
  }
}

// The page title: the Subject escaped, or else the message file's name (UTF-8) escaped,
// then held in Shift_JIS with character references for what the code page cannot hold.
std::string PageTitle(const ScanResult& scan, std::string_view fileName) {
  return scan.MailSubject.empty() ? Utf8ToCp932Html(html(StemOf(fileName)))
                                  : html(scan.MailSubject);
}

PageHeaders HeadersOf(const ScanResult& scan) {
  return PageHeaders{scan.MailFrom, scan.MailTo, scan.MailDate};
}

// Two paths name the same folder (through links, or spelled differently).
bool SameFolder(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The message file is itself the working name "本文.htm" of its output folder.
bool MessageIsTheBodyPage(const MessageInput& input) {
  return !input.Path.empty() && input.Name == kBodyPageName &&
         SameFolder(FolderOf(input.Path), input.OutputFolder);
}

// The message as the scanner left it, and its page when that was built ahead.
struct LoadedMessage {
  LinesList OwnLines;
  LinesList* Lines = &OwnLines;
  std::string OwnPage;
  std::string* PageText = &OwnPage;
  bool PageBuilt = false;
};

// Reads and scans the message, or takes the work read ahead when it stands for the file
// as it is now. Work read ahead is used where it lies: its buffers stay with the prepared
// message, so that the thread that made them can let go of them.
void LoadMessage(MessageInput& input, const FileStamp& stamp, const ConvertOptions& options,
                 PreparedMessage* prepared, LoadedMessage& loaded, ScanResult& scan) {
  if (prepared != nullptr && !input.Path.empty() && prepared->Matches(input.Path, stamp, options)) {
    prepared->Ready = false;
    loaded.Lines = &prepared->Lines;
    scan = std::move(prepared->Scan);
    loaded.PageText = &prepared->PageText;
    loaded.PageBuilt = prepared->PageBuilt;
    return;
  }
  TextSurvey survey;
  std::string raw;
  if (input.Path.empty()) {
    survey = TextSurvey::Of(input.Bytes);
    raw = std::move(input.Bytes);
  } else {
    raw = ReadMessageFile(input.Path, survey, stamp.Size);
  }
  loaded.OwnLines = NormaliseMessage(std::move(raw), IsTxtFile(input.Name), survey);
  // A large body is read where it stands rather than copied: the lines are kept until
  // its page is written.
  scan = ScanMessage(loaded.OwnLines, BodyPlace::kInLines);
}

// Writes the attachments named in `folder` (ending in "/") in table order, into the
// working folder where `result` has one; their names go to its Files as each is written,
// so that an error leaves the list of those written before it.
void WriteAttachments(const MessageInput& input, const ConvertOptions& options,
                      const LinesList& lines, const ScanResult& scan, const std::string& folder,
                      MessageOutputs& result, int& workingFolder) {
  std::vector<std::string>& files = result.Files;
  TUUCode uuCode;
  if (options.OnProgress) {
    uuCode.OnDecode = [&options](TUUCode&, int percent) { options.OnProgress(percent); };
  }
  AttachmentNames names;  // numbering goes on where it stopped for each name
  if (workingFolder >= 0) names.WriteInto(workingFolder, result.AttachmentFolder + "/");
  for (const AttachEntry& entry : scan.Attachments) {
    std::string written;
    try {
      try {
        written = ExtractAttachment(entry, folder, lines, uuCode, &names);
      } catch (const ConvertError&) {
        if (!names.WritesElsewhere() || !names.CreateFailed()) throw;
        // Where a file cannot be created in the working folder (no inode left, say), the
        // attachments go back into the output folder and are written there, as without it.
        for (const std::string& name : files) {
          RenameNoReplace(result.AttachmentFolder + "/" + name, folder + name);
        }
        ::close(workingFolder);  // (an open folder keeps its inode)
        workingFolder = -1;
        ::rmdir(result.AttachmentFolder.c_str());
        result.AttachmentFolder.clear();
        names.WriteInto(-1, std::string());
        written = ExtractAttachment(entry, folder, lines, uuCode, &names);
      }
    } catch (const EUUError& e) {
      throw ConvertError(e.Kind(), input.Path.empty() ? input.Name : input.Path);
    }
    if (!written.empty()) files.push_back(FileNameOf(written));
  }
  KeepBodyPageNameFree(folder, result.AttachmentFolder.empty() ? folder : result.AttachmentFolder + "/",
                       files);
}

// Writes a page too large to build in memory under the working name, a piece at a time.
bool WriteLargeBodyPage(const std::string& path, const ScanResult& scan, std::string_view fileName,
                        bool modeLine) {
  OutFile page;
  if (!page.Open(path, OutFile::Mode::kReplace)) return false;
  WritePageHtmlTitle(scan.Body(), "#F0F0F0", PageTitle(scan, fileName), HeadersOf(scan), modeLine,
                     [&page](std::string_view piece) { page.Write(piece); });
  page.Write("\r\n");
  if (!page.Close()) {
    RemoveFile(path);  // a page cut short is not left behind to look whole
    throw ConvertError(ErrorKind::kPageCutShort, path);
  }
  return true;
}

// Where the file system refused the output folder's lock, says so once; the conversion
// goes on without it.
void WarnIfUnlocked(const FolderLock& lock, const std::string& folder,
                    const ConvertOptions& options) {
  static std::atomic<bool> warned{false};
  if (lock.Refused() && options.OnWarning && !warned.exchange(true)) {
    options.OnWarning(folder +
                      ": the file system takes no locks; conversions into one folder "
                      "at the same time may mix their files");
  }
}

}  // namespace

std::string BodyPageText(const ScanResult& scan, std::string_view fileName, bool modeLine) {
  std::string page = BuildPageHtmlTitle(scan.Body(), "#F0F0F0", PageTitle(scan, fileName),
                                        HeadersOf(scan), modeLine);
  page.append("\r\n");
  return page;
}

bool WriteBodyPageFile(const std::string& path, std::string_view text) {
  // A link of that name is replaced like a file, never written through (OutFile).
  OutFile page;
  if (!page.Open(path, OutFile::Mode::kReplace)) return false;
  page.Write(text);
  if (!page.Close()) {
    RemoveFile(path);  // a page cut short is not left behind to look whole
    throw ConvertError(ErrorKind::kPageCutShort, path);
  }
  return true;
}

namespace {

// Writes the attachments, then builds the body page and writes it as "本文.htm" or keeps it
// (see ConvertMessage). The files written are listed in `result` as they are written.
void WritePageAndAttachments(const MessageInput& input, const ConvertOptions& options,
                             bool keepSmallPage, const std::string& folder, LoadedMessage& loaded,
                             MessageOutputs& result) {
  const std::string bodyPagePath = folder + std::string(kBodyPageName);
  // Attachments first, in table order; they are the last to read the lines. Where the
  // caller places them, they go into a working folder, which it then moves whole.
  int workingFolder = -1;
  if (keepSmallPage && !result.Scan.Attachments.empty()) {
    const std::string working = AttachmentWorkingFolder(input.OutputFolder);
    workingFolder = CreateFolderNew(working);
    if (workingFolder >= 0) result.AttachmentFolder = working;
  }
  try {
    WriteAttachments(input, options, *loaded.Lines, result.Scan, folder, result, workingFolder);
  } catch (...) {
    if (workingFolder >= 0) ::close(workingFolder);
    throw;
  }
  if (workingFolder >= 0) ::close(workingFolder);
  AttachTable().swap(result.Scan.Attachments);  // written: the table is not needed again
  if (!result.AttachmentFolder.empty() && result.Files.empty()) {
    ::rmdir(result.AttachmentFolder.c_str());  // no attachment was written
    result.AttachmentFolder.clear();
  }
  // A small body is taken whole, and the lines let go of before the page is built; a large
  // one is read where it stands, the lines kept until its page is written.
  if (result.Scan.BodySize() <= kPageInMemoryBytes) result.Scan.TakeBodyWhole();
  if (result.Scan.BodyRun.empty()) {
    LinesList done = std::move(loaded.OwnLines);
  }

  // Then the body page. A message file that is itself called "本文.htm" in the output
  // folder would be replaced by it: its page then cannot be created.
  if (MessageIsTheBodyPage(input)) {
    result.Scan.DropBody();
    result.Failure.emplace(ErrorKind::kPageNotCreated, bodyPagePath);
    return;
  }
  if (!loaded.PageBuilt && result.Scan.BodySize() <= kPageInMemoryBytes) {
    *loaded.PageText = BodyPageText(result.Scan, input.Name, options.ModeLine);
    loaded.PageBuilt = true;
  }
  // A small page goes to its final name directly; the working name "本文.htm" is used when
  // the page is large, or when something of that name is there (it then becomes the page,
  // as it always would).
  // (Known to be free when nothing was written into the output folder itself since.)
  const bool bodyPageFree =
      (input.BodyPageFree && (result.Files.empty() || !result.AttachmentFolder.empty())) ||
      !PathExists(bodyPagePath);
  if (keepSmallPage && loaded.PageBuilt && bodyPageFree) {
    result.Kept = true;
    result.KeptPage = std::move(*loaded.PageText);
    result.Scan.DropBody();
    result.PageWritten = true;
    result.Files.insert(result.Files.begin(), std::string(kBodyPageName));
    return;
  }
  result.PageWritten = loaded.PageBuilt ? WriteBodyPageFile(bodyPagePath, *loaded.PageText)
                                        : WriteLargeBodyPage(bodyPagePath, result.Scan, input.Name,
                                                             options.ModeLine);
  const int createError = errno;  // why the page could not be created, when it was not
  result.Scan.DropBody();
  { LinesList done = std::move(loaded.OwnLines); }
  if (result.PageWritten) {
    result.Files.insert(result.Files.begin(), std::string(kBodyPageName));
  } else {
    result.Failure.emplace(ErrorKind::kPageNotCreated, bodyPagePath, std::strerror(createError));
  }
}

}  // namespace

MessageOutputs ConvertMessage(MessageInput input, const ConvertOptions& options,
                              PreparedMessage* prepared, bool keepSmallPage) {
  MessageOutputs result;
  FileStamp stamp;
  if (!input.Path.empty()) {
    stamp = input.Stamped ? input.Stamp : StampOf(input.Path);
    if (!stamp.Regular) {
      result.Failure.emplace(NoMessageFileError(input.Path));
      return result;
    }
  }
  const std::string folder = input.OutputFolder + "/";

  LoadedMessage loaded;
  LoadMessage(input, stamp, options, prepared, loaded, result.Scan);
  // A conversion that an error ends leaves nothing it wrote: every file it made was created
  // new, so what stood in the folder before is not among them.
  try {
    WritePageAndAttachments(input, options, keepSmallPage, folder, loaded, result);
  } catch (...) {
    RemoveOutputs(result, input.OutputFolder);
    throw;
  }
  return result;
}

std::string AttachmentWorkingFolder(const std::string& outputFolder) {
  return outputFolder + "/." + std::string(kBodyPageName) + "." + std::to_string(::getpid()) +
         ".files";
}

void RemoveOutputs(const MessageOutputs& outputs, const std::string& folder) {
  const bool pageFirst = !outputs.Files.empty() && outputs.PageWritten;
  for (std::size_t i = 0; i < outputs.Files.size(); ++i) {
    const bool page = pageFirst && i == 0;
    const std::string& at = page || outputs.AttachmentFolder.empty() ? folder
                                                                     : outputs.AttachmentFolder;
    RemoveFile(at + "/" + outputs.Files[i]);
  }
  if (!outputs.AttachmentFolder.empty()) ::rmdir(outputs.AttachmentFolder.c_str());
}

MessageOutputs ConvertMessage(const std::string& messagePath, const ConvertOptions& options) {
  MessageInput input;
  input.Path = messagePath;
  input.Name = FileNameOf(messagePath);
  input.OutputFolder = FolderOf(messagePath);
  return ConvertMessage(std::move(input), options, nullptr, false);
}

ConvertResult ConvertFile(const std::string& path, const ConvertOptions& options,
                          PreparedMessage* prepared) {
  return ConvertFile(path, std::string(), options, prepared);
}

namespace {

// An entry "本文.htm" (a file or a link) that stood in the output folder before the
// conversion: moved aside under a hidden name while the conversion works, so that one that
// fails leaves it as it was. A conversion that comes to its end replaces it, as writing the
// working name always has.
class EarlierBodyPage {
 public:
  explicit EarlierBodyPage(const MessageInput& input) : path_(input.OutputFolder + "/") {
    path_ += kBodyPageName;
    // The message itself under that name stays where it is (its page cannot be made).
    if (MessageIsTheBodyPage(input)) return;
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0) {
      free_ = errno == ENOENT;
      return;
    }
    if (S_ISDIR(st.st_mode)) return;
    const std::string aside = input.OutputFolder + "/." + std::string(kBodyPageName) + "." +
                              std::to_string(::getpid()) + ".earlier";
    if (RenameNoReplace(path_, aside)) {
      aside_ = aside;
      free_ = true;
    }
  }
  ~EarlierBodyPage() {
    if (aside_.empty()) return;
    // (Where something took its name meanwhile, it stays aside rather than be lost.)
    if (replaced_) {
      RemoveFile(aside_);
    } else {
      RenameNoReplace(aside_, path_);
    }
  }
  EarlierBodyPage(const EarlierBodyPage&) = delete;
  EarlierBodyPage& operator=(const EarlierBodyPage&) = delete;

  // The conversion came to its end with a page: the earlier entry is replaced.
  void Replace() { replaced_ = true; }

  // No entry of that name stands in the folder now.
  bool Free() const { return free_; }

 private:
  std::string path_;
  std::string aside_;
  bool replaced_ = false;
  bool free_ = false;
};

// Both stages under the output folder's lock (taken here unless the caller holds it: then
// `heldLock`): the message converted, then its outputs placed. The page text of work read
// ahead goes back to it, whose maker lets go of it.
ConvertResult ConvertLocked(MessageInput input, const ConvertOptions& options,
                            PreparedMessage* prepared, const FolderLock* heldLock) {
  const std::string folder = input.OutputFolder;
  const std::string name = input.Name;
  // The file is looked at before the folder is locked, so that the lock is held for the
  // writing only.
  if (!input.Path.empty()) {
    input.Stamp = StampOf(input.Path);
    input.Stamped = true;
  }
  std::optional<FolderLock> ownLock;
  const FolderLock& lock = heldLock != nullptr ? *heldLock : ownLock.emplace(folder);
  WarnIfUnlocked(lock, folder, options);
  if (options.Standard) return ConvertStandardLocked(std::move(input), options, prepared);
  EarlierBodyPage earlier(input);
  input.BodyPageFree = earlier.Free();
  MessageOutputs outputs = ConvertMessage(std::move(input), options, prepared, true);
  ConvertResult result = PlaceOutputs(outputs, folder, name, options);
  if (result.Ok) earlier.Replace();
  if (outputs.Kept && prepared != nullptr) prepared->PageText = std::move(outputs.KeptPage);
  return result;
}

}  // namespace

ConvertResult ConvertFile(const std::string& path, const std::string& outputFolder,
                          const ConvertOptions& options, PreparedMessage* prepared) {
  MessageInput input;
  input.Path = LongPathName(path);
  input.Name = FileNameOf(input.Path);
  input.OutputFolder = outputFolder.empty() ? FolderOf(input.Path) : LongPathName(outputFolder);
  return ConvertLocked(std::move(input), options, prepared, nullptr);
}

ConvertResult ConvertResolvedFile(const std::string& path, const std::string& outputFolder,
                                  const ConvertOptions& options, PreparedMessage* prepared,
                                  const FolderLock* heldLock) {
  MessageInput input;
  input.Path = path;
  input.Name = FileNameOf(input.Path);
  input.OutputFolder = outputFolder.empty() ? FolderOf(input.Path) : outputFolder;
  return ConvertLocked(std::move(input), options, prepared, heldLock);
}

ConvertResult ConvertBytes(std::string bytes, std::string_view name,
                           const std::string& outputFolder, const ConvertOptions& options) {
  MessageInput input;
  input.Name = std::string(name);
  input.Bytes = std::move(bytes);
  input.OutputFolder = LongPathName(outputFolder);
  return ConvertLocked(std::move(input), options, nullptr, nullptr);
}

}  // namespace brevoly
