// The engine-call layer: which backend calls each routine makes and how it
// keeps the table's cached engine state, in local and in server access.
#include <gtest/gtest.h>

#include <functional>

#include "recording_backend.h"
#include "tableaccess/engine_calls.h"
#include "tableaccess/trv60_binding.h"

namespace tableaccess::testing {
namespace {

// One scenario per case: server or local access, whether an index counts as active, the values the
// recording backend answers for each named call, the action, the exact call log expected with
// arguments, and an optional check of the cached state.
struct Case {
  const char* name;
  bool server;
  bool index_active;
  std::map<std::string, std::vector<std::string>> answers;
  std::function<void(TEngineCalls&)> run;
  std::vector<std::string> expected_calls;
  // May be null; the loop then checks only the call log.
  std::function<void(const TEngineState&)> check;
};

TEST(EngineCalls, SideEffectsOnCachedState) {
  // Further rules the cases pin down: an Rlock answer of 1 comes back as -1. A query counts as
  // optimised when QueryTest answers 2 and not when it answers 0, and only the optimised one reads
  // QueryRecCount. An empty query is sent as NULL. CreateNew on a server sends the database name
  // and the bare file name instead of the path and alias. Deleted on a server first positions the
  // server on the cached record.
  const Case cases[] = {
      {"Go without index knows the logical position", false, false, {}, [](TEngineCalls& c) { c.Go(7); },
       {"Go(7)"},
       [](const TEngineState& s) {
         // With no index, the logical position equals the record number, so it is known at once as
         // 7.
         EXPECT_EQ(s.current_recno, 7);
         EXPECT_TRUE(s.logical_position_known);
         EXPECT_EQ(s.logical_position, 7);
       }},
      {"Go with an index leaves the logical position to compute", false, true, {},
       [](TEngineCalls& c) { c.Go(7); }, {"Go(7)"},
       [](const TEngineState& s) { EXPECT_FALSE(s.logical_position_known); }},
      {"Go in server access takes the server's logical position", true, true, {{"Go", {"42"}}},
       [](TEngineCalls& c) { c.Go(7); }, {"Go(7)"},
       [](const TEngineState& s) {
         // In server access the backend's answer to Go (42) becomes the logical position, even
         // with an index active.
         EXPECT_EQ(s.logical_position, 42);
         EXPECT_TRUE(s.logical_position_known);
       }},
      {"GoTop takes the record the engine stands on (in an order: not record 1)", false, true,
       {{"RecNo", {"17"}}}, [](TEngineCalls& c) { c.GoTop(); }, {"GoTop()", "RecNo()"},
       [](const TEngineState& s) { EXPECT_EQ(s.current_recno, 17); }},
      {"RecNo is remembered", false, false, {{"RecNo", {"12"}}}, [](TEngineCalls& c) { EXPECT_EQ(c.RecNo(), 12); },
       {"RecNo()"}, [](const TEngineState& s) { EXPECT_EQ(s.current_recno, 12); }},
      {"AppendBlank reads the new record number and the count", false, false,
       {{"RecNo", {"31"}}, {"RecCount", {"31"}}}, [](TEngineCalls& c) { c.AppendBlank(); },
       {"AppendBlank()", "RecNo()", "RecCount()"},
       [](const TEngineState& s) {
         // Both come from the backend's answers after the append, here 31 and 31.
         EXPECT_EQ(s.current_recno, 31);
         EXPECT_EQ(s.visible_count, 31);
       }},
      {"IndexOpen makes its order current", false, false, {{"IndexOpen", {"3"}}},
       [](TEngineCalls& c) { c.IndexOpen("a.ntx"); }, {"IndexOpen(\"a.ntx\")"},
       [](const TEngineState& s) { EXPECT_EQ(s.current_order, 3); }},
      {"IndexTag makes its order current", false, false, {{"IndexTag", {"2"}}},
       [](TEngineCalls& c) { c.IndexTag(nullptr, "NAME", "NAME", 0, 0, nullptr); },
       {"IndexTag(NULL,\"NAME\",\"NAME\",0,0,NULL)"}, [](const TEngineState& s) { EXPECT_EQ(s.current_order, 2); }},
      {"SetOrder remembers the asked order, returns the engine's answer", false, false, {{"SetOrder", {"1"}}},
       [](TEngineCalls& c) { EXPECT_EQ(c.SetOrder(4), 1); }, {"SetOrder(4)"},
       [](const TEngineState& s) { EXPECT_EQ(s.current_order, 4); }},
      {"IndexClose returns to natural order", false, false, {}, [](TEngineCalls& c) { c.IndexClose(); },
       {"IndexClose()"}, [](const TEngineState& s) { EXPECT_EQ(s.current_order, 0); }},
      {"IndexCondition is remembered", false, false, {{"IndexCondition", {"!DELETED()"}}},
       [](TEngineCalls& c) { c.IndexCondition(); }, {"IndexCondition()"},
       [](const TEngineState& s) { EXPECT_EQ(s.last_index_condition, "!DELETED()"); }},
      {"Rlock and Unlock make the lock list stale; truth normalised", false, false, {{"Rlock", {"1"}}},
       [](TEngineCalls& c) { EXPECT_EQ(c.Rlock(5), -1); c.Unlock(0); }, {"Rlock(5)", "Unlock(0)"},
       [](const TEngineState& s) { EXPECT_TRUE(s.lock_list_stale); }},
      {"Query optimised: visible count from the query", false, false,
       {{"Query", {"9"}}, {"QueryTest", {"2"}}, {"QueryRecCount", {"9"}}},
       [](TEngineCalls& c) { EXPECT_EQ(c.Query("AGE > 5"), 9); },
       {"Query(\"AGE > 5\")", "QueryTest(\"AGE > 5\")", "QueryRecCount()"},
       [](const TEngineState& s) { EXPECT_EQ(s.visible_count, 9); }},
      {"Query not optimised: visible count is the record count", true, false,
       {{"Query", {"9"}}, {"QueryTest", {"0"}}, {"RecCount", {"300"}}},
       [](TEngineCalls& c) { c.Query("SUBSTR(NAME,2,1) = 'a'"); },
       {"Query(\"SUBSTR(NAME,2,1) = 'a'\")", "QueryTest(\"SUBSTR(NAME,2,1) = 'a'\")", "RecCount()"},
       [](const TEngineState& s) { EXPECT_EQ(s.visible_count, 300); }},
      {"Empty query clears it", false, false, {{"RecCount", {"300"}}}, [](TEngineCalls& c) { c.Query(""); },
       {"Query(NULL)", "RecCount()"}, [](const TEngineState& s) { EXPECT_EQ(s.visible_count, 300); }},
      {"CreateNew locally passes path and alias", false, false, {{"CreateNew", {"3"}}},
       [](TEngineCalls& c) { c.CreateNew("/data/new.dbf", "NEW", 2, 4, "DB"); },
       {"CreateNew(\"/data/new.dbf\",\"NEW\",2,4)"}, nullptr},
      {"CreateNew on a server passes database and file name", true, false, {{"CreateNew", {"3"}}},
       [](TEngineCalls& c) { c.CreateNew("/data/new.dbf", "NEW", 2, 4, "DB"); },
       {"CreateNew(\"DB\",\"new.dbf\",2,4)"}, nullptr},
      {"Deleted on a server positions first", true, false, {{"Deleted", {"1"}}},
       [](TEngineCalls& c) { c.Go(3); EXPECT_EQ(c.Deleted(), -1); }, {"Go(3)", "PositionOn(3)", "Deleted()"},
       nullptr},
      {"GetMemo locally reads where the engine stands", false, false, {{"GetMemo", {"text"}}},
       [](TEngineCalls& c) { EXPECT_EQ(c.GetMemo("NOTES"), "text"); }, {"GetMemo(\"NOTES\")"}, nullptr},
      {"FileExists on a server asks the connection", true, false, {{"FileExists", {"1"}}},
       [](TEngineCalls& c) { EXPECT_TRUE(c.FileExists("DB", "x.dbf")); }, {"FileExists(\"DB\",\"x.dbf\")"},
       nullptr},
  };
  // Each case gets a fresh backend, state and call layer, so no cached state carries over between
  // cases.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    RecordingBackend backend(test.server);
    for (const auto& [name, values] : test.answers) backend.Answer(name, values);
    TEngineState state;
    // The call layer writes its cached values into `state`, which the check inspects after the
    // run.
    TEngineCalls calls(state);
    calls.SetBackend(&backend);
    bool index_active = test.index_active;
    // The flag is captured by value, so the callback keeps the case's setting for the whole run.
    calls.SetIndexActive([index_active] { return index_active; });
    test.run(calls);
    // The whole log is compared, so any extra, missing or reordered backend call fails the case.
    EXPECT_EQ(backend.calls, test.expected_calls);
    if (test.check) test.check(state);
  }
}

// A backend whose calls that return nothing fail from the n-th call on.
class FailingBackend : public RecordingBackend {
 public:
  // `fail_from` is the recorded call count from which every error query reports a failure.
  explicit FailingBackend(size_t fail_from) : fail_from_(fail_from) {}
  // With fail_from 1, the error is reported as soon as the operation's first call has been
  // recorded. The text holds a carriage return, and the expected exception text keeps it
  // unchanged.
  std::string LastCallError() override { return calls.size() >= fail_from_ ? "Write error\rdisk full" : ""; }

 private:
  // Compared with the size of the inherited call log.
  size_t fail_from_;
};

// Each operation that changes files must raise EZorvanError carrying the backend's error text as
// soon as the backend reports a failure.
TEST(EngineCalls, CallsThatChangeFilesRaiseWhenTheBackendReportsAFailure) {
  const std::pair<const char*, std::function<void(TEngineCalls&)>> operations[] = {
      {"PutRecord", [](TEngineCalls& c) { c.PutRecord("x"); }},
      {"Replace", [](TEngineCalls& c) { c.Replace("NAME", 1024, "x"); }},
      {"Commit", [](TEngineCalls& c) { c.Commit(); }},
      {"AppendBlank", [](TEngineCalls& c) { c.AppendBlank(); }},
      {"Delete", [](TEngineCalls& c) { c.Delete(); }},
      {"Recall", [](TEngineCalls& c) { c.Recall(); }},
      {"Pack", [](TEngineCalls& c) { c.Pack(); }},
      {"Zap", [](TEngineCalls& c) { c.Zap(); }},
      {"Reindex", [](TEngineCalls& c) { c.Reindex(); }},
      {"Index", [](TEngineCalls& c) { c.Index("x.ntx", "NAME", 0, 0, nullptr); }},
      {"IndexTag", [](TEngineCalls& c) { c.IndexTag(nullptr, "T", "NAME", 0, 0, nullptr); }},
      {"IndexClose", [](TEngineCalls& c) { c.IndexClose(); }},
      {"CloseIndexes", [](TEngineCalls& c) { c.CloseIndexes(); }},
      {"PutBlob", [](TEngineCalls& c) { c.PutBlob("PIC", "x", 1); }},
      {"CreateField", [](TEngineCalls& c) { c.CreateField("A", "C", 1, 0); }},
      {"Close", [](TEngineCalls& c) { c.Close(); }},
  };
  for (const auto& [name, run] : operations) {
    SCOPED_TRACE(name);
    // fail_from 1 makes the first call of each operation already report a failure.
    FailingBackend fails(1);
    TEngineState state;
    TEngineCalls calls(state);
    calls.SetBackend(&fails);
    try {
      run(calls);
      ADD_FAILURE() << "no error";
    } catch (const EZorvanError& e) {
      EXPECT_STREQ(e.what(), "Write error\rdisk full");
    }
    // 1000 is far above the few calls each operation makes, so no failure is reported. The same
    // call layer must then work normally after its earlier error.
    FailingBackend succeeds(1000);
    calls.SetBackend(&succeeds);
    EXPECT_NO_THROW(run(calls));
  }
}

}  // namespace
}  // namespace tableaccess::testing
