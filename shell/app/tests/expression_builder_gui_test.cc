// The main window's expression builder: bound to the window's table, run by
// the tools through RunExpressionBuilder and by the Formulas page's buttons.
#include <QLabel>
#include <QToolButton>

#include "app_fixture.h"
#include "exprbuilder/builder.h"
#include "exprbuilder/ui/install.h"

namespace app::testing {
namespace {

using ExpressionBuilderTest = AppTest;

TEST_F(ExpressionBuilderTest, TheWindowsBuilderServesTheToolsAndTheFormulas) {
  TFrmMain& w = Start({CopyFixture("CUSTCDX")});
  exprbuilder::TZelDBFExpressionBuilderDialog* builder = exprbuilder::ui::WindowExpressionBuilder(w);
  ASSERT_NE(builder, nullptr);
  EXPECT_EQ(builder->SourceTable(), &Table());
  EXPECT_TRUE(builder->SavedTableOpen());
  ASSERT_TRUE(bool(w.Entries().RunExpressionBuilder));
  ASSERT_TRUE(bool(w.Entries().RunFormulaBuilder));

  // A tool: its group, its type forced; the answer without brackets.
  std::string seen_group;
  bool seen_force = false;
  builder->SetFormRunner([&](exprbuilder::TZelDBFExpressionBuilderDialog& d, bool) {
    seen_group = d.GroupName();
    seen_force = d.ForceFieldType();
    return exprbuilder::TBuilderFormOutcome{true, "[AGE] * 2", ""};
  });
  EXPECT_EQ(
      w.Entries().RunExpressionBuilder("CALCULATE FUNCTIONS (FIELD)", "AGE", shell::TReturnFieldType::rtNumeric, true),
      "AGE * 2");
  EXPECT_EQ(seen_group, "CALCULATE FUNCTIONS (FIELD)");
  EXPECT_TRUE(seen_force);
  EXPECT_FALSE(builder->ForceFieldType());

  // A formula: the first row's button runs the builder under "FORMULA".
  w.SetActivePage(kPageFormulas);
  QApplication::processEvents();
  builder->SetFormRunner([&](exprbuilder::TZelDBFExpressionBuilderDialog& d, bool) {
    seen_group = d.GroupName();
    return exprbuilder::TBuilderFormOutcome{true, "[AGE] + 1", ""};
  });
  auto* button = Find<QToolButton>("ZelDBFExpressionEditDlg1Button");
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isEnabled());
  button->click();
  QApplication::processEvents();
  EXPECT_EQ(seen_group, "FORMULA");
  EXPECT_EQ(builder->GroupName(), "");
  EXPECT_EQ(Core().FormulasPage().Formulas()[0].Expression, "AGE + 1");
  EXPECT_EQ(Core().FormulasPage().Formulas()[0].Type, "Numeric");
  EXPECT_EQ(Find<QLabel>("lblExprResultType1")->text(), "Numeric");
}

}  // namespace
}  // namespace app::testing
