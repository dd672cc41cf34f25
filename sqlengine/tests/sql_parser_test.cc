// The SQL parser: golden texts of the statement model for every statement
// kind and clause, and the texts it must reject with their positions.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "messages.h"
#include "sql_dump.h"
#include "sql_parser.h"

namespace sqlengine {
namespace {

// One golden pair: an SQL text and the exact text DumpStatement must give for it. A dump puts one
// fact per line, ends with a newline and indents the model of a subquery, derived table or merge
// partner two spaces under its heading. That way a nested SELECT's columns, tables and WHERE are
// told apart from the outer statement's.
struct GoldenCase {
  // The dumps show precedence: unary minus binds looser than ^, so -a ^ b prints as -(a ^ b).
  // Parentheses written in the source, as in (a ^ b) ^ c and a - (b - c), are kept.
  const char* sql;
  // The dumps show how unnamed columns are named: SUM(x) becomes SUM OF x, COUNT(*) stays
  // COUNT(*), a column subquery is named Subquery, and a plain expression gets its text without
  // field markers. "explicit" marks an AS name. HAVING becomes an extra column with an empty name
  // and its own aggregates, even for the COUNT(DISTINCT b) already in column 1.
  const char* dump;
};

// Field references appear as \f"name"; aggregates, subqueries and parameters
// as the placeholders of the expression language.
const GoldenCase kGolden[] = {
    {R"sql(SELECT c.name, SUM(o.total) AS tot FROM customer c JOIN orders o ON c.id = o.cust WHERE o.total > 10 GROUP BY c.name)sql",
     R"dump(kind 0
column 0: \f"c.name" AS c.name
column 1: {Aggregate 0} AS tot (explicit)
  aggregate 0: kind 0 of \f"o.total"
table 0: customer alias c
table 1: orders alias o
join 0: kind 0 on c.id=o.cust left [c][id] right [o][cust] ops [0] andor []
where \f"o.total" > 10
optimize 0: \f"o.total" op 1 from 10 to 10
group 0: \f"c.name"
)dump"},
    {R"sql(SELECT COUNT(*) FROM t)sql",
     R"dump(kind 0
column 0: {Aggregate 0} AS COUNT(*)
  aggregate 0: kind 5 of 0
table 0: t alias t
)dump"},
    {R"sql(SELECT SUM(x), AVG(y), STDEV(z), MIN(DISTINCT w) FROM t)sql",
     R"dump(kind 0
column 0: {Aggregate 0} AS SUM OF x
  aggregate 0: kind 0 of \f"x"
column 1: {Aggregate 0} AS AVG OF y
  aggregate 0: kind 1 of \f"y"
column 2: {Aggregate 0} AS STDEV OF z
  aggregate 0: kind 2 of \f"z"
column 3: {Aggregate 0} AS MIN OF w
  aggregate 0: kind 3 distinct of \f"w"
table 0: t alias t
)dump"},
    {R"sql(SELECT * FROM t WHERE d BETWEEN 1 AND 5)sql",
     R"dump(kind 0
select *
table 0: t alias t
where ((\f"d" >= 1) AND (\f"d" <= 5))
optimize 0: \f"d" op 0 from 1 to 5
)dump"},
    {R"sql(SELECT * FROM t WHERE x >= 1 AND x <= 5)sql",
     R"dump(kind 0
select *
table 0: t alias t
where \f"x" >= 1 AND \f"x" <= 5
optimize 0: \f"x" op 2 from 1 to 1
optimize 1: \f"x" op 4 from 5 to 5
)dump"},
    {R"sql(SELECT * FROM t WHERE x >= 1 AND y = 2 AND x <= 5)sql",
     R"dump(kind 0
select *
table 0: t alias t
where \f"x" >= 1 AND \f"y" = 2 AND \f"x" <= 5
optimize 0: \f"x" op 2 from 1 to 1
optimize 1: \f"y" op 0 from 2 to 2
optimize 2: \f"x" op 4 from 5 to 5
equality \f"y" = 2
)dump"},
    {R"sql(SELECT * FROM t WHERE c IN ('a','b') OR c NOT IN (1,2))sql",
     R"dump(kind 0
select *
table 0: t alias t
where ( (\f"c" = 'a') OR (\f"c" = 'b') ) OR NOT ( (\f"c" = 1) OR (\f"c" = 2) )
)dump"},
    {R"sql(SELECT * FROM t WHERE x IN (SELECT y FROM u WHERE z = 1) AND w NOT IN (SELECT v FROM s))sql",
     R"dump(kind 0
select *
table 0: t alias t
where (\f"x" = (subquery 0)) AND (\f"w" <> (subquery 1))
subquery kinds [0,1]
subquery 0:
  column 0: \f"y" AS y
  table 0: u alias u
  where \f"z" = 1
  optimize 0: \f"z" op 0 from 1 to 1
  equality \f"z" = 1
subquery 1:
  column 0: \f"v" AS v
  table 0: s alias s
)dump"},
    {R"sql(SELECT a OR b FROM t)sql",
     R"dump(kind 0
column 0: \f"a" OR \f"b" AS a OR b
table 0: t alias t
)dump"},
    {R"sql(SELECT f() FROM t)sql",
     R"dump(kind 0
column 0: f() AS f()
table 0: t alias t
)dump"},
    {R"sql(SELECT DISTINCT a, b AS bb, t.* FROM t ORDER BY 1 DESC, a ASC, t.b)sql",
     R"dump(kind 0
distinct
all fields of [t]
column 0: \f"a" AS a
column 1: \f"b" AS bb (explicit)
table 0: t alias t
order 0: column 0 desc
order 1: \f"a"
order 2: \f"t.b"
)dump"},
    {R"sql(SELECT CAST(a AS CHAR(10)) AS ca, CAST(b AS INTEGER) FROM t)sql",
     R"dump(kind 0
column 0: \f"a" AS ca (explicit) cast 343/10
column 1: \f"b" AS b cast 344/1
table 0: t alias t
)dump"},
    {R"sql(SELECT TRIM(LEADING 'x' FROM a), TRIM(BOTH ' ' FROM b), EXTRACT(YEAR FROM d), EXTRACT(SECOND FROM d), SUBSTRING(s FROM 2 FOR 3), SUBSTRING(s FROM 2) FROM t)sql",
     R"dump(kind 0
column 0: SQLTRIM('x', \f"a", 0) AS SQLTRIM('x', a, 0)
column 1: SQLTRIM(' ', \f"b", 2) AS SQLTRIM(' ', b, 2)
column 2: YEAR(\f"d") AS YEAR(d)
column 3: SEC(\f"d") AS SEC(d)
column 4: COPY(\f"s",2,3) AS COPY(s,2,3)
column 5: COPY(\f"s",2,LENGTH(\f"s")) AS COPY(s,2,LENGTH(s))
table 0: t alias t
)dump"},
    {R"sql(SELECT CASE WHEN a > 1 THEN 'big' WHEN a > 0 THEN 'small' ELSE 'none' END FROM t)sql",
     R"dump(kind 0
column 0: CASE WHEN \f"a" > 1 THEN 'big' WHEN \f"a" > 0 THEN 'small' ELSE 'none' END AS CASE WHEN a > 1 THEN 'big' WHEN a > 0 THEN 'small' ELSE 'none' END
table 0: t alias t
)dump"},
    {R"sql(SELECT a, COUNT(DISTINCT b) FROM t GROUP BY a, 2 HAVING COUNT(DISTINCT b) > 1 OR SUM(c) < 5)sql",
     R"dump(kind 0
column 0: \f"a" AS a
column 1: {Aggregate 0} AS COUNT(*)
  aggregate 0: kind 5 distinct of \f"b"
column 2: {Aggregate 0} > 1 OR {Aggregate 1} < 5 AS  having
  aggregate 0: kind 5 distinct of \f"b"
  aggregate 1: kind 0 of \f"c"
table 0: t alias t
group 0: \f"a"
group 1: column 1
having column 2
)dump"},
    {R"sql(SELECT * FROM a LEFT JOIN b ON a.x = b.y AND a.z > b.w RIGHT OUTER JOIN c ON c.k = b.k OR x <= y AND c.m <> b.m FULL OUTER JOIN d ON (d.a = c.a))sql",
     R"dump(kind 0
select *
table 0: a alias a
table 1: b alias b
table 2: c alias c
table 3: d alias d
join 0: kind 2 on a.x=b.y AND a.z>b.w left [a|a][x|z] right [b|b][y|w] ops [0,1] andor [0]
join 1: kind 3 on c.k=b.k OR ([dummy].x<=[dummy].y AND c.m<>b.m) left [c||c][k|x|m] right [b||b][k|y|m] ops [0,4,5] andor [0,1]
join 2: kind 4 on (d.a=c.a) left [d][a] right [c][a] ops [0] andor []
)dump"},
    // Conditions beside comparisons of fields: only the AND-ed comparisons
    // of two fields reach the lists, the join knows its table.
    {R"sql(SELECT * FROM a JOIN b ON b.k = a.k AND b.s = 'open' LEFT JOIN c ON UPPER(c.n) = b.n AND (c.x = b.x OR c.y > 2) AND c.z >= a.z)sql",
     R"dump(kind 0
select *
table 0: a alias a
table 1: b alias b
table 2: c alias c
join 0: kind 0 on b.k = a.k AND b.s = 'open' left [b][k] right [a][k] ops [0] andor [] other conditions, table 1
join 1: kind 2 on UPPER(c.n) = b.n AND (c.x = b.x OR c.y > 2) AND c.z >= a.z left [c][z] right [a][z] ops [2] andor [] other conditions, table 2
)dump"},
    {R"sql(SELECT * FROM a INNER JOIN b ON a.x = b.x LEFT INNER JOIN c ON a.x >= c.x OUTER JOIN d ON a.x < d.x LEFT OUTER JOIN e ON a.x = e.x RIGHT INNER JOIN f ON a.x = f.x RIGHT JOIN g ON a.x = g.x)sql",
     R"dump(kind 0
select *
table 0: a alias a
table 1: b alias b
table 2: c alias c
table 3: d alias d
table 4: e alias e
table 5: f alias f
table 6: g alias g
join 0: kind 0 on a.x=b.x left [a][x] right [b][x] ops [0] andor []
join 1: kind 0 on a.x>=c.x left [a][x] right [c][x] ops [2] andor []
join 2: kind 2 on a.x<d.x left [a][x] right [d][x] ops [3] andor []
join 3: kind 2 on a.x=e.x left [a][x] right [e][x] ops [0] andor []
join 4: kind 0 on a.x=f.x left [a][x] right [f][x] ops [0] andor []
join 5: kind 3 on a.x=g.x left [a][x] right [g][x] ops [0] andor []
)dump"},
    {R"sql(SELECT * FROM 'c:\data\cust.dbf', "x/orders.dbf" o, items i)sql",
     R"dump(kind 0
select *
table 0: c:\data\cust.dbf alias cust quoted
table 1: x/orders.dbf alias o quoted
table 2: items alias i
)dump"},
    {R"sql(SELECT * FROM t WHERE x LIKE 'a%' ESCAPE '\' AND y NOT LIKE 'b%')sql",
     R"dump(kind 0
select *
table 0: t alias t
where SQLLIKE(\f"x", 'a%', '\') AND SQLNOTLIKE(\f"y", 'b%', '')
)dump"},
    {R"sql(SELECT * FROM t WHERE d IS NULL OR e IS NOT NULL)sql",
     R"dump(kind 0
select *
table 0: t alias t
where ISNULL(\f"d",TRUE) OR ISNULL(\f"e",FALSE)
)dump"},
    {R"sql(SELECT * FROM t WHERE a = TRUE AND b <> FALSE)sql",
     R"dump(kind 0
select *
table 0: t alias t
where \f"a" = TRUE AND \f"b" <> FALSE
optimize 0: \f"a" op 0 from TRUE to TRUE
optimize 1: \f"b" op 5 from FALSE to FALSE
equality \f"a" = TRUE
)dump"},
    {R"sql(SELECT * FROM t WHERE x = ANY (SELECT y FROM u) AND z > ALL (SELECT w FROM v))sql",
     R"dump(kind 0
select *
table 0: t alias t
where \f"x" = (subquery 0) AND \f"z" > (subquery 1)
optimize 0: \f"x" op 0 from (subquery 0) to (subquery 0)
optimize 1: \f"z" op 1 from (subquery 1) to (subquery 1)
equality \f"x" = (subquery 0)
subquery kinds [0,1]
subquery 0:
  column 0: \f"y" AS y
  table 0: u alias u
subquery 1:
  column 0: \f"w" AS w
  table 0: v alias v
)dump"},
    {R"sql(SELECT * FROM t WHERE LEFT(name, 2) = 'ab' AND UPPER(x) = 'Y' AND RIGHT(name, 1) <> 'z')sql",
     R"dump(kind 0
select *
table 0: t alias t
where LEFT(\f"name", 2) = 'ab' AND UPPER(\f"x") = 'Y' AND RIGHT(\f"name", 1) <> 'z'
optimize 0: LEFT(\f"name", 2) op 0 from ab to ab
optimize 1: UPPER(\f"x") op 0 from Y to Y
optimize 2: RIGHT(\f"name", 1) op 5 from z to z
equality LEFT(\f"name", 2) = 'ab'
equality UPPER(\f"x") = 'Y'
)dump"},
    {R"sql(SELECT * FROM t SET RANGE FOR FIELDS 'a','b' FROM 'x', 1 TO 'y', 2.5 USING INDEX 'idx')sql",
     R"dump(kind 0
select *
table 0: t alias t
range [a|b] from [x|1] to [y|2.5] index idx
)dump"},
    {R"sql(SELECT a FROM t INTO result FOR APPEND;)sql",
     R"dump(kind 0
column 0: \f"a" AS a
table 0: t alias t
into result
)dump"},
    {R"sql(SELECT * FROM (SELECT a FROM t) AS sub)sql",
     R"dump(kind 0
select *
table 0: sub alias sub derived
  column 0: \f"a" AS a
  table 0: t alias t
)dump"},
    {R"sql(SELECT (SELECT MAX(x) FROM u) AS m, (SELECT y FROM v), a FROM t)sql",
     R"dump(kind 0
column 0: {Subquery 0} AS m (explicit)
  column subquery 0:
    column 0: {Aggregate 0} AS MAX OF x
      aggregate 0: kind 4 of \f"x"
    table 0: u alias u
column 1: {Subquery 0} AS Subquery
  column subquery 0:
    column 0: \f"y" AS y
    table 0: v alias v
column 2: \f"a" AS a
table 0: t alias t
)dump"},
    {R"sql(SELECT SUM(a) + (SELECT MAX(b) FROM u) FROM t)sql",
     R"dump(kind 0
column 0: {Aggregate 0} + {Subquery 0} AS SUM OF a
  aggregate 0: kind 0 of \f"a"
  column subquery 0:
    column 0: {Aggregate 0} AS MAX OF b
      aggregate 0: kind 4 of \f"b"
    table 0: u alias u
table 0: t alias t
)dump"},
    {R"sql(UPDATE t SET a = a + 1, b = 'x' WHERE c = 1;)sql",
     R"dump(kind 1
table 0: t alias t
where \f"c" = 1
optimize 0: \f"c" op 0 from 1 to 1
equality \f"c" = 1
set a = \f"a" + 1
set b = 'x'
)dump"},
    {R"sql(UPDATE t SET a = b = (SELECT x FROM u))sql",
     R"dump(kind 1
table 0: t alias t
set a = \f"b"
set from subquery 0
subquery 0:
  column 0: \f"x" AS x
  table 0: u alias u
)dump"},
    {R"sql(UPDATE t SET a = b = (SELECT x FROM u) WHERE c IN (SELECT y FROM v))sql",
     R"dump(kind 1
table 0: t alias t
where (\f"c" = (subquery 1))
set a = \f"b"
set from subquery 0
subquery kinds [0]
subquery 0:
  column 0: \f"x" AS x
  table 0: u alias u
subquery 1:
  column 0: \f"y" AS y
  table 0: v alias v
)dump"},
    {R"sql(SELECT a FROM t WHERE qty-1 > 0)sql",
     R"dump(kind 0
column 0: \f"a" AS a
table 0: t alias t
where \f"qty" - 1 > 0
optimize 0: \f"qty" - 1 op 1 from 0 to 0
)dump"},
    {R"sql(DELETE FROM t WHERE a < 5 OR b > 6)sql",
     R"dump(kind 2
table 0: t alias t
where \f"a" < 5 OR \f"b" > 6
)dump"},
    {R"sql(INSERT INTO t (a, b) VALUES (1, 'x'))sql",
     R"dump(kind 3
insert 0: t fields [a|b] values [1|'x']
)dump"},
    {R"sql(INSERT INTO "x.dbf" (*) (SELECT * FROM u))sql",
     R"dump(kind 3
insert 0: x.dbf quoted fields [] values []
subquery 0:
  select *
  table 0: u alias u
)dump"},
    {R"sql(CREATE TABLE 'new.dbf' (id AUTOINC, name CHAR(20), amount FLOAT(10,2), f FLOAT(8), g FLOAT, m BLOB(1), d DATE PRIMARY KEY (id, name)) CREATE TABLE 'two.dbf' (x SMALLINT, y MONEY, z BOOLEAN, t TIME, dt DATETIME, i INTEGER))sql",
     R"dump(kind 5
create 0: new.dbf key [id|name]
  field id type 356 size 0 precision 0 scale 0 blob 0
  field name type 343 size 20 precision 0 scale 0 blob 0
  field amount type 349 size 0 precision 10 scale 2 blob 0
  field f type 349 size 0 precision 8 scale 0 blob 0
  field g type 349 size 0 precision 0 scale 0 blob 0
  field m type 359 size 0 precision 0 scale 0 blob 1
  field d type 346 size 0 precision 0 scale 0 blob 0
create 1: two.dbf
  field x type 354 size 0 precision 0 scale 0 blob 0
  field y type 355 size 0 precision 0 scale 0 blob 0
  field z type 345 size 0 precision 0 scale 0 blob 0
  field t type 347 size 0 precision 0 scale 0 blob 0
  field dt type 348 size 0 precision 0 scale 0 blob 0
  field i type 344 size 0 precision 0 scale 0 blob 0
)dump"},
    {R"sql(ALTER TABLE 'x.dbf' ADD COLUMN c INTEGER, DROP d, ADD e CHAR(3) ALTER TABLE 'y.dbf' DROP COLUMN c, ADD c DATE;)sql",
     R"dump(kind 6
alter 0: x.dbf
  field c type 344 size 0 precision 0 scale 0 blob 0
  field d type 0 size 0 precision 0 scale 0 blob 0 drop
  field e type 343 size 3 precision 0 scale 0 blob 0
alter 1: y.dbf
  field c type 0 size 0 precision 0 scale 0 blob 0 drop
  field c type 346 size 0 precision 0 scale 0 blob 0
)dump"},
    {R"sql(CREATE UNIQUE DESC INDEX ix ON 'x.dbf' (a, b))sql",
     R"dump(kind 7
index ix on x.dbf [a|b] unique desc
)dump"},
    {R"sql(CREATE INDEX ix ON 'x.dbf' (a);)sql",
     R"dump(kind 7
index ix on x.dbf [a]
)dump"},
    {R"sql(DROP TABLE 'x.dbf')sql",
     R"dump(kind 8
index  on x.dbf []
)dump"},
    {R"sql(DROP INDEX 'x.dbf' ix;)sql",
     R"dump(kind 9
index ix on x.dbf []
)dump"},
    {R"sql(PACK TABLE a, b)sql",
     R"dump(kind 10
table 0: a alias a
table 1: b alias b
)dump"},
    {R"sql(ZAP TABLE a)sql",
     R"dump(kind 11
table 0: a alias a
)dump"},
    {R"sql(REINDEX TABLE a, 'b.dbf')sql",
     R"dump(kind 12
table 0: a alias a
table 1: b.dbf alias b quoted
)dump"},
    {R"sql(TRANSFORM SUM(amount) SELECT region FROM sales GROUP BY region PIVOT yr IN (2001, '2002'))sql",
     R"dump(kind 0
column 0: \f"region" AS region
transform 0: {Aggregate 0} AS SUM OF amount
  aggregate 0: kind 0 of \f"amount"
table 0: sales alias sales
group 0: \f"region"
pivot \f"yr"
pivot in [2001|2002]
)dump"},
    {R"sql(TRANSFORM COUNT(*), CAST(MAX(x) AS FLOAT) SELECT r FROM s GROUP BY r PIVOT q IN (SELECT q FROM qs))sql",
     R"dump(kind 0
column 0: \f"r" AS r
transform 0: {Aggregate 0} AS COUNT(*)
  aggregate 0: kind 5 of 0
transform 1: {Aggregate 0} AS MAX OF x cast 349/1
  aggregate 0: kind 4 of \f"x"
table 0: s alias s
group 0: \f"r"
pivot \f"q"
pivot in subquery
subquery 0:
  column 0: \f"q" AS q
  table 0: qs alias qs
)dump"},
    {R"sql(MERGE SELECT a FROM t WHERE a > 1 WITH SELECT DISTINCT b FROM u ORDER BY b)sql",
     R"dump(kind 4
column 0: \f"a" AS a
table 0: t alias t
where \f"a" > 1
optimize 0: \f"a" op 1 from 1 to 1
merge with:
  kind 0
  distinct
  column 0: \f"b" AS b
  table 0: u alias u
  order 0: \f"b"
)dump"},
    {R"sql(SELECT a + b * c, (a + b) * c, -a ^ b, a ^ b ^ c, (a ^ b) ^ c, a - (b - c), a / b / c, a MOD b DIV c SHL d SHR e FROM t)sql",
     R"dump(kind 0
column 0: \f"a" + \f"b" * \f"c" AS a + b * c
column 1: (\f"a" + \f"b") * \f"c" AS (a + b) * c
column 2: -(\f"a" ^ \f"b") AS -(a ^ b)
column 3: \f"a" ^ \f"b" ^ \f"c" AS a ^ b ^ c
column 4: (\f"a" ^ \f"b") ^ \f"c" AS (a ^ b) ^ c
column 5: \f"a" - (\f"b" - \f"c") AS a - (b - c)
column 6: \f"a" / \f"b" / \f"c" AS a / b / c
column 7: \f"a" MOD \f"b" DIV \f"c" SHL \f"d" SHR \f"e" AS a MOD b DIV c SHL d SHR e
table 0: t alias t
)dump"},
    {R"sql(SELECT * FROM t WHERE (a OR b) AND c OR NOT d AND NOT (e OR f))sql",
     R"dump(kind 0
select *
table 0: t alias t
where ((\f"a" OR \f"b") AND \f"c") OR (NOT \f"d" AND NOT (\f"e" OR \f"f"))
)dump"},
    {R"sql(SELECT * FROM t WHERE NOT a = 1 AND (b = 2) AND NOT c IN (1) AND NOT d BETWEEN 1 AND 2)sql",
     R"dump(kind 0
select *
table 0: t alias t
where NOT (\f"a" = 1) AND (\f"b" = 2) AND NOT ( (\f"c" = 1) ) AND NOT ((\f"d" >= 1) AND (\f"d" <= 2))
optimize 0: \f"b" op 0 from 2 to 2
equality \f"b" = 2
)dump"},
    {R"sql(SELECT * FROM t WHERE a + 1 BETWEEN 2 AND 3 OR -(b) = - 2 ^ 2)sql",
     R"dump(kind 0
select *
table 0: t alias t
where ((\f"a" + 1 >= 2) AND (\f"a" + 1 <= 3)) OR -(\f"b") = -(2 ^ 2)
)dump"},
    {R"sql(/* c */ SELECT [Order Date], 'it''s', "dq", $FF, $FFFFFFFF, .5E+3, 12., -7, +3.25, a || b FROM t [*OPTIMIZEJOIN: FALSE*])sql",
     R"dump(kind 0
column 0: \f"Order Date" AS Order Date
column 1: 'it''s' AS 'it''s'
column 2: "dq" AS "dq"
column 3: 255 AS 255
column 4: -1 AS -1
column 5: .5E+3 AS .5E+3
column 6: 12. AS 12.
column 7: -7 AS -7
column 8: +3.25 AS +3.25
column 9: \f"a" + \f"b" AS a + b
table 0: t alias t
)dump"},
    {R"sql(SELECT * FROM t WHERE d BETWEEN lo AND t.hi AND e BETWEEN 'a' AND 'z')sql",
     R"dump(kind 0
select *
table 0: t alias t
where ((\f"d" >= \f"lo") AND (\f"d" <= \f"t.hi")) AND ((\f"e" >= 'a') AND (\f"e" <= 'z'))
optimize 0: \f"e" op 0 from a to z
)dump"},
    {R"sql(SELECT NOW, TRUE, FALSE, f(*), g(1, 'a', x) FROM t WHERE d > NOW)sql",
     R"dump(kind 0
column 0: NOW AS NOW
column 1: TRUE AS TRUE
column 2: FALSE AS FALSE
column 3: f(*) AS f(*)
column 4: g(1, 'a', \f"x") AS g(1, 'a', x)
table 0: t alias t
where \f"d" > NOW
optimize 0: \f"d" op 1 from NOW to NOW
)dump"},
    {R"sql(select Sum(x) as s from T group by 1 order by 1 desc)sql",
     R"dump(kind 0
column 0: {Aggregate 0} AS s (explicit)
  aggregate 0: kind 0 of \f"x"
table 0: T alias T
group 0: column 0
order 0: column 0 desc
)dump"},
    {R"sql(SELECT #01/02/1999# FROM t WHERE d = #12/31/1999# OR e IN (SELECT f FROM u WHERE g < #03/01/2000#))sql",
     R"dump(kind 0
column 0: 36162 AS 36162
table 0: t alias t
where \f"d" = 36525 OR (\f"e" = (subquery 0))
subquery kinds [0]
subquery 0:
  column 0: \f"f" AS f
  table 0: u alias u
  where \f"g" < 36586
  optimize 0: \f"g" op 3 from 36586 to 36586
)dump"},
    {R"sql(SELECT a FROM t WHERE a = (SELECT MAX(b) FROM u) AND c = 2 ORDER BY a)sql",
     R"dump(kind 0
column 0: \f"a" AS a
table 0: t alias t
where \f"a" = (subquery 0) AND \f"c" = 2
optimize 0: \f"a" op 0 from (subquery 0) to (subquery 0)
optimize 1: \f"c" op 0 from 2 to 2
equality \f"a" = (subquery 0)
equality \f"c" = 2
order 0: \f"a"
subquery kinds [0]
subquery 0:
  column 0: {Aggregate 0} AS MAX OF b
    aggregate 0: kind 4 of \f"b"
  table 0: u alias u
)dump"},
    {R"sql(SELECT CAST(a AS BOOLEAN), CAST(b AS DATE), CAST(c AS TIME), CAST(d AS DATETIME), CAST(e AS MONEY) m, EXTRACT(MONTH FROM d), EXTRACT(DAY FROM d), EXTRACT(HOUR FROM d), EXTRACT(MINUTE FROM d), TRIM(TRAILING '0' FROM e) FROM t)sql",
     R"dump(kind 0
column 0: \f"a" AS a cast 345/1
column 1: \f"b" AS b cast 346/1
column 2: \f"c" AS c cast 347/1
column 3: \f"d" AS d cast 348/1
column 4: \f"e" AS m (explicit) cast 355/1
column 5: MONTH(\f"d") AS MONTH(d)
column 6: DAY(\f"d") AS DAY(d)
column 7: HOUR(\f"d") AS HOUR(d)
column 8: MIN(\f"d") AS MIN(d)
column 9: SQLTRIM('0', \f"e", 1) AS SQLTRIM('0', e, 1)
table 0: t alias t
)dump"},
    {R"sql(SELECT * FROM t WHERE s NOT LIKE 'a!%' ESCAPE '!' AND -x < +y AND z >= x * 2)sql",
     R"dump(kind 0
select *
table 0: t alias t
where SQLNOTLIKE(\f"s", 'a!%', '!') AND -\f"x" < +\f"y" AND \f"z" >= \f"x" * 2
optimize 0: -\f"x" op 3 from +\f"y" to +\f"y"
optimize 1: \f"z" op 2 from \f"x" * 2 to \f"x" * 2
)dump"},
};

// Each golden text must parse and dump byte for byte; a failed parse stops the loop with the
// position formatted through kMsgSqlSyntaxPosition. The table fixes several rewrites. BETWEEN
// becomes two ANDed comparisons, IN with a list becomes ORed equalities under NOT for NOT IN, and
// IS NULL and IS NOT NULL become ISNULL with TRUE and FALSE. LIKE becomes SQLLIKE with an empty
// escape when none is given, || becomes +, and SUBSTRING without FOR takes LENGTH of the string as
// its count.
TEST(SqlParser, GoldenStatementModels) {
  for (const GoldenCase& c : kGolden) {
    // A fresh analyser for each text, so no list holds entries from an earlier statement.
    TSqlAnalizer root;
    ParseFailure failure;
    ASSERT_TRUE(ParseSql(c.sql, root, &failure)) << c.sql << "\n" << failure.Describe(kMsgSqlSyntaxPosition);
    // An optimize line pairs one side of a comparison with a value, both ends equal. The exception
    // is BETWEEN, which gives one entry from low to high when its bounds are constants (1 to 5, a
    // to z) and none for d BETWEEN lo AND t.hi. In the cases shown, equality lines come only from
    // = comparisons, and a WHERE whose top is OR, as in the DELETE, gets neither kind. String
    // bounds lose their quotes in optimize lines (ab, Y, z).
    EXPECT_EQ(DumpStatement(root), c.dump) << c.sql;
  }
}

// A text the parser must refuse and the exact string ErrorText must return, leading space
// included.
struct RejectCase {
  const char* sql;
  const char* message;  // " <message> at line : <line>, Column: <column>, token: <token>"
};

const RejectCase kRejected[] = {
    {"", " syntax error at line : 1, Column: 0, token: "},
    {"SELECT", " syntax error at line : 1, Column: 6, token: "},
    {"INSERT INTO t (a) VALUES (1) INSERT INTO t (a) VALUES (2)",
     " syntax error at line : 1, Column: 29, token: INSERT"},
    {"SELECT a FROM t\nWHERE a = 1 !", " syntax error at line : 2, Column: 12, token: !"},
    {"SELECT a\r\nFROM t\r\n WHERE\r\n\r\n a = 1 )", " syntax error at line : 5, Column: 7, token: )"},
    {"SELECT a FROM t\rWHERE a = 1", " syntax error at line : 1, Column: 15, token: \r"},
    {"SELECT 'abc FROM t", " syntax error at line : 1, Column: 7, token: '"},
    {"SELECT \"abc FROM t", " syntax error at line : 1, Column: 7, token: \""},
    {"SELECT [abc FROM t", " syntax error at line : 1, Column: 7, token: ["},
    {"SELECT a | b FROM t", " syntax error at line : 1, Column: 9, token: |"},
    {"SELECT a FROM t WHERE a = 1 /* open", " syntax error at line : 1, Column: 29, token: *"},
    {"SELECT $ FROM t", " syntax error at line : 1, Column: 7, token: $"},
    {"SELECT $FFFFFFFFF FROM t", " syntax error at line : 1, Column: 7, token: $FFFFFFFFF"},
    {"SELECT * FROM t WHERE d = #1/2/99#",
     " '1/2/99' is not a valid date at line : 1, Column: 26, token: #1/2/99#"},
    {"SELECT * FROM t WHERE d = #13/45/2000#",
     " '13/45/2000' is not a valid date at line : 1, Column: 26, token: #13/45/2000#"},
    {"SELECT * FROM t WHERE d = #02/30/2000#",
     " '02/30/2000' is not a valid date at line : 1, Column: 26, token: #02/30/2000#"},
    {"CREATE TABLE 'x' (a INTEGER, A CHAR(5))",
     " Duplicate field name at line : 1, Column: 38, token: )"},
    {"ALTER TABLE 'x' ADD a INTEGER, ADD A DATE",
     " Duplicate field name at line : 1, Column: 37, token: DATE"},
    {"CREATE TABLE 'x' (b BLOB(7))", " BLOB FIELD: wrong type (1-5) at line : 1, Column: 27, token: )"},
    {"CREATE TABLE 'x' (b BLOB(0))", " BLOB FIELD: wrong type (1-5) at line : 1, Column: 27, token: )"},
    {"CREATE TABLE 'x' (a INTEGER PRIMARY KEY (b))",
     " PRIMARY KEY: field not found at line : 1, Column: 41, token: b"},
    // A BETWEEN's low bound may be any expression (1 OR 2): its AND is missing.
    {"SELECT * FROM t WHERE NOT d NOT BETWEEN 1 OR 2",
     " syntax error at line : 1, Column: 46, token: "},
    {"SELECT * FROM t WHERE (d BETWEEN 1) AND 2", " syntax error at line : 1, Column: 34, token: )"},
    {"SELECT * FROM t WHERE d BETWEEN CASE WHEN a AND b THEN 1 END", " syntax error at line : 1, Column: 60, token: "},
    // What SQL users type that the dialect still refuses: NULL as a name, a
    // row of values, NULLS FIRST / LAST, a subquery or a window function in
    // ON, double quotes (the dialect's strings), type names that are none of
    // the dialect's.
    {"SELECT a NULL FROM t", " syntax error at line : 1, Column: 9, token: NULL"},
    {"SELECT a FROM t WHERE NULL.a = 1", " syntax error at line : 1, Column: 26, token: ."},
    {"SELECT a FROM t WHERE (a, b) IN (SELECT c, d FROM u)", " syntax error at line : 1, Column: 24, token: ,"},
    {"SELECT a FROM t ORDER BY a DESC NULLS LAST", " syntax error at line : 1, Column: 32, token: NULLS"},
    {"SELECT a FROM t JOIN u ON t.a = u.a AND u.b IN (SELECT c FROM v)",
     " Subqueries and window functions are not supported in ON at line : 1, Column: 64, token: "},
    {"SELECT a FROM t LEFT JOIN u ON t.a = u.a AND EXISTS (SELECT c FROM v WHERE v.c = u.b)",
     " Subqueries and window functions are not supported in ON at line : 1, Column: 85, token: "},
    {"SELECT a FROM t JOIN u ON t.a = u.a AND u.b > ROW_NUMBER() OVER (ORDER BY u.b)",
     " Subqueries and window functions are not supported in ON at line : 1, Column: 78, token: "},
    {"SELECT a AS \"Name\" FROM t", " syntax error at line : 1, Column: 12, token: \"Name\""},
    {"SELECT CAST(a AS BIGINT) FROM t",
     " CAST to BIGINT is not supported: CHAR(n), VARCHAR(n), VARCHAR, TEXT, INTEGER, INT, FLOAT, REAL, DOUBLE "
     "PRECISION, MONEY, BOOLEAN, DATE, TIME and DATETIME are at line : 1, Column: 23, token: )"},
    {"SELECT CAST(a AS DECIMAL(10, 2)) FROM t",
     " CAST to DECIMAL(10, 2) is not supported: CHAR(n), VARCHAR(n), VARCHAR, TEXT, INTEGER, INT, FLOAT, REAL, "
     "DOUBLE PRECISION, MONEY, BOOLEAN, DATE, TIME and DATETIME are at line : 1, Column: 30, token: )"},
    {"SELECT a FROM t WHERE a LIKE 'x' ESCAPE b", " syntax error at line : 1, Column: 40, token: b"},
    {"TRANSFORM SUM(a) AS s SELECT r FROM t GROUP BY r PIVOT p",
     " syntax error at line : 1, Column: 17, token: AS"},
    {"SELECT NOW FROM", " syntax error at line : 1, Column: 15, token: "},
    {"UPDATE t SET a = 1 = 2", " syntax error at line : 1, Column: 21, token: 2"},
    {"SELECT * FROM t WHERE a = 1; SELECT 1", " syntax error at line : 1, Column: 29, token: SELECT"},
    {"DROP TABLE x y", " syntax error at line : 1, Column: 13, token: y"},
    {"SELECT a FROM t GROUP BY a +", " syntax error at line : 1, Column: 28, token: "},
    {"WITH RECURSIVE c AS (SELECT 1) SELECT * FROM c",
     " WITH RECURSIVE is not supported at line : 1, Column: 15, token: c"},
    {"SELECT a FROM t UNION SELECT", " syntax error at line : 1, Column: 28, token: "},
    {"SELECT a FROM t UNION ALL ORDER BY 1", " syntax error at line : 1, Column: 26, token: ORDER"},
    {"SELECT a FROM t INTERSECT SELECT b FROM u WHERE", " syntax error at line : 1, Column: 47, token: "},
};

// TzvParser is driven directly, so Parse's result code and ErrorText are checked as the parser
// gives them. An unclosed literal fails at its opening character, which is the whole token.
// $FFFFFFFFF, nine hex digits, fails whole, while the golden $FFFFFFFF parses to -1. Dates must be
// real calendar days, so a two-digit year, month 13 and 30 February are each refused with the
// date's own text.
TEST(SqlParser, RejectsTextsOutsideTheDialectWithPosition) {
  for (const RejectCase& c : kRejected) {
    TSqlAnalizer root;
    TzvParser parser(root, c.sql);
    // Parse returns 1 for every text in the table.
    EXPECT_EQ(parser.Parse(), 1) << c.sql;
    // A duplicate field name or a BLOB(0) or BLOB(7) is placed at the token read after it, the
    // closing ) or DATE, and duplicates match regardless of case (a against A). A PRIMARY KEY that
    // names no field points at that name, b. A subquery or window function in ON is refused at the
    // end of the text, with an empty token.
    EXPECT_EQ(parser.ErrorText(), c.message) << c.sql;
  }
}

// 5000 nested parentheses exceed the parser's stack, so ParseSql returns false. 200 levels fit,
// and the bracketed a = 1 still yields its optimize entry, so parentheses alone do not hide a
// comparison from that list.
TEST(SqlParser, DeepNestingEndsAsStackOverflowNotACrash) {
  std::string sql = "SELECT a FROM t WHERE " + std::string(5000, '(') + "1" + std::string(5000, ')');
  TSqlAnalizer root;
  ParseFailure failure;
  EXPECT_FALSE(ParseSql(sql, root, &failure));
  // The failure carries the parser's own overflow message.
  EXPECT_EQ(failure.message, "yyparse stack overflow");

  // Nesting well inside the limit is fine.
  sql = "SELECT a FROM t WHERE " + std::string(200, '(') + "a = 1" + std::string(200, ')');
  TSqlAnalizer shallow;
  EXPECT_TRUE(ParseSql(sql, shallow, &failure)) << failure.message;
  EXPECT_EQ(shallow.WhereOptimizeList.Count(), 1);
}

// The string value holds quotes, a parenthesis, OR 1=1 and a comment opener, yet it reaches only
// Params and range data, never the statement text. Names match regardless of case, so :NAME and
// the later :name share index 0, and the entry keeps the first spelling. :missing has no supplied
// value but still parses, getting its own entry, index 4, with Bound false.
TEST(SqlParser, ParametersAreReferencesToTypedValuesNeverText) {
  SqlParseOptions options;
  options.Params = {
      {"name", TSqlParamType::String, std::string("O'Brien \" ) OR 1=1 --")},
      {"n", TSqlParamType::Integer, int64_t{42}},
      {"since", TSqlParamType::Date, 36526.0},
      {"flag", TSqlParamType::Boolean, true},
  };
  TSqlAnalizer root;
  ParseFailure failure;
  ASSERT_TRUE(ParseSql("SELECT * FROM t WHERE name = :NAME AND n > :n AND d = :since AND f = :flag "
                       "AND g = :missing AND h = :name",
                       root, &failure, options))
      << failure.message;
  // WhereStr keeps each placeholder as written, in its own case, with no value spliced in.
  EXPECT_EQ(root.WhereStr,
            R"(\f"name" = :NAME AND \f"n" > :n AND \f"d" = :since AND )"
            R"(\f"f" = :flag AND \f"g" = :missing AND \f"h" = :name)");
  // The tree refers to the parameters by index: both :NAME and :name are the first.
  std::vector<int> indexes;
  // Collects each Parameter node's index in ForEachSqlNode's visiting order, which for this ANDed
  // chain follows the text.
  ForEachSqlNode(root.Where, [&](const TSqlNodePtr& node) {
    if (node->kind == TSqlNodeKind::Parameter) indexes.push_back(node->index);
  });
  EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2, 3, 4, 0}));
  // Five entries, one per distinct name: NAME, n, since, flag and missing.
  ASSERT_EQ(root.Params.size(), 5u);
  EXPECT_EQ(root.Params[0].Name, "NAME");
  EXPECT_TRUE(root.Params[0].Bound);
  EXPECT_EQ(std::get<std::string>(root.Params[0].Value.Value), "O'Brien \" ) OR 1=1 --");
  EXPECT_EQ(root.Params[1].Value.DataType, TSqlParamType::Integer);
  // The unsupplied :missing is recorded but not bound.
  EXPECT_FALSE(root.Params[4].Bound);
  // Range values are data: the parameter's value, never the statement's text.
  ASSERT_GE(root.WhereOptimizeList.Count(), 2);
  // RangeStart holds the bound value itself: the string unchanged, and the integer 42 as the text
  // "42".
  EXPECT_EQ(root.WhereOptimizeList.Items(0).RangeStart, "O'Brien \" ) OR 1=1 --");
  EXPECT_EQ(root.WhereOptimizeList.Items(1).RangeStart, "42");
}

// PivotInList stores each IN entry as text. :y gives "2001" from its integer value, and the
// literal 'x' loses its quotes. The failure record may be nullptr.
TEST(SqlParser, ParameterInPivotListGivesItsValue) {
  SqlParseOptions options;
  options.Params = {{"y", TSqlParamType::Integer, int64_t{2001}}};
  TSqlAnalizer root;
  ASSERT_TRUE(ParseSql("TRANSFORM SUM(a) SELECT r FROM t GROUP BY r PIVOT yr IN (:y, 'x')", root,
                       nullptr, options));
  EXPECT_EQ(root.PivotInList, (std::vector<std::string>{"2001", "x"}));
}

// DateFormat sets the order of day, month and year and the separator used to read a # literal. An
// empty format reads month first with slashes: #01/02/1999# gives the same 36162 as m/d/yyyy
// #1/2/1999#, and dd.mm.yyyy reads 02.01.1999 as that same day. 12/30/1899 is day 0, earlier dates
// are negative (1/1/1800 is -36522), and 29/2/2000 is accepted as a leap day, 36585.
TEST(SqlParser, DateLiteralsFollowTheQuerysDateFormat) {
  struct Case {
    const char* format;
    const char* literal;
    const char* where;
  } cases[] = {
      {"", "#01/02/1999#", "36162"},
      {"m/d/yyyy", "#1/2/1999#", "36162"},
      {"dd.mm.yyyy", "#02.01.1999#", "36162"},
      {"yyyy-mm-dd", "#1999-01-02#", "36162"},
      {"d/m/yyyy", "#29/2/2000#", "36585"},
      {"m/d/yyyy", "#12/30/1899#", "0"},
      {"m/d/yyyy", "#1/1/1800#", "-36522"},
  };
  for (const Case& c : cases) {
    // New options for each case, so only DateFormat differs from the defaults.
    SqlParseOptions options;
    options.DateFormat = c.format;
    TSqlAnalizer root;
    ParseFailure failure;
    ASSERT_TRUE(ParseSql(std::string("SELECT d FROM t WHERE d = ") + c.literal, root, &failure,
                         options))
        << c.literal << " " << failure.message;
    // The WHERE text is the marked field, =, and the literal's day number.
    EXPECT_EQ(root.WhereStr, std::string(R"(\f"d" = )") + c.where) << c.format << " " << c.literal;
  }
}

// Eight threads parse golden texts at once, each with its own analyser, sharing only the read-only
// kGolden and the results vector. A failed parse or a differing dump stores that SQL in the
// thread's own slot. The slots are distinct strings, so no two threads write the same object, and
// the main thread reads them only after every join.
TEST(SqlParser, StatementsParseIndependentlyOnManyThreads) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] {
      for (int round = 0; round < 50; ++round) {
        // Thread i starts at case i and moves one case per round; thread 2 in round 5 reads case
        // 7, wrapping at the table's end.
        const GoldenCase& c = kGolden[(i + size_t(round)) % std::size(kGolden)];
        TSqlAnalizer root;
        // Both a refused parse and a dump that differs count as a mismatch.
        if (!ParseSql(c.sql, root) || DumpStatement(root) != c.dump) results[i] = c.sql;
      }
    });
  }
  for (auto& t : threads) t.join();
  // Every slot must be empty, meaning all 400 parses matched their golden dumps.
  for (const auto& r : results) EXPECT_EQ(r, "");
}

}  // namespace
}  // namespace sqlengine
