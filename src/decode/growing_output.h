// SPDX-License-Identifier: MIT
// A result string written through a raw pointer and made usable in steps.
//
// Room for the largest possible result is reserved at once (so the buffer never moves), but
// the string only grows as far as the writer asks: memory that a shorter result never
// reaches is never touched, and each step is zeroed while it is about to be written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "common/big_buffer.h"

namespace brevoly::decode_internal {

class GrowingOutput {
 public:
  explicit GrowingOutput(std::size_t capacity) : capacity_(capacity) {
    ReserveLarge(text_, capacity);
    start_ = reinterpret_cast<unsigned char*>(text_.data());
  }

  GrowingOutput(const GrowingOutput&) = delete;
  GrowingOutput& operator=(const GrowingOutput&) = delete;

  unsigned char* begin() const { return start_; }

  // Makes the `bytes` bytes from `at` writable, as far as the capacity allows.
  void Ensure(const unsigned char* at, std::size_t bytes) {
    const std::size_t need = static_cast<std::size_t>(at - start_) + bytes;
    if (need > size_ && size_ < capacity_) Grow(need);
  }

  // The result: the bytes before `end`.
  std::string Finish(const unsigned char* end) {
    text_.resize(static_cast<std::size_t>(end - start_));
    return std::move(text_);
  }

 private:
  void Grow(std::size_t need) {
    // Small steps first (a short result stays small), then steps of 64 KiB.
    const std::size_t step = std::clamp<std::size_t>(size_, 256, 1u << 16);
    size_ = std::min(capacity_, std::max(need, size_ + step));
    text_.resize(size_);  // within the reserved capacity: the buffer stays where it is
  }

  std::string text_;
  std::size_t capacity_;
  std::size_t size_ = 0;
  unsigned char* start_;
};

}  // namespace brevoly::decode_internal
