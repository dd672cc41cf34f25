// Damaged CDX/IDX/QTX and NTX files: every count, offset and pointer read from
// a page is checked, loops of page links end in error 600, and nothing a page
// says leads to undefined behaviour.
//
// The seeds in testdata/fuzz/index_page_fuzz are damaged copies of small index
// files that crashed or hung the page code before it checked them (a campaign of
// damaged copies of the reference files and of files the engine wrote, each run
// in its own process): leaves claiming 0xFFFF keys (a cursor left without its
// path after the error, then stepped), leaves linked to themselves (walks
// without end), two tags whose roots lead to one leaf (the leaf encoder copied a
// negative size), a directory page linked to itself (opening never returned),
// an NTX child pointer into a neighbouring subtree (walks showing records
// twice).  Damage that would only shorten a walk (a leaf link set to 0 or to
// 0xFFFFFFFF or past a leaf, an NTX page's key count or child pointer set to 0)
// must give error 600 too: seeds of each shape are in the same folder.  Each runs through the fuzz target's entry point in a process of its
// own, which must neither crash nor hang; scripts/fuzz runs them under
// AddressSanitizer.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/error.h"
#include "fixture_support.h"
#include "index/byte_io.h"
#include "index/cdx_file.h"
#include "index/key_batch.h"
#include "index/ntx_file.h"
#include "index/page_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace trv::index {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

fs::path SeedDir() {
  const char* env = std::getenv("TABULIX_TESTDATA_DIR");
  return fs::path(env ? env : TABULIX_TESTDATA_DIR) / "fuzz" / "index_page_fuzz";
}

// Runs `body` in a child process with a time and memory limit; describes how it ended.
std::string RunIsolated(const std::function<void()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(30);
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = rlim_t(2) << 30;
    ::setrlimit(RLIMIT_AS, &limit);
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? "" : "exit code " + std::to_string(WEXITSTATUS(status));
  int sig = WTERMSIG(status);
  return sig == SIGALRM ? "hang" : std::string("signal ") + ::strsignal(sig);
}

TEST(DamagedIndexFiles, EverySeedEndsCleanly) {
  std::vector<fs::path> seeds;
  for (const auto& e : fs::directory_iterator(SeedDir())) seeds.push_back(e.path());
  ASSERT_FALSE(seeds.empty()) << SeedDir();
  for (const auto& seed : seeds) {
    std::ifstream in(seed, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(RunIsolated([&] {
                LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
              }),
              "")
        << seed.filename();
  }
}

// A compound file with a character tag (12 bytes) and a binary tag (8 bytes),
// each with several leaves under an inner root.
struct Sample {
  fs::path path;
  uint32_t directory_root = 0;
  uint32_t root[2] = {};
  uint32_t header[2] = {};
  std::vector<uint32_t> leaves[2];
};

Sample BuildSample(const std::string& name) {
  Sample s;
  s.path = TempDir(name) / "S.cdx";
  KeyBatch text(12), binary(8);
  for (uint32_t r = 1; r <= 600; ++r) {
    std::string k = "K" + std::to_string(r * 7919 % 100000);
    k.resize(12, ' ');
    text.Add(k, r);
    std::string b(8, '\0');
    PutU32BE(b.data(), r * 2654435761u);
    binary.Add(b, r);
  }
  text.Sort(false);
  binary.Sort(false);
  std::vector<CdxFile::TagSource> tags(2);
  const KeyBatch* batches[] = {&text, &binary};
  for (int i = 0; i < 2; ++i) {
    tags[size_t(i)].name = i == 0 ? "TEXT" : "BIN";
    tags[size_t(i)].header.key_length = uint16_t(i == 0 ? 12 : 8);
    tags[size_t(i)].header.key_expr = tags[size_t(i)].name;
    tags[size_t(i)].filler = i == 0 ? ' ' : '\0';
    tags[size_t(i)].entries = batches[i];
  }
  CdxFile::Build(s.path, CdxFile::Kind::kCompound, tags);
  auto cdx = CdxFile::Open(s.path, true, CdxFile::Kind::kCompound);
  auto file = PageFile::Open(s.path, true);
  char raw[512];
  file->Read(0, 512, raw);
  s.directory_root = GetU32(raw);
  for (int i = 0; i < 2; ++i) {
    s.header[i] = cdx->tag(i).header_offset();
    s.root[i] = cdx->tag(i).header().root;
    file->Read(s.root[i], 512, raw);
    int klen = cdx->tag(i).key_length();
    for (int e = 0; e < GetU16(raw + 2); ++e) s.leaves[i].push_back(GetU32BE(raw + 12 + e * (klen + 8) + klen + 4));
  }
  EXPECT_GE(s.leaves[0].size(), 3u);
  EXPECT_GE(s.leaves[1].size(), 3u);
  return s;
}

void Poke(const fs::path& path, uint64_t at, const std::string& bytes) {
  auto f = PageFile::Open(path, false);
  f->Write(at, bytes.data(), bytes.size());
}
std::string U32(uint32_t v) {
  std::string s(4, '\0');
  PutU32(s.data(), v);
  return s;
}

// Walks a tag both ways with one cursor, steps it after errors as a work
// area's cursor is stepped, and changes it; returns the error codes seen.
std::vector<int> Exercise(CdxFile& cdx, int tag_index, bool change) {
  std::vector<int> codes;
  CdxTag& tag = cdx.tag(tag_index);
  Cursor c;
  auto attempt = [&](const std::function<bool()>& op) {
    try {
      return op();
    } catch (const EngineError& e) {
      codes.push_back(e.code());
      return false;
    }
  };
  size_t steps = 0;
  for (bool ok = attempt([&] { return tag.First(&c); }); ok && steps < 100000;
       ok = attempt([&] { return tag.Next(&c); }))
    ++steps;
  for (bool ok = attempt([&] { return tag.Last(&c); }); ok && steps < 200000;
       ok = attempt([&] { return tag.Prev(&c); }))
    ++steps;
  EXPECT_LT(steps, 100000u) << "a walk did not end";
  attempt([&] { return tag.SeekPrefix(&c, std::string(1, 'K'), false); });
  attempt([&] { return tag.Next(&c); });
  attempt([&] { return tag.Prev(&c); });
  if (change) {
    attempt([&] {
      std::string key(size_t(tag.key_length()), tag.filler());
      key[0] = 'K';
      tag.Insert(key, 9999);
      return tag.Remove(key, 9999);
    });
  }
  return codes;
}

TEST(DamagedIndexFiles, BadPagesAndPageLoopsAreError600) {
  struct Case {
    const char* what;
    std::function<void(const Sample&)> damage;
    int tag;      // the tag exercised
    bool change;  // also insert and remove a key
  };
  const std::vector<Case> cases = {
      {"a leaf claims 0xFFFF keys", [](const Sample& s) { Poke(s.path, s.leaves[0][1] + 2, "\xFF\xFF"); }, 0, true},
      {"a leaf's right link is the leaf itself",
       [](const Sample& s) { Poke(s.path, s.leaves[0][1] + 8, U32(s.leaves[0][1])); }, 0, false},
      {"a leaf's left link is the leaf itself",
       [](const Sample& s) { Poke(s.path, s.leaves[0][1] + 4, U32(s.leaves[0][1])); }, 0, false},
      {"a right link back to the first leaf",
       [](const Sample& s) { Poke(s.path, s.leaves[0].back() + 8, U32(s.leaves[0][0])); }, 0, false},
      {"a right link into the other tag's leaves",
       [](const Sample& s) { Poke(s.path, s.leaves[0][0] + 8, U32(s.leaves[1][1])); }, 0, true},
      {"both roots lead to one leaf",
       [](const Sample& s) {
         Poke(s.path, s.header[0], U32(s.leaves[1][0]));
         Poke(s.path, s.header[1], U32(s.leaves[1][0]));
       },
       1, true},
      {"a child pointer to its own page",
       [](const Sample& s) {
         std::string p(4, '\0');
         PutU32BE(p.data(), s.root[0]);
         Poke(s.path, s.root[0] + 12 + 16, p);  // the first entry's child
       },
       0, true},
      {"a leaf links to an inner page", [](const Sample& s) { Poke(s.path, s.leaves[0][0] + 8, U32(s.root[0])); },
       0, true},
      {"a leaf's bit widths exceed its entries",
       [](const Sample& s) { Poke(s.path, s.leaves[0][0] + 20, std::string("\x20\x10\x10\x03", 4)); }, 0, true},
      {"a child pointer past the end",
       [](const Sample& s) { Poke(s.path, s.root[0] + 12 + 16, std::string("\x7F\x00\x00\x00", 4)); }, 0, true},
      // Damage that would shorten a walk without a word.
      {"a leaf's right link is 0", [](const Sample& s) { Poke(s.path, s.leaves[0][1] + 8, U32(0)); }, 0, false},
      {"a leaf's right link is 0xFFFFFFFF",
       [](const Sample& s) { Poke(s.path, s.leaves[0][1] + 8, U32(0xFFFFFFFF)); }, 0, false},
      {"a leaf's left link is 0xFFFFFFFF",
       [](const Sample& s) { Poke(s.path, s.leaves[1][1] + 4, U32(0xFFFFFFFF)); }, 1, false},
      {"a right link that skips a leaf",
       [](const Sample& s) { Poke(s.path, s.leaves[0][0] + 8, U32(s.leaves[0][2])); }, 0, false},
      {"a left link that skips a leaf",
       [](const Sample& s) { Poke(s.path, s.leaves[1][2] + 4, U32(s.leaves[1][0])); }, 1, false},
      {"an inner page with no keys", [](const Sample& s) { Poke(s.path, s.root[0] + 2, std::string(2, '\0')); }, 0,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sample s = BuildSample("damaged");
    c.damage(s);
    std::string ended = RunIsolated([&] {
      auto cdx = CdxFile::Open(s.path, false, CdxFile::Kind::kCompound);
      cdx->tag(0).set_filler(' ');
      cdx->tag(1).set_filler('\0');
      std::vector<int> codes = Exercise(*cdx, 0, false);
      for (int code : Exercise(*cdx, 1, false)) codes.push_back(code);
      for (int code : Exercise(*cdx, c.tag, c.change)) codes.push_back(code);
      // Tell the parent which errors came: all must be 600, and at least one.
      bool ok = !codes.empty();
      for (int code : codes) ok = ok && code == kErrIndexCorrupt;
      ::_exit(ok ? 0 : 3);
    });
    EXPECT_EQ(ended, "") << "exit code 3: no error, or another error than 600";
  }
}

// An NTX file of 600 keys: an inner root over leaves.
struct NtxSample {
  fs::path path;
  uint32_t root = 0;
  std::vector<uint32_t> leaves;
  int max_items = 0;
};

NtxSample BuildNtxSample(const std::string& name) {
  NtxSample s;
  s.path = TempDir(name) / "S.ntx";
  std::vector<KeyEntry> entries;
  for (uint32_t r = 1; r <= 600; ++r) {
    char key[16];
    std::snprintf(key, sizeof key, "K%05u    ", r * 7 % 1000);
    entries.push_back({std::string(key, 10), r});
  }
  std::sort(entries.begin(), entries.end(),
            [](const KeyEntry& a, const KeyEntry& b) { return CompareEntry(a.key, a.recno, b.key, b.recno) < 0; });
  NtxHeader h;
  h.key_size = 10;
  h.key_expr = "CODE";
  NtxFile::Build(s.path, h, entries);
  auto ntx = NtxFile::Open(s.path, true);
  s.root = ntx->header().root;
  s.max_items = ntx->header().max_items;
  auto file = PageFile::Open(s.path, true);
  char raw[1024];
  file->Read(s.root, 1024, raw);
  for (int i = 0; i <= GetU16(raw); ++i) s.leaves.push_back(GetU32(raw + GetU16(raw + 2 + 2 * i)));
  EXPECT_GE(s.leaves.size(), 3u);
  file->Read(s.leaves[0], 1024, raw);
  EXPECT_EQ(GetU32(raw + GetU16(raw + 2)), 0u) << "the root's children are leaves";
  return s;
}

// Where item `i`'s slot of the page at `page` lies (its child pointer first).
uint32_t NtxSlot(const fs::path& path, uint32_t page, int i) {
  auto file = PageFile::Open(path, true);
  char raw[2];
  file->Read(page + 2 + 2 * uint32_t(i), 2, raw);
  return page + GetU16(raw);
}

TEST(DamagedIndexFiles, NtxPagesThatWouldShortenAWalkAreError600) {
  struct Case {
    const char* what;
    std::function<void(const NtxSample&)> damage;
  };
  const std::vector<Case> cases = {
      {"a leaf's key count is 0", [](const NtxSample& s) { Poke(s.path, s.leaves[1], std::string(2, '\0')); }},
      {"the last leaf's key count is 0",
       [](const NtxSample& s) { Poke(s.path, s.leaves.back(), std::string(2, '\0')); }},
      {"the root's key count is 0", [](const NtxSample& s) { Poke(s.path, s.root, std::string(2, '\0')); }},
      {"a child pointer is 0", [](const NtxSample& s) { Poke(s.path, NtxSlot(s.path, s.root, 1), U32(0)); }},
      {"the first child pointer is 0", [](const NtxSample& s) { Poke(s.path, NtxSlot(s.path, s.root, 0), U32(0)); }},
      {"the right-most child pointer is 0",
       [](const NtxSample& s) {
         auto file = PageFile::Open(s.path, true);
         char raw[2];
         file->Read(s.root, 2, raw);
         Poke(s.path, NtxSlot(s.path, s.root, GetU16(raw)), U32(0));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NtxSample s = BuildNtxSample("ntxdamaged");
    c.damage(s);
    std::vector<int> codes;
    auto attempt = [&](const std::function<bool()>& op) {
      try {
        return op();
      } catch (const EngineError& e) {
        codes.push_back(e.code());
        return false;
      }
    };
    std::unique_ptr<NtxFile> ntx;
    attempt([&] {
      ntx = NtxFile::Open(s.path, false);
      return true;
    });
    ASSERT_TRUE(ntx);
    // Each walk either ends in an error or shows every key.
    for (bool forward : {true, false}) {
      Cursor cur;
      size_t steps = 0;
      bool ok = attempt([&] { return forward ? ntx->First(&cur) : ntx->Last(&cur); });
      for (; ok && steps < 2000; ++steps) ok = attempt([&] { return forward ? ntx->Next(&cur) : ntx->Prev(&cur); });
      EXPECT_TRUE(steps == 600 || !codes.empty()) << (forward ? "forward: " : "backward: ") << steps << " keys";
    }
    attempt([&] { return ntx->Verify() == 600; });
    EXPECT_FALSE(codes.empty()) << "no error";
    for (int code : codes) EXPECT_EQ(code, kErrIndexCorrupt);
  }
}

TEST(DamagedIndexFiles, ADirectoryLinkedToItselfIsError600) {
  Sample s = BuildSample("dirloop");
  Poke(s.path, s.directory_root + 8, U32(s.directory_root));
  try {
    CdxFile::Open(s.path, true, CdxFile::Kind::kCompound);
    FAIL() << "opened";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), kErrIndexCorrupt);
  }
}

}  // namespace
}  // namespace trv::index
