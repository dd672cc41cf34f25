// The three memo formats: round trips of empty, one-block, many-block and
// binary memos, reuse of blocks that still fit, and damage that is detected.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/error.h"
#include "storage/memo_file.h"

namespace trv::storage {
namespace {

namespace fs = std::filesystem;

class MemoFileTest : public ::testing::TestWithParam<MemoKind> {
 protected:
  void SetUp() override {
    path_ = fs::temp_directory_path() /
            ("trv_memo_" + std::to_string(::getpid()) + "_" + std::to_string(int(GetParam())) + MemoFile::Extension(GetParam()));
  }
  void TearDown() override { fs::remove(path_); }
  fs::path path_;
};

TEST_P(MemoFileTest, RoundTripsAndReusesBlocksThatFit) {
  const bool dbt = GetParam() == MemoKind::kDbt;
  std::string binary;
  for (int i = 0; i < 256; ++i)
    if (!dbt || i != 0x1A) binary += char(i);
  const std::string memos[] = {"", "one block", std::string(3000, 'm'), binary};
  uint32_t blocks[4];
  {
    auto m = MemoFile::Create(GetParam(), path_, 64);
    for (int i = 0; i < 4; ++i) blocks[i] = m->Write(0, memos[i], MemoType::kText);
    EXPECT_EQ(blocks[0], 0u);
    // A shorter memo stays in its blocks, a longer one moves to the end.
    EXPECT_EQ(m->Write(blocks[2], "shorter", MemoType::kText), blocks[2]);
    uint32_t moved = m->Write(blocks[1], std::string(5000, 'x'), MemoType::kText);
    EXPECT_GT(moved, blocks[3]);
    blocks[1] = moved;
    m->Flush(true);
  }
  auto m = MemoFile::Open(GetParam(), path_, true);
  std::string out;
  m->Read(blocks[0], &out);
  EXPECT_EQ(out, "");
  m->Read(blocks[1], &out);
  EXPECT_EQ(out, std::string(5000, 'x'));
  m->Read(blocks[2], &out);
  EXPECT_EQ(out, "shorter");
  m->Read(blocks[3], &out);
  EXPECT_EQ(out, binary);
  EXPECT_EQ(m->Length(blocks[3]), binary.size());
  EXPECT_THROW(m->Read(900000, &out), EngineError);
}

TEST_P(MemoFileTest, DamagedMemosAreReportedNotRead) {
  uint32_t block;
  {
    auto m = MemoFile::Create(GetParam(), path_, 64);
    block = m->Write(0, std::string(200, 'd'), MemoType::kText);
    m->Flush(true);
  }
  uint64_t offset = uint64_t(block) * (GetParam() == MemoKind::kDbt ? 512 : 64);
  std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
  switch (GetParam()) {
    case MemoKind::kDbt:  // no terminator: the memo runs to the end of the file, no further
      f.seekp(std::streamoff(offset + 200));
      f.write("zz", 2);
      break;
    case MemoKind::kFpt:  // a length past the end of the file
      f.seekp(std::streamoff(offset + 4));
      f.write("\x00\x10\x00\x00", 4);
      break;
    case MemoKind::kQmo:  // a changed byte fails the checksum
      f.seekp(std::streamoff(offset + 20));
      f.write("X", 1);
      break;
  }
  f.close();
  auto m = MemoFile::Open(GetParam(), path_, true);
  std::string out;
  if (GetParam() == MemoKind::kDbt) {
    m->Read(block, &out);
    EXPECT_LE(out.size(), fs::file_size(path_));
    EXPECT_EQ(out.substr(0, 202), std::string(200, 'd') + "zz");
  } else {
    try {
      m->Read(block, &out);
      FAIL() << "damage not noticed";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.code(), kErrCorruptMemo);
    }
  }
}

// A block memo is read with one read of its header and what follows it when
// it is short: memos on either side of that read come back whole, and a
// length that runs past the end of the file is damage whether it runs a few
// bytes or a gigabyte past it (nothing that long is allocated).
TEST_P(MemoFileTest, MemosOnEitherSideOfTheFirstReadAndLengthsPastTheEnd) {
  if (GetParam() == MemoKind::kDbt) GTEST_SKIP() << "DBT memos end at their terminator";
  const size_t header = GetParam() == MemoKind::kFpt ? 8 : 16;
  const std::string memos[] = {"x", std::string(512 - header - 1, 'a'), std::string(512 - header, 'b'),
                               std::string(512 - header + 1, 'c'), std::string(700, 'd'), "tail"};
  std::vector<uint32_t> blocks;
  {
    auto m = MemoFile::Create(GetParam(), path_, 64);
    for (const std::string& memo : memos) blocks.push_back(m->Write(0, memo, MemoType::kText));
    m->Flush(true);
  }
  {
    auto m = MemoFile::Open(GetParam(), path_, true);
    for (size_t i = 0; i < blocks.size(); ++i) {
      std::string out;
      m->Read(blocks[i], &out);
      EXPECT_EQ(out, memos[i]) << "memo " << i;
      EXPECT_EQ(m->Length(blocks[i]), memos[i].size()) << "memo " << i;
    }
  }
  // The last memo's length made to run past the end of the file.
  const uint64_t size = fs::file_size(path_);
  const uint64_t last = uint64_t(blocks.back()) * 64;
  for (uint64_t length : {size - last - header + 3, size - last - header + 600, uint64_t(1) << 30}) {
    char bytes[4];
    for (int i = 0; i < 4; ++i)
      bytes[i] = GetParam() == MemoKind::kFpt ? char(length >> (24 - 8 * i)) : char(length >> (8 * i));
    {
      std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(std::streamoff(last + (GetParam() == MemoKind::kFpt ? 4 : 8)));
      f.write(bytes, 4);
    }
    auto m = MemoFile::Open(GetParam(), path_, true);
    std::string out;
    for (int call = 0; call < 2; ++call) {
      try {
        if (call == 0) m->Read(blocks.back(), &out);
        else m->Length(blocks.back());
        ADD_FAILURE() << "a length of " << length << " past the end was not noticed";
      } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), kErrCorruptMemo) << length;
      }
    }
  }
}

// Two opens of one memo file that others may write too, taking turns: each new
// memo goes after whatever the other open wrote last, and the header names the
// next free block for the next writer, whichever program it is.
TEST_P(MemoFileTest, SharedOpensGiveEveryNewMemoBlocksOfItsOwn) {
  MemoFile::Create(GetParam(), path_, 64)->Flush(true);
  auto a = MemoFile::Open(GetParam(), path_, false, true);
  auto b = MemoFile::Open(GetParam(), path_, false, true);
  struct Step {
    MemoFile* open;
    std::string memo;
    int replaces;  // the step whose memo this one replaces, -1: a new memo
  };
  const Step steps[] = {
      {a.get(), std::string(700, 'a'), -1},
      {b.get(), std::string(100, 'b'), -1},
      {a.get(), "short a", -1},
      {b.get(), std::string(2000, 'B'), 1},  // outgrows its blocks: new ones at the end
      {a.get(), "a again", 0},               // fits its old blocks
      {b.get(), std::string(900, 'c'), -1},
  };
  std::vector<uint32_t> blocks;
  for (const Step& s : steps)
    blocks.push_back(s.open->Write(s.replaces < 0 ? 0 : blocks[size_t(s.replaces)], s.memo, MemoType::kText));
  a->Flush(true);
  b->Flush(true);
  auto check = MemoFile::Open(GetParam(), path_, true);
  std::string out;
  for (size_t i = 0; i < std::size(steps); ++i) {
    bool replaced = false;
    for (const Step& later : steps) replaced |= later.replaces == int(i);
    if (replaced) continue;
    check->Read(blocks[i], &out);
    EXPECT_EQ(out, steps[i].memo) << "step " << i;
  }
  // The header's next free block is the end of the file.
  std::ifstream f(path_, std::ios::binary);
  char h[16];
  f.read(h, 16);
  auto le32 = [&](int at) {
    return uint32_t(uint8_t(h[at])) | uint32_t(uint8_t(h[at + 1])) << 8 | uint32_t(uint8_t(h[at + 2])) << 16 |
           uint32_t(uint8_t(h[at + 3])) << 24;
  };
  uint32_t next_free = GetParam() == MemoKind::kDbt   ? le32(0)
                       : GetParam() == MemoKind::kQmo ? le32(12)
                                                      : uint32_t(uint8_t(h[0])) << 24 | uint32_t(uint8_t(h[1])) << 16 |
                                                            uint32_t(uint8_t(h[2])) << 8 | uint8_t(h[3]);
  EXPECT_EQ(uint64_t(next_free) * check->block_size(), fs::file_size(path_));
}

// A shared open honours blocks another program reserved in the header before
// writing them, and not a header that points far beyond the file.
TEST_P(MemoFileTest, SharedOpensTakeTheHeadersNextFreeBlockWhenItIsPlausible) {
  MemoFile::Create(GetParam(), path_, 64)->Flush(true);
  const uint32_t block_size = GetParam() == MemoKind::kDbt ? 512 : 64;
  const uint32_t end = uint32_t(fs::file_size(path_) / block_size);
  auto set_next_free = [&](uint32_t v) {
    char h[4];
    for (int i = 0; i < 4; ++i) h[i] = char(GetParam() == MemoKind::kFpt ? v >> (24 - 8 * i) : v >> (8 * i));
    std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(GetParam() == MemoKind::kQmo ? 12 : 0);
    f.write(h, 4);
  };
  auto m = MemoFile::Open(GetParam(), path_, false, true);
  set_next_free(end + 3);  // another writer took three blocks and has not written them yet
  EXPECT_EQ(m->Write(0, "after the reservation", MemoType::kText), end + 3);
  const uint32_t now = uint32_t((fs::file_size(path_) + block_size - 1) / block_size);
  set_next_free(0xFFFFFF00u);  // damaged
  EXPECT_EQ(m->Write(0, "at the end of the file", MemoType::kText), now);
}

TEST(MemoFile, DbtRefusesTheTerminatorByteAndMemoRefsParse) {
  fs::path p = fs::temp_directory_path() / ("trv_memo_ref_" + std::to_string(::getpid()) + ".dbt");
  auto m = MemoFile::Create(MemoKind::kDbt, p, 0);
  try {
    m->Write(0, std::string("a\x1a" "b"), MemoType::kText);
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), kErrTypeMismatch);
  }
  fs::remove(p);
  struct Case {
    const char* field;
    bool ok;
    uint32_t block;
  };
  const Case cases[] = {{"          ", true, 0}, {"        16", true, 16}, {"16        ", true, 16},
                        {"\0\0\0\0\0\0\0\0\0\0", true, 0}, {"     1x   ", false, 0}, {"9999999999", false, 0}};
  for (const Case& c : cases) {
    uint32_t block = 77;
    EXPECT_EQ(ParseMemoRef(c.field, 10, &block), c.ok) << c.field;
    if (c.ok) {
      EXPECT_EQ(block, c.block) << c.field;
    }
  }
  char field[10];
  FormatMemoRef(1234, 10, field);
  EXPECT_EQ(std::string(field, 10), "      1234");
}

INSTANTIATE_TEST_SUITE_P(Kinds, MemoFileTest, ::testing::Values(MemoKind::kDbt, MemoKind::kFpt, MemoKind::kQmo),
                         [](const auto& info) { return std::string(MemoFile::Extension(info.param) + 1); });

}  // namespace
}  // namespace trv::storage
