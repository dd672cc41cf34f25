// INSERT, UPDATE and DELETE, the INTO table of a SELECT.
//
// UPDATE and DELETE first find every record the WHERE keeps and then change
// them one by one, so that a change never decides which records the same
// statement changes; every SET value is computed from the record as it was.
// RowsAffected counts records whose change was posted.
#include "exec/op_modify.h"

#include <variant>

#include "dataset/field.h"
#include "exec/nimbra.h"
#include "exec/sql_executor.h"
#include "expr_dataset_field.h"
#include "messages.h"
#include "rtl/strings.h"
#include "tableaccess/statement_table.h"

namespace sqlengine {

namespace {

// A value taken from an expression or a result field, kept until it is
// written: none (null), text, number, integer or logical.
using TValue = std::variant<std::monostate, std::string, double, int32_t, bool>;

TValue ValueOf(TExpression* e) {
  if (e == nullptr || (e->MayBeNull() && e->IsNull())) return std::monostate{};
  switch (e->ExprType()) {
    case ttString: {
      std::string scratch;
      return std::string(e->ReadString(scratch));
    }
    case ttFloat: return e->AsFloat();
    case ttInteger: return e->AsInteger();
    case ttBoolean: return e->AsBoolean();
  }
  return std::monostate{};
}

TValue ValueOf(const TzvField* f) {
  if (f->IsNull()) return std::monostate{};
  switch (f->DataType()) {
    case kRfText: return f->AsString();
    case kRfReal: return f->AsFloat();
    case kRfInteger: return f->AsInteger();
    case kRfLogical: return f->AsBoolean();
  }
  return std::monostate{};
}

// Writes a value into a table field by the field's kind.  A null value
// empties the field; text goes through the field's own reading of text
// (dates, numbers) when the field is not a text field.
void WriteValue(db::TField* target, const TValue& value) {
  if (std::holds_alternative<std::monostate>(value)) {
    target->Clear();
    return;
  }
  if (target->IsBlob()) {
    if (const auto* s = std::get_if<std::string>(&value)) {
      target->SetAsString(*s);
    } else if (const auto* d = std::get_if<double>(&value)) {
      target->SetAsFloat(*d);
    } else if (const auto* i = std::get_if<int32_t>(&value)) {
      target->SetAsInteger(*i);
    } else {
      target->SetAsBoolean(std::get<bool>(value));
    }
    return;
  }
  if (const auto* s = std::get_if<std::string>(&value)) {
    target->SetAsString(*s);
    return;
  }
  switch (FieldTypeToExprType(target->DataType(), ttString)) {
    case ttString:
      if (const auto* d = std::get_if<double>(&value)) {
        target->SetAsFloat(*d);
      } else if (const auto* i = std::get_if<int32_t>(&value)) {
        target->SetAsInteger(*i);
      } else {
        target->SetAsBoolean(std::get<bool>(value));
      }
      return;
    case ttFloat:
      if (const auto* d = std::get_if<double>(&value)) {
        target->SetAsFloat(*d);
      } else if (const auto* i = std::get_if<int32_t>(&value)) {
        target->SetAsFloat(*i);
      } else {
        target->SetAsFloat(std::get<bool>(value) ? 1.0 : 0.0);
      }
      return;
    case ttInteger:
      if (const auto* d = std::get_if<double>(&value)) {
        target->SetAsFloat(*d);
      } else if (const auto* i = std::get_if<int32_t>(&value)) {
        target->SetAsInteger(*i);
      } else {
        target->SetAsInteger(std::get<bool>(value) ? 1 : 0);
      }
      return;
    case ttBoolean:
      if (const auto* b = std::get_if<bool>(&value)) {
        target->SetAsBoolean(*b);
      } else if (const auto* i = std::get_if<int32_t>(&value)) {
        target->SetAsBoolean(*i != 0);
      } else {
        target->SetAsBoolean(std::get<double>(value) != 0);
      }
      return;
  }
}

std::vector<db::TField*> DataFields(db::TDataSet* ds) {
  std::vector<db::TField*> list;
  for (int i = 0; i < ds->FieldCount(); ++i) {
    db::TField* f = ds->Fields()[i];
    if (f->FieldKind() == db::fkData) list.push_back(f);
  }
  return list;
}

std::string BareName(const std::string& name) {
  size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

// The blob of a result row's source record: the row keeps the record number
// of the table the blob came from.
bool CopyBlob(const TzvField* source, db::TField* target) {
  db::TField* from = source->SourceField();
  if (from == nullptr || !from->IsBlob() || source->IsNull()) return false;
  auto* table = dynamic_cast<tableaccess::TStatementTable*>(from->DataSet());
  if (table == nullptr) return false;
  table->SetRecNo(source->AsInteger());
  target->SetAsString(from->AsString());
  return true;
}

}  // namespace

void TSqlExecutor::ExecInsert() {
  for (size_t i = 0; i < insert_targets_.size(); ++i) {
    TInsertItem& item = analizer_.InsertList.Items(static_cast<int>(i));
    db::TDataSet* ds = insert_targets_[i]->dataset;
    std::vector<db::TField*> fields = DataFields(ds);
    auto post = [&](const std::function<void()>& fill) {
      ds->Append();
      try {
        fill();
        ds->Post();
      } catch (...) {
        try {
          ds->Cancel();
        } catch (...) {
          // Only undoing the unposted record; the failure passes on below.
        }
        throw;
      }
      ++query_.rows_affected_;
    };
    // The fields written, in the order of the values: those named, or the
    // table's fields in their order.
    std::vector<db::TField*> targets;
    if (item.FieldNames.empty()) {
      targets = fields;
    } else {
      for (const std::string& name : item.FieldNames) targets.push_back(ds->FieldByName(rtl::Trim(name)));
    }
    auto check_count = [&](size_t given) {
      // Named fields take exactly one value each; without names the values
      // fill the first fields, never more than there are.
      if (item.FieldNames.empty() ? given <= targets.size() : given == targets.size()) return;
      throw ENimbraError(kMsgInsertColumnCount, {rtl::Trim(item.TableName), static_cast<long long>(targets.size()),
                                                 static_cast<long long>(given)});
    };
    if (!subqueries_.empty()) {
      // The SELECT's columns go into the fields by position.
      for (auto& sub : subqueries_) {
        TResultSet* rs = sub ? sub->ResultSet() : nullptr;
        if (rs != nullptr) check_count(static_cast<size_t>(rs->Fields().Count()));
      }
      for (auto& sub : subqueries_) {
        TResultSet* rs = sub ? sub->ResultSet() : nullptr;
        if (rs == nullptr) continue;
        const size_t n = std::min(targets.size(), static_cast<size_t>(rs->Fields().Count()));
        for (int32_t r = 1; r <= rs->RecordCount(); ++r) {
          post([&] {
            rs->SetRecNo(r);
            for (size_t k = 0; k < n; ++k) {
              const TzvField* source = rs->Fields().Items(static_cast<int>(k));
              if (targets[k]->IsBlob()) {
                CopyBlob(source, targets[k]);
              } else {
                // A null stays null where the table keeps null flags.
                WriteValue(targets[k], ValueOf(source));
              }
            }
          });
        }
      }
      continue;
    }
    const auto& values = insert_values_[i];
    check_count(values.size());
    post([&] {
      for (size_t k = 0; k < values.size(); ++k) WriteValue(targets[k], ValueOf(values[k]->Expression()));
    });
  }
}

void TSqlExecutor::ExecUpdateRows() {
  TTableSource& source = *main_->source;
  db::TDataSet* ds = main_->dataset;
  const bool from_subquery = analizer_.UpdateSubquery >= 0;
  TResultSet* rs = nullptr;
  if (from_subquery) {
    size_t index = static_cast<size_t>(analizer_.UpdateSubquery);
    rs = index < subqueries_.size() && subqueries_[index] ? subqueries_[index]->ResultSet() : nullptr;
    if (rs == nullptr) return;
    if (rs->Fields().Count() < analizer_.UpdateList.Count()) {
      throw ENimbraError(kMsgFieldNotFound, {analizer_.UpdateList.Items(rs->Fields().Count()).ColName});
    }
  }
  std::vector<TValue> values(update_targets_.size());
  // A SET value from a subquery that runs per record reads the table as it
  // was before the statement: every value is computed before the first write.
  bool runs = false;
  for (const auto& run : runs_) runs = runs || run != nullptr;
  std::vector<std::vector<TValue>> computed;
  if (runs && !from_subquery) {
    computed.reserve(matched_.size());
    for (const TSourcePosition& position : matched_) {
      source.GoTo(position);
      source.Reload();
      std::vector<TValue> row(update_targets_.size());
      for (size_t k = 0; k < update_targets_.size(); ++k) row[k] = ValueOf(update_values_[k]->Expression());
      computed.push_back(std::move(row));
    }
  }
  for (size_t n = 0; n < matched_.size(); ++n) {
    if (from_subquery) {
      // One row sets every record the WHERE keeps; several rows pair with
      // the records in order, and records beyond the last row stay as they are.
      int32_t row = rs->RecordCount() == 1 ? 1 : static_cast<int32_t>(n) + 1;
      if (row > rs->RecordCount()) break;
      rs->SetRecNo(row);
      for (size_t k = 0; k < update_targets_.size(); ++k) values[k] = ValueOf(rs->Fields().Items(static_cast<int>(k)));
    }
    source.GoTo(matched_[n]);
    source.Reload();
    if (runs && !from_subquery) {
      values = std::move(computed[n]);
    } else if (!from_subquery) {
      for (size_t k = 0; k < update_targets_.size(); ++k) values[k] = ValueOf(update_values_[k]->Expression());
    }
    ds->Edit();
    try {
      for (size_t k = 0; k < update_targets_.size(); ++k) WriteValue(update_targets_[k], values[k]);
      ds->Post();
    } catch (...) {
      try {
        ds->Cancel();
      } catch (...) {
        // Only undoing the unposted record; the failure passes on below.
      }
      throw;
    }
    ++query_.rows_affected_;
  }
}

void TSqlExecutor::ExecDeleteRows() {
  TTableSource& source = *main_->source;
  db::TDataSet* ds = main_->dataset;
  for (const TSourcePosition& position : matched_) {
    source.GoTo(position);
    if (ds->Eof() && ds->Bof()) break;
    ds->Delete();
    ++query_.rows_affected_;
  }
}

void TSqlExecutor::AppendIntoTable() {
  if (analizer_.IntoTable.empty() || result_set_ == nullptr) return;
  int index = query_.DataSets().IndexOfAlias(rtl::Trim(analizer_.IntoTable));
  if (index < 0) throw ENimbraError(kMsgIntoTableMissing, {});
  db::TDataSet* target = query_.DataSets().Items(index).DataSet();
  if (target == nullptr) throw ENimbraError(kMsgIntoTableMissing, {});
  if (!target->Active()) target->Open();
  TResultSet& rs = *result_set_;
  for (int32_t r = 1; r <= rs.RecordCount(); ++r) {
    rs.SetRecNo(r);
    target->Append();
    try {
      for (int k = 0; k < rs.Fields().Count(); ++k) {
        const TzvField* f = rs.Fields().Items(k);
        std::string name = f->SourceField() ? f->SourceField()->FieldName() : BareName(f->FieldName());
        db::TField* t = target->FindField(name);
        if (t == nullptr) continue;
        if (t->IsBlob()) {
          CopyBlob(f, t);
        } else if (!f->IsNull()) {
          WriteValue(t, ValueOf(f));
        }
      }
      target->Post();
    } catch (...) {
      try {
        target->Cancel();
      } catch (...) {
        // Only undoing the unposted record; the failure passes on below.
      }
      throw;
    }
  }
}

// ---------------------------------------------------------------------------
// The plan's steps of this family
std::string TInsertOp::Describe() const {
  std::string text;
  for (int i = 0; i < exec_.analizer_.InsertList.Count(); ++i) {
    text += text.empty() ? "" : "\n";
    text += "insert into " + exec_.analizer_.InsertList.Items(i).TableName;
  }
  return text;
}

void TInsertOp::Step() { exec_.ExecInsert(); }

std::string TUpdateOp::Describe() const {
  return "update " + (exec_.main_ != nullptr ? exec_.main_->alias : std::string()) + ", " +
         std::to_string(exec_.update_targets_.size()) + " fields";
}

void TUpdateOp::Step() { exec_.ExecUpdateRows(); }

std::string TDeleteOp::Describe() const {
  return "delete from " + (exec_.main_ != nullptr ? exec_.main_->alias : std::string());
}

void TDeleteOp::Step() { exec_.ExecDeleteRows(); }

std::string TIntoOp::Describe() const {
  return exec_.analizer_.IntoTable.empty() ? std::string() : "into " + exec_.analizer_.IntoTable;
}

void TIntoOp::Step() { exec_.AppendIntoTable(); }


}  // namespace sqlengine
