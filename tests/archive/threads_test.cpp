// SPDX-License-Identifier: MIT
// Threads and message summaries: parents found, loops cut, duplicate Message-IDs, and the
// header fields a summary reads (dates, Message-IDs, encoded words).

#include "archive/threads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/summary.h"

namespace brevoly::archive {
namespace {

// Checks how messages are arranged into threads and how a message's header is boiled down to a
// summary. For the threads, Layout turns short Msg rows into ThreadItems, runs BuildThreads and
// prints the rows as one string, so a whole tree is compared at once. The summary tests call the
// parsers directly with header text. The two halves meet in the keys: IdKey turns a Message-ID
// into the number that ThreadItem and MessageSummary use for a message and its parents.
struct Msg {
  std::string Id;  // "" for none
  // Nearest parent first, the order in which Summarize gives them too.
  std::vector<std::string> Parents;
};

// The rows as "a b.c" : each item's id, prefixed by one "." per level.
std::string Layout(const std::vector<Msg>& messages) {
  std::vector<ThreadItem> items;
  // Sized up front and not grown later, because the items keep views into these lists and not
  // copies.
  std::vector<std::vector<std::uint64_t>> parents(messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    ThreadItem item;
    // An Id of 0 stands for a message without a Message-ID.
    item.Id = messages[i].Id.empty() ? 0 : IdKey(messages[i].Id);
    for (const std::string& p : messages[i].Parents) parents[i].push_back(IdKey(p));
    // Set after the list is filled, as a push_back could move its storage and leave the view
    // pointing at the old place.
    item.Parents = parents[i];
    // Dates follow the order of the list, so siblings are expected in the order they are written
    // in a case.
    item.Date = static_cast<std::int64_t>(i);
    item.Position = i;
    items.push_back(item);
  }
  std::string out;
  for (const ThreadRow& row : BuildThreads(items)) {
    if (!out.empty()) out += ' ';
    out += std::string(row.Depth, '.');
    // Messages without an id are shown by their index, as in "?0 ?1", so that two of them can be
    // told apart.
    if (messages[row.Item].Id.empty()) {
      out += '?';
      out += std::to_string(row.Item);
    } else {
      out += messages[row.Item].Id;
    }
  }
  return out;
}

TEST(ThreadsTest, LaysOutRepliesUnderTheirNearestPresentParent) {
  // Replies come right after their parent, before its next sibling: in "a .b ..d .c" d answers b
  // and so precedes c. A missing parent is passed over for the next in the list, so c with parents
  // b and a hangs under a when b is absent. A loop is cut at its earliest message, which becomes
  // the root.
  const struct {
    const char* Name;
    std::vector<Msg> Messages;
    std::string Expected;
  } cases[] = {
      {"flat", {{"a", {}}, {"b", {}}}, "a b"},
      {"reply and its reply", {{"a", {}}, {"b", {"a"}}, {"c", {"b", "a"}}}, "a .b ..c"},
      {"siblings by date", {{"a", {}}, {"b", {"a"}}, {"c", {"a"}}, {"d", {"b"}}}, "a .b ..d .c"},
      {"reply before its parent in the archive", {{"b", {"a"}}, {"a", {}}}, "a .b"},
      {"missing parent: own thread", {{"a", {}}, {"b", {"x"}}}, "a b"},
      {"missing parent, grandparent present", {{"a", {}}, {"c", {"b", "a"}}}, "a .c"},
      {"two messages answer each other", {{"a", {"b"}}, {"b", {"a"}}}, "a .b"},
      {"loop of three", {{"a", {"c"}}, {"b", {"a"}}, {"c", {"b"}}, {"d", {"c"}}}, "a .b ..c ...d"},
      {"answers itself", {{"a", {"a"}}, {"b", {"a"}}}, "a .b"},
      {"duplicate id: the first owns it", {{"a", {}}, {"a", {}}, {"b", {"a"}}}, "a .b a"},
      {"no ids", {{"", {}}, {"", {"x"}}}, "?0 ?1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Layout(c.Messages), c.Expected) << c.Name;
  }
}

TEST(ThreadsTest, DeepChainAndLongLoopStayLinear) {
  // A chain of 200,000 replies (a recursive layout would overflow the stack) and a loop
  // through all of them.
  const std::size_t n = 200000;
  std::vector<ThreadItem> items(n);
  std::vector<std::uint64_t> parents(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Ids start at 1 because 0 means no id.
    items[i].Id = i + 1;
    // Item i has id i + 1, so parent i is the item just before it. Item 0 names id n, the last
    // item, which closes the loop.
    parents[i] = i == 0 ? n : i;  // the first answers the last: one long loop
    items[i].Parents = std::span(&parents[i], 1);
    items[i].Date = static_cast<std::int64_t>(i);
    items[i].Position = i;
  }
  const std::vector<ThreadRow> rows = BuildThreads(items);
  // Stops the test on a wrong count, as front() and back() need a filled list.
  ASSERT_EQ(rows.size(), n);
  EXPECT_EQ(rows.front().Item, 0u);
  // The loop is cut at item 0, so the last reply ends up at depth 199,999.
  EXPECT_EQ(rows.back().Depth, n - 1);
}

TEST(SummaryTest, ReadsDatesInTheirForms) {
  // Shown is the sender's own clock time, Seconds the moment in UTC. The first row's 14:07:09 at
  // +0900 is 05:07:09 UTC, nine seconds after the second row's 05:07 GMT. For the year 99,
  // midnight EST on 1 January 1999 is 05:00 UTC.
  const struct {
    const char* Value;
    const char* Shown;  // "" when unknown
    std::int64_t Seconds;
  } cases[] = {
      {"Tue, 5 Mar 2024 14:07:09 +0900", "2024-03-05 14:07", 1709615229},
      {"5 Mar 2024 05:07 GMT", "2024-03-05 05:07", 1709615220},
      {"Thu, 01 Jan 1970 00:00:00 -0000", "1970-01-01 00:00", 0},
      {"1 Jan 99 00:00 EST", "1999-01-01 00:00", 915166800},
      {"Mon, 31 Dec 2001 23:59:59 +0000 (UTC)", "2001-12-31 23:59", 1009843199},
      {"(comment) 2 February 2010 1:02:03 JST", "2010-02-02 01:02", 1265040123},
      {"", "", 0},
      {"yesterday", "", 0},
      {"32 Jan 2024 10:00", "", 0},
      {"5 Mar 2024 25:00 +0900", "2024-03-05 00:00", 0},  // a bad time is left out
  };
  for (const auto& c : cases) {
    const MailDate date = ParseMailDate(c.Value);
    EXPECT_EQ(FormatMailDate(date), c.Shown) << c.Value;
    // A 0 in the table means that there is no number to compare, as for unknown dates and the one
    // whose time is left out.
    if (date.Known && c.Seconds != 0) {
      EXPECT_EQ(date.Seconds, c.Seconds) << c.Value;
    }
  }
}

TEST(SummaryTest, ReadsTheFieldsAnIndexShows) {
  const std::string message =
      "Message-ID: <abc@example.jp>\r\n"
      "Subject: =?ISO-2022-JP?B?GyRCJEskWyRzJDQbKEI=?=\r\n"
      " =?UTF-8?B?44Gn44GZ?=\r\n"
      "From: =?UTF-8?B?5aSq6YOO?= <Taro@Example.JP>\r\n"
      "Date: Tue, 5 Mar 2024 14:07:09 +0900\r\n"
      "In-Reply-To: <p2@x>\r\n"
      "References: <p0@x> <p1@x>\r\n\t<p2@x>\r\n"
      "\r\n"
      "Subject: not a header field\r\n";
  const MessageSummary s = Summarize(message);
  EXPECT_TRUE(s.HasMessageId);
  // The identity is taken from the id without its angle brackets.
  EXPECT_EQ(s.Identity, DigestOf("abc@example.jp"));
  EXPECT_EQ(s.Id, IdKey("abc@example.jp"));
  // The two encoded words use different charsets and stand on a folded line; the line break and
  // space between them must vanish when they are joined.
  EXPECT_EQ(s.Subject, "にほんごです");
  EXPECT_EQ(s.From, "太郎 <Taro@Example.JP>");
  EXPECT_EQ(SenderKey(s.From), "taro@example.jp");
  // The In-Reply-To id comes first, then References from last to first, nearest ancestor first. p2
  // is in both fields but is listed once.
  EXPECT_EQ(s.Parents, (std::vector<std::uint64_t>{IdKey("p2@x"), IdKey("p1@x"), IdKey("p0@x")}));
  EXPECT_TRUE(s.Date.Known);

  const MessageSummary bare = Summarize("Subject: x\n\nbody");
  EXPECT_FALSE(bare.HasMessageId);
  // Without a Message-ID the identity is the digest of the whole message, so the same bytes still
  // give the same identity.
  EXPECT_EQ(bare.Identity, DigestOf("Subject: x\n\nbody"));
  EXPECT_NE(Summarize("Subject: x\n\nbodY").Bytes, bare.Bytes);
}

// A subject of 1 MiB and 100,000 references must be cut to the fixed limits, so that a summary's
// size does not follow its input.
TEST(SummaryTest, HostileHeadersGiveSmallSummaries) {
  std::string message = "Subject: " + std::string(1 << 20, 'x') + "\nReferences:";
  for (int i = 0; i < 100000; ++i) message += " <r" + std::to_string(i) + "@x>";
  message += "\nFrom: \x01\x02\t\xff\n\n";
  const MessageSummary s = Summarize(message);
  EXPECT_LE(s.Subject.size(), kSummaryTextBytes);
  EXPECT_LE(s.Parents.size(), kMaxParents);
  // Control bytes from the header, the tab included, must not reach the text that is shown.
  EXPECT_EQ(s.From.find_first_of("\x01\x02\t"), std::string::npos);
  EXPECT_FALSE(Summarize("").HasMessageId);
  EXPECT_FALSE(Summarize("\n\n\n").Date.Known);
}

TEST(SummaryTest, SenderKeyFindsTheAddress) {
  // An address in angle brackets wins; failing that, the word with the "@" is taken from among
  // names and comments. With no address at all, the trimmed text in small letters is the key, so "
  // Just Name " gives "just name".
  const struct {
    const char* From;
    const char* Key;
  } cases[] = {
      {"Name <A@B.jp>", "a@b.jp"},
      {"a@b.jp (Name)", "a@b.jp"},
      {"\"x\" a@b.jp", "a@b.jp"},
      {"  Just Name ", "just name"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SenderKey(c.From), c.Key) << c.From;
}

}  // namespace
}  // namespace brevoly::archive
