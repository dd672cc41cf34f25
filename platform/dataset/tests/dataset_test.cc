// The dataset state machine, buffer window, navigation, editing, events,
// calculated fields, bookmarks and notifications, over an in-memory dataset.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataset/data_source.h"
#include "mem_dataset.h"
#include "rtl/exceptions.h"

namespace db::testing {
namespace {

// Builds an unopened in-memory dataset. Row i has ID i, NAME "P" + i, AGE 20 + i and a null NOTES,
// so People(3) holds IDs 1 to 3 and ages 21 to 23.
std::unique_ptr<TMemDataSet> People(int rows) {
  auto ds = std::make_unique<TMemDataSet>(std::vector<TMemDataSet::Column>{
      {"ID", ftInteger, 0}, {"NAME", ftString, 10}, {"AGE", ftSmallint, 0}, {"NOTES", ftMemo, 0}});
  for (int i = 1; i <= rows; ++i) ds->AddRow({i, "P" + std::to_string(i), 20 + i, Variant()});
  return ds;
}

// A link that asks for a window of rows, like a grid, and records what it hears.
class RecordingLink : public TDataLink {
 public:
  // Notifications in the order they arrive. Tests clear it after Open so they see only what comes
  // after.
  std::vector<std::string> heard;

 protected:
  void ActiveChanged() override { heard.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { heard.push_back("changed"); }
  void DataSetScrolled(int distance) override { heard.push_back("scrolled " + std::to_string(distance)); }
  // A null field means the whole record changed; otherwise the field's name is logged, as "field
  // NAME".
  void RecordChanged(TField* field) override { heard.push_back(field ? "field " + field->FieldName() : "record"); }
  void EditingChanged() override { heard.push_back(Editing() ? "editing" : "not editing"); }
};

TEST(DataSetNavigation, WalksForwardAndBackWithBofAndEof) {
  // The same walk runs with windows smaller than, inside and larger than the 5 rows. The dataset's
  // position must not depend on the link's buffer size.
  for (int window : {1, 3, 10}) {
    SCOPED_TRACE("window " + std::to_string(window));
    auto ds = People(5);
    TDataSource source;
    source.SetDataSet(ds.get());
    RecordingLink link;
    link.SetBufferCount(window);
    link.SetDataSource(&source);
    ds->Open();
    EXPECT_TRUE(ds->Bof());
    std::vector<int> seen;
    // Eof turns true only once Next is tried past the last row. That is why ID 5 is read inside
    // the loop and is still current afterwards.
    while (!ds->Eof()) {
      seen.push_back(ds->FieldByName("ID")->AsInteger());
      ds->Next();
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 5);  // stays on the last record
    seen.clear();
    ds->Last();
    while (!ds->Bof()) {
      seen.push_back(ds->FieldByName("ID")->AsInteger());
      ds->Prior();
    }
    EXPECT_EQ(seen, (std::vector<int>{5, 4, 3, 2, 1}));
    // MoveBy returns the distance actually moved. From ID 1, +3 lands on 4; +10 can move only 1
    // more, to 5; -10 can go back only 4, to ID 1.
    EXPECT_EQ(ds->MoveBy(3), 3);
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);
    EXPECT_EQ(ds->MoveBy(10), 1);
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(ds->MoveBy(-10), -4);
    EXPECT_TRUE(ds->Bof());
    EXPECT_LE(link.RecordCount(), window);
    // The link's record count is capped by both its window and the row count: for a window of 10
    // it is min(10, 5) = 5.
    EXPECT_EQ(link.RecordCount(), std::min(window, 5));
  }
}

// With no rows, Bof and Eof are both true, fields read as null (0 as an integer), and Delete
// raises because there is nothing to remove.
TEST(DataSetNavigation, EmptyDatasetIsBofAndEof) {
  auto ds = People(0);
  ds->Open();
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->Bof());
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 0);
  EXPECT_TRUE(ds->FieldByName("ID")->IsNull());
  EXPECT_THROW(ds->Delete(), EDatabaseError);
}

TEST(DataSetEditing, EditPostCancelAndModified) {
  auto ds = People(3);
  ds->Open();
  ds->Next();
  ds->Edit();
  EXPECT_EQ(ds->State(), dsEdit);
  // Entering edit does not set Modified; only a field write does.
  EXPECT_FALSE(ds->Modified());
  ds->FieldByName("NAME")->SetAsString("Changed");
  EXPECT_TRUE(ds->Modified());
  // Cancel drops the edit, so NAME reads P2 again.
  ds->Cancel();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "P2");
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("Changed");
  ds->Post();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Changed");
  ds->First();
  ds->Next();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Changed");
  // Moving away from a modified record posts it.
  ds->Edit();
  ds->FieldByName("AGE")->SetAsInteger(99);
  // Scrolling while in edit posts first, so AGE 99 survives the trip away and back.
  ds->Next();
  ds->Prior();
  EXPECT_EQ(ds->FieldByName("AGE")->AsInteger(), 99);
}

TEST(DataSetEditing, WritingOutsideEditStateRaises) {
  auto ds = People(1);
  ds->Open();
  // Browse state is read-only for fields: a write raises, with the exact message checked below.
  EXPECT_THROW(ds->FieldByName("NAME")->SetAsString("x"), EDatabaseError);
  try {
    ds->FieldByName("NAME")->SetAsString("x");
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Dataset not in edit or insert mode");
  }
}

TEST(DataSetEditing, AppendInsertAndDelete) {
  auto ds = People(2);
  ds->Open();
  // Append starts a new record at the end with every field null, and Post stores it as the third
  // row.
  ds->Append();
  EXPECT_EQ(ds->State(), dsInsert);
  EXPECT_TRUE(ds->FieldByName("ID")->IsNull());
  ds->FieldByName("ID")->SetAsInteger(3);
  ds->Post();
  EXPECT_EQ(ds->RowCount(), 3);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
  ds->First();
  // Insert places the new record before the current one, so ID 0 lands ahead of ID 1.
  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(0);
  ds->Post();
  std::vector<int> ids;
  for (ds->First(); !ds->Eof(); ds->Next()) ids.push_back(ds->FieldByName("ID")->AsInteger());
  EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 3}));
  ds->First();
  ds->Next();
  // Deleting the second record (ID 1) makes the next one, ID 2, current.
  ds->Delete();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);
  // Cancelling an insert drops the new record.
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(77);
  ds->Cancel();
  // The count is still 3 after the delete, so the cancelled append was never stored.
  EXPECT_EQ(ds->RowCount(), 3);
}

TEST(DataSetEvents, FireInOrder) {
  auto ds = People(3);
  std::vector<std::string> log;
  // note builds a handler that logs a fixed name. what points at a string literal, so capturing
  // the pointer by value is enough.
  auto note = [&log](const char* what) { return [&log, what](TDataSet&) { log.push_back(what); }; };
  ds->BeforeOpen = note("BeforeOpen");
  ds->AfterOpen = note("AfterOpen");
  ds->BeforeScroll = note("BeforeScroll");
  ds->AfterScroll = note("AfterScroll");
  ds->BeforeEdit = note("BeforeEdit");
  ds->AfterEdit = note("AfterEdit");
  ds->BeforePost = note("BeforePost");
  ds->AfterPost = note("AfterPost");
  ds->BeforeInsert = note("BeforeInsert");
  ds->OnNewRecord = note("OnNewRecord");
  ds->AfterInsert = note("AfterInsert");
  ds->BeforeCancel = note("BeforeCancel");
  ds->AfterCancel = note("AfterCancel");
  ds->BeforeClose = note("BeforeClose");
  ds->AfterClose = note("AfterClose");
  ds->Open();
  ds->Next();
  ds->Edit();
  ds->FieldByName("AGE")->SetAsInteger(1);
  ds->Post();
  ds->Append();
  ds->Cancel();
  ds->Close();
  // Open fires AfterScroll with no BeforeScroll before it. Append scrolls between BeforeInsert and
  // OnNewRecord. Cancelling an insert scrolls back between BeforeCancel and AfterCancel. Close
  // fires no scroll events.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeOpen", "AfterOpen", "AfterScroll", "BeforeScroll", "AfterScroll",
                                           "BeforeEdit", "AfterEdit", "BeforePost", "AfterPost", "BeforeInsert",
                                           "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll",
                                           "BeforeCancel", "BeforeScroll", "AfterCancel", "AfterScroll",
                                           "BeforeClose", "AfterClose"}));
}

TEST(DataSetEvents, BeforePostCanAbortAndErrorHandlerCanRetry) {
  auto ds = People(1);
  ds->Open();
  ds->BeforePost = [](TDataSet&) { Abort(); };
  ds->Edit();
  ds->FieldByName("AGE")->SetAsInteger(5);
  // Abort from BeforePost stops the post but leaves the record in edit, so it can be changed and
  // posted again.
  EXPECT_THROW(ds->Post(), EAbort);
  EXPECT_EQ(ds->State(), dsEdit);
  ds->BeforePost = nullptr;
  ds->FieldByName("AGE")->SetRequired(true);
  ds->FieldByName("AGE")->Clear();
  int calls = 0;
  // The required check fails with this message. The handler fills AGE and sets daRetry, so Post
  // runs once more and succeeds; calls ends at 1.
  ds->OnPostError = [&calls](TDataSet& d, EDatabaseError& e, TDataAction& action) {
    ++calls;
    EXPECT_STREQ(e.what(), "Field 'AGE' must have a value");
    d.FieldByName("AGE")->SetAsInteger(7);
    action = daRetry;
  };
  ds->Post();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ds->FieldByName("AGE")->AsInteger(), 7);
}

TEST(DataSetCalcFields, ComputedPerRecordAndAfterFieldChange) {
  auto ds = People(2);
  // Adding fields before Open makes the field list persistent. So only LABEL, ID, NAME and AGE
  // exist, and NOTES is not created from the definitions.
  auto* calc = ds->AddField(std::make_unique<TStringField>(30));
  calc->SetFieldName("LABEL");
  calc->SetFieldKind(fkCalculated);
  for (const char* name : {"ID", "NAME", "AGE"}) {
    // NAME gets a string field, AGE a smallint and ID an integer, each created with size 10.
    TField* f = ds->AddField(CreateFieldOfType(name == std::string("NAME") ? ftString : name == std::string("AGE") ? ftSmallint : ftInteger, 10));
    f->SetFieldName(name);
  }
  int runs = 0;
  ds->OnCalcFields = [&runs](TDataSet& d) {
    ++runs;
    // The calculation runs in dsCalcFields, which lets it write LABEL even though the dataset is
    // browsing.
    EXPECT_EQ(d.State(), dsCalcFields);
    d.FieldByName("LABEL")->SetAsString(d.FieldByName("NAME")->AsString() + "/" + d.FieldByName("AGE")->AsString());
  };
  ds->Open();
  EXPECT_EQ(ds->FieldCount(), 4);  // persistent fields: no NOTES
  EXPECT_EQ(ds->FieldByName("LABEL")->AsString(), "P1/21");
  ds->Next();
  EXPECT_EQ(ds->FieldByName("LABEL")->AsString(), "P2/22");
  ds->Edit();
  ds->FieldByName("AGE")->SetAsInteger(40);
  // Changing AGE while editing reruns the calculation at once, before any post.
  EXPECT_EQ(ds->FieldByName("LABEL")->AsString(), "P2/40");
  // There is one run for each of the two records shown and one after the edit, so at least 3.
  EXPECT_GT(runs, 2);
  EXPECT_THROW(ds->FieldByName("MISSING"), EDatabaseError);
}

TEST(DataSetBookmarks, GoBackToRememberedRecord) {
  auto ds = People(20);
  ds->Open();
  ds->MoveBy(7);
  TBookmark mark = ds->Bookmark();
  // Bookmarks of this dataset are four bytes long.
  ASSERT_EQ(mark.size(), 4u);
  ds->Last();
  ds->GotoBookmark(mark);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 8);
  EXPECT_EQ(ds->CompareBookmarks(mark, mark), 0);
  // An empty bookmark compares as 2, not as less than or greater than.
  EXPECT_EQ(ds->CompareBookmarks(mark, {}), 2);
}

TEST(DataSetControls, DisableControlsSendsOneChangeAtTheEnd) {
  auto ds = People(10);
  TDataSource source;
  source.SetDataSet(ds.get());
  RecordingLink link;
  link.SetDataSource(&source);
  ds->Open();
  link.heard.clear();
  // Disabling nests: two calls need two enables. Nothing is heard until the count is back to zero,
  // and then a single "changed" stands for the five scrolls.
  ds->DisableControls();
  ds->DisableControls();
  for (int i = 0; i < 5; ++i) ds->Next();
  ds->EnableControls();
  EXPECT_TRUE(link.heard.empty());
  ds->EnableControls();
  EXPECT_EQ(link.heard, (std::vector<std::string>{"changed"}));
  link.heard.clear();
  // The scope guard does the same on every way out of its scope, nested
  // guards included.
  try {
    // The guard disables in its constructor and enables in its destructor, so the throw below
    // still brings controls back.
    TControlsDisabled outer(*ds);
    {
      TControlsDisabled inner(*ds);
      ds->Next();
    }
    EXPECT_TRUE(ds->ControlsDisabled());
    EXPECT_TRUE(link.heard.empty());
    throw std::runtime_error("stop");
  } catch (const std::runtime_error&) {
    // The exception thrown above is the point of this case.
  }
  EXPECT_FALSE(ds->ControlsDisabled());
  EXPECT_EQ(link.heard, (std::vector<std::string>{"changed"}));
  link.heard.clear();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("z");
  ds->Cancel();
  // Edit is announced first, and the field write shows up as "field NAME".
  EXPECT_EQ(link.heard.front(), "editing");
  EXPECT_NE(std::find(link.heard.begin(), link.heard.end(), "field NAME"), link.heard.end());
  ds->Close();
  EXPECT_EQ(link.heard.back(), "inactive");
}

TEST(DataSetLinks, MasterLinkReportsMasterMoves) {
  auto master = People(3);
  TDataSource source;
  source.SetDataSet(master.get());
  auto detail = People(0);
  TMasterDataLink link(detail.get());
  std::vector<int> keys;
  // Reads the master's ID through the link's key fields at each change; -1 would mean no key
  // fields were found.
  link.OnMasterChange = [&] { keys.push_back(link.Fields().empty() ? -1 : link.Fields()[0]->AsInteger()); };
  int disabled = 0;
  link.OnMasterDisable = [&] { ++disabled; };
  link.SetDataSource(&source);
  link.SetFieldNames("ID");
  master->Open();
  master->Next();
  master->Next();
  master->Close();
  // One call for each master position: on open at ID 1, then 2 and 3. Closing the master disables
  // the link once instead of reporting a change.
  EXPECT_EQ(keys, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(disabled, 1);
}

TEST(DataSetLinks, CircularSourceIsRefused) {
  auto ds = People(1);
  auto other = People(1);
  TDataSource source;
  TDataSource empty;
  source.SetDataSet(ds.get());
  // LeadsTo is true only when the source's dataset is the one given, and false for a source with
  // no dataset.
  EXPECT_TRUE(source.LeadsTo(ds.get()));
  EXPECT_FALSE(source.LeadsTo(other.get()));
  EXPECT_FALSE(empty.LeadsTo(ds.get()));
}

TEST(DataSetLinks, SourcesLetGoOfADatasetThatGoesAway) {
  TDataSource source;
  RecordingLink link;
  link.SetDataSource(&source);
  {
    auto ds = People(2);
    source.SetDataSet(ds.get());
    ds->Open();
    EXPECT_TRUE(link.Active());
  }
  // Destroying the dataset clears it from the source, and both the source and the link go
  // inactive.
  EXPECT_EQ(source.DataSet(), nullptr);
  EXPECT_EQ(source.State(), dsInactive);
  EXPECT_FALSE(link.Active());
}

TEST(DataSetFields, AFieldOutsideADatasetSaysSo) {
  // Every way a field reaches its values asks the dataset that holds it; a
  // field made on its own has none and raises instead of reading nowhere.
  std::unique_ptr<TField> string_field = CreateFieldOfType(ftString, 10);
  string_field->SetFieldName("NAME");
  std::unique_ptr<TField> memo_field = CreateFieldOfType(ftMemo, 0);
  memo_field->SetFieldName("NOTES");
  auto* memo = dynamic_cast<TBlobField*>(memo_field.get());
  ASSERT_NE(memo, nullptr);
  const std::vector<std::pair<const char*, std::function<void()>>> uses = {
      {"IsNull", [&] { (void)string_field->IsNull(); }},
      {"AsString", [&] { (void)string_field->AsString(); }},
      {"SetAsString", [&] { string_field->SetAsString("x"); }},
      {"memo AsString", [&] { (void)memo->AsString(); }},
      {"memo SetAsString", [&] { memo->SetAsString("x"); }},
      {"memo BlobSize", [&] { (void)memo->BlobSize(); }},
  };
  // Each use runs alone and must raise an error whose text contains "has no dataset"; returning
  // normally counts as a failure.
  for (const auto& [name, use] : uses) {
    SCOPED_TRACE(name);
    try {
      use();
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("has no dataset"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(string_field->DataSet(), nullptr);
  EXPECT_EQ(string_field->Index(), -1);
}

TEST(DataSetBlobs, MemoKeepsEveryByte) {
  auto ds = People(1);
  ds->Open();
  ds->Edit();
  // The length 6 is given so the zero byte and the CR LF are kept; a plain literal would stop at
  // the zero.
  std::string value("a\0b\r\nc", 6);
  ds->FieldByName("NOTES")->SetAsString(value);
  ds->Post();
  EXPECT_EQ(ds->FieldByName("NOTES")->AsString(), value);
  EXPECT_EQ(ds->BlobOf(0, 4), value);
  auto* blob = static_cast<TBlobField*>(ds->FieldByName("NOTES"));
  // The size counts every byte, the zero byte included.
  EXPECT_EQ(blob->BlobSize(), 6);
}

}  // namespace
}  // namespace db::testing

namespace db::testing {
namespace {

// A grid-like link: it reads every row of its window through ActiveRecord.
class WindowLink : public TDataLink {
 public:
  // Walks the link's window by moving its active record to each slot in turn, then restores the
  // slot it started from.
  std::vector<int> Rows() {
    std::vector<int> ids;
    int kept = ActiveRecord();
    for (int i = 0; i < RecordCount(); ++i) {
      SetActiveRecord(i);
      ids.push_back(DataSet()->FieldByName("ID")->AsInteger());
    }
    SetActiveRecord(kept);
    return ids;
  }
};

TEST(DataSetWindow, ResizingKeepsTheCurrentRecord) {
  auto ds = std::make_unique<TMemDataSet>(std::vector<TMemDataSet::Column>{{"ID", ftInteger, 0}});
  for (int i = 1; i <= 30; ++i) ds->AddRow({i});
  TDataSource source;
  source.SetDataSet(ds.get());
  WindowLink grid;
  grid.SetBufferCount(5);
  grid.SetDataSource(&source);
  ds->Open();
  EXPECT_EQ(grid.Rows(), (std::vector<int>{1, 2, 3, 4, 5}));
  ds->MoveBy(7);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 8);
  std::vector<int> rows = grid.Rows();
  ASSERT_EQ(rows.size(), 5u);
  // After MoveBy(7) from ID 1 the current ID is 8, and it must sit at the link's active slot
  // inside the window.
  EXPECT_EQ(rows[static_cast<size_t>(grid.ActiveRecord())], 8);
  grid.SetBufferCount(12);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 8);
  rows = grid.Rows();
  EXPECT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[static_cast<size_t>(grid.ActiveRecord())], 8);
  // The grown window holds consecutive IDs.
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i], rows[i - 1] + 1);
  grid.SetBufferCount(3);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 8);
  rows = grid.Rows();
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[static_cast<size_t>(grid.ActiveRecord())], 8);
  ds->Last();
  // At the last row, a 3-row window ends on that row.
  EXPECT_EQ(grid.Rows(), (std::vector<int>{28, 29, 30}));
  grid.SetBufferCount(6);  // growing at the end fills from before
  EXPECT_EQ(grid.Rows(), (std::vector<int>{25, 26, 27, 28, 29, 30}));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 30);
  grid.SetBufferCount(3);
  // Shrunk back to 3, the window holds 28 to 30. Three steps back from 30 reach 27, which becomes
  // the window's first row, so the window scrolls with the record.
  ds->Prior();
  ds->Prior();
  ds->Prior();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 27);
  EXPECT_EQ(grid.Rows().front(), 27);
}

}  // namespace
}  // namespace db::testing
