// SPDX-License-Identifier: MIT
// The standards reading's text conversions: charsets to UTF-8, the sniffing order, carrier
// emoji, encoded words in header text, and totality on arbitrary bytes.
#include "standard/text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "standard/text_internal.h"

namespace brevoly::standard {
namespace {

// ESC $ B switches ISO-2022-JP to two-byte characters and ESC ( B switches it back to ASCII; the
// switch holds until the next escape sequence, so text built from these has to close what it
// opens.
constexpr std::string_view kEsc2Byte = "\x1b$B";
constexpr std::string_view kEscAscii = "\x1b(B";

// Wraps seven-bit character pairs in the two escape sequences, so that a table can spell the pairs
// as printable ASCII. "%F" is the bytes 0x25 0x46, the katakana that EUC-JP writes with the high
// bits set as 0xA5 0xC6. The text ends in ASCII mode, so whatever a caller appends is not read as
// pairs.
std::string Jis(std::string_view pairs) {
  return std::string(kEsc2Byte) + std::string(pairs) + std::string(kEscAscii);
}

// Looks for a part of a note rather than its whole wording, so most tables need to name just the
// telling words. An empty list gives false.
bool Mentions(const Notes& notes, std::string_view part) {
  for (const std::string& n : notes.List()) {
    if (n.find(part) != std::string::npos) return true;
  }
  return false;
}

// One conversion and its result. The bytes are a std::string because UTF-16 text holds zero bytes,
// which a C string would end at; such rows give the length to the constructor.
struct TextCase {
  const char* name;
  std::string bytes;
  const char* charset;
  std::string expected;
};

// Characters that tell each charset's converter apart: vendor rows, the CP932 forms of
// JIS characters, half-width katakana in every form, and what iconv reads.
TEST(TextToUtf8Test, CharacteristicCharactersOfEachCharset) {
  // A hex escape takes in every hex digit that follows it, so the SO and SI row is written as
  // separate literals: "\x0e" directly before "1" would be read as one longer escape. In that row
  // 0x31 and 0x5D stand for the katakana that Shift_JIS writes as 0xB1 and 0xDD. Without a carrier
  // the user-defined area is mapped by position: 0xF9 0xFC is 9 * 188 + 187 = 1879, or 0x757, past
  // U+E000, which gives U+E757.
  const TextCase cases[] = {
      {"CP932 NEC row 13", "\x87\x40", "shift_jis", "①"},
      {"CP932 IBM extension", "\xFB\xFC", "windows-31j", "髙"},
      {"CP932 NEC-selected IBM extension", "\xEE\xEC", "cp932", "黑"},
      {"CP932 wave dash is the full-width tilde", "\x81\x60", "Shift_JIS", "\uFF5E"},
      {"CP932 minus sign is the full-width hyphen-minus", "\x81\x7C", "x-sjis", "\uFF0D"},
      {"CP932 half-width katakana", "\xB1\xDD", "ms932", "ｱﾝ"},
      {"CP932 user-defined area without a carrier", "\xF9\xFC", "sjis", "\uE757"},
      {"EUC-JP kana", "\xA5\xC6\xA5\xB9\xA5\xC8", "euc-jp", "テスト"},
      {"EUC-JP NEC row 13", "\xAD\xA1", "x-euc-jp", "①"},
      {"EUC-JP half-width katakana", "\x8E\xB1", "EUC-JP", "ｱ"},
      {"EUC-JP JIS X 0212", "\x8F\xB0\xA1", "euc-jp", "丂"},
      {"eucJP-ms IBM extension", "\x8F\xF3\xF3", "euc-jp", "ⅰ"},
      {"eucJP-ms user-defined row", "\xF5\xA1", "euc-jp", "\uE000"},
      {"ISO-2022-JP kana", Jis("%F%9%H"), "iso-2022-jp", "テスト"},
      {"ISO-2022-JP NEC row 13", Jis("-!"), "ISO-2022-JP", "①"},
      {"ISO-2022-JP NEC-selected IBM extension", Jis("|n"), "iso-2022-jp", "黑"},
      {"ISO-2022-JP half-width katakana by ESC ( I", "\x1b(I1]\x1b(B!", "iso-2022-jp", "ｱﾝ!"},
      {"ISO-2022-JP half-width katakana by SO and SI",
       "a\x0e"
       "1]\x0f"
       "b",
       "iso-2022-jp", "aｱﾝb"},
      {"ISO-2022-JP JIS X 0212", "\x1b$(D0!\x1b(B", "iso-2022-jp-1", "丂"},
      {"ISO-2022-JP line breaks in two-byte mode", Jis("%F\r\n%H"), "iso-2022-jp", "テ\r\nト"},
      {"ISO-2022-JP announcer before the designation", "\x1b&@\x1b$B$\"\x1b(B", "iso-2022-jp",
       "あ"},
      {"UTF-8 byte order mark dropped", "\xEF\xBB\xBFok", "utf-8", "ok"},
      {"UTF-8 alias", "\xE2\x82\xAC", "utf8", "€"},
      {"ISO-8859-1 read as Windows-1252", "\x80\xE9", "iso-8859-1", "€é"},
      {"Windows-1251", "\xCF\xF0\xE8", "windows-1251", "При"},
      {"KOI8-R", "\xF0\xD2\xC9", "koi8-r", "При"},
      {"GB2312 through GB18030", "\xD6\xD0", "gb2312", "中"},
      {"Big5", "\xA4\xA4", "big5", "中"},
      {"EUC-KR", "\xC7\xD1", "euc-kr", "한"},
      {"UTF-16 with a byte order mark", std::string("\xFF\xFE\x2D\x4E", 4), "utf-16", "中"},
      {"UTF-16BE", std::string("\x4E\x2D\x00\x41", 4), "UTF-16BE", "中A"},
      {"plain ASCII without a label", "hello", "", "hello"},
      {"quoted label with blanks", "\x87\x40", " \"Shift_JIS\" ", "①"},
  };
  for (const TextCase& c : cases) {
    Notes notes;
    EXPECT_EQ(TextToUtf8(c.bytes, c.charset, Carrier::kNone, notes), c.expected) << c.name;
    // The message calls front() on the list, which is fine here because the streamed part is
    // evaluated only when the assertion fails, that is, when the list holds a note.
    EXPECT_TRUE(notes.List().empty()) << c.name << ": " << notes.List().front();
  }
}

TEST(TextToUtf8Test, BytesNothingDecodesBecomeReplacementCharacters) {
  // The number of replacement characters matters as much as their presence. Three CP932 bytes that
  // are no character give three of them, a lead byte cut off by the end gives one, and after an
  // unknown escape only the ESC is replaced while the "zb" behind it stays as text.
  const TextCase cases[] = {
      {"CP932 lead byte at the end", "a\x82", "shift_jis", "a\uFFFD"},
      {"CP932 bytes that are no character", "\x80\xA0\xFD", "shift_jis", "\uFFFD\uFFFD\uFFFD"},
      {"ISO-2022-JP half a pair", Jis("%F%"), "iso-2022-jp", "テ\uFFFD"},
      {"ISO-2022-JP unknown escape",
       "a\x1b"
       "zb",
       "iso-2022-jp", "a\uFFFDzb"},
      {"EUC-JP lead byte at the end", "\xA4\xA2\x8F", "euc-jp", "あ\uFFFD"},
      {"Windows-1252 undefined byte", "a\x81", "windows-1252", "a\uFFFD"},
      {"UTF-16 odd byte at the end", std::string("\x41\x00\x42", 3), "utf-16le", "A\uFFFD"},
  };
  for (const TextCase& c : cases) {
    Notes notes;
    EXPECT_EQ(TextToUtf8(c.bytes, c.charset, Carrier::kNone, notes), c.expected) << c.name;
    // Each row loses something, so a note has to say so; a replacement without a note would hide
    // damage from whoever reads the notes.
    EXPECT_TRUE(Mentions(notes, "U+FFFD")) << c.name;
  }
}

struct SniffCase {
  const char* name;
  std::string bytes;
  const char* charset;
  std::string expected;
  const char* note;  // a part of the note expected, or "" for none
};

TEST(TextToUtf8Test, SniffsWhenTheBytesDoNotFitTheLabel) {
  // The rows fix the order of the guesses as well as their results. The bytes 0xA5 0xC6 are a
  // katakana pair in EUC-JP but also two half-width katakana in CP932, so expecting the pair means
  // EUC-JP goes before Shift_JIS. The bytes 0x83 0x65 leave no such choice, since 0x83 starts
  // nothing in EUC-JP. The last rows show when a label is kept: its bytes fit, or no other charset
  // fits better, and then the misfits become U+FFFD.
  const SniffCase cases[] = {
      {"iso-2022-jp over Shift_JIS", "\x83\x65\x83\x58\x83\x67", "iso-2022-jp", "テスト",
       "Text labelled iso-2022-jp was read as Shift_JIS (CP932)."},
      {"iso-2022-jp over EUC-JP", "\xA5\xC6\xA5\xB9\xA5\xC8", "iso-2022-jp", "テスト",
       "Text labelled iso-2022-jp was read as EUC-JP."},
      {"iso-2022-jp over UTF-8", "テスト", "iso-2022-jp", "テスト", "read as UTF-8"},
      {"us-ascii over UTF-8", "caf\xC3\xA9", "us-ascii", "café", "labelled us-ascii"},
      {"us-ascii over ISO-2022-JP", Jis("%F"), "us-ascii", "テ", "read as ISO-2022-JP"},
      {"euc-jp over Shift_JIS", "\x83\x65", "euc-jp", "テ", "read as Shift_JIS"},
      {"utf-8 over Shift_JIS", "\x83\x65\x83\x58", "utf-8", "テス", "labelled utf-8"},
      {"shift_jis over UTF-8", "テスト", "shift_jis", "テスト", "read as UTF-8"},
      {"unknown label over EUC-JP", "\xA4\xA2", "x-no-such-charset", "あ",
       "labelled x-no-such-charset"},
      {"unlabelled ISO-2022-JP", Jis("$\""), "", "あ", "Text without a charset"},
      {"unlabelled UTF-8", "あ", "", "あ", "Text without a charset was read as UTF-8."},
      {"unlabelled EUC-JP", "\xA4\xA2", "", "あ", "read as EUC-JP"},
      {"unlabelled Shift_JIS", "\x82\xA0", "", "あ", "read as Shift_JIS"},
      {"iso-2022-jp with a stray 8-bit Shift_JIS pair", Jis("$\"") + "\x82\xA0", "iso-2022-jp",
       "ああ", "8-bit bytes in text labelled iso-2022-jp were read as Shift_JIS (CP932)."},
      {"labelled text that fits", Jis("$\""), "iso-2022-jp", "あ", ""},
      {"Windows-1252 label over bytes that are no UTF-8", "\xE2\x82", "windows-1252", "â‚", ""},
      // Western text hardly ever forms UTF-8 sequences: such bytes are UTF-8 mislabelled.
      {"ISO-8859-1 label over UTF-8", "a/\xE2\x80\xBEoliver", "iso-8859-1", "a/‾oliver",
       "Text labelled iso-8859-1 was read as UTF-8."},
      {"ISO-8859-1 text", "caf\xE9 cr\xE8me", "iso-8859-1", "café crème", ""},
      {"GB2312 label over invalid bytes that are UTF-8", "\xE4\xB8\xAD\xFF", "gb2312",
       "涓\uFFFD\uFFFD", "U+FFFD"},
      {"EUC-JP label over bytes that fit nothing", "\xA4\xA2\xFF", "euc-jp", "あ\uFFFD",
       "no EUC-JP characters"},
  };
  for (const SniffCase& c : cases) {
    Notes notes;
    EXPECT_EQ(TextToUtf8(c.bytes, c.charset, Carrier::kNone, notes), c.expected) << c.name;
    // The empty note needs a branch of its own: an empty part is found in any note, so Mentions
    // would accept a text that was noted when it should not have been.
    if (*c.note == '\0') {
      EXPECT_TRUE(notes.List().empty()) << c.name;
    } else {
      EXPECT_TRUE(Mentions(notes, c.note)) << c.name;
    }
  }
}

// As TextCase, with the carrier whose private characters the bytes may hold. The same bytes can
// read differently under another carrier, so the carrier is part of the input.
struct EmojiCase {
  const char* name;
  Carrier carrier;
  std::string bytes;
  const char* charset;
  std::string expected;
};

TEST(TextToUtf8Test, CarrierEmojiBecomeUnicodeEmoji) {
  // The docomo microphone appears in two forms that meet at one code point: 0xF8 0xD7 is 8 * 188 +
  // 150 = 1654, or 0x676, past U+E000, and 0xEE 0x99 0xB6 is U+E676 in UTF-8. With kNone that code
  // point stays as it is. For au, the JIS pair 0x75 0x3A would by the usual arithmetic become 0xEB
  // 0x59 in Shift_JIS; au's emoji sit at 0xF6 0x59 instead, so both au rows expect the same sign.
  const EmojiCase cases[] = {
      {"docomo Shift_JIS", Carrier::kDocomo, "\x91\xE8\xF8\xD7", "shift_jis", "題🎤"},
      {"SoftBank Shift_JIS", Carrier::kSoftBank, "\xF9\x7C", "shift_jis", "🎤"},
      {"SoftBank Shift_JIS keycap sequence", Carrier::kSoftBank, "\xF7\xC1", "shift_jis",
       "6\u20E3"},
      {"SoftBank Shift_JIS at an IBM extension's lead byte", Carrier::kSoftBank, "\xFB\x41",
       "shift_jis", "😥"},
      {"au Shift_JIS", Carrier::kAu, "\xF6\x59", "shift_jis", "⚠"},
      {"au JIS row 0x75 moved to lead byte 0xF6", Carrier::kAu, Jis("u:"), "iso-2022-jp", "⚠"},
      {"docomo private use in UTF-8", Carrier::kDocomo, "\xEE\x99\xB6", "utf-8", "🎤"},
      {"SoftBank private use in UTF-8", Carrier::kSoftBank, "\xEE\x80\xBC", "utf-8", "🎤"},
      {"no carrier keeps CP932's private use", Carrier::kNone, "\xF8\xD7", "shift_jis", "\uE676"},
      {"no carrier keeps UTF-8 private use", Carrier::kNone, "\xEE\x80\xBC", "utf-8", "\uE03C"},
      {"another carrier's IBM extension stays", Carrier::kDocomo, "\xFB\xFC", "shift_jis", "髙"},
      {"JIS row 0x7C outside au mail is an IBM extension", Carrier::kDocomo, Jis("|n"),
       "iso-2022-jp", "黑"},
  };
  for (const EmojiCase& c : cases) {
    Notes notes;
    EXPECT_EQ(TextToUtf8(c.bytes, c.charset, c.carrier, notes), c.expected) << c.name;
    EXPECT_TRUE(notes.List().empty()) << c.name;
  }
}

TEST(TextToUtf8Test, EmojiWithoutUnicodeFormIsReplacedAndNoted) {
  const EmojiCase cases[] = {
      {"docomo", Carrier::kDocomo, "\xF9\x4A", "shift_jis", "\uFFFD"},
      {"au", Carrier::kAu, "\xF3\x70", "shift_jis", "\uFFFD"},
      {"SoftBank", Carrier::kSoftBank, "\xF7\x9C", "shift_jis", "\uFFFD"},
  };
  for (const EmojiCase& c : cases) {
    Notes notes;
    // The letters on both sides show that the emoji's two bytes become a single U+FFFD and that
    // neither neighbour is swallowed. In the docomo row the second byte, 0x4A, would be the letter
    // J if the pair were split.
    EXPECT_EQ(TextToUtf8("a" + c.bytes + "b", c.charset, c.carrier, notes), "a" + c.expected + "b")
        << c.name;
    EXPECT_TRUE(Mentions(notes, "has no Unicode form")) << c.name;
  }
}

TEST(CarrierOfAddressTest, KnowsTheCarriersDomains) {
  // The domain is compared without regard to case, and subdomains of a carrier count. A name that
  // merely ends in the same letters (notdocomo) or that has the carrier's domain in its middle
  // does not. An address in the quoted display name is passed over for the one in angle brackets,
  // and a value without an address gives kNone.
  const struct {
    const char* address;
    Carrier expected;
  } cases[] = {
      {"ogawa@docomo.ne.jp", Carrier::kDocomo},
      {"\"Name\" <x@ezweb.ne.jp>", Carrier::kAu},
      {"x@biz.au.com", Carrier::kAu},
      {"<x@SoftBank.NE.JP>", Carrier::kSoftBank},
      {"x@i.softbank.jp", Carrier::kSoftBank},
      {"x@d.vodafone.ne.jp", Carrier::kSoftBank},
      {"x@disney.ne.jp", Carrier::kSoftBank},
      {"\"a@docomo.ne.jp\" <b@example.com>", Carrier::kNone},
      {"x@notdocomo.ne.jp", Carrier::kNone},
      {"x@docomo.ne.jp.example.com", Carrier::kNone},
      {"no address", Carrier::kNone},
      {"", Carrier::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CarrierOfAddress(c.address), c.expected) << c.address;
  }
}

// The fallback is the charset of the message, meant for raw bytes outside encoded words; "" stands
// for a message that names none.
struct HeaderCase {
  const char* name;
  std::string value;
  const char* fallback;
  std::string expected;
};

TEST(HeaderTextToUtf8Test, EncodedWordsJoinAndSplit) {
  // The bytes of adjacent words in one charset are joined before they are converted, since mailers
  // cut words at any byte. "44E=" is 0xE3 0x81 and "gg==" is 0x82: neither is a character alone,
  // together they are U+3042. Likewise "GyQ=" ends after ESC $ and "QiQi" goes on with B and the
  // pair. Blanks vanish only between two words; beside plain text they stay. What does not have
  // the form of a word is kept letter for letter.
  const HeaderCase cases[] = {
      {"B word", "=?UTF-8?B?44GC?=", "", "あ"},
      {"Q word with underscores and hex", "=?utf-8?q?a_b=E3=81=82?=", "", "a bあ"},
      {"blanks between words dropped", "=?utf-8?B?44GC?= \r\n\t =?utf-8?B?44GE?=", "", "あい"},
      {"blank between a word and text kept", "=?utf-8?B?44GC?= x =?utf-8?B?44GE?=", "", "あ x い"},
      {"character split across two words", "=?UTF-8?B?44E=?= =?UTF-8?B?gg==?=", "", "あ"},
      {"ISO-2022-JP split in its escape sequence",
       "=?ISO-2022-JP?B?GyQ=?= =?ISO-2022-JP?B?QiQi?=", "", "あ"},
      {"adjacent words of two charsets", "=?utf-8?B?44GC?= =?shift_jis?B?gqI=?=", "", "あい"},
      {"charset with a language", "=?utf-8*ja?B?44GC?=", "", "あ"},
      {"lower-case encoding letter", "=?iso-2022-jp?b?GyRCJCIbKEI=?=", "", "あ"},
      {"three Japanese charsets",
       "=?iso-2022-jp?B?GyRCJUYbKEI=?==?euc-jp?B?pbk=?==?sjis?B?g2c=?=", "", "テスト"},
      {"ISO-2022-JP label over Shift_JIS bytes", "=?iso-2022-jp?B?g2WDWINn?=", "", "テスト"},
      {"text around words", "Re: =?utf-8?B?44GC?=!", "", "Re: あ!"},
      {"no word at all", "plain = ? text ?=", "", "plain = ? text ?="},
      {"not a word: unknown encoding", "=?utf-8?x?abc?=", "", "=?utf-8?x?abc?="},
      {"not a word: empty charset", "=??B?abc?=", "", "=??B?abc?="},
  };
  for (const HeaderCase& c : cases) {
    Notes notes;
    // Only the text is compared; the notes object is there because the call needs one.
    EXPECT_EQ(HeaderTextToUtf8(c.value, c.fallback, Carrier::kNone, notes), c.expected) << c.name;
  }
}

TEST(HeaderTextToUtf8Test, MalformedWordsAreReadAsWellAsTheyCan) {
  // A word without its "?=" ends at the next word, at a blank or at the end of the value,
  // depending on what follows. In the base64 rows, padding in the middle does not stop the
  // decoding, characters outside the alphabet are skipped, and the ninth character of "44GC44GE4"
  // is dropped because its six bits make no byte.
  const HeaderCase cases[] = {
      {"missing end at the end of the value", "x =?utf-8?B?44GC", "", "x あ"},
      {"missing end before the next word", "=?utf-8?B?44GC =?utf-8?B?44GE?=", "", "あい"},
      {"missing end before a blank", "=?utf-8?B?44GC tail", "", "あ tail"},
      {"spaces inside a Q word", "=?utf-8?Q?a b=E3=81=82?=", "", "a bあ"},
      {"missing padding", "=?utf-8?B?44GC44GE4?=", "", "あい"},
      {"padding inside joined base64", "=?utf-8?B?44E=gg==?=", "", "あ"},
      {"bad characters inside base64", "=?utf-8?B?44*GC?=", "", "あ"},
  };
  for (const HeaderCase& c : cases) {
    Notes notes;
    EXPECT_EQ(HeaderTextToUtf8(c.value, c.fallback, Carrier::kNone, notes), c.expected) << c.name;
  }
  // Reading a malformed word well is not enough, it must also be noted. The converted text is
  // ignored here, as the first row above already covers this value's kind.
  Notes notes;
  HeaderTextToUtf8("=?utf-8?B?44GC", "", Carrier::kNone, notes);
  EXPECT_TRUE(Mentions(notes, "malformed encoded word"));
}

TEST(HeaderTextToUtf8Test, RawBytesAreUtf8ElseTheMessageCharsetElseSniffed) {
  // Three readings are tried in turn, and each row stops at a different one. The UTF-8 row has a
  // shift_jis fallback that must not be used; the us-ascii and euc-jp fallbacks cannot hold the
  // bytes they are given, so sniffing decides. The raw ISO-2022-JP row is seven-bit throughout, so
  // it is its escape sequence that tells it from plain ASCII.
  const HeaderCase cases[] = {
      {"valid UTF-8 wins over the fallback", "件名", "shift_jis", "件名"},
      {"Shift_JIS with the message's charset", "\x8C\x8F\x96\xBC", "shift_jis", "件名"},
      {"EUC-JP without a charset", "\xB7\xEF\xCC\xBE", "", "件名"},
      {"EUC-JP with a us-ascii fallback", "\xB7\xEF\xCC\xBE", "us-ascii", "件名"},
      {"raw ISO-2022-JP", "Re: " + Jis("7oL>"), "", "Re: 件名"},
      {"fallback that does not fit is sniffed", "\x8C\x8F\x96\xBC", "euc-jp", "件名"},
      {"raw bytes beside an encoded word", "\x8C\x8F =?utf-8?B?44GC?=", "cp932", "件 あ"},
  };
  for (const HeaderCase& c : cases) {
    Notes notes;
    EXPECT_EQ(HeaderTextToUtf8(c.value, c.fallback, Carrier::kNone, notes), c.expected) << c.name;
  }
}

TEST(HeaderTextToUtf8Test, CarrierEmojiInEncodedWords) {
  // The first word decodes to two kanji, an "x" in ASCII mode and then the pair 0x75 0x3A, au's
  // warning sign. The carrier comes from an address, so this also ties CarrierOfAddress to the
  // header conversion.
  Notes notes;
  EXPECT_EQ(HeaderTextToUtf8("=?iso-2022-jp?B?GyRCQmpMPhsoQngbJEJ1OhsoQg==?=", "",
                             CarrierOfAddress("au@ezweb.ne.jp"), notes),
            "題名x⚠");
  EXPECT_EQ(HeaderTextToUtf8("=?SHIFT_JIS?B?g2WDWINn98H3w/fB?=", "",
                             CarrierOfAddress("<softbank@softbank.ne.jp>"), notes),
            "テスト6\u20E38\u20E36\u20E3");
}

TEST(HeaderTextToUtf8Test, ManyWordsGiveEveryCharacter) {
  std::string value;
  std::string expected;
  // Neighbouring words differ in charset, so no two can be joined and the converter has to change
  // charset at each word. Even rounds add a folded line and the Shift_JIS pair 0x82 0xA2, odd
  // rounds a blank and a UTF-8 word.
  for (int i = 0; i < 20000; ++i) {
    value += i % 2 ? " =?utf-8?B?44GC?=" : "\r\n =?shift_jis?B?gqI=?=";
    expected += i % 2 ? "あ" : "い";
  }
  Notes notes;
  // The leading line break and blank stay because no word comes before them; all later ones lie
  // between words and vanish. Comparing inside EXPECT_TRUE keeps a failure from printing two
  // strings of about 60000 bytes.
  EXPECT_TRUE(HeaderTextToUtf8(value, "", Carrier::kNone, notes) == "\r\n " + expected);
  // Words without their end, each up to the next one.
  std::string open;
  for (int i = 0; i < 20000; ++i) open += "=?utf-8?B?44GC";
  // Each word gives one character of three UTF-8 bytes, so the size alone shows that none was
  // lost: 60000 bytes for 20000 words.
  EXPECT_EQ(HeaderTextToUtf8(open, "", Carrier::kNone, notes).size(), 3u * 20000);
}

// Walks the text one character at a time: the first byte gives the length, and the bytes after it
// must have the form 10xxxxxx. For 0xE3 0x81 0x82 the length is 3, both later bytes match and the
// walk ends at 3. Empty text passes.
bool IsUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Bytes from 0x80 to 0xC1 give 0 and fail: up to 0xBF they can only continue a character, and
    // 0xC0 and 0xC1 could only begin an overlong form of ASCII.
    const std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    // The length is checked against the end before the inner loop reads ahead, so a character cut
    // off by the end fails instead of being read past the text.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// Any bytes under any label give UTF-8; a fixed seed keeps failures repeatable.
TEST(TextTotalityTest, ArbitraryBytesGiveUtf8) {
  const char* labels[] = {"",         "shift_jis", "euc-jp", "iso-2022-jp",    "utf-8",
                          "us-ascii", "utf-16",    "gb2312", "x-unknown-label"};
  // Mostly bytes that change how text is read: ESC and the letters of escape sequences, SO and SI,
  // the marks of encoded words, and lead bytes of several charsets. Purely random bytes would
  // seldom form such sequences. The literal is split after "\xe3" because the "A" that follows is
  // a hex digit and would be taken into the escape.
  const char alphabet[] =
      "\x1b$B(I@D\x0e\x0f=?Qb_\x80\x8e\x8f\xa1\xa4\xf8\xf9\xfb\xfe\xff\xe3"
      "AZaz09 \r\n";
  // The standard fixes the numbers mt19937 gives for a seed, and the remainders below are taken
  // from them directly; the library's distributions may differ between implementations and would
  // make the same seed give other bytes.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const int length = static_cast<int>(random() % 40);
    for (int k = 0; k < length; ++k) {
      // About two bytes in three come from the alphabet and the rest from all 256 values. The "-
      // 1" leaves out the literal's terminating zero; a zero byte can still come from the second
      // branch.
      bytes += random() % 3 ? alphabet[random() % (sizeof alphabet - 1)]
                            : static_cast<char>(random() % 256);
    }
    const Carrier carrier = static_cast<Carrier>(random() % 4);
    Notes notes;
    for (const char* label : labels) {
      ASSERT_TRUE(IsUtf8(TextToUtf8(bytes, label, carrier, notes))) << label;
      ASSERT_TRUE(IsUtf8(HeaderTextToUtf8("=?" + std::string(label) + "?B?" + bytes + " " + bytes,
                                          label, carrier, notes)));
    }
  }
}

}  // namespace
}  // namespace brevoly::standard

namespace brevoly::standard {
namespace {

// A text converted in pieces is the text converted whole, with the same notes, however
// small the pieces: the state of ISO-2022-JP, a byte order mark, a character cut by a
// blank and the sniffing all carry over; each piece but the last ends in a line end or a
// blank.
// The converters grow their output in steps of some kilobytes: a character whose UTF-8 is
// long (an emoji, a replacement, a three-byte pair) comes out whole wherever it falls, after
// text already in the string or after none.
TEST(TextToUtf8Test, LongCharactersAtEveryPlaceOfALongText) {
  // The characters differ in how many bytes they take in and give out: a pair of two bytes may
  // give two, three or four bytes, and a keycap sequence gives two code points. A limit checked
  // against the input length or against one usual size would fail for some of them.
  const struct {
    const char* name;
    std::string bytes;
    const char* charset;
    Carrier carrier;
    std::string expected;
  } cases[] = {
      {"Shift_JIS pair", "\x82\xA0", "shift_jis", Carrier::kNone, "あ"},
      {"Shift_JIS pair of two UTF-8 bytes", "\x83\x9F", "shift_jis", Carrier::kNone, "\u0391"},
      {"Shift_JIS carrier emoji", "\xF9\x7C", "shift_jis", Carrier::kSoftBank, "🎤"},
      {"Shift_JIS keycap sequence", "\xF7\xC1", "shift_jis", Carrier::kSoftBank, "6\u20E3"},
      {"half-width katakana", "\xB1", "shift_jis", Carrier::kNone, "\uFF71"},
      {"EUC-JP pair", "\xA4\xA2", "euc-jp", Carrier::kNone, "\u3042"},
      {"EUC-JP JIS X 0212", "\x8F\xB0\xA1", "euc-jp", Carrier::kNone, "\u4E02"},
      {"ISO-2022-JP pair", Jis("$\""), "iso-2022-jp", Carrier::kNone, "\u3042"},
      {"UTF-8 four bytes", "\xF0\x9F\x8E\xA4", "utf-8", Carrier::kNone, "🎤"},
      {"UTF-8 carrier private use", "\xEE\x80\xBC", "utf-8", Carrier::kSoftBank, "🎤"},
  };
  for (const auto& c : cases) {
    for (const std::size_t kilobytes : {1, 32, 64}) {
      // The 25 lengths, from 20 below the boundary to 4 above it, put the character wholly before
      // it, across it and after it. With 1023 bytes before, a three-byte character takes output
      // bytes 1023 to 1025 and so crosses 1024.
      for (std::size_t before = kilobytes * 1024 - 20; before <= kilobytes * 1024 + 4; ++before) {
        // The output string is appended to, so text already in it must stay. The three bytes of
        // "<p>" also shift every output position, which parts the place in the output from the
        // place in the input.
        for (const std::string_view prefix : {"", "<p>"}) {
          const std::string text(before, 'a');
          Notes notes;
          std::string out(prefix);
          AppendTextUtf8(text + c.bytes + "z", c.charset, c.carrier, notes, out);
          ASSERT_EQ(out, std::string(prefix) + text + c.expected + "z")
              << c.name << " after " << before << " bytes";
        }
      }
    }
  }
}

// ISO-2022-JP and EUC-JP text is taken in runs of plain ASCII and of JIS X 0208 pairs:
// whatever ends a run (an escape sequence, SO or SI, an 8-bit byte, a control byte, a pair
// without a character, au's emoji rows, the user-defined rows, JIS X 0212, half-width
// katakana) reads the same at every place in a run, short or long.
TEST(TextToUtf8Test, WhatEndsARunReadsTheSameAnywhere) {
  // Converts into an empty string and drops the notes, as this test compares only the text. The
  // charset defaults to ISO-2022-JP; the EUC-JP part below passes its own.
  const auto utf8 = [](const std::string& bytes, Carrier carrier,
                       const char* charset = "iso-2022-jp") {
    Notes notes;
    std::string out;
    AppendTextUtf8(bytes, charset, carrier, notes, out);
    return out;
  };
  const auto times = [](std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  // A tail read after a run, and what it reads as.
  struct Tail {
    const char* name;
    std::string tail;
    std::string expected;
  };
  // Each tail starts in ASCII mode. Where an escape sequence is incomplete, only the ESC is
  // replaced and the bytes after it are read as text, so "\x1b$" gives U+FFFD and a dollar sign.
  const Tail afterAscii[] = {
      {"pair", Jis("$\"") + "z", "\u3042z"},
      {"SO and SI", "\0161\017z", "\uFF71z"},  // (octal escapes: SO, "1", SI)
      {"8-bit Shift_JIS", "\x82\xA0z", "\u3042z"},
      {"lone ESC", "\x1bz", "\uFFFDz"},
      {"line end", "\r\nz", "\r\nz"},
      {"ESC $ @ and ESC ( J", "\x1b$@$\"\x1b(Jz", "\u3042z"},
      {"escape cut short", "\x1b$", "\uFFFD$"},
  };
  // These tails start in two-byte mode, so "$" is half a pair and ")!" is a pair. They carry no
  // expected text, because they are compared with their own reading right after ESC $ B.
  const struct {
    const char* name;
    std::string tail;  // read after pairs
    Carrier carrier;
  } afterPairs[] = {
      {"back to ASCII", "\x1b(Bz", Carrier::kNone},
      {"line end", "\r\n$\"\x1b(B", Carrier::kNone},
      {"pair without a character", ")!$\"\x1b(B", Carrier::kNone},
      {"half a pair", "$", Carrier::kNone},
      {"au emoji row", "u!$\"\x1b(B", Carrier::kAu},
      {"8-bit byte", "\x82\xA0$\"\x1b(B", Carrier::kNone},
      {"ESC $ @ and ESC ( J", "\x1b$@$\"\x1b(Jz", Carrier::kNone},
      {"escape cut short", "\x1b$", Carrier::kNone},
      {"au row after the emoji rows", "|!$\"\x1b(B", Carrier::kAu},
  };
  // The lengths lie just below, at and above 8, 16 and 4096, where a loop that takes several bytes
  // at once changes its step, with 0 for no run at all and two lengths far beyond.
  for (const std::size_t n : {0, 1, 3, 7, 8, 9, 15, 16, 17, 4095, 4096, 4097, 9000, 40000}) {
    const std::string ascii(n, 'a');
    for (const auto& c : afterAscii) {
      ASSERT_EQ(utf8(ascii + c.tail, Carrier::kNone), ascii + c.expected)
          << c.name << " after " << n;
    }
    const std::string pairs = times("$\"", n);
    const std::string kana = times("\u3042", n);
    for (const auto& c : afterPairs) {
      // Reading the tail alone needs its own ESC $ B, since in the long text the pairs before it
      // already hold that mode. This shows only that the run changes nothing; what such bytes
      // should read as is fixed by the tables above.
      ASSERT_EQ(utf8("\x1b$B" + pairs + c.tail, c.carrier),
                kana + utf8("\x1b$B" + c.tail, c.carrier))
          << c.name << " after " << n << " pairs";
    }
  }

  const auto euc = [&](const std::string& bytes) { return utf8(bytes, Carrier::kNone, "euc-jp"); };
  // EUC-JP has no modes, so the same tails serve after ASCII and after pairs. They cover
  // characters of two and three bytes and a pair without a character, which gives one U+FFFD for
  // its two bytes.
  const Tail eucTails[] = {
      {"pair", "\xA4\xA2z", "\u3042z"},
      {"half-width katakana", "\x8E\xB1z", "\uFF71z"},
      {"JIS X 0212", "\x8F\xB0\xA1z", "\u4E02z"},
      {"user-defined row", "\xF5\xA1z", "\uE000z"},
      {"pair without a character", "\xA9\xA1z", "\uFFFDz"},
      {"line end", "\r\nz", "\r\nz"},
  };
  for (const std::size_t n :
       {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 2047, 2048, 2049, 4095, 4096, 4097, 9000, 40000}) {
    const std::string ascii(n, 'a');
    const std::string pairs = times("\xA4\xA4", n);
    const std::string kana = times("\u3044", n);
    for (const auto& c : eucTails) {
      ASSERT_EQ(euc(ascii + c.tail), ascii + c.expected) << "EUC-JP " << c.name << " after " << n;
      // The run repeats 0xA4 0xA4, whose two bytes are equal, so a converter that lost its place
      // by one byte would still read good pairs until the tail; it is the tail that shows the
      // slip.
      ASSERT_EQ(euc(pairs + c.tail), kana + c.expected)
          << "EUC-JP " << c.name << " after " << n << " pairs";
    }
  }
}

// CP932 text to UTF-8 as the converter appends it; `ok` false when a byte had no character.
std::string Cp932Text(std::string_view bytes, Carrier carrier, bool& ok) {
  Notes notes;
  std::string out;
  ok = text_internal::Cp932Append(bytes, carrier, out, notes);
  return out;
}

// The CP932 and EUC-JP converters take runs of ASCII and of pairs at once: a text that
// ends in such a run and goes on with any tail reads as the run and the tail read apart,
// for runs of every length around the blocks they are taken in.
TEST(TextToUtf8Test, ARunAndWhatFollowsReadAsEachApart) {
  // The carrier parameter is unused; it is there so that this lambda has the signature of
  // Cp932Text. It captures nothing, which lets it convert to the plain function pointer in the
  // table.
  const auto euc = [](std::string_view bytes, Carrier, bool& ok) {
    std::string out;
    ok = text_internal::EucJpAppend(bytes, out);
    return out;
  };
  using Convert = std::string (*)(std::string_view, Carrier, bool&);
  const struct {
    const char* name;
    Convert convert;
    // The run must be made of whole characters. If it could end in a lead byte, that byte would
    // pair with the tail's first byte, and reading the two apart would rightly give something
    // else.
    std::string run;  // repeated
    std::string tail;
    Carrier carrier;
  } cases[] = {
      {"CP932 pair after ASCII", Cp932Text, "a", "\x82\xA0z", Carrier::kNone},
      {"CP932 ASCII after pairs", Cp932Text, "\x82\xA0", "z", Carrier::kNone},
      {"CP932 two-byte UTF-8 after pairs", Cp932Text, "\x82\xA0", "\x83\x9F", Carrier::kNone},
      {"CP932 half-width katakana after pairs", Cp932Text, "\x82\xA0", "\xB1\xDFz", Carrier::kNone},
      {"CP932 lone lead byte at the end", Cp932Text, "\x82\xA0", "\x82", Carrier::kNone},
      {"CP932 lead byte and no trail byte", Cp932Text, "a", "\x82z", Carrier::kNone},
      {"CP932 pair without a character", Cp932Text, "\x82\xA0", "\x85\x40z", Carrier::kNone},
      {"CP932 byte that leads nothing", Cp932Text, "a", "\x80\xA0z", Carrier::kNone},
      {"CP932 carrier emoji after pairs", Cp932Text, "\x82\xA0", "\xF9\x7Cz", Carrier::kSoftBank},
      {"CP932 carrier emoji after ASCII", Cp932Text, "a", "\xF8\x9Fz", Carrier::kDocomo},
      {"EUC-JP pair after ASCII", euc, "a", "\xA4\xA2z", Carrier::kNone},
      {"EUC-JP user-defined row after pairs", euc, "\xA4\xA2", "\xF5\xA1z", Carrier::kNone},
      {"EUC-JP lone pair byte after pairs", euc, "\xA4\xA2", "\xA4z", Carrier::kNone},
      {"EUC-JP pair byte and a C1 byte", euc, "\xA4\xA2", "\xA4\x80", Carrier::kNone},
  };
  for (const auto& c : cases) {
    bool tailOk = true;
    const std::string tail = c.convert(c.tail, c.carrier, tailOk);
    for (const std::size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 31, 2047, 2048, 2049, 4095, 4096}) {
      std::string run;
      for (std::size_t k = 0; k < n; ++k) run += c.run;
      bool runOk = true;
      bool ok = true;
      // The run and the tail are converted separately and joined, so no expected text has to be
      // written for runs of up to 4096 characters.
      const std::string expected = c.convert(run, c.carrier, runOk) + tail;
      ASSERT_EQ(c.convert(run + c.tail, c.carrier, ok), expected) << c.name << " after " << n;
      // The flag must not depend on where the bad byte falls: the whole is good exactly when both
      // parts are. For 4096 times "a" and then 0x80 0xA0, the run gives true and the tail false,
      // so the whole must give false.
      ASSERT_EQ(ok, runOk && tailOk) << c.name << " after " << n;
    }
  }
}

// CP932 text without a carrier takes its pairs from a table by their two bytes once enough
// text was converted; with a carrier, the pairs outside its emoji leads are looked up one at
// a time. Every two bytes, each alone and at the text's end, read the same either way.
TEST(TextToUtf8Test, Cp932PairsReadTheSameByEitherLookUp) {
  // Together the three ranges cover every lead from 0x80 to 0xFF. No one carrier serves for all of
  // them, as its own emoji leads would read differently on purpose; docomo's two leads are
  // therefore compared under au.
  const struct {
    const char* name;
    unsigned firstLead, lastLead;
    Carrier carrier;  // whose emoji leads are none of these
  } cases[] = {
      {"leads below docomo's emoji", 0x80, 0xF7, Carrier::kDocomo},
      {"docomo's emoji leads", 0xF8, 0xF9, Carrier::kAu},
      {"leads above docomo's emoji", 0xFA, 0xFF, Carrier::kDocomo},
  };
  for (const auto& c : cases) {
    for (unsigned lead = c.firstLead; lead <= c.lastLead; ++lead) {
      // (more than 64 KiB in the first call: the table is there from it on)
      std::string text(64 << 10, 'a');
      // All 256 second bytes follow each lead, including those that cannot be a trail byte, so
      // both ways must also agree on where reading goes on after a failed pair. With the filler
      // the text is 65536 + 256 * 3 = 66304 bytes long.
      for (unsigned trail = 0; trail <= 0xFF; ++trail) {
        text += static_cast<char>(lead);
        text += static_cast<char>(trail);
        text += '\n';  // a byte of its own, no trail byte
      }
      // The four endings are a line end, a lone first byte, a whole pair, and the lead with 0x81
      // behind it. Looking up by two bytes needs a second byte to be there, so the last byte of
      // the text is where the two ways could part.
      for (const std::string& t : {text, text + static_cast<char>(lead), text + "\x81\x40",
                                   text + static_cast<char>(lead) + "\x81"}) {
        bool ok = true;
        bool okByOne = true;
        ASSERT_EQ(Cp932Text(t, Carrier::kNone, ok), Cp932Text(t, c.carrier, okByOne))
            << c.name << ", lead " << lead << ", " << t.size() - text.size() << " bytes after";
        ASSERT_EQ(ok, okByOne) << c.name << ", lead " << lead;
      }
    }
  }
}

// The EUC-JP fit check passes over blocks of ASCII and of whole pairs at once: whether
// the text fits is the same wherever the telling bytes fall in or after such blocks.
TEST(TextFitTest, EucJpFitsTheSameAnywhere) {
  // The filler fits by itself in every row, so the tail decides the answer.
  const struct {
    const char* name;
    std::string fill;  // repeated before the tail
    std::string tail;
    bool fits;
  } cases[] = {
      {"pair after ASCII", "a", "\xA4\xA2", true},
      {"ASCII after pairs", "\xA4\xA2", "z", true},
      {"half-width katakana after ASCII", "a", "\x8E\xB1", true},
      {"JIS X 0212 after pairs", "\xA4\xA2", "\x8F\xB0\xA1", true},
      {"lone lead byte before ASCII", "\xA4\xA2", "\xA4z", false},
      {"lone lead byte at the end", "a", "\xA4", false},
      {"odd run of pair bytes", "\xA4\xA2", "\xA4\xA2\xA4", false},
      {"C1 byte after pairs", "\xA4\xA2", "\x80", false},
      {"0xFF after ASCII", "a", "\xFF\xA1", false},
  };
  for (const auto& c : cases) {
    // Stepping n by one moves the tail through every offset within a block: 0 to 40 bytes for
    // ASCII and 0 to 80 in steps of two for pairs. An odd run shows why this matters: with n = 3
    // there are nine pair bytes, four pairs and one left over, which a look at one block of eight
    // would miss.
    for (std::size_t n = 0; n <= 40; ++n) {
      // With 0 the tail ends the text and is read by whatever handles the remainder; with 20 more
      // bytes it can lie inside a block.
      for (const std::size_t after : {0, 1, 9, 20}) {
        std::string text;
        for (std::size_t k = 0; k < n; ++k) text += c.fill;
        text += c.tail + std::string(after, 'y');
        ASSERT_EQ(text_internal::FitsEucJp(text), c.fits)
            << c.name << " after " << n << ", " << after << " bytes after it";
      }
    }
  }
}

TEST(TextToUtf8PiecesTest, PiecesMakeTheWholeText) {
  // The blanks are placed where a cut hurts most: inside two-byte mode and after SO, so that the
  // mode must carry over, and between the bytes of a character, as in 0xE3 0x81, blank, 0x82. The
  // rows with a wrong label or none need the whole text for the choice of charset, since a first
  // piece of plain ASCII would say nothing.
  const struct {
    std::string bytes;
    const char* charset;
    Carrier carrier;
  } cases[] = {
      {"a \x1b$B%F %9%H\n%F\x1b(B b \x0e"
       "1 ]\x0f c \x1b(I1 2\x1b(B",
       "iso-2022-jp", Carrier::kNone},
      {"\x1b$B%F\x1b(B \x82\xA0 8-bit", "iso-2022-jp", Carrier::kNone},
      {"\xEF\xBB\xBF\xE3\x81\x82 \xE3\x81 \x82 \xEE\x98\xBE", "utf-8", Carrier::kDocomo},
      {"\x82 \xA0 \x82\xA0 \xF6\x59 \xF9\xFC\n\xB1", "shift_jis", Carrier::kAu},
      {"\xA4\xA2 \x8F\xB0 \xA1 \x8F\xB0\xA1 \x8E \xB1", "euc-jp", Carrier::kNone},
      {"\xA4\xA2 \xA4\xA4 unlabelled", "", Carrier::kNone},
      {"\x82\xA0 \xFF labelled wrongly", "euc-jp", Carrier::kNone},
      {"plain ascii http://a.b/c d@e.f", "", Carrier::kNone},
      {"caf\xE9 au lait", "latin1", Carrier::kNone},
  };
  for (const auto& c : cases) {
    Notes wholeNotes;
    const std::string whole = TextToUtf8(c.bytes, c.charset, c.carrier, wholeNotes);
    // Sizes from 1 to 5 cut as often as the blanks allow, while 64 is more than the length of any
    // text here.
    for (const std::size_t size : {1, 2, 3, 5, 64}) {
      Notes notes;
      std::string joined;
      std::vector<std::string> pieces;
      TextToUtf8Pieces(
          c.bytes, c.charset, c.carrier, notes,
          [&](std::string_view piece) { pieces.emplace_back(piece); }, size);
      for (std::size_t k = 0; k < pieces.size(); ++k) {
        joined += pieces[k];
        // Written as k + 1 < size rather than k < size - 1, which would wrap round for an empty
        // list as the sizes are unsigned.
        if (k + 1 < pieces.size()) {
          EXPECT_TRUE(pieces[k].ends_with(' ') || pieces[k].ends_with('\n')) << c.bytes;
        }
      }
      EXPECT_EQ(joined, whole) << c.charset << " " << size << " " << c.bytes;
      // Equal lists also mean equal counts, so a remark on the charset must come once for the text
      // and not once for each piece.
      EXPECT_EQ(notes.List(), wholeNotes.List()) << c.charset << " " << size;
    }
  }
}

}  // namespace
}  // namespace brevoly::standard
