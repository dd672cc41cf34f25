/*
 * Keeps one editable row per table field for a multi-record update. The form edits the rows
 * through SetChosen, ChooseAll, ClearRows and ForText, and QuickTest checks them. Run then
 * snapshots the chosen rows and scans the table, calling UpdateRecord for each record the scan
 * hands it, and commits at the end. BuildRows must come first: until it runs there are no rows,
 * and Restore only fills rows it can match by name.
 */
#include "tools/update_for.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string_view>

#include "rtl/strings.h"
#include "shell/engine_errors.h"
#include "trv60.h"
#include "trv_field_types.h"

namespace tools {

namespace {

constexpr const char* kUpdateName = "UPDATE MULTIPLE RECORDS";
constexpr const char* kUpdateKind = "UMR";

// Blanks and the NUL bytes some writers pad fields with.
std::string RTrim(const std::string& s) { return rtl::TrimRight(s, std::string_view(" \0", 2)); }

bool AllBlank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// How UPDATE writes a field of the type.
trv::fields::EditKind EditOf(char type, int width) {
  const trv::fields::FieldType* kind = trv::fields::FieldTypeOf(type, width);
  // Types the field table does not know map to kNone, which Suits rejects and UpdateRecord skips.
  return kind != nullptr ? kind->edit : trv::fields::EditKind::kNone;
}

}  // namespace

bool IsNumericFieldType(char type, int width) { return EditOf(type, width) == trv::fields::EditKind::kNumber; }

TUpdateFor::TUpdateFor(TZorvanTable& table) : table_(table) {}

void TUpdateFor::BuildRows() {
  rows_.clear();
  if (!table_.Active()) return;
  for (const tableaccess::TFieldInfo& info : table_.FieldInfos()) {
    TUpdateRow row;
    row.FieldName = info.Name;
    row.Type = info.Type;
    row.Width = info.Width;
    row.Decimals = info.Decimals;
    rows_.push_back(row);
  }
}

void TUpdateFor::SetChosen(int row, bool chosen) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  rows_[row].Chosen = chosen;
  // A newly checked row with no expression gets the field's own name, which rewrites the field
  // with its current value until the user edits it. Unchecking keeps the expression.
  if (chosen && TrimExpr(rows_[row].Expression).empty()) rows_[row].Expression = rows_[row].FieldName;
}

void TUpdateFor::ChooseAll(bool chosen) {
  for (size_t i = 0; i < rows_.size(); ++i) SetChosen(static_cast<int>(i), chosen);
}

void TUpdateFor::ClearRows() {
  for (TUpdateRow& row : rows_) {
    row.Chosen = false;
    row.Expression.clear();
  }
}

std::string TUpdateFor::CommandText() const {
  std::string text = "UPDATE \r\n";
  bool first = true;
  for (const TUpdateRow& row : rows_) {
    if (!row.Chosen) continue;
    // The separator goes before every chosen row except the first, so the last assignment has no
    // trailing comma.
    if (!first) text += ",\r\n";
    first = false;
    text += "  '" + row.FieldName + "' WITH " + row.Expression;
  }
  const std::string for_text = TrimExpr(ForText);
  text += for_text.empty() ? "\r\nFOR all records." : "\r\nFOR " + ForText;
  return text;
}

std::string TUpdateFor::SelectionText() const {
  int chosen = 0;
  for (const TUpdateRow& row : rows_) chosen += row.Chosen ? 1 : 0;
  return std::to_string(chosen) + " of " + std::to_string(rows_.size()) + " fields have been selected";
}

std::string TUpdateFor::ValueText(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || !table_.Active()) return {};
  shell::TQuietEngineErrors quiet;
  try {
    return RTrim(table_.EvalString(rows_[row].FieldName));
  } catch (const std::exception&) {
    return {};
  }
}

std::string TUpdateFor::ResultText(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || !table_.Active()) return {};
  const std::string expr = TrimExpr(rows_[row].Expression);
  // Invalid expressions are screened out by ExprKind before evaluation, so only parseable ones are
  // run on the current record.
  if (expr.empty() || ExprKind(table_, expr) == kExprInvalid) return {};
  shell::TQuietEngineErrors quiet;
  try {
    return RTrim(table_.EvalString(expr));
  } catch (const std::exception&) {
    return {};
  }
}

bool TUpdateFor::ExpressionValid(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
  const std::string expr = TrimExpr(rows_[row].Expression);
  // A blank expression counts as valid, so an empty row shows no error while the user types.
  return expr.empty() || ExprKind(table_, expr) != kExprInvalid;
}

bool TUpdateFor::Suits(char type, int width, int kind) const {
  // Text and memo fields take only character results. Date fields also take character text, which
  // UpdateRecord parses into a date. Logical and numeric fields need their own kind, and any other
  // field type never suits.
  switch (EditOf(type, width)) {
    case trv::fields::EditKind::kText:
    case trv::fields::EditKind::kMemo: return kind == kExprCharacter;
    case trv::fields::EditKind::kDate: return kind == kExprCharacter || kind == kExprDate;
    case trv::fields::EditKind::kLogical: return kind == kExprLogical;
    case trv::fields::EditKind::kNumber: return kind == kExprNumeric;
    default: return false;
  }
}

TTestOutcome TUpdateFor::QuickTest() {
  TTestOutcome out;
  int first_chosen = -1;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].Chosen) {
      first_chosen = static_cast<int>(i);
      break;
    }
  }
  // With nothing chosen, focus goes to the first row.
  if (first_chosen < 0) {
    out.Message = "FAILED: NO Fields have been selected...";
    out.FocusRow = 0;
    return out;
  }
  // Rows are checked in table order and the first failure ends the test, so only one problem is
  // reported at a time.
  for (size_t i = 0; i < rows_.size(); ++i) {
    const TUpdateRow& row = rows_[i];
    if (!row.Chosen) continue;
    const int kind = ExprKind(table_, row.Expression);
    if (kind == kExprInvalid) {
      out.Message = "FAILED: Invalid Expression for FIELD " + row.FieldName + "...";
      out.FocusRow = static_cast<int>(i);
      return out;
    }
    if (!Suits(row.Type, row.Width, kind)) {
      out.Message = "FAILED: MisMatch type of WITH Expression for FIELD " + row.FieldName + "...";
      out.FocusRow = static_cast<int>(i);
      return out;
    }
  }
  // ForText is trimmed in place, so a later Run and Store see the trimmed text. A non-empty FOR
  // must evaluate to a logical.
  ForText = TrimExpr(ForText);
  if (!ForText.empty() && ExprKind(table_, ForText) != kExprLogical) {
    out.Message = "FAILED: Invalid FOR Expression.";
    out.FocusFor = true;
    return out;
  }
  out.Passed = true;
  out.Message = "PASSED: Proceed to Begin UPDATE...";
  return out;
}

bool TUpdateFor::UpdateRecord() {
  bool changed = false;
  // run_rows_ is the snapshot Run took of the chosen rows. A field is written only when its new
  // value differs, so a record whose values already match returns false.
  for (int r : run_rows_) {
    const TUpdateRow& row = rows_[r];
    const std::string& field = row.FieldName;
    const std::string expr = TrimExpr(row.Expression);
    switch (EditOf(row.Type, row.Width)) {
      case trv::fields::EditKind::kText: {
        const std::string value = table_.EvalString(expr);
        // Both sides are right-trimmed, so a difference only in trailing padding does not count as
        // a change.
        if (RTrim(value) != RTrim(table_.GetTrimString(field))) {
          table_.Replace(field, TQ_REPLACE_STRING, value.c_str());
          changed = true;
        }
        break;
      }
      case trv::fields::EditKind::kMemo: {
        const std::string value = table_.EvalString(expr);
        const int32_t length = table_.GetBlobLength(field);
        // A length of zero or less leaves the current value empty, so any non-empty result is
        // written.
        std::string current(length > 0 ? static_cast<size_t>(length) : 0, '\0');
        if (length > 0) table_.GetBlob(field, current.data());
        if (value != current) {
          table_.Replace(field, TQ_REPLACE_MEMO, value.c_str());
          changed = true;
        }
        break;
      }
      case trv::fields::EditKind::kDate: {
        // A date expression arrives as YYYYMMDD; a character one as a date
        // text (YYYYMMDD or the current date format).  Blank clears.
        const std::string value = RTrim(table_.EvalString(expr));
        // DTOS of an empty date trims to an empty string, so current is empty exactly when the
        // field holds no date.
        const std::string current = RTrim(table_.EvalString("DTOS(" + field + ")"));
        if (AllBlank(value)) {
          if (!current.empty()) {
            int32_t empty = 0;
            // A julian value of 0 is stored to clear the date.
            table_.Replace(field, TQ_REPLACE_JULIAN, &empty);
            changed = true;
          }
          break;
        }
        // The text as YYYYMMDD: as it stands when it is a calendar date in that
        // form, else read in the program's date format; anything else is not a date.
        const std::string literal = tableaccess::XBaseStringLiteral(value);
        const bool digits = value.size() == 8 && value.find_first_not_of("0123456789") == std::string::npos;
        // An eight-digit text that is not a real calendar date comes back from STOD/DTOS different
        // or blank. It is then rejected rather than silently moved to another day.
        std::string date = RTrim(table_.EvalString(digits ? "DTOS(STOD(" + literal + "))" : "DTOS(CTOD(" + literal + "))"));
        if (digits && date != value) date.clear();
        // Fields earlier in run_rows_ may already have been replaced on this record when this
        // throws.
        if (date.empty()) throw std::runtime_error("\"" + value + "\" is not a valid date for field " + field);
        if (date != current) {
          table_.Replace(field, TQ_REPLACE_DATETEXT, date.c_str());
          changed = true;
        }
        break;
      }
      case trv::fields::EditKind::kLogical: {
        const bool value = table_.EvalLogical(expr);
        const bool current = table_.EvalLogical(field);
        if (value != current) {
          // The logical is handed to the engine as a single byte, 1 or 0.
          const unsigned char byte = value ? 1 : 0;
          table_.Replace(field, TQ_REPLACE_LOGICAL, &byte);
          changed = true;
        }
        break;
      }
      case trv::fields::EditKind::kNumber: {
        const trv::fields::FieldType* kind = trv::fields::FieldTypeOf(row.Type, row.Width);
        const bool number_text = kind->storage == trv::fields::Storage::kNumberText;
        if (number_text) {
          // One engine call evaluates, compares and stores.
          const int outcome = table_.ReplaceEval(field, expr);
          // A negative outcome means the engine call did not handle the field, and control falls
          // through to the generic evaluate-compare-replace path below.
          if (outcome >= 0) {
            changed = changed || outcome == 1;
            break;
          }
        }
        const double value = table_.EvalNumeric(expr);
        double current;
        if (number_text) {
          const std::string text = table_.GetTrimString(field);
          // A blank numeric text becomes NaN. Because NaN equals nothing, the comparison below
          // always writes a blank field, and also writes whenever the expression yields NaN.
          current = text.empty() ? std::nan("") : std::strtod(text.c_str(), nullptr);
        } else {
          current = table_.EvalNumeric(field);
        }
        if (!(value == current)) {
          table_.Replace(field, TQ_REPLACE_DOUBLE, &value);
          changed = true;
        }
        break;
      }
      default:
        break;  // not written by UPDATE
    }
  }
  return changed;
}

TScanResult TUpdateFor::Run(shell::Progress& progress) {
  run_rows_.clear();
  // Chosen rows are captured in row order before the scan, so UpdateRecord works from a fixed
  // list.
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].Chosen) run_rows_.push_back(static_cast<int>(i));
  }
  TScanSpec spec;
  spec.ForText = ForText;
  // The failure is told in RunMessage alone, the engine's reason in it.
  shell::TEngineErrorWatch quiet(/*quiet=*/true);
  TScanResult result = RunScan(table_, spec, progress, [this] { return UpdateRecord(); }, /*collect_first=*/true,
                               nullptr, "One moment while updating records...");
  // Commit runs only after a scan that did not fail. An engine error reported by Commit without an
  // exception still fails the result, detected by the change in the engine's error count.
  if (!result.Failed && table_.Active()) {
    const uint64_t told = shell::EngineErrorCount();
    try {
      table_.Commit();
      if (shell::EngineErrorCount() != told) {
        result.Failed = true;
        result.Error = quiet.Text();
      }
    } catch (const std::exception& e) {
      result.Failed = true;
      result.Error = e.what();
    }
  }
  return result;
}

std::string TUpdateFor::RunMessage(const TScanResult& r) {
  if (r.Failed) {
    return "Error while updating record # " + std::to_string(r.FailedRecNo) + ": " + r.Error + "\n" +
           std::to_string(r.Changed) + " records had been updated before it and keep their new values.";
  }
  // Also after a cancel: the records the run reached before it stopped.
  return "SUCCESS: " + std::to_string(r.Passed) + " records have been updated.";
}

void TUpdateFor::Store(shell::TViewArrays& arrays) const {
  // The FOR text is stored trimmed. Every row is stored, checked or not, so Restore brings back
  // unchecked expressions too.
  shell::StoreNamedExpression(arrays.NamedExpressionList, kUpdateName, "FOR", TrimExpr(ForText), "", "");
  shell::TFieldExprList list;
  for (const TUpdateRow& row : rows_) {
    shell::ADBFieldExprList rec;
    rec.Kind = kUpdateKind;
    rec.Checked = row.Chosen ? 1 : 0;
    rec.FieldName = row.FieldName;
    rec.Expression = row.Expression;
    list.push_back(rec);
  }
  arrays.FieldExprList = std::move(list);
  // The count in the blob header is kept in step with the list that was just replaced.
  arrays.ViewStateBlobInfo.FieldExprCount = static_cast<uint16_t>(arrays.FieldExprList.size());
}

void TUpdateFor::Restore(const shell::TViewArrays& arrays) {
  // ForText is overwritten with whatever the lookup returns, replacing any text typed before.
  ForText = shell::GetNamedExpression(arrays.NamedExpressionList, kUpdateName, "FOR");
  for (const shell::ADBFieldExprList& rec : arrays.FieldExprList) {
    // Records of other kinds are skipped. Stored fields that no longer exist in the table are
    // ignored, and rows with no stored record keep their current state.
    if (rec.Kind != kUpdateKind) continue;
    for (TUpdateRow& row : rows_) {
      if (row.FieldName == rec.FieldName) {
        row.Chosen = rec.Checked != 0;
        row.Expression = rec.Expression;
      }
    }
  }
}

}  // namespace tools
