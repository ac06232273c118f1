// SPDX-License-Identifier: MIT
// Small helpers for the benchmark programs: timing, throughput and peak memory.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace brevoly::bench {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs `fn` `reps` times and returns the best time in seconds.
template <typename Fn>
double BestSeconds(int reps, Fn&& fn) {
  double best = 1e30;
  for (int i = 0; i < reps; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    const auto t1 = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(t1 - t0).count();
    if (s < best) best = s;
  }
  return best;
}

// Peak resident set of this process in MB.
inline double PeakRssMB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024.0;
}

// One result line: "<name>  <MB/s> MB/s", the format bench/run.sh collects.
inline void Report(const std::string& name, double bytes, double seconds) {
  std::printf("%-48s %10.1f MB/s\n", name.c_str(), bytes / seconds / 1e6);
  std::fflush(stdout);
}

}  // namespace brevoly::bench
