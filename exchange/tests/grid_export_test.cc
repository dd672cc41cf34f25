// Grid and quick exports over a dataset that is not a table (as the SQL
// window's result is): every kind read back by an independent reader, the
// selected rows only, and the clipboard text.
#include <gtest/gtest.h>

#include "exchange/grid_export.h"
#include "exchange_fixture.h"
#include "platform/dataset/tests/mem_dataset.h"

namespace exchange::testing {
namespace {

using db::testing::TMemDataSet;

class GridExportTest : public ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    ds_ = std::make_unique<TMemDataSet>(std::vector<TMemDataSet::Column>{
        {"WHO", db::ftString, 20}, {"N", db::ftInteger, 0}, {"NOTE", db::ftString, 30}});
    ds_->AddRow({"Smith, John", 12, "say \"hi\""});
    ds_->AddRow({"tab\there", -4, "<b>&</b>"});
    ds_->AddRow({"caf\xe9", 0, "semi;colon"});
    ds_->Open();
  }
  TGridExportResult Export(TGridExportSpec spec) {
    shell::TNoProgress progress;
    return ExportDataSet(*ds_, {{"WHO", "Who", 0}, {"N", "", 0}, {"NOTE", "", 0}}, spec, progress);
  }
  std::unique_ptr<TMemDataSet> ds_;
};

TEST_F(GridExportTest, EveryQuickKindOfAnyDataSet) {
  // CSV: quoted, quotes doubled, the header from the column titles, row numbers
  // first; the text in UTF-8 (the dataset's is Windows-1252), or, asked for,
  // in the dataset's bytes.
  TGridExportSpec csv = QuickExportSpec(TQuickExportKind::Csv, dir_ + "q", false);
  TGridExportResult r = Export(csv);
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Rows, 3);
  EXPECT_EQ(PeerRows("csv", dir_ + "q.txt"),
            (std::vector<std::string>{Row({"#", "Who", "N", "NOTE"}), Row({"1", "Smith, John", "12", "say \"hi\""}),
                                      Row({"2", "tab\there", "-4", "<b>&</b>"}), Row({"3", "caf\xc3\xa9", "0", "semi;colon"})}));
  csv.CsvUtf8 = false;
  csv.FileName = dir_ + "q8.txt";
  ASSERT_TRUE(Export(csv).Ok);
  EXPECT_EQ(PeerRows("csv", dir_ + "q8.txt").back(), Row({"3", "caf\xe9", "0", "semi;colon"}));
  // Tabbed text: the same rows through a tab-separated reader that honours quotes.
  TGridExportSpec tab = QuickExportSpec(TQuickExportKind::TabbedText, dir_ + "t", false);
  ASSERT_TRUE(Export(tab).Ok);
  EXPECT_EQ(PeerRows("csv-tab", dir_ + "t.txt").size(), 4u);
  // Column text: every line as wide as the columns, values cut or filled.
  TGridExportSpec col = QuickExportSpec(TQuickExportKind::ColumnText, dir_ + "c", false);
  ASSERT_TRUE(Export(col).Ok);
  std::istringstream lines(ReadBytes(dir_ + "c.txt"));
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  ASSERT_EQ(all.size(), 5u);  // title, header, three rows
  for (size_t i = 2; i < all.size(); ++i) EXPECT_EQ(all[i].size(), all[1].size()) << all[i];
  EXPECT_NE(all[3].find("tab here"), std::string::npos);
  // HTML: escaped, read back by html.parser.
  TGridExportSpec html = QuickExportSpec(TQuickExportKind::Html, dir_ + "h", false);
  html.Options &= ~esoShowRecordNo;
  ASSERT_TRUE(Export(html).Ok);
  auto rows = PeerRows("html", dir_ + "h.html");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2], Row({"tab\there", "-4", "<b>&</b>"}));
}

TEST_F(GridExportTest, SelectedRowsAndTheClipboard) {
  std::vector<db::TBookmark> selected;
  ds_->First();
  ds_->Next();
  selected.push_back(ds_->Bookmark());
  ds_->Next();
  selected.push_back(ds_->Bookmark());
  TGridExportSpec spec = QuickExportSpec(TQuickExportKind::Csv, dir_ + "s", true);
  spec.Selected = selected;
  spec.Options |= esoClipboard;
  spec.Options &= ~esoShowRecordNo;
  TGridExportResult r = Export(spec);
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Rows, 2);
  EXPECT_FALSE(fs::exists(dir_ + "s.txt"));
  EXPECT_EQ(r.ClipboardText, "\"Who\",\"N\",\"NOTE\"\r\n\"tab\there\",-4,\"<b>&</b>\"\r\n\"caf\xc3\xa9\",0,\"semi;colon\"\r\n");
  // The dataset is back on the record it was on.
  EXPECT_EQ(ds_->Bookmark(), selected.back());
}

TEST_F(GridExportTest, AnExistingFileIsReplacedOnlyWithConsent) {
  { std::ofstream(dir_ + "k.txt") << "keep"; }
  TGridExportSpec spec = QuickExportSpec(TQuickExportKind::Csv, dir_ + "k", false);
  spec.ConfirmOverwrite = [](const std::string&) { return false; };
  EXPECT_FALSE(Export(spec).Ok);
  EXPECT_EQ(ReadBytes(dir_ + "k.txt"), "keep");
  spec.ConfirmOverwrite = [](const std::string&) { return true; };
  EXPECT_TRUE(Export(spec).Ok);
  EXPECT_NE(ReadBytes(dir_ + "k.txt"), "keep");
}

}  // namespace
}  // namespace exchange::testing
