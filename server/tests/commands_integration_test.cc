// Every table command through the server against the same operation on the
// local engine: a table of cases, each run on a local copy of the tables and
// on the server's copy, whose transcripts (and, for the cases that write,
// files) must agree.  Run plain and compressed.
#include <cstring>
#include <sstream>

#include "server_fixture.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/trv60_binding.h"

namespace zserver::testing {
namespace {

using tableaccess::TEngineBackend;

// One side of the comparison: the engine and how it names files.
struct Side {
  // The engine the case drives: the local engine for one side, the client's engine, which sends
  // each call to the server, for the other.
  TEngineBackend& e;
  // Read only by Open and File, and only when server is false; the server side's folder is never
  // joined into a name.
  std::string folder;
  // Picks the naming: the server side opens through the "DATA/" database name and names later
  // files bare, beside the selected table, while the local side always gives a full path under
  // folder.
  bool server;
  // A file to open before any table is selected.
  std::string Open(const std::string& file) const { return server ? "DATA/" + file : folder + "/" + file; }
  // A file beside the selected table.
  std::string File(const std::string& file) const { return server ? file : folder + "/" + file; }
  // The file-name part of a path the engine reports.
  static std::string Name(const std::string& path) { return fs::path(path).filename().string(); }
};

using Transcript = std::ostringstream;

// One row of the comparison: a label for failure messages, the steps, and the files that must end
// byte-equal on both sides.
struct Case {
  const char* name;
  // Called once per side, after Defaults, writing everything worth comparing into the transcript.
  void (*run)(const Side&, Transcript&);
  // Files whose bytes must agree afterwards.
  std::vector<const char*> files;
};

// Opens the CDX customer table under alias CUST; mode is passed through unchanged, and the work
// area comes back.
int16_t OpenCdx(const Side& s, int16_t mode = 0) { return s.e.UseEx(s.Open("CUSTCDX.dbf").c_str(), "CUST", mode, 2, 1); }
int16_t OpenNtx(const Side& s, int16_t mode = 0) { return s.e.UseEx(s.Open("CUSTNTX.dbf").c_str(), "CNTX", mode, 1, 1); }

// Writes the table's header figures, then every field's layout, then checks that selecting between
// two open areas switches which table RecCount reports.
void Fields(const Side& s, Transcript& t) {
  int16_t area = OpenCdx(s);
  t << (area > 0) << s.e.Alias(area) << "|" << Side::Name(s.e.BaseName()) << "|" << s.e.FieldCount() << "|"
    << s.e.RecSize() << "|" << s.e.RecCount() << "|" << s.e.Count() << "|" << s.e.Version() << "|"
    << (s.e.WorkArea("CUST") == area) << s.e.WorkArea("NONE") << "|" << s.e.IsEncrypted(0) << "\n";
  // Field numbers run from 1 to FieldCount inclusive.
  for (int16_t n = 1; n <= s.e.FieldCount(); ++n) {
    std::string name = s.e.FieldName(n);
    t << name << s.e.FieldNum(name.c_str()) << s.e.FieldType(name.c_str()) << s.e.FieldWidth(name.c_str()) << ","
      << s.e.FieldDecimals(name.c_str()) << "@" << s.e.FieldOffset(name.c_str()) << " ";
  }
  // A second table: selecting between the two.
  int16_t other = s.e.UseEx(s.Open("PLAIN.dbf").c_str(), "PLAIN", 0, 2, 1);
  t << "\n" << s.e.RecCount();
  s.e.Select(area);
  t << "|" << s.e.RecCount();
  s.e.Select(other);
  // Closes only the selected area, PLAIN here, so CUST stays open and is selected again on the
  // next line; Alias(other) then records what a closed area's alias reads.
  s.e.Close();
  s.e.Select(area);
  t << "|" << s.e.RecCount() << "|" << s.e.Alias(other) << ".";
  s.e.Close();
}

void Navigation(const Side& s, Transcript& t) {
  OpenCdx(s);
  // Sized to RecSize so GetRecord has room for one whole record; the string is streamed at full
  // length, zero bytes included.
  std::string record(static_cast<size_t>(s.e.RecSize()), '\0');
  s.e.GoTop();
  t << s.e.RecNo() << s.e.Bof() << s.e.Eof();
  for (int i = 0; i < 12; ++i) {
    s.e.GetRecord(record.data());
    t << "\n" << s.e.RecNo() << ":" << record << "|" << s.e.GetTrimString("NAME") << "|" << s.e.GetInteger("AGE")
      << "|" << s.e.GetDouble("AMOUNT") << "|" << s.e.GetDateString("BORN") << "|" << s.e.Deleted() << "|"
      << s.e.GetBlobLength("NOTES") << "|" << s.e.GetMemo("NOTES");
    int32_t length = s.e.GetBlobLength("NOTES");
    // A negative length gives an empty buffer instead of a huge size_t.
    std::string blob(static_cast<size_t>(std::max(length, 0)), '\0');
    t << "|" << s.e.GetBlob("NOTES", blob.data()) << blob;
    // Skips follow 1, 1, 2, repeating, so the walk also jumps over records.
    s.e.Skip(i % 3 == 2 ? 2 : 1);
  }
  s.e.Skip(-5);
  // (Go answers the server's logical position, which the local engine
  // leaves to the table.)
  s.e.Go(150);
  // Read twice; both reads must match on the two sides.
  t << "\n" << s.e.RecNo() << "|" << s.e.RecNo();
  s.e.GoBottom();
  t << "|" << s.e.RecNo();
  // One step past the bottom: Eof and the record number reported there must agree.
  s.e.Skip(1);
  t << "|" << s.e.Eof() << s.e.RecNo();
  s.e.GoTop();
  s.e.Skip(-1);
  t << "|" << s.e.Bof() << s.e.RecNo();
  s.e.Close();
}

// Each setting is read back through a value it changes, so a side that ignored the setting would
// leave a different transcript.
void Settings(const Side& s, Transcript& t) {
  OpenCdx(s);
  s.e.Go(3);
  s.e.SetDeleted(-1);
  t << s.e.Count() << "|";
  s.e.SetDeleted(0);
  t << s.e.Count() << "|";
  // Formats 0, 2 and 4 are shown with century on (-1), format 1 with it off.
  for (int16_t format : {0, 2, 4, 1}) {
    s.e.SetDateFormat(format);
    s.e.SetCentury(format % 2 == 0 ? -1 : 0);
    t << s.e.GetDateString("BORN") << "|";
  }
  // Put back before DTOC(BORN) below, so that string uses format 0 without century.
  s.e.SetDateFormat(0);
  s.e.SetCentury(0);
  s.e.SetEpoch(1950);
  s.e.SetMemoBlockSize(64);
  s.e.SetLockTimeout(1);
  s.e.SetTurboRead(-1);
  s.e.SetTranslate(0);
  t << s.e.EvalString("DTOC(BORN)") << "|" << s.e.SysProp(3000, 0) << "|" << s.e.SysProp(1006, 0) << "|";
  s.e.SetExact(-1);
  t << s.e.EvalLogical("'ab' = 'a'") << "|";
  s.e.SetExact(0);
  t << s.e.EvalLogical("'ab' = 'a'") << "|";
  s.e.SetOrder(s.e.TagArea("NAME"));
  s.e.SetSoftSeek(-1);
  t << s.e.Seek("ZZZ") << s.e.Eof() << "|";
  s.e.SetSoftSeek(0);
  t << s.e.Seek("ZZZ") << s.e.Eof();
  // Kept and restored at the end, since Defaults does not reset this property for the next case.
  int32_t kept = s.e.SysProp(1002, 0);
  s.e.SysProp(1003, 1);
  t << "|" << s.e.SysProp(1002, 0);
  s.e.SysProp(1003, kept);
  s.e.SetCentury(-1);
  s.e.Close();
}

// SysProp(3000, 0) serves as the number of orders; each order's details and its first four records
// are written.
void CdxOrders(const Side& s, Transcript& t) {
  OpenCdx(s);
  int32_t orders = s.e.SysProp(3000, 0);
  t << orders << "\n";
  for (int16_t o = 1; o <= orders; ++o) {
    s.e.SetOrder(o);
    t << s.e.IndexOrd() << s.e.TagName(o) << "|" << s.e.IndexKey() << "|" << s.e.IndexKeyField() << "|"
      << s.e.IndexCondition() << "|" << s.e.IndexType() << "|" << s.e.SysProp(3002, 0) << "|"
      << Side::Name(s.e.IndexName(o)) << "|";
    s.e.GoTop();
    // Each record number is written before its Skip(1).
    for (int i = 0; i < 4; ++i, s.e.Skip(1)) t << s.e.RecNo() << ",";
    t << "\n";
  }
  s.e.SetOrder(s.e.TagArea("NAME"));
  t << s.e.Seek("EVE") << s.e.Found() << s.e.RecNo() << "|" << s.e.Seek("NOBODY") << s.e.Found() << "|";
  // A scope from "A" to "C", read back and shown through the top and bottom records, then set
  // again with both bounds null.
  t << s.e.SetScope("A", "C") << "|" << s.e.GetScope(0) << "|" << s.e.GetScope(1) << "|";
  s.e.GoTop();
  t << s.e.RecNo() << "|";
  s.e.GoBottom();
  t << s.e.RecNo() << "|";
  t << s.e.SetScope(nullptr, nullptr) << "|" << s.e.GetScope(0) << "|";
  // The GoTop between the two IndexFlip calls shows the first record while the first flip is in
  // force.
  t << s.e.IndexFlip() << "|";
  s.e.GoTop();
  t << s.e.RecNo() << "|" << s.e.IndexFlip() << "|";
  s.e.OrderPosSet(0.5);
  t << s.e.RecNo() << "|";
  s.e.OrderPosSet(1.0);
  t << s.e.RecNo() << "|" << s.e.TagArea("NOTAG");
  s.e.Close();
}

// Opens three NTX files, then shows the order count after IndexClose and after CloseIndexes, then
// builds an index and rebuilds it with Reindex.
void NtxOrders(const Side& s, Transcript& t) {
  OpenNtx(s);
  for (const char* file : {"CNNAME.ntx", "CNAGE.ntx", "CNIDDESC.ntx"}) t << s.e.IndexOpen(s.File(file).c_str()) << ",";
  t << s.e.IndexOrd() << "|" << Side::Name(s.e.IndexName(2)) << "|";
  s.e.SetOrder(2);
  s.e.GoTop();
  t << s.e.RecNo() << "|" << s.e.IndexKey() << "|";
  s.e.IndexClose();
  t << s.e.IndexOrd() << "|" << s.e.SysProp(3000, 0) << "|";
  s.e.CloseIndexes();
  t << s.e.SysProp(3000, 0) << "|";
  // BYCITY.NTX is one of this case's compared files, so the built index must match byte for byte.
  int16_t order = s.e.Index(s.File("BYCITY.NTX").c_str(), "CITY+NAME", 0, 0, nullptr);
  t << order << "|" << s.e.IndexKey() << "|";
  s.e.GoTop();
  t << s.e.RecNo() << "|";
  s.e.Reindex();
  s.e.GoBottom();
  t << s.e.RecNo() << "|" << s.e.Index(s.File("OLD.NTX").c_str(), "AGE", 0, -1, "AGE > 50") << "|"
    << s.e.IndexCondition();
  s.e.Close();
}

// A tag with a FOR condition goes into the table's own bag, then a second tag into a separate bag;
// the order count is written after each.
void NewTag(const Side& s, Transcript& t) {
  OpenCdx(s, 2);
  int16_t order = s.e.IndexTag(nullptr, "CITYAGE", "CITY+STR(AGE,3)", 0, 0, "AGE > 20");
  t << order << "|" << s.e.TagName(order) << "|" << s.e.IndexCondition() << "|" << s.e.SysProp(3000, 0) << "|";
  s.e.GoTop();
  for (int i = 0; i < 5; ++i, s.e.Skip(1)) t << s.e.RecNo() << ",";
  int16_t separate = s.e.IndexTag(s.File("EXTRA.CDX").c_str(), "BYAGE", "AGE", 0, -1, nullptr);
  t << "|" << separate << "|" << s.e.SysProp(3000, 0);
  s.e.Close();
}

// Query results are shown through counts, the filter text, a short walk, a query bit change, and
// LOCATE in both directions plus one that finds nothing.
void Queries(const Side& s, Transcript& t) {
  OpenCdx(s);
  t << s.e.QueryTest("AGE > 30") << "|" << s.e.QueryTest("UPPER(NAME) = 'EVE'") << "|" << s.e.Query("AGE > 30")
    << "|" << s.e.QueryRecCount() << "|" << s.e.DBFilter() << "|";
  s.e.GoTop();
  for (int i = 0; i < 5; ++i, s.e.Skip(1)) t << s.e.RecNo() << ",";
  s.e.SetQueryBit(1, -1);
  t << "|" << s.e.QueryRecCount() << "|";
  s.e.GoTop();
  t << s.e.RecNo() << "|" << s.e.Query(nullptr) << "|" << s.e.DBFilter() << "|" << s.e.Count() << "|";
  s.e.GoTop();
  t << s.e.Locate("CITY = 'Oslo'", -1) << s.e.RecNo() << "|" << s.e.Locate("CITY = 'Oslo'", 0) << s.e.RecNo() << "|"
    << s.e.Locate("AGE > 1000", -1) << s.e.Eof();
  s.e.Close();
}

// Every expression goes through all four evaluators, including NOSUCH + 1, which names no field,
// so both sides must agree on what each evaluator answers for an expression that fails.
void Expressions(const Side& s, Transcript& t) {
  OpenCdx(s);
  s.e.Go(5);
  for (const char* e : {"NAME", "AGE * 2", "AMOUNT > 0", "DTOS(BORN)", "NOSUCH + 1", "UPPER(CITY) + STR(AGE, 5, 1)"}) {
    t << e << ":" << s.e.EvalTest(e) << "|" << s.e.EvalString(e) << "|" << s.e.EvalNumeric(e) << "|"
      << s.e.EvalLogical(e) << "\n";
  }
  t << s.e.EvalTest("  AGE  ");
  s.e.Close();
}

// Appends a record and fills every field, each Replace giving the value in another form with its
// own type number, then edits a whole record buffer and deletes and recalls it.
void Edits(const Side& s, Transcript& t) {
  OpenCdx(s);
  s.e.AppendBlank();
  int32_t recno = s.e.RecNo();
  int32_t age = 77, julian = 2451545;
  double amount = -1234.5;
  unsigned char yes = 1;
  s.e.Replace("NAME", 1024, "Zoe Quinn");
  s.e.Replace("AGE", 1, &age);
  s.e.Replace("AMOUNT", 8, &amount);
  s.e.Replace("BORN", 32, &julian);
  s.e.Replace("ACTIVE", 128, &yes);
  s.e.Replace("CITY", 1025, "Lisbon");
  s.e.Replace("NOTES", 3072, "a memo\r\nof two lines");
  s.e.Commit();
  t << recno << "|" << s.e.RecCount() << "|" << s.e.EvalString("NAME+CITY+STR(AGE)+DTOS(BORN)") << "|"
    << s.e.GetDouble("AMOUNT") << "|" << s.e.GetMemo("NOTES") << "|";
  s.e.Replace("BORN", 1056, "19991231");
  // The length 17 is given explicitly so the embedded zero byte stays in the blob; the read-back
  // comparison below proves binary data survives the round trip.
  std::string blob("bytes\0with a zero", 17);
  t << s.e.PutBlob("NOTES", blob.data(), static_cast<int32_t>(blob.size())) << "|";
  s.e.Commit();
  int32_t length = s.e.GetBlobLength("NOTES");
  std::string back(static_cast<size_t>(length), '\0');
  s.e.GetBlob("NOTES", back.data());
  t << (back == blob) << "|" << s.e.GetDateString("BORN") << "|";
  s.e.Go(4);
  std::string record(static_cast<size_t>(s.e.RecSize()), '\0');
  s.e.GetRecord(record.data());
  // FieldOffset counts from 1, hence the -1 to index the buffer; 12 bytes are written at CITY's
  // place.
  std::memcpy(record.data() + s.e.FieldOffset("CITY") - 1, "Madrid      ", 12);
  s.e.PutRecord(record.data());
  s.e.Delete();
  s.e.Commit();
  t << s.e.Deleted() << s.e.GetTrimString("CITY") << "|";
  s.e.Recall();
  s.e.Commit();
  t << s.e.Deleted() << "|" << s.e.Count();
  // A value of a type that names a file on the caller's machine is refused
  // by the server; locally the engine would read the file.
  s.e.Close();
}

void Locks(const Side& s, Transcript& t) {
  OpenCdx(s);
  t << s.e.Rlock(3) << s.e.Rlock(7) << s.e.Rlock(5) << "|" << s.e.Locked(7) << s.e.Locked(8) << "|" << s.e.LockCount()
    << "|";
  // Sized from LockCount before the call, so DBRlockList has a slot for each locked record number.
  std::vector<int32_t> list(static_cast<size_t>(s.e.LockCount()));
  s.e.DBRlockList(list.data());
  for (int32_t r : list) t << r << ",";
  s.e.Unlock(7);
  t << "|" << s.e.LockCount() << "|";
  s.e.Unlock(0);
  t << s.e.LockCount() << "|" << s.e.Flock() << s.e.Locked(0) << "|";
  s.e.Unlock(0);
  s.e.Close();
}

// CopyFile is given COPY1 with no extension, while the compared list expects COPY1.dbf; the text
// copy made with format 22 is read back below by AppendFrom with the same 22.
void Copies(const Side& s, Transcript& t) {
  OpenCdx(s);
  t << s.e.CopyFile(s.File("COPY1").c_str()) << s.e.CopyFileText(s.File("COPY1.TXT").c_str(), 22)
    << s.e.CopyStructure(s.File("EMPTY1.DBF").c_str(), "EMPTY1");
  s.e.Go(2);
  t << s.e.BlobToFile("NOTES", s.File("NOTE2.TXT").c_str());
  s.e.Close();
  // PLAIN is reopened so both appends land in PLAIN.dbf, which is compared afterwards.
  s.e.UseEx(s.Open("PLAIN.dbf").c_str(), "PLAIN", 0, 2, 1);
  t << "|" << s.e.AppendFrom(s.File("CUSTCDX.dbf").c_str(), 2, "AGE > 60") << "|" << s.e.RecCount() << "|"
    << s.e.AppendFrom(s.File("COPY1.TXT").c_str(), 22, nullptr) << "|" << s.e.RecCount();
  s.e.Close();
}

// The two sides call CreateNew differently: the server gets the database name and a bare file, the
// local engine a full path and an alias.
void Create(const Side& s, Transcript& t) {
  int16_t area = s.server ? s.e.CreateNew("DATA", "NEW1.DBF", 2, 3) : s.e.CreateNew(s.Open("NEW1.DBF").c_str(), "NEW1", 2, 3);
  t << (area > 0) << "|";
  s.e.Select(area);
  s.e.CreateField("CODE", "C", 8, 0);
  s.e.CreateField("QTY", "N", 6, 2);
  s.e.CreateField("NOTE", "M", 10, 0);
  t << s.e.CreateExec() << "|" << s.e.FieldCount() << "|" << s.e.RecSize() << "|";
  s.e.AppendBlank();
  s.e.Replace("CODE", 1024, "A-1");
  s.e.Commit();
  t << s.e.RecCount();
  s.e.Close();
}

// Encrypts PLAIN under a password, reopens it to read the encrypted flag before and after the
// password is given, then decrypts.
void Encryption(const Side& s, Transcript& t) {
  s.e.UseEx(s.Open("PLAIN.dbf").c_str(), "PLAIN", 2, 2, 1);
  s.e.SetPassword("tabulix-42");
  t << s.e.IsEncrypted(0) << s.e.DbfEncrypt() << s.e.IsEncrypted(0) << "|" << s.e.GetTrimString("NAME") << "|";
  s.e.Close();
  s.e.UseEx(s.Open("PLAIN.dbf").c_str(), "PLAIN", 2, 2, 1);
  t << s.e.IsEncrypted(0) << "|";
  s.e.SetPassword("tabulix-42");
  s.e.GoTop();
  t << s.e.GetTrimString("NAME") << "|" << s.e.DbfDecrypt() << s.e.IsEncrypted(0);
  s.e.Close();
}

// Kept last in Cases: it shrinks CUSTNTX, which ntx orders reads earlier.
void PackAndZap(const Side& s, Transcript& t) {
  OpenNtx(s, 2);
  t << s.e.RecCount() << "|";
  s.e.Pack();
  t << s.e.RecCount() << "|";
  s.e.Zap();
  t << s.e.RecCount() << s.e.Eof();
  s.e.Close();
}

// The same settings on both sides before every case.
void Defaults(const Side& s) {
  // Undoes what a case may leave, such as Settings' epoch 1950 and century on, so each case starts
  // from the same state on both sides.
  s.e.SetCentury(0);
  s.e.SetDateFormat(0);
  s.e.SetDeleted(0);
  s.e.SetExact(0);
  s.e.SetSoftSeek(0);
  s.e.SetEpoch(1900);
  s.e.SetLockTimeout(1);
}

// Built once; the cases share one copy of the tables per side, so each runs on what the earlier
// ones left, as copies does after edits has appended a record.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"fields", Fields, {}},
      {"navigation", Navigation, {}},
      {"settings", Settings, {}},
      {"cdx orders", CdxOrders, {}},
      {"ntx orders", NtxOrders, {"BYCITY.NTX"}},
      {"new tag", NewTag, {"CUSTCDX.dbf"}},
      {"queries", Queries, {}},
      {"expressions", Expressions, {}},
      {"edits", Edits, {"CUSTCDX.dbf", "CUSTCDX.fpt"}},
      {"locks", Locks, {}},
      {"copies", Copies, {"COPY1.dbf", "COPY1.TXT", "EMPTY1.DBF", "NOTE2.TXT", "PLAIN.dbf"}},
      {"create", Create, {"NEW1.DBF"}},
      {"encryption", Encryption, {}},
      {"pack and zap", PackAndZap, {"CUSTNTX.dbf"}},
  };
  return cases;
}

// Where two transcripts part, with a little of each around it.
std::string Difference(const std::string& a, const std::string& b) {
  // Empty when equal; otherwise the first differing index and up to 120 characters of each from 60
  // before it, e.g. a mismatch at 100 shows characters 40 to 159.
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  if (at == a.size() && at == b.size()) return {};
  size_t from = at > 60 ? at - 60 : 0;
  return "at " + std::to_string(at) + ":\n  server: ..." + a.substr(from, 120) + "\n  local:  ..." + b.substr(from, 120);
}

// Where two files part.
std::string FileDifference(const std::string& a, const std::string& b) {
  // If one file is a prefix of the other, the reported index equals the shorter size.
  if (a == b) return {};
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return "sizes " + std::to_string(a.size()) + "/" + std::to_string(b.size()) + ", first difference at " +
         std::to_string(at);
}

// A file that cannot be opened reads as an empty string.
std::string Bytes(const fs::path& file) {
  std::stringstream text;
  text << std::ifstream(file, std::ios::binary).rdbuf();
  return text.str();
}

class CommandsTest : public ::testing::TestWithParam<bool> {};

TEST_P(CommandsTest, EveryCommandAgreesWithTheLocalEngine) {
  // A fresh server and scratch folder for each parameter, each given its own copy of the same
  // fixtures.
  ServerProcess server;
  ScratchFolder local;
  for (const char* stem : {"CUSTCDX", "CUSTNTX", "CN", "PLAIN"}) {
    CopyFixture(stem, server.Data());
    CopyFixture(stem, local.Path());
  }
  ASSERT_TRUE(tableaccess::EnsureEngineLoaded());
  // The last argument asks for compression; the next checks it is active exactly when asked.
  Client client(server.Port(), kAnn, kAnnPassword, GetParam());
  ASSERT_TRUE(client->LoggedIn());
  EXPECT_EQ(client->CompressionActive(), GetParam());
  Side near{tableaccess::LocalEngine(), local.Path().string(), false};
  Side far{client->Engine(), server.Data(), true};
  for (const Case& c : Cases()) {
    Transcript local_transcript, server_transcript;
    Defaults(near);
    Defaults(far);
    // Local first, then server, each into its own transcript.
    c.run(near, local_transcript);
    c.run(far, server_transcript);
    // The server transcript is passed first so it lines up with the "server:" label in Difference.
    EXPECT_EQ(Difference(server_transcript.str(), local_transcript.str()), "") << c.name;
    // Stops the test from passing on two empty transcripts.
    EXPECT_FALSE(local_transcript.str().empty());
    for (const char* file : c.files) {
      EXPECT_EQ(FileDifference(Bytes(fs::path(server.Data()) / file), Bytes(local.Path() / file)), "")
          << c.name << ": " << file;
    }
  }
  // The streamed message is evaluated only on failure, so front() is not reached when errors is
  // empty.
  EXPECT_TRUE(client.errors.empty()) << client.errors.front();
  EXPECT_TRUE(client->Active());
}

INSTANTIATE_TEST_SUITE_P(PlainAndCompressed, CommandsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Names the two runs by whether compression was asked for.
                           return info.param ? "Compressed" : "Plain";
                         });

}  // namespace
}  // namespace zserver::testing
