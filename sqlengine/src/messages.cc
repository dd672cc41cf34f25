/*
 * Holds every engine message in one compile-time table of identifier and text, and turns an
 * identifier into a finished message. LoadStr finds a text by binary search, which is why the
 * table must stay sorted and a static_assert checks it while compiling. FormatText fills %s and %d
 * placeholders left to right from a list of text-or-integer arguments, and FormatMessage chains
 * the two; the exception classes call FormatMessage, so an identifier with no entry yields an
 * empty message rather than an error.
 */
#include "messages.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace sqlengine {
namespace {

// One row of the table: an identifier as in MessageId and a string literal, so the text lives for
// the whole program.
struct MessageEntry {
  int id;
  const char* text;
};

// Sorted by identifier for the binary search in LoadStr.
constexpr MessageEntry kMessages[] = {
    {0xFEC0, "Operator %s incompatible with %s"},
    {0xFEC1, "Cannot read %s as String"},
    {0xFEC2, "Cannot read %s as Float"},
    {0xFEC3, "Cannot read %s as Integer"},
    {0xFEC4, "Cannot read %s as boolean"},
    {0xFEC5, "%s is not simple unary operator"},
    {0xFEC6, "%s is not a simple binary operator"},
    {0xFEC7, "cannot apply %s to boolean operands"},
    {0xFEC8, "%s is not relational operator"},
    {0xFEC9, "Invalid parameter to %s"},
    {0xFECA, "Invalid parameter to %s"},
    {0xFED0, "Number of columns in SELECT mismatch in GROUP BY"},
    {0xFED1, "Number of columns in SELECT mismatch in ORDER BY"},
    {0xFED2, "Column order in GROUP BY must match in SELECT"},
    {0xFED3, "Column order in order BY must match in SELECT"},
    {0xFED4, "Failed to open or create file"},
    {0xFED5, "Failed to create file mapping"},
    {0xFED6, "Failed to map view of file"},
    {0xFED7, "Position beyond EOF"},
    {0xFED8, " %s at line : %d, Column: %d, token: %s"},
    {0xFED9, "Alias already exists"},
    {0xFEDA, "More than one table is being accessed and therefore requires a JOIN"},
    {0xFEDB, "Subqueries must be ANY or ALL, but not both"},
    {0xFEDC, "The INTO table defined does not exist"},
    {0xFEDD, "Tables referenced in JOIN do not correspond"},
    {0xFEDE, "Expression in Case must be boolean"},
    {0xFEDF, "Expressions in THEN section must be all of same type"},
    {0xFEE0, "Circular data link not allowed"},
    {0xFEE1, "Duplicate field name"},
    {0xFEE2, "PRIMARY KEY: field not found"},
    {0xFEE3, "BLOB FIELD: wrong type (1-5)"},
    {0xFEE4, "Table is not of the expected class: %s"},
    {0xFEE5, "Cannot read field as boolean"},
    {0xFEE6, "Cannot read field as float"},
    {0xFEE7, "Cannot read field as integer"},
    {0xFEE8, "Cannot read field as string"},
    {0xFEE9, "Cannot assign field as boolean"},
    {0xFEEA, "Cannot assign field as float"},
    {0xFEEB, "Cannot assign field as integer"},
    {0xFEEC, "Cannot assign field as string"},
    {0xFEED, "Invalid floating point value %s"},
    {0xFEEE, "Invalid integer value %s"},
    {0xFEEF, "Invalid boolean value %s"},
    {0xFEF0, "Circular reference not allowed"},
    {0xFEF1, "Table %s is not opened"},
    {0xFEF2, "The JOIN clause is not correctly defined"},
    {0xFEF3, "Parameter(s) invalid for function %s"},
    {0xFEF4, "Nimbra component not defined"},
    {0xFEF5, "Recno out of range"},
    {0xFEF6, "No. of fields in GROUP unmatched with SELECT"},
    {0xFEF7, "Field index incorrect"},
    {0xFEF8, "Field %s was not found"},
    {0xFEF9, "Subquery with more than one column not allowed"},
    {0xFEFA, "More than one table in FROM clause found in subquery"},
    {0xFEFB, "No tables defined in FROM clause"},
    {0xFEFC, "Field Name %s not found"},
    {0xFEFD, "Table %s does not exist"},
    {0xFEFE, "Expresion is not of boolean type"},
    {0xFEFF, "Bookmark %d not found"},
    {0xFF00, "TZorvanQuery 6.0"},
    {0xFF01, "m/d/yyyy"},
    {0xFF02, "SUM OF "},
    {0xFF03, "AVG OF "},
    {0xFF04, "STDEV OF "},
    {0xFF05, "MIN OF "},
    {0xFF06, "MAX OF "},
    {0xFF07, "COUNT(*)"},
    {0xFF08, " %s at line: %d, Column: %d, token: %s"},
    {0xFF09, "INSERT: Field: %s does not exist in the table"},
    {0xFF0A, "Fields in GROUP BY must also exists in SELECT columns"},
    {0xFF0B, "You must use SELECT only with Open method or Active property"},
    {0xFF0C, "You must use UPDATE, DELETE, INSERT or CREATE TABLE only with ExecSQL method"},
    {0xFF0D, "GetRecord: Invalid record"},
    {0xFF0E, "SQL statement cannot be empty"},
    {0xFF0F, "Length of trimmed character returned by TRIM function must be 1"},
    {0xFF1F, "m/d/yyyy"},
    {0xFF20, "RIGHT and FULL OUTER JOIN work only in a SELECT: write the statement with LEFT JOIN"},
    {0xFF21, "Table %s is not opened: %s"},
    {0xFF22, "Table %s is damaged: its header counts %d records, the file holds %d"},
    {0xFF23, "Field %s is ambiguous: tables %s and %s both have it"},
    {0xFF30, "Correlated subqueries are not supported: %s refers to the table %s of the outer statement"},
    {0xFF40, "The SELECTs of %s do not have the same number of columns: %d and %d"},
    {0xFF41, "ORDER BY %s of a set operation names no column of its result"},
    {0xFF42, "Set operations are not supported in %s"},
    {0xFF43, "Aggregates are not allowed in GROUP BY: %s"},
    {0xFF44, "ORDER BY %s of a SELECT DISTINCT must be one of its columns"},
    {0xFF45, "SELECT * needs a table in FROM"},
    {0xFF46, "WITH %s names %d columns, its SELECT gives %d"},
    {0xFF47, "ORDER BY %d of a set operation: its result has %d columns"},
    {0xFF48, "WITH RECURSIVE is not supported"},
    {0xFF49, "Set operations do not take memo or blob columns: %s"},
    {0xFF50, "Window functions stand only in the columns and the ORDER BY of a SELECT: %s"},
    {0xFF51, "A subquery inside the window function %s over grouped rows is not supported"},
    {0xFF52, "%s is not a window function: ROW_NUMBER, RANK, DENSE_RANK, SUM, COUNT, AVG, MIN, MAX and STDEV are"},
    {0xFF53, "DISTINCT is not supported in window functions: %s"},
    {0xFF54, "A correlated subquery compares %s with %s: a text with a number is not supported"},
    {0xFF55, "Correlated subqueries with ALL are supported only as NOT IN or over an aggregate"},
    {0xFF56, "A correlated subquery beside aggregates reads %s, which is not a GROUP BY column: this is not supported"},
    {0xFF57, "A correlated subquery beside the window function %s in one column is not supported"},
    {0xFF60, "Derived table %s names %d columns, its SELECT gives %d"},
    {0xFF68, "Subqueries and window functions are not supported in ON"},
    {0xFF69, "USING %s: the field is not in the tables on both sides of the join"},
    {0xFF70, "INSERT into %s names %d fields but gives %d values"},
    {0xFF78, "CAST to %s is not supported: CHAR(n), VARCHAR(n), VARCHAR, TEXT, INTEGER, INT, FLOAT, REAL, "
             "DOUBLE PRECISION, MONEY, BOOLEAN, DATE, TIME and DATETIME are"},
};
// Checked at compile time: an entry out of order would make lower_bound in LoadStr miss
// identifiers without any other sign.
static_assert(std::is_sorted(std::begin(kMessages), std::end(kMessages),
                             [](const MessageEntry& a, const MessageEntry& b) { return a.id < b.id; }),
              "LoadStr searches the messages by identifier: keep them sorted");

// Appends the decimal form of `value`; 24 bytes hold the longest long long, 20 characters with its
// minus sign, so to_chars cannot run out of room.
void AppendInteger(std::string& out, long long value) {
  char buffer[24];
  auto result = std::to_chars(std::begin(buffer), std::end(buffer), value);
  // result.ptr marks the end of the written digits; to_chars writes no terminating zero.
  out.append(buffer, result.ptr);
}

}  // namespace

std::string_view LoadStr(int id) {
  // lower_bound gives the first entry whose identifier is not below `id`, which is a match only
  // when the identifiers are equal.
  auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), id,
                             [](const MessageEntry& e, int key) { return e.id < key; });
  // An identifier in a gap of the numbering, or past the last one, gives an empty view.
  if (it == std::end(kMessages) || it->id != id) return {};
  // The literal has static storage, so the view stays valid after return.
  return it->text;
}

std::string FormatText(std::string_view pattern, std::initializer_list<MessageArg> args) {
  std::string out;
  // Reserves room for the pattern and some argument text to spare reallocations; the result may
  // still grow past it.
  out.reserve(pattern.size() + 32);
  // Arguments are consumed strictly in order, one per %s or %d.
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // A lone "%" at the very end of the pattern is copied as it is.
    if (c != '%' || i + 1 >= pattern.size()) {
      out.push_back(c);
      continue;
    }
    // Steps past the character after "%", so "%%" emits one percent sign and consumes no argument.
    char spec = pattern[++i];
    if (spec == '%') {
      out.push_back('%');
      continue;
    }
    // Any other letter, as in "%x", is copied with its "%" and takes no argument.
    if (spec != 's' && spec != 'd') {
      out.push_back('%');
      out.push_back(spec);
      continue;
    }
    // A placeholder beyond the last argument expands to nothing: "Table %s is not opened" with no
    // arguments gives "Table  is not opened".
    if (next == args.end()) continue;
    const MessageArg& arg = *next++;
    // The argument's kind, not the letter, decides the output: a text given for %d is appended as
    // is and an integer given for %s is written in decimal. Example: "Bookmark %d not found" with
    // 42 gives "Bookmark 42 not found".
    if (const auto* text = std::get_if<std::string_view>(&arg)) {
      out.append(*text);
    } else {
      AppendInteger(out, std::get<long long>(arg));
    }
  }
  return out;
}

// An unknown identifier passes an empty pattern, so the result is an empty string.
std::string FormatMessage(int id, std::initializer_list<MessageArg> args) {
  return FormatText(LoadStr(id), args);
}

}  // namespace sqlengine
