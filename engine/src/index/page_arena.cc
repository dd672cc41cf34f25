#include "index/page_arena.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace trv::index {
namespace {

constexpr size_t kLine = 64;
constexpr size_t kChunk = size_t(2) << 20;
// Larger blocks (pages of very many keys) come from the ordinary heap.
constexpr size_t kLargest = 8192;

struct Arena {
  std::mutex mutex;
  std::vector<void*> free[kLargest / kLine + 1];  // by size in lines
  char* next = nullptr;                           // the unused rest of the current chunk
  size_t left = 0;

  // A new 2 MB chunk on a 2 MB boundary, marked for huge pages.
  bool NewChunk() {
    void* p = ::mmap(nullptr, 2 * kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + kChunk - 1) & ~(kChunk - 1);
    if (aligned > start) ::munmap(p, aligned - start);
    if (const uintptr_t end = start + 2 * kChunk; end > aligned + kChunk)
      ::munmap(reinterpret_cast<void*>(aligned + kChunk), end - (aligned + kChunk));
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(aligned), kChunk, MADV_HUGEPAGE);
#endif
    next = reinterpret_cast<char*>(aligned);
    left = kChunk;
    return true;
  }
};

Arena& TheArena() {
  static Arena* arena = new Arena;  // never destroyed: blocks may be freed during exit
  return *arena;
}

size_t Lines(size_t bytes) { return (bytes + kLine - 1) / kLine; }

// Under AddressSanitizer every block comes from the heap, so that a block used
// after it was freed is reported instead of read again from a list.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapOnly = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kHeapOnly = true;
#else
constexpr bool kHeapOnly = false;
#endif
#else
constexpr bool kHeapOnly = false;
#endif

}  // namespace

void* PageArena::Allocate(size_t bytes) {
  if (bytes > kLargest || kHeapOnly) {
    void* p = std::aligned_alloc(kLine, Lines(bytes) * kLine);
    if (!p) throw std::bad_alloc();
    return p;
  }
  const size_t lines = Lines(bytes);
  Arena& a = TheArena();
  std::lock_guard<std::mutex> lock(a.mutex);
  if (auto& list = a.free[lines]; !list.empty()) {
    void* p = list.back();
    list.pop_back();
    return p;
  }
  if (a.left < lines * kLine && !a.NewChunk()) throw std::bad_alloc();
  void* p = a.next;
  a.next += lines * kLine;
  a.left -= lines * kLine;
  return p;
}

void PageArena::Free(void* block, size_t bytes) {
  if (!block) return;
  if (bytes > kLargest || kHeapOnly) {
    std::free(block);
    return;
  }
  Arena& a = TheArena();
  std::lock_guard<std::mutex> lock(a.mutex);
  a.free[Lines(bytes)].push_back(block);
}

}  // namespace trv::index
