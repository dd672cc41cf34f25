// Index file locks are locks of each open of the file: two opens in one
// process (two engine sessions) exclude each other as two processes do, and
// closing one open leaves the locks of the others.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "common/error.h"
#include "index/page_file.h"

namespace trv::index {
namespace {

namespace fs = std::filesystem;

TEST(PageFileLocks, TwoOpensInOneProcessExcludeEachOther) {
  fs::path path = fs::temp_directory_path() / ("trv_page_lock_" + std::to_string(::getpid()) + ".cdx");
  {
    auto created = PageFile::Create(path);
    created->Write(0, std::string(1024, '\0').data(), 1024);
  }
  auto first = PageFile::Open(path, false);
  auto second = PageFile::Open(path, false);
  ASSERT_TRUE(first->Lock(true, 0));
  EXPECT_FALSE(second->Lock(false, 1)) << "a writer's lock keeps readers of another open out";
  {
    auto third = PageFile::Open(path, true);  // opened and closed while the lock is held
  }
  EXPECT_FALSE(second->Lock(true, 1)) << "closing another open dropped the lock";
  first->Unlock();
  EXPECT_TRUE(second->Lock(false, 1));
  EXPECT_TRUE(first->Lock(false, 1)) << "readers share";
  EXPECT_FALSE(PageFile::Open(path, false)->Lock(true, 1));
  first.reset();
  second.reset();
  fs::remove(path);
}

// The first bytes as a shared reader checks them, read (an open's first
// checks) and in the mapping of the first page (the later ones): every write
// of another open shows at once, and a file cut short by another program
// compares unequal instead of faulting.
TEST(PageFileHead, SeesWritesOfOtherOpensAndSurvivesTruncation) {
  for (int warm_up : {0, 16}) {
    SCOPED_TRACE("checks before: " + std::to_string(warm_up));
    fs::path path = fs::temp_directory_path() / ("trv_page_head_" + std::to_string(::getpid()) + ".ntx");
    std::string head(1020, 'a');
    {
      auto created = PageFile::Create(path);
      created->Write(0, std::string(2048, 'a').data(), 2048);
    }
    auto reader = PageFile::Open(path, true);
    auto writer = PageFile::Open(path, false);
    for (int i = 0; i < warm_up; ++i) ASSERT_TRUE(reader->HeadEquals(head));
    EXPECT_TRUE(reader->HeadEquals(head));
    writer->Write(1000, "b", 1);
    EXPECT_FALSE(reader->HeadEquals(head)) << "a write of another open went unnoticed";
    head[1000] = 'b';
    EXPECT_TRUE(reader->HeadEquals(head));
    EXPECT_FALSE(reader->HeadEquals(std::string(5000, 'a'))) << "longer than the mapping: read";
    writer->Truncate(0);
    EXPECT_FALSE(reader->HeadEquals(head)) << "an empty file";
    writer->Write(0, head.data(), head.size());
    EXPECT_TRUE(reader->HeadEquals(head)) << "the file written again";
    reader.reset();
    writer.reset();
    fs::remove(path);
  }
}

// Pages as Read gives them, by system calls (an open's first reads) and from
// the mapping of the whole file (after a few dozen reads): writes of
// another open show at once, pages added past the end are read (within the
// mapping's room and beyond it), and pages a truncation took away are a
// damaged file (error 600), not a fault, once the reader has asked for the
// file's size, as a shared reader does before each operation.
TEST(PageFileRead, SeesWritesGrowthAndTruncationOfOtherOpens) {
  for (int warm_up : {0, 64}) {
    SCOPED_TRACE("reads before: " + std::to_string(warm_up));
    fs::path path = fs::temp_directory_path() / ("trv_page_read_" + std::to_string(::getpid()) + ".cdx");
    {
      auto created = PageFile::Create(path);
      created->Write(0, std::string(4096, 'a').data(), 4096);
    }
    auto reader = PageFile::Open(path, true);
    auto writer = PageFile::Open(path, false);
    char page[512];
    auto read = [&](uint64_t offset) {
      reader->Read(offset, sizeof page, page);
      return std::string(page, sizeof page);
    };
    for (int i = 0; i < warm_up; ++i) EXPECT_EQ(read(uint64_t(i % 8) * 512), std::string(512, 'a'));
    EXPECT_EQ(read(3584), std::string(512, 'a'));
    writer->Write(3600, "b", 1);
    EXPECT_EQ(read(3584)[16], 'b') << "a write of another open went unnoticed";
    writer->Write(4096, std::string(512, 'c').data(), 512);
    EXPECT_EQ(read(4096), std::string(512, 'c')) << "a page added past the end";
    const uint64_t far = uint64_t(8) << 20;  // past the mapping's room
    writer->Write(far, std::string(512, 'd').data(), 512);
    EXPECT_EQ(read(far), std::string(512, 'd'));
    EXPECT_EQ(read(0), std::string(512, 'a'));
    writer->Truncate(1024);
    // Before the reader knows: a page wholly past the new end faults in the mapping.
    try {
      reader->Read(far, sizeof page, page);
      ADD_FAILURE() << "a page past the end of a truncated file was read";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.code(), kErrIndexCorrupt);
    }
    EXPECT_EQ(reader->Size(), 1024u);
    for (uint64_t offset : {uint64_t(2048), uint64_t(4096), far}) {
      try {
        reader->Read(offset, sizeof page, page);
        ADD_FAILURE() << "a page past the end of a truncated file was read at " << offset;
      } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), kErrIndexCorrupt);
      }
    }
    EXPECT_EQ(read(512), std::string(512, 'a'));
    reader.reset();
    writer.reset();
    fs::remove(path);
  }
}

// A walk's read-ahead (RunReader) hands out the pages of its last run while
// this open has not written; a write of this open, a page past the run, a
// run cut short by the end of the file and a page past the end are read
// from the file; after Forget (its owner saw another open change the file)
// the next page too.
TEST(PageFileRead, RunsOfAWalkFollowTheFile) {
  fs::path path = fs::temp_directory_path() / ("trv_page_run_" + std::to_string(::getpid()) + ".cdx");
  constexpr size_t kPage = 1024, kPages = 100;  // more than one run
  {
    auto created = PageFile::Create(path);
    for (size_t i = 0; i < kPages; ++i) created->Write(i * kPage, std::string(kPage, char('A' + i % 26)).data(), kPage);
  }
  auto file = PageFile::Open(path, false);
  auto other = PageFile::Open(path, false);
  RunReader run;
  char page[kPage];
  auto read = [&](size_t i) {
    run.Read(*file, i * kPage, kPage, page);
    return std::string(page, kPage);
  };
  for (size_t i = 0; i < kPages; ++i) ASSERT_EQ(read(i), std::string(kPage, char('A' + i % 26))) << i;
  // Back to the start (a new run), then this open writes a page of it.
  EXPECT_EQ(read(0), std::string(kPage, 'A'));
  file->Write(1 * kPage, std::string(kPage, 'x').data(), kPage);
  EXPECT_EQ(read(1), std::string(kPage, 'x')) << "a write of this open went unnoticed";
  // Another open changes a page of the run: its owner forgets the run.
  other->Write(2 * kPage, std::string(kPage, 'y').data(), kPage);
  run.Forget();
  EXPECT_EQ(read(2), std::string(kPage, 'y'));
  // The last pages: a run cut short by the end of the file, then past it.
  EXPECT_EQ(read(kPages - 1), std::string(kPage, char('A' + (kPages - 1) % 26)));
  try {
    read(kPages);
    ADD_FAILURE() << "a page past the end of the file was read";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), kErrIndexCorrupt);
  }
  file.reset();
  other.reset();
  fs::remove(path);
}

}  // namespace
}  // namespace trv::index
