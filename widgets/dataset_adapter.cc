/*
 * Answers scroll position, deleted state, orders, seeking and text codec for any TDataSet, first
 * using a dynamic_cast to test whether it is a TZorvanTable. A table answers from its own order
 * position, index definitions and code page. Other datasets fall back to RecNo and RecordCount,
 * and without those to Bof and Eof. Each function accepts nullptr or an inactive dataset and
 * returns a neutral value.
 */
#include "widgets/dataset_adapter.h"

#include <algorithm>
#include <cmath>

#include "rtl/strings.h"
#include "tableaccess/zorvan_table.h"

namespace widgets {

tableaccess::TZorvanTable* ZorvanTableOf(db::TDataSet* dataset) {
  return dynamic_cast<tableaccess::TZorvanTable*>(dataset);
}

bool HasExactPosition(db::TDataSet* dataset) {
  if (dataset == nullptr || !dataset->Active()) return false;
  // An active table counts as exact even when empty, because it reports a fractional order
  // position of its own.
  if (ZorvanTableOf(dataset) != nullptr) return true;
  return dataset->RecordCount() > 0 && dataset->RecNo() > 0;
}

double DataSetPosition(db::TDataSet* dataset) {
  if (dataset == nullptr || !dataset->Active() || dataset->IsEmpty()) return 0;
  if (auto* table = ZorvanTableOf(dataset)) return std::clamp(table->OrderPosition(), 0.0, 1.0);
  int count = dataset->RecordCount();
  int recno = dataset->RecNo();
  // Example: recno 3 of count 5 gives (3-1)/(5-1) = 0.5; with a single record the position is 0,
  // which also avoids dividing by zero.
  if (count > 0 && recno > 0) return count <= 1 ? 0.0 : std::clamp(double(recno - 1) / double(count - 1), 0.0, 1.0);
  // Without a record number only the ends are known, so any other record is reported as the
  // middle, 0.5.
  if (dataset->Bof()) return 0;
  if (dataset->Eof()) return 1;
  return 0.5;
}

void SetDataSetPosition(db::TDataSet* dataset, double fraction) {
  if (dataset == nullptr || !dataset->Active()) return;
  fraction = std::clamp(fraction, 0.0, 1.0);
  if (auto* table = ZorvanTableOf(dataset)) {
    if (fraction <= 0) table->First();
    else if (fraction >= 1) table->Last();
    else table->SetOrderPosition(fraction);
    return;
  }
  int count = dataset->RecordCount();
  if (count > 0 && dataset->RecNo() > 0) {
    if (fraction <= 0) dataset->First();
    else if (fraction >= 1) dataset->Last();
    else dataset->SetRecNo(static_cast<int>(std::llround(fraction * (count - 1))) + 1);
    return;
  }
  // The same threshold as DataSetPosition's 0.5 middle, so a scroll bar dragged past the middle
  // jumps to the end.
  if (fraction < 0.5) dataset->First();
  else dataset->Last();
}

int DataSetScrollRange(db::TDataSet* dataset) {
  if (dataset == nullptr || !dataset->Active()) return 1;
  int count = dataset->RecordCount();
  // Inexact datasets get 3 steps, matching the top, middle and bottom positions. Inactive ones get
  // 1, so the range is never zero.
  return count > 0 && HasExactPosition(dataset) ? count : 3;
}

bool ActiveRecordDeleted(db::TDataSet* dataset) {
  auto* table = ZorvanTableOf(dataset);
  if (table == nullptr || !table->Active() || table->IsEmpty()) return false;
  // A record still being inserted is not asked for its deleted mark; it is reported as not
  // deleted.
  if (table->State() == db::dsInsert) return false;
  return table->Deleted();
}

TTableTextCodec DataSetCodec(db::TDataSet* dataset) {
  auto* table = ZorvanTableOf(dataset);
  if (table == nullptr || !table->Active()) return TTableTextCodec();
  return TTableTextCodec::ForPage(table->TextCodePage());
}

std::vector<TOrderInfo> DataSetOrders(db::TDataSet* dataset) {
  // The empty entry stands for natural order and stays first, also for datasets that are not
  // tables.
  std::vector<TOrderInfo> orders{{"", "", ""}};
  auto* table = ZorvanTableOf(dataset);
  if (table == nullptr || !table->Active()) return orders;
  db::TIndexDefs& defs = table->IndexDefs();
  for (int i = 0; i < defs.Count(); ++i) {
    const db::TIndexDef& def = defs[i];
    TOrderInfo info;
    info.Name = def.Name();
    // An expression index keys on its expression, otherwise on its field list. The key is reduced
    // to field names, and the first one that the table knows gives FirstField in the field's own
    // spelling.
    info.Key = def.Expression().empty() ? def.Fields() : def.Expression();
    std::vector<std::string> fields = db::SplitFieldNames(tableaccess::IndexKeyFields(info.Key));
    if (!fields.empty() && table->FindField(fields[0]) != nullptr) info.FirstField = table->FindField(fields[0])->FieldName();
    orders.push_back(std::move(info));
  }
  return orders;
}

std::string CurrentOrderName(db::TDataSet* dataset) {
  auto* table = ZorvanTableOf(dataset);
  return table == nullptr ? std::string() : table->IndexName();
}

void SetOrderName(db::TDataSet* dataset, const std::string& name) {
  auto* table = ZorvanTableOf(dataset);
  // SameText compares without case, so an unchanged name (even in other case) does not reset the
  // order.
  if (table == nullptr || rtl::SameText(table->IndexName(), name)) return;
  table->SetIndexName(name);
}

bool SeekInOrder(db::TDataSet* dataset, const std::string& key) {
  auto* table = ZorvanTableOf(dataset);
  if (table == nullptr || !table->Active() || table->IndexName().empty()) return false;
  // A nonzero Seek result counts as found.
  return table->Seek(key) != 0;
}

bool FiltersByExpression(db::TDataSet* dataset) { return ZorvanTableOf(dataset) != nullptr; }

}  // namespace widgets
