// SPDX-License-Identifier: MIT
// Large buffers: room for a whole message or page, touched once from one end to the other.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brevoly {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + size) with huge pages
// when they are first written: a fresh buffer of many megabytes then costs one page fault
// per 2 MiB instead of one per 4 KiB. Small ranges are left alone; memory already written
// keeps its pages.
void AdviseHugePages(const void* data, std::size_t size);

// Gives the memory of the whole pages inside [data, data + size) back to the system, for a
// buffer whose bytes there are read no more: they read as NUL bytes afterwards, and cost
// memory again only when written. The bytes of pages partly outside stay as they are.
void GiveBackPages(void* data, std::size_t size);

// Makes the kernel back the whole pages inside [data, data + size) with memory now, in one
// call, for a buffer about to be written whole: a fresh buffer of many megabytes otherwise
// takes a page fault for each of its pages as it is first written. A kernel that cannot do
// so leaves the faults to come as they would.
void FaultInPages(void* data, std::size_t size);

// `text.reserve(size)`, with the reserved room advised as above.
void ReserveLarge(std::string& text, std::size_t size);

// Where the piece of `text` that begins at `at` ends, for a large text handled a piece of
// about `size` bytes at a time: right after the first LF at least `size` bytes on, or at
// the text's end (when less than `size` bytes remain, or no LF follows).
inline std::size_t LinePieceEnd(std::string_view text, std::size_t at, std::size_t size) {
  if (text.size() - at <= size) return text.size();
  const std::size_t lf = text.find('\n', at + size);
  return lf == std::string_view::npos ? text.size() : lf + 1;
}

}  // namespace brevoly
