// Framework fields as expressions see them: their expression types.
#include <gtest/gtest.h>

#include <memory>

#include "dataset/field.h"
#include "expr_dataset_field.h"

namespace sqlengine {
namespace {

// The second argument is the type used for field types that have no mapping. ftUnknown is expected
// to give back that same ttBoolean. Date, time and currency fields become ttFloat, and every
// blob-like type becomes ttString.
TEST(FieldTypeToExprTypeTest, MapsEveryFieldType) {
  struct Case {
    db::TFieldType type;
    TExprType expected;
  } cases[] = {
      {db::ftString, ttString},    {db::ftBlob, ttString},     {db::ftMemo, ttString},
      {db::ftGraphic, ttString},   {db::ftSmallint, ttInteger}, {db::ftInteger, ttInteger},
      {db::ftWord, ttInteger},     {db::ftAutoInc, ttInteger},  {db::ftLargeint, ttInteger},
      {db::ftBoolean, ttBoolean},  {db::ftFloat, ttFloat},      {db::ftCurrency, ttFloat},
      {db::ftDate, ttFloat},       {db::ftTime, ttFloat},       {db::ftDateTime, ttFloat},
      {db::ftUnknown, ttBoolean},
  };
  for (const Case& c : cases) EXPECT_EQ(FieldTypeToExprType(c.type, ttBoolean), c.expected) << c.type;
}

// The fields stand alone, so each node reads a field with no record behind it. The memo reports
// ttInteger and IsBinary, its string is empty and its integer is 0. A string field's DataSize is
// the length given to its constructor, here 30.
TEST(DatasetExprFieldTest, FieldNodesTypeBinaryFieldsAsIntegers) {
  db::TStringField name(30);
  db::TFloatField price;
  db::TDateField born;
  db::TBooleanField paid;
  db::TMemoField note;
  EXPECT_EQ(TDatasetExprField(&name).ExprType(), ttString);
  EXPECT_EQ(TDatasetExprField(&name).DataSize(), 30);
  EXPECT_EQ(TDatasetExprField(&price).ExprType(), ttFloat);
  EXPECT_EQ(TDatasetExprField(&born).ExprType(), ttFloat);
  EXPECT_EQ(TDatasetExprField(&paid).ExprType(), ttBoolean);
  TDatasetExprField memo(&note);
  EXPECT_EQ(memo.ExprType(), ttInteger);
  EXPECT_TRUE(memo.IsBinary());
  std::string scratch;
  EXPECT_EQ(memo.ReadString(scratch), "");
  EXPECT_EQ(memo.AsInteger(), 0);
}

}  // namespace
}  // namespace sqlengine
