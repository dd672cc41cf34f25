/*
 * Answers the open-time questions with Qt dialogs, each built by a separate builder and run
 * modally under a unique_ptr. When no one can answer (an offscreen or minimal platform, or
 * TABULIX_SCREENSHOT set), no dialog is shown. The table type then falls back to the default, and
 * the missing-memo notice goes to stderr. Passwords always get a dialog.
 */
#include "shell/app/open_prompts_dialog.h"

#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>

namespace app {

namespace {
// Converts UTF-8 std::string to QString.
QString P(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

bool TQtOpenPrompts::PromptForPassword(const TPasswordRequest& request, std::string& password) {
  std::unique_ptr<QDialog> form(BuildPasswordForm(parent_, request));
  // The line edit is found by the object name BuildPasswordForm gives it.
  auto* edit = form->findChild<QLineEdit*>("EditPassWord");
  if (form->exec() != QDialog::Accepted) return false;
  const std::string entered = edit->text().toStdString();
  // Cancel and an empty entry both return false and leave password unchanged.
  if (entered.empty()) return false;
  password = entered;
  return true;
}

QDialog* BuildPasswordForm(QWidget* parent, const TPasswordRequest& request) {
  auto* form = new QDialog(parent);
  form->setObjectName("FrmPassword");
  // Without a caption the window is titled "System Password".
  form->setWindowTitle(request.Caption.empty() ? QString("System Password") : P(request.Caption));
  auto* layout = new QVBoxLayout(form);
  auto* prompt = new QLabel(P(request.Prompt), form);
  prompt->setObjectName("lblPromptText");
  auto* edit = new QLineEdit(form);
  edit->setObjectName("EditPassWord");
  edit->setEchoMode(QLineEdit::Password);
  auto* note_case = new QLabel(request.CaseSensitive ? "NOTE: Password is CASE sensitive"
                                                     : "NOTE: Password is NOT CASE sensitive",
                               form);
  note_case->setObjectName("lblCaseSensitive");
  // For passwords that are not case sensitive, each user edit is turned to upper case. The cursor
  // is put back because setText moves it to the end. textEdited does not fire for setText, so the
  // handler does not call itself.
  if (!request.CaseSensitive) {
    // Entry in upper case, as typed.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
      if (text != text.toUpper()) {
        const int at = edit->cursorPosition();
        edit->setText(text.toUpper());
        edit->setCursorPosition(at);
      }
    });
  }
  layout->addWidget(prompt);
  layout->addWidget(edit);
  layout->addWidget(note_case);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, form);
  buttons->button(QDialogButtonBox::Ok)->setText(request.OkCaption.empty() ? QString("OK") : P(request.OkCaption));
  buttons->button(QDialogButtonBox::Ok)->setObjectName("BtnOK");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("BtnCancel");
  layout->addWidget(buttons);
  // The read-only note is added only when there is one: 60 pixels high, 20 pixels below the
  // buttons.
  if (!request.Note.empty()) {
    // The note below the buttons, as wide as they are, the window taller.
    auto* note = new QPlainTextEdit(P(request.Note), form);
    note->setObjectName("MemoNote");
    note->setReadOnly(true);
    note->setFixedHeight(60);
    layout->addSpacing(20);
    layout->addWidget(note);
  }
  QObject::connect(buttons, &QDialogButtonBox::accepted, form, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, form, &QDialog::reject);
  return form;
}

bool NoOneToAsk() {
  const QString platform = QGuiApplication::platformName();
  // An offscreen or minimal Qt platform, or the TABULIX_SCREENSHOT variable set to anything
  // non-empty, counts as unattended.
  return platform == "offscreen" || platform == "minimal" || !qEnvironmentVariableIsEmpty("TABULIX_SCREENSHOT");
}

int32_t TQtOpenPrompts::AskTableType(const std::string& table_name) {
  int32_t preselect = 2;
  const int32_t without = DefaultTableTypeWithoutPrompt(preselect);
  // A type from the settings is returned without asking anyone.
  if (without != 0) return without;
  if (NoOneToAsk()) {
    // A window drawn off-screen (or into a picture) has no one to answer:
    // the default type, said where the one who started it reads.
    const char* const kNames[] = {"", "Clipper", "FoxPro", "Quenta"};
    std::fprintf(stderr, "tabulix: the type of %s is not known: opened as %s, the default table type (no one to ask)\n",
                 table_name.c_str(), kNames[preselect >= 1 && preselect <= 3 ? preselect : 2]);
    // preselect is clamped to 1..3, falling back to 2, both for the name printed and for the type
    // returned.
    return preselect >= 1 && preselect <= 3 ? preselect : 2;
  }
  std::unique_ptr<QDialog> form(BuildTableTypeForm(parent_, table_name, preselect));
  // Closing the question without OK gives up the open.
  if (form->exec() != QDialog::Accepted) return 0;
  auto* group = form->findChild<QButtonGroup*>("RgpTableTypeButtons");
  // checkedId is -1 when no radio is checked, which also gives 0.
  return group != nullptr && group->checkedId() >= 1 ? group->checkedId() : 0;
}

void TQtOpenPrompts::TellMemoMissing(const std::string& table_name, const std::string& memo_file) {
  const std::string text = MemoMissingText(table_name, memo_file);
  if (NoOneToAsk()) {
    // simplified() folds the message's line breaks into single spaces, so it prints as one stderr
    // line.
    std::fprintf(stderr, "tabulix: %s\n", QString::fromStdString(text).simplified().toLocal8Bit().constData());
    return;
  }
  std::unique_ptr<QMessageBox> box(BuildMemoMissingBox(parent_, table_name, memo_file));
  box->exec();
}

QMessageBox* BuildMemoMissingBox(QWidget* parent, const std::string& table_name, const std::string& memo_file) {
  auto* box = new QMessageBox(QMessageBox::Warning, "Missing MEMO file", P(MemoMissingText(table_name, memo_file)),
                              QMessageBox::Ok, parent);
  box->setObjectName("MsgMemoMissing");
  return box;
}

QDialog* BuildTableTypeForm(QWidget* parent, const std::string& table_name, int32_t preselect) {
  auto* form = new QDialog(parent);
  form->setObjectName("FrmUserSelectTableType");
  form->setWindowTitle("Table Type?");
  auto* layout = new QVBoxLayout(form);
  auto* name = new QLabel(P(table_name), form);
  name->setObjectName("lblTableName");
  layout->addWidget(name);
  layout->addWidget(new QLabel("The type of this table could not\nbe auto detected:\nPlease select a table type:", form));
  auto* group = new QGroupBox(" Table Types: ", form);
  group->setObjectName("RgpTableType");
  auto* g = new QVBoxLayout(group);
  auto* buttons_group = new QButtonGroup(form);
  buttons_group->setObjectName("RgpTableTypeButtons");
  const char* const kTypes[] = {"Clipper", "FoxPro", "Quenta"};
  for (int i = 0; i < 3; ++i) {
    auto* radio = new QRadioButton(kTypes[i], group);
    // Button ids 1..3 are the table type numbers, so checkedId is the answer itself.
    buttons_group->addButton(radio, i + 1);
    g->addWidget(radio);
    // Only the preselected type starts checked; a preselect outside 1..3 leaves all unchecked.
    radio->setChecked(i + 1 == preselect);
  }
  layout->addWidget(group);
  auto* ok = new QPushButton("OK", form);
  ok->setObjectName("BtnOK");
  ok->setDefault(true);
  layout->addWidget(ok, 0, Qt::AlignRight);
  // There is only an OK button; Esc or closing the window rejects the dialog, which AskTableType
  // turns into 0.
  QObject::connect(ok, &QPushButton::clicked, form, &QDialog::accept);
  return form;
}

}  // namespace app
