// SPDX-License-Identifier: MIT
// What the processor running the program can do, for the block-wise decoders that choose
// their path at run time (the build targets the plain x86-64 instruction set).
#pragma once

namespace brevoly {

#if defined(__x86_64__) || defined(__i386__)
// Whether the processor has SSSE3 (the byte shuffle the decoders pack with); asked once
// per program.
inline bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

}  // namespace brevoly
