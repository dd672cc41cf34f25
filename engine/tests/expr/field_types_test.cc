// The table of field types (trv_field_types.h) against the codec that reads
// and writes the bytes (trv_record.h, trv_fields.h), and the engine's readings
// of it: a table file's widths, a new field's width and decimals, and the
// value an expression reads from a field of each type.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "common/error.h"
#include "common/settings.h"
#include "expr/expression.h"
#include "expr_test_support.h"
#include "storage/dbf_header.h"
#include "storage/session.h"
#include "trv_field_types.h"
#include "trv_record.h"

namespace trv {
namespace {

using fields::DatasetKind;
using fields::EditKind;
using fields::FieldType;
using fields::FieldTypeOf;
using fields::KeyForm;
using fields::Storage;
using fields::ValueKind;

bool IsBinaryStorage(Storage s) {
  return s == Storage::kInt32 || s == Storage::kCurrency || s == Storage::kDouble || s == Storage::kDateTime;
}

// ---- the rows against the codec -------------------------------------------

TEST(FieldTypeTable, EveryLetterHasOneRowForEveryWidth) {
  // The letters a table file may hold, and nothing else.
  const std::string letters = "CNFDLMBGPIYT@+OVWQ0";
  // Each row is keyed by its letter and only_width, such as "B/8". A second row with the same
  // letter and the same only-width fails the insert, and two any-width rows count as the same
  // only-width 0.
  std::set<std::string> seen;
  for (const FieldType& t : fields::kFieldTypes) {
    EXPECT_NE(letters.find(t.letter), std::string::npos) << t.letter;
    EXPECT_TRUE(seen.insert(std::string(1, t.letter) + "/" + std::to_string(t.only_width)).second) << t.letter;
    EXPECT_NE(t.name, nullptr);
  }
  // Every letter must resolve at every width from 1 to 300, to a row whose only_width is 0 (any
  // width) or exactly that width. So a letter with a width-bound row also needs a catch-all row: B
  // at 8 finds the double row, and B at 10 or 4 finds the memo row.
  for (char c : letters) {
    for (int width = 1; width <= 300; ++width) {
      const FieldType* t = FieldTypeOf(c, width);
      ASSERT_NE(t, nullptr) << c << " " << width;
      EXPECT_EQ(t->letter, c);
      EXPECT_TRUE(t->only_width == 0 || t->only_width == width);
    }
  }
  // Every byte value outside the list, including NUL and lower case, must give null at width 10.
  for (int c = 0; c < 256; ++c) {
    if (letters.find(char(c)) != std::string::npos) continue;
    EXPECT_EQ(FieldTypeOf(char(c), 10), nullptr) << c;
  }
  EXPECT_EQ(FieldTypeOf('B', 8)->storage, Storage::kDouble);
  EXPECT_EQ(FieldTypeOf('B', 10)->storage, Storage::kMemoRef);
  EXPECT_EQ(FieldTypeOf('B', 4)->storage, Storage::kMemoRef);
}

TEST(FieldTypeTable, BinaryRowsAreTheCodecsBinaryTypes) {
  for (const FieldType& t : fields::kFieldTypes) {
    for (int width = 1; width <= 20; ++width) {
      // Skips widths that FieldTypeOf hands to another row of the same letter, so each width is
      // checked only against the row that owns it.
      if (FieldTypeOf(t.letter, width) != &t) continue;
      const bool binary = IsBinaryStorage(t.storage) && width == fields::StorageSize(t.storage);
      EXPECT_EQ(fields::IsBinaryType(t.letter, width), binary) << t.letter << " " << width;
    }
  }
}

TEST(FieldTypeTable, FixedWidthsAreWhatTheCodecWrites) {
  // The bytes each writer of the codec touches, counted on a buffer of marks.
  auto written = [](void (*put)(char*)) {
    // The buffer is filled with '~' marks. The count runs up to and including the last byte no
    // longer holding a mark, so a byte the writer left unchanged in the middle still counts.
    char buf[32];
    std::memset(buf, '~', sizeof buf);
    put(buf);
    int n = int(sizeof buf);
    while (n > 0 && buf[n - 1] == '~') --n;
    return n;
  };
  EXPECT_EQ(written([](char* p) { fields::PutInt32(p, -1); }), fields::StorageSize(Storage::kInt32));
  EXPECT_EQ(written([](char* p) { fields::PutCurrency(p, -1); }), fields::StorageSize(Storage::kCurrency));
  EXPECT_EQ(written([](char* p) { fields::PutDouble(p, -1.5); }), fields::StorageSize(Storage::kDouble));
  EXPECT_EQ(written([](char* p) { fields::PutDateTime(p, 2460000, 1); }), fields::StorageSize(Storage::kDateTime));
  EXPECT_EQ(written([](char* p) { fields::PutDate(p, 2460000); }), fields::StorageSize(Storage::kDateText));
  EXPECT_EQ(written([](char* p) { fields::PutLogical(p, fields::Logical::kTrue); }),
            fields::StorageSize(Storage::kLogical));
  // A row's fixed_width must equal its storage's size, so storages of no fixed size must report 0
  // from StorageSize. Rows bound to one width must be bound to that size, and fixed rows may not
  // grow past it.
  for (const FieldType& t : fields::kFieldTypes) {
    const int size = fields::StorageSize(t.storage);
    EXPECT_EQ(t.fixed_width, size) << t.letter;  // a fixed width is the storage's size, and only then
    if (t.only_width != 0) {
      EXPECT_EQ(t.only_width, size) << t.letter;
    }
    if (t.fixed_width != 0) {
      EXPECT_EQ(t.max_width, t.fixed_width) << t.letter;
    }
  }
}

TEST(FieldTypeTable, MemoWidthsHoldTheCodecsReferences) {
  for (const FieldType& t : fields::kFieldTypes) {
    if (t.storage != Storage::kMemoRef) continue;
    // Only widths 10 and 4 are valid for memo references. The ref buffer holds 10 bytes, enough
    // for the larger one.
    for (int width = 1; width <= 12; ++width) {
      const bool valid = fields::ValidFileWidth(t, width);
      EXPECT_EQ(valid, width == 10 || width == 4) << t.letter << " " << width;
      if (!valid) continue;
      char ref[10];
      // Each block number, from 0 up to 4000000000, must survive a write and read at both widths.
      for (uint32_t block : {0u, 1u, 8192u, 12288u, 4000000000u}) {
        fields::PutMemoRef(ref, width, block);
        // back starts at 99, so a read that returns true without storing a value fails for every
        // listed block.
        uint32_t back = 99;
        EXPECT_TRUE(fields::ReadMemoRef(ref, width, &back)) << t.letter << width;
        EXPECT_EQ(back, block);
      }
    }
  }
}

TEST(FieldTypeTable, NumberDecimalsAreWhatTheCodecCanWrite) {
  for (const FieldType& t : fields::kFieldTypes) {
    // Rows not stored as number text take no decimals. At their fixed width they accept 0 decimals
    // and refuse 1.
    if (t.storage != Storage::kNumberText) {
      EXPECT_EQ(t.decimals, fields::Decimals::kNone) << t.letter;
      EXPECT_TRUE(fields::ValidDecimals(t, t.fixed_width, 0));
      EXPECT_FALSE(fields::ValidDecimals(t, t.fixed_width, 1));
      continue;
    }
    // Tries every creatable width with decimals from 0 to 18, and checks only the shapes that
    // ValidDecimals accepts.
    for (int width = t.create_min; width <= t.create_max; ++width) {
      for (int decimals = 0; decimals <= 18; ++decimals) {
        if (!fields::ValidDecimals(t, width, decimals)) continue;
        // Every valid shape holds the smallest step of its decimals, exactly.
        char out[32];
        // The smallest step comes from repeated division by ten: 3 decimals give 0.001, as near as
        // a double gets. EXPECT_DOUBLE_EQ allows the few units of rounding this leaves.
        double step = 1;
        for (int i = 0; i < decimals; ++i) step /= 10;
        ASSERT_TRUE(fields::PutNumber(out, width, decimals, step)) << t.letter << width << "," << decimals;
        EXPECT_DOUBLE_EQ(fields::ReadNumber(std::string_view(out, size_t(width))), step);
        // Zero must also fit in every accepted shape.
        ASSERT_TRUE(fields::PutNumber(out, width, decimals, 0));
      }
    }
    EXPECT_FALSE(fields::ValidDecimals(t, 20, 16)) << t.letter;  // more than a double carries
    // Width 5 with 4 decimals would need six characters for "0.0001".
    EXPECT_FALSE(fields::ValidDecimals(t, 5, 4)) << t.letter;    // no room for "0."
    EXPECT_TRUE(fields::ValidDecimals(t, 1, 0)) << t.letter;
  }
}

TEST(FieldTypeTable, NewFieldWidthsAreWidthsOfTheFile) {
  for (const FieldType& t : fields::kFieldTypes) {
    // A row with create_max 0 cannot be created and must also have create_min 0.
    if (t.create_max == 0) {
      EXPECT_EQ(t.create_min, 0) << t.letter;
      continue;
    }
    // Every creatable row must be the one NewFieldType returns for its letter, so a letter has at
    // most one creatable row. Each width it offers must also be one a table file accepts.
    EXPECT_EQ(fields::NewFieldType(t.letter), &t) << t.letter;
    for (int width = t.create_min; width <= t.create_max; ++width)
      EXPECT_TRUE(fields::ValidFileWidth(t, width)) << t.letter << " " << width;
  }
  EXPECT_EQ(fields::NewFieldType('B')->storage, Storage::kMemoRef);  // a new B is a memo
  EXPECT_EQ(fields::NewFieldType('@'), nullptr);
  EXPECT_EQ(fields::NewFieldType('0'), nullptr);
}

// Works out the value kind each storage should give, and checks the row's value, key, edit and
// dataset views against it.
TEST(FieldTypeTable, LayerViewsAgreeWithTheValueTheFieldHolds) {
  for (const FieldType& t : fields::kFieldTypes) {
    ValueKind value = ValueKind::kCharacter;
    switch (t.storage) {
      case Storage::kNumberText: case Storage::kInt32: case Storage::kCurrency: case Storage::kDouble:
        value = ValueKind::kNumeric;
        break;
      case Storage::kDateText: case Storage::kDateTime: value = ValueKind::kDate; break;
      case Storage::kLogical: value = ValueKind::kLogical; break;
      case Storage::kMemoRef: value = ValueKind::kMemo; break;
      case Storage::kNullFlags: value = ValueKind::kNone; break;
      // Storages not named above leave the expected kind as character.
      default: break;
    }
    EXPECT_EQ(t.value, value) << t.letter;
    // An index key part of the value's kind; memos and the null flags none.
    KeyForm key = KeyForm::kNone;
    switch (value) {
      case ValueKind::kCharacter: key = KeyForm::kText; break;
      case ValueKind::kNumeric: key = KeyForm::kNumber; break;
      case ValueKind::kDate: key = KeyForm::kDate; break;
      case ValueKind::kLogical: key = KeyForm::kLogical; break;
      default: break;
    }
    // Both B rows are left out of the key check, whatever kind they hold.
    if (t.letter != 'B') {
      EXPECT_EQ(t.key, key) << t.letter;  // no index on either B
    }
    // What UPDATE writes is of the field's value kind.
    switch (t.edit) {
      case EditKind::kText: EXPECT_EQ(value, ValueKind::kCharacter) << t.letter; break;
      case EditKind::kMemo: EXPECT_EQ(value, ValueKind::kMemo) << t.letter; break;
      case EditKind::kNumber: EXPECT_EQ(value, ValueKind::kNumeric) << t.letter; break;
      case EditKind::kDate: EXPECT_EQ(value, ValueKind::kDate) << t.letter; break;
      case EditKind::kLogical: EXPECT_EQ(value, ValueKind::kLogical) << t.letter; break;
      // Edit kinds not listed are not checked against the value kind.
      default: break;
    }
    // A row has no dataset kind exactly when it holds no value, as the null-flag storage does.
    EXPECT_EQ(t.dataset == DatasetKind::kNone, value == ValueKind::kNone) << t.letter;
  }
}

// ---- the engine's readings ---------------------------------------------------

// A table file of one field, as far as its header goes.
std::string OneFieldHeader(char type, int width) {
  // The header is built as the 32-byte file header, one 32-byte field descriptor and the 0x0D
  // terminator at offset 64. Offset 0 is the version byte, and offset 8 is the low byte of the
  // header length, 65.
  std::string h(65, '\0');
  h[0] = 0x03;
  h[8] = char(65);
  // The record length is the width plus the one leading byte of each record. It is written
  // little-endian at offsets 10 and 11, so width 255 gives 256, stored as 0x00 0x01.
  const int record = 1 + width;
  h[10] = char(record & 0xFF);
  h[11] = char(record >> 8);
  // Within the descriptor, the name starts at offset 32, the type letter sits at 43 and the width
  // at 48. The width is a single byte, so every case here stays at 255 or below.
  h[32] = 'F';
  h[32 + 11] = type;
  h[32 + 16] = char(width);
  h[64] = 0x0D;
  return h;
}

bool FileAccepts(char type, int width) {
  const std::string h = OneFieldHeader(type, width);
  try {
    // The declared file size is 1000 bytes larger than the header, leaving room past it for
    // records. Only an EngineError counts as a refusal; any other exception goes on up to the
    // test.
    storage::ParseDbfHeader(h, h.size() + 1000, "T.DBF");
    return true;
  } catch (const EngineError&) {
    return false;
  }
}

TEST(FieldTypeTable, TableFilesAcceptTheWidthsTheyAlwaysHave) {
  struct Case { char type; int width; bool accepted; };
  // 'c' is expected to pass the header parse even though FieldTypeOf returns null for it. Bytes
  // such as 'X' and 0x01 must be refused.
  const Case cases[] = {
      {'C', 1, true},   {'C', 255, true},  {'N', 1, true},   {'N', 30, true},  {'F', 20, true},
      {'D', 8, true},   {'D', 10, false},  {'L', 1, true},   {'L', 2, false},  {'M', 10, true},
      {'M', 4, true},   {'M', 8, false},   {'G', 10, true},  {'P', 4, true},   {'W', 4, true},
      {'W', 10, true},  {'W', 5, false},   {'B', 8, true},   {'B', 10, true},  {'B', 4, true},
      {'B', 6, false},  {'I', 4, true},    {'I', 8, false},  {'+', 4, true},   {'+', 2, false},
      {'Y', 8, true},   {'Y', 4, false},   {'T', 8, true},   {'@', 8, true},   {'@', 4, false},
      {'O', 8, true},   {'O', 4, false},   {'V', 10, true},  {'Q', 254, true}, {'0', 1, true},
      {'X', 10, false}, {'c', 10, true},   {'\x01', 1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(FileAccepts(c.type, c.width), c.accepted) << c.type << " " << c.width;
}

TEST(FieldTypeTable, NewFieldsKeepTheirRules) {
  struct Case { char type; int width; int decimals; const char* error; };
  // A new C field may be far wider than the byte-sized width in a file header allows, up to 1023.
  // Integer and fixed-width types refuse any decimals, and '@' and '+' cannot be created at all.
  const Case cases[] = {
      {'C', 1, 0, ""},          {'C', 1023, 0, ""},         {'C', 1024, 0, "Invalid field length."},
      {'C', 10, 1, "Invalid decimals"},                     {'N', 20, 15, ""},
      {'N', 21, 0, "Invalid field length."},                {'N', 20, 16, "Invalid decimals"},
      {'F', 5, 3, ""},          {'F', 5, 4, "Invalid decimals"}, {'N', 1, 0, ""},
      {'N', 5, -1, "Invalid decimals"},                     {'D', 8, 0, ""},
      {'D', 9, 0, "Invalid field length."},                 {'D', 8, 1, "Invalid decimals"},
      {'L', 1, 0, ""},          {'M', 10, 0, ""},           {'B', 10, 0, ""},
      {'B', 8, 0, "Invalid field length."},                 {'G', 10, 0, ""},
      {'P', 4, 0, "Invalid field length."},                 {'I', 4, 0, ""},
      {'I', 4, 2, "Invalid decimals"},                      {'@', 8, 0, "Invalid field type"},
      {'+', 4, 0, "Invalid field type"},                    {'X', 1, 0, "Invalid field type"},
  };
  for (const Case& c : cases) {
    std::string error;
    const bool valid = storage::ValidFieldDef(c.type, c.width, c.decimals, &error);
    // An empty expected message means the definition must pass. Otherwise the message must match
    // exactly.
    EXPECT_EQ(valid, *c.error == 0) << c.type << c.width << "," << c.decimals;
    if (!valid) {
      EXPECT_EQ(error, c.error) << c.type << c.width << "," << c.decimals;
    }
  }
  // A type of one width takes it whatever was asked.
  struct Forced { char type; int asked; int width; };
  // CheckFieldDef replaces the width asked for with the type's one width: D becomes 8, L 1 and I
  // 4, and M, B, G and P become 10 (P even from 12). C and N keep what was asked.
  for (const Forced& f : {Forced{'D', 3, 8}, Forced{'L', 9, 1}, Forced{'M', 4, 10}, Forced{'B', 8, 10},
                          Forced{'G', 1, 10}, Forced{'P', 12, 10}, Forced{'I', 11, 4}, Forced{'C', 12, 12},
                          Forced{'N', 7, 7}}) {
    storage::FieldDef def;
    def.name = "F";
    def.type = f.type;
    def.width = uint16_t(f.asked);
    // The empty second argument gives CheckFieldDef nothing else to check the definition against.
    storage::CheckFieldDef(&def, {});
    EXPECT_EQ(def.width, f.width) << f.type;
  }
}

TEST(FieldTypeTable, ExpressionsReadEachTypeAsItsValueKind) {
  struct Case { char type; int width; int decimals; ValueType expected; };
  const Case cases[] = {
      {'C', 5, 0, ValueType::kCharacter}, {'N', 6, 2, ValueType::kNumeric}, {'F', 8, 3, ValueType::kNumeric},
      {'D', 8, 0, ValueType::kDate},      {'L', 1, 0, ValueType::kLogical}, {'M', 10, 0, ValueType::kCharacter},
      {'G', 10, 0, ValueType::kCharacter}, {'P', 10, 0, ValueType::kCharacter}, {'W', 4, 0, ValueType::kCharacter},
      {'B', 10, 0, ValueType::kCharacter}, {'B', 8, 2, ValueType::kNumeric}, {'O', 8, 0, ValueType::kNumeric},
      {'I', 4, 0, ValueType::kNumeric},   {'+', 4, 0, ValueType::kNumeric}, {'Y', 8, 0, ValueType::kNumeric},
      {'T', 8, 0, ValueType::kDate},      {'@', 8, 0, ValueType::kDate},    {'V', 6, 0, ValueType::kCharacter},
      {'Q', 6, 0, ValueType::kCharacter},
  };
  for (const Case& c : cases) {
    // Each type gets a one-field table in memory with one record appended from an empty string.
    // The expression "X" is compiled against it, and its type is compared with the case.
    testing::MemoryTable table({{"X", c.type, c.width, c.decimals}});
    table.Append({""});
    testing::WorkAreas areas;
    areas.Add("T", &table);
    auto e = expr::Expression::Compile("X", areas);
    EXPECT_EQ(e->type(), c.expected) << c.type << c.width;
    const FieldType* t = FieldTypeOf(c.type, c.width);
    ASSERT_NE(t, nullptr);
    const ValueKind kind = c.expected == ValueType::kNumeric ? ValueKind::kNumeric
                           : c.expected == ValueType::kDate  ? ValueKind::kDate
                           : c.expected == ValueType::kLogical ? ValueKind::kLogical
                                                                : ValueKind::kCharacter;
    // Expressions read memo-kind fields as character, so the row's memo kind is folded to
    // character before the comparison. B at 8 is a double and reads as numeric.
    EXPECT_EQ(t->value == ValueKind::kMemo ? ValueKind::kCharacter : t->value, kind) << c.type << c.width;
    // The empty value CALCULATE offers compares with the field.
    if (t->empty_value != nullptr) {
      auto condition = expr::Expression::Compile(std::string("X = ") + t->empty_value, areas);
      EXPECT_EQ(condition->type(), ValueType::kLogical) << c.type;
      auto empty = expr::Expression::Compile(std::string("EMPTY(") + t->empty_value + ")", areas);
      EXPECT_TRUE(empty->EvaluateLogical()) << c.type;
    }
  }
  // Puts back default settings so later tests start from them.
  CurrentSettings() = Settings();
}

}  // namespace
}  // namespace trv
