// FoxPro tables of the later kind (signatures 0x30 to 0x32): made and read
// back by python3-dbf, opened as FoxPro without asking, their hidden null
// flags read as no value by the table dataset, SQL and the exports and written
// by the dataset; autoincrement fields and V fields.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "dataset/field.h"
#include "exchange/export_job.h"
#include "shell/progress.h"
#include "exchange/value_source.h"
#include "exchange_fixture.h"
#include "shell/table_ops.h"
#include "tableaccess/table_info.h"
#include "tableaccess/zorvan_query.h"

namespace exchange::testing {
namespace {

class LaterFoxProTest : public ExchangeTest {
 protected:
  std::string Peer(const std::string& command) {
    return RunCommand("/usr/bin/python3 " + std::string(TABULIX_SOURCE_DIR) + "/exchange/tests/peers/later_fox.py " +
                      command + " '" + dir_ + "LATER.dbf'");
  }
  // The table's bytes, changed by `change`, written back.
  void Patch(const std::function<void(std::string&)>& change) {
    std::string bytes = ReadBytes(dir_ + "LATER.dbf");
    change(bytes);
    std::ofstream(dir_ + "LATER.dbf", std::ios::binary | std::ios::trunc) << bytes;
  }
  // The 32-byte descriptor of field `n` (0-based) in the header bytes.
  static size_t Descriptor(size_t n) { return 32 + 32 * n; }
  // The exports' reading of one record: the fields' texts joined by '|'.
  std::string ExportTexts(TZorvanTable& t, const std::vector<std::string>& names) {
    std::vector<TConvFieldInfo> page(names.size());
    for (size_t i = 0; i < names.size(); ++i) page[i].FieldName = names[i];
    TTableValueReader reader(t, TDateStyle::YYYYMMDD);
    reader.Prepare(page, {});
    reader.Read(page, t.GetRecordBuffer());
    std::string out;
    for (size_t i = 0; i < page.size(); ++i) out += (i ? "|" : "") + page[i].Value;
    return out;
  }
  std::unique_ptr<TZorvanTable> OpenDetected() {
    auto t = std::make_unique<TZorvanTable>();
    t->SetDatabaseName(dir_);
    t->SetTableName("LATER.dbf");
    t->SetTableType(tableaccess::ttTQQTX);
    EXPECT_TRUE(tableaccess::DetectTableTypeFromHeader(*t));
    EXPECT_EQ(t->TableType(), tableaccess::ttTQFOX);
    t->Open();
    return t;
  }
};

TEST_F(LaterFoxProTest, NullFlagsReadAsNoValueAndWrittenBothWays) {
  ASSERT_EQ(Peer("make"), "");
  ASSERT_EQ(static_cast<unsigned char>(ReadBytes(dir_ + "LATER.dbf").at(0)), 0x30);
  auto t = OpenDetected();
  // The hidden field is neither counted nor shown.
  std::vector<std::string> names;
  for (const tableaccess::TFieldInfo& f : t->FieldInfos()) names.push_back(f.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"NAME", "AMT", "OK", "QTY", "CODE"}));
  EXPECT_EQ(t->FieldCount(), 5);

  t->First();
  for (const char* name : {"NAME", "AMT", "OK", "QTY"}) EXPECT_TRUE(t->FieldByName(name)->IsNull()) << name;
  EXPECT_EQ(t->FieldByName("CODE")->AsString(), "first");
  EXPECT_EQ(ExportTexts(*t, names), "||||first");
  t->Next();
  for (const char* name : {"NAME", "AMT", "OK", "QTY", "CODE"}) EXPECT_FALSE(t->FieldByName(name)->IsNull()) << name;
  EXPECT_EQ(t->FieldByName("AMT")->AsFloat(), 12.5);
  EXPECT_TRUE(t->FieldByName("OK")->AsBoolean());
  EXPECT_EQ(ExportTexts(*t, names), "Smith|12.50|T|42|second");

  // A value written clears the bit, no value sets it.
  t->First();
  t->Edit();
  t->FieldByName("NAME")->SetAsString("Jones");
  t->FieldByName("AMT")->SetAsFloat(-3.25);
  t->Post();
  t->Next();
  t->Edit();
  t->FieldByName("OK")->Clear();
  t->FieldByName("QTY")->Clear();
  t->Post();
  t->Close();
  EXPECT_EQ(Peer("dump"), "Jones|-3.25|<null>|<null>|first\nSmith|12.50|<null>|<null>|second\n");

  // SQL reads the same values and no values.
  tableaccess::TZorvanQuery query;
  query.SetDatabaseName(dir_);
  query.SetSQLText("SELECT NAME, AMT, OK, QTY FROM LATER");
  query.Open();
  query.First();
  EXPECT_EQ(query.FieldByName("NAME")->AsString(), "Jones");
  EXPECT_FALSE(query.FieldByName("AMT")->IsNull());
  EXPECT_TRUE(query.FieldByName("OK")->IsNull());
  EXPECT_TRUE(query.FieldByName("QTY")->IsNull());
  query.Next();
  EXPECT_EQ(query.FieldByName("AMT")->AsFloat(), 12.5);
  EXPECT_TRUE(query.FieldByName("OK")->IsNull());
  query.Close();
}

// A binary number of value 0 (INTEGER, CURRENCY, DOUBLE: zero bytes) is a
// value and exports as 0; no value (the null flag) exports as the empty
// field, so the two are told apart when read back.
TEST_F(LaterFoxProTest, ZeroIsAValueAndNullIsTheEmptyField) {
  tableaccess::TTableInfo info;
  info.TableFileName = dir_ + "ZERO.dbf";
  info.TableType = tableaccess::kTypeFoxPro;
  info.LaterFox = true;
  tableaccess::AddFieldDef(info, "QTY", 'I', 'T', 0, 4);
  tableaccess::AddFieldDef(info, "PRICE", 'Y', 'T', 4, 8);
  tableaccess::AddFieldDef(info, "RATE", 'B', 'T', 2, 8);
  for (tableaccess::TFieldDesc& f : info.Fields) f.Nullable = true;
  tableaccess::AddFieldDef(info, "CODE", 'C', 'T', 0, 6);
  ASSERT_TRUE(shell::CreateTableFromInfo(info, info.TableFileName));
  auto t = OpenTable("ZERO.dbf");
  ASSERT_TRUE(t->Active());
  struct Row {
    const char* code;
    bool null;
    int qty;
    double price, rate;
  };
  const Row rows[] = {{"none", true, 0, 0, 0}, {"zero", false, 0, 0, 0}, {"some", false, 7, 1.5, 2.25}};
  for (const Row& r : rows) {
    t->Append();
    t->FieldByName("CODE")->SetAsString(r.code);
    for (const char* name : {"QTY", "PRICE", "RATE"}) {
      if (r.null) t->FieldByName(name)->Clear();
    }
    if (!r.null) {
      t->FieldByName("QTY")->SetAsInteger(r.qty);
      t->FieldByName("PRICE")->SetAsFloat(r.price);
      t->FieldByName("RATE")->SetAsFloat(r.rate);
    }
    t->Post();
  }
  const std::vector<std::string> names = {"QTY", "PRICE", "RATE", "CODE"};
  t->First();
  EXPECT_EQ(ExportTexts(*t, names), "|||none");
  t->Next();
  EXPECT_EQ(ExportTexts(*t, names), "0|0.0000|0.00|zero");
  t->Next();
  EXPECT_EQ(ExportTexts(*t, names), "7|1.5000|2.25|some");

  TExportJob job;
  job.Rows = BuildFieldRows(*t);
  job.Format = efCSV;
  job.OutputFile = dir_ + "zero.csv";
  job.OpenWhenCompleted = false;
  shell::TNoProgress progress;
  TExportCallbacks callbacks;
  callbacks.ConfirmOverwrite = [](const std::string&) { return true; };
  const TExportResult r = RunExportJob(*t, job, progress, callbacks);
  ASSERT_TRUE(r.Completed) << r.Error;
  const std::string csv = ReadBytes(dir_ + "zero.csv");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < csv.size();) {
    std::size_t end = csv.find("\r\n", at);
    if (end == std::string::npos) end = csv.size();
    lines.push_back(csv.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 4u) << csv;
  // The NULL line's numbers are empty fields; the zero line's are 0.
  const std::size_t code = lines[1].rfind(',');
  const std::string null_numbers = lines[1].substr(0, code), zero_numbers = lines[2].substr(0, lines[2].rfind(','));
  EXPECT_EQ(null_numbers.find('0'), std::string::npos) << lines[1];
  EXPECT_NE(zero_numbers.find("0.0000"), std::string::npos) << lines[2];
  EXPECT_NE(null_numbers, zero_numbers);
}

TEST_F(LaterFoxProTest, AutoincrementTakesTheNextValueAndStepFromTheFieldHeader) {
  ASSERT_EQ(Peer("make"), "");
  // QTY (the fourth field) becomes an autoincrement field: next 100, step 5.
  Patch([](std::string& b) {
    b[0] = '\x31';
    const size_t d = Descriptor(3);
    b[d + 18] = char(uint8_t(b[d + 18]) | 0x0C);
    b[d + 19] = 100;
    b[d + 20] = b[d + 21] = b[d + 22] = 0;
    b[d + 23] = 5;
  });
  auto t = OpenDetected();
  for (const char* code : {"third", "fourth"}) {
    t->Append();
    t->FieldByName("CODE")->SetAsString(code);
    t->Post();
  }
  t->Close();
  const std::string header = ReadBytes(dir_ + "LATER.dbf");
  EXPECT_EQ(static_cast<unsigned char>(header[Descriptor(3) + 19]), 110);  // moved on by two steps
  EXPECT_EQ(static_cast<unsigned char>(header[Descriptor(3) + 23]), 5);
  const std::string dump = Peer("dump");
  EXPECT_NE(dump.find("|100|third\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("|105|fourth\n"), std::string::npos) << dump;

  // A copy keeps the kind, the null flags, the next value and the 263 bytes
  // after the field list.
  t = OpenDetected();
  ASSERT_TRUE(t->CopyFile(dir_ + "COPY.dbf"));
  t->Close();
  const std::string copy = ReadBytes(dir_ + "COPY.dbf");
  const size_t header_size = uint8_t(header[8]) | uint8_t(header[9]) << 8;
  ASSERT_GE(copy.size(), header_size);
  EXPECT_EQ(Hex(copy.substr(0, 1)), "31");
  EXPECT_EQ(Hex(copy.substr(32, header_size - 32)), Hex(header.substr(32, header_size - 32)));
  fs::rename(dir_ + "COPY.dbf", dir_ + "LATER.dbf");
  EXPECT_EQ(Peer("dump"), dump);
}

// A W field (the later tables' blob) holds a memo reference: the table
// dataset and the exports read the memo, never the reference's bytes.
TEST_F(LaterFoxProTest, BlobFieldsReadAsTheirMemo) {
  const std::string path =
      MakeAwkwardTable("BLOBS.dbf", {{"Ann", "Oslo", "1.5", "2", "20240229", "T", "the blob's bytes"}});
  std::string bytes = ReadBytes(path);
  bytes[Descriptor(6) + 11] = 'W';  // NOTES
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  auto t = OpenTable("BLOBS.dbf");
  t->First();
  EXPECT_EQ(t->FieldByName("NOTES")->DataType(), db::ftBlob);
  EXPECT_EQ(ExportTexts(*t, {"NAME", "NOTES"}), "Ann|the blob's bytes");
}

TEST_F(LaterFoxProTest, VarcharKeepsItsLengthInTheNullFlags) {
  ASSERT_EQ(Peer("make"), "");
  // CODE (the fifth field, not nullable) becomes a V field: its length bit is
  // the fifth bit, after the four null bits of the fields before it.
  Patch([](std::string& b) {
    b[0] = '\x32';
    b[Descriptor(4) + 11] = 'V';
  });
  auto t = OpenDetected();
  t->First();
  EXPECT_EQ(t->FieldByName("CODE")->AsString(), "first     ");  // full width: the blanks are its own
  t->Edit();
  t->FieldByName("CODE")->SetAsString("ab c");
  t->Post();
  t->Next();
  t->Edit();
  t->FieldByName("CODE")->SetAsString("0123456789");
  t->Post();
  t->First();
  EXPECT_EQ(t->FieldByName("CODE")->AsString(), "ab c");
  EXPECT_EQ(ExportTexts(*t, {"CODE"}), "ab c");
  // Expressions read the value, not the bytes after it nor its length byte.
  EXPECT_EQ(t->EvalString("CODE + '|'"), "ab c|");
  EXPECT_TRUE(t->EvalLogical("LEN(CODE) = 4 .AND. CODE == 'ab c'"));
  t->Next();
  EXPECT_EQ(t->FieldByName("CODE")->AsString(), "0123456789");
  EXPECT_EQ(t->EvalString("CODE + '|'"), "0123456789|");
  t->Close();
  const std::string bytes = ReadBytes(dir_ + "LATER.dbf");
  const size_t header_size = uint8_t(bytes[8]) | uint8_t(bytes[9]) << 8;
  const size_t record_size = uint8_t(bytes[10]) | uint8_t(bytes[11]) << 8;
  const std::string first = bytes.substr(header_size, record_size);
  const std::string second = bytes.substr(header_size + record_size, record_size);
  EXPECT_EQ(static_cast<unsigned char>(first[record_size - 2]), 4);  // CODE's last byte: its length
  EXPECT_EQ(static_cast<unsigned char>(first.back()) & 0x10, 0x10);   // the length bit
  EXPECT_EQ(static_cast<unsigned char>(second.back()) & 0x10, 0);

  tableaccess::TZorvanQuery query;
  query.SetDatabaseName(dir_);
  query.SetSQLText("SELECT CODE FROM LATER");
  query.Open();
  query.First();
  EXPECT_EQ(query.FieldByName("CODE")->AsString(), "ab c");
  query.Close();
}

// The DBF export of a later FoxPro table as a FoxPro table keeps its kind:
// the signature, nulls as nulls, V values with their lengths, the
// autoincrement values with the field's next value and step, and the 263
// bytes after the field list; python3-dbf reads the same records from both.
// Exported as Clipper, no value becomes an empty one.
TEST_F(LaterFoxProTest, DbfExportKeepsTheKind) {
  ASSERT_EQ(Peer("make"), "");
  const std::string area_mark = "..\\SALES.DBC";
  // QTY autoincrement (next 100, step 5), a mark in the area.
  Patch([&](std::string& b) {
    b[0] = '\x31';
    const size_t d = Descriptor(3);
    b[d + 18] = char(uint8_t(b[d + 18]) | 0x0C);
    b[d + 19] = 100;
    b[d + 20] = b[d + 21] = b[d + 22] = 0;
    b[d + 23] = 5;
    const size_t header = uint8_t(b[8]) | uint8_t(b[9]) << 8;
    b.replace(header - 263, area_mark.size(), area_mark);
  });
  auto t = OpenDetected();
  t->Append();
  t->FieldByName("CODE")->SetAsString("third");
  t->Post();  // QTY 100
  auto run = [&](int type, const std::string& name) {
    TExportJob job;
    job.Rows = BuildFieldRows(*t);
    job.Format = efDbf;
    job.TableType = type;
    job.OutputFile = dir_ + name;
    job.OpenWhenCompleted = false;
    shell::TNoProgress progress;
    TExportCallbacks callbacks;
    callbacks.ConfirmOverwrite = [](const std::string&) { return true; };
    return RunExportJob(*t, job, progress, callbacks);
  };
  TExportResult r = run(2, "OUT.dbf");
  ASSERT_TRUE(r.Completed) << r.Error;
  t->Close();
  const std::string source = ReadBytes(dir_ + "LATER.dbf");
  const std::string out = ReadBytes(dir_ + "OUT.dbf");
  const size_t header = uint8_t(source[8]) | uint8_t(source[9]) << 8;
  ASSERT_GE(out.size(), header);
  EXPECT_EQ(Hex(out.substr(0, 1)), "31");
  // The field list, the flags, the next value and step, and the area: the
  // same bytes (but the letter case of the hidden field's name, which
  // python3-dbf writes "_NULLFLAGS").
  auto descriptors = [&](const std::string& bytes) {
    std::string d = bytes.substr(32, header - 32);
    const size_t hidden = 32 * 5;
    for (size_t i = hidden; i < hidden + 10; ++i) d[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(d[i])));
    return Hex(d);
  };
  EXPECT_EQ(descriptors(out), descriptors(source));
  const std::string dump = Peer("dump");
  EXPECT_NE(dump.find("<null>|<null>|<null>|<null>|first\n"), std::string::npos) << dump;
  fs::rename(dir_ + "OUT.dbf", dir_ + "LATER.dbf");
  EXPECT_EQ(Peer("dump"), dump);

  // V values keep their lengths (signature 0x32).
  ASSERT_EQ(Peer("make"), "");
  Patch([](std::string& b) {
    b[0] = '\x32';
    b[Descriptor(4) + 11] = 'V';
  });
  t = OpenDetected();
  t->First();
  t->Edit();
  t->FieldByName("CODE")->SetAsString("ab c");
  t->Post();
  r = run(2, "VAR.dbf");
  ASSERT_TRUE(r.Completed) << r.Error;
  t->Close();
  {
    auto v = std::make_unique<TZorvanTable>();
    v->SetDatabaseName(dir_);
    v->SetTableName("VAR.dbf");
    v->SetTableType(tableaccess::ttTQFOX);
    v->Open();
    v->First();
    EXPECT_TRUE(v->FieldByName("NAME")->IsNull());
    EXPECT_EQ(v->FieldByName("CODE")->AsString(), "ab c");
    v->Next();
    EXPECT_EQ(v->FieldByName("CODE")->AsString(), "second    ");
    EXPECT_EQ(v->FieldByName("NAME")->AsString(), "Smith");
    v->Close();
  }
  EXPECT_EQ(Hex(ReadBytes(dir_ + "VAR.dbf").substr(0, 1)), "32");

  // A memo field: 4-byte references, none where the memo is empty.
  ASSERT_EQ(Peer("memo"), "");
  const std::string memos = Peer("dump");
  ASSERT_EQ(memos, "<null>|\nSmith|memo two\n");
  t = OpenDetected();
  r = run(2, "MEMO.dbf");
  ASSERT_TRUE(r.Completed) << r.Error;
  t->Close();
  fs::rename(dir_ + "MEMO.dbf", dir_ + "LATER.dbf");
  fs::rename(dir_ + "MEMO.fpt", dir_ + "LATER.fpt");
  EXPECT_EQ(Peer("dump"), memos);

  // As Clipper: an earlier kind of table (with the memo), no value an empty one.
  t = OpenDetected();
  r = run(1, "EARLY.dbf");
  ASSERT_TRUE(r.Completed) << r.Error;
  t->Close();
  EXPECT_EQ(Hex(ReadBytes(dir_ + "EARLY.dbf").substr(0, 1)), "83");  // a Clipper table with memos
}

}  // namespace
}  // namespace exchange::testing
