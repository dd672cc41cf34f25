// The main window's printouts: "Print Data..." (every record of the open
// table), the record view's "Print Record" (the current record), "&Print
// Structure..." (through libKelmora.so) and "P&rint Setup...".
#ifndef TABULIX_SHELL_APP_PRINT_COMMANDS_H_
#define TABULIX_SHELL_APP_PRINT_COMMANDS_H_

#include <string>

#include "shell/custom_report.h"

namespace app {

class TDialogFrame;

// Sets the window's print entries (PrintData, PrintRecord,
// PrintTableStructure, PrintSetup).
void InstallPrintCommands(TDialogFrame& window);

// The requests of the two printouts of the open table, with the report
// settings of the registry.
shell::TPrintRequest DataPrintoutRequest(TDialogFrame& window);
shell::TPrintRequest RecordPrintoutRequest(TDialogFrame& window);

// Closes the table (keeping its view state), prints its structure, and opens
// it again on the page that was shown.
void PrintStructureCommand(TDialogFrame& window, const std::string& table_path);

}  // namespace app

#endif  // TABULIX_SHELL_APP_PRINT_COMMANDS_H_
