// SPDX-License-Identifier: MIT
// Throughput of the decoders next to the same-run throughput of the system's own tools on
// the same bytes: iconv for the Japanese code conversion, base64 -d for base64.
//
// Usage: decode_bench CORPUS WORKDIR
// Builds inputs of at least 64 MiB each in WORKDIR from the corpus files text-jis.eml,
// text-euc.eml, b64-100m.eml and qp-html.eml (their bodies, repeated as needed), then times
// each decoder (a fresh result string each time) and each peer tool (reading the input file
// from the page cache, writing to /dev/null), in turn, keeping the best of seven runs each;
// then checks that the peer gives the same bytes.
//
// Times are CPU seconds (user + system; for a peer, those of its process), so that other
// work on a shared machine does not blur the comparison; wall-clock figures are printed
// beside them.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_util.h"
#include "decode/japanese.h"
#include "decode/transfer.h"

extern char** environ;

namespace brevoly::bench {
namespace {

constexpr std::size_t kMinSize = 64u << 20;
constexpr int kReps = 7;

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The body of a message: everything after the first empty line.
std::string_view Body(std::string_view message) {
  const std::size_t crlf = message.find("\r\n\r\n");
  if (crlf != std::string_view::npos) return message.substr(crlf + 4);
  const std::size_t lf = message.find("\n\n");
  return lf == std::string_view::npos ? message : message.substr(lf + 2);
}

// The lines of the first part whose header names `encoding`, up to the next "--" line.
std::vector<std::string_view> PartLines(std::string_view message, std::string_view encoding) {
  std::vector<std::string_view> out;
  bool header = false;
  bool body = false;
  for (std::string_view line : SplitLines(message)) {
    if (body) {
      if (line.substr(0, 2) == "--") break;
      out.push_back(line);
    } else if (header && line.empty()) {
      body = true;
    } else if (line.find(encoding) != std::string_view::npos) {
      header = true;
    }
  }
  return out;
}

// `unit` repeated until the result holds at least kMinSize bytes.
std::string Repeat(const std::string& unit) {
  if (unit.empty()) {
    std::fprintf(stderr, "empty benchmark input\n");
    std::exit(1);
  }
  std::string out;
  out.reserve(kMinSize + unit.size());
  while (out.size() < kMinSize) out += unit;
  return out;
}

struct Times {
  double cpu = 1e30;
  double wall = 1e30;
};

double Now(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void Keep(Times& best, double cpu, double wall) {
  best.cpu = std::min(best.cpu, cpu);
  best.wall = std::min(best.wall, wall);
}

// One run of `fn`.
template <typename Fn>
void TimeOurs(Fn&& fn, Times& best) {
  const double c0 = Now(CLOCK_PROCESS_CPUTIME_ID);
  const double w0 = Now(CLOCK_MONOTONIC);
  fn();
  Keep(best, Now(CLOCK_PROCESS_CPUTIME_ID) - c0, Now(CLOCK_MONOTONIC) - w0);
}

// One run of argv with stdin from `input` and stdout to /dev/null: the CPU time of the
// child (user + system) and the wall time. False when the tool fails.
bool TimeTool(const std::vector<std::string>& argv, const std::string& input, Times& best) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const double w0 = Now(CLOCK_MONOTONIC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  bool ok = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
  if (ok) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const double cpu =
        static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    Keep(best, cpu, Now(CLOCK_MONOTONIC) - w0);
  }
  posix_spawn_file_actions_destroy(&actions);
  return ok;
}

// Best times of `fn` and of the peer tool over kReps runs each, taken in turn so that
// both see the same conditions of a shared machine.
template <typename Fn>
std::pair<Times, Times> TimeBoth(Fn&& fn, const std::vector<std::string>& tool,
                                 const std::string& input) {
  Times ours;
  Times peer;
  bool ok = true;
  for (int r = 0; r < kReps; ++r) {
    TimeOurs(fn, ours);
    ok = TimeTool(tool, input, peer) && ok;
  }
  if (!ok) std::printf("  (%s reported a failure)\n", tool[0].c_str());
  return {ours, peer};
}

template <typename Fn>
Times TimeAlone(Fn&& fn) {
  Times best;
  for (int r = 0; r < kReps; ++r) TimeOurs(fn, best);
  return best;
}

// Runs argv once more with its output kept, and says whether it equals `ours`.
void SameBytes(const std::vector<std::string>& argv, const std::string& input,
               const std::string& outPath, std::string_view ours) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  const bool same = status == 0 && ReadFile(outPath) == ours;
  std::printf("  %-46s %10s\n", ("same bytes as " + argv[0]).c_str(), same ? "yes" : "NO");
  std::remove(outPath.c_str());
}

// One result line: CPU-time MB/s in the column bench/run.sh collects, wall-clock after it.
double Measure(const std::string& name, double bytes, Times t) {
  std::printf("%-48s %10.1f MB/s   (wall %7.1f MB/s)\n", name.c_str(), bytes / t.cpu / 1e6,
              bytes / t.wall / 1e6);
  std::fflush(stdout);
  return bytes / t.cpu / 1e6;
}

void Ratio(const char* what, double ours, double peer) {
  std::printf("  %-46s %10.2fx\n", what, ours / peer);
}

}  // namespace
}  // namespace brevoly::bench

int main(int argc, char** argv) {
  using namespace brevoly;
  using namespace brevoly::bench;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CORPUS WORKDIR\n", argv[0]);
    return 2;
  }
  const std::string corpus = argv[1];
  const std::string work = argv[2];

  // Inputs.
  const std::string jisMessage = ReadFile(corpus + "/text-jis.eml");
  const std::string eucMessage = ReadFile(corpus + "/text-euc.eml");
  const std::string jis = Repeat(std::string(Body(jisMessage)));
  const std::string euc = Repeat(std::string(Body(eucMessage)));
  std::string b64Unit;
  {
    const std::string message = ReadFile(corpus + "/b64-100m.eml");
    for (std::string_view line : PartLines(message, "Content-Transfer-Encoding: base64")) {
      b64Unit.append(line);
    }
    // Whole unpadded groups only, so that the repeated text stays valid base64.
    std::size_t keep = b64Unit.size() / 4 * 4;
    if (keep >= 4 && b64Unit[keep - 1] == '=') keep -= 4;
    b64Unit.resize(keep);
  }
  const std::string b64 = Repeat(b64Unit);
  std::string qpUnit;
  {
    const std::string message = ReadFile(corpus + "/qp-html.eml");
    for (std::string_view line : PartLines(message, "quoted-printable")) {
      qpUnit.append(line);
      qpUnit.append("\r\n");
    }
  }
  const std::string qp = Repeat(qpUnit);
  WriteFile(work + "/jis.txt", jis);
  WriteFile(work + "/euc.txt", euc);
  WriteFile(work + "/b64.txt", b64);
  WriteFile(work + "/qp.txt", qp);
  std::printf("inputs: ISO-2022-JP %.1f MB, EUC-JP %.1f MB, base64 %.1f MB, "
              "quoted-printable %.1f MB\n\n",
              jis.size() / 1e6, euc.size() / 1e6, b64.size() / 1e6, qp.size() / 1e6);

  std::size_t sink = 0;
  std::string out;

  const std::vector<std::string> jisTool = {"iconv", "-f", "ISO-2022-JP", "-t", "CP932"};
  const auto [jisOurs, jisPeer] =
      TimeBoth([&] { out = ToShiftJIS(jis); }, jisTool, work + "/jis.txt");
  const std::string sjis = out;
  const double jisSize = static_cast<double>(jis.size());
  const double jisRate = Measure("ToShiftJIS, ISO-2022-JP", jisSize, jisOurs);
  Ratio("ours / iconv (aim: 3x)", jisRate,
        Measure("iconv -f ISO-2022-JP -t CP932", jisSize, jisPeer));
  SameBytes(jisTool, work + "/jis.txt", work + "/peer.out", sjis);

  const std::vector<std::string> eucTool = {"iconv", "-f", "EUC-JP", "-t", "CP932"};
  const auto [eucOurs, eucPeer] =
      TimeBoth([&] { out = ToShiftJIS(euc); }, eucTool, work + "/euc.txt");
  const double eucSize = static_cast<double>(euc.size());
  const double eucRate = Measure("ToShiftJIS, EUC-JP", eucSize, eucOurs);
  Ratio("ours / iconv (aim: 3x)", eucRate, Measure("iconv -f EUC-JP -t CP932", eucSize, eucPeer));
  SameBytes(eucTool, work + "/euc.txt", work + "/peer.out", out);

  const std::vector<std::string> b64Tool = {"base64", "-d"};
  std::vector<unsigned char> dest(3 * ((b64.size() + 3) / 4));
  std::size_t destLen = 0;
  const auto [b64Ours, b64Peer] = TimeBoth(
      [&] { DecodeBase64(b64.data(), b64.size(), dest.data(), destLen); }, b64Tool,
      work + "/b64.txt");
  const double b64Size = static_cast<double>(b64.size());
  const double b64Rate = Measure("DecodeBase64", b64Size, b64Ours);
  Ratio("ours / base64 -d (aim: 1x)", b64Rate, Measure("base64 -d", b64Size, b64Peer));
  SameBytes(b64Tool, work + "/b64.txt", work + "/peer.out",
            std::string_view(reinterpret_cast<const char*>(dest.data()), destLen));

  // Quoted-printable has no peer of its own; base64 -d is timed beside it again.
  const auto [qpOurs, qpPeer] =
      TimeBoth([&] { out = DecodeQuotedPrintable(qp); }, b64Tool, work + "/b64.txt");
  const double qpRate = Measure("DecodeQuotedPrintable", static_cast<double>(qp.size()), qpOurs);
  Ratio("ours / base64 -d (aim: 1x)", qpRate,
        Measure("base64 -d (timed beside it)", b64Size, qpPeer));
  sink += destLen;

  // The scanner's everyday calls: every body line through DecodeHeaderText, and the whole
  // message (already Shift_JIS after the first pass) through ToShiftJIS again.
  const std::vector<std::string_view> lines = SplitLines(sjis);
  Measure("DecodeHeaderText, body lines without words", static_cast<double>(sjis.size()),
          TimeAlone([&] {
            for (std::string_view line : lines) sink += DecodeHeaderText(line, 1).size();
          }));
  Measure("ToShiftJIS, Shift_JIS text", static_cast<double>(sjis.size()),
          TimeAlone([&] { out = ToShiftJIS(sjis); }));

  std::printf("\npeak memory %.0f MB (checksum %zu)\n", PeakRssMB(), sink + out.size());
  return 0;
}
