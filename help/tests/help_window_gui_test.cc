// The help window over the manual of the source tree, and F1 in a dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>
#include <QImage>
#include <QFontMetrics>
#include <QToolButton>

#include "help/ui/help_window.h"
#include "help/ui/install.h"

namespace help {
namespace {

const std::string kManual = std::string(TABULIX_SOURCE_DIR) + "/docs/manual/";

TEST(HelpWindow, ShowsPagesWithBackForwardAndContents) {
  THelpWindow window(kManual, nullptr);
  window.setAttribute(Qt::WA_DeleteOnClose, false);
  window.show();
  auto* list = window.findChild<QListWidget*>("LstPages");
  ASSERT_NE(list, nullptr);
  EXPECT_GT(list->count(), 30);
  EXPECT_EQ(list->item(0)->text(), "Tabulix PRO manual");

  window.ShowPage("");
  EXPECT_EQ(window.CurrentPage(), "index.md");
  window.ShowPage("calculate.md");
  EXPECT_EQ(window.CurrentPage(), "calculate.md");
  EXPECT_EQ(list->currentItem()->data(Qt::UserRole).toString(), "calculate.md");
  EXPECT_FALSE(window.findChild<QTextBrowser*>("Browser")->toPlainText().isEmpty());

  auto* back = window.findChild<QToolButton*>("BtnBack");
  auto* forward = window.findChild<QToolButton*>("BtnForward");
  ASSERT_TRUE(back->isEnabled());
  EXPECT_FALSE(forward->isEnabled());
  QTest::mouseClick(back, Qt::LeftButton);
  EXPECT_EQ(window.CurrentPage(), "index.md");
  ASSERT_TRUE(forward->isEnabled());
  QTest::mouseClick(forward, Qt::LeftButton);
  EXPECT_EQ(window.CurrentPage(), "calculate.md");

  // A search lists the pages holding the words and shows the first; clearing it brings the
  // contents back.
  window.Search("WHILE condition");
  EXPECT_LT(list->count(), 30);
  ASSERT_GT(list->count(), 0);
  EXPECT_EQ(window.CurrentPage(), list->item(0)->data(Qt::UserRole).toString().toStdString());
  window.findChild<QLineEdit*>("EdtSearch")->clear();
  EXPECT_GT(list->count(), 30);
}

TEST(HelpWindow, SaysSoWhenTheManualIsMissing) {
  THelpWindow window(std::string(), nullptr);
  window.setAttribute(Qt::WA_DeleteOnClose, false);
  EXPECT_TRUE(window.findChild<QTextBrowser*>("Browser")->toPlainText().contains("The manual is not installed"));
  EXPECT_FALSE(window.findChild<QLineEdit*>("EdtSearch")->isEnabled());
}

TEST(HelpKey, F1InADialogOpensItsPageInFrontOfIt) {
  InstallHelpKey();
  QDialog dialog;
  dialog.setObjectName("FrmCalcResults");
  auto* edit = new QLineEdit(&dialog);
  dialog.show();
  dialog.activateWindow();
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_F1);
  auto* help = dialog.findChild<THelpWindow*>();
  ASSERT_NE(help, nullptr) << "F1 opened no help window in front of the dialog";
  EXPECT_TRUE(help->isVisible());
  EXPECT_EQ(help->CurrentPage(), "calculate.md");
  // F1 again shows the page in the same window.
  QTest::keyClick(edit, Qt::Key_F1);
  EXPECT_EQ(dialog.findChildren<THelpWindow*>().size(), 1);

  EXPECT_EQ(TopicOfWindow(&dialog), "FrmCalcResults");
  QDialog unknown;
  EXPECT_EQ(TopicOfWindow(&unknown), "Contents");
}

// The page a help window opens on before it is shown (as F1 opens it) shows
// its pictures at the width of the page, not as thumbnails; and every title
// of the contents is seen whole (the pane fits it, or it wraps).
TEST(HelpWindow, FirstPagePicturesAndContentsTitlesAreWhole) {
  THelpWindow window(kManual, nullptr);
  window.setAttribute(Qt::WA_DeleteOnClose, false);
  window.ShowPage("main-window.md");
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTest::qWait(100);  // the scroll bar the page needs comes with a later layout
  QApplication::processEvents();
  auto* browser = window.findChild<QTextBrowser*>("Browser");
  QTextDocument* document = browser->document();
  const qreal room = browser->viewport()->width() - 2 * document->documentMargin() - 8;
  int pictures = 0;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      if (!it.fragment().charFormat().isImageFormat()) continue;
      const QTextImageFormat image = it.fragment().charFormat().toImageFormat();
      const QImage natural = document->resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
      ASSERT_FALSE(natural.isNull()) << image.name().toStdString();
      ++pictures;
      // At the page's width (or its own, when smaller), not a thumbnail.
      EXPECT_NEAR(image.width(), std::min<qreal>(natural.width(), room), 1.0) << image.name().toStdString();
    }
  }
  EXPECT_GT(pictures, 0);

  auto* list = window.findChild<QListWidget*>("LstPages");
  const QFontMetrics metrics(list->font());
  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem* item = list->item(i);
    const QRect rect = list->visualItemRect(item);
    const bool one_line = metrics.horizontalAdvance(item->text()) <= rect.width();
    EXPECT_TRUE(one_line || rect.height() >= 2 * metrics.height() - 2) << item->text().toStdString();
    EXPECT_LE(rect.right(), list->viewport()->width()) << item->text().toStdString();
  }
}

// A picture of the help window on a page with a screenshot, into TABULIX_SCREENSHOT_DIR when set.
TEST(HelpWindow, Picture) {
  const char* dir = std::getenv("TABULIX_SCREENSHOT_DIR");
  if (dir == nullptr) GTEST_SKIP() << "TABULIX_SCREENSHOT_DIR not set";
  QDir().mkpath(dir);
  THelpWindow window(kManual, nullptr);
  window.setAttribute(Qt::WA_DeleteOnClose, false);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.ShowPage("update-with-for.md");
  QTest::qWait(50);
  ASSERT_TRUE(window.grab().save(QString(dir) + "/help-window.png"));
}

}  // namespace
}  // namespace help
