// The page layer of NTX and CDX files: the reference files read in the order
// their dumps list, files we build read the same, and maintenance keeps a tree
// equal to a plain sorted set through thousands of inserts and removals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "common/error.h"
#include "common/julian.h"
#include "fixture_support.h"
#include "index/cdx_file.h"
#include "index/key_batch.h"
#include "index/key_codec.h"
#include "index/ntx_file.h"
#include "index/page_file.h"
#include "rtl/strings.h"

namespace trv::index {
namespace {

using testing::Dbf;
using testing::FixturePath;
using testing::ReadDbf;
using testing::ReadOrder;
using testing::TempDir;

std::vector<uint32_t> Walk(KeyTree& tree, bool backwards = false) {
  std::vector<uint32_t> out;
  Cursor c;
  for (bool ok = backwards ? tree.Last(&c) : tree.First(&c); ok; ok = backwards ? tree.Prev(&c) : tree.Next(&c))
    out.push_back(c.recno);
  return out;
}

// Key functions of the reference orders, for both key families.
struct OrderCase {
  std::string ntx, cdx_tag;
  char type;  // key type
  std::function<std::string(const Dbf&, uint32_t, KeyFamily)> key;
  bool unique = false, descending = false;
  std::function<bool(const Dbf&, uint32_t)> condition;
};

std::string DateKey(const Dbf& d, uint32_t r, const char* field, KeyFamily f) {
  std::string t = d.Text(r, field);
  if (f == KeyFamily::kText) return t;
  return BinaryNumberKey(double(JulianFromDbfDate(t)));
}

std::string NumberKey(const Dbf& d, uint32_t r, const char* field, KeyFamily f) {
  const auto& fd = d.field(field);
  return f == KeyFamily::kText ? NtxNumberKey(d.Number(r, field), fd.width, fd.decimals)
                               : BinaryNumberKey(d.Number(r, field));
}

std::vector<OrderCase> Cases() {
  auto active = [](const Dbf& d, uint32_t r) { return d.Text(r, "ACTIVE") == "T"; };
  return {
      {"CNNAME", "NAME", 'C', [](const Dbf& d, uint32_t r, KeyFamily) { return rtl::UpperCase(d.Text(r, "NAME")); }, false, false, nullptr},
      {"CNAGE", "AGE", 'N', [](const Dbf& d, uint32_t r, KeyFamily f) { return NumberKey(d, r, "AGE", f); }, false, false, nullptr},
      {"CNAMOUNT", "AMOUNT", 'N', [](const Dbf& d, uint32_t r, KeyFamily f) { return NumberKey(d, r, "AMOUNT", f); }, false, false, nullptr},
      {"CNBORN", "BORN", 'D', [](const Dbf& d, uint32_t r, KeyFamily f) { return DateKey(d, r, "BORN", f); }, false, false, nullptr},
      {"CNCITYU", "CITYU", 'C', [](const Dbf& d, uint32_t r, KeyFamily) { return d.Text(r, "CITY"); }, true, false, nullptr},
      {"CNDTCITY", "DTCITY", 'C',
       [](const Dbf& d, uint32_t r, KeyFamily) { return d.Text(r, "BORN") + d.Text(r, "CITY"); }, false, false, nullptr},
      {"CNIDDESC", "IDDESC", 'N', [](const Dbf& d, uint32_t r, KeyFamily f) { return NumberKey(d, r, "ID", f); },
       false, true, nullptr},
      {"CNACTIVE", "ACTNAME", 'C', [](const Dbf& d, uint32_t r, KeyFamily) { return d.Text(r, "NAME"); }, false,
       false, active},
  };
}

// The entries of an order in stored order, as a builder gets them.
std::vector<KeyEntry> Entries(const Dbf& dbf, const OrderCase& oc, KeyFamily family, bool stored_descending) {
  std::vector<KeyEntry> entries;
  for (uint32_t r = 1; r <= dbf.records.size(); ++r) {
    if (oc.condition && !oc.condition(dbf, r)) continue;
    entries.push_back({oc.key(dbf, r, family), r});
  }
  std::stable_sort(entries.begin(), entries.end(), [&](const KeyEntry& a, const KeyEntry& b) {
    int c = a.key.compare(b.key);
    if (c != 0) return stored_descending ? c > 0 : c < 0;
    return a.recno < b.recno;
  });
  if (oc.unique) {
    std::vector<KeyEntry> u;
    for (auto& e : entries)
      if (u.empty() || u.back().key != e.key) u.push_back(e);
    entries = u;
  }
  return entries;
}

TEST(NtxFile, ReferenceFilesListTheirDumpedOrder) {
  for (const auto& oc : Cases()) {
    SCOPED_TRACE(oc.ntx);
    auto ntx = NtxFile::Open(FixturePath(oc.ntx + ".ntx"), true);
    EXPECT_EQ(Walk(*ntx), ReadOrder(FixturePath(oc.ntx + ".order")));
    EXPECT_EQ(ntx->header().unique, oc.unique);
    EXPECT_EQ(ntx->header().descending, oc.descending);
    EXPECT_EQ(ntx->header().for_expr.empty(), !oc.condition);
  }
}

TEST(NtxFile, OurKeysMatchTheReferenceKeysByteForByte) {
  Dbf dbf = ReadDbf(FixturePath("CUSTNTX.dbf"));
  for (const auto& oc : Cases()) {
    SCOPED_TRACE(oc.ntx);
    auto ntx = NtxFile::Open(FixturePath(oc.ntx + ".ntx"), true);
    Cursor c;
    for (bool ok = ntx->First(&c); ok; ok = ntx->Next(&c)) ASSERT_EQ(c.key, oc.key(dbf, c.recno, KeyFamily::kText));
  }
}

TEST(NtxFile, BuiltFilesListTheReferenceOrder) {
  Dbf dbf = ReadDbf(FixturePath("CUSTNTX.dbf"));
  auto dir = TempDir("ntxbuild");
  for (const auto& oc : Cases()) {
    SCOPED_TRACE(oc.ntx);
    auto entries = Entries(dbf, oc, KeyFamily::kText, oc.descending);
    NtxHeader h;
    h.key_expr = "KEY";
    h.key_size = uint16_t(entries.empty() ? 10 : entries[0].key.size());
    h.unique = oc.unique;
    h.descending = oc.descending;
    NtxFile::Build(dir / (oc.ntx + ".ntx"), h, entries);
    auto ntx = NtxFile::Open(dir / (oc.ntx + ".ntx"), true);
    EXPECT_EQ(Walk(*ntx), ReadOrder(FixturePath(oc.ntx + ".order")));
    EXPECT_EQ(ntx->Verify(), entries.size());
  }
}

TEST(CdxFile, ReferenceFileListsEveryTagInItsDumpedOrder) {
  auto cdx = CdxFile::Open(FixturePath("CUSTCDX.cdx"), true, CdxFile::Kind::kCompound);
  std::map<std::string, OrderCase> by_tag;
  for (const auto& oc : Cases()) by_tag[oc.cdx_tag] = oc;
  ASSERT_EQ(cdx->tag_count(), int(by_tag.size()));
  for (int i = 0; i < cdx->tag_count(); ++i) {
    const std::string& name = cdx->tag_name(i);
    SCOPED_TRACE(name);
    ASSERT_TRUE(by_tag.count(name));
    const OrderCase& oc = by_tag[name];
    CdxTag& tag = cdx->tag(i);
    tag.set_filler(oc.type == 'C' ? ' ' : '\0');
    EXPECT_EQ(tag.header().descending, oc.descending);
    EXPECT_EQ((tag.header().options & kCdxUnique) != 0, oc.unique);
    EXPECT_EQ(Walk(tag, oc.descending), ReadOrder(FixturePath("CUSTCDX." + name + ".order")));
  }
}

TEST(CdxFile, OurKeysMatchTheReferenceKeysByteForByte) {
  Dbf dbf = ReadDbf(FixturePath("CUSTCDX.dbf"));
  auto cdx = CdxFile::Open(FixturePath("CUSTCDX.cdx"), true, CdxFile::Kind::kCompound);
  for (const auto& oc : Cases()) {
    for (int i = 0; i < cdx->tag_count(); ++i) {
      if (cdx->tag_name(i) != oc.cdx_tag) continue;
      SCOPED_TRACE(oc.cdx_tag);
      CdxTag& tag = cdx->tag(i);
      tag.set_filler(oc.type == 'C' ? ' ' : '\0');
      Cursor c;
      for (bool ok = tag.First(&c); ok; ok = tag.Next(&c))
        ASSERT_EQ(c.key, oc.key(dbf, c.recno, KeyFamily::kBinary));
    }
  }
}

TEST(CdxFile, BuiltCompoundAndSingleFilesListTheReferenceOrder) {
  Dbf dbf = ReadDbf(FixturePath("CUSTCDX.dbf"));
  auto dir = TempDir("cdxbuild");
  auto cases = Cases();
  std::vector<std::vector<KeyEntry>> all(cases.size());
  std::vector<KeyBatch> batches;
  std::vector<CdxFile::TagSource> tags;
  for (size_t i = 0; i < cases.size(); ++i) {
    all[i] = Entries(dbf, cases[i], KeyFamily::kBinary, false);
    batches.push_back(KeyBatch::FromSorted(all[i], int(all[i][0].key.size())));
    CdxFile::TagSource t;
    t.name = cases[i].cdx_tag;
    t.header.key_length = uint16_t(all[i][0].key.size());
    t.header.key_expr = "KEY";
    t.header.descending = cases[i].descending;
    if (cases[i].unique) t.header.options |= kCdxUnique;
    t.filler = cases[i].type == 'C' ? ' ' : '\0';
    tags.push_back(t);
  }
  for (size_t i = 0; i < cases.size(); ++i) tags[i].entries = &batches[i];
  CdxFile::Build(dir / "T.cdx", CdxFile::Kind::kCompound, tags);
  auto cdx = CdxFile::Open(dir / "T.cdx", true, CdxFile::Kind::kCompound);
  ASSERT_EQ(cdx->tag_count(), int(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].cdx_tag);
    EXPECT_EQ(cdx->tag_name(int(i)), cases[i].cdx_tag);  // creation order
    cdx->tag(int(i)).set_filler(tags[i].filler);
    EXPECT_EQ(Walk(cdx->tag(int(i)), cases[i].descending),
              ReadOrder(FixturePath("CUSTCDX." + cases[i].cdx_tag + ".order")));
    // The same tag alone as a single-order IDX file.
    CdxFile::Build(dir / "S.idx", CdxFile::Kind::kSingle, {tags[i]});
    auto idx = CdxFile::Open(dir / "S.idx", true, CdxFile::Kind::kSingle);
    idx->tag(0).set_filler(tags[i].filler);
    EXPECT_EQ(Walk(idx->tag(0), cases[i].descending),
              ReadOrder(FixturePath("CUSTCDX." + cases[i].cdx_tag + ".order")));
  }
}

// The FOR condition of a tag: the words at 504..511 of the tag header are what
// other programs read (the place of the FOR text in the expression pool, its
// length, the place and length of the key text), byte for byte as in the
// reference file; headers written by earlier versions of this engine (504 held
// both lengths added) still show their condition.
TEST(CdxFile, TagHeaderPlacesTheForConditionWhereOtherProgramsReadIt) {
  auto dir = TempDir("cdxfor");
  KeyBatch none(25);
  CdxFile::TagSource t;
  t.name = "ACTNAME";
  t.header.key_length = 25;
  t.header.key_expr = "NAME";
  t.header.for_expr = "ACTIVE";
  t.entries = &none;
  CdxFile::Build(dir / "F.cdx", CdxFile::Kind::kCompound, {t});
  auto words = [](const std::filesystem::path& file, uint32_t offset) {
    char raw[1024];
    PageFile::Open(file, true)->Read(offset, 1024, raw);
    return std::string(raw + 502, 10 + 12);  // 502..511 and the pool "NAME\0ACTIVE\0"
  };
  auto ours = CdxFile::Open(dir / "F.cdx", false, CdxFile::Kind::kCompound);
  uint32_t offset = ours->tag(0).header_offset();
  auto reference = CdxFile::Open(FixturePath("CUSTCDX.cdx"), true, CdxFile::Kind::kCompound);
  uint32_t reference_offset = 0;
  for (int i = 0; i < reference->tag_count(); ++i)
    if (reference->tag_name(i) == "ACTNAME") reference_offset = reference->tag(i).header_offset();
  ASSERT_NE(reference_offset, 0u);
  EXPECT_EQ(words(dir / "F.cdx", offset), words(FixturePath("CUSTCDX.cdx"), reference_offset));
  ours.reset();

  // The form earlier versions wrote: 504 = 5 + 7.
  {
    auto f = PageFile::Open(dir / "F.cdx", false);
    const char old_form[2] = {12, 0};
    f->Write(offset + 504, old_form, 2);
  }
  auto again = CdxFile::Open(dir / "F.cdx", true, CdxFile::Kind::kCompound);
  EXPECT_EQ(again->tag(0).header().key_expr, "NAME");
  EXPECT_EQ(again->tag(0).header().for_expr, "ACTIVE");
}

// Random inserts and removals against a std::set, with keys short enough and
// numerous enough to split and merge pages at every level.
void Churn(KeyTree& tree, const std::function<void()>& reopen_check, bool descending, int key_length,
           bool binary) {
  std::mt19937 rng(7);
  auto cmp = [&](const KeyEntry& a, const KeyEntry& b) {
    int c = a.key.compare(b.key);
    if (c != 0) return descending ? c > 0 : c < 0;
    return a.recno < b.recno;
  };
  std::set<KeyEntry, decltype(cmp)> model(cmp);
  auto make_key = [&](uint32_t v) {
    std::string k = binary ? BinaryNumberKey(double(int(v % 5000) - 2500)) : std::to_string(v % 5000);
    k.resize(size_t(key_length), binary ? '\0' : ' ');
    return k;
  };
  std::vector<KeyEntry> live;
  for (int step = 0; step < 12000; ++step) {
    bool add = live.empty() || rng() % 3 != 0;
    if (add) {
      uint32_t v = rng();
      KeyEntry e{make_key(v), uint32_t(step + 1)};
      tree.Insert(e.key, e.recno);
      model.insert(e);
      live.push_back(e);
    } else {
      size_t i = rng() % live.size();
      KeyEntry e = live[i];
      live[i] = live.back();
      live.pop_back();
      ASSERT_TRUE(tree.Remove(e.key, e.recno));
      ASSERT_FALSE(tree.Remove(e.key, e.recno));
      model.erase(e);
    }
  }
  std::vector<uint32_t> expected;
  for (auto& e : model) expected.push_back(e.recno);
  EXPECT_EQ(Walk(tree), expected);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(Walk(tree, true), expected);
  EXPECT_EQ(tree.Verify(), model.size());
  reopen_check();
  // Remove everything: the tree ends empty and usable.
  for (auto& e : live) ASSERT_TRUE(tree.Remove(e.key, e.recno));
  EXPECT_TRUE(Walk(tree).empty());
  tree.Insert(make_key(1), 1);
  EXPECT_EQ(Walk(tree), std::vector<uint32_t>{1});
}

TEST(NtxFile, MaintenanceKeepsTheTreeEqualToASortedSet) {
  for (bool descending : {false, true}) {
    SCOPED_TRACE(descending);
    auto dir = TempDir("ntxchurn");
    NtxHeader h;
    h.key_expr = "K";
    h.key_size = 6;
    h.descending = descending;
    NtxFile::Build(dir / "K.ntx", h, {});
    auto ntx = NtxFile::Open(dir / "K.ntx", false);
    std::vector<uint32_t> seen;
    Churn(*ntx, [&] { seen = Walk(*NtxFile::Open(dir / "K.ntx", true)); EXPECT_EQ(seen, Walk(*ntx)); },
          descending, 6, false);
  }
}

TEST(CdxFile, MaintenanceKeepsTheTreeEqualToASortedSet) {
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary);
    auto dir = TempDir("cdxchurn");
    KeyBatch none(binary ? 8 : 12);
    CdxFile::TagSource t;
    t.name = "K";
    t.header.key_length = binary ? 8 : 12;
    t.header.key_expr = "K";
    t.filler = binary ? '\0' : ' ';
    t.entries = &none;
    CdxFile::Build(dir / "K.cdx", CdxFile::Kind::kCompound, {t, t});
    auto cdx = CdxFile::Open(dir / "K.cdx", false, CdxFile::Kind::kCompound);
    cdx->tag(0).set_filler(t.filler);
    Churn(cdx->tag(0),
          [&] {
            auto again = CdxFile::Open(dir / "K.cdx", true, CdxFile::Kind::kCompound);
            again->tag(0).set_filler(t.filler);
            EXPECT_EQ(Walk(again->tag(0)), Walk(cdx->tag(0)));
            EXPECT_TRUE(Walk(again->tag(1)).empty());
          },
          false, t.header.key_length, binary);
  }
}

// An empty compound file with one tag of `key_length` bytes, open for writing.
std::unique_ptr<CdxFile> EmptyTag(const std::filesystem::path& path, int key_length, char filler) {
  KeyBatch none(key_length);
  CdxFile::TagSource t;
  t.name = "K";
  t.header.key_length = uint16_t(key_length);
  t.header.key_expr = "K";
  t.filler = filler;
  t.entries = &none;
  CdxFile::Build(path, CdxFile::Kind::kCompound, {t});
  auto cdx = CdxFile::Open(path, false, CdxFile::Kind::kCompound);
  cdx->tag(0).set_filler(filler);
  return cdx;
}

uint64_t BulkSize(const std::filesystem::path& path, std::vector<KeyEntry> entries, int key_length, char filler) {
  std::sort(entries.begin(), entries.end(),
            [](const KeyEntry& a, const KeyEntry& b) { return CompareEntry(a.key, a.recno, b.key, b.recno) < 0; });
  KeyBatch batch = KeyBatch::FromSorted(entries, key_length);
  CdxFile::TagSource t;
  t.name = "K";
  t.header.key_length = uint16_t(key_length);
  t.header.key_expr = "K";
  t.filler = filler;
  t.entries = &batch;
  CdxFile::Build(path, CdxFile::Kind::kCompound, {t});
  return std::filesystem::file_size(path);
}

// Keys maintained one by one take about the room of the same keys built in one
// piece: pages split into well filled halves, keys added at the end fill pages
// completely, and a record written blank first and then filled in (an append
// followed by replaces) leaves no empty pages behind.
TEST(CdxFile, MaintainedTagsStayCloseToTheSizeOfABulkBuild) {
  struct Pattern {
    const char* name;
    std::function<std::string(uint32_t)> key;
    bool blank_first;
  };
  auto text = [](std::string k) {
    k.resize(20, ' ');
    return k;
  };
  std::vector<Pattern> patterns = {
      {"ascending", [&](uint32_t r) { return text("N" + std::to_string(100000 + r)); }, false},
      {"random", [&](uint32_t r) { return text("R" + std::to_string(r * 2654435761u % 1000003)); }, false},
      {"few distinct", [&](uint32_t r) { return text("City" + std::to_string(r % 7)); }, false},
      {"random, blank first", [&](uint32_t r) { return text("B" + std::to_string(r * 2654435761u % 1000003)); }, true},
  };
  for (const auto& p : patterns) {
    SCOPED_TRACE(p.name);
    auto dir = TempDir("cdxsize");
    auto cdx = EmptyTag(dir / "M.cdx", 20, ' ');
    CdxTag& tag = cdx->tag(0);
    std::vector<KeyEntry> entries;
    for (uint32_t r = 1; r <= 5000; ++r) {
      std::string key = p.key(r);
      if (p.blank_first) {
        tag.Insert(std::string(20, ' '), r);
        ASSERT_TRUE(tag.Remove(std::string(20, ' '), r));
      }
      tag.Insert(key, r);
      entries.push_back({key, r});
    }
    EXPECT_EQ(tag.Verify(), 5000u);
    double maintained = double(std::filesystem::file_size(dir / "M.cdx"));
    double bulk = double(BulkSize(dir / "B.cdx", entries, 20, ' '));
    EXPECT_LT(maintained / bulk, 1.5) << maintained << " bytes against " << bulk;
  }
}

// Pages that fall empty go to the free list and come back into use, also after
// the file was closed and opened again.
TEST(CdxFile, FreedPagesGoBackIntoUse) {
  auto dir = TempDir("cdxfree");
  auto path = dir / "F.cdx";
  auto key = [](uint32_t v) {
    std::string k = std::to_string(v * 2654435761u % 1000003);
    k.resize(16, ' ');
    return k;
  };
  uint64_t full = 0;
  {
    auto cdx = EmptyTag(path, 16, ' ');
    for (uint32_t r = 1; r <= 4000; ++r) cdx->tag(0).Insert(key(r), r);
    full = std::filesystem::file_size(path);
    for (uint32_t r = 1; r <= 4000; ++r) {
      if (r % 10 != 0) {
        ASSERT_TRUE(cdx->tag(0).Remove(key(r), r));
      }
    }
    EXPECT_NE(cdx->free_list(), 0u);
    EXPECT_EQ(cdx->tag(0).Verify(), 400u);
  }
  auto cdx = CdxFile::Open(path, false, CdxFile::Kind::kCompound);
  cdx->tag(0).set_filler(' ');
  EXPECT_NE(cdx->free_list(), 0u);
  for (uint32_t r = 1; r <= 4000; ++r)
    if (r % 10 != 0) cdx->tag(0).Insert(key(r), r);
  EXPECT_EQ(cdx->tag(0).Verify(), 4000u);
  EXPECT_LE(std::filesystem::file_size(path), full + 4 * 512);
}

// A free list that leads to a page still in use (written by another program, or
// damaged) is dropped: the page is never handed out for a new node.
TEST(CdxFile, AFreeListLeadingToALivePageIsDropped) {
  auto dir = TempDir("cdxfreebad");
  auto path = dir / "L.cdx";
  std::vector<KeyEntry> entries;
  for (uint32_t r = 1; r <= 2000; ++r) {
    std::string k = "K" + std::to_string(r * 7919 % 100003);
    k.resize(12, ' ');
    entries.push_back({k, r});
  }
  BulkSize(path, entries, 12, ' ');
  uint32_t live = 0;
  {
    auto cdx = CdxFile::Open(path, true, CdxFile::Kind::kCompound);
    Cursor c;
    cdx->tag(0).set_filler(' ');
    ASSERT_TRUE(cdx->tag(0).First(&c));
    live = c.path.back().first;
  }
  {
    auto f = PageFile::Open(path, false);
    char raw[4];
    for (int i = 0; i < 4; ++i) raw[i] = char((live >> (8 * i)) & 0xFF);
    f->Write(4, raw, 4);
  }
  auto cdx = CdxFile::Open(path, false, CdxFile::Kind::kCompound);
  cdx->tag(0).set_filler(' ');
  for (uint32_t r = 2001; r <= 4000; ++r) {
    std::string k = "K" + std::to_string(r * 7919 % 100003);
    k.resize(12, ' ');
    cdx->tag(0).Insert(k, r);
  }
  EXPECT_EQ(cdx->tag(0).Verify(), 4000u);
  EXPECT_EQ(cdx->free_list(), 0u);
}

TEST(NtxFile, DamagedFilesGiveAClearError) {
  auto dir = TempDir("ntxbad");
  Dbf dbf = ReadDbf(FixturePath("CUSTNTX.dbf"));
  std::filesystem::copy_file(FixturePath("CNNAME.ntx"), dir / "A.ntx");
  std::filesystem::permissions(dir / "A.ntx", std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  {
    // A page pointer of the root leading beyond the end of the file.
    auto f = PageFile::Open(dir / "A.ntx", false);
    char raw[4] = {0, 0, 0x7F, 0};
    auto ntx = NtxFile::Open(dir / "A.ntx", true);
    uint32_t root = ntx->header().root;
    char page[1024];
    f->Read(root, 1024, page);
    uint16_t first = uint16_t(uint8_t(page[2]) | uint8_t(page[3]) << 8);
    f->Write(root + first, raw, 4);
  }
  auto ntx = NtxFile::Open(dir / "A.ntx", true);
  try {
    Walk(*ntx);
    FAIL() << "no error";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), kErrIndexCorrupt);
  }
  // A truncated file and a garbage header.
  std::filesystem::resize_file(dir / "A.ntx", 100);
  EXPECT_THROW(NtxFile::Open(dir / "A.ntx", true), EngineError);
}

TEST(KeyCodec, NumbersSortAsTheirValues) {
  std::vector<double> values{-1e6, -9988.91, -12.5, -0.01, 0, 0.01, 7, 12.5, 9988.91, 99999.99};
  for (size_t i = 1; i < values.size(); ++i) {
    SCOPED_TRACE(values[i]);
    EXPECT_LT(NtxNumberKey(values[i - 1], 12, 2), NtxNumberKey(values[i], 12, 2));
    EXPECT_LT(BinaryNumberKey(values[i - 1]), BinaryNumberKey(values[i]));
    EXPECT_DOUBLE_EQ(BinaryKeyNumber(BinaryNumberKey(values[i])), values[i]);
  }
  EXPECT_EQ(NtxNumberKey(-9988.91, 12, 2), ",,,,,##$$.#+");
  EXPECT_EQ(NtxNumberKey(42, 6, 0), "000042");
  EXPECT_EQ(DtosText(JulianFromYmd(1980, 4, 28)), "19800428");
  EXPECT_EQ(JulianFromYmd(2000, 1, 1), 2451545);
  EXPECT_EQ(DtosText(0), "        ");
}

}  // namespace
}  // namespace trv::index

namespace trv::index {
namespace {

// A batch sorts as a plain sort by key, then record number: short keys varying
// in a few bytes (bytes above 0x7F included), bytes varying everywhere, long
// text keys, and record numbers not added in order.
TEST(KeyBatch, EverySortEqualsAPlainSort) {
  struct Case {
    const char* what;
    int length;
    uint32_t distinct;  // 0: random bytes in every position
    bool shuffled;      // record numbers added out of order
    uint32_t count;
  };
  const Case kCases[] = {
      {"numbers as text", 4, 50000, false, 250001},
      {"few values with high bytes", 8, 97, false, 250001},
      {"bytes varying everywhere", 8, 0, false, 250001},
      {"long text keys", 20, 50000, false, 250001},
      {"records out of order", 4, 300, true, 20000},
  };
  for (const Case& c : kCases) {
    for (bool descending : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (descending ? ", descending" : ""));
      KeyBatch batch(c.length);
      std::vector<KeyEntry> plain;
      std::mt19937 rng(3);
      std::vector<uint32_t> recnos(c.count);
      for (uint32_t r = 0; r < c.count; ++r) recnos[r] = r + 1;
      if (c.shuffled) std::shuffle(recnos.begin(), recnos.end(), rng);
      for (uint32_t r : recnos) {
        std::string key;
        if (c.distinct == 0) {
          for (int i = 0; i < c.length; ++i) key += char(rng() & 0xFF);
        } else if (c.length == 8) {
          uint32_t v = rng() % c.distinct;  // binary keys: only two bytes vary
          key = std::string("\xC0\x45", 2) + char(v & 0xFF) + char(0x80 | (v >> 8)) + std::string(4, '\0');
        } else {
          key = std::to_string(rng() % c.distinct);
          key.resize(size_t(c.length), ' ');
        }
        batch.Add(key, r);
        plain.push_back({key, r});
      }
      batch.Sort(descending);
      std::sort(plain.begin(), plain.end(), [&](const KeyEntry& a, const KeyEntry& b) {
        int cmp = std::memcmp(a.key.data(), b.key.data(), a.key.size());
        if (cmp != 0) return descending ? cmp > 0 : cmp < 0;
        return a.recno < b.recno;
      });
      ASSERT_EQ(batch.size(), plain.size());
      for (size_t i = 0; i < plain.size(); ++i) {
        ASSERT_EQ(batch.key(i), plain[i].key) << i;
        ASSERT_EQ(batch.recno(i), plain[i].recno) << i;
      }
      batch.KeepFirstOfEachKey();
      if (c.distinct) {
        EXPECT_LE(batch.size(), c.distinct);
      }
      for (size_t i = 1; i < batch.size(); ++i) ASSERT_NE(batch.key(i - 1), batch.key(i));
    }
  }
}

}  // namespace
}  // namespace trv::index

namespace trv::index {
namespace {

// One order over key "K" built in bulk from `batch`: an NTX (flavour 0
// ascending, 1 descending) or a tag of a compound CDX (flavour 2).
struct OneTree {
  std::unique_ptr<NtxFile> ntx;
  std::unique_ptr<CdxFile> cdx;
  KeyTree* tree = nullptr;
};

OneTree BuildOneTree(const std::filesystem::path& stem, int flavour, int key_length, const KeyBatch& batch,
                     bool read_only) {
  OneTree built;
  if (flavour < 2) {
    NtxHeader h;
    h.key_expr = "K";
    h.key_size = key_length;
    h.descending = flavour == 1;
    std::filesystem::path path = stem;
    path += ".ntx";
    NtxFile::Build(path, h, batch);
    built.ntx = NtxFile::Open(path, read_only);
    built.tree = built.ntx.get();
  } else {
    CdxFile::TagSource t;
    t.name = "K";
    t.header.key_length = key_length;
    t.header.key_expr = "K";
    t.entries = &batch;
    std::filesystem::path path = stem;
    path += ".cdx";
    CdxFile::Build(path, CdxFile::Kind::kCompound, {t});
    built.cdx = CdxFile::Open(path, read_only, CdxFile::Kind::kCompound);
    built.tree = &built.cdx->tag(0);
  }
  return built;
}

// Seeks compare what the keys of a page share once and then eight bytes of
// each key side by side: keys that share long beginnings (whole pages of one
// beginning, pages that differ only past the eighth byte), sought by every
// length of prefix and as whole entries, land where a scan of the sorted keys
// lands.  NTX ascending and descending, CDX.
TEST(IndexSearch, SeeksLandWhereAScanOfTheSortedKeysLands) {
  const int kLength = 20;
  std::mt19937 rng(7);
  std::vector<KeyEntry> entries;
  const char* kStarts[] = {"Anna Brown ", "Anna Brownlee ", "Anna Brown", "Bo ", "Bo Zi", "Zed Zed Zed Zed Ze"};
  for (uint32_t r = 1; r <= 6000; ++r) {
    std::string key = kStarts[rng() % 6];
    while (key.size() < size_t(kLength)) key += char('0' + rng() % (r % 3 == 0 ? 2 : 10));
    key.resize(size_t(kLength));
    if (r % 7 == 0) key.replace(size_t(kLength) - 4, 4, "    ");
    entries.push_back({key, r});
  }
  // What is sought: a prefix of each length of some keys, keys that lie between keys.
  // Texts longer than the key take the general comparison.
  std::vector<std::string> sought = {"", "A", "Anna Brown", "Anna Brown 9", "Anna Brownlee 0", "B", "Bo Zi", "C",
                                     "Zed Zed Zed Zed Zf", "~", entries[5].key + "x", std::string(kLength + 3, 'B')};
  for (int i = 0; i < 60; ++i) {
    const std::string& k = entries[rng() % entries.size()].key;
    sought.push_back(k.substr(0, size_t(rng() % (kLength + 1))));
    std::string between = k;
    between[size_t(rng() % kLength)] ^= 1;
    sought.push_back(between);
  }
  auto dir = testing::TempDir("search");
  for (int flavour = 0; flavour < 3; ++flavour) {
    SCOPED_TRACE(flavour);
    const bool descending = flavour == 1;
    std::vector<KeyEntry> sorted = entries;
    std::sort(sorted.begin(), sorted.end(), [&](const KeyEntry& a, const KeyEntry& b) {
      int c = a.key.compare(b.key);
      if (c != 0) return descending ? c > 0 : c < 0;
      return a.recno < b.recno;
    });
    KeyBatch batch = KeyBatch::FromSorted(sorted, kLength);
    OneTree built = BuildOneTree(dir / "S", flavour, kLength, batch, true);
    KeyTree* tree = built.tree;
    auto compare_prefix = [&](const std::string& key, const std::string& prefix) {
      int c = key.compare(0, prefix.size(), prefix);
      return c == 0 ? 0 : ((c < 0) != descending ? -1 : 1);
    };
    for (const std::string& s : sought) {
      for (bool after : {false, true}) {
        SCOPED_TRACE(s + (after ? " after" : ""));
        size_t expect = 0;
        while (expect < sorted.size() &&
               (after ? compare_prefix(sorted[expect].key, s) <= 0 : compare_prefix(sorted[expect].key, s) < 0))
          ++expect;
        Cursor c;
        bool ok = tree->SeekPrefix(&c, s, after);
        ASSERT_EQ(ok, expect < sorted.size());
        if (ok) {
          EXPECT_EQ(c.recno, sorted[expect].recno);
        }
      }
    }
    for (size_t i = 0; i < sorted.size(); i += 97) {
      Cursor c;
      ASSERT_TRUE(tree->SeekEntry(&c, sorted[i].key, sorted[i].recno));
      EXPECT_EQ(c.recno, sorted[i].recno);
      EXPECT_EQ(c.key, sorted[i].key);
    }
  }
}

// A descent goes through the decoded children an inner page noted on earlier
// descents.  Seeks between rounds of additions and removals (splits, merges,
// freed pages taken again, a cache dropped) land where a scan of a sorted set
// lands: a noted child never outlives its page.  NTX ascending and
// descending, CDX.
TEST(IndexSearch, SeeksBetweenChangesLandWhereAScanLands) {
  const int kLength = 10;
  auto dir = testing::TempDir("churnseek");
  for (int flavour = 0; flavour < 3; ++flavour) {
    SCOPED_TRACE(flavour);
    const bool descending = flavour == 1;
    auto less = [&](const KeyEntry& a, const KeyEntry& b) {
      int c = a.key.compare(b.key);
      if (c != 0) return descending ? c > 0 : c < 0;
      return a.recno < b.recno;
    };
    std::set<KeyEntry, decltype(less)> model(less);
    KeyBatch none(kLength);
    OneTree built = BuildOneTree(dir / "C", flavour, kLength, none, false);
    KeyTree* tree = built.tree;
    std::mt19937 rng(11);
    auto make_key = [&](uint32_t v) {
      std::string k = std::to_string(v % 3000);
      k.resize(size_t(kLength), ' ');
      return k;
    };
    std::vector<KeyEntry> live;
    uint32_t next = 1;
    for (int round = 0; round < 30; ++round) {
      const int changes = round % 5 == 4 ? 2500 : 300;  // some rounds empty whole pages
      for (int k = 0; k < changes; ++k) {
        if (live.empty() || (round % 5 == 4 ? rng() % 4 == 0 : rng() % 3 != 0)) {
          KeyEntry e{make_key(rng()), next++};
          tree->Insert(e.key, e.recno);
          model.insert(e);
          live.push_back(e);
        } else {
          const size_t i = rng() % live.size();
          ASSERT_TRUE(tree->Remove(live[i].key, live[i].recno));
          model.erase(live[i]);
          live[i] = live.back();
          live.pop_back();
        }
      }
      if (round == 17) tree->Refresh();
      for (int k = 0; k < 200; ++k) {
        const std::string text = make_key(rng()).substr(0, size_t(1 + rng() % kLength));
        for (bool after : {false, true}) {
          auto it = model.begin();
          for (; it != model.end(); ++it) {
            int c = it->key.compare(0, text.size(), text);
            if (descending) c = -c;
            if (after ? c > 0 : c >= 0) break;
          }
          Cursor c;
          const bool ok = tree->SeekPrefix(&c, text, after);
          ASSERT_EQ(ok, it != model.end()) << text << (after ? " after" : "");
          if (ok) {
            ASSERT_EQ(c.recno, it->recno) << text << (after ? " after" : "");
            ASSERT_EQ(c.key, it->key);
          }
        }
      }
    }
  }
}

// A walk decodes the leaves it passes into a block of its own, not into the
// page cache.  Walks forward and back, with additions and removals between
// their steps (a leaf the walk holds rewritten, split or emptied, the cache
// dropped), and walks through a file whose pages were all cached by seeks
// first, show at every step the entry a sorted set puts after (before) the
// one the cursor stood on.  NTX ascending and descending, CDX.
TEST(IndexSearch, WalksBetweenChangesShowWhatASortedSetShows) {
  const int kLength = 10;
  auto dir = testing::TempDir("churnwalk");
  for (int flavour = 0; flavour < 3; ++flavour) {
    SCOPED_TRACE(flavour);
    const bool descending = flavour == 1;
    auto less = [&](const KeyEntry& a, const KeyEntry& b) {
      int c = a.key.compare(b.key);
      if (c != 0) return descending ? c > 0 : c < 0;
      return a.recno < b.recno;
    };
    std::set<KeyEntry, decltype(less)> model(less);
    std::mt19937 rng(5);
    auto make_key = [&](uint32_t v) {
      std::string k = std::to_string(v % 4000);
      k.resize(size_t(kLength), ' ');
      return k;
    };
    std::vector<KeyEntry> sorted;
    for (uint32_t r = 1; r <= 5000; ++r) model.insert({make_key(rng()), r});
    sorted.assign(model.begin(), model.end());
    KeyBatch batch = KeyBatch::FromSorted(sorted, kLength);
    OneTree built = BuildOneTree(dir / ("W" + std::to_string(flavour)), flavour, kLength, batch, false);
    KeyTree* tree = built.tree;
    EXPECT_EQ(Walk(*tree).size(), model.size());
    uint32_t next = 6000;
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(round);
      const bool backwards = round % 2 == 1;
      // Rounds 2 and 3 walk a file whose leaves seeks put in the cache first.
      if (round == 2)
        for (const KeyEntry& e : model) {
          Cursor seek;
          ASSERT_TRUE(tree->SeekEntry(&seek, e.key, e.recno));
        }
      Cursor c;
      bool ok = backwards ? tree->Last(&c) : tree->First(&c);
      size_t steps = 0;
      bool turn = false;  // the next step goes the other way
      while (ok) {
        ASSERT_LT(++steps, 20000u);
        const KeyEntry here{c.key, c.recno};
        ASSERT_TRUE(model.count(here)) << here.key << " " << here.recno;
        // Every so often the tree changes under the cursor: an entry beside
        // it, and others anywhere; some rounds remove runs of entries.  The
        // step after a change goes back the way the walk came (to a leaf it
        // passed, maybe rewritten since).
        if (steps % (round >= 4 ? 5 : 23) == 0) {
          // An entry right behind the cursor, where the step back goes.
          if (auto it = model.find(here); backwards ? std::next(it) != model.end() : it != model.begin()) {
            KeyEntry e{backwards ? std::next(it)->key : std::prev(it)->key, next++};
            tree->Insert(e.key, e.recno);
            model.insert(e);
          }
          for (int k = 0; k < (round >= 4 ? 40 : 6); ++k) {
            if (rng() % 2 == 0) {
              KeyEntry e{k == 0 ? here.key : make_key(rng()), next++};
              tree->Insert(e.key, e.recno);
              model.insert(e);
            } else {
              auto it = model.lower_bound({make_key(rng()), 0});
              if (it == model.end() || (it->key == here.key && it->recno == here.recno)) continue;
              ASSERT_TRUE(tree->Remove(it->key, it->recno));
              model.erase(it);
            }
          }
          if (round == 5 && steps % 50 == 0) tree->Refresh();
          turn = true;
        } else {
          turn = false;
        }
        const bool back = backwards != turn;
        auto it = model.find(here);
        ok = back ? tree->Prev(&c) : tree->Next(&c);
        if (back) {
          ASSERT_EQ(ok, it != model.begin());
          if (ok) --it;
        } else {
          ++it;
          ASSERT_EQ(ok, it != model.end());
        }
        if (ok) {
          ASSERT_EQ(c.key, it->key);
          ASSERT_EQ(c.recno, it->recno);
        } else if (turn) {
          ok = backwards ? tree->Last(&c) : tree->First(&c);  // ran off the other end: start again
        }
      }
      EXPECT_GE(steps, model.size() / 2);
    }
    std::vector<uint32_t> expected;
    for (const KeyEntry& e : model) expected.push_back(e.recno);
    EXPECT_EQ(Walk(*tree), expected);
    EXPECT_EQ(tree->Verify(), model.size());
  }
}

}  // namespace
}  // namespace trv::index
