// The executor's expressions: fields (nulls, rows missing on the outer side of
// a join, the size probe), the extra functions and user functions, and the
// filter expression over one data set.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "expr_holders.h"
#include "messages.h"

namespace sqlengine {
namespace {

// A field holding one value of a fixed type, or null.
class FakeField : public TExprField {
 public:
  // The size defaults to 10. DataSize reports it, and the size probe pads to it: NAME is built
  // with 20 and probes as 20 spaces.
  FakeField(TExprType type, std::string text, int size = 10) : type_(type), text_(std::move(text)), size_(size) {}
  TExprType ExprType() const override { return type_; }
  // Each reader checks null first, so a null field reads as an empty view, 0 or false. The text is
  // kept, so clearing null brings the old value back.
  bool IsNull() const override { return null; }
  std::string_view ReadString(std::string&) const override { return null ? std::string_view() : text_; }
  // The text is parsed with std::stod or std::stoi on every call, so numeric fields need numeric
  // text or these calls throw.
  double AsFloat() const override { return null ? 0 : std::stod(text_); }
  int32_t AsInteger() const override { return null ? 0 : std::stoi(text_); }
  // Only the exact text "T" reads as true.
  bool AsBoolean() const override { return !null && text_ == "T"; }
  int DataSize() const override { return size_; }
  bool IsBinary() const override { return binary; }

  // Replacing the text also clears null, so a field set after being nulled reads normally again.
  void Set(std::string text) {
    text_ = std::move(text);
    null = false;
  }
  // Public so tests can flip null or binary directly between evaluations.
  bool null = false;
  bool binary = false;

 private:
  TExprType type_;
  std::string text_;
  int size_;
};

// Two data sets, CUSTOMER (alias C) and ORDERS, with a few fields.
class FakeStatement : public TMainExprContext {
 public:
  // Keys are "TABLE.NAME" in upper case, matching the upper-cased qualifier and name the parser
  // hands to ResolveField.
  FakeStatement() {
    fields_["CUSTOMER.NAME"] = std::make_unique<FakeField>(ttString, "Smith", 20);
    fields_["CUSTOMER.AGE"] = std::make_unique<FakeField>(ttInteger, "42");
    fields_["ORDERS.TOTAL"] = std::make_unique<FakeField>(ttFloat, "12.5");
    fields_["ORDERS.PAID"] = std::make_unique<FakeField>(ttBoolean, "T");
    fields_["ORDERS.NOTE"] = std::make_unique<FakeField>(ttString, "x");
  }

  // Resolves one qualified field. An unknown table throws with the qualifier as written, and an
  // unknown field throws with the name. The dataset out-parameter is set to the address of
  // customer or orders, so tests can compare identities. Only ORDERS nodes get the orders_missing
  // flag, so only they can read as a missing outer row. The owner's size-probe flag is passed in,
  // so a later SetSizeProbe reaches nodes that already exist.
  TExprPtr ResolveField(const std::string& qualifier, const std::string& name, TMainExpr& owner,
                        const void*& dataset) override {
    // For example, "C" becomes "CUSTOMER", while "NOPE" stays as it is and fails the next check.
    std::string table = qualifier == "C" ? "CUSTOMER" : qualifier;
    if (table != "CUSTOMER" && table != "ORDERS") throw ENimbraError(kMsgTableNotExists, {qualifier});
    auto it = fields_.find(table + "." + name);
    if (it == fields_.end()) throw ENimbraError(kMsgFieldNameNotFound, {name});
    dataset = table == "CUSTOMER" ? &customer : &orders;
    return std::make_unique<TFieldExpr>(it->second.get(), table == "ORDERS" ? &orders_missing : nullptr,
                                        owner.SizeProbeFlag(), qualifier, name);
  }
  const TUserFunctions* UserFunctions() const override { return &functions; }

  FakeField& Field(const std::string& name) { return *fields_.at(name); }

  // Only the addresses of these two ints are used, as data-set identities; their values never
  // matter.
  int customer = 0, orders = 0;  // identities of the two data sets
  bool orders_missing = false;
  TUserFunctions functions;

 private:
  std::map<std::string, std::unique_ptr<FakeField>> fields_;
};

class MainExprTest : public ::testing::Test {
 protected:
  // A fresh TMainExpr with CUSTOMER as the main data set is built per call. State in the statement
  // (null flags, functions) carries over, but parsed state does not.
  std::string Eval(const char* text) {
    TMainExpr expr(statement, &statement.customer);
    expr.ParseExpression(text);
    return expr.Expression()->AsString();
  }
  // Parsing and evaluation share one try, so an error from either step comes back as its message.
  std::string Error(const char* text) {
    TMainExpr expr(statement, &statement.customer);
    try {
      expr.ParseExpression(text);
      expr.Expression()->AsString();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no error";
  }
  FakeStatement statement;
};

// Names and aliases match whatever their case, since the statement's field keys are all upper
// case. 12.5 * 2 prints as "25", with no decimal part.
TEST_F(MainExprTest, ReadsQualifiedFields) {
  EXPECT_EQ(Eval("customer.name + '/' + c.Age"), "Smith/42");
  EXPECT_EQ(Eval("ORDERS.TOTAL * 2"), "25");
  EXPECT_EQ(Eval("ORDERS.PAID AND CUSTOMER.AGE > 40"), "TRUE");
  EXPECT_EQ(Error("NOPE.X = 1"), "Table NOPE does not exist");
  EXPECT_EQ(Error("ORDERS.X = 1"), "Field Name X not found");
  // An unqualified name is unknown here. The position is that of the token after it: columns count
  // from zero, so "=" in "AGE = 1" sits at column 4.
  EXPECT_EQ(Error("AGE = 1"), " Unknown Identifier AGE at line: 1, Column: 4, token: =");
}

// A null field makes both = and <> false. ISNULL's second argument chooses the question: TRUE asks
// "is null", FALSE asks "is not null".
TEST_F(MainExprTest, NullFieldsCompareFalseBothWays) {
  statement.Field("CUSTOMER.AGE").null = true;
  struct Case {
    const char* text;
    const char* value;
  } cases[] = {
      {"CUSTOMER.AGE = 1", "FALSE"},
      {"CUSTOMER.AGE <> 1", "FALSE"},
      {"1 < CUSTOMER.AGE", "FALSE"},
      {"ISNULL(CUSTOMER.AGE, TRUE)", "TRUE"},
      {"ISNULL(CUSTOMER.AGE, FALSE)", "FALSE"},
      {"ISNULL(CUSTOMER.NAME, TRUE)", "FALSE"},
      {"ISNULL(CUSTOMER.NAME, FALSE)", "TRUE"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.text), c.value) << c.text;
}

// With orders_missing set, ORDERS fields act as null. Arithmetic takes them as 0 (TOTAL + 1 gives
// "1") and text as empty. A lone boolean prints "" but is false inside OR. A comparison is still
// false, even = 0.
TEST_F(MainExprTest, FieldsOfAMissingOuterRowAreNullAndEmpty) {
  statement.orders_missing = true;
  EXPECT_EQ(Eval("ISNULL(ORDERS.TOTAL, TRUE)"), "TRUE");
  EXPECT_EQ(Eval("ORDERS.TOTAL + 1"), "1");
  EXPECT_EQ(Eval("'[' + ORDERS.NOTE + ']'"), "[]");
  EXPECT_EQ(Eval("ORDERS.PAID"), "");
  EXPECT_EQ(Eval("ORDERS.PAID OR FALSE"), "FALSE");
  EXPECT_EQ(Eval("ORDERS.TOTAL = 0"), "FALSE");
}

// While the probe is on, a field yields spaces to its DataSize (20) and a user function yields
// spaces to the width in its entry (7), whatever value it solves to.
TEST_F(MainExprTest, SizeProbeGivesFieldWidthAndUserFunctionWidth) {
  statement.functions.ExFunctions.push_back({"MYNAME", ttString, 7});
  statement.functions.OnFunctionSolve = [](const std::string&, TParameterList*, TExprVariant& v) { v = "ab"; };
  TMainExpr expr(statement, &statement.customer);
  expr.ParseExpression("CUSTOMER.NAME");
  EXPECT_EQ(expr.Expression()->AsString(), "Smith");
  expr.SetSizeProbe(true);
  EXPECT_EQ(expr.Expression()->AsString(), std::string(20, ' '));
  expr.SetSizeProbe(false);
  expr.ParseExpression("MyName()");
  EXPECT_EQ(expr.Expression()->AsString(), "ab");
  expr.SetSizeProbe(true);
  EXPECT_EQ(expr.Expression()->AsString(), std::string(7, ' '));
}

// A binary field reads as empty text, leaving only the brackets.
TEST_F(MainExprTest, BinaryFieldsReadAsEmptyText) {
  statement.Field("ORDERS.NOTE").binary = true;
  EXPECT_EQ(Eval("'<' + ORDERS.NOTE + '>'"), "<>");
}

// SQLTRIM's third argument picks the side: 0 leading, 1 trailing, 2 both. ROUNDDEC rounds 2.5 up
// to 3. TRUNCDEC cuts toward zero, so -2.7 gives -2.
TEST_F(MainExprTest, ExtraFunctions) {
  struct Case {
    const char* text;
    const char* value;
  } cases[] = {
      {"SQLTRIM('x', 'xxabcxx', 0)", "abcxx"},
      {"SQLTRIM('x', 'xxabcxx', 1)", "xxabc"},
      {"SQLTRIM('x', 'xxabcxx', 2)", "abc"},
      {"SQLTRIM(' ', '   ', 2)", ""},
      {"ROUNDDEC(2.346, 2)", "2.35"},
      {"TRUNCDEC(2.346, 2)", "2.34"},
      {"ROUNDDEC(2.5, 0)", "3"},
      {"TRUNCDEC(-2.7, 0)", "-2"},
      {"ROUNDDEC(7, 0)", "7"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.text), c.value) << c.text;
  // Arguments are checked. The trim character must be one character, all three SQLTRIM arguments
  // are needed, ROUNDDEC needs a number first, TRUNCDEC needs a whole decimal count, and ISNULL
  // needs two arguments.
  EXPECT_EQ(Error("SQLTRIM('xy', 'a', 0)"), "Length of trimmed character returned by TRIM function must be 1");
  EXPECT_EQ(Error("SQLTRIM('x', 'a')"), "Parameter(s) invalid for function SQLTRIM");
  EXPECT_EQ(Error("ROUNDDEC('a', 1)"), "Parameter(s) invalid for function ROUNDDEC");
  EXPECT_EQ(Error("TRUNCDEC(1.5, 1.5)"), "Parameter(s) invalid for function TRUNCDEC");
  EXPECT_EQ(Error("ISNULL(1)"), "Parameter(s) invalid for function ISNULL");
}

// Only names in ExFunctions are known, matched whatever their case. OnFunctionCheck gets the
// upper-cased name and the argument count, and clearing accept gives the invalid-parameters error.
TEST_F(MainExprTest, UserFunctionsAreCheckedAndSolved) {
  statement.functions.ExFunctions.push_back({"Twice", ttInteger, 10});
  statement.functions.ExFunctions.push_back({"Refused", ttInteger, 10});
  std::string seen;
  statement.functions.OnFunctionCheck = [&](const std::string& id, TParameterList* params, bool& accept) {
    seen += id + ":" + std::to_string(params ? params->Count() : -1) + " ";
    accept = id != "REFUSED";
  };
  statement.functions.OnFunctionSolve = [](const std::string&, TParameterList* params, TExprVariant& value) {
    value = params->AsInteger(0) * 2;
  };
  // 21 * 2 + 1 gives 43. The check runs once for this one call.
  EXPECT_EQ(Eval("twice(21) + 1"), "43");
  EXPECT_EQ(seen, "TWICE:1 ");
  EXPECT_EQ(Error("REFUSED(1)"), "Parameter(s) invalid for function REFUSED");
  // "OTHER(1)" is not registered, so it is unknown; its position is the ")" at column 7.
  EXPECT_EQ(Error("OTHER(1)"), " Unknown Identifier OTHER at line: 1, Column: 7, token: )");

  // A null value reads as empty, 0 or false; others convert to the type asked.
  statement.functions.OnFunctionSolve = [](const std::string&, TParameterList*, TExprVariant& value) {
    // A null result reads as 0, so the sum is 5. The string "12" below converts to 12, giving 17,
    // and with no solve callback the call is refused.
    value = std::monostate();
  };
  EXPECT_EQ(Eval("TWICE(1) + 5"), "5");
  statement.functions.OnFunctionSolve = [](const std::string&, TParameterList*, TExprVariant& value) {
    value = std::string("12");
  };
  EXPECT_EQ(Eval("TWICE(1) + 5"), "17");
  statement.functions.OnFunctionSolve = {};
  EXPECT_EQ(Error("TWICE(1)"), "Parameter(s) invalid for function TWICE");
}

// FieldReferences keeps qualifiers as written, in order, so C.AGE is listed apart from
// CUSTOMER.AGE. ReferencedDatasets counts both of those under CUSTOMER. MainDatasetField is the
// first field node of the main data set.
TEST_F(MainExprTest, RecordsReferencesAndDatasets) {
  TMainExpr expr(statement, &statement.customer);
  expr.ParseExpression("CUSTOMER.AGE + C.AGE > ORDERS.TOTAL");
  EXPECT_EQ(expr.FieldReferences(), (std::vector<std::string>{"CUSTOMER.AGE", "C.AGE", "ORDERS.TOTAL"}));
  EXPECT_EQ(expr.FieldCount(), 3);
  ASSERT_EQ(expr.ReferencedDatasets().size(), 2u);
  EXPECT_EQ(expr.ReferencedDatasets()[0].dataset, &statement.customer);
  EXPECT_EQ(expr.ReferencedDatasets()[0].count, 2);
  EXPECT_EQ(expr.ReferencedDatasets()[1].count, 1);
  EXPECT_TRUE(expr.UsesFunctions());
  EXPECT_EQ(expr.MainDatasetField(), expr.Fields()[0]);

  // A lone ORDERS field makes UsesFunctions false, and no field belongs to the main data set, so
  // MainDatasetField is null.
  expr.ParseExpression("ORDERS.TOTAL");
  EXPECT_FALSE(expr.UsesFunctions());
  EXPECT_EQ(expr.MainDatasetField(), nullptr);
  // CheckExpression accepts a text over the main data set and refuses one over ORDERS, leaving the
  // parsed references unchanged.
  EXPECT_TRUE(expr.CheckExpression("C.NAME"));
  EXPECT_FALSE(expr.CheckExpression("ORDERS.PAID"));
  EXPECT_EQ(expr.FieldReferences(), (std::vector<std::string>{"ORDERS.TOTAL"}));

  // An empty text keeps the tree; a failed one leaves no stale field nodes.
  expr.ParseExpression("");
  EXPECT_NE(expr.Expression(), nullptr);
  // A failed parse throws and drops both the tree and the field list.
  EXPECT_THROW(expr.ParseExpression("C.AGE +"), ENimbraError);
  EXPECT_EQ(expr.Expression(), nullptr);
  EXPECT_TRUE(expr.Fields().empty());
}

// Unqualified names go upper-cased to the callback, and a nullptr answer makes the parse throw.
// STRTODATE reads "12/31/1999", so YEAR gives 1999.
TEST(FilterExprTest, ResolvesFieldsOfItsDataSet) {
  FakeField name(ttString, "Smith");
  FakeField born(ttString, "12/31/1999");
  TFilterExpr filter([&](const std::string& n) -> TExprField* {
    if (n == "NAME") return &name;
    if (n == "BORN") return &born;
    return nullptr;
  });
  filter.ParseExpression("name = 'Smith' AND YEAR(STRTODATE(born)) = 1999");
  EXPECT_TRUE(filter.Expression()->AsBoolean());
  name.null = true;
  filter.ParseExpression("ISNULL(NAME, TRUE)");
  EXPECT_TRUE(filter.Expression()->AsBoolean());
  // These parses fail for different reasons: ISNULL needs a boolean second argument, STRTODATE
  // needs text, and a field cannot be called like a function.
  for (const char* bad : {"ISNULL(NAME, 1)", "STRTODATE(1)", "NAME(1)"}) {
    EXPECT_THROW(filter.ParseExpression(bad), ENimbraError) << bad;
  }
  EXPECT_THROW(filter.ParseExpression("OTHER = 1"), ENimbraError);
}

}  // namespace
}  // namespace sqlengine
