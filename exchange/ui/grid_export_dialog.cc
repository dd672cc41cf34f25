/*
 * Builds the grid export form and the quick export path. Both turn options into a TGridExportSpec,
 * pass the dataset and a column list to ExportDataSet with a progress window, and then open the
 * written file through DocumentLauncher or, for the form's clipboard option, put the result text
 * on the clipboard. DocumentLauncher and DocumentOpenerCheck are function-local statics returned
 * by reference, so a replacement assigned to either stays in place for every later call. Failures
 * are shown in a message box, except errors whose text begins with "The export was not started".
 */
#include "exchange/ui/grid_export_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dataset/field.h"
#include "shell/launch.h"
#include "shell/progress.h"
#include "shell/prompt_service.h"
#include "widgets/db_grid.h"
#include "widgets/text_codec.h"

namespace exchange::ui {

// Built once, on the first call; the default forwards file and verb to shell::LaunchDocument with
// an empty second argument.
TDocumentLauncher& DocumentLauncher() {
  static TDocumentLauncher launcher = [](const std::string& file, const std::string& verb) {
    shell::LaunchDocument(file, "", verb);
  };
  return launcher;
}

namespace {
// The trimmed output of a short query program, or empty.
QString QueryOutput(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  // Waits at most five seconds; a program still running then is killed, given one more second to
  // end, and yields an empty string. A crash or a non-zero exit code also yields empty, and output
  // of only whitespace trims to empty.
  if (!process.waitForFinished(5000)) {
    process.kill();
    process.waitForFinished(1000);
    return QString();
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return QString();
  return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}
}  // namespace

TDocumentOpenerCheck& DocumentOpenerCheck() {
  static TDocumentOpenerCheck check = [](const std::string& file) {
    shell::TLaunchPlan plan;
    // A file that PlanLaunch cannot plan to open has no opener, and any planned program other than
    // xdg-open counts as the opener without querying anything.
    if (!shell::PlanLaunch(file, "", "open", plan)) return false;
    if (plan.program != "xdg-open") return true;  // an executable file
    // Two queries in turn, the file's MIME type and then that type's default application; an empty
    // answer at either step, including a timeout or failed query, means no opener.
    const QString type = QueryOutput("xdg-mime", {"query", "filetype", QString::fromStdString(file)});
    if (type.isEmpty()) return false;
    return !QueryOutput("xdg-mime", {"query", "default", type}).isEmpty();
  };
  return check;
}

std::vector<TGridExportColumn> GridColumns(const widgets::TwwDBGrid& grid) {
  std::vector<TGridExportColumn> columns;
  // Columns are walked in the grid's order and those with no field are skipped; each title goes
  // through the table text codec to bytes, and the width is the grid's width in characters.
  for (int c = 0; c < grid.ColumnCount(); ++c) {
    db::TField* field = grid.ColumnField(c);
    if (field == nullptr) continue;
    columns.push_back({field->FieldName(), widgets::TTableTextCodec().ToBytes(grid.ColumnTitle(c)), grid.ColumnWidthChars(c)});
  }
  return columns;
}

std::vector<TGridExportColumn> DataSetColumns(db::TDataSet& dataset) {
  std::vector<TGridExportColumn> columns;
  for (int i = 0; i < dataset.Fields().Count(); ++i) {
    db::TField* field = dataset.Fields()[i];
    // Hidden fields are left out; unlike GridColumns, each column here carries an empty title and
    // a zero width.
    if (field->Visible()) columns.push_back({field->FieldName(), "", 0});
  }
  return columns;
}

bool QuickExportDataSet(db::TDataSet& dataset, const widgets::TwwDBGrid* grid, TQuickExportKind kind,
                        const std::string& base_name,
                        const std::vector<db::TBookmark>& selected) {
  // An inactive dataset returns false before any progress window or message is shown.
  if (!dataset.Active()) return false;
  shell::THourglass hourglass;
  // A selection only counts with two or more bookmarks, so one selected row exports the whole
  // dataset; with two bookmarks both go into spec.Selected.
  TGridExportSpec spec = QuickExportSpec(kind, base_name, selected.size() > 1);
  if (selected.size() > 1) spec.Selected = selected;
  spec.Page = DataSetPage(dataset);
  const std::vector<TGridExportColumn> columns = grid != nullptr ? GridColumns(*grid) : DataSetColumns(dataset);
  shell::TProgressWindow progress;
  const TGridExportResult r = ExportDataSet(dataset, columns, spec, progress);
  // The progress window is finished before any error box or launch, so it is gone by the time
  // either appears.
  progress.Finish();
  if (!r.Ok) {
    // The user hears of a failure; a kept file after "No" needs no message.
    if (r.Error.rfind("The export was not started", 0) != 0) shell::MessageDlg(r.Error, shell::mtError, shell::mbOK);
    return false;
  }
  // Only a successful export reaches the launcher, always with the verb "OPEN" here.
  DocumentLauncher()(spec.FileName, "OPEN");
  return true;
}

TGridExportForm::TGridExportForm(widgets::TwwDBGrid& grid, std::string base_name, QWidget* parent)
    : QDialog(parent), grid_(grid), base_name_(std::move(base_name)) {
  setObjectName("GridExportForm");
  setWindowTitle("Data Page Export Options");
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  // Makes a named checkbox owned by the form with its starting state.
  auto check = [this](const char* name, const char* text, bool on) {
    auto* c = new QCheckBox(text, this);
    c->setObjectName(name);
    c->setChecked(on);
    return c;
  };
  auto* general = new QGroupBox("Options", this);
  auto* g = new QVBoxLayout(general);
  CbShowTitle = check("CbShowTitle", "Show &Title", true);
  CbShowHeader = check("CbShowHeader", "Show &Header", true);
  CbShowRecNo = check("CbShowRecNo", "Show &RecNo", true);
  CbSelectedOnly = check("CbSelectedOnly", "&Export Selected Records", false);
  // Off when the form opens, whatever the grid's option: ticking it switches
  // the grid's multi-selection on, unticking it off.
  MultiselectCB = check("MultiselectCB", "Enable &MultiSelection", false);
  for (QCheckBox* c : {CbShowTitle, CbShowHeader, CbShowRecNo, CbSelectedOnly, MultiselectCB}) g->addWidget(c);
  left->addWidget(general);
  auto* html = new QGroupBox("HTML options", this);
  auto* h = new QVBoxLayout(html);
  CbBestColFit = check("CbBestColFit", "Best &Column Fit", false);
  CbCheckboxes = check("CbCheckboxes", "Show Checkbo&xes", false);
  CbShowURL = check("CbShowURL", "Show &URL", true);
  CbCalcColors = check("CbCalcColors", "&Show Calculated Colors", true);
  CbAlternating = check("CbAlternating", "Show &Alternating Row Colors", true);
  for (QCheckBox* c : {CbBestColFit, CbCheckboxes, CbShowURL, CbCalcColors, CbAlternating}) h->addWidget(c);
  auto* width_row = new QHBoxLayout;
  width_row->addWidget(new QLabel("Desired Width in Inches (HTML Only):", this));
  // The validator takes whole numbers from 0 to 16; SpecFor multiplies the value by 1440, so the
  // default 8 becomes 11520 twips.
  EdtWidth = new QLineEdit("8", this);
  EdtWidth->setObjectName("EdtWidth");
  EdtWidth->setValidator(new QIntValidator(0, 16, EdtWidth));
  EdtWidth->setMaximumWidth(50);
  width_row->addWidget(EdtWidth);
  h->addLayout(width_row);
  left->addWidget(html);
  auto* dest = new QGroupBox("Export Destination", this);
  auto* d = new QHBoxLayout(dest);
  RbClipboard = new QRadioButton("To Clipboard", this);
  RbClipboard->setObjectName("RbClipboard");
  RbFile = new QRadioButton("To File", this);
  RbFile->setObjectName("RbFile");
  // File is the destination chosen when the form opens.
  RbFile->setChecked(true);
  d->addWidget(RbClipboard);
  d->addWidget(RbFile);
  left->addWidget(dest);
  layout->addLayout(left);

  auto* right = new QVBoxLayout;
  // Each lambda captures its own kind by value, so a click passes that button's kind to
  // ExportButton.
  const struct {
    const char* name;
    const char* caption;
    TQuickExportKind kind;
  } kButtons[] = {{"BtnExportToHTML", "Export To HTML", TQuickExportKind::Html},
                  {"BtnExportToCSV", "Export To CSV (Comma Delimited)", TQuickExportKind::Csv},
                  {"BtnExportToColFormatted", "Export To Column Formatted Text", TQuickExportKind::ColumnText},
                  {"BtnExportToTabbedText", "Export Tabbed Text", TQuickExportKind::TabbedText},
                  {"BtnExportToSYLK", "Export to Excel SYLK", TQuickExportKind::Sylk}};
  for (const auto& button : kButtons) {
    auto* b = new QPushButton(button.caption, this);
    b->setObjectName(button.name);
    const TQuickExportKind kind = button.kind;
    connect(b, &QPushButton::clicked, this, [this, kind] { ExportButton(kind); });
    right->addWidget(b);
  }
  right->addStretch(1);
  auto* close = new QPushButton("Close", this);
  close->setObjectName("BtnClose");
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  right->addWidget(close);
  layout->addLayout(right);
  // Sets or clears only the dgMultiSelect bit, keeping the grid's other options; closing the form
  // does not restore the grid's previous setting.
  connect(MultiselectCB, &QCheckBox::toggled, this, [this](bool on) {
    grid_.SetOptions(on ? grid_.Options() | widgets::dgMultiSelect : grid_.Options() & ~widgets::dgMultiSelect);
  });
}

TGridExportSpec TGridExportForm::SpecFor(TGridExportType type, const std::string& extension,
                                         const std::string& delimiter) const {
  TGridExportSpec spec;
  spec.Type = type;
  spec.FileName = base_name_ + extension;
  spec.Title = base_name_;
  spec.Delimiter = delimiter;
  // Footer and double-quoted fields are set on every spec, the other bits follow the controls;
  // esoClipboard is the only destination bit, so without it the export goes to a file.
  unsigned o = esoShowFooter | esoDblQuoteFields;
  if (CbShowTitle->isChecked()) o |= esoShowTitle;
  if (CbShowHeader->isChecked()) o |= esoShowHeader;
  if (CbShowRecNo->isChecked()) o |= esoShowRecordNo;
  if (CbSelectedOnly->isChecked()) o |= esoSaveSelectedOnly;
  if (CbBestColFit->isChecked()) o |= esoBestColFit;
  if (CbCheckboxes->isChecked()) o |= esoAddControls;
  if (CbShowURL->isChecked()) o |= esoEmbedURL;
  if (CbCalcColors->isChecked()) o |= esoDynamicColors;
  if (CbAlternating->isChecked()) o |= esoShowAlternating;
  if (RbClipboard->isChecked()) o |= esoClipboard;
  spec.Options = o;
  // An empty width field converts to 0 and so to 0 twips.
  spec.WidthTwips = EdtWidth->text().toInt() * 1440;
  // The grid's selection is read when the button is pressed, and only while the selected-only box
  // is ticked.
  if (CbSelectedOnly->isChecked()) spec.Selected = grid_.SelectedList();
  return spec;
}

bool TGridExportForm::ExportButton(TQuickExportKind kind) {
  TGridExportSpec spec;
  // Column text and tabbed text both write .txt and differ only in delimiter, empty for column
  // text and a tab for tabbed; CSV gets .csv.
  switch (kind) {
    case TQuickExportKind::Html: spec = SpecFor(wwgetHTML, ".html", ","); break;
    case TQuickExportKind::Csv: spec = SpecFor(wwgetTxt, ".csv", ","); break;
    case TQuickExportKind::ColumnText: spec = SpecFor(wwgetTxt, ".txt", ""); break;
    case TQuickExportKind::TabbedText: spec = SpecFor(wwgetTxt, ".txt", "\t"); break;
    case TQuickExportKind::Sylk:
      spec = SpecFor(wwgetSYLK, ".slk", ",");
      spec.Options &= ~esoClipboard;  // SYLK goes to a file
      break;
  }
  db::TDataSource* source = grid_.DataSource();
  // A grid with no data source or dataset exports nothing and shows no message.
  if (source == nullptr || source->DataSet() == nullptr) return false;
  spec.Page = DataSetPage(*source->DataSet());
  shell::TProgressWindow progress;
  const TGridExportResult r = ExportDataSet(*source->DataSet(), GridColumns(grid_), spec, progress);
  progress.Finish();
  if (!r.Ok) {
    if (r.Error.rfind("The export was not started", 0) != 0) shell::MessageDlg(r.Error, shell::mtError, shell::mbOK);
    return false;
  }
  if (spec.Options & esoClipboard) {
    // HTML and CSV are UTF-8; the other text kinds hold the table's bytes
    // (titles ASCII or ANSI).
    const widgets::TTableTextCodec codec = widgets::TTableTextCodec::ForPage(spec.Page);
    // HTML, and CSV when CsvInUtf8 reports UTF-8, are taken as UTF-8; other text is decoded with
    // the codec for the spec's page.
    QApplication::clipboard()->setText(spec.Type == wwgetHTML || CsvInUtf8(spec) ? QString::fromStdString(r.ClipboardText)
                                                                              : codec.ToText(r.ClipboardText));
  } else {
    // SYLK is opened with the verb "Open" and the other kinds with "OPEN".
    DocumentLauncher()(spec.FileName, kind == TQuickExportKind::Sylk ? "Open" : "OPEN");
  }
  return true;
}

void ShowGridExportForm(QWidget* parent, widgets::TwwDBGrid& grid, const std::string& base_name) {
  // The form lives on the stack and exec blocks until it is closed.
  TGridExportForm form(grid, base_name, parent);
  form.exec();
}

}  // namespace exchange::ui
