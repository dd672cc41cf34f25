// Where a report goes: a PDF file, a printer, the process-wide printer setup.
#ifndef TABULIX_REPORT_OUTPUT_H_
#define TABULIX_REPORT_OUTPUT_H_

#include <QString>

class QPrinter;
class QWidget;

namespace report {

class TReport;

// Writes every page to a PDF file (A page of the file is the report's page
// size).  The file is written beside its name and renamed into place, so a
// failure leaves an older file of that name as it was.  False with a message
// in `error` when it cannot be written.
bool ExportPdf(TReport& report, const QString& path, QString* error = nullptr);

// Prints the pages the printer's range asks for (all pages by default).
// False when the printer cannot be started.
bool PrintToPrinter(TReport& report, QPrinter& printer);

// The printer every printout of the program uses: the printer setup changes
// it, the print dialog starts from it.
QPrinter& SharedPrinter();

// Takes the paper size and orientation of the printer setup into the report
// (the margins stay the report's own).
void ApplyPrinterPage(TReport& report, const QPrinter& printer);

// The printer setup dialog (printer, paper, orientation).  True on OK.
bool ShowPrinterSetupDialog(QWidget* parent);

// The print dialog over the shared printer, then the printout.  True when
// printed.
bool PrintWithDialog(TReport& report, QWidget* parent);

}  // namespace report

#endif  // TABULIX_REPORT_OUTPUT_H_
