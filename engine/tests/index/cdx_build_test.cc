// The CDX bulk writer against the page encoders that maintenance uses: every
// file it builds is byte for byte the file those give (the leaves cut where the
// next key no longer fits, each leaf encoded on its own, the inner levels
// spread evenly), over keys of every length, duplicates, trailing fillers,
// DESCENDING, FOR and UNIQUE tags, single-leaf trees and leaves filled to the
// last byte.  Tables built in bulk and then maintained record by record read
// the same through the independent reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "common/error.h"
#include "common/settings.h"
#include "fake_table.h"
#include "index/byte_io.h"
#include "index/cdx_file.h"
#include "index/key_batch.h"
#include "index/key_codec.h"

namespace trv::index {

// Builds a file the way the bulk writer did before it wrote leaves in one
// pass: CdxFile::PackLeaves cuts the keys into runs, CdxFile::EncodeLeafRange
// encodes each run, CdxFile::EncodeInner each inner page.
class CdxFileTestPeer {
 public:
  static void BuildWithEncoders(const std::filesystem::path& path, CdxFile::Kind kind,
                                const std::vector<CdxFile::TagSource>& tags) {
    constexpr uint32_t kNone = 0xFFFFFFFF;
    constexpr uint32_t kPage = CdxFile::kPageSize;
    std::string file;
    auto append = [&](size_t n) {
      file.resize(file.size() + n, '\0');
      return file.data() + file.size() - n;
    };
    auto build_tree = [&](const KeyBatch& src, int klen, char filler) -> uint32_t {
      auto runs = CdxFile::PackLeaves(src, klen, filler);
      if (runs.empty()) runs.push_back({0, 0});
      uint32_t first = uint32_t(file.size());
      std::vector<CdxFile::Entry> level;
      for (size_t r = 0; r < runs.size(); ++r) {
        uint32_t page = first + uint32_t(r) * kPage;
        uint16_t attributes = runs.size() == 1 ? 3 : 2;
        uint32_t left = r == 0 ? kNone : page - kPage;
        uint32_t right = r + 1 == runs.size() ? kNone : page + kPage;
        EXPECT_TRUE(CdxFile::EncodeLeafRange(src, runs[r].first, runs[r].second, attributes, left, right, klen,
                                             filler, append(kPage)));
        if (runs[r].second > runs[r].first) {
          size_t last = runs[r].second - 1;
          level.push_back({std::string(src.key(last)), src.recno(last), page});
        }
      }
      if (runs.size() == 1) return first;
      const size_t cap = size_t((CdxFile::kPageSize - 12) / (klen + 8));
      while (true) {
        size_t count = (level.size() + cap - 1) / cap;
        uint32_t base = uint32_t(file.size());
        std::vector<CdxFile::Entry> up;
        for (size_t i = 0; i < count; ++i) {
          CdxFile::Node n;
          n.page = base + uint32_t(i) * kPage;
          n.attributes = count == 1 ? 1 : 0;
          n.left = i == 0 ? kNone : n.page - kPage;
          n.right = i + 1 == count ? kNone : n.page + kPage;
          size_t from = level.size() * i / count, to = level.size() * (i + 1) / count;
          n.entries.assign(level.begin() + long(from), level.begin() + long(to));
          CdxFile::EncodeInner(n, klen, append(kPage));
          up.push_back({n.entries.back().key, n.entries.back().recno, n.page});
        }
        if (count == 1) return base;
        level = std::move(up);
      }
    };
    std::vector<std::pair<std::string, uint32_t>> directory;
    if (kind == CdxFile::Kind::kCompound) append(1024);
    for (const CdxFile::TagSource& t : tags) {
      uint32_t header_at = uint32_t(file.size());
      append(1024);
      CdxTagHeader h = t.header;
      KeyBatch empty(h.key_length);
      h.root = build_tree(t.entries ? *t.entries : empty, h.key_length, t.filler);
      h.free_list = 0;
      h.version = 0;
      if (kind == CdxFile::Kind::kCompound) h.options |= kCdxCompound;
      h.options |= kCdxCompact;
      if (!h.for_expr.empty()) h.options |= kCdxForClause;
      std::string raw = CdxFile::EncodeTagHeader(h);
      file.replace(header_at, raw.size(), raw);
      std::string name = t.name.substr(0, 10);
      name.resize(10, ' ');
      directory.push_back({name, header_at});
    }
    if (kind == CdxFile::Kind::kCompound) {
      std::sort(directory.begin(), directory.end());
      KeyBatch dir(10);
      for (auto& [name, at] : directory) dir.Add(name, at);
      CdxTagHeader h;
      h.key_length = 10;
      h.options = kCdxCompact | kCdxCompound | kCdxDirectory;
      h.root = build_tree(dir, 10, ' ');
      std::string raw = CdxFile::EncodeTagHeader(h);
      file.replace(0, raw.size(), raw);
    }
    std::ofstream(path, std::ios::binary).write(file.data(), std::streamsize(file.size()));
  }
};

namespace {

using testing::FakeTable;
using testing::FirstDifference;
using testing::ReadBytes;
using testing::TempDir;

// Leaves of a built file whose keys and entries fill the page to the last byte.
int FullLeaves(const std::string& file) {
  int full = 0;
  for (size_t at = 1024; at + CdxFile::kPageSize <= file.size(); at += CdxFile::kPageSize) {
    const char* p = file.data() + at;
    // A leaf: attributes 2 or 3, entries, no free bytes, a sane entry width.
    if ((GetU16(p) == 2 || GetU16(p) == 3) && GetU16(p + 2) > 0 && GetU16(p + 12) == 0 && p[23] >= 3 && p[23] <= 8)
      ++full;
  }
  return full;
}

void ExpectSameFile(const std::filesystem::path& dir, CdxFile::Kind kind, const std::vector<CdxFile::TagSource>& tags,
                    int* full_leaves = nullptr) {
  CdxFile::Build(dir / "new.cdx", kind, tags);
  CdxFileTestPeer::BuildWithEncoders(dir / "old.cdx", kind, tags);
  std::string now = ReadBytes(dir / "new.cdx"), before = ReadBytes(dir / "old.cdx");
  ASSERT_EQ(now.size(), before.size());
  ASSERT_TRUE(now == before) << "first difference at byte " << FirstDifference(now, before);
  if (full_leaves) *full_leaves += FullLeaves(now);
}

struct KeyCase {
  const char* what;
  int key_length;
  size_t count;
  char filler;
  int distinct;      // values the varying part of the keys takes
  int shared;        // leading bytes every key shares
  int max_trailing;  // fillers at the end of a key: 0..max_trailing
  bool descending = false, unique = false, scattered_recnos = false;
};

// Sorted keys of one case: a shared head, varying bytes, then fillers.
KeyBatch MakeKeys(const KeyCase& c, uint32_t seed) {
  std::mt19937 rng(seed);
  KeyBatch batch(c.key_length);
  std::vector<uint32_t> recnos(c.count);
  for (size_t i = 0; i < c.count; ++i) recnos[i] = uint32_t(i + 1);
  // Record numbers past 2^16 and 2^24 widen the entries of a leaf mid-way.
  if (c.scattered_recnos)
    for (auto& r : recnos) r = rng() % 20000000 + 1;
  for (size_t i = 0; i < c.count; ++i) {
    std::string key(size_t(c.key_length), c.filler);
    std::mt19937 value_rng(uint32_t(rng() % uint32_t(c.distinct)));  // equal values give equal keys
    const int head = std::min(c.shared, c.key_length);
    for (int b = 0; b < head; ++b) key[size_t(b)] = char('A' + b % 26);
    int trailing = c.max_trailing > 0 ? int(value_rng() % uint32_t(c.max_trailing + 1)) : 0;
    int end = std::max(head, c.key_length - trailing);
    for (int b = head; b < end; ++b) {
      char ch = char(value_rng() % 4 == 0 ? 'a' + value_rng() % 3 : value_rng() % 256);
      key[size_t(b)] = ch == c.filler && b == end - 1 ? char(c.filler + 1) : ch;
    }
    batch.Add(key, recnos[i]);
  }
  batch.Sort(c.descending);
  if (c.unique) batch.KeepFirstOfEachKey();
  // A descending tag stores its keys ascending: the writer gets them in stored order.
  if (c.descending) {
    std::vector<KeyEntry> entries;
    for (size_t i = batch.size(); i-- > 0;) entries.push_back({std::string(batch.key(i)), batch.recno(i)});
    return KeyBatch::FromSorted(entries, c.key_length);
  }
  return batch;
}

TEST(CdxBuild, BulkWriterGivesTheBytesOfThePageEncoders) {
  const std::vector<KeyCase> cases = {
      {"no keys", 10, 0, ' ', 1, 0, 0},
      {"one key", 10, 1, ' ', 1, 0, 0},
      {"exactly one leaf", 20, 20, ' ', 20, 0, 10},
      {"one-byte keys, all equal", 1, 5000, ' ', 1, 0, 0},
      {"one-byte keys, blanks", 1, 3000, ' ', 3, 0, 1},
      {"two bytes", 2, 4000, '\0', 50, 0, 1},
      {"eight-byte numbers, few values", 8, 20000, '\0', 100, 1, 6},
      {"eight-byte numbers, wide record numbers", 8, 20000, '\0', 5000, 0, 4, false, false, true},
      {"names with blanks", 20, 6000, ' ', 3000, 0, 15},
      {"names sharing a long head", 25, 4000, ' ', 400, 12, 8},
      {"nine bytes", 9, 3000, ' ', 3000, 0, 3},
      {"sixteen bytes, distinct", 16, 3000, '\0', 100000, 0, 0},
      {"seventeen bytes, descending", 17, 3000, ' ', 500, 3, 9, true},
      {"unique", 12, 5000, ' ', 700, 2, 6, false, true},
      {"unique descending", 12, 5000, ' ', 700, 2, 6, true, true},
      {"100 bytes", 100, 1500, ' ', 300, 40, 60},
      {"239 bytes", 239, 600, ' ', 200, 100, 130},
      {"240 bytes, all equal", 240, 700, ' ', 1, 0, 0},
      {"240 bytes, blanks", 240, 800, ' ', 600, 0, 239},
      {"240 bytes, distinct", 240, 400, '\0', 100000, 0, 0},
  };
  auto dir = TempDir("cdxbuild");
  int full = 0;
  for (size_t k = 0; k < cases.size(); ++k) {
    const KeyCase& c = cases[k];
    SCOPED_TRACE(c.what);
    KeyBatch keys = MakeKeys(c, uint32_t(k + 1));
    CdxFile::TagSource tag;
    tag.name = "T" + std::to_string(k);
    tag.header.key_length = uint16_t(c.key_length);
    tag.header.descending = c.descending;
    if (c.unique) tag.header.options |= kCdxUnique;
    tag.header.key_expr = "KEY" + std::to_string(k);
    if (k % 3 == 0) tag.header.for_expr = "AGE > 30";
    tag.filler = c.filler;
    tag.entries = &keys;
    ExpectSameFile(dir, CdxFile::Kind::kSingle, {tag}, &full);
  }
  // Equal five-byte keys take three bytes each after the first's five: 161 of
  // them fill a leaf to the last byte, and the 162nd starts the next one.
  for (size_t count : {160, 161, 162, 322, 323, 161 * 40}) {
    SCOPED_TRACE(count);
    KeyBatch keys(5);
    for (size_t i = 0; i < count; ++i) keys.Add("ABCDE", uint32_t(i + 1));
    CdxFile::TagSource tag;
    tag.name = "EXACT";
    tag.header.key_length = 5;
    tag.header.key_expr = "CODE";
    tag.entries = &keys;
    int before = full;
    ExpectSameFile(dir, CdxFile::Kind::kSingle, {tag}, &full);
    EXPECT_EQ(full - before, int(count / 161));
  }
  EXPECT_GT(full, 6);
}

TEST(CdxBuild, CompoundFilesWithManyTagsGiveTheBytesOfThePageEncoders) {
  auto dir = TempDir("cdxbuildcompound");
  std::vector<KeyBatch> batches;
  std::vector<KeyCase> cases = {
      {"names", 25, 3000, ' ', 900, 0, 12},
      {"numbers", 8, 5000, '\0', 40, 0, 5},
      {"descending", 10, 2000, ' ', 2000, 4, 3, true},
      {"unique", 30, 2500, ' ', 300, 10, 20, false, true},
      {"empty", 6, 0, ' ', 1, 0, 0},
  };
  for (size_t k = 0; k < cases.size(); ++k) batches.push_back(MakeKeys(cases[k], uint32_t(100 + k)));
  std::vector<CdxFile::TagSource> tags;
  // Many tags: the directory itself needs more than one leaf.
  for (int copy = 0; copy < 12; ++copy) {
    for (size_t k = 0; k < cases.size(); ++k) {
      CdxFile::TagSource tag;
      tag.name = std::string(1, char('Z' - copy)) + "TAG" + std::to_string(k);
      tag.header.key_length = uint16_t(cases[k].key_length);
      tag.header.descending = cases[k].descending;
      if (cases[k].unique) tag.header.options |= kCdxUnique;
      tag.header.key_expr = "FIELD" + std::to_string(k);
      if (k == 1) tag.header.for_expr = "!DELETED()";
      tag.filler = cases[k].filler;
      tag.entries = &batches[k];
      tags.push_back(tag);
    }
  }
  ExpectSameFile(dir, CdxFile::Kind::kCompound, tags);
}

// Tags a table builds through its orders, read back from the file it wrote
// and built again by the page encoders, give the same file.
TEST(CdxBuild, TagsBuiltForATableAreTheBytesOfThePageEncoders) {
  Settings saved = CurrentSettings();
  auto dir = TempDir("cdxbuildtable");
  FakeTable t(dir, "CUSTCDX.dbf", 2);
  // Deleted records stay in the orders; a third of the ages repeat.
  for (uint32_t r = 3; r <= t.RecCount(); r += 7) t.SetDeleted(r, true);
  struct Tag {
    const char* name;
    const char* key;
    const char* condition;
    bool unique, descending, binary;
  };
  const std::vector<Tag> defs = {
      {"NAME", "NAME", "", false, false, false},          {"AGE", "AGE", "", false, false, true},
      {"CITYU", "CITY", "", true, false, false},          {"IDDESC", "ID", "", false, true, true},
      {"ACTNAME", "UPPER(NAME)", "ACTIVE", false, false, false},
      {"LONG", "NAME+CITY+NAME+CITY+NAME+CITY+NAME+CITY", "AGE > 30", false, true, false},
      {"BORN", "BORN", "", false, false, true},
  };
  for (const Tag& d : defs)
    t.orders().Create({}, d.name, d.key, d.unique ? IndexOption::kUnique : IndexOption::kNone, d.descending,
                      d.condition);
  // Tags added one by one keep the pages of those before them; a reindex
  // writes the file whole, in the layout of the encoders.
  t.orders().Reindex();
  const auto path = dir / "CUSTCDX.cdx";
  const std::string built = ReadBytes(path);
  auto cdx = CdxFile::Open(path, true, CdxFile::Kind::kCompound);
  ASSERT_EQ(cdx->tag_count(), int(defs.size()));
  std::vector<std::pair<uint32_t, int>> in_file_order;
  for (int i = 0; i < cdx->tag_count(); ++i) in_file_order.push_back({cdx->tag(i).header_offset(), i});
  std::sort(in_file_order.begin(), in_file_order.end());
  std::vector<KeyBatch> batches;
  batches.reserve(defs.size());
  std::vector<CdxFile::TagSource> tags;
  for (auto [offset, i] : in_file_order) {
    CdxTag& tag = cdx->tag(i);
    auto def = std::find_if(defs.begin(), defs.end(), [&](const Tag& d) { return cdx->tag_name(i) == d.name; });
    ASSERT_NE(def, defs.end());
    tag.set_filler(def->binary ? '\0' : ' ');
    batches.push_back(KeyBatch::FromSorted(tag.ReadAll(), tag.key_length()));
    CdxFile::TagSource s;
    s.name = cdx->tag_name(i);
    s.header = tag.header();
    s.filler = tag.filler();
    s.entries = &batches.back();
    tags.push_back(s);
  }
  EXPECT_GT(batches[0].size(), 250u);
  cdx.reset();
  CdxFileTestPeer::BuildWithEncoders(dir / "old.cdx", CdxFile::Kind::kCompound, tags);
  const std::string before = ReadBytes(dir / "old.cdx");
  ASSERT_EQ(built.size(), before.size());
  EXPECT_TRUE(built == before) << "first difference at byte " << FirstDifference(built, before);
  CurrentSettings() = saved;
}

// A tag added to a compound file that holds others, open or not: the others
// keep their pages byte for byte, the new tag and a new directory follow them,
// the old directory page heads the free-page list (and is the next page a
// change takes), and every tag reads what the file written whole holds.
TEST(CdxBuild, TagsAddedToAFileKeepThePagesOfTheOthers) {
  auto dir = TempDir("cdxaddtag");
  FakeTable t(dir, "CUSTCDX.dbf", 2);
  struct Added {
    std::filesystem::path file;  // empty: the production file (open)
    const char* name;
    const char* key;
    const char* condition;
  };
  const auto extra = dir / "EXTRA.cdx";
  const std::vector<Added> steps = {{{}, "NAME", "NAME", ""},     {{}, "AGE", "AGE", ""},
                                    {{}, "ACTCITY", "CITY", "ACTIVE"}, {extra, "ID", "ID", ""},
                                    {extra, "NAMEDESC", "NAME", ""}};
  for (size_t k = 0; k < steps.size(); ++k) {
    const Added& a = steps[k];
    const auto path = a.file.empty() ? dir / "CUSTCDX.cdx" : a.file;
    SCOPED_TRACE(std::string(a.name) + " into " + path.filename().string());
    const bool first = !std::filesystem::exists(path);
    if (!a.file.empty()) t.orders().CloseAll();  // the file is added to while closed
    const std::string before = first ? std::string() : ReadBytes(path);
    t.orders().Create(a.file, a.name, a.key, IndexOption::kNone, std::string(a.name) == "NAMEDESC", a.condition);
    const std::string after = ReadBytes(path);
    if (first) continue;
    const uint32_t old_directory = GetU32(before.data());
    ASSERT_GT(after.size(), before.size());
    for (size_t page = 1024; page + CdxFile::kPageSize <= before.size(); page += CdxFile::kPageSize) {
      if (page == old_directory) continue;
      ASSERT_EQ(after.compare(page, CdxFile::kPageSize, before, page, CdxFile::kPageSize), 0) << "page " << page;
    }
    EXPECT_EQ(GetU32(after.data() + 4), old_directory);  // the free-page list
    EXPECT_EQ(after.compare(old_directory + 4, 8, "TRVFREE\0", 8), 0);
    // Every tag reads as in the file written whole.
    std::map<std::string, std::vector<std::pair<std::string, uint32_t>>> added, whole;
    for (auto* into : {&added, &whole}) {
      if (into == &whole) {
        t.orders().Reindex();
        EXPECT_LT(ReadBytes(path).size(), after.size());
      }
      auto cdx = CdxFile::Open(path, true, CdxFile::Kind::kCompound);
      for (int i = 0; i < cdx->tag_count(); ++i) {
        const std::string name = cdx->tag_name(i);
        cdx->tag(i).set_filler(name == "AGE" || name == "ID" ? '\0' : ' ');  // numeric keys fill with zeros
        for (const KeyEntry& e : cdx->tag(i).ReadAll()) (*into)[name].push_back({e.key, e.recno});
      }
    }
    EXPECT_EQ(added.size(), a.file.empty() ? k + 1 : k - 2);
    for (const auto& [name, entries] : whole) {
      ASSERT_EQ(added.count(name), 1u) << name;
      EXPECT_TRUE(added[name] == entries) << name;
    }
  }
  // A change that needs a page takes the old directory page from the list.
  t.orders().Create({}, "CITY", "CITY", IndexOption::kNone, false, "");
  const auto production = dir / "CUSTCDX.cdx";
  const uint32_t freed = GetU32(ReadBytes(production).data() + 4);
  ASSERT_NE(freed, 0u);
  for (int i = 0; i < 400 && GetU32(ReadBytes(production).data() + 4) == freed; ++i)
    t.Append({{"ID", std::to_string(900 + i)}, {"NAME", "added " + std::to_string(i)}, {"CITY", "Oslo"}});
  EXPECT_NE(GetU32(ReadBytes(production).data() + 4), freed);
  const std::string now = ReadBytes(production);
  EXPECT_NE(now.compare(freed + 4, 8, "TRVFREE\0", 8), 0);
}

// A file that cannot keep its pages is written whole: a directory left with
// a count of unfinished changes (a writer that stopped half-way: its tags
// may be half-changed) and a tag built again under its own name.  Their tags
// are built from the table, so no free-page list heads the new file.
TEST(CdxBuild, TagsAddedToAFileThatCannotKeepItsPagesAreBuiltWhole) {
  auto dir = TempDir("cdxaddwhole");
  FakeTable t(dir, "CUSTCDX.dbf", 2);
  const auto extra = dir / "EXTRA.cdx";
  struct Case {
    const char* what;
    bool stopped_writer;  // the file's count of unfinished changes is left at 1
    const char* second;   // the name of the tag added after NAME
  };
  for (const Case& c : {Case{"a writer stopped", true, "AGE"}, Case{"the same tag again", false, "NAME"}}) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(extra);
    t.orders().Create(extra, "NAME", "NAME", IndexOption::kNone, false, "");
    t.orders().CloseAll();
    if (c.stopped_writer) {
      std::fstream f(extra, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(492);
      f.write("TW\1\0", 4);
    }
    t.orders().Create(extra, c.second, c.second, IndexOption::kNone, false, "");
    const std::string after = ReadBytes(extra);
    EXPECT_EQ(GetU32(after.data() + 4), 0u);                        // no free-page list
    EXPECT_EQ(after.compare(492, 4, std::string(4, '\0')), 0);      // no unfinished change
    auto cdx = CdxFile::Open(extra, true, CdxFile::Kind::kCompound);
    ASSERT_EQ(cdx->tag_count(), c.stopped_writer ? 2 : 1);
    t.orders().CloseAll();
  }
}

std::vector<uint32_t> PeerOrder(const std::filesystem::path& dir, const std::string& tag, char type) {
  std::string script = (dir / "peer.pl").string(), out_file = (dir / "peer.out").string();
  {
    std::ofstream s(script);
    s << "use XBase::Index;\n"
      << "my $i = XBase::Index->new('" << (dir / "CUSTCDX.cdx").string() << "', tag => '" << tag << "', type => '"
      << type << "') or die XBase::Index->errstr;\n"
      << "$i->prepare_select;\nwhile (my ($k, $r) = $i->fetch) { print \"$r\\n\"; }\n";
  }
  EXPECT_EQ(std::system(("perl " + script + " > " + out_file).c_str()), 0);
  return testing::ReadOrder(out_file);
}

// A bulk build, then records added and changed one at a time: the orders keep
// every record in key order, and the independent reader agrees.
// A tag is added in place: the file keeps its bytes until the new pages are
// written, and then changes only its header and the old directory page.  A
// writer that stops before the header changed leaves pages past the end that
// nothing points at, which every reader passes over; one that fails on the
// way leaves the file as it was, byte for byte.
TEST(CdxBuild, TagsAddedInPlaceLeaveTheFileWholeWhenTheWriterStops) {
  auto dir = TempDir("cdxaddstop");
  const auto path = dir / "STOP.cdx";
  KeyBatch names(10), ids(4);
  for (uint32_t r = 1; r <= 3000; ++r) names.Add("name" + std::to_string(r % 700 + 100) + "   ", r);
  names.Sort(false);
  for (uint32_t r = 1; r <= 3000; ++r) {
    char id[4] = {0, 0, char(r >> 8), char(r & 0xFF)};
    ids.Add(std::string_view(id, 4), r);
  }
  CdxFile::TagSource name_tag;
  name_tag.name = "NAME";
  name_tag.header.key_length = 10;
  name_tag.header.key_expr = "NAME";
  name_tag.entries = &names;
  CdxFile::Build(path, CdxFile::Kind::kCompound, {name_tag});
  auto read_all = [&] {
    std::map<std::string, std::vector<std::pair<std::string, uint32_t>>> tags;
    auto cdx = CdxFile::Open(path, true, CdxFile::Kind::kCompound);
    for (int i = 0; i < cdx->tag_count(); ++i) {
      cdx->tag(i).set_filler(cdx->tag_name(i) == "ID" ? '\0' : ' ');
      EXPECT_GT(cdx->tag(i).Verify(), 0u);
      for (const KeyEntry& e : cdx->tag(i).ReadAll()) tags[cdx->tag_name(i)].push_back({e.key, e.recno});
    }
    return tags;
  };
  const auto only_names = read_all();
  ASSERT_EQ(only_names.size(), 1u);
  const std::string before = ReadBytes(path);

  // A failure while the tag's pages are written: nothing changed.
  KeyBatch wrong(6);
  wrong.Add("abcdef", 1);
  CdxFile::TagSource bad;
  bad.name = "BAD";
  bad.header.key_length = 4;
  bad.header.key_expr = "BAD";
  bad.entries = &wrong;
  EXPECT_THROW(CdxFile::AddTag(path, bad), EngineError);
  EXPECT_EQ(ReadBytes(path), before);

  // A writer that stopped after writing its pages, before the header: the
  // file reads as before.
  {
    std::string junk = before;
    junk.append(std::string(CdxFile::kPageSize * 7, '\x5A'));
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(junk.data(), std::streamsize(junk.size()));
  }
  EXPECT_EQ(read_all(), only_names);

  // The tag added behind those pages: the pages before stay as they were,
  // the header names the new directory, and the old directory heads the
  // free-page list.
  CdxFile::TagSource id_tag;
  id_tag.name = "ID";
  id_tag.header.key_length = 4;
  id_tag.header.key_expr = "ID";
  id_tag.filler = '\0';
  id_tag.entries = &ids;
  ASSERT_TRUE(CdxFile::AddTag(path, id_tag));
  const std::string after = ReadBytes(path);
  const uint32_t old_directory = GetU32(before.data());
  for (size_t page = 1024; page + CdxFile::kPageSize <= before.size(); page += CdxFile::kPageSize) {
    if (page == old_directory) continue;
    ASSERT_EQ(after.compare(page, CdxFile::kPageSize, before, page, CdxFile::kPageSize), 0) << "page " << page;
  }
  EXPECT_GE(GetU32(after.data()), before.size() + CdxFile::kPageSize * 7);
  EXPECT_EQ(GetU32(after.data() + 4), old_directory);
  EXPECT_EQ(GetU32BE(after.data() + 8), GetU32BE(before.data() + 8) + 1);  // the change counter moved on
  EXPECT_EQ(after.compare(12, 1024 - 12, before, 12, 1024 - 12), 0);      // the rest of the header as it was
  const auto both = read_all();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both.at("NAME"), only_names.at("NAME"));
  ASSERT_EQ(both.at("ID").size(), 3000u);
  EXPECT_EQ(both.at("ID").back().second, 3000u);
}

TEST(CdxBuild, BulkBuiltTagsTakeRecordByRecordChanges) {
  Settings saved = CurrentSettings();
  auto dir = TempDir("cdxbuildmaintain");
  FakeTable t(dir, "CUSTCDX.dbf", 2);
  t.orders().Create({}, "NAME", "NAME", IndexOption::kNone, false, "");
  t.orders().Create({}, "AGE", "AGE", IndexOption::kNone, false, "");
  t.orders().Create({}, "IDDESC", "ID", IndexOption::kNone, true, "");
  const uint32_t before = t.RecCount();
  std::mt19937 rng(7);
  for (int i = 0; i < 400; ++i) {
    std::string name = "ADDED " + std::to_string(rng() % 97);
    name.resize(25, ' ');
    char age[4];
    std::snprintf(age, sizeof age, "%3u", unsigned(rng() % 100));
    char id[7];
    std::snprintf(id, sizeof id, "%6u", unsigned(100000 + i));
    t.Append({{"NAME", name}, {"AGE", age}, {"ID", id}});
  }
  for (uint32_t r = 5; r <= before; r += 11) t.Replace(r, "AGE", " 42");
  const bool peer = std::system("perl -MXBase::Index -e 1 2>/dev/null") == 0;
  for (auto [tag, type] : {std::pair{"NAME", 'C'}, std::pair{"AGE", 'N'}, std::pair{"IDDESC", 'N'}}) {
    SCOPED_TRACE(tag);
    t.orders().SetActive(t.orders().FindTag(tag));
    auto ours = t.Walk();
    EXPECT_EQ(ours.size(), size_t(t.RecCount()));
    auto sorted = ours;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    if (!peer) continue;
    auto theirs = PeerOrder(dir, tag, type);
    // The peer walks a descending tag in stored (ascending) order.
    if (std::string(tag) == "IDDESC") std::reverse(theirs.begin(), theirs.end());
    EXPECT_EQ(theirs, ours);
  }
  CurrentSettings() = saved;
}

}  // namespace
}  // namespace trv::index
