// Engine sessions: each keeps its own work areas, settings, error record and
// callbacks; sessions on different threads run side by side; locks and
// exclusive opens exclude each other between sessions as between processes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../common/capi_fixture.h"
#include "trv60.h"

namespace {

class SessionTest : public trv::testing::CapiFixture {
 protected:
  // Builds people.dbf in the default session with three records that share one birth date and has
  // record 2 ("ABC") deleted. It then closes every table, so that each test opens the file afresh
  // in sessions of its own. The error level set here is the 1 that tq_ErrorLevel later returns as
  // the previous level.
  void SetUp() override {
    CapiFixture::SetUp();
    tq_ErrorLevel(1);
    // NAME C10, BORN D: "AB" 1977-11-07, "ABC" (deleted), "ABD".
    ASSERT_GT(tq_CreateNew(Path("people.dbf").c_str(), "", TQ_DRIVER_FOX, 2), 0);
    tq_CreateField("NAME", "C", 10, 0);
    tq_CreateField("BORN", "D", 8, 0);
    ASSERT_EQ(tq_CreateExec(), TQ_TRUE);
    const char* names[] = {"AB", "ABC", "ABD"};
    for (const char* name : names) {
      tq_AppendBlank();
      tq_Replace("NAME", TQ_REPLACE_STRING, name);
      tq_Replace("BORN", TQ_REPLACE_DATETEXT, "19771107");
    }
    tq_Go(2);
    tq_Delete();
    tq_CloseAll();
    ASSERT_TRUE(errors_.numbers.empty()) << errors_.message;
  }
  // The thread goes back to the default session before it frees the sessions it made. A handle a
  // test has already freed, such as session a in the lock test, only gets TQ_FALSE here.
  void TearDown() override {
    tq_SessionSelect(0);
    for (TQ_SESSION s : sessions_) tq_SessionFree(s);
    CapiFixture::TearDown();
  }
  // Records each handle for TearDown. A valid handle is positive, because 0 names the default
  // session.
  TQ_SESSION NewSession() {
    TQ_SESSION s = tq_SessionNew();
    EXPECT_GT(s, 0);
    sessions_.push_back(s);
    return s;
  }
  // Returns the work area number, or 0 when the open fails. In a session with nothing open, the
  // first open gets area 1, which the tests rely on.
  TQ_AREA OpenPeople(TQ_SHORT mode = TQ_OPEN_SHARED) {
    return tq_UseEx(Path("people.dbf").c_str(), "", mode, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL);
  }

  std::vector<TQ_SESSION> sessions_;
};

// What one session sees of the table under its settings.
struct Observed {
  TQ_LONG count = -1;         // visible records (SET DELETED)
  TQ_BOOL abc_equals_ab = 0;  // NAME = "AB" on "ABC" (SET EXACT)
  std::string born;           // date text (SET DATE, SET CENTURY)
  TQ_LONG query = -1;         // records where NAME = "AB" (SET EXACT)
  // The defaulted comparison lets a thread check a whole observation in one test and lets
  // EXPECT_EQ print both sides.
  bool operator==(const Observed&) const = default;
};

// Counts the visible records, then reads record 2 ("ABC"), which is deleted. With SET EXACT off,
// "ABC" = "AB" holds and the query matches all 3 records. With it on, only "AB" matches, so the
// query finds 1. Clearing the query afterwards keeps the next round's tq_Count from being
// restricted to the query.
Observed Observe() {
  Observed o;
  o.count = tq_Count();
  tq_Go(2);
  o.abc_equals_ab = tq_EvalLogical("NAME = \"AB\"");
  o.born = tq_GetDateString("BORN");
  o.query = tq_Query("NAME = \"AB\"");
  tq_Query(nullptr);
  return o;
}

TEST_F(SessionTest, SessionsOnTwoThreadsKeepTheirOwnSettings) {
  struct Case {
    bool deleted, exact;
    TQ_SHORT date_format;
    bool century;
    Observed expected;
  };
  // First case: SET DELETED hides "ABC", so the count is 2. The German format with century gives
  // 07.11.1977. Second case: every record shows and the date reads 11/07/77.
  const Case cases[] = {
      {true, true, 4, true, {2, TQ_FALSE, "07.11.1977", 1}},
      {false, false, 0, false, {3, TQ_TRUE, "11/07/77", 3}},
  };
  std::vector<TQ_SESSION> handles;
  for (size_t i = 0; i < std::size(cases); ++i) handles.push_back(NewSession());

  // A barrier that makes both threads set their settings and open their table before either starts
  // observing, so the observation rounds of the two sessions overlap in time.
  std::atomic<int> ready{0};
  std::vector<std::vector<std::string>> failures(std::size(cases));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(cases); ++i) {
    threads.emplace_back([&, i] {
      const Case& c = cases[i];
      auto fail = [&](const std::string& what) { failures[i].push_back(what); };
      if (tq_SessionSelect(handles[i]) != TQ_TRUE) return fail("select");
      tq_SetDeleted(c.deleted ? TQ_TRUE : TQ_FALSE);
      tq_SetExact(c.exact ? TQ_TRUE : TQ_FALSE);
      tq_SetDateFormat(c.date_format);
      tq_SetCentury(c.century ? TQ_TRUE : TQ_FALSE);
      if (OpenPeople() != 1) return fail("open");  // work area numbers are the session's own
      ++ready;
      while (ready.load() < int(std::size(cases))) std::this_thread::yield();
      // Stops at the first mismatch, so failures[i][0] is the earliest wrong observation.
      for (int round = 0; round < 300 && failures[i].empty(); ++round) {
        Observed o = Observe();
        if (!(o == c.expected))
          fail("round " + std::to_string(round) + ": count " + std::to_string(o.count) + " eval " +
               std::to_string(o.abc_equals_ab) + " date " + o.born + " query " + std::to_string(o.query));
      }
      // Leaves the session with no table open and puts the thread back on the default session
      // before the thread ends.
      tq_CloseAll();
      tq_SessionSelect(0);
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_TRUE(failures[i].empty()) << i << ": " << failures[i][0];

  // The default session kept its own settings and has no table open.
  EXPECT_EQ(tq_SessionCurrent(), 0);
  EXPECT_EQ(tq_GetDateFormat(), 0);
  EXPECT_EQ(tq_SysProp(1006, 0), 0);  // SET DELETED
  // The default session still opens into area 1, because SetUp closed everything, and it shows the
  // default settings untouched by either thread.
  ASSERT_EQ(OpenPeople(), 1);
  EXPECT_EQ(Observe(), (Observed{3, TQ_TRUE, "11/07/77", 3}));
}

TEST_F(SessionTest, ErrorsAndCallbacksBelongToTheirSession) {
  trv::testing::CapturedErrors other;
  TQ_SESSION s = NewSession();
  ASSERT_EQ(tq_SessionSelect(s), TQ_TRUE);
  EXPECT_EQ(tq_SessionCurrent(), s);
  // The callback is set only in session s; the fixture's capture stays attached to the default
  // session.
  tq_SetErrorFunc(trv::testing::CaptureError, &other);
  tq_GoTop();  // no table in this session's work area
  ASSERT_EQ(other.numbers, std::vector<int>{200});
  EXPECT_TRUE(errors_.numbers.empty());

  ASSERT_EQ(tq_SessionSelect(0), TQ_TRUE);
  tq_GoTop();
  EXPECT_EQ(errors_.numbers, std::vector<int>{200});
  EXPECT_EQ(other.numbers.size(), 1u);
  // An error level set in one session leaves the other's alone.
  EXPECT_EQ(tq_ErrorLevel(0), 1);
  ASSERT_EQ(tq_SessionSelect(s), TQ_TRUE);
  EXPECT_EQ(tq_ErrorLevel(1), 1);
  tq_SessionSelect(0);
  tq_ErrorLevel(1);
}

TEST_F(SessionTest, LocksAndExclusiveOpensExcludeOtherSessions) {
  TQ_SESSION a = NewSession();
  TQ_SESSION b = NewSession();
  trv::testing::CapturedErrors b_errors;

  ASSERT_EQ(tq_SessionSelect(a), TQ_TRUE);
  ASSERT_EQ(OpenPeople(), 1);
  // Session a holds record 1, so b can lock only other records.
  ASSERT_EQ(tq_Rlock(1), TQ_TRUE);

  ASSERT_EQ(tq_SessionSelect(b), TQ_TRUE);
  tq_SetErrorFunc(trv::testing::CaptureError, &b_errors);
  ASSERT_EQ(OpenPeople(), 1);
  EXPECT_EQ(tq_Rlock(1), TQ_FALSE);  // held by session a
  EXPECT_EQ(tq_Flock(), TQ_FALSE);
  EXPECT_EQ(tq_Rlock(2), TQ_TRUE);

  ASSERT_EQ(tq_SessionSelect(a), TQ_TRUE);
  EXPECT_EQ(tq_Flock(), TQ_FALSE) << "session b holds record 2";
  tq_SessionSelect(b);
  // Releases b's lock on record 2; the file lock that a asks for next then succeeds.
  tq_Unlock(0);
  tq_SessionSelect(a);
  EXPECT_EQ(tq_Flock(), TQ_TRUE);
  tq_Close();

  ASSERT_EQ(tq_SessionSelect(b), TQ_TRUE);
  EXPECT_EQ(tq_Rlock(1), TQ_TRUE) << "session a's locks went with its close";
  tq_Close();
  tq_SessionSelect(a);
  // While a holds the file exclusively, b's shared open returns 0 and reports 300 through b's own
  // callback.
  ASSERT_EQ(OpenPeople(TQ_OPEN_EXCLUSIVE), 1);
  tq_SessionSelect(b);
  b_errors.numbers.clear();
  EXPECT_EQ(OpenPeople(), 0);
  EXPECT_EQ(b_errors.numbers, std::vector<int>{300});

  // Freeing a session closes its tables.
  tq_SessionSelect(0);
  // Freed from the default session, which closes a's exclusive open, so b can now open the file
  // exclusively.
  ASSERT_EQ(tq_SessionFree(a), TQ_TRUE);
  ASSERT_EQ(tq_SessionSelect(b), TQ_TRUE);
  EXPECT_EQ(OpenPeople(TQ_OPEN_EXCLUSIVE), 1);
  tq_SessionSelect(0);
}

TEST_F(SessionTest, ASessionServesOneThreadAtATime) {
  TQ_SESSION s = NewSession();
  ASSERT_EQ(tq_SessionSelect(s), TQ_TRUE);
  // Runs the body on a new thread and joins it, so its expectations take place in order with the
  // main thread's.
  auto on_other_thread = [](auto body) {
    std::thread t(body);
    t.join();
  };
  on_other_thread([&] {
    EXPECT_EQ(tq_SessionCurrent(), 0) << "a new thread starts on the default session";
    // s is still current on the main thread, so another thread can neither take it nor free it.
    EXPECT_EQ(tq_SessionSelect(s), TQ_FALSE);
    EXPECT_EQ(tq_SessionFree(s), TQ_FALSE);
    EXPECT_EQ(tq_SessionCurrent(), 0);
  });
  ASSERT_EQ(tq_SessionSelect(0), TQ_TRUE);
  // Once given up it can move; a thread that ends gives up its session.
  on_other_thread([&] { EXPECT_EQ(tq_SessionSelect(s), TQ_TRUE); });
  ASSERT_EQ(tq_SessionSelect(s), TQ_TRUE);
  EXPECT_EQ(tq_SessionCurrent(), s);
  tq_SessionSelect(0);
}

// Every call finds its thread's session as the last select or free on that
// thread left it, while another thread selects and frees its own.
TEST_F(SessionTest, CallsFollowEachThreadsSelectAndFree) {
  TQ_SESSION handles[2] = {tq_SessionNew(), tq_SessionNew()};  // freed by the threads
  ASSERT_GT(handles[0], 0);
  ASSERT_GT(handles[1], 0);
  const char* aliases[2] = {"P_ONE", "P_TWO"};
  std::atomic<int> ready{0};
  std::string failures[2];
  auto run = [&](int me) {
    const TQ_SESSION mine = handles[me];
    const char* own = aliases[me];
    const char* other = aliases[1 - me];
    auto fail = [&](const std::string& what) { failures[me] = what; };
    if (tq_SessionSelect(mine) != TQ_TRUE) return fail("select");
    if (tq_UseEx(Path("people.dbf").c_str(), own, TQ_OPEN_SHARED, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL) <= 0)
      return fail("open");
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();
    // Alternates between the thread's own session and the default one. The thread's alias must
    // show only while its own session is current, and never the other thread's alias. The count of
    // 3 includes the deleted record.
    for (int round = 0; round < 2000; ++round) {
      if (tq_SessionSelect(mine) != TQ_TRUE) return fail("select again");
      if (tq_SessionCurrent() != mine || tq_WorkArea(own) == 0 || tq_WorkArea(other) != 0 || tq_RecCount() != 3)
        return fail("its own session not current after select");
      if (tq_SessionSelect(0) != TQ_TRUE) return fail("select the default");
      if (tq_SessionCurrent() != 0 || tq_WorkArea(own) != 0) return fail("its session still current on the default");
    }
    if (tq_SessionSelect(mine) != TQ_TRUE) return fail("select before free");
    if (tq_SessionFree(mine) != TQ_TRUE) return fail("free");
    if (tq_SessionCurrent() != 0 || tq_WorkArea(own) != 0) return fail("the freed session still current");
    // A freed handle is refused even by the thread that held it.
    if (tq_SessionSelect(mine) != TQ_FALSE) return fail("a freed session selected");
  };
  std::thread one(run, 0), two(run, 1);
  one.join();
  two.join();
  EXPECT_EQ(failures[0], "");
  EXPECT_EQ(failures[1], "");
  EXPECT_EQ(tq_SessionCurrent(), 0);
  EXPECT_EQ(tq_WorkArea("P_ONE"), 0);
}

TEST_F(SessionTest, HandlesAreCheckedAndNeverReused) {
  errors_.numbers.clear();
  // 0 is the default session and cannot be freed, and -3 is no handle; each call reports 203.
  EXPECT_EQ(tq_SessionFree(0), TQ_FALSE);
  EXPECT_EQ(tq_SessionSelect(-3), TQ_FALSE);
  EXPECT_EQ(errors_.numbers, (std::vector<int>{203, 203}));

  TQ_SESSION s = tq_SessionNew();
  ASSERT_GT(s, 0);
  ASSERT_EQ(tq_SessionSelect(s), TQ_TRUE);
  ASSERT_EQ(OpenPeople(), 1);
  // Freeing the calling thread's own session puts it back on the default one.
  EXPECT_EQ(tq_SessionFree(s), TQ_TRUE);
  EXPECT_EQ(tq_SessionCurrent(), 0);
  EXPECT_EQ(tq_SessionSelect(s), TQ_FALSE);
  EXPECT_EQ(tq_SessionFree(s), TQ_FALSE);
  TQ_SESSION next = NewSession();
  EXPECT_NE(next, s);
}

// Two sessions on two threads share one table and its index as two processes
// would: record locks serialise their updates of one record, and the index
// (locked per update, as between processes) takes both threads' appends.
TEST_F(SessionTest, TwoThreadsShareATableAndItsIndexWithoutLostUpdates) {
  ASSERT_GT(tq_CreateNew(Path("shared.dbf").c_str(), "", TQ_DRIVER_FOX, 2), 0);
  tq_CreateField("NAME", "C", 10, 0);
  tq_CreateField("COUNTER", "N", 10, 0);
  ASSERT_EQ(tq_CreateExec(), TQ_TRUE);
  tq_AppendBlank();
  tq_Replace("NAME", TQ_REPLACE_STRING, "first");
  // The tag's key is UPPER(NAME), so names such as "a7" are found later with the key "A7".
  ASSERT_GT(tq_IndexTag("", "NAME", "UPPER(NAME)", 0, TQ_FALSE, nullptr), 0);
  tq_CloseAll();
  ASSERT_TRUE(errors_.numbers.empty()) << errors_.message;

  constexpr int kRounds = 100;
  std::vector<TQ_SESSION> handles = {NewSession(), NewSession()};
  std::vector<std::string> failures(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      std::string& failure = failures[size_t(t)];
      if (tq_SessionSelect(handles[size_t(t)]) != TQ_TRUE) return void(failure = "select");
      if (tq_UseEx(Path("shared.dbf").c_str(), "", TQ_OPEN_SHARED, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL) <= 0)
        return void(failure = "open");
      // Gives Rlock a timeout for waiting on the other thread's lock on record 1.
      tq_SetLockTimeout(10);
      for (int i = 0; i < kRounds && failure.empty(); ++i) {
        // Read, increment and write happen under the record lock, and the commit comes before the
        // unlock. That way the other thread, once it gets the lock, reads the value just written.
        // Without this order, increments would be lost and COUNTER would end below 2 * kRounds.
        tq_Go(1);
        if (!tq_Rlock(1)) failure = "lock";
        int32_t v = tq_GetLong("COUNTER") + 1;
        tq_Replace("COUNTER", TQ_REPLACE_LONG, &v);
        tq_Commit();
        tq_Unlock(1);
        tq_AppendBlank();
        std::string name = std::string(t == 0 ? "a" : "b") + std::to_string(i);
        tq_Replace("NAME", TQ_REPLACE_STRING, name.c_str());
        tq_Commit();
        // tq_LastError reflects only the last call, the commit here.
        if (tq_LastError() != nullptr) failure = tq_LastError()->message;
      }
      tq_CloseAll();
      tq_SessionSelect(0);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, (std::vector<std::string>{"", ""}));

  ASSERT_GT(tq_UseEx(Path("shared.dbf").c_str(), "", TQ_OPEN_SHARED, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL), 0);
  // One starting record plus 100 appends from each thread gives 201.
  EXPECT_EQ(tq_RecCount(), 1 + 2 * kRounds);
  tq_Go(1);
  EXPECT_EQ(tq_GetLong("COUNTER"), 2 * kRounds);
  tq_SetOrder(1);
  ASSERT_EQ(tq_IndexOrd(), 1);
  int in_order = 0;
  // Walking in index order must reach all 201 records; any append missing from the tag would
  // shorten the walk.
  for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) ++in_order;
  EXPECT_EQ(in_order, 1 + 2 * kRounds);
  for (int i = 0; i < kRounds; ++i) {
    for (const char* prefix : {"A", "B"}) {
      std::string key = prefix + std::to_string(i);
      EXPECT_EQ(tq_Seek(key.c_str()), TQ_TRUE) << key;
    }
  }
  EXPECT_TRUE(errors_.numbers.empty()) << errors_.message << " " << errors_.detail;
}

}  // namespace
