/*
 * Connects to and disconnects from stored server definitions, and edits the list of those
 * definitions. Login swaps in its own OnError handler to catch the connection's message, activates
 * the connection, and closes it again on failure. ConnectWithDefinition reconfigures the
 * workspace's connection, while TestServerConnection uses a throwaway one. TSQLConnectCore mirrors
 * the list's names in names_ and selection_; ChooseDefinition switches the workspace holder to the
 * chosen definition, and ConnectClick toggles the connection and refreshes the workspace lists.
 * TServerListManager moves between the VIEW, ADD and EDIT modes over an edit buffer copied from
 * the list, and zero-fills password strings after use.
 */
#include "sqlwindow/connect_core.h"

#include <algorithm>

#include "rtl/strings.h"
#include "settings/reg_ini_file.h"
#include "shell/prompt_service.h"

namespace sqlwindow {
namespace {

std::string Trim(const std::string& text) { return rtl::Trim(text, " \t\r\n"); }

// Logs in on `connection` with the credentials set on it; reports what the
// connection said when it fails.
TLoginResult Login(tableaccess::TZorvanConnection& connection) {
  std::string reported;
  // The capture lambda refers to the local `reported`, so the previous handler is saved here and
  // put back below before the function returns.
  auto previous = connection.OnError;
  connection.OnError = [&reported](tableaccess::TZorvanConnection&, const std::string&, const std::string& message) {
    reported = message;
  };
  TLoginResult result;
  try {
    connection.SetActive(true);
    // With a user set, an active connection must also be logged in; with an empty user, being
    // active is enough.
    result.ok = connection.Active() && (connection.User().empty() || connection.LoggedIn());
  } catch (const std::exception& e) {
    reported = e.what();
  }
  connection.OnError = previous;
  if (!result.ok) {
    // When neither the handler nor an exception gave a message, the message falls back to one
    // naming the host.
    result.message = reported.empty() ? "No Zorvan Database Server found at " + connection.Host() : reported;
    // A connection left active but not logged in is closed, so a failed login always leaves it
    // inactive.
    if (connection.Active()) connection.SetActive(false);
  }
  return result;
}

}  // namespace

TLoginResult ConnectWithDefinition(tableaccess::TZorvanConnection& connection, const TServerDefinition& definition,
                                   const std::string& password) {
  // The connection is closed before host, port and user change, so the new settings take effect
  // when Login reactivates it.
  if (connection.Active()) connection.SetActive(false);
  connection.SetHost(definition.host);
  connection.SetPort(definition.port);
  connection.SetUser(definition.user);
  connection.SetPassword(password);
  return Login(connection);
}

TLoginResult TestServerConnection(const std::string& host, int port, const std::string& user,
                                  const std::string& password) {
  tableaccess::TZorvanConnection connection;
  connection.SetHost(host);
  connection.SetPort(port);
  connection.SetUser(user);
  connection.SetPassword(password);
  TLoginResult result = Login(connection);
  // What the test opened, it closes (logging out first).
  if (connection.Active()) connection.SetActive(false);
  return result;
}

// ---- TSQLConnectCore ---------------------------------------------------------

TSQLConnectCore::TSQLConnectCore(TSQLWorkspace& workspace, TServerList& list) : workspace_(workspace), list_(list) {}

void TSQLConnectCore::ReloadNames(int fallback) {
  // The selected name is kept so it can be found again after reload, because its index may shift
  // when names are added or removed.
  std::string keep = selection_ >= 0 && selection_ < static_cast<int>(names_.size()) ? names_[selection_] : "";
  names_ = list_.Names();
  auto found = std::find(names_.begin(), names_.end(), keep);
  if (!keep.empty() && found != names_.end()) {
    selection_ = static_cast<int>(found - names_.begin());
  } else {
    // Example: a fallback of 5 with 3 names clamps to 2; an empty list gives -1.
    selection_ = names_.empty() ? -1 : std::clamp(fallback, 0, static_cast<int>(names_.size()) - 1);
  }
}

void TSQLConnectCore::ChooseDefinition(int index) {
  if (index < 0 || index >= static_cast<int>(names_.size())) return;
  selection_ = index;
  const std::string& name = names_[static_cast<size_t>(index)];
  // Picking the already current name only updates selection_ and leaves the workspace untouched.
  if (name == current_name_) return;
  current_name_ = name;
  if (const TServerDefinition* d = list_.Find(name)) {
    workspace_.Holder().SetServerType(d->type);
    workspace_.Holder().SetLocalFolder(d->local_path);
  }
  // Even when Find does not know the name, the session data and connected state are reset.
  workspace_.CloseSessionData();
  workspace_.SetConnected(false);
  workspace_.Holder().local_connected = false;
  connect_caption_ = "Connect";
}

void TSQLConnectCore::ConnectClick(const std::function<void()>& show_server_options) {
  // The caption decides the direction; it is compared case-insensitively with "DISCONNECT".
  const bool disconnecting = rtl::UpperCase(connect_caption_) == "DISCONNECT";
  // A list holding a single empty name counts as having no definitions.
  if (names_.empty() || (names_.size() == 1 && names_[0].empty())) {
    if (shell::MessageDlg("No server's defined yet, would you like to add one now?", shell::mtInformation,
                          shell::mbYesNo) == shell::mrYes &&
        show_server_options) {
      show_server_options();
    }
    return;
  }
  std::string chosen = selection_ >= 0 ? names_[static_cast<size_t>(selection_)] : "";
  if (chosen.empty()) {
    shell::MessageDlg("No server selected.", shell::mtWarning, shell::mbOK);
    return;
  }
  TZVRServerConnectionMgr& holder = workspace_.Holder();
  tableaccess::TZorvanConnection& connection = holder.Connection();
  // The definition as it is stored now (it may have been edited since it was chosen).
  const TServerDefinition* definition = list_.Find(chosen);
  // When disconnecting, the holder keeps the type it connected with, so the branches below act on
  // that type.
  if (definition != nullptr && !disconnecting) {
    holder.SetServerType(definition->type);
    holder.SetLocalFolder(definition->local_path);
  }
  const int type = holder.ServerType();
  // Any click on an active connection closes it, even when the caption says Connect.
  if (connection.Active() || disconnecting) {
    if (connection.Active()) connection.SetActive(false);
  } else if (type == 1 && definition != nullptr) {
    std::string password, error;
    TLoginResult result;
    if (!list_.RevealPassword(*definition, password, error)) {
      result.message = error;
    } else {
      result = ConnectWithDefinition(connection, *definition, password);
    }
    // The revealed password is overwritten whether the reveal or the login succeeded or not.
    std::fill(password.begin(), password.end(), '\0');
    if (!result.ok) {
      shell::MessageDlg("Unable to connect to ZVR Server" + (result.message.empty() ? "" : "\r\n\r\n" + result.message),
                        shell::mtError, shell::mbOK);
    }
  }
  if (type != 0) {
    if (connection.Active()) {
      workspace_.RefreshDatabaseLists(-1);
      // The table index is read before the refresh, then restored afterwards if it still fits the
      // new list; -1 becomes 0.
      int remembered = workspace_.SessionCount() > 0 ? workspace_.ActivePage().tables.index : -1;
      workspace_.RefreshTableLists(-1);
      if (remembered < 0) remembered = 0;
      if (workspace_.SessionCount() > 0) {
        TSQLSession& s = workspace_.ActivePage();
        if (remembered != s.tables.index && static_cast<int>(s.tables.items.size()) > remembered) {
          s.tables.index = remembered;
          s.DrawDefaultSQL();
        }
      }
    }
  } else {
    // An empty holder folder leaves the workspace's previous local_folder in place.
    if (!holder.LocalFolder().empty()) workspace_.local_folder = holder.LocalFolder();
    workspace_.RefreshDatabaseLists(-1);
    workspace_.RefreshTableLists(-1);
    if (workspace_.SessionCount() > 0) {
      TSQLSession& s = workspace_.ActivePage();
      if (!s.local_mode) {
        s.tables.index = s.tables.items.empty() ? -1 : 0;
        s.Query().SetDatabaseName(workspace_.local_folder);
        s.DrawDefaultSQL();
      }
    }
  }
  // For type 1 the real connection state counts; for other types it simply follows the direction
  // of the click.
  bool connected = type == 1 ? connection.Active() : !disconnecting;
  workspace_.SetConnected(connected);
  connect_caption_ = connected ? "Disconnect" : "Connect";
  holder.local_connected = type == 0 ? connected : false;
  status_ = connected ? "Connected...Ready to go." : "Disconnected.";
  if (workspace_.SessionCount() > 0) workspace_.ActivePage().status.SetMessage(status_);
  if (workspace_.OnChanged) workspace_.OnChanged(-1);
}

// ---- TServerListManager ------------------------------------------------------

TServerListManager::TServerListManager(TServerList& list, const settings::TRegIniFile& reg) : list_(list), reg_(reg) {
  // Starts by showing the first definition, or an empty buffer when the list is empty.
  Select(list_.Definitions().empty() ? -1 : 0);
}

TServerListControls TServerListManager::Controls() const {
  TServerListControls c;
  c.local_highlighted = local_checked;
  // In VIEW, Edit and Delete need a selection; in ADD and EDIT the Delete button acts as Cancel.
  if (mode_ == "VIEW") {
    c.type_buttons = false;
    c.edit = selected_ >= 0;
    c.save = false;
    c.add = true;
    c.delete_button = selected_ >= 0;
    c.delete_caption = "Delete";
    c.list_typing = false;
    return c;
  }
  c.type_buttons = true;
  c.edit = false;
  c.save = true;
  c.add = false;
  c.delete_button = true;
  c.delete_caption = "Cancel";
  c.list_typing = true;
  c.path = local_checked;
  c.browse = local_checked;
  c.server_fields = !local_checked;
  return c;
}

void TServerListManager::ShowSelected() {
  const auto& defs = list_.Definitions();
  // Clamps to the last index after the list shrank; an empty list gives -1, and the default buffer
  // is shown with local checked.
  if (selected_ >= static_cast<int>(defs.size())) selected_ = static_cast<int>(defs.size()) - 1;
  buffer = selected_ >= 0 ? defs[static_cast<size_t>(selected_)] : TServerDefinition{};
  name_text = buffer.name;
  local_checked = selected_ >= 0 ? buffer.type == 0 : true;
  // The password field starts empty and unchanged, so a save keeps the stored password unless a
  // new one is typed.
  password_text.clear();
  password_changed = false;
}

void TServerListManager::Select(int index) {
  // Ignored outside VIEW so that an edit in progress is not overwritten.
  if (mode_ != "VIEW") return;
  selected_ = index;
  ShowSelected();
}

void TServerListManager::SetLocalChecked(bool local) { local_checked = local; }

void TServerListManager::AddClick() {
  if (mode_ != "VIEW") return;
  remembered_ = selected_;
  mode_ = "ADD";
  // password_changed is set because a new definition has no stored password, so Add always takes
  // password_text.
  buffer = NewDefinitionDefaults(reg_, password_text);
  password_changed = true;
  name_text.clear();
  // A new definition starts as local.
  local_checked = true;
}

void TServerListManager::EditClick() {
  if (mode_ != "VIEW" || selected_ < 0) return;
  mode_ = "EDIT";
}

bool TServerListManager::SaveClick() {
  if (mode_ == "VIEW") return false;
  name_text = Trim(name_text);
  if (name_text.empty()) {
    shell::MessageDlg("Please enter a server name", shell::mtError, shell::mbOK);
    return false;
  }
  TServerDefinition definition = buffer;
  definition.name = name_text;
  // The type buttons decide, whether or not another field changed.
  definition.type = local_checked ? 0 : 1;
  std::string error;
  // Update finds the entry by buffer.name, the name before editing, so a rename still finds it;
  // nullopt keeps the stored password.
  bool ok = mode_ == "ADD"
                ? list_.Add(definition, password_text, error)
                : list_.Update(buffer.name, definition,
                               password_changed ? std::optional<std::string>(password_text) : std::nullopt, error);
  std::fill(password_text.begin(), password_text.end(), '\0');
  // On failure the mode stays ADD or EDIT, so the user can correct the input and save again.
  if (!ok) {
    shell::MessageDlg(error, shell::mtError, shell::mbOK);
    return false;
  }
  mode_ = "VIEW";
  // The selection is found again by name, since the saved definition's position may have changed.
  selected_ = list_.IndexOf(definition.name);
  ShowSelected();
  return true;
}

void TServerListManager::Cancel() {
  // ADD goes back to the selection held before it began; ShowSelected then discards the buffer's
  // edits in either mode.
  if (mode_ == "ADD") selected_ = remembered_;
  mode_ = "VIEW";
  ShowSelected();
}

void TServerListManager::DeleteClick() {
  if (mode_ != "VIEW") {
    Cancel();
    return;
  }
  if (selected_ < 0) return;
  if (shell::MessageDlg("Are you sure you want to delete this server definition?", shell::mtInformation,
                        shell::mbYesNo) != shell::mrYes) {
    return;
  }
  std::string error;
  // Even when Delete fails, the selection is clamped again and reshown.
  if (!list_.Delete(buffer.name, error)) {
    shell::MessageDlg(error, shell::mtError, shell::mbOK);
  }
  if (selected_ >= static_cast<int>(list_.Definitions().size())) selected_ = static_cast<int>(list_.Definitions().size()) - 1;
  ShowSelected();
}

void TServerListManager::CloseClick() {
  if (mode_ != "VIEW") Cancel();
}

TLoginResult TServerListManager::TestConnectionClick() {
  std::string password = password_text;
  std::string error;
  TLoginResult result;
  // Without a typed password the stored one is revealed; the test uses the host, port and user
  // currently in the buffer, saved or not.
  if (!password_changed && !list_.RevealPassword(buffer, password, error)) {
    result.message = error;
  } else {
    result = TestServerConnection(buffer.host, buffer.port, buffer.user, password);
  }
  std::fill(password.begin(), password.end(), '\0');
  if (result.ok) {
    shell::MessageDlg("SUCCESS: Server connection is working.", shell::mtInformation, shell::mbOK);
  } else {
    shell::MessageDlg("FAILED: Server connection is NOT working." +
                          (result.message.empty() ? std::string() : "\r\n\r\n" + result.message),
                      shell::mtError, shell::mbOK);
  }
  return result;
}

}  // namespace sqlwindow
