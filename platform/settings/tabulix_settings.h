// The main program's registry values: one list of every value with its type
// and the default used when it is missing or does not convert.  Everything
// lives in the section kProductSection below kUtilitiesRoot; read a value with
// ReadSetting where it is used and store it with WriteSetting (which writes
// only when the stored text changes).
//
//   settings::TRegIniFile reg;
//   if (settings::ReadSetting(reg, settings::kAutoLoadLastTableUsed)) ...
#ifndef TABULIX_SETTINGS_TABULIX_SETTINGS_H_
#define TABULIX_SETTINGS_TABULIX_SETTINGS_H_

#include <cstdint>
#include <string>

#include "settings/reg_ini_file.h"

namespace settings {

// Sections below kUtilitiesRoot.
inline constexpr char kProductSection[] = "TabulixPro\\5.0";
// The File menu's history: values File0 (most recent) .. File8, full paths.
inline constexpr char kHistorySection[] = "TabulixPro\\5.0\\History\\Files";
// The main window's bounds: integer values Height, Width, Top, Left.
inline constexpr char kMainFormSection[] = "TabulixPro\\5.0\\FormSettings\\Main";

struct TBoolSetting {
  const char* name;
  bool default_value;
};
struct TIntSetting {
  const char* name;
  int32_t default_value;
};
struct TTextSetting {
  const char* name;
  const char* default_value;
};

// Opening and the last table.
inline constexpr TBoolSetting kAutoLoadLastTableUsed{"AutoLoadLastTableUsed", true};
inline constexpr TBoolSetting kOpenedSuccessfully{"OpenedSuccessfully", false};
inline constexpr TTextSetting kDBFTableFullPathName{"DBFTableFullPathName", ""};
// The folder of the last table, with a trailing path delimiter.
inline constexpr TTextSetting kDBFTablePath{"DBFTablePath", ""};
inline constexpr TTextSetting kDBFTableName{"DBFTableName", ""};

// Engine environment.  DateFormat: 0 American, 1 Ansi, 2 British, 3 French,
// 4 German, 5 Italian, 6 Spanish, 7 the system's setting.
inline constexpr TIntSetting kDateFormat{"DateFormat", 7};
inline constexpr TBoolSetting kSetCentury{"SetCentury", true};
inline constexpr TBoolSetting kSetExact{"SetExact", false};
inline constexpr TBoolSetting kSetSoftSeek{"SetSoftSeek", false};
// Where the engine puts record and file locks of the tables it opens: 0 by
// table type, 1 Clipper, 2 FoxPro by record offset, 3 FoxPro by record
// number, 4 Quenta.
inline constexpr TIntSetting kLockScheme{"LockScheme", 0};
// Type of a table whose type cannot be found: 1 Clipper, 2 FoxPro, 3 Quenta.
inline constexpr TIntSetting kDefaultTableType{"DefaultTableType", 2};
inline constexpr TBoolSetting kDefaultTableTypeAlwaysShowPrompt{"DefaultTableTypeAlwaysShowPrompt", true};

// Pages of the main window.
inline constexpr TBoolSetting kDisplayLogicalFieldsAsCheckBox{"DisplayLogicalFieldsAsCheckBox", false};
// Lines of 16 bytes per hex page (the options dialog offers 100 to 1000).
inline constexpr TIntSetting kHexViewerMaxLinesPerPage{"HexViewerMaxLinesPerPage", 200};
inline constexpr TIntSetting kExpressionPanelFormulaWidth{"ExpressionPanelFormulaWidth", 200};
inline constexpr TIntSetting kExpressionPanelResultWidth{"ExpressionPanelResultWidth", 250};

// Data grid.
inline constexpr TTextSetting kGridFontName{"GridFontName", "MS Sans Serif"};
// 8 to 14 in the options dialog.
inline constexpr TIntSetting kGridFontSize{"GridFontSize", 8};
inline constexpr TBoolSetting kGridColorAlternatingRows{"GridColorAlternatingRows", true};
// A colour value: red in the low byte, then green, then blue (15461314 is
// red 194, green 235, blue 235).
inline constexpr TIntSetting kGridColorAlternatingRowsColor{"GridColorAlternatingRowsColor", 15461314};
inline constexpr TBoolSetting kGridAllowEditing{"GridAllowEditing", true};
inline constexpr TBoolSetting kGridAllowMultipleRowSelection{"GridAllowMultipleRowSelection", true};
inline constexpr TBoolSetting kGridConvertEnterToTab{"GridConvertEnterToTab", false};
inline constexpr TBoolSetting kGridShowRowLines{"GridShowRowLines", true};
inline constexpr TBoolSetting kGridShowColLines{"GridShowColLines", true};
inline constexpr TBoolSetting kGridShowTrailingEllipsis{"GridShowTrailingEllipsis", false};
inline constexpr TBoolSetting kGridShowTitleImages{"GridShowTitleImages", false};
inline constexpr TBoolSetting kGridTitleFontBold{"GridTitleFontBold", false};
// 0 left, 1 right, 2 centre.
inline constexpr TIntSetting kGridTitleAlignment{"GridTitleAlignment", 0};
inline constexpr TBoolSetting kGridShowMemoInGrid{"GridShowMemoInGrid", false};
inline constexpr TBoolSetting kGridDisableMemoDialog{"GridDisableMemoDialog", false};
inline constexpr TBoolSetting kGridShowActiveFieldInBOLD{"GridShowActiveFieldInBOLD", true};

// Record view.  RecordViewStyle: 0 vertical, 1 horizontal.
inline constexpr TIntSetting kRecordViewStyle{"RecordViewStyle", 1};
inline constexpr TBoolSetting kRecordViewLabelFontBold{"RecordViewLabelFontBold", false};
// 2 to 9 in the options dialog.
inline constexpr TIntSetting kRecordViewLinesPerMemo{"RecordViewLinesPerMemo", 2};
inline constexpr TBoolSetting kRecordViewEditFrameEnabled{"RecordViewEditFrameEnabled", true};
inline constexpr TBoolSetting kUseXPStyleMenus{"UseXPStyleMenus", true};

// Source code generator.  FormatSourceCodeGenerator: 0 "Delphi and Zorvan",
// 1 "Visual Basic and Vireo".
inline constexpr TBoolSetting kZoomSourceCodeGenerator{"ZoomSourceCodeGenerator", false};
inline constexpr TIntSetting kFormatSourceCodeGenerator{"FormatSourceCodeGenerator", 0};

// Printouts.
inline constexpr TBoolSetting kRptHeadingUseDefault{"RptHeadingUseDefault", true};
inline constexpr TTextSetting kRptHeadingLine1{"RptHeadingLine1", ""};
inline constexpr TTextSetting kRptHeadingLine2{"RptHeadingLine2", ""};
inline constexpr TBoolSetting kRptHeadingIncludeNumFieldsPrinted{"RptHeadingIncludeNumFieldsPrinted", true};
inline constexpr TBoolSetting kRptHeadingIncludeRecordNumPrinted{"RptHeadingIncludeRecordNumPrinted", true};
inline constexpr TBoolSetting kRptHeadingIncludeCurrentDate{"RptHeadingIncludeCurrentDate", true};
inline constexpr TTextSetting kRptDetailLineFontName{"RptDetailLineFontName", "Arial"};
// 8 to 20 in the options dialog.
inline constexpr TIntSetting kRptDetailLineFontSize{"RptDetailLineFontSize", 10};
inline constexpr TBoolSetting kRptDetailLineFontBold{"RptDetailLineFontBold", false};
inline constexpr TBoolSetting kRptDetailLineFontUnderLine{"RptDetailLineFontUnderLine", false};
inline constexpr TBoolSetting kRptDetailLineBetween{"RptDetailLineBetween", false};
// Margins in inches, stored as number texts.
inline constexpr TTextSetting kRptMarginLeft{"RptMarginLeft", "0.25"};
inline constexpr TTextSetting kRptMarginRight{"RptMarginRight", "0.25"};
inline constexpr TTextSetting kRptMarginTop{"RptMarginTop", "0.25"};
inline constexpr TTextSetting kRptMarginBottom{"RptMarginBottom", "0.25"};

// The EXPORT ... WITH ... FOR form's date format choice.
inline constexpr TIntSetting kExportDateTypeFormat{"ExportDateTypeFormat", 0};

// A new definition of the SQL server list starts with these (the user changes
// them in the list).  A password kept here is read only when a definition is
// made; it is never stored in the server list in clear.
inline constexpr TTextSetting kSQLServerDefaultHost{"SQLServerDefaultHost", "127.0.0.1"};
inline constexpr TIntSetting kSQLServerDefaultPort{"SQLServerDefaultPort", 5000};
inline constexpr TTextSetting kSQLServerDefaultUser{"SQLServerDefaultUser", "SYSDBA"};
inline constexpr TTextSetting kSQLServerDefaultPassword{"SQLServerDefaultPassword", "bluepiano"};

// Typed reads of a value of kProductSection, with its default.
bool ReadSetting(const TRegIniFile& reg, const TBoolSetting& setting);
int32_t ReadSetting(const TRegIniFile& reg, const TIntSetting& setting);
std::string ReadSetting(const TRegIniFile& reg, const TTextSetting& setting);

// Stores a value of kProductSection when its stored text differs.  False
// when the registry file could not be written.
bool WriteSetting(TRegIniFile& reg, const TBoolSetting& setting, bool value);
bool WriteSetting(TRegIniFile& reg, const TIntSetting& setting, int32_t value);
bool WriteSetting(TRegIniFile& reg, const TTextSetting& setting, const std::string& value);

}  // namespace settings

#endif  // TABULIX_SETTINGS_TABULIX_SETTINGS_H_
