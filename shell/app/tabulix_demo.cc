// tabulix-demo: makes the demo tables the program opens with scripts/run.
//
//   tabulix-demo [--force] FOLDER/CUSTOMER.DBF
//
// Beside CUSTOMER.DBF (FoxPro: FPT memos, a CDX with tags NAME, CITY, AGE and
// ID) it writes CUSTCLIP.DBF (Clipper: DBT memos, the NTX files CCNAME,
// CCCITY and CCAGE) and CUSTQUEN.DBF (Quenta: QMO memos, a QTX with the same
// tags).  Each holds 3,000 customers with notes of every length; every
// eleventh record is deleted.  Tables that exist are left alone unless
// --force is given.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "rtl/date_time.h"
#include "rtl/exceptions.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_table.h"

namespace {

namespace fs = std::filesystem;
using tableaccess::TZorvanTable;

// MakeTable reports success only when the finished table's RecCount equals this, even though every
// eleventh record has been deleted.
constexpr int kRecords = 3000;

// Scrambles the bits of a 64-bit value with additions, shifts and wrapping multiplications, so
// neighbouring record numbers yield unrelated values; being a pure function, it makes the same
// customers on every run.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

struct Customer {
  std::string name, city, notes;
  int age;
  double amount;
  int year, month, day;
  bool active;
};

// Each field comes from its own bit range of one hash of the record number; the day stays within 1
// to 28 so every month is valid, the age runs 18 to 87 and the birth year 1935 to 2004.
Customer MakeCustomer(int i) {
  static const char* const kFirst[] = {"Anna", "Bernd", "Carla", "Dieter", "Elena", "Frank", "Greta", "Hans",
                                       "Ines", "Jonas", "Karin", "Lukas", "Marta", "Nils", "Olga", "Paul"};
  static const char* const kLast[] = {"Becker", "Schmidt", "Novak", "Rossi", "Dubois", "Jensen", "Kowalski",
                                      "Garcia", "Olsen",  "Meyer",   "Costa", "Fischer"};
  static const char* const kCities[] = {"Berlin", "Hamburg", "Oslo", "Rome", "Lisbon", "Vienna", "Prague",
                                        "Madrid", "Paris", "Zurich", "Krakow", "Porto"};
  static const char* const kWords[] = {"called", "about", "the", "order", "invoice", "paid", "late", "new",
                                       "address", "wants", "catalogue", "discount", "visit", "next", "week"};
  const uint64_t h = Mix(static_cast<uint64_t>(i));
  Customer c;
  c.name = std::string(kFirst[h % 16]) + " " + kLast[(h >> 8) % 12];
  c.city = kCities[(h >> 16) % 12];
  c.age = 18 + static_cast<int>((h >> 24) % 70);
  // Whole cents from -500000 to 1499999 become -5000.00 to 14999.99, within the AMOUNT field of 12
  // digits with 2 decimals.
  c.amount = static_cast<double>(static_cast<int64_t>((h >> 32) % 2000000) - 500000) / 100.0;
  c.year = 1935 + static_cast<int>((h >> 40) % 70);
  c.month = 1 + static_cast<int>((h >> 48) % 12);
  c.day = 1 + static_cast<int>((h >> 52) % 28);
  // Two bits must not both be zero, so about three customers in four are active.
  c.active = ((h >> 60) & 3) != 0;
  // Notes of every length: none, a line, or several paragraphs.
  const int words = (h >> 56) % 5 == 0 ? 0 : static_cast<int>((h >> 33) % 7 == 0 ? 200 + (h % 300) : h % 30);
  for (int w = 0; w < words; ++w) {
    // Each word is picked by hashing h plus its position, and every twelfth word is followed by CR
    // LF instead of a blank, so long notes span several lines.
    c.notes += kWords[Mix(h + static_cast<uint64_t>(w)) % 15];
    c.notes += (w % 12 == 11) ? "\r\n" : " ";
  }
  return c;
}

// Creates the table with its type's driver code and eight fields, then opens it exclusively to
// append the customers and build the indexes; it returns false when creation fails or the final
// record count is not kRecords.
bool MakeTable(const std::string& folder, const std::string& file, tableaccess::TZorvanTableType type) {
  const std::string path = folder + file;
  TZorvanTable t;
  t.SetDatabaseName(folder);
  t.SetTableType(type);
  if (!t.CreateNew(file, TZorvanTable::DriverCode(type), 8)) return false;
  t.CreateField("ID", "N", 6, 0);
  t.CreateField("NAME", "C", 25, 0);
  t.CreateField("CITY", "C", 16, 0);
  t.CreateField("AGE", "N", 3, 0);
  t.CreateField("AMOUNT", "N", 12, 2);
  t.CreateField("BORN", "D", 8, 0);
  t.CreateField("ACTIVE", "L", 1, 0);
  t.CreateField("NOTES", "M", 10, 0);
  if (!t.CreateExec()) return false;
  t.SetTableName(file);
  t.SetExclusive(true);
  t.Open();
  for (int i = 1; i <= kRecords; ++i) {
    const Customer c = MakeCustomer(i);
    t.Append();
    t.FieldByName("ID")->SetAsInteger(i);
    t.FieldByName("NAME")->SetAsString(c.name);
    t.FieldByName("CITY")->SetAsString(c.city);
    t.FieldByName("AGE")->SetAsInteger(c.age);
    t.FieldByName("AMOUNT")->SetAsFloat(c.amount);
    t.FieldByName("BORN")->SetAsDateTime(rtl::EncodeDate(c.year, c.month, c.day));
    t.FieldByName("ACTIVE")->SetAsBoolean(c.active);
    // A customer without notes leaves the memo field unset.
    if (!c.notes.empty()) t.FieldByName("NOTES")->SetAsString(c.notes);
    t.Post();
    // The record is posted first and then deleted, so every eleventh record is written with its
    // data and marked deleted.
    if (i % 11 == 0) t.DeleteCurrent();
  }
  // The Clipper type gets one NTX file per key; the other two types get tags added with an empty
  // file name, plus an ID tag the Clipper table lacks.
  if (type == tableaccess::ttTQNTX) {
    t.Index("CCNAME.NTX", "UPPER(NAME)", 0, false, "");
    t.Index("CCCITY.NTX", "CITY", 0, false, "");
    t.Index("CCAGE.NTX", "AGE", 0, false, "");
  } else {
    t.IndexTag("", "NAME", "UPPER(NAME)", 0, false, "");
    t.IndexTag("", "CITY", "CITY", 0, false, "");
    t.IndexTag("", "AGE", "AGE", 0, false, "");
    t.IndexTag("", "ID", "ID", 0, false, "");
  }
  const int32_t count = t.RecCount();
  t.Close();
  return count == kRecords;
}

}  // namespace

// Any argument other than --force is taken as the target, the last one winning.
int main(int argc, char** argv) {
  bool force = false;
  std::string target;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--force") == 0) force = true;
    else target = argv[i];
  }
  if (target.empty()) {
    std::fprintf(stderr, "usage: tabulix-demo [--force] FOLDER/CUSTOMER.DBF\n");
    return 2;
  }
  if (!tableaccess::EnsureEngineLoaded()) {
    std::fprintf(stderr, "tabulix-demo: the table engine libTRV60.so could not be loaded\n");
    return 1;
  }
  tableaccess::LocalEngine().SetDeleted(0);
  fs::path main_table = fs::absolute(target);
  // The folder keeps a trailing slash because file names are appended to it directly.
  std::string folder = main_table.parent_path().string() + "/";
  std::error_code ec;
  // Errors are collected in ec instead of being thrown, so an existing folder is not an error.
  fs::create_directories(folder, ec);
  struct Table {
    std::string file;
    tableaccess::TZorvanTableType type;
  };
  // The FoxPro table takes the file name given on the command line; the Clipper and Quenta tables
  // have fixed names in the same folder.
  const std::vector<Table> tables = {{main_table.filename().string(), tableaccess::ttTQFOX},
                                     {"CUSTCLIP.DBF", tableaccess::ttTQNTX},
                                     {"CUSTQUEN.DBF", tableaccess::ttTQQTX}};
  // An exception from the table library ends the run with its message and code 1, as a failed
  // table does.
  try {
    for (const Table& t : tables) {
      // Without --force an existing table is skipped; otherwise the files with its stem and the
      // six listed extensions are removed first, so no old memo or index file of those kinds stays
      // beside the new table.
      if (!force && fs::exists(folder + t.file)) continue;
      for (const char* ext : {".DBF", ".FPT", ".CDX", ".DBT", ".QMO", ".QTX"}) {
        fs::remove(folder + fs::path(t.file).stem().string() + ext, ec);
      }
      if (!MakeTable(folder, t.file, t.type)) {
        std::fprintf(stderr, "tabulix-demo: %s could not be made\n", (folder + t.file).c_str());
        return 1;
      }
      std::printf("tabulix-demo: made %s%s (%d records)\n", folder.c_str(), t.file.c_str(), kRecords);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tabulix-demo: %s\n", e.what());
    return 1;
  }
  return 0;
}
