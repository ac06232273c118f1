// SPDX-License-Identifier: MIT
// The byte shuffles that pack the kept bytes of a block to its front (SSSE3 decoders).
#pragma once

namespace brevoly::decode_internal {

// For each 8-bit mask, the places of its set bits in order, then "nothing" (0x80):
// the byte shuffle that packs the kept bytes of half a block to its front.
struct PackTable {
  alignas(16) unsigned char order[256][8];
  unsigned char count[256];
};
constexpr PackTable MakePackTable() {
  PackTable t{};
  for (int m = 0; m < 256; ++m) {
    int k = 0;
    for (int b = 0; b < 8; ++b) {
      if (m & (1 << b)) t.order[m][k++] = static_cast<unsigned char>(b);
    }
    t.count[m] = static_cast<unsigned char>(k);
    while (k < 8) t.order[m][k++] = 0x80;
  }
  return t;
}
// (Each decoder makes its own table, `constexpr PackTable kPack = MakePackTable();` in an
// unnamed namespace: a table of the file's own is addressed as directly as before.)

}  // namespace brevoly::decode_internal
