/*
 * Builds the modal dialogs that work on the fields of the open table: choosing which fields are
 * visible, editing the data page's column layout, picking hidden fields to add, viewing one blob
 * field, and asking for a record number. The list dialogs keep their real data in a core object
 * (TViewFieldsLists, TFieldsEditorCore), change it with each button, then rebuild the list widgets
 * from it, so widget rows always match vector indexes. Field names cross between table bytes and
 * widget text through one table codec. Each Show/Ask function builds its dialog on the stack, runs
 * it modally and writes results back only on acceptance; ShowFieldsEditor puts the captured column
 * list back on any other result.
 */
#include "shell/app/field_view_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "dataset/dataset.h"
#include "shell/app/dialog_frame.h"
#include "shell/prompt_service.h"
#include "widgets/data_aware.h"
#include "widgets/db_controls.h"
#include "widgets/db_grid.h"
#include "widgets/db_navigator.h"
#include "widgets/screen_fit.h"
#include "widgets/text_codec.h"

namespace app {

namespace {

// One codec for every name: T turns table bytes into list text and B turns list text back into
// bytes, so names read from an item are looked up in the cores in their byte form.
const widgets::TTableTextCodec kAnsi;
QString T(const std::string& bytes) { return kAnsi.ToText(bytes); }
std::string B(const QString& text) { return kAnsi.ToBytes(text); }

// Scans every item in row order, so the result is ascending: Move relies on front() being the
// topmost selected row and RemoveFields on back() being the lowest.
std::vector<int> SelectedRows(const QListWidget* list) {
  std::vector<int> rows;
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->isSelected()) rows.push_back(i);
  }
  return rows;
}

// Clearing first keeps the widget's rows identical to the vector's indexes, which the row-based
// moves depend on.
void FillList(QListWidget* list, const std::vector<std::string>& names) {
  list->clear();
  for (const std::string& name : names) list->addItem(T(name));
}

}  // namespace

// ---------------------------------------------------------------- Select Fields

TFrmViewFields::TFrmViewFields(db::TDataSet& dataset, QWidget* parent) : QDialog(parent), lists_(dataset) {
  // Every button changes lists_ and then calls Show(), so the two widgets never hold state of
  // their own that could drift from the field lists.
  setObjectName("FrmViewFields");
  setWindowTitle("Select Fields");
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel("Available Fields", this));
  src_ = new QListWidget(this);
  src_->setObjectName("SrcList");
  src_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  left->addWidget(src_);
  auto* middle = new QVBoxLayout;
  include_ = new QPushButton(">", this);
  include_->setObjectName("IncludeBtn");
  include_all_ = new QPushButton(">>", this);
  include_all_->setObjectName("IncAllBtn");
  exclude_ = new QPushButton("<", this);
  exclude_->setObjectName("ExcludeBtn");
  exclude_all_ = new QPushButton("<<", this);
  exclude_all_->setObjectName("ExcAllBtn");
  middle->addStretch(1);
  for (QPushButton* b : {include_, include_all_, exclude_, exclude_all_}) {
    b->setFixedWidth(40);
    middle->addWidget(b);
  }
  middle->addStretch(1);
  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel("Visible Fields", this));
  dst_ = new QListWidget(this);
  dst_->setObjectName("DstList");
  dst_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  right->addWidget(dst_);
  row->addLayout(left, 1);
  row->addLayout(middle);
  row->addLayout(right, 1);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("OKBtn");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("CancelBtn");
  buttons->button(QDialogButtonBox::Help)->setObjectName("HelpBtn");
  // The Help button is shown but disabled; nothing is connected to it.
  buttons->button(QDialogButtonBox::Help)->setEnabled(false);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(include_, &QPushButton::clicked, this, [this] { Include(); });
  connect(exclude_, &QPushButton::clicked, this, [this] { Exclude(); });
  connect(include_all_, &QPushButton::clicked, this, [this] { IncludeAll(); });
  connect(exclude_all_, &QPushButton::clicked, this, [this] { ExcludeAll(); });
  // Show() fills both lists and sets the button states before the dialog first appears.
  Show();
  resize(460, 360);
}

void TFrmViewFields::Show() {
  FillList(src_, lists_.Available());
  FillList(dst_, lists_.Visible());
  SetButtons();
}

// A button whose source list is empty is disabled; after ">>" moves every field, ">" and ">>" are
// off and "<" and "<<" are on.
void TFrmViewFields::SetButtons() {
  include_->setEnabled(src_->count() > 0);
  include_all_->setEnabled(src_->count() > 0);
  exclude_->setEnabled(dst_->count() > 0);
  exclude_all_->setEnabled(dst_->count() > 0);
}

// Moves the selected rows of one list to the other, then reselects near where the selection was in
// the source list so repeated clicks keep working down it.
void TFrmViewFields::Move(bool include) {
  QListWidget* from = include ? src_ : dst_;
  std::vector<std::string>& source = include ? lists_.Available() : lists_.Visible();
  std::vector<std::string>& target = include ? lists_.Visible() : lists_.Available();
  const std::vector<int> rows = SelectedRows(from);
  // The first selected row is saved before the move, because Show() clears the widgets and their
  // selection.
  const int first = rows.empty() ? -1 : rows.front();
  TViewFieldsLists::MoveSelected(source, target, rows);
  Show();
  // ClampIndex maps the saved row onto the shrunk source list; a negative result selects nothing,
  // and -1 is passed when nothing was selected.
  const int index = TViewFieldsLists::ClampIndex(source, first);
  from->setFocus();
  // Both the selection and the current row are set, and only for a valid index.
  if (index >= 0) from->item(index)->setSelected(true), from->setCurrentRow(index);
  SetButtons();
}

void TFrmViewFields::Include() { Move(true); }
void TFrmViewFields::Exclude() { Move(false); }

// Moves every field whatever is selected; Show() leaves no row selected afterwards.
void TFrmViewFields::IncludeAll() {
  TViewFieldsLists::MoveAll(lists_.Available(), lists_.Visible());
  Show();
}

void TFrmViewFields::ExcludeAll() {
  TViewFieldsLists::MoveAll(lists_.Visible(), lists_.Available());
  Show();
}

// Does nothing when the table is not open. The dialog works on the table's own field lists, and
// they are written back only on OK.
void ShowViewFieldsDialog(TDialogFrame& main) {
  TZorvanTable& table = main.Core().DBFTable();
  if (!table.Active()) return;
  TFrmViewFields form(table, main.Window());
  if (form.exec() != QDialog::Accepted) return;
  // The hourglass lasts to the end of the function, covering both the apply and the capture.
  shell::THourglass busy;
  {
    // The inner block ends the TControlsDisabled before CaptureColumnLayout, so the capture runs
    // with the controls enabled again.
    db::TControlsDisabled still(table);
    form.ApplyTo(table);
  }
  main.Core().DataPage().CaptureColumnLayout();
}

// ---------------------------------------------------------------- column layout editor

TFrmFieldsEditor::TFrmFieldsEditor(TDialogFrame& main, shell::TGridColumnInfoList working)
    : QDialog(main.Window()), main_(main), core_(std::move(working)) {
  // core_ holds the working column list passed in by value, so edits stay in the copy until OK
  // runs ApplyLayout.
  setObjectName("FrmFieldsEditor");
  setWindowTitle("Select Fields as they are to be displayed on the Data Page");
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  list_ = new QListWidget(this);
  list_->setObjectName("LbxSelectedFields");
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setDragDropMode(QAbstractItemView::InternalMove);
  // Drops on the viewport go through eventFilter, so a drag reorder goes through MoveItemTo and
  // SetList rather than Qt moving items on its own.
  list_->viewport()->installEventFilter(this);
  left->addWidget(list_, 1);
  auto* moves = new QHBoxLayout;
  auto* up = new QToolButton(this);
  up->setObjectName("SbnMoveFieldUp");
  up->setArrowType(Qt::UpArrow);
  auto* down = new QToolButton(this);
  down->setObjectName("SbnMoveFieldDown");
  down->setArrowType(Qt::DownArrow);
  moves->addWidget(up);
  moves->addWidget(down);
  moves->addStretch(1);
  left->addLayout(moves);
  layout->addLayout(left, 1);
  auto* right = new QVBoxLayout;
  group_ = new QGroupBox("Currently Selected Field: ", this);
  group_->setObjectName("GbxSelectedField");
  auto* g = new QVBoxLayout(group_);
  g->addWidget(new QLabel("Display width:", group_));
  width_ = new QSpinBox(group_);
  width_->setObjectName("SpinEditFieldWidth");
  // Widths shown are limited to 1..1024; SelectField clamps larger or smaller stored widths into
  // this range for display.
  width_->setRange(1, 1024);
  g->addWidget(width_);
  g->addWidget(new QLabel("Title:", group_));
  title_ = new QLineEdit(group_);
  title_->setObjectName("EdtFieldTitle");
  title_->setMaxLength(20);
  g->addWidget(title_);
  auto* read_only = new QCheckBox("Read only", group_);
  read_only->setObjectName("CbxReadOnly");
  read_only->setEnabled(false);
  g->addWidget(read_only);
  right->addWidget(group_);
  auto* remove = new QPushButton("&Remove Fields", this);
  remove->setObjectName("BtnRemoveFields");
  auto* add = new QPushButton("&Add Fields", this);
  add->setObjectName("BtnAddFields");
  auto* reset = new QPushButton("&Reset all fields", this);
  reset->setObjectName("BtnResetAllFields");
  right->addWidget(remove);
  right->addWidget(add);
  right->addWidget(reset);
  auto* fixed_row = new QHBoxLayout;
  fixed_row->addWidget(new QLabel("# of Fixed Grid Columns from left-hand side::", this));
  fixed_cols_ = new QSpinBox(this);
  fixed_cols_->setObjectName("SpinEditGridFixedCols");
  fixed_cols_->setRange(0, 9);
  // Starts from the main window's fixed columns; ApplyLayout writes the value back only when it
  // differs.
  fixed_cols_->setValue(main_.FixedCols());
  fixed_row->addWidget(fixed_cols_);
  right->addLayout(fixed_row);
  right->addStretch(1);
  auto* ok = new QPushButton("&OK", this);
  ok->setObjectName("BtnOK");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("BtnCancel");
  right->addWidget(ok);
  right->addWidget(cancel);
  layout->addLayout(right);

  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { SelectField(row); });
  connect(up, &QToolButton::clicked, this, [this] { MoveUp(); });
  connect(down, &QToolButton::clicked, this, [this] { MoveDown(); });
  connect(remove, &QPushButton::clicked, this, [this] { RemoveFields(); });
  connect(add, &QPushButton::clicked, this, [this] { AddFields(); });
  connect(reset, &QPushButton::clicked, this, [this] { ResetAllFields(); });
  // A title edit is stored at once under the current item's name; textEdited fires only for user
  // typing, so setText in SelectField does not write back.
  connect(title_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (list_->currentItem() != nullptr) core_.SetTitle(B(list_->currentItem()->text()), B(text));
  });
  // showing_ blocks the write while SelectField loads a field; otherwise a stored width of 0,
  // shown clamped as 1, would be saved as 1 for that field.
  connect(width_, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int value) {
    if (!showing_ && list_->currentItem() != nullptr) core_.SetWidth(B(list_->currentItem()->text()), value);
  });
  // ApplyLayout runs before accept, so the grid already shows the layout when ShowFieldsEditor
  // copies Working().
  connect(ok, &QPushButton::clicked, this, [this] {
    ApplyLayout();
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  FillSelectedFields();
  resize(560, 420);
}

// Names in the row order the user arranged, converted to bytes.
std::vector<std::string> TFrmFieldsEditor::ListNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < list_->count(); ++i) names.push_back(B(list_->item(i)->text()));
  return names;
}

// Rebuilds the list and selects current when it is in range; otherwise there is no current row,
// SelectField(-1) returns at once and the group box keeps its previous title.
void TFrmFieldsEditor::SetList(const std::vector<std::string>& names, int current) {
  list_->clear();
  for (const std::string& name : names) list_->addItem(T(name));
  if (current >= 0 && current < list_->count()) {
    list_->setCurrentRow(current);
    list_->item(current)->setSelected(true);
  }
  SelectField(list_->currentRow());
}

void TFrmFieldsEditor::FillSelectedFields() { SetList(core_.Fill(), 0); }

// Updates the box title and then the width and title controls, only where the value differs, so
// unchanged controls raise no change signals.
void TFrmFieldsEditor::SelectField(int row) {
  QListWidgetItem* item = row >= 0 ? list_->item(row) : nullptr;
  if (item == nullptr) return;
  group_->setTitle("Currently Selected Field: " + item->text());
  const shell::ADBGridColumnInfo* c = core_.Find(B(item->text()));
  // A name that is not in the working list leaves the controls showing the previous field.
  if (c == nullptr) return;
  showing_ = true;
  if (width_->value() != c->DisplayWidth) width_->setValue(std::clamp<int>(c->DisplayWidth, 1, 1024));
  if (title_->text() != T(c->DisplayLabel)) title_->setText(T(c->DisplayLabel));
  showing_ = false;
}

// With no current row, row 0 is selected and nothing moves; otherwise MoveItemUp changes names and
// returns the row to select.
void TFrmFieldsEditor::MoveUp() {
  std::vector<std::string> names = ListNames();
  const int row = list_->currentRow();
  if (row < 0) {
    SetList(names, 0);
    return;
  }
  SetList(names, MoveItemUp(names, row));
}

void TFrmFieldsEditor::MoveDown() {
  std::vector<std::string> names = ListNames();
  const int row = list_->currentRow();
  if (row < 0) {
    list_->setFocus();
    SetList(names, 0);
    return;
  }
  const int to = MoveItemDown(names, row);
  SetList(names, to);
}

// Refuses to remove every row: with 3 fields and 3 selected it shows the message and changes
// nothing; an empty selection also does nothing.
void TFrmFieldsEditor::RemoveFields() {
  std::vector<std::string> names = ListNames();
  std::vector<int> rows = SelectedRows(list_);
  if (!rows.empty() && rows.size() >= names.size()) {
    shell::MessageDlg("You must leave at least 1 field in the View.", shell::mtInformation, shell::mbOK);
    return;
  }
  const int last = rows.empty() ? static_cast<int>(names.size()) - 1 : rows.back();
  if (rows.empty()) return;
  core_.Remove(names, rows);
  // The lowest selected row stays selected, or the new last row if that index is past the end:
  // with 4 names and rows 1 and 3 removed, 2 remain and row 3 becomes row 1.
  SetList(names, last < static_cast<int>(names.size()) ? last : static_cast<int>(names.size()) - 1);
  list_->setFocus();
}

void TFrmFieldsEditor::AddFields() {
  // The added fields come after the visible ones, in the order the list has.
  core_.ApplyListOrder(ListNames());
  // The list is rebuilt from the core only when the add dialog was accepted; because the order was
  // applied first, the rows keep their arranged order.
  if (ShowAddDisplayFieldsDialog(core_, this)) FillSelectedFields();
}

// Rebuilds the working list from the table's fields, dropping every edit made in this dialog.
void TFrmFieldsEditor::ResetAllFields() {
  core_.ResetAll(main_.Core().DBFTable());
  FillSelectedFields();
}

// The flash message is hidden on both the normal and the exception path, and the exception is
// rethrown.
void TFrmFieldsEditor::ApplyLayout() {
  shell::ShowFlashMessage("Applying field changes...");
  try {
    core_.ApplyListOrder(ListNames());
    shell::TViewArrays& arrays = shell::ViewArrays();
    // The grid reads the layout from the shared array, so the working list is copied there before
    // ApplyColumnLayout and read back after CaptureColumnLayout; core_ then holds what the grid
    // really shows.
    arrays.ColumnInfoList = core_.Working();
    main_.Core().DataPage().ApplyColumnLayout();
    main_.Core().DataPage().CaptureColumnLayout();
    core_.Working() = arrays.ColumnInfoList;
    if (main_.FixedCols() != fixed_cols_->value()) main_.SetFixedCols(fixed_cols_->value());
  } catch (...) {
    shell::HideFlashMessage();
    throw;
  }
  shell::HideFlashMessage();
}

// The drop is accepted with IgnoreAction and consumed, so Qt's InternalMove does not move the item
// a second time. The dragged item is taken to be the current row: dropping row 4 onto row 1 calls
// MoveItemTo(names, 4, 1) and selects row 1.
bool TFrmFieldsEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport() && event->type() == QEvent::Drop) {
    // A drop on an item moves the dragged item there; a drop elsewhere does
    // nothing.
    auto* drop = static_cast<QDropEvent*>(event);
    QListWidgetItem* target = list_->itemAt(drop->position().toPoint());
    const int from = list_->currentRow();
    if (target != nullptr && from >= 0) {
      std::vector<std::string> names = ListNames();
      const int to = list_->row(target);
      MoveItemTo(names, from, to);
      SetList(names, to);
    }
    drop->setDropAction(Qt::IgnoreAction);
    drop->accept();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// Does nothing without an open table. The grid's layout is captured first so the editor starts
// from what is on screen, and a copy is kept to put back if the dialog is not accepted.
void ShowFieldsEditor(TDialogFrame& main) {
  if (!main.Core().TableOpen()) return;
  shell::TViewArrays& arrays = shell::ViewArrays();
  main.Core().DataPage().CaptureColumnLayout();
  const shell::TGridColumnInfoList before = arrays.ColumnInfoList;
  TFrmFieldsEditor form(main, arrays.ColumnInfoList);
  if (form.exec() == QDialog::Accepted) {
    // OK: the grid shows the layout (ApplyLayout), which the main array keeps.
    arrays.ColumnInfoList = form.Core().Working();
  } else {
    arrays.ColumnInfoList = before;
  }
}

// ---------------------------------------------------------------- Add fields

TFrmAddDisplayFields::TFrmAddDisplayFields(const std::vector<std::string>& hidden, QWidget* parent) : QDialog(parent) {
  // Lists the hidden field names given by the caller; several can be selected, and the sort check
  // box is disabled.
  setObjectName("FrmAddDisplayFields");
  setWindowTitle("Add fields");
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  list_->setObjectName("LbxFields");
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FillList(list_, hidden);
  layout->addWidget(list_);
  auto* sort = new QCheckBox("&Sort by Table Field Order", this);
  sort->setObjectName("CbxSortByTableFieldOrder");
  sort->setEnabled(false);
  layout->addWidget(sort);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("BtnOK");
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(240, 320);
}

// Selected names in row order, as bytes.
std::vector<std::string> TFrmAddDisplayFields::Selected() const {
  std::vector<std::string> names;
  for (int row : SelectedRows(list_)) names.push_back(B(list_->item(row)->text()));
  return names;
}

// Places the form at the parent's horizontal middle and top edge when there is a parent. Returns
// true only on OK, after adding the selected names to the core; OK with nothing selected still
// returns true.
bool ShowAddDisplayFieldsDialog(TFieldsEditorCore& core, QWidget* parent) {
  TFrmAddDisplayFields form(core.Hidden(), parent);
  if (parent != nullptr) widgets::PlaceFrame(form, QPoint(parent->x() + parent->width() / 2, parent->y()), parent);
  if (form.exec() != QDialog::Accepted) return false;
  core.Add(form.Selected());
  return true;
}

// ---------------------------------------------------------------- Blob Viewer

namespace {

// A blob field shown as a picture.
class TDBImageView : public widgets::TDataAware<QLabel> {
 public:
  // A data-aware label for pictures; UpdateData is empty, so it only displays the field and never
  // writes it.
  explicit TDBImageView(QWidget* parent) : TDataAware<QLabel>(parent) {
    setAlignment(Qt::AlignCenter);
    setMinimumSize(200, 150);
  }

 protected:
  // Loads the field's bytes in any format QPixmap can read; an empty dataset, no field or bytes
  // that do not decode show "(no picture)", and the old pixmap is cleared first so the text shows.
  void DataChanged() override {
    db::TField* field = Field();
    QPixmap picture;
    if (field != nullptr && field->DataSet() != nullptr && !field->DataSet()->IsEmpty()) {
      const std::string bytes = field->AsString();
      picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size()));
    }
    if (picture.isNull()) {
      setPixmap(QPixmap());
      setText("(no picture)");
    } else {
      setPixmap(picture);
    }
  }
  void UpdateData() override {}
};

}  // namespace

// kind 0 shows the field as an image and any other value as read-only rich text. Returns without a
// dialog when the table is closed or empty. The navigator moves records on the shared data source,
// and the viewer follows it.
void ViewBlobAs(TDialogFrame& main, int kind, const std::string& field_name) {
  TZorvanTable& table = main.Core().DBFTable();
  if (!table.Active() || table.IsEmpty()) return;
  QDialog form(main.Window());
  form.setObjectName("FrmBlobViewer");
  form.setWindowTitle("Blob Viewer...");
  auto* layout = new QVBoxLayout(&form);
  auto* group = new QGroupBox(QString("View Blob field \"%1\"%2").arg(T(field_name), kind == 0 ? " as image..."
                                                                                              : " as RichEdit text..."),
                              &form);
  group->setObjectName("GroupBox1");
  auto* g = new QVBoxLayout(group);
  if (kind == 0) {
    auto* image = new TDBImageView(group);
    image->setObjectName("DBImage1");
    image->SetDataSource(&main.Core().DBFDataSource());
    image->SetDataField(field_name);
    g->addWidget(image);
  } else {
    auto* rich = new widgets::TDBRichEdit(group);
    rich->setObjectName("DBRichEdit1");
    rich->setReadOnly(true);
    rich->SetReadOnlyLink(true);
    rich->SetDataSource(&main.Core().DBFDataSource());
    rich->SetDataField(field_name);
    g->addWidget(rich);
  }
  layout->addWidget(group, 1);
  auto* row = new QHBoxLayout;
  auto* navigator = new widgets::TwwDBNavigator(&form);
  navigator->setObjectName("DBNavigator1");
  navigator->SetVisibleButtons(widgets::kMoveButtons | widgets::NavButton(widgets::nbsRefresh));
  navigator->SetDataSource(&main.Core().DBFDataSource());
  auto* close = new QPushButton("Close", &form);
  close->setObjectName("BtnClose");
  QObject::connect(close, &QPushButton::clicked, &form, &QDialog::accept);
  row->addWidget(navigator);
  row->addStretch(1);
  row->addWidget(close);
  layout->addLayout(row);
  form.resize(520, 420);
  form.exec();
  // The navigator's data source is cleared after the modal loop ends, before the stack dialog and
  // its children are destroyed.
  navigator->SetDataSource(nullptr);
}

// ---------------------------------------------------------------- Go To

namespace {

// The record-number box: a number typed past the highest becomes the highest
// as it is typed, as the grid's other moves past the end go to the last
// record (a plain spin box would refuse the keystroke and keep a number the
// user did not mean).  What the box shows is always its value, so a screen
// reader announces the number that is seen.
class TRecordNumberBox : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;

 protected:
  // Only text the base spin box rejects outright is changed: if it refuses all-digit text such as
  // 7000 with a maximum of 500, the text becomes 500 with the cursor at its end. Empty text or
  // text with any non-digit keeps the base result.
  QValidator::State validate(QString& text, int& pos) const override {
    const QValidator::State state = QSpinBox::validate(text, pos);
    if (state != QValidator::Invalid) return state;
    const QString digits = text.trimmed();
    if (digits.isEmpty()) return state;
    for (QChar c : digits) {
      if (!c.isDigit()) return state;
    }
    // Only digits and still refused: past the highest (more digits would
    // only make it larger).
    text = QString::number(maximum());
    pos = int(text.size());
    return QValidator::Acceptable;
  }
};

}  // namespace

// The range is at least 1..1, so a highest of 0 or less still gives a usable box; setValue clamps
// the start value into the range.
TFrmGoToRecord::TFrmGoToRecord(int32_t recno, int32_t highest, QWidget* parent) : QDialog(parent) {
  setObjectName("FrmGoToRecord");
  setWindowTitle("Go To");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Go to record number:", this));
  box_ = new TRecordNumberBox(this);
  box_->setObjectName("SpinEditGoToRecNo");
  box_->setRange(1, std::max(1, highest));
  box_->setValue(GoToStartValue(recno));
  box_->installEventFilter(this);
  layout->addWidget(box_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("BtnOK");
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TFrmGoToRecord::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The number shown is selected: what the user types replaces it.
  box_->setFocus(Qt::OtherFocusReason);
  box_->selectAll();
}

// Return or Enter commits the typed text to the value with interpretText before accepting, so the
// value read afterwards is the number on screen.
bool TFrmGoToRecord::eventFilter(QObject* watched, QEvent* event) {
  if (watched == box_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      box_->interpretText();
      accept();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// recno is set to the box's value even when the dialog is cancelled, so callers must check the
// result first; highest is not changed.
bool AskGoToRecord(int32_t& recno, int32_t& highest) {
  TFrmGoToRecord form(recno, highest, QApplication::activeWindow());
  const bool ok = form.exec() == QDialog::Accepted;
  recno = form.RecordBox()->value();
  return ok;
}

}  // namespace app
