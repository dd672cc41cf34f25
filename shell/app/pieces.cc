#include "shell/app/pieces.h"

#include "exchange/ui/install.h"
#include "exprbuilder/ui/install.h"
#include "help/ui/install.h"
#include "shell/app/main_window.h"
#include "sqlwindow/ui/install.h"
#include "tools/ui/install.h"

namespace app {

void InstallPieces(TFrmMain& window) {
  // The builder first: the tools and EXPORT take its runner when they run.
  exprbuilder::ui::InstallExpressionBuilder(window);
  exchange::ui::InstallDataExchange(window);
  tools::InstallTableTools(window);
  sqlwindow::InstallSQLWindow(window);
  help::InstallHelp(window);
  window.EntriesChanged();
}

}  // namespace app
