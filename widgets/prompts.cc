/*
 * Routes this library's error messages and yes/no questions through replaceable handlers kept in
 * function-local statics, showing a QMessageBox whenever no handler is installed; Guarded runs an
 * action and turns what it throws into a false result and, except for db::EAbort, a shown error.
 */
#include "widgets/prompts.h"

#include <QMessageBox>

#include "dataset/db_common.h"
#include "rtl/exceptions.h"
#include "widgets/text_codec.h"

namespace widgets {

namespace {

// Built on first call, so a handler can be installed before any widget runs.
TErrorHandler& ErrorHandler() {
  static TErrorHandler handler;
  return handler;
}

TConfirmHandler& ConfirmHandler() {
  static TConfirmHandler handler;
  return handler;
}

}  // namespace

void ShowError(QWidget* parent, const QString& message) {
  if (ErrorHandler()) {
    ErrorHandler()(parent, message);
    return;
  }
  QMessageBox::warning(parent, QStringLiteral("Error"), message);
}

bool Confirm(QWidget* parent, const QString& question) {
  if (ConfirmHandler()) return ConfirmHandler()(parent, question);
  return QMessageBox::question(parent, QStringLiteral("Confirm"), question, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

// The old handler is moved out before the new one is stored and handed back, so a caller can
// restore it later.
TErrorHandler SetErrorHandler(TErrorHandler handler) {
  TErrorHandler old = std::move(ErrorHandler());
  ErrorHandler() = std::move(handler);
  return old;
}

TConfirmHandler SetConfirmHandler(TConfirmHandler handler) {
  TConfirmHandler old = std::move(ConfirmHandler());
  ConfirmHandler() = std::move(handler);
  return old;
}

bool Guarded(QWidget* parent, const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const db::EAbort&) {
    return false;
  } catch (const rtl::Exception& e) {
    // Messages are the system's own texts, in ANSI.
    ShowError(parent, TTableTextCodec().ToText(e.Message()));
    return false;
  } catch (const std::exception& e) {
    ShowError(parent, QString::fromUtf8(e.what()));
    return false;
  }
}

}  // namespace widgets
