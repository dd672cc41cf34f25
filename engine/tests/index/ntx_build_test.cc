// The NTX bulk writer against the page layout it always wrote: every file is
// byte for byte the file of the item-by-item page writer it replaced, over
// keys of every length, empty and single-page trees, trees of several levels,
// DESCENDING, UNIQUE and FOR orders, and orders a table builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

#include "common/settings.h"
#include "fake_table.h"
#include "index/byte_io.h"
#include "index/key_batch.h"
#include "index/ntx_file.h"

namespace trv::index {

// Builds a file as the bulk writer did before: each page zero-filled, then its
// offset table and items written one by one.
class NtxFileTestPeer {
 public:
  // Writes the header page, then every tree page: all children before their parent, so the root is
  // always the last page written.
  static void BuildItemByItem(const std::filesystem::path& path, NtxHeader h, const KeyBatch& entries) {
    constexpr size_t kPage = NtxFile::kPageSize;
    NtxFile::SetGeometry(&h, h.key_size, h.decimals);
    // The signature is 6 without a FOR condition and 7 with one.
    h.signature = h.for_expr.empty() ? 6 : 7;
    const size_t max = h.max_items, isz = h.item_size, ks = h.key_size;
    // A page starts with its 16-bit item count, then max+1 16-bit item offsets; items begin right
    // after that table.
    const size_t base = 2 + 2 * (max + 1);
    // cap[h] is how many keys a tree of height h can hold: cap[1] = max, cap[h] = max + (max+1) *
    // cap[h-1]; with 32 items a page, cap[2] = 32 + 33 * 32 = 1088. The tree height is the first h
    // whose cap reaches the key count; no keys gives height 1.
    std::vector<double> cap{0, double(max)};
    while (cap.back() < double(entries.size())) cap.push_back(double(max) + double(max + 1) * cap.back());
    // The first page stays zeroed until the header is encoded into it once the root is known.
    std::string file(kPage, '\0');
    auto emit = [&](const std::vector<size_t>& index, const std::vector<uint32_t>& children, size_t lo, size_t n) {
      uint32_t page = uint32_t(file.size());
      file.resize(file.size() + kPage, '\0');
      char* raw = file.data() + page;
      PutU16(raw, uint16_t(n));
      // Offsets are written for all max+1 slots, not only the n used, so unused slots still point
      // at their item positions.
      for (size_t i = 0; i <= max; ++i) PutU16(raw + 2 + 2 * i, uint16_t(base + i * isz));
      // There are n+1 slots: the last holds only the rightmost child pointer. Each item is a
      // 4-byte child page (0 in leaves), a 4-byte record number and the key at byte 8.
      for (size_t i = 0; i <= n; ++i) {
        char* slot = raw + base + i * isz;
        PutU32(slot, children.empty() ? 0 : children[i]);
        if (i == n) break;
        size_t e = index.empty() ? lo + i : index[i];
        PutU32(slot + 4, entries.recno(e));
        std::memcpy(slot + 8, entries.key(e).data(), ks);
      }
      return page;
    };
    auto build = [&](auto& self, size_t lo, size_t hi, size_t height) -> uint32_t {
      size_t n = hi - lo;
      // A range that fits one page, or that is at the bottom level, becomes a leaf of consecutive
      // entries.
      if (n <= max || height <= 1) return emit({}, {}, lo, n);
      double below = cap[height - 1];
      // k is the child count: at least 2, raised until k subtrees of height-1 plus k-1 separators
      // hold all n, then limited to max+1.
      size_t k = std::max<size_t>(2, size_t((double(n) + 1 + below) / (below + 1)));
      while (double(k) * below + double(k - 1) < double(n)) ++k;
      k = std::min(k, max + 1);
      // The n-(k-1) keys left after the separators are spread evenly, the first `extra` children
      // taking one more. With max 32 and 33 keys: k = 2, m = 32, per = 16, so entries 0 to 15,
      // separator 16, entries 17 to 32.
      size_t m = n - (k - 1), per = m / k, extra = m % k, pos = lo;
      std::vector<size_t> index;
      std::vector<uint32_t> children;
      for (size_t c = 0; c < k; ++c) {
        size_t cnt = per + (c < extra ? 1 : 0);
        children.push_back(self(self, pos, pos + cnt, height - 1));
        pos += cnt;
        if (c + 1 < k) index.push_back(pos++);
      }
      return emit(index, children, 0, index.size());
    };
    h.root = build(build, 0, entries.size(), cap.size() - 1);
    NtxFile::EncodeHeader(h, file.data());
    std::ofstream(path, std::ios::binary).write(file.data(), std::streamsize(file.size()));
  }
};

namespace {

using testing::FakeTable;
using testing::FirstDifference;
using testing::ReadBytes;
using testing::TempDir;

void ExpectSameFile(const std::filesystem::path& dir, const NtxHeader& h, const KeyBatch& keys) {
  NtxFile::Build(dir / "new.ntx", h, keys);
  NtxFileTestPeer::BuildItemByItem(dir / "old.ntx", h, keys);
  // The sizes are compared first; the byte compare then reports where the files first differ.
  std::string now = ReadBytes(dir / "new.ntx"), before = ReadBytes(dir / "old.ntx");
  ASSERT_EQ(now.size(), before.size());
  EXPECT_TRUE(now == before) << "first difference at byte " << FirstDifference(now, before);
}

struct KeyCase {
  const char* what;
  int key_length;
  size_t count;
  int distinct;
  bool descending = false, unique = false;
  const char* condition = "";
};

TEST(NtxBuild, BulkWriterGivesTheBytesOfTheItemByItemWriter) {
  const std::vector<KeyCase> cases = {
      {"no keys", 10, 0, 1},
      {"one key", 10, 1, 1},
      {"one full page", 20, 32, 32},        // 20-byte keys: 32 items a page
      {"one page and one key", 20, 33, 33},  // the first split
      {"one-byte keys", 1, 5000, 3},
      {"eight-byte keys, few values", 8, 30000, 100},
      {"names, descending", 20, 20000, 8000, true},
      {"unique", 12, 8000, 900, false, true, "AGE > 30"},
      {"three levels", 100, 9000, 9000},
      {"250 bytes", 250, 1500, 700, true, false, "!DELETED()"},
      {"256 bytes", 256, 1200, 1200},
  };
  auto dir = TempDir("ntxbuild");
  for (size_t k = 0; k < cases.size(); ++k) {
    const KeyCase& c = cases[k];
    SCOPED_TRACE(c.what);
    std::mt19937 rng(uint32_t(k + 1));
    KeyBatch keys(c.key_length);
    for (size_t i = 0; i < c.count; ++i) {
      // Each key comes from a generator seeded below c.distinct, so a case has at most c.distinct
      // different keys and equal seeds give equal keys.
      std::mt19937 value_rng(uint32_t(rng() % uint32_t(c.distinct)));
      std::string key(size_t(c.key_length), ' ');
      // Up to half the key at its end is left as blanks, so keys with trailing blanks occur.
      int end = c.key_length - int(value_rng() % uint32_t(c.key_length / 2 + 1));
      for (int b = 0; b < end; ++b) key[size_t(b)] = char('0' + value_rng() % 40);
      keys.Add(key, uint32_t(i + 1));
    }
    keys.Sort(c.descending);
    // UNIQUE orders keep only the first record of each key after sorting, as the builds do.
    if (c.unique) keys.KeepFirstOfEachKey();
    NtxHeader h;
    h.key_size = uint16_t(c.key_length);
    h.key_expr = "KEY" + std::to_string(k);
    h.for_expr = c.condition;
    h.tag_name = "T" + std::to_string(k);
    h.unique = c.unique;
    h.descending = c.descending;
    ExpectSameFile(dir, h, keys);
  }
}

// Orders a table builds, read back and written again by the item-by-item
// writer, give the same file.
TEST(NtxBuild, OrdersBuiltForATableAreTheBytesOfTheItemByItemWriter) {
  // The settings are put back from this copy at the end, so the test leaves them as it found them.
  Settings saved = CurrentSettings();
  auto dir = TempDir("ntxbuildtable");
  FakeTable t(dir, "CUSTNTX.dbf", 1);
  // Every ninth record from record 2 on is marked deleted.
  for (uint32_t r = 2; r <= t.RecCount(); r += 9) t.SetDeleted(r, true);
  struct Order {
    const char* file;
    const char* key;
    const char* condition;
    bool unique, descending;
  };
  for (const Order& o : {Order{"NAME", "NAME", "", false, false}, Order{"AGE", "AGE", "", false, false},
                         Order{"CITYU", "CITY", "", true, false}, Order{"IDDESC", "ID", "", false, true},
                         Order{"ACT", "UPPER(NAME)", "ACTIVE", false, false},
                         Order{"LONG", "NAME+CITY+NAME+CITY+NAME+CITY", "AGE > 30", false, true}}) {
    SCOPED_TRACE(o.file);
    const auto path = dir / (std::string(o.file) + ".ntx");
    t.orders().Create(path, "", o.key, o.unique ? IndexOption::kUnique : IndexOption::kNone, o.descending,
                      o.condition);
    const std::string built = ReadBytes(path);
    auto ntx = NtxFile::Open(path, true);
    std::vector<KeyEntry> entries;
    Cursor c;
    // Walking First and Next collects the entries in the order the built file stores them.
    for (bool ok = ntx->First(&c); ok; ok = ntx->Next(&c)) entries.push_back({c.key, c.recno});
    // Orders with UNIQUE or a condition must keep more than one key, others more than 250, so the
    // comparison is not between near-empty files.
    EXPECT_GT(entries.size(), o.unique || *o.condition ? 1u : 250u);
    NtxHeader h = ntx->header();
    ntx.reset();
    // The item-by-item writer gets the same header and the entries as read back, in stored order.
    NtxFileTestPeer::BuildItemByItem(dir / "old.ntx", h, KeyBatch::FromSorted(entries, h.key_size));
    const std::string before = ReadBytes(dir / "old.ntx");
    ASSERT_EQ(built.size(), before.size());
    EXPECT_TRUE(built == before) << "first difference at byte " << FirstDifference(built, before);
  }
  CurrentSettings() = saved;
}

}  // namespace
}  // namespace trv::index
