// The small decisions of an SQL session that need no table: whether a
// statement gives a result set, the execution-time text, the default
// statement for a table name.
#ifndef TABULIX_SQLWINDOW_STATEMENT_KIND_H_
#define TABULIX_SQLWINDOW_STATEMENT_KIND_H_

#include <cstdint>
#include <string>

namespace sqlwindow {

// How a statement runs: opened for its result set, or executed.
enum class TStatementKind : uint8_t { skResultSet = 0, skNoResultSet = 1 };

// The statement's kind.  Blanks, line ends and comments ("/* */" and the
// "[* *]" directive blocks) before the first word are skipped; the first
// words decide, without regard to case and however many blanks separate
// them: UPDATE, INSERT, DELETE, CREATE TABLE / INDEX (and CREATE UNIQUE
// INDEX ...), ALTER, DROP, PACK, ZAP and REINDEX change data or structure
// and are executed; everything else (SELECT, TRANSFORM, text the engine will
// refuse) is opened.
TStatementKind ClassifyStatement(const std::string& sql);

// The first word of the statement after blanks and comments, upper-cased
// ("" when there is none).
std::string FirstStatementWord(const std::string& sql);

// "Exec time: H:MM:SS.mmm" - hours, minutes, seconds and milliseconds of a
// duration in milliseconds, each in full.
std::string ExecTimeText(int64_t milliseconds);

// The default statement for a table list entry: "SELECT * FROM name", the
// entry's extension dropped when it contains "." and is longer than 4
// characters.  False (and `sql` unchanged) for an empty entry.
bool DefaultStatementFor(const std::string& table_entry, std::string& sql);

}  // namespace sqlwindow

#endif  // TABULIX_SQLWINDOW_STATEMENT_KIND_H_
