#include "exec/op_modify.h"

#include "exec/sql_executor.h"

namespace sqlengine {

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
