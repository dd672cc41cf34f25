// The engine beside other xBase programs on one table: the lock peer (a
// separate process taking classic fcntl byte locks and flock() at the offsets
// each table family uses) holds record, file, append and open-mode locks
// against the engine and asks whether the engine's locks stop it, for every
// table kind; and two engine processes change records under their locks
// without losing an update.
#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../common/capi_fixture.h"
#include "trv60.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One run of the lock peer.  `hold`: it keeps its lock until Release().
class Peer {
 public:
  Peer(const std::string& action, const std::string& table, const std::string& scheme, const std::string& what,
       TQ_LONG recno = 0) {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
    std::vector<std::string> args = {TRV_LOCK_PEER, action, table, scheme, what};
    if (recno > 0) args.push_back(std::to_string(recno));
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    char c;
    while (::read(out_, &c, 1) == 1 && c != '\n') answer_ += c;
  }
  ~Peer() { Release(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // "held", "refused" (hold); "granted", "refused" (try).
  const std::string& answer() const { return answer_; }
  int Release() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    in_ = out_ = -1;
    if (pid_ <= 0) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string answer_;
};

std::string Try(const std::string& table, const std::string& scheme, const std::string& what, TQ_LONG recno = 0) {
  Peer p("try", table, scheme, what, recno);
  return p.answer();
}

struct Kind {
  const char* name;
  TQ_SHORT driver;
  bool structural_index;  // a production CDX: header byte 28 marks it
  const char* scheme;     // the peer's scheme for this table kind
  TQ_LONG style;          // tq_SysProp(1014) for it
};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

const Kind kKinds[] = {
    {"clipper_ntx", TQ_DRIVER_NTX, false, "clipper", 1},
    {"foxpro_structural_cdx", TQ_DRIVER_FOX, true, "foxpro", 3},
    {"foxpro_without_cdx", TQ_DRIVER_FOX, false, "foxpro-offset", 2},
    {"quenta", TQ_DRIVER_QTX, false, "quenta", 4},
};

class SharedLocksTest : public trv::testing::CapiFixture, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    CapiFixture::SetUp();
    path_ = (dir_ / "shared.dbf").string();
    ASSERT_GT(tq_CreateNew(path_.c_str(), "", GetParam().driver, 2), 0);
    tq_CreateField("NAME", "C", 12, 0);
    tq_CreateField("COUNTER", "N", 8, 0);
    ASSERT_EQ(tq_CreateExec(), TQ_TRUE);
    for (int i = 0; i < 5; ++i) tq_AppendBlank();
    if (GetParam().structural_index) {
      ASSERT_GT(tq_IndexTag(nullptr, "NAME", "NAME", 0, TQ_FALSE, nullptr), 0);
    }
    tq_Close();
    errors_.numbers.clear();
  }
  TQ_AREA OpenShared() { return tq_UseEx(path_.c_str(), "", TQ_OPEN_SHARED, GetParam().driver, TQ_COMMIT_NORMAL); }
  const char* scheme() const { return GetParam().scheme; }

  std::string path_;
};

TEST_P(SharedLocksTest, TheEngineUsesTheSchemeOfTheTableKind) {
  ASSERT_GT(OpenShared(), 0);
  EXPECT_EQ(tq_SysProp(1012, 0), 0);  // by table kind
  EXPECT_EQ(tq_SysProp(1014, 0), GetParam().style);
}

TEST_P(SharedLocksTest, RecordLocksStopEachOther) {
  ASSERT_GT(OpenShared(), 0);
  {
    Peer theirs("hold", path_, scheme(), "record", 2);
    ASSERT_EQ(theirs.answer(), "held");
    EXPECT_FALSE(tq_Rlock(2));
    EXPECT_TRUE(tq_Rlock(3));
    EXPECT_FALSE(tq_Flock());
    // A change of their record needs its lock: refused.
    tq_Go(2);
    errors_.numbers.clear();
    tq_Replace("NAME", TQ_REPLACE_STRING, "mine");
    EXPECT_EQ(errors_.numbers, std::vector<int>{300});
  }
  tq_Unlock(0);
  ASSERT_TRUE(tq_Rlock(2));
  EXPECT_EQ(Try(path_, scheme(), "record", 2), "refused");
  EXPECT_EQ(Try(path_, scheme(), "record", 3), "granted");
  EXPECT_EQ(Try(path_, scheme(), "file"), "refused");
  tq_Unlock(0);
  EXPECT_EQ(Try(path_, scheme(), "record", 2), "granted");
  EXPECT_EQ(Try(path_, scheme(), "file"), "granted");
}

TEST_P(SharedLocksTest, FileLocksStopRecordLocksAndAppends) {
  ASSERT_GT(OpenShared(), 0);
  {
    Peer theirs("hold", path_, scheme(), "file");
    ASSERT_EQ(theirs.answer(), "held");
    EXPECT_FALSE(tq_Rlock(1));
    EXPECT_FALSE(tq_Flock());
    // An append is refused at once, and appends nothing.
    errors_.numbers.clear();
    auto start = Clock::now();
    tq_AppendBlank();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(errors_.numbers, std::vector<int>{300});
    EXPECT_EQ(tq_RecCount(), 5);
  }
  ASSERT_TRUE(tq_Flock());
  EXPECT_EQ(Try(path_, scheme(), "record", 1), "refused");
  EXPECT_EQ(Try(path_, scheme(), "file"), "refused");
  EXPECT_EQ(Try(path_, scheme(), "append"), "refused");  // their APPEND cannot lock its new record
  // Their APPEND waits for the append lock as long as another holds it: our
  // file lock leaves it free, so that their append fails at once on the new
  // record's lock instead of waiting for our file lock to end.  (The Quenta
  // scheme is the engine's own, its file lock covers the append lock.)
  if (GetParam().style != TQ_LOCK_QUENTA) EXPECT_EQ(Try(path_, scheme(), "header"), "granted");
  // The engine appends under its own file lock.
  errors_.numbers.clear();
  tq_AppendBlank();
  EXPECT_TRUE(errors_.numbers.empty());
  EXPECT_EQ(tq_RecCount(), 6);
  tq_Unlock(0);
  EXPECT_EQ(Try(path_, scheme(), "append"), "granted");
  // The refused append left no unfinished change behind in the index: its
  // order reads on without calling itself stale.
  if (GetParam().structural_index) {
    tq_SetOrder(1);
    tq_GoTop();
    tq_Skip(1);
    tq_Replace("NAME", TQ_REPLACE_STRING, "after");
    tq_Commit();
    EXPECT_TRUE(tq_Seek("after"));
  }
  EXPECT_TRUE(errors_.numbers.empty());
}

TEST_P(SharedLocksTest, AnAppendLocksTheNewRecord) {
  ASSERT_GT(OpenShared(), 0);
  tq_AppendBlank();
  ASSERT_EQ(tq_RecNo(), 6);
  EXPECT_TRUE(tq_Locked(6));
  tq_Replace("NAME", TQ_REPLACE_STRING, "new");
  tq_Commit();
  EXPECT_TRUE(tq_Locked(6));
  EXPECT_EQ(Try(path_, scheme(), "record", 6), "refused");
  EXPECT_EQ(Try(path_, scheme(), "append"), "granted");  // the next record is free
  tq_Unlock(6);
  EXPECT_FALSE(tq_Locked(6));
  EXPECT_EQ(Try(path_, scheme(), "record", 6), "granted");
  // Several blank records in one call: only the last stays locked.
  tq_AppendBlankEx(3);
  EXPECT_EQ(tq_RecCount(), 9);
  EXPECT_EQ(tq_LockCount(), 1);
  EXPECT_TRUE(tq_Locked(9));
  EXPECT_EQ(Try(path_, scheme(), "record", 7), "granted");
}

// Their append ends a moment later; ours waits for it rather than failing,
// also when they hold a record lock meanwhile (record 1's byte lies next to
// the append byte in most schemes, and the kernel shows the two as one range).
TEST_P(SharedLocksTest, TheirAppendUnderWayMakesOursWaitForIt) {
  ASSERT_GT(OpenShared(), 0);
  tq_SetLockTimeout(0);
  for (TQ_LONG their_record : {0, 1}) {
    SCOPED_TRACE(their_record);
    auto theirs = std::make_unique<Peer>("hold", path_, scheme(), "append", their_record);
    ASSERT_EQ(theirs->answer(), "held");
    auto start = Clock::now();
    std::thread let_go([&] {
      ::usleep(300 * 1000);
      theirs->Release();
    });
    errors_.numbers.clear();
    const TQ_LONG before = tq_RecCount();
    tq_AppendBlank();
    let_go.join();
    EXPECT_TRUE(errors_.numbers.empty());
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_EQ(tq_RecCount(), before + 1);
    tq_Unlock(0);
  }
}

// Other programs append in a shared open without an end mark: the record ends
// the file, and their record count is the file's size.  Such an append, as the
// bytes it leaves: the end mark dropped, the record written, the header's
// count stepped.
void AppendTheirWay(const std::string& path, const std::string& name) {
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  unsigned char h[12];
  ASSERT_EQ(std::fread(h, 1, sizeof h, f), sizeof h);
  const uint32_t count = uint32_t(h[4] | h[5] << 8 | h[6] << 16 | uint32_t(h[7]) << 24);
  const long header_size = h[8] | h[9] << 8, record_size = h[10] | h[11] << 8;
  const long end = header_size + long(count) * record_size;
  ASSERT_EQ(::ftruncate(::fileno(f), end), 0);
  std::string record(size_t(record_size), ' ');
  record.replace(1, name.size(), name);
  ASSERT_EQ(std::fseek(f, end, SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(record.data(), 1, record.size(), f), record.size());
  const uint32_t next = count + 1;
  const unsigned char c[4] = {uint8_t(next), uint8_t(next >> 8), uint8_t(next >> 16), uint8_t(next >> 24)};
  ASSERT_EQ(std::fseek(f, 4, SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(c, 1, 4, f), 4u);
  ASSERT_EQ(std::fclose(f), 0);
}

// Our change of a record, written after their appends, must leave those
// appends as they are: the header's count and the end mark follow the file as
// it is at the time of the write, not the count our open saw before.
TEST_P(SharedLocksTest, TheirAppendsWithoutAnEndMarkSurviveOurChanges) {
  AppendTheirWay(path_, "THEIRS6");  // our open then finds no end mark
  ASSERT_GT(OpenShared(), 0);
  ASSERT_EQ(tq_RecCount(), 6);
  for (int round = 7; round <= 9; ++round) {
    SCOPED_TRACE(round);
    tq_Go(1);
    ASSERT_TRUE(tq_Rlock(1));
    tq_Replace("NAME", TQ_REPLACE_STRING, ("OURS" + std::to_string(round)).c_str());
    // They append while we hold the record: after our lock read the count.
    AppendTheirWay(path_, "THEIRS" + std::to_string(round));
    tq_Commit();
    tq_Unlock(1);
    EXPECT_TRUE(errors_.numbers.empty());
    // The file as another program reads it: the header counts their record,
    // whose first byte (the deletion flag) is intact.
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char h[12];
    ASSERT_EQ(std::fread(h, 1, sizeof h, f), sizeof h);
    const long header_size = h[8] | h[9] << 8, record_size = h[10] | h[11] << 8;
    EXPECT_EQ(h[4] | h[5] << 8, round) << "the header's record count";
    std::string theirs(size_t(record_size), '\0');
    ASSERT_EQ(std::fseek(f, header_size + long(round - 1) * record_size, SEEK_SET), 0);
    ASSERT_EQ(std::fread(theirs.data(), 1, theirs.size(), f), theirs.size());
    std::fclose(f);
    EXPECT_EQ(theirs[0], ' ') << "their record's deletion flag";
    EXPECT_EQ(theirs.substr(1, 7), "THEIRS" + std::to_string(round));
    EXPECT_EQ(tq_RecCount(), round);
  }
  tq_Close();
  ASSERT_GT(OpenShared(), 0);
  EXPECT_EQ(tq_RecCount(), 9);
  for (TQ_LONG r = 6; r <= 9; ++r) {
    tq_Go(r);
    EXPECT_EQ(std::string(tq_GetTrimString("NAME")), "THEIRS" + std::to_string(r));
  }
  tq_Go(1);
  EXPECT_EQ(std::string(tq_GetTrimString("NAME")), "OURS9");
}

TEST_P(SharedLocksTest, ExclusiveOpensAreSeenBothWays) {
  {
    Peer theirs("hold", path_, scheme(), "exclusive");
    ASSERT_EQ(theirs.answer(), "held");
    errors_.numbers.clear();
    EXPECT_LE(OpenShared(), 0);
    EXPECT_LE(tq_UseEx(path_.c_str(), "", TQ_OPEN_READONLY, GetParam().driver, 1), 0);
    EXPECT_LE(tq_UseEx(path_.c_str(), "", TQ_OPEN_EXCLUSIVE, GetParam().driver, 1), 0);
    EXPECT_EQ(errors_.numbers, (std::vector<int>{300, 300, 300}));
  }
  {
    Peer theirs("hold", path_, scheme(), "shared");
    ASSERT_EQ(theirs.answer(), "held");
    errors_.numbers.clear();
    EXPECT_LE(tq_UseEx(path_.c_str(), "", TQ_OPEN_EXCLUSIVE, GetParam().driver, 1), 0);
    EXPECT_EQ(errors_.numbers, std::vector<int>{300});
    EXPECT_GT(OpenShared(), 0);
    tq_Close();
  }
  ASSERT_GT(tq_UseEx(path_.c_str(), "", TQ_OPEN_EXCLUSIVE, GetParam().driver, 1), 0);
  EXPECT_EQ(Try(path_, scheme(), "exclusive"), "refused");
  EXPECT_EQ(Try(path_, scheme(), "shared"), "refused");
  tq_Close();
  ASSERT_GT(OpenShared(), 0);
  EXPECT_EQ(Try(path_, scheme(), "exclusive"), "refused");
  EXPECT_EQ(Try(path_, scheme(), "shared"), "granted");
  tq_Close();
  EXPECT_EQ(Try(path_, scheme(), "exclusive"), "granted");
}

INSTANTIATE_TEST_SUITE_P(Kinds, SharedLocksTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

class LockSchemeSettingTest : public trv::testing::CapiFixture {};

TEST_F(LockSchemeSettingTest, AnExplicitSchemeHoldsForTheTablesOpenedNext) {
  std::string path = (dir_ / "ntx.dbf").string();
  ASSERT_GT(tq_CreateNew(path.c_str(), "", TQ_DRIVER_NTX, 1), 0);
  tq_CreateField("NAME", "C", 12, 0);
  ASSERT_EQ(tq_CreateExec(), TQ_TRUE);
  for (int i = 0; i < 3; ++i) tq_AppendBlank();
  tq_Close();
  EXPECT_EQ(tq_SysProp(1013, 3), 0);  // returns the old setting
  EXPECT_EQ(tq_SysProp(1012, 0), 3);
  ASSERT_GT(tq_UseEx(path.c_str(), "A", TQ_OPEN_SHARED, TQ_DRIVER_NTX, 1), 0);
  EXPECT_EQ(tq_SysProp(1014, 0), 3);
  {
    Peer theirs("hold", path, "foxpro", "record", 2);
    ASSERT_EQ(theirs.answer(), "held");
    EXPECT_FALSE(tq_Rlock(2));
    EXPECT_EQ(Try(path, "clipper", "record", 2), "granted");  // the Clipper bytes are not ours now
  }
  tq_Close();
  errors_.numbers.clear();
  EXPECT_EQ(tq_SysProp(1013, 5), 0);  // no such scheme
  EXPECT_EQ(errors_.numbers, std::vector<int>{203});
  EXPECT_EQ(tq_SysProp(1012, 0), 3);
  EXPECT_EQ(tq_SysProp(1013, 0), 3);
  ASSERT_GT(tq_UseEx(path.c_str(), "A", TQ_OPEN_SHARED, TQ_DRIVER_NTX, 1), 0);
  EXPECT_EQ(tq_SysProp(1014, 0), 1);
  // Each session keeps its own.
  TQ_SESSION other = tq_SessionNew();
  ASSERT_NE(other, 0);
  ASSERT_TRUE(tq_SessionSelect(other));
  EXPECT_EQ(tq_SysProp(1013, 2), 0);
  ASSERT_TRUE(tq_SessionSelect(0));
  EXPECT_EQ(tq_SysProp(1012, 0), 0);
  EXPECT_TRUE(tq_SessionFree(other));
}

// A FoxPro table that gets its first tag gets the structural-CDX flag, and
// with it the scheme the other programs then take for it; dropping the last
// tag goes back.
TEST_F(LockSchemeSettingTest, AFoxProTableFollowsItsStructuralIndexFlag) {
  std::string path = (dir_ / "fox.dbf").string();
  ASSERT_GT(tq_CreateNew(path.c_str(), "", TQ_DRIVER_FOX, 1), 0);
  tq_CreateField("NAME", "C", 12, 0);
  ASSERT_EQ(tq_CreateExec(), TQ_TRUE);
  for (int i = 0; i < 3; ++i) tq_AppendBlank();
  tq_Close();
  ASSERT_GT(tq_UseEx(path.c_str(), "A", TQ_OPEN_SHARED, TQ_DRIVER_FOX, 1), 0);
  EXPECT_EQ(tq_SysProp(1014, 0), TQ_LOCK_FOX_OFFSET);
  ASSERT_GT(tq_IndexTag(nullptr, "NAME", "NAME", 0, TQ_FALSE, nullptr), 0);
  EXPECT_EQ(tq_SysProp(1014, 0), TQ_LOCK_FOX_NUMBER);
  ASSERT_TRUE(tq_Rlock(2));
  EXPECT_EQ(Try(path, "foxpro", "record", 2), "refused");
  EXPECT_EQ(Try(path, "foxpro-offset", "record", 2), "granted");
  tq_Unlock(0);
  tq_Close();
  ASSERT_GT(tq_UseEx(path.c_str(), "A", TQ_OPEN_SHARED, TQ_DRIVER_FOX, 1), 0);
  EXPECT_EQ(tq_SysProp(1014, 0), TQ_LOCK_FOX_NUMBER);
  ASSERT_TRUE(tq_TagDelete("NAME"));
  EXPECT_EQ(tq_SysProp(1014, 0), TQ_LOCK_FOX_OFFSET);
}

// Two engine processes each lock a record that is not the current one, go to
// it, and increment its counter; a CDX tag on the counter changes with every
// increment.  The lock must make the record come from the file, not from a
// read-ahead filled before the lock was granted: no increment is lost and the
// tag holds every record once, in order.
TEST(StaleRecordTest, LockThenGoIncrementsLoseNothing) {
  fs::path dir = fs::temp_directory_path() / ("trv_stale_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string path = (dir / "count.dbf").string();
  constexpr int kRecords = 5, kRounds = 2000;
  ASSERT_GT(tq_CreateNew(path.c_str(), "", TQ_DRIVER_FOX, 2), 0);
  tq_CreateField("NAME", "C", 12, 0);
  tq_CreateField("COUNTER", "N", 8, 0);
  ASSERT_EQ(tq_CreateExec(), TQ_TRUE);
  for (int i = 0; i < kRecords; ++i) {
    tq_AppendBlank();
    int32_t zero = 0;
    tq_Replace("COUNTER", TQ_REPLACE_LONG, &zero);
  }
  ASSERT_GT(tq_IndexTag(nullptr, "COUNTER", "STR(COUNTER, 8) + NAME", 0, TQ_FALSE, nullptr), 0);
  tq_Close();
  auto work = [&](int offset) {
    if (tq_UseEx(path.c_str(), "W", TQ_OPEN_SHARED, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL) <= 0) return 1;
    tq_SetLockTimeout(10);
    tq_Go(1);
    for (int i = 0; i < kRounds; ++i) {
      TQ_LONG r = (i + offset) % kRecords + 1;
      (void)tq_GetLong("COUNTER");  // the current record is read (with the records after it)
      if (!tq_Rlock(r)) return 2;
      tq_Go(r);
      int32_t v = tq_GetLong("COUNTER") + 1;
      tq_Replace("COUNTER", TQ_REPLACE_LONG, &v);
      tq_Commit();
      tq_Unlock(r);
    }
    tq_Close();
    return 0;
  };
  pid_t child = ::fork();
  if (child == 0) ::_exit(work(2));
  EXPECT_EQ(work(0), 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_GT(tq_UseEx(path.c_str(), "C", TQ_OPEN_SHARED, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL), 0);
  long total = 0;
  for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) total += tq_GetLong("COUNTER");
  EXPECT_EQ(total, 2L * kRounds);
  tq_SetOrder(1);
  std::vector<TQ_LONG> seen;
  double last = -1;
  for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) {
    seen.push_back(tq_RecNo());
    EXPECT_GE(tq_GetDouble("COUNTER"), last);
    last = tq_GetDouble("COUNTER");
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<TQ_LONG>{1, 2, 3, 4, 5}));
  tq_FinalizeSession();
  fs::remove_all(dir);
}

}  // namespace
