// tq_EvalTest, tq_EvalLogical, tq_EvalNumeric and tq_EvalString on the current
// record of a real table written through the C interface.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/capi_fixture.h"
#include "trv60.h"

namespace {

namespace fs = std::filesystem;

// Fixture that builds on the base set-up, which makes the folder and registers the error callback.
// It creates PEOPLE with one field of each type C, N, D, L and M, appends two records, marks the
// second deleted and returns to record 1.
class CapiExpressions : public trv::testing::CapiFixture {
 protected:
  void SetUp() override {
    CapiFixture::SetUp();
    tq_ErrorLevel(1);
    // A non-positive area means the table was not created; ASSERT stops the set-up here and gtest
    // then skips the test body.
    area_ = tq_CreateNew((dir_ / "people.dbf").string().c_str(), "PEOPLE", TQ_DRIVER_FOX, 5);
    ASSERT_GT(area_, 0);
    tq_CreateField("NAME", "C", 20, 0);
    tq_CreateField("AGE", "N", 3, 0);
    tq_CreateField("BORN", "D", 8, 0);
    tq_CreateField("OK", "L", 1, 0);
    tq_CreateField("NOTES", "M", 10, 0);
    ASSERT_EQ(tq_CreateExec(), TQ_TRUE);
    Add("john smith", 47, "19790315", true, "Memo text");
    Add("ann", 31, "", false, "");
    // tq_Delete follows the second Add, so it marks record 2, the one just appended; the tests
    // read it back as DELETED() with a blank BORN.
    tq_Delete();
    tq_Go(1);
    // Clearing the captured numbers here lets each test check that only its own calls raised
    // errors.
    errors_.numbers.clear();
  }
  // Appends a blank record and fills it. The LONG and LOGICAL kinds take their value by address,
  // and an empty born text leaves the date blank, which record 2 shows as eight spaces.
  void Add(const char* name, int32_t age, const char* born, bool ok, const char* notes) {
    tq_AppendBlank();
    tq_Replace("NAME", TQ_REPLACE_STRING, name);
    tq_Replace("AGE", TQ_REPLACE_LONG, &age);
    tq_Replace("BORN", TQ_REPLACE_DATETEXT, born);
    unsigned char flag = ok ? 1 : 0;
    tq_Replace("OK", TQ_REPLACE_LOGICAL, &flag);
    tq_Replace("NOTES", TQ_REPLACE_MEMO, notes);
  }

  TQ_AREA area_ = 0;
};

// Type codes are 1 for character, 2 numeric, 3 logical and 4 date. Numbers come back at their
// width, so AGE 47 in a width-3 field reads " 47", and each STR(RECNO()) here gives seven places.
TEST_F(CapiExpressions, TypeCodesAndValuesOfTheCurrentRecord) {
  struct Row { const char* text; TQ_SHORT code; const char* string; };
  const Row rows[] = {
      {"TRIM(NAME) + '!'", 1, "john smith!"},
      {"AGE", 2, " 47"},
      {"AGE > 45 .AND. .NOT. DELETED()", 3, "T"},
      {"BORN", 4, "19790315"},
      {"NOTES", 1, "Memo text"},
      {"ALIAS()", 1, "PEOPLE"},
      {"STR(RECNO()) + STR(RECCOUNT())", 1, "      1      2"},
      {"people->age = 47", 3, "T"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(tq_EvalTest(r.text), r.code);
    EXPECT_STREQ(tq_EvalString(r.text), r.string);
  }
  EXPECT_EQ(tq_EvalLogical("OK .AND. AGE = 47"), TQ_TRUE);
  EXPECT_DOUBLE_EQ(tq_EvalNumeric("AGE * 2 + 0.5"), 94.5);
  // No row of the table and neither of the two calls above may have reached the callback.
  EXPECT_TRUE(errors_.numbers.empty());
  tq_Go(2);
  EXPECT_EQ(tq_EvalLogical("DELETED() .AND. EMPTY(BORN)"), TQ_TRUE);
  EXPECT_STREQ(tq_EvalString("BORN"), "        ");
}

// With EXACT off, = compares only as far as the right-hand text, so the 20-wide NAME "john smith"
// equals 'john'. With it on, the texts must match apart from trailing blanks.
TEST_F(CapiExpressions, SettingsChangeTheResults) {
  EXPECT_EQ(tq_EvalLogical("NAME = 'john'"), TQ_TRUE);
  tq_SetExact(TQ_TRUE);
  EXPECT_EQ(tq_EvalLogical("NAME = 'john'"), TQ_FALSE);
  EXPECT_EQ(tq_EvalLogical("NAME = 'john smith'"), TQ_TRUE);
  tq_SetExact(TQ_FALSE);
  tq_SetDateFormat(4);
  EXPECT_STREQ(tq_EvalString("DTOC(BORN)"), "15.03.79");
  tq_SetCentury(TQ_TRUE);
  EXPECT_STREQ(tq_EvalString("DTOC(BORN)"), "15.03.1979");
  // The date settings hold for CTOD as well, so the text DTOC writes reads back to BORN.
  EXPECT_EQ(tq_EvalLogical("BORN = CTOD('15.03.1979')"), TQ_TRUE);
}

// Each bad text makes tq_EvalTest return 0 and calls the callback exactly once, with the number
// listed beside it.
TEST_F(CapiExpressions, FailuresReturnTheFailureValueAndReachTheCallback) {
  struct Row { const char* text; int error; };
  const Row rows[] = {{"FOO", 501}, {"AGE +", 500}, {"NAME + AGE", 503}, {"NOSUCH(1)", 502}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    errors_.numbers.clear();
    EXPECT_EQ(tq_EvalTest(r.text), 0);
    ASSERT_EQ(errors_.numbers.size(), 1u);
    EXPECT_EQ(errors_.numbers[0], r.error);
  }
  // message and detail keep only the last error, here from the NOSUCH row; the position counts
  // from 1.
  EXPECT_EQ(errors_.detail, "position 1 in: NOSUCH(1)");
  errors_.numbers.clear();
  // Each typed call returns its failure value (false, 0.0 or an empty text) and adds one error,
  // collected in order: AGE is not logical (503), NAME is not numeric (503), division by zero
  // (504) and a null text (203).
  EXPECT_EQ(tq_EvalLogical("AGE"), TQ_FALSE);
  EXPECT_DOUBLE_EQ(tq_EvalNumeric("NAME"), 0.0);
  EXPECT_DOUBLE_EQ(tq_EvalNumeric("AGE / 0"), 0.0);
  EXPECT_STREQ(tq_EvalString(nullptr), "");
  EXPECT_EQ(errors_.numbers, (std::vector<int>{503, 503, 504, 203}));
}

TEST_F(CapiExpressions, OrdersOfTheWorkArea) {
  // A positive result means the tag was made; on failure the message prints how many errors were
  // captured.
  ASSERT_GT(tq_IndexTag(nullptr, "BYNAME", "UPPER(NAME)", 0, TQ_FALSE, nullptr), 0)
      << errors_.numbers.size();
  tq_Go(1);
  EXPECT_STREQ(tq_EvalString("INDEXKEY()"), "UPPER(NAME)");
  EXPECT_STREQ(tq_EvalString("ORDKEY()"), "UPPER(NAME)");
  EXPECT_DOUBLE_EQ(tq_EvalNumeric("ORDER()"), 1.0);
  // The key value keeps the full 20-character width of UPPER(NAME), and the tag name matches
  // regardless of case; an unknown tag gives an empty text.
  EXPECT_STREQ(tq_EvalString("QKEYVAL('byname')"), "JOHN SMITH          ");
  EXPECT_STREQ(tq_EvalString("QKEYVAL('none')"), "");
  // A FOR condition that asks for the record's deletion flag.
  ASSERT_GT(tq_IndexTag(nullptr, "LIVE", "NAME", 0, TQ_FALSE, ".NOT. DELETED()"), 0);
  // The LIVE tag holds only record 1, since record 2 is deleted, and GoTop and Skip follow it, so
  // one skip from record 1 reaches the end.
  tq_GoTop();
  EXPECT_EQ(tq_RecNo(), 1);
  tq_Skip(1);
  EXPECT_NE(tq_Eof(), 0);
  EXPECT_TRUE(errors_.numbers.empty());
}

}  // namespace
