// ConvertFile: the page's final name and place, the ".files" folder and the attachment
// list at the end of the page; LongPathName and the log file's place.

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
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
  for (std::size_t pos = 0; pos < line.size();) {
    const auto c = static_cast<unsigned char>(line[pos]);
    if (c == '<') {
      const std::string_view rest = line.substr(pos);
      if (rest.starts_with(kFromLabel) || rest.starts_with(kToLabel) ||
          rest.starts_with(kDateLabel)) {
        marks.label = true;
      }
      if (StartsWithNoCase(rest, "</pre>")) marks.pre_end = true;
    }
    pos += (IsLeadByte(c) && pos + 1 < line.size()) ? 2 : 1;
  }
  return marks;
}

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

std::string UniquePageName(const std::string& folder, const std::string& name) {
  if (!PathExists(folder + "/" + name + ".htm")) return name;
  for (int n = 1; n <= 999; ++n) {
    char number[8];
    std::snprintf(number, sizeof number, "(%.3d)", n);
    const std::string candidate = name + number;
    if (!PathExists(folder + "/" + candidate + ".htm")) return candidate;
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
  std::size_t start = 0;
  while (start < size) {
    std::size_t end = start;
    while (end < size && bodyPage[end] != '\r' && bodyPage[end] != '\n') ++end;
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

}  // namespace convert_internal

namespace {

using convert_internal::kBodyPageName;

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

  const std::string pageName = convert_internal::UniquePageName(folder, baseName);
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
    convert_internal::WriteLogFile(options.LogPath, result.Ok);
    return result;
  }

  std::string body;
  try {
    body = ReadWholeFile(bodyPage);
  } catch (const FileError&) {
    // The final page then holds only the attachment list.
  }
  const std::string text = convert_internal::FinalPageText(body, pageName, entries);
  std::string().swap(body);

  // The final page never replaces an existing file, and the body page goes only once the
  // final page is complete.
  OutFile page;
  if (!page.Open(pagePath, OutFile::Mode::kCreateNew)) {
    result.PagePath = bodyPage;
    return result;
  }
  page.Write(text);
  if (page.Close()) {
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
