/*
 * Adapts the sparse array to signed indexes: every index is checked, and a negative one raises the
 * list index error. Reads go through Find, so an absent slot reads as null or 0 without creating a
 * block.
 */
#include "sparse_array.h"

#include "messages.h"

namespace sqlengine {

namespace {

uint64_t CheckIndex(int64_t index) {
  if (index < 0) throw ENimbraError(kTextListIndexError);
  return static_cast<uint64_t>(index);
}

}  // namespace

void* TSparseList::Items(int64_t index) const {
  // Find is used rather than At, so a read never allocates a block or raises HighBound.
  void* const* slot = array_.Find(CheckIndex(index));
  return slot ? *slot : nullptr;
}

void TSparseList::SetItems(int64_t index, void* item) { array_.At(CheckIndex(index)) = item; }

void TSparseList::Delete(int64_t index) { array_.Delete(CheckIndex(index)); }

int TSparseList::ForAll(const std::function<int(int64_t, void*)>& fn) const {
  return array_.ForEachSlot([&](uint64_t index, void* const& item) {
    // ForEachSlot visits every slot of each existing block, so null slots are skipped here and the
    // callback sees only stored items.
    return item ? fn(static_cast<int64_t>(index), item) : 0;
  });
}

const TAggSparseList::Cell* TAggSparseList::Find(int64_t index) const { return array_.Find(CheckIndex(index)); }

TAggSparseList::Cell& TAggSparseList::At(int64_t index) { return array_.At(CheckIndex(index)); }

double TAggSparseList::Values(int64_t index) const {
  const Cell* cell = Find(index);
  return cell ? cell->value : 0.0;
}

double TAggSparseList::Values2(int64_t index) const {
  const Cell* cell = Find(index);
  return cell ? cell->value2 : 0.0;
}

int32_t TAggSparseList::Count(int64_t index) const {
  const Cell* cell = Find(index);
  return cell ? cell->count : 0;
}

// At creates the cell when it is absent, so its other two members stay 0.
void TAggSparseList::SetValue(int64_t index, double value) { At(index).value = value; }
void TAggSparseList::SetValue2(int64_t index, double value) { At(index).value2 = value; }
void TAggSparseList::SetCount(int64_t index, int32_t value) { At(index).count = value; }

void TAggSparseList::Delete(int64_t index) { array_.Delete(CheckIndex(index)); }

}  // namespace sqlengine
