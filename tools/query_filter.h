// The headless cores of "Define / Test Query Filter" (an engine query on the
// main table: an optimised filter), the field rows it and the field picker
// show, and the "DBF Expression Evaluator".
#ifndef TABULIX_TOOLS_QUERY_FILTER_H_
#define TABULIX_TOOLS_QUERY_FILTER_H_

#include <string>
#include <vector>

#include "shell/view_arrays.h"
#include "tableaccess/zorvan_env.h"
#include "tableaccess/zorvan_table.h"
#include "tools/update_for.h"

namespace tools {

using tableaccess::TZorvanTable;

// A field as the rows show it.
struct TFieldLine {
  std::string Name;
  char Type = 'C';
  int32_t Width = 0;
  int32_t Decimals = 0;
};

// "   1. NAME          | C |  20,  0": number padded left to 4 (or as
// given), ". ", name, padded right to 18; "| ", type padded to 2, "|",
// width padded left to 3, ",", decimals padded left to 3.
std::string FieldRowText(int number, const TFieldLine& field);
// The field name of a row (its characters 7 to 16, trailing blanks removed).
std::string FieldOfRow(const std::string& row);
// The fields of the open table.
std::vector<TFieldLine> TableFieldLines(TZorvanTable& table);
// The field picker's rows: the grid's columns numbered from 0, each with
// its field's width and decimals in `table` (when given and open).
std::vector<std::string> PickFieldRows(const shell::TGridColumnInfoList& columns, TZorvanTable* table = nullptr);

// The 42 core function prototypes of the expression language, in order.
const std::vector<std::string>& CoreFunctionPrototypes();
// The text an operator button appends ("=" gives " = ", "AND" " .and. ").
std::string OperatorText(const std::string& caption);

class TQueryFilter {
 public:
  TQueryFilter(TZorvanTable& table, tableaccess::TZorvanEnv* env);
  std::string QueryText;
  // 0, 1, 2 (optimisation level) or 9 (invalid) of the last test.
  int LastResult = 0;

  // Tests the (trimmed) text with the engine's error level 0 for its time
  // (the level found is put back); a text the engine cannot optimise at all
  // is set on the table, as testing it means running it.
  std::string QuickTest();
  // Sets the text as the table's query when it tests valid (an empty text
  // sets none); false when invalid (the caller asks whether to clear).
  bool Accept();
  // Removes the table's query, keeping the record when it is still there.
  void Clear();

 private:
  TZorvanTable& table_;
  tableaccess::TZorvanEnv* env_;
};

// The evaluator: an expression on the current record.
struct TEvaluation {
  std::string ResultText;
  std::string ResultType;  // "Character", "Numeric", "Logical", "Date", or "Error in expression"
  int Length = 0;          // the trimmed result's characters; a character result 2 fewer
};
TEvaluation EvaluateExpression(TZorvanTable& table, const std::string& expression);

}  // namespace tools

#endif  // TABULIX_TOOLS_QUERY_FILTER_H_
