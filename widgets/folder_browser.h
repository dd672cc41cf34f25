// TFolderBrowser: asks the user for a folder.  Its owner must be a window (a
// QWidget); the dialog opens on Folder and, while the user moves through the
// folders, OnChangeFolder may enable or disable OK and put a status text on
// the dialog.
#ifndef TABULIX_WIDGETS_FOLDER_BROWSER_H_
#define TABULIX_WIDGETS_FOLDER_BROWSER_H_

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>


class QLabel;

namespace widgets {

enum TBrowseFlag : unsigned {
  bfComputersOnly = 1,  // no meaning on this system: every folder is local or mounted
  bfPrintersOnly = 2,   // the same
  bfDirsOnly = 4,       // folders only
  bfStatusText = 8,     // a status line under the folders
};
using TBrowseFlags = unsigned;

class TFolderBrowser : public QObject {
  Q_OBJECT

 public:
  // EnabledOK comes in as -1: set it to 0 to disable OK, to anything else to
  // enable it; a StatusText shows on the dialog.
  using TFolderChangeEvent = std::function<void(const QString& folder, int& enabled_ok, QString& status_text)>;

  // Raises rtl::Exception "I need WinControl!!!" when the owner is not a
  // window.
  explicit TFolderBrowser(QObject* owner);

  const QString& Title() const { return title_; }
  void SetTitle(const QString& title) { title_ = title; }
  const QString& Folder() const { return folder_; }
  void SetFolder(const QString& folder) { folder_ = folder; }
  TBrowseFlags BrowseFlags() const { return flags_; }
  void SetBrowseFlags(TBrowseFlags flags) { flags_ = flags; }
  TFolderChangeEvent OnChangeFolder;

  // Shows the dialog; true with Folder set on OK, false (Folder unchanged)
  // on Cancel.
  bool Execute();
  // The dialog while Execute runs.
  QFileDialog* Dialog() const { return dialog_; }
  QLabel* StatusLabel() const { return status_; }

 private:
  void FolderChanged(const QString& folder);

  QWidget* owner_window_;
  QString title_ = QStringLiteral("Select folder");
  QString folder_;
  TBrowseFlags flags_ = 0;
  QPointer<QFileDialog> dialog_;
  QLabel* status_ = nullptr;
};

}  // namespace widgets

#endif  // TABULIX_WIDGETS_FOLDER_BROWSER_H_
