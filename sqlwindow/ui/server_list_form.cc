/*
 * A dialog that shows and edits the server list by mirroring a TServerListManager in widgets. Each
 * button forwards to the manager and then calls Push, which redraws every widget from the
 * manager's buffer, its mode and Controls(). Pull copies the text fields back into the buffer
 * before any step that reads them: save, delete, test and the switch between local and server. The
 * pushing_ flag keeps Push's own setChecked calls on the radio buttons from feeding back into the
 * manager. All text passes through the table text codec, so the manager deals only in bytes.
 */
#include "sqlwindow/ui/server_list_form.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "rtl/strings.h"
#include "shell/prompt_service.h"
#include "widgets/resources.h"

namespace sqlwindow {

// manager_ is built over the same list that list_ refers to; both are references, so the server
// list must outlive the dialog.
TFrmSQLConnectServerMgr::TFrmSQLConnectServerMgr(TServerList& list, const settings::TRegIniFile& reg, QWidget* parent)
    : QDialog(parent), list_(list), manager_(list, reg) {
  setObjectName("FrmSQLConnectServerMgr");
  setWindowTitle("SQL Connection Manager");
  auto* layout = new QVBoxLayout(this);

  auto* top = new QHBoxLayout();
  top->addWidget(new QLabel("Server Name:", this));
  server_list_ = new QComboBox(this);
  server_list_->setObjectName("CbxServerList");
  server_list_->setMinimumWidth(280);
  top->addWidget(server_list_, 1);
  local_ = new QRadioButton("Local", this);
  local_->setObjectName("RBtnLocal");
  local_->setChecked(true);
  server_ = new QRadioButton("Server", this);
  server_->setObjectName("RBtnServer");
  top->addSpacing(12);
  top->addWidget(local_);
  top->addWidget(server_);
  layout->addLayout(top);

  auto* sides = new QHBoxLayout();
  bevel_local_ = new QFrame(this);
  bevel_local_->setObjectName("BevelLocal");
  auto* local_box = new QVBoxLayout(bevel_local_);
  lbl_local_ = new QLabel("LOCAL", bevel_local_);
  lbl_local_->setObjectName("LblLocal");
  local_box->addWidget(lbl_local_);
  local_box->addWidget(new QLabel("Path to dbf's", bevel_local_));
  auto* path_row = new QHBoxLayout();
  path_ = new QLineEdit(bevel_local_);
  path_->setObjectName("EdtLocalPath");
  path_->setMaxLength(254);
  path_row->addWidget(path_, 1);
  browse_ = new QToolButton(bevel_local_);
  browse_->setObjectName("SBtnLocalOpenDialog");
  browse_->setIcon(QIcon(widgets::TBitmapDIB().GetBitmap("BITMAP_FILE_OPEN")));
  path_row->addWidget(browse_);
  local_box->addLayout(path_row);
  local_box->addStretch(1);
  sides->addWidget(bevel_local_, 1);

  bevel_server_ = new QFrame(this);
  bevel_server_->setObjectName("BevelZVR");
  auto* server_box = new QGridLayout(bevel_server_);
  lbl_server_ = new QLabel("ZORVAN DATABASE SERVER", bevel_server_);
  lbl_server_->setObjectName("LblServer");
  server_box->addWidget(lbl_server_, 0, 0, 1, 2);
  host_ = new QLineEdit(bevel_server_);
  host_->setObjectName("CbxZVRHost");
  host_->setMaxLength(50);
  port_ = new QSpinBox(bevel_server_);
  port_->setObjectName("SptZVRPort");
  port_->setRange(0, 65535);
  user_ = new QLineEdit(bevel_server_);
  user_->setObjectName("EdtZVRUserName");
  user_->setMaxLength(50);
  password_ = new QLineEdit(bevel_server_);
  password_->setObjectName("EdtZVRPassword");
  password_->setEchoMode(QLineEdit::Password);
  // The tooltip names where the password vault keeps passwords, as the vault itself describes it.
  password_->setToolTip(QString::fromStdString("Passwords are kept in " + list.Vault().StoreDescription() +
                                               ", never in the server list."));
  server_box->addWidget(new QLabel("IP or URL:", bevel_server_), 1, 0);
  server_box->addWidget(host_, 1, 1);
  server_box->addWidget(new QLabel("Port:", bevel_server_), 2, 0);
  server_box->addWidget(port_, 2, 1);
  server_box->addWidget(new QLabel("User:", bevel_server_), 3, 0);
  server_box->addWidget(user_, 3, 1);
  server_box->addWidget(new QLabel("Pass:", bevel_server_), 4, 0);
  server_box->addWidget(password_, 4, 1);
  test_ = new QPushButton("Test Connection", bevel_server_);
  test_->setObjectName("BtnTestConnection");
  server_box->addWidget(test_, 5, 1);
  sides->addWidget(bevel_server_, 1);
  layout->addLayout(sides);

  auto* buttons = new QHBoxLayout();
  // autoDefault is switched off on every bottom button, so pressing Enter in a field does not
  // click whichever button last had focus.
  auto button = [&](const char* name, const char* caption) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  add_ = button("BtnAdd", "Add");
  edit_ = button("BtnEdit", "Edit");
  save_ = button("BtnSave", "Save");
  delete_ = button("BtnDelete", "Delete");
  buttons->addStretch(1);
  close_ = button("BtnClose", "&Close");
  layout->addLayout(buttons);

  connect(add_, &QPushButton::clicked, this, [this] { AddClick(); });
  connect(edit_, &QPushButton::clicked, this, [this] { EditClick(); });
  connect(save_, &QPushButton::clicked, this, [this] { SaveClick(); });
  connect(delete_, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(close_, &QPushButton::clicked, this, [this] { CloseClick(); });
  connect(test_, &QPushButton::clicked, this, [this] { TestConnectionClick(); });
  // Picking a name only switches the shown definition in VIEW mode; while adding or editing, the
  // combo is editable and its text is the name being entered.
  connect(server_list_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    if (manager_.Mode() == "VIEW") {
      manager_.Select(index);
      Push();
    }
  });
  // Pull runs first so that text already typed survives the Push that redraws the fields for the
  // new side; while Push itself sets the buttons, pushing_ makes this handler return at once.
  connect(local_, &QRadioButton::toggled, this, [this](bool on) {
    if (pushing_) return;
    Pull();
    manager_.SetLocalChecked(on);
    Push();
  });
  // The password is recorded as it is typed, and password_changed marks it as typed; Push then
  // shows this text instead of an empty field with the "(stored)" placeholder.
  connect(password_, &QLineEdit::textEdited, this, [this](const QString& text) {
    manager_.password_text = codec_.ToBytes(text);
    manager_.password_changed = true;
  });
  connect(browse_, &QToolButton::clicked, this, [this] {
    std::string start = codec_.ToBytes(path_->text());
    // An empty result, such as a cancelled browse, leaves the path unchanged.
    std::string folder = shell::Prompts().BrowseFolder("Select folder", start);
    if (!folder.empty()) path_->setText(codec_.ToText(folder));
  });

  // Names are loaded before a definition is chosen, so that the combo already holds the item Push
  // selects.
  LoadNames();
  SelectDefinition(0);
}

TFrmSQLConnectServerMgr::~TFrmSQLConnectServerMgr() = default;

void TFrmSQLConnectServerMgr::LoadNames() {
  QSignalBlocker block(server_list_);
  server_list_->clear();
  for (const std::string& name : list_.Names()) server_list_->addItem(codec_.ToText(name));
}

void TFrmSQLConnectServerMgr::SelectDefinition(int index) {
  int count = static_cast<int>(list_.Definitions().size());
  // The manager gets -1 when the list is empty; for example, with 3 definitions an index of 5
  // becomes 0, and with none any index becomes -1.
  manager_.Select(count == 0 ? -1 : (index >= 0 && index < count ? index : 0));
  Push();
}

// Widgets -> the manager's buffer.
void TFrmSQLConnectServerMgr::Pull() {
  // The password is not read here because the edit handler already stores it; the local or server
  // choice reaches the manager through SetLocalChecked.
  manager_.name_text = codec_.ToBytes(server_list_->currentText());
  manager_.buffer.local_path = codec_.ToBytes(path_->text());
  manager_.buffer.host = codec_.ToBytes(host_->text());
  manager_.buffer.port = port_->value();
  manager_.buffer.user = codec_.ToBytes(user_->text());
}

// The manager's buffer and mode -> widgets.
void TFrmSQLConnectServerMgr::Push() {
  // pushing_ stays set for the whole redraw, so the toggled signal fired by setChecked below does
  // not call Pull or SetLocalChecked.
  pushing_ = true;
  const TServerListControls c = manager_.Controls();
  const bool view = manager_.Mode() == "VIEW";
  {
    QSignalBlocker block(server_list_);
    // In VIEW mode the names are reloaded, since a save or delete may have changed them; in the
    // other modes the combo shows the name being typed instead of a selection.
    if (view) LoadNames();
    server_list_->setEditable(c.list_typing);
    // The line edit only exists while the combo is editable, so its length limit is set again
    // after every setEditable.
    if (server_list_->lineEdit() != nullptr) server_list_->lineEdit()->setMaxLength(75);  // SVRNAME
    if (view) {
      server_list_->setCurrentIndex(manager_.Selected());
    } else {
      server_list_->setEditText(codec_.ToText(manager_.name_text));
    }
  }
  local_->setChecked(manager_.local_checked);
  server_->setChecked(!manager_.local_checked);
  local_->setEnabled(c.type_buttons);
  server_->setEnabled(c.type_buttons);
  path_->setText(codec_.ToText(manager_.buffer.local_path));
  host_->setText(codec_.ToText(manager_.buffer.host));
  port_->setValue(manager_.buffer.port);
  user_->setText(codec_.ToText(manager_.buffer.user));
  // The stored password is never shown; a typed one is masked.
  password_->setText(manager_.password_changed ? codec_.ToText(manager_.password_text) : QString());
  // "(stored)" appears only when a password is on file and nothing has been typed since.
  password_->setPlaceholderText(!manager_.password_changed && !manager_.buffer.stored_password.empty()
                                    ? QString("(stored)")
                                    : QString());
  path_->setEnabled(c.path);
  browse_->setEnabled(c.browse);
  for (QWidget* w : std::initializer_list<QWidget*>{host_, port_, user_, password_, test_}) w->setEnabled(c.server_fields);
  edit_->setEnabled(c.edit);
  save_->setEnabled(c.save);
  add_->setEnabled(c.add);
  delete_->setEnabled(c.delete_button);
  // The Delete button's caption also comes from the manager's controls, so it can differ between
  // modes.
  delete_->setText(QString::fromStdString(c.delete_caption));
  // The highlighted side: raised, its caption navy; the other sunken and grey.
  const QColor inactive = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
  // The side that Controls() marks as highlighted is raised with a navy caption; the other is
  // sunken and takes the palette's disabled text colour.
  bevel_local_->setFrameStyle(QFrame::Panel | (c.local_highlighted ? QFrame::Raised : QFrame::Sunken));
  bevel_server_->setFrameStyle(QFrame::Panel | (c.local_highlighted ? QFrame::Sunken : QFrame::Raised));
  lbl_local_->setStyleSheet(QString("font-weight: bold; color: %1").arg(c.local_highlighted ? "#000080" : inactive.name()));
  lbl_server_->setStyleSheet(QString("font-weight: bold; color: %1").arg(c.local_highlighted ? inactive.name() : "#000080"));
  // Outside VIEW the name field gets focus, ready for the new or edited name.
  if (!view) server_list_->setFocus();
  pushing_ = false;
}

void TFrmSQLConnectServerMgr::AddClick() {
  manager_.AddClick();
  Push();
}

void TFrmSQLConnectServerMgr::EditClick() {
  manager_.EditClick();
  Push();
}

void TFrmSQLConnectServerMgr::SaveClick() {
  Pull();
  // When the save is refused, Push is skipped, so the widgets keep what was typed and focus
  // returns to the name for correction.
  if (!manager_.SaveClick()) {
    server_list_->setFocus();
    return;
  }
  Push();
}

void TFrmSQLConnectServerMgr::DeleteClick() {
  Pull();
  manager_.DeleteClick();
  Push();
  // Edit gets focus only when the delete has left the manager in VIEW mode.
  if (manager_.Mode() == "VIEW") edit_->setFocus();
}

void TFrmSQLConnectServerMgr::CloseClick() {
  // The manager ends its mode and the widgets are redrawn before accept closes the dialog.
  manager_.CloseClick();
  Push();
  accept();
}

void TFrmSQLConnectServerMgr::reject() {
  // Escape and the window's close box also run the manager's close step, so every way out ends the
  // manager's mode the same way.
  manager_.CloseClick();
  QDialog::reject();
}

void TFrmSQLConnectServerMgr::TestConnectionClick() {
  // Pull first, so the test uses the fields as typed rather than the definition as last saved.
  Pull();
  manager_.TestConnectionClick();
}

}  // namespace sqlwindow
