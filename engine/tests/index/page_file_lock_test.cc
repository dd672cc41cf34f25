// Index file locks are locks of each open of the file: two opens in one
// process (two engine sessions) exclude each other as two processes do, and
// closing one open leaves the locks of the others.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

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

}  // namespace
}  // namespace trv::index
