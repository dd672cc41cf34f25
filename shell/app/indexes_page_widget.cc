// TIndexesPageWidget: the Indexes page and its popup menu.
#include "shell/app/indexes_page_widget.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <filesystem>

#include "shell/app/main_window_parts.h"
#include "shell/prompt_service.h"
#include "widgets/prompts.h"

namespace app {

namespace fs = std::filesystem;
using namespace main_window_parts;

TIndexesPageWidget::TIndexesPageWidget(TMainCore& core, TPageFrame& frame, QWidget* parent)
    : QWidget(parent), core_(core), frame_(frame) {
  setObjectName("TabSheetIndexInfo");
  auto* layout = new QVBoxLayout(this);
  auto* type_row = new QHBoxLayout;
  table_type_label_ = new QLabel("UnKnown", this);
  table_type_label_->setObjectName("LblTableType");
  QFont bold = table_type_label_->font();
  bold.setBold(true);
  table_type_label_->setFont(bold);
  table_type_box_ = new QComboBox(this);
  table_type_box_->setObjectName("CbxTableType");
  table_type_box_->addItems({"Clipper", "FoxPro", "Quenta"});
  // No item is shown until Refresh sets one from the table's type code.
  table_type_box_->setCurrentIndex(-1);
  connect(table_type_box_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
    // The user says what type the table is: it opens again as that type.
    widgets::Guarded(window(), [&] {
      const std::string path = core_.TablePath();
      // Combo index n stands for type code n + 1: Clipper 1, FoxPro 2, Quenta 3. For example,
      // choosing "Quenta" (index 2) asks for code 3. Nothing happens without an open table, when
      // the header fixes the type, or when the chosen code is already the table's.
      if (path.empty() || core_.TypeFromHeader() || index + 1 == core_.Orders().TableTypeCode()) return;
      // SaveSession writes the open table's state, so it must run before CloseTable; it is stored
      // under the chosen type.
      core_.SaveSession(path, index + 1);
      core_.CloseTable();
      // Passing false opens the same path afresh rather than reopening it in place.
      core_.OpenTable(path, false);
    });
  });
  type_row->addWidget(new QLabel("Table Type:", this));
  type_row->addWidget(table_type_box_);
  type_row->addWidget(table_type_label_, 1);
  layout->addLayout(type_row);
  group_ = new QGroupBox(" Select Index Order: ", this);
  group_->setObjectName("RgpIndexList");
  group_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(group_, &QGroupBox::customContextMenuRequested, this, [this](const QPoint& pos) {
    // The menu opens only while a table is open; PopupShown sets its items' enabling just before
    // it appears.
    if (core_.TableOpen()) popup_->popup(group_->mapToGlobal(pos));
  });
  group_layout_ = new QVBoxLayout(group_);
  buttons_ = new QButtonGroup(this);
  connect(buttons_, &QButtonGroup::idClicked, this, [this](int id) {
    // Clicks are ignored while the frame refreshes. Otherwise the button id, which Refresh sets to
    // the line's index in IndexLines, selects that line.
    if (frame_.Refreshing()) return;
    widgets::Guarded(window(), [&] { core_.Orders().SelectIndexLine(id); });
  });
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setWidget(group_);
  layout->addWidget(scroll, 1);
  auto* button_row = new QHBoxLayout;
  shell::TEntryRoutines& entries = frame_.Entries();
  // Each entry gives an object name, a caption, the command and an availability test. Search and
  // Add count as available only while their entry routine is set; Open passes an empty test.
  AddPageButtons(frame_, this, button_row,
                 {{"BtnFASTIndex", "&High Speed Text Search...", [&entries] { entries.ShowHighSpeedSearch(); },
                   [&entries] { return bool(entries.ShowHighSpeedSearch); }},
                  {"BtnAddIndex", "&ADD a new index...", [&entries] { entries.ShowCreateIndexDialog("ADD", ""); },
                   [&entries] { return bool(entries.ShowCreateIndexDialog); }},
                  {"BtnOpenSingleIndex", "&OPEN single order index", [this] { OpenSingleIndex(); }, {}}});
  button_row->addStretch(1);
  layout->addLayout(button_row);
  BuildPopup();
}

void TIndexesPageWidget::BuildPopup() {
  shell::TEntryRoutines& entries = frame_.Entries();
  popup_ = new QMenu(this);
  popup_->setObjectName("PopupMenuIndexes");
  // The actions are made through the frame under these names, and PopupShown looks them up by the
  // same names with frame_.Action.
  popup_->addAction(frame_.MakePageAction("Addanewindextag1", "&Add a new index tag...",
                                          [&entries] { entries.ShowCreateIndexDialog("ADD", ""); },
                                          [&entries] { return bool(entries.ShowCreateIndexDialog); }));
  popup_->addAction(frame_.MakePageAction("MenuItemEditThisIndexTag", "&Edit this Index tag...",
                                          [&entries] { entries.ShowCreateIndexDialog("EDIT", ""); },
                                          [&entries] { return bool(entries.ShowCreateIndexDialog); }));
  popup_->addAction(frame_.MakePageAction("DeletethisIndextag1", "&Delete this index tag...",
                                          [this] { ChangeSelectedLine("delete", &TIndexesPage::DeleteIndexLine); }, {}));
  popup_->addAction(frame_.MakePageAction("MenuItemCloseThisIndex", "&Close this index...",
                                          [this] { ChangeSelectedLine("close", &TIndexesPage::CloseIndexLine); }, {}));
  connect(popup_, &QMenu::aboutToShow, this, [this] { PopupShown(); });
}

void TIndexesPageWidget::ChangeSelectedLine(const char* verb, void (TIndexesPage::*change)(int)) {
  const TMainOrders& orders = core_.Orders();
  const int n = orders.SelectedIndexLine();
  // A line of 0 or below is the natural order and is left alone, as is a list of fewer than two
  // lines.
  if (n <= 0 || orders.IndexLines().size() < 2) return;
  if (shell::MessageDlg(std::string("Are you sure you want to ") + verb + " index # " + std::to_string(n) + "\r\n\r\n" +
                            orders.IndexLines()[static_cast<std::size_t>(n)],
                        shell::mtConfirmation, shell::mbOKCancel) == shell::mrOk) {
    (core_.IndexesPage().*change)(n);
  }
}

void TIndexesPageWidget::PopupShown() {
  const int n = core_.Orders().SelectedIndexLine();
  const bool natural = n <= 0;
  // Delete needs a real index line and a table that is not read-only. Edit needs the piece to be
  // available. Close needs the line to be an index file of its own. Add ignores the selected line.
  frame_.Action("DeletethisIndextag1")->setEnabled(!natural && !core_.ReadOnlyMode());
  frame_.Action("MenuItemEditThisIndexTag")->setEnabled(!natural && frame_.PieceAvailable("MenuItemEditThisIndexTag"));
  frame_.Action("MenuItemCloseThisIndex")->setEnabled(!natural && core_.IndexesPage().IndexLineIsFile(n));
  frame_.Action("Addanewindextag1")->setEnabled(frame_.PieceAvailable("Addanewindextag1") && !core_.ReadOnlyMode());
}

void TIndexesPageWidget::OpenSingleIndex() {
  if (!core_.TableOpen()) return;
  shell::TFileDialogOptions options;
  // The file dialog starts in the table's folder and allows several files to be chosen.
  options.folder = fs::path(core_.TablePath()).parent_path().string();
  options.multi_select = true;
  // Code 1 (Clipper) offers NTX files and code 3 (Quenta) QTX files. Any other code, FoxPro's 2
  // among them, offers IDX files.
  switch (core_.Orders().TableTypeCode()) {
    case 1:
      options.default_ext = "NTX";
      options.filter = "Clipper single-order indexes (*.ntx)|*.NTX";
      break;
    case 3:
      options.default_ext = "QTX";
      options.filter = "Quenta single-order indexes (*.qtx)|*.QTX";
      break;
    default:
      options.default_ext = "IDX";
      options.filter = "FoxPro single-order indexes (*.idx)|*.IDX";
      break;
  }
  const std::vector<std::string> files = shell::Prompts().OpenFileNames(options);
  // A cancelled dialog gives no files, and nothing changes.
  if (!files.empty()) core_.IndexesPage().OpenSingleIndexes(files);
}

void TIndexesPageWidget::Refresh() {
  const TMainOrders& orders = core_.Orders();
  const std::vector<std::string>& lines = orders.IndexLines();
  // The previous radio buttons are dropped from the group and deleted. Emptying the layout then
  // removes the stretch added by the last Refresh, so stretches do not pile up.
  for (QAbstractButton* b : buttons_->buttons()) {
    buttons_->removeButton(b);
    delete b;
  }
  while (QLayoutItem* item = group_layout_->takeAt(0)) delete item;
  for (int n = 0; n < static_cast<int>(lines.size()); ++n) {
    auto* radio = new QRadioButton(T(lines[static_cast<std::size_t>(n)]), group_);
    radio->setObjectName(QString("RgpIndexListItem%1").arg(n));
    // The button id n equals the line's index, which the idClicked handler passes on as the line
    // to select.
    buttons_->addButton(radio, n);
    group_layout_->addWidget(radio);
  }
  group_layout_->addStretch(1);
  // button() gives null for an id without a button, so no radio is checked then.
  if (QAbstractButton* b = buttons_->button(orders.SelectedIndexLine())) b->setChecked(true);
  table_type_label_->setText(P(orders.TableTypeText()));
  // Codes 1 to 3 map back to combo items 0 to 2; a code below 1 shows no item.
  table_type_box_->setCurrentIndex(orders.TableTypeCode() >= 1 ? orders.TableTypeCode() - 1 : -1);
  table_type_box_->setEnabled(core_.TableOpen() && !core_.TypeFromHeader() && !core_.ReadOnlyMode());
}

}  // namespace app
