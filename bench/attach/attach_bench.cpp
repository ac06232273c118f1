// SPDX-License-Identifier: MIT
// ExtractAttachment throughput and memory on one big attachment of the benchmark corpus.
//
// Usage: attach_bench MESSAGE KIND OUTFOLDER BLOCKBYTES REPS [PEERNAME PEERCOMMAND]
//   KIND is base64 or uu; BLOCKBYTES is the size of the encoded block in the message (the
//   same bytes the peer tool decodes), used for both MB/s figures. The decoded file stays
//   in OUTFOLDER. The peer command (run with sh -c) takes turns with the extraction, so
//   that both see the same load on a shared machine; each figure is the best of REPS.
// The message is loaded and split into lines first (not timed); the figure is the
// extraction alone, from the lines list to the finished file.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_util.h"
#include "attach/extract.h"
#include "common/fileio.h"

namespace {

// A "VmRSS:"-style field of /proc/self/status, in MB; -1 when unknown.
double StatusMB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) == 0) return std::atof(line.c_str() + key.size()) / 1024;
  }
  return -1;
}

// Resets the peak resident size (VmHWM) to the current one; false when the kernel says no.
bool ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brevoly;
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s MESSAGE base64|uu OUTFOLDER BLOCKBYTES [REPS]\n", argv[0]);
    return 2;
  }
  const std::string message = argv[1];
  const std::string kind = argv[2];
  std::string folder = argv[3];
  if (folder.back() != '/') folder += '/';
  const double blockBytes = std::atof(argv[4]);
  const int reps = argc > 5 ? std::atoi(argv[5]) : 3;
  const std::string peerName = argc > 7 ? argv[6] : "";
  const std::string peerCommand = argc > 7 ? argv[7] : "";

  LinesList lines = LinesList::Split(ReadWholeFile(message));
  lines.PushBack("");
  lines.PushBack(".");
  AttachEntry entry;
  entry.Kind = kind == "uu" ? akUUEncode : akBase64;
  entry.Name = kind == "uu" ? "file.bin" : "data.bin";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with("Content-Type: application/octet-stream")) {
      entry.StartLine = i;
      break;
    }
  }

  TUUCode uu;
  const std::string out = folder + entry.Name;
  const double rssBefore = StatusMB("VmRSS");
  const bool peakReset = ResetPeak();
  std::string written;
  double seconds = 1e30;
  double peerSeconds = 1e30;
  bool peerFailed = false;
  for (int r = 0; r < reps; ++r) {
    seconds = std::min(seconds, bench::BestSeconds(1, [&] {
                         RemoveFile(out);
                         written = ExtractAttachment(entry, folder, lines, uu);
                       }));
    if (!peerCommand.empty()) {
      peerSeconds = std::min(peerSeconds, bench::BestSeconds(1, [&] {
                               peerFailed |= std::system(peerCommand.c_str()) != 0;
                             }));
    }
  }
  const double peakAfter = StatusMB("VmHWM");
  if (written != out) {
    std::fprintf(stderr, "extraction wrote \"%s\", expected \"%s\"\n", written.c_str(),
                 out.c_str());
    return 1;
  }

  const std::string label = "ExtractAttachment " + kind + " (" + FileNameOf(message) + ")";
  bench::Report(label, blockBytes, seconds);
  if (peakReset && peakAfter >= 0) {
    std::printf("%-48s %10.1f MB\n", ("  own peak memory, " + kind).c_str(), peakAfter - rssBefore);
  }
  std::printf("%-48s %10.1f MB\n", ("  process peak (message in memory), " + kind).c_str(),
              bench::PeakRssMB());
  if (!peerCommand.empty()) {
    if (peerFailed) std::printf("  peer command failed: %s\n", peerCommand.c_str());
    bench::Report("peer: " + peerName, blockBytes, peerSeconds);
  }
  return 0;
}
