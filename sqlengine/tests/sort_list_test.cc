// Sort lists in memory and in a mapped file: every key type and direction,
// ties of earlier keys ordered by later keys, the typed text forms, positioning.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "messages.h"
#include "sort_list.h"

namespace sqlengine {
namespace {

enum class Store { kMemory, kFile };

// Only the file-backed list uses map_size; the memory list ignores it. Both are returned through
// the shared TzvSortList interface, so every parameterised test drives the same calls.
std::unique_ptr<TzvSortList> MakeList(Store store, uint64_t map_size = 4096) {
  if (store == Store::kMemory) return std::make_unique<TMemSortList>();
  return std::make_unique<TFileSortList>(map_size);
}

// The source numbers in list order.
std::vector<int32_t> SourceOrder(TzvSortList& list) {
  // Positions are 1-based and run from 1 to Count(); the positioning test shows GoTo(0) and
  // GoTo(Count() + 1) throw. Each GoTo moves the current record, and GetSourceRecNo reads the
  // number stored with it.
  std::vector<int32_t> out;
  for (int64_t n = 1; n <= list.Count(); ++n) {
    list.GoTo(n);
    out.push_back(list.GetSourceRecNo());
  }
  return out;
}

class SortListTest : public ::testing::TestWithParam<Store> {};

INSTANTIATE_TEST_SUITE_P(Stores, SortListTest, ::testing::Values(Store::kMemory, Store::kFile),
                         [](const auto& info) { return info.param == Store::kMemory ? "Memory" : "File"; });

// One key of each type, ascending and descending.
struct KeyCase {
  const char* name;
  TExprType type;
  bool desc;
  std::vector<const char*> values;  // inserted in this order as source 1, 2, ...
  std::vector<int32_t> expected;    // source numbers after sorting
};

TEST_P(SortListTest, SortsEveryKeyTypeInBothDirections) {
  // String keys compare byte-wise and case-sensitively: "" < "A" < "Zebra" < "a" < "apple" gives
  // 5, 4, 2, 3, 1. The int32 extremes sort at both ends. Equal booleans ("T" and "true", "F" and
  // "f") keep insertion order in both directions, so descending does not reverse ties.
  const KeyCase cases[] = {
      {"string asc", ttString, false, {"apple", "Zebra", "a", "A", ""}, {5, 4, 2, 3, 1}},
      {"string desc", ttString, true, {"apple", "Zebra", "a", "A", ""}, {1, 3, 2, 4, 5}},
      {"float asc", ttFloat, false, {"2.5", "-1", "1E10", "0"}, {2, 4, 1, 3}},
      {"float desc", ttFloat, true, {"2.5", "-1", "1E10", "0"}, {3, 1, 4, 2}},
      {"integer asc", ttInteger, false, {"10", "-3", "2", "2147483647", "-2147483648"}, {5, 2, 3, 1, 4}},
      {"integer desc", ttInteger, true, {"10", "-3", "2", "2147483647", "-2147483648"}, {4, 1, 3, 2, 5}},
      {"boolean asc", ttBoolean, false, {"T", "F", "true", "f"}, {2, 4, 1, 3}},
      {"boolean desc", ttBoolean, true, {"T", "F", "true", "f"}, {1, 3, 2, 4}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh list, because AddField throws once a list holds records.
    auto list = MakeList(GetParam());
    TSrtField* key = list->AddField(c.type, 10, c.desc);
    for (size_t i = 0; i < c.values.size(); ++i) {
      // Insert appends a record and makes it current, so SetSourceRecNo and the field setters
      // after it all write into that new record.
      list->Insert();
      list->SetSourceRecNo(static_cast<int32_t>(i + 1));
      key->SetAsString(c.values[i]);
    }
    list->Sort();
    EXPECT_EQ(SourceOrder(*list), c.expected);
  }
}

TEST_P(SortListTest, LaterKeysOrderTiesOfEarlierKeys) {
  auto list = MakeList(GetParam());
  TSrtField* name = list->AddField(ttString, 5, false);
  TSrtField* qty = list->AddField(ttInteger, 0, true);
  TSrtField* price = list->AddField(ttFloat, 0, false);
  struct Row {
    const char* name;
    int32_t qty;
    double price;
  } rows[] = {{"b", 1, 1.0}, {"a", 1, 2.0}, {"b", 3, 0.5}, {"a", 2, 9.0}, {"a", 1, 1.5}, {"b", 1, 1.0}};
  // Source numbers start at 1, matching the positions in the expected vector.
  int32_t source = 0;
  for (const Row& r : rows) {
    list->Insert();
    list->SetSourceRecNo(++source);
    name->SetAsString(r.name);
    qty->SetAsInteger(r.qty);
    price->SetAsFloat(r.price);
  }
  list->Sort();
  // a: qty 2, then qty 1 by price (1.5, 2.0); b: qty 3, then qty 1 (two equal rows keep their order).
  EXPECT_EQ(SourceOrder(*list), (std::vector<int32_t>{4, 5, 2, 3, 1, 6}));
}

TEST_P(SortListTest, EarlierKeysCompareFieldByFieldNotAsJoinedText) {
  // "ab" + "c" and "a" + "bc" join to the same text, yet their first keys
  // differ; "1" and "1.0" print alike as floats but 1 and 1.0000000000000002
  // do not compare equal.
  auto list = MakeList(GetParam());
  TSrtField* first = list->AddField(ttString, 4, false);
  TSrtField* second = list->AddField(ttString, 4, false);
  TSrtField* third = list->AddField(ttInteger, 0, false);
  // The rows tie if joined as text, so joined-text compares would leave the third key to order
  // them 4, 3, 2, 1. Field-by-field, "a" < "ab" puts sources 2 and 4 first; the third key then
  // orders each pair, giving 4, 2, 3, 1.
  const char* rows[][2] = {{"ab", "c"}, {"a", "bc"}, {"ab", "c"}, {"a", "bc"}};
  int32_t keys[] = {4, 3, 2, 1};
  for (int i = 0; i < 4; ++i) {
    list->Insert();
    list->SetSourceRecNo(i + 1);
    first->SetAsString(rows[i][0]);
    second->SetAsString(rows[i][1]);
    third->SetAsInteger(keys[i]);
  }
  list->Sort();
  EXPECT_EQ(SourceOrder(*list), (std::vector<int32_t>{4, 2, 3, 1}));

  auto floats = MakeList(GetParam());
  TSrtField* f = floats->AddField(ttFloat, 0, false);
  TSrtField* tie = floats->AddField(ttInteger, 0, false);
  // These two doubles are adjacent. Source 2 holds the smaller value 1.0 and is expected first.
  double values[] = {1.0000000000000002, 1.0};
  for (int i = 0; i < 2; ++i) {
    floats->Insert();
    floats->SetSourceRecNo(i + 1);
    f->SetAsFloat(values[i]);
    tie->SetAsInteger(-i);
  }
  floats->Sort();
  EXPECT_EQ(SourceOrder(*floats), (std::vector<int32_t>{2, 1}));
}

TEST_P(SortListTest, TypedFieldsReadAndWriteText) {
  auto list = MakeList(GetParam());
  TSrtField* s = list->AddField(ttString, 3, false);
  TSrtField* f = list->AddField(ttFloat, 0, false);
  TSrtField* i = list->AddField(ttInteger, 0, false);
  TSrtField* b = list->AddField(ttBoolean, 0, false);
  // Layout is a 4-byte per-record part, then the fields in AddField order: string of size 3 (4
  // bytes), float 8, integer 4, boolean 2, for 22 in all. The boolean's offset of 20 is the sum of
  // what precedes it.
  EXPECT_EQ(list->RecordSize(), 4u + 4u + 8u + 4u + 2u);
  EXPECT_EQ(s->DataSize(), 4u);
  EXPECT_EQ(b->BufferOffset(), 4u + 4u + 8u + 4u);

  // No current record: empty, 0, false.
  EXPECT_EQ(s->GetAsString(), "");
  EXPECT_EQ(i->GetAsInteger(), 0);
  EXPECT_FALSE(b->GetAsBoolean());

  list->Insert();
  s->SetAsString("abcdef");  // cut to the field's size
  f->SetAsString("2.5");
  i->SetAsString("-12");
  EXPECT_EQ(s->GetAsString(), "abc");
  EXPECT_EQ(f->GetAsString(), "2.5");
  EXPECT_EQ(f->GetAsFloat(), 2.5);
  EXPECT_EQ(i->GetAsString(), "-12");
  // A boolean that was never set reads back as "F".
  EXPECT_EQ(b->GetAsString(), "F");
  // Any case-insensitive prefix of "true" sets true, and true always prints as "T".
  for (const char* text : {"t", "tr", "TRUE", "True"}) {
    b->SetAsString(text);
    EXPECT_TRUE(b->GetAsBoolean()) << text;
    EXPECT_EQ(b->GetAsString(), "T");
  }
  for (const char* text : {"", "f", "fA", "false"}) {
    // The field is set true first, so each false result comes from parsing the text.
    b->SetAsBoolean(true);
    b->SetAsString(text);
    EXPECT_FALSE(b->GetAsBoolean()) << text;
  }
  struct Bad {
    TSrtField* field;
    const char* text;
    const char* message;
  } bad[] = {
      {f, "x", "Invalid floating point value x"},
      {i, "1.5", "Invalid integer value 1.5"},
      {i, "99999999999", "Invalid integer value 99999999999"},
      {b, "yes", "Invalid boolean value yes"},
      {b, "TRUEX", "Invalid boolean value TRUEX"},
  };
  for (const Bad& c : bad) {
    try {
      c.field->SetAsString(c.text);
      ADD_FAILURE() << c.text;
    } catch (const ENimbraError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Reads and writes across types are refused: a string field has no float form, and an integer
  // field takes no boolean.
  EXPECT_THROW(s->GetAsFloat(), ENimbraError);
  EXPECT_THROW(i->SetAsBoolean(true), ENimbraError);
}

TEST_P(SortListTest, PositioningAndExchange) {
  auto list = MakeList(GetParam());
  TSrtField* key = list->AddField(ttInteger, 0, false);
  for (int32_t v : {30, 10, 20}) {
    list->Insert();
    list->SetSourceRecNo(v);
    key->SetAsInteger(v);
  }
  // After the inserts, the current record is the last one appended.
  EXPECT_EQ(list->RecNo(), 3);
  for (int64_t bad : {0, -1, 4}) {
    try {
      list->GoTo(bad);
      ADD_FAILURE() << bad;
    } catch (const ENimbraError& e) {
      EXPECT_STREQ(e.what(), "Recno out of range");
    }
  }
  // Exchange swaps records by position, so the source order becomes 20, 10, 30.
  list->Exchange(1, 3);
  EXPECT_EQ(SourceOrder(*list), (std::vector<int32_t>{20, 10, 30}));
  list->GoTo(2);
  // This changes the key of the record from source 10, so after sorting it moves last (20, 30,
  // 99).
  key->SetAsInteger(99);
  list->Sort();
  EXPECT_EQ(SourceOrder(*list), (std::vector<int32_t>{20, 30, 10}));

  // Fields can only be added while the list is empty.
  EXPECT_THROW(list->AddField(ttInteger, 0, false), std::logic_error);
  // Clear drops fields as well as records: only the 4-byte per-record part remains, and no record
  // is current.
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->RecordSize(), 4u);
  EXPECT_EQ(list->FieldCount(), 0);
  EXPECT_EQ(list->RecNo(), -1);
}

TEST(FileSortListTest, GrowsPastItsMappingAndRemovesItsFile) {
  std::string name;
  {
    // Records here need more than 20 bytes each, so 5000 inserts force the mapping to grow many
    // times.
    TFileSortList list(64);  // a few records fit in the first mapping
    name = list.FileName();
    EXPECT_NE(std::filesystem::path(name).filename().string().find("~zv"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(name));
    TSrtField* text = list.AddField(ttString, 20, true);
    TSrtField* n = list.AddField(ttInteger, 0, false);
    for (int32_t i = 0; i < 5000; ++i) {
      list.Insert();
      list.SetSourceRecNo(i);
      // Descending string order puts "96" first; ties go by ascending n, so the first record has n
      // = 96. Last comes "0", whose largest n below 5000 is 97 × 51 = 4947.
      text->SetAsString(std::to_string(i % 97));
      n->SetAsInteger(i);
    }
    list.Sort();
    list.GoTo(1);
    EXPECT_EQ(text->GetAsString(), "96");
    EXPECT_EQ(n->GetAsInteger(), 96);
    list.GoTo(5000);
    EXPECT_EQ(text->GetAsString(), "0");
    EXPECT_EQ(n->GetAsInteger(), 4947);
  }
  // Destroying the list deletes its backing file.
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST(MemSortListTest, ReadsWithoutRecordGiveZero) {
  TMemSortList list;
  list.AddField(ttInteger, 0, false);
  // With no record, the two implementations differ: the memory list reads 0, while an empty file
  // list reads -1.
  EXPECT_EQ(list.GetSourceRecNo(), 0);
  TFileSortList file;
  EXPECT_EQ(file.GetSourceRecNo(), -1);
}

}  // namespace
}  // namespace sqlengine
