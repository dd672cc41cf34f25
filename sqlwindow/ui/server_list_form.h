// "SQL Connection Manager": shows, adds, edits, deletes and tests the
// definitions of the server list.  A thin shell over TServerListManager.
#ifndef TABULIX_SQLWINDOW_UI_SERVER_LIST_FORM_H_
#define TABULIX_SQLWINDOW_UI_SERVER_LIST_FORM_H_

#include <QDialog>

#include "sqlwindow/connect_core.h"
#include "widgets/text_codec.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

namespace sqlwindow {

// Holds a TServerListManager over the list and redraws itself from it after every action; list_ is
// only a reference and must outlive the dialog.
class TFrmSQLConnectServerMgr : public QDialog {
  Q_OBJECT

 public:
  TFrmSQLConnectServerMgr(TServerList& list, const settings::TRegIniFile& reg, QWidget* parent = nullptr);
  ~TFrmSQLConnectServerMgr() override;

  // Lets the caller read the manager after exec returns, for example which definition was shown
  // last.
  TServerListManager& Manager() { return manager_; }
  // Shows the definition at `index` (position 0 when there are fewer).
  void SelectDefinition(int index);

  void AddClick();
  void EditClick();
  void SaveClick();
  void DeleteClick();
  void CloseClick();
  void TestConnectionClick();

 protected:
  // Overridden so that Escape and the close box also run the manager's close step.
  void reject() override;

 private:
  // Pull copies the text fields into the manager's buffer; Push rewrites every widget from the
  // manager and its controls.
  void Pull();
  void Push();
  void LoadNames();

  TServerList& list_;
  TServerListManager manager_;
  widgets::TTableTextCodec codec_;
  // True while Push writes the widgets, so the radio button handler can ignore changes made by
  // code.
  bool pushing_ = false;
  QComboBox* server_list_ = nullptr;
  QRadioButton* local_ = nullptr;
  QRadioButton* server_ = nullptr;
  QLineEdit* path_ = nullptr;
  QToolButton* browse_ = nullptr;
  QLineEdit* host_ = nullptr;
  QSpinBox* port_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* edit_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* close_ = nullptr;
  QPushButton* test_ = nullptr;
  QLabel* lbl_local_ = nullptr;
  QLabel* lbl_server_ = nullptr;
  QFrame* bevel_local_ = nullptr;
  QFrame* bevel_server_ = nullptr;
};

}  // namespace sqlwindow

#endif  // TABULIX_SQLWINDOW_UI_SERVER_LIST_FORM_H_
