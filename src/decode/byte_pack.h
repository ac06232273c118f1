// SPDX-License-Identifier: MIT
// The byte shuffles that pack the kept bytes of a block to its front (SSSE3 decoders).
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <tmmintrin.h>
#endif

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

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
// The bytes of `block` whose bits are set in `keep` (sixteen bits), stored in order at
// `out`, eight bytes a half (so up to sixteen bytes are written); returns the end of the
// kept bytes.
__attribute__((target("ssse3"))) inline unsigned char* StoreKept(__m128i block, unsigned keep,
                                                                 unsigned char* out,
                                                                 const PackTable& pack) {
  const unsigned lo = keep & 0xFFu;
  const unsigned hi = keep >> 8 & 0xFFu;
  const __m128i orderLo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pack.order[lo]));
  const __m128i orderHi = _mm_add_epi8(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pack.order[hi])), _mm_set1_epi8(8));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(block, orderLo));
  out += pack.count[lo];
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(block, orderHi));
  return out + pack.count[hi];
}
#endif

}  // namespace brevoly::decode_internal
