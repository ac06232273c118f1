// ConvertFile: the page's final name and place, the ".files" folder and the attachment
// list at the end of the page; LongPathName and the log file's place.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/big_buffer.h"
#include "common/fileio.h"
#include "common/names.h"
#include "common/sjis.h"
#include "convert/convert.h"
#include "convert/convert_internal.h"
#include "convert/prepare.h"
#include "render/links.h"

namespace brevoly {

namespace convert_internal {

namespace {

// Shift_JIS texts the final page searches for and writes.
constexpr std::string_view kFromLabel = "<B>\x94\xad\x90\x4d:</B>";   // <B>発信:</B>
constexpr std::string_view kToLabel = "<B>\x8e\xf3\x90\x4d:</B>";     // <B>受信:</B>
constexpr std::string_view kDateLabel = "<B>\x93\xfa\x95\x74:</B>";   // <B>日付:</B>
constexpr std::string_view kAttachmentHeading =                      // 【添付ファイル】
    "<FONT SIZE=3 COLOR=#008000><B>\x81\x79\x93\x59\x95\x74\x83\x74\x83\x40\x83\x43\x83\x8b"
    "\x81\x7a</B></FONT><BR>";

constexpr std::size_t kPageNameBytes = 200;

bool StartsWithNoCase(std::string_view text, std::string_view lowerPattern) {
  if (text.size() < lowerPattern.size()) return false;
  for (std::size_t i = 0; i < lowerPattern.size(); ++i) {
    if (AsciiLower(text[i]) != lowerPattern[i]) return false;
  }
  return true;
}

// What one line of the body page holds, found only where a Shift_JIS character begins.
struct LineMarks {
  bool label = false;    // one of the three header labels
  bool pre_end = false;  // "</pre>" in any letter case
};

LineMarks MarkLine(std::string_view line) {
  LineMarks marks;
  const char* const data = line.data();
  const std::size_t size = line.size();
  for (std::size_t pos = 0; pos < size;) {
    const void* hit = std::memchr(data + pos, '<', size - pos);
    if (hit == nullptr) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    pos = at + 1;
    // Reading the line character by character, a byte after a lead byte belongs to it, so
    // a "<" begins a character unless an odd run of lead bytes stands right before it
    // (every byte before such a run ends a character). The runs lie between the "<"s.
    std::size_t run = 0;
    while (run < at && IsLeadByte(static_cast<unsigned char>(data[at - 1 - run]))) ++run;
    if (run % 2 != 0) continue;
    const std::string_view rest = line.substr(at);
    if (rest.starts_with(kFromLabel) || rest.starts_with(kToLabel) ||
        rest.starts_with(kDateLabel)) {
      marks.label = true;
    }
    if (StartsWithNoCase(rest, "</pre>")) marks.pre_end = true;
  }
  return marks;
}

// The line ends of a text in order: CR LF, a lone CR or a lone LF. Each kind of byte is
// searched for once over the text, whatever mix of line ends it holds.
class LineEndFinder {
 public:
  explicit LineEndFinder(std::string_view text) : text_(text) {}
  // The position of the first CR or LF at or after `from`; the text's size without one.
  std::size_t Next(std::size_t from) {
    return std::min(Find(from, '\r', cr_), Find(from, '\n', lf_));
  }

 private:
  std::size_t Find(std::size_t from, char c, std::size_t& cached) {
    if (cached != kUnknown && cached >= from) return cached;
    const void* hit =
        from < text_.size() ? std::memchr(text_.data() + from, c, text_.size() - from) : nullptr;
    cached = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data())
                 : text_.size();
    return cached;
  }

  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
  std::string_view text_;
  std::size_t cr_ = kUnknown;
  std::size_t lf_ = kUnknown;
};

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

}  // namespace

std::string_view StemOf(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  return dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
}

std::string PageNameFromSubject(std::string_view sjisSubject) {
  return CutName(NameFromMessage(sjisSubject), kPageNameBytes, false);
}

std::string PageNameFromFileStem(std::string_view utf8Stem) {
  // ASCII bytes never occur inside a UTF-8 sequence, so a byte-wise replacement is safe.
  const auto& forms = Utf8SafeForms();
  std::string name;
  name.reserve(utf8Stem.size());
  for (const char ch : utf8Stem) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 128 && !forms[c].empty()) {
      name += forms[c];
    } else {
      name += ch;
    }
  }
  return CutName(name, kPageNameBytes, false);
}

std::string UniquePageName(const std::string& folder, const std::string& name,
                           std::string_view alsoTaken) {
  const auto taken = [&](const std::string& candidate) {
    const std::string file = candidate + ".htm";
    return file == alsoTaken || PathExists(folder + "/" + file);
  };
  if (!taken(name)) return name;
  for (int n = 1; n <= 999; ++n) {
    char number[8];
    std::snprintf(number, sizeof number, "(%.3d)", n);
    const std::string candidate = name + number;
    if (!taken(candidate)) return candidate;
  }
  return std::string(kFallbackPageName);
}

std::string FinalPageText(std::string_view bodyPage, const std::string& pageName,
                          const std::vector<std::string>& entries) {
  std::string out;
  ReserveLarge(out, bodyPage.size() + 256 * (entries.size() + 1));

  // The body page through the line that closes the body block: a header block's closing
  // line only clears the flag that its labels set.
  bool headerBlock = false;
  const std::size_t size = bodyPage.size();
  LineEndFinder lineEnds(bodyPage);
  std::size_t start = 0;
  while (start < size) {
    const std::size_t end = lineEnds.Next(start);
    const std::string_view line = bodyPage.substr(start, end - start);
    out.append(line);
    out.append("\r\n");
    const LineMarks marks = MarkLine(line);
    if (marks.label) headerBlock = true;
    if (marks.pre_end) {
      if (!headerBlock) break;
      headerBlock = false;
    }
    if (end >= size) break;
    start = end + ((bodyPage[end] == '\r' && end + 1 < size && bodyPage[end + 1] == '\n') ? 2 : 1);
  }

  out.append(AttachmentListText(pageName, entries));
  return out;
}

std::string AttachmentListText(const std::string& pageName,
                               const std::vector<std::string>& entries) {
  std::string out;
  out.append("<HR>\r\n");
  out.append(kAttachmentHeading);
  out.append("\r\n");
  for (const std::string& entry : entries) {
    out.append("<A HREF=\"");
    out.append(PercentEncodePath(pageName + ".files/" + entry));
    out.append("\">");
    out.append(Utf8ToCp932Html(html(entry)));
    out.append("</A><BR>\r\n");
  }
  out.append("<HR>\r\n</BODY>\r\n</HTML>\r\n");
  return out;
}

std::size_t BodyBlockCopy::ScanMarks(std::string_view bytes, std::size_t pos, std::size_t limit,
                                     bool more) {
  static_assert(kFromLabel.size() <= kLongestMark && kToLabel.size() <= kLongestMark &&
                kDateLabel.size() <= kLongestMark);
  while (pos < limit) {
    const auto c = static_cast<unsigned char>(bytes[pos]);
    if (c == '<') {
      const std::string_view rest = bytes.substr(pos);
      // Undecided until the longest text searched for is in view or the line has ended.
      if (more && rest.size() < kLongestMark) return pos;
      if (rest.starts_with(kFromLabel) || rest.starts_with(kToLabel) ||
          rest.starts_with(kDateLabel)) {
        label_ = true;
      }
      if (StartsWithNoCase(rest, "</pre>")) preEnd_ = true;
    }
    if (IsLeadByte(c)) {
      if (pos + 1 < bytes.size()) {
        pos += 2;
        continue;
      }
      if (more) return pos;  // its trail byte comes with the next piece
    }
    ++pos;
  }
  return pos;
}

void BodyBlockCopy::ScanSegment(std::string_view segment, bool more) {
  std::size_t pos = 0;
  if (!carry_.empty()) {
    // The carried bytes with enough of the segment behind them to decide each of them.
    const std::size_t carried = carry_.size();
    carry_.append(segment.substr(0, kLongestMark));
    const std::size_t stop =
        ScanMarks(carry_, 0, carried, more || segment.size() > kLongestMark);
    if (stop < carried) {
      // Still undecided: the whole segment went into the carry.
      carry_.erase(0, stop);
      return;
    }
    pos = stop - carried;
    carry_.clear();
  }
  const std::size_t stop = ScanMarks(segment, pos, segment.size(), more);
  if (stop < segment.size()) carry_.assign(segment.substr(stop));
}

bool BodyBlockCopy::EndLine(const Sink& out) {
  if (!carry_.empty()) {
    const std::string rest = std::move(carry_);
    carry_.clear();
    ScanMarks(rest, 0, rest.size(), false);
  }
  out("\r\n");
  lineOpen_ = false;
  const bool label = label_;
  const bool preEnd = preEnd_;
  label_ = preEnd_ = false;
  if (label) headerBlock_ = true;
  if (preEnd) {
    if (!headerBlock_) {
      done_ = true;
      return false;
    }
    headerBlock_ = false;
  }
  return true;
}

bool BodyBlockCopy::Add(std::string_view piece, const Sink& out) {
  if (done_) return false;
  std::size_t start = 0;
  const std::size_t size = piece.size();
  if (afterCr_ && size > 0) {
    afterCr_ = false;
    if (piece[0] == '\n') start = 1;
  }
  while (start < size) {
    std::size_t end = start;
    while (end < size && piece[end] != '\r' && piece[end] != '\n') ++end;
    const std::string_view segment = piece.substr(start, end - start);
    if (!segment.empty()) {
      lineOpen_ = true;
      out(segment);
      ScanSegment(segment, end == size);
    }
    if (end == size) break;
    if (!EndLine(out)) return false;
    if (piece[end] == '\r' && end + 1 == size) {
      afterCr_ = true;  // an LF opening the next piece belongs to this line end
      break;
    }
    start = end + ((piece[end] == '\r' && piece[end + 1] == '\n') ? 2 : 1);
  }
  return true;
}

void BodyBlockCopy::Finish(const Sink& out) {
  if (!done_ && lineOpen_) EndLine(out);
  done_ = true;
}

}  // namespace convert_internal

namespace {

using convert_internal::kBodyPageName;

// The body page is copied into the final page in pieces of this size.
constexpr std::size_t kCopyPieceBytes = std::size_t{1} << 20;

// Moves one attachment into the ".files" folder. A file of that name there is replaced; a
// source whose copy failed stays where it is.
void MoveIntoFolder(const std::string& from, const std::string& to) {
  if (PathExists(to)) RemoveFile(to);
  if (RenameNoReplace(from, to)) return;
  if (CopyFile(from, to) && PathExists(from)) RemoveFile(from);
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

// Copies the body page open at `in` through the line that closes the body block into
// `page`; false when a read failed (what was copied is then incomplete).
bool CopyBodyBlock(int in, OutFile& page) {
  std::vector<char> block(kCopyPieceBytes);
  convert_internal::BodyBlockCopy copy;
  const convert_internal::BodyBlockCopy::Sink out = [&page](std::string_view bytes) {
    page.Write(bytes);
  };
  for (;;) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!copy.Add(std::string_view(block.data(), static_cast<std::size_t>(n)), out)) {
      return true;
    }
  }
  copy.Finish(out);
  return true;
}

}  // namespace

ConvertResult ConvertFile(const std::string& path, const ConvertOptions& options) {
  const std::string expanded = LongPathName(path);
  convert_internal::KeptPage kept;
  MessageOutputs outputs = convert_internal::ConvertMessageKeepingPage(expanded, options, kept);
  ConvertResult result;

  const std::string& subject = outputs.Scan.MailSubject;
  const std::string baseName =
      (options.ModeSubject && !subject.empty())
          ? convert_internal::PageNameFromSubject(subject)
          : convert_internal::PageNameFromFileStem(
                convert_internal::StemOf(FileNameOf(expanded)));
  const std::string folder = FolderOf(expanded);
  const std::string bodyPage = folder + "/" + std::string(kBodyPageName);

  // Without a page of its own there is nothing to name: what was written stays as it is
  // (and a "本文.htm" left over from another run is not taken for this message's page).
  if (!outputs.PageWritten) return result;
  result.Ok = true;

  // A page kept in memory is named as if it stood under its working name, as a page
  // written there does: a page called "本文" then takes the next number.
  const std::string pageName = convert_internal::UniquePageName(
      folder, baseName, kept.Kept ? kBodyPageName : std::string_view());
  const std::string pagePath = folder + "/" + pageName + ".htm";
  const bool withFolder = outputs.Files.size() >= 2;

  if (!withFolder && !kept.Kept) {
    result.PagePath = RenameNoReplace(bodyPage, pagePath) ? pagePath : bodyPage;
    return result;
  }

  std::vector<std::string> entries;
  if (withFolder) {
    const std::string filesFolder = folder + "/" + pageName + ".files";
    // The message's folder exists: one mkdir() does, the full walk only when it did not.
    if (::mkdir(filesFolder.c_str(), 0777) != 0 && errno != EEXIST) MakeFolders(filesFolder);
    entries.assign(outputs.Files.begin() + 1, outputs.Files.end());
    for (const std::string& entry : entries) {
      MoveIntoFolder(folder + "/" + entry, filesFolder + "/" + entry);
    }
  }

  if (kept.Kept) {
    // The page in memory goes straight to its name; where it cannot, it is written under
    // the working name instead, which then stays the page (as when a rename fails).
    const bool placed =
        withFolder ? WriteNewFile(pagePath, convert_internal::FinalPageText(kept.Text, pageName,
                                                                            entries))
                   : WriteNewFile(pagePath, kept.Text);
    if (placed) {
      result.PagePath = pagePath;
    } else if (convert_internal::WriteBodyPageFile(bodyPage, kept.Text)) {
      result.PagePath = bodyPage;
    } else {
      result = ConvertResult();
    }
    WriteLogFile(options.LogPath, result.Ok);
    // The text goes back to the work read ahead, whose maker lets go of it.
    if (options.Prepared != nullptr) options.Prepared->PageText = std::move(kept.Text);
    return result;
  }

  // The final page never replaces an existing file, and the body page goes only once the
  // final page is complete. The body page is copied a piece at a time, so that a large page
  // is never held whole; one that cannot be opened leaves only the attachment list.
  const int in = ::open(bodyPage.c_str(), O_RDONLY | O_CLOEXEC);
  OutFile page;
  if (!page.Open(pagePath, OutFile::Mode::kCreateNew)) {
    if (in >= 0) ::close(in);
    result.PagePath = bodyPage;
    return result;
  }
  bool whole = true;
  if (in >= 0) {
    whole = CopyBodyBlock(in, page);
    ::close(in);
  }
  page.Write(convert_internal::AttachmentListText(pageName, entries));
  if (page.Close() && whole) {
    RemoveFile(bodyPage);
    result.PagePath = pagePath;
  } else {
    RemoveFile(pagePath);  // cut short: the body page stays the page
    result.PagePath = bodyPage;
  }
  return result;
}

std::string LongPathName(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  std::string normal = absolute.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string DefaultLogPath(const std::string& programPath) {
  if (programPath.empty()) return {};
  // A bare program name stands in the current folder; "/name" in the root.
  const std::string folder = programPath.find('/') == std::string::npos ? std::string(".")
                             : programPath.front() == '/' && FolderOf(programPath).empty()
                                 ? std::string("/")
                                 : FolderOf(programPath);
  if (::access(folder.c_str(), W_OK) == 0) return programPath + ".log";

  std::string state;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
    state = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    state = std::string(home) + "/.local/state";
  } else {
    return {};
  }
  const std::string logFolder = state + "/brevoly";
  MakeFolders(logFolder);
  std::error_code ec;
  if (!std::filesystem::is_directory(logFolder, ec)) return {};
  return logFolder + "/" + FileNameOf(programPath) + ".log";
}

std::string ProgramFilePath(const std::string& fallback) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || self.empty()) return fallback;
  return self.string();
}

}  // namespace brevoly
