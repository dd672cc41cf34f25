/*
 * Builds the field rows for the query and picker lists and the function and operator texts the
 * query builder inserts. It also runs the query test, set and clear on the table, and the
 * expression evaluator. TQueryFilter keeps QueryText and LastResult between calls: QuickTest
 * checks the text's kind with ExprKind and asks the engine's QueryTest for an optimisation level,
 * and Accept repeats that test before setting the query. Engine calls run with the table's
 * controls disabled, and their exceptions are caught here rather than passed on.
 */
#include "tools/query_filter.h"

#include <algorithm>
#include <exception>

#include "rtl/strings.h"
#include "shell/engine_errors.h"
#include "shell/prompt_service.h"

namespace tools {

namespace {

std::string PadLeft(const std::string& s, size_t n) { return s.size() >= n ? s : std::string(n - s.size(), ' ') + s; }
std::string PadRight(const std::string& s, size_t n) { return s.size() >= n ? s : s + std::string(n - s.size(), ' '); }
std::string RTrim(const std::string& s) { return rtl::TrimRight(s, " "); }

}  // namespace

std::string FieldRowText(int number, const TFieldLine& field) {
  // Example: number 1 and field NAME C 20,0 give "   1. NAME" padded to 18 characters, then "| C |
  // 20,  0"; padding never cuts, so a longer name or number pushes the later columns right.
  std::string row = PadRight(PadLeft(std::to_string(number), 4) + ". " + TrimExpr(field.Name), 18);
  row += "| " + PadRight(std::string(1, field.Type), 2) + "|" + PadLeft(std::to_string(field.Width), 3) + "," +
         PadLeft(std::to_string(field.Decimals), 3);
  return row;
}

// The 10 characters from index 6 lie just past a 4-character number and ". "; a row of 6
// characters or fewer gives an empty name.
std::string FieldOfRow(const std::string& row) { return row.size() > 6 ? RTrim(row.substr(6, 10)) : std::string(); }

std::vector<TFieldLine> TableFieldLines(TZorvanTable& table) {
  std::vector<TFieldLine> lines;
  // A closed table gives an empty list.
  if (!table.Active()) return lines;
  for (const tableaccess::TFieldInfo& f : table.FieldInfos()) lines.push_back({f.Name, f.Type, f.Width, f.Decimals});
  return lines;
}

std::vector<std::string> PickFieldRows(const shell::TGridColumnInfoList& columns, TZorvanTable* table) {
  std::vector<std::string> rows;
  int n = 0;
  for (const shell::ADBGridColumnInfo& c : columns) {
    // The field's own width and decimals; the column's display width only
    // for a column the table does not have.
    TFieldLine line{c.FieldName, c.FieldType, c.DisplayWidth, 0};
    if (table != nullptr && table->Active()) {
      for (const tableaccess::TFieldInfo& f : table->FieldInfos()) {
        // Names match without regard to case; when several fields match, the last one wins.
        if (rtl::SameText(f.Name, c.FieldName)) {
          line.Width = f.Width;
          line.Decimals = f.Decimals;
        }
      }
    }
    rows.push_back(FieldRowText(n++, line));
  }
  return rows;
}

const std::vector<std::string>& CoreFunctionPrototypes() {
  static const std::vector<std::string> list = {
      "ALIAS()", "ALLTRIM( String )", "AT( SearchString, TargetString )", "CHR( Val )", "CTOD( String )", "DATE()",
      "DAY( DateField )", "DELETED()", "DESCEND( String )", "DTOC( DateField [, ReturnType] )", "DTOS( DateField )",
      "EMPTY( Field )", "IF( Logical, True Result, False Result )", "IIF( Logical, True Result, False Result )",
      "INDEXKEY()", "LEFT( String, Length )", "LEN( Expression )", "LOWER( String )", "MONTH( DateField )", "ORDER()",
      "ORDKEY()", "PADC( String, Length, Character )", "PADL( String, Length, Character )",
      "PADR( String, Length, Character )", "QKEYVAL( IndexTagName )", "RAT( SearchString, TargetString )",
      "RECCOUNT()", "RECNO()", "RIGHT( String, Length )", "SELECT()", "SOUNDEX( String )", "SPACE( Length )",
      "STOD( String )", "STR( Number, Length, Decimals )", "STRZERO( Number, Length, Decimals )",
      "SUBSTR( String, Start, Length )", "TIME()", "TRANSFORM( Expression, Picture )", "TRIM( String )",
      "UPPER( String )", "VAL( String )", "YEAR( DateField )"};
  return list;
}

std::string OperatorText(const std::string& caption) {
  // Parentheses get a space only on their inner side, so "(", "A = 1", ")" join as "( A = 1 )".
  if (caption == "(") return "( ";
  if (caption == ")") return " )";
  if (caption == "AND") return " .and. ";
  if (caption == "OR") return " .or. ";
  if (caption == "NOT") return " .not. ";
  return " " + caption + " ";
}

TQueryFilter::TQueryFilter(TZorvanTable& table, tableaccess::TZorvanEnv* env) : table_(table), env_(env) {}

std::string TQueryFilter::QuickTest() {
  QueryText = TrimExpr(QueryText);
  if (QueryText.empty()) {
    LastResult = 0;
    return "No query expression to test...";
  }
  // Without an environment, nothing is changed or put back.
  const int32_t level_found = env_ != nullptr ? env_->ErrorLevel() : 1;
  if (env_ != nullptr) env_->SetErrorLevel(0);
  // The level starts at 9, so a text that is not logical, or that the engine rejects, reports as
  // invalid.
  int level = 9;
  {
    db::TControlsDisabled quiet(table_);
    try {
      if (ExprKind(table_, QueryText) == kExprLogical) {
        level = table_.QueryTest(QueryText);
        if (level < 0 || level > 2) level = 9;
        // A query with no optimisation can only be checked by running it, so it is set on the
        // table while the flash message shows; if it fails, the result is invalid.
        if (level == 0) {
          shell::ShowFlashMessage("One moment while testing query...");
          try {
            table_.Query(QueryText);
          } catch (const std::exception&) {
            level = 9;
          }
          shell::HideFlashMessage();
        }
      }
    } catch (const std::exception&) {
      level = 9;
    }
  }
  if (env_ != nullptr) env_->SetErrorLevel(level_found);
  LastResult = level;
  if (level == 9) return "FAILED...Query is invalid...please try again.";
  // The level picks the word, so level 1 gives "PASSED...Query Test Results in PART
  // OPTIMIZATION.".
  static const char* const kLevel[] = {"NO", "PART", "FULL"};
  return std::string("PASSED...Query Test Results in ") + kLevel[level] + " OPTIMIZATION.";
}

bool TQueryFilter::Accept() {
  // The retest trims QueryText and refreshes LastResult; an empty text passes with LastResult 0
  // and sets no query.
  QuickTest();
  if (LastResult == 9) return false;
  if (!QueryText.empty()) {
    db::TControlsDisabled quiet(table_);
    try {
      table_.Query(QueryText);
    } catch (const std::exception&) {
      LastResult = 9;
      return false;
    }
  }
  return true;
}

void TQueryFilter::Clear() {
  // Clearing the query may move the table, so a positive record number is restored when the table
  // has left it.
  const int32_t recno = table_.RecNo();
  {
    db::TControlsDisabled quiet(table_);
    try {
      table_.Query("");
      if (recno > 0 && table_.RecNo() != recno) table_.SetRecNo(recno);
    } catch (const std::exception&) {
      // The engine's error box has said why the query could not be cleared.
    }
  }
  QueryText.clear();
}

TEvaluation EvaluateExpression(TZorvanTable& table, const std::string& expression) {
  TEvaluation e;
  const std::string text = TrimExpr(expression);
  if (text.empty()) return e;  // nothing typed: nothing to tell
  const int kind = ExprKind(table, text);
  // The name is picked by the kind number from 1 to 4; any other kind gives "Error in expression".
  static const char* const kNames[] = {"Error in expression", "Character", "Numeric", "Logical", "Date"};
  shell::TQuietEngineErrors quiet;
  if (kind < 1 || kind > 4) {
    e.ResultType = kNames[0];
    return e;
  }
  try {
    if (kind == kExprLogical) e.ResultText = table.EvalLogical(text) ? ".T." : ".F.";
    else if (kind == kExprDate) e.ResultText = table.EvalString("DTOC(" + text + ")");
    else e.ResultText = table.EvalString(text);
    e.ResultType = kNames[kind];
  } catch (const std::exception&) {
    e.ResultType = kNames[0];
    e.ResultText.clear();
  }
  // The length shown for a character result is that of its trimmed text less
  // 2, never below 0; other results show the length of their trimmed text.
  e.Length = static_cast<int>(TrimExpr(e.ResultText).size());
  // Example: a character result trimmed to 7 characters shows 5; one of 1 character shows 0.
  if (kind == kExprCharacter) e.Length = std::max(0, e.Length - 2);
  return e;
}

}  // namespace tools
