/*
 * Shows the current record of a data source as a modal form. TwwRecordViewDialog holds the
 * settings and events; Execute builds a TwwRecordViewForm on its own stack, points form_ at it
 * only while exec runs, and returns whether OK closed it. The form holds a navigator bar, a print
 * button, a scrolling grid with one label and data-aware control per visible field, and OK/Cancel,
 * all bound to the owner's data source and codec. Closing goes through done, which commits the
 * controls and posts or cancels a pending edit first.
 */
#include "widgets/record_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "dataset/dataset.h"
#include "rtl/strings.h"
#include "widgets/db_controls.h"
#include "widgets/navigator_bar.h"
#include "widgets/nav_glyphs.h"
#include "widgets/prompts.h"

namespace widgets {

// ---------------------------------------------------------------- the component

TwwRecordViewDialog::TwwRecordViewDialog(QObject* parent) : QObject(parent) {
  setObjectName(QStringLiteral("wwRecordViewDialog"));
  font_ = QApplication::font();
  label_font_ = font_;
}

// The first entry whose first part matches the field name, ignoring case, decides, and another
// type there returns false at once. Missing values default to T and F, so "Active;CheckBox" gives
// T/F and "Active;CheckBox;Y;N" gives Y/N; those parts are taken untrimmed.
bool TwwRecordViewDialog::CheckBoxOf(const std::string& field_name, QString& checked, QString& unchecked) const {
  for (const QString& entry : control_type_) {
    QStringList parts = entry.split(';');
    if (parts.size() < 2 || parts[0].trimmed().compare(QString::fromStdString(field_name), Qt::CaseInsensitive) != 0) {
      continue;
    }
    if (parts[1].trimmed().compare(QStringLiteral("CheckBox"), Qt::CaseInsensitive) != 0) return false;
    checked = parts.value(2, QStringLiteral("T"));
    unchecked = parts.value(3, QStringLiteral("F"));
    return true;
  }
  return false;
}

bool TwwRecordViewDialog::Execute() {
  db::TDataSet* ds = source_ != nullptr ? source_->DataSet() : nullptr;
  // Returns false without showing anything when there is no data source, no dataset or the dataset
  // is closed; Build relies on this for a non-null dataset.
  if (ds == nullptr || !ds->Active()) return false;
  QWidget* parent = qobject_cast<QWidget*>(this->parent());
  TwwRecordViewForm form(*this, parent != nullptr ? parent->window() : nullptr);
  form_ = &form;
  if (OnAfterCreateDialog) OnAfterCreateDialog(form);
  if (OnInitDialog) OnInitDialog(form);
  bool ok = form.exec() == QDialog::Accepted;
  form_ = nullptr;
  return ok;
}

// ---------------------------------------------------------------- the form

TwwRecordViewForm::TwwRecordViewForm(TwwRecordViewDialog& owner, QWidget* parent) : QDialog(parent), owner_(owner) {
  setObjectName(QStringLiteral("wwRecordViewForm"));
  setWindowTitle(owner.caption_);
  setFont(owner.font_);
  Build();
}

// The control-type list wins over the field type, and memo is tested before the general blob case;
// each control gets this form as event filter for Enter-to-tab.
QWidget* TwwRecordViewForm::MakeControl(db::TField* field, QWidget* parent) {
  const std::string& name = field->FieldName();
  QString checked, unchecked;
  QWidget* control = nullptr;
  QString object = QString::fromStdString(name);
  if (owner_.CheckBoxOf(name, checked, unchecked)) {
    auto* box = new TDBCheckBox(parent);
    box->setObjectName(QStringLiteral("DBCheckBox") + object);
    // Boolean fields keep the check box's own values; only other types store the listed strings.
    if (field->DataType() != db::ftBoolean) {
      box->SetValueChecked(checked);
      box->SetValueUnchecked(unchecked);
    }
    box->SetCodec(owner_.codec_);
    box->SetDataSource(owner_.source_);
    box->SetDataField(name);
    control = box;
  } else if (field->DataType() == db::ftMemo) {
    auto* memo = new TDBMemo(parent);
    memo->setObjectName(QStringLiteral("DBMemo") + object);
    memo->SetCodec(owner_.codec_);
    memo->SetDataSource(owner_.source_);
    memo->SetDataField(name);
    int line = QFontMetrics(owner_.font_).lineSpacing();
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Height fits memo_lines_ lines plus frames, document margin and 2 pixels: 15-pixel lines, 2
    // lines, a 1-pixel frame and a margin of 4 give 30 + 2 + 4 + 2 = 38.
    memo->setFixedHeight(line * owner_.memo_lines_ + 2 * memo->frameWidth() +
                         static_cast<int>(memo->document()->documentMargin()) + 2);
    if (!owner_.edit_frame_) memo->setFrameShape(QFrame::NoFrame);
    control = memo;
  } else if (field->IsBlob()) {
    auto* text = new TDBText(parent);
    text->setObjectName(QStringLiteral("DBText") + object);
    text->SetCodec(owner_.codec_);
    text->SetDataSource(owner_.source_);
    text->SetDataField(name);
    control = text;
  } else {
    auto* edit = new TDBEdit(parent);
    edit->setObjectName(QStringLiteral("DBEdit") + object);
    edit->SetCodec(owner_.codec_);
    edit->SetDataSource(owner_.source_);
    edit->SetDataField(name);
    edit->setFrame(owner_.edit_frame_);
    // Width is the field's display width in '0' digits clamped to 4..60, plus 12: a width of 100
    // with 7-pixel digits gives 60 * 7 + 12 = 432.
    int chars = std::clamp(field->DisplayWidth(), 4, 60);
    edit->setMinimumWidth(QFontMetrics(owner_.font_).horizontalAdvance(QLatin1Char('0')) * chars + 12);
    bool numeric = field->DataType() == db::ftFloat || field->DataType() == db::ftSmallint ||
                   field->DataType() == db::ftInteger || field->DataType() == db::ftCurrency;
    if (numeric) edit->setAlignment(Qt::AlignRight);
    if (field->ReadOnly()) edit->setReadOnly(true);
    control = edit;
  }
  control->installEventFilter(this);
  return control;
}

void TwwRecordViewForm::Build() {
  db::TDataSet* ds = owner_.source_->DataSet();
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  navigator_ = new TwwNavigatorBar(this);
  navigator_->setObjectName(QStringLiteral("RecordViewNavigator"));
  // The navigator offers moves, edit, post, cancel, refresh, paging and bookmarks, but no insert,
  // delete or dialog buttons.
  navigator_->SetVisibleButtons(kMoveButtons | NavButton(nbsEdit) | NavButton(nbsPost) | NavButton(nbsCancel) |
                                NavButton(nbsRefresh) | NavButton(nbsPriorPage) | NavButton(nbsNextPage) |
                                NavButton(nbsSaveBookmark) | NavButton(nbsRestoreBookmark));
  navigator_->SetDataSource(owner_.source_);
  top->addWidget(navigator_, 1);
  print_ = new QPushButton(GlyphIcon(TGlyph::Print), QStringLiteral("Print Record"), this);
  print_->setObjectName(QStringLiteral("BtnPrintRecord"));
  print_->setToolTip(QStringLiteral("Print Record"));
  print_->setAutoDefault(false);
  // Controls are committed first so OnPrintRecord sees the values being typed; a failed commit
  // leaves the focus on the refusing control and prints nothing.
  connect(print_, &QPushButton::clicked, this, [this] {
    if (!CommitControls()) return;
    if (owner_.OnPrintRecord) Guarded(this, [this] { owner_.OnPrintRecord(); });
  });
  top->addWidget(print_);
  layout->addLayout(top);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("RecordViewScrollBox"));
  scroll->setWidgetResizable(true);
  auto* body = new QWidget(scroll);
  auto* grid = new QGridLayout(body);
  // Horizontal style stretches the control column 1; vertical style stacks label above control in
  // column 0 and stretches that.
  grid->setColumnStretch(owner_.style_ == TRecordViewStyle::Horizontal ? 1 : 0, 1);
  int row = 0;
  for (int i = 0; i < ds->FieldCount(); ++i) {
    db::TField* field = ds->Fields()[i];
    // Hidden fields are skipped before BeforeCreateControl is asked; the handler receives create
    // true and may clear it.
    if (!field->Visible()) continue;
    bool create = true;
    if (owner_.BeforeCreateControl) owner_.BeforeCreateControl(field, create);
    if (!create) continue;
    auto* label = new QLabel(owner_.codec_.ToText(field->DisplayLabel()), body);
    label->setObjectName(QStringLiteral("Label") + QString::fromStdString(field->FieldName()));
    label->setFont(owner_.label_font_);
    QWidget* control = MakeControl(field, body);
    label->setBuddy(control);
    if (owner_.style_ == TRecordViewStyle::Horizontal) {
      grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignTop);
      // Line edits keep their minimum width at the left instead of stretching across the column.
      grid->addWidget(control, row, 1, control->inherits("QLineEdit") ? Qt::AlignLeft : Qt::Alignment());
      ++row;
    } else {
      grid->addWidget(label, row++, 0, Qt::AlignLeft);
      grid->addWidget(control, row++, 0, control->inherits("QLineEdit") ? Qt::AlignLeft : Qt::Alignment());
    }
    controls_[field->FieldName()] = control;
    if (owner_.AfterCreateControl) owner_.AfterCreateControl(field, control);
  }
  grid->setRowStretch(row, 1);
  scroll->setWidget(body);
  layout->addWidget(scroll, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("BtnOK"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("BtnCancel"));
  buttons->button(QDialogButtonBox::Ok)->setAutoDefault(false);
  buttons->button(QDialogButtonBox::Cancel)->setAutoDefault(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  scroll_ = scroll;
  body_ = body;
}

void TwwRecordViewForm::showEvent(QShowEvent* event) {
  if (!sized_) {
    // As large as the fields need (known once the controls are polished),
    // within most of the screen.
    sized_ = true;
    QSize hint = body_->sizeHint();
    QRect screen = QApplication::primaryScreen() != nullptr ? QApplication::primaryScreen()->availableGeometry()
                                                            : QRect(0, 0, 1024, 768);
    int bar = scroll_->verticalScrollBar()->sizeHint().width();
    // The scroll area asks for the body's size plus scroll-bar width, frames and 4 pixels, capped
    // at 80% of screen width and 60% of height: body 500x900, bar 15, frame 1 on 1920x1080 gives
    // 521x648.
    scroll_->setMinimumSize(std::min(hint.width() + bar + 2 * scroll_->frameWidth() + 4, screen.width() * 8 / 10),
                            std::min(hint.height() + 2 * scroll_->frameWidth() + 4, screen.height() * 6 / 10));
    layout()->activate();
    // Activating the layout first makes totalSizeHint include the new minimum; the width is never
    // below 480.
    resize(std::max(layout()->totalSizeHint().width(), 480), layout()->totalSizeHint().height());
  }
  QDialog::showEvent(event);
}

QWidget* TwwRecordViewForm::ControlOf(const std::string& field_name) const {
  // A linear scan, so the lookup ignores case, unlike the map's exact keys.
  for (const auto& [name, control] : controls_) {
    if (rtl::SameText(name, field_name)) return control;
  }
  return nullptr;
}

bool TwwRecordViewForm::CommitControls() {
  // Controls are committed in the map's field-name order; the first that refuses gets focus and
  // stops the loop, and other control types such as TDBText count as committed.
  for (const auto& [name, control] : controls_) {
    bool ok = true;
    if (auto* e = dynamic_cast<TDBEdit*>(control)) ok = e->CommitPending();
    else if (auto* m = dynamic_cast<TDBMemo*>(control)) ok = m->CommitPending();
    else if (auto* c = dynamic_cast<TDBCheckBox*>(control)) ok = c->CommitPending();
    if (!ok) {
      control->setFocus();
      return false;
    }
  }
  return true;
}

void TwwRecordViewForm::done(int result) {
  db::TDataSet* ds = owner_.source_ != nullptr ? owner_.source_->DataSet() : nullptr;
  bool editing = ds != nullptr && ds->Active() && (ds->State() == db::dsEdit || ds->State() == db::dsInsert);
  if (result == QDialog::Accepted) {
    // A failed commit or post returns without closing, so the user can correct the value.
    if (!CommitControls()) return;
    if (editing && !Guarded(this, [ds] { ds->CheckBrowseMode(); })) return;
  } else if (editing) {
    // Cancel or Escape drops the pending change; the dialog closes even if Cancel fails, after its
    // error is shown.
    Guarded(this, [ds] { ds->Cancel(); });
  }
  QDialog::done(result);
}

bool TwwRecordViewForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && owner_.enter_to_tab_) {
    auto* key = static_cast<QKeyEvent*>(event);
    // QPlainTextEdit controls keep Enter for new lines; in any other control Return or Enter moves
    // focus on and is consumed.
    bool memo = qobject_cast<QPlainTextEdit*>(watched) != nullptr;
    if (!memo && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      focusNextChild();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TwwRecordViewForm::contextMenuEvent(QContextMenuEvent* event) {
  // popup_menu_ is a QPointer, so a deleted menu reads as null and no menu is shown.
  if (owner_.popup_menu_ != nullptr) owner_.popup_menu_->popup(event->globalPos());
}

}  // namespace widgets
