/*
 * Reads directives from an SQL text in layers. DirectiveBlocks takes comment tokens from the SQL
 * lexer, DirectiveItems splits them at '|', and GetDirectiveValue looks a key up in one item's
 * comma-separated pairs. ParseTableDirectives and ReadOptimizeDirectives build their results from
 * every item, so each call rescans the whole statement.
 */
#include "lib/directives.h"

#include "rtl/strings.h"
#include "sql_scanner.h"

namespace sqlengine {
namespace {

// Empty parts are kept: "a||b" gives "a", "" and "b", and an empty text gives one empty part. The
// callers trim the parts and drop the empty ones.
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// Names match without regard to case, and several names share a code; an unknown or empty name
// gives 0.
int TableTypeOf(std::string_view text) {
  struct Name {
    const char* name;
    int type;
  };
  static constexpr Name kNames[] = {{"CLIPPER", 1}, {"TTTQNTX", 1}, {"FOXPRO", 2}, {"TTTQFOX", 2},
                                    {"QUENTA", 3},  {"TTTQQTX", 3}, {"TTTQQTX_DBT", 4}};
  for (const Name& n : kNames) {
    if (rtl::SameText(text, n.name)) return n.type;
  }
  return 0;
}

}  // namespace

std::vector<std::string> DirectiveBlocks(std::string_view sql) {
  std::vector<std::string> blocks;
  // A block starts with "[*": a statement without those two characters has
  // none, and every statement is asked for its blocks.
  if (sql.find("[*") == std::string_view::npos) return blocks;
  TzvLexer lexer(sql, std::string());
  // Only comment tokens are examined, so "[*" inside a string literal never starts a block.
  for (int token = lexer.Lex(); token != kTokenEnd; token = lexer.Lex()) {
    if (token != kSqlComment) continue;
    std::string_view text = lexer.TokenSource();
    // The first two and the last two characters are cut off as the delimiters: "[*A:1*]" gives
    // "A:1".
    if (text.size() >= 4 && text.substr(0, 2) == "[*") blocks.emplace_back(text.substr(2, text.size() - 4));
  }
  return blocks;
}

std::vector<std::string> DirectiveItems(std::string_view sql) {
  std::vector<std::string> items;
  for (const std::string& block : DirectiveBlocks(sql)) {
    for (const std::string& item : Split(block, '|')) {
      std::string trimmed = rtl::Trim(item);
      if (!trimmed.empty()) items.push_back(std::move(trimmed));
    }
  }
  return items;
}

// For key ALIAS and item "TABLENAME: t, ALIAS:: b", the pair " ALIAS:: b" matches; its value ": b"
// loses the leading colon and gives "b". A value cannot contain a comma, because a comma always
// ends the pair.
std::string GetDirectiveValue(std::string_view key, std::string_view item) {
  for (const std::string& pair : Split(item, ',')) {
    size_t colon = pair.find(':');
    if (colon == std::string::npos) continue;
    if (!rtl::SameText(rtl::Trim(std::string_view(pair).substr(0, colon)), key)) continue;
    std::string value = rtl::Trim(std::string_view(pair).substr(colon + 1));
    size_t skip = value.find_first_not_of(" :");
    return skip == std::string::npos ? std::string() : rtl::Trim(std::string_view(value).substr(skip));
  }
  return {};
}

std::vector<TableDeclaration> ParseTableDirectives(std::string_view sql) {
  std::vector<TableDeclaration> declarations;
  for (const std::string& item : DirectiveItems(sql)) {
    TableDeclaration d;
    d.TableName = GetDirectiveValue("TABLENAME", item);
    d.Alias = GetDirectiveValue("ALIAS", item);
    // An item that names neither a table nor an alias, such as one holding only OPTIMIZEJOIN,
    // gives no declaration.
    if (d.TableName.empty() && d.Alias.empty()) continue;
    d.TableType = TableTypeOf(GetDirectiveValue("TABLETYPE", item));
    d.Password = GetDirectiveValue("PASSWORD", item);
    std::string oem = GetDirectiveValue("OEMTRANSLATE", item);
    // Anything other than TRUE or FALSE, a missing key included, gives -1.
    d.OEMTranslate = rtl::SameText(oem, "TRUE") ? 1 : rtl::SameText(oem, "FALSE") ? 0 : -1;
    // Names are separated by ';' because commas separate pairs; "a; ;b" gives a and b.
    for (const std::string& name : Split(GetDirectiveValue("EXTRAINDEXES", item), ';')) {
      std::string trimmed = rtl::Trim(name);
      if (!trimmed.empty()) d.ExtraIndexes.push_back(std::move(trimmed));
    }
    d.CommitLevel = GetDirectiveValue("COMMITLEVEL", item);
    declarations.push_back(std::move(d));
  }
  return declarations;
}

int FindTableDeclaration(const std::vector<TableDeclaration>& declarations, std::string_view name) {
  for (size_t i = 0; i < declarations.size(); ++i) {
    // Only aliases are compared, never table names, and the first match wins.
    if (!declarations[i].Alias.empty() && rtl::SameText(declarations[i].Alias, name)) return static_cast<int>(i);
  }
  return -1;
}

int CommitLevelOf(std::string_view text) {
  if (rtl::SameText(text, "CLNONE")) return 2;
  if (rtl::SameText(text, "CLFULL")) return 0;
  return 1;
}

OptimizeDirectives ReadOptimizeDirectives(std::string_view sql) {
  OptimizeDirectives result;
  for (const std::string& item : DirectiveItems(sql)) {
    // A later TRUE never switches an optimisation back on.
    if (rtl::SameText(GetDirectiveValue("OPTIMIZEJOIN", item), "FALSE")) result.JoinOff = true;
    if (rtl::SameText(GetDirectiveValue("OPTIMIZEWHERE", item), "FALSE")) result.WhereOff = true;
  }
  return result;
}

}  // namespace sqlengine
