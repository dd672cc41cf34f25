/*
 * Provides three Qt dialogs that work on the main window's table: one creates or edits an index,
 * one edits or defines a table structure, and one runs a high-speed text search. Each dialog keeps
 * a core object that holds the data and does the work. Widget values are copied into the core
 * before an action, and the core's values are copied back into the widgets after it. The shared
 * TToolContext supplies the parent window, the main table and optional callbacks, which are each
 * checked before they are called. Widget object names are set so that every control can be found
 * by name.
 */
#include "tools/ui/table_dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include "dataset/data_source.h"
#include "rtl/strings.h"
#include "shell/progress.h"
#include "shell/prompt_service.h"
#include "shell/view_arrays.h"
#include "tableaccess/table_info.h"
#include "tools/ui/query_dialogs.h"
#include "widgets/db_grid.h"
#include "widgets/db_navigator.h"

namespace tools::ui {

namespace fs = std::filesystem;

namespace {

// Auto-default is turned off, so a focused button never becomes the dialog's default. Enter in a
// line edit is therefore not taken by a button; the search box relies on this for its own
// returnPressed handling.
QPushButton* Button(QWidget* parent, const QString& name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  return b;
}

std::string FileNameOf(const std::string& path) { return rtl::ExtractFileName(path); }

}  // namespace

// ---- Create an Index -------------------------------------------------------------

TFrmCreateIndex::TFrmCreateIndex(const TToolContext& context, const std::string& mode, const std::string& field)
    : QDialog(context.Parent), context_(context), core_(*context.Table) {
  setObjectName("FrmCreateIndex");
  setWindowTitle("Create an Index");
  setMinimumWidth(580);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout();
  name_label_ = new QLabel("Index Tag Name:", this);
  name_label_->setObjectName("lblIndexName");
  name_ = new QLineEdit(this);
  name_->setObjectName("edtIndexName");
  auto* pick = Button(this, "btnSelectAField", "Select a field...");
  expression_ = new QLineEdit(this);
  expression_->setObjectName("edtIndexExpression");
  auto* expr_builder = new QToolButton(this);
  expr_builder->setObjectName("SpeedButton4");
  expr_builder->setText("...");
  option_ = new QComboBox(this);
  option_->setObjectName("CbxOption");
  condition_ = new QLineEdit(this);
  condition_->setObjectName("EdtCondition");
  auto* cond_builder = new QToolButton(this);
  cond_builder->setObjectName("SpeedButton1");
  cond_builder->setText("...");
  // Both builder click handlers call context_.Builder without checking it, so the buttons are
  // hidden whenever no builder is supplied.
  if (!context_.Builder) {
    expr_builder->hide();
    cond_builder->hide();
  }
  descending_ = new QCheckBox("Descending Order", this);
  descending_->setObjectName("CbxDescending");
  compound_ = new QRadioButton("Compound", this);
  compound_->setObjectName("rBtnCompoundIndex");
  single_ = new QRadioButton("Single Order", this);
  single_->setObjectName("rBtnCompoundSingle");
  compound_->setChecked(true);
  auto* type = new QLabel(this);
  type->setObjectName("lblTableType");
  path_ = new QLineEdit(this);
  path_->setObjectName("edtPath");
  auto* browse = new QToolButton(this);
  browse->setObjectName("SBtnBrowseFolders");
  browse->setText("...");
  grid->addWidget(name_label_, 0, 0);
  grid->addWidget(name_, 0, 1);
  grid->addWidget(pick, 0, 2);
  grid->addWidget(new QLabel("Expression:", this), 1, 0);
  grid->addWidget(expression_, 1, 1);
  grid->addWidget(expr_builder, 1, 2, Qt::AlignLeft);
  grid->addWidget(new QLabel("Option:", this), 2, 0);
  grid->addWidget(option_, 2, 1);
  grid->addWidget(new QLabel("Condition:", this), 3, 0);
  grid->addWidget(condition_, 3, 1);
  grid->addWidget(cond_builder, 3, 2, Qt::AlignLeft);
  auto* kinds = new QHBoxLayout();
  kinds->addWidget(descending_);
  kinds->addWidget(compound_);
  kinds->addWidget(single_);
  kinds->addStretch();
  kinds->addSpacing(12);
  kinds->addWidget(new QLabel("Table Type:", this));
  kinds->addWidget(type);
  kinds->addSpacing(6);
  grid->addLayout(kinds, 4, 0, 1, 3);
  grid->addWidget(new QLabel("Path:", this), 5, 0);
  grid->addWidget(path_, 5, 1);
  grid->addWidget(browse, 5, 2, Qt::AlignLeft);
  layout->addLayout(grid);
  // The notes wrap at the dialog's width and take the height they need, so
  // every line shows at any scale.
  auto* notes = new QLabel(this);
  notes->setObjectName("MemoNotes");
  notes->setWordWrap(true);
  notes->setFrameShape(QFrame::StyledPanel);
  notes->setFrameShadow(QFrame::Sunken);
  notes->setMargin(4);
  notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
  notes->setText(
      "- Only FoxPro (CDX), Quenta (QTX), and dBASE (MDX) support Compound Indexes.\n"
      "- Clipper (NTX) and FoxPro (IDX) and Quenta (QTX) will all support single-order indexes.\n"
      "- Compound Indexes are superior in every way to single-order indexes...please use them.");
  layout->addWidget(notes);
  gauge_ = new QProgressBar(this);
  gauge_->setObjectName("Gauge1");
  gauge_->setVisible(false);
  layout->addWidget(gauge_);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  create_ = Button(this, "btnCreate", "Create");
  cancel_ = Button(this, "BtnCancel", "&Cancel");
  buttons->addWidget(create_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  status_ = new QStatusBar(this);
  status_->setObjectName("StatusBar1");
  status_->setSizeGripEnabled(false);
  layout->addWidget(status_);

  // An active single-order file of the table: Single Order only.
  const bool clipper = rtl::UpperCase(tableaccess::TableTypeName(*context_.Table)) == "CLIPPER";
  // Clipper tables get single-order indexes. Compound is set before Setup so that Setup sees it,
  // and FromCore below copies the final choice back into the radios.
  if (clipper) single_->setChecked(true);
  core_.Compound = !clipper;
  // Setup fills the core's name, expression, condition, option, path and flags from the mode, the
  // optional field and the extra index list. FromCore then shows them.
  core_.Setup(IndexModeOf(mode), field, shell::ViewArrays().ExtraIndexList);
  // When compound indexes are not allowed, the radio only becomes unclickable. Its checked state
  // still follows core_.Compound.
  if (!core_.CompoundAllowed) compound_->setEnabled(false);
  option_->addItems({"None", "Unique"});
  // The third option appears only when it is offered. FromCore clamps the stored option to the
  // items that exist.
  if (core_.RollYourOwnOffered) option_->addItem("Roll-Your-Own");
  type->setText(Q(core_.TableTypeName()));
  create_->setText(Q(core_.CreateCaption()));
  FromCore();
  // In New mode with a field passed in, focus starts on the tag name rather than the first
  // control.
  if (core_.Mode == TIndexMode::New && !field.empty()) name_->setFocus();

  // In the exclusive pair, toggled fires on the compound radio for both directions, so this one
  // handler keeps core_.Compound and the name label in step with either choice. It is connected
  // after FromCore, so the initial setChecked calls do not reach it.
  connect(compound_, &QRadioButton::toggled, this, [this](bool on) {
    core_.Compound = on;
    name_label_->setText(Q(core_.NameLabel()));
  });
  // A picked field fills both the tag name and the expression with the field's name. Cancelling
  // the pick, which returns an empty name, leaves both untouched.
  connect(pick, &QPushButton::clicked, this, [this] {
    const std::string f = PickField(this, shell::ViewArrays().ColumnInfoList, context_.Table);
    if (!f.empty()) {
      name_->setText(FromTable(f));
      expression_->setText(FromTable(f));
    }
  });
  // The expression builder accepts any return type. The condition builder below asks for a logical
  // one.
  connect(expr_builder, &QToolButton::clicked, this, [this] {
    expression_->setText(FromTable(context_.Builder("CREATE NEW INDEX EXPRESSION", ToTable(expression_->text()),
                                                    shell::TReturnFieldType::rtAny, false)));
  });
  connect(cond_builder, &QToolButton::clicked, this, [this] {
    condition_->setText(FromTable(context_.Builder("CREATE NEW INDEX CONDITION", ToTable(condition_->text()),
                                                   shell::TReturnFieldType::rtLogical, true)));
  });
  connect(browse, &QToolButton::clicked, this, [this] {
    // The prompt names the index kind for the table type. FoxPro's kind depends on the Single
    // Order radio, and any other type name gets the QTX text.
    const std::string type_name = rtl::UpperCase(core_.TableTypeName());
    std::string extra = type_name == "CLIPPER" ? "Clipper single order NTX"
                        : type_name == "FOXPRO" ? (single_->isChecked() ? "FoxPro single order IDX" : "FoxPro compound index CDX")
                                                : "Quenta compound order QTX";
    const std::string folder = shell::Prompts().BrowseFolder("Select a folder to save the index to...\n" + extra,
                                                             path_->text().toStdString());
    if (!folder.empty()) path_->setText(Q(folder));
    // Focus goes back to the expression whether or not a folder was chosen.
    expression_->setFocus();
  });
  connect(create_, &QPushButton::clicked, this, [this] { Create(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmCreateIndex::FromCore() {
  name_->setText(FromTable(core_.Name));
  expression_->setText(FromTable(core_.Expression));
  condition_->setText(FromTable(core_.Condition));
  // The stored option may index an item that was not added. For example, Option 2 with only "None"
  // and "Unique" listed gives min(2, 1) = 1, which selects "Unique".
  option_->setCurrentIndex(std::min(core_.Option, option_->count() - 1));
  descending_->setChecked(core_.Descending);
  (core_.Compound ? compound_ : single_)->setChecked(true);
  path_->setText(Q(core_.Path));
  name_label_->setText(Q(core_.NameLabel()));
}

void TFrmCreateIndex::ToCore() {
  // Name, expression and condition go through ToTable, but the path is converted with toStdString.
  core_.Name = ToTable(name_->text());
  core_.Expression = ToTable(expression_->text());
  core_.Condition = ToTable(condition_->text());
  core_.Option = option_->currentIndex();
  core_.Descending = descending_->isChecked();
  core_.Compound = compound_->isChecked();
  core_.Path = path_->text().toStdString();
}

void TFrmCreateIndex::Create() {
  // ToCore runs first so that CanCreate and the build see the current edits. When CanCreate
  // refuses, nothing else runs.
  ToCore();
  if (!core_.CanCreate()) return;
  TCreateIndex::TOutcome out;
  {
    // The busy cursor and the gauge last only for the build, so they are gone before any message
    // box appears.
    shell::THourglass busy;
    gauge_->setVisible(true);
    out = core_.Mode == TIndexMode::Edit ? core_.Update() : core_.Create();
    gauge_->setVisible(false);
  }
  // A created index file is reported before the status line and the refresh. Refresh runs after
  // success and after failure alike.
  if (!out.CreatedFile.empty() && OnIndexFile) OnIndexFile(out.CreatedFile);
  status_->showMessage(Q(out.Message));
  if (context_.Refresh) context_.Refresh();
  if (!out.Ok) {
    // An error number of 0 is passed as an empty string. An empty message is replaced by a generic
    // one.
    shell::ShowEngineErrorBox(out.ErrorNumber != 0 ? std::to_string(out.ErrorNumber) : std::string(),
                              out.Message.empty() ? "Error in creating new index" : out.Message, out.Reason);
  }
  else if (core_.Mode == TIndexMode::Edit) shell::MessageDlg(out.Message, shell::mtInformation, shell::mbOK);
  // After any attempt that passed CanCreate, Cancel reads Close.
  cancel_->setText("&Close");
}

// ---- Modify Table Structure -----------------------------------------------------

TFrmModStru::TFrmModStru(const TToolContext& context, const std::string& table_path, bool new_table)
    : QDialog(context.Parent), context_(context), path_(table_path), new_table_(new_table) {
  setObjectName("FrmModStru");
  setWindowTitle("Modify Table Structure");
  resize(560, 520);
  auto* layout = new QVBoxLayout(this);
  table_name_ = new QLabel(this);
  table_name_->setObjectName("lblStructTableName");
  layout->addWidget(table_name_);
  // Column 1 holds a combo box per row as a cell widget, not item text. The other seven columns
  // are plain items.
  grid_ = new QTableWidget(0, 8, this);
  grid_->setObjectName("DBStructureGrid");
  // NULL, AUTOINC, NEXT and STEP: the later FoxPro tables' columns.
  grid_->setHorizontalHeaderLabels({"NAME", "TYPE", "LEN", "DEC", "NULL", "AUTOINC", "NEXT", "STEP"});
  grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  grid_->setColumnWidth(1, 120);
  grid_->setColumnWidth(2, 60);
  grid_->setColumnWidth(3, 60);
  grid_->setColumnWidth(4, 50);
  grid_->setColumnWidth(5, 70);
  grid_->setColumnWidth(6, 80);
  grid_->setColumnWidth(7, 50);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(grid_, 1);
  status_ = new QLabel(this);
  status_->setObjectName("lblStatus");
  status_->setWordWrap(true);
  status_->setMinimumHeight(32);
  layout->addWidget(status_);
  auto* middle = new QHBoxLayout();
  count_ = new QLabel(this);
  count_->setObjectName("lblFieldCount");
  middle->addWidget(count_);
  middle->addStretch();
  auto* group = new QGroupBox(" Table Type: ", this);
  group->setObjectName("RgpTableType");
  auto* g = new QHBoxLayout(group);
  types_ = new QButtonGroup(this);
  const char* const kTypes[] = {"Clipper", "FoxPro", "Quenta", "FoxPro (later)"};
  // Button ids 1 to 3 are used directly as table type values. The later FoxPro choice gets its own
  // id, which ReadTableType maps back to FoxPro with LaterFox set.
  const int kChoices[] = {1, 2, 3, kLaterFoxChoice};
  for (int i = 0; i < 4; ++i) {
    auto* radio = new QRadioButton(kTypes[i], group);
    radio->setObjectName(QString("RgpTableType%1").arg(i + 1));
    types_->addButton(radio, kChoices[i]);
    g->addWidget(radio);
  }
  middle->addWidget(group);
  layout->addLayout(middle);
  auto* buttons = new QHBoxLayout();
  auto* insert = Button(this, "BtnInsertField", "Insert Field");
  auto* remove = Button(this, "BtnDeleteField", "Delete Field");
  save_ = Button(this, "btnSave", "Save");
  auto* save_as = Button(this, "btnSaveAs", "Save As");
  auto* cancel = Button(this, "BtnCancel", "Cancel");
  auto* print = Button(this, "btnPrintStructure", "&Print");
  for (QPushButton* b : {insert, remove, save_, save_as, cancel, print}) buttons->addWidget(b);
  layout->addLayout(buttons);

  // A dialog without an active table is always treated as a new structure. Save stays disabled
  // because there is no file to rewrite, and button id 2 (FoxPro) is the starting type.
  if (new_table_ || context_.Table == nullptr || !context_.Table->Active()) {
    new_table_ = true;
    save_->setEnabled(false);
    setWindowTitle("Create a new DBF table structure.");
    table_name_->setText("Structure for NEW table to be defined...");
    types_->button(2)->setChecked(true);
    core_.TableType = 2;
  } else {
    core_.LoadFrom(*context_.Table);
    // Which radio is checked follows the loaded table: the later FoxPro id when LaterFox is set,
    // otherwise the loaded TableType.
    types_->button(core_.LaterFox ? kLaterFoxChoice : core_.TableType)->setChecked(true);
    table_name_->setText("Structure for " + FromTable(FileNameOf(path_)));
    setWindowTitle("Modify Table Structure for " + FromTable(FileNameOf(path_)));
  }
  // The starting type is remembered because Save refuses to change the table type.
  start_type_ = core_.TableType;
  start_later_ = core_.LaterFox;
  FillGrid();
  ShowLaterColumns();
  UpdateCount();
  // The grid starts on the field under the main window's cursor.
  if (!new_table_ && context_.CurrentField) {
    const std::string field = rtl::Trim(context_.CurrentField().first);
    for (size_t r = 0; r < core_.Rows().size(); ++r) {
      // The loop does not stop at a match, so with duplicate names the last matching row becomes
      // current. A blank field name selects nothing.
      if (!field.empty() && rtl::SameText(core_.Rows()[r].Name, field)) grid_->setCurrentCell(static_cast<int>(r), 0);
    }
  }
  // Printing needs the main window and an existing table.
  print->setEnabled(context_.Main != nullptr && !new_table_);

  connect(insert, &QPushButton::clicked, this, [this] { InsertField(); });
  connect(remove, &QPushButton::clicked, this, [this] { DeleteField(); });
  connect(save_, &QPushButton::clicked, this, [this] { Save(); });
  connect(save_as, &QPushButton::clicked, this, [this] { SaveAs(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(print, &QPushButton::clicked, this, [this] {
    if (PrintStructure) PrintStructure(path_);
  });
  // Only the new row and column of the signal are used. Entering a cell shows the hint for that
  // column of that row.
  connect(grid_, &QTableWidget::currentCellChanged, this, [this](int row, int column) { CellEntered(row, column); });
  // The type list and the later FoxPro tables' columns follow the table type.
  connect(types_, &QButtonGroup::idClicked, this, [this](int) {
    // Every row is read back before FillGrid, because FillGrid discards all items and combo boxes.
    // The rebuilt combos then list the types for the new LaterFox setting. The current cell is
    // restored afterwards, since FillGrid moves it to (0, 0).
    for (int r = 0; r < grid_->rowCount(); ++r) ReadRow(r);
    ReadTableType();
    const int row = grid_->currentRow(), column = grid_->currentColumn();
    FillGrid();
    ShowLaterColumns();
    if (row >= 0) grid_->setCurrentCell(row, column);
  });
  // Down on the last row appends a row, as in a data grid.
  grid_->installEventFilter(this);
  // FillRow's own setText and setCheckState calls also emit itemChanged, and the filling_ flag
  // keeps them from re-entering. A user edit is read, normalized by the type rules and written
  // back, so a fixed-length type shows its enforced length at once.
  connect(grid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (filling_) return;
    ReadRow(item->row());
    FillRow(item->row());
    UpdateCount();
  });
}

void TFrmModStru::FillRow(int row) {
  // filling_ stays set for the whole refill, so neither the itemChanged handler nor the combo's
  // text handler reacts to these programmatic changes.
  filling_ = true;
  const TStructRow& r = core_.Rows()[row];
  auto set = [&](int column, const QString& text, bool editable) {
    QTableWidgetItem* item = grid_->item(row, column);
    if (item == nullptr) {
      item = new QTableWidgetItem();
      grid_->setItem(row, column, item);
    }
    item->setText(text);
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (editable) flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
  };
  set(0, FromTable(r.Name), true);
  const std::string& t = r.TypeName;
  const bool fixed = t == "DATE" || t == "LOGICAL" || t == "MEMO" || t == "BLOB" || t == "INTEGER" ||
                     t == "CURRENCY" || t == "DATETIME" || t == "DOUBLE" || t == "BLOB (W)";
  set(2, QString::number(r.Length), !fixed);
  set(3, QString::number(r.Decimals), t == "NUMERIC" || t == "FLOAT" || t == "DOUBLE");
  // A check box cell: checked or not, checkable when `enabled`.
  auto check = [&](int column, bool on, bool enabled) {
    QTableWidgetItem* item = grid_->item(row, column);
    if (item == nullptr) {
      item = new QTableWidgetItem();
      grid_->setItem(row, column, item);
    }
    // A disabled check cell keeps only Selectable, so it shows its state but cannot be toggled.
    item->setFlags(enabled ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable : Qt::ItemIsSelectable);
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  };
  check(4, r.Nullable, true);
  const bool integer = r.TypeName == "INTEGER";
  // AUTOINC can be checked only on INTEGER rows. NEXT and STEP show values and accept edits only
  // while AUTOINC is on; otherwise they are blank.
  check(5, r.AutoIncrement, integer);
  set(6, r.AutoIncrement ? QString::number(r.NextValue) : QString(), r.AutoIncrement);
  set(7, r.AutoIncrement ? QString::number(r.Step) : QString(), r.AutoIncrement);
  // The combo is created once per row and reused on later refills. FillGrid's row reset is what
  // makes a fresh combo with a new type list.
  auto* box = qobject_cast<QComboBox*>(grid_->cellWidget(row, 1));
  if (box == nullptr) {
    box = new QComboBox(grid_);
    box->setObjectName(QString("DBCbxFieldType%1").arg(row + 1));
    for (const std::string& name : FieldTypeNames(core_.LaterFox)) box->addItem(Q(name));
    // A field of a type the list does not offer for this table type keeps it.
    if (!r.TypeName.empty() && box->findText(Q(r.TypeName)) < 0) box->addItem(Q(r.TypeName));
    grid_->setCellWidget(row, 1, box);
    // The handler finds its row by searching for the box rather than capturing a row number.
    // ReadRow runs first so that other unsaved cells in the row are kept, and the new type's rules
    // are then applied and shown with its hint.
    connect(box, &QComboBox::currentTextChanged, this, [this, box](const QString& text) {
      if (filling_) return;
      for (int r = 0; r < grid_->rowCount(); ++r) {
        if (grid_->cellWidget(r, 1) == box) {
          ReadRow(r);
          core_.Rows()[r].TypeName = text.toStdString();
          ApplyTypeRules(core_.Rows()[r]);
          FillRow(r);
          CellEntered(r, 1);
        }
      }
    });
  }
  // This is set while filling_ is true, so the text-changed handler ignores it. A type missing
  // from the list was added above, so findText always finds it.
  box->setCurrentIndex(box->findText(Q(r.TypeName)));
  filling_ = false;
}

void TFrmModStru::FillGrid() {
  filling_ = true;
  // Dropping to zero rows first deletes every item and cell widget, so each row is rebuilt from
  // the core.
  grid_->setRowCount(0);
  grid_->setRowCount(static_cast<int>(core_.Rows().size()));
  filling_ = false;
  for (int r = 0; r < grid_->rowCount(); ++r) FillRow(r);
  // Callers that want a different current cell set it after this.
  if (grid_->rowCount() > 0) grid_->setCurrentCell(0, 0);
}

void TFrmModStru::ReadRow(int row) {
  // Row numbers outside the core's rows are ignored. This covers the -1 that Qt gives when there
  // is no current row.
  if (row < 0 || row >= static_cast<int>(core_.Rows().size())) return;
  TStructRow& r = core_.Rows()[row];
  // Names are stored upper-cased and trimmed. Number cells use toInt, so text such as "abc" or an
  // empty cell reads as 0.
  if (QTableWidgetItem* item = grid_->item(row, 0)) r.Name = ToTable(item->text().toUpper().trimmed());
  if (auto* box = qobject_cast<QComboBox*>(grid_->cellWidget(row, 1))) r.TypeName = box->currentText().toStdString();
  if (QTableWidgetItem* item = grid_->item(row, 2)) r.Length = item->text().toInt();
  if (QTableWidgetItem* item = grid_->item(row, 3)) r.Decimals = item->text().toInt();
  if (QTableWidgetItem* item = grid_->item(row, 4)) r.Nullable = item->checkState() == Qt::Checked;
  if (QTableWidgetItem* item = grid_->item(row, 5)) {
    const bool was = r.AutoIncrement;
    r.AutoIncrement = item->checkState() == Qt::Checked;
    // NEXT and STEP are read only when AUTOINC was already on and is still on. Just after it is
    // switched on those cells are blank and would read as 0, so the core's values are kept and
    // FillRow then shows them.
    if (r.AutoIncrement && was) {
      if (QTableWidgetItem* next = grid_->item(row, 6)) r.NextValue = next->text().toInt();
      if (QTableWidgetItem* step = grid_->item(row, 7)) r.Step = step->text().toInt();
    }
  }
  // Decimals beyond the length are kept as typed: the check before a save
  // names them and the row stays for correction.
  ApplyTypeRules(r);
}

void TFrmModStru::CellEntered(int row, int column) {
  // Without a valid row the hint area is cleared.
  if (row < 0 || row >= static_cast<int>(core_.Rows().size())) {
    status_->clear();
    return;
  }
  status_->setText(Q(ColumnHint(column, core_.Rows()[row])));
}

void TFrmModStru::ReadTableType() {
  const int choice = types_->checkedId();
  // checkedId is -1 when no radio is checked, and the core's type is then left as it was.
  if (choice < 0) return;
  core_.LaterFox = choice == kLaterFoxChoice;
  // Example: the later FoxPro radio gives LaterFox = true and TableType = kTypeFoxPro, and the
  // FoxPro radio gives LaterFox = false and TableType = 2.
  core_.TableType = core_.LaterFox ? tableaccess::kTypeFoxPro : choice;
}

void TFrmModStru::ShowLaterColumns() {
  // Columns 4 to 7 (NULL, AUTOINC, NEXT, STEP) are shown only for later FoxPro tables. The dialog
  // widens to 800 but is never shrunk back.
  for (int column = 4; column < 8; ++column) grid_->setColumnHidden(column, !core_.LaterFox);
  // Room for the names beside the four more columns.
  if (core_.LaterFox && width() < 800) resize(800, height());
}

void TFrmModStru::UpdateCount() {
  // The structure as edited so far, not the table's as it was.
  count_->setText(Q(core_.FieldCountText()));
}

bool TFrmModStru::eventFilter(QObject* watched, QEvent* event) {
  // Only an unmodified Down on the last row is taken; it appends a field and is consumed. Every
  // other key goes on to the grid.
  if (watched == grid_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down && static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier &&
      grid_->currentRow() == grid_->rowCount() - 1) {
    AppendField();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TFrmModStru::AppendField() {
  for (int r = 0; r < grid_->rowCount(); ++r) ReadRow(r);
  // A blank row at the end is not followed by another.
  if (!core_.Rows().empty() && rtl::Trim(core_.Rows().back().Name).empty()) return;
  // InsertField(-1) appends and returns the new row's index, which becomes the current cell after
  // the rebuild.
  const int at = core_.InsertField(-1);
  FillGrid();
  grid_->setCurrentCell(at, 0);
  grid_->setFocus();
  UpdateCount();
}

void TFrmModStru::InsertField() {
  for (int r = 0; r < grid_->rowCount(); ++r) ReadRow(r);
  // The new field goes at the current row. An empty grid passes -1, which appends.
  const int at = core_.InsertField(grid_->rowCount() > 0 ? grid_->currentRow() : -1);
  FillGrid();
  grid_->setCurrentCell(at, 0);
  grid_->setFocus();
  UpdateCount();
}

void TFrmModStru::DeleteField() {
  for (int r = 0; r < grid_->rowCount(); ++r) ReadRow(r);
  // DeleteField returns the row to select next. A negative result, for example when no rows
  // remain, leaves the grid without a current cell.
  const int at = core_.DeleteField(grid_->currentRow());
  FillGrid();
  if (at >= 0) grid_->setCurrentCell(at, 0);
  UpdateCount();
}

bool TFrmModStru::Validate() {
  // Rows are read back first, so validation sees unsaved cell edits.
  for (int r = 0; r < grid_->rowCount(); ++r) ReadRow(r);
  if (core_.Rows().empty()) {
    shell::MessageDlg("No fields have been defined...", shell::mtError, shell::mbOK);
    grid_->setFocus();
    return false;
  }
  const TStructCheck check = ValidateStructure(core_.Rows(), core_.LaterFox);
  if (!check.Ok) {
    shell::MessageDlg(check.Message, shell::mtError, shell::mbOK);
    // A reported row becomes current so that the faulty field is in view.
    if (check.Row >= 0) grid_->setCurrentCell(check.Row, 0);
    grid_->setFocus();
    return false;
  }
  return true;
}

void TFrmModStru::Save() {
  ReadTableType();
  // The type check runs before validation, and any change of type or of the later FoxPro flag
  // stops Save. Save As handles type changes.
  if (core_.TableType != start_type_ || core_.LaterFox != start_later_) {
    shell::MessageDlg("You cannot Save this table as a different table type\n\rYou can however use Save as to a "
                      "accomplish that task",
                      shell::mtError, shell::mbOK);
    return;
  }
  if (!Validate()) return;
  if (shell::MessageDlg("Are you sure you want to save any changes made to this table structure?",
                        shell::mtConfirmation, shell::mbYesNo) != shell::mrYes) {
    shell::MessageDlg("No changes have been made to the table structure", shell::mtInformation, shell::mbOK);
    return;
  }
  // The column layout is captured before the main table is closed, so it can be rebuilt for the
  // new structure.
  const shell::TGridColumnInfoList old_columns = shell::ViewArrays().ColumnInfoList;
  // The main table is closed around the in-place rewrite and reopened whether or not the save
  // succeeded.
  if (CloseMainTable) CloseMainTable();
  TSaveResult result;
  {
    shell::THourglass busy;
    shell::TProgressWindow progress;
    result = core_.SaveInPlace(path_, progress);
  }
  if (OpenMainTable) OpenMainTable(path_);
  // Column info is rebuilt only after success and only when there was some to rebuild.
  if (result.Ok && !old_columns.empty()) {
    shell::ViewArrays().ColumnInfoList = RebuildColumnInfo(old_columns, core_.Rows());
    if (ColumnsChanged) ColumnsChanged(path_);
  }
  if (result.Ok) {
    std::string text = "Table Structure modifications have been saved.";
    if (!result.LostIndexes.empty()) {
      text += "\n\nThese indexes could not be rebuilt on the new structure:";
      for (const std::string& tag : result.LostIndexes) text += "\n  " + tag;
    }
    if (!result.IndexErrors.empty()) {
      text += "\n\nThese index files could not be rebuilt:";
      for (const std::string& error : result.IndexErrors) text += "\n  " + error;
      text += "\nThe old table is kept as";
      for (const std::string& backup : result.Backups) text += " " + FileNameOf(backup);
      text += ".";
    }
    shell::MessageDlg(text, shell::mtInformation, shell::mbOK);
    // The rows now describe the table as it is.
    if (context_.Table != nullptr && context_.Table->Active()) core_.LoadFrom(*context_.Table);
    FillGrid();
  } else {
    shell::MessageDlg("FAILED to save table structure changes.\n\n" + result.Error, shell::mtError, shell::mbOK);
  }
  UpdateCount();
}

void TFrmModStru::SaveAs() {
  // Save As accepts any table type, so only the type is read and the structure validated.
  ReadTableType();
  if (!Validate()) return;
  shell::TFileDialogOptions options;
  options.title = "Save Table Structure As...";
  options.filter = "DBF Tables|*.dbf";
  options.default_ext = "dbf";
  options.folder = path_.empty() ? std::string() : rtl::ExtractFilePath(path_);
  options.file_name = FileNameOf(path_);
  const std::string target = shell::Prompts().SaveFileName(options);
  if (target.empty()) {
    shell::MessageDlg("No changes have been made to the table structure", shell::mtInformation, shell::mbOK);
    return;
  }
  // Saving onto the open table's own file is refused, so the source is never overwritten by Save
  // As.
  if (!path_.empty() && SameFile(path_, target)) {
    shell::MessageDlg("The open table cannot be replaced by Save As: use Save to change its structure.",
                      shell::mtError, shell::mbOK);
    return;
  }
  bool copy_data = false;
  // Copying data is offered only for an existing table whose structure can take it. Otherwise the
  // new file gets the structure alone.
  if (!new_table_) {
    if (core_.TakesData())
      copy_data = shell::MessageDlg("Would you like to copy your data to the new structure?", shell::mtConfirmation,
                                    shell::mbYesNo) == shell::mrYes;
  }
  // The source is read as the type it was opened with, not the type chosen for the new file.
  const int32_t source_type = start_type_;
  // The main table is closed only while data is copied from it, and it is reopened from the old
  // path afterwards.
  if (copy_data && CloseMainTable) CloseMainTable();
  TSaveResult result;
  {
    shell::THourglass busy;
    shell::TProgressWindow progress;
    // A new table passes an empty source path.
    result = core_.SaveAs(new_table_ ? std::string() : path_, source_type, target, copy_data, progress);
  }
  if (copy_data && OpenMainTable) OpenMainTable(path_);
  if (!result.Ok) {
    shell::MessageDlg("FAILED to save table structure changes.\n\n" + result.Error, shell::mtError, shell::mbOK);
    return;
  }
  if (RememberTableType) RememberTableType(target, core_.TableType);
  shell::MessageDlg("New Table Structure has been created.", shell::mtInformation, shell::mbOK);
  if (shell::MessageDlg("Would you like to open the new table structure at this time?", shell::mtConfirmation,
                        shell::mbYesNo) == shell::mrYes) {
    // When the new file is opened, the dialog switches to editing it. Save is enabled, the
    // starting type becomes the new type, and each row's Origin and the source name list are reset
    // to the current names, so a later Save treats the rows as the new file's own fields.
    if (OpenMainTable) OpenMainTable(target);
    path_ = target;
    new_table_ = false;
    save_->setEnabled(true);
    start_type_ = core_.TableType;
    start_later_ = core_.LaterFox;
    core_.SourceNames.clear();
    for (TStructRow& r : core_.Rows()) {
      r.Origin = r.Name;
      core_.SourceNames.push_back(r.Name);
    }
    table_name_->setText("Structure for " + FromTable(FileNameOf(target)));
    setWindowTitle("Modify Table Structure for " + FromTable(FileNameOf(target)));
  }
  UpdateCount();
}

// ---- High Speed Text Search ------------------------------------------------------

TFrmFastIndex::TFrmFastIndex(const TToolContext& context) : QDialog(context.Parent), context_(context) {
  setObjectName("FrmFastIndex");
  setWindowTitle("High Speed Text Search...");
  resize(720, 500);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  top->addWidget(new QLabel("Search For Keywords:", this));
  keywords_ = new QLineEdit(this);
  keywords_->setObjectName("EdtKeyWords");
  top->addWidget(keywords_, 1);
  begin_ = Button(this, "BtnBeginSearch", "&Begin");
  top->addWidget(begin_);
  layout->addLayout(top);
  auto* box = new QGroupBox(" Search Results: ", this);
  auto* b = new QHBoxLayout(box);
  grid_ = new widgets::TwwDBGrid(box);
  grid_->setObjectName("DBGrid1");
  b->addWidget(grid_, 1);
  gauge_ = new QProgressBar(box);
  gauge_->setObjectName("Gauge1");
  gauge_->setOrientation(Qt::Vertical);
  gauge_->setTextVisible(false);
  gauge_->setFixedWidth(14);
  gauge_->setVisible(false);
  b->addWidget(gauge_);
  layout->addWidget(box, 1);
  auto* info = new QHBoxLayout();
  status_ = new QLabel(this);
  status_->setObjectName("lblFASTIndexStatus");
  info->addWidget(status_, 1);
  info->addWidget(new QLabel("Query Time:", this));
  time_ = new QLabel("0.00 seconds", this);
  time_->setObjectName("TotQueryTimeLabel");
  info->addWidget(time_);
  info->addWidget(new QLabel("Query Record Count:", this));
  count_ = new QLabel(this);
  count_->setObjectName("TotRecCountLabel");
  info->addWidget(count_);
  layout->addLayout(info);
  auto* buttons = new QHBoxLayout();
  auto* nav = new widgets::TwwDBNavigator(this);
  nav->setObjectName("DBNavigator1");
  nav->SetVisibleButtons(widgets::NavButton(widgets::nbsFirst) | widgets::NavButton(widgets::nbsPrior) |
                         widgets::NavButton(widgets::nbsNext) | widgets::NavButton(widgets::nbsLast));
  buttons->addWidget(nav);
  build_ = Button(this, "BtnFastIndex", "&Create High Speed Index");
  auto* select = Button(this, "BtnSelect", "Se&lect");
  auto* reset = Button(this, "BtnReset", "&Reset");
  print_ = Button(this, "BitBtnPrint", "&Print");
  print_->setToolTip("Print Results...");
  auto* close = Button(this, "BtnClose", "&Close");
  for (QPushButton* button : {build_, select, reset, print_, close}) buttons->addWidget(button);
  layout->addLayout(buttons);

  connect(begin_, &QPushButton::clicked, this, [this] { Begin(); });
  // Enter in the keyword box runs the same search as the Begin button.
  connect(keywords_, &QLineEdit::returnPressed, this, [this] { Begin(); });
  connect(build_, &QPushButton::clicked, this, [this] { BuildIndex(); });
  connect(select, &QPushButton::clicked, this, [this] { Select(); });
  connect(print_, &QPushButton::clicked, this, [this] { Print(); });
  // Reset searches with empty keywords, which Begin counts as every record.
  connect(reset, &QPushButton::clicked, this, [this] {
    keywords_->clear();
    Begin();
  });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  std::string error;
  // Without the search library the dialog stays open with only Close and the navigator usable.
  // table_ and search_ are never created, and every handler checks them.
  if (FtsLibrary(&error) == nullptr) {
    status_->setText(Q(error));
    for (QWidget* w : std::initializer_list<QWidget*>{begin_, build_, keywords_, select, reset, print_}) w->setEnabled(false);
    return;
  }
  // The window's own read-only table over the main table's file.
  tableaccess::TZorvanTable& main = *context_.Table;
  table_ = std::make_unique<tableaccess::TZorvanTable>();
  table_->SetTableName(main.GetFullFileName());
  table_->SetTableType(main.TableType());
  table_->SetPassword(main.Password());
  table_->SetReadOnly(true);
  try {
    table_->Open();
  } catch (const std::exception& e) {
    shell::MessageDlg("Error opening table " + main.TableName() + "\n" + e.what(), shell::mtError, shell::mbOK);
    // When the open fails, the table is dropped and the controls are disabled, which leaves
    // search_ unset.
    table_.reset();
    for (QWidget* w : std::initializer_list<QWidget*>{begin_, build_, keywords_, select, reset, print_}) w->setEnabled(false);
    return;
  }
  // The grid and the navigator share one data source over the dialog's table.
  source_ = std::make_unique<db::TDataSource>();
  source_->SetDataSet(table_.get());
  grid_->SetDataSource(source_.get());
  nav->SetDataSource(source_.get());
  search_ = std::make_unique<TFastSearch>(*table_);
  // An existing index is opened and the search enabled. Otherwise the index has to be built before
  // Begin or Print can be used.
  if (search_->IndexExists()) {
    search_->OpenIndex();
    build_->setText("&Update High Speed Index");
    begin_->setEnabled(true);
  } else {
    begin_->setEnabled(false);
  }
  print_->setEnabled(begin_->isEnabled());
  ShowStatus();
  // The count reads hits over total, with no hits before the first search.
  count_->setText(QString("0 / %1").arg(table_->RecCount()));
}

TFrmFastIndex::~TFrmFastIndex() {
  // The grid and navigator are detached before the members are destroyed. The source and the table
  // are released after this body runs.
  if (grid_ != nullptr) grid_->SetDataSource(nullptr);
  if (auto* nav = findChild<widgets::TwwDBNavigator*>("DBNavigator1")) nav->SetDataSource(nullptr);
  // The search object was built on *table_, so it is released before the table is closed.
  search_.reset();
  if (table_ && table_->Active()) table_->Close();
}

void TFrmFastIndex::ShowStatus() {
  if (search_) status_->setText(Q(search_->StatusText()));
}

void TFrmFastIndex::BuildIndex() {
  if (!search_) return;
  // The gauge shows the build's progress and is hidden again afterwards.
  TGaugeProgress progress(gauge_);
  TBuildResult result;
  {
    shell::THourglass busy;
    result = search_->Build(progress);
  }
  gauge_->setVisible(false);
  if (!result.Ok) {
    shell::MessageDlg(result.Message, shell::mtError, shell::mbOK);
  } else {
    build_->setText("&Update High Speed Index");
    begin_->setEnabled(true);
    print_->setEnabled(true);
  }
  ShowStatus();
  keywords_->setFocus();
}

void TFrmFastIndex::Begin() {
  if (!search_) return;
  const QString words = keywords_->text().trimmed();
  keywords_->setText(words);
  // Keywords are trimmed and written back first. One or two characters are rejected, while an
  // empty box searches and is counted as all records. For example, "ab" shows the message, and "
  // abc " becomes "abc" and is searched.
  if (words.size() == 1 || words.size() == 2) {
    shell::MessageDlg("Must use at least 3 characters, please try again...", shell::mtInformation, shell::mbOK);
    keywords_->setFocus();
    return;
  }
  TGaugeProgress progress(gauge_);
  TSearchResult result;
  {
    shell::THourglass busy;
    result = search_->Search(ToTable(words), progress);
    // Results are shown inside the busy scope. The flag is set for an empty search or a failed
    // one.
    search_->ShowResults(result, words.isEmpty() || !result.Ok);
  }
  gauge_->setVisible(false);
  // A search that found no keys is reported as information rather than as an error.
  if (result.NoKeys) shell::MessageDlg(result.Message, shell::mtInformation, shell::mbOK);
  else if (!result.Ok) shell::MessageDlg(result.Message, shell::mtError, shell::mbOK);
  // An empty search counts every record, so with 500 records the label reads "500 / 500".
  hits_ = words.isEmpty() ? table_->RecCount() : result.Hits;
  time_->setText(Q(SecondsText(result.Seconds)));
  count_->setText(QString("%1 / %2").arg(hits_).arg(table_->RecCount()));
}

void TFrmFastIndex::Select() {
  // A record number of 0 or less means there is no current record, and nothing happens.
  if (!table_ || table_->RecNo() <= 0) return;
  const int32_t recno = table_->RecNo();
  // The data page is shown before the main table moves to the chosen record. The dialog then
  // closes with accept.
  if (context_.ShowDataPage) context_.ShowDataPage();
  if (context_.Table != nullptr && context_.Table->Active()) context_.Table->SetRecNo(recno);
  if (context_.Refresh) context_.Refresh();
  accept();
}

void TFrmFastIndex::Print() {
  // Printing needs an open table, a usable search (Begin enabled) and a print callback. It prints
  // the dialog's own table.
  if (!table_ || !table_->Active() || !begin_->isEnabled() || !PrintResults) return;
  PrintResults(*table_, table_->GetFullFileName());
}

}  // namespace tools::ui
