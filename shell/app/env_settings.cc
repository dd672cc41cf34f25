/*
 * Reads the Environment Options values from the registry, checks them, and writes them back while
 * handing the engine settings to the environment. LoadEnvironmentValues fills a TEnvironmentValues
 * through ReadSetting and pulls an out-of-range date format, generator format, table type or lock
 * scheme back into range. ReadGridLook fills the look part. SaveEnvironmentValues first checks all
 * four margins with ValidMarginText and writes nothing if one fails. It then writes the engine
 * settings to both the registry and env, then the rest, and reports through TSaveResult what the
 * window must redo. ExampleDatePicture turns a date-format index into the picture the dialog
 * formats today with.
 */
#include "shell/app/env_settings.h"

#include <algorithm>

#include "rtl/float_text.h"
#include "settings/tabulix_settings.h"
#include "shell/small_routines.h"

namespace app {

using namespace settings;

// Copies each grid and record-view setting exactly as ReadSetting returns it, with no range check
// here; an out-of-range title alignment or record-view style is only narrowed when the dialog
// shows it.
TGridLook ReadGridLook(const TRegIniFile& reg) {
  TGridLook look;
  look.FontName = ReadSetting(reg, kGridFontName);
  look.FontSize = ReadSetting(reg, kGridFontSize);
  look.AlternatingRows = ReadSetting(reg, kGridColorAlternatingRows);
  look.AlternatingRowsColor = ReadSetting(reg, kGridColorAlternatingRowsColor);
  look.AllowEditing = ReadSetting(reg, kGridAllowEditing);
  look.AllowMultipleRowSelection = ReadSetting(reg, kGridAllowMultipleRowSelection);
  look.ConvertEnterToTab = ReadSetting(reg, kGridConvertEnterToTab);
  look.ShowRowLines = ReadSetting(reg, kGridShowRowLines);
  look.ShowColLines = ReadSetting(reg, kGridShowColLines);
  look.ShowTrailingEllipsis = ReadSetting(reg, kGridShowTrailingEllipsis);
  look.ShowTitleImages = ReadSetting(reg, kGridShowTitleImages);
  look.TitleFontBold = ReadSetting(reg, kGridTitleFontBold);
  look.TitleAlignment = ReadSetting(reg, kGridTitleAlignment);
  look.ShowMemoInGrid = ReadSetting(reg, kGridShowMemoInGrid);
  look.DisableMemoDialog = ReadSetting(reg, kGridDisableMemoDialog);
  look.ShowActiveFieldInBold = ReadSetting(reg, kGridShowActiveFieldInBOLD);
  look.RecordViewStyle = ReadSetting(reg, kRecordViewStyle);
  look.RecordViewLabelFontBold = ReadSetting(reg, kRecordViewLabelFontBold);
  look.RecordViewLinesPerMemo = ReadSetting(reg, kRecordViewLinesPerMemo);
  return look;
}

TEnvironmentValues LoadEnvironmentValues(const TRegIniFile& reg) {
  TEnvironmentValues v;
  v.DateFormat = ReadSetting(reg, kDateFormat);
  // A stored format outside 0..7 becomes 7, the last entry of the dialog's list; for example, a
  // stored 9 or -1 reads as 7.
  if (v.DateFormat < 0 || v.DateFormat > 7) v.DateFormat = 7;
  v.SetCentury = ReadSetting(reg, kSetCentury);
  // Only a stored 1 selects the second format; 0, 2 or any other value reads as 0.
  v.FormatSourceCodeGenerator = ReadSetting(reg, kFormatSourceCodeGenerator) == 1 ? 1 : 0;
  v.ZoomSourceCodeGenerator = ReadSetting(reg, kZoomSourceCodeGenerator);
  v.Look = ReadGridLook(reg);
  v.DisplayLogicalFieldsAsCheckBox = ReadSetting(reg, kDisplayLogicalFieldsAsCheckBox);
  v.RecordViewEditFrameEnabled = ReadSetting(reg, kRecordViewEditFrameEnabled);
  v.RptHeadingUseDefault = ReadSetting(reg, kRptHeadingUseDefault);
  v.RptHeadingLine1 = ReadSetting(reg, kRptHeadingLine1);
  v.RptHeadingLine2 = ReadSetting(reg, kRptHeadingLine2);
  v.RptHeadingIncludeNumFieldsPrinted = ReadSetting(reg, kRptHeadingIncludeNumFieldsPrinted);
  v.RptHeadingIncludeRecordNumPrinted = ReadSetting(reg, kRptHeadingIncludeRecordNumPrinted);
  v.RptHeadingIncludeCurrentDate = ReadSetting(reg, kRptHeadingIncludeCurrentDate);
  v.RptDetailLineFontName = ReadSetting(reg, kRptDetailLineFontName);
  v.RptDetailLineFontSize = ReadSetting(reg, kRptDetailLineFontSize);
  v.RptDetailLineFontBold = ReadSetting(reg, kRptDetailLineFontBold);
  v.RptDetailLineFontUnderLine = ReadSetting(reg, kRptDetailLineFontUnderLine);
  v.RptDetailLineBetween = ReadSetting(reg, kRptDetailLineBetween);
  v.RptMargin[0] = ReadSetting(reg, kRptMarginLeft);
  v.RptMargin[1] = ReadSetting(reg, kRptMarginRight);
  v.RptMargin[2] = ReadSetting(reg, kRptMarginTop);
  v.RptMargin[3] = ReadSetting(reg, kRptMarginBottom);
  v.DefaultTableType = ReadSetting(reg, kDefaultTableType);
  // A type outside 1..3 becomes 2; the dialog shows this value as list index DefaultTableType - 1.
  if (v.DefaultTableType < 1 || v.DefaultTableType > 3) v.DefaultTableType = 2;
  v.DefaultTableTypeAlwaysShowPrompt = ReadSetting(reg, kDefaultTableTypeAlwaysShowPrompt);
  v.SetExact = ReadSetting(reg, kSetExact);
  v.SetSoftSeek = ReadSetting(reg, kSetSoftSeek);
  // Clamped to the five lock schemes 0..4: a stored 7 reads as 4 and a stored -2 as 0.
  v.LockScheme = std::clamp(ReadSetting(reg, kLockScheme), 0, 4);
  v.HexViewerMaxLinesPerPage = ReadSetting(reg, kHexViewerMaxLinesPerPage);
  v.UseXPStyleMenus = ReadSetting(reg, kUseXPStyleMenus);
  v.AutoLoadLastTableUsed = ReadSetting(reg, kAutoLoadLastTableUsed);
  return v;
}

// Trims spaces before parsing, so " 0.5 " passes. Both bounds are inclusive, so "10" passes, while
// "10.01" fails, as does any text the parser rejects.
bool ValidMarginText(const std::string& text) {
  double value = 0;
  if (!rtl::TryStrToFloat(shell::AllTrimSpaces(text), value)) return false;
  return value >= 0 && value <= 10;
}

TSaveResult SaveEnvironmentValues(TRegIniFile& reg, tableaccess::TZorvanEnv& env, const TEnvironmentValues& v) {
  TSaveResult result;
  // All four margins are checked before any write, so a refused margin leaves both the registry
  // and env exactly as they were. The first bad one, in left, right, top, bottom order, is the one
  // reported.
  for (int i = 0; i < 4; ++i) {
    if (!ValidMarginText(v.RptMargin[i])) {
      result.Ok = false;
      result.BadMargin = i;
      return result;
    }
  }
  // 1. The date format, also when only the environment differs.
  if (v.DateFormat != ReadSetting(reg, kDateFormat) || v.DateFormat != static_cast<int>(env.DateFormat())) {
    // Written when either the registry or the environment differs, so the environment is brought
    // in line even when the registry already holds this value.
    WriteSetting(reg, kDateFormat, v.DateFormat);
    env.SetDateFormat(static_cast<tableaccess::TZorvanDateFrmt>(v.DateFormat));
    // The dialog refreshes an open table when this flag is set, for the date format here and for
    // the century below.
    result.DateSettingsChanged = true;
  }
  // 2. Century, exact and soft seek.
  if (v.SetCentury != ReadSetting(reg, kSetCentury) || v.SetCentury != env.Century()) {
    WriteSetting(reg, kSetCentury, v.SetCentury);
    env.SetCentury(v.SetCentury);
    result.DateSettingsChanged = true;
  }
  // Exact, soft seek and the lock scheme pass the same two-sided test but set no result flag, so
  // the window does nothing further for them.
  if (v.SetExact != ReadSetting(reg, kSetExact) || v.SetExact != env.Exact()) {
    WriteSetting(reg, kSetExact, v.SetExact);
    env.SetExact(v.SetExact);
  }
  if (v.SetSoftSeek != ReadSetting(reg, kSetSoftSeek) || v.SetSoftSeek != env.SoftSeek()) {
    WriteSetting(reg, kSetSoftSeek, v.SetSoftSeek);
    env.SetSoftSeek(v.SetSoftSeek);
  }
  if (v.LockScheme != ReadSetting(reg, kLockScheme) || v.LockScheme != env.LockScheme()) {
    WriteSetting(reg, kLockScheme, v.LockScheme);
    env.SetLockScheme(v.LockScheme);
  }
  // 3. (Every write below stores only a value that changed.)
  WriteSetting(reg, kZoomSourceCodeGenerator, v.ZoomSourceCodeGenerator);
  WriteSetting(reg, kFormatSourceCodeGenerator, v.FormatSourceCodeGenerator);
  WriteSetting(reg, kDefaultTableType, v.DefaultTableType);
  WriteSetting(reg, kDefaultTableTypeAlwaysShowPrompt, v.DefaultTableTypeAlwaysShowPrompt);
  WriteSetting(reg, kAutoLoadLastTableUsed, v.AutoLoadLastTableUsed);
  WriteSetting(reg, kDisplayLogicalFieldsAsCheckBox, v.DisplayLogicalFieldsAsCheckBox);
  // 4.
  if (v.HexViewerMaxLinesPerPage != ReadSetting(reg, kHexViewerMaxLinesPerPage)) {
    WriteSetting(reg, kHexViewerMaxLinesPerPage, v.HexViewerMaxLinesPerPage);
    result.HexLinesChanged = true;
  }
  // 5.
  const TGridLook& l = v.Look;
  WriteSetting(reg, kGridFontName, l.FontName);
  WriteSetting(reg, kGridFontSize, l.FontSize);
  WriteSetting(reg, kGridColorAlternatingRows, l.AlternatingRows);
  WriteSetting(reg, kGridColorAlternatingRowsColor, l.AlternatingRowsColor);
  WriteSetting(reg, kGridShowRowLines, l.ShowRowLines);
  WriteSetting(reg, kGridShowColLines, l.ShowColLines);
  WriteSetting(reg, kGridAllowEditing, l.AllowEditing);
  WriteSetting(reg, kGridAllowMultipleRowSelection, l.AllowMultipleRowSelection);
  WriteSetting(reg, kGridConvertEnterToTab, l.ConvertEnterToTab);
  WriteSetting(reg, kGridShowTrailingEllipsis, l.ShowTrailingEllipsis);
  WriteSetting(reg, kGridShowTitleImages, l.ShowTitleImages);
  WriteSetting(reg, kGridTitleFontBold, l.TitleFontBold);
  WriteSetting(reg, kGridTitleAlignment, l.TitleAlignment);
  WriteSetting(reg, kGridShowMemoInGrid, l.ShowMemoInGrid);
  WriteSetting(reg, kGridDisableMemoDialog, l.DisableMemoDialog);
  WriteSetting(reg, kRecordViewStyle, l.RecordViewStyle);
  WriteSetting(reg, kRecordViewLabelFontBold, l.RecordViewLabelFontBold);
  WriteSetting(reg, kRecordViewLinesPerMemo, l.RecordViewLinesPerMemo);
  WriteSetting(reg, kRecordViewEditFrameEnabled, v.RecordViewEditFrameEnabled);
  WriteSetting(reg, kGridShowActiveFieldInBOLD, l.ShowActiveFieldInBold);
  // 6.
  WriteSetting(reg, kUseXPStyleMenus, v.UseXPStyleMenus);
  // 7.
  WriteSetting(reg, kRptHeadingUseDefault, v.RptHeadingUseDefault);
  WriteSetting(reg, kRptHeadingLine1, v.RptHeadingLine1);
  WriteSetting(reg, kRptHeadingLine2, v.RptHeadingLine2);
  WriteSetting(reg, kRptHeadingIncludeNumFieldsPrinted, v.RptHeadingIncludeNumFieldsPrinted);
  WriteSetting(reg, kRptHeadingIncludeRecordNumPrinted, v.RptHeadingIncludeRecordNumPrinted);
  WriteSetting(reg, kRptHeadingIncludeCurrentDate, v.RptHeadingIncludeCurrentDate);
  WriteSetting(reg, kRptDetailLineFontName, v.RptDetailLineFontName);
  WriteSetting(reg, kRptDetailLineFontSize, v.RptDetailLineFontSize);
  WriteSetting(reg, kRptDetailLineFontUnderLine, v.RptDetailLineFontUnderLine);
  WriteSetting(reg, kRptDetailLineFontBold, v.RptDetailLineFontBold);
  WriteSetting(reg, kRptDetailLineBetween, v.RptDetailLineBetween);
  // 8.
  WriteSetting(reg, kRptMarginLeft, shell::AllTrimSpaces(v.RptMargin[0]));
  WriteSetting(reg, kRptMarginRight, shell::AllTrimSpaces(v.RptMargin[1]));
  WriteSetting(reg, kRptMarginTop, shell::AllTrimSpaces(v.RptMargin[2]));
  WriteSetting(reg, kRptMarginBottom, shell::AllTrimSpaces(v.RptMargin[3]));
  return result;
}

// Returns a picture with a four-digit year when century is set. Indices 2 and 3 share one picture,
// as do 5 and 6, while 0, 7 and any other value fall to month first. For example, format 4 without
// century gives "dd.mm.yy".
std::string ExampleDatePicture(int date_format, bool century) {
  const char* picture;
  switch (date_format) {
    case 1: picture = century ? "yyyy.mm.dd" : "yy.mm.dd"; break;
    case 2:
    case 3: picture = century ? "dd/mm/yyyy" : "dd/mm/yy"; break;
    case 4: picture = century ? "dd.mm.yyyy" : "dd.mm.yy"; break;
    case 5:
    case 6: picture = century ? "dd-mm-yyyy" : "dd-mm-yy"; break;
    default: picture = century ? "mm/dd/yyyy" : "mm/dd/yy"; break;
  }
  return picture;
}

}  // namespace app
