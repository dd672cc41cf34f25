// How Table serves reads: exclusive opens keep what they read (nobody else
// writes), shared opens see other opens' changes within 50 ms and at once
// after a lock, whatever the access pattern (steps to a neighbour or jumps).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "storage/table.h"

namespace trv::storage {
namespace {

namespace fs = std::filesystem;

class TableCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("trv_cache_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    path_ = dir_ / "T.DBF";
    DbfHeader h;
    FieldDef f;
    f.name = "N";
    f.type = 'C';
    f.width = 8;
    h.fields = {f};
    Table::Create(path_, kDriverFox, h, 64);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<Table> Open(OpenMode mode) {
    OpenOptions o;
    o.mode = mode;
    return Table::Open(path_, o);
  }
  static std::string Rec(uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, " %08u", value);
    return std::string(buf, 9);
  }
  static std::string Read(Table& t, uint32_t recno) {
    std::string out(t.record_size(), '\0');
    t.ReadRecord(recno, out.data());
    return out;
  }
  void Fill(uint32_t n) {
    auto t = Open(OpenMode::kExclusive);
    for (uint32_t r = 1; r <= n; ++r) t->AppendRecord(Rec(r).data());
    t->Close();
  }

  fs::path dir_, path_;
};

// Many blocks of records, read in every pattern, changed, appended to and zapped.
TEST_F(TableCacheTest, ExclusiveReadsFollowWritesAppendsAndZap) {
  const uint32_t n = 5000;  // several read blocks of 9-byte records
  Fill(n);
  auto t = Open(OpenMode::kExclusive);
  ASSERT_EQ(t->record_count(), n);
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < n; ++i) order.push_back(uint32_t((uint64_t(i) * 7919) % n) + 1);  // a jumping walk
  for (uint32_t r : order) ASSERT_EQ(Read(*t, r), Rec(r)) << r;
  for (uint32_t r = n; r >= 1; --r) ASSERT_EQ(Read(*t, r), Rec(r)) << r;
  t->WriteRecord(4321, Rec(99999999).data());
  EXPECT_EQ(Read(*t, 4321), Rec(99999999));
  // Appends end the last block part-way; once written they read back from the file.
  for (uint32_t r = n + 1; r <= n + 700; ++r) EXPECT_EQ(t->AppendRecord(Rec(r).data()), r);
  EXPECT_EQ(Read(*t, n + 3), Rec(n + 3));
  t->Flush(false);
  for (uint32_t r : {n + 650, n + 5, n - 3, n + 699}) EXPECT_EQ(Read(*t, r), Rec(r)) << r;  // jumps
  for (uint32_t r = n - 10; r <= n + 700; ++r) ASSERT_EQ(Read(*t, r), Rec(r)) << r;
  // Growing well past what was read before.
  for (uint32_t r = n + 701; r <= 3 * n; ++r) ASSERT_EQ(t->AppendRecord(Rec(r).data()), r);
  t->Flush(false);
  for (uint32_t r : {3 * n, 17u, 2 * n + 1, n + 1}) EXPECT_EQ(Read(*t, r), Rec(r)) << r;
  EXPECT_EQ(Read(*t, 4321), Rec(99999999));
  t->Zap();
  EXPECT_EQ(t->record_count(), 0u);
  EXPECT_EQ(t->AppendRecord(Rec(7).data()), 1u);
  t->Flush(false);
  EXPECT_EQ(Read(*t, 1), Rec(7));
  t->Close();
  // What the cache showed is what the file holds.
  auto again = Open(OpenMode::kReadOnly);
  EXPECT_EQ(again->record_count(), 1u);
  EXPECT_EQ(Read(*again, 1), Rec(7));
}

// Changes in record order with gaps (a FOR run) wait in the read-ahead
// window or the copy, whichever holds the record, and every read in between
// (steps, jumps, steps back, a fresh read) sees them; the file holds them all
// after the flush, and nothing else changed.
TEST_F(TableCacheTest, ExclusiveChangesInRecordOrderWaitAndReachTheFile) {
  const uint32_t n = 30000;  // several read-ahead windows and copy blocks
  Fill(n);
  auto t = Open(OpenMode::kExclusive);
  auto changed = [](uint32_t r) { return r % 10 == 3 || r % 997 == 0; };
  auto value = [](uint32_t r) { return 90000000 + r; };
  for (uint32_t r = 1; r <= n; ++r) {
    if (!changed(r)) continue;
    ASSERT_EQ(Read(*t, r), Rec(r)) << r;  // read first, as an UPDATE does
    t->WriteRecord(r, Rec(value(r)).data());
    if (r % 1000 == 3) {
      // Now and then a jump back (into the copy), and back again.
      const uint32_t back = r > 500 ? r - 500 : 1;
      ASSERT_EQ(Read(*t, back), changed(back) ? Rec(value(back)) : Rec(back)) << back;
      ASSERT_EQ(Read(*t, r), Rec(value(r))) << r;
    }
  }
  std::string fresh(t->record_size(), '\0');
  t->ReadRecordFresh(13, fresh.data());
  EXPECT_EQ(fresh, Rec(value(13)));
  for (uint32_t r = n; r > 7; r -= 7) ASSERT_EQ(Read(*t, r), changed(r) ? Rec(value(r)) : Rec(r)) << r;
  t->Close();
  auto again = Open(OpenMode::kReadOnly);
  ASSERT_EQ(again->record_count(), n);
  for (uint32_t r = 1; r <= n; ++r) ASSERT_EQ(Read(*again, r), changed(r) ? Rec(value(r)) : Rec(r)) << r;
}

// A shared open may serve a record up to 50 ms old, never older; a lock re-reads.
TEST_F(TableCacheTest, SharedOpensSeeOtherWritersWithin50Milliseconds) {
  Fill(3000);
  auto reader = Open(OpenMode::kShared);
  auto writer = Open(OpenMode::kShared);
  struct Case {
    const char* pattern;
    std::vector<uint32_t> warm;  // reads before the change
    uint32_t recno;
  };
  const Case cases[] = {{"jump", {17, 2900}, 1500}, {"step forward", {1999}, 2000}, {"step back", {11}, 10},
                        {"same record", {2500}, 2500}};
  uint32_t value = 10000000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    for (uint32_t r : c.warm) ASSERT_EQ(Read(*reader, r).substr(0, 1), " ");
    ASSERT_EQ(Read(*reader, c.recno).substr(0, 1), " ");
    ++value;
    writer->WriteRecord(c.recno, Rec(value).data());
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(Read(*reader, c.recno), Rec(value));
    // A locked record is read from the file at once.
    ++value;
    writer->WriteRecord(c.recno, Rec(value).data());
    ASSERT_TRUE(reader->LockRecord(c.recno, 0));
    std::string fresh(reader->record_size(), '\0');
    reader->ReadRecordFresh(c.recno, fresh.data());
    EXPECT_EQ(fresh, Rec(value));
    EXPECT_EQ(Read(*reader, c.recno), Rec(value));
    reader->UnlockRecord(c.recno);
  }
}

// Records by a list of numbers read as one read each gives them: lists of
// records near each other (one read) and far apart (a read each), in any
// sequence, with repeats; changes waiting in an exclusive open's caches and
// appended records not yet on disk; another open's writes at once in a shared
// open; a number out of range is refused.
TEST_F(TableCacheTest, ListsOfRecordsReadAsSingleReadsDo) {
  const uint32_t n = 30000;  // 9-byte records: 16 KB is some 1,800 of them
  Fill(n);
  auto list_of = [](std::initializer_list<uint32_t> numbers) { return std::vector<uint32_t>(numbers); };
  std::vector<std::pair<const char*, std::vector<uint32_t>>> lists = {
      {"one", list_of({12345})},
      {"neighbours", list_of({100, 101, 102, 103, 104})},
      {"near", list_of({5, 12, 19, 400, 1500, 1530})},
      {"far", list_of({1, 5000, 10000, 29999, 30000})},
      {"unsorted with repeats", list_of({300, 20, 20, 29000, 21, 300, 1})},
  };
  std::vector<uint32_t> mixed;
  for (uint32_t r = 3; r <= n; r += (r % 5 == 0 ? 4000 : 97)) mixed.push_back(r);
  lists.push_back({"mixed gaps", mixed});
  auto check = [&](Table& t, const std::vector<uint32_t>& list, const std::function<std::string(uint32_t)>& want) {
    std::string got(list.size() * t.record_size(), '\0');
    t.ReadRecordList(list.data(), list.size(), got.data());
    for (size_t i = 0; i < list.size(); ++i)
      ASSERT_EQ(got.substr(i * t.record_size(), t.record_size()), want(list[i])) << "record " << list[i];
  };
  {
    auto t = Open(OpenMode::kExclusive);
    for (const auto& [name, list] : lists) {
      SCOPED_TRACE(name);
      check(*t, list, [&](uint32_t r) { return Rec(r); });
    }
    // Changes waiting in the read-ahead window and in the copy, and appends.
    ASSERT_EQ(Read(*t, 101), Rec(101));
    t->WriteRecord(102, Rec(77777777).data());
    ASSERT_EQ(Read(*t, 20000), Rec(20000));
    for (uint32_t r : {5000u, 20001u}) t->WriteRecord(r, Rec(88880000 + r).data());
    for (uint32_t r = n + 1; r <= n + 3; ++r) ASSERT_EQ(t->AppendRecord(Rec(r).data()), r);
    auto changed = [&](uint32_t r) {
      return r == 102 ? Rec(77777777) : r == 5000 || r == 20001 ? Rec(88880000 + r) : Rec(r);
    };
    SCOPED_TRACE("waiting changes");
    check(*t, list_of({101, 102, 103, 5000, 20001, n + 2, n, n + 3, 102}), changed);
    t->Close();
  }
  {
    auto reader = Open(OpenMode::kShared);
    auto writer = Open(OpenMode::kShared);
    check(*reader, mixed, [&](uint32_t r) { return r == 102 ? Rec(77777777) : r == 5000 || r == 20001 ? Rec(88880000 + r) : Rec(r); });
    writer->WriteRecord(mixed[3], Rec(66666666).data());
    SCOPED_TRACE("another open's write");
    check(*reader, list_of({mixed[2], mixed[3], mixed[4]}),
          [&](uint32_t r) { return r == mixed[3] ? Rec(66666666) : r == 5000 || r == 20001 ? Rec(88880000 + r) : Rec(r); });
    std::string out(2 * reader->record_size(), '\0');
    const uint32_t wrong[] = {1, n + 4};
    EXPECT_THROW(reader->ReadRecordList(wrong, 2, out.data()), EngineError);
  }
}


// A run of records read in one piece (index builds, batch reads) shows the
// changes an exclusive open keeps waiting: in the read-ahead window, in the
// copy of its blocks, and appended records not yet on disk.
TEST_F(TableCacheTest, RunsOfRecordsShowWaitingChanges) {
  const uint32_t n = 30000;
  Fill(n);
  auto t = Open(OpenMode::kExclusive);
  ASSERT_EQ(Read(*t, 20000), Rec(20000));
  t->WriteRecord(20001, Rec(88888888).data());
  ASSERT_EQ(t->AppendRecord(Rec(n + 1).data()), n + 1);
  // The first record brings its block into the copy, the step to the second
  // reads 64 KB ahead: the window's last record lies in the next block, which
  // is not in the copy, so a change to it waits in the window.
  const uint32_t ahead = uint32_t(64 * 1024 / t->record_size()) + 1;
  ASSERT_EQ(Read(*t, 1), Rec(1));
  ASSERT_EQ(Read(*t, 2), Rec(2));
  t->WriteRecord(ahead, Rec(77777777).data());
  for (const auto& [first, count] : std::vector<std::pair<uint32_t, uint32_t>>{{1, 200}, {ahead - 2, 5}, {ahead, 1}, {19990, 20}, {n - 1, 2}}) {
    std::string got(size_t(count) * t->record_size(), '\0');
    t->ReadRecords(first, count, got.data());
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t r = first + i;
      const std::string want = r == ahead ? Rec(77777777) : r == 20001 ? Rec(88888888) : Rec(r);
      ASSERT_EQ(got.substr(size_t(i) * t->record_size(), t->record_size()), want) << "record " << r;
    }
  }
  std::string last(2 * t->record_size(), '\0');
  t->ReadRecords(n, 2, last.data());
  EXPECT_EQ(last.substr(t->record_size()), Rec(n + 1));
  t->Close();
}

}  // namespace
}  // namespace trv::storage
