// The main window's expression builder: the component
// ZelDBFExpressionBuilderDialog1, whose source table is the main window's
// table, and the entries through which the tools (RunExpressionBuilder) and
// the Formulas page (RunFormulaBuilder) run it.
#ifndef TABULIX_EXPRBUILDER_UI_INSTALL_H_
#define TABULIX_EXPRBUILDER_UI_INSTALL_H_

namespace shell {
class TMainHost;
}

namespace exprbuilder {
class TZelDBFExpressionBuilderDialog;
}

namespace exprbuilder::ui {

// Creates the window's builder (owned by the window, freed with it) and
// sets the window's entries RunExpressionBuilder and RunFormulaBuilder.
void InstallExpressionBuilder(shell::TMainHost& window);
// The builder a window got from InstallExpressionBuilder (nullptr when none).
TZelDBFExpressionBuilderDialog* WindowExpressionBuilder(shell::TMainHost& window);

}  // namespace exprbuilder::ui

#endif  // TABULIX_EXPRBUILDER_UI_INSTALL_H_
