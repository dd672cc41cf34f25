/*
 * Builds the Environment Options dialog over the main window and keeps the grid's look live while
 * it is open. The constructor reads the stored values and the window's current look, builds six
 * tab pages, fills the controls through LoadValues, and only then connects the live signals, so
 * filling them triggers nothing. Grid and record-view controls send Values().Look to the window
 * through LiveChange. Save turns all controls into a TEnvironmentValues, saves it through
 * SaveEnvironmentValues and follows its result. Any other close restores the remembered look in
 * done. ShowEnvironmentSettings runs the dialog modally.
 */
#include "shell/app/env_settings_dialog.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDate>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "rtl/date_time.h"
#include "shell/app/dialog_frame.h"
#include "shell/prompt_service.h"
#include "widgets/db_grid.h"

namespace app {

namespace {

// The same value as TGridLook's default alternating color; the reset button uses it and the color
// picker offers it as a custom color.
constexpr int32_t kDefaultAltColor = 15461314;

QString P(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

QCheckBox* Check(QWidget* parent, const char* name, const QString& caption) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(name);
  return box;
}

// Stored colors keep red in the low byte, then green, then blue. For example, 0x00FF00 gives green
// 255, and ValueOfColor packs a QColor back the same way, so the two round-trip.
QColor ColorOfValue(int32_t value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }
int32_t ValueOfColor(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

}  // namespace

// loaded_ comes from the registry, but remembered_ is the window's current look, so the grid
// controls start from what the grid shows and a cancel returns it there. The order matters: the
// pages create the controls, LoadValues fills them, and ConnectLiveChanges comes last so that
// filling fires no change.
TFrmEnvironmentSettings::TFrmEnvironmentSettings(TDialogFrame& main) : QDialog(main.Window()), main_(main) {
  setObjectName("FrmEnvironmentSettings");
  setWindowTitle("Environment Options");
  loaded_ = LoadEnvironmentValues(main_.Core().RegIni());
  remembered_ = main_.GridLook();
  auto* layout = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  pages_->setObjectName("PageControl1");
  layout->addWidget(pages_);

  pages_->addTab(DatePage(), "Date Handling");
  pages_->addTab(GeneratorPage(), "Source Code Generator");
  pages_->addTab(GridPage(), "Grid Display");
  pages_->addTab(RecordViewPage(), "Record View Display");
  pages_->addTab(ReportsPage(), "Reports");
  pages_->addTab(OtherPage(), "Other");
  layout->addLayout(ButtonRow());
  LoadValues();
  ConnectLiveChanges();
  resize(620, 480);
}

// The Date Handling page: the date format, the century, an example date.
QWidget* TFrmEnvironmentSettings::DatePage() {
  auto* date_page = new QWidget;
  date_page->setObjectName("TabSheetDateHandling");
  auto* date_layout = new QVBoxLayout(date_page);
  date_format_ = new QComboBox(date_page);
  date_format_->setObjectName("CbxDateFormat");
  date_format_->addItems({"American           MM/DD/CCYY", "Ansi                   CCYY.MM.DD",
                          "British                DD/MM/CCYY", "French              DD/MM/CCYY",
                          "German             DD.MM.CCYY", "Italian                DD-MM-CCYY",
                          "Spanish             DD-MM-CCYY", "Windows default setting"});
  century_ = Check(date_page, "CbxSetCentury", "Display Century (default is true)");
  example_date_ = new QLabel(date_page);
  example_date_->setObjectName("lblExampleDate");
  system_date_ = new QLabel(date_page);
  system_date_->setObjectName("lblSystemDate");
  date_layout->addWidget(new QLabel("Date format:", date_page));
  date_layout->addWidget(date_format_);
  date_layout->addWidget(century_);
  date_layout->addWidget(new QLabel("Example display of todays date:", date_page));
  date_layout->addWidget(example_date_);
  date_layout->addWidget(system_date_);
  date_layout->addStretch(1);
  return date_page;
}

// The Source Code Generator page: the format and the zoom.
QWidget* TFrmEnvironmentSettings::GeneratorPage() {
  auto* gen_page = new QWidget;
  gen_page->setObjectName("TabSheetSourceCodeGenerator");
  auto* gen_layout = new QVBoxLayout(gen_page);
  format_generator_ = new QComboBox(gen_page);
  format_generator_->setObjectName("CbxFormatSourceCodeGenerator");
  format_generator_->addItems({"Delphi and Zorvan", "Visual Basic and Vireo"});
  zoom_generator_ = Check(gen_page, "CbxZoomSourceCodeGenerator", "ZOOM source code generator upon display.");
  gen_layout->addWidget(new QLabel("Source code format:", gen_page));
  gen_layout->addWidget(format_generator_);
  gen_layout->addWidget(zoom_generator_);
  gen_layout->addStretch(1);
  return gen_page;
}

// The Grid Display page: the font, the alternating rows' color, the grid's options.
QWidget* TFrmEnvironmentSettings::GridPage() {
  auto* grid_page = new QWidget;
  grid_page->setObjectName("TabSheetGridDisplay");
  auto* grid_layout = new QGridLayout(grid_page);
  auto* font_row = new QHBoxLayout;
  grid_font_name_ = new QLineEdit(grid_page);
  grid_font_name_->setObjectName("EdtGridFontName");
  // Read-only, so the name changes only through the font dialog or the reset button; both call
  // LiveChange themselves because no signal of this edit is connected.
  grid_font_name_->setReadOnly(true);
  auto* font_button = new QToolButton(grid_page);
  font_button->setObjectName("SpeedButtonGridFontName");
  font_button->setText("...");
  grid_font_size_ = new QSpinBox(grid_page);
  grid_font_size_->setObjectName("SpinEditGridFontSize");
  // 8..14, the same bounds a font chosen in the font dialog is clamped to.
  grid_font_size_->setRange(8, 14);
  auto* reset_font = new QPushButton("Reset to Default Font", grid_page);
  reset_font->setObjectName("BtnResetFont");
  font_row->addWidget(new QLabel("Font:", grid_page));
  font_row->addWidget(grid_font_name_, 1);
  font_row->addWidget(font_button);
  font_row->addWidget(grid_font_size_);
  font_row->addWidget(reset_font);
  grid_layout->addLayout(font_row, 0, 0, 1, 2);
  auto* color_row = new QHBoxLayout;
  alt_rows_ = Check(grid_page, "CbxGridColorAlternatingRows", "Color alternating rows");
  alt_color_ = new QPushButton("...", grid_page);
  alt_color_->setObjectName("AltGridRowColorPanel");
  alt_color_->setFixedWidth(60);
  auto* reset_color = new QPushButton("Reset to Default Color", grid_page);
  reset_color->setObjectName("BtnResetAlternatingRowsColor");
  color_row->addWidget(alt_rows_);
  color_row->addWidget(alt_color_);
  color_row->addWidget(reset_color);
  color_row->addStretch(1);
  grid_layout->addLayout(color_row, 1, 0, 1, 2);
  logical_check_box_ = Check(grid_page, "CbxDisplayLogicalFieldsAsCheckBox", "Display logical fields as check boxes");
  allow_editing_ = Check(grid_page, "CbxGridAllowEditing", "Allow editing");
  multi_select_ = Check(grid_page, "CbxGridAllowMultipleRowSelection", "Allow multiple row selection");
  enter_to_tab_ = Check(grid_page, "CbxGridConvertEnterToTab", "Convert Enter key to Tab");
  row_lines_ = Check(grid_page, "CbxGridShowRowLines", "Show row lines");
  col_lines_ = Check(grid_page, "CbxGridShowColLines", "Show column lines");
  ellipsis_ = Check(grid_page, "CbxGridShowTrailingEllipsis", "Show trailing ellipsis");
  title_images_ = Check(grid_page, "CbxGridShowTitleImages", "Show title images");
  title_bold_ = Check(grid_page, "CbxGridTitleFontBold", "Title font bold");
  memo_in_grid_ = Check(grid_page, "CbxGridShowMemoInGrid", "Show memo text in grid");
  disable_memo_dialog_ = Check(grid_page, "CbxGridDisableMemoDialog", "Disable memo dialog");
  active_bold_ = Check(grid_page, "CbxGridShowActiveFieldInBOLD", "Show active field in BOLD");
  title_alignment_ = new QComboBox(grid_page);
  title_alignment_->setObjectName("CmbGridTitleAlignment");
  title_alignment_->addItems({"Left Justify", "Right Justify", "Center"});
  QCheckBox* checks[] = {logical_check_box_, allow_editing_, multi_select_, enter_to_tab_, row_lines_, col_lines_,
                         ellipsis_, title_images_, title_bold_, memo_in_grid_, disable_memo_dialog_, active_bold_};
  int r = 2;
  // Twelve boxes in two columns starting at row 2: box i goes to row 2 + i / 2, column i % 2. For
  // example, i = 5 lands in row 4, column 1, so rows 2..7 fill and the alignment row takes row 8.
  for (int i = 0; i < 12; ++i) grid_layout->addWidget(checks[i], r + i / 2, i % 2);
  auto* align_row = new QHBoxLayout;
  align_row->addWidget(new QLabel("Title alignment:", grid_page));
  align_row->addWidget(title_alignment_);
  align_row->addStretch(1);
  grid_layout->addLayout(align_row, r + 6, 0, 1, 2);
  // Row 9 takes the spare height so the controls stay at the top of the page.
  grid_layout->setRowStretch(r + 7, 1);
  connect(font_button, &QToolButton::clicked, this, [this] {
    bool ok = false;
    // The font dialog opens on the current name and size; cancelling it returns before anything
    // changes.
    QFont start(grid_font_name_->text(), grid_font_size_->value());
    QFont chosen = QFontDialog::getFont(&ok, start, this);
    if (!ok) return;
    grid_font_name_->setText(chosen.family());
    // A chosen size outside the spin range is clamped, so 16 becomes 14 and 6 becomes 8.
    grid_font_size_->setValue(std::clamp(chosen.pointSize(), 8, 14));
    LiveChange();
  });
  connect(reset_font, &QPushButton::clicked, this, [this] {
    grid_font_name_->setText("MS Sans Serif");
    grid_font_size_->setValue(8);
    LiveChange();
  });
  connect(alt_color_, &QPushButton::clicked, this, [this] {
    // The three custom slots offer the current color, the default color and the palette's tooltip
    // background.
    QColorDialog::setCustomColor(0, ColorOfValue(panel_color_));
    QColorDialog::setCustomColor(1, ColorOfValue(kDefaultAltColor));
    QColorDialog::setCustomColor(2, palette().color(QPalette::ToolTipBase));
    const QColor chosen = QColorDialog::getColor(ColorOfValue(panel_color_), this);
    // A cancelled color dialog gives an invalid color, which changes nothing.
    if (!chosen.isValid()) return;
    SetPanelColor(ValueOfColor(chosen));
    LiveChange();
  });
  connect(reset_color, &QPushButton::clicked, this, [this] {
    SetPanelColor(kDefaultAltColor);
    LiveChange();
  });
  return grid_page;
}

// The Record View Display page.
QWidget* TFrmEnvironmentSettings::RecordViewPage() {
  auto* rv_page = new QWidget;
  rv_page->setObjectName("TabSheetRecordViewDisplay");
  auto* rv_layout = new QFormLayout(rv_page);
  record_view_style_ = new QComboBox(rv_page);
  record_view_style_->setObjectName("CmbRecordViewStyle");
  record_view_style_->addItems({"Vertical", "Horizontal"});
  label_bold_ = Check(rv_page, "CbxRecordViewLabelFontBold", "Label font bold");
  lines_per_memo_ = new QSpinBox(rv_page);
  lines_per_memo_->setObjectName("SpinEditRecordViewLinesPerMemo");
  // 2..9 lines. A stored value outside this range is pulled into it by the spin box when shown,
  // and that pulled value is what Values later reads.
  lines_per_memo_->setRange(2, 9);
  edit_frame_ = Check(rv_page, "CbxRecordViewEditFrameEnabled", "Framed edit controls");
  rv_layout->addRow("Style:", record_view_style_);
  rv_layout->addRow(label_bold_);
  rv_layout->addRow("Lines per memo:", lines_per_memo_);
  rv_layout->addRow(edit_frame_);
  return rv_page;
}

// The Reports page: the heading, the detail line's font, the margins.
QWidget* TFrmEnvironmentSettings::ReportsPage() {
  auto* rpt_page = new QWidget;
  rpt_page->setObjectName("TabSheetReports");
  auto* rpt_layout = new QHBoxLayout(rpt_page);
  auto* heading = new QGroupBox("Report Heading", rpt_page);
  auto* heading_layout = new QVBoxLayout(heading);
  use_default_ = new QRadioButton("Use Default", heading);
  use_default_->setObjectName("RadioButtonRptHeadingUseDefault");
  use_custom_ = new QRadioButton("Use Custom", heading);
  use_custom_->setObjectName("RadioButtonRptHeadingUseCustom");
  line1_ = new QLineEdit(heading);
  line1_->setObjectName("EdtRptHeadingLine1");
  line2_ = new QLineEdit(heading);
  line2_->setObjectName("EdtRptHeadingLine2");
  include_fields_ = Check(heading, "CbxRptHeadingIncludeNumFieldsPrinted", "Include # Fields Printed?");
  include_record_ = Check(heading, "CbxRptHeadingIncludeRecordNumPrinted",
                          "Include # Record Printed ( in RecordView Report only)?");
  include_date_ = Check(heading, "CbxRptHeadingIncludeCurrentDate", "Include Current Date?");
  for (QWidget* w : std::initializer_list<QWidget*>{use_default_, use_custom_}) heading_layout->addWidget(w);
  heading_layout->addWidget(new QLabel("Line1", heading));
  heading_layout->addWidget(line1_);
  heading_layout->addWidget(new QLabel("Line2", heading));
  heading_layout->addWidget(line2_);
  heading_layout->addWidget(include_fields_);
  heading_layout->addWidget(include_record_);
  heading_layout->addWidget(include_date_);
  heading_layout->addStretch(1);
  auto* detail = new QGroupBox("Report Detail", rpt_page);
  auto* detail_layout = new QVBoxLayout(detail);
  auto* rpt_font_row = new QHBoxLayout;
  rpt_font_name_ = new QLineEdit(detail);
  rpt_font_name_->setObjectName("EdtRptDetailLineFontName");
  rpt_font_name_->setReadOnly(true);
  auto* rpt_font_button = new QToolButton(detail);
  rpt_font_button->setObjectName("SpeedButtonRptDetailFontName");
  rpt_font_button->setText("...");
  rpt_font_size_ = new QSpinBox(detail);
  rpt_font_size_->setObjectName("SpinEditRptDetailLineFontSize");
  // 8..20, wider than the grid font's range; the font dialog's result is clamped to the same
  // bounds below.
  rpt_font_size_->setRange(8, 20);
  rpt_font_row->addWidget(rpt_font_name_, 1);
  rpt_font_row->addWidget(rpt_font_button);
  rpt_font_row->addWidget(rpt_font_size_);
  detail_layout->addLayout(rpt_font_row);
  rpt_bold_ = Check(detail, "CbxRptDetailLineFontBold", "Bold");
  rpt_underline_ = Check(detail, "CbxRptDetailLineFontUnderLine", "Underline");
  auto* rpt_reset = new QPushButton("Reset to Default Font", detail);
  rpt_reset->setObjectName("ButtonRptDtlLineResetToDefaultFont");
  rpt_line_between_ = Check(detail, "CbxRptDetailLineBetween", "Draw a line between each detail row");
  detail_layout->addWidget(rpt_bold_);
  detail_layout->addWidget(rpt_underline_);
  detail_layout->addWidget(rpt_reset);
  detail_layout->addWidget(rpt_line_between_);
  auto* margins = new QGroupBox("Margins ( in inches )", detail);
  auto* margins_layout = new QFormLayout(margins);
  // Index i means the same here as in RptMargin and in SaveSettings' names: 0 left, 1 right, 2
  // top, 3 bottom.
  const char* const kMarginNames[] = {"EdtRptMarginLeft", "EdtRptMarginRight", "EdtRptMarginTop", "EdtRptMarginBottom"};
  const char* const kMarginCaptions[] = {"Left", "Right", "Top", "Bottom"};
  for (int i = 0; i < 4; ++i) {
    margins_[i] = new QLineEdit(margins);
    margins_[i]->setObjectName(kMarginNames[i]);
    margins_layout->addRow(kMarginCaptions[i], margins_[i]);
  }
  detail_layout->addWidget(margins);
  detail_layout->addStretch(1);
  rpt_layout->addWidget(heading, 1);
  rpt_layout->addWidget(detail, 1);
  // Report font changes call no LiveChange: they are not part of TGridLook and take effect only on
  // save.
  connect(rpt_font_button, &QToolButton::clicked, this, [this] {
    bool ok = false;
    QFont start(rpt_font_name_->text(), rpt_font_size_->value());
    // Bold and underline travel to and from the font dialog through the two check boxes, since the
    // name edit holds only the family.
    start.setBold(rpt_bold_->isChecked());
    start.setUnderline(rpt_underline_->isChecked());
    QFont chosen = QFontDialog::getFont(&ok, start, this);
    if (!ok) return;
    rpt_font_name_->setText(chosen.family());
    rpt_font_size_->setValue(std::clamp(chosen.pointSize(), 8, 20));
    rpt_bold_->setChecked(chosen.bold());
    rpt_underline_->setChecked(chosen.underline());
  });
  connect(rpt_reset, &QPushButton::clicked, this, [this] {
    rpt_font_name_->setText("Arial");
    rpt_font_size_->setValue(10);
    rpt_bold_->setChecked(false);
    rpt_underline_->setChecked(false);
  });
  return rpt_page;
}

// The Other page: table type, SET EXACT and SOFTSEEK, locks, the hex viewer, menus.
QWidget* TFrmEnvironmentSettings::OtherPage() {
  auto* other_page = new QWidget;
  other_page->setObjectName("TabSheetOther");
  auto* other_layout = new QVBoxLayout(other_page);
  auto* type_row = new QHBoxLayout;
  default_type_ = new QComboBox(other_page);
  default_type_->setObjectName("CbxDefaultTableType");
  default_type_->addItems({"Clipper", "FoxPro", "Quenta"});
  type_row->addWidget(new QLabel("Default unknown DBF Table Type:", other_page));
  type_row->addWidget(default_type_);
  type_row->addStretch(1);
  other_layout->addLayout(type_row);
  always_prompt_ = Check(other_page, "CbxAlwaysShowTableTypePrompt", "Always show the table type prompt");
  set_exact_ = Check(other_page, "CbxSetExact", "SET EXACT");
  soft_seek_ = Check(other_page, "CbxSetSoftSeek", "SET SOFTSEEK");
  // Where record and file locks lie, so that other xBase programs on the
  // same tables see them (engine lock schemes, in the engine's order).
  auto* lock_box = new QWidget(other_page);
  auto* lock_row = new QHBoxLayout(lock_box);
  lock_row->setContentsMargins(0, 0, 0, 0);
  lock_scheme_ = new QComboBox(lock_box);
  lock_scheme_->setObjectName("CbxLockScheme");
  // The five entries follow indices 0..4, the range LoadEnvironmentValues clamps LockScheme to, so
  // the index is loaded and stored directly.
  lock_scheme_->addItems({"By table type", "Clipper", "FoxPro by record offset", "FoxPro by record number",
                          "Quenta"});
  lock_scheme_->setToolTip("Where the tables opened from now on put their record and file locks, so that "
                           "other xBase programs see them. \"By table type\" uses each table's own kind.");
  lock_row->addWidget(new QLabel("Lock scheme:", lock_box));
  lock_row->addWidget(lock_scheme_);
  lock_row->addStretch(1);
  auto* hex_group = new QGroupBox("Blob Hex Viewer", other_page);
  auto* hex_layout = new QHBoxLayout(hex_group);
  hex_lines_ = new QSpinBox(hex_group);
  hex_lines_->setObjectName("SpinEditBlobHexViewerMaxLinesPerpage");
  // 100..1000. A stored count outside this range is pulled into it by the spin box, and saving it
  // then sets HexLinesChanged because it differs from the stored count; for example, 50 shows and
  // saves as 100.
  hex_lines_->setRange(100, 1000);
  hex_layout->addWidget(new QLabel("Lines per page:", hex_group));
  hex_layout->addWidget(hex_lines_);
  hex_layout->addStretch(1);
  xp_menus_ = Check(other_page, "CbxUseXPStyleMenus", "Use flat style menus");
  auto_load_ = Check(other_page, "CbxAutoLoadLastTableUsed", "Automatically load the last table used");
  // These two boxes are created disabled and kept in no member, so Values never reads them and
  // nothing is saved for them.
  auto* translate = Check(other_page, "CbxTranslateOEM", "Translate OEM characters");
  translate->setEnabled(false);
  auto* duden = Check(other_page, "CbxDUDENSupport", "DUDEN support");
  duden->setEnabled(false);
  for (QWidget* w : std::initializer_list<QWidget*>{always_prompt_, set_exact_, soft_seek_, lock_box, hex_group,
                                                    xp_menus_, auto_load_, translate, duden}) {
    other_layout->addWidget(w);
  }
  other_layout->addStretch(1);
  return other_page;
}

// Save, Cancel and Help.
QHBoxLayout* TFrmEnvironmentSettings::ButtonRow() {
  auto* buttons = new QHBoxLayout;
  auto* save = new QPushButton("&Save settings", this);
  save->setObjectName("BtnSaveSettings");
  save->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("BtnCancel");
  auto* help = new QPushButton("Help", this);
  help->setObjectName("BtnHelp");
  // The button does what F1 does in this dialog: the manual's page on it,
  // in front of the dialog.  Without the manual's window there is no help.
  help->setEnabled(bool(main_.Entries().ShowHelpTopic));
  connect(help, &QPushButton::clicked, this, [this] {
    // Sends an F1 key press to the dialog itself, so the button takes the same path a real F1
    // press does.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(this, &press);
  });
  buttons->addStretch(1);
  buttons->addWidget(save);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  // Accepts only when SaveSettings succeeds; on a refused margin the dialog stays open with that
  // margin focused.
  connect(save, &QPushButton::clicked, this, [this] {
    if (SaveSettings()) accept();
  });
  // Rejecting reaches done, which restores the remembered look.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  return buttons;
}

// The values read at the start into the controls.
void TFrmEnvironmentSettings::LoadValues() {
  // Engine, report and other values come from loaded_, while the grid look comes from remembered_.
  // DisplayLogicalFieldsAsCheckBox and RecordViewEditFrameEnabled still come from loaded_,
  // although their boxes sit on the grid and record-view pages.
  const TEnvironmentValues& v = loaded_;
  date_format_->setCurrentIndex(v.DateFormat);
  century_->setChecked(v.SetCentury);
  format_generator_->setCurrentIndex(v.FormatSourceCodeGenerator);
  zoom_generator_->setChecked(v.ZoomSourceCodeGenerator);
  const TGridLook& l = remembered_;
  grid_font_name_->setText(P(l.FontName));
  grid_font_size_->setValue(l.FontSize);
  alt_rows_->setChecked(l.AlternatingRows);
  SetPanelColor(l.AlternatingRowsColor);
  logical_check_box_->setChecked(v.DisplayLogicalFieldsAsCheckBox);
  allow_editing_->setChecked(l.AllowEditing);
  multi_select_->setChecked(l.AllowMultipleRowSelection);
  enter_to_tab_->setChecked(l.ConvertEnterToTab);
  row_lines_->setChecked(l.ShowRowLines);
  col_lines_->setChecked(l.ShowColLines);
  ellipsis_->setChecked(l.ShowTrailingEllipsis);
  title_images_->setChecked(l.ShowTitleImages);
  title_bold_->setChecked(l.TitleFontBold);
  // An alignment outside 0..2 shows as left, and any record-view style other than 0 shows as
  // horizontal.
  title_alignment_->setCurrentIndex(l.TitleAlignment >= 0 && l.TitleAlignment <= 2 ? l.TitleAlignment : 0);
  memo_in_grid_->setChecked(l.ShowMemoInGrid);
  disable_memo_dialog_->setChecked(l.DisableMemoDialog);
  active_bold_->setChecked(l.ShowActiveFieldInBold);
  record_view_style_->setCurrentIndex(l.RecordViewStyle == 0 ? 0 : 1);
  label_bold_->setChecked(l.RecordViewLabelFontBold);
  lines_per_memo_->setValue(l.RecordViewLinesPerMemo);
  edit_frame_->setChecked(v.RecordViewEditFrameEnabled);
  use_default_->setChecked(v.RptHeadingUseDefault);
  use_custom_->setChecked(!v.RptHeadingUseDefault);
  line1_->setText(P(v.RptHeadingLine1));
  line2_->setText(P(v.RptHeadingLine2));
  include_fields_->setChecked(v.RptHeadingIncludeNumFieldsPrinted);
  include_record_->setChecked(v.RptHeadingIncludeRecordNumPrinted);
  include_date_->setChecked(v.RptHeadingIncludeCurrentDate);
  rpt_font_name_->setText(P(v.RptDetailLineFontName));
  rpt_font_size_->setValue(v.RptDetailLineFontSize);
  rpt_bold_->setChecked(v.RptDetailLineFontBold);
  rpt_underline_->setChecked(v.RptDetailLineFontUnderLine);
  rpt_line_between_->setChecked(v.RptDetailLineBetween);
  for (int i = 0; i < 4; ++i) margins_[i]->setText(P(v.RptMargin[i]));
  // DefaultTableType is 1..3 after loading, so the index is 0..2.
  default_type_->setCurrentIndex(v.DefaultTableType - 1);
  always_prompt_->setChecked(v.DefaultTableTypeAlwaysShowPrompt);
  set_exact_->setChecked(v.SetExact);
  soft_seek_->setChecked(v.SetSoftSeek);
  lock_scheme_->setCurrentIndex(v.LockScheme);
  hex_lines_->setValue(v.HexViewerMaxLinesPerPage);
  xp_menus_->setChecked(v.UseXPStyleMenus);
  auto_load_->setChecked(v.AutoLoadLastTableUsed);
  // The heading edits' state is set here directly because the radio button's toggled signal is not
  // connected yet.
  EnableCustomHeading(v.RptHeadingUseDefault);
  // The system's own format of today, shown beside the example built from the chosen picture.
  system_date_->setText(P(rtl::FormatDateTime("dddddd", rtl::Date())));
  ShowExampleDate();
  pages_->setCurrentIndex(0);
  // From here on LiveChange passes changes to the window; before this it returns at once.
  loading_ = false;
}

// What the controls change while the dialog is open (connected once the
// values are in, so that loading them changes nothing).
void TFrmEnvironmentSettings::ConnectLiveChanges() {
  // The date controls only redraw the example; nothing in them reaches the window before save.
  connect(date_format_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { ShowExampleDate(); });
  connect(century_, &QCheckBox::toggled, this, [this] { ShowExampleDate(); });
  connect(set_exact_, &QCheckBox::toggled, this, [this] { ShowExampleDate(); });
  // Only these boxes send the look at once. Multi-select and Enter-to-Tab reach the window with
  // the next live change or on save, and the logical-fields box reaches it only on save.
  for (QCheckBox* box : {alt_rows_, allow_editing_, row_lines_, col_lines_, ellipsis_, title_images_, title_bold_,
                         memo_in_grid_, disable_memo_dialog_, active_bold_, label_bold_}) {
    connect(box, &QCheckBox::toggled, this, [this] { LiveChange(); });
  }
  connect(grid_font_size_, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] { LiveChange(); });
  connect(lines_per_memo_, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] { LiveChange(); });
  connect(title_alignment_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { LiveChange(); });
  connect(record_view_style_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { LiveChange(); });
  // Switching to a custom heading enables the two lines and, once the dialog is shown, puts the
  // cursor in the first.
  connect(use_default_, &QRadioButton::toggled, this, [this](bool on) {
    EnableCustomHeading(on);
    if (!on && isVisible()) line1_->setFocus();
  });
}

// Keeps the color in panel_color_, the value Values stores, and paints the button with it.
void TFrmEnvironmentSettings::SetPanelColor(int32_t color) {
  panel_color_ = color;
  alt_color_->setStyleSheet(QString("QPushButton { background: %1; }").arg(ColorOfValue(color).name()));
}

TEnvironmentValues TFrmEnvironmentSettings::Values() const {
  // Starts from loaded_ and then overwrites each field from its control. Margins are trimmed here,
  // and the table type is the index + 1, so index 2 gives 3.
  TEnvironmentValues v = loaded_;
  v.DateFormat = date_format_->currentIndex();
  v.SetCentury = century_->isChecked();
  v.FormatSourceCodeGenerator = format_generator_->currentIndex();
  v.ZoomSourceCodeGenerator = zoom_generator_->isChecked();
  TGridLook& l = v.Look;
  l.FontName = S(grid_font_name_->text());
  l.FontSize = grid_font_size_->value();
  l.AlternatingRows = alt_rows_->isChecked();
  l.AlternatingRowsColor = panel_color_;
  l.AllowEditing = allow_editing_->isChecked();
  l.AllowMultipleRowSelection = multi_select_->isChecked();
  l.ConvertEnterToTab = enter_to_tab_->isChecked();
  l.ShowRowLines = row_lines_->isChecked();
  l.ShowColLines = col_lines_->isChecked();
  l.ShowTrailingEllipsis = ellipsis_->isChecked();
  l.ShowTitleImages = title_images_->isChecked();
  l.TitleFontBold = title_bold_->isChecked();
  l.TitleAlignment = title_alignment_->currentIndex();
  l.ShowMemoInGrid = memo_in_grid_->isChecked();
  l.DisableMemoDialog = disable_memo_dialog_->isChecked();
  l.ShowActiveFieldInBold = active_bold_->isChecked();
  l.RecordViewStyle = record_view_style_->currentIndex();
  l.RecordViewLabelFontBold = label_bold_->isChecked();
  l.RecordViewLinesPerMemo = lines_per_memo_->value();
  v.DisplayLogicalFieldsAsCheckBox = logical_check_box_->isChecked();
  v.RecordViewEditFrameEnabled = edit_frame_->isChecked();
  v.RptHeadingUseDefault = use_default_->isChecked();
  v.RptHeadingLine1 = S(line1_->text());
  v.RptHeadingLine2 = S(line2_->text());
  v.RptHeadingIncludeNumFieldsPrinted = include_fields_->isChecked();
  v.RptHeadingIncludeRecordNumPrinted = include_record_->isChecked();
  v.RptHeadingIncludeCurrentDate = include_date_->isChecked();
  v.RptDetailLineFontName = S(rpt_font_name_->text());
  v.RptDetailLineFontSize = rpt_font_size_->value();
  v.RptDetailLineFontBold = rpt_bold_->isChecked();
  v.RptDetailLineFontUnderLine = rpt_underline_->isChecked();
  v.RptDetailLineBetween = rpt_line_between_->isChecked();
  for (int i = 0; i < 4; ++i) v.RptMargin[i] = S(margins_[i]->text().trimmed());
  v.DefaultTableType = default_type_->currentIndex() + 1;
  v.DefaultTableTypeAlwaysShowPrompt = always_prompt_->isChecked();
  v.SetExact = set_exact_->isChecked();
  v.SetSoftSeek = soft_seek_->isChecked();
  v.LockScheme = lock_scheme_->currentIndex();
  v.HexViewerMaxLinesPerPage = hex_lines_->value();
  v.UseXPStyleMenus = xp_menus_->isChecked();
  v.AutoLoadLastTableUsed = auto_load_->isChecked();
  return v;
}

void TFrmEnvironmentSettings::ShowExampleDate() {
  // For example, index 2 with century set shows today as dd/mm/yyyy.
  const std::string picture = ExampleDatePicture(date_format_->currentIndex(), century_->isChecked());
  example_date_->setText(P(rtl::FormatDateTime(picture, rtl::Date())));
}

void TFrmEnvironmentSettings::EnableCustomHeading(bool use_default) {
  for (QLineEdit* edit : {line1_, line2_}) {
    edit->setEnabled(!use_default);
    // The enabled custom lines get a light fill, which the default heading clears.
    edit->setStyleSheet(use_default ? QString() : QString("QLineEdit { background: #FFFFE1; }"));
  }
}

void TFrmEnvironmentSettings::LiveChange() {
  // Ignored while LoadValues fills the controls; otherwise the window takes the look built from
  // all controls at once.
  if (loading_) return;
  main_.ApplyGridLook(Values().Look);
}

bool TFrmEnvironmentSettings::SaveSettings() {
  const TEnvironmentValues values = Values();
  // Saves into the core's registry and the environment from ZorvanEnv1; on a refused margin
  // nothing was written to either.
  const TSaveResult result = SaveEnvironmentValues(main_.Core().RegIni(), main_.Core().ZorvanEnv1(), values);
  if (!result.Ok) {
    // A margin that is not a number is refused: nothing is saved and the
    // user corrects it.
    static const char* const kNames[] = {"left", "right", "top", "bottom"};
    // BadMargin indexes both kNames and RptMargin, so 2 names the top margin and quotes its text.
    shell::MessageDlg("The " + std::string(kNames[result.BadMargin]) + " margin \"" +
                          values.RptMargin[result.BadMargin] +
                          "\" is not a number of inches from 0 to 10; nothing was saved.",
                      shell::mtWarning, shell::mbOK);
    // Tab 4 is the Reports page, the fifth one added in the constructor.
    pages_->setCurrentIndex(4);
    margins_[result.BadMargin]->setFocus();
    margins_[result.BadMargin]->selectAll();
    return false;
  }
  // The saved look is applied and kept as remembered_, so a later CancelChanges restores it rather
  // than the look at opening.
  main_.ApplyGridLook(values.Look);
  remembered_ = values.Look;
  // The hex view is redrawn only when its line count changed, and an open table is refreshed only
  // when the date format or century changed.
  if (result.HexLinesChanged) main_.Core().UpdateHexView();
  if (result.DateSettingsChanged && main_.Core().TableOpen()) main_.Core().DBFTable().Refresh();
  return true;
}

// Puts back the look the window had when the dialog opened, or the last saved look.
void TFrmEnvironmentSettings::CancelChanges() { main_.ApplyGridLook(remembered_); }

// Every close passes through here. Cancel, Escape and the window's close button reject, which
// arrives with a result other than Accepted and restores the look. In every case the grid, when
// there is one, is repainted.
void TFrmEnvironmentSettings::done(int result) {
  if (result != QDialog::Accepted) CancelChanges();
  if (main_.DataGrid() != nullptr) main_.DataGrid()->viewport()->update();
  QDialog::done(result);
}

// Runs the dialog modally as a local object, so it is destroyed when exec returns.
void ShowEnvironmentSettings(TDialogFrame& main) {
  TFrmEnvironmentSettings form(main);
  form.exec();
}

}  // namespace app
