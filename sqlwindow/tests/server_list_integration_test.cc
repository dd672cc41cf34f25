// The server list SQLConnMgr.DBF: created with its 11 fields and tag, kept
// across runs, passwords never in the file, older lists rebuilt with their
// definitions (and a backup), damaged files left alone; the manager's modes.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "server_test_support.h"
#include "settings/reg_ini_file.h"
#include "shell/index_tags.h"
#include "shell/prompt_service.h"
#include "shell/table_ops.h"
#include "sqlwindow/connect_core.h"
#include "sqlwindow/server_list.h"
#include "tableaccess/table_info.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_table.h"

namespace sqlwindow {
namespace {

namespace fs = std::filesystem;
using zserver::testing::ScratchFolder;

// Reads a file's raw bytes, so checks see what is on disk rather than what the table engine
// reports.
std::string Bytes(const fs::path& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

class ServerListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings and the vault's files live in the test's own folder.
    ::setenv("TABULIX_HOME", scratch_.Sub("home").c_str(), 1);
    // The table engine must be loaded before any TZorvanTable or TServerList opens a file.
    ASSERT_TRUE(tableaccess::EnsureEngineLoaded());
    folder_ = scratch_.Sub("data");
    // No keyring store is passed, only a file store in the scratch folder, so every reference made
    // here starts with "@F".
    vault_ = std::make_unique<TPasswordVault>(nullptr, MakeFileSecretStore(scratch_.Sub("config")));
  }
  // Each call builds a fresh TServerList over the same folder, as a later run of the program would
  // read the file again.
  std::unique_ptr<TServerList> OpenList() {
    auto list = std::make_unique<TServerList>(folder_, *vault_);
    std::string error;
    EXPECT_TRUE(list->Open(error)) << error;
    return list;
  }
  fs::path Dbf() const { return fs::path(folder_) / kServerListFileName; }

  // A list as an older program wrote it: the given ZVRPASS width, no tag,
  // passwords in clear.
  void WriteOldList(int pass_width) {
    tableaccess::TTableInfo info;
    info.TableFileName = Dbf().string();
    info.TableType = tableaccess::kTypeFoxPro;
    // The 11 fields in the order a new list has them; only ZVRPASS's width varies, and a new list
    // gives it 20.
    const std::tuple<const char*, char, int> fields[] = {
        {"SVRID", 'N', 10},   {"SVRNAME", 'C', 75}, {"SVRTYPE", 'N', 1},    {"LCLPATH", 'C', 254},
        {"ZVRHOST", 'C', 50}, {"ZVRPORT", 'N', 5},  {"ZVRUSER", 'C', 50},   {"ZVRPASS", 'C', pass_width},
        {"ZVRFETCH", 'N', 10}, {"ZVRCMLEVEL", 'N', 3}, {"ZVRTBLTYPE", 'N', 1}};
    for (const auto& [name, type, width] : fields) tableaccess::AddFieldDef(info, name, type, 'T', 0, width);
    ASSERT_TRUE(shell::CreateTableFromInfo(info, Dbf().string()));
    tableaccess::TZorvanTable table;
    table.SetTableType(tableaccess::ttTQFOX);
    table.SetDatabaseName(folder_);
    table.SetTableName(kServerListFileName);
    table.Open();
    // Both server rows carry clear passwords; the local row has none but has its LCLPATH set.
    const std::tuple<const char*, int, const char*, const char*> rows[] = {
        {"Office server", 1, "", "clear-secret-1"}, {"Archive", 0, "/srv/archive", ""}, {"Backup box", 1, "", "clear-2"}};
    for (const auto& [name, type, path, pass] : rows) {
      table.Append();
      table.FieldByName("SVRNAME")->SetAsString(name);
      table.FieldByName("SVRTYPE")->SetAsInteger(type);
      table.FieldByName("LCLPATH")->SetAsString(path);
      table.FieldByName("ZVRHOST")->SetAsString("10.0.0.5");
      table.FieldByName("ZVRPORT")->SetAsInteger(5000);
      table.FieldByName("ZVRUSER")->SetAsString("SYSDBA");
      table.FieldByName("ZVRPASS")->SetAsString(pass);
      table.Post();
    }
    table.Close();
  }

  ScratchFolder scratch_;
  std::string folder_;
  std::unique_ptr<TPasswordVault> vault_;
  shell::TScriptedPromptService prompts_;
  shell::TPromptServiceScope scope_{prompts_};
};

TEST_F(ServerListTest, AMissingListIsCreatedWithItsFieldsAndTag) {
  auto list = OpenList();
  EXPECT_TRUE(list->Definitions().empty());
  ASSERT_TRUE(fs::exists(Dbf()));
  tableaccess::TZorvanTable table;
  table.SetTableType(tableaccess::ttTQFOX);
  table.SetDatabaseName(folder_);
  table.SetTableName(kServerListFileName);
  table.Open();
  EXPECT_EQ(table.FieldCount(), 11);
  // ZVRPASS is the eighth field and 20 wide, enough room for a vault reference.
  EXPECT_EQ(table.Fields()[7]->FieldName(), "ZVRPASS");
  EXPECT_EQ(table.Fields()[7]->Size(), 20);
  EXPECT_GT(shell::FindIndexTagByName(table, "SVRNAME"), 0);
  // A FoxPro table with its structural index beside it.
  EXPECT_EQ(table.TableType(), tableaccess::ttTQFOX);
  // Reads the DBF header's flag byte at offset 28 directly; its low bit marks a structural index.
  EXPECT_EQ(Bytes(Dbf())[28] & 0x01, 0x01);
  bool cdx = false;
  // File names are upper-cased before comparing, so SQLCONNMGR.CDX is found whatever case it was
  // written in.
  for (const auto& entry : fs::directory_iterator(folder_)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    cdx = cdx || name == "SQLCONNMGR.CDX";
  }
  EXPECT_TRUE(cdx);
}

TEST_F(ServerListTest, DefinitionsAreKeptAndPasswordsNeverStoredInClear) {
  {
    auto list = OpenList();
    std::string error;
    // Fields in declaration order: name, type, local_path, host, port, user, stored_password;
    // stored_password stays empty because Add stores the given password in the vault.
    TServerDefinition server{"Zeta server", 1, "", "192.168.1.9", 5001, "SYSDBA", ""};
    ASSERT_TRUE(list->Add(server, "bluepiano", error)) << error;
    TServerDefinition local{"Alpha folder", 0, "/home/me/tables", "", 0, "", ""};
    ASSERT_TRUE(list->Add(local, "", error)) << error;
    EXPECT_FALSE(list->Add(local, "", error));  // the name is taken
    // Names come back in SVRNAME order, not in the order they were added.
    EXPECT_EQ(list->Names(), (std::vector<std::string>{"Alpha folder", "Zeta server"}));
  }
  // A second list over the same folder reads what the first wrote.
  auto list = OpenList();
  ASSERT_EQ(list->Names(), (std::vector<std::string>{"Alpha folder", "Zeta server"}));
  const TServerDefinition& server = *list->Find("Zeta server");
  EXPECT_EQ(server.host, "192.168.1.9");
  EXPECT_EQ(server.port, 5001);
  EXPECT_TRUE(TPasswordVault::IsReference(server.stored_password));
  std::string password, error;
  ASSERT_TRUE(list->RevealPassword(server, password, error)) << error;
  EXPECT_EQ(password, "bluepiano");
  // The raw file must not contain the clear password anywhere, only its reference.
  EXPECT_EQ(Bytes(Dbf()).find("bluepiano"), std::string::npos);
  EXPECT_EQ(list->Find("Alpha folder")->local_path, "/home/me/tables");
  // An empty password leaves ZVRPASS empty.
  EXPECT_EQ(list->Find("Alpha folder")->stored_password, "");

  // A rename and a new password; the old secret is dropped.
  std::string old_ref = server.stored_password;
  TServerDefinition renamed = server;
  renamed.name = "Main server";
  // Update is called with the old name while the definition carries the new one; the given
  // password replaces the stored reference.
  ASSERT_TRUE(list->Update("Zeta server", renamed, std::string("new-pass"), error)) << error;
  EXPECT_EQ(list->Find("Zeta server"), nullptr);
  ASSERT_TRUE(list->RevealPassword(*list->Find("Main server"), password, error));
  EXPECT_EQ(password, "new-pass");
  // The old reference no longer opens in the vault, so the update forgot it.
  EXPECT_FALSE(vault_->Reveal(old_ref, password, error));

  // Deleting packs the table.
  ASSERT_TRUE(list->Delete("Alpha folder", error)) << error;
  EXPECT_EQ(list->Names(), (std::vector<std::string>{"Main server"}));
  tableaccess::TZorvanTable table;
  table.SetTableType(tableaccess::ttTQFOX);
  table.SetDatabaseName(folder_);
  table.SetTableName(kServerListFileName);
  table.Open();
  // One record in the file, not two, shows the deleted row was removed by packing and not only
  // marked.
  EXPECT_EQ(table.RecCount(), 1);
}

TEST_F(ServerListTest, AnOlderListKeepsItsDefinitionsAndItsPasswordsMoveToTheVault) {
  // Width 20 is the width a new list has; this test looks at the tag being made and the passwords
  // moving.
  WriteOldList(20);
  // The clear password is confirmed on disk before Open, so its absence afterwards means Open
  // removed it.
  ASSERT_NE(Bytes(Dbf()).find("clear-secret-1"), std::string::npos);
  auto list = OpenList();
  EXPECT_EQ(list->Names(), (std::vector<std::string>{"Archive", "Backup box", "Office server"}));
  EXPECT_EQ(Bytes(Dbf()).find("clear-secret-1"), std::string::npos);
  EXPECT_EQ(Bytes(Dbf()).find("clear-2"), std::string::npos);
  std::string password, error;
  ASSERT_TRUE(list->RevealPassword(*list->Find("Office server"), password, error)) << error;
  EXPECT_EQ(password, "clear-secret-1");
  EXPECT_EQ(list->Find("Archive")->local_path, "/srv/archive");
  // It got its tag.
  tableaccess::TZorvanTable table;
  table.SetTableType(tableaccess::ttTQFOX);
  table.SetDatabaseName(folder_);
  table.SetTableName(kServerListFileName);
  table.Open();
  EXPECT_GT(shell::FindIndexTagByName(table, "SVRNAME"), 0);
}

TEST_F(ServerListTest, ADifferentStructureIsRebuiltAfterABackup) {
  // Width 30 differs from the 20 of a new list, which makes Open rebuild the table.
  WriteOldList(30);
  std::string before = Bytes(Dbf());
  auto list = OpenList();
  EXPECT_EQ(list->Names().size(), 3u);
  ASSERT_FALSE(list->LastBackup().empty());
  // The backup holds the file exactly as it was before the rebuild.
  EXPECT_EQ(Bytes(list->LastBackup()), before);
  std::string password, error;
  ASSERT_TRUE(list->RevealPassword(*list->Find("Backup box"), password, error)) << error;
  // A clear password survives the rebuild and comes back from the vault.
  EXPECT_EQ(password, "clear-2");
}

TEST_F(ServerListTest, TheListOpensWhileAnotherProgramReadsIt) {
  {
    auto first = OpenList();
    std::string error;
    ASSERT_TRUE(first->Add(TServerDefinition{"Shared", 0, "/x", "", 0, "", ""}, "", error)) << error;
  }
  // A table handle stays open on the list while it is opened and changed, as another running
  // program would hold it.
  tableaccess::TZorvanTable other;
  other.SetTableType(tableaccess::ttTQFOX);
  other.SetDatabaseName(folder_);
  other.SetTableName(kServerListFileName);
  other.Open();
  auto list = OpenList();
  EXPECT_EQ(list->Names(), (std::vector<std::string>{"Shared"}));
  std::string error;
  EXPECT_TRUE(list->Add(TServerDefinition{"Second", 0, "/y", "", 0, "", ""}, "", error)) << error;
  // No prompt appeared, so no error was reported while the other reader held the file.
  EXPECT_TRUE(prompts_.Texts().empty());
}

TEST_F(ServerListTest, ADamagedListIsReportedAndLeftUntouched) {
  std::string garbage = "this is not a table at all, but someone's definitions may be in here";
  // Text that is not a DBF at all is written under the list's file name.
  std::ofstream(Dbf(), std::ios::binary) << garbage;
  TServerList list(folder_, *vault_);
  std::string error;
  EXPECT_FALSE(list.Open(error));
  // rfind at position 0 checks that the error starts with the prefix.
  EXPECT_EQ(error.rfind("Error opening ", 0), 0u) << error;
  // The file is left byte for byte, with nothing rebuilt or backed up over it.
  EXPECT_EQ(Bytes(Dbf()), garbage);
}

TEST_F(ServerListTest, TheManagersModesAddEditCancelAndDelete) {
  auto list = OpenList();
  settings::TRegIniFile reg;
  // The manager edits the list through modes; in VIEW, Save and the type buttons are disabled.
  TServerListManager m(*list, reg);
  EXPECT_EQ(m.Mode(), "VIEW");
  EXPECT_FALSE(m.Controls().save);
  EXPECT_FALSE(m.Controls().type_buttons);

  // A new definition starts local with the server defaults beside it.
  m.AddClick();
  EXPECT_EQ(m.Mode(), "ADD");
  TServerListControls add = m.Controls();
  // In ADD mode the delete button becomes Cancel.
  EXPECT_EQ(add.delete_caption, "Cancel");
  EXPECT_TRUE(add.save && add.list_typing && add.path && !add.server_fields && !add.add && !add.edit);
  // The server fields come from the settings defaults even though the new definition starts local.
  EXPECT_EQ(m.buffer.host, "127.0.0.1");
  EXPECT_EQ(m.buffer.port, 5000);
  EXPECT_EQ(m.buffer.user, "SYSDBA");
  // The password field starts with the built-in default password.
  EXPECT_EQ(m.password_text, "bluepiano");
  m.name_text = "   ";
  // A name of only blanks counts as empty once trimmed.
  EXPECT_FALSE(m.SaveClick());
  EXPECT_EQ(prompts_.Texts().back(), "Please enter a server name");
  EXPECT_EQ(m.Mode(), "ADD");
  m.name_text = "  First  ";
  ASSERT_TRUE(m.SaveClick());
  EXPECT_EQ(m.Mode(), "VIEW");
  ASSERT_NE(list->Find("First"), nullptr);
  // Saved as local (type 0), with the default port 5000 kept in the record.
  EXPECT_EQ(list->Find("First")->type, 0);
  EXPECT_EQ(list->Find("First")->port, 5000);

  // A type change alone is kept.
  m.EditClick();
  EXPECT_EQ(m.Mode(), "EDIT");
  // Unticking local switches the form to the server fields and disables the path.
  m.SetLocalChecked(false);
  EXPECT_TRUE(m.Controls().server_fields);
  EXPECT_FALSE(m.Controls().path);
  ASSERT_TRUE(m.SaveClick());
  EXPECT_EQ(list->Find("First")->type, 1);
  // The stored password stayed.
  std::string password, error;
  ASSERT_TRUE(list->RevealPassword(*list->Find("First"), password, error));
  EXPECT_EQ(password, "bluepiano");

  // Add then Cancel discards and shows the previous definition again.
  m.AddClick();
  m.name_text = "Discarded";
  // With the caption Cancel, DeleteClick discards the unsaved Add instead of deleting anything.
  m.DeleteClick();
  EXPECT_EQ(m.Mode(), "VIEW");
  EXPECT_EQ(m.buffer.name, "First");
  EXPECT_EQ(list->Names().size(), 1u);

  // Delete answered No changes nothing; Yes deletes.
  prompts_.Answer(shell::mrNo);
  m.DeleteClick();
  EXPECT_EQ(list->Names().size(), 1u);
  prompts_.Answer(shell::mrYes);
  m.DeleteClick();
  EXPECT_TRUE(list->Names().empty());
  // With the last definition gone, nothing is selected.
  EXPECT_EQ(m.Selected(), -1);
}

}  // namespace
}  // namespace sqlwindow
