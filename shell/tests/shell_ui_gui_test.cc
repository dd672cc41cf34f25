// The Qt pieces of the prompt service: the error box, the progress form and
// its cancel button, the flash window, message boxes, file filters and the
// hourglass.  Runs offscreen; no test waits on a box nobody closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include "shell/progress.h"
#include "shell/ui/error_box_dialog.h"
#include "shell/ui/flash_message.h"
#include "shell/ui/progress_form.h"
#include "shell/ui/qt_prompt_service.h"
#include "shell/ui/termination.h"
#include <csignal>

namespace shell::ui {
namespace {

QApplication& App() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static int argc = 1;
  static char name[] = "shellui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class ShellUiTest : public ::testing::Test {
 protected:
  void SetUp() override { App(); }
  // Saves a picture of the widget beside the test binary (looked at by hand).
  void Picture(QWidget& widget, const char* name) {
    widget.show();
    QApplication::processEvents();
    widget.grab().save(QString::fromUtf8(TABULIX_PROGRAM_DIR) + QStringLiteral("/") + QString::fromUtf8(name));
  }
};

TEST_F(ShellUiTest, TheErrorBoxShowsCodeMessageAndDetail) {
  TFrmZorvanError box(EngineErrorBoxContent("03", "/data/a.dbf : File Name does not exists.", "detail line"));
  EXPECT_EQ(box.windowTitle(), "Tabulix encountered the following error:");
  ASSERT_NE(box.findChild<QLabel*>("lblErrorNo"), nullptr);
  EXPECT_EQ(box.lblErrorNo()->text(), "03");
  EXPECT_TRUE(box.lblErrorNo()->font().bold());
  QPlainTextEdit* memo = box.findChild<QPlainTextEdit*>("MemoErrorMsg");
  ASSERT_NE(memo, nullptr);
  EXPECT_TRUE(memo->isReadOnly());
  EXPECT_EQ(memo->toPlainText(), "/data/a.dbf : File Name does not exists.\n\ndetail line");
  EXPECT_EQ(memo->document()->blockCount(), 3);
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  // A long detail wraps at the box's width: no horizontal scroll bar.
  EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  Picture(box, "shell_error_box.png");
  QTest::mouseClick(box.findChild<QPushButton*>("BtnClose"), Qt::LeftButton);
  EXPECT_FALSE(box.isVisible());

  TFrmZorvanError tall(EngineErrorBoxContent("1", "a\nb\nc\nd", "e\nf"));
  EXPECT_EQ(tall.MemoErrorMsg()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

  // A long line wraps within the box: nothing of it lies beyond the right edge.
  const std::string path = "/data/customers/archive/2024/second-half/CUSTOMERS_WITH_A_LONG_NAME.DBF";
  TFrmZorvanError wide(EngineErrorBoxContent("605", path + " : Index file is out of date and must be rebuilt.", ""));
  wide.show();
  QApplication::processEvents();
  QPlainTextEdit* wrapped = wide.MemoErrorMsg();
  EXPECT_EQ(wrapped->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_FALSE(wrapped->horizontalScrollBar()->isVisible());
  EXPECT_GT(wrapped->document()->firstBlock().layout()->lineCount(), 1);
  Picture(wide, "shell_error_box_wrapped.png");
}

TEST_F(ShellUiTest, AProgressWindowStepsAsideForABox) {
  TQtPromptService service;
  TPromptServiceScope scope(service);
  ShowProgress(0, 10, "Rebuilding indexes...");
  ASSERT_NE(service.ProgressForm(), nullptr);
  ShowFlashMessage("One moment please...");
  bool progress_shown = true;
  bool flash_shown = true;
  for (const bool engine_box : {false, true}) {
    QTimer::singleShot(0, [&] {
      QWidget* open = QApplication::activeModalWidget();
      progress_shown = service.ProgressForm() != nullptr && service.ProgressForm()->isVisible();
      flash_shown = service.FlashForm() != nullptr && service.FlashForm()->isVisible();
      if (open != nullptr) open->close();
    });
    if (engine_box) service.ShowEngineErrorBox("605", "Index file is out of date", "");
    else service.MessageDlg("Error rebuilding index tag NAME", mtError, mbOK, "");
    EXPECT_FALSE(progress_shown) << engine_box;
    EXPECT_FALSE(flash_shown) << engine_box;
    // The next step of the run shows the progress again.
    StepProgress(1);
    EXPECT_TRUE(service.ProgressForm()->isVisible());
    ShowFlashMessage("One moment please...");
  }
  HideFlashMessage();
  CloseProgress();
}

TEST_F(ShellUiTest, TheProgressFormFollowsTheWindowStateAndCancels) {
  TQtPromptService service;
  TPromptServiceScope scope(service);
  ShowProgress(0, 200, "Now copying table data...");
  TProgressForm* form = service.ProgressForm();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->windowTitle(), "Now copying table data...");
  EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
  QProgressBar* gauge = form->findChild<QProgressBar*>("Gauge1");
  ASSERT_NE(gauge, nullptr);
  EXPECT_EQ(gauge->maximum(), 200);
  EXPECT_EQ(gauge->size(), QSize(217, 25));
  StepProgress(50);
  EXPECT_EQ(gauge->value(), 50);
  Picture(*form, "shell_progress_form.png");
  TProgressWindow run;  // a core's view of the same window
  EXPECT_FALSE(run.Cancelled());
  QTest::mouseClick(form->findChild<QPushButton*>("BtnCancel"), Qt::LeftButton);
  EXPECT_TRUE(run.Cancelled());
  EXPECT_FALSE(form->BtnCancel()->isEnabled());
  CloseProgress();
  EXPECT_EQ(service.ProgressForm(), nullptr);
}

TEST_F(ShellUiTest, TheFlashWindowShowsItsTextUntilHidden) {
  TQtPromptService service;
  TPromptServiceScope scope(service);
  ShowFlashMessage("Applying field changes...");
  ASSERT_NE(service.FlashForm(), nullptr);
  EXPECT_TRUE(service.FlashForm()->isVisible());
  EXPECT_EQ(service.FlashForm()->size(), QSize(428, 65));
  EXPECT_EQ(service.FlashForm()->LblMessage()->text(), "Applying field changes...");
  ShowFlashMessage("One moment while testing query...");
  EXPECT_EQ(service.FlashForm()->LblMessage()->text(), "One moment while testing query...");
  Picture(*service.FlashForm(), "shell_flash_message.png");
  HideFlashMessage();
  EXPECT_EQ(service.FlashForm(), nullptr);
}

TEST_F(ShellUiTest, MessageBoxesHaveTheirTypeButtonsAndAnswers) {
  std::unique_ptr<QMessageBox> box =
      BuildMessageBox("Are you sure you want to ZAP this table?", mtConfirmation, mbYesNo, "");
  EXPECT_EQ(box->windowTitle(), "Confirm");
  EXPECT_EQ(box->icon(), QMessageBox::Question);
  EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
  EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::No));
  EXPECT_EQ(BuildMessageBox("x", mtError, mbOK, "Mine")->windowTitle(), "Mine");
  EXPECT_EQ(BuildMessageBox("x", mtError, 0, "")->standardButtons(), QMessageBox::Ok);

  // A real modal box, answered by a click while it runs.
  TQtPromptService service;
  QTimer::singleShot(0, [] {
    auto* open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (open != nullptr) open->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(service.MessageDlg("Overwrite?", mtConfirmation, mbYesNo, ""), mrNo);
  // A question asked while a stay-on-top window works belongs to it and
  // opens in front of it.
  {
    QWidget main_window;
    TQtPromptService owned(&main_window);
    QDialog filter;
    filter.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    filter.setModal(true);
    filter.show();
    QWidget* parent = nullptr;
    bool on_top = false;
    QTimer::singleShot(0, [&] {
      auto* open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (open == nullptr) return;
      parent = open->parentWidget();
      on_top = (open->windowFlags() & Qt::WindowStaysOnTopHint) != 0;
      open->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(owned.MessageDlg("Exit and clear?", mtConfirmation, mbYesNo, ""), mrYes);
    EXPECT_EQ(parent, &filter);
    EXPECT_TRUE(on_top);
  }
  EXPECT_EQ(ModalResultOf(QMessageBox::Ok), mrOk);
  EXPECT_EQ(ModalResultOf(QMessageBox::Cancel), mrCancel);
}

TEST_F(ShellUiTest, FileFiltersMatchEitherCaseAndTextWidthsGrow) {
  EXPECT_EQ(QtNameFilters("DBF Tables|*.dbf|All Files|*.*"),
            (QStringList{"DBF Tables (*.dbf *.DBF)", "All Files (*)"}));
  EXPECT_EQ(QtNameFilters("Text|*.txt;*.csv"), (QStringList{"Text (*.txt *.TXT *.csv *.CSV)"}));
  EXPECT_EQ(QtNameFilters(""), (QStringList{"All Files (*)"}));
  // A description that names its patterns shows them once.
  EXPECT_EQ(QtNameFilters("Clipper single-order indexes (*.ntx)|*.NTX"),
            (QStringList{"Clipper single-order indexes (*.ntx *.NTX)"}));
  EXPECT_EQ(QtNameFilters("All Files (*.*)|*.*"), (QStringList{"All Files (*)"}));
  QFont font(QStringLiteral("Arial"), 10);
  EXPECT_EQ(TextPixelWidth("", font), 8);
  EXPECT_GT(TextPixelWidth("AaAaAaAaAa", font), TextPixelWidth("AaAaA", font));
}

TEST_F(ShellUiTest, TheHourglassLastsAsLongAsItsGuard) {
  TQtPromptService service;
  TPromptServiceScope scope(service);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  {
    THourglass busy;
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// SIGTERM reaches the event loop as one request, also when it comes twice,
// and also while a modal box runs its own loop.  (The program itself leaves
// every loop then; the whole program's ending is tested by sigterm_test.sh.)
TEST_F(ShellUiTest, SigtermIsOneRequestOnTheEventLoop) {
  TTerminationWatch watch;
  QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), QStringLiteral("Overwrite?"),
                  QMessageBox::Yes | QMessageBox::No);
  int requests = 0;
  QObject::connect(&watch, &TTerminationWatch::terminationRequested, [&] {
    ++requests;
    box.reject();
  });
  QTimer::singleShot(50, [] {
    std::raise(SIGTERM);
    std::raise(SIGTERM);
  });
  QTimer stop;  // a box left open would fail the test, not hang it
  stop.setSingleShot(true);
  QObject::connect(&stop, &QTimer::timeout, &box, &QMessageBox::reject);
  stop.start(30000);
  box.exec();
  EXPECT_TRUE(stop.isActive()) << "the box was not ended by SIGTERM";
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_TRUE(watch.Requested());
  EXPECT_EQ(requests, 1);
}

}  // namespace
}  // namespace shell::ui
