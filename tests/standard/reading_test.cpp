// SPDX-License-Identifier: MIT
// The standards reading of small messages: header, parameters, MIME structure, transfer
// decodings, what is shown and what is saved, and the names of saved files.
#include "standard/reading.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cctype>
#include <string>
#include <vector>

#include "standard/header.h"
#include "standard/page.h"
#include "standard/transfer_decoding.h"

namespace brevoly::standard {
namespace {

using Kind = PageItem::Kind;

// The shown text of a reading: every text segment joined, a saved file as "[name]".
std::string ShownText(const Reading& r) {
  std::string out;
  for (const PageItem& item : r.Items) {
    for (const Segment& s : item.Segments) {
      out += s.File >= 0 ? "[" + r.Files[static_cast<std::size_t>(s.File)].Name + "]" : s.Text;
    }
  }
  return out;
}

std::vector<std::string> FileNames(const Reading& r) {
  std::vector<std::string> names;
  for (const SavedFile& f : r.Files) names.push_back(f.Name);
  return names;
}

std::vector<Kind> Kinds(const Reading& r) {
  std::vector<Kind> kinds;
  for (const PageItem& item : r.Items) kinds.push_back(item.What);
  return kinds;
}

bool HasNoteWith(const Reading& r, std::string_view word) {
  for (const std::string& n : r.Notes) {
    if (n.find(word) != std::string::npos) return true;
  }
  return false;
}

// A multipart/mixed message (boundary "b") of the given parts, each "header\n\nbody".
std::string Mixed(const std::vector<std::string>& parts, std::string_view type = "mixed") {
  std::string m =
      "Subject: s\nContent-Type: multipart/" + std::string(type) + "; boundary=\"b\"\n\npreamble\n";
  for (const std::string& p : parts) m += "--b\n" + p + "\n";
  return m + "--b--\nepilogue\n";
}

TEST(HeaderTest, FieldsUnfoldedInAnyCaseAndEndAtTheFirstEmptyLine) {
  for (const char* eol : {"\n", "\r\n"}) {
    const std::string e = eol;
    const std::string message = "From mbox line without colon" + e + "SUBJECT: one" + e + "\ttwo" +
                                e + "not a field line" + e + "fRoM: a@b" + e + "To: x@y" + e + e +
                                "Cc: not header" + e;
    const Reading r = ReadStandard(message);
    EXPECT_EQ(r.Header.Subject, "one\ttwo") << "eol " << e.size();
    EXPECT_TRUE(r.Header.HasSubject);
    EXPECT_EQ(r.Header.From, "a@b");
    EXPECT_EQ(r.Header.To, "x@y");
    EXPECT_EQ(r.Header.Cc, "");
    EXPECT_EQ(ShownText(r), "Cc: not header" + e);
  }
}

TEST(HeaderTest, LinesEndedByCrAloneAreLines) {
  const Reading r = ReadStandard("Subject: old\rFrom: a@b\r\rline one\rline two\r");
  EXPECT_EQ(r.Header.Subject, "old");
  EXPECT_EQ(r.Header.From, "a@b");
  EXPECT_EQ(ShownText(r), "line one\nline two\n");
  EXPECT_FALSE(r.Notes.empty());
}

TEST(HeaderTest, TextWithoutAnyFieldIsBody) {
  for (const char* message : {"just one line\r\n", "two lines\nof text\n\nand more\n"}) {
    const Reading r = ReadStandard(message);
    EXPECT_FALSE(r.Header.HasSubject);
    EXPECT_EQ(ShownText(r), message);
  }
  const Reading empty = ReadStandard("\nbody\n");
  EXPECT_EQ(ShownText(empty), "body\n");
  EXPECT_TRUE(empty.Notes.empty());
}

TEST(HeaderTest, NoHeaderReadsTheWholeTextAsBody) {
  const Reading r = ReadStandard("Subject: x\n\nbody\n", {.NoHeader = true});
  EXPECT_FALSE(r.Header.HasSubject);
  EXPECT_EQ(ShownText(r), "Subject: x\n\nbody\n");
}

TEST(ParameterTest, Rfc2045AndRfc2231Forms) {
  struct Case {
    const char* value;
    const char* param;
    const char* bytes;
    const char* charset;
  } cases[] = {
      {"text/plain; charset=us-ascii", "charset", "us-ascii", ""},
      {"TEXT/Plain (a comment) ; (c) CharSet = \"x\\\"y\\\\z\" (c2)", "charset", "x\"y\\z", ""},
      {"text/plain; name=\"a;b.txt\"; x=1", "name", "a;b.txt", ""},
      {"text/plain; name=two words.txt", "name", "two words.txt", ""},
      {"text/plain; name=\"unclosed", "name", "unclosed", ""},
      {"a/b; name=\"\x83\\.txt\"; x=y", "name", "\x83\\.txt", ""},  // Shift_JIS 0x83 0x5C
      {"a/b; name=\"\x1B$B%\"\\\x1B(B\\\".txt\"", "name", "\x1B$B%\"\\\x1B(B\".txt", ""},
      {"a/b; title*0=\"one \"; title*1=two; title*2=\" three\"", "title", "one two three", ""},
      {"a/b; title*1=\"B\"; title*0=\"A\"", "title", "AB", ""},
      {"a/b; name*=utf-8'ja'%E3%81%82.txt", "name", "\xE3\x81\x82.txt", "utf-8"},
      {"a/b; name*0*=utf-8''%E3%81; name*1*=%82; name*2=%41", "name", "\xE3\x81\x82%41", "utf-8"},
      {"a/b; name=plain; name*=utf-8''ext", "name", "ext", "utf-8"},
      {"a/b; name*=''%zz%4", "name", "%zz%4", ""},
  };
  for (const Case& c : cases) {
    const StructuredValue v = ParseStructuredValue(c.value);
    const ParamValue* p = v.Param(c.param);
    ASSERT_NE(p, nullptr) << c.value;
    EXPECT_EQ(p->Bytes, c.bytes) << c.value;
    EXPECT_EQ(p->Charset, c.charset) << c.value;
  }
  EXPECT_EQ(ParseStructuredValue("TEXT/Plain (a comment) ; x=1").Value, "text/plain");
  EXPECT_EQ(ParseStructuredValue(" attachment;filename=a").Value, "attachment");
  EXPECT_EQ(LowerTokenOf(" Base64 (sent by x)"), "base64");
}

TEST(StructureTest, DelimitersPreambleAndEpilogue) {
  const std::string message = Mixed({"Content-Type: text/plain\n\nfirst", "\nsecond\n"});
  const Reading r = ReadStandard(message);
  EXPECT_EQ(ShownText(r), "firstsecond\n");
  EXPECT_TRUE(r.Files.empty());
  EXPECT_TRUE(r.Notes.empty());
}

TEST(StructureTest, DelimiterMustMatchTheWholeBoundary) {
  // "--bb" is not a delimiter of boundary "b"; trailing blanks after a delimiter are.
  const std::string message =
      "Content-Type: multipart/mixed; boundary=b\n\n--b \nContent-Type: text/plain\n\n"
      "x\n--bb\ny\n--b-- \t\n";
  EXPECT_EQ(ShownText(ReadStandard(message)), "x\n--bb\ny");
}

TEST(StructureTest, OuterDelimiterClosesInnerParts) {
  const std::string message =
      "Content-Type: multipart/mixed; boundary=outer\n\n"
      "--outer\nContent-Type: multipart/mixed; boundary=inner\n\n"
      "--inner\n\ninner text\n"
      "--outer\nContent-Type: text/plain\n\nouter text\n--outer--\n";
  const Reading r = ReadStandard(message);
  EXPECT_EQ(ShownText(r), "inner textouter text");
  EXPECT_TRUE(HasNoteWith(r, "close delimiter"));
}

TEST(StructureTest, MissingCloseDelimiterKeepsTheLastPart) {
  const Reading r = ReadStandard(
      "Content-Type: multipart/mixed; boundary=b\n\n--b\n\ntext\n--b\n"
      "Content-Type: image/gif; name=a.gif\nContent-Transfer-Encoding: base64\n\nR0lG\n");
  EXPECT_EQ(ShownText(r), "text");
  ASSERT_EQ(r.Files.size(), 1u);
  EXPECT_EQ(r.Files[0].Content(), "GIF");
  EXPECT_TRUE(HasNoteWith(r, "close delimiter"));
}

TEST(StructureTest, BoundaryNeverFoundShowsTheBodyWithANote) {
  const Reading r = ReadStandard("Content-Type: multipart/mixed; boundary=b\n\nonly text\n");
  EXPECT_EQ(ShownText(r), "only text\n");
  EXPECT_FALSE(r.Notes.empty());
}

TEST(StructureTest, PartWithoutHeaderIsTextAndMultipartWithoutBoundaryIsText) {
  EXPECT_EQ(ShownText(ReadStandard(Mixed({"no header here\nsecond line"}))),
            "no header here\nsecond line");
  const Reading r = ReadStandard("Content-Type: multipart/mixed\n\n--x\nbody\n");
  EXPECT_EQ(ShownText(r), "--x\nbody\n");
  EXPECT_FALSE(r.Notes.empty());
}

TEST(StructureTest, NestingDeeperThanTheLimitIsSavedRaw) {
  std::string message;
  const int levels = 150;
  for (int k = 0; k < levels; ++k) {
    message += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(k) + "\"\n\n--b" +
               std::to_string(k) + "\n";
  }
  message += "Content-Type: text/plain\n\ndeep text\n";
  for (int k = levels - 1; k >= 0; --k) message += "--b" + std::to_string(k) + "--\n";
  const Reading r = ReadStandard(message);
  ASSERT_EQ(r.Files.size(), 1u);
  EXPECT_NE(r.Files[0].Content().find("deep text"), std::string::npos);
  EXPECT_NE(r.Files[0].Content().find("boundary=\"b101\""), std::string::npos);
  EXPECT_TRUE(HasNoteWith(r, "raw"));
}

TEST(ShownTest, AlternativeShowsThePlainPartAndSavesTheHtml) {
  const Reading r = ReadStandard(
      Mixed({"Content-Type: text/html\n\n<p>rich</p>", "Content-Type: text/plain\n\nplain"},
            "alternative"));
  EXPECT_EQ(Kinds(r), std::vector<Kind>{Kind::kText});
  EXPECT_EQ(ShownText(r), "plain");
  ASSERT_EQ(r.Files.size(), 1u);
  EXPECT_TRUE(r.Files[0].Download);
  EXPECT_NE(r.Files[0].Content().find("<p>rich</p>"), std::string::npos);
}

TEST(ShownTest, HtmlOnlyBodyIsAFrameWithSafetyFirstAndCidsRewritten) {
  const std::string html =
      "<?xml version=\"1.0\" encoding=\"EUC-JP\"?><html><head>"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=shift_jis\">"
      "</head><body><img src=\"cid:img1@x\"><img src='CID:other'></body></html>";
  const Reading r = ReadStandard(
      Mixed({"Content-Type: text/html; charset=utf-8\n\n" + html,
             "Content-Type: image/png; name=\"my pic#1.png\"\nContent-ID: <img1@x>\n\nPNG"},
            "related"));
  ASSERT_EQ(Kinds(r), std::vector<Kind>{Kind::kFrame});
  const SavedFile& page = r.Files[static_cast<std::size_t>(r.Items[0].File)];
  EXPECT_TRUE(page.Content().starts_with("<meta http-equiv=\"Content-Security-Policy\""));
  EXPECT_NE(page.Content().find("default-src 'none'"), std::string::npos);
  const std::size_t csp = page.Content().find('>');
  EXPECT_EQ(page.Content().find("<meta charset=\"utf-8\">"), csp + 2);
  EXPECT_EQ(page.Content().find("shift_jis"), std::string::npos);
  EXPECT_NE(page.Content().find("<?xml version=\"1.0\" encoding=\"utf-8\"?>"), std::string::npos);
  EXPECT_NE(page.Content().find("charset=utf-8\">"), std::string::npos);
  EXPECT_NE(page.Content().find("src=\"my%20pic%EF%BC%831.png\""), std::string::npos) << page.Content();
  EXPECT_NE(page.Content().find("CID:other"), std::string::npos);
  EXPECT_TRUE(page.Download);
  ASSERT_EQ(r.Files.size(), 2u);
  EXPECT_EQ(r.Files[1].Content(), "PNG");
  EXPECT_TRUE(r.Files[1].Image);
}

// A refresh (a navigation no content policy stops) or any other http-equiv of the sender's
// has no effect in the saved HTML; the only one left is the saved file's own policy.
TEST(ShownTest, SendersMetaTagsAreInert) {
  const Reading r = ReadStandard(
      "Content-Type: text/html\n\n<html><head>"
      "<META HTTP-EQUIV=\"refresh\" content=\"0; url=http://example.com/\">"
      "<meta http-equiv='Set-Cookie' content='a=b'></head><body>hi</body></html>");
  ASSERT_EQ(Kinds(r), std::vector<Kind>{Kind::kFrame});
  const std::string html(r.Files[static_cast<std::size_t>(r.Items[0].File)].Content());
  EXPECT_NE(html.find("<META data-HTTP-EQUIV=\"refresh\""), std::string::npos) << html;
  EXPECT_NE(html.find("<meta data-http-equiv='Set-Cookie'"), std::string::npos) << html;
  std::string lower = html;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t live = 0;  // not renamed
  for (std::size_t at = lower.find("http-equiv"); at != std::string::npos;
       at = lower.find("http-equiv", at + 1)) {
    if (at < 5 || lower.compare(at - 5, 5, "data-") != 0) ++live;
  }
  EXPECT_EQ(live, 1u);  // the policy's own
  EXPECT_NE(html.find("form-action 'none'"), std::string::npos);
}

// The HTML's own charset tags are rewritten wherever they stand (the text between them is
// the same); a tag already right stays as it is.
TEST(ShownTest, HtmlCharsetTagsRewrittenWhereverTheyStand) {
  const std::string longText(70000, 'x');
  const struct {
    const char* name;
    std::string html;
    std::string expected;
  } cases[] = {
      {"no tag", "<p>" + longText + "</p>", "<p>" + longText + "</p>"},
      {"a tag already right", "<meta charset=\"utf-8\">" + longText,
       "<meta charset=\"utf-8\">" + longText},
      {"a tag first", "<meta charset=euc-jp>" + longText, "<meta charset=utf-8>" + longText},
      {"a tag last", longText + "<META charset=\"x-sjis\">",
       longText + "<META charset=\"utf-8\">"},
      {"tags first and last", "<?xml encoding='shift_jis'?><p>" + longText +
                                  "<meta http-equiv=refresh content=0>",
       "<?xml encoding='utf-8'?><p>" + longText + "<meta data-http-equiv=refresh content=0>"},
      {"a longer tag amid the text", longText + "<meta charset=ks><p>" + longText,
       longText + "<meta charset=utf-8><p>" + longText},
      {"an unclosed tag at the end", "<p>a<meta http-equiv=x", "<p>a<meta data-http-equiv=x"},
  };
  for (const auto& c : cases) {
    const Reading r = ReadStandardKeeping("Content-Type: text/html; charset=us-ascii\n\n" + c.html);
    ASSERT_EQ(Kinds(r), std::vector<Kind>{Kind::kFrame}) << c.name;
    const std::string page(r.Files[static_cast<std::size_t>(r.Items[0].File)].Content());
    const std::size_t prefix = page.find("<meta charset=\"utf-8\">\n");
    ASSERT_NE(prefix, std::string::npos) << c.name;
    EXPECT_EQ(page.substr(prefix + 23), c.expected) << c.name;
  }
}

TEST(ShownTest, RelatedStartParameterChoosesTheBody) {
  const std::string message =
      "Content-Type: multipart/related; boundary=b; start=\"<main>\"\n\n"
      "--b\nContent-Type: text/plain\nContent-ID: <side>\n\nside\n"
      "--b\nContent-Type: text/plain\nContent-ID: <main>\n\nmain\n--b--\n";
  const Reading r = ReadStandard(message);
  EXPECT_EQ(ShownText(r), "main");
  ASSERT_EQ(r.Files.size(), 1u);
  EXPECT_EQ(r.Files[0].Content(), "side");
}

TEST(ShownTest, FurtherInlineTextsFollowAndNamedTextsAreSaved) {
  const Reading r = ReadStandard(Mixed({"\nbody", "Content-Type: text/enriched\n\nmore",
                                        "Content-Type: text/plain; name=n.txt\n\nfile",
                                        "Content-Disposition: attachment\n\nattached",
                                        "Content-Type: text/html\n\n<b>late</b>"}));
  EXPECT_EQ(ShownText(r), "bodymore");
  EXPECT_EQ(FileNames(r), (std::vector<std::string>{"n.txt", "part4.txt", "part5.html"}));
}

TEST(ShownTest, NestedMessageShowsItsHeaderAndBodyAndSavesItsAttachments) {
  const std::string inner =
      "Subject: inner\nFrom: c@d\nContent-Type: multipart/mixed; boundary=ib\n\n"
      "--ib\n\ninner body\n--ib\nContent-Type: image/gif\nContent-Transfer-Encoding: base64\n\n"
      "R0lG\n--ib--\n";
  const Reading r =
      ReadStandard(Mixed({"\nouter body", "Content-Type: message/rfc822; name=fwd.eml\n\n" + inner,
                          "Content-Type: message/rfc822\nContent-Transfer-Encoding: base64\n\n"
                          "U3ViamVjdDogZW5jb2RlZAoKZW5jb2RlZCBib2R5Cg=="}));
  EXPECT_EQ(Kinds(r),
            (std::vector<Kind>{Kind::kText, Kind::kNestedBegin, Kind::kText, Kind::kNestedEnd,
                               Kind::kNestedBegin, Kind::kText, Kind::kNestedEnd}));
  EXPECT_EQ(r.Items[1].Header.Subject, "inner");
  EXPECT_EQ(r.Items[1].Header.From, "c@d");
  EXPECT_EQ(r.Items[4].Header.Subject, "encoded");
  EXPECT_EQ(ShownText(r), "outer bodyinner bodyencoded body\n");
  EXPECT_EQ(FileNames(r), std::vector<std::string>{"part3.gif"});
  EXPECT_EQ(r.Files[0].Content(), "GIF");
}

TEST(ShownTest, EncodedMessagesNestedInEachOtherAreReadWithinABudget) {
  // Each level: a message holding the next as a quoted-printable message/rfc822 part, so that
  // every level decodes to about the size of the whole (3 MB): the levels are read while
  // their decoded copies fit the message's size and 8 MB, the rest saved as one message.
  std::string message = "Subject: level 0\n\n";
  for (int k = 0; k < 3 * 16384; ++k) message += std::string(63, 'x') + "\n";
  for (int level = 1; level <= 6; ++level) {  // no "=" anywhere: the text is its own encoding
    message = "Subject: level " + std::to_string(level) +
              "\nContent-Type: message/rfc822\nContent-Transfer-Encoding: quoted-printable\n\n" +
              message;
  }
  const Reading r = ReadStandard(message);
  std::vector<std::string> subjects;
  for (const PageItem& item : r.Items) {
    if (item.What == Kind::kNestedBegin) subjects.push_back(item.Header.Subject);
  }
  EXPECT_EQ(subjects, (std::vector<std::string>{"level 5", "level 4", "level 3"}));
  ASSERT_EQ(r.Files.size(), 1u);
  EXPECT_TRUE(r.Files[0].Name.ends_with(".eml"));
  EXPECT_TRUE(r.Files[0].Content().starts_with("Subject: level 2\n"));
  EXPECT_TRUE(HasNoteWith(r, "too many levels"));
}

TEST(ShownTest, DigestPartsDefaultToMessages) {
  const Reading r = ReadStandard(Mixed({"\nSubject: one\n\nfirst"}, "digest"));
  EXPECT_EQ(Kinds(r), (std::vector<Kind>{Kind::kNestedBegin, Kind::kText, Kind::kNestedEnd}));
  EXPECT_EQ(r.Items[0].Header.Subject, "one");
}

TEST(EncodingTest, TransferEncodingsOfParts) {
  using namespace std::string_literals;  // "\0" inside a case
  struct Case {
    std::string encoding;
    std::string body;
    std::string bytes;
  } cases[] = {
      {"base64", "R0l\nG OD\r\nlh", "GIF89a"},
      {"base64", "QQ==QkM=", "ABC"},  // concatenated pieces
      {"quoted-printable", "a=3D=3db=\nc =20  \nd=4", "a==bc  \nd=4"},
      {"quoted-printable", "x=\r\ny\r\n", "xy\r\n"},
      {"8bit", "\xFF\0raw"s, "\xFF\0raw"s},
      {"x-uuencode", "begin 644 x.bin\n#04)#\n`\nend\n", "ABC"},
      {"x-gzip64", "kept as it is", "kept as it is"},
  };
  for (const Case& c : cases) {
    const Reading r = ReadStandard(Mixed(
        {"Content-Type: application/octet-stream\nContent-Transfer-Encoding: " + c.encoding +
         "\n\n" + c.body}));
    ASSERT_EQ(r.Files.size(), 1u) << c.encoding;
    EXPECT_EQ(r.Files[0].Content(), c.bytes) << c.encoding << " " << c.body;
    EXPECT_EQ(HasNoteWith(r, "unknown transfer encoding"), c.encoding == "x-gzip64");
  }
}

TEST(EncodingTest, UuencodedPartWithoutNameIsNamedByItsBeginLine) {
  const std::string uu =
      "Content-Transfer-Encoding: x-uuencode\n\nbegin 644 from-begin.bin\n#04)#\nend";
  const Reading r =
      ReadStandard(Mixed({"\nbody", "Content-Type: application/octet-stream\n" + uu,
                          "Content-Type: application/octet-stream; name=p.bin\n" + uu}));
  EXPECT_EQ(FileNames(r), (std::vector<std::string>{"from-begin.bin", "p.bin"}));
  EXPECT_EQ(r.Files[0].Content(), "ABC");
  EXPECT_EQ(r.Files[1].Content(), "ABC");
}

TEST(EncodingTest, UuencodeInTextIsSavedAndLinked) {
  const Reading r = ReadStandard(
      "Subject: s\n\nbefore\nbegin 644 dir/a b.txt\n#04)#\n`\nend\nafter\n"
      "begin 666 noend.bin\n#04)#\nnot uu text\nbegin is just a word\n");
  EXPECT_EQ(ShownText(r),
            "before\n[dir\xEF\xBC\x8F"
            "a b.txt]after\n[noend.bin]not uu text\n"
            "begin is just a word\n");
  ASSERT_EQ(r.Files.size(), 2u);
  EXPECT_EQ(r.Files[0].Content(), "ABC");
  EXPECT_EQ(r.Files[1].Content(), "ABC");
}

// yEnc of `bytes`: each byte plus 42, critical bytes escaped.
std::string YencEncode(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(static_cast<unsigned char>(ch) + 42);
    if (c == 0 || c == '\n' || c == '\r' || c == '=') {
      out += '=';
      out += static_cast<char>(c + 64);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

TEST(EncodingTest, YencInTextChecksItsCrc) {
  const std::string data("hello\0\n=\xD6 yEnc", 14);
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", Crc32(data));
  for (const bool right : {true, false}) {
    const std::string message =
        "Subject: s\n\ntext\n=ybegin line=128 size=14 name=y file.bin\n" + YencEncode(data) +
        "\n=yend size=14 crc32=" + (right ? std::string(crc) : "deadbeef") + "\nmore\n";
    const Reading r = ReadStandard(message);
    EXPECT_EQ(ShownText(r), "text\n[y file.bin]more\n");
    ASSERT_EQ(r.Files.size(), 1u);
    EXPECT_EQ(r.Files[0].Content(), data);
    EXPECT_EQ(HasNoteWith(r, "CRC32"), !right);
  }
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
}

// BinHex 4.0 of a file: header, data fork, empty resource fork (CRCs zero), run-length
// coded where `runs` says, in the six-bit alphabet.
std::string BinHexEncode(std::string_view name, std::string_view data) {
  std::string raw;
  raw += static_cast<char>(name.size());
  raw += name;
  raw += std::string("\0TEXTttxt\0\0", 11);
  for (const std::size_t len : {data.size(), std::size_t{0}}) {
    for (int s = 24; s >= 0; s -= 8) raw += static_cast<char>((len >> s) & 0xFF);
  }
  raw += std::string(2, '\0');
  raw += data;
  raw += std::string(4, '\0');
  std::string packed;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    std::size_t run = 1;
    while (i + run < raw.size() && raw[i + run] == raw[i] && run < 200) ++run;
    packed += raw[i];
    if (raw[i] == '\x90') {
      packed += '\0';
    } else if (run >= 4) {
      packed += '\x90';
      packed += static_cast<char>(run);
      i += run - 1;
    }
  }
  static const char kAlphabet[] =
      "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
  std::string out = "(This file must be converted with BinHex 4.0)\n:";
  unsigned acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < packed.size(); ++i) {
    acc = acc << 8 | static_cast<unsigned char>(packed[i]);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(acc >> bits) & 0x3F];
      if (out.size() % 64 == 0) out += '\n';
    }
  }
  if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 0x3F];
  return out + ":\n";
}

TEST(EncodingTest, BinHexSavesTheDataForkUnderItsOwnName) {
  const std::string data = "data \x90 fork" + std::string(50, 'z') + "end";
  const Reading r = ReadStandard(
      Mixed({"\nbody", "Content-Type: application/mac-binhex40; name=\"wrapper.hqx\"\n\n" +
                           BinHexEncode("Mac:File.txt", data)}));
  ASSERT_EQ(r.Files.size(), 1u);
  EXPECT_EQ(r.Files[0].Name,
            "Mac\xEF\xBC\x9A"
            "File.txt");
  EXPECT_EQ(r.Files[0].Content(), data);
}

TEST(NameTest, PrecedenceOfNameParameters) {
  struct Case {
    const char* fields;
    const char* name;
  } cases[] = {
      {"Content-Type: a/b; name=n; name*=utf-8''nx\n"
       "Content-Disposition: attachment; filename=f; filename*=utf-8''fx",
       "fx"},
      {"Content-Type: a/b; name=n; name*=utf-8''nx\nContent-Disposition: inline; filename=f", "f"},
      {"Content-Type: a/b; name=n; name*=utf-8''nx", "nx"},
      {"Content-Type: a/b; name=n", "n"},
      {"Content-Type: a/b; name=\"\"\nContent-Disposition: attachment; filename=\"\"", "part1.b"},
  };
  for (const Case& c : cases) {
    const Reading r = ReadStandard(Mixed({std::string(c.fields) + "\n\nx"}));
    ASSERT_EQ(r.Files.size(), 1u) << c.fields;
    EXPECT_EQ(r.Files[0].Name, c.name) << c.fields;
  }
}

// Every byte as %XX, as an RFC 2231 value may carry it.
std::string PercentEncoded(std::string_view bytes) {
  std::string out;
  char hex[4];
  for (char c : bytes) {
    std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
    out += hex;
  }
  return out;
}

TEST(NameTest, NamesAreSafeOnDiskAndUnique) {
  const std::string longStem(250, 'a');
  struct Case {
    std::string given;
    std::string saved;
  } cases[] = {
      {"../../etc/passwd",
       "\xEF\xBC\x8E.\xEF\xBC\x8F..\xEF\xBC\x8F"
       "etc\xEF\xBC\x8Fpasswd"},
      {"a\\b:c*d?e\"f<g>h|i,j#k%l;m\tn",
       "a\xEF\xBC\xBC"
       "b\xEF\xBC\x9A"
       "c\xEF\xBC\x8A"
       "d\xEF\xBC\x9F"
       "e\xEF\xBC\x82"
       "f\xEF\xBC\x9Cg\xEF\xBC\x9Eh\xEF\xBD\x9Ci\xEF\xBC\x8C"
       "j\xEF\xBC\x83k\xEF\xBC\x85l\xEF\xBC\x9Bm\xE3\x80\x80n"},
      {".hidden", "\xEF\xBC\x8Ehidden"},
      {"ctl\x01\x7F.txt", "ctl__.txt"},
      {longStem + ".jpeg", std::string(195, 'a') + ".jpeg"},
      {"..", "\xEF\xBC\x8E."},
  };
  for (const Case& c : cases) {
    const Reading r = ReadStandard(
        Mixed({"Content-Type: a/b; name*=utf-8''" + PercentEncoded(c.given) + "\n\nx"}));
    ASSERT_EQ(r.Files.size(), 1u) << c.given;
    EXPECT_EQ(r.Files[0].Name, c.saved) << c.given;
  }
  const std::string same = "Content-Type: a/b; name=Same.txt\n\nx";
  const Reading r = ReadStandard(Mixed({same, same, "Content-Type: a/b; name=same.TXT\n\nx",
                                        "Content-Type: a/b; name=\"Same (2).txt\"\n\nx"}));
  EXPECT_EQ(FileNames(r), (std::vector<std::string>{"Same.txt", "Same (2).txt", "same (3).TXT",
                                                    "Same (2) (2).txt"}));
  const std::string longName = "Content-Type: a/b; name=" + std::string(196, 'n') + ".txt\n\nx";
  const Reading numbered = ReadStandard(Mixed({longName, longName}));
  ASSERT_EQ(numbered.Files.size(), 2u);
  EXPECT_EQ(numbered.Files[1].Name, std::string(192, 'n') + " (2).txt");
}

TEST(NameTest, UnnamedPartsAreNamedFromPositionAndTypeAndNeverRunAsPages) {
  struct Case {
    const char* type;
    const char* name;
    bool download;
    bool image;
  } cases[] = {
      {"image/gif", "part2.gif", false, true},
      {"image/jpeg", "part2.jpg", false, true},
      {"application/pdf", "part2.pdf", false, false},
      {"image/svg+xml", "part2.bin", true, false},
      {"text/xml", "part2.txt", true, false},
      {"application/xhtml+xml", "part2.bin", true, false},
      {"application/x-html", "part2.bin", false, false},
      {"application/octet-stream", "part2.bin", false, false},
      {"video/x-Weird+Type", "part2.bin", false, false},
  };
  for (const Case& c : cases) {
    const Reading r =
        ReadStandard(Mixed({"\nbody", std::string("Content-Type: ") + c.type + "\n\nx"}));
    ASSERT_EQ(r.Files.size(), 1u) << c.type;
    EXPECT_EQ(r.Files[0].Name, c.name) << c.type;
    EXPECT_EQ(r.Files[0].Download, c.download) << c.type;
    EXPECT_EQ(r.Files[0].Image, c.image) << c.type;
  }
  // A named part keeps its name; a page ending still asks for a download.
  const Reading named = ReadStandard(Mixed({"Content-Type: a/b; name=x.svg\n\nx"}));
  EXPECT_EQ(named.Files[0].Name, "x.svg");
  EXPECT_TRUE(named.Files[0].Download);
}

TEST(TotalityTest, MalformedMessagesGiveAReading) {
  const std::string cases[] = {
      "",
      "\n",
      "Subject",
      "Content-Type: multipart/mixed; boundary=\"\"\n\n--\n--\n",
      "Content-Type: multipart/mixed; boundary=b\n\n--b\n--b\n--b--",
      "Content-Type: message/rfc822\n\n",
      "Content-Type: message/rfc822\nContent-Transfer-Encoding: base64\n\n!!!",
      "Content-Type: application/mac-binhex40\n\n:!!!!:",
      "Content-Type: application/mac-binhex40\n\n(This file must be converted with BinHex",
      "Subject: s\n\n=ybegin name=\n=yend crc32=zz\nbegin 644 \n",
      "Content-Type: text/plain; name*0*=x'; name*999999999=y\n\n",
      "Content-Type: text/plain; name*0=x; name*99999999999999999999=y; name*~~~~~~~~~~~~=z\n\n",
      "Content-Type: (((\n\n",
  };
  for (const std::string& message : cases) {
    const Reading r = ReadStandard(message);
    for (const SavedFile& f : r.Files) EXPECT_FALSE(f.Name.empty()) << message;
  }
}

// A reading that keeps its message decodes parts over their own bytes and converts texts
// only as the page is written: the page, the notes and the saved files are those of the
// reading of a view, whatever the encodings, charsets and notes of the message.
TEST(KeepingTest, SamePageAndFilesAsTheReadingOfAView) {
  const std::string uuLong = "begin 644 long.bin\nM\nM\n`\nend\n";  // lines claim more than they hold
  const std::string cases[] = {
      Mixed({"Content-Type: text/plain; charset=shift_jis\nContent-Transfer-Encoding: "
             "quoted-printable\n\n=82=A0 a@b.jp =\nhttp://x.jp/=82 \n=ZZ end",
             "Content-Type: image/png; name=a.png\nContent-Transfer-Encoding: base64\n"
             "Content-ID: <i1>\n\nR0lGODlh\n",
             "Content-Type: application/octet-stream\nContent-Transfer-Encoding: x-uuencode\n\n"
             "begin 644 from-begin.bin\n#04)#\nend\n",
             "Content-Type: application/octet-stream; name=p.bin\nContent-Transfer-Encoding: "
             "x-uuencode\n\n" + uuLong,
             "Content-Type: application/octet-stream\nContent-Transfer-Encoding: x-gzip64\n\nraw",
             "Content-Type: text/html; charset=euc-jp\n\n<meta charset=euc-jp><img src=cid:i1>"}),
      "Subject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\nContent-Type: text/plain; "
      "charset=iso-2022-jp\n\n\x1b$B%F %9\x1b(B \x0e"
      "1 ]\x0f x\nbegin 644 in-text.bin\n#04)#\n`\nend\nafter \x1b$B%H\x1b(B\n",
      "From: x@ezweb.ne.jp\nContent-Type: text/plain; charset=shift_jis\n\n\xF6\x59 \xF9\xFC "
      "\x82\n\xFF text\n",
      "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
      "77u/44GCIOOBhA==\n",
      "Content-Type: text/plain; charset=euc-jp\n\n\xA4\xA2 \x8F\xB0\xA1 \xA4\n",
      "Content-Type: text/plain; charset=latin1\n\ncaf\xE9 au lait\n",
      Mixed({"Content-Type: application/octet-stream; name=a.bin\nContent-Transfer-Encoding: "
             "x-uuencode\n\nbegin 644 a.bin\n#04)#\n\n#04)#\nM\n#04)#\n`\nend\n",  // a long claim late
             "Content-Type: application/octet-stream; name=b.bin\nContent-Transfer-Encoding: "
             "x-uuencode\n\nbegin 644 b.bin\n$04)#04)#04)#\n\"04)\n%04)#0\n`\nend\n",  // short groups
             "Content-Type: application/octet-stream; name=c.bin\nContent-Transfer-Encoding: "
             "x-uuencode\n\nbegin 644 c.bin\r\n&04)#04)#\r\n(04)#04)#\r\n`\r\nend\r\n"}),
      "Subject: cr\rContent-Type: text/plain\r\rlines\rended by CR\r",
      Mixed({"\nbody", "Content-Type: message/rfc822\nContent-Transfer-Encoding: base64\n\n" +
                           std::string("U3ViamVjdDogaW5uZXIKCmlubmVyIGJvZHkK\n")}),
      // A shown text "uuencoded" without a begin line: decoded into bytes of its own.
      "Content-Type: text/plain; charset=shift_jis\nContent-Transfer-Encoding: x-uuencode\n\n"
      "\x96{\x95\xB6\xF7\xBC\nFor softbank\n",
  };
  for (const std::string& message : cases) {
    const Reading view = ReadStandard(message);
    const Reading kept = ReadStandardKeeping(message);
    EXPECT_EQ(BuildPage(kept, "t", "f"), BuildPage(view, "t", "f")) << message;
    ASSERT_EQ(FileNames(kept), FileNames(view)) << message;
    for (std::size_t k = 0; k < view.Files.size(); ++k) {
      EXPECT_EQ(kept.Files[k].Content(), view.Files[k].Content()) << message << " " << k;
    }
  }
}

// A message of many parts is read twice and built part by part as it is read again, rather
// than held as one tree: its page, notes and files are those of the reading of the whole
// tree, whatever the shape of the tree and whichever reading (a view, or one keeping its
// message) it is. Reading part by part from the first leaf on shows every such case small.
TEST(PartByPartTest, SameReadingAsTheWholeTree) {
  const std::string inner = "Subject: inner\nContent-Type: multipart/mixed; boundary=i\n\n"
                            "--i\n\ninner text\n--i\nContent-Type: image/gif; name=in.gif\n\nGIF\n"
                            "--i--\n";
  std::string deep = "x";
  for (int k = 0; k < 105; ++k) {
    deep = "Content-Type: multipart/mixed; boundary=d" + std::to_string(k) + "\n\n--d" +
           std::to_string(k) + "\n" + deep + "\n--d" + std::to_string(k) + "--\n";
  }
  const std::string cases[] = {
      // A subject and a name in raw Latin-1 before the first charset parameter, which a
      // later part gives.
      "Subject: caf\xE9\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: "
      "application/octet-stream; name=\"caf\xE9.bin\"\n\nA\n--b\nContent-Type: text/plain; "
      "charset=iso-8859-1\n\ncaf\xE9\n--b\nContent-Type: text/plain; charset=euc-jp\n\nlater\n--b--\n",
      // Alternatives and related parts, chosen among their parts, inside a mixed one.
      Mixed({"Content-Type: multipart/alternative; boundary=a\n\n--a\nContent-Type: text/html\n\n"
             "<p>rich</p>\n--a\nContent-Type: text/plain\n\nplain\n--a--\n",
             "Content-Type: multipart/related; boundary=r; start=\"<s>\"\n\n--r\nContent-Type: "
             "image/png; name=p.png\nContent-ID: <p1>\n\nPNG\n--r\nContent-Type: text/html\n"
             "Content-ID: <s>\n\n<img src=\"cid:p1\">\n--r--\n",
             "Content-Type: text/html\n\n<p>late html</p>"}),
      // Nested messages, plain and encoded, a digest, a mixed part in a mixed part.
      Mixed({"Content-Type: message/rfc822\n\n" + inner,
             "Content-Type: message/rfc822\nContent-Transfer-Encoding: base64\n\n"
             "U3ViamVjdDogaW5uZXIKCmlubmVyIGJvZHkK\n",
             "Content-Type: multipart/digest; boundary=g\n\n--g\n\nSubject: d1\n\nin digest\n--g--\n",
             "Content-Type: multipart/mixed; boundary=m\n\n--m\n\nfirst\n--m\n\nsecond\n--m--\n"}),
      // What the tree reader notes: no close delimiter, no delimiter at all, no boundary, a
      // part without a header, parts nested too deep; and what the builder notes.
      "Subject: =?utf-8?B?!!?= =?x-unknown?Q?a?=\nContent-Type: multipart/mixed; boundary=b\n\n"
      "--b\nContent-Type: multipart/mixed; boundary=none\n\nno delimiter here\n--b\n"
      "Content-Type: multipart/mixed\n\nno boundary\n--b\nplain first line\n--b\n" + deep +
      "\n--b\nContent-Type: text/plain; name=\"=?iso-2022-jp?B?!!?=\"\n\nx\n--b\n\nunclosed",
      // Files found in texts, uuencoded and yEnc parts, an HTML body whose cid links are
      // rewritten once every part is known.
      Mixed({"Content-Type: text/html\n\n<img src=\"cid:last\">",
             "Content-Type: text/plain\n\nbefore\nbegin 644 t.bin\n#04)#\n`\nend\nafter",
             "Content-Type: application/octet-stream\nContent-Transfer-Encoding: x-uuencode\n\n"
             "begin 644 uu.bin\n#04)#\n`\nend\n",
             "Content-Type: image/gif\nContent-ID: <last>\nContent-Transfer-Encoding: base64\n\n"
             "R0lGODlh\n"}),
      // Messages that are not a mixed multipart: read whole either way.
      Mixed({"Content-Type: text/plain\n\none", "Content-Type: text/html\n\n<p>two</p>"},
            "alternative"),
      "Content-Type: message/rfc822\n\n" + inner,
      "Subject: one part\n\nonly text\n",
  };
  for (const std::string& message : cases) {
    ReadOptions byParts;
    byParts.WholeTreeLeaves = 0;
    const Reading views[] = {ReadStandard(message), ReadStandard(message, byParts)};
    const Reading kept[] = {ReadStandardKeeping(message), ReadStandardKeeping(message, byParts)};
    for (const Reading* pair : {views, kept}) {
      const Reading& whole = pair[0];
      const Reading& parts = pair[1];
      EXPECT_EQ(BuildPage(parts, "t", "f"), BuildPage(whole, "t", "f")) << message;
      EXPECT_EQ(parts.Notes, whole.Notes) << message;
      ASSERT_EQ(FileNames(parts), FileNames(whole)) << message;
      for (std::size_t k = 0; k < whole.Files.size(); ++k) {
        EXPECT_EQ(parts.Files[k].Content(), whole.Files[k].Content()) << message << " " << k;
        EXPECT_EQ(parts.Files[k].Download, whole.Files[k].Download) << message << " " << k;
        EXPECT_EQ(parts.Files[k].Image, whole.Files[k].Image) << message << " " << k;
      }
    }
  }
}

}  // namespace
}  // namespace brevoly::standard
