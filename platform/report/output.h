// Where a report goes: a PDF file, a printer, the process-wide printer setup.
#ifndef TABULIX_REPORT_OUTPUT_H_
#define TABULIX_REPORT_OUTPUT_H_

#include <QString>
#include <functional>

class QPrinter;
class QWidget;

namespace report {

class TReport;

// How far a printout of many pages is, and its Cancel: called with `done` of
// `total` pages (`total` 0 while the pages are still being counted) between
// two pages; false stops the printout.
using TOutputProgress = std::function<bool(int done, int total)>;

// Lays out the rest of the report's pages, telling `progress` as it goes;
// false when the progress stopped it before the count was known.
bool CountPages(TReport& report, const TOutputProgress& progress);

// Writes every page to a PDF file (A page of the file is the report's page
// size).  The file is written beside its name and renamed into place, so a
// failure or a cancel leaves an older file of that name as it was.  False
// with a message in `error` when it cannot be written (an empty message
// when the progress cancelled it).
bool ExportPdf(TReport& report, const QString& path, QString* error = nullptr, const TOutputProgress& progress = {});

// Prints the pages the printer's range asks for (all pages by default).
// False when the printer cannot be started, or when the progress cancelled
// the printout (the print job is then aborted).
bool PrintToPrinter(TReport& report, QPrinter& printer, const TOutputProgress& progress = {});

// The printer every printout of the program uses: the printer setup changes
// it, the print dialog starts from it.
QPrinter& SharedPrinter();

// Takes the paper size and orientation of the printer setup into the report
// (the margins stay the report's own).
void ApplyPrinterPage(TReport& report, const QPrinter& printer);

// The printer setup dialog (printer, paper, orientation).  True on OK.
bool ShowPrinterSetupDialog(QWidget* parent);

// The print dialog over the shared printer, then the printout.  The pages
// are counted (with `progress`) before the dialog offers their range.  True
// when printed.
bool PrintWithDialog(TReport& report, QWidget* parent, const TOutputProgress& progress = {});

}  // namespace report

#endif  // TABULIX_REPORT_OUTPUT_H_
