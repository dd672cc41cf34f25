// The record scan the FOR and WHILE tools share (UPDATE, DELETE, RECALL,
// CALCULATE): which records of the table a command reaches, walked straight
// through the engine with the dataset's controls disabled, with progress and
// cancel, and the table's position, order, query and settings put back
// afterwards.
//
// A scan follows the xBase rules: ALL starts at the first record, NEXT n and
// REST at the current one; NEXT n visits at most n records; the run stops at
// the first record where the WHILE condition is false; a record is acted on
// when the FOR condition holds.  Records the table does not show (the
// engine's SET DELETED, the table's query) are not visited.
#ifndef TABULIX_TOOLS_RECORD_SCAN_H_
#define TABULIX_TOOLS_RECORD_SCAN_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/progress.h"
#include "tableaccess/zorvan_env.h"
#include "tableaccess/zorvan_table.h"

namespace tools {

using tableaccess::TZorvanTable;

enum class TScope { All = 0, Next = 1, Rest = 2 };

// The texts of the scope box ("ALL", "NEXT", "REST").
const char* ScopeName(TScope scope);

struct TScanSpec {
  TScope Scope = TScope::All;
  int32_t NextCount = 0;   // NEXT: records to visit (0 visits none)
  std::string ForText;     // empty: every record
  std::string WhileText;   // empty: no limit
};

// What a run did.
struct TScanResult {
  int64_t Visited = 0;     // records visited
  int64_t Passed = 0;      // records that passed FOR (acted on or counted)
  int64_t Changed = 0;     // records the action changed
  bool Cancelled = false;
  bool Failed = false;
  int32_t FailedRecNo = 0;  // the record the failure happened on
  std::string Error;        // the failure's message
};

// The engine's expression types (EvalTest).
enum TExprKind { kExprInvalid = 0, kExprCharacter = 1, kExprNumeric = 2, kExprLogical = 3, kExprDate = 4 };

// The EvalTest of the text on the table; 0 for an empty text or an error.
int ExprKind(TZorvanTable& table, const std::string& text);

// Trims blanks, tabs and line breaks at both ends.
std::string TrimExpr(const std::string& text);

// Runs `act` on each record the scan `spec` reaches, in the table's current order.
// `act` returns true when it changed the record; it may raise (the run then
// stops with Failed set, naming the record).  With `collect_first` the
// records passing FOR are gathered before any is acted on (so an action that
// changes the FOR or order fields cannot move the scan); the engine's query
// optimiser then finds them when the scan allows (scope ALL, no WHILE);
// the progress then runs twice, over the records to visit and over the
// records found as they are written, and a cancel in either phase stops the
// run between two records (none is written when it comes while they are
// found).
// `show_deleted` shows deleted records for the run (RECALL) by switching the
// environment's SET DELETED off for its time.  Progress runs
// over the records to visit; it is stepped and the cancel request read every
// one percent of them and at least every 100 ms.
TScanResult RunScan(TZorvanTable& table, const TScanSpec& spec, shell::Progress& progress,
                    const std::function<bool()>& act, bool collect_first = false,
                    tableaccess::TZorvanEnv* show_deleted = nullptr, const std::string& caption = std::string());

// The same scan carried out by the engine in one call (TZorvanTable::Calculate;
// in the server for a table in server access), aggregating the numeric
// `expression` (empty: a count) over the records passing FOR: `aggregate`
// gets the figures, `result` Visited, Passed and Cancelled.  Progress and
// cancel are read at each percent of the records to visit.  A walk that fails
// on a record (a division by zero) stops there with Failed, the record and
// the engine's message, once.  False, with nothing changed, when the engine
// cannot serve the scan (an engine without the call, an expression it does
// not take): the caller then runs RunScan.
bool RunAggregateScan(TZorvanTable& table, const TScanSpec& spec, const std::string& expression,
                      shell::Progress& progress, TScanResult& result, TQ_CALC_RESULT& aggregate,
                      const std::string& caption = std::string());

}  // namespace tools

#endif  // TABULIX_TOOLS_RECORD_SCAN_H_
