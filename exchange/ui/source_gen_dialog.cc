/*
 * Shows the generated source code for the open table in a read-only monospaced box with its words
 * coloured, and lets the user save it to a file or copy it to the clipboard. The constructor
 * builds the widgets and reads the format and zoom settings, then queues Generate on a short timer
 * so the dialog is on screen before the work starts. Generate fills source_ and context_, which
 * SaveToFile and CopyToClipboard then use; Zoom switches between the screen's available area and
 * the bounds saved before zooming.
 */
#include "exchange/ui/source_gen_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>

#include "settings/tabulix_settings.h"
#include "shell/prompt_service.h"
#include "tableaccess/zorvan_table.h"
#include "widgets/text_codec.h"

namespace exchange::ui {

namespace fs = std::filesystem;

namespace {
// Maps a word's mark letter to its foreground colour; any other letter, 'k' among them, gets
// black.
QColor ColourOf(char mark) {
  switch (mark) {
    case 'b': return QColor(0x00, 0x00, 0xFF);
    case 'g': return QColor(0x00, 0x80, 0x00);
    case 'n': return QColor(0x00, 0x00, 0x80);
    case 'r': return QColor(0xFF, 0x00, 0x00);
    default: return QColor(Qt::black);
  }
}
}  // namespace

TFrmGenSource::TFrmGenSource(tableaccess::TZorvanTable& table, settings::TRegIniFile* registry, QWidget* parent)
    : QDialog(parent), table_(table) {
  setObjectName("FrmGenSource");
  setWindowTitle("Generate Source Code...");
  resize(820, 600);
  // Only a stored value of 1 selects the second code base; any other value, or no registry, keeps
  // 0. The combo box is disabled, so this setting alone fixes the format while the dialog is open.
  if (registry != nullptr) format_ = settings::ReadSetting(*registry, settings::kFormatSourceCodeGenerator) == 1 ? 1 : 0;
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  CbxFormat = new QComboBox(this);
  CbxFormat->setObjectName("CbxFormat");
  CbxFormat->addItems({"Delphi and Zorvan", "Visual Basic and Vireo"});
  CbxFormat->setCurrentIndex(format_);
  CbxFormat->setEnabled(false);
  top->addWidget(new QLabel("Code base:", this));
  top->addWidget(CbxFormat);
  top->addStretch(1);
  LblLines = new QLabel(this);
  LblLines->setObjectName("LblLines");
  top->addWidget(LblLines);
  layout->addLayout(top);
  RichEdit1 = new QTextEdit(this);
  RichEdit1->setObjectName("RichEdit1");
  RichEdit1->setReadOnly(true);
  RichEdit1->setLineWrapMode(QTextEdit::NoWrap);
  QFont font("Courier New");
  font.setStyleHint(QFont::Monospace);
  font.setPointSize(9);
  RichEdit1->setFont(font);
  RichEdit1->setPlainText("one moment while gathering table information...");
  layout->addWidget(RichEdit1, 1);
  auto* buttons = new QHBoxLayout;
  BtnSave = new QPushButton("&Save to file", this);
  BtnSave->setObjectName("btnSaveToFile");
  BtnCopy = new QPushButton("&Copy to clipboard", this);
  BtnCopy->setObjectName("BtnCopyToClip");
  BtnZoom = new QPushButton("&Zoom In", this);
  BtnZoom->setObjectName("BtnZoom");
  BtnClose = new QPushButton("Close", this);
  BtnClose->setObjectName("BtnClose");
  buttons->addWidget(BtnSave);
  buttons->addWidget(BtnCopy);
  buttons->addWidget(BtnZoom);
  buttons->addStretch(1);
  buttons->addWidget(BtnClose);
  layout->addLayout(buttons);
  connect(BtnSave, &QPushButton::clicked, this, [this] { SaveToFile(); });
  connect(BtnCopy, &QPushButton::clicked, this, [this] { CopyToClipboard(); });
  connect(BtnZoom, &QPushButton::clicked, this, [this] { Zoom(); });
  connect(BtnClose, &QPushButton::clicked, this, &QDialog::accept);
  if (registry != nullptr && settings::ReadSetting(*registry, settings::kZoomSourceCodeGenerator)) {
    // Queued with no delay, so it normally runs before the 10 ms Generate timer fires.
    QTimer::singleShot(0, this, [this] { Zoom(); });
  }
  QTimer::singleShot(10, this, [this] { Generate(); });
}

void TFrmGenSource::Generate() {
  // The flag keeps a second call from regenerating and repainting text that has already been
  // built.
  if (generated_) return;
  generated_ = true;
  RichEdit1->setVisible(false);
  for (QPushButton* b : {BtnSave, BtnCopy, BtnZoom, BtnClose}) b->setEnabled(false);
  // Lets the hidden box and the disabled buttons repaint before gathering and generation, which
  // run without returning to the event loop.
  QApplication::processEvents();
  context_ = GatherContext(table_);
  source_ = TSourceText();
  exchange::Generate(context_, format_, source_);
  const widgets::TTableTextCodec codec;
  // The text is decoded from the table's encoding and its CRLF breaks become single line feeds,
  // which is why the recorded word positions need adjusting below.
  RichEdit1->setPlainText(codec.ToText(source_.Text()).replace("\r\n", "\n"));
  // The box counts a line break as one character where the recorded
  // positions count two.
  QTextCursor cursor(RichEdit1->document());
  size_t line = 0, line_start = 0;
  const auto& lines = source_.Lines();
  for (const TColoredWord& word : source_.Words()) {
    while (line + 1 < lines.size() && word.Position >= line_start + lines[line].size() + 2) {
      line_start += lines[line].size() + 2;
      ++line;
    }
    // Each passed line break is one character shorter in the box, so the line index is subtracted:
    // the word recorded at 4 lands at 3, the 'c' of "ab\ncde".
    const int at = static_cast<int>(word.Position - line);
    cursor.setPosition(at);
    cursor.setPosition(at + static_cast<int>(word.Length), QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setForeground(ColourOf(word.Mark));
    if (word.Mark == 'n' || word.Mark == 'k') format.setFontWeight(QFont::Bold);
    cursor.mergeCharFormat(format);
  }
  RichEdit1->moveCursor(QTextCursor::Start);
  LblLines->setText(QString("%1 lines of code were generated.").arg(source_.LineCount()));
  RichEdit1->setVisible(true);
  for (QPushButton* b : {BtnSave, BtnCopy, BtnZoom, BtnClose}) b->setEnabled(true);
}

bool TFrmGenSource::SaveToFile() {
  shell::TFileDialogOptions o;
  // Only the file-name part of the suggestion is offered; the folder is the table's own.
  const std::string suggested = SuggestedSourceFileName(table_.GetFullFileName(), context_, format_);
  o.folder = fs::path(table_.GetFullFileName()).parent_path().string();
  o.file_name = fs::path(suggested).filename().string();
  o.filter = format_ == 1 ? "Visual Basic Module|*.bas|Text Files|*.txt" : "Delphi Unit|*.pas|Text Files|*.txt";
  const std::string name = shell::Prompts().SaveFileName(o);
  // An empty name means the user cancelled, so nothing is written.
  if (name.empty()) return false;
  std::error_code ec;
  if (fs::exists(name, ec) &&
      shell::MessageDlg("File " + name + " already exists.\n\r\n\r        Do you want to overwrite this file?",
                        shell::mtWarning, shell::mbYesNo) != shell::mrYes)
    return false;
  std::string error;
  // Success needs the save to report true and the file to exist afterwards; otherwise the failure
  // message carries any error text returned.
  if (SaveSourceText(source_, name, error) && fs::exists(name, ec)) {
    shell::MessageDlg("File " + name + " has been saved.", shell::mtInformation, shell::mbOK);
    return true;
  }
  shell::MessageDlg("FAILED to save file " + name + (error.empty() ? "" : "\n" + error), shell::mtWarning, shell::mbOK);
  return false;
}

void TFrmGenSource::CopyToClipboard() {
  // Copies the box's text, whose line breaks are single line feeds rather than the generated CRLF.
  QApplication::clipboard()->setText(RichEdit1->toPlainText());
  shell::MessageDlg(
      "      Code has been copied to the clipboard.\n\r\n\rYou may now paste into another application using Ctrl-V",
      shell::mtInformation, shell::mbOK);
}

void TFrmGenSource::Zoom() {
  // The button's caption serves as the zoom state. Zooming in saves the current geometry first so
  // zooming out can restore it; an invalid saved rectangle leaves the geometry as it is.
  if (BtnZoom->text() == "&Zoom In") {
    normal_bounds_ = geometry();
    if (QScreen* screen = this->screen()) setGeometry(screen->availableGeometry());
    BtnZoom->setText("&Zoom Out");
  } else {
    if (normal_bounds_.isValid()) setGeometry(normal_bounds_);
    BtnZoom->setText("&Zoom In");
  }
}

void ShowSourceCodeGenerator(QWidget* parent, tableaccess::TZorvanTable& table, settings::TRegIniFile* registry) {
  // Does nothing for a table that is not open; otherwise the dialog runs modally and is destroyed
  // on return.
  if (!table.Active()) return;
  TFrmGenSource form(table, registry, parent);
  form.exec();
}

}  // namespace exchange::ui
