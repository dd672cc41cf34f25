// The main window's printouts: Print Data, Print Record and Print Structure
// open their previews (the structure one from libKelmora.so), the table
// stays on its record, and the structure printout gives the table back
// open on the page that was shown.  With TABULIX_SCREENSHOT_DIR set, the
// previews are saved as pictures.
#include <QElapsedTimer>
#include <QLabel>

#include "app_fixture.h"
#include "shell/app/print_commands.h"

namespace app::testing {
namespace {

class PrintCommandsTest : public AppTest {
 protected:
  // Answers the next modal window: records its caption and page text, saves
  // its picture as `shot`, and closes it.
  void CloseNextPreview(const std::string& shot) {
    OnNextModal([this, shot](QWidget* modal) {
      caption_ = modal->windowTitle();
      if (auto* pages = modal->findChild<QLabel*>(QStringLiteral("lblPages"))) {
        // The page count grows in the background while the first page is
        // shown; on a busy machine it is still counting when the window opens.
        QElapsedTimer waited;
        waited.start();
        while (pages->text().contains(QStringLiteral("counting")) && waited.elapsed() < 30000) {
          QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        pages_ = pages->text();
      }
      if (const char* dir = std::getenv("TABULIX_SCREENSHOT_DIR"); dir != nullptr && !shot.empty()) {
        modal->setWindowState(Qt::WindowNoState);
        modal->resize(860, 640);
        QApplication::processEvents();
        modal->grab().save(QString::fromStdString(std::string(dir) + "/" + shot + ".png"));
      }
      modal->close();
    });
  }
  QString caption_, pages_;
};

TEST_F(PrintCommandsTest, DataAndRecordPrintoutsPreviewTheOpenTable) {
  TFrmMain& w = Start({CopyFixture("CUSTCDX")});
  ASSERT_TRUE(Core().TableOpen());
  Table().MoveBy(4);
  const int32_t recno = Table().RecNo();

  shell::TPrintRequest data = DataPrintoutRequest(w);
  EXPECT_EQ(data.Title, "Data printout for table " + Core().TablePath());
  EXPECT_TRUE(data.DataPrintout);
  CloseNextPreview("report-data-printout");
  Click("ToolButtonPrintData");
  EXPECT_EQ(caption_, QStringLiteral("Tabulix PRO - Print Preview"));
  EXPECT_TRUE(pages_.startsWith(QStringLiteral("Page 1 of "))) << pages_.toStdString();
  EXPECT_GT(pages_.mid(10).toInt(), 3);
  EXPECT_EQ(Table().RecNo(), recno);  // back on its record

  shell::TPrintRequest record = RecordPrintoutRequest(w);
  EXPECT_EQ(record.RecordNumber, recno);
  EXPECT_FALSE(record.DataPrintout);
  EXPECT_EQ(record.Title, "Record printout for table " + Core().TablePath());
  caption_.clear();
  CloseNextPreview("report-record-printout");
  w.Entries().PrintRecord();
  EXPECT_EQ(caption_, QStringLiteral("Tabulix PRO - Print Preview"));
  // Eight fields; the long memo of this record goes to a page of its own.
  EXPECT_TRUE(pages_.startsWith(QStringLiteral("Page 1 of "))) << pages_.toStdString();
  EXPECT_EQ(Table().RecNo(), recno);
}

TEST_F(PrintCommandsTest, PrintSetupOpensThePrinterSetup) {
  Start();
  CloseNextPreview("");
  Click("PrintSetup1");
  EXPECT_EQ(caption_, QStringLiteral("Print Setup"));
}

TEST_F(PrintCommandsTest, PrintStructureClosesAndReopensTheTable) {
  const std::string path = CopyFixture("CUSTCDX");
  TFrmMain& w = Start({path});
  ASSERT_TRUE(Core().TableOpen());
  w.SetActivePage(kPageIndexes);
  const std::string opened = Core().TablePath();
  CloseNextPreview("report-structure");
  Click("MenuItemPrintStructure");
  EXPECT_EQ(caption_, QStringLiteral("Print Table Structure"));
  EXPECT_EQ(pages_, QStringLiteral("Page 1 of 1"));
  EXPECT_TRUE(prompts_.Texts().empty()) << prompts_.Texts()[0];
  ASSERT_TRUE(Core().TableOpen());
  EXPECT_EQ(Core().TablePath(), opened);
  EXPECT_EQ(w.ActivePage(), int(kPageIndexes));
  EXPECT_TRUE(w.isEnabled());
  // The temporary tables are gone.
  const std::string data = dir_ + "home/data";
  if (fs::exists(data))
    for (const auto& entry : fs::directory_iterator(data)) ADD_FAILURE() << entry.path();
}

}  // namespace
}  // namespace app::testing
