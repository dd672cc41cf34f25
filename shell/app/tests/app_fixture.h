// Helpers of the main-window tests: a scratch folder that is also the
// program folder (TABULIX_HOME: System.dbf and the registry file live there),
// copies of the reference tables, scripted prompts, a main window started on
// a command line, and raw reads of what a table holds on disk.
#ifndef TABULIX_SHELL_APP_TESTS_APP_FIXTURE_H_
#define TABULIX_SHELL_APP_TESTS_APP_FIXTURE_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "rtl/format_settings.h"
#include "settings/reg_ini_file.h"
#include "settings/tabulix_settings.h"
#include "shell/app/data_page_widget.h"
#include "shell/app/main_window.h"
#include "shell/app/open_prompts.h"
#include "shell/app/pieces.h"
#include "shell/app/startup.h"
#include "shell/prompt_service.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_table.h"
#include "widgets/prompts.h"
#include "widgets/tests/next_modal.h"

namespace app::testing {

namespace fs = std::filesystem;

inline std::string FixtureDir() {
  const char* env = std::getenv("TABULIX_FIXTURES_DIR");
  return env != nullptr ? env : TABULIX_FIXTURES_DIR;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The raw bytes of record `recno` (from 1), deletion flag first, as stored.
inline std::string RawRecord(const std::string& dbf, int recno) {
  std::ifstream in(dbf, std::ios::binary);
  char header[12];
  in.read(header, 12);
  uint16_t header_len = 0, record_len = 0;
  std::memcpy(&header_len, header + 8, 2);
  std::memcpy(&record_len, header + 10, 2);
  std::string rec(record_len, '\0');
  in.seekg(header_len + static_cast<std::streamoff>(recno - 1) * record_len);
  in.read(rec.data(), record_len);
  return rec;
}

inline uint32_t StoredRecordCount(const std::string& dbf) {
  const std::string bytes = ReadBytes(dbf);
  uint32_t count = 0;
  if (bytes.size() >= 8) std::memcpy(&count, bytes.data() + 4, 4);
  return count;
}

// The reference CSV rows of a table (RECNO,DELETED,... as text lines).
inline std::vector<std::string> CsvLines(const std::string& stem) {
  std::ifstream in(FixtureDir() + "/" + stem + ".csv");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rtl::FormatSettings() = rtl::TFormatSettings();
    app::SetUSFormatSettings();
    ASSERT_TRUE(tableaccess::EnsureEngineLoaded());
    static int counter = 0;
    dir_ = (fs::temp_directory_path() / ("tabulix-app-" + std::to_string(::getpid()) + "-" + std::to_string(++counter)))
               .string() +
           "/";
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "home");
    ::setenv("TABULIX_HOME", (dir_ + "home").c_str(), 1);
    shell::ViewArrays() = shell::TViewArrays();
    // An exception that escapes a command is shown by the window's guard; it
    // is recorded with the prompts (and so fails a test that counts them)
    // instead of opening a box that nobody closes.
    widgets::SetErrorHandler([this](QWidget*, const QString& message) {
      prompts_.MessageDlg(message.toStdString(), shell::mtError, shell::mbOK, "Error");
    });
  }
  void TearDown() override {
    widgets::SetErrorHandler({});
    window_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    ::unsetenv("TABULIX_HOME");
  }

  // Copies the reference table `stem` (and its memo and index files) into the
  // scratch folder; returns the table's path.
  std::string CopyFixture(const std::string& stem) {
    std::string table;
    for (const auto& entry : fs::directory_iterator(FixtureDir())) {
      const std::string name = entry.path().filename().string();
      const bool mine = name.rfind(stem + ".", 0) == 0 ||
                        (stem == "CUSTNTX" && name.rfind("CN", 0) == 0 && entry.path().extension() == ".ntx");
      if (!mine || entry.path().extension() == ".csv" || entry.path().extension() == ".order") continue;
      fs::copy_file(entry.path(), dir_ + name, fs::copy_options::overwrite_existing);
      fs::permissions(dir_ + name, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
      if (entry.path().extension() == ".dbf") table = dir_ + name;
    }
    return table;
  }

  settings::TRegIniFile& Reg() {
    if (!reg_) reg_ = std::make_unique<settings::TRegIniFile>();
    return *reg_;
  }

  // A main window with the program's pieces, started with the command line
  // `arguments`; waits until its start-up has finished.
  TFrmMain& Start(std::vector<std::string> arguments = {}) {
    window_ = std::make_unique<TFrmMain>(std::move(arguments));
    InstallPieces(*window_);
    window_->resize(1000, 640);
    window_->show();
    window_->Start();
    EXPECT_TRUE(QTest::qWaitFor([this] { return window_->StartupFinished(); }, 10000));
    QApplication::processEvents();
    return *window_;
  }
  // Closes the window as the user does (saving its state), and frees it.
  void Close() {
    if (!window_) return;
    window_->close();
    QApplication::processEvents();
    window_.reset();
  }
  TFrmMain& Window() { return *window_; }
  TMainCore& Core() { return window_->Core(); }
  TZorvanTable& Table() { return window_->Core().DBFTable(); }
  // Triggers a command by its component name.
  void Click(const std::string& name) {
    QAction* action = window_->Action(name);
    ASSERT_NE(action, nullptr) << name;
    ASSERT_TRUE(action->isEnabled()) << name << " is disabled";
    action->trigger();
    QApplication::processEvents();
  }
  template <class T>
  T* Find(const char* name) {
    return window_->findChild<T*>(name);
  }

  std::string dir_;
  shell::TScriptedPromptService prompts_;
  shell::TPromptServiceScope prompt_scope_{prompts_};
  TScriptedOpenPrompts open_prompts_;
  struct OpenScope {
    explicit OpenScope(TOpenPrompts* p) { InstallOpenPrompts(p); }
    ~OpenScope() { InstallOpenPrompts(nullptr); }
  } open_scope_{&open_prompts_};
  std::unique_ptr<settings::TRegIniFile> reg_;
  std::unique_ptr<TFrmMain> window_;
};

// One routine for every GUI test: fails a test whose dialog stays open.
using widgets::testing::OnNextModal;

}  // namespace app::testing

#endif  // TABULIX_SHELL_APP_TESTS_APP_FIXTURE_H_
