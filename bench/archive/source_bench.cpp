// SPDX-License-Identifier: MIT
// Reading archives: the benchmark corpus's batch messages as an mbox, a Maildir, an MH
// folder and a plain folder, each read message by message as a conversion reads it (what
// it is first, then every message). MB/s counts the messages' bytes; messages/s, the time
// to tell what the input is, and the peak memory (which must stay near the largest message,
// not the archive) are printed beside it.
//
//   archive_source_bench CORPUS_DIR [reps]
//   archive_source_bench --large SIZE_MB WORKDIR
//
// --large writes WORKDIR/large.mbox: 1,000 small messages, one of SIZE_MB megabytes (base64
// lines), 1,000
// more, and reads it once: MB/s and the peak memory next to the aim (twice the largest
// message, the message handed out and the reader's buffer, plus 16 MB).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "archive/source.h"
#include "bench_util.h"

namespace brevoly::bench {
namespace {

struct Totals {
  std::uint64_t Messages = 0;
  std::uint64_t Bytes = 0;
  std::uint64_t Largest = 0;
  std::uint64_t Errors = 0;
  std::uint64_t Digest = 0;  // the sum of the messages' digests, in any order
};

// FNV-1a of one message. (A Maildir's names sort apart from the others' order.)
std::uint64_t DigestOf(const std::string& bytes) {
  std::uint64_t digest = 14695981039346656037ull;
  for (const unsigned char c : bytes) digest = (digest ^ c) * 1099511628211ull;
  return digest;
}

Totals ReadAll(const std::string& path, archive::InputKind kind, bool digest) {
  Totals totals;
  auto source = archive::OpenSource(
      path, kind, [&totals](const std::string&, const std::string&) { ++totals.Errors; });
  archive::SourceMessage message;
  while (source->Next(message)) {
    ++totals.Messages;
    totals.Bytes += message.Bytes.size();
    if (message.Bytes.size() > totals.Largest) totals.Largest = message.Bytes.size();
    if (digest) totals.Digest += DigestOf(message.Bytes);
  }
  return totals;
}

// Reads one archive of the corpus and prints its figures; the digest of its messages must
// match `digest` (the mbox's, when that was read).
void Run(const std::string& corpus, const char* name, archive::InputKind expected, int reps,
         std::uint64_t& digest) {
  const std::string path = corpus + "/" + name;
  archive::InputKind kind = archive::InputKind::kNone;
  const double classify = BestSeconds(reps, [&] { kind = archive::Classify(path); });
  if (kind != expected) {
    std::printf("%-48s (missing or not read as expected: kind %d)\n", name, static_cast<int>(kind));
    return;
  }
  Totals totals;
  const double seconds = BestSeconds(reps, [&] { totals = ReadAll(path, kind, false); });
  const std::uint64_t ours = ReadAll(path, kind, true).Digest;
  if (digest == 0) digest = ours;
  Report(std::string("archive read ") + name, static_cast<double>(totals.Bytes), seconds);
  std::printf(
      "  %llu messages in %.3f s: %.0f messages/s; told apart in %.4f s; "
      "largest %.1f KB, peak %.1f MB, %llu unreadable; %s\n",
      static_cast<unsigned long long>(totals.Messages), seconds,
      static_cast<double>(totals.Messages) / seconds, classify,
      static_cast<double>(totals.Largest) / 1e3, PeakRssMB(),
      static_cast<unsigned long long>(totals.Errors),
      ours == digest ? "the same messages as the first" : "MESSAGES DIFFER from the first");
  std::fflush(stdout);
}

void WriteLargeMbox(const std::string& path, std::size_t megabytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string small =
      "From a@example.com Mon Jan  1 00:00:00 2024\nSubject: small\n\n>From quoted\n\n";
  for (int i = 0; i < 1000; ++i) out << small;
  out << "From b@example.com Mon Jan  1 00:00:00 2024\nSubject: large\n\n";
  // Base64 lines, as a large attachment gives.
  static constexpr char kBase64[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string lines;
  std::uint32_t state = 1;
  for (int i = 0; i < 1000; ++i) {
    for (int j = 0; j < 76; ++j) {
      state = state * 1103515245u + 12345u;
      lines += kBase64[(state >> 16) % 64];
    }
    lines += '\n';
  }
  for (std::size_t written = 0; written < megabytes * 1000000; written += lines.size()) {
    out << lines;
  }
  out << '\n';
  for (int i = 0; i < 1000; ++i) out << small;
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

void RunLarge(std::size_t megabytes, const std::string& workDir) {
  const std::string path = workDir + "/large.mbox";
  WriteLargeMbox(path, megabytes);
  Totals totals;
  const double seconds =
      BestSeconds(1, [&] { totals = ReadAll(path, archive::InputKind::kMbox, false); });
  Report("archive read large.mbox", static_cast<double>(totals.Bytes), seconds);
  std::printf("  %llu messages, largest %.1f MB: peak %.1f MB (aim: under %.1f MB)\n",
              static_cast<unsigned long long>(totals.Messages),
              static_cast<double>(totals.Largest) / 1e6, PeakRssMB(),
              2 * static_cast<double>(totals.Largest) / (1 << 20) + 16);
}

}  // namespace
}  // namespace brevoly::bench

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: archive_source_bench CORPUS_DIR [reps]\n"
                 "       archive_source_bench --large SIZE_MB WORKDIR\n");
    return 2;
  }
  if (std::string(argv[1]) == "--large" && argc == 4) {
    brevoly::bench::RunLarge(static_cast<std::size_t>(std::atoll(argv[2])), argv[3]);
    return 0;
  }
  const std::string corpus = argv[1];
  const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
  using brevoly::archive::InputKind;
  std::uint64_t digest = 0;
  brevoly::bench::Run(corpus, "batch.mbox", InputKind::kMbox, reps, digest);
  brevoly::bench::Run(corpus, "batch.maildir", InputKind::kMaildir, reps, digest);
  brevoly::bench::Run(corpus, "batch.mh", InputKind::kMh, reps, digest);
  brevoly::bench::Run(corpus, "batch", InputKind::kFolder, reps, digest);
  return 0;
}
