// SPDX-License-Identifier: MIT
// Test helper: the uuencoded lines of some bytes (45 bytes a line unless told, "`" for the
// value 0).
#pragma once

#include <string>
#include <vector>

namespace brevoly::testing {

inline char UUChar(unsigned v) { return v == 0 ? '`' : static_cast<char>(v + 32); }

inline std::vector<std::string> UUEncodeLines(const std::string& bytes, std::size_t perLine = 45) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size(); at += perLine) {
    const std::string part = bytes.substr(at, perLine);
    std::string line(1, UUChar(static_cast<unsigned>(part.size())));
    for (std::size_t g = 0; g < part.size(); g += 3) {
      unsigned char b[3] = {0, 0, 0};
      for (std::size_t k = 0; k < 3 && g + k < part.size(); ++k) {
        b[k] = static_cast<unsigned char>(part[g + k]);
      }
      line += UUChar(b[0] >> 2);
      line += UUChar(((b[0] & 3) << 4) | (b[1] >> 4));
      line += UUChar(((b[1] & 15) << 2) | (b[2] >> 6));
      line += UUChar(b[2] & 63);
    }
    lines.push_back(line);
  }
  return lines;
}

// Bytes 0, 1, 2, ... wrapping at 256, `n` of them.
inline std::string ByteRamp(std::size_t n, unsigned seed = 0) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + seed + i / 256) & 255);
  return out;
}

}  // namespace brevoly::testing
