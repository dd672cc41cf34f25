/*
 * TwwFilterDialog holds the data source, text codec and a TFilterBuilder kept between showings;
 * Execute runs a TwwFilterForm modally over them. The form edits a copy of that builder, one field
 * at a time: a row change first stores the controls under shown_field_, then loads the newly
 * selected field's condition. UpdateMarks bolds fields with a condition and shows the built
 * expression, or its conversion error, as a summary. On OK the copy replaces the owner's builder
 * and is applied; if applying fails the old builder returns and the form stays open.
 */
#include "widgets/filter_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dataset/dataset.h"
#include "rtl/strings.h"
#include "widgets/prompts.h"

namespace widgets {

TwwFilterDialog::TwwFilterDialog(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("wwFilterDialog")); }

// Without a source or dataset nothing happens; exceptions from ApplyFilter pass to the caller.
void TwwFilterDialog::Apply() {
  db::TDataSet* ds = source_ != nullptr ? source_->DataSet() : nullptr;
  if (ds == nullptr) return;
  ApplyFilter(*ds, builder_);
}

bool TwwFilterDialog::Execute() {
  db::TDataSet* ds = source_ != nullptr ? source_->DataSet() : nullptr;
  // A missing or inactive dataset returns false without showing the form, which also ensures the
  // form's constructor finds a dataset.
  if (ds == nullptr || !ds->Active()) return false;
  QWidget* parent = qobject_cast<QWidget*>(this->parent());
  // When this object's parent is a widget, the form is parented to that widget's top-level window;
  // otherwise it has no parent.
  TwwFilterForm form(*this, parent != nullptr ? parent->window() : nullptr);
  // The hook runs after the controls are built and filled but before exec, so a handler can, for
  // example, call SelectField.
  if (OnInitDialog) OnInitDialog(form);
  return form.exec() == QDialog::Accepted;
}

TwwFilterForm::TwwFilterForm(TwwFilterDialog& owner, QWidget* parent)
    : QDialog(parent), owner_(owner), working_(owner.builder_) {
  setObjectName(QStringLiteral("wwFilterForm"));
  setWindowTitle(owner.caption_);
  auto* layout = new QGridLayout(this);

  auto* fields_label = new QLabel(QStringLiteral("&Fields:"), this);
  layout->addWidget(fields_label, 0, 0);
  fields_ = new QListWidget(this);
  fields_->setObjectName(QStringLiteral("LbxFields"));
  fields_label->setBuddy(fields_);
  layout->addWidget(fields_, 1, 0, 4, 1);

  auto* type = new QGroupBox(QStringLiteral(" Search Type "), this);
  auto* type_layout = new QVBoxLayout(type);
  exact_ = new QRadioButton(QStringLiteral("&Exact Match"), type);
  exact_->setObjectName(QStringLiteral("RbnExactMatch"));
  beginning_ = new QRadioButton(QStringLiteral("Match at &Beginning"), type);
  beginning_->setObjectName(QStringLiteral("RbnMatchBeginning"));
  anywhere_ = new QRadioButton(QStringLiteral("Match An&ywhere"), type);
  anywhere_->setObjectName(QStringLiteral("RbnMatchAnywhere"));
  type_layout->addWidget(exact_);
  type_layout->addWidget(beginning_);
  type_layout->addWidget(anywhere_);
  case_ = new QCheckBox(QStringLiteral("&Case Sensitive"), type);
  case_->setObjectName(QStringLiteral("CbxCaseSensitive"));
  type_layout->addWidget(case_);
  layout->addWidget(type, 1, 1);

  auto* value_box = new QGroupBox(QStringLiteral(" Field Value "), this);
  auto* value_layout = new QGridLayout(value_box);
  by_value_ = new QRadioButton(QStringLiteral("By &Value:"), value_box);
  by_value_->setObjectName(QStringLiteral("RbnByValue"));
  value_ = new QLineEdit(value_box);
  value_->setObjectName(QStringLiteral("EdtValue"));
  by_range_ = new QRadioButton(QStringLiteral("By &Range"), value_box);
  by_range_->setObjectName(QStringLiteral("RbnByRange"));
  from_ = new QLineEdit(value_box);
  from_->setObjectName(QStringLiteral("EdtRangeFrom"));
  to_ = new QLineEdit(value_box);
  to_->setObjectName(QStringLiteral("EdtRangeTo"));
  value_layout->addWidget(by_value_, 0, 0);
  value_layout->addWidget(value_, 0, 1, 1, 3);
  value_layout->addWidget(by_range_, 1, 0);
  value_layout->addWidget(new QLabel(QStringLiteral("From:"), value_box), 1, 1);
  value_layout->addWidget(from_, 1, 2);
  value_layout->addWidget(new QLabel(QStringLiteral("To:"), value_box), 2, 1);
  value_layout->addWidget(to_, 2, 2);
  layout->addWidget(value_box, 2, 1);
  // Typing into an edit selects the radio button it belongs to, so By Value or By Range follows
  // the last edited box.
  connect(value_, &QLineEdit::textEdited, this, [this] { by_value_->setChecked(true); });
  connect(from_, &QLineEdit::textEdited, this, [this] { by_range_->setChecked(true); });
  connect(to_, &QLineEdit::textEdited, this, [this] { by_range_->setChecked(true); });

  auto* combine = new QGroupBox(QStringLiteral(" Records must match "), this);
  auto* combine_layout = new QHBoxLayout(combine);
  all_ = new QRadioButton(QStringLiteral("A&ll conditions"), combine);
  all_->setObjectName(QStringLiteral("RbnMatchAll"));
  any_ = new QRadioButton(QStringLiteral("A&ny condition"), combine);
  any_->setObjectName(QStringLiteral("RbnMatchAny"));
  combine_layout->addWidget(all_);
  combine_layout->addWidget(any_);
  layout->addWidget(combine, 3, 1);

  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("LblFilter"));
  summary_->setWordWrap(true);
  layout->addWidget(summary_, 5, 0, 1, 2);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("BtnOK"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("BtnCancel"));
  auto* clear = buttons->addButton(QStringLiteral("&Clear"), QDialogButtonBox::ResetRole);
  clear->setObjectName(QStringLiteral("BtnClear"));
  auto* clear_all = buttons->addButton(QStringLiteral("Clear &All"), QDialogButtonBox::ResetRole);
  clear_all->setObjectName(QStringLiteral("BtnClearAll"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The field's condition is removed and the controls reload from working_, which now gives the
  // defaults for that field.
  connect(clear, &QPushButton::clicked, this, [this] {
    working_.Remove(CurrentField());
    shown_field_.clear();
    ShowCondition();
    UpdateMarks();
  });
  connect(clear_all, &QPushButton::clicked, this, [this] {
    working_.Clear();
    shown_field_.clear();
    ShowCondition();
    UpdateMarks();
  });
  layout->addWidget(buttons, 6, 0, 1, 2);

  db::TDataSet* ds = owner.source_->DataSet();
  for (int i = 0; i < ds->FieldCount(); ++i) {
    db::TField* f = ds->Fields()[i];
    // Hidden and blob fields are not offered; each item shows the display label and carries the
    // field name in Qt::UserRole, which the rest of the form uses as the key.
    if (!f->Visible() || f->IsBlob()) continue;
    auto* item = new QListWidgetItem(owner.codec_.ToText(f->DisplayLabel()), fields_);
    item->setData(Qt::UserRole, QString::fromStdString(f->FieldName()));
  }
  (working_.MatchAll() ? all_ : any_)->setChecked(true);
  // Order matters: StoreCurrent saves the controls under shown_field_, the field still on display,
  // before ShowCondition moves shown_field_ to the new row; the reverse would file the edits under
  // the new field.
  connect(fields_, &QListWidget::currentRowChanged, this, [this](int) {
    StoreCurrent();
    ShowCondition();
  });
  // Selecting row 0 fires the handler above while shown_field_ is still empty, so StoreCurrent
  // does nothing and the first field's condition is shown.
  fields_->setCurrentRow(0);
  UpdateMarks();
  resize(560, 380);
}

std::string TwwFilterForm::CurrentField() const {
  QListWidgetItem* item = fields_->currentItem();
  return item != nullptr ? item->data(Qt::UserRole).toString().toStdString() : std::string();
}

QRadioButton* TwwFilterForm::MatchButton(TLocateMatch match) const {
  switch (match) {
    case TLocateMatch::Exact: return exact_;
    case TLocateMatch::Beginning: return beginning_;
    case TLocateMatch::Anywhere: return anywhere_;
  }
  // Reached only with a TLocateMatch value outside the three listed.
  return beginning_;
}

void TwwFilterForm::SelectField(const std::string& field_name) {
  for (int i = 0; i < fields_->count(); ++i) {
    // Names compare case-insensitively; a name not in the list leaves the selection unchanged.
    if (rtl::SameText(fields_->item(i)->data(Qt::UserRole).toString().toStdString(), field_name)) {
      fields_->setCurrentRow(i);
      return;
    }
  }
}

void TwwFilterForm::ShowCondition() {
  shown_field_ = CurrentField();
  const TFilterCondition* c = working_.Find(shown_field_);
  TFilterCondition empty;
  // A field without a condition shows a default TFilterCondition: empty texts, By Value, Match at
  // Beginning and not case-sensitive.
  if (c == nullptr) c = &empty;
  const TTableTextCodec& codec = owner_.codec_;
  value_->setText(codec.ToText(c->Value));
  from_->setText(codec.ToText(c->From));
  to_->setText(codec.ToText(c->To));
  (c->ByRange ? by_range_ : by_value_)->setChecked(true);
  MatchButton(c->Match)->setChecked(true);
  case_->setChecked(c->CaseSensitive);
}

void TwwFilterForm::StoreCurrent() {
  if (shown_field_.empty()) return;
  const TTableTextCodec& codec = owner_.codec_;
  TFilterCondition c;
  c.FieldName = shown_field_;
  c.ByRange = by_range_->isChecked();
  c.Value = codec.ToBytes(value_->text());
  c.From = codec.ToBytes(from_->text());
  c.To = codec.ToBytes(to_->text());
  c.Match = exact_->isChecked() ? TLocateMatch::Exact
            : anywhere_->isChecked() ? TLocateMatch::Anywhere
                                     : TLocateMatch::Beginning;
  c.CaseSensitive = case_->isChecked();
  // Texts are kept as entered, not trimmed: a range with only From set keeps the condition, while
  // By Value with an empty value drops it even if a range was typed.
  bool given = c.ByRange ? !(c.From.empty() && c.To.empty()) : !c.Value.empty();
  if (given) working_.Set(c);
  else working_.Remove(shown_field_);
  working_.SetMatchAll(all_->isChecked());
  UpdateMarks();
}

void TwwFilterForm::UpdateMarks() {
  // A field with a condition is shown bold.
  for (int i = 0; i < fields_->count(); ++i) {
    QListWidgetItem* item = fields_->item(i);
    QFont f = item->font();
    f.setBold(working_.Find(item->data(Qt::UserRole).toString().toStdString()) != nullptr);
    item->setFont(f);
  }
  QString summary;
  if (!working_.Empty()) {
    db::TDataSet* ds = owner_.source_->DataSet();
    // Expression raises for unreadable values or unknown fields; the message is shown as the
    // summary instead, so editing can continue.
    try {
      summary = owner_.codec_.ToText(working_.Expression(*ds));
    } catch (const rtl::Exception& e) {
      summary = owner_.codec_.ToText(e.Message());
    }
  }
  summary_->setText(summary);
}

void TwwFilterForm::done(int result) {
  if (result == QDialog::Accepted) {
    // The shown field's controls are stored here because otherwise only a row change stores them.
    StoreCurrent();
    // Repeated because StoreCurrent returns early when no field is shown, for instance with an
    // empty field list.
    working_.SetMatchAll(all_->isChecked());
    TFilterBuilder kept = owner_.builder_;
    owner_.builder_ = working_;
    // When Guarded reports false the previous builder is restored, and returning without
    // QDialog::done keeps the form open.
    if (!Guarded(this, [this] { owner_.Apply(); })) {
      owner_.builder_ = kept;
      return;
    }
  }
  QDialog::done(result);
}

}  // namespace widgets
