// What the widgets need of a dataset beyond the framework's TDataSet, in one
// place: where the current record stands (for scroll bars), whether it is
// deleted, which orders it offers and how to seek in them, and how its text
// is coded.  A TZorvanTable answers from the engine; any other dataset from
// its record number and count where it has them.
#ifndef TABULIX_WIDGETS_DATASET_ADAPTER_H_
#define TABULIX_WIDGETS_DATASET_ADAPTER_H_

#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "widgets/text_codec.h"

namespace tableaccess {
class TZorvanTable;
}

namespace widgets {

// The table dataset behind `dataset`, or nullptr.
tableaccess::TZorvanTable* ZorvanTableOf(db::TDataSet* dataset);

// Whether the dataset can place its current record exactly on a scroll bar
// (a table; a dataset with a record number and a count).  Others are shown
// at the top, in the middle or at the bottom.
bool HasExactPosition(db::TDataSet* dataset);
// The current record's place as a fraction from 0 (first) to 1 (last).
double DataSetPosition(db::TDataSet* dataset);
// Moves to the record at `fraction` of the dataset's order.  Datasets without
// an exact position go to the first record below 0.5, else to the last.
void SetDataSetPosition(db::TDataSet* dataset, double fraction);
// The number of records a scroll bar spans (at least 1).
int DataSetScrollRange(db::TDataSet* dataset);

// True when the dataset's active record is marked deleted.
bool ActiveRecordDeleted(db::TDataSet* dataset);

// The codec of the dataset's text: the code page an open table's header names
// (TZorvanTable::TextCodePage), else ANSI (an unmarked table, also one the
// engine translates from OEM, hands out ANSI bytes).
TTableTextCodec DataSetCodec(db::TDataSet* dataset);

// One order of a dataset: its name as SetOrderName takes it ("" natural
// order), its key expression, and the field it starts with ("" none).
struct TOrderInfo {
  std::string Name;
  std::string Key;
  std::string FirstField;
};
// The orders of a table dataset (natural order first); only natural order
// for others.
std::vector<TOrderInfo> DataSetOrders(db::TDataSet* dataset);
// The name of the current order ("" natural order).
std::string CurrentOrderName(db::TDataSet* dataset);
// Makes the named order current, keeping the current record.
void SetOrderName(db::TDataSet* dataset, const std::string& name);
// Seeks `key` in the current order (a partial key finds the first record
// beginning with it, as the engine's settings say); true when found.  The
// dataset moves to the record found, or where the seek stopped.  False and
// no move without an order.
bool SeekInOrder(db::TDataSet* dataset, const std::string& key);

// Whether the dataset's Filter takes an xBase condition (a table dataset).
bool FiltersByExpression(db::TDataSet* dataset);

}  // namespace widgets

#endif  // TABULIX_WIDGETS_DATASET_ADAPTER_H_
