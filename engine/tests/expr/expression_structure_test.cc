// What the query optimiser and the index code read of a compiled expression:
// kinds, canonical texts, constant subtrees, fixed widths; error positions and
// the limits that keep hostile texts harmless.
#include <gtest/gtest.h>

#include <string>

#include "common/error.h"
#include "common/settings.h"
#include "common/date_text.h"
#include "common/julian.h"
#include "expr/expression.h"
#include "expr_test_support.h"

namespace trv {
namespace {

using expr::Expression;
using expr::NodeKind;
using testing::MemoryTable;
using testing::WorkAreas;

// Fixture with two tables: CUST, added first and so the table for unaliased names, holding two
// records, and ORDERS with one. The destructor restores the default settings because Settings is
// global.
class ExpressionStructure : public ::testing::Test {
 protected:
  ExpressionStructure()
      : cust_({{"NAME", 'C', 20, 0}, {"AGE", 'N', 3, 0}, {"SALARY", 'N', 10, 2},
               {"BORN", 'D', 8, 0}, {"MARRIED", 'L', 1, 0}}),
        orders_({{"CUSTNO", 'N', 6, 0}}) {
    cust_.Append({"john smith", "47", "1234.50", "19790315", "T"});
    cust_.Append({"ann lee", "31", "10.00", "19921231", "F"});
    orders_.Append({"42"});
    areas_.Add("CUST", &cust_);
    areas_.Add("ORDERS", &orders_);
  }
  ~ExpressionStructure() override { CurrentSettings() = Settings(); }

  MemoryTable cust_;
  MemoryTable orders_;
  WorkAreas areas_;
};

// Canonical texts are upper case and without blanks. The default table's alias and the brackets
// are dropped, while another table's alias is kept. Abbreviations and synonyms are spelled out
// (subs, #, !, and, True, **), and parentheses stay only where dropping them would change the
// result, as in AGE-(1-2). A string literal keeps double quotes unless it holds one. 2 ** 3 names
// no field and compiles to a constant node.
TEST_F(ExpressionStructure, KindsAndCanonicalTexts) {
  struct Row { const char* text; NodeKind kind; const char* canonical; };
  const Row rows[] = {
      {"upper( name ) = 'X' .and. age>45", NodeKind::kAnd, "UPPER(NAME)=\"X\".AND.AGE>45"},
      {"cust->name", NodeKind::kField, "NAME"},
      {"orders->custno", NodeKind::kField, "ORDERS->CUSTNO"},
      {"[name]", NodeKind::kField, "NAME"},
      {"(AGE+1)*2", NodeKind::kOther, "(AGE+1)*2"},
      {"AGE+(1*2)", NodeKind::kOther, "AGE+1*2"},
      {"AGE-(1-2)", NodeKind::kOther, "AGE-(1-2)"},
      {"!(married .or. age > 1)", NodeKind::kNot, ".NOT.(MARRIED.OR.AGE>1)"},
      {"subs(name,1,3)", NodeKind::kOther, "SUBSTR(NAME,1,3)"},
      {"AGE # 3", NodeKind::kCompare, "AGE<>3"},
      {"married and True", NodeKind::kAnd, "MARRIED.AND..T."},
      {"2 ** 3", NodeKind::kConstant, "2^3"},
      {"'it\"s'", NodeKind::kConstant, "'it\"s'"},
      {"NAME $ 'x'", NodeKind::kCompare, "NAME$\"x\""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    auto e = Expression::Compile(r.text, areas_);
    EXPECT_EQ(e->root().kind, r.kind);
    EXPECT_EQ(e->root().canonical, r.canonical);
  }
}

// The compiled tree keeps its shape: an AND of two comparisons. The first has op kGe, a field on
// the left and, on the right, a constant date that EvaluateNode can compute on its own, giving
// 1980-01-01.
TEST_F(ExpressionStructure, ComparisonsExposeOperandsAndConstantSides) {
  auto e = Expression::Compile("BORN >= CTOD('01/01/80') .AND. RECNO() > 1", areas_);
  const expr::Node& root = e->root();
  ASSERT_EQ(root.kind, NodeKind::kAnd);
  ASSERT_EQ(root.children.size(), 2u);
  const expr::Node& first = *root.children[0];
  EXPECT_EQ(first.kind, NodeKind::kCompare);
  EXPECT_EQ(first.op, expr::CompareOp::kGe);
  EXPECT_FALSE(first.constant);
  ASSERT_EQ(first.children.size(), 2u);
  EXPECT_EQ(first.children[0]->kind, NodeKind::kField);
  const expr::Node& bound = *first.children[1];
  EXPECT_TRUE(bound.constant);
  EXPECT_EQ(bound.type, ValueType::kDate);
  Value v;
  e->EvaluateNode(bound, &v);
  EXPECT_EQ(v.type, ValueType::kDate);
  EXPECT_EQ(v.julian, JulianFromYmd(1980, 1, 1));
  // RECNO() depends on the record: not constant, and refused by EvaluateNode.
  const expr::Node& second = *root.children[1];
  EXPECT_FALSE(second.children[0]->constant);
  EXPECT_THROW(e->EvaluateNode(second, &v), EngineError);
  // The result of this Compile is dropped at once. other's root is constant but belongs to another
  // expression, and EvaluateNode on e refuses it.
  Expression::Compile("1", areas_);
  auto other = Expression::Compile("1 + 1", areas_);
  EXPECT_THROW(e->EvaluateNode(other->root(), &v), EngineError);
}

// Widths follow from the operands. A field keeps its width and decimals, and a computed product
// has width 0 but keeps SALARY's 2 decimals. A concatenation adds its widths (20 + 8 = 28), and
// STR, SUBSTR, LEFT and PADR take their length argument or the field's width. TRIM has no fixed
// width, and IIF with two 20-wide branches is 20. Logical and date results report width 0.
TEST_F(ExpressionStructure, ResultWidthsForKeys) {
  struct Row { const char* text; ValueType type; int width; int decimals; };
  const Row rows[] = {
      {"AGE", ValueType::kNumeric, 3, 0},
      {"SALARY", ValueType::kNumeric, 10, 2},
      {"SALARY * 2", ValueType::kNumeric, 0, 2},
      {"UPPER(NAME)+DTOS(BORN)", ValueType::kCharacter, 28, 0},
      {"STR(AGE)", ValueType::kCharacter, 3, 0},
      {"STR(AGE, 6)", ValueType::kCharacter, 6, 0},
      {"SUBSTR(NAME, 3, 5)", ValueType::kCharacter, 5, 0},
      {"LEFT(NAME, 4)", ValueType::kCharacter, 4, 0},
      {"PADR(NAME, 30)", ValueType::kCharacter, 30, 0},
      {"TRIM(NAME)", ValueType::kCharacter, 0, 0},
      {"IIF(MARRIED, NAME, SPACE(20))", ValueType::kCharacter, 20, 0},
      {"MARRIED", ValueType::kLogical, 0, 0},
      {"BORN", ValueType::kDate, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    auto e = Expression::Compile(r.text, areas_);
    EXPECT_EQ(e->type(), r.type);
    EXPECT_EQ(e->result_width(), r.width);
    EXPECT_EQ(e->result_decimals(), r.decimals);
  }
}

// Compiled once, both expressions read whichever record cust_ has made current, so Go alone
// changes their values.
TEST_F(ExpressionStructure, OneCompiledExpressionServesEveryRecord) {
  auto key = Expression::Compile("UPPER(NAME)+DTOS(BORN)", areas_);
  auto cond = Expression::Compile("AGE > 40 .AND. MARRIED", areas_);
  Value v;
  cust_.Go(1);
  key->Evaluate(&v);
  EXPECT_EQ(v.text, "JOHN SMITH          19790315");
  EXPECT_TRUE(cond->EvaluateLogical());
  cust_.Go(2);
  key->Evaluate(&v);
  EXPECT_EQ(v.text, "ANN LEE             19921231");
  EXPECT_FALSE(cond->EvaluateLogical());
  auto number = Expression::Compile("AGE", areas_);
  // EvaluateLogical refuses a numeric result rather than converting it.
  EXPECT_THROW(number->EvaluateLogical(), EngineError);
}

// Positions count from 1. A type clash names its operator (5 is the +), an unknown name its first
// letter, a missing operand one past the end (6 in a 5-character text), and a constant division by
// zero its /. Compile or Evaluate may throw, and either lands in the catch; no throw at all counts
// as a failure.
TEST_F(ExpressionStructure, ErrorsNameThePosition) {
  struct Row { const char* text; int code; const char* detail; };
  const Row rows[] = {
      {"AGE + NAME", kErrExprType, "position 5 in: AGE + NAME"},
      {"AGE > NOPE", kErrUnknownField, "position 7 in: AGE > NOPE"},
      {"NOPE(1)", kErrUnknownFunction, "position 1 in: NOPE(1)"},
      {"AGE >", kErrSyntax, "position 6 in: AGE >"},
      {"1/0", kErrDivideByZero, "position 2 in: 1/0"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    try {
      auto e = Expression::Compile(r.text, areas_);
      Value v;
      e->Evaluate(&v);
      ADD_FAILURE() << "no error";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.code(), r.code);
      EXPECT_EQ(e.detail(), r.detail);
    }
  }
}

// A hundred nested parentheses compile. Each hostile text ends in kErrSyntax: 100000 parentheses
// or minus signs, 50000 !, or 20000 NOTs or UPPER( calls.
TEST_F(ExpressionStructure, DeepNestingIsRefusedNotFollowed) {
  std::string ok = std::string(100, '(') + "1" + std::string(100, ')');
  EXPECT_NO_THROW(Expression::Compile(ok, areas_));
  const std::string hostile[] = {
      std::string(100000, '(') + "1" + std::string(100000, ')'),
      std::string(100000, '-') + "1",
      std::string(50000, '!') + ".T.",
      [] { std::string s; for (int i = 0; i < 20000; ++i) s += "NOT "; return s + ".T."; }(),
      [] { std::string s; for (int i = 0; i < 20000; ++i) s += "UPPER("; return s + "'a'" + std::string(20000, ')'); }(),
  };
  for (const std::string& text : hostile) {
    try {
      Expression::Compile(text, areas_);
      ADD_FAILURE() << "compiled";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.code(), kErrSyntax);
    }
  }
  // Long chains compile up to a bound (evaluation follows them), then are refused.
  std::string sum = "1";
  // 1501 ones joined by + compile and evaluate to 1501; adding 20000 more terms passes the bound,
  // and Compile throws.
  for (int i = 0; i < 1500; ++i) sum += "+1";
  Value v;
  Expression::Compile(sum, areas_)->Evaluate(&v);
  EXPECT_EQ(v.number, 1501);
  for (int i = 0; i < 20000; ++i) sum += "+1";
  EXPECT_THROW(Expression::Compile(sum, areas_), EngineError);
  // A text of 70001 characters is refused even though it holds only one digit.
  EXPECT_THROW(Expression::Compile(std::string(70000, ' ') + "1", areas_), EngineError);
}

// Record functions such as DELETED() need a record source. A resolver with no field named in the
// text gives kErrNoTable, a field of the default table supplies the source through its binding,
// and a resolver that is itself a MemoryTable serves as its own source.
TEST_F(ExpressionStructure, RecordFunctionsNeedATable) {
  // A resolver that knows fields but nothing of work areas.
  struct FieldsOnly : FieldResolver {
    MemoryTable* table;
    bool ResolveField(std::string_view alias, std::string_view name, FieldBinding* out) override {
      // Only unaliased names resolve, and always through cust_.
      return alias.empty() && table->Bind(name, out);
    }
  } fields;
  fields.table = &cust_;
  cust_.Go(1);
  try {
    Expression::Compile("DELETED()", fields);
    ADD_FAILURE() << "compiled";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), kErrNoTable);
  }
  // A field of the default table names its record source.
  auto e = Expression::Compile("AGE > 1 .AND. .NOT. DELETED() .AND. RECNO() = 1", fields);
  // Record 1 is current and not deleted, with AGE 47, so every part holds.
  EXPECT_TRUE(e->EvaluateLogical());
  // A work area resolving its own names is its record source.
  struct AreaLike : MemoryTable, FieldResolver {
    AreaLike() : MemoryTable({{"X", 'C', 1, 0}}) {}
    bool ResolveField(std::string_view alias, std::string_view name, FieldBinding* out) override {
      return alias.empty() && Bind(name, out);
    }
  } area;
  // The only record is deleted, so DELETED() and RECCOUNT() = 1 both hold on the area itself.
  area.Append({"a"}, /*deleted=*/true);
  EXPECT_TRUE(Expression::Compile("DELETED() .AND. RECCOUNT() = 1", area)->EvaluateLogical());
}

// Each date format, with and without century, writes every 37th day from 1950-01-01 on and must
// read it back. With epoch 1950, two-digit years 50 to 99 read as 1950 to 1999 and 00 to 49 as
// 2000 to 2049, so the range tested stays within that window.
TEST(DateTexts, EveryFormatReadsBackWhatItWrites) {
  const DateFormat formats[] = {DateFormat::kAmerican, DateFormat::kAnsi,    DateFormat::kBritish,
                                DateFormat::kFrench,   DateFormat::kGerman,  DateFormat::kItalian,
                                DateFormat::kSpanish,  DateFormat::kWindows};
  Settings s;
  for (DateFormat f : formats) {
    for (bool century : {false, true}) {
      s.date_format = f;
      s.century = century;
      s.epoch = 1950;
      for (int32_t j = JulianFromYmd(1950, 1, 1); j < JulianFromYmd(2049, 12, 31); j += 37) {
        std::string text = DateToTextWith(j, s);
        ASSERT_EQ(TextToDateWith(text, s), j) << text;
      }
    }
  }
  // After the loop s holds the last format with century on; an empty date picture reads as 0.
  EXPECT_EQ(TextToDateWith("  /  /  ", s), 0);
  // Under the default settings February 30 is no date, while a single-digit month and day are
  // accepted.
  EXPECT_EQ(TextToDateWith("02/30/2000", Settings()), 0);
  EXPECT_EQ(TextToDateWith("2/3/2000", Settings()), JulianFromYmd(2000, 2, 3));
  // expr::DateToText and TextToDate read CurrentSettings, so the global is set here and reset
  // afterwards for later tests.
  CurrentSettings() = Settings();
  CurrentSettings().century = true;
  EXPECT_EQ(expr::DateToText(JulianFromYmd(2024, 2, 29)), "02/29/2024");
  EXPECT_EQ(expr::TextToDate("02/29/2024"), JulianFromYmd(2024, 2, 29));
  CurrentSettings() = Settings();
}

// With epoch 1950 and no century, 2024-02-29 is written in each format's order and separator.
TEST(DateTexts, EachFormatWritesItsPictureAndTheStrictReadingRefusesLooseTexts) {
  struct Case {
    DateFormat format;
    const char* text;
  };
  const Case cases[] = {{DateFormat::kAmerican, "02/29/24"}, {DateFormat::kAnsi, "24.02.29"},
                        {DateFormat::kBritish, "29/02/24"},  {DateFormat::kFrench, "29/02/24"},
                        {DateFormat::kGerman, "29.02.24"},   {DateFormat::kItalian, "29-02-24"},
                        {DateFormat::kSpanish, "29-02-24"},  {DateFormat::kWindows, "02/29/24"}};
  const int32_t leap_day = JulianFromYmd(2024, 2, 29);
  Settings s;
  s.epoch = 1950;
  for (const Case& c : cases) {
    s.date_format = c.format;
    EXPECT_EQ(DateToTextWith(leap_day, s), c.text);
  }
  // Day 0 is the empty date, written as the default picture with blanks.
  EXPECT_EQ(DateToTextWith(0, Settings()), "  /  /  ");
  // CTOD ignores what follows the date; the strict reading (tq_BaseDate, date
  // fields from text) takes only the date, or YYYYMMDD.
  CurrentSettings() = Settings();
  CurrentSettings().epoch = 1950;
  EXPECT_EQ(TextToDateWith("02/29/24 10:30", CurrentSettings()), leap_day);
  // ParseDateText refuses trailing text, doubled separators and days that do not exist, but
  // accepts surrounding blanks and the YYYYMMDD form. TextToDateWith does the reverse on trailing
  // text and on YYYYMMDD.
  EXPECT_EQ(ParseDateText("02/29/24 10:30"), 0);
  EXPECT_EQ(ParseDateText("  02/29/24  "), leap_day);
  EXPECT_EQ(ParseDateText("20240229"), leap_day);
  EXPECT_EQ(TextToDateWith("20240229", CurrentSettings()), 0);
  EXPECT_EQ(ParseDateText("02//29/24"), 0);
  EXPECT_EQ(ParseDateText("02/30/24"), 0);
  CurrentSettings() = Settings();
}

}  // namespace
}  // namespace trv
