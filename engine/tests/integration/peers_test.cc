// Tables written through the C interface read identically through two
// independent DBF readers (Perl's XBase, Python's dbf), and files with stale
// record counts or without their end-of-file byte keep every record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../common/capi_fixture.h"
#include "../common/fixtures.h"
#include "peer_readers.h"
#include "trv60.h"

namespace {

namespace fs = std::filesystem;

using trv::testing::PerlDump;
using trv::testing::PythonDump;
using trv::testing::ReadFile;
using trv::testing::WriteFile;

// Write builds one table through the C interface with the given driver and returns our own dump of
// it, taken while the table is still current, for the tests to compare with the peers' dumps of
// the same file.
class PeersTest : public trv::testing::CapiFixture {
 protected:

  // Four records: memos of 0 bytes, one block, many blocks and binary bytes.
  std::string Write(const std::string& name, TQ_SHORT driver) {
    std::string path = (dir_ / name).string();
    EXPECT_GT(tq_CreateNew(path.c_str(), "", driver, 6), 0);
    tq_CreateField("NAME", "C", 20, 0);
    tq_CreateField("AGE", "N", 3, 0);
    tq_CreateField("AMT", "N", 12, 2);
    tq_CreateField("BORN", "D", 8, 0);
    tq_CreateField("OK", "L", 1, 0);
    tq_CreateField("NOTES", "M", 10, 0);
    EXPECT_EQ(tq_CreateExec(), TQ_TRUE);
    std::string binary;
    // Since 37 and 128 share no factor, i from 1 to 127 gives each byte value 1..127 exactly once
    // (i=1 gives 37, i=2 gives 74) and never 0.
    for (int i = 1; i < 128; ++i) {
      char c = char((i * 37) % 128);
      // The NTX driver leaves out the byte 0x1A, so its binary memo has 126 bytes against 127 for
      // FOX.
      if (driver != TQ_DRIVER_NTX || c != 0x1A) binary += c;
    }
    // The explicit length 6 keeps the two NUL bytes, which a C-string constructor would stop at.
    binary += std::string("\0\0tail", 6);
    struct Row {
      const char* name;
      int age;
      double amt;
      const char* born;
      bool ok;
      std::string memo;
      bool deleted;
    };
    // Memos of 0, 30, 5005 and about 130 bytes; the third row also has an empty date and is marked
    // deleted after being written.
    const Row rows[] = {
        {"Ann", 42, -1234.5, "20000101", true, "", false},
        {"Bob O'Neil", 7, 0.5, "19991231", false, std::string(30, 'b'), false},
        {"Cy", 100, 99999.99, "", true, std::string(5000, 'c') + "\r\nend", true},
        {"Dee", 0, 0, "18991230", false, binary, false},
    };
    for (const Row& r : rows) {
      tq_AppendBlank();
      tq_Replace("NAME", TQ_REPLACE_STRING, r.name);
      // The values are copied into int32_t and uint8_t so each pointer handed to tq_Replace points
      // at a fixed-width value.
      int32_t age = r.age;
      tq_Replace("AGE", TQ_REPLACE_LONG, &age);
      tq_Replace("AMT", TQ_REPLACE_DOUBLE, &r.amt);
      tq_Replace("BORN", TQ_REPLACE_DATETEXT, r.born);
      uint8_t ok = r.ok;
      tq_Replace("OK", TQ_REPLACE_LOGICAL, &ok);
      // The memo goes in by length, so the empty memo and the embedded zeros are written as they
      // are.
      tq_PutBlob("NOTES", r.memo.data(), TQ_LONG(r.memo.size()));
      if (r.deleted) tq_Delete();
    }
    tq_Commit();
    std::string ours = trv::testing::DumpCurrentTable();
    tq_Close();
    // The message, and with it front(), is only evaluated when the expectation fails, that is when
    // the vector is not empty.
    EXPECT_TRUE(errors_.seen.empty()) << errors_.seen.front();
    return ours;
  }
};

TEST_F(PeersTest, TablesWeWriteReadIdenticallyThroughPerlAndPython) {
  struct Case {
    const char* file;
    TQ_SHORT driver;
  };
  for (const Case& c : {Case{"clipper.dbf", TQ_DRIVER_NTX}, Case{"foxpro.dbf", TQ_DRIVER_FOX}}) {
    SCOPED_TRACE(c.file);
    std::string ours = Write(c.file, c.driver);
    // One line per record, the deleted one included.
    ASSERT_EQ(std::count(ours.begin(), ours.end(), '\n'), 4);
    std::string path = (dir_ / c.file).string();
    // A failing peer adds its error output and exit status to the dump, so it cannot match ours.
    EXPECT_EQ(PerlDump(path), ours);
    EXPECT_EQ(PythonDump(path), ours);
  }
}

// A table with no memo field, whose quantities 0, 1.25 and 2.5 dump as 0.00, 1.25 and 2.50.
TEST_F(PeersTest, PlainQuentaTablesReadThroughThePeers) {
  std::string path = (dir_ / "quenta.dbf").string();
  ASSERT_GT(tq_CreateNew(path.c_str(), "", TQ_DRIVER_QTX, 2), 0);
  tq_CreateField("CODE", "C", 5, 0);
  tq_CreateField("QTY", "N", 6, 2);
  ASSERT_EQ(tq_CreateExec(), TQ_TRUE);
  for (int i = 0; i < 3; ++i) {
    tq_AppendBlank();
    tq_Replace("CODE", TQ_REPLACE_STRING, ("Q" + std::to_string(i)).c_str());
    double q = i * 1.25;
    tq_Replace("QTY", TQ_REPLACE_DOUBLE, &q);
  }
  std::string ours = trv::testing::DumpCurrentTable();
  tq_Close();
  EXPECT_EQ(PerlDump(path), ours);
  EXPECT_EQ(PythonDump(path), ours);
}

TEST_F(PeersTest, StaleCountsAndMissingEofByteLoseNoRecords) {
  const std::string plain = ReadFile(trv::testing::FixturesDir() + "/PLAIN.dbf");
  ASSERT_EQ(plain.back(), '\x1A');
  auto with_count = [&](uint32_t count, bool eof) {
    std::string d = plain;
    // Bytes 4 to 7 hold the record count, lowest byte first: 1000 becomes E8 03 00 00.
    for (int i = 0; i < 4; ++i) d[4 + i] = char(count >> (8 * i));
    // Without eof, the trailing 0x1A byte is dropped.
    if (!eof) d.pop_back();
    return d;
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"count too high", with_count(1000, true)},
      {"count too low (a writer stopped before the header)", with_count(10, true)},
      {"no end-of-file byte", with_count(75, false)},
      {"count zero and no end-of-file byte", with_count(0, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path p = dir_ / "stale.dbf";
    WriteFile(p, c.bytes);
    ASSERT_GT(tq_UseEx(p.c_str(), "", TQ_OPEN_READONLY, 1, 1), 0);
    // Every case expects 75, whatever the header says.
    EXPECT_EQ(tq_RecCount(), 75);
    tq_GoBottom();
    EXPECT_EQ(tq_RecNo(), 75);
    tq_Close();
    // The file must stay identical byte for byte.
    EXPECT_EQ(ReadFile(p), c.bytes);  // a read-only open changes nothing
    for (TQ_SHORT mode : {TQ_OPEN_SHARED, TQ_OPEN_EXCLUSIVE}) {
      ASSERT_GT(tq_UseEx(p.c_str(), "", mode, 1, 1), 0);
      tq_GoBottom();
      tq_Close();
      EXPECT_EQ(ReadFile(p), c.bytes);  // nor does one that only reads
    }
    // Writing repairs the header and the end-of-file byte.
    ASSERT_GT(tq_UseEx(p.c_str(), "", TQ_OPEN_EXCLUSIVE, 1, 1), 0);
    tq_AppendBlank();
    tq_Replace("NAME", TQ_REPLACE_STRING, "appended");
    tq_Close();
    std::string fixed = ReadFile(p);
    // After the append, the count's low byte must be 76, whatever the case wrote into the header.
    EXPECT_EQ(uint8_t(fixed[4]), 76);
    EXPECT_EQ(fixed.back(), '\x1A');
    std::string peer = PerlDump(p.string());
    // One dump line per record, so 76 lines show that Perl sees every record, the appended one
    // included.
    EXPECT_EQ(std::count(peer.begin(), peer.end(), '\n'), 76) << peer.substr(0, 200);
    EXPECT_NE(peer.find("appended"), std::string::npos);
  }
  EXPECT_TRUE(errors_.seen.empty()) << errors_.seen.front();
}

TEST_F(PeersTest, DamagedFilesGiveClearErrorsAndStayUntouched) {
  const std::string plain = ReadFile(trv::testing::FixturesDir() + "/PLAIN.dbf");
  const std::string cdx = ReadFile(trv::testing::FixturesDir() + "/CUSTCDX.dbf");
  const std::string fpt = ReadFile(trv::testing::FixturesDir() + "/CUSTCDX.fpt");
  // patch overwrites bytes in a copy of the file at a given offset and returns the copy.
  auto patch = [](std::string d, size_t at, std::string bytes) {
    d.replace(at, bytes.size(), bytes);
    return d;
  };
  struct Case {
    const char* what;
    std::string dbf;
    std::string memo;  // empty: no memo file
    // When nonzero, the expected first three characters of the single error message.
    int open_error;    // 0: opens, the memo read fails
  };
  const Case cases[] = {
      {"empty file", "", "", 105},
      {"truncated header", plain.substr(0, 40), "", 106},
      {"header size past the end", patch(plain, 8, std::string("\xff\x7f", 2)), "", 106},
      {"unknown field type", patch(plain, 32 + 11, "X"), "", 106},
      {"fields wider than the record", patch(plain, 10, std::string("\x05\x00", 2)), "", 106},
      {"memo file missing", cdx, "", 107},
      {"memo reference past the memo file", patch(cdx, 290 + 68, "    999999"), fpt, 0},
      {"memo length past the memo file", cdx, patch(fpt, 0x400 + 4, std::string("\x7f\xff\xff\xff", 4)), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path p = dir_ / "bad.dbf";
    // Removes the memo file left by an earlier case, so "memo file missing" really has none.
    fs::remove(dir_ / "bad.fpt");
    WriteFile(p, c.dbf);
    if (!c.memo.empty()) WriteFile(dir_ / "bad.fpt", c.memo);
    // Cleared so each case counts only its own errors.
    errors_.seen.clear();
    TQ_AREA a = tq_UseEx(p.c_str(), "", TQ_OPEN_SHARED, 2, 1);
    if (c.open_error) {
      EXPECT_EQ(a, 0);
      ASSERT_EQ(errors_.seen.size(), 1u);
      EXPECT_EQ(errors_.seen[0].substr(0, 3), std::to_string(c.open_error)) << errors_.seen[0];
    } else {
      ASSERT_GT(a, 0) << (errors_.seen.empty() ? "" : errors_.seen[0]);
      tq_GoTop();
      char* memo = tq_GetMemo("NOTES", 0);
      EXPECT_EQ(memo, nullptr);
      ASSERT_EQ(errors_.seen.size(), 1u);
      EXPECT_EQ(errors_.seen[0].substr(0, 3), "108") << errors_.seen[0];
      tq_Close();
    }
    // Whether the open failed or the memo read did, the table file is left byte for byte as
    // written.
    EXPECT_EQ(ReadFile(p), c.dbf);
  }
}

}  // namespace
