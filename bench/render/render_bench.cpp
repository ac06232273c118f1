// SPDX-License-Identifier: MIT
// Page rendering throughput: MarkLinks and BuildPage on a 20 MB Shift_JIS body with a web
// or mail address about every 100 bytes, generated here from a fixed seed, and MarkLinks on
// hostile shapes of the same size.
//
//   render_bench [--size BYTES] [--write FILE]
//
// --write also stores the generated body, so that run.sh can time a peer tool on it.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "bench_util.h"
#include "render/links.h"
#include "render/page.h"

namespace {

// Japanese words in Shift_JIS; several have second bytes in the ASCII range ("カ" is
// 0x83 0x4A, "ァ" is 0x83 0x40) or the ideographic space 0x81 0x40.
const char* const kWords[] = {
    "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC",                  // 日本語の
    "\x83\x81\x81\x5B\x83\x8B",                          // メール
    "\x96\x7B\x95\xB6",                                  // 本文
    "\x83\x4A\x83\x5E\x83\x4A\x83\x69",                  // カタカナ
    "\x82\xD0\x82\xE7\x82\xAA\x82\xC8",                  // ひらがな
    "\x8A\xBF\x8E\x9A",                                  // 漢字
    "\x95\x5C\x8E\xA6",                                  // 表示
    "\x97\x5C\x92\xE8",                                  // 予定
    "\x89\xEF\x8B\x63",                                  // 会議
    "\x8E\x91\x97\xBF\x82\xF0",                          // 資料を
    "\x91\x97\x82\xE8\x82\xDC\x82\xB7\x81\x42",          // 送ります。
    "\x82\xB2\x8A\x6D\x94\x46",                          // ご確認
    "\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81\x41",          // ください、
    "\x82\xE6\x82\xEB\x82\xB5\x82\xAD",                  // よろしく
    "\x82\xA8\x8A\xE8\x82\xA2\x82\xB5\x82\xDC\x82\xB7",  // お願いします
    "\x83\x5C\x83\x74\x83\x67",                          // ソフト
    "\x83\x66\x81\x5B\x83\x5E",                          // データ
    "\x93\x59\x95\x74",                                  // 添付
    "\x95\xD4\x90\x4D",                                  // 返信
    "\x83\x54\x81\x5B\x83\x6F\x81\x5B",                  // サーバー
    "\x95\x5C\x8C\x76\x8E\x5A",                          // 表計算
    "\x83\x40\x83\x42\x83\x44",                          // ァィゥ
    "\x81\x40",                                          // ideographic space
    "\x81\x75",                                          // 「
    "\x81\x76",                                          // 」
    "ver 2.1 ",
    "(TEL 03-1234-5678) ",
    "a < b & c ",
};

struct Rng {
  std::uint64_t state;
  std::uint32_t Next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

std::string Address(Rng& rng) {
  const std::uint32_t n = rng.Next() % 100000;
  switch (rng.Next() % 4) {
    case 0: return "taro.yamada" + std::to_string(n) + "@example.co.jp";
    case 1: return "<hanako" + std::to_string(n) + "@mail.example.ne.jp>";
    case 2: return "http://www.example.jp/news/" + std::to_string(n) + ".html?id=7&p=2";
    default: return "https://user@secure.example.com/a/" + std::to_string(n);
  }
}

// Lines of about 70 bytes ending in CR LF; an address starts every 100 bytes or so.
std::string MakeBody(std::size_t size) {
  Rng rng{20240101};
  std::string body;
  body.reserve(size + 256);
  std::size_t nextAddress = 60;
  std::size_t lineStart = 0;
  while (body.size() < size) {
    if (body.size() >= nextAddress) {
      body += Address(rng);
      body += (rng.Next() % 2) ? " " : "\x81\x40";
      nextAddress += 100;
    } else {
      body += kWords[rng.Next() % (sizeof kWords / sizeof kWords[0])];
    }
    if (body.size() - lineStart >= 70) {
      body += "\r\n";
      lineStart = body.size();
    }
  }
  return body;
}

// Best wall time and best CPU time of this thread over `reps` runs. On a shared machine
// the CPU time shows the cost of the code when the wall time also holds waits for a core.
struct Times {
  double wall = 1e30;
  double cpu = 1e30;
};

double CpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

template <typename Fn>
Times Measure(int reps, Fn&& fn) {
  Times best;
  for (int i = 0; i < reps; ++i) {
    const double c0 = CpuNow();
    const double wall = brevoly::bench::BestSeconds(1, fn);
    best.cpu = std::min(best.cpu, CpuNow() - c0);
    best.wall = std::min(best.wall, wall);
  }
  return best;
}

void Report(const std::string& name, double bytes, const Times& t) {
  brevoly::bench::Report(name, bytes, t.wall);
  brevoly::bench::Report("  (CPU time of the same runs)", bytes, t.cpu);
}

std::size_t Count(const std::string& text, const char* what) {
  std::size_t n = 0;
  for (std::size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + 1)) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t size = 20u << 20;
  const char* writePath = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--size") == 0) size = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--write") == 0) writePath = argv[i + 1];
  }
  const std::string body = MakeBody(size);
  if (writePath != nullptr) std::ofstream(writePath, std::ios::binary) << body;

  const int reps = 7;
  std::string marked;
  const Times mark = Measure(reps, [&] { marked = brevoly::MarkLinks(body); });
  std::string page;
  const brevoly::PageHeaders headers{"Taro Yamada <taro@example.co.jp>",
                                     "hanako@example.ne.jp", "Mon, 1 Jan 2024 09:00:00 +0900"};
  const Times build = Measure(reps, [&] {
    page = brevoly::BuildPage(body, "#F0F0F0", "Benchmark", headers, false);
  });
  std::string escaped;
  const Times escape = Measure(reps, [&] { escaped = brevoly::html(body); });

  std::printf("body %.1f MB, %zu web and %zu mail anchors, output %.1f MB\n", body.size() / 1e6,
              Count(marked, "<A HREF=\"http"), Count(marked, "<A HREF=\"mailto:"),
              marked.size() / 1e6);
  Report("MarkLinks (Shift_JIS, an address per 100 B)", body.size(), mark);
  Report("BuildPage (same body)", body.size(), build);
  Report("html() alone (same body)", body.size(), escape);
  std::printf("peak memory %.1f MB (body, marked text, page and escaped text held)\n",
              brevoly::bench::PeakRssMB());
  std::string().swap(marked);
  std::string().swap(page);
  std::string().swap(escaped);

  // Hostile shapes of the same size: each must stay linear (a quadratic scan would take
  // minutes here, not milliseconds).
  const struct {
    const char* name;
    std::string unit;  // repeated to the size of the body
    std::string end;
  } shapes[] = {
      {"  lead bytes, then one address at the end", "\x83", " a@b.jp"},
      {"  one local part running over the whole text", "a", "@b.jp"},
      {"  @ as second byte everywhere (0x83 0x40)", "\x83\x40", ""},
      {"  odd lead runs before letters and @", "\x83\x83\x83Ja@b.jp ", ""},
      {"  rejected candidates (x@y x@y ...)", "x@y ", ""},
      {"  at signs only", "@", ""},
      {"  schemes only", "http://", ""},
      {"  escapes only", "<&\">", ""},
  };
  std::printf("hostile shapes (%.0f MB each):\n", body.size() / 1e6);
  for (const auto& shape : shapes) {
    std::string text;
    text.reserve(body.size() + shape.unit.size() + shape.end.size());
    while (text.size() < body.size()) text += shape.unit;
    text += shape.end;
    std::string out;
    const Times t = Measure(1, [&] { out = brevoly::MarkLinks(text); });
    brevoly::bench::Report(shape.name, text.size(), t.wall);
  }
  return 0;
}
