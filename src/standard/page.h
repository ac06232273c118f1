// SPDX-License-Identifier: MIT
// The page of a standards reading: a UTF-8 HTML5 page with the message's header block, its
// texts (addresses marked as links), nested messages, HTML bodies in sandboxed frames, the
// list of the files saved in "<page>.files/" and the reader's notes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "standard/reading.h"

namespace brevoly::standard {

// The page's title: the decoded Subject, or when it is empty the message file's name
// without its extension.
std::string PageTitle(const HeaderView& header, std::string_view fileName);

// Hands the page of `reading` to `write` in consecutive pieces of about `pieceSize` bytes
// (a huge text is escaped and marked while it is handed on, never copied whole). `title`
// is the page's title (plain text, escaped here); `filesFolder` is the name of the folder
// beside the page that holds the saved files, which the page links to by percent-encoded
// relative paths.
void WritePage(const Reading& reading, std::string_view title, std::string_view filesFolder,
               const std::function<void(std::string_view)>& write,
               std::size_t pieceSize = std::size_t{1} << 20);

// Links from a message page to the pages around it in an archive: its index page and the
// previous and next message by date (relative addresses; an empty one is not shown). With
// none at all the page has no navigation and is exactly the single message's page.
struct PageLinks {
  std::string Index;
  std::string Previous;
  std::string Next;
  bool Empty() const { return Index.empty() && Previous.empty() && Next.empty(); }
};

// WritePage with the navigation of `links` at the top and the bottom of the body.
void WritePage(const Reading& reading, std::string_view title, std::string_view filesFolder,
               const PageLinks& links, const std::function<void(std::string_view)>& write,
               std::size_t pieceSize = std::size_t{1} << 20);

// The head every page of the reading begins with (charset, content policy, style), up to
// and including the "<title>" tag, for other pages in the same style.
std::string_view PageHeadUpToTitle();

// The whole page as one string (for small readings and tests).
std::string BuildPage(const Reading& reading, std::string_view title, std::string_view filesFolder);

}  // namespace brevoly::standard
