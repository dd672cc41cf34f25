#include "tools/delete_for.h"

#include "shell/engine_errors.h"
#include "shell/prompt_service.h"
#include "trv_record.h"

namespace tools {

namespace {
constexpr const char* kDeleteName = "DELETE WITH FOR";
}

TDeleteFor::TDeleteFor(TZorvanTable& table, tableaccess::TZorvanEnv* env) : table_(table), env_(env) {}

std::string TDeleteFor::ActionText() const { return Action == TDeleteAction::Delete ? "DELETE " : "RECALL "; }

std::string TDeleteFor::RunCaption() const { return "Begin &" + TrimExpr(ActionText()); }

std::string TDeleteFor::CommandText() const {
  std::string text = ActionText();
  text += TrimExpr(ForText).empty() ? "FOR all records" : "FOR " + ForText;
  if (!TrimExpr(WhileText).empty()) text += " WHILE " + WhileText;
  return text;
}

TTestOutcome TDeleteFor::QuickTest() {
  TTestOutcome out;
  ForText = TrimExpr(ForText);
  WhileText = TrimExpr(WhileText);
  if (!WhileText.empty() && ExprKind(table_, WhileText) != kExprLogical) {
    out.Message = "FAILED: Invalid WHILE Expression...";
    out.FocusWhile = true;
    return out;
  }
  if (!ForText.empty() && ExprKind(table_, ForText) != kExprLogical) {
    out.Message = "FAILED: Invalid FOR Expression.";
    out.FocusFor = true;
    return out;
  }
  out.Passed = true;
  out.Message = PassedText();
  return out;
}

std::string TDeleteFor::PassedText() const {
  return "PASSED: Proceed to Begin " + std::string(Action == TDeleteAction::Delete ? "DELETE..." : "RECALL...");
}

std::string TDeleteFor::Confirmation() const {
  return "Are you sure you want to " + TrimExpr(ActionText()) + " these records?";
}

TScanResult TDeleteFor::Run(shell::Progress& progress) {
  TScanSpec spec;
  spec.ForText = ForText;
  spec.WhileText = WhileText;
  const bool recall = Action == TDeleteAction::Recall;
  // Records are gathered before any is changed: marking one deleted hides it
  // from a scan under SET DELETED, which must not lose its place.
  // The deletion flag is the first byte of the record: the record is
  // written back with the flag changed (the engine keeps its indexes and
  // memo references as they are), without a dataset refresh per record.
  int32_t last_changed = 0;
  auto act = [this, recall, &last_changed] {
    std::string raw = table_.GetRecordBuffer();
    if (raw.empty()) return false;
    const bool deleted = trv::fields::IsDeleted(raw.data());
    if (recall != deleted) return false;
    raw[0] = recall ? trv::fields::kLiveMark : trv::fields::kDeletedMark;
    table_.PutRecord(raw);
    last_changed = table_.RecNo();
    return true;
  };
  // The failure is told in RunMessage alone, the engine's reason in it.
  shell::TEngineErrorWatch quiet(/*quiet=*/true);
  TScanResult result = RunScan(table_, spec, progress, act, /*collect_first=*/true, recall ? env_ : nullptr,
                               recall ? "Recalling records..." : "Deleting records...");
  const uint64_t told = shell::EngineErrorCount();
  if (last_changed > 0 && table_.Active()) {
    // Once more through the table component on the last record changed (its
    // flag is already set): the component then counts its records again.
    try {
      const int32_t recno = table_.RecNo();
      table_.DisableControls();
      table_.SetSpeedMode(true);
      table_.SetRecNo(last_changed);
      if (recall) table_.Recall();
      else table_.DeleteCurrent();
      table_.SetSpeedMode(false);
      if (recno > 0) table_.SetRecNo(recno);
      table_.EnableControls();
      if (shell::EngineErrorCount() != told && !result.Failed) {
        result.Failed = true;
        result.FailedRecNo = last_changed;
        result.Error = quiet.Text();
      }
    } catch (const std::exception& e) {
      table_.SetSpeedMode(false);
      table_.EnableControls();
      if (!result.Failed) {
        result.Failed = true;
        result.FailedRecNo = last_changed;
        result.Error = shell::WithLineFeeds(e.what());
        if (shell::EngineErrorCount() != told && result.Error.find(quiet.Message()) == std::string::npos)
          result.Error += " (" + quiet.Text() + ")";
      }
    }
  }
  return result;
}

std::string TDeleteFor::RunMessage(const TScanResult& r) const {
  const char* done = Action == TDeleteAction::Delete ? "DELETED." : "RECALLED.";
  if (r.Failed) {
    return std::string(Action == TDeleteAction::Delete ? "Error while DELETING record # " : "Error while RECALLING record # ") +
           std::to_string(r.FailedRecNo) + ": " + r.Error + "\n" + std::to_string(r.Changed) + " records had been " +
           done + " before it.";
  }
  return std::to_string(r.Changed) + " records have been " + done;
}

void TDeleteFor::Store(shell::TViewArrays& arrays) const {
  shell::StoreNamedExpression(arrays.NamedExpressionList, kDeleteName, "FOR", TrimExpr(ForText), "", "");
  shell::StoreNamedExpression(arrays.NamedExpressionList, kDeleteName, "WHILE", TrimExpr(WhileText), "", "");
}

void TDeleteFor::Restore(const shell::TViewArrays& arrays) {
  ForText = shell::GetNamedExpression(arrays.NamedExpressionList, kDeleteName, "FOR");
  WhileText = shell::GetNamedExpression(arrays.NamedExpressionList, kDeleteName, "WHILE");
}

}  // namespace tools
