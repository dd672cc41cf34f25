// Bulk index builds take simple keys straight from the record bytes (a field,
// UPPER(), STR() or DTOS() of one).  These tests build every kind of index
// both ways, directly and through the expression evaluator, over a table whose
// fields hold what real files hold (numbers with leading zeros, blanks, signs
// before zero, more digits than a double keeps, impossible dates, lower case
// and bytes above 127, deleted records), and require the same file bytes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/record_source.h"
#include "common/settings.h"
#include "fixture_support.h"
#include "index/direct_key.h"
#include "index/key_collect.h"
#include "trv60.h"

namespace {

namespace fs = std::filesystem;
using trv::FieldBinding;
using trv::index::DirectKey;
using trv::index::KeyFamily;

struct Field {
  const char* name;
  char type;
  int width, decimals;
};

// NAME C(20), AGE N(3), AMOUNT N(10,2), BIG N(18), BORN D, ACTIVE L.
const std::vector<Field> kFields = {{"NAME", 'C', 20, 0},  {"AGE", 'N', 3, 0},  {"AMOUNT", 'N', 10, 2},
                                    {"BIG", 'N', 18, 0},   {"BORN", 'D', 8, 0}, {"ACTIVE", 'L', 1, 0}};

std::string Pad(std::string s, int width) {
  s.resize(size_t(width), ' ');
  return s;
}

// Field texts as other programs leave them in files, canonical or not.
const char* const kNames[] = {"Smith", "smith", "SMITH", "M\xfcller", "m\xfcller", "O'Brien", "", "zeta", "Alpha"};
const char* const kAges[] = {" 12", "  7", "007", "   ", "  0", " -5", "-12", "-0 ", "12 ", "***", " +3", "100"};
const char* const kAmounts[] = {"   1234.50", "     -0.50", "      0.00", "  12.5    ", "     -0.00", "1234567.89",
                                "      0.05", "       .50", "    -12.25", "          ", "   1234.5 ", "     99.99"};
const char* const kBigs[] = {"  1234567890123456", "               -42", "   123456789012345", "                 0",
                             " -9876543210987654", "                 7"};
const char* const kDates[] = {"19991231", "        ", "20230231", "00000101", "abcdefgh", "20000229", "19000101",
                              "2024 101"};

std::string Record(uint32_t i) {
  std::string r = (i % 11 == 3) ? "*" : " ";  // some deleted records
  r += Pad(std::string(kNames[i % std::size(kNames)]) + " " + std::to_string(i % 97), 20);
  r += kAges[i % std::size(kAges)];
  r += kAmounts[(i / 3) % std::size(kAmounts)];
  r += kBigs[i % std::size(kBigs)];
  r += kDates[(i / 2) % std::size(kDates)];
  r += (i % 2) ? "T" : "F";
  return r;
}

// A dBase III table of `count` records written byte by byte.
void WriteTable(const fs::path& path, uint32_t count) {
  int record_size = 1;
  for (const Field& f : kFields) record_size += f.width;
  const int header_size = 32 + 32 * int(kFields.size()) + 1;
  std::string out(32, '\0');
  out[0] = 0x03;
  out[1] = 124;
  out[2] = 12;
  out[3] = 14;
  std::memcpy(&out[4], &count, 4);
  out[8] = char(header_size & 0xFF);
  out[9] = char(header_size >> 8);
  out[10] = char(record_size & 0xFF);
  out[11] = char(record_size >> 8);
  int offset = 1;
  for (const Field& f : kFields) {
    std::string d(32, '\0');
    std::memcpy(&d[0], f.name, std::strlen(f.name));
    d[11] = f.type;
    std::memcpy(&d[12], &offset, 4);
    d[16] = char(f.width);
    d[17] = char(f.decimals);
    out += d;
    offset += f.width;
  }
  out += '\x0D';
  for (uint32_t i = 1; i <= count; ++i) out += Record(i);
  out += '\x1A';
  std::ofstream(path, std::ios::binary) << out;
}

const uint32_t kParallelDefault = trv::index::ParallelKeysFrom();

class BulkKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = trv::index::testing::TempDir("bulk_key_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    tq_ErrorLevel(0);
  }
  void TearDown() override {
    trv::index::SetDirectKeys(true);
    trv::index::SetParallelKeysFrom(kParallelDefault);
    trv::index::SetBuildThreads(0);
    tq_FinalizeSession();
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

struct Build {
  const char* key;
  const char* condition;  // nullptr: none
  TQ_SHORT option;        // 1 unique
  bool descending;
};

// Keys with a direct form, and keys that must go through the evaluator.
const Build kBuilds[] = {
    {"NAME", nullptr, 0, false},         {"UPPER(NAME)", nullptr, 0, false},  {"upper( name )", nullptr, 1, false},
    {"AGE", nullptr, 0, false},          {"AGE", nullptr, 0, true},           {"AGE", nullptr, 1, false},
    {"STR(AGE)", nullptr, 0, false},     {"AMOUNT", nullptr, 0, false},       {"AMOUNT", "AGE > 10", 0, true},
    {"STR(AMOUNT)", nullptr, 1, false},  {"BIG", nullptr, 0, false},          {"STR(BIG)", nullptr, 0, false},
    {"BORN", nullptr, 0, false},         {"BORN", nullptr, 0, true},          {"DTOS(BORN)", nullptr, 0, false},
    {"DTOS(BORN)", "ACTIVE", 1, false},  {"NAME", "DELETED()", 0, false},     {"NAME", "AMOUNT < 100", 0, true},
    {"NAME+DTOS(BORN)", nullptr, 0, false}, {"LEFT(NAME, 5)", nullptr, 0, false}, {"STR(AGE, 5)", nullptr, 0, false},
    {"STR(AGE)+NAME", "ACTIVE", 0, false},
};

struct Format {
  TQ_SHORT driver;
  const char* extension;
  bool tag;  // a tag of a compound file
};
const Format kFormats[] = {{TQ_DRIVER_NTX, ".ntx", false}, {TQ_DRIVER_FOX, ".cdx", true},
                           {TQ_DRIVER_FOX, ".idx", false}, {TQ_DRIVER_QTX, ".qtx", true}};

// The bytes of the index built on `b` with direct keys on or off.
std::string BuildBytes(const fs::path& dbf, const Format& f, const Build& b, bool direct) {
  trv::index::SetDirectKeys(direct);
  fs::path file = fs::path(dbf).replace_filename(std::string("KEYS") + f.extension);
  fs::remove(file);
  EXPECT_GT(tq_UseEx(dbf.c_str(), "", TQ_OPEN_EXCLUSIVE, f.driver, TQ_COMMIT_NORMAL), 0);
  TQ_SHORT order = f.tag ? tq_IndexTag(file.c_str(), "KEYS", b.key, b.option, b.descending ? TQ_TRUE : TQ_FALSE,
                                       b.condition)
                         : tq_Index(file.c_str(), b.key, b.option, b.descending ? TQ_TRUE : TQ_FALSE, b.condition);
  EXPECT_GT(order, 0) << b.key << " " << f.extension;
  tq_Close();
  std::string bytes = trv::index::testing::ReadBytes(file);
  fs::remove(file);
  return bytes;
}

TEST_F(BulkKeyTest, DirectKeysGiveTheEvaluatorsFileBytes) {
  // 40,000 records of 61 bytes: several 1 MB blocks of the build's reads.
  const fs::path dbf = dir_ / "PEOPLE.DBF";
  WriteTable(dbf, 40000);
  for (const Format& f : kFormats) {
    for (const Build& b : kBuilds) {
      SCOPED_TRACE(std::string(f.extension) + " " + b.key + (b.condition ? std::string(" FOR ") + b.condition : "") +
                   (b.option ? " UNIQUE" : "") + (b.descending ? " DESCENDING" : ""));
      std::string general = BuildBytes(dbf, f, b, false);
      ASSERT_FALSE(general.empty());
      // Direct keys read on the build's own thread, then on several threads.
      for (uint32_t parallel_from : {uint32_t(1) << 31, uint32_t(1000)}) {
        trv::index::SetParallelKeysFrom(parallel_from);
        std::string direct = BuildBytes(dbf, f, b, true);
        EXPECT_TRUE(general == direct) << general.size() << " bytes against " << direct.size()
                                       << (parallel_from > 1000 ? "" : " (threads)");
      }
    }
  }
}

// Records the build reads from the append buffer and from changes still
// waiting in memory (exclusive opens) count as well as those on disk.
TEST_F(BulkKeyTest, BuildsSeeAppendedAndChangedRecordsNotYetWritten) {
  const fs::path dbf = dir_ / "PEOPLE.DBF";
  WriteTable(dbf, 3000);
  for (const Format& f : kFormats) {
    for (bool direct : {false, true}) {
      SCOPED_TRACE(std::string(f.extension) + (direct ? " direct" : " evaluator"));
      trv::index::SetDirectKeys(direct);
      ASSERT_GT(tq_UseEx(dbf.c_str(), "", TQ_OPEN_EXCLUSIVE, f.driver, TQ_COMMIT_NORMAL), 0);
      tq_Go(1500);
      tq_Replace("NAME", TQ_REPLACE_STRING, "CHANGED IN MEMORY");
      tq_Go(10);  // leaves record 1500 written to the table's copy, not yet to the file
      tq_AppendBlank();
      std::string appended = Record(7);
      std::memcpy(appended.data() + 1, Pad("APPENDED", 20).data(), 20);
      tq_PutRecord(appended.c_str());
      fs::path file = dbf;
      file.replace_filename(std::string("NEW") + f.extension);
      TQ_SHORT order = f.tag ? tq_IndexTag(file.c_str(), "NEW", "UPPER(NAME)", 0, TQ_FALSE, nullptr)
                             : tq_Index(file.c_str(), "UPPER(NAME)", 0, TQ_FALSE, nullptr);
      ASSERT_GT(order, 0);
      EXPECT_TRUE(tq_Seek("CHANGED IN MEMORY"));
      EXPECT_EQ(tq_RecNo(), 1500);
      EXPECT_TRUE(tq_Seek("APPENDED"));
      EXPECT_EQ(tq_RecNo(), 3001);
      tq_Close();
      fs::remove(file);
      WriteTable(dbf, 3000);
    }
  }
}

// An encrypted table: the build reads the records decrypted, in blocks, and
// the keys are those of the plain table.
TEST_F(BulkKeyTest, EncryptedTablesIndexTheirPlainRecords) {
  const fs::path dbf = dir_ / "PEOPLE.DBF";
  WriteTable(dbf, 20000);
  const Format ntx = kFormats[0];
  const Build name = {"UPPER(NAME)", nullptr, 0, false};
  const std::string plain = BuildBytes(dbf, ntx, name, true);
  ASSERT_GT(tq_UseEx(dbf.c_str(), "", TQ_OPEN_EXCLUSIVE, TQ_DRIVER_NTX, TQ_COMMIT_NORMAL), 0);
  tq_SetPassword("secret words");
  ASSERT_TRUE(tq_DbfEncrypt());
  tq_Commit();
  ASSERT_EQ(trv::index::testing::ReadBytes(dbf).find("Alpha"), std::string::npos);  // the records are stored encrypted
  const fs::path file = dir_ / "KEYS.ntx";
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct" : "evaluator");
    trv::index::SetDirectKeys(direct);
    fs::remove(file);
    ASSERT_GT(tq_Index(file.c_str(), name.key, 0, TQ_FALSE, nullptr), 0);
    tq_CloseIndexes();
    EXPECT_TRUE(trv::index::testing::ReadBytes(file) == plain);
  }
  tq_Close();
}

// A build cancelled from the progress callback stops with the "cancelled"
// error whether its keys are read on one thread or several, and leaves no index.
TEST_F(BulkKeyTest, CancelledBuildsStop) {
  const fs::path dbf = dir_ / "PEOPLE.DBF";
  WriteTable(dbf, 30000);
  for (uint32_t parallel_from : {uint32_t(1) << 31, uint32_t(1000)}) {
    for (const char* key : {"AGE", "NAME+DTOS(BORN)"}) {
      SCOPED_TRACE(std::string(key) + (parallel_from > 1000 ? "" : " (threads)"));
      trv::index::SetParallelKeysFrom(parallel_from);
      ASSERT_GT(tq_UseEx(dbf.c_str(), "", TQ_OPEN_EXCLUSIVE, TQ_DRIVER_NTX, TQ_COMMIT_NORMAL), 0);
      static int calls;
      calls = 0;
      // Cancelled at the first report: with several threads the calling
      // thread reports once its own range is read, while the others may still
      // run; a later report is not certain to come before they finish.
      tq_SetGaugeFunc([](TQ_SHORT, void*) -> TQ_BOOL {
        ++calls;
        return TQ_TRUE;
      }, nullptr);
      const fs::path file = dir_ / "CANCEL.ntx";
      EXPECT_LE(tq_Index(file.c_str(), key, 0, TQ_FALSE, nullptr), 0);
      EXPECT_EQ(calls, 1);
      EXPECT_FALSE(fs::exists(file));
      tq_SetGaugeFunc(nullptr, nullptr);
      tq_Close();
    }
  }
}

// Builds whose keys need more than the session's build memory sort them in
// runs written to a temporary file and merge them from there: the index is
// the one the build in memory writes, byte for byte (equal keys in record
// order, descending, unique across runs, FOR conditions, keys read on one
// thread and on several).
TEST_F(BulkKeyTest, BuildsPastTheirMemoryGiveTheSameIndex) {
  const fs::path dbf = dir_ / "PEOPLE.DBF";
  WriteTable(dbf, 40000);
  const int64_t default_memory = trv::CurrentSettings().index_build_memory;
  for (const Format& f : kFormats) {
    for (const Build& b : kBuilds) {
      SCOPED_TRACE(std::string(f.extension) + " " + b.key + (b.condition ? std::string(" FOR ") + b.condition : "") +
                   (b.option ? " UNIQUE" : "") + (b.descending ? " DESCENDING" : ""));
      const std::string whole = BuildBytes(dbf, f, b, true);
      ASSERT_FALSE(whole.empty());
      for (uint32_t parallel_from : {uint32_t(1) << 31, uint32_t(1000)}) {
        trv::index::SetParallelKeysFrom(parallel_from);
        // 1 MB through the setting (5 runs of the 40,000 keys), then 64 kB (74 runs).
        EXPECT_EQ(tq_SysProp(1016, 1), default_memory >> 20);
        EXPECT_EQ(tq_SysProp(1015, 0), 1);
        const std::string three = BuildBytes(dbf, f, b, true);
        trv::CurrentSettings().index_build_memory = 64 << 10;
        const std::string many = BuildBytes(dbf, f, b, true);
        trv::CurrentSettings().index_build_memory = default_memory;
        EXPECT_TRUE(whole == three) << whole.size() << " bytes against " << three.size();
        EXPECT_TRUE(whole == many) << whole.size() << " bytes against " << many.size();
      }
    }
  }
  // A compound file written whole (a reindex): its tags share the memory.
  std::string reindexed[2];
  for (int k = 0; k < 2; ++k) {
    ASSERT_GT(tq_UseEx(dbf.c_str(), "", TQ_OPEN_EXCLUSIVE, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL), 0);
    if (k == 0) {
      int tag = 0;
      for (const Build& b : {kBuilds[0], kBuilds[3], kBuilds[8], kBuilds[15]}) {
        const std::string name = "T" + std::to_string(tag++);
        ASSERT_GT(tq_IndexTag(nullptr, name.c_str(), b.key, b.option, b.descending ? TQ_TRUE : TQ_FALSE, b.condition), 0);
      }
    } else {
      trv::CurrentSettings().index_build_memory = 256 << 10;
    }
    tq_Reindex();
    trv::CurrentSettings().index_build_memory = default_memory;
    tq_Close();
    reindexed[k] = trv::index::testing::ReadBytes(dir_ / "PEOPLE.cdx");
  }
  EXPECT_FALSE(reindexed[0].empty());
  EXPECT_TRUE(reindexed[0] == reindexed[1]) << reindexed[0].size() << " bytes against " << reindexed[1].size();
  EXPECT_LE(tq_SysProp(1016, 0), 0);  // less than 1 MB is refused
  EXPECT_EQ(tq_SysProp(1015, 0), default_memory >> 20);
}

// The build's threads follow the processors free when it starts: a build on
// one thread and one on eight write the same file, byte for byte, whether
// the keys fit the memory (one sort of 40,000 keys, on the team's threads
// from 32,768 on) or go in runs through the work file (1 MB: 5 runs).
TEST_F(BulkKeyTest, OneThreadAndEightWriteTheSameIndex) {
  const fs::path dbf = dir_ / "PEOPLE.DBF";
  WriteTable(dbf, 40000);
  trv::index::SetParallelKeysFrom(1000);
  const int64_t default_memory = trv::CurrentSettings().index_build_memory;
  for (const Format& f : kFormats) {
    for (const Build& b : {kBuilds[0], kBuilds[2], kBuilds[4], kBuilds[9], kBuilds[13], kBuilds[18], kBuilds[21]}) {
      for (int64_t memory : {default_memory, int64_t(1) << 20}) {
        SCOPED_TRACE(std::string(f.extension) + " " + b.key + (b.condition ? std::string(" FOR ") + b.condition : "") +
                     (b.option ? " UNIQUE" : "") + (b.descending ? " DESCENDING" : "") +
                     (memory == default_memory ? "" : " in runs"));
        trv::CurrentSettings().index_build_memory = memory;
        trv::index::SetBuildThreads(1);
        const std::string one = BuildBytes(dbf, f, b, true);
        trv::index::SetBuildThreads(8);
        const std::string eight = BuildBytes(dbf, f, b, true);
        trv::CurrentSettings().index_build_memory = default_memory;
        ASSERT_FALSE(one.empty());
        EXPECT_TRUE(one == eight) << one.size() << " bytes against " << eight.size();
      }
    }
  }
}

// The descriptors this process holds on files in `dir` (the temporary run file
// has no name there, or one already removed).
int DescriptorsInto(const fs::path& dir) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    const std::string target = fs::read_symlink(e.path(), link_ec).string();
    if (!link_ec && target.rfind(dir.string() + "/", 0) == 0 && target.find("PEOPLE.DBF") == std::string::npos) ++n;
  }
  return n;
}

// A build past its memory that is cancelled, or that fails on a record it
// cannot read, leaves neither its run file nor the index behind.
TEST_F(BulkKeyTest, BuildsPastTheirMemoryLeaveNoFileBehind) {
  const fs::path dbf = dir_ / "PEOPLE.DBF";
  for (const Format& f : {kFormats[0], kFormats[1]}) {
    for (bool cancel : {true, false}) {
      SCOPED_TRACE(std::string(f.extension) + (cancel ? " cancelled" : " failed"));
      WriteTable(dbf, 40000);
      ASSERT_GT(tq_UseEx(dbf.c_str(), "", TQ_OPEN_EXCLUSIVE, f.driver, TQ_COMMIT_NORMAL), 0);
      const TQ_LONG old = tq_SysProp(1016, 1);  // runs of 8,000 records
      static int most_open;
      static fs::path* watched;
      static bool cancelling;
      most_open = 0;
      watched = &dir_;
      cancelling = cancel;
      // Notes the run file once the first run is written (the build reports
      // after each block of records it reads); cancels there.
      tq_SetGaugeFunc([](TQ_SHORT percent, void*) -> TQ_BOOL {
        if (percent < 50) return TQ_FALSE;
        most_open = std::max(most_open, DescriptorsInto(*watched));
        return cancelling ? TQ_TRUE : TQ_FALSE;
      }, nullptr);
      // Failure: the file ends after record 35,000 (the last run's records cannot be read).
      if (!cancel) fs::resize_file(dbf, fs::file_size(dbf) - 5000 * 61 - 1);
      const fs::path file = dir_ / (std::string("RUNS") + f.extension);
      const TQ_SHORT order = f.tag ? tq_IndexTag(file.c_str(), "RUNS", "NAME", 0, TQ_FALSE, nullptr)
                                   : tq_Index(file.c_str(), "NAME", 0, TQ_FALSE, nullptr);
      EXPECT_LE(order, 0);
      ASSERT_NE(tq_LastError(), nullptr);
      EXPECT_EQ(tq_LastError()->number, cancel ? 700 : 103);  // cancelled; read failed
      tq_SetGaugeFunc(nullptr, nullptr);
      EXPECT_GE(most_open, 1);  // the runs went to a file
      EXPECT_EQ(DescriptorsInto(dir_), 0);
      tq_SysProp(1016, old);
      tq_Close();
      std::vector<std::string> left;
      for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
      EXPECT_EQ(left, std::vector<std::string>{"PEOPLE.DBF"});
    }
  }
}

// A disk that fills up in the middle of a rebuild (files limited to 32 kB
// here): the build stops with an error that says so, and the index that was
// there stays as it was, with no work file or half-written index left behind.
// Past its memory (1 MB: five runs) the work file fills up first; within it,
// the index's own new file.
TEST_F(BulkKeyTest, AFullDiskLeavesTheOldIndexAsItWas) {
  const fs::path dbf = dir_ / "PEOPLE.DBF";
  WriteTable(dbf, 40000);
  for (const Format& f : {kFormats[0], kFormats[1]}) {
    for (bool runs : {true, false}) {
      SCOPED_TRACE(std::string(f.extension) + (runs ? " work file" : " index file"));
      const fs::path file = dir_ / (std::string("FULL") + f.extension);
      ASSERT_GT(tq_UseEx(dbf.c_str(), "", TQ_OPEN_EXCLUSIVE, f.driver, TQ_COMMIT_NORMAL), 0);
      // The index before: an order on AGE, rebuilt on NAME below.
      ASSERT_GT(f.tag ? tq_IndexTag(file.c_str(), "KEYS", "AGE", 0, TQ_FALSE, nullptr)
                      : tq_Index(file.c_str(), "AGE", 0, TQ_FALSE, nullptr),
                0);
      tq_CloseIndexes();
      const std::string before = trv::index::testing::ReadBytes(file);
      ASSERT_FALSE(before.empty());
      const TQ_LONG old = runs ? tq_SysProp(1016, 1) : 0;
      // Writes past the limit fail with EFBIG (the signal that would stop
      // the process is ignored), as writes to a full disk fail.
      struct rlimit limit {};
      ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
      const struct rlimit saved = limit;
      limit.rlim_cur = 32 << 10;
      auto* const handler = std::signal(SIGXFSZ, SIG_IGN);
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
      const TQ_SHORT order = f.tag ? tq_IndexTag(file.c_str(), "KEYS", "NAME", 0, TQ_FALSE, nullptr)
                                   : tq_Index(file.c_str(), "NAME", 0, TQ_FALSE, nullptr);
      ::setrlimit(RLIMIT_FSIZE, &saved);
      std::signal(SIGXFSZ, handler);
      EXPECT_LE(order, 0);
      ASSERT_NE(tq_LastError(), nullptr);
      EXPECT_EQ(tq_LastError()->number, 104);  // write failed
      const std::string message = tq_LastError()->message, detail = tq_LastError()->detail;
      if (runs) {
        EXPECT_NE(message.find("No room on the disk"), std::string::npos) << message;
      }
      EXPECT_NE(detail.find("too large"), std::string::npos) << detail;  // the system's reason
      if (runs) tq_SysProp(1016, old);
      EXPECT_EQ(DescriptorsInto(dir_), 0);
      tq_Close();
      EXPECT_TRUE(trv::index::testing::ReadBytes(file) == before);
      std::vector<std::string> left;
      for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
      std::sort(left.begin(), left.end());
      EXPECT_EQ(left, (std::vector<std::string>{file.filename().string(), "PEOPLE.DBF"}));
      // The index still opens and holds its keys.
      ASSERT_GT(tq_UseEx(dbf.c_str(), "", TQ_OPEN_EXCLUSIVE, f.driver, TQ_COMMIT_NORMAL), 0);
      ASSERT_GT(tq_IndexOpen(file.c_str()), 0);
      tq_SetOrder(1);
      TQ_LONG n = 0;
      for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) ++n;
      EXPECT_EQ(n, 40000);
      tq_Close();
      fs::remove(file);
    }
  }
}

// A resolver over the test table's fields, as the work area resolves names.
class Fields final : public trv::FieldResolver, public trv::RecordSource {
 public:
  bool ResolveField(std::string_view alias, std::string_view name, FieldBinding* out) override {
    if (!alias.empty()) return false;
    int offset = 1;
    for (size_t i = 0; i < kFields.size(); ++i) {
      const Field& f = kFields[i];
      if (name == f.name) {
        *out = {this, int16_t(i), f.type, uint16_t(offset), uint16_t(f.width), uint16_t(f.decimals)};
        return true;
      }
      offset += f.width;
    }
    if (name == "COUNT") {  // a four-byte integer field
      *out = {this, 6, 'I', uint16_t(offset), 4, 0};
      return true;
    }
    return false;
  }
  const char* RecordBuffer() const override { return nullptr; }
  uint32_t RecNo() const override { return 0; }
  uint32_t RecCount() const override { return 0; }
  void ReadMemo(const FieldBinding&, std::string* out) override { out->clear(); }
};

TEST(DirectKey, TakesOnlyKeysWhoseBytesItCanWrite) {
  Fields fields;
  struct Case {
    const char* canonical;
    KeyFamily family;
    char type;
    int length;
    bool direct;
  };
  const Case cases[] = {
      {"NAME", KeyFamily::kText, 'C', 20, true},         {"UPPER(NAME)", KeyFamily::kBinary, 'C', 20, true},
      {"AGE", KeyFamily::kText, 'N', 3, true},           {"AGE", KeyFamily::kBinary, 'N', 8, true},
      {"STR(AMOUNT)", KeyFamily::kText, 'C', 10, true},  {"BORN", KeyFamily::kText, 'D', 8, true},
      {"BORN", KeyFamily::kBinary, 'D', 8, true},        {"DTOS(BORN)", KeyFamily::kBinary, 'C', 8, true},
      // a stored key length other than the field's (an index made elsewhere)
      {"NAME", KeyFamily::kText, 'C', 10, false},        {"AGE", KeyFamily::kText, 'N', 5, false},
      {"NAME+DTOS(BORN)", KeyFamily::kText, 'C', 28, false}, {"LEFT(NAME,5)", KeyFamily::kText, 'C', 5, false},
      {"STR(AGE,5)", KeyFamily::kText, 'C', 5, false},  {"LOWER(NAME)", KeyFamily::kText, 'C', 20, false},
      {"UPPER(AGE)", KeyFamily::kText, 'C', 3, false},   {"OTHER->NAME", KeyFamily::kText, 'C', 20, false},
      {"ACTIVE", KeyFamily::kText, 'L', 1, false},       {"COUNT", KeyFamily::kBinary, 'N', 8, false},
      {"UPPE(NAME)", KeyFamily::kText, 'C', 20, false},  {"NOSUCH", KeyFamily::kText, 'C', 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.canonical);
    EXPECT_EQ(DirectKey::For(c.canonical, c.family, c.type, c.length, 0, fields, fields).usable(), c.direct);
  }
  trv::index::SetDirectKeys(false);
  EXPECT_FALSE(DirectKey::For("NAME", KeyFamily::kText, 'C', 20, 0, fields, fields).usable());
  trv::index::SetDirectKeys(true);
}

TEST(DirectKey, RecognisesTheTextStrWrites) {
  struct Case {
    const char* text;
    int decimals;
    bool str;
  };
  const Case cases[] = {
      {" 12", 0, true},          {"  0", 0, true},          {"-12", 0, true},         {"100", 0, true},
      {"007", 0, false},         {"   ", 0, false},         {"-0 ", 0, false},        {" -0", 0, false},
      {"12 ", 0, false},         {" +3", 0, false},         {"***", 0, false},        {" 1.", 0, false},
      {"   1234.50", 2, true},   {"     -0.50", 2, true},   {"      0.00", 2, true},  {"      0.05", 2, true},
      {"     -0.00", 2, false},  {"       .50", 2, false},  {"   1234.5 ", 2, false}, {"  12.5    ", 2, false},
      {"    1234.5", 2, false},  {"   1234.50", 0, false},  {"   1234.500", 3, true},
      {"   123456789012345", 0, true},   // 15 digits
      {"  1234567890123456", 0, false},  // 16 digits: a double need not keep them
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DirectKey::IsStrText(c.text, int(std::strlen(c.text)), c.decimals), c.str);
  }
}

}  // namespace
