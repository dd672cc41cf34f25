/*
 * Keeps a byte budget shared across forked processes. The constructor maps anonymous shared memory
 * that holds a total counter followed by one counter per slot. TryTake and Give move bytes in both
 * the total and the slot, and Reclaim returns whatever a slot still holds.
 */
#include "frame_budget.h"

#include <sys/mman.h>

#include <new>
#include <stdexcept>

namespace zserver {

// The total in use; what each slot holds follows it.
struct TFrameBudget::TShared {
  std::atomic<uint64_t> in_use{0};
};

static_assert(std::atomic<uint64_t>::is_always_lock_free, "shared counters must be lock-free between processes");

TFrameBudget::TFrameBudget(uint64_t bytes, int slots) : limit_(bytes), slots_(slots < 1 ? 1 : slots) {
  size_ = sizeof(TShared) + sizeof(std::atomic<uint64_t>) * static_cast<size_t>(slots_);
  void* memory = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::runtime_error("no shared memory for the frame budget");
  shared_ = new (memory) TShared;
  for (int i = 0; i < slots_; ++i) new (&Held(i)) std::atomic<uint64_t>(0);
}

TFrameBudget::~TFrameBudget() {
  if (shared_ != nullptr) ::munmap(shared_, size_);
}

std::atomic<uint64_t>& TFrameBudget::Held(int slot) {
  return reinterpret_cast<std::atomic<uint64_t>*>(reinterpret_cast<char*>(shared_) + sizeof(TShared))[slot];
}

bool TFrameBudget::TryTake(int slot, uint64_t bytes) {
  uint64_t now = shared_->in_use.load();
  do {
    // The check is written as now > limit - bytes so that nothing overflows: with limit 100, 70 in
    // use and 40 asked, 70 > 60 refuses. A failed exchange reloads now, and the check runs again.
    if (bytes > limit_ || now > limit_ - bytes) return false;
  } while (!shared_->in_use.compare_exchange_weak(now, now + bytes));
  // A slot outside the range still takes from the total but is not tracked, so Reclaim cannot
  // return those bytes.
  if (slot >= 0 && slot < slots_) Held(slot).fetch_add(bytes);
  return true;
}

void TFrameBudget::Give(int slot, uint64_t bytes) {
  if (slot >= 0 && slot < slots_) Held(slot).fetch_sub(bytes);
  shared_->in_use.fetch_sub(bytes);
}

void TFrameBudget::Reclaim(int slot) {
  if (slot < 0 || slot >= slots_) return;
  // exchange zeroes the slot in one step, so two reclaims give its bytes back only once.
  uint64_t held = Held(slot).exchange(0);
  if (held > 0) shared_->in_use.fetch_sub(held);
}

uint64_t TFrameBudget::InUse() const { return shared_->in_use.load(); }

}  // namespace zserver
