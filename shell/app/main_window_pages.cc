// TFrmMain: the page control with the Data page's grid and the other pages'
// widgets, and the bottom panel with the search bar, the index box, the
// navigator and the gauge.
#include "shell/app/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/app/fields_page_widget.h"
#include "shell/app/formulas_page_widget.h"
#include "shell/app/hex_page_widget.h"
#include "shell/app/indexes_page_widget.h"
#include "shell/app/main_window_parts.h"
#include "shell/app/memos_page_widget.h"
#include "widgets/db_navigator.h"
#include "widgets/locate_dialog.h"
#include "widgets/memo_dialog.h"
#include "widgets/prompts.h"
#include "widgets/record_view.h"

namespace app {

using namespace main_window_parts;

namespace {

// The bottom bar's two groups (search and index; the navigator) stand in
// one row while they fit and in two rows when the window is narrow, so that
// nothing overlaps at the smallest width.
class TWrappingBar : public QObject {
 public:
  TWrappingBar(QWidget* bar, QGridLayout* grid, QWidget* tail) : QObject(bar), bar_(bar), grid_(grid), tail_(tail) {
    bar->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == bar_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) Arrange();
    return false;
  }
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
    const bool one_row = bar_->width() >= first + tail_->sizeHint().width() + 16;
    int row = 0, column = 0, row_span = 0, column_span = 0;
    const int index = grid_->indexOf(tail_);
    if (index >= 0) grid_->getItemPosition(index, &row, &column, &row_span, &column_span);
    if (one_row == (row == 0) && index >= 0) return;
    grid_->removeWidget(tail_);
    if (one_row) grid_->addWidget(tail_, 0, kTailColumn, Qt::AlignRight);
    else grid_->addWidget(tail_, 1, 0, 1, kTailColumn + 1, Qt::AlignRight);
  }
  static constexpr int kTailColumn = 7;

 private:
  QWidget* bar_;
  QGridLayout* grid_;
  QWidget* tail_;
};

QColor ColorOfValue(int32_t value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

}  // namespace

// ---------------------------------------------------------------- pages

void TFrmMain::BuildPages() {
  auto* central = new QWidget(this);
  central->setObjectName("PanelMain");
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 2);
  layout->setSpacing(3);
  pages_ = new QTabWidget(central);
  pages_->setObjectName("MainPageControl");
  layout->addWidget(pages_, 1);
  setCentralWidget(central);

  // Data.
  auto* data = new QWidget;
  data->setObjectName("TabSheetData");
  auto* data_layout = new QVBoxLayout(data);
  data_layout->setContentsMargins(2, 2, 2, 2);
  grid_ = new widgets::TwwDBGrid(data);
  grid_->setObjectName("DBFDataGrid");
  grid_->SetDataSource(&core_->DBFDataSource());
  grid_->SetMemoDialogCaption(QString());
  data_layout->addWidget(grid_);
  pages_->addTab(data, " Data");

  // Formulas.
  formulas_page_ = new TFormulasPageWidget(*core_, *this);
  pages_->addTab(formulas_page_, "Formulas");

  // Fields.
  fields_page_ = new TFieldsPageWidget(*core_, *this);
  pages_->addTab(fields_page_, "Fields");

  // Indexes.
  indexes_page_ = new TIndexesPageWidget(*core_, *this);
  pages_->addTab(indexes_page_, "Indexes");

  // Hex.
  hex_page_ = new THexPageWidget(core_->HexPage());
  pages_->addTab(hex_page_, " Hex ");

  // Memos.
  memos_page_ = new TMemosPageWidget(
      *core_, *this, [this](int kind, const std::string& field) { ViewBlob(kind, field); },
      [this] { RefreshControls(); });
  pages_->addTab(memos_page_, "Memos");
  pages_->setTabVisible(kPageMemos, false);

  connect(pages_, &QTabWidget::currentChanged, this, [this] {
    if (refreshing_) return;
    widgets::Guarded(this, [&] { core_->PageChanged(); });
  });

  // The grid's events.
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
      if (field != nullptr && core_->Orders().SelectedIndexLine() > 0 && core_->Orders().FieldInSelectedIndex(field->FieldName())) {
        if (!state.Highlight) background = Qt::cyan;
        else text = Qt::blue;
      }
    }
    if (look_.ShowActiveFieldInBold && field != nullptr && field == grid_->SelectedField()) font.setBold(true);
  };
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
  grid_->OnRowChanged = [this] {
    widgets::Guarded(this, [&] { core_->RowChanged(); });
    ColorRecordViewControls();
  };
  grid_->OnTopRowChanged = [this] {
    if (look_.AlternatingRows) grid_->viewport()->update();
  };
  grid_->OnColWidthChanged = [this](int column) {
    db::TField* field = grid_->ColumnField(column);
    if (field == nullptr) return;
    shell::TGridColumnInfoList& list = shell::ViewArrays().ColumnInfoList;
    const int index = shell::FindColumnInfo(list, field->FieldName().substr(0, 10));
    if (index >= 0) list[static_cast<std::size_t>(index)].DisplayWidth = grid_->ColumnWidthChars(column);
  };
  grid_->OnColumnMoved = [this](int, int) {
    grid_columns_->TakeGridOrder();
    core_->DataPage().CaptureColumnLayout();
  };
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
  grid_->OnMemoOpen = [](widgets::TwwMemoDialog& dialog) { dialog.SetCaption("(Memo) - " + dialog.Caption()); };
}

void TFrmMain::BuildBottomPanel() {
  auto* layout = qobject_cast<QVBoxLayout*>(centralWidget()->layout());
  auto* bar = new QWidget(centralWidget());
  bar->setObjectName("PanelBottom");
  auto* row = new QGridLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  auto* find = new QLabel("Find:", bar);
  search_edit_ = new QLineEdit(bar);
  search_edit_->setObjectName("EdtIncSearchKey");
  // Narrow minimums: the first row of the bar fits the narrowest window
  // (450 pixels) with fonts wider than the usual ones too.
  search_edit_->setMinimumWidth(70);
  search_edit_->installEventFilter(this);
  caps_ = new QCheckBox("CAPS", bar);
  caps_->setObjectName("CbxCAPS");
  auto* index_label = new QLabel("Index Name", bar);
  index_combo_ = new QComboBox(bar);
  index_combo_->setObjectName("CbxIndexList");
  // As wide as its longest line (within reason) when there is room, and
  // narrower when the window is.
  index_combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  index_combo_->setMinimumWidth(90);
  index_combo_->setMaximumWidth(index_combo_->fontMetrics().horizontalAdvance(QString(36, QLatin1Char('M'))));
  index_combo_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  index_flip_ = new QToolButton(bar);
  index_flip_->setObjectName("SbnIndexFlip");
  index_flip_->setToolTip("Flip the direction of the index order");
  index_flip_->hide();
  navigator_ = new widgets::TwwDBNavigator(bar);
  navigator_->setObjectName("DBFNavigator");
  navigator_->SetDataSource(&core_->DBFDataSource());
  navigator_->SetConfirmDelete(true);
  row->addWidget(find, 0, 0);
  row->addWidget(search_edit_, 0, 1);
  row->addWidget(caps_, 0, 2);
  row->addWidget(index_label, 0, 3);
  row->addWidget(index_combo_, 0, 4);
  row->addWidget(index_flip_, 0, 5);
  row->setColumnStretch(1, 1);
  row->setColumnStretch(6, 1);
  row->addWidget(navigator_, 0, TWrappingBar::kTailColumn, Qt::AlignRight);
  new TWrappingBar(bar, row, navigator_);
  layout->addWidget(bar);

  auto* path_row = new QHBoxLayout;
  path_panel_ = new QLabel(centralWidget());
  path_panel_->setObjectName("PnlDBFFullPathName");
  path_panel_->setFrameShape(QFrame::Panel);
  path_panel_->setFrameShadow(QFrame::Sunken);
  path_panel_->setMinimumHeight(22);
  path_panel_->setContextMenuPolicy(Qt::CustomContextMenu);
  QFont path_font = path_panel_->font();
  path_font.setBold(true);
  path_panel_->setFont(path_font);
  connect(path_panel_, &QLabel::customContextMenuRequested, this,
          [this](const QPoint& pos) { popup_path_->popup(path_panel_->mapToGlobal(pos)); });
  gauge_ = new QProgressBar(centralWidget());
  gauge_->setObjectName("Gauge1");
  gauge_->setMaximumWidth(220);
  gauge_->hide();
  path_row->addWidget(path_panel_, 1);
  path_row->addWidget(gauge_);
  layout->addLayout(path_row);

  record_view_ = new widgets::TwwRecordViewDialog(this);
  record_view_->setObjectName("DBFRecordViewDialog");
  record_view_->SetDataSource(&core_->DBFDataSource());
  navigator_->SetRecordViewDialog(record_view_);
  // The locate dialog starts on the field of the current order.
  navigator_->LocateDialog()->OnInitDialog = [this](widgets::TwwLocateForm& form) {
    TZorvanTable& t = core_->DBFTable();
    if (!t.Active() || t.IndexName().empty()) return;
    const int order = t.IndexOrd();
    if (order <= 0 || order > t.IndexDefs().Count()) return;
    const db::TIndexDef& def = t.IndexDefs()[order - 1];
    const std::string key = def.Fields().empty() ? def.Expression() : def.Fields();
    const std::string field = tableaccess::IndexKeyFields(key);
    if (!field.empty()) form.SelectField(field.substr(0, field.find(';')));
  };
  navigator_->BeforeAction = [this](widgets::TNavigateBtn button, bool& allow) {
    if (button == widgets::nbsRecordViewDialog) {
      allow = false;
      ShowRecordView();
    }
  };

  connect(search_edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (caps_->isChecked() && text != text.toUpper()) {
      const int pos = search_edit_->cursorPosition();
      search_edit_->setText(text.toUpper());
      search_edit_->setCursorPosition(pos);
    }
    widgets::Guarded(this, [&] { core_->Orders().IncrementalSearch(B(search_edit_->text())); });
  });
  connect(index_combo_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
    widgets::Guarded(this, [&] { core_->Orders().SelectIndexLine(index); });
    FocusSearchEdit();
  });
  connect(index_flip_, &QToolButton::clicked, this, [this] { widgets::Guarded(this, [&] { core_->Orders().FlipIndex(); }); });
}

}  // namespace app
