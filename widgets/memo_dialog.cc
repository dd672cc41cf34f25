/*
 * Lets the user edit a memo field's whole text and writes it back only when it changed. Execute
 * calls Load, which fetches the field bytes, notes their line-ending style and turns them into
 * text through the codec. OK runs Store under Guarded and closes only when Guarded succeeds.
 * loaded_ holds the text last loaded or stored, which is how Store tells a changed text from an
 * unchanged one.
 */
#include "widgets/memo_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dataset/dataset.h"
#include "widgets/db_controls.h"
#include "widgets/prompts.h"

namespace widgets {

TwwMemoDialog::TwwMemoDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("wwMemoDialog"));
  auto* layout = new QVBoxLayout(this);
  editor_ = new QPlainTextEdit(this);
  editor_->setObjectName(QStringLiteral("MemoEdit"));
  editor_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  layout->addWidget(editor_);
  auto* bottom = new QHBoxLayout();
  wrap_ = new QCheckBox(QStringLiteral("&Word wrap"), this);
  wrap_->setObjectName(QStringLiteral("CbxWordWrap"));
  wrap_->setChecked(true);
  connect(wrap_, &QCheckBox::toggled, this, [this](bool on) {
    editor_->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  });
  bottom->addWidget(wrap_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("BtnOK"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("BtnCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (Guarded(this, [this] { stored_ = Store(); })) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  bottom->addWidget(buttons);
  layout->addLayout(bottom);
  resize(520, 360);
}

void TwwMemoDialog::Load() {
  db::TDataSet* ds = source_ != nullptr ? source_->DataSet() : nullptr;
  db::TField* f = ds != nullptr && ds->Active() ? ds->FindField(field_name_) : nullptr;
  std::string bytes = f != nullptr ? f->AsString() : std::string();
  // True when the bytes have no line feed at all or hold at least one CR LF pair: "a\nb" gives
  // false, "a\r\nb" and "ab" give true; Store passes it to TextToMemo.
  crlf_ = bytes.find('\n') == std::string::npos || bytes.find("\r\n") != std::string::npos;
  loaded_ = MemoToText(codec_, bytes);
  editor_->setPlainText(loaded_);
  editor_->setReadOnly(read_only_ || f == nullptr);
}

bool TwwMemoDialog::Store() {
  if (read_only_ || editor_->toPlainText() == loaded_) return false;
  db::TDataSet* ds = source_ != nullptr ? source_->DataSet() : nullptr;
  db::TField* f = ds != nullptr && ds->Active() ? ds->FindField(field_name_) : nullptr;
  if (f == nullptr) return false;
  // Only a dataset that was browsing is posted or cancelled here; one already editing or inserting
  // is left in that state.
  bool was_browsing = ds->State() == db::dsBrowse;
  ds->Edit();
  try {
    f->SetAsString(TextToMemo(codec_, editor_->toPlainText(), crlf_));
    if (was_browsing) ds->Post();
  } catch (...) {
    if (was_browsing) ds->Cancel();
    throw;
  }
  loaded_ = editor_->toPlainText();
  return true;
}

bool TwwMemoDialog::Execute() {
  Load();
  // Reset before showing, because the OK handler sets it only when Store runs; Cancel leaves it
  // false.
  stored_ = false;
  return exec() == QDialog::Accepted && stored_;
}

}  // namespace widgets
