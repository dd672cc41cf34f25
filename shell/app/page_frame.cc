// The buttons of the main window's pages.
#include "shell/app/page_frame.h"

#include <QAction>
#include <QBoxLayout>
#include <QPushButton>

namespace app {

void AddPageButtons(TPageFrame& frame, QWidget* parent, QBoxLayout* to, const std::vector<TPageButton>& buttons) {
  for (const TPageButton& b : buttons) {
    auto* button = new QPushButton(b.caption, parent);
    button->setObjectName(b.name);
    // A button is a view of an action of the same name: one handler, one
    // enabled state.
    QAction* a = frame.MakePageAction(b.name, b.caption, b.run, b.piece);
    QObject::connect(button, &QPushButton::clicked, a, &QAction::trigger);
    QObject::connect(a, &QAction::changed, button, [button, a] { button->setEnabled(a->isEnabled()); });
    button->setEnabled(a->isEnabled());
    to->addWidget(button);
  }
}

}  // namespace app
