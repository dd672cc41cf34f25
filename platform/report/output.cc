#include "report/output.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "report/pdf_writer.h"
#include "report/report.h"

namespace report {

namespace {

// Qt's PDF engine (behind a printer) compresses every finished page
// through buffers of several megabytes that it makes and frees page by page.
// glibc hands such memory back to the system as soon as it is freed, and the
// next page faults it in again page by page: on a long document that costs
// more than the painting itself.  While a document is written, freed memory
// stays with the program for the next page; the usual limits come back
// afterwards and what is left over is returned.
class TKeepFreedMemory {
 public:
  TKeepFreedMemory() {
#if defined(__GLIBC__)
    if (depth_++ == 0) {
      mallopt(M_MMAP_THRESHOLD, 64 << 20);
      mallopt(M_TRIM_THRESHOLD, 256 << 20);
    }
#endif
  }
  ~TKeepFreedMemory() {
#if defined(__GLIBC__)
    if (--depth_ == 0) {
      mallopt(M_TRIM_THRESHOLD, 128 << 10);
      mallopt(M_MMAP_THRESHOLD, 128 << 10);
      malloc_trim(0);
    }
#endif
  }
  TKeepFreedMemory(const TKeepFreedMemory&) = delete;
  TKeepFreedMemory& operator=(const TKeepFreedMemory&) = delete;

 private:
  static inline int depth_ = 0;
};

// The time every page of the document being written prints (unless the
// report was given one), for as long as it is written.
class TJobTime {
 public:
  explicit TJobTime(TReport& report) : report_(report) { report_.SetJobTime(QDateTime::currentDateTime()); }
  ~TJobTime() { report_.SetJobTime(std::nullopt); }
  TJobTime(const TJobTime&) = delete;
  TJobTime& operator=(const TJobTime&) = delete;

 private:
  TReport& report_;
};

}  // namespace

bool CountPages(TReport& report, const TOutputProgress& progress) {
  while (!report.LayOutMore(progress ? 40 : 1 << 30)) {
    if (progress && !progress(report.PagesLaidOut(), 0)) return false;
  }
  return true;
}

bool ExportPdf(TReport& report, const QString& path, QString* error, const TOutputProgress& progress) {
  if (!CountPages(report, progress)) {
    if (error) error->clear();
    return false;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  {
    TJobTime job(report);
    TPdfWriter writer(&file, report.page_size, 1200);
    writer.SetTitle(report.title_text);
    writer.SetCreator(QStringLiteral("Tabulix"));
    QPainter painter;
    if (!painter.begin(&writer)) {
      if (error) *error = QStringLiteral("Unable to start the PDF file");
      file.cancelWriting();
      return false;
    }
    int pages = report.PageCount();
    for (int page = 1; page <= std::max(1, pages); ++page) {
      if (progress && !progress(page - 1, pages)) {
        painter.end();
        file.cancelWriting();
        if (error) error->clear();
        return false;
      }
      if (page > 1) writer.NewPage();
      report.PaintPage(painter, page);
    }
    painter.end();
    if (!writer.Ok()) {
      if (error)
        *error = file.errorString().isEmpty() ? QStringLiteral("Unable to write the PDF file") : file.errorString();
      file.cancelWriting();
      return false;
    }
  }
  if (!file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

bool PrintToPrinter(TReport& report, QPrinter& printer, const TOutputProgress& progress) {
  if (!CountPages(report, progress)) return false;
  printer.setFullPage(true);
  printer.setDocName(report.title_text);
  TKeepFreedMemory keep;
  TJobTime job(report);
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  int pages = report.PageCount();
  int from = 1, to = std::max(1, pages);
  if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
    from = std::max(1, printer.fromPage());
    to = std::min(to, std::max(from, printer.toPage()));
  }
  for (int page = from; page <= to; ++page) {
    if (progress && !progress(page - from, to - from + 1)) {
      printer.abort();
      painter.end();
      return false;
    }
    if (page > from) printer.newPage();
    report.PaintPage(painter, page);
  }
  return painter.end();
}

QPrinter& SharedPrinter() {
  static std::unique_ptr<QPrinter> printer = [] {
    auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
    p->setPageSize(QPageSize(QPageSize::Letter));
    return p;
  }();
  return *printer;
}

void ApplyPrinterPage(TReport& report, const QPrinter& printer) {
  QPageLayout layout = printer.pageLayout();
  QSizeF size = layout.pageSize().size(QPageSize::Point);
  if (layout.orientation() == QPageLayout::Landscape) size.transpose();
  if (size.width() > 0 && size.height() > 0) report.page_size = size;
  report.Invalidate();
}

bool ShowPrinterSetupDialog(QWidget* parent) {
  QPrintDialog dialog(&SharedPrinter(), parent);
  dialog.setWindowTitle(QStringLiteral("Print Setup"));
  dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
  return dialog.exec() == QDialog::Accepted;
}

bool PrintWithDialog(TReport& report, QWidget* parent, const TOutputProgress& progress) {
  if (!CountPages(report, progress)) return false;
  QPrinter& printer = SharedPrinter();
  QPrintDialog dialog(&printer, parent);
  dialog.setMinMax(1, std::max(1, report.PageCount()));
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
  if (dialog.exec() != QDialog::Accepted) return false;
  return PrintToPrinter(report, printer, progress);
}

}  // namespace report
