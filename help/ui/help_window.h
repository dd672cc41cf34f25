// The help window: the manual's contents (or the pages a search found) beside the page shown, with
// Back, Forward and Contents. One window per window that asked for help; it is a window of its own
// (not modal), so the user can read while working, and it opens in front of the window that asked.
#ifndef TABULIX_HELP_UI_HELP_WINDOW_H_
#define TABULIX_HELP_UI_HELP_WINDOW_H_

#include <QWidget>
#include <string>

#include "help/manual_catalog.h"

class QLineEdit;
class QListWidget;
class QTextBrowser;
class QToolButton;
class QLabel;
class QSplitter;

namespace help {

class THelpWindow : public QWidget {
  Q_OBJECT

 public:
  // A window over the manual in `folder` (empty: the manual was not found, and the window says so).
  THelpWindow(const std::string& folder, QWidget* parent);

  // Shows `page` ("file.md" or "file.md#anchor"; empty: the contents page).
  void ShowPage(const std::string& page);
  // Lists the pages holding every word of `words` in place of the contents.
  void Search(const QString& words);
  // The file name of the page shown (empty when none).
  std::string CurrentPage() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // The page's pictures follow the width of the browser's viewport, whenever
  // that changes (also when the window is first shown, after the page was
  // set while the window was still hidden).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowContents();
  // The contents pane as wide as its longest title (up to 40% of the window),
  // until the user moves the splitter.
  void FitContentsPane();
  void UpdateButtons();

  TManualCatalog catalog_;
  QToolButton* back_ = nullptr;
  QToolButton* forward_ = nullptr;
  QToolButton* contents_ = nullptr;
  QLineEdit* search_ = nullptr;
  QLabel* list_title_ = nullptr;
  QListWidget* list_ = nullptr;
  QTextBrowser* browser_ = nullptr;
  QSplitter* splitter_ = nullptr;
  bool pane_moved_ = false;  // the user placed the splitter: it stays where they put it
};

// Opens `topic`'s page in a help window in front of `asker` (the window shown when no other
// window asked): a help window already open for that window shows the page instead of another.
THelpWindow* ShowHelpTopic(const std::string& topic, QWidget* asker);

// The topic of `window`: its class name (without namespace), then its base classes', then its
// object name, the first that has a page; "Contents" when none has.
std::string TopicOfWindow(const QWidget* window);

}  // namespace help

#endif  // TABULIX_HELP_UI_HELP_WINDOW_H_
