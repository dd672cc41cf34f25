// The SQL window's top part without widgets: choosing a definition of the
// server list and connecting to it (or disconnecting), and the server list
// manager's editing modes, buffer and commands.  Credentials always come from
// the definition chosen, passwords from the vault at the moment a connection
// is made.
#ifndef TABULIX_SQLWINDOW_CONNECT_CORE_H_
#define TABULIX_SQLWINDOW_CONNECT_CORE_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sqlwindow/server_list.h"
#include "sqlwindow/workspace.h"

namespace settings {
class TRegIniFile;
}

namespace sqlwindow {

// The outcome of a login attempt with a definition's credentials.
struct TLoginResult {
  bool ok = false;
  std::string message;  // why it failed
};

// Logs in to the server of `definition` on `connection` (closed first) with
// `password`; the connection stays open on success.
TLoginResult ConnectWithDefinition(tableaccess::TZorvanConnection& connection, const TServerDefinition& definition,
                                   const std::string& password);

// "Test Connection": logs in with the credentials given, on a connection of
// its own, logs out again and closes it.
TLoginResult TestServerConnection(const std::string& host, int port, const std::string& user,
                                  const std::string& password);

// The SQL window's server choice and connect command.
class TSQLConnectCore {
 public:
  TSQLConnectCore(TSQLWorkspace& workspace, TServerList& list);

  TSQLWorkspace& Workspace() { return workspace_; }
  TServerList& List() { return list_; }

  // The names of CbxServerSelection (copied from the list) and the choice.
  const std::vector<std::string>& Names() const { return names_; }
  int Selection() const { return selection_; }
  // Copies the list's names; keeps the choice by name, else `fallback`.
  void ReloadNames(int fallback = 0);
  // Another definition chosen: when it differs from the current one, the
  // server type and local folder follow it, every session's data is closed
  // and the window is disconnected.
  void ChooseDefinition(int index);
  const std::string& CurrentName() const { return current_name_; }

  // Connect / Disconnect.  `show_server_options` opens the server list
  // manager when the list is empty and the user agrees.
  void ConnectClick(const std::function<void()>& show_server_options);
  // "Disconnect" while connected, else "Connect".
  std::string ConnectCaption() const { return connect_caption_; }
  // The window's own status line.
  const std::string& Status() const { return status_; }

 private:
  TSQLWorkspace& workspace_;
  TServerList& list_;
  std::vector<std::string> names_;
  int selection_ = -1;
  std::string current_name_;
  std::string connect_caption_ = "Connect";
  std::string status_;
};

// The server list manager's modes and what each control may do.
struct TServerListControls {
  bool type_buttons = false;  // RBtnLocal, RBtnServer
  bool edit = false, save = false, add = false, delete_button = true;
  std::string delete_caption = "Delete";
  bool list_typing = false;     // CbxServerList takes typed text
  bool path = false, browse = false;
  bool server_fields = false;   // host, port, user, password, Test Connection
  bool local_highlighted = true;
};

class TServerListManager {
 public:
  TServerListManager(TServerList& list, const settings::TRegIniFile& reg);

  const std::string& Mode() const { return mode_; }
  TServerListControls Controls() const;

  // The definition shown (VIEW) or edited (ADD, EDIT).
  TServerDefinition buffer;
  // The password edit: empty means "keep the stored one" while editing.
  std::string password_text;
  bool password_changed = false;
  bool local_checked = true;
  // The name typed in ADD / EDIT.
  std::string name_text;

  int Selected() const { return selected_; }
  // Shows the definition at `index` (VIEW only).
  void Select(int index);
  void SetLocalChecked(bool local);

  void AddClick();
  void EditClick();
  // False (mode kept) when the name is empty or the write fails; the reason
  // has been shown.
  bool SaveClick();
  // The Delete button: cancels in ADD / EDIT, else asks and deletes.
  void DeleteClick();
  void CloseClick();
  // Tests the server fields (the stored password when none was typed).
  TLoginResult TestConnectionClick();

  // The window follows the definition shown: its server type and folder.
  std::function<void(int type)> OnServerTypeChanged;
  std::function<void(const std::string& folder)> OnLocalFolderChanged;

 private:
  void ShowSelected();
  void Cancel();

  TServerList& list_;
  const settings::TRegIniFile& reg_;
  std::string mode_ = "VIEW";
  int selected_ = -1;
  int remembered_ = 0;
};

}  // namespace sqlwindow

#endif  // TABULIX_SQLWINDOW_CONNECT_CORE_H_
