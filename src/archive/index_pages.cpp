// SPDX-License-Identifier: MIT
// The index pages: rows of messages (date, Subject linking to the page, sender), laid out
// by date, by thread and by sender, a thousand to a page.

#include "archive/index_pages.h"

#include <algorithm>
#include <string_view>

#include "archive/files.h"
#include "archive/threads.h"
#include "common/fileio.h"
#include "common/names.h"
#include "standard/links.h"
#include "standard/page.h"

namespace brevoly::archive {
namespace {

using standard::AppendEscaped;

// Goes into each page's head after the title. The class names here have to match those that
// WriteView and AppendRow write: index, date and sender.
constexpr std::string_view kIndexStyle =
    "<style>\n"
    "table.index { border-collapse: collapse; width: 100%; }\n"
    "table.index td, table.index th { text-align: left; vertical-align: top;"
    " padding: 0.15em 0.6em; }\n"
    "table.index td.date { white-space: nowrap; font-family: monospace; }\n"
    "table.index th.sender { padding-top: 0.8em; }\n"
    "nav { margin: 0.5em 0; }\n"
    "</style>\n";

constexpr std::string_view kNoSubject = "(件名なし)";
// Caps the thread indentation so that a very long reply chain doesn't push its Subjects out of the
// table.
constexpr std::size_t kMaxIndent = 24;

// Both members view string literals, so a ViewText can be copied and kept without an owner.
// IsIndexPageName lists the stems again, so a stem changed in TextOf has to be changed there too.
struct ViewText {
  std::string_view Stem;
  std::string_view Title;
};

ViewText TextOf(IndexView view) {
  switch (view) {
    case IndexView::kByDate:
      return {"index", "日付順"};
    case IndexView::kByThread:
      return {"threads", "スレッド"};
    case IndexView::kBySender:
      return {"senders", "発信者別"};
  }
  return {"index", ""};
}

std::string Escaped(std::string_view text) {
  std::string out;
  AppendEscaped(text, out);
  return out;
}

// One row to show: the message and, in the thread view, its depth; or, in the sender
// view, a heading before the sender's first message.
struct Row {
  // Not owned, and AppendRow dereferences it unchecked, so each row must be given an entry that
  // outlives it.
  const Entry* Message = nullptr;
  std::size_t Depth = 0;
  bool SenderHeading = false;
};

void AppendRow(const Row& row, std::string& page) {
  const Entry& e = *row.Message;
  if (row.SenderHeading) {
    page += "<tr><th class=\"sender\" colspan=\"3\">";
    // The heading shows the From of the row's own message, not the key the rows were grouped by.
    // Both arms are string_view so that the conditional makes no copy of From.
    AppendEscaped(e.From.empty() ? std::string_view("-") : std::string_view(e.From), page);
    page += "</th></tr>\n";
  }
  page += "<tr><td class=\"date\">";
  AppendEscaped(FormatMailDate(e.Date), page);
  page += "</td><td";
  if (row.Depth > 0) {
    // Depth 1 gives 2em, and 24 or deeper gives 25em. A row of depth 0 keeps the padding of the
    // style sheet.
    page +=
        " style=\"padding-left: " + std::to_string(std::min(row.Depth, kMaxIndent) + 1) + "em\"";
  }
  page += "><a href=\"";
  // Percent-encoding comes first and HTML escaping last, because a browser undoes them in the
  // opposite order: the attribute's escapes, then the URL's.
  AppendEscaped(PercentEncodePath(e.Name + ".htm"), page);
  page += "\">";
  AppendEscaped(e.Subject.empty() ? kNoSubject : std::string_view(e.Subject), page);
  page += "</a></td><td>";
  AppendEscaped(e.From, page);
  page += "</td></tr>\n";
}

// Builds one line linking the first page of each other view and, when the view has several pages,
// a second line with every page number. `page` is 0-based but shown from 1: page 1 of 3 gives 前 1
// 2 3 次 with the 2 in bold and unlinked. The file names need no escaping, being made of fixed
// stems and digits.
std::string Navigation(IndexView view, std::size_t page, std::size_t pages) {
  std::string nav = "<nav>";
  for (const IndexView other : {IndexView::kByDate, IndexView::kByThread, IndexView::kBySender}) {
    if (other != IndexView::kByDate) nav += " | ";
    if (other == view) {
      nav += "<strong>" + std::string(TextOf(other).Title) + "</strong>";
    } else {
      nav += "<a href=\"" + IndexPageName(other, 0) + "\">" + std::string(TextOf(other).Title) +
             "</a>";
    }
  }
  nav += "</nav>\n";
  if (pages > 1) {
    nav += "<nav>";
    if (page > 0) nav += "<a href=\"" + IndexPageName(view, page - 1) + "\">前</a> ";
    for (std::size_t k = 0; k < pages; ++k) {
      const std::string number = std::to_string(k + 1);
      nav += k == page ? "<strong>" + number + "</strong> "
                       : "<a href=\"" + IndexPageName(view, k) + "\">" + number + "</a> ";
    }
    if (page + 1 < pages) nav += "<a href=\"" + IndexPageName(view, page + 1) + "\">次</a>";
    nav += "</nav>\n";
  }
  return nav;
}

// "一覧 (日付順 2/5)".
std::string TitleOf(IndexView view, std::size_t page, std::size_t pages) {
  std::string title = "一覧 (";
  title += TextOf(view).Title;
  if (pages > 1) {
    title += ' ';
    title += std::to_string(page + 1);
    title += '/';
    title += std::to_string(pages);
  }
  title += ')';
  return title;
}

// Writes the rows of one view as its pages; returns how many there are.
std::size_t WriteView(const std::string& folder, IndexView view, const std::vector<Row>& rows,
                      std::size_t before, bool& ok) {
  // Rounds up: 2500 rows give (2500 + 999) / 1000 = 3 pages. An empty view still gets one page, so
  // that the links between the views lead somewhere.
  const std::size_t pages =
      std::max<std::size_t>(1, (rows.size() + kRowsPerPage - 1) / kRowsPerPage);
  for (std::size_t p = 0; p < pages; ++p) {
    std::string page(standard::PageHeadUpToTitle());
    const std::string title = TitleOf(view, p, pages);
    page += Escaped(title);
    page += "</title>\n";
    page += kIndexStyle;
    page += "</head>\n<body>\n<h1>" + Escaped(title) + "</h1>\n";
    const std::string nav = Navigation(view, p, pages);
    page += nav;
    page += "<table class=\"index\">\n";
    const std::size_t end = std::min(rows.size(), (p + 1) * kRowsPerPage);
    for (std::size_t r = p * kRowsPerPage; r < end; ++r) {
      // A copy, since the heading set below belongs to this page's layout and not to the caller's
      // rows.
      Row row = rows[r];
      // A page of the sender view begins with its sender's heading.
      if (view == IndexView::kBySender && r == p * kRowsPerPage) row.SenderHeading = true;
      AppendRow(row, page);
    }
    page += "</table>\n";
    page += nav;
    page += "</body>\n</html>\n";
    // A failed page doesn't stop the others. `ok` is only ever cleared here, so the caller has to
    // set it to true beforehand.
    if (UpdateFile(folder + "/" + IndexPageName(view, p), page) == FileUpdate::Outcome::kFailed) {
      ok = false;
    }
  }
  // Removes what an earlier, longer index left: with 5 pages before and 3 now, p runs over 3 and
  // 4, which are pages -4 and -5 by file name.
  for (std::size_t p = pages; p < before; ++p) RemoveFile(folder + "/" + IndexPageName(view, p));
  return pages;
}

std::vector<Row> ThreadRows(const std::vector<const Entry*>& byDate) {
  std::vector<ThreadItem> items(byDate.size());
  for (std::size_t i = 0; i < byDate.size(); ++i) {
    items[i].Id = byDate[i]->Id;
    items[i].Parents = byDate[i]->Parents;
    // The rank replaces the real time, so messages with equal or unknown dates keep the order
    // byDate gave them.
    items[i].Date = static_cast<std::int64_t>(i);  // already in date order
    items[i].Position = i;
  }
  std::vector<Row> rows;
  rows.reserve(byDate.size());
  for (const ThreadRow& t : BuildThreads(items)) rows.push_back({byDate[t.Item], t.Depth, false});
  return rows;
}

// Groups the messages by SenderKey while keeping date order within a sender: the sort is stable
// and compares the key alone. Keys b, a, b at positions 0, 1, 2 become a(1), b(0), b(2), with
// headings on the first two rows.
std::vector<Row> SenderRows(const std::vector<const Entry*>& byDate) {
  std::vector<std::pair<std::string, std::size_t>> keyed(byDate.size());
  for (std::size_t i = 0; i < byDate.size(); ++i) keyed[i] = {SenderKey(byDate[i]->From), i};
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Row> rows;
  rows.reserve(keyed.size());
  for (std::size_t k = 0; k < keyed.size(); ++k) {
    const bool heading = k == 0 || keyed[k].first != keyed[k - 1].first;
    rows.push_back({byDate[keyed[k].second], 0, heading});
  }
  return rows;
}

}  // namespace

// The first page carries no number, so links to a view's start hold however many pages it has.
// Page 1 is "-2"; "-1" is never produced.
std::string IndexPageName(IndexView view, std::size_t page) {
  std::string name(TextOf(view).Stem);
  if (page > 0) {
    name += '-';
    name += std::to_string(page + 1);
  }
  name += ".htm";
  return name;
}

// Accepts more than IndexPageName makes, since any run of digits will do: "index", "threads-12"
// and "index-007" are true, while "index-", "index-2a" and "indexes" are false.
bool IsIndexPageName(const std::string& name) {
  for (const std::string_view stem : {"index", "threads", "senders"}) {
    if (!name.starts_with(stem)) continue;
    const std::string_view rest = std::string_view(name).substr(stem.size());
    if (rest.empty()) return true;
    if (rest.size() > 1 && rest[0] == '-' &&
        std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return true;
    }
  }
  return false;
}

// Chains a digest per entry, so the order of the entries counts as well as their fields. The
// markup, the style and kRowsPerPage are not part of the key, so changing those leaves it the
// same.
std::uint64_t IndexKey(const std::vector<const Entry*>& byDate) {
  std::string fields;
  std::uint64_t key = 0x51ed27;
  for (const Entry* e : byDate) {
    fields = e->Name;
    fields += '\t' + e->Subject + '\t' + e->From + '\t';
    // Id and Parents are not shown but decide the thread view. The "k" or "u" also keeps the
    // digits of the zone and of the Id from running together.
    fields += std::to_string(e->Date.Seconds) + ' ' + std::to_string(e->Date.ZoneMinutes) +
              (e->Date.Known ? "k" : "u") + std::to_string(e->Id);
    for (const std::uint64_t parent : e->Parents) fields += ',' + std::to_string(parent);
    const Digest d = DigestOf(fields);
    key = (key ^ d.High) * 0x100000001b3ULL + d.Low;
  }
  return key == 0 ? 1 : key;
}

// `byDate` must already be in date order: the date view takes it as it is, and the other two build
// their rows from it. All three views are attempted even after a failure, and the counts returned
// don't depend on `ok`.
IndexPageCounts WriteIndexPages(const std::string& folder, const std::vector<const Entry*>& byDate,
                                const IndexPageCounts& before, bool& ok) {
  IndexPageCounts counts;
  std::vector<Row> rows;
  rows.reserve(byDate.size());
  for (const Entry* e : byDate) rows.push_back({e, 0, false});
  counts.ByDate = WriteView(folder, IndexView::kByDate, rows, before.ByDate, ok);
  counts.ByThread =
      WriteView(folder, IndexView::kByThread, ThreadRows(byDate), before.ByThread, ok);
  counts.BySender =
      WriteView(folder, IndexView::kBySender, SenderRows(byDate), before.BySender, ok);
  return counts;
}

}  // namespace brevoly::archive
