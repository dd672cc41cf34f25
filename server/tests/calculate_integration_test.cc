// CALCULATE's walk in one engine call (TZorvanTable::Calculate, tq_Calculate)
// against a brute-force loop over the same table (tq_Skip, tq_EvalLogical,
// tq_EvalNumeric record by record), on a table opened locally and the same
// table through a real server: scopes, FOR and WHILE, SET DELETED, a query,
// index order, an empty table, NEXT 0, a cancel midway and the request's
// checks.
#include <algorithm>
#include <string>

#include "bench/bench_table.h"
#include "server_fixture.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_table.h"

namespace zserver::testing {
namespace {

using tableaccess::TZorvanTable;

constexpr int kRecords = 3000;

// What a walk gives.
struct Figures {
  int32_t visited = 0, count = 0;
  double sum = 0, min = 0, max = 0;
};

struct Case {
  const char* name;
  std::string expression, for_text, while_text;
  int16_t scope;
  int32_t value;     // NEXT n, RECORD n
  int32_t start;     // the record NEXT and REST begin at
  bool deleted;      // SET DELETED ON
  bool ordered;      // in the NAME tag's order
  std::string query; // the table's query
};

const Case kCases[] = {
    {"all", "AMT", "", "", TQ_SCOPE_ALL, 0, 0, false, false, ""},
    {"count only", "", "", "", TQ_SCOPE_ALL, 0, 0, false, false, ""},
    {"expression and FOR", "AMT * 2 + AGE", "AGE < 10", "", TQ_SCOPE_ALL, 0, 0, false, false, ""},
    {"WHILE stops at the first false", "AGE", "", "RECNO() < 1500 .AND. AGE <> 57", TQ_SCOPE_ALL, 0, 0, false, false,
     ""},
    {"NEXT", "AMT", "OK", "", TQ_SCOPE_NEXT, 250, 1200, false, false, ""},
    {"NEXT 0", "AMT", "", "", TQ_SCOPE_NEXT, 0, 1200, false, false, ""},
    {"NEXT past the end", "AMT", "", "", TQ_SCOPE_NEXT, 500, 2900, false, false, ""},
    {"REST", "AMT", "AGE > 50", "", TQ_SCOPE_REST, 0, 2000, false, false, ""},
    {"RECORD", "AMT", "", "", TQ_SCOPE_RECORD, 77, 0, false, false, ""},
    {"deleted records shown", "AMT", "", "", TQ_SCOPE_ALL, 0, 0, false, false, ""},
    {"SET DELETED ON", "AMT", "", "", TQ_SCOPE_ALL, 0, 0, true, false, ""},
    {"SET DELETED ON, RECORD of a deleted one", "AMT", "", "", TQ_SCOPE_RECORD, 7, 0, true, false, ""},
    {"the table's query", "AMT", "OK", "", TQ_SCOPE_ALL, 0, 0, true, false, "AGE < 30"},
    {"index order", "AMT", "", "", TQ_SCOPE_ALL, 0, 0, false, true, ""},
    {"index order, WHILE", "AGE", "", "NAME < \"M\"", TQ_SCOPE_ALL, 0, 0, true, true, ""},
    {"index order, REST", "AMT", "AGE > 20", "", TQ_SCOPE_REST, 0, 1500, true, true, ""},
    {"nothing passes FOR", "AMT", "AGE > 1000", "", TQ_SCOPE_ALL, 0, 0, false, false, ""},
};

// The loop a caller would write, one engine call per step.
Figures BruteForce(TZorvanTable& t, const Case& k) {
  Figures f;
  t.SetSpeedMode(true);
  int32_t limit = -1;
  if (k.scope == TQ_SCOPE_ALL) {
    t.GoTop();
  } else if (k.scope == TQ_SCOPE_RECORD) {
    t.SetRecNo(k.value);
    limit = 1;
    // RECORD n counts when navigation shows it.
    if (k.deleted && t.Deleted()) return f;
  } else {
    t.SetRecNo(k.start);
    if (k.scope == TQ_SCOPE_NEXT) limit = k.value;
  }
  if (limit == 0) return f;
  bool first = true;
  while (!t.Eof()) {
    if (!k.while_text.empty() && !t.EvalLogical(k.while_text)) break;
    ++f.visited;
    if (k.for_text.empty() || t.EvalLogical(k.for_text)) {
      ++f.count;
      if (!k.expression.empty()) {
        const double v = t.EvalNumeric(k.expression);
        f.sum += v;
        f.min = first ? v : std::min(f.min, v);
        f.max = first ? v : std::max(f.max, v);
        first = false;
      }
    }
    if (limit > 0 && f.visited >= limit) break;
    t.Skip(1);
  }
  return f;
}

Figures OneCall(TZorvanTable& t, const Case& k, TQ_GAUGE_FUNC gauge = nullptr, void* data = nullptr,
                bool* cancelled = nullptr) {
  t.SetSpeedMode(true);
  if (k.scope == TQ_SCOPE_NEXT || k.scope == TQ_SCOPE_REST) t.SetRecNo(k.start);
  TQ_CALC_RESULT r{};
  std::string error;
  EXPECT_TRUE(t.Calculate(k.expression, k.scope, k.value, k.for_text, k.while_text, gauge, data, r, error)) << error;
  if (cancelled != nullptr) *cancelled = r.cancelled != 0;
  return Figures{r.visited, r.count, r.sum, r.min, r.max};
}

class CalculateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(tableaccess::EnsureEngineLoaded());
    server_ = new ServerProcess();
    local_ = new ScratchFolder();
    // The table: every seventh record deleted, a NAME tag; and an empty one.
    const std::string path = (local_->Path() / "CALC.DBF").string();
    bench::WriteBenchTable(path, kRecords);
    {
      TZorvanTable t;
      t.SetTableName(path);
      t.SetTableType(tableaccess::ttTQFOX);
      t.SetExclusive(true);
      t.Open();
      t.SetSpeedMode(true);
      for (int32_t r = 7; r <= kRecords; r += 7) {
        t.SetRecNo(r);
        t.DeleteCurrent();
      }
      t.IndexTag("", "NAME", "NAME", 0, false, "");
      t.Close();
    }
    const std::string empty = (local_->Path() / "EMPTY.DBF").string();
    bench::WriteBenchTable(empty, 0);
    for (const char* name : {"CALC.DBF", "CALC.cdx", "EMPTY.DBF"}) {
      fs::copy_file(local_->Path() / name, fs::path(server_->Data()) / name, fs::copy_options::overwrite_existing);
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    delete local_;
  }
  void SetUp() override {
    ASSERT_TRUE(tableaccess::EnsureEngineLoaded());
    client_ = std::make_unique<Client>(server_->Port(), kAnn, kAnnPassword);
    ASSERT_TRUE((*client_)->LoggedIn());
  }
  void TearDown() override {
    tableaccess::LocalEngine().SetDeleted(0);
    EXPECT_TRUE(client_->errors.empty()) << client_->errors.front();
  }

  std::unique_ptr<TZorvanTable> Open(const std::string& name, bool remote) {
    auto t = std::make_unique<TZorvanTable>();
    if (remote) {
      t->SetZorvanConnection(client_->connection.get());
      t->SetAccessMethod(tableaccess::amServer);
      t->SetDatabaseName("DATA");
    } else {
      t->SetDatabaseName(local_->Path().string());
    }
    t->SetTableName(name);
    t->SetTableType(tableaccess::ttTQFOX);
    t->Open();
    return t;
  }
  void SetDeleted(bool on, bool remote) {
    if (remote) (*client_)->SetDeleted(on);
    else tableaccess::LocalEngine().SetDeleted(on ? -1 : 0);
  }

  static ServerProcess* server_;
  static ScratchFolder* local_;
  std::unique_ptr<Client> client_;
};

ServerProcess* CalculateTest::server_ = nullptr;
ScratchFolder* CalculateTest::local_ = nullptr;

TEST_F(CalculateTest, OneCallGivesWhatTheRecordByRecordLoopGives) {
  for (bool remote : {false, true}) {
    auto t = Open("CALC.DBF", remote);
    for (const Case& k : kCases) {
      SCOPED_TRACE(std::string(remote ? "server: " : "local: ") + k.name);
      SetDeleted(k.deleted, remote);
      t->SetOrder(k.ordered ? 1 : 0);
      t->Query(k.query);
      const Figures want = BruteForce(*t, k);
      const Figures got = OneCall(*t, k);
      EXPECT_EQ(got.visited, want.visited);
      EXPECT_EQ(got.count, want.count);
      // The same values added in the same order: equal to the last bit.
      EXPECT_EQ(got.sum, want.sum);
      EXPECT_EQ(got.min, want.min);
      EXPECT_EQ(got.max, want.max);
      t->Query("");
    }
    t->Close();
  }
}

TEST_F(CalculateTest, CasesCheckTheirOwnFigures) {
  // The brute force itself is checked on a few figures known from the data.
  auto t = Open("CALC.DBF", false);
  const Figures all = BruteForce(*t, kCases[0]);
  EXPECT_EQ(all.visited, kRecords);
  SetDeleted(true, false);
  const Figures shown = BruteForce(*t, kCases[0]);
  EXPECT_EQ(shown.visited, kRecords - kRecords / 7);
  const Figures record = OneCall(*t, kCases[11]);  // RECORD 7, deleted
  EXPECT_EQ(record.visited, 0);
  t->Close();
}

TEST_F(CalculateTest, AnEmptyTable) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "server" : "local");
    auto t = Open("EMPTY.DBF", remote);
    for (int16_t scope : {TQ_SCOPE_ALL, TQ_SCOPE_REST, TQ_SCOPE_NEXT, TQ_SCOPE_RECORD}) {
      TQ_CALC_RESULT r{};
      r.visited = -1;
      std::string error;
      ASSERT_TRUE(t->Calculate("AMT", scope, 1, "", "", nullptr, nullptr, r, error)) << error;
      EXPECT_EQ(r.visited, 0);
      EXPECT_EQ(r.count, 0);
      EXPECT_EQ(r.sum, 0);
      EXPECT_EQ(r.stopped_at, 0);
    }
    t->Close();
  }
}

// Stops once the gauge has seen `stop_at` percent.
struct StopAt {
  int stop_at;
  int calls = 0;
  int last = -1;
  static TQ_BOOL Gauge(TQ_SHORT percent, void* data) {
    auto* self = static_cast<StopAt*>(data);
    ++self->calls;
    EXPECT_GE(percent, self->last);  // the percentages only grow
    self->last = percent;
    return percent >= self->stop_at ? TQ_TRUE : TQ_FALSE;
  }
};

TEST_F(CalculateTest, ACancelMidwayStopsTheWalk) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "server" : "local");
    auto t = Open("CALC.DBF", remote);
    // Through the server the walk is made slower by a costly FOR that every
    // record passes, so that the stop frame has time to arrive on a busy machine.
    Case all = kCases[0];
    if (remote) all.for_text = "LEN(REPLICATE(NAME, 2000)) > 0";
    // Local: the walk stops at the record where the gauge said so.  Server: the
    // stop frame reaches the walk a little later, and on a busy machine it can
    // come after the walk has ended; then the walk reports itself whole.  Either
    // way the figures cover exactly the records walked, and some of a few tries
    // must stop midway.
    bool stopped_midway = false;
    for (int attempt = 0; attempt < (remote ? 20 : 1) && !stopped_midway; ++attempt) {
      StopAt stop{30};
      bool cancelled = false;
      const Figures part = OneCall(*t, all, &StopAt::Gauge, &stop, &cancelled);
      EXPECT_GT(stop.calls, 1);
      EXPECT_GE(part.visited, kRecords * 30 / 100);
      if (!remote) {
        EXPECT_TRUE(cancelled);
        EXPECT_LE(part.visited, kRecords * 31 / 100);
      }
      if (cancelled) {
        EXPECT_LT(part.visited, kRecords);
        stopped_midway = true;
      } else {
        EXPECT_EQ(part.visited, kRecords);
      }
      Case first = all;
      first.scope = TQ_SCOPE_NEXT;
      first.value = part.visited;
      first.start = 1;
      const Figures want = BruteForce(*t, first);
      EXPECT_EQ(part.count, want.count);
      EXPECT_EQ(part.sum, want.sum);
      EXPECT_EQ(part.min, want.min);
      EXPECT_EQ(part.max, want.max);
    }
    EXPECT_TRUE(stopped_midway);
    // The session goes on: the next walk runs whole (a late stop frame of the
    // walk before does not stop it).
    bool again = true;
    StopAt never{101};
    const Figures whole = OneCall(*t, all, &StopAt::Gauge, &never, &again);
    EXPECT_FALSE(again);
    EXPECT_EQ(whole.visited, kRecords);
    EXPECT_EQ(never.last, 100);
    t->Close();
  }
}

TEST_F(CalculateTest, WhatTheEngineCannotTakeIsRefusedQuietly) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "server" : "local");
    auto t = Open("CALC.DBF", remote);
    t->SetSpeedMode(true);
    // Refused before the walk: no record named.
    for (const auto& [expression, for_text] : {std::pair<std::string, std::string>{"NAME", ""},  // not numeric
                                               {"AMT", "AGE"},                                  // FOR not logical
                                               {"AMT +", ""}}) {                                // syntax
      SCOPED_TRACE(expression + " FOR " + for_text);
      TQ_CALC_RESULT r{};
      std::string error;
      EXPECT_FALSE(t->Calculate(expression, TQ_SCOPE_ALL, 0, for_text, "", nullptr, nullptr, r, error));
      EXPECT_EQ(r.stopped_at, 0);
      EXPECT_FALSE(error.empty());
    }
    // A failure on a record names it.
    TQ_CALC_RESULT r{};
    std::string error;
    EXPECT_FALSE(t->Calculate("AMT / (AGE - 30)", TQ_SCOPE_ALL, 0, "", "", nullptr, nullptr, r, error));
    int32_t first = 1;
    while (bench::MakeRecord(static_cast<uint64_t>(first - 1)).age != 30) ++first;
    EXPECT_EQ(r.stopped_at, first);
    EXPECT_EQ(r.visited, first);
    EXPECT_NE(error.find("Division by zero"), std::string::npos) << error;
    t->Close();
  }
}

TEST_F(CalculateTest, TheServerChecksTheRequest) {
  RawClient raw(server_->Port());
  ASSERT_TRUE(raw.Connected());
  namespace wire = tableaccess::wire;
  // Before the login.
  raw.Send(wire::cmdCalculate, "0" + wire::Hex(0, 8) + wire::Hex(0, 8) + wire::Hex(0, 8) + wire::Hex(0, 8));
  RawClient::Frame f = raw.Read();
  EXPECT_EQ(f.type, wire::kFrameErrorReply);
  EXPECT_EQ(f.payload, "Not logged in");
  ASSERT_TRUE(raw.Login(kAnn, kAnnPassword));
  // No table open.
  raw.Send(wire::cmdCalculate, "0" + wire::Hex(0, 8) + wire::Hex(0, 8) + wire::Hex(0, 8) + wire::Hex(0, 8));
  f = raw.Read();
  EXPECT_EQ(f.type, wire::kFrameErrorReply);
  EXPECT_EQ(f.payload, "No table in the selected work area");
  // Lengths that overrun the payload, a bad scope, a missing field.
  for (const std::string& payload :
       {"0" + wire::Hex(0, 8) + wire::Hex(99, 8) + "AMT", "7" + wire::Hex(0, 8) + wire::Hex(0, 8) + wire::Hex(0, 8) +
                                                            wire::Hex(0, 8),
        std::string("0") + wire::Hex(0, 8)}) {
    raw.Send(wire::cmdCalculate, payload);
    f = raw.Read();
    EXPECT_EQ(f.type, wire::kFrameErrorReply);
    EXPECT_EQ(f.payload, "Malformed request");
  }
  // A stop frame with no walk running is ignored without a reply.
  raw.Send(wire::cmdCancel, "");
  raw.Send(wire::cmdVersion, "");
  f = raw.Read();
  EXPECT_EQ(f.type, wire::cmdVersion);
}

}  // namespace
}  // namespace zserver::testing
