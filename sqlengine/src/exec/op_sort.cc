#include "exec/op_sort.h"

#include "exec/nimbra.h"
#include "exec/sql_executor.h"

namespace sqlengine {

std::string TSortOp::Describe() const {
  const int keys = exec_.analizer_.OrderByList.Count();
  if (keys == 0) return std::string();
  std::string text = "sort by " + std::to_string(keys) + " keys";
  const int64_t keep = exec_.analizer_.IsDistinct ? -1 : exec_.RowsBeforeLimit();
  if (keep >= 0) text += ", the first " + std::to_string(keep) + " rows in order";
  return text;
}

void TSortOp::Step() {
  // Under LIMIT or TOP only the rows before the limit's end are put in
  // order; DISTINCT decides on every row after the sort, so it sorts all.
  exec_.SortResult(exec_.analizer_.OrderByList, exec_.analizer_.IsDistinct ? -1 : exec_.RowsBeforeLimit());
}

std::string TIndexOrderOp::Describe() const {
  const TzvField* field = exec_.columns_[static_cast<size_t>(column_)].field;
  return "sort by the order of an index on " + (field != nullptr ? field->FieldName() : std::string("?"));
}

void TIndexOrderOp::Step() {
  // The rows take the index's order of their records, and keep it when
  // that is the order sorting gives (index keys order texts as ORDER BY
  // does, but a value the index holds otherwise, such as one with bytes
  // below the blank, does not); else they are sorted from record order.
  const TzvField* field = exec_.columns_[static_cast<size_t>(column_)].field;
  const bool placed = field != nullptr && exec_.PlaceRowsInRecordOrder(exec_.order_records_);
  exec_.order_records_ = std::vector<int32_t>();
  if (!placed || !exec_.RowsInOrderOf(field)) {
    if (placed) exec_.RestoreRecordOrder();
    exec_.SortResult(exec_.analizer_.OrderByList);
  }
}

std::string TTopNOp::Describe() const {
  return "top " + std::to_string(keep_) + " rows of the order kept during the scan";
}

void TTopNOp::Step() { exec_.SettleTopRows(); }

std::string TLimitOp::Describe() const {
  const TSqlAnalizer& s = exec_.analizer_;
  if (s.Limit < 0 && s.Offset <= 0) return std::string();
  std::string text = "limit";
  if (s.Limit >= 0) text += " " + std::to_string(s.Limit);
  if (s.Offset > 0) text += " offset " + std::to_string(s.Offset);
  return text;
}

void TLimitOp::Step() { exec_.ApplyLimit(); }

std::string TMaxRecordsOp::Describe() const {
  const int32_t max = exec_.query_.MaxRecords();
  return max > 0 ? "at most " + std::to_string(max) + " rows (MaxRecords)" : std::string();
}

void TMaxRecordsOp::Step() { exec_.ApplyMaxRecords(); }

}  // namespace sqlengine
