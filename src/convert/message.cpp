// ConvertMessage: one message file to its attachment files, the body page "本文.htm" and
// the log line, all but the log in the message's own folder.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "attach/extract.h"
#include "attach/uucode.h"
#include "common/big_buffer.h"
#include "common/fileio.h"
#include "common/names.h"
#include "common/sjis.h"
#include "convert/convert.h"
#include "convert/convert_internal.h"
#include "convert/prepare.h"
#include "decode/japanese.h"
#include "render/links.h"
#include "render/page.h"
#include "scan/scanner.h"

namespace brevoly {

namespace convert_internal {

bool NeedsCodeConversion(std::string_view text) {
  // Looked at in blocks without an early exit inside, so that the loop vectorises.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  constexpr std::size_t kBlock = 4096;
  for (std::size_t start = 0; start < size; start += kBlock) {
    const std::size_t end = std::min(size, start + kBlock);
    unsigned char any = 0;
    for (std::size_t i = start; i < end; ++i) {
      any |= static_cast<unsigned char>((p[i] == 0x1B) |
                                        (static_cast<unsigned char>(p[i] - 0xA1) <= 0xFE - 0xA1));
    }
    if (any != 0) return true;
  }
  return false;
}

namespace {

// True when each byte of the text but the last is a CR if and only if the byte after it is
// an LF. Looked at in blocks so that the loop vectorises.
bool CrExactlyBeforeLf(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  constexpr std::size_t kBlock = 4096;
  for (std::size_t start = 0; start + 1 < size; start += kBlock) {
    const std::size_t end = std::min(size - 1, start + kBlock);
    unsigned char bad = 0;
    for (std::size_t i = start; i < end; ++i) {
      bad |= static_cast<unsigned char>((p[i] == '\r') ^ (p[i + 1] == '\n'));
    }
    if (bad != 0) return false;
  }
  return true;
}

}  // namespace

void TextSurvey::Add(std::string_view piece) {
  if (piece.empty() || nul_ != kNone) return;
  if (const void* nul = std::memchr(piece.data(), '\0', piece.size())) {
    nul_ = size_ + static_cast<std::size_t>(static_cast<const char*>(nul) - piece.data());
    return;  // the answers are for the text before it, looked at again
  }
  if (!needsConversion_) needsConversion_ = NeedsCodeConversion(piece);
  if (const void* esc = ::memrchr(piece.data(), 0x1B, piece.size())) {
    lastEsc_ = size_ + static_cast<std::size_t>(static_cast<const char*>(esc) - piece.data());
  }
  if (crLfOnly_) {
    // Where two pieces meet, the CR at the end of one needs the LF at the start of the
    // next; the text does not begin with an LF.
    const bool lfFirst = piece.front() == '\n';
    crLfOnly_ = (size_ == 0 ? !lfFirst : endsInCr_ == lfFirst) && CrExactlyBeforeLf(piece);
  }
  endsInCr_ = piece.back() == '\r';
  size_ += piece.size();
}

TextSurvey TextSurvey::Of(std::string_view text) {
  TextSurvey survey;
  survey.Add(text);
  return survey;
}

std::size_t UnchangedTailStart(std::string_view text) {
  const void* hit = ::memrchr(text.data(), 0x1B, text.size());
  return UnchangedTailStart(
      text, hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data())
                : std::string_view::npos);
}

std::size_t UnchangedTailStart(std::string_view text, std::size_t esc) {
  const std::size_t size = text.size();
  // The last ESC must open "ESC ( B" or "ESC ( J".
  if (esc == std::string_view::npos) return size;
  if (esc + 2 >= size || text[esc + 1] != '(' || (text[esc + 2] != 'B' && text[esc + 2] != 'J')) {
    return size;
  }
  // At least one byte after the sequence, through the end of that line.
  const void* lf = std::memchr(text.data() + esc + 3, '\n', size - esc - 3);
  if (lf == nullptr) return size;
  return static_cast<const char*>(lf) - text.data() + 1;
}

LinesList NormaliseMessage(std::string raw, bool txtFile) {
  const TextSurvey survey = TextSurvey::Of(raw);
  return NormaliseMessage(std::move(raw), txtFile, survey);
}

LinesList NormaliseMessage(std::string raw, bool txtFile, TextSurvey survey) {
  // A NUL byte ends the text: the survey is taken again for the text before it.
  if (survey.FirstNul() != std::string_view::npos) {
    raw.resize(survey.FirstNul());
    survey = TextSurvey::Of(raw);
  }

  // A text the code conversion cannot change (line ends are never changed by it) keeps its
  // own lines: joining them, converting and splitting again would give the same list.
  if (!survey.NeedsConversion()) {
    LinesList lines = LinesList::Split(std::move(raw));
    lines.PushBack("");
    if (txtFile) lines.PushFrontEmpty();
    lines.PushBack(".");
    return lines;
  }

  // Splitting into lines and joining them again gives the text with every line end as
  // CR LF and a CR LF after the last line; the appended empty line adds one more CR LF.
  std::string text;
  // The ESC bytes keep their places when the text stays as it is.
  std::size_t lastEsc = std::string_view::npos;
  if (!txtFile && survey.OnlyCrLf()) {
    lastEsc = survey.LastEsc();
    text = std::move(raw);
    text.reserve(text.size() + 8);
    if (!text.empty() && !text.ends_with("\r\n")) text.append("\r\n");
    text.append("\r\n");
  } else {
    ReserveLarge(text, raw.size() + raw.size() / 8 + 8);
    if (txtFile) text.append("\r\n");  // the empty line put in front
    const std::size_t size = raw.size();
    std::size_t start = 0;
    while (start < size) {
      std::size_t end = start;
      while (end < size && raw[end] != '\r' && raw[end] != '\n') ++end;
      text.append(raw, start, end - start);
      text.append("\r\n");
      if (end >= size) break;
      start = end + ((raw[end] == '\r' && end + 1 < size && raw[end + 1] == '\n') ? 2 : 1);
    }
    text.append("\r\n");  // the appended empty line
    std::string().swap(raw);
    if (const void* esc = ::memrchr(text.data(), 0x1B, text.size())) {
      lastEsc = static_cast<std::size_t>(static_cast<const char*>(esc) - text.data());
    }
  }

  // The whole text goes through the code conversion once, and the sentinel line "." is
  // appended after it. The text always ends with a line end here.
  bool sentinelIn = false;
  // The converted text may stand after some unused bytes of the buffer; only the converted
  // part can hold a NUL byte, the text having none before the conversion.
  std::size_t first = 0;
  std::size_t convertedEnd = 0;
  const bool anyEsc = lastEsc != std::string_view::npos;
  const std::size_t unchanged = UnchangedTailStart(text, lastEsc);
  if (!anyEsc) {
    // Without an ESC the conversion reads EUC-JP, which pairs only bytes 0xA1-0xFE: the
    // sentinel after the last line end converts to itself, so it goes in first and the
    // converted text needs no room after it.
    text.push_back('.');
    sentinelIn = true;
    std::string converted = ToShiftJIS(text);
    std::string().swap(text);
    text = std::move(converted);
    convertedEnd = text.size();
  } else if (unchanged < text.size()) {
    // ISO-2022-JP text returns to ASCII with "ESC ( B" (or "ESC ( J"), and from there
    // every byte up to the next ESC stands for itself: when the last ESC of the text opens
    // such a sequence, the text after the line that holds it reads the same converted or
    // not, and only the part before it needs the conversion, so a large attachment after
    // a short Japanese text part is neither converted nor copied.
    std::string head = ToShiftJIS(std::string_view(text).substr(0, unchanged));
    const std::size_t tail = text.size() - unchanged;
    if (head.capacity() >= head.size() + tail + 3) {
      // A short tail fits the room the consumed escape sequences left in the result.
      head.append(text, unchanged, tail);
      std::string().swap(text);
      text = std::move(head);
      convertedEnd = text.size() - tail;
    } else {
      // The result (never longer than what it replaces) is written right before the tail,
      // which stays where it is; the bytes before the result belong to no line.
      first = unchanged - head.size();
      std::memcpy(text.data() + first, head.data(), head.size());
      convertedEnd = unchanged;
    }
  } else {
    std::string converted = ToShiftJIS(text);
    std::string().swap(text);
    text = std::move(converted);
    convertedEnd = text.size();
  }
  if (const void* nul = std::memchr(text.data() + first, '\0', convertedEnd - first)) {
    text.resize(static_cast<const char*>(nul) - text.data());
    sentinelIn = false;
  }

  if (!sentinelIn) {
    if (text.size() > first && text.back() != '\r' && text.back() != '\n') text.append("\r\n");
    text.push_back('.');
  }
  return LinesList::Split(std::move(text), first);
}

}  // namespace convert_internal

namespace {

using convert_internal::kBodyPageName;

// The whole message file open at `fd` (`st` its status). The string keeps a little room
// so that the line ends and the sentinel appended later do not copy a large message.
// `survey` is taken of each piece while it is fresh in the cache.
std::string ReadMessageFd(int fd, const std::string& path, const struct stat& st,
                          convert_internal::TextSurvey& survey) {
  constexpr std::size_t kReadStep = 1 << 20;
  std::string text;
  if (st.st_size > 0) {
    ReserveLarge(text, static_cast<std::size_t>(st.st_size) + 8);
  }
  char chunk[1 << 16];
  for (;;) {
    // Read straight into the string while it has room, through the chunk otherwise. The
    // string grows a step at a time, so the bytes that growing zeroes are still in the
    // cache when the read fills them.
    if (text.capacity() - text.size() >= sizeof chunk / 4) {
      const std::size_t old = text.size();
      const std::size_t room = std::min(text.capacity() - old, kReadStep);
      text.resize(old + room);
      const ssize_t n = ::read(fd, text.data() + old, room);
      if (n < 0 && errno == EINTR) {
        text.resize(old);
        continue;
      }
      if (n < 0) {
        const int err = errno;
        throw FileError(path + ": cannot read the message: " + std::strerror(err));
      }
      text.resize(old + static_cast<std::size_t>(n));
      if (n == 0) break;
      survey.Add(std::string_view(text).substr(old));
    } else {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        throw FileError(path + ": cannot read the message: " + std::strerror(err));
      }
      if (n == 0) break;
      text.append(chunk, static_cast<std::size_t>(n));
      survey.Add(std::string_view(chunk, static_cast<std::size_t>(n)));
    }
  }
  return text;
}

// The whole message file at `path`.
std::string ReadMessageFile(const std::string& path, convert_internal::TextSurvey& survey) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw FileError(path + ": cannot open the message: " + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) st.st_size = 0;
  try {
    std::string text = ReadMessageFd(fd, path, st, survey);
    ::close(fd);
    return text;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

bool IsTxtFile(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  return dot != std::string_view::npos && AsciiLower(fileName.substr(dot)) == ".txt";
}

}  // namespace

// Replaces the log's content by the result word. The line is written over the old one and
// the file cut to its length, rather than truncated first: both lines are four bytes, and
// a file system that flushes a file truncated to nothing on close (ext4) would otherwise
// make every conversion of a batch wait for the disk.
void WriteLogFile(const std::string& logPath, bool ok) {
  if (logPath.empty()) return;
  const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const std::string_view line = ok ? "OK\r\n" : "NG\r\n";
  if (::pwrite(fd, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size())) {
    if (::ftruncate(fd, static_cast<off_t>(line.size())) != 0) {
      // Nothing is reported for the log.
    }
  }
  ::close(fd);
}

namespace {

// An attachment written under the body page's own name would be replaced by the page:
// it moves to the first free numbered name, the way attachment names are numbered.
void KeepBodyPageNameFree(const std::string& folder, std::vector<std::string>& files) {
  for (std::string& name : files) {
    if (name != kBodyPageName) continue;
    for (int n = 1; n <= 999; ++n) {
      std::string other = std::to_string(n) + std::string(kBodyPageName);
      if (!PathExists(folder + other) &&
          RenameNoReplace(folder + name, folder + other)) {
        name = std::move(other);
        break;
      }
    }
  }
}

// The page title from the message file's name: escaped, then in Shift_JIS with character
// references for what the code page cannot hold.
std::string TitleFromFileName(std::string_view fileName) {
  return Utf8ToCp932Html(html(convert_internal::StemOf(fileName)));
}

}  // namespace

namespace {

// The file read, normalised and scanned.
void ReadAndScan(const std::string& path, LinesList& lines, ScanResult& scan) {
  convert_internal::TextSurvey survey;
  std::string raw = ReadMessageFile(path, survey);
  lines = convert_internal::NormaliseMessage(std::move(raw), IsTxtFile(FileNameOf(path)), survey);
  scan = ScanMessage(lines);
}

PageHeaders HeadersOf(const ScanResult& scan) {
  return PageHeaders{scan.MailFrom, scan.MailTo, scan.MailDate};
}

// A title from the file system is UTF-8: escaped first, then held in Shift_JIS with
// character references for what the code page cannot hold.
std::string PageTitle(const ScanResult& scan, std::string_view fileName) {
  return scan.MailSubject.empty() ? TitleFromFileName(fileName) : html(scan.MailSubject);
}

// The page of a message, every line ending in CR LF, with one more CR LF after it.
std::string BuildWholePage(const ScanResult& scan, std::string_view fileName, bool modeLine) {
  std::string page = BuildPageHtmlTitle(scan.BodyText, "#F0F0F0", PageTitle(scan, fileName),
                                        HeadersOf(scan), modeLine);
  page.append("\r\n");
  return page;
}

MessageOutputs RunConversion(const std::string& messagePath, const ConvertOptions& options,
                             convert_internal::KeptPage* kept) {
  MessageOutputs result;
  const FileStamp stamp = StampOf(messagePath);
  if (!stamp.Regular) {
    WriteLogFile(options.LogPath, false);
    return result;
  }
  const std::string folder = FolderOf(messagePath) + "/";
  const std::string fileName = FileNameOf(messagePath);

  // Work read ahead is used where it lies: its buffers stay with the prepared message, so
  // that the thread that made them can let go of them.
  LinesList ownLines;
  LinesList* lines = &ownLines;
  std::string ownPage;
  std::string* pageText = &ownPage;
  bool pageBuilt = false;
  if (PreparedMessage* p = options.Prepared;
      p != nullptr && p->Ready && p->Path == messagePath && p->Stamp == stamp &&
      p->ModeLine == options.ModeLine) {
    p->Ready = false;
    lines = &p->Lines;
    result.Scan = std::move(p->Scan);
    pageText = &p->PageText;
    pageBuilt = p->PageBuilt;
  } else {
    ReadAndScan(messagePath, ownLines, result.Scan);
  }

  // Attachments first, in table order.
  TUUCode uuCode;
  if (options.OnProgress) {
    uuCode.OnDecode = [&options](TUUCode&, int percent) { options.OnProgress(percent); };
  }
  if (options.OnIdle) uuCode.OnIdle = options.OnIdle;
  for (const AttachEntry& entry : result.Scan.Attachments) {
    std::string written;
    try {
      written = ExtractAttachment(entry, folder, *lines, uuCode);
    } catch (const EUUError& e) {
      throw EUUError(messagePath + ": " + e.what());
    }
    if (!written.empty()) result.Files.push_back(FileNameOf(written));
  }
  { LinesList done = std::move(ownLines); }  // the attachments were the last to read them
  KeepBodyPageNameFree(folder, result.Files);

  // Then the body page. A message file that is itself called "本文.htm" would be replaced
  // by it: its page then cannot be created.
  if (fileName == kBodyPageName) {
    WriteLogFile(options.LogPath, false);
    return result;
  }
  const std::string bodyPagePath = folder + std::string(kBodyPageName);
  if (!pageBuilt && result.Scan.BodyText.size() <= convert_internal::kPageInMemoryBytes) {
    *pageText = BuildWholePage(result.Scan, fileName, options.ModeLine);
    pageBuilt = true;
  }
  // A small page goes to its final name directly; the working name "本文.htm" is used when
  // the page is large, or when something of that name is there (it then becomes the page,
  // as it always would).
  if (kept != nullptr && pageBuilt && !PathExists(bodyPagePath)) {
    kept->Kept = true;
    kept->Text = std::move(*pageText);
    std::string().swap(result.Scan.BodyText);
    result.PageWritten = true;
    result.Files.insert(result.Files.begin(), std::string(kBodyPageName));
    return result;  // the caller places the page and writes the log
  }

  if (pageBuilt) {
    result.PageWritten = convert_internal::WriteBodyPageFile(bodyPagePath, *pageText);
  } else {
    if (std::error_code ec; std::filesystem::is_symlink(bodyPagePath, ec)) {
      RemoveFile(bodyPagePath);
    }
    OutFile page;
    if (page.Open(bodyPagePath, OutFile::Mode::kReplace)) {
      const ScanResult& scan = result.Scan;
      WritePageHtmlTitle(scan.BodyText, "#F0F0F0", PageTitle(scan, fileName), HeadersOf(scan),
                         options.ModeLine,
                         [&page](std::string_view piece) { page.Write(piece); });
      page.Write("\r\n");
      if (!page.Close()) {
        RemoveFile(bodyPagePath);  // a page cut short is not left behind to look whole
        throw FileError(bodyPagePath + ": cannot write the page");
      }
      result.PageWritten = true;
    }
  }
  std::string().swap(result.Scan.BodyText);
  if (result.PageWritten) result.Files.insert(result.Files.begin(), std::string(kBodyPageName));

  WriteLogFile(options.LogPath, result.PageWritten);
  return result;
}

}  // namespace

namespace convert_internal {

bool WriteBodyPageFile(const std::string& path, std::string_view text) {
  // A link of that name is replaced like a file, never written through to where it points.
  if (std::error_code ec; std::filesystem::is_symlink(path, ec)) RemoveFile(path);
  OutFile page;
  if (!page.Open(path, OutFile::Mode::kReplace)) return false;
  page.Write(text);
  if (!page.Close()) {
    RemoveFile(path);  // a page cut short is not left behind to look whole
    throw FileError(path + ": cannot write the page");
  }
  return true;
}

MessageOutputs ConvertMessageKeepingPage(const std::string& messagePath,
                                         const ConvertOptions& options, KeptPage& kept) {
  kept = KeptPage();
  return RunConversion(messagePath, options, &kept);
}

}  // namespace convert_internal

MessageOutputs ConvertMessage(const std::string& messagePath, const ConvertOptions& options) {
  return RunConversion(messagePath, options, nullptr);
}

namespace {

FileStamp StampFrom(const struct stat& st) {
  FileStamp s;
  s.Regular = S_ISREG(st.st_mode);
  s.Device = st.st_dev;
  s.Inode = st.st_ino;
  s.Size = static_cast<std::uint64_t>(st.st_size);
  s.ModifiedNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  s.ChangedNs = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
  return s;
}

}  // namespace

FileStamp StampOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return FileStamp();
  return StampFrom(st);
}

bool PrepareMessage(const std::string& path, const ConvertOptions& options,
                    PreparedMessage& out, std::size_t maxBytes) {
  LetGo(out);
  // Opened without waiting, so that a FIFO cannot block a worker; only a regular file of
  // a bounded size is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat before {};
  bool ok = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode) &&
            static_cast<std::uint64_t>(before.st_size) <= maxBytes;
  if (ok) {
    try {
      convert_internal::TextSurvey survey;
      std::string raw = ReadMessageFd(fd, path, before, survey);
      // A file that changed while it was read is left to the conversion.
      struct stat after {};
      ok = ::fstat(fd, &after) == 0 && StampFrom(after) == StampFrom(before) &&
           raw.size() == static_cast<std::size_t>(before.st_size);
      if (ok) {
        out.Lines = convert_internal::NormaliseMessage(std::move(raw),
                                                       IsTxtFile(FileNameOf(path)), survey);
      }
    } catch (const FileError&) {
      ok = false;
    }
  }
  ::close(fd);
  if (!ok) {
    LetGo(out);
    return false;
  }
  out.Scan = ScanMessage(out.Lines);
  out.Path = path;
  out.Stamp = StampFrom(before);
  out.ModeLine = options.ModeLine;
  if (out.Scan.BodyText.size() <= convert_internal::kPageInMemoryBytes) {
    out.PageText = BuildWholePage(out.Scan, FileNameOf(path), options.ModeLine);
    out.PageBuilt = true;
    std::string().swap(out.Scan.BodyText);
  }
  out.Ready = true;
  return true;
}

}  // namespace brevoly
