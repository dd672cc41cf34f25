// New contents of a file through a small reused buffer: what is appended,
// zero-filled or not, and headers written over bytes already flushed or still
// buffered arrive in the file on Commit; without Commit the file stays as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/error.h"
#include "storage/file.h"

namespace trv::storage {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ReplacementFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("trv_replace_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    path_ = dir_ / "OLD.IDX";
    std::ofstream(path_) << "old contents";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_, path_;
};

TEST_F(ReplacementFileTest, AppendsReachTheFileThroughASmallBuffer) {
  std::string expected;
  {
    ReplacementFile out(path_, 16);  // flushes every 16 bytes
    char* header = out.Append(8);
    std::memcpy(header, "HEAD", 4);
    expected.append("HEAD").append(4, '\0');
    for (int i = 0; i < 10; ++i) {
      // Bytes the caller fills itself, then zeros in the same buffer space.
      char* raw = out.AppendUnfilled(5);
      std::memset(raw, 'a' + i, 5);
      expected.append(5, char('a' + i));
      out.Append(3);
      expected.append(3, '\0');
    }
    char* big = out.Append(40);  // larger than the buffer
    EXPECT_EQ(std::string(big, 40), std::string(40, '\0'));
    std::memset(big + 10, 'B', 20);
    expected.append(10, '\0').append(20, 'B').append(10, '\0');
    EXPECT_EQ(out.size(), expected.size());
    // A header written last, over bytes long flushed and bytes still buffered.
    out.WriteAt(4, "hh", 2);
    expected.replace(4, 2, "hh");
    out.WriteAt(out.size() - 3, "end", 3);
    expected.replace(expected.size() - 3, 3, "end");
    EXPECT_THROW(out.WriteAt(out.size() - 1, "xy", 2), EngineError);
    EXPECT_EQ(ReadBytes(path_), "old contents");
    out.Commit();
  }
  EXPECT_EQ(ReadBytes(path_), expected);
  EXPECT_FALSE(fs::exists(fs::path(path_) += ".tmp~"));
}

TEST_F(ReplacementFileTest, WithoutCommitTheFileStaysAsItWas) {
  {
    ReplacementFile out(path_, 16);
    std::memset(out.AppendUnfilled(100), 'x', 100);
    EXPECT_TRUE(fs::exists(fs::path(path_) += ".tmp~"));
  }
  EXPECT_EQ(ReadBytes(path_), "old contents");
  EXPECT_FALSE(fs::exists(fs::path(path_) += ".tmp~"));
}

}  // namespace
}  // namespace trv::storage
