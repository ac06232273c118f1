// SPDX-License-Identifier: MIT
// ScanMessage throughput: messages prepared as the conversion prepares them (split,
// closing empty line, whole-text conversion to Shift_JIS, split, sentinel "."), and only
// the scan timed. MB/s counts the prepared text with CR LF line ends.
//
//   scan_bench CORPUS_DIR [reps] [only]   (only: run the cases whose name holds it)

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "decode/japanese.h"
#include "scan/scanner.h"

namespace {

using brevoly::LinesList;

LinesList Prepare(const std::string& text) {
  LinesList raw = LinesList::Split(text);
  raw.PushBack("");
  LinesList lines = LinesList::Split(brevoly::ToShiftJIS(raw.Join()));
  lines.PushBack(".");
  return lines;
}

// A 50 MB single-part message of 10^6 short lines (48 bytes + CR LF): ASCII words and
// Shift_JIS kana, a few lines with an encoded word, none with a header-like ": ".
std::string ShortLinesMessage() {
  std::string text =
      "From: a@example.com\r\nTo: b@example.com\r\nSubject: short lines\r\n"
      "Content-Type: text/plain; charset=Shift_JIS\r\n\r\n";
  std::mt19937 rng(1);
  const std::string kana = "\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8\x83\x4A\x83\x4C";
  for (int i = 0; i < 1000000; ++i) {
    std::string line;
    for (;;) {
      std::string piece;
      switch (rng() % 4) {
        case 0: piece = kana.substr(2 * (rng() % 7), 2); break;
        case 1: piece = "word "; break;
        case 2: piece = "http://example.com/ "; break;
        default: piece = "12345, "; break;
      }
      if (line.size() + piece.size() > 48) break;
      line += piece;
    }
    line.resize(48, '.');
    if (i % 1000 == 0) line.replace(0, 34, "=?ISO-2022-JP?B?GyRCNEE7ehsoQg==?=");
    text += line;
    text += "\r\n";
  }
  return text;
}

std::string g_only;

bool Wanted(const std::string& name) { return name.find(g_only) != std::string::npos; }

// The worst case for value collection: a quoted message in the body whose multipart
// content type is continued by every later line (none holds ": " or is empty), so the
// type value and its unquoted boundary grow with each of 10^6 lines.
std::string ContinuedTypeMessage() {
  std::string text = "Subject: quoted\r\n\r\n> Content-Type: multipart/mixed;\r\n> boundary=xyz\r\n";
  for (int i = 0; i < 1000000; ++i) text += "> quoted line of a forwarded message, no colon\r\n";
  return text;
}

void Run(const std::string& name, LinesList& lines, int reps) {
  const double bytes = static_cast<double>(lines.Join().size());
  std::size_t sink = 0;
  const double s = brevoly::bench::BestSeconds(reps, [&] {
    const brevoly::ScanResult r = brevoly::ScanMessage(lines);
    sink += r.BodyText.size() + r.Attachments.size();
  });
  brevoly::bench::Report("ScanMessage " + name, bytes, s);
  if (sink == 0) std::printf("(empty result)\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: scan_bench CORPUS_DIR [reps]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
  if (argc > 3) g_only = argv[3];
  for (const char* file : {"text-jis.eml", "text-euc.eml", "qp-html.eml"}) {
    if (!Wanted(file)) continue;
    const std::string text = brevoly::bench::ReadFile(dir + "/" + file);
    if (text.empty()) {
      std::printf("%-48s (missing)\n", file);
      continue;
    }
    LinesList lines = Prepare(text);
    Run(file, lines, reps);
    if (std::string(file) == "text-jis.eml") {
      // The lines list itself: splitting the converted text (copies made beforehand).
      const std::string joined = lines.Join();
      std::vector<std::string> copies(reps, joined);
      int next = 0;
      std::size_t sink = 0;
      const double s = brevoly::bench::BestSeconds(reps, [&] {
        sink += LinesList::Split(std::move(copies[next++])).size();
      });
      brevoly::bench::Report("LinesList::Split text-jis.eml", joined.size(), s);
      if (sink == 0) std::printf("(no lines)\n");
    }
  }
  if (Wanted("10^6 short lines")) {
    LinesList lines = Prepare(ShortLinesMessage());
    Run("10^6 short lines (50 MB)", lines, reps);
  }
  if (Wanted("batch")) {
    // Many small messages: the per-message costs of a scan.
    std::vector<LinesList> batch;
    double bytes = 0;
    char name[32];
    for (int k = 1; k <= 10000; ++k) {
      std::snprintf(name, sizeof name, "/batch/%05d.eml", k);
      const std::string text = brevoly::bench::ReadFile(dir + name);
      if (text.empty()) break;
      batch.push_back(Prepare(text));
      bytes += static_cast<double>(batch.back().Join().size());
    }
    if (!batch.empty()) {
      std::size_t sink = 0;
      const double s = brevoly::bench::BestSeconds(reps, [&] {
        for (LinesList& lines : batch) sink += brevoly::ScanMessage(lines).BodyText.size();
      });
      brevoly::bench::Report("ScanMessage batch/ (" + std::to_string(batch.size()) + " messages)",
                             bytes, s);
      if (sink == 0) std::printf("(empty result)\n");
    }
  }
  if (Wanted("continued multipart type")) {
    LinesList lines = Prepare(ContinuedTypeMessage());
    Run("10^6 lines continued multipart type", lines, reps);
  }
  std::printf("%-48s %10.1f MB\n", "peak RSS", brevoly::bench::PeakRssMB());
  return 0;
}
