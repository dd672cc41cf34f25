/*
 * Implements the prompt service on Qt widgets: message boxes built by BuildMessageBox and mapped
 * back by ModalResultOf, file dialogs set up from the forms' filter texts, and two stay-on-top
 * windows, the flash message and the progress form. Both windows are held in QPointer fields, so
 * deleting one nulls its field and the next call builds it anew. Before a box is shown,
 * StepAsideForBox hides both; the next flash text or progress state shows them again.
 */
#include "shell/ui/qt_prompt_service.h"

#include <algorithm>

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include "shell/ui/error_box_dialog.h"
#include "shell/ui/flash_message.h"
#include "shell/ui/progress_form.h"

namespace shell::ui {

namespace {

// The byte count is passed explicitly, so the whole string is converted, embedded NUL bytes
// included.
QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string S(const QString& text) { return text.toStdString(); }

// Uses the widget's current size, so callers centre it before showing it; without a primary screen
// it stays where it is.
void CentreOnScreen(QWidget* widget) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    widget->move(screen->availableGeometry().center() - widget->rect().center());
  }
}

QString CaptionOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning:
      return QStringLiteral("Warning");
    case mtError:
      return QStringLiteral("Error");
    case mtInformation:
      return QStringLiteral("Information");
    case mtConfirmation:
      return QStringLiteral("Confirm");
    default:
      return QApplication::applicationName();
  }
}

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning:
      return QMessageBox::Warning;
    case mtError:
      return QMessageBox::Critical;
    case mtInformation:
      return QMessageBox::Information;
    case mtConfirmation:
      return QMessageBox::Question;
    default:
      return QMessageBox::NoIcon;
  }
}

QFileDialog* FileDialog(const TFileDialogOptions& options, QWidget* parent) {
  // The dialog is parented and returned as a raw pointer; the callers wrap it in a unique_ptr, so
  // it is deleted when they return.
  auto* dialog = new QFileDialog(parent, Q(options.title), Q(options.folder));
  dialog->setNameFilters(QtNameFilters(options.filter));
  if (!options.default_ext.empty()) dialog->setDefaultSuffix(Q(options.default_ext));
  if (!options.file_name.empty()) dialog->selectFile(Q(options.file_name));
  // Qt's own dialog: wide enough for the detail columns, which show whole
  // (Size, Type and Date take what their texts need, the name the rest).
  dialog->resize(std::max(dialog->width(), 780), std::max(dialog->height(), 460));
  // The detail view is looked up by object name; when none is found, or it has no columns, the
  // header is left as Qt set it.
  if (auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView")); tree != nullptr && tree->header() != nullptr && tree->header()->count() > 0) {
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column) header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  return dialog;
}

}  // namespace

// Example: mbYes|mbNo|mbCancel gives Yes, No and Cancel, with Yes as default (first in kButtons
// order) and Cancel as escape; an empty set gives a lone OK and no escape button is set here.
std::unique_ptr<QMessageBox> BuildMessageBox(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                             const std::string& caption, QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setIcon(IconOf(type));
  box->setWindowTitle(caption.empty() ? CaptionOf(type) : Q(caption));
  box->setText(Q(text));
  // Plain text, so markup characters in a message are shown as typed.
  box->setTextFormat(Qt::PlainText);
  struct Map {
    TMsgDlgBtn ours;
    QMessageBox::StandardButton qt;
  } const kButtons[] = {{mbYes, QMessageBox::Yes},     {mbNo, QMessageBox::No},       {mbOK, QMessageBox::Ok},
                        {mbCancel, QMessageBox::Cancel}, {mbAbort, QMessageBox::Abort}, {mbRetry, QMessageBox::Retry},
                        {mbIgnore, QMessageBox::Ignore}};
  QMessageBox::StandardButtons standard;
  for (const Map& m : kButtons) {
    if (buttons & m.ours) standard |= m.qt;
  }
  if (standard == QMessageBox::NoButton) standard = QMessageBox::Ok;
  box->setStandardButtons(standard);
  // The first button offered is the default, as in the forms' boxes.
  for (const Map& m : kButtons) {
    if (standard & m.qt) {
      box->setDefaultButton(m.qt);
      break;
    }
  }
  if (standard & QMessageBox::Cancel) box->setEscapeButton(QMessageBox::Cancel);
  else if (standard & QMessageBox::No) box->setEscapeButton(QMessageBox::No);
  return box;
}

// exec() of a QMessageBox returns the clicked standard button; any value not listed falls back to
// mrCancel.
TModalResult ModalResultOf(int standard_button) {
  switch (standard_button) {
    case QMessageBox::Yes:
      return mrYes;
    case QMessageBox::No:
      return mrNo;
    case QMessageBox::Ok:
      return mrOk;
    case QMessageBox::Cancel:
      return mrCancel;
    case QMessageBox::Abort:
      return mrAbort;
    case QMessageBox::Retry:
      return mrRetry;
    case QMessageBox::Ignore:
      return mrIgnore;
    default:
      return mrCancel;
  }
}

// Parts alternate description and pattern list: parts 0 and 1 form the first filter, 2 and 3 the
// next; a trailing description without patterns is dropped. Example: "Clipper single-order indexes
// (*.ntx)|*.ntx" yields "Clipper single-order indexes (*.ntx *.NTX)".
QStringList QtNameFilters(const std::string& filter) {
  QStringList filters;
  const QStringList parts = Q(filter).split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (QString pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      pattern = pattern.trimmed();
      // "*.*" becomes "*" so names without an extension match too; it gets no case variants.
      if (pattern == QStringLiteral("*.*")) {
        patterns << QStringLiteral("*");
        continue;
      }
      for (const QString& variant : {pattern.toLower(), pattern.toUpper()}) {
        // Each form is added once, so a pattern given in both cases, or one without letters, is
        // not repeated.
        if (!patterns.contains(variant)) patterns << variant;
      }
    }
    // A description that names its patterns already ("Clipper single-order
    // indexes (*.ntx)") gives them up for the full list, not a second one.
    QString description = parts[i].trimmed();
    // The '(' must follow some text, so a description that is only "(...)" is kept whole.
    if (description.endsWith(QLatin1Char(')')) && description.lastIndexOf(QLatin1Char('(')) > 0) {
      description = description.left(description.lastIndexOf(QLatin1Char('('))).trimmed();
    }
    filters << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  if (filters.isEmpty()) filters << QStringLiteral("All Files (*)");
  return filters;
}

int TextPixelWidth(const QString& text, const QFont& font) {
  return QFontMetrics(font).horizontalAdvance(text) + 4 * 1 + 4;
}

// The service owns both windows; deleting a null QPointer's data does nothing.
TQtPromptService::~TQtPromptService() {
  delete progress_.data();
  delete flash_.data();
}

QWidget* TQtPromptService::AskingWindow() const {
  // The window the user works in asks the question: a modal dialog, else
  // the active window (not the progress or flash windows, which ask
  // nothing); the main window when none is known.
  QWidget* window = QApplication::activeModalWidget();
  if (window == nullptr) window = QApplication::activeWindow();
  if (window != nullptr && (window == progress_.data() || window == flash_.data())) window = nullptr;
  return window != nullptr ? window : parent_.data();
}

void TQtPromptService::StepAsideForBox() {
  // The progress and flash windows stay on top: a box shown while they are
  // up would open behind them.  They step aside; the next progress step or
  // flash text shows them again.
  if (!progress_.isNull() && progress_->isVisible()) progress_->hide();
  if (!flash_.isNull() && flash_->isVisible()) flash_->hide();
}

TModalResult TQtPromptService::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                          const std::string& caption) {
  StepAsideForBox();
  QWidget* asking = AskingWindow();
  std::unique_ptr<QMessageBox> box = BuildMessageBox(text, type, buttons, caption, asking);
  // A question of a stay-on-top window opens in front of it.
  if (asking != nullptr && (asking->windowFlags() & Qt::WindowStaysOnTopHint)) {
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  }
  // exec() runs a nested event loop until a button is chosen; the box is freed when the unique_ptr
  // goes out of scope.
  return ModalResultOf(box->exec());
}

void TQtPromptService::ShowEngineErrorBox(const std::string& code, const std::string& message,
                                          const std::string& detail) {
  StepAsideForBox();
  ShowEngineErrorDialog(code, message, detail, AskingWindow());
}

std::vector<std::string> TQtPromptService::OpenFileNames(const TFileDialogOptions& options) {
  // File dialogs belong to the parent widget, not to AskingWindow, and leave the progress and
  // flash windows showing.
  std::unique_ptr<QFileDialog> dialog(FileDialog(options, parent_));
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(options.multi_select ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  std::vector<std::string> files;
  if (dialog->exec() == QDialog::Accepted) {
    // A cancelled dialog returns an empty list; more than one name only with multi_select.
    for (const QString& file : dialog->selectedFiles()) files.push_back(S(file));
  }
  return files;
}

std::string TQtPromptService::SaveFileName(const TFileDialogOptions& options) {
  std::unique_ptr<QFileDialog> dialog(FileDialog(options, parent_));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  // The forms ask about overwriting themselves, with their own texts.
  dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
  // Cancelling, or accepting with nothing selected, returns an empty string.
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::string();
  return S(dialog->selectedFiles().front());
}

std::string TQtPromptService::BrowseFolder(const std::string& caption, const std::string& start_folder) {
  return S(QFileDialog::getExistingDirectory(parent_, Q(caption), Q(start_folder)));
}

void TQtPromptService::ShowFlashMessage(const std::string& text) {
  if (flash_.isNull()) {
    // Built and centred once; later texts reuse the window where it stands.
    flash_ = new TFrmFlashMsg(parent_);
    CentreOnScreen(flash_);
  }
  if (!flash_->isVisible()) flash_->show();
  flash_->SetMessage(Q(text));
}

// Deleting nulls flash_, so the next ShowFlashMessage builds and centres a fresh window.
void TQtPromptService::HideFlashMessage() { delete flash_.data(); }

void TQtPromptService::ProgressChanged(const TProgressWindowState& state) {
  if (!state.open) {
    // A closed state destroys the form; progress_ becomes null and the next open state builds a
    // new one.
    delete progress_.data();
    return;
  }
  if (progress_.isNull()) {
    progress_ = new TProgressForm(parent_);
    CentreOnScreen(progress_);
    progress_->show();
  } else if (!progress_->isVisible()) {
    progress_->show();  // back after a box it stepped aside for
  }
  progress_->ShowState(state);
}

// Lets pending events, such as a click on the progress form's Cancel, be handled during a long
// run.
void TQtPromptService::ProcessEvents() { QCoreApplication::processEvents(); }

// Qt keeps override cursors on a stack: each BeginBusy needs one EndBusy, and nested pairs keep
// the wait cursor until the outermost one ends.
void TQtPromptService::BeginBusy() { QApplication::setOverrideCursor(Qt::WaitCursor); }

void TQtPromptService::EndBusy() { QApplication::restoreOverrideCursor(); }

}  // namespace shell::ui
