// Reads of a shared open go without the index file's lock while the file is
// unchanged; every change another open makes is seen by the next read.
#include <gtest/gtest.h>

#include <string>

#include "common/settings.h"
#include "fake_table.h"

namespace trv::index {
namespace {

using testing::FakeTable;
using testing::TempDir;

TEST(SharedReadTest, ChangesOfAnotherOpenAreSeenByTheNextRead) {
  struct Case {
    const char* name;
    int driver;
    const char* file;  // empty: the production CDX / QTX
  };
  for (const Case& c : {Case{"NTX", 1, "NAME.ntx"}, Case{"CDX", 2, ""}, Case{"IDX", 2, "NAME.idx"}, Case{"QTX", 3, ""}}) {
    SCOPED_TRACE(c.name);
    auto dir = TempDir(std::string("sharedread") + c.name);
    std::filesystem::path file = *c.file ? dir / c.file : std::filesystem::path();
    {
      FakeTable build(dir, "CUSTCDX.dbf", c.driver);
      build.orders().Create(file, "NAME", "NAME", IndexOption::kNone, false, "");
    }
    auto open = [&](FakeTable& t) {
      t.set_exclusive(false);
      if (*c.file) t.orders().Open(file);
      else t.orders().OpenProduction();
      t.orders().SetActive(1);
    };
    FakeTable reader(dir, "CUSTCDX.dbf", c.driver), writer(dir, "CUSTCDX.dbf", c.driver);
    open(reader);
    open(writer);
    bool found = false;
    ASSERT_NE(reader.orders().First(), 0u);
    EXPECT_EQ(reader.orders().Seek("zzz", &found), 0u);
    EXPECT_FALSE(found);
    // Reads that find every page they need held (the second Seek, First) and
    // reads after the other open wrote.
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      uint32_t r = 17 + uint32_t(round) * 40;
      std::string name = "zzz top " + std::to_string(round), old = writer.dbf().Text(r, "NAME");
      writer.Replace(r, "NAME", name);
      EXPECT_EQ(reader.orders().Seek(name, &found), r);
      EXPECT_TRUE(found);
      EXPECT_EQ(reader.orders().Last(), r);
      writer.Replace(r, "NAME", "  first " + std::to_string(round));
      EXPECT_EQ(reader.orders().First(), r);
      EXPECT_EQ(reader.orders().Seek(name, &found), 0u);
      EXPECT_FALSE(found);
      writer.Replace(r, "NAME", old);
      EXPECT_NE(reader.orders().First(), r);
    }
    EXPECT_NE(reader.orders().Last(), 0u);
  }
}

}  // namespace
}  // namespace trv::index
