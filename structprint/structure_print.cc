/*
 * Builds three scratch FoxPro tables (table summary, fields, index tags) in a data folder and lays
 * a report over them. BuildPrintTables reserves a file suffix under a lock file, creates and
 * empties the tables, and Fill copies into them what the opened source table reports. BuildReport
 * then binds sections and computed texts to those tables and to the counters size_sum_ and
 * tag_count_ that Fill sets. Cleanup closes and deletes the tables and releases the lock; the
 * destructor calls it too, so the report must be printed and dropped before the job ends.
 */
#include "structprint/structure_print.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocale>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "rtl/strings.h"
#include "settings/program_folder.h"
#include "tableaccess/index_list.h"
#include "tableaccess/table_info.h"

namespace structprint {

namespace fs = std::filesystem;
using report::PixelsToPoints;
using report::TElement;
using report::TElementKind;
using tableaccess::TZorvanTable;

namespace {

// Thrown by the build steps and caught in BuildPrintTables, where its text becomes an entry of
// errors_.
class EBuildStructureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Passed as CreateNew's table-type argument, so that every scratch table is written as a FoxPro
// file.
constexpr int16_t kFoxPro = 2;

// Scratch tables are opened exclusively, so no other program can use them while a printout fills
// or reads them.
std::unique_ptr<TZorvanTable> NewPrintTable() {
  auto t = std::make_unique<TZorvanTable>();
  t->SetTableType(tableaccess::ttTQFOX);
  t->SetExclusive(true);
  return t;
}

struct TFieldSpec {
  const char* name;
  const char* type;
  int16_t width;
};

// False only when CreateNew fails; otherwise one field per spec with 0 decimals, then the result
// of CreateExec.
bool CreateTable(TZorvanTable& table, const std::string& file, const std::vector<TFieldSpec>& fields) {
  if (!table.CreateNew(file, kFoxPro, int16_t(fields.size()))) return false;
  for (const TFieldSpec& f : fields) table.CreateField(f.name, f.type, f.width, 0);
  return table.CreateExec();
}

// The header length stored in bytes 8 and 9 of a DBF file; 0 when unreadable.
int64_t HeaderLength(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char h[12] = {};
  // A file shorter than 12 bytes gives 0, and the size estimate then counts only the records.
  if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return 0;
  // Little-endian: h[8] = 0xA1 and h[9] = 0x03 give 0x03A1, which is 929 bytes.
  return int64_t(h[8]) | (int64_t(h[9]) << 8);
}

// Errors are collected in ec and ignored, so files that are already gone do not stop the cleanup.
void DeleteWithIndex(const std::string& dbf) {
  std::error_code ec;
  fs::path p(dbf);
  fs::remove(p, ec);
  // The compound index, in whichever letter case the engine wrote it.
  for (const char* ext : {".CDX", ".cdx"}) fs::remove(fs::path(p).replace_extension(ext), ec);
}

// Thousands are grouped the English way whatever the system locale is: 1234567 becomes
// "1,234,567".
QString Grouped(int64_t value) { return QLocale(QLocale::English).toString(qlonglong(value)); }

QFont Arial(double points, bool bold = false, bool italic = false) {
  QFont f(QStringLiteral("Arial"));
  f.setPointSizeF(points);
  f.setBold(bold);
  f.setItalic(italic);
  return f;
}

// The element is one line of the font tall; the other builders start from this rectangle.
TElement Label(const QString& text, double left, double top, double width, const QFont& font,
               Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop) {
  TElement e;
  e.kind = TElementKind::Label;
  e.text = text;
  e.font = font;
  e.alignment = align;
  e.rect = QRectF(left, top, width, report::LineHeight(font));
  return e;
}

// The text is computed when the element prints, not here, so the lambdas below read whatever
// record the tables are on at print time.
TElement Calc(std::function<QString()> value, double left, double top, double width, const QFont& font,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop) {
  TElement e = Label(QString(), left, top, width, font, align);
  e.kind = TElementKind::CalcText;
  e.calc = [value](const report::TCalcContext&) { return value(); };
  return e;
}

// Printed once for each record of ds, showing that record's value of `field`.
TElement Data(db::TDataSet* ds, const char* field, double left, double top, double width, const QFont& font,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop) {
  TElement e = Label(QString(), left, top, width, font, align);
  e.kind = TElementKind::DataText;
  e.dataset = ds;
  e.field = field;
  return e;
}

TElement Line(double left, double top, double width) {
  TElement e;
  e.kind = TElementKind::Line;
  e.rect = QRectF(left, top, width, 0);
  e.pen = QPen(Qt::black, 0.75);
  return e;
}

// The shaded rounded panel behind the "Stats", "Structure" and "Index" headings.
TElement Box(double left, double top, double width, double height) {
  TElement e;
  e.kind = TElementKind::Shape;
  e.shape = report::TShapeKind::RoundRect;
  e.rect = QRectF(left, top, width, height);
  e.brush = QColor(0xE4, 0xE8, 0xEE);
  e.pen = QPen(QColor(0x70, 0x78, 0x88), 0.75);
  e.radius = 6;
  return e;
}

TElement Check(db::TDataSet* ds, const char* field, double left, double top, double width) {
  TElement e;
  e.kind = TElementKind::CheckBox;
  e.dataset = ds;
  e.field = field;
  e.rect = QRectF(left, top, width, 12);
  return e;
}

// Empty when the table is closed or empty or has no such field; otherwise the trimmed value of the
// current record as report text.
QString FieldText(TZorvanTable& t, const char* name) {
  if (!t.Active() || t.IsEmpty()) return QString();
  db::TField* f = t.FindField(name);
  return f ? report::AnsiText(rtl::Trim(f->AsString())) : QString();
}

// A null, absent or unreadable field gives 0; other values are truncated to an integer.
int64_t FieldNumber(TZorvanTable& t, const char* name) {
  if (!t.Active() || t.IsEmpty()) return 0;
  db::TField* f = t.FindField(name);
  return f && !f->IsNull() ? int64_t(f->AsFloat()) : 0;
}

}  // namespace

std::string DefaultDataFolder() { return settings::ProgramDataFolder() + "data/"; }

std::string TypeDisplayName(int32_t ordinal) { return tableaccess::TableTypeDisplayName(ordinal); }

// A missing trailing slash is added: "/tmp/x" becomes "/tmp/x/". An empty folder stays empty, so
// the table paths are relative.
TStructurePrintJob::TStructurePrintJob(std::string data_folder) : folder_(std::move(data_folder)) {
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  print_tables_ = NewPrintTable();
  structure_table_ = NewPrintTable();
  index_table_ = NewPrintTable();
}

TStructurePrintJob::~TStructurePrintJob() { Cleanup(); }

// With folder "/d/", base "PRINTSTRU" and suffix "007", the path is "/d/PRINTSTRU007.dbf".
std::string TStructurePrintJob::TablePath(const std::string& base) const { return folder_ + base + suffix_ + ".dbf"; }

// Tries the suffixes 001 to 100 in turn and keeps the first one whose lock file it can lock and
// whose PRINTSTRU table, if present, opens exclusively. The kept descriptor stays locked until
// Cleanup.
bool TStructurePrintJob::ReserveSuffix() {
  for (int n = 1; n <= 100; ++n) {
    std::string nnn = std::to_string(n);
    // Pads to three digits: 7 becomes "007", and 100 stays "100".
    nnn.insert(0, 3 - nnn.size(), '0');
    std::string lock = folder_ + "PRINTSTRU" + nnn + ".lck";
    int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) continue;
    // A non-blocking lock, so a suffix that another printout holds is skipped instead of waited
    // for.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    // The lock counts only while the file we locked is still the one the name
    // names (its last holder removes it when done).
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0 || ::stat(lock.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
        held.st_dev != named.st_dev) {
      ::close(fd);
      --n;  // the same suffix again, with the file now there
      continue;
    }
    // A table of this suffix that another program holds open is not ours.
    suffix_ = nnn;
    // Only the PRINTSTRU table of the suffix is probed; the other two tables are not checked.
    std::string dbf = TablePath("PRINTSTRU");
    std::error_code ec;
    if (fs::exists(dbf, ec)) {
      TZorvanTable probe;
      probe.SetTableType(tableaccess::ttTQFOX);
      probe.SetTableName(dbf);
      probe.SetExclusive(true);
      bool free = false;
      try {
        probe.Open();
        // The table counts as free only when the exclusive open succeeds.
        free = probe.Active();
        probe.Close();
      } catch (const std::exception&) {
        free = false;
      }
      if (!free) {
        // Passed over: the lock file goes, removed while still locked as at
        // the end of a printout (whoever opened it meanwhile sees that the
        // name no longer names the file it locked).
        suffix_.clear();
        ::unlink(lock.c_str());
        ::close(fd);
        continue;
      }
    }
    // The descriptor is kept open, because closing it would release the flock before the printout
    // ends.
    lock_fd_ = fd;
    lock_path_ = lock;
    return true;
  }
  // All 100 suffixes are taken or unusable; the caller reports that the print tables cannot be
  // created.
  suffix_.clear();
  return false;
}

// The names are set before the files are created so that the Open calls in BuildPrintTables find
// them. The && chain stops at the first table that fails.
bool TStructurePrintJob::CreateTables() {
  print_tables_->SetTableName(TablePath("PRINTTABLES"));
  structure_table_->SetTableName(TablePath("PRINTSTRU"));
  index_table_->SetTableName(TablePath("PRINTINDEX"));
  // TAGNAME holds a whole tag or index-file name.
  return CreateTable(*print_tables_, TablePath("PRINTTABLES"),
                     {{"TABLENO", "N", 3}, {"TABLENAME", "C", 254}, {"TABLETYPE", "N", 1}, {"FIELDCOUNT", "N", 3},
                      {"RECCOUNT", "N", 10}, {"RECSIZE", "N", 10}, {"FILESIZE", "N", 12}, {"LASTUPDATE", "D", 8}}) &&
         CreateTable(*structure_table_, TablePath("PRINTSTRU"),
                     {{"TABLENO", "N", 3}, {"NO", "N", 4}, {"NAME", "C", 10}, {"TYPE", "C", 1}, {"SIZE", "N", 5},
                      {"PREC", "N", 3}, {"OFFSET", "N", 5}}) &&
         CreateTable(*index_table_, TablePath("PRINTINDEX"),
                     {{"TABLENO", "N", 3}, {"NO", "N", 3}, {"TAGNAME", "C", 254}, {"KEYEXPR", "C", 254},
                      {"UNIQUE", "L", 1}, {"CASESENS", "L", 1}, {"DESC", "L", 1}});
}

// Clears earlier errors and calls Cleanup so that a reused job drops its old suffix and lock
// first. Returns true only when nothing at all was reported, including index files that Fill could
// not open.
bool TStructurePrintJob::BuildPrintTables(const std::string& path, int32_t type,
                                          const std::vector<std::string>& index_files) {
  errors_.clear();
  Cleanup();
  std::error_code ec;
  // A failure here is not checked directly; ReserveSuffix then cannot open a lock file and the
  // build fails there.
  fs::create_directories(folder_, ec);
  if (!ReserveSuffix()) {
    errors_.push_back("Unable to create print tables...");
    return false;
  }
  try {
    if (!CreateTables()) throw EBuildStructureError("Unable to create print tables...");
    for (TZorvanTable* t : {print_tables_.get(), structure_table_.get(), index_table_.get()}) {
      // Zap empties the tables, in case a reused suffix left records behind.
      t->Open();
      t->Zap();
    }
    Fill(path, type, index_files);
  } catch (const std::exception& e) {
    errors_.push_back(e.what());
  }
  // The header's computed texts read the current record of the summary table, so every table is
  // put back on its first record before printing.
  for (TZorvanTable* t : {print_tables_.get(), structure_table_.get(), index_table_.get()}) {
    try {
      if (t->Active()) t->First();
    } catch (const std::exception&) {
      // Rewinding is best effort; a read that fails is reported by the engine's error box.
    }
  }
  return errors_.empty();
}

// True only when the NTX header can be read, its key expression is not blank, and that expression
// evaluates without error to non-zero on `table`, so that it uses the table's fields.
bool NtxKeyIsTheTables(TZorvanTable& table, const std::string& ntx_file) {
  // The key expression: bytes 22 to 277 of the header, up to the first zero.
  std::ifstream in(ntx_file, std::ios::binary);
  char header[278] = {};
  if (!in.read(header, sizeof header)) return false;
  // strnlen stops at 256 bytes, so a header with no zero byte still gives a bounded key.
  std::string key = rtl::Trim(std::string(header + 22, strnlen(header + 22, 256)));
  if (key.empty()) return false;
  try {
    return table.EvalTest(key) != 0;
  } catch (const std::exception&) {
    return false;
  }
}

// The source is opened shared and read-only, so a table that the main window holds open can still
// be described.
void TStructurePrintJob::Fill(const std::string& path, int32_t type, const std::vector<std::string>& index_files) {
  TZorvanTable table;
  table.SetTableName(path);
  table.SetTableType(tableaccess::TableTypeOfCode(type));
  table.SetExclusive(false);
  table.SetReadOnly(true);
  table.Open();
  if (!table.Active()) throw EBuildStructureError("Unable to open table: " + path);
  // Read before any index files are opened, so these figures describe the table file itself.
  const int fields = table.FieldCountEngine();
  const int32_t records = table.RecCount();
  const int32_t record_size = table.RecSize();

  TZorvanTable& head = *print_tables_;
  head.Append();
  // Every row gets TABLENO 1. It is the report's group field and the key of each scratch index.
  head.FieldByName("TABLENO")->SetAsInteger(1);
  head.FieldByName("TABLENAME")->SetAsString(path);
  // The engine's type goes through its code to an ordinal that TypeDisplayName later turns into
  // the "Table type:" text.
  head.FieldByName("TABLETYPE")->SetAsInteger(tableaccess::TableTypeOrdinal(tableaccess::TableTypeCode(table.TableType())));
  head.FieldByName("FIELDCOUNT")->SetAsInteger(fields);
  head.FieldByName("RECCOUNT")->SetAsInteger(records);
  head.FieldByName("RECSIZE")->SetAsInteger(record_size);
  // The file's size: its header and its records.
  int64_t header = HeaderLength(tableaccess::TableFullFileName(table));
  // Header and records only: a 929-byte header and 100 records of 50 bytes give 5929.
  head.FieldByName("FILESIZE")->SetAsFloat(double(header + int64_t(records) * record_size));
  head.Post();
  head.IndexTag(tableaccess::StructuralIndexPath(head), "TABLENO", "TABLENO", 0, false, "");

  TZorvanTable& stru = *structure_table_;
  // size_sum_ adds up the widths of all fields; the structure footer reads it when it prints.
  size_sum_ = 0;
  // Engine field numbers start at 1, so NO runs from 1 to the field count.
  for (int i = 1; i <= fields; ++i) {
    std::string name = table.FieldName(int16_t(i));
    stru.Append();
    stru.FieldByName("TABLENO")->SetAsInteger(1);
    stru.FieldByName("NO")->SetAsInteger(i);
    stru.FieldByName("NAME")->SetAsString(name);
    stru.FieldByName("TYPE")->SetAsString(table.FieldType(name));
    stru.FieldByName("SIZE")->SetAsInteger(table.FieldWidth(name));
    stru.FieldByName("PREC")->SetAsInteger(table.FieldDecimals(name));
    stru.FieldByName("OFFSET")->SetAsInteger(table.FieldOffset(name));
    stru.Post();
    size_sum_ += table.FieldWidth(name);
  }
  if (stru.IndexTag(tableaccess::StructuralIndexPath(stru), "TABLENO", "TABLENO", 0, false, "") <= 0)
    throw EBuildStructureError("Error while Indexing Structure Table");

  // A Clipper table's NTX files: those it is shown with (the ones its view
  // state names) whose keys use only its fields.  Index files that merely lie
  // in the same folder may belong to any table and are not listed.
  if (table.TableType() == tableaccess::ttTQNTX) {
    // Only the given files are opened into the source table, so that ReadIndexList sees them. A
    // file that fails to open is recorded in errors_ and the rest are still tried.
    for (const std::string& f : index_files) {
      if (!NtxKeyIsTheTables(table, f)) continue;
      try {
        table.IndexOpen(f);
      } catch (const std::exception& e) {
        errors_.push_back("Unable to open the index file " + f + ": " + e.what());
      }
    }
  }

  tableaccess::TIndexTagList tags;
  // The tag list comes from the source table after any NTX files were opened into it.
  if (!tableaccess::ReadIndexList(table, tags)) throw EBuildStructureError("Unable to read the index tags of " + path);
  TZorvanTable& index = *index_table_;
  tag_count_ = 0;
  for (const tableaccess::TIndexRec& tag : tags) {
    index.Append();
    index.FieldByName("TABLENO")->SetAsInteger(1);
    index.FieldByName("NO")->SetAsInteger(tag.TagNo);
    // Only the last path component of the index file is kept, so "/a/b/NAME.NTX" is stored as
    // "NAME.NTX".
    const std::string name = fs::path(tag.IndexFile).filename().string();
    index.FieldByName("TAGNAME")->SetAsString(name);
    index.FieldByName("KEYEXPR")->SetAsString(tag.KeyExpr);
    index.FieldByName("UNIQUE")->SetAsBoolean(tag.Unique != 0);
    // An upper-cased key is marked "Case Sensitive", by the same test with
    // which the main window's index list flags the order, so that the two
    // agree when users compare them.
    index.FieldByName("CASESENS")->SetAsBoolean(tag.UpperKey != 0);
    index.FieldByName("DESC")->SetAsBoolean(tag.Descending != 0);
    index.Post();
    // tag_count_ feeds the "index tags" footer; it counts rows appended, not the tag numbers.
    ++tag_count_;
  }
  if (index.IndexTag(tableaccess::StructuralIndexPath(index), "TABLENO", "TABLENO", 0, false, "") <= 0)
    throw EBuildStructureError("Error while Indexing Index Table");
  // Closed only after a successful fill; when anything above throws, the local table is closed by
  // its own destructor.
  table.Close();
}

// Can be called repeatedly: after the first call the suffix is empty and lock_fd_ is -1, so
// nothing is deleted or unlinked twice. Tables are closed before their files are removed.
void TStructurePrintJob::Cleanup() {
  for (TZorvanTable* t : {print_tables_.get(), structure_table_.get(), index_table_.get()}) {
    try {
      if (t && t->Active()) t->Close();
    } catch (const std::exception&) {
      // Only closing the printout's scratch tables; the print's result is known already.
    }
  }
  if (!suffix_.empty()) {
    for (const char* base : {"PRINTTABLES", "PRINTSTRU", "PRINTINDEX"}) DeleteWithIndex(TablePath(base));
  }
  if (lock_fd_ >= 0) {
    // Removed while still locked, so nobody can take a lock on a file that is
    // about to go.
    ::unlink(lock_path_.c_str());
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
  suffix_.clear();
}

// Every computed text captures `head` or `this`, so the job must stay alive, and must not be
// cleaned up, for as long as the returned report is in use.
std::unique_ptr<report::TReport> TStructurePrintJob::BuildReport() {
  auto r = std::make_unique<report::TReport>();
  r->title_text = QStringLiteral("DBF Table Information Sheet");
  r->margin_left = r->margin_right = r->margin_top = r->margin_bottom = report::InchesToPoints(0.25);
  const double w = r->PrintableWidth();
  TZorvanTable* head = print_tables_.get();
  // A table that is not open is passed to its section as null instead of as a closed dataset.
  TZorvanTable* stru = structure_table_->Active() ? structure_table_.get() : nullptr;
  TZorvanTable* index = index_table_->Active() ? index_table_.get() : nullptr;
  const QFont label = Arial(10), value = Arial(10, true), small = Arial(8);
  // The height of one report row: a line of the 10-point label font plus 2 points of spacing.
  const double row = report::LineHeight(label) + 2;

  // Page header.
  report::TBand& ph = r->page_header;
  // The print date and time take the left half of the top line, and "page of pages" takes the
  // right half.
  TElement when;
  when.kind = TElementKind::SystemVar;
  when.system_var = report::TSystemVar::PrintDateTime;
  when.font = small;
  when.rect = QRectF(0, 0, w / 2, report::LineHeight(small));
  ph.Add(when);
  TElement pages = when;
  pages.system_var = report::TSystemVar::PageOfPages;
  pages.alignment = Qt::AlignRight | Qt::AlignTop;
  pages.rect = QRectF(w / 2, 0, w / 2, report::LineHeight(small));
  ph.Add(pages);
  double y = report::LineHeight(small) + 6;
  ph.Add(Label(QStringLiteral("DBF Table Information Sheet"), 0, y, w, Arial(18, true, true)));
  y += report::LineHeight(Arial(18)) + 2;
  ph.Add(Calc([head] { return QString::fromStdString(fs::path(FieldText(*head, "TABLENAME").toStdString()).filename().string()); },
              0, y, w, Arial(18, true)));
  y += report::LineHeight(Arial(18)) + 8;
  const double box_top = y;
  // Room for the "Stats" heading and its row + 2 gap, the six stat rows, and the 4-point top
  // inset: 7·row + 6 in all, inside 7·row + 12.
  const double box_height = row * 7 + 12;
  ph.Add(Box(0, box_top, w, box_height));
  y += 4;
  ph.Add(Label(QStringLiteral("Stats"), 8, y, 200, Arial(11, true)));
  y += row + 2;
  const double lx = 16, vx = 170;
  // Captures y by reference, so each stat goes on the next row and moves y down by one row.
  auto stat = [&](const QString& caption, std::function<QString()> text) {
    ph.Add(Label(caption, lx, y, vx - lx, label));
    ph.Add(Calc(std::move(text), vx, y, w - vx - 8, value));
    y += row;
  };
  stat(QStringLiteral("Path to table:"),
       [head] { return QString::fromStdString(fs::path(FieldText(*head, "TABLENAME").toStdString()).parent_path().string()); });
  stat(QStringLiteral("Table type:"),
       [head] { return QString::fromStdString(TypeDisplayName(int32_t(FieldNumber(*head, "TABLETYPE")))); });
  stat(QStringLiteral("Total number of fields:"), [head] { return Grouped(FieldNumber(*head, "FIELDCOUNT")); });
  stat(QStringLiteral("Total number of records:"), [head] { return Grouped(FieldNumber(*head, "RECCOUNT")); });
  stat(QStringLiteral("Record size:"), [head] { return Grouped(FieldNumber(*head, "RECSIZE")) + QStringLiteral(" bytes"); });
  // The estimate is the header and the records; the figures it adds are shown
  // beside it, so that it can be checked against the record size above.
  stat(QStringLiteral("File size (est):"), [head] {
    // The header size is recovered as total minus records × size: 5929 − 100 × 50 gives 929.
    const int64_t total = FieldNumber(*head, "FILESIZE"), records = FieldNumber(*head, "RECCOUNT"),
                  size = FieldNumber(*head, "RECSIZE");
    return Grouped(total) + QStringLiteral(" bytes (header ") + Grouped(total - records * size) +
           QStringLiteral(" + ") + Grouped(records) + QStringLiteral(" records \u00d7 ") + Grouped(size) +
           QStringLiteral(")");
  });
  // The page header ends 10 points below the stats box, so its height depends on the fonts' line
  // heights.
  ph.height = box_top + box_height + 10;

  // The fields.
  struct Column {
    const char* title;
    const char* field;
    double left, width;
    bool number;
  };
  // Numeric columns are right-aligned in both the heading and the detail rows; the left positions
  // are absolute points from the margin.
  const std::vector<Column> columns = {{"Field #", "NO", 8, 50, true},   {"Name", "NAME", 80, 110, false},
                                       {"Type", "TYPE", 200, 40, false}, {"Size", "SIZE", 250, 45, true},
                                       {"Prec", "PREC", 305, 40, true},  {"Offset", "OFFSET", 355, 55, true}};
  // Grouped by TABLENO, which is 1 on every row, so the header and footer print once around all
  // the fields.
  report::TSection& fields = r->AddSection(stru);
  fields.group_field = "TABLENO";
  report::TBand& fh = fields.header;
  fh.Add(Box(0, 4, w, row + 8));
  fh.Add(Label(QStringLiteral("Structure"), 8, 8, 200, Arial(11, true)));
  fh.Add(Line(0, row + 18, w));
  for (const Column& c : columns)
    fh.Add(Label(QString::fromLatin1(c.title), c.left, row + 22, c.width, value,
                 c.number ? (Qt::AlignRight | Qt::AlignTop) : (Qt::AlignLeft | Qt::AlignTop)));
  fh.Add(Line(0, 2 * row + 24, w));
  // Covers the panel, both rules and the column titles, the last rule ending at 2·row + 24.
  fh.height = 2 * row + 28;
  for (const Column& c : columns)
    fields.detail.Add(Data(stru, c.field, c.left, 0, c.width, label,
                           c.number ? (Qt::AlignRight | Qt::AlignTop) : (Qt::AlignLeft | Qt::AlignTop)));
  fields.detail.height = row;
  report::TBand& ff = fields.footer;
  ff.Add(Line(0, 2, w));
  ff.Add(Calc([head] {
            int64_t n = FieldNumber(*head, "FIELDCOUNT");
            return Grouped(n) + (n == 1 ? QStringLiteral(" field") : QStringLiteral(" fields"));
          },
          8, 6, 150, value));
  // The record's bytes: every field and the deletion flag.
  ff.Add(Calc([this] {
            // The extra 1 is the deletion-flag byte: fields 10, 8 and 4 wide give 23 bytes.
            int64_t n = size_sum_ + 1;
            return Grouped(n) + (n == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
          },
          200, 6, 150, value));
  ff.height = row + 16;

  // The index tags.
  report::TSection& tags = r->AddSection(index);
  tags.repeat_header = true;  // tags continuing on a page keep their heading
  report::TBand& th = tags.header;
  th.Add(Box(0, 4, w, row + 8));
  th.Add(Label(QStringLiteral("Index"), 8, 8, 200, Arial(11, true)));
  th.Add(Line(0, row + 18, w));
  th.Add(Label(QStringLiteral("Tag #"), 8, row + 22, 40, value, Qt::AlignRight | Qt::AlignTop));
  th.Add(Label(QStringLiteral("Tag Name"), 70, row + 22, 170, value));
  th.Add(Label(QStringLiteral("Unique?"), 250, row + 22, 70, value, Qt::AlignHCenter | Qt::AlignTop));
  th.Add(Label(QStringLiteral("Case Sensitive?"), 325, row + 22, 100, value, Qt::AlignHCenter | Qt::AlignTop));
  th.Add(Label(QStringLiteral("Descending?"), 430, row + 22, 80, value, Qt::AlignHCenter | Qt::AlignTop));
  th.Add(Label(QStringLiteral("Expression"), 70, 2 * row + 22, 200, value));
  th.Add(Line(0, 3 * row + 24, w));
  th.height = 3 * row + 28;
  report::TBand& td = tags.detail;
  // The band may grow, so that a long key expression can wrap onto more lines.
  td.stretch = true;
  td.Add(Data(index, "NO", 8, 0, 40, label, Qt::AlignRight | Qt::AlignTop));
  td.Add(Label(QStringLiteral("-"), 54, 0, 10, label));
  td.Add(Data(index, "TAGNAME", 70, 0, 170, label));
  td.Add(Check(index, "UNIQUE", 250, 0, 70));
  td.Add(Check(index, "CASESENS", 325, 0, 100));
  td.Add(Check(index, "DESC", 430, 0, 80));
  // The key expression sits on the second line of each tag and wraps across nearly the full width.
  TElement key = Data(index, "KEYEXPR", 70, row, w - 78, value);
  key.word_wrap = true;
  td.Add(key);
  // Two rows: the tag line with its check boxes, then the expression line.
  td.height = 2 * row + 4;
  report::TBand& tf = tags.footer;
  tf.Add(Line(0, 2, w));
  // Reads tag_count_ at print time, as set by the last Fill.
  tf.Add(Calc([this] {
            return Grouped(tag_count_) + (tag_count_ == 1 ? QStringLiteral(" index tag") : QStringLiteral(" index tags"));
          },
          8, 6, 200, value));
  tf.height = row + 16;

  // Page footer.
  QFont credit = Arial(7, false, true);
  r->page_footer.height = report::LineHeight(credit) + 4;
  r->page_footer.Add(Label(QStringLiteral("Printed by Tabulix, structure printing library Kelmora"), 0, 4, w, credit,
                           Qt::AlignHCenter | Qt::AlignTop));
  (void)PixelsToPoints;
  return r;
}

}  // namespace structprint
