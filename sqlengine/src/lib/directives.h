// Directives of an SQL text: "[* ... *]" blocks that the SQL scanner skips as
// comments and the prepared query reads before a statement runs.  A block
// holds items separated by "|"; an item holds pairs "KEY: value" separated by
// commas.  Blocks are found by the SQL scanner itself, so text inside string
// literals and other comments is never taken for a directive.  Keys are
// matched without regard to case; values keep their case (passwords and file
// names are used as written).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sqlengine {

// A table declared by a directive item.
struct TableDeclaration {
  std::string TableName;
  std::string Alias;
  int TableType = 0;                      // 0 none, 1 Clipper, 2 FoxPro, 3 Quenta, 4 Quenta with DBT
  std::string Password;
  int OEMTranslate = -1;                  // -1 not given, 0 no, 1 yes
  std::vector<std::string> ExtraIndexes;  // index file names
  std::string CommitLevel;                // as written
};

// The text inside every directive block (without "[*" and "*]"), in order.
std::vector<std::string> DirectiveBlocks(std::string_view sql);

// The items of every block, in order ("|"-separated, trimmed; empty items are
// dropped).
std::vector<std::string> DirectiveItems(std::string_view sql);

// The value of `key` in `item`: the text after the first ':' of the first
// comma-separated pair whose key equals `key` (case ignored), with leading
// blanks and colons removed and trimmed; empty when the item has no such pair.
std::string GetDirectiveValue(std::string_view key, std::string_view item);

// One declaration per item that names a table or an alias.
std::vector<TableDeclaration> ParseTableDirectives(std::string_view sql);

// Index of the first declaration whose alias equals `name` (case ignored), -1 when none.
int FindTableDeclaration(const std::vector<TableDeclaration>& declarations, std::string_view name);

// The commit level ordinal of a declaration's text: "CLNONE" 2, "CLFULL" 0,
// anything else 1 (normal).
int CommitLevelOf(std::string_view text);

// The optimisation switches of the directives: true when some item sets
// OPTIMIZEJOIN (OPTIMIZEWHERE) to FALSE.
struct OptimizeDirectives {
  bool JoinOff = false;
  bool WhereOff = false;
};
OptimizeDirectives ReadOptimizeDirectives(std::string_view sql);

}  // namespace sqlengine
