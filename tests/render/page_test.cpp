// SPDX-License-Identifier: MIT
#include "render/page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "render/links.h"

namespace brevoly {
namespace {

// Shift_JIS labels: "<B>発信:</B> ", "<B>受信:</B> ", "<B>日付:</B> ".
const std::string kFrom = "<B>\x94\xAD\x90\x4D:</B> ";
// The space after the colon tag is part of the label, so expected text is built as label plus
// value with nothing added between them.
const std::string kTo = "<B>\x8E\xF3\x90\x4D:</B> ";
const std::string kDate = "<B>\x93\xFA\x95\x74:</B> ";

// The page down to the first "<HR>", and from the body block to the end.
std::string Head(const std::string& title) {
  // The title goes in twice just as given, so a caller whose title holds markup bytes must pass it
  // escaped. The background colour is fixed here, and pages compared as a whole have to be built
  // with #F0F0F0.
  return "<HTML>\r\n"
         "<HEAD>\r\n"
         "<META http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\r\n"
         "<TITLE>" + title + "</TITLE>\r\n"
         "</HEAD>\r\n"
         "<BODY BGCOLOR=#F0F0F0>\r\n"
         "<FONT SIZE=4 COLOR=#008000><B>\x91\xE8\x96\xBC:</B></FONT>\r\n"
         "<FONT SIZE=4 COLOR=#000080><B>" + title + "</B></FONT>\r\n"
         "<HR>\r\n";
}
// The CR LF before the closing tag is added whatever the body ends in: "a" gives "a", CR LF,
// "</PRE>", while "a\r\n" leaves an empty line before "</PRE>". The body is expected in its marked
// form.
std::string Tail(const std::string& body) {
  return "<PRE>\r\n" + body + "\r\n</PRE>\r\n<HR>\r\n</BODY>\r\n</HTML>\r\n";
}

// Text after the last CR LF is dropped, which loses nothing on a page that ends in CR LF. A lone
// CR or LF does not split and stays inside its line.
std::vector<std::string> SplitCrLf(const std::string& page) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = page.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(page.substr(start, end - start));
  }
  return lines;
}

// The page is a tree of the page's own tags, every line ends in CR LF, and its text holds
// no markup byte other than the four entities html() writes.
::testing::AssertionResult WellFormed(const std::string& page) {
  // Names are compared with their case, so a lower-case tag such as "<b>" fails as unknown even
  // though a browser would take it.
  static const std::set<std::string> kPaired = {"HTML", "HEAD", "TITLE", "BODY",
                                                "FONT", "B",    "PRE",   "A"};
  static const std::set<std::string> kSingle = {"META", "HR", "BR"};
  // Checked before the loop because the CR test there reads page[i + 1]: once the last byte is
  // known to be LF, a CR has a byte after it.
  if (page.size() < 2 || page.compare(page.size() - 2, 2, "\r\n") != 0) {
    return ::testing::AssertionFailure() << "last line does not end in CR LF";
  }
  // Names of the tags opened and not yet closed, innermost last. A closing tag must match the last
  // one, which is what makes the page a tree.
  std::vector<std::string> open;
  for (std::size_t i = 0; i < page.size(); ++i) {
    const char c = page[i];
    if (c == '\r' && page[i + 1] != '\n') {
      return ::testing::AssertionFailure() << "lone CR at " << i;
    }
    if (c == '\n' && (i == 0 || page[i - 1] != '\r')) {
      return ::testing::AssertionFailure() << "lone LF at " << i;
    }
    if (c == '&') {
      // compare() clamps its length at the end of the page, so a cut entity such as "&am" compares
      // unequal instead of reading past the end. The letters after an accepted '&' then pass as
      // plain text.
      const bool entity = page.compare(i, 5, "&amp;") == 0 || page.compare(i, 4, "&lt;") == 0 ||
                          page.compare(i, 4, "&gt;") == 0 || page.compare(i, 6, "&quot;") == 0;
      if (!entity) return ::testing::AssertionFailure() << "bare & at " << i;
    } else if (c == '>' || c == '"') {
      return ::testing::AssertionFailure() << "markup byte in text at " << i;
    } else if (c == '<') {
      const std::size_t close = page.find('>', i);
      if (close == std::string::npos) return ::testing::AssertionFailure() << "open tag at " << i;
      const std::string tag = page.substr(i + 1, close - i - 1);
      // The tag was taken up to the first '>', so an odd count of quotes means that this '>' stood
      // inside an attribute value: <A HREF="a>b"> is cut to A HREF="a, with one quote. A '<'
      // inside means the tag before it was never closed.
      if (tag.find('<') != std::string::npos || std::count(tag.begin(), tag.end(), '"') % 2) {
        return ::testing::AssertionFailure() << "broken tag " << tag;
      }
      const bool closing = !tag.empty() && tag[0] == '/';
      // closing counts as 0 or 1 and skips the slash. "A HREF=..." has its space at 1 and gives
      // "A"; "/B" has none, and npos less 1 is still long enough to take the rest, "B".
      const std::string name = tag.substr(closing, tag.find(' ') - closing);
      if (closing) {
        if (open.empty() || open.back() != name) {
          return ::testing::AssertionFailure() << "unbalanced </" << name << ">";
        }
        open.pop_back();
      } else if (kPaired.count(name)) {
        // The whole stack is searched, not just its top, so an anchor inside a FONT or B inside
        // another anchor is caught too.
        if (name == "A" && std::find(open.begin(), open.end(), "A") != open.end()) {
          return ::testing::AssertionFailure() << "nested anchor at " << i;
        }
        open.push_back(name);
      } else if (!kSingle.count(name)) {
        return ::testing::AssertionFailure() << "unknown tag " << tag;
      }
      // Continues behind the tag, so its own '>' and attribute quotes are not taken for markup
      // bytes in text.
      i = close;
    }
  }
  if (!open.empty()) return ::testing::AssertionFailure() << "unclosed <" << open.back() << ">";
  return ::testing::AssertionSuccess();
}

// The page as WritePageHtmlTitle hands it on: the pieces joined, and the largest piece.
struct HandedOn {
  std::size_t count = 0;
  std::size_t largest = 0;
  std::string page;
};

// The title is taken as HTML and is not escaped on the way. Colour and mode option are fixed, so a
// page to compare with must be built with "#F0F0F0" and false. A piece is appended during the
// call, so no view is kept after it.
HandedOn HandOn(std::string_view body, std::string_view title, const PageHeaders& headers) {
  HandedOn out;
  WritePageHtmlTitle(body, "#F0F0F0", title, headers, false, [&](std::string_view piece) {
    ++out.count;
    out.largest = std::max(out.largest, piece.size());
    out.page += piece;
  });
  return out;
}

// The expected page is spelled out rather than put together by Head() and Tail(), so a mistake
// shared by those helpers and the other tests would show here.
TEST(BuildPageTest, WholePage) {
  const PageHeaders headers{"Taro <taro@example.jp>", "hanako@example.jp",
                            "Mon, 1 Jan 2024 09:00:00 +0900"};
  const std::string page = BuildPage("See http://example.com/\r\nbye\r\n", "#F0F0F0",
                                     "Hello", headers, false);
  EXPECT_EQ(page,
            "<HTML>\r\n"
            "<HEAD>\r\n"
            "<META http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\r\n"
            "<TITLE>Hello</TITLE>\r\n"
            "</HEAD>\r\n"
            "<BODY BGCOLOR=#F0F0F0>\r\n"
            "<FONT SIZE=4 COLOR=#008000><B>\x91\xE8\x96\xBC:</B></FONT>\r\n"
            "<FONT SIZE=4 COLOR=#000080><B>Hello</B></FONT>\r\n"
            "<HR>\r\n"
            "<PRE>\r\n"
            "<B>\x94\xAD\x90\x4D:</B> Taro &lt;<A HREF=\"mailto:taro@example.jp\">taro@example.jp"
            "</A>&gt; <B>\x8E\xF3\x90\x4D:</B> <A HREF=\"mailto:hanako@example.jp\">"
            "hanako@example.jp</A> <B>\x93\xFA\x95\x74:</B> Mon, 1 Jan 2024 09:00:00 +0900\r\n"
            "</PRE>\r\n"
            "<HR>\r\n"
            "<PRE>\r\n"
            "See <A HREF=\"http://example.com/\">http://example.com/</A>\r\n"
            "bye\r\n"
            "\r\n"
            "</PRE>\r\n"
            "<HR>\r\n"
            "</BODY>\r\n"
            "</HTML>\r\n");
  EXPECT_TRUE(WellFormed(page));
}

// An empty value drops its label as well. From and To end in a space, plus "<BR>" when the option
// is on, while the date ends in CR LF; that is why a date alone gives the same block either way
// and why "</PRE>" follows directly when there is no date.
TEST(BuildPageTest, HeaderBlock) {
  struct {
    const char* name;
    PageHeaders headers;
    bool modeLine;
    std::string block;  // empty: no block and no second <HR>
  } cases[] = {
      {"no header values", {"", "", ""}, false, ""},
      {"no header values, option on", {"", "", ""}, true, ""},
      {"only a date", {"", "", "Mon"}, false, "<PRE>\r\n" + kDate + "Mon\r\n</PRE>\r\n"},
      {"only a date, option on", {"", "", "Mon"}, true, "<PRE>\r\n" + kDate + "Mon\r\n</PRE>\r\n"},
      {"from and to, option off", {"a", "b", ""}, false,
       "<PRE>\r\n" + kFrom + "a " + kTo + "b </PRE>\r\n"},
      {"from and to, option on", {"a", "b", ""}, true,
       "<PRE>\r\n" + kFrom + "a <BR>" + kTo + "b <BR></PRE>\r\n"},
      {"all three, option off", {"a", "b", "c"}, false,
       "<PRE>\r\n" + kFrom + "a " + kTo + "b " + kDate + "c\r\n</PRE>\r\n"},
      {"all three, option on", {"a", "b", "c"}, true,
       "<PRE>\r\n" + kFrom + "a <BR>" + kTo + "b <BR>" + kDate + "c\r\n</PRE>\r\n"},
      {"only to", {"", "b", ""}, false, "<PRE>\r\n" + kTo + "b </PRE>\r\n"},
      {"each value marked on its own", {"x@y.jp", "http://a.jp/", "z"}, false,
       "<PRE>\r\n" + kFrom + "<A HREF=\"mailto:x@y.jp\">x@y.jp</A> " + kTo +
           "<A HREF=\"http://a.jp/\">http://a.jp/</A> " + kDate + "z\r\n</PRE>\r\n"},
  };
  for (const auto& c : cases) {
    const std::string page = BuildPage("body", "#F0F0F0", "T", c.headers, c.modeLine);
    // The second "<HR>" comes and goes with the block, so it is added here and left out of the
    // table.
    const std::string block = c.block.empty() ? "" : c.block + "<HR>\r\n";
    EXPECT_EQ(page, Head("T") + block + Tail("body")) << c.name;
    EXPECT_TRUE(WellFormed(page)) << c.name;
  }
}

TEST(BuildPageTest, BodyAndTitle) {
  struct {
    const char* name;
    std::string body;
    std::string title;
    std::string expected;
  } cases[] = {
      {"empty body is an empty line", "", "T", Head("T") + "<PRE>\r\n\r\n</PRE>\r\n<HR>\r\n"
                                                         "</BODY>\r\n</HTML>\r\n"},
      {"body ending in CR LF leaves an empty line", "a\r\n", "T", Head("T") + Tail("a\r\n")},
      {"empty title", "a", "", Head("") + Tail("a")},
      {"the body's own line breaks stay", "a\nb\rc", "T", Head("T") + Tail("a\nb\rc")},
      {"addresses before line ends", "x@y.jp\nhttp://a.jp/\r", "T",
       Head("T") + Tail("<A HREF=\"mailto:x@y.jp\">x@y.jp</A>\n"
                        "<A HREF=\"http://a.jp/\">http://a.jp/</A>\r")},
      {"japanese title", "a", "\x93\xFA\x96\x7B", Head("\x93\xFA\x96\x7B") + Tail("a")},
  };
  for (const auto& c : cases) {
    // Empty headers give no block, so Head() is followed directly by the body part.
    EXPECT_EQ(BuildPage(c.body, "#F0F0F0", c.title, {}, false), c.expected) << c.name;
  }
  // What precedes the BODY tag does not depend on the colour, so both searches give the same
  // offset. A page without the requested colour gives npos and fails.
  EXPECT_EQ(BuildPage("a", "#123456", "T", {}, false).find("<BODY BGCOLOR=#123456>\r\n"),
            Head("T").find("<BODY"));
}

// Message text cannot add markup to the page, and cannot end a block early for the copy
// that later looks for the header labels and "</pre>" lines.
TEST(BuildPageTest, MessageTextIsEscaped) {
  // Holds a copy of the page's own From label and a lower-case "</pre>", but no address, so
  // marking adds no anchors and the expected text is plain escaping.
  const std::string hostile =
      "<script>alert(1)</script> & \"q\" </pre> " + kFrom + "<A HREF=\"x\">";
  const std::string escaped =
      "&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;q&quot; &lt;/pre&gt; "
      "&lt;B&gt;\x94\xAD\x90\x4D:&lt;/B&gt; &lt;A HREF=&quot;x&quot;&gt;";
  // Stops the test on failure, since the searches below look for this escaped text.
  ASSERT_EQ(html(hostile), escaped);
  const std::string body = hostile + "\r\n</PRE>\r\n</pre>\r\n" + hostile;
  for (const bool modeLine : {false, true}) {
    const std::string page =
        BuildPage(body, "#F0F0F0", hostile, {hostile, hostile, hostile}, modeLine);
    EXPECT_TRUE(WellFormed(page)) << page;
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("<TITLE>" + escaped + "</TITLE>\r\n"), std::string::npos);
    EXPECT_NE(page.find("<B>" + escaped + "</B></FONT>\r\n"), std::string::npos);
    EXPECT_NE(page.find(kFrom + escaped), std::string::npos);
    EXPECT_NE(page.find(kTo + escaped), std::string::npos);
    EXPECT_NE(page.find(kDate + escaped + "\r\n"), std::string::npos);
    EXPECT_NE(page.find("<PRE>\r\n" + escaped + "\r\n&lt;/PRE&gt;\r\n&lt;/pre&gt;\r\n" +
                        escaped + "\r\n</PRE>\r\n"),
              std::string::npos);
    // Only the page's own lines carry a label or "</pre>" in any case.
    int labelLines = 0;
    std::vector<std::string> preEnds;
    for (const std::string& line : SplitCrLf(page)) {
      if (line.find(kFrom) != std::string::npos || line.find(kTo) != std::string::npos ||
          line.find(kDate) != std::string::npos) {
        ++labelLines;
      }
      std::string lower = line;
      // The lambda takes unsigned char because Shift_JIS bytes from 0x80 up may be negative as
      // char, which tolower() must not be given.
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      if (lower.find("</pre>") != std::string::npos) preEnds.push_back(line);
    }
    // One, not three: From, To and Date are parted by a space or "<BR>" and never by CR LF, so all
    // three labels stand on one line.
    EXPECT_EQ(labelLines, 1);
    // One end for the header block and one for the body. The lines are kept in their own case, so
    // a "</pre>" from the message could not pass for either.
    EXPECT_EQ(preEnds, (std::vector<std::string>{"</PRE>", "</PRE>"}));
  }
}

// Addresses inside hostile values still become links whose HREF cannot be broken out of.
TEST(BuildPageTest, AnchorsInMessageTextStayClosed) {
  const std::string from = "\"Evil\" <a\"b@c.jp> http://x.jp/?a=1&b=\"2\">";
  const std::string page = BuildPage("x<y@z.jp>\"onclick=", "#F0F0F0", "T", {from, "", ""},
                                     false);
  EXPECT_TRUE(WellFormed(page)) << page;
  EXPECT_NE(page.find("&quot;Evil&quot; &lt;a&quot;<A HREF=\"mailto:b@c.jp\">b@c.jp</A>&gt; "
                      "<A HREF=\"http://x.jp/?a=1&amp;b=\">http://x.jp/?a=1&amp;b=</A>"
                      "&quot;2&quot;&gt; </PRE>"),
            std::string::npos);
  EXPECT_NE(page.find("<PRE>\r\nx&lt;<A HREF=\"mailto:y@z.jp\">y@z.jp</A>&gt;&quot;onclick=\r\n"),
            std::string::npos);
}

// A body of several megabytes is marked in slices that end after an LF: the page must be
// the one that marking the whole body at once gives, whatever stands at the cuts.
TEST(BuildPageTest, LargeBodiesAreMarkedAsOneText) {
  const std::string lines[] = {
      "see http://example.com/a?b=1 and mail a.b@example.org today\r\n",
      "\x82\xa0http://example.jp/\x82\xa2\x82\xa4 \x81\x40<b>&\"q\"\r\n",
      "ends in a lead byte \x82\r\n",
      "lead byte before a lone LF \x83\n",
      "x@y.z https://w.example/p\n",
      "\x82\x82\x82@example.com.\r\n",
      "plain text line without anything special\r\n",
  };
  std::string body;
  for (std::size_t i = 0; body.size() < 5u * 1024 * 1024 + 333; ++i) {
    body += lines[(i * 7 + i / 5) % std::size(lines)];
  }
  const PageHeaders headers{"a@b.c", "", "today"};
  const HandedOn handed = HandOn(body, "T", headers);
  ASSERT_GT(handed.count, 3u);
  const std::string& page = handed.page;
  const std::string marked = MarkLinks(body);
  // The search text includes the opening and closing tags, so a match means the whole marked body
  // stands there with nothing lost or added at a cut.
  const std::size_t at = page.find("<PRE>\r\n" + marked + "\r\n</PRE>\r\n<HR>\r\n</BODY>");
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(page, BuildPageHtmlTitle(body, "#F0F0F0", "T", headers, false));
}


// A body line of several megabytes cannot be cut at a line end: it is handed on while it is
// marked, in pieces of a few megabytes at most rather than as one marked copy, and the page
// is still the one marked whole. The line holds dense escapes (five bytes out for one in),
// Japanese text, links and one address longer than a piece.
TEST(BuildPageTest, VeryLongLineIsHandedOnInPieces) {
  std::string body = "first line\r\n";
  const std::string units[] = {
      "&&&&&&&&&&<>\"", "\x93\xFA\x96\x7B\x8C\xEA ", "http://example.jp/a?b=1&c ",
      "x.y@example.com ", "\x83", "\x82\xa0http://example.jp/\x82\xa2 "};
  for (std::size_t i = 0; body.size() < 3u * 1024 * 1024; ++i) {
    // The index runs 0, 5, 4, 3, 2, 1, 0 and starts over, so the lone byte \x83 is followed by the
    // 'x' of the mail address.
    body += units[(i * 5 + i / 7) % std::size(units)];
  }
  // Still the same line, as no line end has been added. The run of '&' grows from 300 KB to 1500
  // KB when escaped.
  body += " a@" + std::string(1536 * 1024, 'b') + ".jp&" + std::string(300 * 1024, '&');
  body += "\r\nlast line\r\n";
  const PageHeaders headers{"a@b.c", "", "today"};
  const HandedOn handed = HandOn(body, "T", headers);
  const std::string& page = handed.page;
  EXPECT_LE(handed.largest, 8u * 1024 * 1024);
  EXPECT_GT(handed.count, 4u);
  EXPECT_EQ(page, BuildPageHtmlTitle(body, "#F0F0F0", "T", headers, false));
  EXPECT_NE(page.find("<PRE>\r\n" + MarkLinks(body) + "\r\n</PRE>"), std::string::npos);
}


// A title and a header value of megabytes are handed on without being gathered whole
// (the title as it stands, the value marked in pieces), escaped and marked as they are
// on their own.
TEST(BuildPageTest, HugeTitleAndHeaderValueAreHandedOnInPieces) {
  std::string title;
  while (title.size() < 1536 * 1024) title += "<Re:> \"A&B\" \x95\x5C ";
  // Built without html() to check it independently. Going byte by byte is correct for Shift_JIS,
  // whose second bytes start at 0x40, above all four escaped characters.
  std::string escaped;
  for (const char c : title) {
    switch (c) {
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '&': escaped += "&amp;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c; break;
    }
  }
  ASSERT_EQ(html(title), escaped);  // counted first at this size
  std::string to;
  while (to.size() < 6u * 1024 * 1024) to += "x.y@example.com, <z@example.jp> http://a.jp/?q&r ";
  const PageHeaders headers{"a@b.c", to, "today"};
  // The escaped title is passed because this function writes it as it stands.
  const HandedOn handed = HandOn("short body\r\n", escaped, headers);
  const std::string& page = handed.page;
  // The title may be one piece, the To value may not: 15 title bytes become 35, so the title is
  // about 3.5 MB and the limit about 4.5 MB, less than the 6 MB value even before marking.
  EXPECT_LE(handed.largest, escaped.size() + 1024 * 1024);
  EXPECT_EQ(page, BuildPageHtmlTitle("short body\r\n", "#F0F0F0", escaped, headers, false));
  EXPECT_NE(page.find("<TITLE>" + escaped + "</TITLE>"), std::string::npos);
  // The closing " <B>" opens the date label, so the match covers the To value to its very end.
  EXPECT_NE(page.find("<B>\x8E\xF3\x90\x4D:</B> " + MarkLinks(to) + " <B>"), std::string::npos);
  EXPECT_NE(page.find("<PRE>\r\nshort body\r\n\r\n</PRE>"), std::string::npos);
}

}  // namespace
}  // namespace brevoly
