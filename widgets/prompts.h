// How the widgets of this library talk to the user: errors and yes/no
// questions go through these two routines, so that the program can route
// them through its own prompt service and tests answer them without a modal
// box.  By default they show a QMessageBox.
#ifndef TABULIX_WIDGETS_PROMPTS_H_
#define TABULIX_WIDGETS_PROMPTS_H_

#include <QString>
#include <functional>

class QWidget;

namespace widgets {

using TErrorHandler = std::function<void(QWidget* parent, const QString& message)>;
using TConfirmHandler = std::function<bool(QWidget* parent, const QString& question)>;

// Shows an error (a failed post, a value a field refused).
void ShowError(QWidget* parent, const QString& message);
// Asks a yes/no question; true for yes.
bool Confirm(QWidget* parent, const QString& question);

// Replaces the handlers; an empty function puts the message box back.
// Returns the handler that was installed.
TErrorHandler SetErrorHandler(TErrorHandler handler);
TConfirmHandler SetConfirmHandler(TConfirmHandler handler);

// Runs `action`, showing an rtl::Exception it raises through ShowError;
// true when it ran without one.  Event handlers of the widgets use it, since
// no exception may leave a Qt event handler.
bool Guarded(QWidget* parent, const std::function<void()>& action);

}  // namespace widgets

#endif  // TABULIX_WIDGETS_PROMPTS_H_
