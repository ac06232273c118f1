#include "render/page.h"

#include "common/big_buffer.h"
#include "render/links.h"

namespace brevoly {
namespace {

// The labels of the header block and the heading, in Shift_JIS:
// "<B>発信:</B> ", "<B>受信:</B> ", "<B>日付:</B> " and "<B>題名:</B>".
constexpr std::string_view kFromLabel = "<B>\x94\xAD\x90\x4D:</B> ";
constexpr std::string_view kToLabel = "<B>\x8E\xF3\x90\x4D:</B> ";
constexpr std::string_view kDateLabel = "<B>\x93\xFA\x95\x74:</B> ";
constexpr std::string_view kSubjectHeading =
    "<FONT SIZE=4 COLOR=#008000><B>\x91\xE8\x96\xBC:</B></FONT>\r\n";

// The block with From, To and Date: one line when `modeLine` is off, the entries broken
// by " <BR>" when it is on. Each value is marked and escaped on its own.
void AppendHeaderBlock(const PageHeaders& headers, bool modeLine, std::string& out) {
  const std::string_view separator = modeLine ? " <BR>" : " ";
  out += "<PRE>\r\n";
  if (!headers.MailFrom.empty()) {
    out += kFromLabel;
    AppendMarkedLinks(headers.MailFrom, out);
    out += separator;
  }
  if (!headers.MailTo.empty()) {
    out += kToLabel;
    AppendMarkedLinks(headers.MailTo, out);
    out += separator;
  }
  if (!headers.MailDate.empty()) {
    out += kDateLabel;
    AppendMarkedLinks(headers.MailDate, out);
    out += "\r\n";
  }
  out += "</PRE>\r\n";
}

}  // namespace

std::string BuildPage(std::string_view bodyText, std::string_view backgroundColour,
                      std::string_view title, const PageHeaders& headers, bool modeLine) {
  return BuildPageHtmlTitle(bodyText, backgroundColour, html(title), headers, modeLine);
}

std::string BuildPageHtmlTitle(std::string_view bodyText, std::string_view backgroundColour,
                               std::string_view titleHtml, const PageHeaders& headers,
                               bool modeLine) {
  std::string page;
  // Room for the fixed markup, the title twice and the marked values and body (marking at
  // most doubles a text in all but extreme cases; the string grows if not).
  ReserveLarge(page, 512 + 2 * (2 * titleHtml.size() + headers.MailFrom.size() +
                                headers.MailTo.size() + headers.MailDate.size() +
                                bodyText.size()));
  WritePageHtmlTitle(bodyText, backgroundColour, titleHtml, headers, modeLine,
                     [&page](std::string_view piece) { page += piece; });
  return page;
}

void WritePageHtmlTitle(std::string_view bodyText, std::string_view backgroundColour,
                        std::string_view titleHtml, const PageHeaders& headers, bool modeLine,
                        const std::function<void(std::string_view)>& write) {
  // The page is handed on in pieces of about this size.
  constexpr std::size_t kPiece = 1 << 20;
  std::string page;
  page +=
      "<HTML>\r\n"
      "<HEAD>\r\n"
      "<META http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\r\n"
      "<TITLE>";
  page += titleHtml;
  page +=
      "</TITLE>\r\n"
      "</HEAD>\r\n"
      "<BODY BGCOLOR=";
  page += backgroundColour;
  page += ">\r\n";
  page += kSubjectHeading;
  page += "<FONT SIZE=4 COLOR=#000080><B>";
  page += titleHtml;
  page += "</B></FONT>\r\n<HR>\r\n";
  if (!headers.MailFrom.empty() || !headers.MailTo.empty() || !headers.MailDate.empty()) {
    AppendHeaderBlock(headers, modeLine, page);
    page += "<HR>\r\n";
  }
  page += "<PRE>\r\n";
  // The body is marked in slices that end right after an LF. No address reaches across a
  // line end, and a character begins after every LF (an LF is no lead byte), so each
  // slice is marked exactly as it is within the whole body. A slice that cannot end near a
  // piece's size (a line of many megabytes) is marked while it is handed on, so that its
  // marked copy is never held whole.
  std::size_t at = 0;
  while (at < bodyText.size()) {
    std::size_t end = bodyText.size();
    if (bodyText.size() - at > kPiece) {
      const std::size_t lf = bodyText.find('\n', at + kPiece);
      if (lf != std::string_view::npos) end = lf + 1;
    }
    const std::string_view slice = bodyText.substr(at, end - at);
    if (slice.size() <= 2 * kPiece) {
      AppendMarkedLinks(slice, page);
    } else {
      StreamMarkedLinks(slice, kPiece, page, write);
    }
    at = end;
    if (page.size() >= kPiece) {
      write(page);
      page.clear();
    }
  }
  page +=
      "\r\n"
      "</PRE>\r\n"
      "<HR>\r\n"
      "</BODY>\r\n"
      "</HTML>\r\n";
  write(page);
}

}  // namespace brevoly
