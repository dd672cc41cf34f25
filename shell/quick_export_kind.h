// TQuickExportKind: the formats of a grid's quick export, one list for the
// main window's pop-up and tool bar, the SQL window and the exporter.
#ifndef TABULIX_SHELL_QUICK_EXPORT_KIND_H_
#define TABULIX_SHELL_QUICK_EXPORT_KIND_H_

namespace shell {

// The values are the order of the "Quick > Export" pop-up items.
enum class TQuickExportKind {
  Html = 1,        // ".html"
  Csv = 2,         // comma delimited, ".txt"
  ColumnText = 3,  // columns padded to width, ".txt"
  Sylk = 4,        // spreadsheet SYLK, ".slk"
  TabbedText = 5,  // tab delimited, ".txt"
};

}  // namespace shell

#endif  // TABULIX_SHELL_QUICK_EXPORT_KIND_H_
