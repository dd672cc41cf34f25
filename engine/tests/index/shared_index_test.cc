// Index files shared with other programs: reads and changes lock the byte the
// other xBase programs lock in files of that kind, an open that stays open
// sees a file rewritten in place, re-creating a file is refused while another
// open has it, and entries of no record are damage (error 600).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "common/settings.h"
#include "fake_table.h"
#include "index/byte_io.h"
#include "index/cdx_file.h"
#include "index/ntx_file.h"

namespace trv::index {
namespace {

namespace fs = std::filesystem;
using testing::FakeTable;
using testing::TempDir;

struct Flavour {
  const char* name;
  int driver;
  const char* file;     // empty: the production CDX / QTX
  uint64_t lock_byte;   // the byte other programs lock for reads and changes
};
// NTX: byte 1,000,000,000; CDX and IDX: 0x7FFFFFFE (the FoxPro programs'
// byte); QTX, a format only this engine reads: 0x7FFFFFF0.
const Flavour kFlavours[] = {{"NTX", 1, "NAME.ntx", 1000000000},
                             {"CDX", 2, "", 0x7FFFFFFE},
                             {"IDX", 2, "NAME.idx", 0x7FFFFFFE},
                             {"QTX", 3, "", 0x7FFFFFF0},
                             {"OWNCDX", 2, "OTHER.cdx", 0x7FFFFFFE}};

// An IDX file: one order, its tag header first.
bool SingleOrder(const Flavour& f) { return std::string(f.file).ends_with(".idx"); }

fs::path IndexPath(const fs::path& dir, const Flavour& f) {
  if (*f.file) return dir / f.file;
  return dir / (f.driver == 2 ? "CUSTCDX.cdx" : "CUSTCDX.qtx");
}

void Build(const fs::path& dir, const Flavour& f) {
  FakeTable build(dir, "CUSTCDX.dbf", f.driver);
  build.orders().Create(*f.file ? dir / f.file : fs::path(), "NAME", "NAME", IndexOption::kNone, false, "");
}

void OpenIndex(FakeTable& t, const fs::path& dir, const Flavour& f, bool shared = true) {
  t.set_exclusive(!shared);
  if (*f.file) t.orders().Open(dir / f.file);
  else t.orders().OpenProduction();
  t.orders().SetActive(1);
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes `bytes` over the file in place (the same file, as a program that
// rewrites it does, no rename) and cuts the file to their length.
void Overwrite(const fs::path& p, const std::string& bytes) {
  int fd = ::open(p.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
  ASSERT_EQ(::ftruncate(fd, off_t(bytes.size())), 0);
  ::close(fd);
}

// The records of a walk in the active order (backwards too), or the code of
// the engine error it ended with.
int Walk(FakeTable& t, std::vector<uint32_t>* out, bool backwards = false) {
  out->clear();
  try {
    *out = t.Walk(backwards);
  } catch (const EngineError& e) {
    return e.code();
  }
  return 0;
}

// The same index file laid out differently: the keys of every record changed
// and changed back through maintenance (pages split, merge and move; the
// header's counters, root and free list differ).  Returns its bytes; the
// file holds the original bytes again afterwards.
std::string Relaid(const fs::path& dir, const Flavour& f) {
  const fs::path path = IndexPath(dir, f);
  const std::string original = ReadAll(path);
  {
    FakeTable t(dir, "CUSTCDX.dbf", f.driver);
    OpenIndex(t, dir, f, false);
    for (uint32_t r = 1; r <= 300; ++r) {
      std::string name = t.dbf().Text(r, "NAME");
      t.Replace(r, "NAME", "~" + std::to_string(r));
      t.Replace(r, "NAME", name);
    }
  }
  std::string relaid = ReadAll(path);
  EXPECT_NE(relaid, original);
  Overwrite(path, original);
  return relaid;
}

// Takes a POSIX record lock (as the other programs do) on one byte of a file.
bool PosixLock(int fd, uint64_t byte, short type, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(byte);
  fl.l_len = 1;
  return ::fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl) == 0;
}

// The leaves of the NAME order's tree, left to right.
std::vector<uint32_t> CdxLeaves(const fs::path& path, bool single, uint32_t* root) {
  auto cdx = CdxFile::Open(path, true, single ? CdxFile::Kind::kSingle : CdxFile::Kind::kCompound);
  int tag = 0;
  for (int i = 0; i < cdx->tag_count(); ++i)
    if (single || cdx->tag_name(i) == "NAME") tag = i;
  const int klen = cdx->tag(tag).key_length();
  *root = cdx->tag(tag).header().root;
  auto file = PageFile::Open(path, true);
  char raw[512];
  uint32_t page = *root;
  for (file->Read(page, 512, raw); !(GetU16(raw) & 2); file->Read(page, 512, raw))
    page = GetU32BE(raw + 12 + klen + 4);
  std::vector<uint32_t> leaves;
  while (page != 0 && page != 0xFFFFFFFF && leaves.size() < 1000) {
    leaves.push_back(page);
    file->Read(page, 512, raw);
    page = GetU32(raw + 8);
  }
  return leaves;
}

// Sets the record number of entry `entry` of the CDX leaf at `page`.
void SetCdxRecno(const fs::path& path, uint32_t page, int entry, uint32_t recno) {
  std::string bytes = ReadAll(path);
  char* raw = bytes.data() + page;
  const int rb = uint8_t(raw[20]), nb = uint8_t(raw[23]);
  ASSERT_LT(uint64_t(recno), uint64_t(1) << rb);
  uint64_t v = 0;
  for (int b = 0; b < nb; ++b) v |= uint64_t(uint8_t(raw[24 + entry * nb + b])) << (8 * b);
  v = (v & ~((uint64_t(1) << rb) - 1)) | recno;
  for (int b = 0; b < nb; ++b) raw[24 + entry * nb + b] = char(v >> (8 * b));
  Overwrite(path, bytes);
}

// The greatest record number the leaf at `page` can hold.
uint32_t CdxRecnoLimit(const fs::path& path, uint32_t page) {
  std::string bytes = ReadAll(path);
  return uint32_t((uint64_t(1) << uint8_t(bytes[page + 20])) - 1);
}

// An NTX leaf (a child of the root) and where its first item's record number lies.
uint32_t NtxFirstRecnoAt(const fs::path& path, int leaf) {
  auto ntx = NtxFile::Open(path, true);
  std::string bytes = ReadAll(path);
  const char* root = bytes.data() + ntx->header().root;
  const uint32_t page = GetU32(root + GetU16(root + 2 + 2 * leaf));
  const char* raw = bytes.data() + page;
  EXPECT_EQ(GetU32(raw + GetU16(raw + 2)), 0u) << "a leaf";
  return page + GetU16(raw + 2) + 4;
}

// The page of the NTX leaf that is child `leaf` of the root.
uint32_t NtxLeaf(const fs::path& path, int leaf) {
  auto ntx = NtxFile::Open(path, true);
  std::string bytes = ReadAll(path);
  const char* root = bytes.data() + ntx->header().root;
  return GetU32(root + GetU16(root + 2 + 2 * leaf));
}

class SharedIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { keep_ = CurrentSettings(); }
  void TearDown() override { CurrentSettings() = keep_; }
  Settings keep_;
};

// Another program rewrites the file in place again and again, each time under
// the index lock it takes for a change (exclusive, at its byte), alternating
// two layouts of the same keys and ending with the original bytes.  An open
// that stays open all along walks the order correctly every time: it reads
// under the same lock and sees each rewrite by the header.
TEST_F(SharedIndexTest, AnIndexRewrittenUnderTheLockIsReadCorrectlyThroughout) {
  for (const Flavour& f : kFlavours) {
    SCOPED_TRACE(f.name);
    auto dir = TempDir(std::string("rewritelocked") + f.name);
    Build(dir, f);
    const fs::path path = IndexPath(dir, f);
    const std::string relaid = Relaid(dir, f), original = ReadAll(path);
    FakeTable reader(dir, "CUSTCDX.dbf", f.driver);
    OpenIndex(reader, dir, f);
    std::vector<uint32_t> expected, walk;
    ASSERT_EQ(Walk(reader, &expected), 0);
    ASSERT_EQ(expected.size(), 300u);
    pid_t child = ::fork();
    if (child == 0) {
      int fd = ::open(path.c_str(), O_RDWR);
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
      for (int round = 0;; ++round) {
        const bool last = std::chrono::steady_clock::now() >= end;
        const std::string& bytes = last || round % 2 ? original : relaid;
        if (!PosixLock(fd, f.lock_byte, F_WRLCK, true)) ::_exit(2);
        // Page by page, the header first (as some programs write a change:
        // only the lock tells a reader that the pages are not ready yet).
        for (size_t at = 0; at < bytes.size(); at += 512) {
          if (::pwrite(fd, bytes.data() + at, std::min<size_t>(512, bytes.size() - at), off_t(at)) <= 0) ::_exit(3);
          ::usleep(50);
        }
        if (::ftruncate(fd, off_t(bytes.size())) != 0) ::_exit(4);
        PosixLock(fd, f.lock_byte, F_UNLCK, false);
        if (last) ::_exit(0);
        ::usleep(3000);
      }
    }
    int rounds = 0, wrong = 0, status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
      ++rounds;
      int code = Walk(reader, &walk, rounds % 2 == 0);
      if (rounds % 2 == 0) std::reverse(walk.begin(), walk.end());
      if (code != 0 || walk != expected) ++wrong;
      EXPECT_EQ(code, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(wrong, 0) << "of " << rounds << " walks";
    EXPECT_GT(rounds, 3);
    EXPECT_EQ(Walk(reader, &walk), 0);
    EXPECT_EQ(walk, expected);
    EXPECT_EQ(ReadAll(path), original);
  }
}

// A program that rewrites the file in place without the lock: while it writes,
// reads may find anything, but once the file holds its original bytes again
// an open that stayed open walks correctly (no short walk, no false error
// 600), although the header is what it saw before.
TEST_F(SharedIndexTest, AnIndexRewrittenInPlaceWithoutTheLockIsSeenOnceWritten) {
  struct Midway {
    const char* what;
    // The file half-way through the rewrite, from the original and the other layout.
    std::function<std::string(const fs::path&, const Flavour&, const std::string&, const std::string&)> bytes;
  };
  const Midway midways[] = {
      {"the other layout's pages under the original header",
       [](const fs::path&, const Flavour&, const std::string& original, const std::string& relaid) {
         std::string mixed = relaid;
         mixed.resize(original.size(), '\0');
         std::memcpy(mixed.data(), original.data(), 1024);
         return mixed;
       }},
      {"a leaf holding half its keys (a walk short without an error)",
       [](const fs::path& path, const Flavour& f, const std::string& original, const std::string&) {
         std::string cut = original;
         uint32_t root = 0;
         const uint32_t leaf = f.driver == 1 ? NtxLeaf(path, 1) : CdxLeaves(path, SingleOrder(f), &root)[1];
         char* count = cut.data() + leaf + (f.driver == 1 ? 0 : 2);
         PutU16(count, uint16_t(GetU16(count) / 2));
         return cut;
       }},
  };
  for (const Midway& m : midways) {
    for (const Flavour& f : kFlavours) {
      SCOPED_TRACE(std::string(m.what) + ", " + f.name);
      auto dir = TempDir(std::string("rewrite") + f.name);
      Build(dir, f);
      const fs::path path = IndexPath(dir, f);
      const std::string relaid = Relaid(dir, f), original = ReadAll(path);
      const std::string midway = m.bytes(path, f, original, relaid);
      std::vector<uint32_t> expected, walk;
      {
        FakeTable first(dir, "CUSTCDX.dbf", f.driver);
        OpenIndex(first, dir, f);
        ASSERT_EQ(Walk(first, &expected), 0);
      }
      for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        FakeTable reader(dir, "CUSTCDX.dbf", f.driver);
        OpenIndex(reader, dir, f);
        Overwrite(path, midway);
        // Anything, an error included.
        if (round == 1) {
          try {
            reader.orders().First();
          } catch (const EngineError&) {
            // An error is an allowed answer here; only a crash or a hang would fail.
          }
        } else {
          Walk(reader, &walk, round == 2);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Overwrite(path, original);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        for (int again = 0; again < 3; ++again) {
          EXPECT_EQ(Walk(reader, &walk), 0);
          EXPECT_EQ(walk, expected);
          EXPECT_EQ(Walk(reader, &walk, true), 0);
          std::reverse(walk.begin(), walk.end());
          EXPECT_EQ(walk, expected);
        }
        bool found = false;
        const std::string name = reader.dbf().Text(expected[150], "NAME");
        EXPECT_EQ(reader.orders().Seek(name, &found), expected[150]);
        EXPECT_TRUE(found);
      }
    }
  }
}

// Another program holds the index lock: exclusively (it is changing the
// file), nothing is read or changed; shared (it is reading), reads go on and
// changes wait.  The lock is the other programs' own byte, taken with a POSIX
// lock as they take it.
TEST_F(SharedIndexTest, TheIndexLockOfAnotherProgramHoldsOffReadsAndChanges) {
  CurrentSettings().lock_timeout = 1;
  for (const Flavour& f : kFlavours) {
    SCOPED_TRACE(f.name);
    auto dir = TempDir(std::string("locked") + f.name);
    Build(dir, f);
    FakeTable t(dir, "CUSTCDX.dbf", f.driver);
    OpenIndex(t, dir, f);
    int to_child[2], to_parent[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(to_parent), 0);
    pid_t child = ::fork();
    if (child == 0) {
      int fd = ::open(IndexPath(dir, f).c_str(), O_RDWR);
      char c = 0;
      // 'x' exclusive, 's' shared, 'u' unlock, each answered with 'k'; 'q' quit.
      while (::read(to_child[0], &c, 1) == 1 && c != 'q') {
        bool ok = c == 'u' ? PosixLock(fd, f.lock_byte, F_UNLCK, false)
                           : PosixLock(fd, f.lock_byte, c == 'x' ? F_WRLCK : F_RDLCK, false);
        char answer = ok ? 'k' : 'n';
        if (::write(to_parent[1], &answer, 1) != 1) ::_exit(2);
      }
      ::_exit(0);
    }
    auto tell = [&](char c) {
      char answer = 0;
      ASSERT_EQ(::write(to_child[1], &c, 1), 1);
      ASSERT_EQ(::read(to_parent[0], &answer, 1), 1);
      ASSERT_EQ(answer, 'k');
    };
    auto code_of = [](const std::function<void()>& op) {
      try {
        op();
      } catch (const EngineError& e) {
        return e.code();
      }
      return 0;
    };
    const uint32_t r = 42;
    const std::string name = t.dbf().Text(r, "NAME");
    tell('x');
    EXPECT_EQ(code_of([&] { t.orders().First(); }), kErrLockFailed) << "a read while another program changes the file";
    tell('u');
    tell('s');
    uint32_t first = 0;
    EXPECT_EQ(code_of([&] { first = t.orders().First(); }), 0) << "readers share the lock";
    EXPECT_NE(first, 0u);
    EXPECT_EQ(code_of([&] { t.Replace(r, "NAME", "~~~ last"); }), kErrLockFailed)
        << "a change while another program reads";
    tell('u');
    t.Replace(r, "NAME", name);  // back as it was (the refused change left the key alone)
    t.Replace(r, "NAME", "~~~ last");
    EXPECT_EQ(t.orders().Last(), r);
    ASSERT_EQ(::write(to_child[1], "q", 1), 1);  // unanswered
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) ::close(fd);
  }
}

// tq_Index of the same file, tq_IndexTag of the same tag, a reindex or a tag
// deletion puts a new file in the place of the one another open holds, which
// would go on changing the old one: refused (error 300) while another open has
// the file, and nothing changes for either open; allowed once it is alone.
TEST_F(SharedIndexTest, ReCreatingAnIndexIsRefusedWhileAnotherOpenHasIt) {
  struct Case {
    const char* what;
    std::function<void(FakeTable&, const fs::path&, const Flavour&)> op;
    bool opened_first;  // the open that re-creates has the file open itself
  };
  const Case cases[] = {
      {"the same file or tag again",
       [](FakeTable& t, const fs::path& dir, const Flavour& f) {
         t.orders().Create(*f.file ? dir / f.file : fs::path(), "NAME", "NAME", IndexOption::kNone, false, "");
       },
       true},
      {"the same file or tag by an open that has not opened it",
       [](FakeTable& t, const fs::path& dir, const Flavour& f) {
         t.orders().Create(*f.file ? dir / f.file : fs::path(), "NAME", "NAME", IndexOption::kNone, false, "");
       },
       false},
      {"a reindex", [](FakeTable& t, const fs::path&, const Flavour&) { t.orders().Reindex(); }, true},
      {"a tag deleted", [](FakeTable& t, const fs::path&, const Flavour&) { t.orders().DeleteTag("NAME"); }, true},
  };
  for (const Case& c : cases) {
    for (const Flavour& f : kFlavours) {
      // A production file opens with the table: every open of it has it.
      if (!c.opened_first && !*f.file) continue;
      SCOPED_TRACE(std::string(c.what) + ", " + f.name);
      auto dir = TempDir(std::string("recreate") + f.name);
      Build(dir, f);
      FakeTable mine(dir, "CUSTCDX.dbf", f.driver);
      mine.set_exclusive(false);
      if (c.opened_first) OpenIndex(mine, dir, f);
      auto other = std::make_unique<FakeTable>(dir, "CUSTCDX.dbf", f.driver);
      OpenIndex(*other, dir, f);
      std::vector<uint32_t> expected, walk;
      ASSERT_EQ(Walk(*other, &expected), 0);
      const std::string before = ReadAll(IndexPath(dir, f));
      int code = 0;
      try {
        c.op(mine, dir, f);
      } catch (const EngineError& e) {
        code = e.code();
      }
      EXPECT_EQ(code, kErrLockFailed);
      EXPECT_EQ(ReadAll(IndexPath(dir, f)), before) << "the file was replaced";
      // Both opens go on with the file.
      if (c.opened_first) {
        EXPECT_EQ(mine.orders().count(), 1);
        mine.orders().SetActive(1);
        EXPECT_EQ(Walk(mine, &walk), 0);
        EXPECT_EQ(walk, expected);
      }
      other->Replace(7, "NAME", "~~~ last");
      EXPECT_EQ(other->orders().Last(), 7u);
      if (c.opened_first) {
        EXPECT_EQ(mine.orders().Last(), 7u);
      }
      other.reset();
      code = 0;
      try {
        c.op(mine, dir, f);
      } catch (const EngineError& e) {
        code = e.code();
      }
      EXPECT_EQ(code, 0) << "alone with the file";
    }
  }
}

// An open that comes while a re-creation holds the file waits for it and then
// opens the new file, not the one it replaced.
TEST_F(SharedIndexTest, AnOpenDuringAReCreationOpensTheNewFile) {
  for (const Flavour& f : {kFlavours[0], kFlavours[1]}) {
    SCOPED_TRACE(f.name);
    auto dir = TempDir(std::string("recreatewait") + f.name);
    Build(dir, f);
    const fs::path path = IndexPath(dir, f);
    std::vector<uint32_t> walk;
    {
      auto hold = PageFile::TakeAlone(path);
      ASSERT_NE(hold, nullptr);
      std::thread replace([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The new file: a descending order on the same key, put in place by a rename.
        FakeTable t(dir, "CUSTCDX.dbf", f.driver);
        fs::path other = dir / (std::string("NEW") + (f.driver == 1 ? ".ntx" : ".cdx"));
        t.orders().Create(other, "NAME", "NAME", IndexOption::kNone, true, "");
        t.orders().CloseAll();
        fs::rename(other, path);
        hold.reset();
      });
      FakeTable late(dir, "CUSTCDX.dbf", f.driver);
      OpenIndex(late, dir, f);  // waits for the hold
      replace.join();
      EXPECT_TRUE(late.orders().info(1).descending) << "the open found the file that was replaced";
      EXPECT_EQ(Walk(late, &walk), 0);
      EXPECT_EQ(walk.size(), 300u);
    }
  }
}

TEST_F(SharedIndexTest, EntriesOfNoRecordAndEmptyLeavesAreError600) {
  struct Case {
    const char* what;
    // Damages the file; false when the flavour has no such case.
    std::function<bool(const fs::path&, const Flavour&)> damage;
  };
  auto poke_ntx = [](const fs::path& path, uint32_t recno) {
    std::string bytes = ReadAll(path);
    PutU32(bytes.data() + NtxFirstRecnoAt(path, 1), recno);
    Overwrite(path, bytes);
  };
  const Case cases[] = {
      {"an entry of record 0",
       [&](const fs::path& path, const Flavour& f) {
         if (f.driver == 1) {
           poke_ntx(path, 0);
         } else {
           uint32_t root = 0;
           auto leaves = CdxLeaves(path, SingleOrder(f), &root);
           EXPECT_GE(leaves.size(), 3u);
           SetCdxRecno(path, leaves[1], 0, 0);
         }
         return true;
       }},
      {"an entry of a record past the table's count",
       [&](const fs::path& path, const Flavour& f) {
         if (f.driver == 1) {
           poke_ntx(path, 5000);
         } else {
           uint32_t root = 0;
           auto leaves = CdxLeaves(path, SingleOrder(f), &root);
           uint32_t limit = CdxRecnoLimit(path, leaves[1]);
           EXPECT_GT(limit, 300u);
           SetCdxRecno(path, leaves[1], 0, limit);
         }
         return true;
       }},
      {"an empty leaf below the root",
       [&](const fs::path& path, const Flavour& f) {
         if (f.driver == 1) return false;  // NTX: see NtxPagesThatWouldShortenAWalkAreError600
         uint32_t root = 0;
         auto leaves = CdxLeaves(path, SingleOrder(f), &root);
         std::string bytes = ReadAll(path);
         PutU16(bytes.data() + leaves[1] + 2, 0);
         Overwrite(path, bytes);
         return true;
       }},
  };
  for (const Case& c : cases) {
    for (const Flavour& f : kFlavours) {
      for (bool shared : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + ", " + f.name + (shared ? ", shared" : ", exclusive"));
        auto dir = TempDir(std::string("damaged") + f.name);
        Build(dir, f);
        if (!c.damage(IndexPath(dir, f), f)) continue;
        FakeTable t(dir, "CUSTCDX.dbf", f.driver);
        OpenIndex(t, dir, f, shared);
        std::vector<uint32_t> walk;
        EXPECT_EQ(Walk(t, &walk), kErrIndexCorrupt);
        EXPECT_EQ(Walk(t, &walk, true), kErrIndexCorrupt);
      }
    }
  }
}

// Keys of records past the count this open read are those another program
// appended since: the count read again covers them, and they are walked.
TEST_F(SharedIndexTest, KeysOfRecordsAppendedSinceTheCountWasReadAreWalked) {
  for (const Flavour& f : kFlavours) {
    SCOPED_TRACE(f.name);
    auto dir = TempDir(std::string("appended") + f.name);
    Build(dir, f);
    FakeTable t(dir, "CUSTCDX.dbf", f.driver);
    OpenIndex(t, dir, f);
    t.HideLast(5);
    std::vector<uint32_t> walk;
    EXPECT_EQ(Walk(t, &walk), 0);
    EXPECT_EQ(walk.size(), 300u);
    EXPECT_EQ(t.RecCount(), 300u);
  }
}

}  // namespace
}  // namespace trv::index
