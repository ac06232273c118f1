// SPDX-License-Identifier: MIT
// The standards reading's page writer on one huge line: UTF-8 Japanese text with a web or
// mail address about every 100 bytes and escapes, and a hostile line of "@" and "&", both
// written through the piece callback. Prints the throughput and the peak memory, which
// should stay near the text's own size (the page is never held whole).
//
//   standard_page_bench [--size BYTES]   (default 200 MB)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_util.h"
#include "standard/page.h"

namespace {

std::string JapaneseLine(std::size_t size) {
  const char* const pieces[] = {"日本語のメール本文を", "http://www.example.jp/a?b=1&c=2 ",
                                "送ります。", "taro.yamada@example.co.jp ", "<資料>\"引用\" "};
  std::string text;
  text.reserve(size + 64);
  for (std::size_t k = 0; text.size() < size; ++k) text += pieces[k % std::size(pieces)];
  return text;
}

void Run(const char* name, std::string text) {
  brevoly::standard::Reading reading;
  brevoly::standard::PageItem item;
  brevoly::standard::Segment segment;
  segment.Text = std::move(text);
  item.Segments.push_back(std::move(segment));
  reading.Items.push_back(std::move(item));
  const double bytes = static_cast<double>(reading.Items[0].Segments[0].Text.size());
  std::size_t written = 0;
  const double seconds = brevoly::bench::BestSeconds(1, [&] {
    brevoly::standard::WritePage(reading, "t", "t.files",
                                 [&](std::string_view piece) { written += piece.size(); });
  });
  brevoly::bench::Report(name, bytes, seconds);
  std::printf("  page %.1f MB, peak memory %.1f MB\n", written / 1e6,
              brevoly::bench::PeakRssMB());
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t size = std::size_t{200} << 20;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--size") == 0) size = std::strtoull(argv[i + 1], nullptr, 10);
  }
  Run("standard page: one Japanese line with addresses", JapaneseLine(size));
  std::string hostile;
  hostile.reserve(size);
  while (hostile.size() < size) hostile += "@&@.";
  Run("standard page: one line of @ & and dots", std::move(hostile));
}
