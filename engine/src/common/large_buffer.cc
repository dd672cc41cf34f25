#include "common/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace trv {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

size_t MappedSize(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* AllocateLarge(size_t bytes) {
  if (bytes < kLargeBufferFrom) return ::operator new(bytes ? bytes : 1);
  const size_t size = MappedSize(bytes);
  if (size < bytes) throw std::bad_alloc();
  // Map one huge page more than needed and give back what lies before the
  // first 2 MB boundary and after the array, so that whole 2 MB pages back it.
  void* map = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(map);
  const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  if (aligned > start) ::munmap(map, aligned - start);
  const uintptr_t end = start + size + kHugePage;
  if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  void* p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  ::madvise(p, size, MADV_HUGEPAGE);  // a hint: without 2 MB pages the array works all the same
#endif
  return p;
}

void FreeLarge(void* p, size_t bytes) noexcept {
  if (!p) return;
  if (bytes < kLargeBufferFrom) {
    ::operator delete(p);
    return;
  }
  ::munmap(p, MappedSize(bytes));
}

}  // namespace trv
