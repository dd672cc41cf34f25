#include "shell/app/main_window.h"
#include "shell/app/print_commands.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "rtl/strings.h"
#include "settings/program_folder.h"
#include "settings/tabulix_settings.h"
#include "shell/app/copy_dialogs.h"
#include "shell/app/env_settings_dialog.h"
#include "shell/app/field_view_dialogs.h"
#include "shell/file_history.h"
#include "shell/prompt_service.h"
#include "shell/small_routines.h"
#include "tableaccess/table_info.h"
#include "widgets/about_box.h"
#include "widgets/db_grid.h"
#include "widgets/db_navigator.h"
#include "widgets/locate_dialog.h"
#include "widgets/memo_dialog.h"
#include "widgets/nav_glyphs.h"
#include "widgets/prompts.h"
#include "widgets/record_view.h"
#include "widgets/resources.h"
#include "widgets/text_codec.h"

namespace app {

namespace fs = std::filesystem;
using settings::ReadSetting;

namespace {

const widgets::TTableTextCodec kAnsi;

QString T(const std::string& bytes) { return kAnsi.ToText(bytes); }
std::string B(const QString& text) { return kAnsi.ToBytes(text); }
QString P(const std::string& path) { return QString::fromStdString(path); }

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

// A small picture with a few letters for a toolbar button.
QIcon LetterIcon(const QString& letters, const QColor& color) {
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(color);
  p.setPen(color.darker(140));
  p.drawRoundedRect(QRectF(1.5, 1.5, 21, 21), 4, 4);
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(letters.size() > 2 ? 8 : letters.size() > 1 ? 10 : 13);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, 24, 24), Qt::AlignCenter, letters);
  return QIcon(pixmap);
}

QColor ColorOfValue(int32_t value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

// A bitmap resource of the program as an icon (its magenta mask colour
// transparent); `fallback` when there is no such bitmap.
QIcon ResourceIcon(const char* name, const QIcon& fallback) {
  QPixmap pixmap = widgets::TBitmapDIB().GetBitmap(name);
  if (pixmap.isNull()) return fallback;
  pixmap.setMask(pixmap.createMaskFromColor(QColor(255, 0, 255)));
  return QIcon(pixmap);
}

// Edit and memo controls of the record view: yellow for a deleted record.
void ColorControl(QWidget* control, bool deleted) {
  if (qobject_cast<QLineEdit*>(control) == nullptr && qobject_cast<QPlainTextEdit*>(control) == nullptr) return;
  QPalette pal = control->palette();
  pal.setColor(QPalette::Base, deleted ? QColor(Qt::yellow) : QApplication::palette().color(QPalette::Base));
  control->setPalette(pal);
}

}  // namespace

// The data grid as the column-layout routines see it.  The column order is
// kept here as well as in the grid, so that the layout can be read and set
// while the grid does not show the table yet (during an open the table's
// controls are disabled).
class TMainGridColumns : public shell::TGridColumns {
 public:
  explicit TMainGridColumns(widgets::TwwDBGrid& grid, db::TDataSource& source) : grid_(grid), source_(source) {}

  db::TDataSet* DataSet() override {
    db::TDataSet* ds = source_.DataSet();
    return ds != nullptr && ds->Active() ? ds : nullptr;
  }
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
  void MoveColumn(const std::string& field_name, int position) override {
    std::vector<std::string> names = ColumnFieldNames();
    auto it = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return rtl::SameText(n, field_name); });
    if (it == names.end()) return;
    std::string name = *it;
    names.erase(it);
    position = std::clamp(position, 0, static_cast<int>(names.size()));
    names.insert(names.begin() + position, name);
    SetOrder(names);
  }
  void SetCheckBoxColumn(const std::string& field_name, bool check_box) override {
    grid_.SetControlType(field_name, check_box ? widgets::TColumnControl::CheckBox : widgets::TColumnControl::Default);
  }
  void SetOrder(const std::vector<std::string>& names) {
    order_ = names;
    grid_.SetColumnOrder(order_);
  }
  // After the user dragged a column in the grid.
  void TakeGridOrder() { order_ = grid_.ColumnFieldNames(); }
  void Reset() { SetOrder({}); }
  // Shows the fields' Visible flags and labels.
  void Rebuild() { grid_.SetColumnOrder(order_); }

 private:
  widgets::TwwDBGrid& grid_;
  db::TDataSource& source_;
  std::vector<std::string> order_;
};

// The widgets of one tab of the Memos page.
struct TFrmMain::MemoTab {
  QWidget* page = nullptr;
  QPlainTextEdit* edit = nullptr;
  QLabel* size = nullptr;
  QLabel* lines = nullptr;
  QLabel* page_caption = nullptr;
  QToolButton* next = nullptr;
  QToolButton* prior = nullptr;
  QLabel* page_label = nullptr;
};

TFrmMain::TFrmMain(std::vector<std::string> arguments, QWidget* parent)
    : QMainWindow(parent), arguments_(std::move(arguments)) {
  setObjectName("FrmMain");
  setWindowTitle("Tabulix PRO");
  resize(1060, 680);
  // A window narrower than 450 pixels cannot be made by resizing.
  setMinimumWidth(450);
  core_ = std::make_unique<TMainCore>(*this);
  BuildPages();
  grid_columns_ = std::make_unique<TMainGridColumns>(*grid_, core_->DBFDataSource());
  BuildBottomPanel();
  BuildMenus();
  BuildToolBar();
  BuildPopups();
  statusBar()->setObjectName("StatusBar1");
  for (int i = 0; i < 3; ++i) {
    status_[i] = new QLabel(this);
    status_[i]->setObjectName(QString("StatusBar1Panel%1").arg(i));
    status_[i]->setFrameShape(QFrame::StyledPanel);
    status_[i]->setFrameShadow(QFrame::Sunken);
  }
  status_[0]->setMinimumWidth(125);
  status_[2]->setMinimumWidth(100);
  statusBar()->addWidget(status_[0]);
  statusBar()->addWidget(status_[1], 1);
  statusBar()->addWidget(status_[2]);
  entries_.ShowAboutBox = [this] { widgets::ShowAboutBox(this); };
  InstallPrintCommands(*this);
  // The features are installed by the program's start-up (pieces.h).
  EntriesChanged();
  Refresh(kPartAll);
}

TFrmMain::~TFrmMain() {
  // The grid and the dialogs let go of the data source before the core goes.
  if (grid_ != nullptr) grid_->SetDataSource(nullptr);
  if (navigator_ != nullptr) navigator_->SetDataSource(nullptr);
  if (record_view_ != nullptr) record_view_->SetDataSource(nullptr);
}

QAction* TFrmMain::Action(const std::string& name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

QWidget* TFrmMain::Page(int page) const {
  return findChild<QWidget*>(QString::fromLatin1(
      std::array<const char*, 6>{"TabSheetData", "TabSheetExpressions", "TabSheetFields", "TabSheetIndexInfo",
                                 "TabSheetHexView", "TabSheetBlobMgr"}[static_cast<std::size_t>(std::clamp(page, 0, 5))]));
}

QAction* TFrmMain::MakeAction(const std::string& name, const QString& caption, std::function<void()> handler,
                              bool piece) {
  auto* action = new QAction(caption, this);
  action->setObjectName(QString::fromStdString(name));
  if (handler) {
    connect(action, &QAction::triggered, this, [this, handler] {
      widgets::Guarded(this, handler);
    });
  }
  if (piece || !handler) action->setEnabled(false);
  actions_[name] = action;
  return action;
}

void TFrmMain::Bind(const std::string& name, std::function<void()> handler) {
  QAction* action = Action(name);
  if (action == nullptr) return;
  connect(action, &QAction::triggered, this, [this, handler] { widgets::Guarded(this, handler); });
}

bool TFrmMain::PieceAvailable(const std::string& name) const {
  auto it = piece_of_.find(name);
  return it == piece_of_.end() || it->second();
}

// ---------------------------------------------------------------- menus

void TFrmMain::BuildMenus() {
  auto piece = [this](const std::string& name, std::function<bool()> available) { piece_of_[name] = std::move(available); };
  auto table_path = [this] { return core_->TablePath(); };

  // Commands that open a piece: enabled once its entry routine is set.
  struct PieceCommand {
    const char* name;
    const char* caption;
    std::function<bool()> available;
    std::function<void()> run;
  };
  const std::vector<PieceCommand> pieces = {
      {"NewTable1", "&New Table", [this] { return bool(entries_.ModifyTableStructure); },
       [this] { entries_.ModifyTableStructure("", true); }},
      {"PrintSetup1", "P&rint Setup...", [this] { return bool(entries_.PrintSetup); }, [this] { entries_.PrintSetup(); }},
      {"MenuItemPrintStructure", "&Print Structure...", [this] { return bool(entries_.PrintTableStructure); },
       [this, table_path] { entries_.PrintTableStructure(table_path()); }},
      {"MenuItemModifyStructure", "&Modify Structure", [this] { return bool(entries_.ModifyTableStructure); },
       [this] {
         // The toolbar button's command, only while the button is enabled
         // (not on a table opened read-only).
         if (QAction* a = Action("ToolButtonModifyStructure"); a != nullptr && a->isEnabled()) a->trigger();
       }},
      {"MenuItemImportData", "&Import Data...", [this] { return bool(entries_.ShowImportDialog); }, [this] { entries_.ShowImportDialog(); }},
      {"St1", "Simple...", [this] { return bool(entries_.ShowExportDialog); }, [this] { entries_.ShowExportDialog(); }},
      {"GridExport", "Grid...", [this] { return bool(entries_.ShowGridExportForm); }, [this] { entries_.ShowGridExportForm(); }},
      {"AdvancedExport", "Multiple Records...", [this] { return bool(entries_.ShowExportWithForForm); },
       [this] { entries_.ShowExportWithForForm(); }},
      {"MenuItemUPDATEmultiplerecords", "&UPDATE multiple records...", [this] { return bool(entries_.ShowUpdateWithForDialog); },
       [this] { entries_.ShowUpdateWithForDialog(); }},
      {"MenuItemDELETEmultiplerecords", "DELETE multiple records...", [this] { return bool(entries_.ShowDeleteWithForDialog); },
       [this] { entries_.ShowDeleteWithForDialog(""); }},
      {"MenuItemCalculate", "&CALCULATE (sum,min,max,avg,etc.)...", [this] { return bool(entries_.ShowCalculateDialog); },
       [this] { entries_.ShowCalculateDialog(); }},
      {"MenuItemFastIndex", "&High Speed TEXT SEARCH...", [this] { return bool(entries_.ShowHighSpeedSearch); },
       [this] { entries_.ShowHighSpeedSearch(); }},
      {"WelcometoTabulixPRO1", "Welcome to Tabulix PRO", [this] { return bool(entries_.ShowHelpTopic); },
       [this] { entries_.ShowHelpTopic("Welcome_to_Tabulix_PRO"); }},
      {"Contents1", "&Contents", [this] { return bool(entries_.ShowHelpTopic); }, [this] { entries_.ShowHelpTopic("Contents"); }},
      {"About1", "&About", [this] { return bool(entries_.ShowAboutBox); }, [this] { entries_.ShowAboutBox(); }},
  };
  for (const PieceCommand& c : pieces) {
    MakeAction(c.name, c.caption, c.run, true);
    piece(c.name, c.available);
  }

  file_menu_ = menuBar()->addMenu("&File");
  file_menu_->setObjectName("File1");
  file_menu_->addAction(Action("NewTable1"));
  file_menu_->addAction(MakeAction("MenuItemOpenTable", "&Open Table", [this] { OpenTableCommand(); }));
  file_menu_->addAction(MakeAction("MenuItemOpenTableInAnotherWindow", "Open Table (new window)",
                                   [this] { OpenTableInAnotherWindow(); }));
  file_menu_->addAction(MakeAction("MenuItemOpenTableClone", "Open Clone", [this] { OpenTableClone(); }));
  file_menu_->addAction(MakeAction("MenuItemCloseTable", "&Close Table", [this] { CloseTableCommand(); }));
  file_menu_->addSeparator();
  file_menu_->addAction(Action("PrintSetup1"));
  file_menu_->addSeparator();
  file_menu_->addAction(MakeAction("Exit1", "E&xit", [this] { close(); }));

  QMenu* table = menuBar()->addMenu("&Table");
  table->setObjectName("Table1");
  table->addAction(MakeAction("MenuItemRecordView", "&Record View...", [this] { ShowRecordView(); }));
  table->addAction(MakeAction("MenuItemViewData", "View &Data", [this] { SetActivePage(kPageData); }));
  table->addAction(MakeAction("MenuItemViewStructure", "&View Structure", [this] { SetActivePage(kPageFields); }));
  table->addSeparator();
  table->addAction(Action("MenuItemPrintStructure"));
  table->addAction(Action("MenuItemModifyStructure"));
  table->addAction(MakeAction("MenuItemCopyStructure", "Copy Structure...", [this] { CopyStructure(); }));
  table->addAction(MakeAction("MenuItemCopyFile", "Copy File...", [this] { CopyFile("NORMAL"); }));
  table->addAction(MakeAction("MenuItemCopyFileText", "Copy File Text...", [this] { CopyFile("TEXT"); }));
  table->addSeparator();
  table->addAction(Action("MenuItemImportData"));
  QMenu* export_menu = table->addMenu("&Export Data...");
  export_menu->setObjectName("MenuItemExportData");
  actions_["MenuItemExportData"] = export_menu->menuAction();
  export_menu->menuAction()->setObjectName("MenuItemExportData");
  export_menu->addAction(Action("St1"));
  export_menu->addAction(Action("GridExport"));
  export_menu->addAction(Action("AdvancedExport"));
  table->addSeparator();
  table->addAction(Action("MenuItemUPDATEmultiplerecords"));
  table->addAction(Action("MenuItemDELETEmultiplerecords"));
  table->addAction(Action("MenuItemCalculate"));
  table->addAction(Action("MenuItemFastIndex"));

  QMenu* tools = menuBar()->addMenu("T&ools");
  tools->setObjectName("Tools1");
  tools->addAction(MakeAction("MenuItemEnvironmentOptions", "Environment &Options...", [this] { EnvironmentOptions(); }));
  tools->addAction(MakeAction("MenuItemFieldsEditor", "&Fields Editor", [this] { FieldsEditor(); }));
  tools->addAction(MakeAction("MenuItemDefineVisibleFields", "Select &Visible Fields...", [this] { DefineVisibleFields(); }));

  QMenu* help = menuBar()->addMenu("&Help");
  help->setObjectName("Help1");
  help->addAction(Action("WelcometoTabulixPRO1"));
  help->addAction(Action("Contents1"));
  help->addSeparator();
  help->addAction(Action("About1"));
}

void TFrmMain::BuildToolBar() {
  QToolBar* bar = addToolBar("Tools");
  bar->setObjectName("ToolBar1");
  bar->setIconSize(QSize(22, 22));
  bar->setMovable(false);
  QStyle* st = style();
  struct Button {
    const char* name;
    const char* hint;
    QIcon icon;
    std::function<void()> run;
    std::function<bool()> piece;  // empty: the window's own command
    bool checkable;
  };
  auto click = [this](const char* name) { return [this, name] { if (QAction* a = Action(name)) a->trigger(); }; };
  const QColor blue(40, 90, 170), green(40, 130, 60), red(170, 50, 40), grey(100, 100, 110), purple(110, 60, 150);
  const std::vector<Button> buttons = {
      {"ToolButtonNewTable", "CREATE a new DBF Table", ResourceIcon("BITMAP_FILE_NEW", st->standardIcon(QStyle::SP_FileIcon)), click("NewTable1"),
       [this] { return bool(entries_.ModifyTableStructure); }, false},
      {"ToolButtonOpenTable", "OPEN an existing DBF table...", ResourceIcon("BITMAP_FILE_OPEN", st->standardIcon(QStyle::SP_DialogOpenButton)),
       click("MenuItemOpenTable"), {}, false},
      {"ToolButtonOpenTableInAnotherWindow", "OPEN DBF table in another viewer",
       st->standardIcon(QStyle::SP_TitleBarNormalButton), click("MenuItemOpenTableInAnotherWindow"), {}, false},
      {"ToolButtonCloseTable", "CLOSE the current DBF table", ResourceIcon("BITMAP_FILE_CLOSE", st->standardIcon(QStyle::SP_DialogCloseButton)),
       click("MenuItemCloseTable"), {}, false},
      {"ToolButtonOEMTranslate", "Toggle translation of OEM characters to Windows ANSI", LetterIcon("OEM", grey),
       [this] { core_->SetOemTranslation(Action("ToolButtonOEMTranslate")->isChecked()); }, {}, true},
      {"ToolButtonExclusive", "Set Exclusive", LetterIcon("X", grey),
       [this] { core_->SetExclusive(Action("ToolButtonExclusive")->isChecked()); }, {}, true},
      {"ToolButtonViewDeleted", "Toggle Viewing of deleted records", LetterIcon("Del", purple),
       [this] { core_->SetViewDeleted(Action("ToolButtonViewDeleted")->isChecked()); }, {}, true},
      {"ToolButtonAppend", "Append a new record", LetterIcon("+", green), [this] { AppendRecord(); }, {}, false},
      {"ToolButtonEdit", "Toggle Edit Mode", LetterIcon("Ed", green),
       [this] { core_->SetEditMode(Action("ToolButtonEdit")->isChecked()); }, {}, true},
      {"ToolButtonDelete", "Delete Record", LetterIcon("-", red), [this] { FlipDeletedFlags(false); }, {}, false},
      {"ToolButtonDBFExpressionEvaluate", "Expression Evaluator", LetterIcon("f(x)", blue),
       [this] { entries_.ShowExpressionEvaluator(); }, [this] { return bool(entries_.ShowExpressionEvaluator); }, false},
      {"ToolButtonQuery", "Execute a Query Filter...", LetterIcon("Q", blue), [this] { entries_.ShowQueryFilterDialog(); },
       [this] { return bool(entries_.ShowQueryFilterDialog); }, false},
      {"ToolButtonSQLConnect", "SQL Query Analyzer...", LetterIcon("SQL", blue), [this] { entries_.ShowSQLQueryAnalyzer(); },
       [this] { return bool(entries_.ShowSQLQueryAnalyzer); }, false},
      {"ToolButtonUpdate", "Update Multiple records...", LetterIcon("Up", blue), [this] { entries_.ShowUpdateWithForDialog(); },
       [this] { return bool(entries_.ShowUpdateWithForDialog); }, false},
      {"ToolButtonExportMultipleRecords", "Export Multiple Records...", LetterIcon("Ex", blue),
       [this] { entries_.ShowExportWithForForm(); }, [this] { return bool(entries_.ShowExportWithForForm); }, false},
      {"ToolButtonQuickExportExcel", "Quick Export to Excel (SYLK)...", ResourceIcon("BITMAP_EXPORT_EXCEL", LetterIcon("XL", green)),
       [this] { entries_.QuickExportGrid(4); }, [this] { return bool(entries_.QuickExportGrid); }, false},
      {"ToolButtonPrintData", "Print Data...", ResourceIcon("BITMAP_PRINT", LetterIcon("Pr", grey)), [this] { entries_.PrintData(); },
       [this] { return bool(entries_.PrintData); }, false},
      {"ToolButtonReindex", "REINDEX Table", LetterIcon("RI", purple), [this] { core_->ReindexTable(); }, {}, false},
      {"ToolButtonAddIndex", "CREATE a new INDEX", LetterIcon("I+", purple), [this] { entries_.ShowCreateIndexDialog("ADD", ""); },
       [this] { return bool(entries_.ShowCreateIndexDialog); }, false},
      {"ToolButtonModifyStructure", "MODIFY Table Structure...", LetterIcon("MS", purple),
       [this] { entries_.ModifyTableStructure(core_->TablePath(), false); },
       [this] { return bool(entries_.ModifyTableStructure); }, false},
      {"ToolButtonFieldsEditor", "Fields Display Editor...", LetterIcon("FE", purple), [this] { FieldsEditor(); }, {},
       false},
      {"ToolButtonCrypt", "Encrypt/Decrypt table...", LetterIcon("Cr", red), [this] { core_->EncryptDecryptTable(); },
       {}, true},
      {"ToolButtonGenSource", "Generate Source code for this table...", LetterIcon("{}", grey),
       [this] { entries_.ShowSourceCodeGenerator(); }, [this] { return bool(entries_.ShowSourceCodeGenerator); }, false},
      {"ToolButtonPack", "Pack Table", LetterIcon("Pk", red), [this] { core_->PackTable(); }, {}, false},
      {"ToolButtonZAP", "ZAP Table", LetterIcon("Z", red), [this] { core_->ZapTable(); }, {}, false},
      {"ToolButtonClose", "Close Tabulix PRO", st->standardIcon(QStyle::SP_DialogCancelButton), [this] { close(); },
       {}, false},
  };
  for (const Button& b : buttons) {
    QAction* a = MakeAction(b.name, b.hint, b.run, bool(b.piece));
    if (b.piece) piece_of_[b.name] = b.piece;
    a->setToolTip(b.hint);
    a->setIcon(b.icon);
    a->setCheckable(b.checkable);
    bar->addAction(a);
    if (std::string(b.name) == "ToolButtonDelete" || std::string(b.name) == "ToolButtonPrintData" ||
        std::string(b.name) == "ToolButtonCloseTable" || std::string(b.name) == "ToolButtonGenSource") {
      bar->addSeparator();
    }
  }
  // The Exclusive toggle is reached through the Set menus; the button
  // itself is hidden.
  Action("ToolButtonExclusive")->setVisible(false);
  Action("ToolButtonViewDeleted")->setChecked(true);
  // The encryption button shows the table's state; clicking it asks first.
  Action("ToolButtonCrypt")->setCheckable(false);
}

void TFrmMain::BuildPopups() {
  auto click = [this](const char* name) { return [this, name] { if (QAction* a = Action(name)) a->trigger(); }; };
  auto piece_action = [&](const char* name, const QString& caption, std::function<void()> run,
                          std::function<bool()> available) {
    QAction* a = MakeAction(name, caption, std::move(run), true);
    piece_of_[name] = std::move(available);
    return a;
  };

  // The grid's popup.
  popup_grid_ = new QMenu(this);
  popup_grid_->setObjectName("PopupMenuGrid");
  QMenu* record = popup_grid_->addMenu("&Record");
  QAction* edit = MakeAction("Edit1", "&Edit / View", [this] { ShowRecordView(); });
  edit->setShortcut(QKeySequence("Ctrl+E"));
  record->addAction(edit);
  QAction* append = MakeAction("Append1", "&Append", click("ToolButtonAppend"));
  append->setShortcut(QKeySequence("Ctrl+A"));
  record->addAction(append);
  QAction* del = MakeAction("Delete1", "&Delete", click("ToolButtonDelete"));
  del->setShortcut(QKeySequence("Ctrl+Del"));
  record->addAction(del);
  record->addSeparator();
  QAction* go = MakeAction("GoTo1", "&GoTo", [this] { GoToRecordCommand(); });
  go->setShortcut(QKeySequence("Ctrl+G"));
  record->addAction(go);
  QAction* find = MakeAction("Find1", "&Find", [this] { FocusSearchEdit(); });
  find->setShortcut(QKeySequence("Ctrl+F"));
  record->addAction(find);
  QAction* locate = MakeAction("Locate1", "&Locate...", [this] { navigator_->BtnClick(widgets::nbsLocateDialog); });
  locate->setShortcut(QKeySequence("Ctrl+L"));
  record->addAction(locate);
  QAction* filter = MakeAction("Filter1", "F&ilter", [this] { navigator_->BtnClick(widgets::nbsFilterDialog); });
  filter->setShortcut(QKeySequence("Ctrl+I"));
  record->addAction(filter);
  record->addAction(MakeAction("ViewasHex1", "View as &Hex", [this] { SetActivePage(kPageHex); }));
  record->addSeparator();
  QAction* lock = MakeAction("Lock1", "&Lock", nullptr);
  lock->setCheckable(true);
  connect(lock, &QAction::triggered, this, [this](bool checked) { widgets::Guarded(this, [&] { core_->LockRecord(checked); }); });
  record->addAction(lock);
  record->addAction(MakeAction("ClearAllLocks1", "Clear All Record Locks", [this] { core_->ClearAllLocks(); }));
  for (QAction* a : {edit, append, del, go, find, locate, filter}) {
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    grid_->addAction(a);
  }

  index_order_menu_ = popup_grid_->addMenu("&Index Order");
  index_order_menu_->setObjectName("IndexOrder1");

  QMenu* table = popup_grid_->addMenu("&Table");
  QMenu* search = table->addMenu("&Search");
  search->addAction(piece_action("DefineQuery1", "De&fine a QUERY...", [this] { entries_.ShowQueryFilterDialog(); },
                                 [this] { return bool(entries_.ShowQueryFilterDialog); }));
  search->addAction(piece_action("HighSpeedTEXTSEARCH1", "&High Speed TEXT SEARCH...", [this] { entries_.ShowHighSpeedSearch(); },
                                 [this] { return bool(entries_.ShowHighSpeedSearch); }));
  QMenu* task = table->addMenu("&Perform Task");
  task->addAction(piece_action("G1", "&GENERATE source code...", [this] { entries_.ShowSourceCodeGenerator(); },
                               [this] { return bool(entries_.ShowSourceCodeGenerator); }));
  task->addAction(piece_action("Updatemultiplevalues1", "&UPDATE multiple records...",
                               [this] { entries_.ShowUpdateWithForDialog(); }, [this] { return bool(entries_.ShowUpdateWithForDialog); }));
  task->addAction(piece_action("DELETEmultiplerecords1", "&DELETE multiple records...",
                               [this] { entries_.ShowDeleteWithForDialog(""); }, [this] { return bool(entries_.ShowDeleteWithForDialog); }));
  task->addAction(piece_action("CALCULATEfunctions1", "C&ALCULATE functions...", [this] { entries_.ShowCalculateDialog(); },
                               [this] { return bool(entries_.ShowCalculateDialog); }));
  task->addAction(MakeAction("MenuItemCONVERTTablefromOEMtoANSI", "CONVERT Table from OEM to ANSI...",
                             [this] { core_->ConvertTableOemToAnsi(); }));
  QMenu* utilities = table->addMenu("&Utilities");
  utilities->addAction(MakeAction("Reindex1", "&REINDEX", click("ToolButtonReindex")));
  utilities->addAction(piece_action("Addanewindex1", "&CREATE a new index...",
                                    [this] { entries_.ShowCreateIndexDialog("ADD", ""); },
                                    [this] { return bool(entries_.ShowCreateIndexDialog); }));
  utilities->addAction(MakeAction("Pack1", "&PACK", click("ToolButtonPack")));
  utilities->addAction(MakeAction("Zap1", "&ZAP", click("ToolButtonZAP")));
  QMenu* data = table->addMenu("&Data");
  data->addAction(piece_action("Import1", "&IMPORT Data...", [this] { entries_.ShowImportDialog(); },
                               [this] { return bool(entries_.ShowImportDialog); }));
  data->addAction(piece_action("Export1", "&EXPORT Data", [this] { entries_.ShowExportDialog(); },
                               [this] { return bool(entries_.ShowExportDialog); }));
  data->addAction(piece_action("GridExport2", "&Grid", [this] { entries_.ShowGridExportForm(); },
                               [this] { return bool(entries_.ShowGridExportForm); }));
  data->addAction(piece_action("PopupMenuExportMultipleRecords", "&Multiple Records",
                               [this] { entries_.ShowExportWithForForm(); }, [this] { return bool(entries_.ShowExportWithForForm); }));
  data->addAction(MakeAction("MenuItemEncrypt", "C&RYPT...", click("ToolButtonCrypt")));
  QMenu* structure = table->addMenu("Stru&cture");
  structure->addAction(piece_action("ModifyStructure1", "&MODIFY Table Structure...",
                                    [this] { entries_.ModifyTableStructure(core_->TablePath(), false); },
                                    [this] { return bool(entries_.ModifyTableStructure); }));
  structure->addAction(piece_action("PopupMenuItemPrintSTRUCTURE", "PRI&NT Table Structure...",
                                    [this] { entries_.PrintTableStructure(core_->TablePath()); },
                                    [this] { return bool(entries_.PrintTableStructure); }));
  QMenu* view = table->addMenu("&View");
  view->addAction(MakeAction("FieldsEditor1", "&FIELDS Editor...", [this] { FieldsEditor(); }));
  QMenu* set = popup_grid_->addMenu("&Set");
  QAction* exclusive = MakeAction("Exclusive1", "E&xclusive", nullptr);
  exclusive->setCheckable(true);
  connect(exclusive, &QAction::triggered, this, [this](bool checked) {
    Action("ToolButtonExclusive")->setChecked(checked);
    widgets::Guarded(this, [&] { core_->SetExclusive(checked); });
  });
  set->addAction(exclusive);
  QAction* deleted = MakeAction("ViewDeletedRecords1", "&View Deleted Records", nullptr);
  deleted->setCheckable(true);
  connect(deleted, &QAction::triggered, this, [this](bool checked) {
    Action("ToolButtonViewDeleted")->setChecked(checked);
    widgets::Guarded(this, [&] { core_->SetViewDeleted(checked); });
  });
  set->addAction(deleted);
  QAction* oem = MakeAction("TranslateOEMtoANSIchar1", "&Translate OEM to ANSI char", nullptr);
  oem->setCheckable(true);
  connect(oem, &QAction::triggered, this, [this](bool checked) {
    Action("ToolButtonOEMTranslate")->setChecked(checked);
    widgets::Guarded(this, [&] { core_->SetOemTranslation(checked); });
  });
  set->addAction(oem);
  popup_grid_->addAction(MakeAction("PopupMenuEnvironmentOptions", "&Environment Options...",
                                    [this] { EnvironmentOptions(); }));
  popup_grid_->addAction(MakeAction("FieldsEditor2", "&Fields Editor...", [this] { FieldsEditor(); }));
  QMenu* quick = popup_grid_->addMenu("&Quick");
  quick->menuAction()->setObjectName("PopupMenuQuickExport");
  actions_["PopupMenuQuickExport"] = quick->menuAction();
  QMenu* quick_export = quick->addMenu("&Export");
  const char* const kQuick[][2] = {{"HTML1", "&HTML"},
                                   {"CSVCommaDelimited1", "&CSV ( Comma Delimited )"},
                                   {"ColumnFormattedText1", "C&olumn Formatted Text"},
                                   {"ExcelSYLK1", "&Excel SYLK"},
                                   {"abbedText1", "&Tabbed Text"}};
  for (int k = 0; k < 5; ++k) {
    quick_export->addAction(piece_action(kQuick[k][0], kQuick[k][1], [this, k] { entries_.QuickExportGrid(k + 1); },
                                         [this] { return bool(entries_.QuickExportGrid); }));
  }
  connect(popup_grid_, &QMenu::aboutToShow, this, [this] { GridPopupShown(); });
  grid_->SetPopupMenu(popup_grid_);

  // The titles' popup.
  popup_title_ = new QMenu(this);
  popup_title_->setObjectName("PopupMenuTitle");
  QMenu* title_view = popup_title_->addMenu("&View");
  QAction* caption = MakeAction("EditTitleCaption1", "&Edit Title caption...", nullptr);
  QAction* hide = MakeAction("HideThisField1", "&Hide this field", nullptr);
  title_view->addAction(caption);
  title_view->addAction(hide);
  QMenu* title_index = popup_title_->addMenu("Index");
  title_index->addAction(piece_action("PopupMenuCreateANewIndexTagOnThisField", "&Create a new index tag on this field",
                                      [this] { entries_.ShowCreateIndexDialog("NEW", grid_->TitleFieldName()); },
                                      [this] { return bool(entries_.ShowCreateIndexDialog); }));
  grid_->SetTitlePopupMenu(popup_title_);

  // The Indexes page's popup.
  popup_indexes_ = new QMenu(this);
  popup_indexes_->setObjectName("PopupMenuIndexes");
  popup_indexes_->addAction(piece_action("Addanewindextag1", "&Add a new index tag...",
                                         [this] { entries_.ShowCreateIndexDialog("ADD", ""); },
                                         [this] { return bool(entries_.ShowCreateIndexDialog); }));
  popup_indexes_->addAction(piece_action("MenuItemEditThisIndexTag", "&Edit this Index tag...",
                                         [this] { entries_.ShowCreateIndexDialog("EDIT", ""); },
                                         [this] { return bool(entries_.ShowCreateIndexDialog); }));
  popup_indexes_->addAction(MakeAction("DeletethisIndextag1", "&Delete this index tag...", [this] {
    const int n = core_->SelectedIndexLine();
    if (n <= 0 || core_->IndexLines().size() < 2) return;
    if (shell::MessageDlg("Are you sure you want to delete index # " + std::to_string(n) + "\r\n\r\n" +
                              core_->IndexLines()[static_cast<std::size_t>(n)],
                          shell::mtConfirmation, shell::mbOKCancel) == shell::mrOk) {
      core_->DeleteIndexLine(n);
    }
  }));
  popup_indexes_->addAction(MakeAction("MenuItemCloseThisIndex", "&Close this index...", [this] {
    const int n = core_->SelectedIndexLine();
    if (n <= 0 || core_->IndexLines().size() < 2) return;
    if (shell::MessageDlg("Are you sure you want to close index # " + std::to_string(n) + "\r\n\r\n" +
                              core_->IndexLines()[static_cast<std::size_t>(n)],
                          shell::mtConfirmation, shell::mbOKCancel) == shell::mrOk) {
      core_->CloseIndexLine(n);
    }
  }));
  connect(popup_indexes_, &QMenu::aboutToShow, this, [this] { IndexPopupShown(); });

  // The Fields page's popup.
  popup_fields_ = new QMenu(this);
  popup_fields_->setObjectName("PopupMenuFields");
  popup_fields_->addAction(piece_action("PopupMenuItemCreateIndexTag", "CREATE a new index tag...",
                                        [this] { entries_.ShowCreateIndexDialog("NEW", CurrentFieldsRowName()); },
                                        [this] { return bool(entries_.ShowCreateIndexDialog); }));
  popup_fields_->addAction(piece_action("PopupMenuItemModifyFieldDefinition", "MODIFY field definition...",
                                        [this] { entries_.ModifyTableStructure(core_->TablePath(), false); },
                                        [this] { return bool(entries_.ModifyTableStructure); }));
  popup_fields_->addAction(piece_action("PopupMenuItemUPDATEMultipleRecords", "UPDATE in Multiple Records...",
                                        [this] { entries_.ShowUpdateWithForDialog(); },
                                        [this] { return bool(entries_.ShowUpdateWithForDialog); }));
  popup_fields_->addAction(piece_action("PopupMenuItemDELETEMULTIPLErecords", "DELETE FOR in Multiple Records...",
                                        [this] { entries_.ShowDeleteWithForDialog(CurrentFieldsRowName()); },
                                        [this] { return bool(entries_.ShowDeleteWithForDialog); }));
  popup_fields_->addAction(piece_action("PopupMenuItemCalcFunctions", "&Calculate Functions (SUM,MIN,MAX,AVG,etc)",
                                        [this] { entries_.ShowCalculateDialog(); }, [this] { return bool(entries_.ShowCalculateDialog); }));
  connect(popup_fields_, &QMenu::aboutToShow, this, [this] { FieldsPopupShown(); });

  // The table-path panel's popup.
  popup_path_ = new QMenu(this);
  popup_path_->setObjectName("PopupMenuDisplayTableName");
  popup_path_->addAction(MakeAction("PopupMenuItemConvertNameFormat", "&Convert to SHORT name format.", [this] {
    // Linux names have no short form: the table is opened again by its name.
    core_->ReopenTable();
  }));
  connect(popup_path_, &QMenu::aboutToShow, this, [this] {
    Action("PopupMenuItemConvertNameFormat")
        ->setText(path_panel_->text().contains('~') ? "&Convert to LONG name format." : "&Convert to SHORT name format.");
    Action("PopupMenuItemConvertNameFormat")->setEnabled(core_->TableOpen());
  });
}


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
  auto* formulas = new QWidget;
  formulas->setObjectName("TabSheetExpressions");
  auto* formulas_layout = new QVBoxLayout(formulas);
  formula_splitter_ = new QSplitter(Qt::Horizontal, formulas);
  formula_splitter_->setObjectName("Splitter1");
  const char* const kPanels[] = {"PanelExpression", "PanelResult", "PanelResultType"};
  const char* const kHeads[] = {"Expression Formula", "Result", "Type"};
  QVBoxLayout* columns[3];
  for (int c = 0; c < 3; ++c) {
    auto* panel = new QWidget(formula_splitter_);
    panel->setObjectName(kPanels[c]);
    // The splitters keep the formula column wider than 135 pixels and the
    // result column wider than 50.
    panel->setMinimumWidth(c == 0 ? 136 : c == 1 ? 51 : 0);
    columns[c] = new QVBoxLayout(panel);
    columns[c]->setContentsMargins(4, 2, 4, 2);
    columns[c]->setSpacing(4);
    auto* head = new QLabel(kHeads[c], panel);
    QFont bold = head->font();
    bold.setBold(true);
    head->setFont(bold);
    head->setFixedHeight(22);
    columns[c]->addWidget(head);
    formula_splitter_->addWidget(panel);
  }
  for (int n = 1; n <= 10; ++n) {
    auto* row = new QWidget;
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->setSpacing(0);
    auto* edit = new QLineEdit(row);
    edit->setObjectName(QString("ZelDBFExpressionEditDlg%1").arg(n));
    edit->setStyleSheet("QLineEdit { background: #FFFFE1; }");
    auto* button = new QToolButton(row);
    button->setObjectName(QString("ZelDBFExpressionEditDlg%1Button").arg(n));
    button->setText("...");
    button->setFixedWidth(22);
    row_layout->addWidget(edit, 1);
    row_layout->addWidget(button);
    row->setFixedHeight(26);
    columns[0]->addWidget(row);
    auto* value = new QLabel(formula_splitter_->widget(1));
    value->setObjectName(QString("lblExprValue%1").arg(n));
    value->setFixedHeight(26);
    value->setFrameShape(QFrame::StyledPanel);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    columns[1]->addWidget(value);
    auto* type = new QLabel(formula_splitter_->widget(2));
    type->setObjectName(QString("lblExprResultType%1").arg(n));
    type->setFixedHeight(26);
    columns[2]->addWidget(type);
    formula_edits_.push_back(edit);
    formula_buttons_.push_back(button);
    formula_values_.push_back(value);
    formula_types_.push_back(type);
    const int index = n - 1;
    connect(edit, &QLineEdit::editingFinished, this, [this, index] {
      if (refreshing_) return;
      widgets::Guarded(this, [&] { core_->SetFormula(index, B(formula_edits_[index]->text())); });
    });
    connect(button, &QToolButton::clicked, this, [this, index] {
      if (!entries_.RunFormulaBuilder) return;
      std::string expression = B(formula_edits_[index]->text()), value, type;
      if (entries_.RunFormulaBuilder(expression, value, type)) {
        core_->SetFormula(index, expression);
      }
    });
  }
  for (QVBoxLayout* c : columns) c->addStretch(1);
  formula_splitter_->setStretchFactor(0, 1);
  formulas_layout->addWidget(formula_splitter_);
  pages_->addTab(formulas, "Formulas");

  // Fields.
  auto* fields = new QWidget;
  fields->setObjectName("TabSheetFields");
  auto* fields_layout = new QHBoxLayout(fields);
  fields_grid_ = new QTableWidget(1, 6, fields);
  fields_grid_->setObjectName("FieldsGrid");
  fields_grid_->setHorizontalHeaderLabels({" # ", "Name", "Type", "Size", "Prec", "Offset"});
  fields_grid_->verticalHeader()->hide();
  fields_grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fields_grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  fields_grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  fields_grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  fields_grid_->horizontalHeader()->setStretchLastSection(false);
  connect(fields_grid_, &QTableWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (core_->TableOpen()) popup_fields_->popup(fields_grid_->viewport()->mapToGlobal(pos));
  });
  connect(fields_grid_, &QTableWidget::cellDoubleClicked, this, [this] {
    if (QAction* a = Action("ToolButtonModifyStructure"); a != nullptr && a->isEnabled()) a->trigger();
  });
  fields_layout->addWidget(fields_grid_, 1);
  auto* fields_side = new QVBoxLayout;
  auto* count_label = new QLabel("Field Count", fields);
  field_count_ = new QLineEdit(fields);
  field_count_->setObjectName("EdtFieldCount");
  field_count_->setReadOnly(true);
  auto* size_label = new QLabel("Record Size", fields);
  record_size_ = new QLineEdit(fields);
  record_size_->setObjectName("EdtRecordSize");
  record_size_->setReadOnly(true);
  fields_side->addWidget(count_label);
  fields_side->addWidget(field_count_);
  fields_side->addWidget(size_label);
  fields_side->addWidget(record_size_);
  fields_side->addSpacing(12);
  struct PageButton {
    const char* name;
    const char* caption;
    std::function<void()> run;
    std::function<bool()> piece;
  };
  auto add_buttons = [this](QWidget* parent, QBoxLayout* to, const std::vector<PageButton>& buttons) {
    for (const PageButton& b : buttons) {
      auto* button = new QPushButton(b.caption, parent);
      button->setObjectName(b.name);
      // A button is a view of an action of the same name: one handler,
      // one enabled state.
      QAction* a = MakeAction(b.name, b.caption, b.run, bool(b.piece));
      if (b.piece) piece_of_[b.name] = b.piece;
      connect(button, &QPushButton::clicked, a, &QAction::trigger);
      connect(a, &QAction::changed, button, [button, a] { button->setEnabled(a->isEnabled()); });
      button->setEnabled(a->isEnabled());
      to->addWidget(button);
    }
  };
  add_buttons(fields, fields_side,
              {{"FieldsBtnPrintStructure", "&Print...", [this] { entries_.PrintTableStructure(core_->TablePath()); },
                [this] { return bool(entries_.PrintTableStructure); }},
               {"BtnModifyStructure", "&Modify...", [this] { entries_.ModifyTableStructure(core_->TablePath(), false); },
                [this] { return bool(entries_.ModifyTableStructure); }},
               {"BtnUpdateMultipleRecords", "&Update...", [this] { entries_.ShowUpdateWithForDialog(); },
                [this] { return bool(entries_.ShowUpdateWithForDialog); }},
               {"BtnCalculateFunctions", "&Calculate...", [this] { entries_.ShowCalculateDialog(); },
                [this] { return bool(entries_.ShowCalculateDialog); }}});
  fields_side->addStretch(1);
  fields_layout->addLayout(fields_side);
  pages_->addTab(fields, "Fields");

  // Indexes.
  auto* indexes = new QWidget;
  indexes->setObjectName("TabSheetIndexInfo");
  auto* indexes_layout = new QVBoxLayout(indexes);
  auto* type_row = new QHBoxLayout;
  table_type_label_ = new QLabel("UnKnown", indexes);
  table_type_label_->setObjectName("LblTableType");
  QFont bold = table_type_label_->font();
  bold.setBold(true);
  table_type_label_->setFont(bold);
  table_type_box_ = new QComboBox(indexes);
  table_type_box_->setObjectName("CbxTableType");
  table_type_box_->addItems({"Clipper", "FoxPro", "Quenta"});
  table_type_box_->setCurrentIndex(-1);
  connect(table_type_box_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
    // The user says what type the table is: it opens again as that type.
    widgets::Guarded(this, [&] {
      const std::string path = core_->TablePath();
      if (path.empty() || core_->TypeFromHeader() || index + 1 == core_->TableTypeCode()) return;
      core_->SaveSession(path, index + 1);
      core_->CloseTable();
      core_->OpenTable(path, false);
    });
  });
  type_row->addWidget(new QLabel("Table Type:", indexes));
  type_row->addWidget(table_type_box_);
  type_row->addWidget(table_type_label_, 1);
  indexes_layout->addLayout(type_row);
  index_group_ = new QGroupBox(" Select Index Order: ", indexes);
  index_group_->setObjectName("RgpIndexList");
  index_group_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(index_group_, &QGroupBox::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (core_->TableOpen()) popup_indexes_->popup(index_group_->mapToGlobal(pos));
  });
  index_layout_ = new QVBoxLayout(index_group_);
  index_buttons_ = new QButtonGroup(this);
  connect(index_buttons_, &QButtonGroup::idClicked, this, [this](int id) {
    if (refreshing_) return;
    widgets::Guarded(this, [&] { core_->SelectIndexLine(id); });
  });
  auto* scroll = new QScrollArea(indexes);
  scroll->setWidgetResizable(true);
  scroll->setWidget(index_group_);
  indexes_layout->addWidget(scroll, 1);
  auto* index_buttons = new QHBoxLayout;
  add_buttons(indexes, index_buttons,
              {{"BtnFASTIndex", "&High Speed Text Search...", [this] { entries_.ShowHighSpeedSearch(); },
                [this] { return bool(entries_.ShowHighSpeedSearch); }},
               {"BtnAddIndex", "&ADD a new index...", [this] { entries_.ShowCreateIndexDialog("ADD", ""); },
                [this] { return bool(entries_.ShowCreateIndexDialog); }},
               {"BtnOpenSingleIndex", "&OPEN single order index", [this] { OpenSingleIndex(); }, {}}});
  index_buttons->addStretch(1);
  indexes_layout->addLayout(index_buttons);
  pages_->addTab(indexes, "Indexes");

  // Hex.
  QFont mono("Courier New");
  mono.setStyleHint(QFont::Monospace);
  mono.setFixedPitch(true);
  auto* hex = new QWidget;
  hex->setObjectName("TabSheetHexView");
  auto* hex_layout = new QVBoxLayout(hex);
  auto* hex_head = new QLabel(hex);
  hex_head->setObjectName("LblHexHeadings");
  QFont mono_bold = mono;
  mono_bold.setBold(true);
  hex_head->setFont(mono_bold);
  // Over the columns of a line: "00000000: ", 16 bytes of "XX " with a blank
  // after the eighth, two blanks, the text.
  hex_head->setText(QString("OFFSET").leftJustified(10) + QString("HEX").leftJustified(51) + "ASCII");
  hex_view_ = new QPlainTextEdit(hex);
  hex_view_->setObjectName("HexDataRichEdit");
  hex_view_->setReadOnly(true);
  hex_view_->setFont(mono);
  hex_view_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The headings start where the view's text does: after its frame and the
  // document's margin; bold letters as wide as the plain ones.
  mono_bold.setLetterSpacing(QFont::AbsoluteSpacing,
                             QFontMetricsF(mono).horizontalAdvance(QLatin1Char('0')) -
                                 QFontMetricsF(mono_bold).horizontalAdvance(QLatin1Char('0')));
  hex_head->setFont(mono_bold);
  hex_head->setContentsMargins(hex_view_->frameWidth() + static_cast<int>(hex_view_->document()->documentMargin()), 0,
                               0, 0);
  hex_layout->addWidget(hex_head);
  hex_layout->addWidget(hex_view_, 1);
  pages_->addTab(hex, " Hex ");

  // Memos.
  auto* memos = new QWidget;
  memos->setObjectName("TabSheetBlobMgr");
  auto* memos_layout = new QVBoxLayout(memos);
  blob_pages_ = new QTabWidget(memos);
  blob_pages_->setObjectName("BlobPageControl");
  memos_layout->addWidget(blob_pages_, 1);
  auto* memo_buttons = new QHBoxLayout;
  add_buttons(memos, memo_buttons,
              {{"BtnAddToBlob", "&Load from file...", [this] { LoadBlob(); }, {}},
               {"BtnSaveToFile", "&Save to file...", [this] { SaveBlob(); }, {}},
               {"BtnViewAsBitmap", "&View as Bitmap...", [this] { ViewBlob(0); }, {}},
               {"BtnViewAsRichEdit", "&View as RichEdit...", [this] { ViewBlob(1); }, {}},
               {"BtnClear", "&Clear Memo...", [this] { ClearBlob(); }, {}}});
  memo_buttons->addStretch(1);
  memos_layout->addLayout(memo_buttons);
  pages_->addTab(memos, "Memos");
  pages_->setTabVisible(kPageMemos, false);

  connect(pages_, &QTabWidget::currentChanged, this, [this] {
    if (refreshing_) return;
    widgets::Guarded(this, [&] { core_->PageChanged(); });
  });
  connect(blob_pages_, &QTabWidget::currentChanged, this, [this] { RefreshControls(); });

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
      if (field != nullptr && core_->SelectedIndexLine() > 0 && core_->FieldInSelectedIndex(field->FieldName())) {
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
    core_->CaptureColumnLayout();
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
  search_edit_->setMinimumWidth(90);
  search_edit_->installEventFilter(this);
  caps_ = new QCheckBox("CAPS", bar);
  caps_->setObjectName("CbxCAPS");
  auto* index_label = new QLabel("Index Name", bar);
  index_combo_ = new QComboBox(bar);
  index_combo_->setObjectName("CbxIndexList");
  // As wide as its longest line (within reason) when there is room, and
  // narrower when the window is.
  index_combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  index_combo_->setMinimumWidth(100);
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
    widgets::Guarded(this, [&] { core_->IncrementalSearch(B(search_edit_->text())); });
  });
  connect(index_combo_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
    widgets::Guarded(this, [&] { core_->SelectIndexLine(index); });
    FocusSearchEdit();
  });
  connect(index_flip_, &QToolButton::clicked, this, [this] { widgets::Guarded(this, [&] { core_->FlipIndex(); }); });
}

// ---------------------------------------------------------------- the view

int TFrmMain::ActivePage() { return pages_->currentIndex(); }

void TFrmMain::SetActivePage(int page) {
  if (page < 0 || page >= kPageCount) return;
  if (page == kPageMemos && !pages_->isTabVisible(kPageMemos)) page = kPageData;
  if (pages_->currentIndex() != page) pages_->setCurrentIndex(page);
}

std::string TFrmMain::SearchText() { return B(search_edit_->text()); }

void TFrmMain::SetSearchText(const std::string& text) {
  if (B(search_edit_->text()) != text) search_edit_->setText(T(text));
}

bool TFrmMain::Caps() { return caps_->isChecked(); }
void TFrmMain::SetCaps(bool value) { caps_->setChecked(value); }
int TFrmMain::FixedCols() { return grid_->FixedCols(); }
void TFrmMain::SetFixedCols(int count) { grid_->SetFixedCols(std::clamp(count, 0, 9)); }
shell::TGridColumns* TFrmMain::GridColumns() { return grid_columns_.get(); }

std::vector<db::TBookmark> TFrmMain::SelectedRows() { return grid_->SelectedList(); }
void TFrmMain::ClearSelection() { grid_->UnselectAll(); }

bool TFrmMain::PathFits(const std::string& text) {
  return QFontMetrics(path_panel_->font()).horizontalAdvance(P(text)) <= width() - 20 - gauge_->width() * gauge_->isVisible();
}

void TFrmMain::ProcessEvents() { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

void TFrmMain::Refresh(unsigned parts) {
  if (refreshing_) return;
  refreshing_ = true;
  if (parts & kPartPathPanel) path_panel_->setText(P(core_->PathPanelText()));
  if (parts & kPartStatus) RefreshStatus();
  if (parts & kPartFields) RefreshFields();
  if (parts & kPartIndexes) RefreshIndexes();
  if (parts & kPartHex) RefreshHex();
  if (parts & kPartMemos) RefreshMemos();
  if (parts & kPartFormulas) RefreshFormulas();
  if (parts & kPartControls) RefreshControls();
  if (parts & kPartGrid) RefreshGridLook();
  if (parts & kPartSearch) RefreshSearchColor();
  if (parts & kPartGauge) {
    gauge_->setVisible(core_->GaugeVisible());
    gauge_->setMaximum(core_->GaugeMax());
    gauge_->setValue(std::min(core_->GaugePosition(), core_->GaugeMax()));
  }
  refreshing_ = false;
}

void TFrmMain::RefreshStatus() {
  for (int i = 0; i < 3; ++i) status_[i]->setText(P(core_->StatusText(i)));
  UpdateRecordStatusWidth();
}

void TFrmMain::UpdateRecordStatusWidth() {
  if (!core_->TableOpen()) return;
  TZorvanTable& t = core_->DBFTable();
  const QString widest = QString("Rec #: %1 / %1").arg(t.RecCount());
  int w = QFontMetrics(status_[0]->font()).horizontalAdvance(widest) + 4 * 2;
  w = w > 120 ? w + 4 : 125;
  if (w > status_[0]->minimumWidth()) status_[0]->setMinimumWidth(w);
}

void TFrmMain::RefreshFields() {
  const std::vector<TFieldRow>& rows = core_->FieldRows();
  fields_grid_->setRowCount(rows.empty() ? 1 : static_cast<int>(rows.size()));
  fields_grid_->clearContents();
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const TFieldRow& row = rows[static_cast<std::size_t>(r)];
    const QString cells[] = {QString::number(row.Number), T(row.Name), QString(QChar(row.Type)),
                             QString::number(row.Width), QString::number(row.Decimals), QString::number(row.Offset)};
    for (int c = 0; c < 6; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      if (c != 1 && c != 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      fields_grid_->setItem(r, c, item);
    }
  }
  fields_grid_->resizeColumnsToContents();
  field_count_->setText(rows.empty() ? QString() : QString::number(core_->FieldCount()));
  record_size_->setText(rows.empty() ? QString() : QString::number(core_->RecordSize()));
}

void TFrmMain::RefreshIndexes() {
  const std::vector<std::string>& lines = core_->IndexLines();
  for (QAbstractButton* b : index_buttons_->buttons()) {
    index_buttons_->removeButton(b);
    delete b;
  }
  while (QLayoutItem* item = index_layout_->takeAt(0)) delete item;
  index_combo_->clear();
  index_order_menu_->clear();
  for (int n = 0; n < static_cast<int>(lines.size()); ++n) {
    auto* radio = new QRadioButton(T(lines[static_cast<std::size_t>(n)]), index_group_);
    radio->setObjectName(QString("RgpIndexListItem%1").arg(n));
    index_buttons_->addButton(radio, n);
    index_layout_->addWidget(radio);
    index_combo_->addItem(T(lines[static_cast<std::size_t>(n)]));
    QAction* item = index_order_menu_->addAction(QString("%1 - %2").arg(n).arg(T(lines[static_cast<std::size_t>(n)])));
    item->setCheckable(true);
    item->setChecked(n == core_->SelectedIndexLine());
    connect(item, &QAction::triggered, this, [this, n] { widgets::Guarded(this, [&] { core_->SelectIndexLine(n); }); });
  }
  index_layout_->addStretch(1);
  if (QAbstractButton* b = index_buttons_->button(core_->SelectedIndexLine())) b->setChecked(true);
  index_combo_->setCurrentIndex(lines.empty() ? -1 : core_->SelectedIndexLine());
  switch (core_->IndexDirection()) {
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
  table_type_label_->setText(P(core_->TableTypeText()));
  table_type_box_->setCurrentIndex(core_->TableTypeCode() >= 1 ? core_->TableTypeCode() - 1 : -1);
  table_type_box_->setEnabled(core_->TableOpen() && !core_->TypeFromHeader() && !core_->ReadOnlyMode());
  RefreshSearchColor();
}

void TFrmMain::RefreshSearchColor() {
  const bool ordered = core_->TableOpen() && core_->SelectedIndexLine() > 0;
  search_edit_->setStyleSheet(ordered ? "QLineEdit { background: #00FFFF; }" : "QLineEdit { background: white; }");
}

void TFrmMain::RefreshHex() {
  const QString text = T(core_->HexText());
  if (hex_view_->toPlainText() != text) {
    hex_view_->setPlainText(text);
    hex_view_->moveCursor(QTextCursor::Start);
  }
}

void TFrmMain::RefreshMemos() {
  const std::vector<TMemoPage>& pages = core_->MemoPages();
  const bool rebuild = pages.size() != memo_tabs_.size() ||
                       [&] {
                         for (std::size_t i = 0; i < pages.size(); ++i) {
                           if (blob_pages_->tabText(static_cast<int>(i)) != T(pages[i].FieldName)) return true;
                         }
                         return false;
                       }();
  if (rebuild) {
    const bool was_refreshing = refreshing_;
    refreshing_ = true;
    while (blob_pages_->count() > 0) {
      QWidget* w = blob_pages_->widget(0);
      blob_pages_->removeTab(0);
      delete w;
    }
    memo_tabs_.clear();
    QFont mono("Courier New");
    mono.setStyleHint(QFont::Monospace);
    mono.setFixedPitch(true);
    QFont mono_bold = mono;
    mono_bold.setBold(true);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      auto tab = std::make_unique<MemoTab>();
      const QString field = T(pages[i].FieldName);
      tab->page = new QWidget;
      tab->page->setObjectName("TabSheet" + field);
      auto* v = new QVBoxLayout(tab->page);
      v->setContentsMargins(2, 2, 2, 2);
      auto* head = new QLabel(QString("OFFSET").leftJustified(10) + QString("HEX").leftJustified(50) + "ASCII");
      head->setFont(mono_bold);
      v->addWidget(head);
      tab->edit = new QPlainTextEdit(tab->page);
      tab->edit->setObjectName("RichEdit" + field);
      tab->edit->setReadOnly(true);
      tab->edit->setFont(mono);
      tab->edit->setLineWrapMode(QPlainTextEdit::NoWrap);
      v->addWidget(tab->edit, 1);
      auto* bottom = new QHBoxLayout;
      tab->size = new QLabel;
      tab->size->setToolTip("Blob Size in bytes");
      tab->lines = new QLabel;
      tab->lines->setToolTip("Total lines in hex view");
      tab->page_caption = new QLabel("Page: ");
      tab->next = new QToolButton;
      tab->next->setObjectName("SbnDownPage");
      tab->next->setToolTip("Next Page");
      tab->next->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
      tab->prior = new QToolButton;
      tab->prior->setObjectName("SbnPrevPage");
      tab->prior->setToolTip("Previous Page");
      tab->prior->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
      tab->page_label = new QLabel("1 of 1");
      tab->page_label->setToolTip("Page information");
      bottom->addWidget(tab->size);
      bottom->addSpacing(40);
      bottom->addWidget(tab->lines);
      bottom->addStretch(1);
      bottom->addWidget(tab->page_caption);
      bottom->addWidget(tab->next);
      bottom->addWidget(tab->prior);
      bottom->addWidget(tab->page_label);
      v->addLayout(bottom);
      const int index = static_cast<int>(i);
      connect(tab->next, &QToolButton::clicked, this, [this, index] { core_->NextMemoPage(index); });
      connect(tab->prior, &QToolButton::clicked, this, [this, index] { core_->PriorMemoPage(index); });
      blob_pages_->addTab(tab->page, field);
      memo_tabs_.push_back(std::move(tab));
    }
    pages_->setTabVisible(kPageMemos, !pages.empty());
    refreshing_ = was_refreshing;
  }
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const TMemoPage& page = pages[i];
    MemoTab& tab = *memo_tabs_[i];
    const QString text = T(page.Text);
    if (tab.edit->toPlainText() != text) {
      tab.edit->setPlainText(text);
      tab.edit->moveCursor(QTextCursor::Start);
    }
    const bool paged = page.Pages > 1;
    tab.next->setVisible(paged);
    tab.prior->setVisible(paged);
    tab.page_caption->setVisible(paged);
    tab.page_label->setVisible(paged);
    tab.prior->setEnabled(page.Page > 1);
    tab.next->setEnabled(page.Page < page.Pages);
    tab.page_label->setText(P(FormatThousands(page.Page) + " of " + FormatThousands(page.Pages)));
    tab.size->setText(P(FormatThousands(page.Size) + (page.Size == 1 ? " byte" : " bytes") +
                        (page.Readable ? "" : " (could not be read whole)")));
    tab.lines->setText(P(FormatThousands(page.Lines) + " lines"));
  }
}

void TFrmMain::RefreshFormulas() {
  const std::vector<TFormula>& formulas = core_->Formulas();
  const bool open = core_->TableOpen();
  for (std::size_t n = 0; n < formula_edits_.size() && n < formulas.size(); ++n) {
    const QString expression = T(formulas[n].Expression);
    if (formula_edits_[n]->text() != expression && !formula_edits_[n]->hasFocus()) formula_edits_[n]->setText(expression);
    formula_values_[n]->setText(T(formulas[n].Value));
    formula_types_[n]->setText(T(formulas[n].Type));
    formula_edits_[n]->setEnabled(open);
    formula_buttons_[n]->setEnabled(open && bool(entries_.RunFormulaBuilder));
    if (!open) formula_edits_[n]->clear();
  }
}

void TFrmMain::RefreshControls() {
  for (const std::string& name : ControlledNames()) {
    QAction* a = Action(name);
    const bool value = core_->Enabled(name) && PieceAvailable(name);
    if (a != nullptr) {
      if (a->isEnabled() != value) a->setEnabled(value);
    }
  }
  // Commands that open a piece of the program that is not there stay off.
  const std::vector<std::string>& controlled = ControlledNames();
  for (const auto& [name, available] : piece_of_) {
    QAction* a = Action(name);
    if (a == nullptr) continue;
    if (!available()) a->setEnabled(false);
    else if (std::find(controlled.begin(), controlled.end(), name) == controlled.end()) a->setEnabled(true);
  }
  const bool open = core_->TableOpen();
  navigator_->setVisible(core_->Enabled("DBFNavigator"));
  path_panel_->setVisible(core_->Started());
  for (const char* name : {"MenuItemOpenTable", "MenuItemEnvironmentOptions", "Exit1", "ToolButtonOpenTable",
                           "ToolButtonClose", "DeletethisIndextag1", "MenuItemCloseThisIndex"}) {
    if (QAction* a = Action(name)) a->setEnabled(true);
  }
  for (const char* name : {"EditTitleCaption1", "HideThisField1"}) {
    if (QAction* a = Action(name)) a->setEnabled(false);
  }
  // Toggles show the core's state.
  Action("ToolButtonExclusive")->setChecked(core_->ExclusiveDown());
  Action("Exclusive1")->setChecked(core_->ExclusiveDown());
  Action("ToolButtonViewDeleted")->setChecked(core_->ViewDeletedDown());
  Action("ViewDeletedRecords1")->setChecked(core_->ViewDeletedDown());
  Action("ToolButtonEdit")->setChecked(core_->EditDown());
  Action("ToolButtonOEMTranslate")->setChecked(core_->OemDown());
  Action("TranslateOEMtoANSIchar1")->setChecked(core_->OemDown());
  Action("ToolButtonCrypt")->setIcon(LetterIcon("Cr", core_->EncryptedDown() ? QColor(200, 150, 0) : QColor(170, 50, 40)));
  // The blob buttons need a memo tab.
  const bool memo = open && !memo_tabs_.empty();
  for (const char* name : {"BtnAddToBlob", "BtnClear"}) Action(name)->setEnabled(memo && core_->Enabled(name));
  for (const char* name : {"BtnSaveToFile", "BtnViewAsBitmap", "BtnViewAsRichEdit"}) {
    Action(name)->setEnabled(memo && core_->Enabled(name));
  }
  if (!open) {
    index_flip_->hide();
  }
}

void TFrmMain::RefreshGridLook() {
  grid_->SetReadOnly(!core_->EditDown() || core_->ReadOnlyMode());
  if (core_->ViewDeletedDown()) {
    grid_->SetTitleColor(palette().color(QPalette::Button));
    grid_->SetTitleTextColor(QColor(0, 0, 128));
  } else {
    grid_->SetTitleColor(Qt::yellow);
    grid_->SetTitleTextColor(palette().color(QPalette::ButtonText));
  }
  grid_->viewport()->update();
}


// ---------------------------------------------------------------- start-up and closing

void TFrmMain::Start() {
  QTimer::singleShot(0, this, [this] { StartupTimerTimer(); });
}

void TFrmMain::StartupTimerTimer() {
  pages_->hide();
  pages_->setCurrentIndex(kPageData);
  pages_->setTabVisible(kPageMemos, false);
  command_line_ = ParseCommandLine(arguments_);
  startup_table_ = core_->StartupPrepare(command_line_.TablePath);
  PlaceWindow();
  ApplyGridSettings();
  pages_->show();
  Refresh(kPartAll);
  if (!startup_table_.empty() && fs::is_regular_file(startup_table_)) {
    QTimer::singleShot(0, this, [this] { TimerOpenTableTimer(); });
  } else {
    TimerOpenTableTimer();
  }
}

void TFrmMain::TimerOpenTableTimer() {
  FocusSearchEdit();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  widgets::Guarded(this, [&] { core_->StartupOpen(startup_table_); });
  SetActivePage(core_->TableOpen() ? ActivePage() : kPageData);
  BuildHistoryMenu();
  const int formula = ReadSetting(core_->RegIni(), settings::kExpressionPanelFormulaWidth);
  const int result = ReadSetting(core_->RegIni(), settings::kExpressionPanelResultWidth);
  QList<int> sizes = formula_splitter_->sizes();
  if (sizes.size() == 3) formula_splitter_->setSizes({formula, result, std::max(75, sizes[2])});
  pages_->show();
  Refresh(kPartAll);
  startup_finished_ = true;
  emit startupFinished();
}

void TFrmMain::PlaceWindow() {
  QScreen* screen = this->screen() != nullptr ? this->screen() : QApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
  if (command_line_.ScreenForm) {
    // A second instance sits a little below and right of the one that
    // started it; a position that did not convert leaves it where it is.
    if (command_line_.PositionValid) move(command_line_.Left + 30, command_line_.Top + 30);
    return;
  }
  // The bounds are those of the window's own area (without the frame the
  // window manager adds), saved and restored alike, so the window comes back
  // where it was whatever the frame and whenever the manager adds it.
  const QRect inner = geometry();
  const shell::TWindowBounds current{inner.x(), inner.y(), inner.width(), inner.height()};
  const shell::TWindowBounds placed =
      shell::PlaceWindow(shell::ReadWindowBounds(core_->RegIni(), current), current, area.width(), area.height());
  if (placed.Left != inner.x() || placed.Top != inner.y() || placed.Width != inner.width() ||
      placed.Height != inner.height()) {
    setGeometry(placed.Left, placed.Top, placed.Width, placed.Height);
  }
}

void TFrmMain::closeEvent(QCloseEvent* event) {
  widgets::Guarded(this, [&] {
    const QList<int> sizes = formula_splitter_->sizes();
    core_->CloseTableOnExit(sizes.value(0), sizes.value(1));
    const QRect inner = geometry();
    shell::SaveWindowBounds(core_->RegIni(), {inner.x(), inner.y(), inner.width(), inner.height()});
  });
  event->accept();
}

void TFrmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (core_ && core_->TableOpen()) core_->ShowTablePath();
}

void TFrmMain::EntriesChanged() {
  RefreshControls();
  RefreshFormulas();
}

void TFrmMain::ApplyGridSettings() { ApplyGridLook(ReadGridLook(core_->RegIni())); }

void TFrmMain::ApplyGridLook(const TGridLook& look) {
  look_ = look;
  QFont font(P(look.FontName), look.FontSize > 0 ? look.FontSize : 8);
  if (grid_->font() != font) grid_->setFont(font);
  QFont title = font;
  title.setBold(look.TitleFontBold);
  grid_->SetTitleFont(title);
  widgets::TwwGridOptions options = grid_->Options();
  auto set = [&options](widgets::TwwGridOptions bit, bool on) { options = on ? options | bit : options & ~bit; };
  set(widgets::dgEditing, look.AllowEditing);
  set(widgets::dgMultiSelect, look.AllowMultipleRowSelection);
  set(widgets::dgRowLines, look.ShowRowLines);
  set(widgets::dgColLines, look.ShowColLines);
  set(widgets::dgTrailingEllipsis, look.ShowTrailingEllipsis);
  if (options != grid_->Options()) grid_->SetOptions(options);
  grid_->SetEnterToTab(look.ConvertEnterToTab);
  grid_->SetTitleAlignment(look.TitleAlignment == 1   ? Qt::AlignRight
                           : look.TitleAlignment == 2 ? Qt::AlignHCenter
                                                      : Qt::AlignLeft);
  if (grid_->ShowMemoInGrid() != look.ShowMemoInGrid) grid_->SetShowMemoInGrid(look.ShowMemoInGrid);
  grid_->SetDisableMemoDialog(look.DisableMemoDialog);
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
  if (look.ShowTitleImages) {
    for (int i = 0; i < 5; ++i) images.push_back(LetterIcon(letters[i], colors[i]));
  }
  grid_->SetTitleImages(images);
  RefreshSearchColor();
  grid_->viewport()->update();
}

// ---------------------------------------------------------------- keys

void TFrmMain::keyPressEvent(QKeyEvent* event) { QMainWindow::keyPressEvent(event); }

void TFrmMain::GridKeyDown(QKeyEvent* event, bool& handled) {
  const Qt::KeyboardModifiers mods = event->modifiers();
  auto click = [this](const char* name) {
    if (QAction* a = Action(name); a != nullptr && a->isEnabled()) a->trigger();
  };
  switch (event->key()) {
    case Qt::Key_Delete:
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
    case Qt::Key_F6: click("BtnFASTIndex"); handled = true; break;
    case Qt::Key_F7: click("BtnCalculateFunctions"); handled = true; break;
    case Qt::Key_F8: click("BtnUpdateMultipleRecords"); handled = true; break;
    case Qt::Key_Space:
      if (!ReadSetting(core_->RegIni(), settings::kGridAllowEditing) && !grid_->EditorMode()) {
        grid_->ToggleSelectRecord();
        handled = true;
      }
      break;
    default: break;
  }
}

bool TFrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_edit_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    bool handled = false;
    SearchKeyDown(key, handled);
    if (handled) return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TFrmMain::SearchKeyDown(QKeyEvent* event, bool& handled) {
  db::TDataSet* ds = core_->TableOpen() ? &core_->DBFTable() : nullptr;
  const Qt::KeyboardModifiers mods = event->modifiers();
  widgets::Guarded(this, [&] {
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        handled = true;
        if (ds != nullptr) ShowRecordView();
        break;
      case Qt::Key_PageUp:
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
  if (handled && event->key() == Qt::Key_Up) {
    search_edit_->setCursorPosition(static_cast<int>(shell::AllTrimSpaces(B(search_edit_->text())).size()));
  }
}

void TFrmMain::FocusSearchEdit() {
  search_edit_->setFocus();
  search_edit_->setCursorPosition(static_cast<int>(T(shell::AllTrimSpaces(B(search_edit_->text()))).size()));
}

// ---------------------------------------------------------------- popups

void TFrmMain::GridPopupShown() {
  if (!core_->TableOpen()) return;
  TZorvanTable& t = core_->DBFTable();
  if (grid_->SelectedCount() <= 1 && !t.IsEmpty()) {
    Action("Delete1")->setText(t.Deleted() ? "&UnDelete" : "&Delete");
  }
  Action("ViewDeletedRecords1")->setChecked(core_->ViewDeletedDown());
  Action("Exclusive1")->setChecked(core_->ExclusiveDown());
  Action("TranslateOEMtoANSIchar1")->setChecked(core_->OemDown());
  const QList<QAction*> orders = index_order_menu_->actions();
  for (int i = 0; i < orders.size(); ++i) orders[i]->setChecked(i == core_->SelectedIndexLine());
  Action("Lock1")->setChecked(core_->CurrentRecordLocked());
}

void TFrmMain::IndexPopupShown() {
  const int n = core_->SelectedIndexLine();
  const bool natural = n <= 0;
  Action("DeletethisIndextag1")->setEnabled(!natural && !core_->ReadOnlyMode());
  Action("MenuItemEditThisIndexTag")->setEnabled(!natural && PieceAvailable("MenuItemEditThisIndexTag"));
  Action("MenuItemCloseThisIndex")->setEnabled(!natural && core_->IndexLineIsFile(n));
  Action("Addanewindextag1")->setEnabled(PieceAvailable("Addanewindextag1") && !core_->ReadOnlyMode());
}

std::string TFrmMain::CurrentFieldsRowName() const {
  const int row = fields_grid_->currentRow();
  QTableWidgetItem* item = row >= 0 ? fields_grid_->item(row, 1) : nullptr;
  return item != nullptr ? shell::AllTrimSpaces(B(item->text())) : std::string();
}

void TFrmMain::FieldsPopupShown() {
  const QString field = " " + T(CurrentFieldsRowName()) + " ";
  Action("PopupMenuItemCreateIndexTag")->setText("CREATE a new index tag on " + field + "...");
  Action("PopupMenuItemModifyFieldDefinition")->setText("MODIFY " + field + " field definition...");
  Action("PopupMenuItemUPDATEMultipleRecords")->setText("UPDATE " + field + " in Multiple Records...");
  Action("PopupMenuItemDELETEMULTIPLErecords")->setText("DELETE FOR " + field + " in Multiple Records...");
  for (const char* name : {"PopupMenuItemCreateIndexTag", "PopupMenuItemModifyFieldDefinition",
                           "PopupMenuItemUPDATEMultipleRecords", "PopupMenuItemDELETEMULTIPLErecords",
                           "PopupMenuItemCalcFunctions"}) {
    Action(name)->setEnabled(PieceAvailable(name) && core_->TableOpen() && !core_->ReadOnlyMode());
  }
}


// ---------------------------------------------------------------- commands

void TFrmMain::OpenTableCommand() {
  shell::TFileDialogOptions options;
  options.title = "Select a DBF Table to view";
  options.filter = "DBF Tables|*.DBF";
  options.default_ext = "DBF";
  options.folder = ReadSetting(core_->RegIni(), settings::kDBFTablePath);
  const std::vector<std::string> files = shell::Prompts().OpenFileNames(options);
  if (files.empty()) return;
  core_->CloseTable();
  core_->OpenTable(files.front(), false);
  FocusSearchEdit();
}

namespace {

bool StartInstance(const std::string& table, int left, int top) {
  const std::string program = settings::ExecutablePath();
  if (program.empty()) return false;
  return QProcess::startDetached(P(program), [&] {
    QStringList list;
    for (const std::string& a : InstanceArguments(table, left, top)) list << P(a);
    return list;
  }());
}

}  // namespace

void TFrmMain::OpenTableInAnotherWindow() {
  shell::TFileDialogOptions options;
  options.title = "Select 1 or more Table(s) to be opened in another window.";
  options.filter = "DBF Tables|*.DBF";
  options.default_ext = "DBF";
  options.folder = ReadSetting(core_->RegIni(), settings::kDBFTablePath);
  options.multi_select = true;
  const std::vector<std::string> files = shell::Prompts().OpenFileNames(options);
  for (std::size_t k = 0; k < files.size(); ++k) {
    const int offset = 25 * static_cast<int>(k);
    if (!StartInstance(files[k], x() + offset, y() + offset)) {
      shell::ShowEngineErrorBox("13", "Error Executing another Tabulix");
    }
  }
}

void TFrmMain::OpenTableClone() {
  if (!core_->TableOpen()) return;
  if (!StartInstance(core_->TablePath(), x(), y())) shell::ShowEngineErrorBox("13", "Error Executing another Tabulix");
}

void TFrmMain::CloseTableCommand() {
  core_->CloseTable();
  grid_columns_->Reset();
  RefreshSearchColor();
}

void TFrmMain::BuildHistoryMenu() {
  for (QAction* a : history_actions_) {
    file_menu_->removeAction(a);
    delete a;
  }
  history_actions_.clear();
  const std::vector<std::string> lines = shell::ReadHistoryLines(core_->RegIni());
  if (lines.empty()) return;
  history_actions_.push_back(file_menu_->addSeparator());
  int n = 0;
  for (const std::string& line : lines) {
    const QString caption = P(shell::HistoryCaption(line));
    QAction* a = file_menu_->addAction(caption);
    a->setObjectName(QString("HistoryItem%1").arg(n++));
    connect(a, &QAction::triggered, this, [this, caption] { HistoryMenuClick(caption); });
    history_actions_.push_back(a);
  }
}

void TFrmMain::HistoryMenuClick(const QString& caption) {
  const std::string path = shell::HistoryCaptionPath(caption.toStdString());
  if (path.empty()) return;
  widgets::Guarded(this, [&] {
    if (core_->TableOpen()) core_->CloseTable();
    core_->OpenTable(path, false);
  });
}

void TFrmMain::ShowRecordView() {
  if (!core_->TableOpen()) return;
  TZorvanTable& t = core_->DBFTable();
  settings::TRegIniFile& reg = core_->RegIni();
  QFont font = grid_->font();
  record_view_->SetFont(font);
  QFont label = record_view_->LabelFont();
  label.setFamily(font.family());
  label.setPointSize(font.pointSize());
  record_view_->SetLabelFont(label);
  record_view_->SetEnterToTab(ReadSetting(reg, settings::kGridConvertEnterToTab));
  const std::string base = tableaccess::TableBaseName(t);
  record_view_->SetCaption(T((t.State() == db::dsInsert ? "Append a New Record to " : "Record View of ") + base));
  const bool check_boxes = ReadSetting(reg, settings::kDisplayLogicalFieldsAsCheckBox);
  record_view_->ControlType().clear();
  for (int i = 0; i < t.Fields().Count(); ++i) {
    db::TField* f = t.Fields()[i];
    if (f->DataType() == db::ftBoolean) {
      record_view_->ControlType().push_back(check_boxes ? T(f->FieldName()) + ";CheckBox;True;False" : QString());
    }
  }
  record_view_->SetEditFrame(ReadSetting(reg, settings::kRecordViewEditFrameEnabled));
  record_view_->SetPopupMenu(popup_grid_);
  const bool deleted = !t.IsEmpty() && t.Deleted();
  record_view_->BeforeCreateControl = [](db::TField* field, bool& create) {
    const shell::TGridColumnInfoList& list = shell::ViewArrays().ColumnInfoList;
    const int index = shell::FindColumnInfo(list, field->FieldName().substr(0, 10));
    if (index >= 0 && list[static_cast<std::size_t>(index)].Visible == 0) create = false;
  };
  record_view_->AfterCreateControl = [deleted](db::TField*, QWidget* control) { ColorControl(control, deleted); };
  const std::string selected = grid_->SelectedField() != nullptr ? grid_->SelectedField()->FieldName() : std::string();
  record_view_->OnInitDialog = [this, selected, &t](widgets::TwwRecordViewForm& form) {
    if (t.State() != db::dsInsert && !selected.empty()) {
      if (QWidget* control = form.ControlOf(selected)) control->setFocus();
    }
    if (form.PrintButton() != nullptr) {
      form.PrintButton()->setEnabled(bool(entries_.PrintRecord));
      if (entries_.PrintRecord) {
        disconnect(form.PrintButton(), nullptr, this, nullptr);
        connect(form.PrintButton(), &QPushButton::clicked, this, [this] { entries_.PrintRecord(); });
      }
    }
  };
  record_view_->OnAfterCreateDialog = [base](widgets::TwwRecordViewForm& form) {
    if (form.Navigator() != nullptr) form.Navigator()->SetShowHint(true);
  };
  // The record view releases the locks it took, never those the user holds.
  const std::vector<int32_t> locks = core_->LockList();
  record_view_->Execute();
  core_->ReleaseLocksNotIn(locks);
  core_->UpdateRecordStatus();
  grid_->viewport()->update();
}

void TFrmMain::ColorRecordViewControls() {
  widgets::TwwRecordViewForm* form = record_view_ != nullptr ? record_view_->Form() : nullptr;
  if (form == nullptr || !form->isVisible() || !core_->TableOpen()) return;
  TZorvanTable& t = core_->DBFTable();
  const bool deleted = !t.IsEmpty() && t.Deleted();
  for (const auto& [name, control] : form->Controls()) ColorControl(control, deleted);
}

void TFrmMain::AppendRecord() {
  if (!core_->TableOpen()) return;
  const bool pressed = !core_->EditDown();
  if (pressed) core_->SetEditMode(true);
  ProcessEvents();
  core_->DBFTable().Append();
  grid_->setFocus();
  ShowRecordView();
  if (pressed) core_->SetEditMode(false);
}

void TFrmMain::FlipDeletedFlags(bool shift) {
  core_->FlipDeletedFlags(shift);
  grid_->viewport()->update();
}

void TFrmMain::GoToRecordCommand() {
  if (!core_->TableOpen()) return;
  int32_t recno = core_->DBFTable().RecNo();
  int32_t highest = core_->DBFTable().RecCount();
  if (AskGoToRecord(recno, highest)) core_->GoToRecord(recno);
}

void TFrmMain::EnvironmentOptions() {
  ShowEnvironmentSettings(*this);
  if (core_->TableOpen()) core_->ApplyColumnLayout();
  core_->UpdateHexView();
}

void TFrmMain::FieldsEditor() {
  if (!core_->TableOpen()) return;
  ShowFieldsEditor(*this);
  grid_columns_->Rebuild();
  core_->BuildMemoPages();
}

void TFrmMain::DefineVisibleFields() {
  if (!core_->TableOpen()) return;
  ShowViewFieldsDialog(*this);
  grid_columns_->Rebuild();
  core_->CaptureColumnLayout();
}

void TFrmMain::CopyStructure() {
  if (core_->TableOpen()) ShowCopyStructureDialog(*this);
}

void TFrmMain::CopyFile(const std::string& mode) {
  if (core_->TableOpen()) ShowCopyFileDialog(*this, mode);
}

void TFrmMain::OpenSingleIndex() {
  if (!core_->TableOpen()) return;
  shell::TFileDialogOptions options;
  options.folder = fs::path(core_->TablePath()).parent_path().string();
  options.multi_select = true;
  switch (core_->TableTypeCode()) {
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
  if (!files.empty()) core_->OpenSingleIndexes(files);
}

std::string TFrmMain::ActiveMemoField() const {
  const int tab = blob_pages_->currentIndex();
  const std::vector<TMemoPage>& pages = core_->MemoPages();
  return tab >= 0 && tab < static_cast<int>(pages.size()) ? pages[static_cast<std::size_t>(tab)].FieldName : std::string();
}

void TFrmMain::ViewBlob(int kind) {
  const std::string field = ActiveMemoField();
  if (!field.empty() && core_->TableOpen() && !core_->DBFTable().IsEmpty()) ViewBlobAs(*this, kind, field);
}

void TFrmMain::LoadBlob() {
  const std::string field = ActiveMemoField();
  if (field.empty()) return;
  shell::TFileDialogOptions options;
  options.title = "Load a file to the Blob field " + field + "...";
  options.filter = "Windows Bitmap (*.bmp)|*.bmp|JPeg (*.jpg)|*.jpg|Gif (.gif)|*.gif|All Files (*.*)|*.*";
  const std::vector<std::string> files = shell::Prompts().OpenFileNames(options);
  if (!files.empty()) core_->LoadBlobFromFile(field, files.front());
}

void TFrmMain::SaveBlob() {
  const std::string field = ActiveMemoField();
  if (field.empty() || !core_->TableOpen() || core_->DBFTable().IsEmpty()) return;
  shell::TFileDialogOptions options;
  options.title = "Save Blob field " + field + " to a file...";
  options.filter = "All Files (*.*)|*.*";
  // The table's folder, not the program's working folder.
  options.folder = fs::path(core_->TablePath()).parent_path().string();
  const std::string file = shell::Prompts().SaveFileName(options);
  if (!file.empty()) core_->SaveBlobToFile(field, file);
}

void TFrmMain::ClearBlob() {
  const std::string field = ActiveMemoField();
  if (!field.empty()) core_->ClearBlob(field);
}

void TFrmMain::TitleButtonClick(const std::string& field_name) {
  if (core_->TitleButtonClick(field_name)) return;
  // No index on the field: offered only when the index dialog is there.
  if (!entries_.ShowCreateIndexDialog) return;
  if (shell::MessageDlg("There is no index on the " + field_name + " field, would you like to create one now?",
                        shell::mtConfirmation, shell::mbYesNo) == shell::mrYes) {
    entries_.ShowCreateIndexDialog("NEW", field_name);
    core_->BuildIndexList();
  }
}

}  // namespace app
