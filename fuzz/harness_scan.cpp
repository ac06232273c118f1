// SPDX-License-Identifier: MIT
#include "decode/japanese.h"
#include "harness.h"
#include "harness_util.h"
#include "render/page.h"
#include "scan/lines.h"
#include "scan/scanner.h"

namespace brevoly::fuzz {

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

  const std::string_view title =
      scan.MailSubject.empty() ? std::string_view("m") : std::string_view(scan.MailSubject);
  const PageHeaders headers{scan.MailFrom, scan.MailTo, scan.MailDate};
  const bool modeLine = (data.size() / 2) % 2 == 1;
  const std::string page = BuildPage(scan.BodyText, "#F0F0F0", title, headers, modeLine);
  if (page.size() < 2 || page.substr(page.size() - 2) != "\r\n") return "page does not end in CR LF";
  if (page.rfind("<HTML>\r\n", 0) != 0) return "page does not begin with <HTML>";
  return CheckPageMarkup(page);
}

}  // namespace brevoly::fuzz
