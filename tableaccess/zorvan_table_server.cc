// TZorvanTable in server access: the read-ahead cache of records, the field
// list from the structure reply and the index definitions of the open reply.
#include <filesystem>

#include "protocol/server_wire.h"
#include "rtl/strings.h"
#include "tableaccess/zorvan_connection.h"
#include "tableaccess/zorvan_table.h"

namespace tableaccess {

namespace fs = std::filesystem;

db::TGetResult TZorvanTable::ReadServerRow(db::TGetMode mode, int32_t& recno) {
  // A row of the cache serves a read that continues the batch's direction:
  // the batch of a current or next read runs forward, that of a prior read
  // backward.  A current read always asks the server (it re-reads).
  bool forward_batch = last_get_mode_ == db::gmCurrent || last_get_mode_ == db::gmNext;
  bool continues = (mode == db::gmNext && forward_batch) || (mode == db::gmPrior && last_get_mode_ == db::gmPrior);
  if (continues && cache_rows_ > 0 && cache_used_ + 1 < cache_rows_) {
    ++cache_used_;
  } else {
    TServerTraverseRequest request;
    request.at_beginning = at_beginning_;
    request.at_end = at_end_;
    request.eof_action = static_cast<int16_t>(eof_action_);
    request.get_mode = static_cast<int16_t>(mode);
    request.last_get_mode = static_cast<int16_t>(std::max(last_get_mode_, 0));
    request.fetch_count = fetch_count_;
    request.recno = state_.current_recno;
    request.record_size = record_size_;
    cache_rows_ = connection_ != nullptr ? connection_->TraverseTable(request, cache_) : -1;
    cache_used_ = 0;
    last_get_mode_ = mode;
    if (cache_rows_ <= 0) {
      // No answer (a lost connection): the end, never an endless retry.
      cache_rows_ = -1;
      last_get_mode_ = -1;
      return mode == db::gmPrior ? db::grBOF : db::grEOF;
    }
  }
  const TServerRow& row = cache_[static_cast<size_t>(cache_used_)];
  if (row.record.size() == raw_.size()) raw_ = row.record;
  recno = row.recno;
  state_.current_recno = row.recno;
  state_.logical_position = row.logical_position;
  state_.logical_position_known = true;
  switch (row.result) {
    case 0: return db::grOK;
    case 1: return db::grBOF;
    case 2: return db::grEOF;
    default: return db::grError;
  }
}

void TZorvanTable::ReadServerStructure() {
  field_infos_.clear();
  FieldDefs().Clear();
  rtl::TStringList lines;
  lines.SetText(connection_ != nullptr ? connection_->GetStructure() : std::string());
  for (int i = 0; i + 4 < lines.Count(); i += 5) {
    TFieldInfo info;
    info.Name = rtl::UpperCase(rtl::Trim(lines[i]));
    std::string letter = rtl::Trim(lines[i + 1]);
    info.Type = letter.empty() ? ' ' : letter[0];
    info.Width = static_cast<int32_t>(wire::ParseHex(rtl::Trim(lines[i + 2])).value_or(0));
    info.Decimals = static_cast<int32_t>(wire::ParseHex(rtl::Trim(lines[i + 3])).value_or(0));
    info.RawOffset = static_cast<int32_t>(wire::ParseHex(rtl::Trim(lines[i + 4])).value_or(1)) - 1;
    field_infos_.push_back(info);
  }
  field_count_ = static_cast<int16_t>(field_infos_.size());
}

void TZorvanTable::TakeServerIndexDefs(const std::vector<TServerIndexDescription>& indexes) {
  index_defs_.Clear();
  for (const TServerIndexDescription& d : indexes) {
    db::TIndexOptions options = 0;
    if (d.primary) options |= db::ixPrimary;
    if (d.unique) options |= db::ixUnique;
    if (d.descending) options |= db::ixDescending;
    if (d.case_insensitive) options |= db::ixCaseInsensitive;
    if (d.expression_index) options |= db::ixExpression;
    if (d.non_maintained) options |= db::ixNonMaintained;
    db::TIndexDef& def = index_defs_.Add(d.name, d.expression_index ? "" : d.fields, options);
    if (d.expression_index) def.SetExpression(d.expression);
    def.SetSource(d.source);
  }
  index_defs_.SetUpdated(true);
}

}  // namespace tableaccess
