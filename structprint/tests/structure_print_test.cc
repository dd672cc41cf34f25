// The structure printout: the temporary tables of every reference table, the
// report read back from PDF, the suffix reservation, the clean-up, and the
// library through dlopen as the main program calls it.
#include <dlfcn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "kelmora.h"
#include "rtl/strings.h"
#include "report/output.h"
#include "report/tests/pdf_text.h"
#include "tableaccess/index_list.h"
#include "tableaccess/table_info.h"
#include "structprint/structure_print.h"

namespace structprint {
namespace {

namespace fs = std::filesystem;
using report::testing::PdfText;
using tableaccess::TZorvanTable;

std::string Fixtures() {
  const char* env = std::getenv("TABULIX_FIXTURES_DIR");
  return std::string(env != nullptr ? env : TABULIX_FIXTURES_DIR) + "/";
}

class StructurePrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString() + "/";
    data_ = root_ + "data/";
    tables_ = root_ + "tables/";
    fs::create_directories(tables_);
    for (const auto& entry : fs::directory_iterator(Fixtures())) {
      std::string ext = entry.path().extension().string();
      if (ext == ".dbf" || ext == ".cdx" || ext == ".fpt" || ext == ".dbt") fs::copy(entry.path(), tables_);
    }
  }
  // Every file of the data folder with the suffix.
  std::vector<std::string> Leftovers(const std::string& suffix) {
    std::vector<std::string> out;
    if (!fs::exists(data_)) return out;
    for (const auto& entry : fs::directory_iterator(data_)) {
      std::string name = entry.path().filename().string();
      if (name.find(suffix) != std::string::npos) out.push_back(name);
    }
    return out;
  }
  std::string Render(TStructurePrintJob& job, const char* name) {
    auto r = job.BuildReport();
    std::string pdf = root_ + name;
    EXPECT_TRUE(report::ExportPdf(*r, QString::fromStdString(pdf)));
    if (const char* keep = std::getenv("TABULIX_KEEP_PDF")) fs::copy_file(pdf, std::string(keep) + "/" + name, fs::copy_options::overwrite_existing);
    return PdfText(pdf);
  }
  int32_t TypeOf(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    int c = f ? fgetc(f) : 0;
    if (f) fclose(f);
    int32_t type = tableaccess::TableTypeFromSignature(static_cast<unsigned char>(c));
    return type == 0 ? 2 : type;
  }
  QTemporaryDir dir_;
  std::string root_, data_, tables_;
};

TEST_F(StructurePrintTest, EveryReferenceTableListsEveryFieldAndIndex) {
  for (const char* name : {"CUSTCDX.dbf", "CUSTNTX.dbf", "PLAIN.dbf"}) {
    SCOPED_TRACE(name);
    std::string path = tables_ + name;
    int32_t type = TypeOf(path);
    // What the table holds, read on its own.
    TZorvanTable table;
    table.SetTableName(path);
    table.SetTableType(tableaccess::TableTypeOfCode(type));
    table.Open();
    ASSERT_TRUE(table.Active());
    std::vector<std::string> fields;
    for (int i = 1; i <= table.FieldCountEngine(); ++i) fields.push_back(table.FieldName(int16_t(i)));
    int32_t records = table.RecCount();
    table.Close();
    tableaccess::TIndexTagList tags;
    ASSERT_TRUE(tableaccess::ReadIndexList(table, tags));

    TStructurePrintJob job(data_);
    ASSERT_TRUE(job.BuildPrintTables(path, type)) << (job.Errors().empty() ? "" : job.Errors()[0]);
    EXPECT_EQ(job.Suffix(), "001");
    TZorvanTable& stru = job.StructureTable();
    EXPECT_EQ(stru.RecordCount(), int(fields.size()));
    stru.First();
    for (size_t i = 0; i < fields.size(); ++i, stru.Next()) {
      EXPECT_EQ(stru.FieldByName("NO")->AsInteger(), int(i + 1));
      EXPECT_EQ(rtl::Trim(stru.FieldByName("NAME")->AsString()), fields[i]);
    }
    TZorvanTable& index = job.IndexTable();
    EXPECT_EQ(index.RecordCount(), int(tags.size()));
    EXPECT_EQ(job.PrintTables().FieldByName("RECCOUNT")->AsInteger(), records);

    std::string text = Render(job, (std::string(name) + ".pdf").c_str());
    EXPECT_NE(text.find("DBF Table Information Sheet"), std::string::npos);
    EXPECT_NE(text.find(name), std::string::npos);
    EXPECT_NE(text.find(tableaccess::TableTypeDisplayName(type)), std::string::npos);
    for (const std::string& field : fields)
      EXPECT_TRUE(std::regex_search(text, std::regex("\\b" + field + "\\b"))) << field;
    for (const tableaccess::TIndexRec& tag : tags) {
      EXPECT_TRUE(std::regex_search(text, std::regex("\\b" + tag.IndexFile + "\\b"))) << tag.IndexFile;
      EXPECT_NE(text.find(tag.KeyExpr.substr(0, 20)), std::string::npos) << tag.KeyExpr;
    }
    std::string count = std::to_string(tags.size()) + (tags.size() == 1 ? " index tag" : " index tags");
    EXPECT_NE(text.find(count), std::string::npos) << count;
    EXPECT_NE(text.find(std::to_string(fields.size()) + " fields"), std::string::npos);

    job.Cleanup();
    EXPECT_TRUE(Leftovers("001").empty()) << Leftovers("001")[0];
  }
}

// A one-field table: "1 field", 11 bytes; a tag on UPPER(NAME) is marked
// "Case Sensitive" as the main window's index list marks it (its key contains
// "UPPER(", in any case), one on NAME is not; a long tag file name is kept whole;
// the file size counts the header.
TEST_F(StructurePrintTest, OneFieldTableCaseFlagsAndFileSize) {
  std::string path = tables_ + "ONE.dbf";
  {
    TZorvanTable t;
    t.SetTableType(tableaccess::ttTQFOX);
    ASSERT_TRUE(t.CreateNew(path, 2, 1));
    t.CreateField("NAME", "C", 10, 0);
    ASSERT_TRUE(t.CreateExec());
    t.SetTableName(path);
    t.SetExclusive(true);
    t.Open();
    for (const char* v : {"alpha", "Beta", "gamma"}) {
      t.Append();
      t.FieldByName("NAME")->SetAsString(v);
      t.Post();
    }
    std::string cdx = tableaccess::StructuralIndexPath(t);
    ASSERT_GT(t.IndexTag(cdx, "UPNAME", "UPPER(NAME)", 0, false, ""), 0);
    ASSERT_GT(t.IndexTag(cdx, "NAME", "NAME", 0, true, ""), 0);
    t.Close();
  }
  TStructurePrintJob job(data_);
  ASSERT_TRUE(job.BuildPrintTables(path, 2)) << job.Errors()[0];
  TZorvanTable& index = job.IndexTable();
  ASSERT_EQ(index.RecordCount(), 2);
  EXPECT_EQ(index.FieldByName("TAGNAME")->Size(), 254);  // a whole tag or index-file name
  index.First();
  EXPECT_EQ(rtl::Trim(index.FieldByName("TAGNAME")->AsString()), "UPNAME");
  EXPECT_TRUE(index.FieldByName("CASESENS")->AsBoolean());
  EXPECT_FALSE(index.FieldByName("DESC")->AsBoolean());
  index.Next();
  EXPECT_EQ(rtl::Trim(index.FieldByName("TAGNAME")->AsString()), "NAME");
  EXPECT_FALSE(index.FieldByName("CASESENS")->AsBoolean());
  EXPECT_TRUE(index.FieldByName("DESC")->AsBoolean());
  // Header (32 + 32 per field + 1, and FoxPro's 263-byte back link) and 3 records of 11 bytes.
  int64_t expected = int64_t(fs::file_size(path));
  int64_t filesize = int64_t(job.PrintTables().FieldByName("FILESIZE")->AsFloat());
  EXPECT_TRUE(filesize == expected || filesize == expected - 1) << filesize << " vs " << expected;
  EXPECT_GT(filesize, 3 * 11);

  std::string text = Render(job, "one.pdf");
  EXPECT_NE(text.find("1 field"), std::string::npos);
  EXPECT_EQ(text.find("1 fields"), std::string::npos);
  EXPECT_NE(text.find("11 bytes"), std::string::npos);
  EXPECT_NE(text.find("2 index tags"), std::string::npos);
  EXPECT_NE(text.find("FoxPro"), std::string::npos);
}

// The size estimate says what it adds: the header and the records.
TEST_F(StructurePrintTest, FileSizeEstimateShowsItsParts) {
  TStructurePrintJob job(data_);
  const std::string path = tables_ + "CUSTCDX.dbf";
  ASSERT_TRUE(job.BuildPrintTables(path, 2)) << job.Errors()[0];
  TZorvanTable& head = job.PrintTables();
  const int64_t records = head.FieldByName("RECCOUNT")->AsInteger(), size = head.FieldByName("RECSIZE")->AsInteger();
  const int64_t total = int64_t(head.FieldByName("FILESIZE")->AsFloat());
  // The file is the estimate and its end-of-file byte.
  EXPECT_EQ(total + 1, int64_t(fs::file_size(path)));
  const QLocale english(QLocale::English);
  const std::string expected =
      english.toString(qlonglong(total)).toStdString() + " bytes (header " +
      english.toString(qlonglong(total - records * size)).toStdString() + " + " +
      english.toString(qlonglong(records)).toStdString() + " records \u00d7 " + english.toString(qlonglong(size)).toStdString() + ")";
  const std::string text = Render(job, "sizes.pdf");
  EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  job.Cleanup();
}

TEST_F(StructurePrintTest, SuffixHeldByAnotherPrintoutIsPassedOver) {
  fs::create_directories(data_);
  int fd = ::open((data_ + "PRINTSTRU001.lck").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  TStructurePrintJob job(data_);
  ASSERT_TRUE(job.BuildPrintTables(tables_ + "PLAIN.dbf", 2));
  EXPECT_EQ(job.Suffix(), "002");
  EXPECT_TRUE(fs::exists(data_ + "PRINTSTRU002.dbf"));
  // A second printout at the same time takes the next one.
  TStructurePrintJob other(data_);
  ASSERT_TRUE(other.BuildPrintTables(tables_ + "PLAIN.dbf", 2));
  EXPECT_EQ(other.Suffix(), "003");
  other.Cleanup();
  job.Cleanup();
  EXPECT_TRUE(Leftovers("002").empty());
  EXPECT_TRUE(Leftovers("003").empty());
  ::close(fd);
}

// PRINTSTRU001.dbf held open by another program: the printout takes 002 and
// leaves no file of 001 behind (its lock file included).
TEST_F(StructurePrintTest, SuffixWhoseTableIsHeldElsewhereIsPassedOverWithoutLeftovers) {
  fs::create_directories(data_);
  const std::string held_path = data_ + "PRINTSTRU001.dbf";
  {
    TZorvanTable t;
    t.SetTableType(tableaccess::ttTQFOX);
    ASSERT_TRUE(t.CreateNew(held_path, 2, 1));
    t.CreateField("NO", "N", 3, 0);
    ASSERT_TRUE(t.CreateExec());
  }
  TZorvanTable held;
  held.SetTableType(tableaccess::ttTQFOX);
  held.SetTableName(held_path);
  held.SetExclusive(true);
  held.Open();
  ASSERT_TRUE(held.Active());
  const auto before = Leftovers("001");
  TStructurePrintJob job(data_);
  ASSERT_TRUE(job.BuildPrintTables(tables_ + "PLAIN.dbf", 2));
  EXPECT_EQ(job.Suffix(), "002");
  EXPECT_EQ(Leftovers("001"), before);  // the held table, and no lock file
  job.Cleanup();
  EXPECT_TRUE(Leftovers("002").empty());
  held.Close();
}

// PRINTSTRU001.dbf held open alone by another process: the engine's own
// refusal of an exclusive open passes the name over; the held file stays as
// it was.
TEST_F(StructurePrintTest, SuffixWhoseTableAnotherProcessHoldsIsPassedOver) {
  fs::create_directories(data_);
  const std::string held_path = data_ + "PRINTSTRU001.dbf";
  {
    TZorvanTable t;
    t.SetTableType(tableaccess::ttTQFOX);
    ASSERT_TRUE(t.CreateNew(held_path, 2, 1));
    t.CreateField("NO", "N", 3, 0);
    ASSERT_TRUE(t.CreateExec());
  }
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    char ok = 0;
    {
      TZorvanTable held;
      held.SetTableType(tableaccess::ttTQFOX);
      held.SetTableName(held_path);
      held.SetExclusive(true);
      try {
        held.Open();
        ok = held.Active() ? 1 : 0;
      } catch (...) {
        // ok stays 0: the parent is told the table could not be held and fails.
      }
      (void)!::write(ready[1], &ok, 1);
      char wait = 0;
      (void)!::read(done[0], &wait, 1);  // until the parent closes its end
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 1);
  auto release = [&] {
    ::close(done[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
  };
  // Whether this engine sees another process's exclusive open at all.
  bool refused = false;
  {
    TZorvanTable probe;
    probe.SetTableType(tableaccess::ttTQFOX);
    probe.SetTableName(held_path);
    probe.SetExclusive(true);
    try {
      probe.Open();
      refused = !probe.Active();
      probe.Close();
    } catch (const std::exception&) {
      refused = true;
    }
  }
  if (!refused) {
    release();
    GTEST_SKIP() << "the engine does not refuse an exclusive open another process holds";
  }
  const auto before = Leftovers("001");
  TStructurePrintJob job(data_);
  const bool built = job.BuildPrintTables(tables_ + "PLAIN.dbf", 2);
  const std::string suffix = job.Suffix();
  job.Cleanup();
  release();
  ASSERT_TRUE(built);
  EXPECT_EQ(suffix, "002");
  EXPECT_EQ(Leftovers("001"), before);
  EXPECT_TRUE(Leftovers("002").empty());
}

// Index tags that continue on a further page keep their heading and column
// titles there.
TEST_F(StructurePrintTest, IndexRowsContinuingOnANewPageRepeatTheirHeading) {
  std::string path = tables_ + "MANY.dbf";
  {
    TZorvanTable t;
    t.SetTableType(tableaccess::ttTQFOX);
    ASSERT_TRUE(t.CreateNew(path, 2, 1));
    t.CreateField("NAME", "C", 10, 0);
    ASSERT_TRUE(t.CreateExec());
    t.SetTableName(path);
    t.SetExclusive(true);
    t.Open();
    std::string cdx = tableaccess::StructuralIndexPath(t);
    for (int i = 1; i <= 40; ++i)
      ASSERT_GT(t.IndexTag(cdx, "TAG" + std::to_string(i), "NAME+STR(" + std::to_string(i) + ")", 0, false, ""), 0);
    t.Close();
  }
  TStructurePrintJob job(data_);
  ASSERT_TRUE(job.BuildPrintTables(path, 2)) << job.Errors()[0];
  auto r = job.BuildReport();
  const std::string pdf = root_ + "many.pdf";
  ASSERT_TRUE(report::ExportPdf(*r, QString::fromStdString(pdf)));
  const int pages = r->PageCount();
  ASSERT_GE(pages, 2);
  for (int page = 1; page <= pages; ++page) {
    SCOPED_TRACE(page);
    const std::string text = PdfText(pdf, page);
    if (!std::regex_search(text, std::regex("\\bTAG\\d+\\b"))) continue;  // no tag rows on this page
    for (const char* title : {"Index", "Tag #", "Tag Name", "Unique?", "Case Sensitive?", "Descending?", "Expression"})
      EXPECT_NE(text.find(title), std::string::npos) << title;
  }
  EXPECT_TRUE(std::regex_search(PdfText(pdf, pages), std::regex("\\bTAG40\\b")));
  job.Cleanup();
}

// A Clipper table names no index files: it lists the NTX files it is shown
// with (those its view state names) whose keys use only its fields.  NTX files
// that merely lie beside it are not its orders, even where their keys would
// evaluate on it (a table with the same field names), and a given NTX of
// another table's fields is left out.
TEST_F(StructurePrintTest, ClipperTableListsOnlyTheNtxFilesItIsShownWith) {
  const std::string folder = root_ + "clipper/";
  fs::create_directories(folder);
  auto make = [&](const std::string& file, const std::vector<std::string>& fields,
                  const std::vector<std::pair<std::string, std::string>>& indexes) {
    TZorvanTable t;
    t.SetTableType(tableaccess::ttTQNTX);
    ASSERT_TRUE(t.CreateNew(folder + file, 1, int16_t(fields.size())));
    for (const std::string& f : fields) t.CreateField(f, "C", 10, 0);
    ASSERT_TRUE(t.CreateExec());
    t.SetTableName(folder + file);
    t.SetExclusive(true);
    t.Open();
    t.Append();
    t.FieldByName(fields[0])->SetAsString("alpha");
    t.Post();
    for (const auto& [ntx, key] : indexes) ASSERT_GT(t.Index(folder + ntx, key, 0, false, ""), 0) << ntx;
    t.Close();
  };
  make("PEOPLE.dbf", {"NAME", "CITY"}, {{"byname.ntx", "NAME"}, {"bycity.ntx", "UPPER(CITY)+NAME"}});
  make("OTHER.dbf", {"ZIP"}, {{"byzip.ntx", "ZIP"}});
  // Same field names as PEOPLE, no index files of its own.
  make("PLAIN.dbf", {"NAME", "CITY"}, {});
  const std::string path = folder + "PEOPLE.dbf";
  auto rows = [](TZorvanTable& index) {
    std::vector<std::string> out;
    for (index.First(); !index.Eof(); index.Next())
      out.push_back(rtl::Trim(index.FieldByName("TAGNAME")->AsString()) + " = " +
                    rtl::Trim(index.FieldByName("KEYEXPR")->AsString()));
    return out;
  };
  struct Case {
    const char* what;
    std::string table;
    std::vector<std::string> shown_with;
    std::vector<std::string> listed;
  };
  const std::vector<Case> cases = {
      {"shown with nothing", path, {}, {}},
      {"shown with its files", path, {folder + "bycity.ntx", folder + "byname.ntx"},
       {"bycity.ntx = UPPER(CITY)+NAME", "byname.ntx = NAME"}},
      {"shown with one of them and another table's", path, {folder + "byname.ntx", folder + "byzip.ntx"},
       {"byname.ntx = NAME"}},
      {"a table without index files beside another's", folder + "PLAIN.dbf", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TStructurePrintJob job(data_);
    ASSERT_TRUE(job.BuildPrintTables(c.table, 1, c.shown_with)) << job.Errors()[0];
    EXPECT_EQ(rows(job.IndexTable()), c.listed);
    const std::string text = Render(job, "clipper.pdf");
    EXPECT_EQ(text.find("found in folder"), std::string::npos);
    EXPECT_EQ(text.find("byzip"), std::string::npos);
    const std::string count = c.listed.size() == 1 ? "1 index tag" : std::to_string(c.listed.size()) + " index tags";
    EXPECT_NE(text.find(count), std::string::npos) << text;
    job.Cleanup();
  }
}

// The reference Clipper-style table without index files, in a folder that
// holds another table's NTX files: its printout has no index rows.
TEST_F(StructurePrintTest, PlainTableBesideAnotherTablesNtxFilesListsNoIndex) {
  for (const auto& entry : fs::directory_iterator(Fixtures()))
    if (entry.path().extension() == ".ntx") fs::copy(entry.path(), tables_);
  TStructurePrintJob job(data_);
  ASSERT_TRUE(job.BuildPrintTables(tables_ + "PLAIN.dbf", 1)) << job.Errors()[0];
  EXPECT_EQ(job.IndexTable().RecordCount(), 0);
  const std::string text = Render(job, "plain.pdf");
  EXPECT_EQ(text.find("CNACTIVE"), std::string::npos) << text;
  EXPECT_NE(text.find("0 index tags"), std::string::npos) << text;
  job.Cleanup();
}

TEST_F(StructurePrintTest, MissingTableIsReportedAndTheReportStillBuilds) {
  TStructurePrintJob job(data_);
  EXPECT_FALSE(job.BuildPrintTables(tables_ + "NOSUCH.dbf", 2));
  ASSERT_FALSE(job.Errors().empty());
  std::string text = Render(job, "missing.pdf");
  EXPECT_NE(text.find("DBF Table Information Sheet"), std::string::npos);
  job.Cleanup();
  EXPECT_TRUE(Leftovers("001").empty());
}

// The library as the main program uses it: loaded by path, symbol checked,
// bad parameters answered with a code (no quit request, nothing shown), and
// a real printout whose preview is closed by a timer.
TEST_F(StructurePrintTest, LibraryThroughDlopen) {
  std::string library = std::string(TABULIX_PROGRAM_DIR) + "/libKelmora.so";
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto show = reinterpret_cast<TShowPrintStructure>(dlsym(handle, "ShowPrintStructure"));
  ASSERT_NE(show, nullptr);
  auto with_indexes =
      reinterpret_cast<int (*)(const char*, int32_t, const char*)>(dlsym(handle, "ShowPrintStructureWithIndexes"));
  ASSERT_NE(with_indexes, nullptr);
  EXPECT_EQ(with_indexes("", 1, "A.NTX\n"), KELMORA_INVALID_PARAMETERS);
  EXPECT_EQ(dlsym(handle, "BuildPrintTables"), nullptr);  // nothing else is exported
  qputenv("TABULIX_HOME", QByteArray::fromStdString(root_));
  EXPECT_EQ(show("", 2), KELMORA_INVALID_PARAMETERS);
  EXPECT_EQ(show(nullptr, 2), KELMORA_INVALID_PARAMETERS);
  EXPECT_EQ(show((tables_ + "PLAIN.dbf").c_str(), -1), KELMORA_INVALID_PARAMETERS);
  EXPECT_FALSE(QCoreApplication::closingDown());

  // Twice in a row, loading and unloading each time.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
      show = reinterpret_cast<TShowPrintStructure>(dlsym(handle, "ShowPrintStructure"));
    }
    bool shown = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        shown = shown || modal->windowTitle() == QStringLiteral("Print Table Structure");
        modal->close();
      }
    });
    closer.start(50);
    EXPECT_EQ(show((tables_ + "CUSTCDX.dbf").c_str(), 99), KELMORA_OK);
    closer.stop();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(Leftovers("001").empty());
    dlclose(handle);
  }
  qunsetenv("TABULIX_HOME");
}

}  // namespace
}  // namespace structprint
