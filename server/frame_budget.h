// The server-wide budget for the memory of request frames in flight: the
// payloads of large frames that sessions are receiving or handling, summed
// over every session process.  The listener makes it before the first
// session; its counters live in memory shared with every session it forks.
// Each session takes from it through a slot of its own, so that what a
// session held when it ended (however it ended) is given back by the
// listener (Reclaim).
#ifndef TABULIX_SERVER_FRAME_BUDGET_H_
#define TABULIX_SERVER_FRAME_BUDGET_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zserver {

class TFrameBudget {
 public:
  // `bytes` in all; `slots` sessions at once.
  TFrameBudget(uint64_t bytes, int slots);
  ~TFrameBudget();
  TFrameBudget(const TFrameBudget&) = delete;
  TFrameBudget& operator=(const TFrameBudget&) = delete;

  // Takes `bytes` for the session of `slot`; false when that would exceed
  // the budget.
  bool TryTake(int slot, uint64_t bytes);
  // Gives back `bytes` that the session of `slot` took.
  void Give(int slot, uint64_t bytes);
  // Gives back whatever the session of `slot` still holds (it has ended).
  void Reclaim(int slot);

  uint64_t Limit() const { return limit_; }
  uint64_t InUse() const;
  int Slots() const { return slots_; }

 private:
  struct TShared;
  std::atomic<uint64_t>& Held(int slot);
  uint64_t limit_;
  int slots_;
  size_t size_ = 0;
  TShared* shared_ = nullptr;
};

}  // namespace zserver

#endif  // TABULIX_SERVER_FRAME_BUDGET_H_
