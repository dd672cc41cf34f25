/* Grammar of the expression language.
 *
 * The parser is pure: all state lives in the TExprParser instance that runs it.
 * Semantic values are small integers: for tokens the index of the token's value
 * text, for args the number of arguments (-1 without parentheses), for lists and
 * WHEN sequences their counts.  The tree itself is built on the TExprParser's
 * expression stack by TExprParser::Action, which is keyed on the rule numbers
 * given in the comments (and passed as its first argument).
 */

%require "3.8"
%define api.pure full
%define api.prefix {expryy}
%define api.token.prefix {EXPR_}
%define api.value.type {int}
%define parse.error simple

%parse-param {sqlengine::TExprParser& parser}
%lex-param {sqlengine::TExprParser& parser}

%code requires {
namespace sqlengine { class TExprParser; }
}

%code {
#include "expr_parser.h"

// Deeper parser stacks are refused ("yyparse stack overflow").
#define YYMAXDEPTH 1048

static int expryylex(EXPRYYSTYPE* value, sqlengine::TExprParser& parser) { return parser.Lex(value); }
static void expryyerror(sqlengine::TExprParser& parser, const char* message) { parser.SyntaxError(message); }

#define ACTION(...) do { if (!parser.Action(__VA_ARGS__)) YYABORT; } while (0)
}

/* Token numbers are those of the scanner (expr_lexer.h). */
%token IDENTIFIER 257 UINTEGER 258 SINTEGER 259 NUMERIC 260 STRING_LIT 261
%token COMMA 262 "," LPAREN 263 "(" RPAREN 264 ")" DOT 265 "."
%token OR 266 XOR 267 AND 268
%token EQ 269 "=" NEQ 270 "<>" GT 271 ">" LT 272 "<" GE 273 ">=" LE 274 "<="
%token BETWEEN 275 IN 276 LIKE 277
%token PLUS 278 "+" MINUS 279 "-" SLASH 280 "/" DIV 281 STAR 282 "*" MOD 283 SHL 284 SHR 285
%token CARET 287 "^" NOT 288
%token ILLEGAL 289
%token TRUE 294 FALSE 295 NOW 296 STRING 297 FLOAT 298 INTEGER 299 BOOLEAN 300
%token CASE 301 WHEN 302 THEN 303 ELSE 304 END 305 IF 306 CAST 307 AS 308 ESCAPE 309

/* Precedence, loosest first.  OR, XOR and AND share one level, so a OR b AND c
 * reads (a OR b) AND c; the SQL front end parenthesises what it rewrites.
 * The token NOT appears in two roles: as the prefix operator (rule 20, which
 * carries the tightest level UNOT) and as the first word of NOT BETWEEN / NOT
 * IN / NOT LIKE, where it is a comparison.  The token's own level is therefore
 * the comparison level: "a + b NOT IN (...)" reduces a + b first, while
 * "NOT a NOT IN (...)" reduces NOT a first.  Unary + and - sit below ^, so
 * - x ^ 2 is -(x ^ 2).  With these levels every shift/reduce choice of the
 * grammar is decided by precedence; none is left to bison's default.
 */
%left OR XOR AND
%left "=" "<>" "<" ">" "<=" ">=" BETWEEN IN LIKE NOT
%left "+" "-"
%left "*" "/" DIV MOD SHL SHR
%precedence UMINUS
%right "^"
%precedence UNOT

%expect 0

%start expr

%%

expr
  : constant                                        { ACTION(1); }
  | ident args                                      { ACTION(2, $2); }
  | CAST "(" expr AS STRING ")"                     { ACTION(3); }
  | FLOAT args                                      { ACTION(4, $2); }
  | CAST "(" expr AS FLOAT ")"                      { ACTION(5); }
  | INTEGER args                                    { ACTION(6, $2); }
  | CAST "(" expr AS INTEGER ")"                    { ACTION(7); }
  | BOOLEAN args                                    { ACTION(8, $2); }
  | CAST "(" expr AS BOOLEAN ")"                    { ACTION(9); }
  | IF args                                         { ACTION(10, $2); }
  | case_expr                                       { ACTION(11, $1); }
  | expr BETWEEN constant AND constant %prec BETWEEN     { ACTION(12); }
  | expr NOT BETWEEN constant AND constant %prec BETWEEN { ACTION(13); }
  | expr IN args                                    { ACTION(14, $3); }
  | expr NOT IN args %prec IN                       { ACTION(15, $4); }
  | expr LIKE constant escape                       { ACTION(16); }
  | expr NOT LIKE constant escape %prec LIKE        { ACTION(17); }
  | "-" expr %prec UMINUS                           { ACTION(18); }
  | "+" expr %prec UMINUS                           { ACTION(19); }
  | NOT expr %prec UNOT                             { ACTION(20); }
  | expr "+" expr                                   { ACTION(21); }
  | expr "-" expr                                   { ACTION(22); }
  | expr "*" expr                                   { ACTION(23); }
  | expr "/" expr                                   { ACTION(24); }
  | expr DIV expr                                   { ACTION(25); }
  | expr "^" expr                                   { ACTION(26); }
  | expr MOD expr                                   { ACTION(27); }
  | expr SHL expr                                   { ACTION(28); }
  | expr SHR expr                                   { ACTION(29); }
  | expr ">=" expr                                  { ACTION(30); }
  | expr "<=" expr                                  { ACTION(31); }
  | expr ">" expr                                   { ACTION(32); }
  | expr "<" expr                                   { ACTION(33); }
  | expr "=" expr                                   { ACTION(34); }
  | expr "<>" expr                                  { ACTION(35); }
  | expr AND expr                                   { ACTION(36); }
  | expr OR expr                                    { ACTION(37); }
  | expr XOR expr                                   { ACTION(38); }
  | "(" expr ")"                                    { ACTION(39); }
  ;

args
  : %empty                                          { ACTION(40); $$ = -1; }
  | lparen ")"                                      { ACTION(41); $$ = 0; }
  | lparen list ")"                                 { ACTION(42); $$ = $2; }
  ;

lparen
  : "("                                             { ACTION(43); }
  ;

list
  : expr                                            { ACTION(44); $$ = 1; }
  | list "," expr                                   { ACTION(45); $$ = $1 + 1; }
  ;

/* The value of a CASE is 2 * (number of WHENs) + (1 with an ELSE part). */
case_expr
  : CASE whens else_part END                        { ACTION(46); $$ = 2 * $2 + $3; }
  ;

whens
  : when                                            { ACTION(47); $$ = 1; }
  | whens when                                      { ACTION(48); $$ = $1 + 1; }
  ;

when
  : WHEN expr THEN expr                             { ACTION(49); }
  ;

else_part
  : %empty                                          { ACTION(50); $$ = 0; }
  | ELSE expr                                       { ACTION(51); $$ = 1; }
  ;

ident
  : IDENTIFIER                                      { ACTION(52, $1); }
  | IDENTIFIER "." IDENTIFIER                       { ACTION(53, $1, $3); }
  ;

constant
  : UINTEGER                                        { ACTION(54, $1); }
  | SINTEGER                                        { ACTION(55, $1); }
  | NUMERIC                                         { ACTION(56, $1); }
  | STRING_LIT                                      { ACTION(57, $1); }
  | TRUE                                            { ACTION(58); }
  | FALSE                                           { ACTION(59); }
  ;

escape
  : %empty                                          { ACTION(60); }
  | ESCAPE STRING_LIT                               { ACTION(61, $2); }
  ;

%%
