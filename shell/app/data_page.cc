// TDataPage: the grid's column layout.
#include "shell/app/data_page.h"

#include "settings/tabulix_settings.h"
#include "shell/view_arrays.h"

namespace app {

// Does nothing without a grid or an open table; otherwise lays out the columns from the view
// arrays, honouring the check-box setting, then notifies kPartGrid.
void TDataPage::ApplyColumnLayout() {
  shell::TGridColumns* grid = context_.View().GridColumns();
  if (grid == nullptr || !context_.Table().Active()) return;
  shell::ApplyGridColumnInfo(shell::ViewArrays().ColumnInfoList, *grid,
                             settings::ReadSetting(context_.Settings(), settings::kDisplayLogicalFieldsAsCheckBox));
  context_.Notify(kPartGrid);
}

// Writes the grid's current layout back into the view arrays; nothing is notified.
void TDataPage::CaptureColumnLayout() {
  shell::TGridColumns* grid = context_.View().GridColumns();
  if (grid == nullptr || !context_.Table().Active()) return;
  shell::CaptureGridColumnInfo(shell::ViewArrays().ColumnInfoList, *grid);
}

}  // namespace app
