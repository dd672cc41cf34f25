// The view-state arrays: their byte layouts, the bounds decoding trusts, and
// the routines over them.
#include "shell/view_arrays.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

uint8_t Byte(const std::string& bytes, std::size_t offset) { return static_cast<uint8_t>(bytes[offset]); }

// The expected offsets trace one grid record: byte 0 holds the name's length and 1 to 10 its text,
// 11 the type, 12 the label's length with its text from 13, then four-byte little-endian integers
// at 36 (120), 40 (1) and 44 (-1, four 0xFF bytes), a byte at 48, and zeros from 49. Since 49 plus
// 103 zero bytes ends the record, kGridColumnInfoSize is 152.
TEST(ViewArrays, RecordsLandAtTheirOffsets) {
  ADBGridColumnInfo column{"CUSTOMERNAMEX", 'C', "Customer", 120, 1, -1, 1};
  std::string grid = EncodeGridColumns({column});
  ASSERT_EQ(grid.size(), kGridColumnInfoSize);
  EXPECT_EQ(Byte(grid, 0), 10);  // cut to its capacity
  EXPECT_EQ(grid.substr(1, 10), "CUSTOMERNA");
  EXPECT_EQ(grid[11], 'C');
  EXPECT_EQ(Byte(grid, 12), 8);
  EXPECT_EQ(grid.substr(13, 8), "Customer");
  EXPECT_EQ(Byte(grid, 36), 120);
  EXPECT_EQ(Byte(grid, 40), 1);
  EXPECT_EQ(grid.substr(44, 4), std::string(4, '\xFF'));
  EXPECT_EQ(Byte(grid, 48), 1);
  EXPECT_EQ(grid.substr(49), std::string(103, '\0'));

  // An extra-index record is one length byte and the path: "/data/by name.ntx" is 17 characters,
  // and its space is stored as it is.
  std::string extra = EncodeExtraIndexes({{"/data/by name.ntx"}});
  ASSERT_EQ(extra.size(), kExtraIndexInfoSize);
  EXPECT_EQ(Byte(extra, 0), 17);
  EXPECT_EQ(extra.substr(1, 17), "/data/by name.ntx");

  // Each text of an expression record is a length byte and its room: the name at 0 (50 bytes, so
  // the next text starts at 51), the second at 51 (100 bytes). The 101 bytes from 152 stay zero
  // here. Then the expression at 253 (254 bytes, ending at 507), the result type at 508 and the
  // value at 519.
  std::string expr = EncodeExpressions({{"FORMULA", "FORMULA3", "QTY*PRICE", "N", "12.50"}});
  ASSERT_EQ(expr.size(), kExpressionListSize);
  EXPECT_EQ(expr.substr(0, 8), "\x07" "FORMULA");
  EXPECT_EQ(expr.substr(51, 9), "\x08" "FORMULA3");
  EXPECT_EQ(expr.substr(152, 101), std::string(101, '\0'));
  EXPECT_EQ(expr.substr(253, 10), "\x09" "QTY*PRICE");
  EXPECT_EQ(expr.substr(508, 2), "\x01" "N");
  EXPECT_EQ(expr.substr(519, 6), "\x05" "12.50");

  // The first text has 100 bytes of room after its length byte, so the one-byte flag sits at 101;
  // the 5-character name at 102 leaves room up to 112, and the expression starts at 113.
  std::string field = EncodeFieldExprs({{"UMR", 1, "PRICE", "PRICE*1.1"}});
  ASSERT_EQ(field.size(), kFieldExprListSize);
  EXPECT_EQ(field.substr(0, 4), "\x03" "UMR");
  EXPECT_EQ(Byte(field, 101), 1);
  EXPECT_EQ(field.substr(102, 6), "\x05" "PRICE");
  EXPECT_EQ(field.substr(113, 10), "\x09" "PRICE*1.1");

  // The first value takes four little-endian bytes (300 is 0x012C, so 2C 01 00 00), the next three
  // take two bytes each, and zeros fill the record to 32 bytes.
  std::string info = EncodeBlobInfo({300, 2, 10, 7});
  ASSERT_EQ(info.size(), kBlobInfoSize);
  EXPECT_EQ(info.substr(0, 10), std::string("\x2C\x01\x00\x00\x02\x00\x0A\x00\x07\x00", 10));
  EXPECT_EQ(info.substr(10), std::string(22, '\0'));
}

// Decoding takes the record count from the caller. It reads only the bytes the memo holds and
// never more records than that count.
TEST(ViewArrays, DecodingTrustsOnlyWhatIsThere) {
  TGridColumnInfoList columns = {{"NAME", 'C', "Name", 20, 1, 0, 0}, {"NOTE", 'M', "Notes", 30, 0, -1, 1}};
  std::string bytes = EncodeGridColumns(columns);
  EXPECT_EQ(DecodeGridColumns(bytes, 2), columns);
  // A short memo leaves the rest zero; a longer one is cut to the count.
  TGridColumnInfoList three = DecodeGridColumns(bytes.substr(0, kGridColumnInfoSize + 20), 3);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0], columns[0]);
  EXPECT_EQ(three[1].FieldName, "NOTE");
  EXPECT_EQ(three[1].DisplayWidth, 0);
  EXPECT_EQ(three[2], ADBGridColumnInfo());
  // With two records stored and a count of 1, only the first is read.
  EXPECT_EQ(DecodeGridColumns(bytes, 1).size(), 1u);
  // A length byte beyond the capacity reads as the capacity.
  bytes[0] = static_cast<char>(200);
  EXPECT_EQ(DecodeGridColumns(bytes, 1)[0].FieldName.size(), 10u);
  EXPECT_EQ(DecodeBlobInfo("\x05"), (TViewStateBlobInfo{5, 0, 0, 0}));
  EXPECT_EQ(DecodeBlobInfo(""), TViewStateBlobInfo());

  // The second record fills each text to its room (50, 100, 254 and 254 characters), so the round
  // trip shows that no text is cut short of its capacity.
  TExpressionList expressions = {{"A", "B", "C", "D", "E"}, {std::string(50, 'n'), std::string(100, 'g'), std::string(254, 'x'), "CHARACTER", std::string(254, 'd')}};
  EXPECT_EQ(DecodeExpressions(EncodeExpressions(expressions), 2), expressions);
  TFieldExprList fields = {{"EWF", 0, "NAME", "UPPER(NAME)"}, {"EWF", 1, "CITY", ""}};
  EXPECT_EQ(DecodeFieldExprs(EncodeFieldExprs(fields), 2), fields);
  TExtraIndexInfoList extras = {{"a.ntx"}, {std::string(255, 'p')}};
  EXPECT_EQ(DecodeExtraIndexes(EncodeExtraIndexes(extras), 2), extras);
}

// In the first case the visible positions 5, 2, -1 and 2 become 2, 0, 3 and 1: the two 2s rank
// first in list order, then 5, and the unset -1 goes last. The last case also shows that equal
// positions keep list order.
TEST(ViewArrays, RenumberColumnOrder) {
  struct Case {
    std::vector<int32_t> positions;
    std::vector<uint8_t> visible;
    std::vector<int32_t> expected;
  } cases[] = {
      {{5, 2, -1, 2}, {1, 1, 1, 1}, {2, 0, 3, 1}},
      {{-1, -1, 0}, {1, 0, 1}, {1, -1, 0}},        // a hidden record keeps -1
      {{1000, 3, -5}, {1, 1, 1}, {1000, 0, -5}},   // out of range: kept
      {{}, {}, {}},
      {{7, 7, 7}, {1, 1, 1}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    TGridColumnInfoList list;
    for (std::size_t i = 0; i < c.positions.size(); ++i) {
      ADBGridColumnInfo column;
      column.FieldName = "F" + std::to_string(i);
      column.Position = c.positions[i];
      column.Visible = c.visible[i];
      list.push_back(column);
    }
    RenumberColumnOrder(list);
    std::vector<int32_t> result;
    for (const ADBGridColumnInfo& column : list) result.push_back(column.Position);
    EXPECT_EQ(result, c.expected);
  }
}

TEST(ViewArrays, ColumnListQueries) {
  TGridColumnInfoList list;
  // Each spec is a field name followed by a one-letter type, which is its last character.
  for (const char* spec : {"NAMEC", "NOTEM", "PICP", "DATAB", "QTYN"}) {
    std::string text = spec;
    ADBGridColumnInfo column;
    column.FieldName = text.substr(0, text.size() - 1);
    column.FieldType = text.back();
    list.push_back(column);
  }
  EXPECT_TRUE(IsGridColumnInfoComplete(list));
  // Of the types C, M, P, B and N, only the M, P and B columns count, which gives 3.
  EXPECT_EQ(CountBlobColumns(list), 3);
  EXPECT_EQ(FindColumnInfo(list, "NOTE"), 1);
  // Lookups by field name and by index path compare exactly, so a different case finds nothing.
  EXPECT_EQ(FindColumnInfo(list, "note"), -1);
  list[2].FieldName.clear();
  // One record with an empty name, or an empty list, makes the list incomplete.
  EXPECT_FALSE(IsGridColumnInfoComplete(list));
  EXPECT_FALSE(IsGridColumnInfoComplete({}));
  EXPECT_TRUE(ExtraIndexExists({{"/d/a.ntx"}}, "/d/a.ntx"));
  EXPECT_FALSE(ExtraIndexExists({{"/d/a.ntx"}}, "/d/A.NTX"));
}

TEST(ViewArrays, NamedExpressionsAreFoundStoredAndUpdated) {
  TExpressionList list;
  // Storing returns the record's index: a new name and subname append, and an existing pair is
  // overwritten in place, so FORMULA1 stays at 0 and the list keeps two records.
  EXPECT_EQ(StoreNamedExpression(list, "FORMULA", "FORMULA1", "QTY*2", "N", "4"), 0);
  EXPECT_EQ(StoreNamedExpression(list, "FORMULA", "FORMULA2", "NAME", "C", "ann"), 1);
  EXPECT_EQ(StoreNamedExpression(list, "FORMULA", "FORMULA1", "QTY*3", "N", "6"), 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(GetNamedExpression(list, "FORMULA", "FORMULA1"), "QTY*3");
  // A missing pair, or a name in another case, gives an empty expression.
  EXPECT_EQ(GetNamedExpression(list, "FORMULA", "FORMULA9"), "");
  EXPECT_EQ(GetNamedExpression(list, "formula", "FORMULA1"), "");
  int index = -1;
  EXPECT_TRUE(FindNamedExpression(list, index, "FORMULA", "FORMULA2"));
  EXPECT_EQ(index, 1);
  // Texts are stored cut to their capacities, and a long name finds its record again.
  const std::string long_name(60, 'n');
  // The 60-character name is stored cut to 50, and the 300-character expression is cut as well.
  // The second store with the same long name still finds record 2, so lookups compare against the
  // cut name.
  EXPECT_EQ(StoreNamedExpression(list, long_name, "G", std::string(300, 'x'), "CHARACTERS", ""), 2);
  EXPECT_EQ(StoreNamedExpression(list, long_name, "G", "y", "C", ""), 2);
  EXPECT_EQ(list[2].Name.size(), 50u);
  EXPECT_EQ(list[2].ResultType, "C");
  EXPECT_EQ(GetNamedExpression(list, long_name, "G"), "y");
}

}  // namespace
}  // namespace shell
