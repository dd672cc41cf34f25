// NTX files hold equal keys in any record order: other xBase programs leave them
// so after a key is edited (a leaf holding "Oslo" for records 212, 41, 97 in that
// order is a valid file).  The files here are written byte by byte from the
// NTX layout by the test itself, not by the engine's writer: a 1024-byte header,
// then pages of a count, a table of item offsets (in reverse order of the item
// slots, as the layout allows) and items of (child page, record number, key),
// the right-most child in the slot after the last item.
//
// Over the CITY field of the reference table (300 records, six cities) the
// tree has one inner root and leaves of a few keys, so runs of equal keys cross
// leaves and the root; records within each run are shuffled.  Walks both ways,
// seeks, steps from any record, positions and edits must treat every record as
// the file places it, and after edits the file must hold each record once,
// under its key (checked by the independent reader where it is installed, and
// by our own walk against a list of every record's key).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "common/error.h"
#include "common/settings.h"
#include "fake_table.h"
#include "index/byte_io.h"

namespace trv::index {
namespace {

using testing::FakeTable;
using testing::TempDir;

constexpr int kPage = 1024;

struct Item {
  std::string key;
  uint32_t recno = 0;
};

void Put16(std::string& b, size_t at, uint16_t v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char(v >> 8);
}
void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// Writes an NTX file of `key_size`-byte keys over `expr` holding `items` in the
// given order (sorted by key, equal keys in any record order): leaves of at
// most `per_leaf` items under one inner root (a single leaf when they fit).
void WriteNtx(const std::filesystem::path& path, const std::string& expr, int key_size,
              const std::vector<Item>& items, size_t per_leaf) {
  const int item_size = key_size + 8;
  int max = (kPage - 4) / (item_size + 2) - 1;
  if (max % 2) --max;
  std::string file(kPage, '\0');
  // One page: items with their left children, then the right-most child.
  auto page = [&](const std::vector<Item>& its, const std::vector<uint32_t>& children) {
    const uint32_t offset = uint32_t(file.size());
    std::string p(kPage, '\0');
    Put16(p, 0, uint16_t(its.size()));
    const int base = 2 + 2 * (max + 1);
    for (int i = 0; i <= max; ++i) {
      const int slot = base + (max - i) * item_size;  // item 0 in the last slot
      Put16(p, size_t(2 + 2 * i), uint16_t(slot));
      if (i < int(its.size())) {
        Put32(p, size_t(slot), children.empty() ? 0 : children[size_t(i)]);
        Put32(p, size_t(slot + 4), its[size_t(i)].recno);
        std::string key = its[size_t(i)].key;
        key.resize(size_t(key_size), ' ');
        p.replace(size_t(slot + 8), size_t(key_size), key);
      } else if (i == int(its.size()) && !children.empty()) {
        Put32(p, size_t(slot), children.back());
      }
    }
    file += p;
    return offset;
  };
  uint32_t root;
  if (items.size() <= per_leaf) {
    root = page(items, {});
  } else {
    // Units of a leaf and the item after it.
    std::vector<Item> separators;
    std::vector<uint32_t> leaves;
    size_t pos = 0;
    while (pos < items.size()) {
      size_t n = std::min(per_leaf, items.size() - pos);
      if (items.size() - pos - n == 1) --n;  // never leave a separator without a leaf after it
      leaves.push_back(page(std::vector<Item>(items.begin() + long(pos), items.begin() + long(pos + n)), {}));
      pos += n;
      if (pos < items.size()) separators.push_back(items[pos++]);
    }
    EXPECT_LE(separators.size(), size_t(max));
    root = page(separators, leaves);
  }
  Put16(file, 0, 6);
  Put16(file, 2, 1);
  Put32(file, 4, root);
  Put32(file, 8, 0);
  Put16(file, 12, uint16_t(item_size));
  Put16(file, 14, uint16_t(key_size));
  Put16(file, 16, 0);
  Put16(file, 18, uint16_t(max));
  Put16(file, 20, uint16_t(max / 2));
  file.replace(22, expr.size(), expr);
  std::ofstream(path, std::ios::binary).write(file.data(), std::streamsize(file.size()));
}

// The reference table's cities, sorted, equal keys shuffled.
std::vector<Item> ShuffledCities(FakeTable& t) {
  std::vector<Item> items;
  for (uint32_t r = 1; r <= t.RecCount(); ++r) items.push_back({t.dbf().Text(r, "CITY"), r});
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
  std::mt19937 random(27);
  for (size_t lo = 0; lo < items.size();) {
    size_t hi = lo;
    while (hi < items.size() && items[hi].key == items[lo].key) ++hi;
    std::shuffle(items.begin() + long(lo), items.begin() + long(hi), random);
    lo = hi;
  }
  return items;
}

std::vector<uint32_t> Recnos(const std::vector<Item>& items) {
  std::vector<uint32_t> out;
  for (const Item& i : items) out.push_back(i.recno);
  return out;
}

// The (key, record) pairs of the active order, by our own walk.
std::multiset<std::pair<std::string, uint32_t>> Entries(FakeTable& t) {
  std::multiset<std::pair<std::string, uint32_t>> out;
  for (uint32_t r : t.Walk()) out.insert({t.dbf().Text(r, "CITY"), r});
  return out;
}

// Every record once, under its key.
std::multiset<std::pair<std::string, uint32_t>> Expected(FakeTable& t) {
  std::multiset<std::pair<std::string, uint32_t>> out;
  for (uint32_t r = 1; r <= t.RecCount(); ++r) out.insert({t.dbf().Text(r, "CITY"), r});
  return out;
}

// The (key, record) pairs as the independent reader lists them; empty when it
// is not installed.
std::vector<std::pair<std::string, uint32_t>> PeerEntries(const std::filesystem::path& ntx, bool* ran) {
  *ran = std::system("perl -MXBase::Index -e 1 2>/dev/null") == 0;
  std::vector<std::pair<std::string, uint32_t>> out;
  if (!*ran) return out;
  const auto script = ntx.parent_path() / "peer.pl", listing = ntx.parent_path() / "peer.out";
  std::ofstream(script) << "use XBase::Index;\n"
                        << "my $i = XBase::Index->new('" << ntx.string()
                        << "', type => 'C') or die XBase::Index->errstr;\n"
                        << "$i->prepare_select;\nwhile (my ($k, $r) = $i->fetch) { print \"$r|$k\\n\"; }\n";
  EXPECT_EQ(std::system(("perl " + script.string() + " > " + listing.string()).c_str()), 0);
  std::ifstream in(listing);
  for (std::string line; std::getline(in, line);) {
    const size_t bar = line.find('|');
    out.push_back({line.substr(bar + 1), uint32_t(std::stoul(line.substr(0, bar)))});
  }
  return out;
}

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class NtxEqualKeysTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = CurrentSettings(); }
  void TearDown() override { CurrentSettings() = saved_; }
  Settings saved_;
};

TEST_F(NtxEqualKeysTest, WalksSeeksStepsAndPositionsFollowTheFile) {
  for (size_t per_leaf : {size_t(44), size_t(7)}) {
    SCOPED_TRACE(per_leaf);
    auto dir = TempDir("ntxeq_walk" + std::to_string(per_leaf));
    FakeTable t(dir, "CUSTNTX.dbf", 1);
    const std::vector<Item> stored = ShuffledCities(t);
    const std::vector<uint32_t> order = Recnos(stored);
    WriteNtx(dir / "CITY.ntx", "CITY", 12, stored, per_leaf);
    t.orders().Open(dir / "CITY.ntx");

    EXPECT_EQ(t.Walk(), order);
    std::vector<uint32_t> back(order.rbegin(), order.rend());
    EXPECT_EQ(t.Walk(true), back);

    // A seek lands on the first record of the key as the file holds it.
    for (size_t i = 0; i < stored.size(); ++i) {
      if (i > 0 && stored[i].key == stored[i - 1].key) continue;
      bool found = false;
      EXPECT_EQ(t.orders().Seek(Trim(stored[i].key), &found), stored[i].recno) << stored[i].key;
      EXPECT_TRUE(found);
    }
    // A step from any record (the cursor elsewhere) goes to its neighbour in the file.
    for (size_t i = 0; i + 1 < order.size(); ++i) {
      t.orders().Last();
      EXPECT_EQ(t.orders().Next(order[i]), order[i + 1]) << "after record " << order[i];
      t.orders().First();
      EXPECT_EQ(t.orders().Prev(order[i + 1]), order[i]) << "before record " << order[i + 1];
    }
    // Positions rise along the file's order and lead back to their record.
    double last = -1;
    for (uint32_t r : order) {
      const double f = t.orders().PositionOf(r);
      EXPECT_GT(f, last) << "record " << r;
      last = f;
      EXPECT_EQ(t.orders().AtPosition(f), r);
    }
  }
}

// Steps that turn back among equal keys go to the neighbour in the file, the
// cursor kept from step to step (no seek between them): stepping back shows
// again a record the walk came over, which is no page loop.  Exclusive and
// shared opens.
TEST_F(NtxEqualKeysTest, StepsTurningBackAmongEqualKeysGoToTheNeighbour) {
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive);
    auto dir = TempDir(std::string("ntxeq_turn") + (exclusive ? "x" : "s"));
    FakeTable t(dir, "CUSTNTX.dbf", 1);
    t.set_exclusive(exclusive);
    const std::vector<Item> stored = ShuffledCities(t);
    const std::vector<uint32_t> order = Recnos(stored);
    WriteNtx(dir / "CITY.ntx", "CITY", 12, stored, 7);
    t.orders().Open(dir / "CITY.ntx");
    ASSERT_EQ(t.orders().First(), order[0]);
    // Forward one, back one, forward two, back one ... through the whole order.
    for (size_t i = 0; i + 2 < order.size(); ++i) {
      ASSERT_EQ(t.orders().Next(order[i]), order[i + 1]) << "after record " << order[i];
      ASSERT_EQ(t.orders().Prev(order[i + 1]), order[i]) << "before record " << order[i + 1];
      ASSERT_EQ(t.orders().Next(order[i]), order[i + 1]) << "after record " << order[i];
      ASSERT_EQ(t.orders().Next(order[i + 1]), order[i + 2]) << "after record " << order[i + 1];
      ASSERT_EQ(t.orders().Prev(order[i + 2]), order[i + 1]) << "before record " << order[i + 2];
    }
  }
}

TEST_F(NtxEqualKeysTest, EditsRemoveTheOldKeyWhereverItStands) {
  for (size_t per_leaf : {size_t(44), size_t(7)}) {
    SCOPED_TRACE(per_leaf);
    auto dir = TempDir("ntxeq_edit" + std::to_string(per_leaf));
    FakeTable t(dir, "CUSTNTX.dbf", 1);
    const std::vector<Item> stored = ShuffledCities(t);
    WriteNtx(dir / "CITY.ntx", "CITY", 12, stored, per_leaf);
    t.orders().Open(dir / "CITY.ntx");

    // Every third record in the file's order moves to the next city (and back
    // into the first); every seventh is edited twice.
    const std::vector<std::string> cities = {"Berlin", "Oslo", "Paris", "Rome", "berlin", ""};
    for (size_t i = 0; i < stored.size(); i += 3) {
      const uint32_t r = stored[i].recno;
      const std::string now = Trim(t.dbf().Text(r, "CITY"));
      const size_t at = size_t(std::find(cities.begin(), cities.end(), now) - cities.begin());
      t.Replace(r, "CITY", cities[(at + 1) % cities.size()]);
      if (i % 7 == 0) t.Replace(r, "CITY", cities[(at + 2) % cities.size()]);
    }
    const auto expected = Expected(t);
    EXPECT_EQ(Entries(t), expected);
    EXPECT_EQ(t.Walk().size(), size_t(t.RecCount()));
    // Every record is found under its own key.
    for (uint32_t r = 1; r <= t.RecCount(); ++r) {
      const std::string key = t.dbf().Text(r, "CITY");
      bool found = false;
      uint32_t at = t.orders().Seek(Trim(key), &found);
      ASSERT_TRUE(found) << "record " << r;
      bool seen = false;
      for (; at != 0 && t.dbf().Text(at, "CITY") == key && !seen; at = t.orders().Next(at)) seen = at == r;
      EXPECT_TRUE(seen) << "record " << r << " not under \"" << key << "\"";
    }
    bool ran = false;
    auto theirs = PeerEntries(dir / "CITY.ntx", &ran);
    if (ran) {
      std::multiset<std::pair<std::string, uint32_t>> peer;
      for (auto& [key, r] : theirs) peer.insert({key, r});
      std::multiset<std::pair<std::string, uint32_t>> trimmed;
      for (auto& [key, r] : expected) trimmed.insert({Trim(key), r});
      std::multiset<std::pair<std::string, uint32_t>> peer_trimmed;
      for (auto& [key, r] : peer) peer_trimmed.insert({Trim(key), r});
      EXPECT_EQ(peer_trimmed, trimmed);
      // The reader lists the keys in order.
      for (size_t i = 1; i < theirs.size(); ++i) EXPECT_LE(Trim(theirs[i - 1].first), Trim(theirs[i].first));
    }
  }
}

// A loop among equal keys still ends in error 600: every page of one key, the
// root's last child pointing back to the first leaf.
TEST_F(NtxEqualKeysTest, APageLoopAmongEqualKeysIsError600) {
  auto dir = TempDir("ntxeq_loop");
  FakeTable t(dir, "CUSTNTX.dbf", 1);
  std::vector<Item> same;
  for (uint32_t r = 1; r <= 60; ++r) same.push_back({"Oslo", (r * 37) % 61});
  WriteNtx(dir / "CITY.ntx", "CITY", 12, same, 7);
  {
    // The root is the last page; its right-most child is in the slot after its items.
    std::fstream f(dir / "CITY.ntx", std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(0, std::ios::end);
    const long size = long(f.tellg());
    const long root = size - kPage;
    char head[4];
    f.seekg(root);
    f.read(head, 4);
    const int count = uint8_t(head[0]) | uint8_t(head[1]) << 8;
    char off[2];
    f.seekg(root + 2 + 2 * count);
    f.read(off, 2);
    const int slot = uint8_t(off[0]) | uint8_t(off[1]) << 8;
    std::string first(4, '\0');
    Put32(first, 0, uint32_t(kPage));  // the first leaf
    f.seekp(root + slot);
    f.write(first.data(), 4);
  }
  t.orders().Open(dir / "CITY.ntx");
  for (bool backwards : {false, true}) {
    try {
      auto walked = t.Walk(backwards);
      std::set<uint32_t> once(walked.begin(), walked.end());
      EXPECT_EQ(once.size(), walked.size()) << "a record shown twice";
      ADD_FAILURE() << "no error";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.code(), kErrIndexCorrupt);
    }
  }
}

}  // namespace
}  // namespace trv::index
