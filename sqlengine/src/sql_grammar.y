/* The SQL dialect.  Each action calls one named routine of TzvParser
   (sql_parser.h), which builds the statement model and the syntax trees of
   its expressions as the rules are reduced; nothing depends on the numbers
   bison gives the rules, so alternatives may be added or reordered.  Semantic
   values are handles of the symbols (texts and nodes) TzvParser keeps. */

%require "3.8"
%define api.pure full
%define api.prefix {zvsql_}
%define api.value.type {int}
%define api.token.prefix {TOK_}
%define parse.error simple
%param {sqlengine::TzvParser& p}

%code requires {
namespace sqlengine { class TzvParser; }
}

%code {
#include "sql_parser.h"
using namespace sqlengine;
int zvsql_lex(ZVSQL_STYPE* value, TzvParser& p) { return p.NextToken(value); }
void zvsql_error(TzvParser& p, const char* message) { p.SyntaxError(message); }
/* The parse stack holds at most kMaxParseDepth entries. */
#define YYMAXDEPTH 1048
#define YYINITDEPTH 200
}

%token IDENTIFIER 257 "identifier"
%token UNSIGNED_INTEGER 258 "unsigned integer"
%token SIGNED_INTEGER 259 "signed integer"
%token NUMERIC 260 "numeric"
%token STRING 261 "string"
%token COMMA 262 ","
%token LPAREN 263 "("
%token RPAREN 264 ")"
%token DOT 265 "."
%token SEMICOLON 266 ";"
%token COLON 267 ":"
%token OR 268 AND 269
%token EQ 270 "=" NE 271 "<>" GT 272 ">" LT 273 "<" GE 274 ">=" LE 275 "<="
%token BETWEEN 276 IN 277 LIKE 278
%token PLUS 279 "+" MINUS 280 "-" SLASH 281 "/" STAR 282 "*"
%token MOD 283 DIV 284 SHL 285 SHR 286
%token CARET 288 "^"
%token NOT 289
%token ILLEGAL 290 COMMENT 291 BLANK 292 TAB 293 LINE_END 294
%token TRUE 295 FALSE 296 SELECT 297 DISTINCT 298 FROM 299 WHERE 300 ORDER 301 BY 302
%token ASC 303 DESC 304 AS 305 INNER 306 OUTER 307 FULL 308 JOIN 309 ON 310 GROUP 311
%token HAVING 312 ANY 313 ALL 314 SUM 315 AVG 316 COUNT 317 MIN 318 MAX 319 STDEV 320
%token LEFT 321 RIGHT 322 LEADING 323 TRAILING 324 BOTH 325 TRIM 326 EXTRACT 327
%token YEAR 328 MONTH 329 DAY 330 HOUR 331 MINUTE 332 SECOND 333 FOR 334 SUBSTRING 335
%token DELETE 336 UPDATE 337 INSERT 338 INTO 339 VALUES 340 SET 341 CAST 342 CHAR 343
%token INTEGER 344 BOOLEAN 345 DATE 346 TIME 347 DATETIME 348 FLOAT 349 ESCAPE 350
%token NOW 351 CREATE 352 TABLE 353 SMALLINT 354 MONEY 355 AUTOINC 356 PRIMARY 357
%token KEY 358 BLOB 359 INDEX 360 UNIQUE 361 DROP 362 TRANSFORM 363 PIVOT 364 MERGE 365
%token WITH 366 IS 367 NULL 368 ALTER 369 COLUMN 370 ADD 371 APPEND 372 CASE 373
%token WHEN 374 THEN 375 ELSE 376 END 377 PACK 378 ZAP 379 REINDEX 380 RANGE 381
%token USING 382 FIELDS 383 TO 384
/* LIMIT, OFFSET and TOP are words only before a whole number (TzvParser::NextToken). */
%token LIMIT 386 OFFSET 387 TOP 388
/* OVER and EXISTS are words only before "(", PARTITION only before BY (TzvParser::NextToken). */
%token OVER 400 PARTITION 401 EXISTS 402
/* UNION, INTERSECT and EXCEPT are words only before SELECT (UNION also before
   ALL), POSITION only before '(' (TzvParser::NextToken). */
%token UNION 389 INTERSECT 390 EXCEPT 391 POSITION 392
/* The AND that closes a BETWEEN, the IN of POSITION(x IN y) and the IN of a
   PIVOT's values: the scanner's words, told apart by TzvParser::NextToken
   from where they stand, so that AND and IN stay operators everywhere else. */
%token BETWEEN_AND 403 POSITION_IN 404 PIVOT_IN 405
/* The scanner never delivers INSERT_PREFIX: the insert_list alternative that
   begins with it is never taken. */
%token INSERT_PREFIX 385
/* NATURAL is a word only before a join's words, CROSS only before JOIN
   (TzvParser::NextToken). */
%token NATURAL 406 CROSS 407

/* Loosest first.  NOT sits below the comparisons so that it applies to the
   whole comparison it precedes: NOT a = b is NOT (a = b).  A BETWEEN's bounds
   bind tighter than AND (the AND that closes it is a token of its own), IS
   [NOT] NULL and IS [NOT] DISTINCT FROM sit with the comparisons, and an
   ESCAPE belongs to the LIKE before it. */
%left OR
%left AND
%right NOT
%left EQ NE GT LT GE LE BETWEEN BETWEEN_AND IN LIKE IS
%precedence ESCAPE
%left PLUS MINUS
%left STAR SLASH MOD DIV SHL SHR
%precedence UNARY
%right CARET
%precedence OVER

/* Every choice between shifting and reducing is settled by the precedences
   above, so the grammar has no conflicts left to count.  The one choice that
   is not about operators: in UPDATE t SET a = b = (subquery) the second '='
   could continue the condition b or start the UPDATE form with a subquery;
   set_item takes the precedence of '=', which groups to the left, so the item
   is reduced and the form with a subquery stays reachable. */
%expect 0

%start statement

%%

statement
  : select_statement                      { p.SetKind(kStmtSelect); }
  | with_clause select_statement          { p.SetKind(kStmtSelect); }
  | transform_statement                   { p.SetKind(kStmtSelect); }
  | merge_statement                       { p.SetKind(kStmtMerge); }
  | update_statement                      { p.SetKind(kStmtUpdate); }
  | delete_statement                      { p.SetKind(kStmtDelete); }
  | insert_statement                      { p.SetKind(kStmtInsert); }
  | create_table_statement                { p.SetKind(kStmtCreateTable); }
  | alter_table_statement                 { p.SetKind(kStmtAlterTable); }
  | create_index_statement                { p.SetKind(kStmtCreateIndex); }
  | drop_table_statement                  { p.SetKind(kStmtDropTable); }
  | drop_index_statement                  { p.SetKind(kStmtDropIndex); }
  | pack_statement                        { p.SetKind(kStmtPack); }
  | zap_statement                         { p.SetKind(kStmtZap); }
  | reindex_statement                     { p.SetKind(kStmtReindex); }
  ;

select_statement
  : select_body set_end order_by_opt limit_opt into_opt end_opt
  ;

/* A compound SELECT: the SELECTs joined by set operations from left to
   right; ORDER BY and LIMIT after the last one are the whole result's. */
select_body
  : select_core
  | select_body set_op select_core
  ;

select_core
  : select_clause from_opt where_opt user_range_opt group_by_opt
  ;

from_opt
  : %empty                                { $$ = p.Empty(); }
  | from_clause
  ;

set_op
  : UNION                                 { p.OpenSetOperand(kSetUnion); }
  | UNION ALL                             { p.OpenSetOperand(kSetUnionAll); }
  | INTERSECT                             { p.OpenSetOperand(kSetIntersect); }
  | EXCEPT                                { p.OpenSetOperand(kSetExcept); }
  ;

set_end
  : %empty                                { $$ = p.Empty(); p.CloseSetOperands(); }
  ;

/* WITH name [(columns)] AS (SELECT ...), ...: tables of the statement made
   from the result of their SELECT. */
with_clause
  : WITH with_list
  | WITH IDENTIFIER IDENTIFIER            { p.RefuseRecursiveWith($2); YYABORT; }
  ;

with_list
  : with_item
  | with_list COMMA with_item
  ;

with_item
  : with_name with_columns_opt AS LPAREN select_body set_end order_by_opt limit_opt RPAREN  { p.CloseWith(); }
  ;

with_name
  : IDENTIFIER                            { p.OpenWith($1); }
  ;

with_columns_opt
  : %empty                                { $$ = p.Empty(); }
  | LPAREN with_columns RPAREN
  ;

with_columns
  : IDENTIFIER                            { p.AddWithColumn($1); }
  | with_columns COMMA IDENTIFIER         { p.AddWithColumn($3); }
  ;

limit_opt
  : %empty                                { $$ = p.Empty(); }
  | LIMIT UNSIGNED_INTEGER                { p.SetLimit($2, -1); }
  | LIMIT UNSIGNED_INTEGER OFFSET UNSIGNED_INTEGER  { p.SetLimit($2, $4); }
  ;

into_opt
  : %empty                                { $$ = p.Empty(); }
  | INTO IDENTIFIER FOR APPEND            { p.SetIntoTable($2); }
  ;

select_clause
  : select_head STAR                      { p.SelectAll(); }
  | select_head column_list
  ;

select_head
  : SELECT
  | SELECT ALL
  | SELECT DISTINCT                       { p.SelectDistinct(); }
  | SELECT TOP UNSIGNED_INTEGER           { p.SetLimit($3, -1); }
  | SELECT DISTINCT TOP UNSIGNED_INTEGER  { p.SelectDistinct(); p.SetLimit($4, -1); }
  ;

column_list
  : column
  | column_list COMMA column
  ;

column
  : column_expr alias_opt                 { p.AddColumn($1); }
  | IDENTIFIER DOT STAR                   { p.AddTableAllFields($1); }
  ;

alias_opt
  : %empty                                { $$ = p.Empty(); }
  | as_opt IDENTIFIER                     { p.SetPendingAlias($2); }
  ;

as_opt
  : %empty                                { $$ = p.Empty(); }
  | AS
  ;

column_expr
  : field_ref
  | STRING
  | SIGNED_INTEGER
  | UNSIGNED_INTEGER
  | NUMERIC
  | TRUE
  | FALSE
  | NULL
  | NOW
  | function_call
  | trim_expr
  | extract_expr
  | substring_expr
  | case_expr
  | cast_expr
  | DATE STRING                           { $$ = p.DateLiteral($2); }
  | position_expr
  | date_part_call
  | parameter
  | LEFT LPAREN arg_list RPAREN           { $$ = p.Call($1, $3); }
  | RIGHT LPAREN arg_list RPAREN          { $$ = p.Call($1, $3); }
  | subquery                              { $$ = p.ColumnSubquery(); }
  | EXISTS subquery                       { $$ = p.ColumnExists(); }
  | NOT column_expr                       { $$ = p.Not($2); }
  | column_expr IS NULL                   { $$ = p.IsNull($1, true); }
  | column_expr IS NOT NULL               { $$ = p.IsNull($1, false); }
  | column_expr IS DISTINCT FROM column_expr %prec IS      { $$ = p.IsDistinct($1, $5, true); }
  | column_expr IS NOT DISTINCT FROM column_expr %prec IS  { $$ = p.IsDistinct($1, $6, false); }
  | column_expr BETWEEN column_expr BETWEEN_AND column_expr      { $$ = p.Between($1, $3, $5); }
  | column_expr NOT BETWEEN column_expr BETWEEN_AND column_expr  { $$ = p.Not(p.Between($1, $4, $6)); }
  | column_expr IN LPAREN column_in_list RPAREN      { $$ = p.InValues($1, $4, false); }
  | column_expr NOT IN LPAREN column_in_list RPAREN  { $$ = p.InValues($1, $5, true); }
  | column_expr IN subquery               { $$ = p.ColumnInSubquery($1, false); }
  | column_expr NOT IN subquery           { $$ = p.ColumnInSubquery($1, true); }
  | column_expr LIKE column_expr %prec LIKE              { p.SetEscape(-1); $$ = p.Like($1, $3, false); }
  | column_expr LIKE column_expr ESCAPE STRING           { p.SetEscape($5); $$ = p.Like($1, $3, false); }
  | column_expr NOT LIKE column_expr %prec LIKE          { p.SetEscape(-1); $$ = p.Like($1, $4, true); }
  | column_expr NOT LIKE column_expr ESCAPE STRING       { p.SetEscape($6); $$ = p.Like($1, $4, true); }
  | column_expr PLUS column_expr          { $$ = p.Binary($1, kOpAdd, $3); }
  | column_expr MINUS column_expr         { $$ = p.Binary($1, kOpSubtract, $3); }
  | column_expr STAR column_expr          { $$ = p.Binary($1, kOpMultiply, $3); }
  | column_expr SLASH column_expr         { $$ = p.Binary($1, kOpDivide, $3); }
  | column_expr CARET column_expr         { $$ = p.Binary($1, kOpPower, $3); }
  | column_expr MOD column_expr           { $$ = p.Binary($1, kOpMod, $3); }
  | column_expr DIV column_expr           { $$ = p.Binary($1, kOpDiv, $3); }
  | column_expr SHL column_expr           { $$ = p.Binary($1, kOpShl, $3); }
  | column_expr SHR column_expr           { $$ = p.Binary($1, kOpShr, $3); }
  | column_expr GT column_expr            { $$ = p.Binary($1, kOpGreater, $3); }
  | column_expr LT column_expr            { $$ = p.Binary($1, kOpLess, $3); }
  | column_expr NE column_expr            { $$ = p.Binary($1, kOpNotEqual, $3); }
  | column_expr GE column_expr            { $$ = p.Binary($1, kOpGreaterEqual, $3); }
  | column_expr LE column_expr            { $$ = p.Binary($1, kOpLessEqual, $3); }
  | column_expr EQ column_expr            { $$ = p.Binary($1, kOpEqual, $3); }
  | column_expr AND column_expr           { $$ = p.Binary($1, kOpAnd, $3); }
  | column_expr OR column_expr            { $$ = p.Binary($1, kOpOr, $3); }
  | MINUS column_expr %prec UNARY         { $$ = p.Sign($1, $2); }
  | PLUS column_expr %prec UNARY          { $$ = p.Sign($1, $2); }
  | LPAREN column_expr RPAREN             { $$ = p.Parenthesised($2); }
  | SUM LPAREN distinct_opt column_expr RPAREN    { $$ = p.Aggregate(kAggSum, $4); }
  | MIN LPAREN distinct_opt column_expr RPAREN    { $$ = p.Aggregate(kAggMin, $4); }
  | MAX LPAREN distinct_opt column_expr RPAREN    { $$ = p.Aggregate(kAggMax, $4); }
  | AVG LPAREN distinct_opt column_expr RPAREN    { $$ = p.Aggregate(kAggAvg, $4); }
  | STDEV LPAREN distinct_opt column_expr RPAREN  { $$ = p.Aggregate(kAggStdev, $4); }
  | COUNT LPAREN STAR RPAREN                      { $$ = p.CountAll(); }
  | COUNT LPAREN distinct_opt column_expr RPAREN  { $$ = p.Aggregate(kAggCount, $4); }
  | column_expr window_open window_partition_opt window_order_opt RPAREN  { $$ = p.Window($1); }
  ;

column_in_list
  : column_expr
  | column_in_list COMMA column_expr      { $$ = p.List($1, $3); }
  ;

window_open
  : OVER LPAREN                           { p.OpenWindow(); }
  ;

/* The window of ROW_NUMBER(), RANK(), DENSE_RANK() and the aggregates. */
window_partition_opt
  : %empty                                { $$ = p.Empty(); }
  | PARTITION BY window_partition_list
  ;

window_partition_list
  : column_expr                           { p.AddWindowPartition($1); }
  | window_partition_list COMMA column_expr  { p.AddWindowPartition($3); }
  ;

window_order_opt
  : %empty                                { $$ = p.Empty(); }
  | ORDER BY window_order_list
  ;

window_order_list
  : window_order_item
  | window_order_list COMMA window_order_item
  ;

window_order_item
  : column_expr                           { p.AddWindowOrder($1, false); }
  | column_expr ASC                       { p.AddWindowOrder($1, false); }
  | column_expr DESC                      { p.AddWindowOrder($1, true); }
  ;

distinct_opt
  : %empty                                { $$ = p.Empty(); }
  | ALL
  | DISTINCT                              { p.SetAggregateDistinct(); }
  ;

function_call
  : IDENTIFIER LPAREN arg_list_opt RPAREN { $$ = p.Call($1, $3); }
  ;

arg_list_opt
  : %empty                                { $$ = p.Empty(); }
  | STAR
  | arg_list
  ;

arg_list
  : column_expr
  | arg_list COMMA column_expr            { $$ = p.List($1, $3); }
  ;

trim_expr
  : TRIM LPAREN trim_side STRING FROM condition RPAREN  { $$ = p.Trim($4, $6); }
  | TRIM LPAREN column_expr RPAREN        { $$ = p.Call($1, $3); }
  ;

/* YEAR(d), MONTH(d), DAY(d): the functions of the expression language that
   EXTRACT calls. */
date_part_call
  : YEAR LPAREN arg_list RPAREN           { $$ = p.Call($1, $3); }
  | MONTH LPAREN arg_list RPAREN          { $$ = p.Call($1, $3); }
  | DAY LPAREN arg_list RPAREN            { $$ = p.Call($1, $3); }
  ;

position_expr
  : POSITION LPAREN column_expr POSITION_IN column_expr RPAREN  { $$ = p.Position($3, $5); }
  | POSITION LPAREN arg_list RPAREN       { $$ = p.Call($1, $3); }
  ;

trim_side
  : LEADING                               { p.SetTrimSide(0); }
  | TRAILING                              { p.SetTrimSide(1); }
  | BOTH                                  { p.SetTrimSide(2); }
  ;

extract_expr
  : EXTRACT LPAREN extract_part FROM condition RPAREN   { $$ = p.Extract($5); }
  ;

extract_part
  : YEAR                                  { p.SetExtractPart(0); }
  | MONTH                                 { p.SetExtractPart(1); }
  | DAY                                   { p.SetExtractPart(2); }
  | HOUR                                  { p.SetExtractPart(3); }
  | MINUTE                                { p.SetExtractPart(4); }
  | SECOND                                { p.SetExtractPart(5); }
  ;

substring_expr
  : SUBSTRING LPAREN condition FROM UNSIGNED_INTEGER for_opt RPAREN  { $$ = p.Substring($3, $5); }
  ;

for_opt
  : %empty                                { $$ = p.Empty(); }
  | FOR UNSIGNED_INTEGER                  { p.SetForValue($2); }
  ;

cast_type
  : CHAR LPAREN UNSIGNED_INTEGER RPAREN   { p.SetCast(TOK_CHAR, $3); }
  | INTEGER                               { p.SetCast(TOK_INTEGER); }
  | BOOLEAN                               { p.SetCast(TOK_BOOLEAN); }
  | DATE                                  { p.SetCast(TOK_DATE); }
  | TIME                                  { p.SetCast(TOK_TIME); }
  | DATETIME                              { p.SetCast(TOK_DATETIME); }
  | FLOAT                                 { p.SetCast(TOK_FLOAT); }
  | MONEY                                 { p.SetCast(TOK_MONEY); }
  | IDENTIFIER                            { if (!p.SetCastNamed($1, -1, -1)) YYABORT; }
  | IDENTIFIER IDENTIFIER                 { if (!p.SetCastNamed($1, $2, -1)) YYABORT; }
  | IDENTIFIER LPAREN UNSIGNED_INTEGER RPAREN  { if (!p.SetCastNamed($1, -1, $3)) YYABORT; }
  | IDENTIFIER LPAREN UNSIGNED_INTEGER COMMA UNSIGNED_INTEGER RPAREN
                                          { if (!p.SetCastNamed($1, -1, $3, $5)) YYABORT; }
  ;

case_expr
  : CASE when_list else_opt END           { $$ = p.Case($2, $3); }
  | CASE column_expr when_list else_opt END  { $$ = p.SimpleCase($2, $3, $4); }
  ;

cast_expr
  : CAST LPAREN column_expr AS cast_type RPAREN  { $$ = p.CastNode($3); }
  ;

when_list
  : when_item
  | when_list when_item                   { $$ = p.MoreWhen($1, $2); }
  ;

when_item
  : WHEN column_expr THEN column_expr     { $$ = p.When($2, $4); }
  ;

else_opt
  : %empty                                { $$ = p.Empty(); }
  | ELSE column_expr                      { $$ = $2; }
  ;

field_ref
  : IDENTIFIER                            { $$ = p.FieldRef($1); }
  | qualified_field
  ;

qualified_field
  : IDENTIFIER DOT IDENTIFIER             { $$ = p.QualifiedField($1, $3); }
  ;

parameter
  : COLON IDENTIFIER                      { $$ = p.Parameter($2); }
  ;

/* Tables by commas, each one may be followed by joins, or stand with its
   joins in brackets: the tables make one list in the written order, each
   join belonging to the table after its JOIN. */
from_clause
  : FROM from_list
  ;

from_list
  : from_item
  | from_list COMMA from_item
  ;

from_item
  : table_ref
  | table_ref join_list
  | LPAREN table_ref join_list RPAREN
  ;

/* A table of FROM: a named one or a derived table. */
table_ref
  : named_table
  | subquery                              { p.AddDerivedTable(-1); }
  | subquery derived_alias                { p.AddDerivedTable($2); }
  ;

/* A table by its name or file name; UPDATE, DELETE and the maintenance
   statements take only these. */
named_table
  : IDENTIFIER                            { p.AddTable($1, -1, false); }
  | IDENTIFIER IDENTIFIER                 { p.AddTable($1, $2, false); }
  | IDENTIFIER AS IDENTIFIER              { p.AddTable($1, $3, false); }
  | STRING                                { p.AddTable($1, -1, true); }
  | STRING IDENTIFIER                     { p.AddTable($1, $2, true); }
  | STRING AS IDENTIFIER                  { p.AddTable($1, $3, true); }
  ;

named_table_list
  : named_table
  | named_table_list COMMA named_table
  ;

/* A derived table's alias, with names for its columns where they are given. */
derived_alias
  : IDENTIFIER derived_columns_opt        { $$ = $1; }
  | AS IDENTIFIER derived_columns_opt     { $$ = $2; }
  ;

derived_columns_opt
  : %empty                                { $$ = p.Empty(); }
  | LPAREN derived_columns RPAREN
  ;

derived_columns
  : IDENTIFIER                            { p.AddDerivedColumn($1); }
  | derived_columns COMMA IDENTIFIER      { p.AddDerivedColumn($3); }
  ;

join_list
  : join
  | join_list join
  ;

/* USING and NATURAL compare fields of equal names: the executor finds them
   once the tables are open.  CROSS JOIN is a table of the list. */
join
  : join_kind table_ref ON condition      { p.AddJoin($4); }
  | join_kind table_ref USING LPAREN using_fields RPAREN  { p.AddJoinUsing(false); }
  | NATURAL join_kind table_ref           { p.AddJoinUsing(true); }
  | CROSS JOIN table_ref
  ;

using_fields
  : IDENTIFIER                            { p.AddUsingField($1); }
  | using_fields COMMA IDENTIFIER         { p.AddUsingField($3); }
  ;

join_kind
  : JOIN                                  { p.SetJoinKind(0); }
  | INNER JOIN                            { p.SetJoinKind(0); }
  | LEFT INNER JOIN                       { p.SetJoinKind(0); }
  | LEFT JOIN                             { p.SetJoinKind(2); }
  | OUTER JOIN                            { p.SetJoinKind(2); }
  | LEFT OUTER JOIN                       { p.SetJoinKind(2); }
  | RIGHT INNER JOIN                      { p.SetJoinKind(0); }
  | RIGHT JOIN                            { p.SetJoinKind(3); }
  | RIGHT OUTER JOIN                      { p.SetJoinKind(3); }
  | FULL OUTER JOIN                       { p.SetJoinKind(4); }
  | FULL JOIN                             { p.SetJoinKind(4); }
  ;

condition
  : field_ref
  | constant
  | NULL
  | NOW
  | trim_expr
  | extract_expr
  | substring_expr
  | case_expr
  | position_expr
  | date_part_call
  | CAST LPAREN condition AS cast_type RPAREN  { $$ = p.CastNode($3); }
  | IDENTIFIER LPAREN where_args RPAREN   { $$ = p.Call($1, $3); }
  | IDENTIFIER LPAREN RPAREN              { $$ = p.Call($1, 0); }
  | condition window_open window_partition_opt window_order_opt RPAREN  { $$ = p.Window($1); }
  | LEFT LPAREN where_args RPAREN         { $$ = p.Call($1, $3); }
  | RIGHT LPAREN where_args RPAREN        { $$ = p.Call($1, $3); }
  | condition BETWEEN condition BETWEEN_AND condition      { $$ = p.Between($1, $3, $5); }
  | condition NOT BETWEEN condition BETWEEN_AND condition  { $$ = p.Not(p.Between($1, $4, $6)); }
  | condition IS NULL                     { $$ = p.IsNull($1, true); }
  | condition IS NOT NULL                 { $$ = p.IsNull($1, false); }
  | condition IS DISTINCT FROM condition %prec IS      { $$ = p.IsDistinct($1, $5, true); }
  | condition IS NOT DISTINCT FROM condition %prec IS  { $$ = p.IsDistinct($1, $6, false); }
  | condition IN LPAREN in_list RPAREN    { $$ = p.InValues($1, $4, false); }
  | condition NOT IN LPAREN in_list RPAREN  { $$ = p.InValues($1, $5, true); }
  | condition IN subquery_ref             { $$ = p.InSubquery($1, false); }
  | condition NOT IN subquery_ref         { $$ = p.InSubquery($1, true); }
  | condition LIKE condition %prec LIKE         { p.SetEscape(-1); $$ = p.Like($1, $3, false); }
  | condition LIKE condition ESCAPE STRING      { p.SetEscape($5); $$ = p.Like($1, $3, false); }
  | condition NOT LIKE condition %prec LIKE     { p.SetEscape(-1); $$ = p.Like($1, $4, true); }
  | condition NOT LIKE condition ESCAPE STRING  { p.SetEscape($6); $$ = p.Like($1, $4, true); }
  | MINUS condition %prec UNARY           { $$ = p.Sign($1, $2); }
  | PLUS condition %prec UNARY            { $$ = p.Sign($1, $2); }
  | condition PLUS condition              { $$ = p.Binary($1, kOpAdd, $3); }
  | condition MINUS condition             { $$ = p.Binary($1, kOpSubtract, $3); }
  | condition STAR condition              { $$ = p.Binary($1, kOpMultiply, $3); }
  | condition SLASH condition             { $$ = p.Binary($1, kOpDivide, $3); }
  | condition CARET condition             { $$ = p.Binary($1, kOpPower, $3); }
  | condition MOD condition               { $$ = p.Binary($1, kOpMod, $3); }
  | condition DIV condition               { $$ = p.Binary($1, kOpDiv, $3); }
  | condition SHL condition               { $$ = p.Binary($1, kOpShl, $3); }
  | condition SHR condition               { $$ = p.Binary($1, kOpShr, $3); }
  | condition EQ condition                { $$ = p.Compare($1, $2, $3, kRelEq); }
  | condition GE condition                { $$ = p.Compare($1, $2, $3, kRelGE); }
  | condition LE condition                { $$ = p.Compare($1, $2, $3, kRelLE); }
  | condition GT condition                { $$ = p.Compare($1, $2, $3, kRelGT); }
  | condition LT condition                { $$ = p.Compare($1, $2, $3, kRelLT); }
  | condition NE condition                { $$ = p.Compare($1, $2, $3, kRelNE); }
  | condition AND condition               { $$ = p.Binary($1, kOpAnd, $3); }
  | condition OR condition                { $$ = p.Binary($1, kOpOr, $3); }
  | NOT condition                         { $$ = p.Not($2); }
  | LPAREN condition RPAREN               { $$ = p.Parenthesised($2); }
  | subquery_ref                          { $$ = p.SubqueryRef(); }
  | EXISTS subquery                       { p.AddSubqueryKind(2); $$ = p.Exists(); }
  ;

in_list
  : condition
  | in_list COMMA condition               { $$ = p.List($1, $3); }
  ;

constant
  : DATE STRING                           { $$ = p.DateLiteral($2); }
  | UNSIGNED_INTEGER
  | SIGNED_INTEGER
  | NUMERIC
  | STRING
  | TRUE
  | FALSE
  | parameter
  ;

where_args
  : condition
  | where_args COMMA condition            { $$ = p.List($1, $3); }
  ;

where_opt
  : %empty                                { $$ = p.Empty(); }
  | WHERE where_open condition            { p.SetWhere($3); }
  ;

/* Subqueries of the CASE expressions of a WHERE, of UPDATE's SET values and
   of INSERT's VALUES are the statement's own, not a column's. */
where_open
  : %empty                                { $$ = p.Empty(); p.OpenWhere(); }
  ;

user_range_opt
  : %empty                                { $$ = p.Empty(); }
  | SET RANGE FOR FIELDS range_fields FROM range_from TO range_to USING INDEX STRING
                                          { p.SetRangeIndex($12); }
  ;

range_fields
  : STRING                                { p.AddRangeField($1); }
  | range_fields COMMA STRING             { p.AddRangeField($3); }
  ;

range_from
  : range_value                           { p.AddRangeStart($1); }
  | range_from COMMA range_value          { p.AddRangeStart($3); }
  ;

range_to
  : range_value                           { p.AddRangeEnd($1); }
  | range_to COMMA range_value            { p.AddRangeEnd($3); }
  ;

range_value
  : STRING                                { $$ = p.Unquoted($1); }
  | SIGNED_INTEGER
  | UNSIGNED_INTEGER
  | NUMERIC
  ;

subquery_ref
  : subquery                              { p.AddSubqueryKind(0); }
  | ANY subquery                          { p.AddSubqueryKind(0); }
  | ALL subquery                          { p.AddSubqueryKind(1); }
  ;

/* A nested SELECT, which may be a compound one (ORDER BY after the last
   SELECT is the whole result's) and may have no FROM (SELECT 1). */
subquery
  : LPAREN subquery_body set_end order_by_opt subquery_close
  ;

subquery_body
  : subquery_core
  | subquery_body set_op select_core
  ;

subquery_core
  : subquery_select from_opt where_opt group_by_opt
  ;

subquery_select
  : subquery_head STAR                    { p.SelectAll(); }
  | subquery_head column_list
  ;

subquery_head
  : subquery_open
  | subquery_open ALL
  | subquery_open DISTINCT                { p.SelectDistinct(); }
  ;

subquery_open
  : SELECT                                { p.OpenSubquery(); }
  ;

subquery_close
  : RPAREN                                { p.CloseSubquery(); }
  ;

group_by_opt
  : %empty                                { $$ = p.Empty(); }
  | GROUP BY group_list having_opt
  | HAVING column_expr                    { p.SetHaving($2); }
  ;

group_list
  : group_item                            { p.AddGroupBy($1); }
  | group_list COMMA group_item           { p.AddGroupBy($3); }
  ;

/* A column number, a field, a column alias or any expression. */
group_item
  : column_expr
  ;

having_opt
  : %empty                                { $$ = p.Empty(); }
  | HAVING column_expr                    { p.SetHaving($2); }
  ;

order_by_opt
  : %empty                                { $$ = p.Empty(); }
  | ORDER BY order_list
  ;

order_list
  : order_item
  | order_list COMMA order_item
  ;

order_item
  : group_item                            { p.AddOrderBy($1, false); }
  | group_item ASC                        { p.AddOrderBy($1, false); }
  | group_item DESC                       { p.AddOrderBy($1, true); }
  ;

end_opt
  : %empty                                { $$ = p.Empty(); }
  | SEMICOLON
  ;

update_statement
  : UPDATE named_table SET where_open set_list where_opt end_opt
  | UPDATE named_table SET where_open set_list EQ subquery where_opt end_opt  { p.SetUpdateSubquery(); }
  ;

set_list
  : set_item
  | set_list COMMA set_item
  ;

set_item
  : IDENTIFIER EQ condition               { p.AddUpdate($1, $3); }
  ;

delete_statement
  : DELETE FROM named_table where_opt end_opt
  ;

insert_statement
  : insert_list end_opt
  ;

insert_list
  : insert_item                           { p.NextInsert(); }
  | INSERT_PREFIX insert_item             { p.NextInsert(); }
  ;

/* The field list may be left out (the fields in their order); the SELECT
   may stand in brackets or without them. */
insert_item
  : INSERT INTO insert_table insert_fields insert_source  { p.SetInsertTable($3); }
  | INSERT INTO insert_table insert_source                { p.SetInsertTable($3); }
  ;

insert_table
  : IDENTIFIER                            { p.SetInsertQuoted(false); }
  | STRING                                { p.SetInsertQuoted(true); }
  ;

insert_fields
  : LPAREN insert_field_list RPAREN
  | LPAREN STAR RPAREN
  ;

insert_field_list
  : IDENTIFIER                            { p.AddInsertField($1); }
  | insert_field_list COMMA IDENTIFIER    { p.AddInsertField($3); }
  ;

insert_source
  : VALUES where_open LPAREN value_list RPAREN
  | subquery
  | subquery_body set_end order_by_opt insert_select_end
  ;

insert_select_end
  : %empty                                { $$ = p.Empty(); p.CloseSubquery(); }
  ;

value_list
  : condition                             { p.AddInsertValue($1); }
  | value_list COMMA condition            { p.AddInsertValue($3); }
  ;

alter_table_statement
  : alter_list end_opt
  ;

alter_list
  : alter_item                            { p.NextAlter(); }
  | alter_list alter_item                 { p.NextAlter(); }
  ;

alter_item
  : ALTER TABLE STRING alter_actions      { p.SetAlterTable($3); }
  | ALTER TABLE IDENTIFIER alter_actions  { p.SetAlterTable($3); }
  ;

alter_actions
  : alter_action
  | alter_actions COMMA alter_action
  ;

alter_action
  : ADD column_opt IDENTIFIER field_type  { if (!p.AddAlterField($3, false)) YYABORT; }
  | DROP column_opt IDENTIFIER            { if (!p.AddAlterField($3, true)) YYABORT; }
  ;

column_opt
  : %empty                                { $$ = p.Empty(); }
  | COLUMN
  ;

create_table_statement
  : create_list end_opt
  ;

create_list
  : create_item                           { p.NextCreate(); }
  | create_list create_item               { p.NextCreate(); }
  ;

create_item
  : CREATE TABLE STRING LPAREN field_defs primary_key_opt RPAREN  { p.SetCreateTable($3); }
  | CREATE TABLE IDENTIFIER LPAREN field_defs primary_key_opt RPAREN  { p.SetCreateTable($3); }
  ;

field_type
  : CHAR LPAREN UNSIGNED_INTEGER RPAREN   { p.SetFieldType(TOK_CHAR); p.SetFieldSize($3); }
  | INTEGER                               { p.SetFieldType(TOK_INTEGER); }
  | SMALLINT                              { p.SetFieldType(TOK_SMALLINT); }
  | BOOLEAN                               { p.SetFieldType(TOK_BOOLEAN); }
  | DATE                                  { p.SetFieldType(TOK_DATE); }
  | TIME                                  { p.SetFieldType(TOK_TIME); }
  | DATETIME                              { p.SetFieldType(TOK_DATETIME); }
  | MONEY                                 { p.SetFieldType(TOK_MONEY); }
  | FLOAT                                 { p.SetFieldType(TOK_FLOAT); }
  | FLOAT LPAREN UNSIGNED_INTEGER RPAREN  { p.SetFieldType(TOK_FLOAT); p.SetFieldPrecision($3, -1); }
  | FLOAT LPAREN UNSIGNED_INTEGER COMMA UNSIGNED_INTEGER RPAREN
                                          { p.SetFieldType(TOK_FLOAT); p.SetFieldPrecision($3, $5); }
  | AUTOINC                               { p.SetFieldType(TOK_AUTOINC); }
  | BLOB LPAREN UNSIGNED_INTEGER RPAREN   { p.SetFieldType(TOK_BLOB); p.SetBlobType($3); }
  | IDENTIFIER                            { if (!p.SetFieldTypeNamed($1, -1, -1)) YYABORT; }
  | IDENTIFIER LPAREN UNSIGNED_INTEGER RPAREN  { if (!p.SetFieldTypeNamed($1, $3, -1)) YYABORT; }
  | IDENTIFIER LPAREN UNSIGNED_INTEGER COMMA UNSIGNED_INTEGER RPAREN
                                          { if (!p.SetFieldTypeNamed($1, $3, $5)) YYABORT; }
  ;

/* A column may hold NULL unless NOT NULL says otherwise. */
null_opt
  : %empty                                { $$ = p.Empty(); }
  | NULL                                  { p.SetFieldNotNull(false); }
  | NOT NULL                              { p.SetFieldNotNull(true); }
  ;

field_defs
  : IDENTIFIER field_type null_opt        { if (!p.AddCreateField($1)) YYABORT; }
  | field_defs COMMA IDENTIFIER field_type null_opt  { if (!p.AddCreateField($3)) YYABORT; }
  ;

primary_key_opt
  : %empty                                { $$ = p.Empty(); }
  | PRIMARY KEY LPAREN key_fields RPAREN
  ;

key_fields
  : IDENTIFIER                            { if (!p.AddPrimaryKey($1)) YYABORT; }
  | key_fields COMMA IDENTIFIER           { if (!p.AddPrimaryKey($3)) YYABORT; }
  ;

create_index_statement
  : CREATE unique_opt index_order_opt INDEX IDENTIFIER ON STRING LPAREN index_fields RPAREN end_opt
                                          { p.SetCreateIndex($5, $7); }
  | CREATE unique_opt index_order_opt INDEX IDENTIFIER ON IDENTIFIER LPAREN index_fields RPAREN end_opt
                                          { p.SetCreateIndex($5, $7); }
  ;

unique_opt
  : %empty                                { $$ = p.Empty(); }
  | UNIQUE                                { p.SetIndexUnique(); }
  ;

index_order_opt
  : %empty                                { $$ = p.Empty(); }
  | ASC
  | DESC                                  { p.SetIndexDescending(); }
  ;

index_fields
  : IDENTIFIER                            { p.AddIndexField($1); }
  | index_fields COMMA IDENTIFIER         { p.AddIndexField($3); }
  ;

drop_table_statement
  : DROP TABLE STRING end_opt             { p.SetDropTable($3); }
  | DROP TABLE IDENTIFIER end_opt         { p.SetDropTable($3); }
  ;

drop_index_statement
  : DROP INDEX STRING IDENTIFIER end_opt  { p.SetDropIndex($3, $4); }
  ;

transform_statement
  : TRANSFORM transform_columns select_statement PIVOT column_expr pivot_in_opt end_opt
                                          { p.SetPivot($5); }
  ;

transform_column
  : column_expr                           { p.AddTransformColumn($1); }
  ;

transform_columns
  : transform_column
  | transform_columns COMMA transform_column
  ;

pivot_in_opt
  : %empty                                { $$ = p.Empty(); }
  | PIVOT_IN LPAREN pivot_values RPAREN
  | PIVOT_IN subquery                     { p.SetPivotInSubquery(); }
  ;

pivot_values
  : constant                              { p.AddPivotValue($1); }
  | pivot_values COMMA constant           { p.AddPivotValue($3); }
  ;

merge_statement
  : MERGE select_statement WITH merge_select end_opt
  ;

merge_select
  : merge_select_clause from_clause where_opt group_by_opt order_by_opt
  ;

merge_select_clause
  : merge_head STAR                       { p.SelectAll(); }
  | merge_head column_list
  ;

merge_head
  : merge_open
  | merge_open DISTINCT                   { p.SelectDistinct(); }
  ;

merge_open
  : SELECT                                { p.OpenMerge(); }
  ;

pack_statement
  : PACK TABLE named_table_list
  ;

zap_statement
  : ZAP TABLE named_table_list
  ;

reindex_statement
  : REINDEX TABLE named_table_list
  ;

%%
