// SPDX-License-Identifier: MIT
// The standards reading's page: what it escapes, how it links saved files, the frame and
// policy that keep a message's content from running, nested messages and notes, and a text
// far larger than a piece written in pieces.

#include "standard/page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standard/links.h"

namespace brevoly::standard {
namespace {

// How many times `needle` stands in `text`.
std::size_t Count(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

// A segment of converted text, or the place of file `file`.
Segment Seg(std::string text, int file) {
  Segment segment;
  segment.Text = std::move(text);
  segment.File = file;
  return segment;
}

Reading TextReading(std::string text) {
  Reading reading;
  PageItem item;
  item.Segments.push_back(Seg(std::move(text), -1));
  reading.Items.push_back(std::move(item));
  return reading;
}

SavedFile File(std::string name, std::string bytes, bool download = false, bool image = false) {
  SavedFile file;
  file.Name = std::move(name);
  file.SetBytes(std::move(bytes));
  file.Download = download;
  file.Image = image;
  return file;
}

TEST(StandardLinksTest, MarksAddressesAndEscapesTheRest) {
  struct Case {
    std::string_view text, marked;
  };
  const Case cases[] = {
      {"a<b>&\"c\"", "a&lt;b&gt;&amp;&quot;c&quot;"},
      {"see http://x.jp/a?b=1&c=2 now",
       "see <a href=\"http://x.jp/a?b=1&amp;c=2\">http://x.jp/a?b=1&amp;c=2</a> now"},
      // Japanese text right after an address is not part of it.
      {"https://example.jp/を参照",
       "<a href=\"https://example.jp/\">https://example.jp/</a>を参照"},
      {"宛先:taro@example.co.jp。",
       "宛先:<a href=\"mailto:taro@example.co.jp\">taro@example.co.jp</a>。"},
      {"<a@b.jp>", "&lt;<a href=\"mailto:a@b.jp\">a@b.jp</a>&gt;"},
      {"no@dot and @x.jp", "no@dot and @x.jp"},
      // Each pass looks only between the addresses of the passes before it.
      {"https://a.jp/?u=http://b.jp",
       "<a href=\"https://a.jp/?u=\">https://a.jp/?u=</a><a href=\"http://b.jp\">http://b.jp</a>"},
      {"http://\"><script>", "<a href=\"http://\">http://</a>&quot;&gt;&lt;script&gt;"},
  };
  for (const Case& c : cases) EXPECT_EQ(MarkLinks(c.text), c.marked) << c.text;
}

TEST(StandardLinksTest, ManyAtSignsTakeLinearTime) {
  // "@" after "@" with no dot: every candidate is rejected, each scan short.
  const std::string text(4 << 20, '@');
  EXPECT_EQ(MarkLinks(text), text);
  const std::string mixed = std::string(1 << 20, 'a') + "@" + std::string(1 << 20, 'b');
  EXPECT_EQ(MarkLinks(mixed), mixed);
}

// The four escaped bytes, and bytes a bit away from them, at every place of texts around
// the 16-byte blocks they are looked for in, alone and after another escaped byte.
TEST(StandardLinksTest, EscapingTakesEachEscapedByteAtEveryPlace) {
  const auto reference = [](std::string_view text) {
    std::string out;
    for (const char c : text) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
      }
    }
    return out;
  };
  const unsigned char probes[] = {'&',  '<',  '>',  '"',  0x20, 0x24, 0x27, 0x2E, 0x3A,
                                  0x3D, 0x3F, 0x06, 0x1C, 0xA2, 0xA6, 0xBC, 0xBE, 0x00};
  for (std::size_t size = 1; size <= 40; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      for (const unsigned char probe : probes) {
        std::string text(size, 'a');
        text[at] = static_cast<char>(probe);
        ASSERT_EQ(Escaped(text), reference(text)) << size << " " << at << " " << int(probe);
        text[size - 1 - at / 2] = '<';
        ASSERT_EQ(Escaped(text), reference(text)) << size << " " << at << " " << int(probe);
      }
    }
  }
}

TEST(StandardPageTest, HeadDeclaresUtf8PolicyAndColours) {
  const std::string page = BuildPage(TextReading("body"), "t", "t.files");
  EXPECT_TRUE(
      page.starts_with("<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">"));
  EXPECT_NE(page.find("<meta name=\"viewport\""), std::string::npos);
  EXPECT_NE(page.find("color-scheme"), std::string::npos);
  EXPECT_NE(page.find("prefers-color-scheme: dark"), std::string::npos);
  const std::size_t policy = page.find("http-equiv=\"Content-Security-Policy\"");
  ASSERT_NE(policy, std::string::npos);
  const std::size_t content = page.find("content=\"", policy) + 9;
  const std::string_view csp(page.data() + content, page.find('"', content) - content);
  EXPECT_NE(csp.find("default-src 'none'"), std::string_view::npos);
  EXPECT_EQ(csp.find("script-src"), std::string_view::npos);
  EXPECT_EQ(csp.find("http"), std::string_view::npos);  // no remote source allowed
  EXPECT_EQ(Count(page, "<script"), 0u);
  EXPECT_NE(page.find("<pre>body</pre>"), std::string::npos);
  EXPECT_TRUE(page.ends_with("</body>\n</html>\n"));
}

TEST(StandardPageTest, EveryShownValueIsEscaped) {
  const std::string hostile = "<img src=x onerror=\"a&b\">";
  const std::string escaped = "&lt;img src=x onerror=&quot;a&amp;b&quot;&gt;";
  Reading reading = TextReading(hostile);
  reading.Header.Subject = hostile;
  reading.Header.From = hostile;
  reading.Header.To = hostile;
  reading.Header.Cc = hostile;
  reading.Header.Date = hostile;
  reading.Files.push_back(File(hostile, "x"));
  reading.Notes.push_back(hostile);
  const std::string page = BuildPage(reading, hostile, "p.files");
  EXPECT_EQ(Count(page, "<img"), 0u) << page;
  EXPECT_EQ(Count(page, "onerror=\""), 0u);
  // Title, five header rows, the text, the file's link text and the note.
  EXPECT_GE(Count(page, escaped), 9u) << page;
  EXPECT_NE(page.find("<title>" + escaped + "</title>"), std::string::npos);
}

TEST(StandardPageTest, HeaderBlockHasTheLabelsAndMarksAddresses) {
  Reading reading = TextReading("");
  reading.Header.From = "Taro <taro@example.jp>";
  reading.Header.Date = "Mon, 1 Jan 2024";
  const std::string page = BuildPage(reading, "件名", "件名.files");
  EXPECT_NE(page.find("<tr><th>題名:</th><td>件名</td></tr>"), std::string::npos);
  EXPECT_NE(page.find("<tr><th>発信:</th><td>Taro &lt;<a href=\"mailto:taro@example.jp\">"
                      "taro@example.jp</a>&gt;</td></tr>"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><th>日付:</th><td>Mon, 1 Jan 2024</td></tr>"), std::string::npos);
  EXPECT_EQ(page.find("受信:"), std::string::npos);  // an empty field has no row
  EXPECT_EQ(page.find("Cc:"), std::string::npos);
}

TEST(StandardPageTest, SavedFilesAreLinkedByEncodedPathsWithSizes) {
  Reading reading = TextReading("");
  reading.Files.push_back(File("報告 #1.pdf", std::string(12345, 'x')));
  reading.Files.push_back(File("page.html", "<p>", /*download=*/true));
  reading.Files.push_back(File("a/b", "y"));  // a name that would leave its folder
  reading.Files.push_back(File("photo.jpg", "z", false, /*image=*/true));
  const std::string page = BuildPage(reading, "t", "メール 1.files");
  const std::string folder = "%E3%83%A1%E3%83%BC%E3%83%AB%201.files/";
  EXPECT_NE(page.find("<a href=\"" + folder +
                      "%E5%A0%B1%E5%91%8A%20%231.pdf\">報告 #1.pdf</a> "
                      "(12,345 バイト)"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<a href=\"" + folder + "page.html\" download>page.html</a>"),
            std::string::npos);
  EXPECT_NE(page.find("<a href=\"" + folder + "a%2Fb\">a/b</a>"), std::string::npos);
  EXPECT_NE(page.find("<img src=\"" + folder + "photo.jpg\" alt=\"photo.jpg\""), std::string::npos);
  EXPECT_EQ(Count(page, " download>"), 1u);
  EXPECT_NE(page.find("【添付ファイル】"), std::string::npos);

  const std::string none = BuildPage(TextReading("x"), "t", "t.files");
  EXPECT_EQ(none.find("【添付ファイル】"), std::string::npos);
}

TEST(StandardPageTest, SegmentsLinkTheirFilesInPlace) {
  Reading reading;
  PageItem item;
  item.Segments = {Seg("before\n", -1), Seg("", 0), Seg("\nafter", -1), Seg("lost?", 7)};
  reading.Items.push_back(item);
  reading.Files.push_back(File("prog.exe", "MZ"));
  const std::string page = BuildPage(reading, "t", "t.files");
  EXPECT_NE(page.find("<pre>before\n[<a href=\"t.files/prog.exe\">prog.exe</a>]\nafter"
                      "lost?</pre>"),
            std::string::npos)
      << page;  // a segment naming no saved file keeps its text
}

TEST(StandardPageTest, HtmlBodyShowsInAStrictSandbox) {
  Reading reading;
  PageItem frame;
  frame.What = PageItem::Kind::kFrame;
  frame.File = 0;
  reading.Items.push_back(frame);
  PageItem stray = frame;
  stray.File = 5;  // no such file: nothing is framed
  reading.Items.push_back(stray);
  reading.Files.push_back(File("本文.html", "<p>hi", true));
  const std::string page = BuildPage(reading, "t", "t.files");
  EXPECT_EQ(Count(page, "<iframe"), 1u);
  EXPECT_NE(page.find("<iframe sandbox=\"allow-same-origin\" referrerpolicy=\"no-referrer\" "
                      "src=\"t.files/%E6%9C%AC%E6%96%87.html\""),
            std::string::npos)
      << page;
  // Scripts never run in it: the same origin without scripts only lets its images load.
  EXPECT_EQ(Count(page, "allow-"), 1u);
}

TEST(StandardPageTest, NestedMessagesAreBlocksOfTheirOwn) {
  Reading reading = TextReading("outer");
  PageItem begin;
  begin.What = PageItem::Kind::kNestedBegin;
  begin.Header.Subject = "inner subject";
  begin.Header.From = "b@example.jp";
  PageItem end;
  end.What = PageItem::Kind::kNestedEnd;
  PageItem text;
  text.Segments.push_back(Seg("inner", -1));
  reading.Items = {reading.Items[0], begin, text, begin, end, end, end};
  const std::string page = BuildPage(reading, "t", "t.files");
  const std::size_t open = page.find("<section class=\"message\">");
  ASSERT_NE(open, std::string::npos);
  EXPECT_LT(page.find("<pre>outer</pre>"), open);
  EXPECT_LT(open, page.find("<tr><th>題名:</th><td>inner subject</td></tr>"));
  EXPECT_LT(page.find("inner subject"), page.find("<pre>inner</pre>"));
  // Two begun, two closed: the third end closes nothing.
  EXPECT_EQ(Count(page, "<section"), 2u);
  EXPECT_EQ(Count(page, "</section>"), 2u);

  reading.Items.pop_back();
  reading.Items.pop_back();  // one left open is closed at the end
  const std::string unclosed = BuildPage(reading, "t", "t.files");
  EXPECT_EQ(Count(unclosed, "</section>"), 2u);
  EXPECT_LT(unclosed.rfind("</section>"), unclosed.find("</body>"));
}

TEST(StandardPageTest, NotesEndThePageInAClosedDetailsBlock) {
  Reading reading = TextReading("x");
  reading.Notes = {"charset sniffed", "boundary missing"};
  const std::string page = BuildPage(reading, "t", "t.files");
  const std::size_t details = page.find("<details class=\"notes\">");
  ASSERT_NE(details, std::string::npos);
  EXPECT_EQ(page.find("<details class=\"notes\" open"), std::string::npos);
  EXPECT_NE(page.find("<li>charset sniffed</li>\n<li>boundary missing</li>", details),
            std::string::npos);
  EXPECT_LT(details, page.find("</body>"));
  EXPECT_EQ(BuildPage(TextReading("x"), "t", "t.files").find("<details"), std::string::npos);
}

TEST(StandardPageTest, HugeTextIsHandedOnInBoundedPiecesAndEqualsTheWholePage) {
  // A single line of 8 MiB with escapes and an address across piece borders.
  std::string text;
  for (int i = 0; i < (1 << 16); ++i) text += "<&>\"http://x.jp/" + std::string(100, 'a') + " ";
  const Reading reading = TextReading(text);
  std::string pieces;
  std::size_t largest = 0;
  WritePage(
      reading, "t", "t.files",
      [&](std::string_view piece) {
        largest = std::max(largest, piece.size());
        pieces += piece;
      },
      4096);
  EXPECT_LE(largest, 6 * 4096u);
  EXPECT_EQ(pieces, BuildPage(reading, "t", "t.files"));
  EXPECT_NE(pieces.find("&lt;&amp;&gt;&quot;<a href=\"http://x.jp/"), std::string::npos);
}

TEST(StandardPageTest, TitleIsTheSubjectElseTheFileStem) {
  HeaderView header;
  EXPECT_EQ(PageTitle(header, "mail.2024.eml"), "mail.2024");
  EXPECT_EQ(PageTitle(header, "noext"), "noext");
  header.Subject = "件名";
  EXPECT_EQ(PageTitle(header, "mail.eml"), "件名");
}

}  // namespace
}  // namespace brevoly::standard
