// The small components: bitmap resources, the folder picker, the web and
// mail launcher (with a fake desktop registering a fake browser), the
// version texts and the about box.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <thread>

#include "rtl/exceptions.h"
#include "widget_fixture.h"
#include "widgets/about_box.h"
#include "widgets/folder_browser.h"
#include "widgets/go_to_web.h"
#include "widgets/resources.h"
#include "widgets/version_info.h"

namespace widgets::testing {
namespace {

// Each of the ten named bitmaps must load at 24x24. Comparing with Names().size() keeps this list
// and the resource's own list the same length.
TEST(BitmapResources, EveryNamedBitmapLoads) {
  const char* names[] = {"BITMAP_FILE_OPEN",  "BITMAP_FILE_SAVE",    "BITMAP_PLAY_BUTTON", "BITMAP_FILE_NEW",
                         "BITMAP_FILE_CLOSE", "BITMAP_EXPORT_EXCEL", "BITMAP_EXPORT_HTML", "BITMAP_EXPORT_TEXT",
                         "BITMAP_PRINT",      "BITMAP_SETTINGS"};
  auto resource = CreateResource<TBitmapDIB>();
  for (const char* name : names) {
    QPixmap p = resource->GetBitmap(name);
    EXPECT_FALSE(p.isNull()) << name;
    EXPECT_EQ(p.size(), QSize(24, 24)) << name;
  }
  EXPECT_EQ(TBitmapDIB::Names().size(), 10);
  // The corner holds the mask colour its users make transparent.
  EXPECT_EQ(resource->GetBitmap("BITMAP_FILE_OPEN").toImage().pixelColor(0, 0), QColor(255, 0, 255));
  // An unknown name, a path-like name and an empty name must each give a null pixmap rather than
  // an error.
  EXPECT_TRUE(resource->GetBitmap("NO_SUCH_BITMAP").isNull());
  EXPECT_TRUE(resource->GetBitmap("../bitmaps/BITMAP_PRINT").isNull());
  EXPECT_TRUE(resource->GetBitmap("").isNull());
}

class FolderBrowserTest : public WidgetTest {};

// An owner that is not a widget makes the constructor throw.
TEST_F(FolderBrowserTest, NeedsAWindowAndReturnsTheChosenFolder) {
  QObject not_a_window;
  try {
    TFolderBrowser browser(&not_a_window);
    // This line is reached only if the constructor did not throw.
    ADD_FAILURE() << "no exception";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "I need WinControl!!!");
  }
  QWidget window;
  TFolderBrowser browser(&window);
  EXPECT_EQ(browser.Title(), QStringLiteral("Select folder"));
  fs::create_directories(dir_.Path() + "alpha/beta");
  browser.SetFolder(QString::fromStdString(dir_.Path()));
  browser.SetBrowseFlags(bfDirsOnly | bfStatusText);
  // Cancel leaves Folder alone.
  OnNextModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
  // Execute returns false on cancel.
  EXPECT_FALSE(browser.Execute());
  EXPECT_EQ(browser.Folder(), QString::fromStdString(dir_.Path()));
  // The change event disables OK for "alpha" and shows a status text.
  std::vector<QString> seen;
  // The handler receives the folder and writes through its references. "alpha" gets OK disabled
  // and a status text, "beta" gets OK enabled, and any other folder leaves both values as they
  // came.
  browser.OnChangeFolder = [&](const QString& folder, int& enabled_ok, QString& status) {
    seen.push_back(folder);
    if (folder.endsWith(QStringLiteral("alpha"))) {
      enabled_ok = 0;
      status = QStringLiteral("Not this one");
    } else if (folder.endsWith(QStringLiteral("beta"))) {
      enabled_ok = 1;
    }
  };
  bool ok_was_enabled = true;
  QString status;
  // This handler drives the QFileDialog that Execute opens. The signals are emitted by hand to
  // stand in for the user moving between folders.
  OnNextModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    // The user moves to "alpha" ...
    emit dialog->currentChanged(QString::fromStdString(dir_.Path() + "alpha"));
    // The first button in the button box is read as OK. It is checked right after the move to
    // "alpha", while the handler's 0 should still hold.
    ok_was_enabled = dialog->findChild<QDialogButtonBox*>()->buttons().first()->isEnabled();
    status = browser.StatusLabel()->text();
    // ... then into "alpha/beta" and takes it.
    dialog->setDirectory(QString::fromStdString(dir_.Path() + "alpha/beta"));
    // directoryEntered is emitted with the new absolute path, so the change handler sees the beta
    // folder.
    emit dialog->directoryEntered(dialog->directory().absolutePath());
    // done(Accepted) ends the modal run, so Execute returns true.
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
  });
  EXPECT_TRUE(browser.Execute());
  EXPECT_FALSE(ok_was_enabled);
  EXPECT_EQ(status, QStringLiteral("Not this one"));
  EXPECT_FALSE(seen.empty());
  EXPECT_TRUE(browser.Folder().endsWith(QStringLiteral("alpha/beta"))) << browser.Folder().toStdString();
}

// A quoted program path keeps its spaces. The placeholders %1, %u and %U are dropped, and the
// remaining words are joined by single spaces, so "/m %1 -x" gives "/m -x". An empty command gives
// two empty strings.
TEST(GoToWeb, SplitsRegisteredCommands) {
  struct Case {
    const char* command;
    const char* program;
    const char* parameters;
  } cases[] = {
      {"\"C:\\Program Files\\Browser\\browser.exe\" -nohome \"%1\"", "C:\\Program Files\\Browser\\browser.exe",
       "-nohome"},
      {"C:\\WINDOWS\\mail.bat /m %1 -x", "C:\\WINDOWS\\mail.bat", "/m -x"},
      {"C:\\tools\\run.com", "C:\\tools\\run.com", ""},
      {"/usr/bin/firefox %u", "/usr/bin/firefox", ""},
      {"\"/opt/My Browser/browse\" --new-window %U", "/opt/My Browser/browse", "--new-window"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::string program, parameters;
    TGoToWeb::SplitCommand(c.command, program, parameters);
    EXPECT_EQ(program, c.program) << c.command;
    EXPECT_EQ(parameters, c.parameters) << c.command;
  }
}

// A desktop of its own: XDG folders in a scratch folder, a browser and a mail
// program registered there that write their arguments into a file.
class FakeDesktop : public ::testing::Test {
 protected:
  // The four XDG variables are saved, then pointed into the scratch folder. The config and data
  // directory lists name a folder that is never created, so only the scratch registrations can be
  // found.
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      saved_.emplace_back(name, qEnvironmentVariable(name));
    }
    fs::create_directories(dir_.Path() + "config");
    fs::create_directories(dir_.Path() + "data/applications");
    qputenv("XDG_CONFIG_HOME", (dir_.Path() + "config").c_str());
    qputenv("XDG_CONFIG_DIRS", (dir_.Path() + "none").c_str());
    qputenv("XDG_DATA_HOME", (dir_.Path() + "data").c_str());
    qputenv("XDG_DATA_DIRS", (dir_.Path() + "none").c_str());
  }
  // Each saved value is put back. A variable that was empty when saved is unset, so one that was
  // set but empty ends up unset.
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value.isEmpty()) qunsetenv(name.c_str());
      else qputenv(name.c_str(), value.toUtf8());
    }
  }
  // Registers a program for the type; it writes its arguments to `out`.
  void Register(const std::string& type, const std::string& id, const std::string& out,
                const std::string& extra = "--flag") {
    // The script writes each argument on its own line to out.tmp and then renames it to out.
    // WaitForLines waits only for out to exist, so it never reads a half-written file.
    std::string script = dir_.Path() + id + ".sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << out << ".tmp && mv " << out << ".tmp " << out
                          << "\n";
    // owner_all gives the owner read, write and execute rights, so the desktop entry can run the
    // script.
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(dir_.Path() + "data/applications/" + id + ".desktop")
        << "[Desktop Entry]\nName=" << id << "\nExec=" << script << " " << extra << " %u\n";
    // The file is opened for appending, and the default list names missing.desktop before the real
    // entry. Lookup therefore has to pass over an entry that has no desktop file.
    std::ofstream(dir_.Path() + "config/mimeapps.list", std::ios::app)
        << "[Default Applications]\n" << type << "=missing.desktop;" << id << ".desktop;\n";
  }
  // The loop polls up to 200 times at 20 ms, about 4 seconds in all. If the file never appears,
  // the result is an empty vector, and the comparison then fails.
  static std::vector<std::string> WaitForLines(const std::string& file) {
    for (int i = 0; i < 200 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  ScratchDir dir_;
  std::vector<std::pair<std::string, QString>> saved_;
};

// With nothing registered, no default program is found and each launch returns false.
TEST_F(FakeDesktop, WithoutARegisteredBrowserNothingStarts) {
  std::string parameters;
  EXPECT_EQ(TGoToWeb::GetDefaultProgram(false, parameters), "");
  TGoToWeb web;
  web.Url = "https://tabulix.example/";
  EXPECT_FALSE(web.OpenUrl());
  web.EMail = "a@b.example";
  EXPECT_FALSE(web.SendEMail());
}

TEST_F(FakeDesktop, OpensTheAddressInTheRegisteredBrowser) {
  std::string out = dir_.Path() + "browser.out";
  Register("x-scheme-handler/https", "fakebrowser", out);
  std::string parameters;
  // Lookup returns the script's path, and the parameters keep the extra text without the %u
  // placeholder.
  EXPECT_EQ(TGoToWeb::GetDefaultProgram(false, parameters), dir_.Path() + "fakebrowser.sh");
  EXPECT_EQ(parameters, "--flag");
  TGoToWeb web;
  // The space in the address must be percent-encoded as %20, and the whole address must arrive as
  // a single argument, as the expected output shows.
  web.Url = "https://tabulix.example/a b?x=1;rm -rf";
  ASSERT_TRUE(web.OpenUrl());
  EXPECT_EQ(WaitForLines(out), (std::vector<std::string>{"--flag", "https://tabulix.example/a%20b?x=1;rm%20-rf"}));
  // Addresses other than web pages are refused.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "--help", ""}) {
    web.Url = url;
    EXPECT_FALSE(web.OpenUrl()) << url;
  }
}

TEST_F(FakeDesktop, MailGoesToTheMailProgramEncoded) {
  std::string out = dir_.Path() + "mail.out";
  // The registered extra text is "%SystemDrive%--compose", but the expected parameters are
  // "--compose", so lookup must remove the %SystemDrive% part.
  Register("x-scheme-handler/mailto", "fakemail", out, "%SystemDrive%--compose");
  std::string parameters;
  EXPECT_EQ(TGoToWeb::GetDefaultProgram(true, parameters), dir_.Path() + "fakemail.sh");
  EXPECT_EQ(parameters, "--compose");
  // The subject's &, = and @ must be encoded as %26, %3D and %40, so the subject cannot add a cc
  // field to the address.
  ComposeMail("support@tabulix.example", "About Tabulix&cc=x@y");
  EXPECT_EQ(WaitForLines(out), (std::vector<std::string>{
                                   "--compose", "mailto:support@tabulix.example?subject=About%20Tabulix%26cc%3Dx%40y"}));
}

// With nothing registered, each of the three calls reports exactly one message through the error
// handler, the refused file: address included. The second message's text is not checked.
TEST_F(FakeDesktop, NoBrowserOrMailProgramIsToldToTheUser) {
  std::vector<QString> errors;
  SetErrorHandler([&errors](QWidget*, const QString& message) { errors.push_back(message); });
  OpenUrlInBrowser("https://tabulix.example/");
  OpenUrlInBrowser("file:///etc/passwd");
  ComposeMail("support@tabulix.example", "About Tabulix");
  // The handler is reset before the assertions, so the lambda holding a reference to errors is not
  // called after this test.
  SetErrorHandler({});
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_TRUE(errors[0].contains("https://tabulix.example/")) << errors[0].toStdString();
  EXPECT_TRUE(errors[2].contains("mail program")) << errors[2].toStdString();
}

TEST_F(FakeDesktop, AboutBoxShowsTheVersionAndFollowsItsLinks) {
  std::string out = dir_.Path() + "browser.out";
  Register("x-scheme-handler/https", "fakebrowser", out);
  TAboutBox box;
  EXPECT_EQ(box.windowTitle(), QStringLiteral("About Tabulix"));
  EXPECT_EQ(box.VersionLabel()->text(), QStringLiteral("Version 5.0.0 Tabulix PRO"));
  EXPECT_EQ(box.DateLabel()->text(), QString::fromLatin1(kReleaseDate));
  box.show();
  // A click on the support label must open kSupportUrl in the registered fake browser.
  QTest::mouseClick(box.SupportLabel(), Qt::LeftButton);
  EXPECT_EQ(WaitForLines(out), (std::vector<std::string>{"--flag", kSupportUrl}));
  // ShowAboutBox runs modally, so the handler clicks the button named OKButton to close it.
  OnNextModal([](QWidget* modal) { modal->findChild<QPushButton*>(QStringLiteral("OKButton"))->click(); });
  ShowAboutBox();
}

// Read succeeds with the built-in version texts. When the block is marked absent, Read returns
// false, leaves the fields empty and reports exactly one message.
TEST(VersionInfo, ReadsTheTextsOrSaysThereAreNone) {
  TFileVersionInfo info;
  EXPECT_TRUE(info.Read());
  EXPECT_EQ(info.FileVersion, "5.0.0");
  EXPECT_EQ(info.ProductName, "Tabulix PRO");
  EXPECT_FALSE(info.CompanyName.empty());
  std::vector<QString> messages;
  SetErrorHandler([&](QWidget*, const QString& m) { messages.push_back(m); });
  TFileVersionInfo::SetVersionBlockPresentForTesting(false);
  TFileVersionInfo none;
  EXPECT_FALSE(none.Read());
  EXPECT_TRUE(none.FileVersion.empty());
  // The flag is restored at once, so later tests see the version block again.
  TFileVersionInfo::SetVersionBlockPresentForTesting(true);
  SetErrorHandler({});
  EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("No version information found...")});
}

}  // namespace
}  // namespace widgets::testing
