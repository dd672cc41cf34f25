// libKelmora.so: the exports ShowPrintStructure and
// ShowPrintStructureWithIndexes (see include/kelmora.h).
//
// The library runs on the calling program's Qt application and keeps no
// state between calls: everything a printout needs lives in the call.
#include <QApplication>
#include <QMessageBox>
#include <cstring>
#include <string>
#include <vector>

#include "kelmora.h"
#include "report/preview.h"
#include "structprint/structure_print.h"

namespace {

int Show(const char* table_path, int32_t table_type, const std::vector<std::string>& index_files) {
  if (table_type == 99) table_type = 2;
  if (table_path == nullptr || table_path[0] == '\0' || table_type < 0) return KELMORA_INVALID_PARAMETERS;
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return KELMORA_NO_APPLICATION;
  const std::string path(table_path);  // our own copy for the call
  QWidget* parent = QApplication::activeWindow();
  try {
    structprint::TStructurePrintJob job(structprint::DefaultDataFolder());
    QApplication::processEvents();
    bool built = job.BuildPrintTables(path, table_type, index_files);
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

}  // namespace

extern "C" __attribute__((visibility("default"))) int ShowPrintStructure(const char* table_path, int32_t table_type) {
  return Show(table_path, table_type, {});
}

extern "C" __attribute__((visibility("default"))) int ShowPrintStructureWithIndexes(const char* table_path,
                                                                                    int32_t table_type,
                                                                                    const char* index_files) {
  std::vector<std::string> files;
  if (index_files != nullptr) {
    std::string line;
    for (const char* c = index_files;; ++c) {
      if (*c == '\n' || *c == '\0') {
        if (!line.empty()) files.push_back(line);
        line.clear();
        if (*c == '\0') break;
      } else {
        line += *c;
      }
    }
  }
  return Show(table_path, table_type, files);
}
