// A table's header as an open reads it: headers of every length up to the
// largest a table can have, and headers that promise more than the file holds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/error.h"
#include "storage/table.h"

namespace trv::storage {
namespace {

namespace fs = std::filesystem;

class TableHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("trv_header_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A table of `count` character fields F1..Fn of width 3 with one record.
  fs::path Make(int count) {
    fs::path path = dir_ / ("T" + std::to_string(count) + ".DBF");
    DbfHeader h;
    for (int i = 1; i <= count; ++i) {
      FieldDef f;
      f.name = "F" + std::to_string(i);
      f.type = 'C';
      f.width = 3;
      h.fields.push_back(f);
    }
    Table::Create(path, kDriverFox, h, 64);
    OpenOptions o;
    o.mode = OpenMode::kExclusive;
    auto t = Table::Open(path, o);
    std::string record(t->record_size(), ' ');
    for (int i = 0; i < count; ++i) record.replace(size_t(1 + 3 * i), 3, Cell(i));
    t->AppendRecord(record.data());
    t->Close();
    return path;
  }

  // Field i's text in the record (three characters).
  static std::string Cell(int i) {
    std::string text = std::to_string(i % 1000);
    text.resize(3, ' ');
    return text;
  }

  fs::path dir_;
};

// 10 fields fit in the first read; 127 end right at it; 128, 500 and 2000
// fields go beyond it (2000 fields: a header of some 64 KB).
TEST_F(TableHeaderTest, HeadersOfEveryLengthReadWhole) {
  for (int count : {10, 126, 127, 128, 500, 2000}) {
    SCOPED_TRACE(std::to_string(count) + " fields");
    fs::path path = Make(count);
    OpenOptions o;
    o.mode = OpenMode::kShared;
    auto t = Table::Open(path, o);
    ASSERT_EQ(t->fields().size(), size_t(count));
    EXPECT_EQ(t->fields().back().name, "F" + std::to_string(count));
    EXPECT_EQ(t->fields().back().offset, 1 + 3 * (count - 1));
    EXPECT_EQ(t->header().header_size, 32 + 32 * count + 1 + t->header().tail.size());
    EXPECT_EQ(t->record_count(), 1u);
    std::string record(t->record_size(), '\0');
    t->ReadRecord(1, record.data());
    EXPECT_EQ(record.substr(record.size() - 3), Cell(count - 1));
    t->Close();
  }
}

// A header longer than the file: refused as a damaged header, whether the
// file ends within the first read or after it.
TEST_F(TableHeaderTest, HeaderLongerThanTheFileIsRefused) {
  for (int count : {10, 500}) {
    SCOPED_TRACE(std::to_string(count) + " fields");
    fs::path path = Make(count);
    const uint64_t cut = count == 10 ? 200 : 8000;
    fs::resize_file(path, cut);
    OpenOptions o;
    o.mode = OpenMode::kShared;
    try {
      Table::Open(path, o);
      ADD_FAILURE() << "a header cut short opened";
    } catch (const EngineError& e) {
      EXPECT_NE(std::string(e.what()).find("header size"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace trv::storage
