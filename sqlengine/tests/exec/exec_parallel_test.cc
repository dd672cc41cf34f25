// Large scans on several threads (filters, groups, aggregates, sorts, the
// probe side of hash joins): the
// same statements over a table split into many chunks give the same rows, bit for bit, on one thread and on
// three, four or eight (nulls, records flagged deleted, ties in sorts, groups whose first
// rows lie in later chunks), and the same rows as the one-pass scan of a
// table too small to be split (numbers to ten digits there: a sum over
// chunks may differ from a sum in one run in its last bits).
#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "exec/exec_parallel.h"
#include "exec_fixture.h"

namespace sqlengine::testing {
namespace {

class ParallelScanTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    // 5,000 records: CITY of 7 values and blanks, AMT with two decimals and
    // blanks (nulls), QTY whole, NAME of 40 values so that sorts have ties,
    // a date and a logical; every 13th record flagged deleted.
    std::vector<std::vector<std::string>> rows;
    const char* cities[] = {"Oslo", "Rome", "Lima", "Bern", "", "Kyiv", "Riga", "Baku"};
    for (int i = 0; i < kRecords; ++i) {
      uint64_t x = static_cast<uint64_t>(i) * 2654435761u % 1000003u;
      std::string amt;
      if (x % 17 != 0) {
        char b[32];
        std::snprintf(b, sizeof b, "%.2f", static_cast<double>(static_cast<int64_t>(x * 7919 % 2000001) - 1000000) / 100.0);
        amt = b;
      }
      char born[16];
      std::snprintf(born, sizeof born, "19%02d%02d%02d", static_cast<int>(x % 90) + 10, static_cast<int>(x % 12) + 1,
                    static_cast<int>(x % 28) + 1);
      // A city first met late in the table: its group's row comes from a later chunk.
      std::string city = i > kRecords * 3 / 4 && i % 50 == 0 ? "Late" : cities[x % 8];
      rows.push_back({"N" + std::to_string(x % 40), city, amt, std::to_string(x % 1000), born, x % 3 ? "T" : "F"});
    }
    people_ = Table("P", {{"NAME", 'C', 10}, {"CITY", 'C', 8}, {"AMT", 'N', 12, 2}, {"QTY", 'N', 6}, {"BORN", 'D', 8},
                {"OK", 'L', 1}},
          rows);
    MarkDeleted(Dir() + "P.dbf", 13);
  }
  void TearDown() override {
    TParallelAggregate::SetChunkRecordsForTests(0);
    ExecTest::TearDown();
  }

  // Flags every `every`-th record deleted.
  static void MarkDeleted(const std::string& path, int every) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.good());
    unsigned char header[12];
    f.read(reinterpret_cast<char*>(header), sizeof header);
    const int header_size = header[8] | header[9] << 8;
    const int record_size = header[10] | header[11] << 8;
    for (int i = 0; i < kRecords; i += every) {
      f.seekp(header_size + static_cast<std::streamoff>(i) * record_size);
      f.put('*');
    }
  }

  // The rows with every number to `digits` significant digits.
  std::vector<std::string> Exact(const std::string& sql, int digits) {
    TNimbra& q = Query();
    q.Close();
    q.SetSQLText(sql);
    q.Open();
    std::vector<std::string> rows;
    for (q.First(); !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i) {
        db::TField* f = q.Fields()[i];
        if (i > 0) row += "|";
        if (!f->IsNull() && (f->DataType() == db::ftFloat || f->DataType() == db::ftCurrency)) {
          char b[64];
          std::snprintf(b, sizeof b, "%.*g", digits, f->AsFloat());
          row += b;
        } else {
          row += Text(f);
        }
      }
      rows.push_back(row);
    }
    q.Close();
    return rows;
  }

  // Each statement gives the same rows on one thread and on four, in chunks
  // of 300 records (17 of them, rounds of four chunks, the last one short),
  // and the same rows as the one-pass scan of a table too small to split,
  // with records flagged deleted shown and hidden.
  template <size_t N>
  void ExpectSameOnAnyThreads(const char* (&statements)[N]) {
    for (int deleted : {0, -1}) {
      tableaccess::LocalEngine().SetDeleted(static_cast<int16_t>(deleted));
      for (const char* sql : statements) {
        SCOPED_TRACE(std::string(sql) + (deleted ? " (deleted hidden)" : ""));
        // A table too small to split: the one-pass scan on one thread.
        TParallelAggregate::SetChunkRecordsForTests(0);
        Query().SetThreads(1);
        const std::vector<std::string> one_pass = Exact(sql, 10);
        ASSERT_FALSE(one_pass.empty() && std::string(sql).find("5000") == std::string::npos);
        TParallelAggregate::SetChunkRecordsForTests(300);
        const std::vector<std::string> one_thread = Exact(sql, 17);
        // Three threads leave a sorted part without a partner in the merge.
        for (int threads : {4, 3, 8}) {
          Query().SetThreads(threads);
          EXPECT_EQ(Exact(sql, 17), one_thread) << threads << " threads";
        }
        EXPECT_EQ(Exact(sql, 10), one_pass);
        Query().SetThreads(0);
        EXPECT_EQ(Exact(sql, 17), one_thread);
      }
    }
    tableaccess::LocalEngine().SetDeleted(0);
  }

  static constexpr int kRecords = 5000;
  tableaccess::TZorvanTable* people_ = nullptr;
};

// ORDER BY a field with an index: the index's order of the records, checked
// against the sorted order piece by piece on the threads and moved into it,
// gives the rows of the sort (ties in record order, blank keys first,
// records flagged deleted shown and hidden).
TEST_F(ParallelScanTest, IndexOrderDoesNotDependOnThreads) {
  people_->SetExclusive(true);
  people_->Open();
  ASSERT_GT(people_->IndexTag("", "NAME", "NAME", 0, false, ""), 0);
  ASSERT_GT(people_->IndexTag("", "CITY", "CITY", 0, false, ""), 0);
  people_->SetIndexName("");
  people_->Close();
  people_->SetExclusive(false);
  const char* statements[] = {
      "SELECT NAME, AMT, QTY FROM P ORDER BY NAME",
      "SELECT CITY, NAME, QTY FROM P ORDER BY CITY",
  };
  ExpectSameOnAnyThreads(statements);
  TParallelAggregate::SetChunkRecordsForTests(300);
  Query().SetThreads(4);
  Exact(statements[0], 10);
  EXPECT_NE(Query().PlanText().find("sort by the order of an index"), std::string::npos) << Query().PlanText();
}

TEST_F(ParallelScanTest, ResultsDoNotDependOnThreadsOrChunks) {
  const char* statements[] = {
      "SELECT COUNT(*), SUM(AMT), AVG(AMT), MIN(AMT), MAX(AMT), COUNT(AMT) FROM P",
      "SELECT COUNT(*), SUM(AMT), MAX(QTY), MIN(BORN) FROM P WHERE CITY = 'Oslo' AND AMT > 0",
      "SELECT CITY, COUNT(*), SUM(AMT), AVG(AMT), MIN(NAME), MAX(NAME) FROM P GROUP BY CITY",
      "SELECT NAME, CITY, COUNT(*), SUM(QTY), STDEV(AMT) FROM P WHERE QTY BETWEEN 100 AND 700 GROUP BY NAME, CITY",
      "SELECT OK, COUNT(AMT), SUM(AMT) FROM P GROUP BY OK HAVING COUNT(*) > 10 ORDER BY 3 DESC",
      "SELECT CITY, NAME, SUM(AMT) FROM P WHERE AMT IS NULL OR QTY < 5 GROUP BY CITY, NAME",
      "SELECT UPPER(CITY), COUNT(*) FROM P WHERE NAME LIKE 'N1%' GROUP BY UPPER(CITY)",
      "SELECT COUNT(*), SUM(AMT) FROM P WHERE QTY > 5000",
      "SELECT NAME, MAX(BORN), MIN(QTY) FROM P GROUP BY NAME ORDER BY NAME",
      "SELECT NAME, AMT, QTY FROM P ORDER BY AMT",
      "SELECT NAME, CITY, AMT FROM P ORDER BY CITY DESC, NAME, QTY",
      "SELECT NAME, AMT FROM P WHERE QTY BETWEEN 10 AND 400 ORDER BY NAME",
      // Filters alone: the rows the threads keep, in record order.
      "SELECT NAME, CITY, AMT, BORN, OK FROM P WHERE CITY = 'Oslo' AND AMT > 0",
      "SELECT DISTINCT CITY, OK FROM P WHERE AMT < 0 OR AMT IS NULL",
      "SELECT NAME, QTY, ROW_NUMBER() OVER (PARTITION BY CITY ORDER BY QTY) FROM P WHERE OK AND QTY < 500",
      "SELECT NAME FROM P WHERE QTY > 5000",
      // ORDER BY under LIMIT over a number: the threads drop the rows after
      // the last one kept so far (nulls first ascending, last descending;
      // ties at the cut; a WHERE beside).
      "SELECT NAME, AMT FROM P ORDER BY AMT DESC LIMIT 10",
      "SELECT NAME, AMT, QTY FROM P ORDER BY AMT LIMIT 25 OFFSET 5",
      "SELECT NAME, AMT FROM P ORDER BY AMT DESC LIMIT 100 OFFSET 4600",
      "SELECT NAME, QTY FROM P ORDER BY QTY DESC LIMIT 13",
      "SELECT NAME, QTY, CITY FROM P ORDER BY QTY, NAME DESC LIMIT 40",
      "SELECT TOP 7 NAME, QTY FROM P WHERE CITY = 'Oslo' ORDER BY QTY",
      "SELECT NAME, CITY FROM P ORDER BY AMT DESC LIMIT 9",
  };
  ExpectSameOnAnyThreads(statements);
}

TEST_F(ParallelScanTest, RowsMadeOnTheThreadsKeepTheOneThreadOrder) {
  // Values a row made on a thread could store or order otherwise than the
  // calling thread: ties in every sort key (rows of equal keys in record
  // order), blank texts, texts that differ only in blanks at their end (the
  // CAST keeps them), zero and negative zero, blank numbers (nulls); U a
  // group key of more distinct values than a chunk's look-up by the key's
  // bytes holds, blanks among them.
  std::vector<std::vector<std::string>> rows;
  const char* keys[] = {"ab", "", "Ab", "ab", "b", " ab"};
  const char* numbers[] = {"0", "-0", "", "-0.00", "1.5", "-1.5", "0.00"};
  for (int i = 0; i < 2000; ++i) {
    rows.push_back({std::to_string(i), keys[i % 6], numbers[i % 7], i % 5 == 0 ? "" : std::to_string(i % 9),
                    i % 4 == 0 ? "" : "u" + std::to_string(i * 7 % 700)});
  }
  Table("Q", {{"ID", 'N', 6}, {"K", 'C', 6}, {"X", 'N', 8, 2}, {"G", 'N', 3}, {"U", 'C', 5}}, rows);
  Table("R", {{"K", 'C', 6}, {"X", 'N', 8, 2}, {"L", 'C', 4}},
        {{"ab", "0", "z"}, {"", "-0", "e"}, {"b", "1.5", "b"}, {"ab", "", "n"}, {"Ab", "-1.5", "a"}});
  const char* statements[] = {
      "SELECT ID, K, X FROM Q ORDER BY X",
      "SELECT ID, K, X FROM Q ORDER BY K DESC, X",
      "SELECT ID, X, G FROM Q ORDER BY G, X DESC",
      "SELECT ID, CAST(K || '  ' AS CHAR(8)) AS KB, X FROM Q ORDER BY KB, X",
      "SELECT ID, K, X FROM Q WHERE X = 0 ORDER BY K",
      // LIMIT and OFFSET cutting inside a chunk, with and without an order.
      "SELECT ID, K FROM Q LIMIT 20 OFFSET 590",
      "SELECT ID, X FROM Q ORDER BY X LIMIT 50 OFFSET 280",
      "SELECT DISTINCT K, X FROM Q ORDER BY X LIMIT 5 OFFSET 3",
      "SELECT DISTINCT K, X FROM Q",
      "SELECT DISTINCT X FROM Q ORDER BY X DESC",
      // Groups whose sums, least and greatest values meet zero and negative zero.
      "SELECT G, COUNT(X), SUM(X), MIN(X), MAX(X), AVG(X) FROM Q GROUP BY G",
      "SELECT K, MIN(X), MAX(X) FROM Q WHERE X <= 0 GROUP BY K",
      // Groups by one text field's bytes: keys that differ in case or in a
      // leading blank, blank keys, and many keys a chunk.
      "SELECT K, COUNT(*), SUM(X), AVG(X), COUNT(X) FROM Q GROUP BY K",
      "SELECT U, COUNT(*), SUM(G), AVG(G), MAX(K) FROM Q GROUP BY U",
      "SELECT U, COUNT(*), SUM(X) FROM Q WHERE G > 2 GROUP BY U ORDER BY 2 DESC, 1",
      // Joined rows: blank and zero keys, several inner rows per key, the
      // outer rows that meet none kept with nulls.
      "SELECT Q.ID, R.L, Q.X FROM Q JOIN R ON Q.K = R.K",
      "SELECT Q.ID, R.L, R.K FROM Q LEFT JOIN R ON Q.X = R.X ORDER BY R.L, Q.ID DESC",
      "SELECT Q.ID, R.L FROM Q JOIN R ON Q.K = R.K WHERE Q.G > 3 LIMIT 30 OFFSET 400",
      // Window functions: their keys kept beside the rows the threads make,
      // partitions numbered by several threads, the rows of one partition
      // sorted on the team's threads, partitions sorted at the same time;
      // ties, nulls, zero and negative zero, texts that differ in case or in
      // blanks at their end, DESC.
      "SELECT ID, K, X, ROW_NUMBER() OVER (PARTITION BY K ORDER BY X DESC) FROM Q",
      "SELECT ID, X, RANK() OVER (ORDER BY X) FROM Q",
      "SELECT ID, KB, DENSE_RANK() OVER (ORDER BY KB DESC, X) FROM (SELECT ID, CAST(K || '  ' AS CHAR(8)) AS KB, X "
      "FROM Q) T",
      "SELECT ID, U, G, SUM(X) OVER (PARTITION BY U ORDER BY G) FROM Q",
      "SELECT ID, X, ROW_NUMBER() OVER (PARTITION BY G, K ORDER BY X, U DESC) FROM Q ORDER BY ID LIMIT 30 OFFSET 500",
      // Keys kept beside the rows the threads make: a text argument, a WHERE.
      "SELECT ID, K, MAX(K) OVER (PARTITION BY G), COUNT(X) OVER (ORDER BY K DESC) FROM Q WHERE X <> 1.5",
      // Set operations: the first SELECT's rows made on the threads, the
      // repeated rows then looked up on the threads, each first one kept;
      // rows equal across the SELECTs, zero and negative zero one value,
      // nulls equal to nulls, blanks at a text's end kept by the CAST.
      "SELECT K, X FROM Q UNION SELECT K, X FROM R",
      "SELECT CAST(K || '  ' AS CHAR(8)) AS KB, G FROM Q UNION SELECT K, 1 FROM R",
      "SELECT K, X FROM Q UNION ALL SELECT K, X FROM R",
      "SELECT K, G FROM Q UNION SELECT K, X FROM R ORDER BY 2 DESC, 1 LIMIT 7 OFFSET 3",
      "SELECT U FROM Q UNION SELECT L FROM R UNION SELECT K FROM Q",
  };
  ExpectSameOnAnyThreads(statements);
}

// The inner side of the joins: names of the first 30 of P's 40 (so that
// some rows of P meet none), three names twice or three times, blank names
// and cities, cities P has several times, RATE a number key some QTY values
// equal.
std::vector<std::vector<std::string>> CodeRows() {
  std::vector<std::vector<std::string>> rows;
  const char* cities[] = {"Oslo", "", "Lima", "Oslo", "Kyiv", "", "Nome"};
  for (int i = 0; i < 36; ++i) {
    std::string name = i < 30 ? "N" + std::to_string(i) : i < 33 ? "" : "N" + std::to_string((i - 33) * 7 + 3);
    if (i == 34) name = "N3";
    rows.push_back({name, cities[i % 7], "L" + std::to_string(i % 11), std::to_string(i * 25 % 1000)});
  }
  return rows;
}

// A derived table's rows are read in place (its result rows as records,
// each field from its slot), by the calling thread and by the threads that
// make the joined rows: texts (blank ones included), numbers, whole
// numbers, truth values and nulls read as the dataset's own fields give
// them, which a money column (read through the dataset) shows.
TEST_F(ParallelScanTest, DerivedTablesReadInPlaceGiveTheDatasetsValues) {
  Table("C", {{"NAME", 'C', 10}, {"CITY", 'C', 8}, {"LABEL", 'C', 6}, {"RATE", 'N', 6}}, CodeRows());
  const char* statements[] = {
      "SELECT P.NAME, P.AMT, D.LABEL, D.RATE, D.BIG, D.R FROM P JOIN (SELECT NAME, LABEL, RATE, RATE > 300 AS BIG, "
      "CAST(RATE AS INTEGER) AS R%s FROM C) D ON P.NAME = D.NAME",
      "SELECT P.NAME, P.QTY, D.N, D.S, D.M FROM P LEFT JOIN (SELECT NAME, COUNT(*) AS N, SUM(RATE) AS S, "
      "MAX(LABEL) AS M%s FROM C GROUP BY NAME) D ON P.NAME = D.NAME WHERE P.QTY < 500",
      "SELECT P.CITY, D.CITY, D.LABEL, D.X FROM P JOIN (SELECT CITY, LABEL, CASE WHEN RATE > 500 THEN RATE END AS X%s "
      "FROM C WHERE RATE > 100) D ON P.CITY = D.CITY",
  };
  std::vector<std::string> in_place, through_dataset;
  for (const char* pattern : statements) {
    std::vector<char> text(std::strlen(pattern) + 64);
    std::snprintf(text.data(), text.size(), pattern, "");
    in_place.emplace_back(text.data());
    std::snprintf(text.data(), text.size(), pattern, ", CAST(1 AS MONEY) AS Z");
    through_dataset.emplace_back(text.data());
  }
  const char* sqls[] = {in_place[0].c_str(), in_place[1].c_str(), in_place[2].c_str()};
  ExpectSameOnAnyThreads(sqls);
  TParallelAggregate::SetChunkRecordsForTests(300);
  for (int threads : {1, 4}) {
    Query().SetThreads(threads);
    for (size_t i = 0; i < in_place.size(); ++i) {
      SCOPED_TRACE(in_place[i]);
      const std::vector<std::string> expected = Exact(through_dataset[i], 17);
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(Exact(in_place[i], 17), expected) << threads << " threads";
    }
  }
}

TEST_F(ParallelScanTest, JoinsDoNotDependOnThreadsOrChunks) {
  const std::vector<std::vector<std::string>> rows = CodeRows();
  Table("C", {{"NAME", 'C', 10}, {"CITY", 'C', 8}, {"LABEL", 'C', 6}, {"RATE", 'N', 6}}, rows);
  // The same rows with an index on NAME: the one-pass scan seeks it, the
  // probe on the threads reads the table into its hash instead.
  tableaccess::TZorvanTable* indexed =
      Table("CI", {{"NAME", 'C', 10}, {"CITY", 'C', 8}, {"LABEL", 'C', 6}, {"RATE", 'N', 6}}, rows);
  indexed->SetExclusive(true);
  indexed->Open();
  ASSERT_GT(indexed->IndexTag("", "NAME", "NAME", 0, false, ""), 0);
  indexed->SetIndexName("");
  const char* statements[] = {
      "SELECT P.NAME, P.AMT, C.LABEL FROM P JOIN C ON P.NAME = C.NAME",
      "SELECT P.NAME, P.QTY, C.LABEL, C.RATE FROM P LEFT JOIN C ON P.NAME = C.NAME",
      // WHERE on the outer side (tested by the threads), on the inner side,
      // on both.
      "SELECT P.NAME, P.AMT, C.LABEL FROM P JOIN C ON P.NAME = C.NAME WHERE P.AMT > 0 AND P.CITY <> 'Oslo'",
      "SELECT P.NAME, C.LABEL FROM P JOIN C ON P.NAME = C.NAME WHERE C.RATE > 200",
      "SELECT P.NAME, P.AMT, C.LABEL FROM P LEFT JOIN C ON P.NAME = C.NAME WHERE P.QTY < 300 AND "
      "(C.RATE IS NULL OR C.RATE < 500)",
      "SELECT P.NAME, C.LABEL FROM P LEFT JOIN C ON P.NAME = C.NAME WHERE P.QTY < 300 OR C.LABEL = 'L3'",
      // Blank keys on both sides, repeated keys on both sides.
      "SELECT P.CITY, P.NAME, C.LABEL FROM P JOIN C ON P.CITY = C.CITY",
      "SELECT P.CITY, P.QTY, C.NAME FROM P LEFT JOIN C ON P.CITY = C.CITY WHERE P.OK",
      "SELECT P.NAME, C.NAME, C.LABEL FROM P LEFT JOIN C ON C.NAME = P.NAME WHERE C.NAME IS NULL OR P.QTY > 900",
      // A number key; more conditions in ON; groups and a top N over the join.
      "SELECT P.NAME, P.QTY, C.LABEL FROM P JOIN C ON P.QTY = C.RATE",
      "SELECT P.NAME, P.QTY, C.LABEL FROM P LEFT JOIN C ON P.NAME = C.NAME AND P.QTY > C.RATE",
      "SELECT C.LABEL, COUNT(*), SUM(P.AMT) FROM P JOIN C ON P.NAME = C.NAME GROUP BY C.LABEL",
      "SELECT P.NAME, P.QTY, C.LABEL FROM P JOIN C ON P.NAME = C.NAME ORDER BY C.LABEL, P.QTY LIMIT 20",
      "SELECT P.NAME, C.LABEL FROM P, C WHERE P.NAME = C.NAME AND P.QTY > 500",
      "SELECT P.NAME, P.AMT, C.LABEL FROM P JOIN CI C ON P.NAME = C.NAME WHERE P.QTY > 100",
      "SELECT P.NAME, C.CITY, C.LABEL FROM P LEFT JOIN CI C ON P.NAME = C.NAME",
  };
  ExpectSameOnAnyThreads(statements);

  // An engine query the caller set on the first table leaves its records
  // out on every road, beside a WHERE on that table (the whole WHERE on the
  // first table; pushed down beside a condition on the second).
  const char* queried[] = {
      "SELECT P.NAME, P.AMT, C.LABEL FROM P JOIN C ON P.NAME = C.NAME WHERE P.AMT > 0",
      "SELECT P.NAME, P.QTY, C.LABEL FROM P LEFT JOIN CI C ON P.NAME = C.NAME WHERE P.CITY <> 'Oslo' AND "
      "(C.RATE IS NULL OR C.RATE < 500)",
  };
  TParallelAggregate::SetChunkRecordsForTests(300);
  Query().SetThreads(4);
  for (int deleted : {0, -1}) {
    tableaccess::LocalEngine().SetDeleted(static_cast<int16_t>(deleted));
    for (const char* sql : queried) {
      SCOPED_TRACE(std::string(sql) + (deleted ? " (deleted hidden)" : ""));
      const std::vector<std::string> expected = Exact(std::string(sql) + " AND P.QTY > 200", 17);
      ASSERT_FALSE(expected.empty());
      people_->Open();
      people_->Query("QTY > 200");
      EXPECT_EQ(Exact(sql, 17), expected);
      people_->Query("");
    }
  }
  tableaccess::LocalEngine().SetDeleted(0);
  people_->Open();
  people_->Query("QTY > 200");
  ExpectSameOnAnyThreads(queried);
  people_->Query("");
}

// The threads read their own chunks from the file: the last chunk full, one
// record long or a few, and two chunks in all, give the rows of the one-pass
// scan; a record another open appends while a statement reads is not read by
// it (the count is the one the scan started with), and the next statement
// reads it.
TEST_F(ParallelScanTest, ChunkEdgesAndRecordsAppendedDuringAScan) {
  const char* statements[] = {
      "SELECT COUNT(*), SUM(AMT), MIN(NAME), MAX(BORN) FROM P",
      "SELECT CITY, COUNT(*), SUM(QTY) FROM P WHERE AMT > 0 GROUP BY CITY",
      "SELECT NAME, AMT, QTY FROM P WHERE QTY > 900",
      "SELECT NAME, AMT FROM P ORDER BY AMT DESC LIMIT 10",
  };
  for (int deleted : {0, -1}) {
    tableaccess::LocalEngine().SetDeleted(static_cast<int16_t>(deleted));
    for (const char* sql : statements) {
      TParallelAggregate::SetChunkRecordsForTests(0);
      Query().SetThreads(1);
      const std::vector<std::string> one_pass = Exact(sql, 10);
      // 20 chunks of 250; 14 of 357 and 2 records; 4 of 1,666 and 2 records;
      // 5 of 1,000 with four threads (a round, then one chunk); 2 of 2,500.
      for (int chunk : {250, 357, 1666, 1000, 2500, 4999}) {
        TParallelAggregate::SetChunkRecordsForTests(chunk);
        for (int threads : {1, 4}) {
          SCOPED_TRACE(std::string(sql) + ", chunks of " + std::to_string(chunk) + ", " + std::to_string(threads) +
                       " threads" + (deleted ? " (deleted hidden)" : ""));
          Query().SetThreads(threads);
          EXPECT_EQ(Exact(sql, 10), one_pass);
        }
      }
    }
  }
  tableaccess::LocalEngine().SetDeleted(0);

  // Another open appends a record after the statement's first round of chunks.
  TParallelAggregate::SetChunkRecordsForTests(250);
  Query().SetThreads(4);
  const char* count = "SELECT COUNT(*) FROM P WHERE QTY = 7";
  const std::string before = Exact(count, 17).front();
  tableaccess::TZorvanTable other;
  other.SetDatabaseName(Dir());
  other.SetTableName("P.dbf");
  other.Open();
  int rounds = 0;
  Query().OnCancelQuery = [&](TCustomNimbra&, bool&) {
    if (++rounds != 1) return;
    other.Append();
    other.FieldByName("NAME")->SetAsString("ADDED");
    other.FieldByName("QTY")->SetAsInteger(7);
    other.Post();
  };
  EXPECT_EQ(Exact(count, 17).front(), before);
  EXPECT_GT(rounds, 1);
  Query().OnCancelQuery = nullptr;
  EXPECT_EQ(Exact(count, 17).front(), std::to_string(std::stoi(before) + 1));
  other.Close();
}

// Another program cuts the file short while a statement reads it on eight
// threads, chunk after chunk (more chunks than the threads hold at once):
// the chunks whose records are no longer in the file are read again
// through the engine on the calling thread; the statement ends, nothing
// waits for ever, and no record is counted twice or read from another
// chunk's bytes.
TEST_F(ParallelScanTest, AFileCutShortDuringAScanEndsTheStatement) {
  TParallelAggregate::SetChunkRecordsForTests(100);
  Query().SetThreads(8);
  const char* sql = "SELECT COUNT(*), COUNT(AMT) FROM P";
  const std::vector<std::string> whole = Exact(sql, 17);
  const std::string path = Dir() + "P.dbf";
  const auto size = std::filesystem::file_size(path);
  int rounds = 0;
  Query().OnCancelQuery = [&](TCustomNimbra&, bool&) {
    if (++rounds == 1) std::filesystem::resize_file(path, size / 3);
  };
  std::vector<std::string> cut;
  try {
    cut = Exact(sql, 17);
  } catch (const std::exception&) {
    // The engine's own failure for the missing records: the statement fails.
  }
  Query().OnCancelQuery = nullptr;
  EXPECT_GT(rounds, 1);
  if (!cut.empty()) {
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_LE(std::stoi(cut[0]), kRecords);
  }
}

}  // namespace
}  // namespace sqlengine::testing
