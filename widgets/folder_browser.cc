/*
 * Shows a Qt folder dialog for TFolderBrowser and, while it is open, passes each folder the user
 * moves to through OnChangeFolder, whose answer can enable or disable the dialog's Open button and
 * fill an optional status label. Execute builds the dialog on the stack and keeps it in dialog_
 * (and the label in status_) so that FolderChanged can reach them. It clears both before it
 * returns, and FolderChanged does nothing while no dialog is set.
 */
#include "widgets/folder_browser.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "rtl/exceptions.h"

namespace widgets {

TFolderBrowser::TFolderBrowser(QObject* owner) : QObject(owner), owner_window_(qobject_cast<QWidget*>(owner)) {
  if (owner_window_ == nullptr) throw rtl::Exception("I need WinControl!!!");
  setObjectName(QStringLiteral("FolderBrowser"));
}

void TFolderBrowser::FolderChanged(const QString& folder) {
  if (dialog_ == nullptr || !OnChangeFolder || folder.isEmpty()) return;
  // -1 means the handler left OK alone. Only another value touches the button: 0 disables it, and
  // anything else enables it.
  int enabled_ok = -1;
  QString status;
  OnChangeFolder(folder, enabled_ok, status);
  if (enabled_ok != -1) {
    if (auto* box = dialog_->findChild<QDialogButtonBox*>()) {
      if (QPushButton* ok = box->button(QDialogButtonBox::Open)) ok->setEnabled(enabled_ok != 0);
      else if (!box->buttons().isEmpty()) box->buttons().first()->setEnabled(enabled_ok != 0);
    }
  }
  if (!status.isEmpty() && status_ != nullptr) status_->setText(status);
}

bool TFolderBrowser::Execute() {
  QFileDialog dialog(owner_window_, title_, folder_);
  dialog.setObjectName(QStringLiteral("FolderBrowserDialog"));
  // Our own dialog, so that the folder changes can be followed.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, (flags_ & bfDirsOnly) != 0);
  if (flags_ & bfStatusText) {
    // The status label is added only when the dialog's layout is a grid. It goes on a new row
    // below the existing ones and spans every column.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
      status_ = new QLabel(&dialog);
      status_->setObjectName(QStringLiteral("LblStatus"));
      grid->addWidget(status_, grid->rowCount(), 0, 1, grid->columnCount());
    }
  }
  dialog_ = &dialog;
  connect(&dialog, &QFileDialog::currentChanged, this, &TFolderBrowser::FolderChanged);
  connect(&dialog, &QFileDialog::directoryEntered, this, &TFolderBrowser::FolderChanged);
  bool ok = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  if (ok) folder_ = dialog.selectedFiles().first();
  dialog_ = nullptr;
  status_ = nullptr;
  return ok;
}

}  // namespace widgets
