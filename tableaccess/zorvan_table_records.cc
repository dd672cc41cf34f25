// TZorvanTable: record buffers, the conversion between the engine's raw
// records and typed field values, editing, posting, deleting and blobs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataset/text_convert.h"
#include "rtl/date_time.h"
#include "rtl/strings.h"
#include "tableaccess/field_codec.h"
#include "tableaccess/zorvan_table.h"
#include "trv_field_types.h"
#include "trv_record.h"

namespace tableaccess {

namespace {

namespace fields = trv::fields;

}  // namespace

// ---------------------------------------------------------------- layout

// ---------------------------------------------------------------- conversion

// ---------------------------------------------------------------- field data

db::TRecordBuffer TZorvanTable::CurrentBuffer() const {
  switch (State()) {
    case db::dsCalcFields: return CalcBuffer();
    case db::dsFilter: return filter_buffer_;
    default: return ActiveBuffer();
  }
}

// ---------------------------------------------------------------- bookmarks

void TZorvanTable::InternalGotoBookmark(const db::TBookmark& bookmark) {
  int32_t recno = 0;
  if (bookmark.size() == 4) std::memcpy(&recno, bookmark.data(), 4);
  try {
    SetRecNo(recno);
  } catch (const rtl::Exception&) {
    RaiseError("Invalid bookmark");
  }
}

// ---------------------------------------------------------------- editing

void TZorvanTable::InternalAddRecord(db::TRecordBuffer buffer, bool) {
  CheckCanChange();
  if (work_area_ <= 0) return;
  Select();
  engine_.AppendBlank();
  db::TDataSetState saved = State();
  SetState(db::dsInsert);
  BufferToRecord(buffer, false);
  SetState(saved);
  engine_.Commit();
  // A shared append leaves the new record locked; this call was its only edit.
  const int32_t recno = engine_.RecNo();
  if (engine_.Locked(recno) != 0) engine_.Unlock(recno);
  Info(ActiveBuffer()).flag = engine_.Eof() != 0 ? db::bfEOF : db::bfCurrent;
  Info(ActiveBuffer()).recno = engine_.RecNo();
}

void TZorvanTable::DoOnNewRecord() {
  if (master_link_.Active() && !master_fields_.empty()) {
    std::vector<std::string> detail = db::SplitFieldNames(IndexKeyFields(IndexKey()));
    const std::vector<db::TField*>& master = master_link_.Fields();
    for (size_t i = 0; i < detail.size() && i < master.size(); ++i) {
      db::TField* f = FindField(detail[i]);
      if (f != nullptr) f->SetValue(master[i]->Value());
    }
  }
  db::TDataSet::DoOnNewRecord();
}

// ---------------------------------------------------------------- blobs

db::TRecordBuffer TZorvanTable::BlobBuffer() const {
  return State() == db::dsFilter ? filter_buffer_ : ActiveBuffer();
}

void TZorvanTable::LoadBlob(TBlobSlot& slot, const db::TField* field, db::TRecordBuffer buffer) {
  if (!memo_missing_) {
    TEngineTable::LoadBlob(slot, field, buffer);
    return;
  }
  // Without its memo file a table's memos are missing, and say so.
  const int offset = field_infos_[static_cast<size_t>(field->FieldNo() - 1)].BufferOffset;
  if (offset >= 0 && buffer[offset] != 0) StoreBlobValue(slot, std::string(kMissingMemoText));
}

}  // namespace tableaccess
