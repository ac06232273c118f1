// SPDX-License-Identifier: MIT
#include "common/big_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace brevoly {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

// madvise(`advice`) over the whole units (of `unit` bytes, a power of two) inside
// [data, data + size); nothing when there is none.
void AdviseWholeUnits(const void* data, std::size_t size, std::uintptr_t unit, int advice) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + unit - 1) & ~(unit - 1);
  const std::uintptr_t last = (begin + size) & ~(unit - 1);
  if (last <= first) return;
  ::madvise(reinterpret_cast<void*>(first), last - first, advice);
}

std::uintptr_t PageSize() {
  static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

}  // namespace

void AdviseHugePages(const void* data, std::size_t size) {
  // Only advice: a kernel without transparent huge pages refuses it and nothing changes.
  AdviseWholeUnits(data, size, kHugePage, MADV_HUGEPAGE);
}

void GiveBackPages(void* data, std::size_t size) {
  AdviseWholeUnits(data, size, PageSize(), MADV_DONTNEED);
}

void FaultInPages(void* data, std::size_t size) {
#if defined(MADV_POPULATE_WRITE)
  // (A kernel before 5.14 refuses it: the pages then come with faults, as without it.)
  AdviseWholeUnits(data, size, PageSize(), MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

void ReserveLarge(std::string& text, std::size_t size) {
  if (size <= text.capacity()) return;
  text.reserve(size);
  AdviseHugePages(text.data() + text.size(), text.capacity() - text.size());
}

}  // namespace brevoly
