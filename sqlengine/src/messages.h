// The SQL engine's user-visible texts.  Every message the engine raises comes from
// this one table, looked up by its identifier; code never spells a message inline.
//
// Engine texts use identifiers 0xFED0..0xFEDD and 0xFEE0..0xFF0F, the expression
// tree's texts 0xFEC0..0xFECA, 0xFEDE and 0xFEDF, the expression scanner's date
// format 0xFF1F, the executor's own texts 0xFF20 on.  A few fixed texts of the
// parser run-time and the expression language are plain constants (kText...).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "rtl/exceptions.h"

namespace sqlengine {

enum MessageId : int {
  // Engine texts.
  kMsgSelectGroupByCount = 0xFED0,      // "Number of columns in SELECT mismatch in GROUP BY"
  kMsgSelectOrderByCount = 0xFED1,      // "Number of columns in SELECT mismatch in ORDER BY"
  kMsgGroupByColumnOrder = 0xFED2,      // "Column order in GROUP BY must match in SELECT"
  kMsgOrderByColumnOrder = 0xFED3,      // "Column order in order BY must match in SELECT"
  kMsgFileOpenOrCreate = 0xFED4,        // "Failed to open or create file"
  kMsgFileMapping = 0xFED5,             // "Failed to create file mapping"
  kMsgMapView = 0xFED6,                 // "Failed to map view of file"
  kMsgPositionBeyondEof = 0xFED7,       // "Position beyond EOF"
  kMsgSqlSyntaxPosition = 0xFED8,       // " %s at line : %d, Column: %d, token: %s"
  kMsgAliasExists = 0xFED9,             // "Alias already exists"
  kMsgJoinRequired = 0xFEDA,            // "More than one table is being accessed ..."
  kMsgSubqueryAnyAll = 0xFEDB,          // "Subqueries must be ANY or ALL, but not both"
  kMsgIntoTableMissing = 0xFEDC,        // "The INTO table defined does not exist"
  kMsgJoinTablesMismatch = 0xFEDD,      // "Tables referenced in JOIN do not correspond"
  kMsgCircularDataLink = 0xFEE0,        // "Circular data link not allowed"
  kMsgDuplicateFieldName = 0xFEE1,      // "Duplicate field name"
  kMsgPrimaryKeyField = 0xFEE2,         // "PRIMARY KEY: field not found"
  kMsgBlobFieldType = 0xFEE3,           // "BLOB FIELD: wrong type (1-5)"
  kMsgTableClass = 0xFEE4,              // "Table is not of the expected class: %s"
  kMsgReadAsBoolean = 0xFEE5,           // "Cannot read field as boolean"
  kMsgReadAsFloat = 0xFEE6,             // "Cannot read field as float"
  kMsgReadAsInteger = 0xFEE7,           // "Cannot read field as integer"
  kMsgReadAsString = 0xFEE8,            // "Cannot read field as string"
  kMsgAssignAsBoolean = 0xFEE9,         // "Cannot assign field as boolean"
  kMsgAssignAsFloat = 0xFEEA,           // "Cannot assign field as float"
  kMsgAssignAsInteger = 0xFEEB,         // "Cannot assign field as integer"
  kMsgAssignAsString = 0xFEEC,          // "Cannot assign field as string"
  kMsgInvalidFloat = 0xFEED,            // "Invalid floating point value %s"
  kMsgInvalidInteger = 0xFEEE,          // "Invalid integer value %s"
  kMsgInvalidBoolean = 0xFEEF,          // "Invalid boolean value %s"
  kMsgCircularReference = 0xFEF0,       // "Circular reference not allowed"
  kMsgTableNotOpened = 0xFEF1,          // "Table %s is not opened"
  kMsgJoinNotDefined = 0xFEF2,          // "The JOIN clause is not correctly defined"
  kMsgFunctionParameters = 0xFEF3,      // "Parameter(s) invalid for function %s"
  kMsgNimbraNotDefined = 0xFEF4,        // "Nimbra component not defined"
  kMsgRecnoOutOfRange = 0xFEF5,         // "Recno out of range"
  kMsgGroupFieldCount = 0xFEF6,         // "No. of fields in GROUP unmatched with SELECT"
  kMsgFieldIndex = 0xFEF7,              // "Field index incorrect"
  kMsgFieldNotFound = 0xFEF8,           // "Field %s was not found"
  kMsgSubqueryColumns = 0xFEF9,         // "Subquery with more than one column not allowed"
  kMsgSubqueryTables = 0xFEFA,          // "More than one table in FROM clause found in subquery"
  kMsgNoTables = 0xFEFB,                // "No tables defined in FROM clause"
  kMsgFieldNameNotFound = 0xFEFC,       // "Field Name %s not found"
  kMsgTableNotExists = 0xFEFD,          // "Table %s does not exist"
  kMsgNotBoolean = 0xFEFE,              // "Expresion is not of boolean type"
  kMsgBookmarkNotFound = 0xFEFF,        // "Bookmark %d not found"
  kMsgQueryVersion = 0xFF00,            // "TZorvanQuery 6.0"
  kMsgDefaultDateFormat = 0xFF01,       // "m/d/yyyy"
  kMsgSumOf = 0xFF02,                   // "SUM OF "
  kMsgAvgOf = 0xFF03,                   // "AVG OF "
  kMsgStdevOf = 0xFF04,                 // "STDEV OF "
  kMsgMinOf = 0xFF05,                   // "MIN OF "
  kMsgMaxOf = 0xFF06,                   // "MAX OF "
  kMsgCountStar = 0xFF07,               // "COUNT(*)"
  kMsgExprSyntaxPosition = 0xFF08,      // " %s at line: %d, Column: %d, token: %s"
  kMsgInsertFieldMissing = 0xFF09,      // "INSERT: Field: %s does not exist in the table"
  kMsgGroupByInSelect = 0xFF0A,         // "Fields in GROUP BY must also exists in SELECT columns"
  kMsgSelectNeedsOpen = 0xFF0B,         // "You must use SELECT only with Open method or Active property"
  kMsgExecSqlOnly = 0xFF0C,             // "You must use UPDATE, DELETE, INSERT or CREATE TABLE only ..."
  kMsgGetRecordInvalid = 0xFF0D,        // "GetRecord: Invalid record"
  kMsgEmptyStatement = 0xFF0E,          // "SQL statement cannot be empty"
  kMsgTrimCharLength = 0xFF0F,          // "Length of trimmed character returned by TRIM function must be 1"

  // Expression tree texts.
  kMsgOperatorIncompatible = 0xFEC0,    // "Operator %s incompatible with %s"
  kMsgCannotReadString = 0xFEC1,        // "Cannot read %s as String"
  kMsgCannotReadFloat = 0xFEC2,         // "Cannot read %s as Float"
  kMsgCannotReadInteger = 0xFEC3,       // "Cannot read %s as Integer"
  kMsgCannotReadBoolean = 0xFEC4,       // "Cannot read %s as boolean"
  kMsgNotUnaryOperator = 0xFEC5,        // "%s is not simple unary operator"
  kMsgNotBinaryOperator = 0xFEC6,       // "%s is not a simple binary operator"
  kMsgBooleanOperands = 0xFEC7,         // "cannot apply %s to boolean operands"
  kMsgNotRelational = 0xFEC8,           // "%s is not relational operator"
  kMsgStringFuncParameter = 0xFEC9,     // "Invalid parameter to %s"
  kMsgMathFuncParameter = 0xFECA,       // "Invalid parameter to %s"
  kMsgCaseNotBoolean = 0xFEDE,          // "Expression in Case must be boolean"
  kMsgThenSameType = 0xFEDF,            // "Expressions in THEN section must be all of same type"

  // Expression scanner.
  kMsgExprDateFormat = 0xFF1F,          // "m/d/yyyy"

  // Executor texts.
  kMsgJoinKindUnsupported = 0xFF20,     // "RIGHT and FULL OUTER JOIN work only in a SELECT: ..."
  kMsgTableNotOpenedBecause = 0xFF21,   // "Table %s is not opened: %s"
  kMsgTableCutShort = 0xFF22,           // "Table %s is damaged: its header counts %d records, the file holds %d"
  kMsgFieldAmbiguous = 0xFF23,          // "Field %s is ambiguous: tables %s and %s both have it"
  kMsgCorrelatedSubquery = 0xFF30,      // "Correlated subqueries are not supported: %s refers to the table %s of the outer statement"
  kMsgWindowPlace = 0xFF50,             // "Window functions stand only in the columns and the ORDER BY of a SELECT: %s"
  kMsgWindowGrouped = 0xFF51,           // "A subquery inside the window function %s over grouped rows is not supported"
  kMsgWindowFunction = 0xFF52,          // "%s is not a window function: ROW_NUMBER, RANK, DENSE_RANK, SUM, ..."
  kMsgWindowDistinct = 0xFF53,          // "DISTINCT is not supported in window functions: %s"
  kMsgCorrelatedKeyType = 0xFF54,       // "A correlated subquery compares %s with %s: ..."
  kMsgCorrelatedAll = 0xFF55,           // "Correlated subqueries with ALL are supported only ..."
  kMsgWindowCorrelated = 0xFF57,        // "A correlated subquery beside the window function %s in one column is not supported"
  kMsgCorrelatedNotGrouped = 0xFF56,    // "A correlated subquery beside aggregates reads %s, which is not a GROUP BY column: ..."

  // Set operations, WITH, SELECT without FROM, GROUP BY and ORDER BY expressions.
  kMsgSetColumnCount = 0xFF40,          // "The SELECTs of %s do not have the same number of columns: %d and %d"
  kMsgSetOrderBy = 0xFF41,              // "ORDER BY %s of a set operation names no column of its result"
  kMsgSetNotSupported = 0xFF42,         // "Set operations are not supported in %s"
  kMsgGroupByAggregate = 0xFF43,        // "Aggregates are not allowed in GROUP BY: %s"
  kMsgOrderByDistinct = 0xFF44,         // "ORDER BY %s of a SELECT DISTINCT must be one of its columns"
  kMsgNoTableSelectAll = 0xFF45,        // "SELECT * needs a table in FROM"
  kMsgWithColumnCount = 0xFF46,         // "WITH %s names %d columns, its SELECT gives %d"
  kMsgSetOrderByRange = 0xFF47,         // "ORDER BY %d of a set operation: its result has %d columns"
  kMsgWithRecursive = 0xFF48,           // "WITH RECURSIVE is not supported"
  kMsgSetBlob = 0xFF49,                 // "Set operations do not take memo or blob columns: %s"

  // Derived tables.
  kMsgDerivedColumnCount = 0xFF60,      // "Derived table %s names %d columns, its SELECT gives %d"

  // Joins.
  kMsgJoinOnSubquery = 0xFF68,          // "Subqueries and window functions are not supported in ON"
  kMsgJoinUsingField = 0xFF69,          // "USING %s: the field is not in the tables on both sides of the join"

  // INSERT.
  kMsgInsertColumnCount = 0xFF70,       // "INSERT into %s names %d fields but gives %d values"

  // Type names of SQL.
  kMsgCastType = 0xFF78,                // "CAST to %s is not supported: CHAR(n), VARCHAR(n), ... are"
};

// Texts that are fixed in the code rather than looked up.
inline constexpr const char* kTextParserResourcesNotFound = "Parser resources not found";
inline constexpr const char* kTextParseStackOverflow = "yyparse stack overflow";
inline constexpr const char* kTextSyntaxError = "syntax error";
inline constexpr const char* kTextLexLibPrefix = "LexLib: ";
inline constexpr const char* kTextInputBufferOverflow = "input buffer overflow";
inline constexpr const char* kTextTooManyRules = "too many rules";
inline constexpr const char* kTextMatchStackOverflow = "match stack overflow";
inline constexpr const char* kTextUnknownIdentifier = "Unknown Identifier %s";
inline constexpr const char* kTextInternalParserError = "Internal parser error. Code %d";
inline constexpr const char* kTextIfInvalidParameters = "IF: Invalid parameters";
inline constexpr const char* kTextAsciiArgument = "ASCII: Incorrect argument";
inline constexpr const char* kTextDecodeArguments = "DECODE: Incorrect number of arguments";
inline constexpr const char* kTextMinMaxArguments = "MINOF, MAXOF: Incorrect number of arguments";
inline constexpr const char* kTextListIndexError = "List Index Error!";

// The text of a message.  Returns an empty text for an identifier that has none.
std::string_view LoadStr(int id);

// One argument of a message: a text for %s or an integer for %d.
using MessageArg = std::variant<std::string_view, long long>;

// Fills the placeholders of `pattern` in order: %s takes a text, %d an integer
// (an argument of the other kind is converted).  "%%" is a percent sign; missing
// arguments leave nothing; surplus arguments are ignored.
std::string FormatText(std::string_view pattern, std::initializer_list<MessageArg> args);

// LoadStr(id) with its placeholders filled.
std::string FormatMessage(int id, std::initializer_list<MessageArg> args = {});

// Failures of the engine: SQL syntax errors, executor checks, sorting and mapped files.
class ENimbraError : public rtl::Exception {
 public:
  explicit ENimbraError(const std::string& message) : rtl::Exception(message) {}
  // Raises the message `id` with its placeholders filled.
  ENimbraError(int id, std::initializer_list<MessageArg> args)
      : rtl::Exception(FormatMessage(id, args)) {}
};

// Failures of the expression language: compile errors and type errors of the tree.
class EExpression : public rtl::Exception {
 public:
  explicit EExpression(const std::string& message) : rtl::Exception(message) {}
  EExpression(int id, std::initializer_list<MessageArg> args)
      : rtl::Exception(FormatMessage(id, args)) {}
};

}  // namespace sqlengine
