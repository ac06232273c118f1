// SPDX-License-Identifier: MIT
// The index pages of an archive's output folder: its messages by date, by thread and by
// sender, each view split into pages of at most kRowsPerPage messages linked to each other
// and to the other views. Plain HTML in the style of the message pages, no script.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "archive/state.h"

namespace brevoly::archive {

inline constexpr std::size_t kRowsPerPage = 1000;

enum class IndexView { kByDate, kByThread, kBySender };

// "index.htm", "index-2.htm" ... ("threads", "senders" for the other views); `page` is
// 0-based.
std::string IndexPageName(IndexView view, std::size_t page);

// True for a page name (without ".htm") that an index page may take, so that no message
// page is given it.
bool IsIndexPageName(const std::string& name);

// Writes the index pages of `byDate` (the messages in the index, oldest first, ties by
// position) into `folder`, each only when its bytes change, and removes the pages of a
// view beyond its new count up to `before`. Returns how many pages each view has; false
// in `ok` when a page could not be written.
IndexPageCounts WriteIndexPages(const std::string& folder, const std::vector<const Entry*>& byDate,
                                const IndexPageCounts& before, bool& ok);

// A digest of everything the index pages of `byDate` show (never 0), so that pages whose
// content cannot have changed need not be made again.
std::uint64_t IndexKey(const std::vector<const Entry*>& byDate);

}  // namespace brevoly::archive
