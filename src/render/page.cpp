// SPDX-License-Identifier: MIT
#include "render/page.h"

#include "common/big_buffer.h"
#include "render/links.h"
#include "render/page_marks.h"

namespace brevoly {
namespace {

using page_marks::kDateLabel;
using page_marks::kFromLabel;
using page_marks::kToLabel;

// The page is handed on in pieces of about this size.
constexpr std::size_t kPiece = 1 << 20;

// The page as it is written: small parts gather until they make a piece, which is then
// handed on; a part of a piece's size or more (a title, a header value or a body line of
// many megabytes) is handed on, or marked and handed on, without being gathered whole.
class PieceWriter {
 public:
  explicit PieceWriter(const std::function<void(std::string_view)>& write) : write_(write) {}

  void Add(std::string_view text) {
    if (text.size() < kPiece) {
      page_ += text;
    } else {
      Flush();
      write_(text);
    }
    FlushFull();
  }

  // The text with its addresses marked.
  void AddMarked(std::string_view text) {
    if (text.size() <= 2 * kPiece) {
      AppendMarkedLinks(text, page_);
    } else {
      StreamMarkedLinks(text, kPiece, page_, write_);
    }
    FlushFull();
  }

  void Flush() {
    if (page_.empty()) return;
    write_(page_);
    page_.clear();
  }

 private:
  void FlushFull() {
    if (page_.size() >= kPiece) Flush();
  }

  const std::function<void(std::string_view)>& write_;
  std::string page_;
};

// The block with From, To and Date: one line when `modeLine` is off, the entries broken
// by " <BR>" when it is on. Each value is marked and escaped on its own.
void AddHeaderBlock(const PageHeaders& headers, bool modeLine, PieceWriter& out) {
  const std::string_view separator = modeLine ? " <BR>" : " ";
  out.Add("<PRE>\r\n");
  if (!headers.MailFrom.empty()) {
    out.Add(kFromLabel);
    out.Add(" ");
    out.AddMarked(headers.MailFrom);
    out.Add(separator);
  }
  if (!headers.MailTo.empty()) {
    out.Add(kToLabel);
    out.Add(" ");
    out.AddMarked(headers.MailTo);
    out.Add(separator);
  }
  if (!headers.MailDate.empty()) {
    out.Add(kDateLabel);
    out.Add(" ");
    out.AddMarked(headers.MailDate);
    out.Add("\r\n");
  }
  out.Add("</PRE>\r\n");
}

}  // namespace

std::string BuildPage(std::string_view bodyText, std::string_view backgroundColour,
                      std::string_view title, const PageHeaders& headers, bool modeLine) {
  return BuildPageHtmlTitle(bodyText, backgroundColour, html(title), headers, modeLine);
}

std::string BuildPageHtmlTitle(std::string_view bodyText, std::string_view backgroundColour,
                               std::string_view titleHtml, const PageHeaders& headers,
                               bool modeLine) {
  const std::string_view body[] = {bodyText};
  return BuildPageHtmlTitle(body, backgroundColour, titleHtml, headers, modeLine);
}

std::string BuildPageHtmlTitle(BodyPieces body, std::string_view backgroundColour,
                               std::string_view titleHtml, const PageHeaders& headers,
                               bool modeLine) {
  std::size_t bodySize = 0;
  for (const std::string_view piece : body) bodySize += piece.size();
  std::string page;
  // Room for the fixed markup, the title twice and the marked values and body (marking at
  // most doubles a text in all but extreme cases; the string grows if not).
  ReserveLarge(page, 512 + 2 * (2 * titleHtml.size() + headers.MailFrom.size() +
                                headers.MailTo.size() + headers.MailDate.size() + bodySize));
  WritePageHtmlTitle(body, backgroundColour, titleHtml, headers, modeLine,
                     [&page](std::string_view piece) { page += piece; });
  return page;
}

void WritePageHtmlTitle(std::string_view bodyText, std::string_view backgroundColour,
                        std::string_view titleHtml, const PageHeaders& headers, bool modeLine,
                        const std::function<void(std::string_view)>& write) {
  const std::string_view body[] = {bodyText};
  WritePageHtmlTitle(body, backgroundColour, titleHtml, headers, modeLine, write);
}

void WritePageHtmlTitle(BodyPieces body, std::string_view backgroundColour,
                        std::string_view titleHtml, const PageHeaders& headers, bool modeLine,
                        const std::function<void(std::string_view)>& write) {
  PieceWriter page(write);
  page.Add(
      "<HTML>\r\n"
      "<HEAD>\r\n"
      "<META http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\r\n"
      "<TITLE>");
  page.Add(titleHtml);
  page.Add(
      "</TITLE>\r\n"
      "</HEAD>\r\n"
      "<BODY BGCOLOR=");
  page.Add(backgroundColour);
  page.Add(">\r\n");
  page.Add(page_marks::kSubjectHeading);
  page.Add("\r\n");
  page.Add("<FONT SIZE=4 COLOR=#000080><B>");
  page.Add(titleHtml);
  page.Add("</B></FONT>\r\n<HR>\r\n");
  if (!headers.MailFrom.empty() || !headers.MailTo.empty() || !headers.MailDate.empty()) {
    AddHeaderBlock(headers, modeLine, page);
    page.Add("<HR>\r\n");
  }
  page.Add("<PRE>\r\n");
  // The body is marked in slices that end right after an LF. No address reaches across a
  // line end, and a character begins after every LF (an LF is no lead byte), so each
  // slice is marked exactly as it is within the whole body; the pieces of the body end
  // after an LF too. A slice that cannot end near a piece's size (a line of many
  // megabytes) is marked while it is handed on.
  for (const std::string_view bodyText : body) {
    std::size_t at = 0;
    while (at < bodyText.size()) {
      const std::size_t end = LinePieceEnd(bodyText, at, kPiece);
      page.AddMarked(bodyText.substr(at, end - at));
      at = end;
    }
  }
  page.Add(
      "\r\n"
      "</PRE>\r\n"
      "<HR>\r\n"
      "</BODY>\r\n"
      "</HTML>\r\n");
  page.Flush();
}

}  // namespace brevoly
