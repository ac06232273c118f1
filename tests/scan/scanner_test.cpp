// SPDX-License-Identifier: MIT
#include "scan/scanner.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace brevoly {

// Readable failure output for table entries.
bool operator==(const AttachEntry& a, const AttachEntry& b) {
  return a.Name == b.Name && a.StartLine == b.StartLine && a.Kind == b.Kind;
}
void PrintTo(const AttachEntry& e, std::ostream* os) {
  *os << "{\"" << e.Name << "\", " << e.StartLine << ", kind " << static_cast<int>(e.Kind) << "}";
}

namespace {

using Lines = std::vector<std::string>;
using Entries = std::vector<AttachEntry>;

// Two kanji in ISO-2022-JP as a base64 encoded word, and their Shift_JIS bytes.
const std::string kWord = "=?ISO-2022-JP?B?GyRCNEE7ehsoQg==?=";
const std::string kKanji = "\x8A\xBF\x8E\x9A";

LinesList MakeList(const Lines& lines) {
  LinesList list;
  for (const std::string& l : lines) list.PushBack(l);
  return list;
}

bool operator==(const ScanResult& a, const ScanResult& b) {
  return a.BodyText == b.BodyText && a.MailSubject == b.MailSubject && a.MailFrom == b.MailFrom &&
         a.MailTo == b.MailTo && a.MailDate == b.MailDate && a.Attachments == b.Attachments;
}

// Scanning the split `text` with the body left in the lines gives `copied` again: the same
// values and table, and the body pieces joined are the body, each piece but the last ending
// right after an LF (where the page may be marked in slices).
void ExpectSameBodyInLines(const std::string& text, const ScanResult& copied) {
  LinesList split = LinesList::Split(text);
  ScanResult inLines = ScanMessage(split, BodyPlace::kInLines);
  std::string joined;
  std::string_view last;
  for (const std::string_view piece : inLines.Body()) {
    if (piece.empty()) continue;
    EXPECT_TRUE(last.empty() || last.back() == '\n') << "a body piece ends inside a line";
    joined.append(piece);
    last = piece;
  }
  EXPECT_EQ(joined, copied.BodyText) << "the body left in the lines differs";
  EXPECT_EQ(joined.size(), inLines.BodySize());
  inLines.TakeBodyWhole();
  EXPECT_TRUE(inLines == copied) << "taken whole, the body left in the lines differs";
}

// Scans the lines twice: pushed one by one, and split from their CR LF text as the
// conversion builds the list (where each line's end stays in the storage behind it).
// Both must give the same result.
ScanResult Scan(const Lines& lines) {
  LinesList pushed = MakeList(lines);
  const ScanResult result = ScanMessage(pushed);
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  LinesList split = LinesList::Split(text);
  EXPECT_EQ(split.size(), lines.size());
  EXPECT_TRUE(ScanMessage(split) == result) << "the two storages differ";
  ExpectSameBodyInLines(text, result);
  return result;
}

// Appends the caller's closing empty line and the sentinel.
Lines Framed(Lines lines) {
  lines.push_back("");
  lines.push_back(".");
  return lines;
}

// ---------------------------------------------------------------------------------------
// QuotedValue and BoundaryValue.

TEST(QuotedValueTest, Table) {
  struct Case {
    const char* name;
    std::string text;
    std::string value;
  } cases[] = {
      {"no quote", "abc", ""},
      {"one quote", "a\"bc", ""},
      {"between the first two", "name=\"x.bin\"", "x.bin"},
      {"second value ignored", "a=\"1\"; b=\"2\"", "1"},
      {"empty quoted", "x=\"\"", ""},
      {"third quote ignored", "\"a\"b\"", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuotedValue(c.text), c.value) << c.name;
}

TEST(BoundaryValueTest, Table) {
  struct Case {
    const char* name;
    std::string text;
    std::string value;
  } cases[] = {
      {"quoted", "Content-Type: multipart/mixed; boundary=\"XYZ\"", "XYZ"},
      {"unquoted runs to the end", "Content-Type: multipart/mixed; boundary=XYZ; x=1", "XYZ; x=1"},
      {"key in any case", "Content-Type: multipart/mixed; BOUNDARY=abc", "abc"},
      {"first quoted value wins",
       "Content-Type: multipart/related; type=\"text/html\"; boundary=\"B\"", "text/html"},
      {"empty quoted falls back to the key", "x=\"\"; boundary=k", "k"},
      {"key at the very end", "multipart/mixed; boundary=", ""},
      {"none", "Content-Type: multipart/mixed;", ""},
      {"key after a NUL is not found", std::string("a\0 boundary=x", 13), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(BoundaryValue(c.text), c.value) << c.name;
}

// ---------------------------------------------------------------------------------------
// Edge cases of the whole scan.

TEST(ScanMessageTest, EmptyMessage) {
  const ScanResult r = Scan({"", "."});
  EXPECT_EQ(r.BodyText, "");
  EXPECT_EQ(r.MailSubject, "");
  EXPECT_EQ(r.MailFrom, "");
  EXPECT_EQ(r.MailTo, "");
  EXPECT_EQ(r.MailDate, "");
  EXPECT_TRUE(r.Attachments.empty());
}

TEST(ScanMessageTest, HeaderOnlyMessage) {
  // No empty line in the file: the caller's closing empty line ends the header block.
  const ScanResult r = Scan(Framed({"Subject: s", "plain words", "From: f"}));
  EXPECT_EQ(r.MailSubject, "splain words");
  EXPECT_EQ(r.MailFrom, "f");
  EXPECT_EQ(r.BodyText, "");
}

TEST(ScanMessageTest, TxtStyleInput) {
  // A leading empty line ends the header block at once: every later line is body text.
  const ScanResult r = Scan(Framed({"", "", "Subject: not a header", "", "line", "..two"}));
  EXPECT_EQ(r.MailSubject, "");
  EXPECT_EQ(r.BodyText, "Subject: not a header\r\n\r\nline\r\n.two\r\n\r\n");
  EXPECT_TRUE(r.Attachments.empty());
}

TEST(ScanMessageTest, TxtWithHtmlTypeDropsLinesUntilTheFrame) {
  // Content types in a text are still classified: lines after a text/html line's next
  // empty line belong to a part without entry, up to an empty line before a dash-framed
  // line; that line itself goes nowhere.
  const ScanResult r = Scan(Framed({"", "Content-Type: text/html; charset=x", "",
                                    "<p>dropped", "", "still dropped", "", "-- sig --",
                                    "after"}));
  EXPECT_EQ(r.BodyText, "Content-Type: text/html; charset=x\r\nafter\r\n\r\n");
  EXPECT_TRUE(r.Attachments.empty());
}

TEST(ScanMessageTest, DotLineEndsTheScan) {
  LinesList list = MakeList({"", "a", ".", "Subject: late", "", "."});
  const ScanResult r = ScanMessage(list);
  EXPECT_EQ(r.BodyText, "a\r\n");
  // Without any "." the scan ends after the last line.
  EXPECT_EQ(Scan({"", "a", "b"}).BodyText, "a\r\nb\r\n");
}

TEST(ScanMessageTest, EncodedWordInBodyLine) {
  const ScanResult r = Scan(Framed({"", "x " + kWord + " y", ".." + kWord}));
  EXPECT_EQ(r.BodyText, "x " + kKanji + " y\r\n." + kKanji + "\r\n\r\n");
}

TEST(ScanMessageTest, MarksFoundAtEveryPosition) {
  // ": " ends a continuation and "=?" starts an encoded word wherever they stand in a
  // line, at the very end included, on lines of every length around the 16-byte steps.
  for (std::size_t k = 0; k <= 40; ++k) {
    const std::string pad(k, 'x');
    const ScanResult r = Scan(Framed({"Subject: s", pad + ":", pad + ": ", "", pad + kWord}));
    EXPECT_EQ(r.MailSubject, "s" + pad + ":") << k;
    EXPECT_EQ(r.BodyText, pad + kKanji + "\r\n\r\n") << k;
  }
}

// ---------------------------------------------------------------------------------------
// Header values and their continuations.

TEST(ScanMessageTest, HeaderValues) {
  struct Case {
    const char* name;
    Lines header;
    std::string subject, from, to, date;
  } cases[] = {
      {"plain values", {"Subject: s", "From: f", "To: t", "Date: Tue, 2 Jan 2001 10:00:00 +0900"},
       "s", "f", "t", "Tue, 2 Jan 2001 10:00:00 +0900"},
      {"folded subject joined without a blank", {"Subject: Hello", " World"},
       "HelloWorld", "", "", ""},
      {"fold holding a colon-blank ends the subject", {"Subject: a", " Re: b", " c"},
       "a", "", "", ""},
      {"any line without colon-blank continues, trimmed", {"From: a", "b c", "\tdef\t "},
       "", "ab cdef", "", ""},
      {"folded date trimmed, not decoded", {"Date: Tue,", "   2 Jan " + kWord + "  "},
       "", "", "", "Tue,2 Jan " + kWord},
      {"encoded words decoded", {"Subject: " + kWord, " " + kWord, "To: x" + kWord},
       kKanji + kKanji, "", "x" + kKanji, ""},
      {"look-alike names leave the values alone",
       {"Reply-To: r", "In-Reply-To: i", "Delivered-To: d", "Resent-From: rf", "subject: low"},
       "", "", "", ""},
      {"a later line replaces", {"To: one", "To: two"}, "", "", "two", ""},
      {"name alone is shorter than the column", {"Subject: ", "To: "}, "", "", "", ""},
      {"a header line ends the continuation before it",
       {"Subject: s", "From: f", "x"}, "s", "fx", "", ""},
  };
  for (const Case& c : cases) {
    const ScanResult r = Scan(Framed(c.header));
    EXPECT_EQ(r.MailSubject, c.subject) << c.name;
    EXPECT_EQ(r.MailFrom, c.from) << c.name;
    EXPECT_EQ(r.MailTo, c.to) << c.name;
    EXPECT_EQ(r.MailDate, c.date) << c.name;
  }
}

TEST(ScanMessageTest, HeaderValuesOnlyInsideHeaderBlocks) {
  const ScanResult r = Scan(Framed({"Content-Type: multipart/mixed; boundary=\"B\"", "",
                                    "--B", "Subject: part subject", "Content-Type: text/plain;",
                                    "", "Subject: body line", "--B--"}));
  EXPECT_EQ(r.MailSubject, "part subject");
  EXPECT_EQ(r.BodyText, "Subject: body line\r\n");
}

TEST(ScanMessageTest, ContinuationsEndWithTheHeaderBlock) {
  // The empty line closes the block: the next header block (after a delimiter) does not
  // continue the Subject of the one before.
  const ScanResult r = Scan(Framed({"Content-Type: multipart/mixed; boundary=\"B\"",
                                    "Subject: s", "", "--B", "more", "", "text", "--B--"}));
  EXPECT_EQ(r.MailSubject, "s");
  EXPECT_EQ(r.BodyText, "text\r\n");
}

// ---------------------------------------------------------------------------------------
// Classification (step 8): one multipart part, with the part's header lines varied.
//
//   0 Content-Type: multipart/mixed; boundary="XX"
//   1
//   2 --XX
//   3.. the part's header lines
//     (empty), "QUJD", (empty), "--XX--", then the closing empty line and "."

struct PartCase {
  const char* name;
  Lines partHeader;
  Entries entries;
  std::string body;
};

Lines OnePartMessage(const Lines& partHeader) {
  Lines l = {"Content-Type: multipart/mixed; boundary=\"XX\"", "", "--XX"};
  l.insert(l.end(), partHeader.begin(), partHeader.end());
  for (const char* s : {"", "QUJD", "", "--XX--"}) l.push_back(s);
  return Framed(l);
}

void RunPartCases(const std::vector<PartCase>& cases) {
  for (const PartCase& c : cases) {
    const ScanResult r = Scan(OnePartMessage(c.partHeader));
    EXPECT_EQ(r.Attachments, c.entries) << c.name;
    EXPECT_EQ(r.BodyText, c.body) << c.name;
  }
}

TEST(ClassificationTest, EveryRow) {
  RunPartCases({
      // Row 1 is the frame's own multipart line; rows 2 to 12:
      {"2 text/plain: an unnamed base64 text part becomes body text",
       {"Content-Type: text/plain; charset=us-ascii", "Content-Transfer-Encoding: base64"},
       {}, "ABC\r\n"},
      {"3 text/html: a Binary.htm entry from the line before the empty line",
       {"Content-Type: text/html; charset=x", "X-Other: 1"}, {{"Binary.htm", 4, akAsIs}}, ""},
      {"4 quoted-printable: (HTML TEXT) at the encoding line",
       {"Content-Type: text/html; charset=x", "Content-Transfer-Encoding: quoted-printable"},
       {{"(HTML TEXT)", 4, akHtmlText}}, ""},
      {"5 base64",
       {"Content-Type: application/octet-stream; name=\"a.bin\"",
        "Content-Transfer-Encoding: base64"},
       {{"a.bin", 4, akBase64}}, ""},
      {"6 X-uuencode",
       {"Content-Type: application/octet-stream; name=\"u.bin\"",
        "Content-Transfer-Encoding: X-uuencode"},
       {{"u.bin", 4, akUUEncode}}, ""},
      {"7 BinHex: an entry, but the type line gives no name",
       {"Content-Type: application/mac-binhex40; name=\"h.hqx\""}, {{"Binary.htm", 3, akAsIs}},
       ""},
      {"8 application: a name but no entry; the data is text",
       {"Content-Type: application/pdf; name=\"p.pdf\""}, {}, "QUJD\r\n\r\n"},
      {"9 disposition",
       {"Content-Disposition: attachment; filename=\"d.doc\"",
        "Content-Transfer-Encoding: base64"},
       {{"d.doc", 4, akBase64}}, ""},
      {"10 description, taken whole",
       {"Content-Description: My File", "Content-Transfer-Encoding: base64"},
       {{"My File", 4, akBase64}}, ""},
      {"11 image",
       {"Content-Type: image/gif; name=\"g.gif\"", "Content-Transfer-Encoding: base64"},
       {{"g.gif", 4, akBase64}}, ""},
      {"12 other header: no name",
       {"X-Note: name=\"x.bin\"", "Content-Transfer-Encoding: base64"},
       {{"Binary.htm", 4, akBase64}}, ""},
  });
}

TEST(ClassificationTest, OrderCaseAndLookAlikes) {
  RunPartCases({
      {"content tests in any case",
       {"CONTENT-TYPE: IMAGE/GIF; name=\"g.gif\"", "content-transfer-encoding: BASE64"},
       {{"Binary.htm", 4, akBase64}}, ""},
      {"application in any case",
       {"content-type: APPLICATION/x; name=\"a\"", "Content-Transfer-Encoding: Base64"},
       {{"a", 4, akBase64}}, ""},
      {"description in any case at the start",
       {"CONTENT-DESCRIPTION: d", "Content-Transfer-Encoding: base64"}, {{"d", 4, akBase64}},
       ""},
      {"description not at the start is another header",
       {" Content-Description: d", "Content-Transfer-Encoding: base64"},
       {{"Binary.htm", 4, akBase64}}, ""},
      {"text/plain without the semicolon is another header",
       {"Content-Type: text/plain", "Content-Transfer-Encoding: base64"},
       {{"Binary.htm", 4, akBase64}}, ""},
      {"text/html without the semicolon is another header",
       {"Content-Type: text/html", "X-Other: 1"}, {}, "QUJD\r\n\r\n"},
      {"the earlier row wins on one line",
       {"Content-Type: text/html; Content-Transfer-Encoding: base64"},
       {{"Binary.htm", 3, akAsIs}}, ""},
      {"BinHex is never application",
       {"Content-Type: application/mac-binhex40",
        "Content-Disposition: attachment; filename=\"h.hqx\""},
       {{"h.hqx", 3, akAsIs}}, ""},
      {"a test needs the colon-blank",
       {"Content-Type:application/x; name=\"a\"", "Content-Transfer-Encoding: base64"},
       {{"Binary.htm", 4, akBase64}}, ""},
      {"a pattern that begins on a double-byte character's second byte is not found",
       {"X: \x83" "Content-Transfer-Encoding: base64"}, {}, "QUJD\r\n\r\n"},
  });
}

// ---------------------------------------------------------------------------------------
// Naming an entry.

TEST(NamingTest, Fallbacks) {
  RunPartCases({
      {"type before disposition",
       {"Content-Type: application/x; name=\"t\"", "Content-Disposition: a; filename=\"d\"",
        "Content-Transfer-Encoding: base64"},
       {{"t", 5, akBase64}}, ""},
      {"disposition when the type has no quoted value",
       {"Content-Type: application/x", "Content-Disposition: a; filename=\"d\"",
        "Content-Description: desc", "Content-Transfer-Encoding: base64"},
       {{"d", 6, akBase64}}, ""},
      {"text/plain name after a text/html type",
       {"Content-Type: text/plain; name=\"p.txt\"", "Content-Type: text/html; x=1",
        "Content-Transfer-Encoding: base64"},
       {{"p.txt", 5, akBase64}}, ""},
      {"description when nothing is quoted",
       {"Content-Type: application/x", "Content-Description: " + kWord + " doc",
        "Content-Transfer-Encoding: base64"},
       {{kKanji + " doc", 5, akBase64}}, ""},
      {"Binary.htm when nothing names it",
       {"Content-Type: application/x", "Content-Transfer-Encoding: base64"},
       {{"Binary.htm", 4, akBase64}}, ""},
      {"base64 text instead while text/plain is in force",
       {"Content-Type: image/gif", "Content-Type: text/plain; charset=x",
        "Content-Transfer-Encoding: base64"},
       {}, "ABC\r\n"},
      {"a name chosen before naming is kept",
       {"Content-Type: text/html; name=\"page.htm\"", "Content-Disposition: a; filename=\"f\"",
        "Content-Transfer-Encoding: quoted-printable"},
       {{"(HTML TEXT)", 5, akHtmlText}}, ""},
      {"two entries: the first stays without a name",
       {"Content-Type: application/x; name=\"n\"", "Content-Transfer-Encoding: base64",
        "Content-Transfer-Encoding: X-uuencode"},
       {{"", 4, akBase64}, {"n", 5, akUUEncode}}, ""},
  });
}

TEST(NamingTest, ValuesCarryOverToTheNextEntry) {
  // A 7bit text/plain part with a name is shown as text and makes no entry; its name goes
  // to the next part that has none of its own.
  const ScanResult r = Scan(Framed({
      "Content-Type: multipart/mixed; boundary=\"B\"", "",           // 0 1
      "--B", "Content-Type: text/plain; name=\"a.txt\"", "",         // 2 3 4
      "text", "",                                                    // 5 6
      "--B", "Content-Type: application/octet-stream",               // 7 8
      "Content-Transfer-Encoding: base64", "", "QUJD", "",          // 9 10 11 12
      "--B", "Content-Type: application/octet-stream",               // 13 14
      "Content-Transfer-Encoding: base64", "", "QUJD", "", "--B--"}));
  EXPECT_EQ(r.BodyText, "text\r\n\r\n");
  EXPECT_EQ(r.Attachments, (Entries{{"a.txt", 9, akBase64}, {"Binary.htm", 15, akBase64}}));
}

TEST(NamingTest, UnnamedImageAfterTextPartBecomesBodyText) {
  // text/plain stays in force across the delimiter: an image part with no name is read
  // as base64 text, added to the body at the empty line after its data.
  const ScanResult r = Scan(Framed({
      "Content-Type: multipart/mixed; boundary=\"B\"", "",
      "--B", "Content-Type: text/plain; charset=x", "", "text", "",
      "--B", "Content-Type: image/gif", "Content-Transfer-Encoding: base64", "", "QUJD",
      "REVG", "", "--B--"}));
  EXPECT_TRUE(r.Attachments.empty());
  EXPECT_EQ(r.BodyText, "text\r\n\r\nABCDEF\r\n");
}

TEST(NamingTest, EntryWithoutBodyLineKeepsEmptyName) {
  const ScanResult r = Scan(Framed({
      "Content-Type: multipart/mixed; boundary=\"B\"", "", "--B",
      "Content-Type: application/x; name=\"n\"", "Content-Transfer-Encoding: base64", "",
      "--B", "Content-Type: application/y; name=\"m\"", "Content-Transfer-Encoding: base64",
      "", "QUJD", "", "--B--"}));
  // The first entry is never named (a delimiter follows its header's empty line); the
  // second part's type line replaces the type text, so the second entry is named m.
  EXPECT_EQ(r.Attachments, (Entries{{"", 4, akBase64}, {"m", 8, akBase64}}));
}

TEST(NamingTest, RemovedEntryLeavesOthersAlone) {
  const ScanResult r = Scan(Framed({
      "Content-Type: multipart/mixed; boundary=\"B\"", "",                      // 0 1
      "--B", "Content-Type: application/x; name=\"one\"",                      // 2 3
      "Content-Transfer-Encoding: base64", "", "QUJD", "",                      // 4 5 6 7
      "--B", "Content-Type: text/plain; charset=x",                             // 8 9
      "Content-Transfer-Encoding: base64", "", "QUJD", "",                      // 10-13
      "--B", "Content-Type: image/png; name=\"two\"",                           // 14 15
      "Content-Transfer-Encoding: base64", "", "QUJD", "", "--B--"}));          // 16-20
  EXPECT_EQ(r.Attachments, (Entries{{"one", 4, akBase64}, {"two", 16, akBase64}}));
  EXPECT_EQ(r.BodyText, "ABC\r\n");
}

// ---------------------------------------------------------------------------------------
// Value collection (step 11): continuation columns.

TEST(ValueTableTest, ContinuationColumns) {
  RunPartCases({
      {"type: TAB dropped",
       {"Content-Type: application/x;", "\tname=\"x.bin\"", "Content-Transfer-Encoding: base64"},
       {{"x.bin", 5, akBase64}}, ""},
      {"description: blank dropped", {"Content-Description: part", " one", "Content-Transfer-Encoding: base64"},
       {{"partone", 5, akBase64}}, ""},
      {"description: TAB dropped", {"Content-Description: part", "\tone", "Content-Transfer-Encoding: base64"},
       {{"partone", 5, akBase64}}, ""},
      {"description: other first character kept", {"Content-Description: part", "Xone", "Content-Transfer-Encoding: base64"},
       {{"partXone", 5, akBase64}}, ""},
      {"description: a second line of the kind is joined whole",
       {"Content-Description: a", "Content-Description: b", "Content-Transfer-Encoding: base64"},
       {{"aContent-Description: b", 5, akBase64}}, ""},
      {"disposition: two lines give one value",
       {"Content-Disposition: attachment;", "Content-Disposition: inline; filename=\"q\"",
        "Content-Transfer-Encoding: base64"},
       {{"q", 5, akBase64}}, ""},
      {"disposition: continuation decoded",
       {"Content-Disposition: attachment;", " filename=\"" + kWord + "\"",
        "Content-Transfer-Encoding: base64"},
       {{kKanji, 5, akBase64}}, ""},
      {"image: a new line of another kind replaces the value",
       {"Content-Type: image/gif; name=\"g1\"", "X-Other: 1", "Content-Type: image/gif; x=1",
        "Content-Transfer-Encoding: base64"},
       {{"Binary.htm", 6, akBase64}}, ""},
      {"text/plain name: the line holding name= on",
       {"Content-Type: text/plain;", "\tcharset=x;", "\tname=\"p\"", "Content-Type: text/html; x",
        "Content-Transfer-Encoding: base64"},
       {{"p", 7, akBase64}}, ""},
      {"text/plain name continued",
       {"Content-Type: text/plain; name=", "\t\"cont\"", "Content-Type: text/html; x",
        "Content-Transfer-Encoding: base64"},
       {{"cont", 6, akBase64}}, ""},
  });
}

TEST(ValueTableTest, PlainNameIsAddedToNotReplaced) {
  // Two named text/plain parts: the second value is appended to the first, so the first
  // quoted value still names the next entry.
  const ScanResult r = Scan(Framed({
      "Content-Type: multipart/mixed; boundary=\"B\"", "",
      "--B", "Content-Type: text/plain; name=\"first\"", "", "t1", "",
      "--B", "Content-Type: text/plain; name=\"second\"", "", "t2", "",
      "--B", "Content-Type: application/x", "Content-Transfer-Encoding: base64", "", "QUJD",
      "", "--B--"}));
  EXPECT_EQ(r.Attachments, (Entries{{"first", 14, akBase64}}));
  EXPECT_EQ(r.BodyText, "t1\r\n\r\nt2\r\n\r\n");
}

// ---------------------------------------------------------------------------------------
// Multipart boundaries.

TEST(BoundaryTest, Forms) {
  struct Case {
    const char* name;
    Lines header;      // the message header's multipart lines
    std::string delim;  // the delimiter the parts use
  } cases[] = {
      {"quoted", {"Content-Type: multipart/mixed; boundary=\"XYZ\""}, "--XYZ"},
      {"unquoted", {"Content-Type: multipart/mixed; boundary=XYZ"}, "--XYZ"},
      {"quoted on a TAB continuation", {"Content-Type: multipart/mixed;", "\tboundary=\"XYZ\""},
       "--XYZ"},
      {"unquoted on a TAB continuation", {"Content-Type: multipart/mixed;", "\tboundary=XYZ"},
       "--XYZ"},
      {"continuation always from column 2",
       {"Content-Type: multipart/mixed; boundary=", "xXYZ"}, "--XYZ"},
      {"type in any case", {"content-type: MULTIPART/Mixed; BOUNDARY=\"XYZ\""}, "--XYZ"},
      {"a quoted type parameter wins",
       {"Content-Type: multipart/related; type=\"text/html\";", "\tboundary=\"XYZ\""},
       "--text/html"},
      {"the boundary of the latest multipart line",
       {"Content-Type: multipart/mixed; boundary=\"OLD\"", "X-Other: 1",
        "Content-Type: multipart/mixed; boundary=\"XYZ\""},
       "--XYZ"},
  };
  for (const Case& c : cases) {
    Lines l = c.header;
    for (const std::string& s :
         {std::string(""), c.delim, std::string("Content-Type: application/x; name=\"a\""),
          std::string("Content-Transfer-Encoding: base64"), std::string(""), std::string("QUJD"),
          std::string(""), c.delim + "--"}) {
      l.push_back(s);
    }
    const std::size_t encodingLine = c.header.size() + 3;
    const ScanResult r = Scan(Framed(l));
    EXPECT_EQ(r.Attachments, (Entries{{"a", encodingLine, akBase64}})) << c.name;
    EXPECT_EQ(r.BodyText, "") << c.name;
  }
}

TEST(BoundaryTest, BoundaryLineOpensAHeaderBlock) {
  // Lines after a closing delimiter up to the next empty line are a header block and go
  // nowhere; later lines are body text. A delimiter-holding line counts wherever it sits.
  const ScanResult r = Scan(Framed({"Content-Type: multipart/mixed; boundary=\"B\"", "",
                                    "--B", "", "one", "x --B y", "hidden", "", "two", "--B--",
                                    "epilogue header", "", "epilogue"}));
  EXPECT_EQ(r.BodyText, "one\r\ntwo\r\nepilogue\r\n\r\n");
}

TEST(BoundaryTest, MissingClosingDelimiter) {
  // The last part runs to the end; its entry is complete, and a base64 text part is
  // added at the caller's closing empty line.
  const ScanResult named = Scan(Framed({
      "Content-Type: multipart/mixed; boundary=\"B\"", "", "--B",
      "Content-Type: application/x; name=\"a\"", "Content-Transfer-Encoding: base64", "",
      "QUJD"}));
  EXPECT_EQ(named.Attachments, (Entries{{"a", 4, akBase64}}));
  const ScanResult text = Scan(Framed({
      "Content-Type: multipart/mixed; boundary=\"B\"", "", "--B",
      "Content-Type: text/plain;", "Content-Transfer-Encoding: base64", "", "QUJD", "REVG"}));
  EXPECT_TRUE(text.Attachments.empty());
  EXPECT_EQ(text.BodyText, "ABCDEF\r\n");
}

TEST(BoundaryTest, Base64TextBeforeADelimiterIsDropped) {
  const ScanResult r = Scan(Framed({
      "Content-Type: multipart/mixed; boundary=\"B\"", "", "--B",
      "Content-Type: text/plain;", "Content-Transfer-Encoding: base64", "", "QUJD", "--B",
      "", "after", "--B--"}));
  EXPECT_EQ(r.BodyText, "after\r\n");
}

TEST(BoundaryTest, NestedMultipart) {
  const ScanResult r = Scan(Framed({
      "Content-Type: multipart/mixed; boundary=\"OUT\"", "",                 // 0 1
      "--OUT", "Content-Type: multipart/alternative; boundary=\"IN\"", "",  // 2 3 4
      "--IN", "Content-Type: text/plain; charset=x", "", "plain", "",       // 5-9
      "--IN", "Content-Type: text/html; charset=x",                          // 10 11
      "Content-Transfer-Encoding: quoted-printable", "", "<p>x=3D</p>", "",  // 12-15
      "--IN--", "",                                                          // 16 17
      "--OUT", "Content-Type: application/x; name=\"a.bin\"",                // 18 19
      "Content-Transfer-Encoding: base64", "", "QUJD",                       // 20 21 22
      "--OUT--", "after close", "tail"}));                                   // 23 24 25
  // Only the inner boundary is followed: the outer delimiters and the later outer part's
  // header lines reach the body; its attachment is still entered. The outer closing
  // delimiter met inside that attachment's body is added, and the line after it dropped.
  EXPECT_EQ(r.Attachments,
            (Entries{{"(HTML TEXT)", 12, akHtmlText}, {"a.bin", 20, akBase64}}));
  EXPECT_EQ(r.BodyText,
            "plain\r\n\r\n"
            "--OUT\r\nContent-Type: application/x; name=\"a.bin\"\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "--OUT--\r\ntail\r\n\r\n");
}

// ---------------------------------------------------------------------------------------
// The preamble.

TEST(PreambleTest, EmptiedOnlyWhereBlanksAreSkipped) {
  LinesList list = MakeList(Framed({"Content-Type: multipart/mixed; boundary=\"B\"", "", "",
                                    "This is a multi-part message in MIME format.", "",
                                    "--B", "Content-Type: text/plain;", "", "body",
                                    "This is a multi-part message in MIME format.", "--B--"}));
  const ScanResult r = ScanMessage(list);
  EXPECT_EQ(list[3], "");
  EXPECT_EQ(list[9], "This is a multi-part message in MIME format.");
  EXPECT_EQ(r.BodyText, "body\r\nThis is a multi-part message in MIME format.\r\n");
}

TEST(PreambleTest, EmptiedLineKeepsSkipping) {
  // Emptied, the sentence counts as an empty line: blanks after it are still skipped.
  LinesList list = MakeList(
      Framed({"X: 1", "", "  This is a multi-part message in MIME format.  ", "", "", "text"}));
  const ScanResult r = ScanMessage(list);
  EXPECT_EQ(list[2], "");
  EXPECT_EQ(r.BodyText, "text\r\n\r\n");
}

// ---------------------------------------------------------------------------------------
// Phase dispatch (step 12).

TEST(DispatchTest, EveryRow) {
  struct Case {
    const char* name;
    Lines lines;  // framed with the closing empty line and "."
    std::string body;
  } cases[] = {
      {"part body: empty line before a dash-framed line ends the part",
       {"", "Content-Type: text/html;", "", "a", "", "-- x --", "b"},
       "Content-Type: text/html;\r\nb\r\n\r\n"},
      {"part body: empty line not before a frame changes nothing",
       {"", "Content-Type: text/html;", "", "a", "", "b", "", "--", "z"},
       "Content-Type: text/html;\r\nz\r\n\r\n"},
      {"part body: empty line before the final dot",
       {"", "Content-Type: text/html;", "", "a"}, "Content-Type: text/html;\r\n"},
      {"part body: a dash-framed line is added undecoded",
       {"", "Content-Type: text/html;", "", "a", "--" + kWord + "--", "gone", "kept"},
       "Content-Type: text/html;\r\n--" + kWord + "--\r\nkept\r\n\r\n"},
      {"part ended: empty lines pass, the first other line goes nowhere",
       {"", "Content-Type: text/html;", "", "a", "----", "", "", "gone", "kept"},
       "Content-Type: text/html;\r\n----\r\nkept\r\n\r\n"},
      {"encoded start: empty lines add CR LF, then quoted-printable text to the end",
       {"", "text", "Content-Transfer-Encoding: quoted-printable", "", "", "a=3Db", "", "c=",
        "d"},
       "text\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n\r\na=b\r\n\r\ncd\r\n\r\n"},
      {"encoded start and base64 text: decoded at the empty line, then text",
       {"", "x", "Content-Transfer-Encoding: base64", "", "QUJD", "REVG", "", "t"},
       "x\r\nContent-Transfer-Encoding: base64\r\n\r\nABCDEF\r\nt\r\n\r\n"},
      {"text: a leading dot is dropped, header blocks go nowhere",
       {"Subject: s", "", ".a", "..", "", ". b"}, "a\r\n.\r\n\r\n b\r\n\r\n"},
  };
  for (const Case& c : cases) {
    const ScanResult r = Scan(Framed(c.lines));
    EXPECT_EQ(r.BodyText, c.body) << c.name;
  }
}

TEST(DispatchTest, SinglePartQuotedPrintable) {
  // Every line from the first non-empty body line to the end, each with CR LF, decoded
  // and converted in one piece when "." is reached.
  const ScanResult r = Scan(Framed({"Subject: q", "Content-Transfer-Encoding: quoted-printable",
                                    "", "", "x=3Dy =", "au lait", "", "=1B$B4A;z=1B(B"}));
  EXPECT_EQ(r.BodyText, "x=y au lait\r\n\r\n" + kKanji + "\r\n\r\n");
  EXPECT_TRUE(r.Attachments.empty());
  // Without "." the collected text is not added.
  EXPECT_EQ(Scan({"Content-Transfer-Encoding: quoted-printable", "", "x"}).BodyText, "");
}

TEST(DispatchTest, SinglePartBase64) {
  // In the message header, base64 declares a part for the table, named from the headers.
  const ScanResult named = Scan(Framed({"Content-Type: application/x; name=\"doc.bin\"",
                                        "Content-Transfer-Encoding: base64", "", "QUJD"}));
  EXPECT_EQ(named.Attachments, (Entries{{"doc.bin", 1, akBase64}}));
  EXPECT_EQ(named.BodyText, "");
  // text/plain without a name: the decoded text becomes the body.
  const ScanResult text = Scan(Framed({"Content-Type: text/plain; charset=iso-2022-jp",
                                       "Content-Transfer-Encoding: base64", "",
                                       "GyRCNEE7ehsoQg==", "GyRCNEE7ehsoQg=="}));
  EXPECT_TRUE(text.Attachments.empty());
  // The two pieces are joined without a separator before decoding: the padding of the
  // first group counts, the second group follows it directly.
  EXPECT_EQ(text.BodyText, kKanji + kKanji + "\r\n");
}

TEST(DispatchTest, SinglePartHtml) {
  const ScanResult r = Scan(Framed({"Content-Type: text/html; charset=x", "", "<p>a</p>"}));
  EXPECT_EQ(r.BodyText, "");
  EXPECT_TRUE(r.Attachments.empty());
}

TEST(DispatchTest, EncodingBeforeTextPlainShowsEncodedLines) {
  // The entry made by the encoding line stays current without a name; text/plain sends
  // the phase back to text, so the base64 lines reach the body undecoded.
  const ScanResult r = Scan(Framed({
      "Content-Type: multipart/mixed; boundary=\"B\"", "", "--B",
      "Content-Transfer-Encoding: base64", "Content-Type: text/plain;", "", "QUJD", "--B--"}));
  EXPECT_EQ(r.Attachments, (Entries{{"", 3, akBase64}}));
  EXPECT_EQ(r.BodyText, "QUJD\r\n");
}

TEST(DispatchTest, MultipartWithTextAndBase64Part) {
  const ScanResult r = Scan(Framed({
      "From: a@example.com", "Content-Type: multipart/mixed; boundary=\"B\"", "",  // 0-2
      "--B", "Content-Type: text/plain; charset=x", "Content-Transfer-Encoding: 7bit", "",
      "line 1", "", "line 2", "",                                                  // 7-10
      "--B", "Content-Type: application/octet-stream; name=\"x.bin\"",            // 11 12
      "Content-Transfer-Encoding: base64", "", "QUJD", "", "--B--"}));            // 13-17
  EXPECT_EQ(r.BodyText, "line 1\r\n\r\nline 2\r\n\r\n");
  EXPECT_EQ(r.Attachments, (Entries{{"x.bin", 13, akBase64}}));
}

TEST(DispatchTest, QuotedPrintablePartsInMultipart) {
  const ScanResult r = Scan(Framed({
      "Content-Type: multipart/alternative; boundary=\"B\"", "",
      "--B", "Content-Type: text/plain; charset=x", "Content-Transfer-Encoding: quoted-printable",
      "", "plain=3D", "",
      "--B", "Content-Type: text/html; charset=x", "", "<p>7bit</p>", "", "--B--"}));
  EXPECT_EQ(r.Attachments,
            (Entries{{"(HTML TEXT)", 4, akHtmlText}, {"Binary.htm", 9, akAsIs}}));
  EXPECT_EQ(r.BodyText, "");
}

// A quoted-printable text is read where the lines list holds it while its lines follow one
// another with CR LF: a text split from any mix of line ends, with the closing lines
// pushed as the conversion pushes them, reads as the same lines pushed one by one.
TEST(DispatchTest, QuotedPrintableReadWhereItStands) {
  const std::string head = "Subject: q\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
  std::string manyLf;
  for (int i = 0; i < 20000; ++i) manyLf += "=41=42c=\nd\n";
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"crlf only", "a=3Db =\r\nsoft\r\n\r\n=82=A0=\r\nend\r\n"},
      {"lf only", "a=3Db =\nsoft\n\n=82=A0=\nend\n"},
      {"crlf, then lf", "a=3D=\r\nb\r\nc=\nd\ne\n"},
      {"crlf, lf, crlf again", "a=\r\nb\r\nc=\nd\r\ne=3D\r\nf\r\n"},
      {"lone cr and lf cr", "a=\rb\r\nc\n\rd=\r\ne"},
      {"equals sign before each line end", "a=\r\n=\r\n=4\r\n=\n=41"},
      {"no line end at the end", "a=\r\nb=41"},
      {"more lf lines after the crlf ones than are held apart", "x=\r\ny\r\n" + manyLf},
  };
  for (const Case& c : cases) {
    const std::string text = head + c.body;
    LinesList split = LinesList::Split(text);
    split.PushBack("");
    split.PushBack(".");
    Lines lines;
    for (std::size_t i = 0; i < split.size(); ++i) lines.emplace_back(split[i]);
    LinesList pushed = MakeList(lines);
    const ScanResult expected = ScanMessage(pushed);
    EXPECT_FALSE(expected.BodyText.empty()) << c.name;
    EXPECT_TRUE(ScanMessage(split) == expected) << c.name;
  }
}

// Bodies whose lines cannot all be read where they stand: lines changed on their way into
// the body, text that the scan makes, and more of it than is held apart after a run. Scan()
// compares the body left in the lines with the body copied.
TEST(BodyInLinesTest, RunsBrokenAndResumed) {
  const Lines head = {"Subject: s", ""};
  auto make = [&head](const Lines& body) {
    Lines all = head;
    all.insert(all.end(), body.begin(), body.end());
    return Framed(all);
  };
  Lines dots, words, quoted, parts;
  for (int i = 0; i < 50; ++i) {
    dots.push_back("plain " + std::to_string(i));
    dots.push_back(".dotted " + std::to_string(i));
    dots.push_back("");
  }
  words = {"a run", "of plain lines", ""};
  for (int i = 0; i < 8000; ++i) words.push_back("w " + kWord + " " + std::to_string(i));
  words.push_back("plain again");
  quoted = {"a run", "", "Content-Transfer-Encoding: quoted-printable", "", "=82=A0x=", "y", "z"};
  parts = {"Content-Type: multipart/mixed; boundary=\"b\"",
           "",
           "--b",
           "Content-Type: text/plain",
           "",
           "text one",
           "",
           "--b",
           "Content-Type: application/octet-stream; name=\"a.bin\"",
           "Content-Transfer-Encoding: base64",
           "",
           "QUJD",
           "",
           "--b",
           "Content-Type: text/plain",
           "",
           "text two",
           "--b--",
           "epilogue"};
  // More than twice the piece in which a large quoted-printable text is decoded.
  Lines longQuoted = {"Content-Transfer-Encoding: quoted-printable", ""};
  for (int i = 0; longQuoted.size() < 1500000; ++i) {
    longQuoted.push_back("=82=A0=82=A2abc x@example.jp =3D " + std::to_string(i) + "=");
    longQuoted.push_back("hard break");
  }
  const struct {
    const char* name;
    Lines lines;
  } cases[] = {
      {"dot lines", make(dots)},
      {"a quoted-printable text of many megabytes", make(longQuoted)},
      {"encoded words beyond the tail", make(words)},
      {"quoted-printable after a run", make(quoted)},
      {"text parts around an attachment", make(parts)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Scan(c.lines).BodyText.empty());
  }
}

}  // namespace
}  // namespace brevoly
