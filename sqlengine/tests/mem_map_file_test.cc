// The mapped file: reads and writes within the mapping, bounds checks, growth.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "mem_map_file.h"
#include "messages.h"

namespace sqlengine {
namespace {

// Each test gets a fresh temporary name, and TearDown deletes that file again.
class MemMapFileTest : public ::testing::Test {
 protected:
  void SetUp() override { name_ = GetTemporaryFileName("~zvtest"); }
  void TearDown() override { std::remove(name_.c_str()); }
  std::string name_;
};

TEST_F(MemMapFileTest, WritesReadsAndChecksBounds) {
  // The mapping is 16 bytes. Writing moves Position, and HighWater marks the furthest byte
  // written.
  TMemMapFile file(name_, true, 16, TMemMapFile::kCreate);
  EXPECT_EQ(file.Size(), 16u);
  file.Write("0123456789", 10);
  EXPECT_EQ(file.Position(), 10u);
  EXPECT_EQ(file.HighWater(), 10u);
  file.Seek(2);
  char buf[8] = {};
  file.Read(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "234");
  file.Seek(10);
  // Reading exactly up to the end of the mapping is allowed. From 12, 5 bytes would end at 17 and
  // throw.
  file.Read(buf, 6);  // up to the end of the mapping
  file.Seek(12);
  try {
    file.Read(buf, 5);
    FAIL();
  } catch (const ENimbraError& e) {
    EXPECT_STREQ(e.what(), "Position beyond EOF");
  }
  // Near the largest position, position plus count would wrap around; the read must still be
  // refused.
  file.Seek(~uint64_t{0} - 1);
  EXPECT_THROW(file.Read(buf, 4), ENimbraError);
  // Asking for data at 17 is refused even with a length of 0.
  EXPECT_THROW(file.Data(17, 0), ENimbraError);
}

TEST_F(MemMapFileTest, WritePastTheMappingGrowsTheFile) {
  {
    // The mapping starts at 8 bytes, and a 10000-byte write at 4 grows it to at least 10004. The
    // file on disk keeps that size after the object is destroyed.
    TMemMapFile file(name_, false, 8, TMemMapFile::kCreate);
    std::string big(10000, 'x');
    file.Seek(4);
    file.Write(big.data(), big.size());
    EXPECT_GE(file.Size(), 10004u);
    EXPECT_EQ(file.HighWater(), 10004u);
    file.Seek(10000);
    char buf[4];
    file.Read(buf, 4);
    EXPECT_EQ(std::string(buf, 4), "xxxx");
  }
  EXPECT_GE(std::filesystem::file_size(name_), 10004u);
}

TEST_F(MemMapFileTest, ReadOnlyFilesMapTheirSizeAndRefuseWrites) {
  {
    std::ofstream out(name_, std::ios::binary);
    out << "hello";
  }
  // With a size of 0 the mapping takes the existing file's own 5 bytes. Opened with flags 0, the
  // file refuses writes.
  TMemMapFile file(name_, true, 0, 0);
  EXPECT_EQ(file.FileSize(), 5u);
  EXPECT_EQ(file.Size(), 5u);
  char buf[5];
  file.Read(buf, 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_THROW(file.Write("x", 1), ENimbraError);
}

TEST_F(MemMapFileTest, MissingFileFailsToOpen) {
  try {
    // A path below a regular file cannot be opened or created, so the constructor throws.
    TMemMapFile file(name_ + "/missing", true, 0, 1);
    FAIL();
  } catch (const ENimbraError& e) {
    EXPECT_STREQ(e.what(), "Failed to open or create file");
  }
}

}  // namespace
}  // namespace sqlengine
