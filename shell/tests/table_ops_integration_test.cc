// Restructuring and copying tables of every flavour: the data, memos and
// deletion marks come through (checked by reopening and by an independent
// reader), and a failure part-way leaves the original files byte for byte.
#include <gtest/gtest.h>

#include "rtl/float_text.h"
#include "shell/engine_errors.h"
#include "shell/table_files.h"
#include "shell/table_ops.h"
#include "shell_fixture.h"
#include "tableaccess/table_info.h"
#include "tableaccess/zorvan_env.h"

namespace shell::testing {
namespace {

// The restructured sample: NAME widened, QTY widened, PAID dropped, EXTRA new.
tableaccess::TTableInfo NewStructure(const std::string& path, int32_t type) {
  tableaccess::TTableInfo info;
  info.TableFileName = path;
  info.TableType = type;
  // Compared with SameStructure, the layout the sample is made with, NAME grows from 15 to 20, QTY
  // from 6 to 8, and PAID drops out in favour of EXTRA.
  tableaccess::AddFieldDef(info, "NAME", 'C', 'T', 0, 20);
  tableaccess::AddFieldDef(info, "QTY", 'N', 'T', 0, 8);
  tableaccess::AddFieldDef(info, "PRICE", 'N', 'T', 2, 9);
  tableaccess::AddFieldDef(info, "SOLD", 'D', 'T', 0, 8);
  tableaccess::AddFieldDef(info, "NOTE", 'M', 'T', 0, 10);
  tableaccess::AddFieldDef(info, "EXTRA", 'C', 'T', 0, 5);
  return info;
}

// The sample's fields as they are made, with NAME in lower case and the memo letter chosen by the
// caller. This lets the unchanged case test that names and memo letters match loosely.
tableaccess::TTableInfo SameStructure(const std::string& path, int32_t type, char memo_letter) {
  tableaccess::TTableInfo info;
  info.TableFileName = path;
  info.TableType = type;
  tableaccess::AddFieldDef(info, "name", 'C', 'T', 0, 15);
  tableaccess::AddFieldDef(info, "QTY", 'N', 'T', 0, 6);
  tableaccess::AddFieldDef(info, "PRICE", 'N', 'T', 2, 9);
  tableaccess::AddFieldDef(info, "SOLD", 'D', 'T', 0, 8);
  tableaccess::AddFieldDef(info, "PAID", 'L', 'T', 0, 1);
  tableaccess::AddFieldDef(info, "NOTE", memo_letter, 'T', 0, 10);
  return info;
}

// What the independent reader prints for the sample rows' NAME, QTY and NOTE.
std::string ExpectedPeerLines(int rows) {
  std::string lines;
  for (int i = 1; i <= rows; ++i) {
    SampleRow row = Sample(i);
    // Each line has "*" for a deleted row or "-" otherwise, then NAME, QTY and the note in hex,
    // divided by "|".
    lines += std::string(row.deleted ? "*" : "-") + "|" + row.name + "|" + std::to_string(row.qty) + "|" + Hex(row.note) + "\n";
  }
  return lines;
}

// Reads every row back through the table component and compares it with the sample.
void ExpectSampleRows(TZorvanTable& t, int rows, bool has_paid) {
  ASSERT_EQ(t.RecCount(), rows);
  int i = 0;
  // Deleted rows stay visible while walking, so RecNo must equal the loop count on every record
  // and each row is seen once in order.
  for (t.First(); !t.Eof(); t.Next()) {
    ++i;
    SampleRow row = Sample(i);
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(t.RecNo(), i);
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), row.name);
    EXPECT_EQ(t.FieldByName("QTY")->AsInteger(), row.qty);
    EXPECT_DOUBLE_EQ(t.FieldByName("PRICE")->AsFloat(), row.price);
    // Dates compare as encoded date values, not as text.
    EXPECT_EQ(t.FieldByName("SOLD")->AsDateTime(), rtl::EncodeDate(row.year, row.month, row.day));
    EXPECT_EQ(t.FieldByName("NOTE")->AsString(), row.note);
    EXPECT_EQ(t.Deleted(), row.deleted);
    if (has_paid) {
      EXPECT_EQ(t.FieldByName("PAID")->AsBoolean(), row.paid);
    }
  }
  EXPECT_EQ(i, rows);
}

class TableOpsTest : public ShellEngineTest {};

TEST_F(TableOpsTest, RestructureKeepsDataMemosAndDeletionMarksInEveryFlavour) {
  // Each flavour makes a 60-row sample and opens it on record 17. The restructure must bring the
  // component back open on that record with the six new fields. A fresh open must then read the
  // same rows with no index defined.
  for (const FlavourCase& flavour : Flavours()) {
    SCOPED_TRACE(flavour.name);
    const std::string file = std::string(flavour.name) + ".dbf";
    const std::string path = MakeSampleTable(file, flavour.type, 60);
    auto t = Table(file, flavour.type);
    t->Open();
    t->SetRecNo(17);
    TNoProgress progress;
    std::string error;
    ASSERT_TRUE(RestructureTable(*t, NewStructure(path, tableaccess::TableTypeCode(flavour.type)), progress, &error))
        << error;
    // The component is back where it was, on the new structure.
    EXPECT_TRUE(t->Active());
    EXPECT_EQ(t->RecNo(), 17);
    EXPECT_EQ(t->FieldCountEngine(), 6);
    EXPECT_EQ(t->FieldWidth("NAME"), 20);
    // FieldNum returning 0 means the dropped PAID field is no longer found.
    EXPECT_EQ(t->FieldNum("PAID"), 0);
    ExpectSampleRows(*t, 60, false);
    t->Close();
    // A fresh open reads the same; the old index went with the old table and
    // nothing else is left in the folder.
    auto fresh = Table(file, flavour.type);
    fresh->Open();
    ExpectSampleRows(*fresh, 60, false);
    EXPECT_EQ(fresh->IndexDefs().Count(), 0);
    fresh->Close();
    // No name in the folder may contain '~'.
    for (const std::string& name : FileNames(dir_)) {
      EXPECT_EQ(name.find('~'), std::string::npos) << name;
    }
    if (flavour.peer_reads_it) {
      EXPECT_EQ(PeerRead(path, "NAME QTY NOTE"), ExpectedPeerLines(60));
    }
    // Removing this flavour's files, and the name.ntx index if any, leaves the folder clear for
    // the next flavour.
    for (const std::string& f : ExistingTableFiles(path)) fs::remove(f);
    fs::remove(dir_ + "name.ntx");
  }
}

TEST_F(TableOpsTest, ATableThatMatchesTheDescriptionIsLeftAlone) {
  const std::string path = MakeSampleTable("same.dbf", tableaccess::ttTQFOX, 20);
  FolderSnapshot before = Snapshot(dir_);
  auto t = Table("same.dbf", tableaccess::ttTQFOX);
  TNoProgress progress;
  // Names compare without case; a memo described "B" matches a memo field.
  EXPECT_TRUE(RestructureTable(*t, SameStructure(path, tableaccess::kTypeFoxPro, 'M'), progress));
  EXPECT_TRUE(RestructureTable(*t, SameStructure(path, tableaccess::kTypeFoxPro, 'B'), progress));
  EXPECT_FALSE(t->Active());
  EXPECT_EQ(Snapshot(dir_), before);
}

TEST_F(TableOpsTest, AFailedRestructureLeavesTheOriginalByteForByte) {
  struct Injection {
    const char* what;
    std::function<bool(TZorvanTable&, const std::string&)> run;  // true: restructure reported success
  };
  // A progress that asks to stop after the first step.
  struct CancelAfterFirstStep : Progress {
    // Cancelled turns true only after one Step, so the stop comes once copying has begun.
    int steps = 0;
    void Step(int64_t) override { ++steps; }
    bool Cancelled() override { return steps > 0; }
  };
  const Injection injections[] = {
      {"cancelled part-way",
       [](TZorvanTable& t, const std::string& path) {
         CancelAfterFirstStep progress;
         bool ok = RestructureTable(t, NewStructure(path, tableaccess::TableTypeCode(t.TableType())), progress);
         EXPECT_GT(progress.steps, 0);
         return ok;
       }},
      {"a value that does not fit the new field",
       [](TZorvanTable& t, const std::string& path) {
         tableaccess::TTableInfo narrow = NewStructure(path, tableaccess::TableTypeCode(t.TableType()));
         // A width of 2 holds QTY only up to 99.
         narrow.Fields[1].Width = 2;  // QTY reaches three digits part-way
         TNoProgress progress;
         return RestructureTable(t, narrow, progress);
       }},
      {"a folder that cannot be written",
       [](TZorvanTable& t, const std::string& path) {
         // Root writes anywhere: the child gives up root first.
         const std::string folder = fs::path(path).parent_path().string();
         // The folder is given a known mode first, so taking away owner write later leaves no
         // write bit at all.
         fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
         const bool root = ::geteuid() == 0;
         // The table itself stays writable: only new files cannot be made.
         for (const auto& entry : fs::directory_iterator(folder)) {
           // Every existing file is made readable and writable by others, so the lowered user in
           // the child can still use the table.
           fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_write, fs::perm_options::add);
         }
         // Folder modes do not stop root. For root the write bit stays and the child changes its
         // user instead; for anyone else, removing owner write is enough.
         if (!root) fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
         // The body runs in a child with no file-size limit. Code 3 marks a failed setuid, 1 a
         // reported success and 0 the expected failure.
         int code = RunWithFileSizeLimit(RLIM_INFINITY, [&] {
           if (root && ::setuid(65534) != 0) return 3;
           TNoProgress progress;
           return RestructureTable(t, NewStructure(path, tableaccess::TableTypeCode(t.TableType())), progress) ? 1 : 0;
         });
         // Write access comes back so the loop's remove_all can clear the folder.
         fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
         EXPECT_EQ(code, 0);
         return code != 0;
       }},
      {"the disk full part-way",
       [](TZorvanTable& t, const std::string& path) {
         // Capping file size at half the original's length makes writes to the new data file fail
         // part-way.
         int code = RunWithFileSizeLimit(ReadBytes(path).size() / 2, [&] {
           TNoProgress progress;
           return RestructureTable(t, NewStructure(path, tableaccess::TableTypeCode(t.TableType())), progress) ? 1 : 0;
         });
         EXPECT_EQ(code, 0);
         return code != 0;
       }},
  };
  for (const FlavourCase& flavour : Flavours()) {
    for (const Injection& injection : injections) {
      SCOPED_TRACE(std::string(flavour.name) + ": " + injection.what);
      const std::string file = std::string(flavour.name) + ".dbf";
      const std::string path = MakeSampleTable(file, flavour.type, 200);
      const FolderSnapshot before = Snapshot(dir_);
      auto t = Table(file, flavour.type);
      // Each case on each flavour uses a fresh 200-row sample. Every injection must report
      // failure, leave the component closed and the folder equal to the snapshot, and the table
      // must still read back with PAID.
      EXPECT_FALSE(injection.run(*t, path));
      EXPECT_FALSE(t->Active());
      EXPECT_EQ(Snapshot(dir_), before);
      t->Open();
      ExpectSampleRows(*t, 200, true);
      t->Close();
      // The folder is emptied so the next case starts from a new sample.
      fs::remove_all(dir_);
      fs::create_directories(dir_);
    }
  }
}

TEST_F(TableOpsTest, CopyTableDataCopiesCommonFieldsInEveryFlavour) {
  for (const FlavourCase& flavour : Flavours()) {
    SCOPED_TRACE(flavour.name);
    const std::string source_file = std::string(flavour.name) + ".dbf";
    MakeSampleTable(source_file, flavour.type, 40, false);
    const std::string target_path = dir_ + flavour.name + "_copy.dbf";
    tableaccess::TTableInfo target_info = NewStructure(target_path, tableaccess::TableTypeCode(flavour.type));
    ASSERT_TRUE(CreateTableFromInfo(target_info, target_path));
    auto source = Table(source_file, flavour.type);
    auto target = Table(std::string(flavour.name) + "_copy.dbf", flavour.type);
    source->Open();
    source->SetRecNo(5);
    TNoProgress progress;
    // Only NAME, QTY, PRICE, SOLD and NOTE are shared; EXTRA must come out blank. The source stays
    // open on record 5, and the target is left closed as it was found.
    EXPECT_TRUE(CopyTableData(*source, *target, progress));
    // Each table is left as it was found.
    EXPECT_TRUE(source->Active());
    EXPECT_EQ(source->RecNo(), 5);
    EXPECT_FALSE(target->Active());
    target->Open();
    ASSERT_EQ(target->RecCount(), 40);
    int i = 0;
    for (target->First(); !target->Eof(); target->Next()) {
      SampleRow row = Sample(++i);
      EXPECT_EQ(target->FieldByName("NAME")->AsString(), row.name);
      EXPECT_EQ(target->FieldByName("QTY")->AsInteger(), row.qty);
      EXPECT_EQ(target->FieldByName("NOTE")->AsString(), row.note) << i;
      EXPECT_EQ(target->FieldByName("EXTRA")->AsString(), "");
    }
    target->Close();
    if (flavour.peer_reads_it) {
      std::string expected;
      // Every line starts with "-": no copied row carries a deletion mark.
      for (int r = 1; r <= 40; ++r) {
        expected += "-|" + Sample(r).name + "|" + std::to_string(Sample(r).qty) + "|" + Hex(Sample(r).note) + "\n";
      }
      EXPECT_EQ(PeerRead(target_path, "NAME QTY NOTE"), expected);
    }
  }
}

TEST_F(TableOpsTest, CopyWithoutCommonFieldsAppendsBlankRecords) {
  MakeSampleTable("src.dbf", tableaccess::ttTQFOX, 7, false);
  tableaccess::TTableInfo other;
  other.TableType = tableaccess::kTypeFoxPro;
  tableaccess::AddFieldDef(other, "OTHER", 'C', 'T', 0, 4);
  ASSERT_TRUE(CreateTableFromInfo(other, dir_ + "other.dbf"));
  auto source = Table("src.dbf", tableaccess::ttTQFOX);
  auto target = Table("other.dbf", tableaccess::ttTQFOX);
  TScriptedPromptService& prompts = prompts_;
  // With no field in common, the copy still appends one blank record per source row, so 7 in gives
  // 7 out. Without a progress argument it drives the program's progress window, which the scripted
  // prompts record.
  EXPECT_TRUE(CopyTableData(*source, *target));
  target->Open();
  EXPECT_EQ(target->RecCount(), 7);
  target->Close();
  // The program's progress window ran over the source's records and closed.
  ASSERT_FALSE(prompts.ProgressStates().empty());
  EXPECT_EQ(prompts.ProgressStates().front().caption, "Now copying table data...");
  EXPECT_EQ(prompts.ProgressStates().front().max, 7);
  EXPECT_FALSE(prompts.ProgressStates().back().open);
}

TEST_F(TableOpsTest, AFailedCopyReportsFailureAndLeavesTheSourceAlone) {
  for (const FlavourCase& flavour : Flavours()) {
    SCOPED_TRACE(flavour.name);
    const std::string source_file = std::string(flavour.name) + ".dbf";
    const std::string source_path = MakeSampleTable(source_file, flavour.type, 200);
    const std::string target_path = dir_ + "target.dbf";
    ASSERT_TRUE(CreateTableFromInfo(NewStructure(target_path, tableaccess::TableTypeCode(flavour.type)), target_path));
    const std::string source_bytes = ReadBytes(source_path);
    auto source = Table(source_file, flavour.type);
    auto target = Table("target.dbf", flavour.type);
    // A full disk part-way.
    int code = RunWithFileSizeLimit(source_bytes.size() / 2, [&] {
      TNoProgress progress;
      return CopyTableData(*source, *target, progress) ? 1 : 0;
    });
    EXPECT_EQ(code, 0);
    // A cancel part-way (the window's cancel button).
    TProgressWindow window;
    prompts_.OnProgress = [](const TProgressWindowState& state) {
      // Every window update passes through here; once the position reaches 50 a cancel is
      // requested, and the copy stops with false.
      if (state.open && state.position >= 50) RequestProgressCancel();
    };
    EXPECT_FALSE(CopyTableData(*source, *target, window));
    // The hook is cleared, so later windows in the loop are not cancelled.
    prompts_.OnProgress = nullptr;
    target->Open();
    // The target already holds what the capped run wrote, and the cancel adds more, so the test
    // asks only for at least 50 and fewer than 200. The source's bytes must not change.
    EXPECT_GE(target->RecCount(), 50);
    EXPECT_LT(target->RecCount(), 200);
    target->Close();
    EXPECT_EQ(ReadBytes(source_path), source_bytes);
    for (const std::string& f : ExistingTableFiles(target_path)) fs::remove(f);
  }
}

TEST_F(TableOpsTest, TableStateComesBackAroundACloseAndReopen) {
  fs::copy(FixtureDir() + "/CUSTCDX.dbf", dir_ + "CUSTCDX.dbf");
  fs::copy(FixtureDir() + "/CUSTCDX.fpt", dir_ + "CUSTCDX.fpt");
  fs::copy(FixtureDir() + "/CUSTCDX.cdx", dir_ + "CUSTCDX.cdx");
  auto t = Table("CUSTCDX.dbf", tableaccess::ttTQFOX);
  // The table, memo and index are copies of the fixture, opened exclusively on the AGE order at
  // record 123.
  t->SetExclusive(true);
  t->Open();
  t->SetIndexName("AGE");
  t->SetRecNo(123);
  tableaccess::TTableState state;
  ASSERT_TRUE(tableaccess::SaveTableState(*t, state));
  EXPECT_TRUE(state.Active);
  EXPECT_TRUE(state.Exclusive);
  EXPECT_EQ(state.RecNo, 123);
  EXPECT_EQ(state.IndexName, "AGE");
  t->Close();
  // Exclusive is cleared, so restore must set it again from the saved state.
  t->SetExclusive(false);
  ASSERT_TRUE(RestoreTableState(*t, state));
  EXPECT_TRUE(t->Active());
  EXPECT_TRUE(t->Exclusive());
  EXPECT_EQ(t->RecNo(), 123);
  EXPECT_EQ(t->IndexName(), "AGE");
  // A state naming an index the table lacks is reported, not thrown.
  state.IndexName = "NOSUCHTAG";
  EXPECT_FALSE(RestoreTableState(*t, state));
  ASSERT_FALSE(prompts_.Texts().empty());
  EXPECT_EQ(prompts_.Texts().back(), "Error restoring state for table CUSTCDX");
  // A closed state closes the table.
  tableaccess::TTableState closed;
  // A state built by default has the table closed and not exclusive, and restoring it closes the
  // table.
  EXPECT_TRUE(RestoreTableState(*t, closed));
  EXPECT_FALSE(t->Active());
  EXPECT_FALSE(t->Exclusive());
}

}  // namespace
}  // namespace shell::testing

namespace shell::testing {
namespace {

TEST_F(TableOpsTest, OemConversionConvertsTextMemosAndLeavesBinaryMemos) {
  // "Müller", "Größe / ärger" and "öl" in code page 437; the binary memo holds
  // bytes that would change if they were taken for OEM text (and that the
  // peer reads as Windows-1252, as it takes every memo).
  const std::string binary = "\x84\xe1\xff\x01\x94";
  struct Row {
    std::string name, note;
    bool deleted;
  };
  const std::vector<Row> rows = {{"M\x81ller", "Gr\x94\xe1" "e\r\n\x84rger", false}, {"plain", "", false},
                                 {"x", "\x94l", true}};
  struct Case {
    TZorvanTableType type;
    const char* name;
    bool with_binary;  // a general (binary) memo beside the text memo
  };
  // One flavour has a text memo only and the other a general memo as well. The rows include an
  // empty note and a deleted row, so conversion must keep the mark and cope with an empty memo.
  for (const Case& c : {Case{tableaccess::ttTQNTX, "oemclip.dbf", false}, Case{tableaccess::ttTQFOX, "oemfox.dbf", true}}) {
    SCOPED_TRACE(c.name);
    TZorvanTable made;
    made.SetDatabaseName(dir_);
    made.SetTableType(c.type);
    ASSERT_TRUE(made.CreateNew(c.name, TZorvanTable::DriverCode(c.type), 6));
    made.CreateField("NAME", "C", 12, 0);
    made.CreateField("NOTE", "M", 10, 0);
    if (c.with_binary) made.CreateField("PIC", "G", 10, 0);
    ASSERT_TRUE(made.CreateExec());
    auto t = Table(c.name, c.type);
    t->SetExclusive(true);
    t->Open();
    // The header's code page byte is set to 0x01 before any rows are written; after conversion it
    // must read 0x03.
    t->SetCodePage(0x01);
    for (const Row& r : rows) {
      t->Append();
      t->FieldByName("NAME")->SetAsString(r.name);
      t->FieldByName("NOTE")->SetAsString(r.note);
      if (c.with_binary) t->FieldByName("PIC")->SetAsString(binary);
      t->Post();
      // The row is deleted after Post, so the mark lands on a record that already holds its memo.
      if (r.deleted) t->DeleteCurrent();
    }
    // A null progress runs the conversion without reporting steps.
    ConvertRecordsOemToAnsi(*t, nullptr);
    EXPECT_EQ(t->CodePage(), 0x03);
    t->Close();
    // The text through the independent reader (which cannot read general
    // memos), the binary memo through a fresh open.
    EXPECT_EQ(PeerRead(dir_ + c.name, "NAME NOTE"),
              "-|M\xc3\xbcller|" + Hex("Gr\xf6\xdf" "e\r\n\xe4rger") + "\n" +
              "-|plain|\n" +
              "*|x|" + Hex("\xf6l") + "\n");
    if (c.with_binary) {
      auto fresh = Table(c.name, c.type);
      fresh->Open();
      for (fresh->First(); !fresh->Eof(); fresh->Next()) EXPECT_EQ(fresh->FieldByName("PIC")->AsString(), binary);
      fresh->Close();
    }
  }
}

TEST_F(TableOpsTest, ComponentsAreMadeOpenedAndFreed) {
  MakeSampleTable("comp.dbf", tableaccess::ttTQFOX, 3, false);
  db::TDataModule owner;
  TZorvanTable* table = nullptr;
  // The pointer is filled through its reference. With these arguments the component comes back
  // open, exclusive, with TurboRead on and owned by the module.
  CreateTableComponent(table, &owner, dir_, "comp.dbf", 2, true, true);
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->Active());
  EXPECT_TRUE(table->Exclusive());
  EXPECT_TRUE(table->TurboRead());
  EXPECT_EQ(table->Owner(), &owner);
  // Freeing removes the component from its owner and sets the pointer to null, so a second call
  // finds nothing to free.
  FreeTableComponent(table);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(owner.ComponentCount(), 0);
  FreeTableComponent(table);  // nothing to free
  TZorvanTable* read_only = nullptr;
  // With no owner and these arguments, the component comes back closed and read-only.
  CreateTableComponent(read_only, nullptr, dir_, "comp.dbf", 1, false, false);
  EXPECT_FALSE(read_only->Active());
  EXPECT_TRUE(read_only->ReadOnly());
  FreeTableComponent(read_only);
}

TEST_F(TableOpsTest, EngineErrorsReachTheErrorBoxWithTheirNumber) {
  // The handler stays for the life of the process: the check runs in a child.
  int code = RunWithFileSizeLimit(RLIM_INFINITY, [&] {
    db::TDataModule module;
    auto* env = new tableaccess::TZorvanEnv(&module);
    InstallEngineErrorHandler(*env);
    auto* t = new TZorvanTable(&module);
    t->SetDatabaseName(dir_);
    t->SetTableName("missing.dbf");
    try {
      // Opening a table with no file must raise an engine error, and that error reaches the
      // installed handler.
      t->Open();
    } catch (const std::exception&) {
      // The box shown for the failure is what this case checks.
    }
    if (prompts_.Asked().empty()) return 1;
    const TPrompt& box = prompts_.Asked().back();
    if (box.kind != TPrompt::kEngineError || box.code != std::to_string(LastEngineError().number)) return 2;
    return LastEngineError().number == 100 && box.detail.find("missing.dbf") != std::string::npos ? 0 : 3;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace shell::testing
