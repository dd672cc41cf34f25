// TFieldsPageWidget: the Fields page and its popup menu.
#include "shell/app/fields_page_widget.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableWidget>
#include <QVBoxLayout>

#include "shell/app/main_window_parts.h"
#include "shell/small_routines.h"

namespace app {

using namespace main_window_parts;

// The grid starts with one row, and Refresh keeps at least one, so an empty table still shows a
// blank line. The side column holds the read-only count and size boxes and the page buttons.
TFieldsPageWidget::TFieldsPageWidget(TMainCore& core, TPageFrame& frame, QWidget* parent)
    : QWidget(parent), core_(core), frame_(frame) {
  setObjectName("TabSheetFields");
  auto* layout = new QHBoxLayout(this);
  grid_ = new QTableWidget(1, 6, this);
  grid_->setObjectName("FieldsGrid");
  grid_->setHorizontalHeaderLabels({" # ", "Name", "Type", "Size", "Prec", "Offset"});
  grid_->verticalHeader()->hide();
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  grid_->horizontalHeader()->setStretchLastSection(false);
  // The popup opens only while a table is open; PopupShown then sets each item's text and enabled
  // state.
  connect(grid_, &QTableWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (core_.TableOpen()) popup_->popup(grid_->viewport()->mapToGlobal(pos));
  });
  // A double-click goes through the frame's ToolButtonModifyStructure action, so it does nothing
  // when that action is missing or disabled.
  connect(grid_, &QTableWidget::cellDoubleClicked, this, [this] {
    if (QAction* a = frame_.Action("ToolButtonModifyStructure"); a != nullptr && a->isEnabled()) a->trigger();
  });
  layout->addWidget(grid_, 1);
  auto* side = new QVBoxLayout;
  auto* count_label = new QLabel("Field Count", this);
  field_count_ = new QLineEdit(this);
  field_count_->setObjectName("EdtFieldCount");
  field_count_->setReadOnly(true);
  auto* size_label = new QLabel("Record Size", this);
  record_size_ = new QLineEdit(this);
  record_size_->setObjectName("EdtRecordSize");
  record_size_->setReadOnly(true);
  side->addWidget(count_label);
  side->addWidget(field_count_);
  side->addWidget(size_label);
  side->addWidget(record_size_);
  side->addSpacing(12);
  shell::TEntryRoutines& entries = frame_.Entries();
  // Each button has an object name, a caption, a routine to run and a test that reports whether
  // the matching entry routine is assigned. The lambdas hold a reference to the frame's entry
  // routines and read the table path only when clicked.
  AddPageButtons(frame_, this, side,
                 {{"FieldsBtnPrintStructure", "&Print...", [this, &entries] { entries.PrintTableStructure(core_.TablePath()); },
                   [&entries] { return bool(entries.PrintTableStructure); }},
                  {"BtnModifyStructure", "&Modify...",
                   [this, &entries] { entries.ModifyTableStructure(core_.TablePath(), false); },
                   [&entries] { return bool(entries.ModifyTableStructure); }},
                  {"BtnUpdateMultipleRecords", "&Update...", [&entries] { entries.ShowUpdateWithForDialog(); },
                   [&entries] { return bool(entries.ShowUpdateWithForDialog); }},
                  {"BtnCalculateFunctions", "&Calculate...", [&entries] { entries.ShowCalculateDialog(); },
                   [&entries] { return bool(entries.ShowCalculateDialog); }}});
  side->addStretch(1);
  layout->addLayout(side);
  BuildPopup();
}

void TFieldsPageWidget::BuildPopup() {
  shell::TEntryRoutines& entries = frame_.Entries();
  popup_ = new QMenu(this);
  popup_->setObjectName("PopupMenuFields");
  // The actions are made through frame_ under object names that PopupShown looks up again with
  // frame_.Action. Create index passes "NEW" and the field on the current line.
  popup_->addAction(frame_.MakePageAction("PopupMenuItemCreateIndexTag", "CREATE a new index tag...",
                                          [this, &entries] { entries.ShowCreateIndexDialog("NEW", CurrentFieldName()); },
                                          [&entries] { return bool(entries.ShowCreateIndexDialog); }));
  popup_->addAction(frame_.MakePageAction("PopupMenuItemModifyFieldDefinition", "MODIFY field definition...",
                                          [this, &entries] { entries.ModifyTableStructure(core_.TablePath(), false); },
                                          [&entries] { return bool(entries.ModifyTableStructure); }));
  popup_->addAction(frame_.MakePageAction("PopupMenuItemUPDATEMultipleRecords", "UPDATE in Multiple Records...",
                                          [&entries] { entries.ShowUpdateWithForDialog(); },
                                          [&entries] { return bool(entries.ShowUpdateWithForDialog); }));
  popup_->addAction(frame_.MakePageAction("PopupMenuItemDELETEMULTIPLErecords", "DELETE FOR in Multiple Records...",
                                          [this, &entries] { entries.ShowDeleteWithForDialog(CurrentFieldName()); },
                                          [&entries] { return bool(entries.ShowDeleteWithForDialog); }));
  popup_->addAction(frame_.MakePageAction("PopupMenuItemCalcFunctions", "&Calculate Functions (SUM,MIN,MAX,AVG,etc)",
                                          [&entries] { entries.ShowCalculateDialog(); },
                                          [&entries] { return bool(entries.ShowCalculateDialog); }));
  connect(popup_, &QMenu::aboutToShow, this, [this] { PopupShown(); });
}

// The name is in column 1; an empty string comes back when no row is current or that cell has no
// item, as on the placeholder row of an empty table.
std::string TFieldsPageWidget::CurrentFieldName() const {
  const int row = grid_->currentRow();
  QTableWidgetItem* item = row >= 0 ? grid_->item(row, 1) : nullptr;
  return item != nullptr ? shell::AllTrimSpaces(B(item->text())) : std::string();
}

void TFieldsPageWidget::PopupShown() {
  // The name is padded with a space on each side, so the captions read, for example, "MODIFY  NAME
  // field definition..." with double spaces. The calculate item keeps its fixed caption.
  const QString field = " " + T(CurrentFieldName()) + " ";
  frame_.Action("PopupMenuItemCreateIndexTag")->setText("CREATE a new index tag on " + field + "...");
  frame_.Action("PopupMenuItemModifyFieldDefinition")->setText("MODIFY " + field + " field definition...");
  frame_.Action("PopupMenuItemUPDATEMultipleRecords")->setText("UPDATE " + field + " in Multiple Records...");
  frame_.Action("PopupMenuItemDELETEMULTIPLErecords")->setText("DELETE FOR " + field + " in Multiple Records...");
  for (const char* name : {"PopupMenuItemCreateIndexTag", "PopupMenuItemModifyFieldDefinition",
                           "PopupMenuItemUPDATEMultipleRecords", "PopupMenuItemDELETEMULTIPLErecords",
                           "PopupMenuItemCalcFunctions"}) {
    // Each item is enabled only when the frame reports its piece available, a table is open and
    // the main core is not in read-only mode.
    frame_.Action(name)->setEnabled(frame_.PieceAvailable(name) && core_.TableOpen() && !core_.ReadOnlyMode());
  }
}

void TFieldsPageWidget::Refresh() {
  const TFieldsPage& page = core_.FieldsPage();
  const std::vector<TFieldRow>& rows = page.Rows();
  // With no rows the grid keeps one empty row; clearContents drops the old items but keeps the
  // header labels.
  grid_->setRowCount(rows.empty() ? 1 : static_cast<int>(rows.size()));
  grid_->clearContents();
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const TFieldRow& row = rows[static_cast<std::size_t>(r)];
    const QString cells[] = {QString::number(row.Number), T(row.Name), QString(QChar(row.Type)),
                             QString::number(row.Width), QString::number(row.Decimals), QString::number(row.Offset)};
    for (int c = 0; c < 6; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      // Name and type stay left-aligned; the number columns are right-aligned.
      if (c != 1 && c != 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      grid_->setItem(r, c, item);
    }
  }
  grid_->resizeColumnsToContents();
  // Both boxes are blank when there are no rows, even if the page still holds a count and size, as
  // it does after ClearRows.
  field_count_->setText(rows.empty() ? QString() : QString::number(page.FieldCount()));
  record_size_->setText(rows.empty() ? QString() : QString::number(page.RecordSize()));
}

}  // namespace app
