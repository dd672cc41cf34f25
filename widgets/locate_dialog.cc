/*
 * Builds the locate form and connects it to the dialog object that keeps the request between
 * showings. The form fills its controls from the owner's request, and each First or Next click
 * copies them back through ReadRequest before running the owner's FindFirst or FindNext. Each find
 * builds a fresh TLocateSearch over the current dataset, so no search state carries over between
 * calls. A hit accepts the form, which is what makes Execute return true; a miss leaves the form
 * open with a status message.
 */
#include "widgets/locate_dialog.h"

#include <QCheckBox>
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

TwwLocateDialog::TwwLocateDialog(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("wwLocateDialog")); }

bool TwwLocateDialog::FindFirst() {
  // A missing data source gives TLocateSearch a null dataset, and its Find returns false for that,
  // so no check is needed here.
  db::TDataSet* ds = source_ != nullptr ? source_->DataSet() : nullptr;
  return TLocateSearch(ds).FindFirst(request_);
}

bool TwwLocateDialog::FindNext() {
  db::TDataSet* ds = source_ != nullptr ? source_->DataSet() : nullptr;
  return TLocateSearch(ds).FindNext(request_);
}

bool TwwLocateDialog::Execute() {
  db::TDataSet* ds = source_ != nullptr ? source_->DataSet() : nullptr;
  // The form's constructor reads the source's dataset and fields without checks, so it is built
  // only once a source with an active dataset exists.
  if (ds == nullptr || !ds->Active()) return false;
  QWidget* parent = qobject_cast<QWidget*>(this->parent());
  TwwLocateForm form(*this, parent != nullptr ? parent->window() : nullptr);
  // OnInitDialog runs after the form has loaded the request into its controls, so it can override
  // those values before the form appears.
  if (OnInitDialog) OnInitDialog(form);
  // Only a found record accepts the form; Cancel, closing the window, or a miss followed by
  // closing all give false.
  return form.exec() == QDialog::Accepted;
}

TwwLocateForm::TwwLocateForm(TwwLocateDialog& owner, QWidget* parent) : QDialog(parent), owner_(owner) {
  setObjectName(QStringLiteral("wwLocateForm"));
  setWindowTitle(owner.caption_);
  auto* layout = new QGridLayout(this);

  auto* value_label = new QLabel(QStringLiteral("Field &Value:"), this);
  layout->addWidget(value_label, 0, 0);
  value_ = new QLineEdit(this);
  value_->setObjectName(QStringLiteral("EdtFieldValue"));
  value_label->setBuddy(value_);
  layout->addWidget(value_, 1, 0);
  case_ = new QCheckBox(QStringLiteral("&Case Sensitive"), this);
  case_->setObjectName(QStringLiteral("CbxCaseSensitive"));
  layout->addWidget(case_, 2, 0);
  auto* match = new QGroupBox(QStringLiteral(" Match Type "), this);
  match->setObjectName(QStringLiteral("GbxMatchType"));
  auto* match_layout = new QVBoxLayout(match);
  exact_ = new QRadioButton(QStringLiteral("&Exact Match"), match);
  exact_->setObjectName(QStringLiteral("RbnExactMatch"));
  beginning_ = new QRadioButton(QStringLiteral("Partial Match at &Beginning"), match);
  beginning_->setObjectName(QStringLiteral("RbnPartialMatchBeginning"));
  anywhere_ = new QRadioButton(QStringLiteral("Partial Match &Anywhere"), match);
  anywhere_->setObjectName(QStringLiteral("RbnPartialMatchAnywhere"));
  match_layout->addWidget(exact_);
  match_layout->addWidget(beginning_);
  match_layout->addWidget(anywhere_);
  layout->addWidget(match, 3, 0);

  auto* fields_label = new QLabel(QStringLiteral("&Fields:"), this);
  layout->addWidget(fields_label, 0, 1);
  fields_ = new QListWidget(this);
  fields_->setObjectName(QStringLiteral("LbxFields"));
  fields_label->setBuddy(fields_);
  layout->addWidget(fields_, 1, 1, 3, 1);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("LblStatus"));
  layout->addWidget(status_, 4, 0, 1, 2);

  auto* buttons = new QHBoxLayout();
  auto* first = new QPushButton(QStringLiteral("&First"), this);
  first->setObjectName(QStringLiteral("BtnFirst"));
  // First is the default button, so Enter in the value edit searches from the top.
  first->setDefault(true);
  auto* next = new QPushButton(QStringLiteral("&Next"), this);
  next->setObjectName(QStringLiteral("BtnNext"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("BtnCancel"));
  buttons->addStretch(1);
  buttons->addWidget(first);
  buttons->addWidget(next);
  buttons->addWidget(cancel);
  layout->addLayout(buttons, 5, 0, 1, 2);
  // Both buttons go through Search, which reads the controls first, so the request always matches
  // what is on screen at the click.
  connect(first, &QPushButton::clicked, this, [this] { Search(true); });
  connect(next, &QPushButton::clicked, this, [this] { Search(false); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  db::TDataSet* ds = owner.source_->DataSet();
  for (int i = 0; i < ds->FieldCount(); ++i) {
    db::TField* f = ds->Fields()[i];
    // Hidden fields and blob fields other than memos are left out; the list shows the display
    // label, while UserRole keeps the field name the request needs.
    if (!f->Visible() || (f->IsBlob() && f->DataType() != db::ftMemo)) continue;
    auto* item = new QListWidgetItem(owner.codec_.ToText(f->DisplayLabel()), fields_);
    item->setData(Qt::UserRole, QString::fromStdString(f->FieldName()));
  }
  const TLocateRequest& r = owner.request_;
  // The request holds table bytes, so the codec turns them into text here and ReadRequest converts
  // back with ToBytes.
  value_->setText(owner.codec_.ToText(r.Value));
  case_->setChecked(r.CaseSensitive);
  MatchButton(r.Match)->setChecked(true);
  // Row 0 is selected first so that a request naming no field, or a field not in the list, still
  // leaves a field selected; SelectField moves the selection only on a match.
  fields_->setCurrentRow(0);
  if (!r.FieldName.empty()) SelectField(r.FieldName);
  value_->setFocus();
}

QRadioButton* TwwLocateForm::MatchButton(TLocateMatch match) const {
  switch (match) {
    case TLocateMatch::Exact: return exact_;
    case TLocateMatch::Beginning: return beginning_;
    case TLocateMatch::Anywhere: return anywhere_;
  }
  return beginning_;
}

void TwwLocateForm::SelectField(const std::string& field_name) {
  for (int i = 0; i < fields_->count(); ++i) {
    // The stored field name is compared, not the label shown; the first match wins.
    if (rtl::SameText(fields_->item(i)->data(Qt::UserRole).toString().toStdString(), field_name)) {
      fields_->setCurrentRow(i);
      return;
    }
  }
}

void TwwLocateForm::ReadRequest() {
  TLocateRequest& r = owner_.request_;
  QListWidgetItem* item = fields_->currentItem();
  r.FieldName = item != nullptr ? item->data(Qt::UserRole).toString().toStdString() : std::string();
  r.Value = owner_.codec_.ToBytes(value_->text());
  r.CaseSensitive = case_->isChecked();
  r.Match = exact_->isChecked() ? TLocateMatch::Exact
            : anywhere_->isChecked() ? TLocateMatch::Anywhere
                                     : TLocateMatch::Beginning;
}

void TwwLocateForm::Search(bool first) {
  ReadRequest();
  // An empty field list or no current row leaves the name empty; the search is not started and the
  // status asks for a field.
  if (owner_.request_.FieldName.empty()) {
    status_->setText(QStringLiteral("Select a field first."));
    return;
  }
  bool found = false;
  // When Guarded returns false, the form stays open and the status text is left as it was.
  if (!Guarded(this, [&] { found = first ? owner_.FindFirst() : owner_.FindNext(); })) return;
  // Accepting closes the form and makes Execute return true; a miss keeps the form open so Next
  // can be tried again.
  if (found) {
    accept();
  } else {
    status_->setText(QStringLiteral("No match found."));
  }
}

}  // namespace widgets
