#include "harness.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "attach/uucode.h"
#include "common/fileio.h"
#include "common/sjis.h"
#include "convert/convert.h"
#include "decode/japanese.h"
#include "decode/transfer.h"
#include "render/page.h"
#include "scan/lines.h"
#include "scan/scanner.h"

namespace brevoly::fuzz {
namespace {

namespace fs = std::filesystem;

// No stage may blow a text up by more than a constant factor.
bool LinearlyBounded(std::size_t out, std::size_t in) { return out <= 4 * in + 256; }

std::string AsciiLowerCopy(std::string_view s) { return AsciiLower(s); }

std::size_t CountNoCase(std::string_view text, std::string_view lowerNeedle) {
  const std::string lower = AsciiLowerCopy(text);
  std::size_t n = 0;
  for (std::size_t p = lower.find(lowerNeedle); p != std::string::npos;
       p = lower.find(lowerNeedle, p + 1)) {
    ++n;
  }
  return n;
}

std::string_view UpToNul(std::string_view s) {
  const std::size_t nul = s.find('\0');
  return nul == std::string_view::npos ? s : s.substr(0, nul);
}

// A page shows message text escaped: the only "</PRE>" lines are the page's own (the
// header block's and the body's), and no markup of the message survives.
std::string CheckPageMarkup(std::string_view page) {
  if (CountNoCase(page, "</pre>") > 2) return "message text closed a <PRE> block of the page";
  if (CountNoCase(page, "<script") > 0) return "message markup reached the page";
  return {};
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

std::string CheckDecoders(std::string_view data) {
  const std::string text(data);

  if (!LinearlyBounded(ToShiftJIS(text).size(), text.size())) return "ToShiftJIS grew the text";
  if (!LinearlyBounded(DecodeBase64Text(text).size(), text.size()))
    return "DecodeBase64Text grew the text";
  if (!LinearlyBounded(DecodeQuotedPrintable(text).size(), text.size()))
    return "DecodeQuotedPrintable grew the text";

  // Every start column from 1 to one past the end; the scanner passes 1, 2, 5, 7, 10, 22.
  const std::size_t step = text.size() > 64 ? text.size() / 16 : 1;
  for (std::size_t from = 1; from <= text.size() + 1; from += step) {
    const std::string decoded = DecodeHeaderText(text, from);
    if (!LinearlyBounded(decoded.size(), text.size())) return "DecodeHeaderText grew the text";
    if (from > text.size() && !decoded.empty())
      return "DecodeHeaderText gave text from beyond the end";
  }

  // The buffer holds exactly the room the decoder asks for, so ASan sees any overrun.
  for (std::size_t count : {text.size(), text.size() / 2, std::min<std::size_t>(text.size(), 5)}) {
    const std::size_t room = 3 * ((count + 3) / 4);
    std::vector<unsigned char> dest(room);
    std::size_t destLen = 12345;
    DecodeBase64(text.data(), count, dest.data(), destLen);
    if (destLen > room) return "DecodeBase64 counted more bytes than it has room for";
  }
  std::string appended = "x";
  DecodeBase64Append(text, appended);
  if (appended.empty() || appended[0] != 'x') return "DecodeBase64Append changed what it appends to";

  // PosNoCase: the first byte gives the pattern's length, the rest is pattern and text.
  if (!data.empty()) {
    const std::size_t len = std::min<std::size_t>(static_cast<unsigned char>(data[0]) % 24,
                                                   data.size() - 1);
    const std::string_view pattern = data.substr(1, len);
    const std::string_view haystack = data.substr(1 + len);
    const std::size_t pos = PosNoCase(pattern, haystack);
    const std::string_view p = UpToNul(pattern);
    const std::string_view t = UpToNul(haystack);
    if (pos != 0) {
      if (p.empty() || pos - 1 + p.size() > t.size()) return "PosNoCase found a match beyond the text";
      if (AsciiLower(t.substr(pos - 1, p.size())) != AsciiLower(p))
        return "PosNoCase reported a place that does not match";
      if (ClassifyByte(t, pos - 1) == ByteClass::kTrail)
        return "PosNoCase matched on the second byte of a character";
    }
    // Also the scanner's own use: a header pattern against the whole input.
    PosNoCase("Content-Type: MultiPart/", data);
  }
  return {};
}

std::string CheckScanPage(std::string_view data) {
  // As the pipeline prepares a message: split, closing empty line, ToShiftJIS on the joined
  // text, split again, sentinel. Odd sizes are read as a ".txt" file (empty first line).
  LinesList raw = LinesList::Split(std::string(data));
  raw.PushBack("");
  if (data.size() % 2 == 1) raw.PushFrontEmpty();
  LinesList lines = LinesList::Split(ToShiftJIS(raw.Join()));
  lines.PushBack(".");

  const std::size_t lineCount = lines.size();
  const ScanResult scan = ScanMessage(lines);
  if (lines.size() != lineCount) return "ScanMessage changed the number of lines";
  for (const AttachEntry& e : scan.Attachments) {
    if (e.StartLine >= lines.size()) return "attachment entry starts beyond the lines";
    if (e.Kind < akBase64 || e.Kind > akHtmlText) return "attachment entry of no known kind";
  }
  const std::size_t joinedSize = data.size() + 2 * lineCount + 16;
  if (!LinearlyBounded(scan.BodyText.size(), joinedSize)) return "body text grew beyond the message";

  const std::string_view title = scan.MailSubject.empty() ? "m" : scan.MailSubject;
  const PageHeaders headers{scan.MailFrom, scan.MailTo, scan.MailDate};
  const bool modeLine = (data.size() / 2) % 2 == 1;
  const std::string page = BuildPage(scan.BodyText, "#F0F0F0", title, headers, modeLine);
  if (page.size() < 2 || page.substr(page.size() - 2) != "\r\n") return "page does not end in CR LF";
  if (page.rfind("<HTML>\r\n", 0) != 0) return "page does not begin with <HTML>";
  return CheckPageMarkup(page);
}

std::string CheckConvert(std::string_view data, const std::string& scratch) {
  const fs::path root(scratch);
  const fs::path folder = root / "m";
  const fs::path log = root / "convert.log";
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::remove(log, ec);
  fs::create_directories(folder, ec);
  if (ec) return "cannot make the scratch folder " + folder.string();

  // The file name and the options vary with the input's size.
  static const char* const kNames[] = {"m.eml", "m.txt", "m.nws", "m"};
  const fs::path message = folder / kNames[data.size() % 4];
  {
    std::ofstream out(message, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  ConvertOptions options;
  options.ModeSubject = (data.size() / 4) % 2 == 1;
  options.ModeLine = (data.size() / 8) % 2 == 1;
  options.LogPath = log.string();

  ConvertResult result;
  bool ended = false;  // by one of the errors that end a conversion
  try {
    result = ConvertFile(message.string(), options);
  } catch (const FileError&) {
    ended = true;
  } catch (const EUUError&) {
    ended = true;
  }

  // Nothing outside the message folder but the log.
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name != "m" && name != "convert.log") return "wrote outside the message folder: " + name;
  }
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_symlink()) return "made a symbolic link: " + entry.path().string();
  }
  // The message itself is never touched.
  if (!fs::is_regular_file(message) || ReadAll(message) != data) return "the message file changed";

  if (ended) return {};
  if (fs::exists(log)) {
    const std::string word = ReadAll(log);
    if (word != (result.Ok ? "OK\r\n" : "NG\r\n")) return "log says " + word;
  } else {
    return "no log line";
  }
  if (result.Ok) {
    const fs::path page(result.PagePath);
    if (!fs::is_regular_file(page)) return "the page reported is not there: " + result.PagePath;
    if (page.parent_path() != folder) return "page written elsewhere: " + result.PagePath;
    const std::string text = ReadAll(page);
    if (text.rfind("<HTML>\r\n", 0) != 0) return "the final page lost its head";
    if (std::string problem = CheckPageMarkup(text); !problem.empty()) return problem;
  }
  return {};
}

}  // namespace brevoly::fuzz
