// TDataPageWidget: the Data page's grid and its events, the bar under the
// pages, the grid's popups, the record view and the grid's look.
#include "shell/app/data_page_widget.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "rtl/strings.h"
#include "settings/tabulix_settings.h"
#include "shell/app/field_view_dialogs.h"
#include "shell/app/main_window_parts.h"
#include "shell/prompt_service.h"
#include "shell/small_routines.h"
#include "widgets/dataset_adapter.h"
#include "widgets/db_grid.h"
#include "widgets/db_navigator.h"
#include "widgets/filter_dialog.h"
#include "widgets/locate_dialog.h"
#include "widgets/memo_dialog.h"
#include "widgets/prompts.h"
#include "widgets/record_view.h"
#include "widgets/search_dialog.h"

namespace app {

using settings::ReadSetting;
using namespace main_window_parts;

// The data grid as the column-layout routines see it.  The column order is
// kept here as well as in the grid, so that the layout can be read and set
// while the grid does not show the table yet (during an open the table's
// controls are disabled).
class TMainGridColumns : public shell::TGridColumns {
 public:
  // Holds references only; the grid and the data source must outlive this object.
  explicit TMainGridColumns(widgets::TwwDBGrid& grid, db::TDataSource& source) : grid_(grid), source_(source) {}

  // An inactive data set counts as none, so callers get null both with no table and while one is
  // closed.
  db::TDataSet* DataSet() override {
    db::TDataSet* ds = source_.DataSet();
    return ds != nullptr && ds->Active() ? ds : nullptr;
  }
  // Builds the visible column order in two steps. First come the fields named in order_ that still
  // exist and are visible, then every other visible field in data-set order. E.g. order_ {B} with
  // fields A, B, C gives B, A, C; an empty order_ gives plain field order.
  std::vector<std::string> ColumnFieldNames() override {
    db::TDataSet* ds = DataSet();
    std::vector<std::string> names;
    if (ds == nullptr) return names;
    for (const std::string& name : order_) {
      db::TField* f = ds->FindField(name);
      if (f != nullptr && f->Visible()) names.push_back(f->FieldName());
    }
    for (int i = 0; i < ds->Fields().Count(); ++i) {
      db::TField* f = ds->Fields()[i];
      if (f->Visible() && std::find(names.begin(), names.end(), f->FieldName()) == names.end()) {
        names.push_back(f->FieldName());
      }
    }
    return names;
  }
  // Moves a column, found by name ignoring case, to an index in the list without it. An unknown
  // name changes nothing.
  void MoveColumn(const std::string& field_name, int position) override {
    std::vector<std::string> names = ColumnFieldNames();
    auto it = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return rtl::SameText(n, field_name); });
    if (it == names.end()) return;
    std::string name = *it;
    names.erase(it);
    // E.g. with A, B, C, moving A to 5 first leaves B, C, then clamps 5 to 2 and yields B, C, A;
    // -1 puts a column first.
    position = std::clamp(position, 0, static_cast<int>(names.size()));
    names.insert(names.begin() + position, name);
    SetOrder(names);
  }
  void SetCheckBoxColumn(const std::string& field_name, bool check_box) override {
    grid_.SetControlType(field_name, check_box ? widgets::TColumnControl::CheckBox : widgets::TColumnControl::Default);
  }
  // Keeps order_ and the grid's order in step; Reset and MoveColumn go through here, and
  // TakeGridOrder reads the grid back.
  void SetOrder(const std::vector<std::string>& names) {
    order_ = names;
    grid_.SetColumnOrder(order_);
  }
  // After the user dragged a column in the grid.
  void TakeGridOrder() { order_ = grid_.ColumnFieldNames(); }
  // An empty order falls back to the data set's field order in ColumnFieldNames.
  void Reset() { SetOrder({}); }
  // Shows the fields' Visible flags and labels.
  void Rebuild() { grid_.SetColumnOrder(order_); }

 private:
  widgets::TwwDBGrid& grid_;
  db::TDataSource& source_;
  std::vector<std::string> order_;
};

namespace {

// The bottom bar's two groups (search and index; the navigator) stand in
// one row while they fit and in two rows when the window is narrow, so that
// nothing overlaps at the smallest width.
class TWrappingBar : public QObject {
 public:
  // Parented to the bar, so it is destroyed with it; the filter sees the bar's resizes and shows.
  TWrappingBar(QWidget* bar, QGridLayout* grid, QWidget* tail) : QObject(bar), bar_(bar), grid_(grid), tail_(tail) {
    bar->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returns false, so the bar still handles its own resize and show events.
    if (watched == bar_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) Arrange();
    return false;
  }
  // Sums every visible widget of row 0 except the tail, each at the larger of its minimum size
  // hint and its minimum width, plus the layout's horizontal spacing, or 6 when that is not
  // positive.
  void Arrange() {
    // The width the first group needs at its smallest, and the tail beside it.
    int first = 0;
    for (int column = 0; column < grid_->columnCount(); ++column) {
      QLayoutItem* item = grid_->itemAtPosition(0, column);
      if (item != nullptr && item->widget() != tail_ && item->widget() != nullptr && !item->widget()->isHidden()) {
        first += item->widget()->minimumSizeHint().width() > item->widget()->minimumWidth()
                     ? item->widget()->minimumSizeHint().width()
                     : item->widget()->minimumWidth();
        first += grid_->horizontalSpacing() > 0 ? grid_->horizontalSpacing() : 6;
      }
    }
    // One row when the bar is at least the first group plus the tail's preferred width plus 16;
    // e.g. a group of 300 and a navigator of 200 need 516 pixels.
    const bool one_row = bar_->width() >= first + tail_->sizeHint().width() + 16;
    int row = 0, column = 0, row_span = 0, column_span = 0;
    const int index = grid_->indexOf(tail_);
    if (index >= 0) grid_->getItemPosition(index, &row, &column, &row_span, &column_span);
    // Nothing moves when the tail already sits in the right row, so a resize does not re-add it
    // each time; a tail not found in the layout (index -1) is always placed.
    if (one_row == (row == 0) && index >= 0) return;
    grid_->removeWidget(tail_);
    // In one row the tail takes column kTailColumn, aligned right; in two rows it spans row 1 from
    // column 0 to kTailColumn.
    if (one_row) grid_->addWidget(tail_, 0, kTailColumn, Qt::AlignRight);
    else grid_->addWidget(tail_, 1, 0, 1, kTailColumn + 1, Qt::AlignRight);
  }
  // Column 7 leaves column 6 as the stretching gap between the search and index group (columns 0
  // to 5) and the navigator.
  static constexpr int kTailColumn = 7;

 private:
  QWidget* bar_;
  QGridLayout* grid_;
  QWidget* tail_;
};

// Red comes from the low byte, green from the next, blue from the third; e.g. 0x0000FF is pure red
// and 0xFF0000 pure blue. The top byte is ignored.
QColor ColorOfValue(int32_t value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

// Edit and memo controls of the record view: yellow for a deleted record.
void ColorControl(QWidget* control, bool deleted) {
  // Other controls, check boxes for instance, keep their colors.
  if (qobject_cast<QLineEdit*>(control) == nullptr && qobject_cast<QPlainTextEdit*>(control) == nullptr) return;
  QPalette pal = control->palette();
  // A record that is not deleted gets the application's base color back, so a control colored
  // yellow earlier returns to normal.
  pal.setColor(QPalette::Base, deleted ? QColor(Qt::yellow) : QApplication::palette().color(QPalette::Base));
  control->setPalette(pal);
}

}  // namespace

// columns_ wraps grid_, so BuildGrid must run first; BuildPopups hands its menus to grid_ and uses
// the navigator from BuildBottomBar.
TDataPageWidget::TDataPageWidget(TMainCore& core, TPageFrame& frame, TDataPageCommands commands, QWidget* parent)
    : QWidget(parent), core_(core), frame_(frame), commands_(std::move(commands)) {
  setObjectName("TabSheetData");
  BuildGrid();
  columns_ = std::make_unique<TMainGridColumns>(*grid_, core_.DBFDataSource());
  BuildBottomBar();
  BuildPopups();
}

TDataPageWidget::~TDataPageWidget() = default;

shell::TGridColumns* TDataPageWidget::Columns() { return columns_.get(); }

// Detaches the grid, navigator and record view from the core's data source, so none of them reads
// it afterwards.
void TDataPageWidget::ReleaseDataSource() {
  grid_->SetDataSource(nullptr);
  navigator_->SetDataSource(nullptr);
  record_view_->SetDataSource(nullptr);
}

// ---------------------------------------------------------------- the grid

void TDataPageWidget::BuildGrid() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  grid_ = new widgets::TwwDBGrid(this);
  grid_->setObjectName("DBFDataGrid");
  // The grid shares the core's DBF data source with the navigator and the record view.
  grid_->SetDataSource(&core_.DBFDataSource());
  grid_->SetMemoDialogCaption(QString());
  layout->addWidget(grid_);

  // Cell colors have three cases. Deleted records are yellow, with red text when highlighted.
  // Otherwise, alternating rows paint odd rows in the set color, or leave the default when that is
  // 0, and even rows white. Fields of the selected index get cyan, or blue text when highlighted.
  // Bold marks the selected field when the look asks for it.
  grid_->OnCalcCellColors = [this](db::TField* field, const widgets::TCellState& state, QColor& background,
                                   QColor& text, QFont& font) {
    if (state.Deleted) {
      background = Qt::yellow;
      if (state.Highlight) text = Qt::red;
    } else {
      if (look_.AlternatingRows && !state.Highlight) {
        background = state.Row % 2 == 1 ? (look_.AlternatingRowsColor != 0 ? ColorOfValue(look_.AlternatingRowsColor) : background)
                                        : QColor(Qt::white);
      }
      if (field != nullptr && core_.Orders().SelectedIndexLine() > 0 && core_.Orders().FieldInSelectedIndex(field->FieldName())) {
        if (!state.Highlight) background = Qt::cyan;
        else text = Qt::blue;
      }
    }
    if (look_.ShowActiveFieldInBold && field != nullptr && field == grid_->SelectedField()) font.setBold(true);
  };
  // Image indexes follow ApplyLook's letter icons: 0 C string, 1 L boolean, 2 N numbers, 3 D dates
  // and times, 4 M everything else.
  grid_->OnCalcTitleImage = [this](db::TField* field, int& image) {
    if (!look_.ShowTitleImages || field == nullptr) return;
    switch (field->DataType()) {
      case db::ftString: image = 0; break;
      case db::ftBoolean: image = 1; break;
      case db::ftSmallint:
      case db::ftInteger:
      case db::ftWord:
      case db::ftFloat: image = 2; break;
      case db::ftDate:
      case db::ftTime:
      case db::ftDateTime: image = 3; break;
      default: image = 4; break;
    }
  };
  grid_->OnTitleButtonClick = [this](db::TField* field) {
    if (field != nullptr) TitleButtonClick(field->FieldName());
  };
  // Runs the core's row change under widgets::Guarded with the window, then recolors an open
  // record view for the new row's deleted flag.
  grid_->OnRowChanged = [this] {
    widgets::Guarded(window(), [&] { core_.RowChanged(); });
    ColorRecordViewControls();
  };
  // Alternating colors depend on the row index, so scrolling needs a full repaint.
  grid_->OnTopRowChanged = [this] {
    if (look_.AlternatingRows) grid_->viewport()->update();
  };
  // Saves the new width, in characters, into the view arrays' entry for the field. Entries are
  // matched on the first 10 characters of the field name, and a field with no entry is not
  // recorded.
  grid_->OnColWidthChanged = [this](int column) {
    db::TField* field = grid_->ColumnField(column);
    if (field == nullptr) return;
    shell::TGridColumnInfoList& list = shell::ViewArrays().ColumnInfoList;
    const int index = shell::FindColumnInfo(list, field->FieldName().substr(0, 10));
    if (index >= 0) list[static_cast<std::size_t>(index)].DisplayWidth = grid_->ColumnWidthChars(column);
  };
  // The moved indexes are ignored: the whole order is read back from the grid, then captured into
  // the view arrays.
  grid_->OnColumnMoved = [this](int, int) {
    columns_->TakeGridOrder();
    core_.DataPage().CaptureColumnLayout();
  };
  // In insert state a double click always opens the record view. Otherwise a click on a title does
  // nothing, and a memo field is left to the grid's memo dialog unless that dialog is disabled.
  grid_->OnDblClick = [this] {
    db::TDataSet* ds = grid_->DataSet();
    if (ds == nullptr) return;
    if (ds->State() == db::dsInsert) {
      ShowRecordView();
      return;
    }
    const widgets::TGridCoord cell = grid_->MouseCoord(grid_->viewport()->mapFromGlobal(QCursor::pos()));
    if (cell.IsTitle()) return;
    db::TField* field = grid_->SelectedField();
    if (!grid_->DisableMemoDialog() && field != nullptr && field->DataType() == db::ftMemo) return;
    ShowRecordView();
  };
  grid_->OnKeyDown = [this](QKeyEvent* event, bool& handled) { GridKeyDown(event, handled); };
  // Prefixes the memo dialog's caption with "(Memo) - " each time it opens.
  grid_->OnMemoOpen = [](widgets::TwwMemoDialog& dialog) { dialog.SetCaption("(Memo) - " + dialog.Caption()); };
}

// ---------------------------------------------------------------- the bar under the pages

void TDataPageWidget::BuildBottomBar() {
  // Made without a parent: the window places it under its pages.
  bar_ = new QWidget;
  bar_->setObjectName("PanelBottom");
  auto* row = new QGridLayout(bar_);
  row->setContentsMargins(0, 0, 0, 0);
  auto* find = new QLabel("Find:", bar_);
  search_edit_ = new QLineEdit(bar_);
  search_edit_->setObjectName("EdtIncSearchKey");
  // Narrow minimums: the first row of the bar fits the narrowest window
  // (450 pixels) with fonts wider than the usual ones too.
  search_edit_->setMinimumWidth(70);
  // This widget filters the search box's keys; see eventFilter and SearchKeyDown.
  search_edit_->installEventFilter(this);
  caps_ = new QCheckBox("CAPS", bar_);
  caps_->setObjectName("CbxCAPS");
  auto* index_label = new QLabel("Index Name", bar_);
  index_combo_ = new QComboBox(bar_);
  index_combo_->setObjectName("CbxIndexList");
  // As wide as its longest line (within reason) when there is room, and
  // narrower when the window is.
  index_combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  index_combo_->setMinimumWidth(90);
  // Caps the combo at the width of 36 M characters in its own font.
  index_combo_->setMaximumWidth(index_combo_->fontMetrics().horizontalAdvance(QString(36, QLatin1Char('M'))));
  index_combo_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  index_flip_ = new QToolButton(bar_);
  index_flip_->setObjectName("SbnIndexFlip");
  index_flip_->setToolTip("Flip the direction of the index order");
  // Hidden until RefreshIndexes finds a direction to show.
  index_flip_->hide();
  navigator_ = new widgets::TwwDBNavigator(bar_);
  navigator_->setObjectName("DBFNavigator");
  navigator_->SetDataSource(&core_.DBFDataSource());
  navigator_->SetConfirmDelete(true);
  row->addWidget(find, 0, 0);
  row->addWidget(search_edit_, 0, 1);
  row->addWidget(caps_, 0, 2);
  row->addWidget(index_label, 0, 3);
  row->addWidget(index_combo_, 0, 4);
  row->addWidget(index_flip_, 0, 5);
  // Column 1 (the search box) and column 6 (the gap) take the spare width.
  row->setColumnStretch(1, 1);
  row->setColumnStretch(6, 1);
  row->addWidget(navigator_, 0, TWrappingBar::kTailColumn, Qt::AlignRight);
  // Owned by bar_ through its QObject parent.
  new TWrappingBar(bar_, row, navigator_);

  // One record-view dialog, owned by this widget, serves the navigator's button, double clicks,
  // F3, Enter in the search box and the menus.
  record_view_ = new widgets::TwwRecordViewDialog(this);
  record_view_->setObjectName("DBFRecordViewDialog");
  record_view_->SetDataSource(&core_.DBFDataSource());
  navigator_->SetRecordViewDialog(record_view_);
  // The locate dialog starts on the field of the current order.
  navigator_->LocateDialog()->OnInitDialog = [this](widgets::TwwLocateForm& form) {
    // Uses the index at IndexOrd, counted from 1 into IndexDefs; no index name, or an order of 0
    // or past the list, leaves the form as it is. The key is the def's Fields, or its Expression
    // when that is empty, and only the first field before a semicolon is selected.
    TZorvanTable& t = core_.DBFTable();
    if (!t.Active() || t.IndexName().empty()) return;
    const int order = t.IndexOrd();
    if (order <= 0 || order > t.IndexDefs().Count()) return;
    const db::TIndexDef& def = t.IndexDefs()[order - 1];
    const std::string key = def.Fields().empty() ? def.Expression() : def.Fields();
    const std::string field = tableaccess::IndexKeyFields(key);
    if (!field.empty()) form.SelectField(field.substr(0, field.find(';')));
  };
  // Replaces the navigator's record-view button with ShowRecordView, which sets fonts, captions
  // and locks first.
  navigator_->BeforeAction = [this](widgets::TNavigateBtn button, bool& allow) {
    if (button == widgets::nbsRecordViewDialog) {
      allow = false;
      ShowRecordView();
    }
  };

  // With CAPS on, typed text is upper-cased in place with the cursor kept. The search then runs on
  // the text converted to the table's bytes by codec_.
  connect(search_edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (caps_->isChecked() && text != text.toUpper()) {
      const int pos = search_edit_->cursorPosition();
      search_edit_->setText(text.toUpper());
      search_edit_->setCursorPosition(pos);
    }
    widgets::Guarded(window(), [&] { core_.Orders().IncrementalSearch(codec_.ToBytes(search_edit_->text())); });
  });
  // activated fires only on a user's choice, not on setCurrentIndex, so RefreshIndexes can refill
  // the box without reselecting.
  connect(index_combo_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
    widgets::Guarded(window(), [&] { core_.Orders().SelectIndexLine(index); });
    FocusSearchEdit();
  });
  connect(index_flip_, &QToolButton::clicked, this,
          [this] { widgets::Guarded(window(), [&] { core_.Orders().FlipIndex(); }); });
}

// ---------------------------------------------------------------- popups

QAction* TDataPageWidget::PageAction(const char* name, const QString& caption, std::function<void()> run) {
  // Page actions are made and named by the frame; an empty availability test is passed.
  return frame_.MakePageAction(name, caption, std::move(run), {});
}

// Passes an availability test as well, for entry routines that may be unset.
QAction* TDataPageWidget::PieceAction(const char* name, const QString& caption, std::function<void()> run,
                                      std::function<bool()> available) {
  return frame_.MakePageAction(name, caption, std::move(run), std::move(available));
}

// The action is looked up at click time, so it may be created after this menu; a name that is not
// found does nothing. name must outlive the lambda, as string literals do.
std::function<void()> TDataPageWidget::Click(const char* name) {
  return [this, name] {
    if (QAction* a = frame_.Action(name)) a->trigger();
  };
}

void TDataPageWidget::BuildPopups() {
  popup_grid_ = new QMenu(this);
  popup_grid_->setObjectName("PopupMenuGrid");
  BuildRecordMenu(popup_grid_->addMenu("&Record"));
  index_order_menu_ = popup_grid_->addMenu("&Index Order");
  index_order_menu_->setObjectName("IndexOrder1");
  BuildTableMenu(popup_grid_->addMenu("&Table"));
  BuildSetMenu(popup_grid_->addMenu("&Set"));
  popup_grid_->addAction(PageAction("PopupMenuEnvironmentOptions", "&Environment Options...",
                                    [this] { commands_.environment_options(); }));
  popup_grid_->addAction(PageAction("FieldsEditor2", "&Fields Editor...", [this] { commands_.fields_editor(); }));
  QMenu* quick = popup_grid_->addMenu("&Quick");
  quick->menuAction()->setObjectName("PopupMenuQuickExport");
  // Registers the submenu's action with the frame under its name.
  frame_.NamePageAction("PopupMenuQuickExport", quick->menuAction());
  QMenu* quick_export = quick->addMenu("&Export");
  shell::TEntryRoutines& entries = frame_.Entries();
  using shell::TQuickExportKind;
  const struct {
    const char* name;
    const char* caption;
    TQuickExportKind kind;
  } kQuick[] = {{"HTML1", "&HTML", TQuickExportKind::Html},
                {"CSVCommaDelimited1", "&CSV ( Comma Delimited )", TQuickExportKind::Csv},
                {"ColumnFormattedText1", "C&olumn Formatted Text", TQuickExportKind::ColumnText},
                {"ExcelSYLK1", "&Excel SYLK", TQuickExportKind::Sylk},
                {"abbedText1", "&Tabbed Text", TQuickExportKind::TabbedText}};
  for (const auto& item : kQuick) {
    const TQuickExportKind kind = item.kind;
    // kind is copied into each lambda, and entries is captured by reference to the frame's
    // routines. The availability test checks only that QuickExportGrid is set.
    quick_export->addAction(PieceAction(item.name, item.caption, [&entries, kind] { entries.QuickExportGrid(kind); },
                                        [&entries] { return bool(entries.QuickExportGrid); }));
  }
  connect(popup_grid_, &QMenu::aboutToShow, this, [this] { PopupShown(); });
  grid_->SetPopupMenu(popup_grid_);

  // The titles' popup.
  popup_title_ = new QMenu(this);
  popup_title_->setObjectName("PopupMenuTitle");
  QMenu* title_view = popup_title_->addMenu("&View");
  // Created with a null run function; only the name and caption are set here.
  title_view->addAction(PageAction("EditTitleCaption1", "&Edit Title caption...", nullptr));
  title_view->addAction(PageAction("HideThisField1", "&Hide this field", nullptr));
  QMenu* title_index = popup_title_->addMenu("Index");
  // The field name is read from the grid's title when the item is clicked, not when the menu is
  // built.
  title_index->addAction(PieceAction("PopupMenuCreateANewIndexTagOnThisField", "&Create a new index tag on this field",
                                     [this, &entries] { entries.ShowCreateIndexDialog("NEW", grid_->TitleFieldName()); },
                                     [&entries] { return bool(entries.ShowCreateIndexDialog); }));
  grid_->SetTitlePopupMenu(popup_title_);
}

void TDataPageWidget::BuildRecordMenu(QMenu* record) {
  QAction* edit = PageAction("Edit1", "&Edit / View", [this] { ShowRecordView(); });
  edit->setShortcut(QKeySequence("Ctrl+E"));
  record->addAction(edit);
  QAction* append = PageAction("Append1", "&Append", Click("ToolButtonAppend"));
  append->setShortcut(QKeySequence("Ctrl+A"));
  record->addAction(append);
  QAction* del = PageAction("Delete1", "&Delete", Click("ToolButtonDelete"));
  del->setShortcut(QKeySequence("Ctrl+Del"));
  record->addAction(del);
  record->addSeparator();
  QAction* go = PageAction("GoTo1", "&GoTo", [this] { GoToRecordCommand(); });
  go->setShortcut(QKeySequence("Ctrl+G"));
  record->addAction(go);
  QAction* find = PageAction("Find1", "&Find", [this] { FocusSearchEdit(); });
  find->setShortcut(QKeySequence("Ctrl+F"));
  record->addAction(find);
  QAction* locate = PageAction("Locate1", "&Locate...", [this] { navigator_->BtnClick(widgets::nbsLocateDialog); });
  locate->setShortcut(QKeySequence("Ctrl+L"));
  record->addAction(locate);
  QAction* filter = PageAction("Filter1", "F&ilter", [this] { navigator_->BtnClick(widgets::nbsFilterDialog); });
  filter->setShortcut(QKeySequence("Ctrl+I"));
  record->addAction(filter);
  record->addAction(PageAction("ViewasHex1", "View as &Hex", [this] { commands_.show_page(kPageHex); }));
  record->addSeparator();
  // Lock has no run function; its new checked state goes straight to LockRecord.
  QAction* lock = PageAction("Lock1", "&Lock", nullptr);
  lock->setCheckable(true);
  connect(lock, &QAction::triggered, this,
          [this](bool checked) { widgets::Guarded(window(), [&] { core_.Records().LockRecord(checked); }); });
  record->addAction(lock);
  record->addAction(PageAction("ClearAllLocks1", "Clear All Record Locks", [this] { core_.Records().ClearAllLocks(); }));
  // Their keys work wherever the grid has the focus.
  for (QAction* a : {edit, append, del, go, find, locate, filter}) {
    // With WidgetWithChildrenShortcut and the actions added to grid_, Ctrl+E and the others fire
    // only while the grid or one of its children has the focus.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    grid_->addAction(a);
  }
}

// Each optional entry routine gets a PieceAction whose availability test is whether the routine is
// set; the rest are page actions or clicks on named toolbar actions.
void TDataPageWidget::BuildTableMenu(QMenu* table) {
  shell::TEntryRoutines& entries = frame_.Entries();
  QMenu* search = table->addMenu("&Search");
  search->addAction(PieceAction("DefineQuery1", "De&fine a QUERY...", [&entries] { entries.ShowQueryFilterDialog(); },
                                [&entries] { return bool(entries.ShowQueryFilterDialog); }));
  search->addAction(PieceAction("HighSpeedTEXTSEARCH1", "&High Speed TEXT SEARCH...",
                                [&entries] { entries.ShowHighSpeedSearch(); },
                                [&entries] { return bool(entries.ShowHighSpeedSearch); }));
  QMenu* task = table->addMenu("&Perform Task");
  task->addAction(PieceAction("G1", "&GENERATE source code...", [&entries] { entries.ShowSourceCodeGenerator(); },
                              [&entries] { return bool(entries.ShowSourceCodeGenerator); }));
  task->addAction(PieceAction("Updatemultiplevalues1", "&UPDATE multiple records...",
                              [&entries] { entries.ShowUpdateWithForDialog(); },
                              [&entries] { return bool(entries.ShowUpdateWithForDialog); }));
  // The multiple-delete dialog is opened with an empty string.
  task->addAction(PieceAction("DELETEmultiplerecords1", "&DELETE multiple records...",
                              [&entries] { entries.ShowDeleteWithForDialog(""); },
                              [&entries] { return bool(entries.ShowDeleteWithForDialog); }));
  task->addAction(PieceAction("CALCULATEfunctions1", "C&ALCULATE functions...", [&entries] { entries.ShowCalculateDialog(); },
                              [&entries] { return bool(entries.ShowCalculateDialog); }));
  task->addAction(PageAction("MenuItemCONVERTTablefromOEMtoANSI", "CONVERT Table from OEM to ANSI...",
                             [this] { core_.ConvertTableOemToAnsi(); }));
  QMenu* utilities = table->addMenu("&Utilities");
  utilities->addAction(PageAction("Reindex1", "&REINDEX", Click("ToolButtonReindex")));
  utilities->addAction(PieceAction("Addanewindex1", "&CREATE a new index...",
                                   [&entries] { entries.ShowCreateIndexDialog("ADD", ""); },
                                   [&entries] { return bool(entries.ShowCreateIndexDialog); }));
  utilities->addAction(PageAction("Pack1", "&PACK", Click("ToolButtonPack")));
  utilities->addAction(PageAction("Zap1", "&ZAP", Click("ToolButtonZAP")));
  QMenu* data = table->addMenu("&Data");
  data->addAction(PieceAction("Import1", "&IMPORT Data...", [&entries] { entries.ShowImportDialog(); },
                              [&entries] { return bool(entries.ShowImportDialog); }));
  data->addAction(PieceAction("Export1", "&EXPORT Data", [&entries] { entries.ShowExportDialog(); },
                              [&entries] { return bool(entries.ShowExportDialog); }));
  data->addAction(PieceAction("GridExport2", "&Grid", [&entries] { entries.ShowGridExportForm(); },
                              [&entries] { return bool(entries.ShowGridExportForm); }));
  data->addAction(PieceAction("PopupMenuExportMultipleRecords", "&Multiple Records",
                              [&entries] { entries.ShowExportWithForForm(); },
                              [&entries] { return bool(entries.ShowExportWithForForm); }));
  data->addAction(PageAction("MenuItemEncrypt", "C&RYPT...", Click("ToolButtonCrypt")));
  QMenu* structure = table->addMenu("Stru&cture");
  structure->addAction(PieceAction("ModifyStructure1", "&MODIFY Table Structure...",
                                   [this, &entries] { entries.ModifyTableStructure(core_.TablePath(), false); },
                                   [&entries] { return bool(entries.ModifyTableStructure); }));
  structure->addAction(PieceAction("PopupMenuItemPrintSTRUCTURE", "PRI&NT Table Structure...",
                                   [this, &entries] { entries.PrintTableStructure(core_.TablePath()); },
                                   [&entries] { return bool(entries.PrintTableStructure); }));
  QMenu* view = table->addMenu("&View");
  view->addAction(PageAction("FieldsEditor1", "&FIELDS Editor...", [this] { commands_.fields_editor(); }));
}

void TDataPageWidget::BuildSetMenu(QMenu* set) {
  // Each toggle is the menu's view of a toolbar toggle of the window.
  const struct {
    const char* name;
    const char* caption;
    const char* button;
    void (TMainCore::*apply)(bool);
  } kToggles[] = {{"Exclusive1", "E&xclusive", "ToolButtonExclusive", &TMainCore::SetExclusive},
                  {"ViewDeletedRecords1", "&View Deleted Records", "ToolButtonViewDeleted", &TMainCore::SetViewDeleted},
                  {"TranslateOEMtoANSIchar1", "&Translate OEM to ANSI char", "ToolButtonOEMTranslate",
                   &TMainCore::SetOemTranslation}};
  for (const auto& toggle : kToggles) {
    QAction* a = PageAction(toggle.name, toggle.caption, nullptr);
    a->setCheckable(true);
    const char* button = toggle.button;
    void (TMainCore::*apply)(bool) = toggle.apply;
    // Checking the item sets the matching toolbar action's check, which does not trigger it, then
    // applies the state through the core member named in the table. The toolbar action must exist
    // when the item is clicked.
    connect(a, &QAction::triggered, this, [this, button, apply](bool checked) {
      frame_.Action(button)->setChecked(checked);
      widgets::Guarded(window(), [&] { (core_.*apply)(checked); });
    });
    set->addAction(a);
  }
}

void TDataPageWidget::PopupShown() {
  // Brings the popup in line with the table just before it opens; with no table open, nothing is
  // updated.
  if (!core_.TableOpen()) return;
  TZorvanTable& t = core_.DBFTable();
  // Delete becomes UnDelete on a deleted current record, but only with at most one row selected
  // and a non-empty table; otherwise the caption stays as last set.
  if (grid_->SelectedCount() <= 1 && !t.IsEmpty()) {
    frame_.Action("Delete1")->setText(t.Deleted() ? "&UnDelete" : "&Delete");
  }
  frame_.Action("ViewDeletedRecords1")->setChecked(core_.ViewDeletedDown());
  frame_.Action("Exclusive1")->setChecked(core_.ExclusiveDown());
  frame_.Action("TranslateOEMtoANSIchar1")->setChecked(core_.OemDown());
  const QList<QAction*> orders = index_order_menu_->actions();
  // Checks the index-order item at SelectedIndexLine; the items are in line order, as
  // RefreshIndexes built them.
  for (int i = 0; i < orders.size(); ++i) orders[i]->setChecked(i == core_.Orders().SelectedIndexLine());
  frame_.Action("Lock1")->setChecked(core_.Records().CurrentRecordLocked());
}

// ---------------------------------------------------------------- what the window shows

void TDataPageWidget::RefreshIndexes() {
  const TMainOrders& orders = core_.Orders();
  const std::vector<std::string>& lines = orders.IndexLines();
  // QMenu::clear deletes the actions it created, with their connections, so each refill rebuilds
  // the menu from scratch.
  index_combo_->clear();
  index_order_menu_->clear();
  int widest = 0;
  for (int n = 0; n < static_cast<int>(lines.size()); ++n) {
    index_combo_->addItem(T(lines[static_cast<std::size_t>(n)]));
    widest = std::max(widest, index_combo_->fontMetrics().horizontalAdvance(T(lines[static_cast<std::size_t>(n)])));
    // Items read like "0 - name", numbered from 0 to match SelectedIndexLine.
    QAction* item = index_order_menu_->addAction(QString("%1 - %2").arg(n).arg(T(lines[static_cast<std::size_t>(n)])));
    item->setCheckable(true);
    item->setChecked(n == orders.SelectedIndexLine());
    connect(item, &QAction::triggered, this,
            [this, n] { widgets::Guarded(window(), [&] { core_.Orders().SelectIndexLine(n); }); });
  }
  // The box may be narrower than a line; its list is as wide as the longest.
  const int frame = 2 * index_combo_->view()->frameWidth() + index_combo_->view()->verticalScrollBar()->sizeHint().width();
  // The popup list's minimum is the widest line plus twice the view's frame, the scroll bar width
  // and 16; e.g. 200 + 2 + 15 + 16 = 233 pixels.
  index_combo_->view()->setMinimumWidth(widest + frame + 16);
  // -1 leaves the box blank when there are no index lines.
  index_combo_->setCurrentIndex(lines.empty() ? -1 : orders.SelectedIndexLine());
  switch (orders.IndexDirection()) {
    case TIndexDirection::Hidden: index_flip_->hide(); break;
    case TIndexDirection::Ascending:
      index_flip_->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
      index_flip_->show();
      break;
    case TIndexDirection::Descending:
      index_flip_->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
      index_flip_->show();
      break;
  }
  RefreshSearchColor();
}

void TDataPageWidget::RefreshControls() {
  // The bar stays in view while a table is open, a read-only one too: its
  // moves work there, and its editing buttons follow the table (they are off
  // where it cannot be changed).
  navigator_->setVisible(core_.TableOpen());
  // index_flip_ is only hidden here; only RefreshIndexes shows it again.
  if (!core_.TableOpen()) index_flip_->hide();
}

void TDataPageWidget::RefreshGrid() {
  ApplyTableCodec();
  // The grid is read-only unless edit mode is down and the core is not in read-only mode.
  grid_->SetReadOnly(!core_.EditDown() || core_.ReadOnlyMode());
  // Title colors flag the view. With deleted records shown, titles are button-colored with navy
  // text; otherwise they are yellow with the window's button text color.
  if (core_.ViewDeletedDown()) {
    grid_->SetTitleColor(window()->palette().color(QPalette::Button));
    grid_->SetTitleTextColor(QColor(0, 0, 128));
  } else {
    grid_->SetTitleColor(Qt::yellow);
    grid_->SetTitleTextColor(window()->palette().color(QPalette::ButtonText));
  }
  grid_->viewport()->update();
}

// The grid, the record view, the navigator's dialogs, the search box, the
// table tools and the expression builder show and take the table's text in
// its code page.
void TDataPageWidget::ApplyTableCodec() {
  const widgets::TTableTextCodec codec = widgets::DataSetCodec(core_.DBFDataSource().DataSet());
  // Returns early when the code page is unchanged, so repeated refreshes leave the dialogs alone.
  if (codec == codec_) return;
  codec_ = codec;
  widgets::SetMainTableCodec(codec);
  grid_->SetCodec(codec);
  record_view_->SetCodec(codec);
  navigator_->LocateDialog()->SetCodec(codec);
  navigator_->FilterDialog()->SetCodec(codec);
  navigator_->SearchDialog()->SetCodec(codec);
}

void TDataPageWidget::RefreshSearchColor() {
  const bool ordered = core_.TableOpen() && core_.Orders().SelectedIndexLine() > 0;
  // Cyan when an index order (line above 0) is selected on an open table, white otherwise,
  // matching the grid's cyan index columns.
  search_edit_->setStyleSheet(ordered ? "QLineEdit { background: #00FFFF; }" : "QLineEdit { background: white; }");
}

// ---------------------------------------------------------------- the core's view

std::string TDataPageWidget::SearchText() const { return codec_.ToBytes(search_edit_->text()); }

void TDataPageWidget::SetSearchText(const std::string& text) {
  // Compares in table bytes and sets only on a difference, so the cursor survives an unchanged
  // value; setText does not emit textEdited, so no search runs.
  if (codec_.ToBytes(search_edit_->text()) != text) search_edit_->setText(codec_.ToText(text));
}

bool TDataPageWidget::Caps() const { return caps_->isChecked(); }
void TDataPageWidget::SetCaps(bool value) { caps_->setChecked(value); }
int TDataPageWidget::FixedCols() const { return grid_->FixedCols(); }
// Frozen columns are kept between 0 and 9; e.g. 12 becomes 9 and -1 becomes 0.
void TDataPageWidget::SetFixedCols(int count) { grid_->SetFixedCols(std::clamp(count, 0, 9)); }
std::vector<db::TBookmark> TDataPageWidget::SelectedRows() const { return grid_->SelectedList(); }
void TDataPageWidget::ClearSelection() { grid_->UnselectAll(); }

// ---------------------------------------------------------------- the look

void TDataPageWidget::ApplyLook(const TGridLook& look) {
  // look_ is stored first; the cell-color, title-image and top-row handlers read it while
  // painting.
  look_ = look;
  // A size of 0 or less falls back to 8 points.
  QFont font(P(look.FontName), look.FontSize > 0 ? look.FontSize : 8);
  // The font and the options are set only when they differ from the grid's current ones.
  if (grid_->font() != font) grid_->setFont(font);
  QFont title = font;
  title.setBold(look.TitleFontBold);
  grid_->SetTitleFont(title);
  widgets::TwwGridOptions options = grid_->Options();
  // Sets or clears one option bit from a bool.
  auto set = [&options](widgets::TwwGridOptions bit, bool on) { options = on ? options | bit : options & ~bit; };
  set(widgets::dgEditing, look.AllowEditing);
  set(widgets::dgMultiSelect, look.AllowMultipleRowSelection);
  set(widgets::dgRowLines, look.ShowRowLines);
  set(widgets::dgColLines, look.ShowColLines);
  set(widgets::dgTrailingEllipsis, look.ShowTrailingEllipsis);
  if (options != grid_->Options()) grid_->SetOptions(options);
  grid_->SetEnterToTab(look.ConvertEnterToTab);
  // TitleAlignment 1 is right, 2 is centered, and any other value is left.
  grid_->SetTitleAlignment(look.TitleAlignment == 1   ? Qt::AlignRight
                           : look.TitleAlignment == 2 ? Qt::AlignHCenter
                                                      : Qt::AlignLeft);
  if (grid_->ShowMemoInGrid() != look.ShowMemoInGrid) grid_->SetShowMemoInGrid(look.ShowMemoInGrid);
  grid_->SetDisableMemoDialog(look.DisableMemoDialog);
  // RecordViewStyle 0 is vertical; any other value is horizontal.
  record_view_->SetStyle(look.RecordViewStyle == 0 ? widgets::TRecordViewStyle::Vertical
                                                   : widgets::TRecordViewStyle::Horizontal);
  QFont label = font;
  label.setBold(look.RecordViewLabelFontBold);
  record_view_->SetLabelFont(label);
  record_view_->SetMemoLines(look.RecordViewLinesPerMemo);
  QList<QIcon> images;
  const QColor colors[] = {QColor(40, 90, 170), QColor(40, 130, 60), QColor(170, 50, 40), QColor(110, 60, 150),
                           QColor(100, 100, 110)};
  const char* const letters[] = {"C", "L", "N", "D", "M"};
  // Five icons in the order of OnCalcTitleImage's indexes; with images off, an empty list is set.
  if (look.ShowTitleImages) {
    for (int i = 0; i < 5; ++i) images.push_back(LetterIcon(letters[i], colors[i]));
  }
  grid_->SetTitleImages(images);
  RefreshSearchColor();
  grid_->viewport()->update();
}

// ---------------------------------------------------------------- commands

void TDataPageWidget::ShowRecordView() {
  if (!core_.TableOpen()) return;
  TZorvanTable& t = core_.DBFTable();
  settings::TRegIniFile& reg = core_.RegIni();
  QFont font = grid_->font();
  // The record view takes the grid's font, and its label font keeps its own weight but takes the
  // grid's family and size.
  record_view_->SetFont(font);
  QFont label = record_view_->LabelFont();
  label.setFamily(font.family());
  label.setPointSize(font.pointSize());
  record_view_->SetLabelFont(label);
  record_view_->SetEnterToTab(ReadSetting(reg, settings::kGridConvertEnterToTab));
  const std::string base = tableaccess::TableBaseName(t);
  record_view_->SetCaption(T((t.State() == db::dsInsert ? "Append a New Record to " : "Record View of ") + base));
  const bool check_boxes = ReadSetting(reg, settings::kDisplayLogicalFieldsAsCheckBox);
  // ControlType is refilled at each open with one entry per boolean field, in field order. Each
  // entry is either "name;CheckBox;True;False", or empty when logical fields are not shown as
  // check boxes.
  record_view_->ControlType().clear();
  for (int i = 0; i < t.Fields().Count(); ++i) {
    db::TField* f = t.Fields()[i];
    if (f->DataType() == db::ftBoolean) {
      record_view_->ControlType().push_back(check_boxes ? T(f->FieldName()) + ";CheckBox;True;False" : QString());
    }
  }
  record_view_->SetEditFrame(ReadSetting(reg, settings::kRecordViewEditFrameEnabled));
  record_view_->SetPopupMenu(popup_grid_);
  // The deleted flag is read once per open, for the colors of new controls;
  // ColorRecordViewControls updates them on row changes.
  const bool deleted = !t.IsEmpty() && t.Deleted();
  // Fields whose view-array entry, matched on the first 10 characters, has Visible 0 get no
  // control; fields without an entry do get one.
  record_view_->BeforeCreateControl = [](db::TField* field, bool& create) {
    const shell::TGridColumnInfoList& list = shell::ViewArrays().ColumnInfoList;
    const int index = shell::FindColumnInfo(list, field->FieldName().substr(0, 10));
    if (index >= 0 && list[static_cast<std::size_t>(index)].Visible == 0) create = false;
  };
  record_view_->AfterCreateControl = [deleted](db::TField*, QWidget* control) { ColorControl(control, deleted); };
  const std::string selected = grid_->SelectedField() != nullptr ? grid_->SelectedField()->FieldName() : std::string();
  shell::TEntryRoutines& entries = frame_.Entries();
  // Focuses the grid's selected field, except when appending. t and entries are captured by
  // reference and must live as long as the dialog does.
  record_view_->OnInitDialog = [this, selected, &t, &entries](widgets::TwwRecordViewForm& form) {
    if (t.State() != db::dsInsert && !selected.empty()) {
      if (QWidget* control = form.ControlOf(selected)) control->setFocus();
    }
    if (form.PrintButton() != nullptr) {
      form.PrintButton()->setEnabled(bool(entries.PrintRecord));
      if (entries.PrintRecord) {
        // Drops earlier connections from this widget to the print button before connecting, so a
        // reused form prints once per click.
        disconnect(form.PrintButton(), nullptr, this, nullptr);
        connect(form.PrintButton(), &QPushButton::clicked, this, [&entries] { entries.PrintRecord(); });
      }
    }
  };
  record_view_->OnAfterCreateDialog = [base](widgets::TwwRecordViewForm& form) {
    if (form.Navigator() != nullptr) form.Navigator()->SetShowHint(true);
  };
  // The record view releases the locks it took, never those the user holds.
  const std::vector<int32_t> locks = core_.Records().LockList();
  record_view_->Execute();
  core_.Records().ReleaseLocksNotIn(locks);
  // The record status and the grid are refreshed after the dialog closes.
  core_.UpdateRecordStatus();
  grid_->viewport()->update();
}

void TDataPageWidget::ColorRecordViewControls() {
  widgets::TwwRecordViewForm* form = record_view_ != nullptr ? record_view_->Form() : nullptr;
  // Only a visible form on an open table is recolored.
  if (form == nullptr || !form->isVisible() || !core_.TableOpen()) return;
  TZorvanTable& t = core_.DBFTable();
  const bool deleted = !t.IsEmpty() && t.Deleted();
  for (const auto& [name, control] : form->Controls()) ColorControl(control, deleted);
}

void TDataPageWidget::AppendRecord() {
  if (!core_.TableOpen()) return;
  // Edit mode is turned on for the append only when it was off, and turned off again after the
  // record view closes; if it was already on, it stays on.
  const bool pressed = !core_.EditDown();
  if (pressed) core_.SetEditMode(true);
  // Processes pending non-input events so the mode change takes effect before Append, while user
  // input is held back.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  core_.DBFTable().Append();
  grid_->setFocus();
  ShowRecordView();
  if (pressed) core_.SetEditMode(false);
}

void TDataPageWidget::FlipDeletedFlags(bool shift) {
  // shift is passed through to the core; the repaint shows the new deleted colors.
  core_.Records().FlipDeletedFlags(shift);
  grid_->viewport()->update();
}

void TDataPageWidget::GoToRecordCommand() {
  if (!core_.TableOpen()) return;
  int32_t recno = core_.DBFTable().RecNo();
  int32_t highest = core_.DBFTable().RecCount();
  // The current record number is the prompt's start value and the record count its highest; a
  // false answer moves nothing.
  if (AskGoToRecord(recno, highest)) core_.Records().GoToRecord(recno);
}

void TDataPageWidget::TitleButtonClick(const std::string& field_name) {
  // A true result means the orders handled the click; only otherwise is a new index offered.
  if (core_.Orders().TitleButtonClick(field_name)) return;
  // No index on the field: offered only when the index dialog is there.
  shell::TEntryRoutines& entries = frame_.Entries();
  if (!entries.ShowCreateIndexDialog) return;
  if (shell::MessageDlg("There is no index on the " + field_name + " field, would you like to create one now?",
                        shell::mtConfirmation, shell::mbYesNo) == shell::mrYes) {
    entries.ShowCreateIndexDialog("NEW", field_name);
    // The index list is rebuilt after the dialog, whether or not an index was made.
    core_.Orders().BuildIndexList();
  }
}

void TDataPageWidget::RebuildColumns() { columns_->Rebuild(); }

void TDataPageWidget::TableClosed() {
  // Clears the remembered column order, so the next table starts in field order.
  columns_->Reset();
  RefreshSearchColor();
}

// ---------------------------------------------------------------- keys

void TDataPageWidget::GridKeyDown(QKeyEvent* event, bool& handled) {
  const Qt::KeyboardModifiers mods = event->modifiers();
  // Triggers a toolbar action by name, only when it exists and is enabled.
  auto click = [this](const char* name) {
    if (QAction* a = frame_.Action(name); a != nullptr && a->isEnabled()) a->trigger();
  };
  switch (event->key()) {
    case Qt::Key_Delete:
      // Ctrl+Del or Shift+Del flips deleted flags, passing whether Shift was held; a plain Del is
      // left to the grid.
      if (mods & (Qt::ControlModifier | Qt::ShiftModifier)) {
        FlipDeletedFlags((mods & Qt::ShiftModifier) != 0);
        handled = true;
      }
      break;
    case Qt::Key_F2: navigator_->BtnClick(widgets::nbsFilterDialog); handled = true; break;
    case Qt::Key_F3: ShowRecordView(); handled = true; break;
    case Qt::Key_F4: navigator_->BtnClick(widgets::nbsLocateDialog); handled = true; break;
    case Qt::Key_F5: navigator_->BtnClick(widgets::nbsSearchDialog); handled = true; break;
    case Qt::Key_S:
      if (mods & Qt::ControlModifier) {
        navigator_->BtnClick(widgets::nbsSearchDialog);
        handled = true;
      }
      break;
    // F6 to F8 are marked handled even when their action is missing or disabled.
    case Qt::Key_F6: click("BtnFASTIndex"); handled = true; break;
    case Qt::Key_F7: click("BtnCalculateFunctions"); handled = true; break;
    case Qt::Key_F8: click("BtnUpdateMultipleRecords"); handled = true; break;
    case Qt::Key_Space:
      // Space toggles the row's selection only when editing is off in the settings and no cell
      // editor is open; otherwise it reaches the grid.
      if (!ReadSetting(core_.RegIni(), settings::kGridAllowEditing) && !grid_->EditorMode()) {
        grid_->ToggleSelectRecord();
        handled = true;
      }
      break;
    default: break;
  }
}

bool TDataPageWidget::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses on the search box are taken; keys SearchKeyDown leaves unhandled reach the
  // line edit as usual.
  if (watched == search_edit_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    bool handled = false;
    SearchKeyDown(key, handled);
    if (handled) return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TDataPageWidget::SearchKeyDown(QKeyEvent* event, bool& handled) {
  // ds is null with no table; the navigation keys are still marked handled, so the line edit does
  // not act on them.
  db::TDataSet* ds = core_.TableOpen() ? &core_.DBFTable() : nullptr;
  const Qt::KeyboardModifiers mods = event->modifiers();
  widgets::Guarded(window(), [&] {
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        handled = true;
        if (ds != nullptr) ShowRecordView();
        break;
      case Qt::Key_PageUp:
        // Page Up and Page Down move ten records.
        if (ds != nullptr) ds->MoveBy(-10);
        handled = true;
        break;
      case Qt::Key_PageDown:
        if (ds != nullptr) ds->MoveBy(10);
        handled = true;
        break;
      case Qt::Key_Up:
        if (ds != nullptr && !ds->Bof()) ds->Prior();
        handled = true;
        break;
      case Qt::Key_Down:
        if (ds != nullptr && !ds->Eof()) ds->Next();
        handled = true;
        break;
      case Qt::Key_F:
        if (mods & Qt::ControlModifier) {
          grid_->setFocus();
          handled = true;
        }
        break;
      case Qt::Key_M:
        // Alt+M and Ctrl+End toggle selection of the current record from the search box.
        if ((mods & Qt::AltModifier) && ds != nullptr) {
          grid_->ToggleSelectRecord();
          handled = true;
        }
        break;
      case Qt::Key_End:
        if ((mods & Qt::ControlModifier) && ds != nullptr) {
          grid_->ToggleSelectRecord();
          handled = true;
        }
        break;
      default: break;
    }
  });
  // After Up, the cursor goes to the length of the trimmed search text, taken in the table's
  // bytes.
  if (handled && event->key() == Qt::Key_Up) {
    search_edit_->setCursorPosition(static_cast<int>(shell::AllTrimSpaces(codec_.ToBytes(search_edit_->text())).size()));
  }
}

void TDataPageWidget::FocusSearchEdit() {
  search_edit_->setFocus();
  // Puts the cursor after the text with the blanks at both ends removed, e.g. "ab  " leaves it at
  // 2.
  search_edit_->setCursorPosition(static_cast<int>(codec_.ToText(shell::AllTrimSpaces(codec_.ToBytes(search_edit_->text()))).size()));
}

}  // namespace app
