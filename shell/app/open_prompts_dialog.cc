#include "shell/app/open_prompts_dialog.h"

#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace app {

namespace {
QString P(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

bool TQtOpenPrompts::PromptForPassword(const TPasswordRequest& request, std::string& password) {
  QDialog form(parent_);
  form.setObjectName("FrmPassword");
  form.setWindowTitle(P(request.Caption));
  auto* layout = new QVBoxLayout(&form);
  auto* prompt = new QLabel(P(request.Prompt), &form);
  prompt->setObjectName("lblPromptText");
  auto* edit = new QLineEdit(&form);
  edit->setObjectName("EditPassWord");
  edit->setEchoMode(QLineEdit::Password);
  auto* note_case = new QLabel(request.CaseSensitive ? "NOTE: Password is CASE sensitive"
                                                     : "NOTE: Password is NOT CASE sensitive",
                               &form);
  note_case->setObjectName("lblCaseSensitive");
  if (!request.CaseSensitive) {
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
      if (text != text.toUpper()) edit->setText(text.toUpper());
    });
  }
  layout->addWidget(prompt);
  layout->addWidget(edit);
  layout->addWidget(note_case);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &form);
  buttons->button(QDialogButtonBox::Ok)->setText(P(request.OkCaption));
  buttons->button(QDialogButtonBox::Ok)->setObjectName("BtnOK");
  layout->addWidget(buttons);
  if (!request.Note.empty()) {
    auto* note = new QPlainTextEdit(P(request.Note), &form);
    note->setReadOnly(true);
    note->setFixedHeight(60);
    layout->addWidget(note);
  }
  QObject::connect(buttons, &QDialogButtonBox::accepted, &form, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &form, &QDialog::reject);
  if (form.exec() != QDialog::Accepted) return false;
  const std::string entered = edit->text().toStdString();
  if (entered.empty()) return false;
  password = entered;
  return true;
}

int32_t TQtOpenPrompts::AskTableType(const std::string& table_name) {
  int32_t preselect = 2;
  const int32_t without = DefaultTableTypeWithoutPrompt(preselect);
  if (without != 0) return without;
  QDialog form(parent_);
  form.setObjectName("FrmUserSelectTableType");
  form.setWindowTitle("Table Type?");
  auto* layout = new QVBoxLayout(&form);
  auto* name = new QLabel(P(table_name), &form);
  name->setObjectName("lblTableName");
  layout->addWidget(name);
  layout->addWidget(new QLabel("The type of this table could not\nbe auto detected:\nPlease select a table type:", &form));
  auto* group = new QGroupBox(" Table Types: ", &form);
  group->setObjectName("RgpTableType");
  auto* g = new QVBoxLayout(group);
  auto* buttons_group = new QButtonGroup(&form);
  const char* const kTypes[] = {"Clipper", "FoxPro", "Quenta"};
  for (int i = 0; i < 3; ++i) {
    auto* radio = new QRadioButton(kTypes[i], group);
    buttons_group->addButton(radio, i + 1);
    g->addWidget(radio);
    radio->setChecked(i + 1 == preselect);
  }
  layout->addWidget(group);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &form);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &form, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &form, &QDialog::reject);
  // Closing the question without OK gives up the open.
  if (form.exec() != QDialog::Accepted) return 0;
  return buttons_group->checkedId() >= 1 ? buttons_group->checkedId() : 0;
}

}  // namespace app
