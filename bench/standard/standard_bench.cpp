// SPDX-License-Identifier: MIT
// Throughput and peak memory of the standards reading on hostile messages built in memory:
// one long line, many parts, many encoded words, many delimiter-like lines under deep
// nesting, a large base64 attachment.
//
// Usage: standard_bench CASE [MB]   (CASE: line, parts, words, dashes, base64; MB sizes the
// message, 200 by default). Prints the MB/s line and the peak memory next to the aim
// (2 x the message + 16 MB). One case per run, so that the peak is the case's own.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_util.h"
#include "standard/reading.h"

namespace brevoly::bench {
namespace {

std::string LongLine(std::size_t size) {
  std::string m = "Subject: long\n\n";
  m.reserve(size + 4096);
  m.append(size, 'x');
  return m;
}

std::string ManyParts(std::size_t size) {
  std::string m = "Subject: parts\r\nContent-Type: multipart/mixed; boundary=\"=_b_\"\r\n\r\n";
  m.reserve(size + 4096);
  for (int k = 0; m.size() < size; ++k) {
    const std::string number = std::to_string(k);
    m += "--=_b_\r\nContent-Type: application/octet-stream; name=\"p" +
         std::string(6 - std::min<std::size_t>(6, number.size()), '0') + number +
         ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\nMTIzNDU=\r\n\r\n";
  }
  m += "--=_b_--\r\n";
  return m;
}

std::string ManyWords(std::size_t size) {
  std::string m = "Subject:";
  m.reserve(size + 4096);
  while (m.size() < size) m += " =?UTF-8?B?44GC?=";
  m += "\n\nbody\n";
  return m;
}

std::string DeepDashes(std::size_t size) {
  std::string m;
  m.reserve(size + 8192);
  for (int k = 0; k < 100; ++k) {
    m += "Content-Type: multipart/mixed; boundary=boundary" + std::to_string(k) + "\n\n--boundary" +
         std::to_string(k) + "\n";
  }
  m += "\n";
  while (m.size() < size) m += "--boundary1x\n";
  return m;
}

std::string Base64Attachment(std::size_t size) {
  std::string m =
      "Content-Type: multipart/mixed; boundary=b\n\n--b\n\ntext\n--b\n"
      "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n";
  m.reserve(size + 4096);
  const std::string line = std::string(76, 'Q') + "\r\n";
  while (m.size() < size) m += line;
  m += "--b--\n";
  return m;
}

}  // namespace
}  // namespace brevoly::bench

int main(int argc, char** argv) {
  using namespace brevoly::bench;
  if (argc < 2) {
    std::fprintf(stderr, "usage: standard_bench line|parts|words|dashes|base64 [MB]\n");
    return 2;
  }
  const std::string which = argv[1];
  const std::size_t size = (argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200) << 20;
  std::string message = which == "line"     ? LongLine(size)
                        : which == "parts"  ? ManyParts(size)
                        : which == "words"  ? ManyWords(size)
                        : which == "dashes" ? DeepDashes(size)
                                            : Base64Attachment(size);
  const double before = PeakRssMB();
  std::size_t files = 0;
  const double seconds = BestSeconds(1, [&] {
    const brevoly::standard::Reading r = brevoly::standard::ReadStandard(message);
    files = r.Files.size();
  });
  Report("standard reading, " + which, static_cast<double>(message.size()), seconds);
  const double messageMB = static_cast<double>(message.size()) / (1 << 20);
  std::printf("  %zu files, message %.0f MB, peak %.0f MB (before reading %.0f MB), aim %.0f MB\n",
              files, messageMB, PeakRssMB(), before, 2 * messageMB + 16);
  return 0;
}
