// What the tools' dialogs share: text conversion, the gauge Progress with
// its cancel request, the builder button, and the main window's parts the
// tools reach (its table, environment, data source, expression builder).
#ifndef TABULIX_TOOLS_UI_TOOL_UI_H_
#define TABULIX_TOOLS_UI_TOOL_UI_H_

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QToolButton>
#include <functional>
#include <string>

#include "shell/expression_runner.h"
#include "shell/progress.h"
#include "tableaccess/zorvan_env.h"
#include "tableaccess/zorvan_table.h"

namespace db {
class TDataSource;
}

namespace shell {
class TMainHost;
}

namespace tools::ui {

// Captions and messages (UTF-8) and table text (bytes of the main window's
// table's code page, widgets::MainTableCodec).
QString Q(const std::string& text);
QString FromTable(const std::string& bytes);
std::string ToTable(const QString& text);

// The main window as the tools see it.  Tests make one over a table of
// their own; the program over TFrmMain.
struct TToolContext {
  tableaccess::TZorvanTable* Table = nullptr;
  tableaccess::TZorvanEnv* Env = nullptr;
  db::TDataSource* Source = nullptr;           // the main grid's data source (navigators)
  shell::TExpressionBuilderRunner Builder;     // empty: no builder buttons
  shell::TMainHost* Main = nullptr;            // null in tests
  QWidget* Parent = nullptr;
  // The main window shows the table's changes (grid, status, pages).
  std::function<void()> Refresh;
  // The main window brings its Data page to the front (empty in tests).
  std::function<void()> ShowDataPage;
  // The name and type letter of the field under the cursor of the Fields page.
  std::function<std::pair<std::string, char>()> CurrentField;
};

// A gauge (and an optional label with the count) as a Progress; Cancel()
// asks the run to stop; events are processed as it goes.
class TGaugeProgress : public shell::Progress {
 public:
  TGaugeProgress(QProgressBar* gauge, QLabel* label = nullptr) : gauge_(gauge), label_(label) {}
  void Start(int64_t min, int64_t max, const std::string& caption) override;
  void Step(int64_t delta) override;
  bool Cancelled() override { return cancel_; }
  void Finish() override;
  void Cancel() { cancel_ = true; }
  // Asked when Cancel was pressed: returning false goes on.
  std::function<bool()> ConfirmCancel;

 private:
  QPointer<QProgressBar> gauge_;
  QPointer<QLabel> label_;
  int64_t position_ = 0;
  int64_t max_ = 0;
  int scale_ = 1;
  bool cancel_ = false;
};

// A small "..." button that runs the builder on an edit's text; hidden when
// the context has no builder.
QToolButton* BuilderButton(QWidget* parent, const QString& name, const TToolContext& context,
                           QPlainTextEdit* edit, const std::string& group, shell::TReturnFieldType type, bool force);
// The text of a memo box as table bytes, lines joined by blanks.
std::string MemoText(QPlainTextEdit* edit);
bool MemoHasLines(QPlainTextEdit* edit);

}  // namespace tools::ui

#endif  // TABULIX_TOOLS_UI_TOOL_UI_H_
