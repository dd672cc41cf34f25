// The executor's entry for the query dataset: TCustomNimbra runs a parsed
// statement through these and never sees the executor itself (which reads
// the query's datasets, settings and events while it runs).
#pragma once

#include <memory>

namespace sqlengine {

class TCustomNimbra;
class TResultSet;
class TSqlAnalizer;

// Runs one statement of `query` with its wrapper (OnBeforeQuery, the query's
// datasets kept in place, the statement, LIMIT, the INTO table, MaxRecords,
// OnAfterQuery) and hands back its result.  With `merged` (the second SELECT
// of a MERGE) both run, the second's rows appended to the first's.
std::unique_ptr<TResultSet> RunStatement(TCustomNimbra& query, TSqlAnalizer& analizer,
                                         TSqlAnalizer* merged = nullptr);

}  // namespace sqlengine
