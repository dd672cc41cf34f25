// The values the Environment Options dialog edits, read from and written to
// the registry (settings/tabulix_settings.h) without a window: Load reads
// each with its default, Save writes each that changed and hands the engine
// settings to the environment.
#ifndef TABULIX_SHELL_APP_ENV_SETTINGS_H_
#define TABULIX_SHELL_APP_ENV_SETTINGS_H_

#include <cstdint>
#include <string>

#include "settings/reg_ini_file.h"
#include "tableaccess/zorvan_env.h"

namespace app {

// How the data grid and the record view look: the part of the settings the
// dialog shows on the main window while the user changes them.
struct TGridLook {
  std::string FontName = "MS Sans Serif";
  int FontSize = 8;
  bool AlternatingRows = true;
  int32_t AlternatingRowsColor = 15461314;
  bool AllowEditing = true;
  bool AllowMultipleRowSelection = true;
  bool ConvertEnterToTab = false;
  bool ShowRowLines = true;
  bool ShowColLines = true;
  bool ShowTrailingEllipsis = false;
  bool ShowTitleImages = false;
  bool TitleFontBold = false;
  int TitleAlignment = 0;  // 0 left, 1 right, 2 centre
  bool ShowMemoInGrid = false;
  bool DisableMemoDialog = false;
  bool ShowActiveFieldInBold = true;
  int RecordViewStyle = 1;  // 0 vertical, 1 horizontal
  bool RecordViewLabelFontBold = false;
  int RecordViewLinesPerMemo = 2;
  bool operator==(const TGridLook&) const = default;
};

TGridLook ReadGridLook(const settings::TRegIniFile& reg);

struct TEnvironmentValues {
  // Date handling.
  int DateFormat = 7;
  bool SetCentury = true;
  // Source code generator.
  int FormatSourceCodeGenerator = 0;
  bool ZoomSourceCodeGenerator = false;
  // Grid and record view.
  TGridLook Look;
  bool DisplayLogicalFieldsAsCheckBox = false;
  bool RecordViewEditFrameEnabled = true;
  // Reports.
  bool RptHeadingUseDefault = true;
  std::string RptHeadingLine1, RptHeadingLine2;
  bool RptHeadingIncludeNumFieldsPrinted = true;
  bool RptHeadingIncludeRecordNumPrinted = true;
  bool RptHeadingIncludeCurrentDate = true;
  std::string RptDetailLineFontName = "Arial";
  int RptDetailLineFontSize = 10;
  bool RptDetailLineFontBold = false;
  bool RptDetailLineFontUnderLine = false;
  bool RptDetailLineBetween = false;
  std::string RptMargin[4] = {"0.25", "0.25", "0.25", "0.25"};  // left, right, top, bottom
  // Other.
  int DefaultTableType = 2;  // 1..3
  bool DefaultTableTypeAlwaysShowPrompt = true;
  bool SetExact = false;
  bool SetSoftSeek = false;
  int LockScheme = 0;  // the engine's lock scheme: 0 by table type, 1..4 one for all
  int HexViewerMaxLinesPerPage = 200;
  bool UseXPStyleMenus = true;
  bool AutoLoadLastTableUsed = true;
};

TEnvironmentValues LoadEnvironmentValues(const settings::TRegIniFile& reg);

// True when the margin text is a number of inches from 0 to 10 (in the
// program's number format).
bool ValidMarginText(const std::string& text);

// What Save changed that the main window must follow.
struct TSaveResult {
  bool Ok = true;
  int BadMargin = -1;          // 0..3: the margin refused (nothing was saved)
  bool HexLinesChanged = false;
  bool DateSettingsChanged = false;
};

// Writes every value that differs from what is stored and gives the engine
// settings (date format, century, exact, soft seek) to `env`.  A margin that
// is not a number refuses the whole save.
TSaveResult SaveEnvironmentValues(settings::TRegIniFile& reg, tableaccess::TZorvanEnv& env,
                                  const TEnvironmentValues& values);

// The picture of today's date the "Date Handling" page shows.
std::string ExampleDatePicture(int date_format, bool century);

}  // namespace app

#endif  // TABULIX_SHELL_APP_ENV_SETTINGS_H_
