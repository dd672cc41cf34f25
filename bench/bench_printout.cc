// The data printout of a 200,000-record table with a memo on every record
// (the bench table's fields and NOTES, a few lines each), as the print
// preview and "Save as PDF" make it:
//   FirstPage  — from the printout's build to its first page painted as the
//                preview shows it (the rest is laid out afterwards, a slice at
//                a time); target under 1 s;
//   WholePdf   — every page laid out and written to a PDF file; target at
//                least 20,000 records per second;
//   WholePdfCff — the same with the printout's font (Arial) resolved to an
//                OpenType font with PostScript (CFF) outlines, as on a desktop
//                with the URW fonts: the test fonts' Nimbus Sans.
// Each names the font files its printout used.  The table is made once per
// run in a temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#ifdef TABULIX_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include "bench_table.h"
#include "report/output.h"
#include "report/report.h"
#include "shell/custom_report.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_table.h"
#include "trv60.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRecords = 200000;

std::string Folder() {
  static const std::string folder = [] {
    std::string f = (fs::temp_directory_path() / ("tabulix-bench-printout-" + std::to_string(::getpid()))).string();
    fs::create_directories(f);
    return f + "/";
  }();
  return folder;
}

// The memo of the 0-based record `i`: one to three short lines.
std::string MemoOf(uint64_t i) {
  const uint64_t h = bench::Mix(i * 7 + 3);
  std::string text = "Order " + std::to_string(i + 1) + " shipped by road";
  if (h % 3 >= 1) text += "\r\nCalled back on a Tuesday about the invoice and its date";
  if (h % 3 == 2) text += "\r\nPaid in full";
  return text;
}

const std::string& TablePath() {
  static const std::string path = [] {
    const std::string plain = Folder() + "plain.dbf";
    bench::WriteBenchTable(plain, kRecords);
    tableaccess::TZorvanTable t;
    t.SetDatabaseName(Folder());
    t.SetTableType(tableaccess::ttTQFOX);
    if (!t.CreateNew("orders.dbf", 2, 1)) throw std::runtime_error("cannot create the bench table");
    for (const bench::BenchField& f : bench::kBenchFields) t.CreateField(f.name, std::string(1, f.type), f.width, f.decimals);
    t.CreateField("NOTES", "M", 10, 0);
    if (!t.CreateExec()) throw std::runtime_error("cannot create the bench table");
    t.SetTableName("orders.dbf");
    t.SetExclusive(true);
    t.Open();
    t.AppendFrom(plain, tableaccess::TZorvanTable::DriverCode(tableaccess::ttTQFOX), "");
    t.SetSpeedMode(true);
    t.GoTop();
    for (uint64_t i = 0; !t.Eof(); ++i) {
      const std::string memo = MemoOf(i);
      t.Replace("NOTES", TQ_REPLACE_MEMO, memo.c_str());
      t.Skip(1);
    }
    t.Commit();
    t.SetSpeedMode(false);
    if (t.RecCount() != int32_t(kRecords)) throw std::runtime_error("the bench table is short");
    t.Close();
    return Folder() + "orders.dbf";
  }();
  return path;
}

shell::TCustomReport Build(tableaccess::TZorvanTable& table) {
  shell::TPrintRequest request;
  request.DataSet = &table;
  request.TableName = TablePath();
  return shell::BuildCustomReport(request);
}

void OpenTable(tableaccess::TZorvanTable& table) {
  table.SetTableName(TablePath());
  table.SetTableType(tableaccess::ttTQFOX);
  table.Open();
}

void BM_PrintoutFirstPage(benchmark::State& state) {
  TablePath();
  double total_ms = 0;
  int pages_counted = 0;
  for (auto _ : state) {
    tableaccess::TZorvanTable table;
    OpenTable(table);
    const auto start = std::chrono::steady_clock::now();
    shell::TCustomReport built = Build(table);
    report::TReport& r = *built.Report;
    // As the preview opens: a short first slice of layout, then page 1 at 100 %.
    r.paint_before_count = true;
    r.LayOutMore(150);
    const double dpi = 96.0;
    QImage image(qRound(r.page_size.width() * dpi / 72.0), qRound(r.page_size.height() * dpi / 72.0),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      r.PaintPage(painter, 1);
    }
    total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    pages_counted = r.PagesLaidOut();
    table.Close();
  }
  const double ms = total_ms / double(state.iterations());
  state.counters["ms"] = ms;
  state.counters["pages_known"] = pages_counted;
  state.counters["target_ms"] = 1000;
}
BENCHMARK(BM_PrintoutFirstPage)->Unit(benchmark::kMillisecond)->Iterations(3);

// The file fontconfig gives for a face (as Qt finds its fonts).
std::string FontFile(const QString& family, const QString& style) {
#ifdef TABULIX_HAVE_FONTCONFIG
  std::string file = "?";
  FcPattern* pattern = FcPatternCreate();
  const std::string f = family.toStdString(), s = style.toStdString();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(f.c_str()));
  FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(s.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* path = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
      file = reinterpret_cast<const char*>(path);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return file;
#else
  (void)family;
  (void)style;
  return "(built without fontconfig)";
#endif
}

// Prints the faces the report's texts are drawn with and their files.
void SayFonts(const char* run, const report::TReport& r) {
  std::set<std::string> said;
  auto say = [&](const report::TBand& band) {
    for (const report::TElement& e : band.elements) {
      const QFontInfo info(e.font);
      const std::string line = e.font.family().toStdString() + (e.font.bold() ? " bold" : "") + " -> " +
                               info.family().toStdString() + " " + info.styleName().toStdString() + ": " +
                               FontFile(info.family(), info.styleName());
      if (said.insert(line).second) std::fprintf(stderr, "bench_printout %s: font %s\n", run, line.c_str());
    }
  };
  for (const report::TBand* band : {&r.title, &r.page_header, &r.column_header, &r.summary, &r.page_footer}) say(*band);
  for (const report::TSection& section : r.sections) {
    say(section.header);
    say(section.detail);
    say(section.footer);
  }
}

void WholePdf(benchmark::State& state, const char* run) {
  TablePath();
  double total_s = 0;
  int pages = 0;
  for (auto _ : state) {
    tableaccess::TZorvanTable table;
    OpenTable(table);
    const auto start = std::chrono::steady_clock::now();
    shell::TCustomReport built = Build(table);
    QString error;
    if (!report::ExportPdf(*built.Report, QString::fromStdString(Folder() + "orders.pdf"), &error)) {
      state.SkipWithError(("the PDF was not written: " + error.toStdString()).c_str());
      return;
    }
    total_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pages = built.Report->PageCount();
    SayFonts(run, *built.Report);
    table.Close();
  }
  const double s = total_s / double(state.iterations());
  state.counters["s"] = s;
  state.counters["records_per_s"] = s > 0 ? kRecords / s : 0;
  state.counters["pages"] = pages;
  std::error_code ec;
  state.counters["pdf_mb"] = double(fs::file_size(Folder() + "orders.pdf", ec)) / 1e6;
  state.counters["target_records_per_s"] = 20000;
}

void BM_PrintoutWholePdf(benchmark::State& state) { WholePdf(state, "WholePdf"); }
BENCHMARK(BM_PrintoutWholePdf)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PrintoutWholePdfCff(benchmark::State& state) {
  const QString file = QStringLiteral(TABULIX_TESTDATA_DIR "/fonts/NimbusSans-Regular.otf");
  const int id = QFontDatabase::addApplicationFont(file);
  if (id < 0) {
    state.SkipWithError(("cannot load " + file.toStdString()).c_str());
    return;
  }
  // Arial, wherever it is not a face of its own, is this one (as the URW
  // fonts' fontconfig rules have it).
  const QString family = QFontDatabase::applicationFontFamilies(id).value(0);
  QFont::insertSubstitution(QStringLiteral("Arial"), family);
  std::fprintf(stderr, "bench_printout WholePdfCff: %s is %s\n", qPrintable(file), qPrintable(family));
  WholePdf(state, "WholePdfCff");
  QFont::removeSubstitutions(QStringLiteral("Arial"));
  QFontDatabase::removeApplicationFont(id);
}
BENCHMARK(BM_PrintoutWholePdfCff)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  if (!tableaccess::EnsureEngineLoaded()) {
    std::fprintf(stderr, "bench_printout: the table engine could not be loaded\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  return 0;
}
