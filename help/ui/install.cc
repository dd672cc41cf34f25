#include "help/ui/install.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>

#include "help/ui/help_window.h"
#include "shell/main_host.h"

namespace help {

namespace {

// F1 anywhere in the program: the help window opens in front of the window that has the focus (a
// modal dialog's own child window still takes input while the dialog runs), on that window's page.
class THelpKeyFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) return false;
    QWidget* asker = QApplication::activeModalWidget();
    if (asker == nullptr) asker = QApplication::activeWindow();
    if (asker == nullptr) {
      auto* widget = qobject_cast<QWidget*>(watched);
      asker = widget != nullptr ? widget->window() : nullptr;
    }
    if (asker == nullptr || qobject_cast<THelpWindow*>(asker) != nullptr) return false;
    ShowHelpTopic(TopicOfWindow(asker), asker);
    return true;
  }
};

}  // namespace

void InstallHelp(shell::TMainHost& main) {
  QPointer<QWidget> window = main.Window();
  main.Entries().ShowHelpTopic = [window](const std::string& topic) { ShowHelpTopic(topic, window.data()); };
  InstallHelpKey();
}

void InstallHelpKey() {
  // One filter for the application, however many main windows install the pieces.
  static QPointer<THelpKeyFilter> filter;
  if (filter.isNull() && qApp != nullptr) {
    filter = new THelpKeyFilter(qApp);
    qApp->installEventFilter(filter);
  }
}

}  // namespace help
