// libKelmora.so: the export ShowPrintStructure (see include/kelmora.h).
//
// The library runs on the calling program's Qt application and keeps no
// state between calls: everything a printout needs lives in the call.
#include <QApplication>
#include <QMessageBox>
#include <cstring>
#include <string>

#include "kelmora.h"
#include "report/preview.h"
#include "structprint/structure_print.h"

extern "C" __attribute__((visibility("default"))) int ShowPrintStructure(const char* table_path, int32_t table_type) {
  if (table_type == 99) table_type = 2;
  if (table_path == nullptr || table_path[0] == '\0' || table_type < 0) return KELMORA_INVALID_PARAMETERS;
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return KELMORA_NO_APPLICATION;
  const std::string path(table_path);  // our own copy for the call
  QWidget* parent = QApplication::activeWindow();
  try {
    structprint::TStructurePrintJob job(structprint::DefaultDataFolder());
    QApplication::processEvents();
    bool built = job.BuildPrintTables(path, table_type);
    for (const std::string& message : job.Errors())
      QMessageBox::critical(parent, QStringLiteral("Print Table Structure"), QString::fromStdString(message));
    std::unique_ptr<report::TReport> r = job.BuildReport();
    report::ShowPreview(*r, parent, QStringLiteral("Print Table Structure"), true, 100);
    r.reset();
    job.Cleanup();
    return built ? KELMORA_OK : KELMORA_BUILD_FAILED;
  } catch (const std::exception& e) {
    QMessageBox::critical(parent, QStringLiteral("Print Table Structure"), QString::fromStdString(e.what()));
    return KELMORA_BUILD_FAILED;
  } catch (...) {
    return KELMORA_BUILD_FAILED;
  }
}
