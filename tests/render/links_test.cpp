// SPDX-License-Identifier: MIT
#include "render/links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace brevoly {
namespace {

// Shift_JIS pieces used below.
const std::string kNihongo = "\x93\xFA\x96\x7B\x8C\xEA";  // "日本語"
const std::string kHyoji = "\x95\x5C\x8E\xA6";            // "表示": 0x5C as second byte
const std::string kIdeoSpace = "\x81\x40";                // ideographic space
const std::string kKa = "\x83\x4A";                       // "カ": second byte "J"

// Anchors for addresses that hold none of the escaped bytes.
std::string Web(const std::string& a) { return "<A HREF=\"" + a + "\">" + a + "</A>"; }
std::string Mail(const std::string& a) {
  return "<A HREF=\"mailto:" + a + "\">" + a + "</A>";
}

// `text` and `marked` are std::string so that a case can join literals with the Shift_JIS
// constants and with the results of Web() and Mail(); `name` is printed when the case fails.
struct LinkCase {
  const char* name;
  std::string text;
  std::string marked;
};

// Takes a pointer range so that tables of different lengths share one loop. EXPECT rather than
// ASSERT lets the cases after a failing one still run.
void CheckCases(const LinkCase* begin, const LinkCase* end) {
  for (const LinkCase* c = begin; c != end; ++c) {
    EXPECT_EQ(MarkLinks(c->text), c->marked) << c->name;
  }
}

TEST(HtmlTest, EscapesTheFourBytes) {
  EXPECT_EQ(html("a < b & \"c\" > d"), "a &lt; b &amp; &quot;c&quot; &gt; d");
  // Escaping does not recognise entities already in the text: the "&" of "&amp;" is escaped again,
  // so calling html() twice changes the result.
  EXPECT_EQ(html("&amp;"), "&amp;amp;");
  // Double-byte text passes through unchanged, including the 0x5C that is the second byte of the
  // first character in kHyoji.
  EXPECT_EQ(html(kNihongo + kHyoji), kNihongo + kHyoji);
  EXPECT_EQ(html(""), "");
  std::string out = "x";
  // AppendHtml adds to the string it is given; the "x" already there must survive.
  AppendHtml("<", out);
  EXPECT_EQ(out, "x&lt;");
}

// html() byte by byte.
std::string PlainHtml(const std::string& text) {
  // Walking single bytes is enough for Shift_JIS here: second bytes start at 0x40, and the four
  // escaped bytes (0x22, 0x26, 0x3C, 0x3E) all lie below that, so none can be half of a character.
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

// The bytes to replace are looked for sixteen and thirty-two at a time, and the result is
// gathered in a buffer of two kilobytes: every byte value at every place of texts around
// those sizes, and runs and entities around the buffer's size, give the plain result.
TEST(HtmlTest, EveryByteAtEveryPlaceMatchesThePlainEscaping) {
  // Sizes up to 70 cover two full 32-byte steps with 6 bytes left over, as well as texts shorter
  // than a single 16-byte step.
  for (std::size_t size = 1; size <= 70; ++size) {
    for (std::size_t place = 0; place < size; ++place) {
      for (int value = 0; value < 256; ++value) {
        std::string text(size, 'a');
        // Must be set before text[place]: when place is size - 1 the tested value has to overwrite
        // the '>', otherwise the last place would be tested with '>' alone.
        text[size - 1] = '>';  // another byte to replace after it, or the one itself
        text[place] = static_cast<char>(value);
        ASSERT_EQ(html(text), PlainHtml(text)) << size << " " << place << " " << value;
      }
    }
  }
  // The lengths put entities across the 2048-byte mark. With a = 2040 and b empty, the quote
  // becomes 6 bytes and ends at 2046, so the 5 bytes of "&amp;" straddle the limit. With a = 2030
  // and b and c empty, the entities end at 2036, 2041, 2045 and 2049, so "&gt;" straddles it. The
  // run of 5000 is longer than the buffer on its own.
  const std::string runs[] = {"",
                              "x",
                              std::string(15, 'y'),
                              std::string(2030, 'z'),
                              std::string(2040, 'w'),
                              std::string(5000, 'v')};
  for (const std::string& a : runs) {
    for (const std::string& b : runs) {
      for (const std::string& c : runs) {
        const std::string text = a + "\"" + b + "&<" + c + ">" + a + "&";
        std::string out = "head";
        AppendHtml(text, out);
        ASSERT_EQ(out, "head" + PlainHtml(text)) << a.size() << " " << b.size() << " " << c.size();
        // Here the entities alone outgrow the buffer: 700 quotes become 4200 bytes and 500
        // ampersands 2500, with the run `a` shifting where they fall.
        const std::string dense = a + std::string(700, '"') + b + std::string(500, '&') + c;
        ASSERT_EQ(html(dense), PlainHtml(dense)) << a.size() << " " << b.size();
      }
    }
  }
}

// Positions count bytes from 1, and 0 means absent, also for an empty pattern. Characters are
// paired from the start of the text: in "\x82\x82\x82@a@" the first two bytes pair, the third
// takes the first "@" as its second byte, "a" stands at 5, and the match is the "@" at 6.
TEST(MbsPosTest, MatchesOnlyWhereACharacterBegins) {
  struct {
    const char* name;
    std::string pattern;
    std::string text;
    std::size_t pos;
  } cases[] = {
      {"first byte", "@", "@x", 1},
      {"later", "http://", "see http://x", 5},
      {"absent", "@", "abc", 0},
      {"empty pattern", "", "abc", 0},
      {"empty text", "@", "", 0},
      {"text ends before the pattern", "http://", "http:/", 0},
      {"second byte of the ideographic space", "@", kIdeoSpace, 0},
      {"after the ideographic space", "@", kIdeoSpace + "@", 3},
      {"lead byte pairs with any next byte", "@", "\x82@", 0},
      {"even run of lead bytes", "@", "\x82\x82@", 3},
      {"odd run of lead bytes", "@", "\x82\x82\x82@a@", 6},
      {"scheme on a second byte", "http://", "\x82http://", 0},
      {"lead byte at the end is one character", "\x82", "a\x82", 2},
      {"double-byte pattern on a second byte", "\x82\xA0", "\x82\x82\xA0", 0},
      {"double-byte pattern", "\x82\xA0", "a\x82\xA0", 2},
  };
  // The pattern comes first, then the text; both are strings, so swapped arguments would still
  // compile.
  for (const auto& c : cases) EXPECT_EQ(MbsPos(c.pattern, c.text), c.pos) << c.name;
}

TEST(MarkLinksTest, WebAddresses) {
  const LinkCase cases[] = {
      {"empty text", "", ""},
      {"plain text is escaped", "a<b & \"c\"", "a&lt;b &amp; &quot;c&quot;"},
      {"capital scheme is not marked", "HTTP://example.com/ Https://example.com/",
       "HTTP://example.com/ Https://example.com/"},
      {"stop kept, paren outside", "(see http://example.com/a.)",
       std::string("(see ") + Web("http://example.com/a.") + ")"},
      {"https", "go https://example.com/x now",
       std::string("go ") + Web("https://example.com/x") + " now"},
      {"lt right after the address", "http://example.com/<br>",
       Web("http://example.com/") + "&lt;br&gt;"},
      {"angle brackets stay outside", "<http://example.com/>",
       std::string("&lt;") + Web("http://example.com/") + "&gt;"},
      {"tab and text run on", "http://example.com/\tmore text",
       Web("http://example.com/\tmore") + " text"},
      {"japanese text runs on", "http://example.com/" + kNihongo + " x",
       Web("http://example.com/" + kNihongo) + " x"},
      {"second byte 0x5C is not a backslash", "http://example.com/" + kHyoji + "\\x",
       Web("http://example.com/" + kHyoji) + "\\x"},
      {"ideographic space ends it", "http://example.com/" + kIdeoSpace + kNihongo,
       Web("http://example.com/") + kIdeoSpace + kNihongo},
      {"lead byte before a low byte stands alone", "http://a.jp/\x82\"z",
       Web("http://a.jp/\x82") + "&quot;z"},
      {"lead byte before 0xFD stands alone", "http://a.jp/\x82\xFDz y",
       Web("http://a.jp/\x82\xFDz") + " y"},
      {"end of text", "see http://example.com", std::string("see ") + Web("http://example.com")},
      {"scheme alone", "http://", Web("http://")},
      {"scheme on a second byte", "\x82http://a.jp", "\x82http://a.jp"},
      {"ampersand escaped in href and text", "http://a.jp/?x=1&y=2",
       "<A HREF=\"http://a.jp/?x=1&amp;y=2\">http://a.jp/?x=1&amp;y=2</A>"},
      {"two links", "http://a.jp/ https://b.jp/", Web("http://a.jp/") + " " + Web("https://b.jp/")},
      {"https inside a web link", "http://a.jp/?u=https://b.jp/",
       Web("http://a.jp/?u=https://b.jp/")},
      {"web link inside https text", "https://a.jp/http://b.jp/",
       Web("https://a.jp/") + Web("http://b.jp/")},
      {"user in a web link is not a mail address", "http://user@host.example/",
       Web("http://user@host.example/")},
      {"user in an https link", "https://user@host.example/ x",
       Web("https://user@host.example/") + " x"},
  };
  CheckCases(std::begin(cases), std::end(cases));
}

// The "z" after each byte shows on which side of the anchor the text goes on: outside after a
// terminator, inside otherwise.
TEST(MarkLinksTest, EveryWebTerminator) {
  for (const std::string end : {"\r", "\n", "\"", ")", "<", ">", "\\", "]", " "}) {
    // The terminator itself stays in the page as ordinary text, so it goes through html(); the
    // quote and the angle brackets come back as entities.
    EXPECT_EQ(MarkLinks("http://a.jp" + end + "z"), Web("http://a.jp") + html(end) + "z")
        << "terminator 0x" << std::hex << static_cast<int>(end[0]);
  }
  // Everything else, the tab and 8-bit bytes included, belongs to the address.
  for (const std::string more : {"\t", "(", "[", "'", ",", ";", "{", "\x7F", "\xA0", "\xFF"}) {
    // Web() can build the expected anchor because none of these bytes is escaped. The cast to
    // unsigned char in the message keeps bytes such as 0xA0 from printing as negative values
    // widened to int.
    EXPECT_EQ(MarkLinks("http://a.jp" + more + "z"), Web("http://a.jp" + more + "z"))
        << "byte 0x" << std::hex << static_cast<int>(static_cast<unsigned char>(more[0]));
  }
}

TEST(MarkLinksTest, MailAddresses) {
  const LinkCase cases[] = {
      {"address", "mail taro@example.jp now",
       std::string("mail ") + Mail("taro@example.jp") + " now"},
      {"without a dot", "user@localhost", "user@localhost"},
      {"nothing before the at, search goes on", "@example.jp taro@example.jp",
       std::string("@example.jp ") + Mail("taro@example.jp")},
      {"in angle brackets after a name", "Taro <taro@example.jp>",
       std::string("Taro &lt;") + Mail("taro@example.jp") + "&gt;"},
      {"mailto left outside", "mailto:taro@example.jp",
       std::string("mailto:") + Mail("taro@example.jp")},
      {"katakana left neighbour with a letter second byte", kKa + "taro@example.jp",
       kKa + Mail("taro@example.jp")},
      {"even lead run: the letter is a single byte", "\x83\x83Jtaro@example.jp",
       std::string("\x83\x83") + Mail("Jtaro@example.jp")},
      {"odd lead run: the letter is a second byte", "\x83\x83\x83Jtaro@example.jp",
       std::string("\x83\x83\x83J") + Mail("taro@example.jp")},
      {"japanese after the address", "taro@example.jp" + kNihongo,
       Mail("taro@example.jp") + kNihongo},
      {"ideographic space is not an at", "taro" + kIdeoSpace + "example.jp",
       "taro" + kIdeoSpace + "example.jp"},
      {"two at signs, first without a dot", "a@b@c.jp", std::string("a@") + Mail("b@c.jp")},
      {"two at signs, dot before the first", "a.b@c@d", Mail("a.b@c") + "@d"},
      {"parens: ( bounds on the left, ) on the right", "(a@b.jp)",
       std::string("(") + Mail("a@b.jp") + ")"},
      {"parens the other way round belong to it", "x)a@b.jp(y", Mail("x)a@b.jp(y")},
      {"lt bounds only on the left", "a@b.jp<c",
       "<A HREF=\"mailto:a@b.jp&lt;c\">a@b.jp&lt;c</A>"},
      {"ampersand in the local part", "a&b@c.jp",
       "<A HREF=\"mailto:a&amp;b@c.jp\">a&amp;b@c.jp</A>"},
      {"start of text and end of text", "a@b.c", Mail("a@b.c")},
      {"apostrophe and quote bound", "'a@b.jp' \"c@d.jp\"",
       std::string("'") + Mail("a@b.jp") + "' &quot;" + Mail("c@d.jp") + "&quot;"},
      {"address runs into a web link", "taro@example.jphttp://a.jp/",
       Mail("taro@example.jp") + Web("http://a.jp/")},
      {"address right after a web link", "http://a.jp/)b@c.jp",
       Web("http://a.jp/") + Mail(")b@c.jp")},
      {"lt between a web link and an address", "http://a.jp/<b@c.jp>",
       Web("http://a.jp/") + "&lt;" + Mail("b@c.jp") + "&gt;"},
  };
  CheckCases(std::begin(cases), std::end(cases));
}

// The class of the byte left of an address depends on the whole run of lead bytes before
// it, however long.
TEST(MarkLinksTest, LongLeadRunDecidesTheLeftNeighbour) {
  // 100000 lead bytes form 50000 pairs and leave "J" a character of its own, which joins the
  // address. One more lead byte takes "J" as its second byte, so the address begins at "a".
  const std::string even(100000, '\x83');
  const std::string odd(100001, '\x83');
  EXPECT_EQ(MarkLinks(even + "Ja@b.jp"), even + Mail("Ja@b.jp"));
  EXPECT_EQ(MarkLinks(odd + "Ja@b.jp"), odd + "J" + Mail("a@b.jp"));
  // An "@" after a run of lead bytes is a second byte when the run is odd.
  EXPECT_EQ(MarkLinks("x@y.jp" + odd + "@z.jp"), Mail("x@y.jp") + odd + "@z.jp");
  // With the even run "J" is a single byte again and starts a second address; the first one ends
  // at the run because bytes from 0x80 up bound an address.
  EXPECT_EQ(MarkLinks("x@y.jp" + even + "J@z.jp"), Mail("x@y.jp") + even + Mail("J@z.jp"));
}


// Marking handed on in pieces gives the bytes of marking the text whole, whatever the
// piece size and wherever a piece ends (inside an address, an escape, a lead-byte run or a
// long text or address cut into steps), and no piece grows past a small multiple of the
// piece size. The texts repeat tokens so that addresses and plain runs outgrow the pieces.
TEST(StreamMarkedLinksTest, PiecesJoinToTheWholeMarking) {
  const std::vector<std::string> tokens = {
      "http://", "https://", "@",  ".",        "a",    "b.jp", " ",         "\t",
      "<",       ">",        "\"", "(",        ")",    ":",    "\\",        "]",
      "&",       "\r\n",     "\n", "\x81\x40", "\x83", "J",    "\x83\x4A", "\x95\x5C"};
  // The fixed seed produces the same texts in each run, so a reported round number can be
  // reproduced.
  std::uint64_t state = 4242;
  // Returns a value from 0 to n - 1; n must not be zero. The high bits are used because the low
  // bits of a generator modulo a power of two repeat after short periods.
  const auto next = [&state](std::uint64_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % n;
  };
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    const std::uint64_t count = 1 + next(40);
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::string& token = tokens[next(tokens.size())];
      const std::uint64_t repeat = next(4) == 0 ? 1 + next(30) : 1;
      for (std::uint64_t r = 0; r < repeat; ++r) text += token;
    }
    const std::size_t pieceSize = 1 + next(48);
    std::string out = "head ";  // what the caller holds already goes first
    std::string joined;
    std::size_t largest = 0;
    // The callback receives only pieces of at least pieceSize bytes. Each is copied into `joined`
    // during the call, since a string_view does not own its bytes.
    StreamMarkedLinks(text, pieceSize, out, [&](std::string_view piece) {
      EXPECT_GE(piece.size(), pieceSize);
      largest = std::max(largest, piece.size());
      joined += piece;
    });
    // What was too short for a further piece is left in `out` and belongs at the end; for a short
    // text this can be the whole marking, with no callback made.
    joined += out;
    ASSERT_EQ(joined, "head " + MarkLinks(text))
        << "round " << round << ", piece size " << pieceSize << ", text \"" << text << "\"";
    // The constant matters for tiny pieces: at piece size 1 the limit is 43 bytes, at 48 it is
    // 560. When no piece was handed on, `largest` is still 0 and the check holds trivially.
    ASSERT_LE(largest, 11 * pieceSize + 32) << "round " << round;
  }
}

}  // namespace
}  // namespace brevoly
