// SPDX-License-Identifier: MIT
// The page writer: the complete Shift_JIS HTML page of one converted message.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace brevoly {

struct PageHeaders {
  std::string_view MailFrom;
  std::string_view MailTo;
  std::string_view MailDate;
};

// Returns the page text; every line of the page, the last included, ends in CR LF (line
// breaks inside the title, the header values and the body are kept as they stand). The
// title, the header values and the body are escaped; addresses in the header values and
// the body are marked as links. `modeLine` puts From, To and Date on separate lines.
std::string BuildPage(std::string_view bodyText, std::string_view backgroundColour,
                      std::string_view title, const PageHeaders& headers, bool modeLine);

// The same page with a title that is already HTML text (escaped, possibly holding
// character references), written as it stands.
std::string BuildPageHtmlTitle(std::string_view bodyText, std::string_view backgroundColour,
                               std::string_view titleHtml, const PageHeaders& headers,
                               bool modeLine);

// A body text given as consecutive pieces, each ending right after an LF but the last one
// that is not empty (the pages are the same as for the pieces joined).
using BodyPieces = std::span<const std::string_view>;

std::string BuildPageHtmlTitle(BodyPieces body, std::string_view backgroundColour,
                               std::string_view titleHtml, const PageHeaders& headers,
                               bool modeLine);

// The same page handed to `write` in consecutive pieces of about 1 MiB, so that a large
// page is never held whole.
void WritePageHtmlTitle(std::string_view bodyText, std::string_view backgroundColour,
                        std::string_view titleHtml, const PageHeaders& headers, bool modeLine,
                        const std::function<void(std::string_view)>& write);
void WritePageHtmlTitle(BodyPieces body, std::string_view backgroundColour,
                        std::string_view titleHtml, const PageHeaders& headers, bool modeLine,
                        const std::function<void(std::string_view)>& write);

}  // namespace brevoly
