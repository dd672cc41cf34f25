// The view-state table System.dbf: created when missing, every field and
// array round-tripped through a close and reopen (and read by an independent
// reader), keys as the file system names paths, old structures upgraded with
// their records, damaged tables kept aside, failures reported.
#include <gtest/gtest.h>

#include "rtl/strings.h"
#include "shell/table_files.h"
#include "shell/table_ops.h"
#include "shell/view_state.h"
#include "shell_fixture.h"
#include "tableaccess/table_files.h"

namespace shell::testing {
namespace {

// The sample covers a hidden memo column with position -1, two index paths (one with a space) and
// ten named expressions, so every array the state carries holds more than one record.
TViewArrays SampleArrays() {
  TViewArrays arrays;
  arrays.ColumnInfoList = {{"NAME", 'C', "Customer", 25, 1, 1, 0},
                           {"QTY", 'N', "Quantity", 6, 1, 0, 1},
                           {"NOTE", 'M', "NOTE", 10, 0, -1, 0}};
  arrays.ExtraIndexList = {{"/data/cust by name.ntx"}, {"/data/age.ntx"}};
  for (int i = 1; i <= 10; ++i) {
    arrays.NamedExpressionList.push_back(
        {"FORMULA", "FORMULA" + std::to_string(i), "QTY*" + std::to_string(i), "N", std::to_string(i * 3)});
  }
  arrays.FieldExprList = {{"UMR", 1, "PRICE", "PRICE*1.1"}, {"UMR", 0, "NAME", "UPPER(NAME)"}};
  return arrays;
}

// The search text holds an apostrophe, and the record number needs more than 16 bits. StoreArrays
// encodes the sample arrays into the state's memo fields and the blob counts.
TViewState SampleState(const std::string& path) {
  TViewState state;
  state.FullPath = path;
  state.TableType = 3;
  state.IndexOrd = 2;
  state.IndexName = "BYNAME";
  state.RecNo = 1234567;
  state.Find = "o'neil";
  state.FindCaps = true;
  state.ActivePage = 5;
  state.FixedCols = 2;
  StoreArrays(state, SampleArrays());
  return state;
}

void ExpectSameState(const TViewState& found, const TViewState& saved) {
  // The stored path is the key made from the saved path, not the path as the caller spelt it.
  EXPECT_EQ(found.FullPath, ViewStateKey(saved.FullPath));
  EXPECT_EQ(found.TableType, saved.TableType);
  EXPECT_EQ(found.IndexOrd, saved.IndexOrd);
  EXPECT_EQ(found.IndexName, saved.IndexName);
  EXPECT_EQ(found.RecNo, saved.RecNo);
  EXPECT_EQ(found.Find, saved.Find);
  EXPECT_EQ(found.FindCaps, saved.FindCaps);
  EXPECT_EQ(found.ActivePage, saved.ActivePage);
  EXPECT_EQ(found.FixedCols, saved.FixedCols);
  EXPECT_EQ(found.BlobInfo, saved.BlobInfo);
  EXPECT_EQ(found.GridCols, saved.GridCols);
  EXPECT_EQ(found.ExtraIndexes, saved.ExtraIndexes);
  EXPECT_EQ(found.Expressions, saved.Expressions);
  EXPECT_EQ(found.FieldExprs, saved.FieldExprs);
}

// Each test runs in a fresh directory; Home() is the folder where the table System.dbf is created.
class ViewStateTest : public ShellEngineTest {
 protected:
  std::string Home() const { return dir_ + "home/"; }
};

// The first Open creates the table with its memo (.FPT) and index (.CDX) files, the FULLPATH tag
// active and no records, and asks the user nothing.
TEST_F(ViewStateTest, TheFirstStartCreatesTheTableWithItsTag) {
  TViewStateTable store;
  ASSERT_TRUE(store.Open());
  EXPECT_EQ(store.FileName(), Home() + "System.dbf");
  EXPECT_TRUE(fs::exists(Home() + "System.dbf"));
  EXPECT_TRUE(fs::exists(tableaccess::CompanionPath(Home() + "System.dbf", ".FPT")));
  EXPECT_TRUE(fs::exists(tableaccess::CompanionPath(Home() + "System.dbf", ".CDX")));
  EXPECT_TRUE(TableMatchesInfo(store.Table(), ViewStateTableInfo(store.FileName())));
  EXPECT_EQ(store.Table().IndexName(), "FULLPATH");
  EXPECT_EQ(store.Table().RecCount(), 0);
  EXPECT_TRUE(prompts_.Asked().empty());
}

// A second record is saved as well, so Find has to pick the record by its key. The stores are
// closed before the reopen.
TEST_F(ViewStateTest, EveryFieldComesBackAfterACloseAndReopen) {
  const std::string path = dir_ + "data/cust.dbf";
  const TViewState saved = SampleState(path);
  {
    TViewStateTable store;
    ASSERT_TRUE(store.Open());
    ASSERT_TRUE(store.Save(saved));
    TViewState other = SampleState(dir_ + "data/other.dbf");
    other.Find = "";
    other.FindCaps = false;
    ASSERT_TRUE(store.Save(other));
  }
  TViewStateTable reopened;
  ASSERT_TRUE(reopened.Open());
  std::optional<TViewState> found = reopened.Find(path);
  ASSERT_TRUE(found.has_value());
  ExpectSameState(*found, saved);
  const TViewArrays arrays = SampleArrays();
  // The stored column count (3) is within bounds, so it is used, and the 99 passed as the fallback
  // count plays no part.
  EXPECT_EQ(RestoredColumnInfo(*found, 99), arrays.ColumnInfoList);
  EXPECT_EQ(RestoredExtraIndexes(*found), arrays.ExtraIndexList);
  EXPECT_EQ(RestoredExpressions(*found), arrays.NamedExpressionList);
  EXPECT_EQ(RestoredFieldExprs(*found), arrays.FieldExprList);
  EXPECT_EQ(reopened.Table().RecCount(), 2);
  // Saving again changes the one record.
  TViewState changed = saved;
  changed.RecNo = 7;
  changed.Find = "";
  // Saving a path that already has a record rewrites that record: the count stays at 2.
  ASSERT_TRUE(reopened.Save(changed));
  EXPECT_EQ(reopened.Table().RecCount(), 2);
  EXPECT_EQ(reopened.Find(path)->RecNo, 7);
  EXPECT_EQ(reopened.Find(path)->Find, "");
  reopened.Close();
  // An independent reader sees the same record.
  std::string peer = PeerRead(Home() + "System.dbf", "FULLPATH TABLETYPE RECNO FINDCAPS ACTIVEPAGE BLOBINFO");
  EXPECT_NE(peer.find("-|" + ViewStateKey(path) + "|3|7|T|5|" + Hex(saved.BlobInfo) + "\n"), std::string::npos) << peer;
}

TEST_F(ViewStateTest, KeysAreThePathsTheFileSystemNames) {
  fs::create_directories(dir_ + "data");
  // The link gives a second spelling of the data folder.
  fs::create_directory_symlink(dir_ + "data", dir_ + "link");
  TViewStateTable store;
  ASSERT_TRUE(store.Open());
  TViewState upper = SampleState(dir_ + "data/A.DBF");
  upper.RecNo = 1;
  TViewState lower = SampleState(dir_ + "data/a.dbf");
  lower.RecNo = 2;
  ASSERT_TRUE(store.Save(upper));
  // A.DBF and a.dbf get two records, because the keys keep the case the file system uses.
  ASSERT_TRUE(store.Save(lower));
  EXPECT_EQ(store.Find(dir_ + "data/A.DBF")->RecNo, 1);
  EXPECT_EQ(store.Find(dir_ + "data/a.dbf")->RecNo, 2);
  // Another spelling of the same file finds its record.
  EXPECT_EQ(store.Find(dir_ + "link/../data/./a.dbf")->RecNo, 2);
  EXPECT_EQ(store.Find(dir_ + "link/a.dbf")->RecNo, 2);
  // A path that begins like a stored one is another table.
  EXPECT_FALSE(store.Find(dir_ + "data/a.db").has_value());
  EXPECT_FALSE(store.Find(dir_ + "data/a.dbf.bak").has_value());
}

TEST_F(ViewStateTest, FailuresToSaveAreReported) {
  // A store that was never opened fails every call without prompting. TableTypeFromViewState still
  // sets the chosen type, here from 0 to 2.
  TViewStateTable closed;
  EXPECT_FALSE(closed.Save(SampleState(dir_ + "a.dbf")));
  EXPECT_FALSE(closed.Find(dir_ + "a.dbf").has_value());
  int32_t chosen = 0;
  EXPECT_FALSE(closed.TableTypeFromViewState(dir_ + "a.dbf", chosen, 1, false));
  EXPECT_EQ(chosen, 2);
  EXPECT_TRUE(prompts_.Asked().empty());

  TViewStateTable store;
  ASSERT_TRUE(store.Open());
  // A path with 260 characters in one name is too long to save. The failure is shown once as an
  // error whose text starts with the path, and no record is written.
  const std::string deep = dir_ + std::string(260, 'x') + ".dbf";
  EXPECT_FALSE(store.Save(SampleState(deep)));
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].type, mtError);
  EXPECT_EQ(prompts_.Texts()[0].rfind("The view state of " + deep + " could not be saved: ", 0), 0u);
  EXPECT_EQ(store.Table().RecCount(), 0);
}

TEST_F(ViewStateTest, TheOpenTableGivesItsPartOfTheRecord) {
  // The sample table is opened on its NAME tag at record 9 before the capture, so the tag order,
  // tag name and record number all differ from their defaults.
  MakeSampleTable("quenta.dbf", tableaccess::ttTQQTX, 12);
  auto t = Table("quenta.dbf", tableaccess::ttTQQTX);
  t->Open();
  t->SetIndexName("NAME");
  t->SetRecNo(9);
  TViewState state;
  state.FullPath = dir_ + "quenta.dbf";
  CaptureTableViewState(*t, state);
  // For this table type the stored type is 3, and NAME is tag 1.
  EXPECT_EQ(state.TableType, 3);
  EXPECT_EQ(state.IndexOrd, 1);
  EXPECT_EQ(state.IndexName, "NAME");
  EXPECT_EQ(state.RecNo, 9);
  TViewStateTable store;
  ASSERT_TRUE(store.Open());
  ASSERT_TRUE(store.Save(state));
  EXPECT_EQ(store.Find(dir_ + "quenta.dbf")->IndexName, "NAME");
}

// The tag order and fixed-column fields hold one digit each: 12 is stored as 0 and 15 as 9. The
// tag name is kept whole, so the tag can still be found by name.
TEST_F(ViewStateTest, OneDigitFieldsKeepWhatFits) {
  TViewStateTable store;
  ASSERT_TRUE(store.Open());
  TViewState state = SampleState(dir_ + "wide.dbf");
  state.IndexOrd = 12;  // a table with ten or more tags
  state.FixedCols = 15;
  ASSERT_TRUE(store.Save(state));
  std::optional<TViewState> found = store.Find(dir_ + "wide.dbf");
  EXPECT_EQ(found->IndexOrd, 0);
  EXPECT_EQ(found->IndexName, "BYNAME");
  EXPECT_EQ(found->FixedCols, 9);
}

// Each case uses its own path, so no record carries over from one case to the next.
TEST_F(ViewStateTest, TableTypeFromTheStoredRecord) {
  TViewStateTable store;
  ASSERT_TRUE(store.Open());
  struct Case {
    int32_t stored;           // -1: no record
    int32_t chosen_before;
    int32_t type_set;
    bool from_header;
    bool result;
    int32_t chosen_after;
  } cases[] = {
      {1, 2, 2, false, true, 1}, {3, 2, 2, false, true, 3}, {0, 2, 2, false, false, 0},
      {-1, 2, 1, false, false, 2}, {7, 1, 3, false, false, 3}, {7, 1, 3, true, false, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = dir_ + "t" + std::to_string(++n) + ".dbf";
    if (c.stored >= 0) {
      TViewState state;
      state.FullPath = path;
      state.TableType = c.stored;
      ASSERT_TRUE(store.Save(state));
    }
    int32_t chosen = c.chosen_before;
    EXPECT_EQ(store.TableTypeFromViewState(path, chosen, c.type_set, c.from_header), c.result) << n;
    EXPECT_EQ(chosen, c.chosen_after) << n;
  }
}

// The counts 0, 5000 and -3 are not trusted, so the caller's count of 4 is used instead: the three
// stored columns plus one default record.
TEST_F(ViewStateTest, StoredCountsAreTrustedOnlyWithinBounds) {
  TViewState state = SampleState(dir_ + "a.dbf");
  TViewStateBlobInfo info = DecodeBlobInfo(state.BlobInfo);
  for (int32_t count : {0, 5000, -3}) {
    info.ColumnCount = count;
    state.BlobInfo = EncodeBlobInfo(info);
    std::optional<TGridColumnInfoList> columns = RestoredColumnInfo(state, 4);
    ASSERT_TRUE(columns.has_value());
    EXPECT_EQ(columns->size(), 4u) << count;
    EXPECT_EQ((*columns)[2].FieldName, "NOTE");
    EXPECT_EQ((*columns)[3], ADBGridColumnInfo());
  }
  // An extra-index count of 249 is out of bounds and gives an empty list.
  info.ExtraIndexCount = 249;
  state.BlobInfo = EncodeBlobInfo(info);
  EXPECT_TRUE(RestoredExtraIndexes(state).empty());
  // With no memo at all, the result is no value rather than an empty list.
  state.GridCols.clear();
  state.Expressions.clear();
  EXPECT_FALSE(RestoredColumnInfo(state, 4).has_value());
  EXPECT_FALSE(RestoredExpressions(state).has_value());
}

TEST_F(ViewStateTest, AnOlderStructureIsUpgradedWithItsRecords) {
  fs::create_directories(Home());
  // The older table lacks its last field, FEXPR_UMR, and holds one record written by hand.
  tableaccess::TTableInfo old = ViewStateTableInfo(Home() + "System.dbf");
  old.Fields.pop_back();  // no FEXPR_UMR yet
  ASSERT_TRUE(CreateTableFromInfo(old, Home() + "System.dbf"));
  {
    TZorvanTable t;
    t.SetTableName(Home() + "System.dbf");
    t.Open();
    t.Append();
    t.FieldByName("FULLPATH")->SetAsString(dir_ + "kept.dbf");
    t.FieldByName("RECNO")->SetAsInteger(42);
    t.FieldByName("EXPRLIST")->SetAsString(EncodeExpressions(SampleArrays().NamedExpressionList));
    t.Post();
    t.Close();
  }
  TViewStateTable store;
  // Open brings the table up to the current structure, keeps the record and its memo, asks
  // nothing, and leaves no file with '~' in its name in the folder.
  ASSERT_TRUE(store.Open());
  EXPECT_TRUE(TableMatchesInfo(store.Table(), ViewStateTableInfo(store.FileName())));
  std::optional<TViewState> found = store.Find(dir_ + "kept.dbf");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->RecNo, 42);
  EXPECT_EQ(found->Expressions, EncodeExpressions(SampleArrays().NamedExpressionList));
  EXPECT_TRUE(prompts_.Asked().empty());
  for (const std::string& name : FileNames(Home())) EXPECT_EQ(name.find('~'), std::string::npos) << name;
}

TEST_F(ViewStateTest, ADamagedTableIsKeptAsideAndTheUserTold) {
  struct Damage {
    const char* what;
    std::function<void(const std::string& home)> apply;
  } damages[] = {
      {"not a table",
       [](const std::string& home) {
         std::ofstream(home + "System.dbf", std::ios::binary | std::ios::trunc) << "this is no table at all, just text";
       }},
      {"memo file missing",
       [](const std::string& home) { fs::remove(tableaccess::CompanionPath(home + "System.dbf", ".FPT")); }},
  };
  // Each damage starts from a fresh folder holding a good table with one record.
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    fs::remove_all(Home());
    prompts_.Clear();
    {
      TViewStateTable first;
      ASSERT_TRUE(first.Open());
      ASSERT_TRUE(first.Save(SampleState(dir_ + "a.dbf")));
    }
    damage.apply(Home());
    // The damaged bytes are read before Open, so they can be compared with the backup that Open
    // makes.
    const std::string damaged_bytes = ReadBytes(Home() + "System.dbf");
    TViewStateTable store;
    // Open still succeeds: the damaged table is kept under a new name in the same folder, and one
    // warning names that file. A new empty table takes its place.
    ASSERT_TRUE(store.Open());
    ASSERT_FALSE(store.DamagedBackup().empty());
    EXPECT_EQ(ReadBytes(store.DamagedBackup()), damaged_bytes);
    EXPECT_EQ(rtl::ExtractFilePath(store.DamagedBackup()), Home());
    ASSERT_EQ(prompts_.Asked().size(), 1u);
    EXPECT_EQ(prompts_.Asked()[0].type, mtWarning);
    EXPECT_NE(prompts_.Texts()[0].find(store.DamagedBackup()), std::string::npos);
    // The new table works.
    EXPECT_EQ(store.Table().RecCount(), 0);
    EXPECT_TRUE(store.Save(SampleState(dir_ + "b.dbf")));
    EXPECT_TRUE(store.Find(dir_ + "b.dbf").has_value());
  }
}

TEST_F(ViewStateTest, ADamagedIndexIsRebuiltFromTheRecords) {
  {
    TViewStateTable first;
    ASSERT_TRUE(first.Open());
    ASSERT_TRUE(first.Save(SampleState(dir_ + "a.dbf")));
  }
  // Only the index is overwritten with junk. Open rebuilds the index from the records, makes no
  // backup, and the record can be found again.
  std::ofstream(tableaccess::CompanionPath(Home() + "System.dbf", ".CDX"), std::ios::binary | std::ios::trunc)
      << std::string(700, 'z');
  TViewStateTable store;
  ASSERT_TRUE(store.Open());
  EXPECT_TRUE(store.DamagedBackup().empty());
  EXPECT_TRUE(store.Find(dir_ + "a.dbf").has_value());
}

TEST_F(ViewStateTest, TwoRunningProgramsShareTheTable) {
  TViewStateTable first;
  ASSERT_TRUE(first.Open());
  ASSERT_TRUE(first.Save(SampleState(dir_ + "one.dbf")));
  // Another program opens the table while this one has it open, finds this
  // one's record, saves its own and changes this one's.
  int code = RunWithFileSizeLimit(RLIM_INFINITY, [&] {
    TViewStateTable second;
    if (!second.Open() || !second.Find(dir_ + "one.dbf").has_value()) return 1;
    TViewState changed = SampleState(dir_ + "one.dbf");
    changed.RecNo = 99;
    return second.Save(SampleState(dir_ + "two.dbf")) && second.Save(changed) ? 0 : 2;
  });
  ASSERT_EQ(code, 0);
  // The first store, still open, sees the other program's new record and its change without
  // reopening.
  EXPECT_TRUE(first.Find(dir_ + "two.dbf").has_value());
  EXPECT_EQ(first.Find(dir_ + "one.dbf")->RecNo, 99);
}

// The grid of the tests: the table's visible fields are its columns, in an
// order of its own.
class FakeGrid : public TGridColumns {
 public:
  // The order starts as the table's field order, hidden fields included. Which fields are columns
  // is decided by their Visible flag at each call.
  explicit FakeGrid(TZorvanTable& table) : table_(table) {
    for (int i = 0; i < table.Fields().Count(); ++i) order_.push_back(table.Fields()[i]->FieldName());
  }
  db::TDataSet* DataSet() override { return &table_; }
  std::vector<std::string> ColumnFieldNames() override {
    std::vector<std::string> names;
    for (const std::string& name : order_) {
      if (table_.FieldByName(name)->Visible()) names.push_back(name);
    }
    return names;
  }
  // The field must be among the visible columns. It is put back at the given position, or at the
  // end if the position is past it, and the hidden fields follow the visible ones in their old
  // order.
  void MoveColumn(const std::string& field, int position) override {
    std::vector<std::string> visible = ColumnFieldNames();
    visible.erase(std::find(visible.begin(), visible.end(), field));
    visible.insert(visible.begin() + std::min<std::size_t>(static_cast<std::size_t>(position), visible.size()), field);
    std::vector<std::string> hidden;
    for (const std::string& name : order_) {
      if (!table_.FieldByName(name)->Visible()) hidden.push_back(name);
    }
    order_ = visible;
    order_.insert(order_.end(), hidden.begin(), hidden.end());
  }
  void SetCheckBoxColumn(const std::string& field, bool check_box) override { check_boxes_[field] = check_box; }

  // Records each check-box call so a test can compare the calls made.
  std::map<std::string, bool> check_boxes_;

 private:
  TZorvanTable& table_;
  std::vector<std::string> order_;
};

TEST_F(ViewStateTest, TheColumnLayoutIsCapturedAndApplied) {
  // The sample table has six fields. NAME, QTY and SOLD are changed, and PRICE is moved to the
  // front.
  MakeSampleTable("grid.dbf", tableaccess::ttTQFOX, 3, false);
  auto t = Table("grid.dbf", tableaccess::ttTQFOX);
  t->Open();
  FakeGrid grid(*t);
  t->FieldByName("NAME")->SetDisplayLabel("Customer");
  t->FieldByName("QTY")->SetDisplayWidth(12);
  t->FieldByName("SOLD")->SetVisible(false);
  grid.MoveColumn("PRICE", 0);
  TGridColumnInfoList list;
  CaptureGridColumnInfo(list, grid);
  // Capture makes one record per field in table order, hidden ones included. NAME is at position 1
  // because PRICE now comes first.
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[0], (ADBGridColumnInfo{"NAME", 'C', "Customer", t->FieldByName("NAME")->DisplayWidth(), 1, 1, 0}));
  EXPECT_EQ(list[1].DisplayWidth, 12);
  EXPECT_EQ(list[1].Position, 2);
  EXPECT_EQ(list[2].Position, 0);  // PRICE moved to the front
  EXPECT_EQ(list[3].FieldName, "SOLD");
  EXPECT_EQ(list[3].FieldType, 'D');
  EXPECT_EQ(list[3].Visible, 0);
  EXPECT_EQ(list[3].Position, -1);
  // A field with no label of its own records its field name as the label.
  EXPECT_EQ(list[3].DisplayLabel, "SOLD");
  EXPECT_EQ(list[4].FieldType, 'L');
  EXPECT_EQ(list[5].FieldType, 'M');
  // Of the types captured, only the memo counts as a blob column.
  EXPECT_EQ(CountBlobColumns(list), 1);

  // Another component of the same table takes the layout.
  auto other = Table("grid.dbf", tableaccess::ttTQFOX);
  other->Open();
  FakeGrid other_grid(*other);
  // The second grid starts in the table's own order, so matching column orders shows that the
  // positions were applied.
  ApplyGridColumnInfo(list, other_grid, true);
  EXPECT_EQ(other->FieldByName("NAME")->DisplayLabel(), "Customer");
  EXPECT_EQ(other->FieldByName("QTY")->DisplayWidth(), 12);
  EXPECT_FALSE(other->FieldByName("SOLD")->Visible());
  EXPECT_EQ(other_grid.ColumnFieldNames(), grid.ColumnFieldNames());
  // Only the logical field PAID is made a check box, and the dataset's controls are left enabled.
  EXPECT_EQ(other_grid.check_boxes_, (std::map<std::string, bool>{{"PAID", true}}));
  EXPECT_FALSE(other->ControlsDisabled());
}

}  // namespace
}  // namespace shell::testing
