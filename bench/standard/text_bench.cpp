// SPDX-License-Identifier: MIT
// Throughput of the standards reading's text conversions: Japanese text in each charset,
// and header fields of many encoded words (adjacent, of alternating charsets, unclosed, of
// distinct unknown charsets), which must stay linear in the field's length.
#include <cstdio>
#include <string>

#include "bench_util.h"
#include "standard/text.h"

namespace {

using brevoly::bench::BestSeconds;
using brevoly::bench::Report;
using brevoly::standard::Carrier;
using brevoly::standard::HeaderTextToUtf8;
using brevoly::standard::Notes;
using brevoly::standard::TextToUtf8;

// Appends whole pieces until the size is reached, so no multi-byte character or escape sequence is
// cut at the end. The 15-byte UTF-8 piece, for 8388608 bytes, is added 559241 times and gives
// 8388615. A piece must not be empty, or the loop would not end.
std::string Repeat(const std::string& piece, std::size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += piece;
  return s;
}

void BenchText(const char* name, const std::string& bytes, const char* charset) {
  // Summing the result sizes and testing the sum after the timing keeps the conversions from being
  // optimized away.
  std::size_t sink = 0;
  const double s = BestSeconds(5, [&] {
    Notes notes;
    sink += TextToUtf8(bytes, charset, Carrier::kDocomo, notes).size();
  });
  Report(name, static_cast<double>(bytes.size()), s);
  if (sink == 0) std::puts("");
}

void BenchHeader(const char* name, const std::string& value) {
  std::size_t sink = 0;
  const double s = BestSeconds(3, [&] {
    // Fresh in each repetition, so that notes from one run don't pile up in the next.
    Notes notes;
    sink += HeaderTextToUtf8(value, "", Carrier::kNone, notes).size();
  });
  Report(name, static_cast<double>(value.size()), s);
  std::printf("%-48s %10.3f s\n", (std::string(name) + " (one field)").c_str(), s);
  if (sink == 0) std::puts("");
}

}  // namespace

int main() {
  constexpr std::size_t kTextBytes = 8 << 20;
  BenchText("text: CP932", Repeat("\x83\x65\x83\x58\x83\x67 abc \x87\x40\xF8\xD7\r\n", kTextBytes),
            "shift_jis");
  BenchText("text: EUC-JP", Repeat("\xA5\xC6\xA5\xB9\xA5\xC8 abc \xAD\xA1\r\n", kTextBytes),
            "euc-jp");
  BenchText("text: ISO-2022-JP", Repeat("\x1b$B%F%9%H\x1b(B abc\r\n", kTextBytes), "iso-2022-jp");
  // The bytes hold no escape sequence, so the label contradicts them.
  BenchText("text: ISO-2022-JP label over CP932",
            Repeat("\x83\x65\x83\x58\x83\x67 abc\r\n", kTextBytes), "iso-2022-jp");
  BenchText("text: UTF-8", Repeat("テスト abc\r\n", kTextBytes), "utf-8");
  BenchText("text: KOI8-R (iconv)", Repeat("\xF0\xD2\xC9 abc\r\n", kTextBytes), "koi8-r");

  constexpr int kWords = 100000;
  std::string same, alternating, unclosed, unknown;
  for (int i = 0; i < kWords; ++i) {
    same += " =?iso-2022-jp?B?GyRCJCIbKEI=?=";
    alternating += i % 2 ? " =?utf-8?B?44GC?=" : " =?shift_jis?B?gqI=?=";
    // No "?=" occurs anywhere in this field, so a search for the end from each opening would run
    // through all the rest, quadratic in total.
    unclosed += "=?utf-8?Q?abc";
    // The number makes each label new, so a result remembered by charset name can't be reused.
    unknown += " =?x-charset-" + std::to_string(i) + "?Q?a?=";
  }
  BenchHeader("header: 1e5 words of one charset", same);
  BenchHeader("header: 1e5 words of alternating charsets", alternating);
  BenchHeader("header: 1e5 unclosed words", unclosed);
  BenchHeader("header: 1e5 words of distinct unknown charsets", unknown);
  return 0;
}
