// Memory for the large working arrays of bulk index builds (keys, record
// numbers, the sort's items).  Arrays of some megabytes come straight from the
// system, aligned to 2 MB and marked for 2 MB pages where the system offers
// them: the first touch of fresh memory otherwise costs one page fault per
// 4 KB, which on 1,000,000 keys (tens of megabytes) weighs as much as the sort.
// Smaller arrays come from the ordinary heap.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace trv {

// From this size on an array is mapped by itself.
inline constexpr size_t kLargeBufferFrom = size_t(1) << 20;

// Allocates `bytes` (any size); throws std::bad_alloc when there is no memory.
void* AllocateLarge(size_t bytes);
// Frees what AllocateLarge(bytes) gave, with the same `bytes`.
void FreeLarge(void* p, size_t bytes) noexcept;

// An allocator for std::vector and std::basic_string over AllocateLarge.
template <typename T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() noexcept = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocateLarge(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { FreeLarge(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const LargeAllocator<U>&) const noexcept {
    return true;
  }
};

// A fixed array of `n` trivially copyable values, not initialised: every value
// is written before it is read.
template <typename T>
class LargeArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  LargeArray() = default;
  explicit LargeArray(size_t n) : data_(static_cast<T*>(AllocateLarge(n * sizeof(T)))), size_(n) {}
  LargeArray(LargeArray&& o) noexcept : data_(o.data_), size_(o.size_) {
    o.data_ = nullptr;
    o.size_ = 0;
  }
  LargeArray& operator=(LargeArray&& o) noexcept {
    swap(o);
    return *this;
  }
  LargeArray(const LargeArray&) = delete;
  LargeArray& operator=(const LargeArray&) = delete;
  ~LargeArray() {
    if (data_) FreeLarge(data_, size_ * sizeof(T));
  }

  void swap(LargeArray& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
  }
  T* get() const { return data_; }
  T& operator[](size_t i) const { return data_[i]; }
  size_t size() const { return size_; }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace trv
