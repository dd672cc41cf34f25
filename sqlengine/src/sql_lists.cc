/*
 * Implements the non-trivial operations of the statement's lists. These cover copying aggregate
 * lists, deleting and reordering the per-group values held in every column's aggregates, looking
 * up tables by name or alias, and putting join conditions into table order by swapping sides and
 * mirroring the operator. The range and field helpers fill or reset plain fields.
 */
#include "sql_lists.h"

#include <algorithm>
#include <utility>

#include "sort_list.h"
#include "sql_text.h"

namespace sqlengine {

// Copies five fields of each item into a fresh item; SparseList is not among them. Self-assignment
// is a no-op.
void TAggregateList::Assign(const TAggregateList& other) {
  if (&other == this) return;
  Clear();
  for (int i = 0; i < other.Count(); ++i) {
    const TAggregateItem& source = other.Items(i);
    TAggregateItem& copy = Add();
    copy.AggregateStr = source.AggregateStr;
    copy.Argument = source.Argument;
    copy.Value = source.Value;
    copy.Aggregate = source.Aggregate;
    copy.IsDistinct = source.IsDistinct;
  }
}

void TColumnList::DeleteAggregate(int64_t group) {
  for (auto& column : items_) {
    TAggregateList& aggregates = column->AggregateList;
    // Removes the group's entry from every aggregate of every column.
    for (int i = 0; i < aggregates.Count(); ++i) aggregates.Items(i).SparseList->Delete(group);
  }
}

// Rebuilds each aggregate's sparse list in the sorted order. Entry i of the new list takes the
// value, second value and count stored at the source record of the i-th sorted row. If sorted row
// 1 came from record 3, entry 1 gets entry 3's values.
void TColumnList::SortAggregateWithList(TzvSortList& sorted) {
  for (auto& column : items_) {
    TAggregateList& aggregates = column->AggregateList;
    for (int a = 0; a < aggregates.Count(); ++a) {
      TAggregateItem& aggregate = aggregates.Items(a);
      auto reordered = std::make_unique<TAggSparseList>(1000);
      for (int64_t i = 1; i <= sorted.Count(); ++i) {
        sorted.GoTo(i);
        int64_t source = sorted.GetSourceRecNo();
        reordered->SetValue(i, aggregate.SparseList->Values(source));
        reordered->SetValue2(i, aggregate.SparseList->Values2(source));
        reordered->SetCount(i, aggregate.SparseList->Count(source));
      }
      // The rebuilt list replaces the old one.
      aggregate.SparseList = std::move(reordered);
    }
  }
}

// Returns the position of the first table whose name or alias matches under SameText, or -1 when
// none matches.
int TTableList::IndexOfNameOrAlias(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    const TTableItem& table = Items(i);
    if (SameText(table.TableName, name) || SameText(table.Alias, name)) return i;
  }
  return -1;
}

// Gives the operator that keeps a comparison true when its sides are swapped: a < b is b > a.
// Other operators, such as equality, come back unchanged.
uint8_t MirrorOperator(uint8_t op) {
  switch (op) {
    case kRelGT: return kRelLT;
    case kRelGE: return kRelLE;
    case kRelLT: return kRelGT;
    case kRelLE: return kRelGE;
    default: return op;
  }
}

void TJoinOnItem::Normalize(const TTableList& tables) {
  size_t count = RelOperators.size();
  count = std::min({count, LeftRefTables.size(), LeftRefFields.size(), RightRefTables.size(),
                    RightRefFields.size()});
  for (size_t i = 0; i < count; ++i) {
    int left = tables.IndexOfNameOrAlias(LeftRefTables[i]);
    int right = tables.IndexOfNameOrAlias(RightRefTables[i]);
    if (left < 0 || right < 0 || left <= right) continue;
    std::swap(LeftRefTables[i], RightRefTables[i]);
    std::swap(LeftRefFields[i], RightRefFields[i]);
    std::swap(LeftDataSetPos, RightDataSetPos);
    RelOperators[i] = MirrorOperator(RelOperators[i]);
  }
}

void TJoinOnList::Normalize(const TTableList& tables) {
  for (auto& item : items_) item->Normalize(tables);
}

TCreateField& TCreateFields::AddField(const std::string& name, int32_t type, bool drop,
                                      int32_t blob_type, int32_t size, int32_t scale,
                                      int32_t precision) {
  TCreateField& field = Add();
  field.FieldName = name;
  field.FieldType = type;
  field.MustDrop = drop;
  field.BlobType = blob_type;
  field.Size = size;
  field.Scale = scale;
  field.Precision = precision;
  return field;
}

void TUserDefinedRange::Clear() {
  RangeFields.clear();
  RangeStartValues.clear();
  RangeEndValues.clear();
  IndexName.clear();
}

}  // namespace sqlengine
