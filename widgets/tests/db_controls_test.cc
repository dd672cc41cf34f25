// The data-aware controls over a real table: each shows its field, enters
// edit state before it takes a change, writes what the user chose, and
// leaves every other byte of the record alone; the rich-text memo format and
// the bar code of the data-aware bar code control.
#include "widgets/db_controls.h"

#include <gtest/gtest.h>

#include <QRadioButton>
#include <QTextBlock>
#include <QTextDocument>
#include <filesystem>

#include "dataset/data_source.h"
#include "widget_fixture.h"
#include "widgets/dataset_adapter.h"
#include "widgets/db_date_time_picker.h"
#include "widgets/rtf_text.h"

namespace widgets::testing {
namespace {

using tableaccess::ttTQFOX;

// Each test opens CUSTCDX from a fixture copy through source_, stands on record 10 and keeps that
// record's raw bytes in before_ for PostAndChanged.
class ControlsTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    dir_.CopyFixture("CUSTCDX");
    dbf_ = dir_.Path() + "CUSTCDX.dbf";
    table_ = Open("CUSTCDX", ttTQFOX);
    source_.SetDataSet(table_.get());
    table_->SetRecNo(10);
    before_ = RawRecord(dbf_, 10);
  }
  void TearDown() override {
    // The data source is unlinked before the table is destroyed, so it never holds a freed
    // dataset.
    source_.SetDataSet(nullptr);
    table_.reset();
    WidgetTest::TearDown();
  }
  template <class Control>
  void Bind(Control& control, const char* field) {
    control.SetDataSource(&source_);
    control.SetDataField(field);
  }
  // Posts and checks that only bytes [from, from + count) of record 10 changed.
  std::string PostAndChanged(size_t from, size_t count) {
    // Example: PostAndChanged(kCity, 12) compares bytes 0 to 31 and 44 onward with before_, and
    // returns bytes 32 to 43, the CITY field.
    table_->Post();
    std::string after = RawRecord(dbf_, 10);
    EXPECT_EQ(after.substr(0, from), before_.substr(0, from));
    EXPECT_EQ(after.substr(from + count), before_.substr(from + count));
    return after.substr(from, count);
  }

  std::string dbf_, before_;
  std::unique_ptr<tableaccess::TZorvanTable> table_;
  db::TDataSource source_;
};

// Byte offsets of the fields in a raw CUSTCDX record; the widths the tests use fit them: 32 + 12 =
// 44, 44 + 3 = 47, 47 + 12 = 59, 59 + 8 = 67, and ACTIVE takes one byte.
constexpr size_t kName = 7, kCity = 32, kAge = 44, kAmount = 47, kBorn = 59, kActive = 67;

TEST_F(ControlsTest, EditShowsTypesAndStores) {
  TDBEdit edit;
  Bind(edit, "CITY");
  EXPECT_EQ(edit.text(), QString::fromLatin1(table_->FieldByName("CITY")->AsString().c_str()));
  // maxLength follows CITY's width of 12 bytes.
  EXPECT_EQ(edit.maxLength(), 12);
  edit.selectAll();
  TypeText(&edit, QStringLiteral("Genève"));
  EXPECT_EQ(table_->State(), db::dsEdit);
  EXPECT_TRUE(edit.CommitPending());
  // The è of "Genève" is stored as the single byte E8, and the value is space-padded to the
  // field's 12 bytes.
  EXPECT_EQ(PostAndChanged(kCity, 12), std::string("Gen\xE8ve      "));
  // Another record shows at once; Escape drops a change.
  table_->Next();
  EXPECT_EQ(edit.text(), QString::fromLatin1(table_->FieldByName("CITY")->AsString().c_str()));
  QString shown = edit.text();
  edit.selectAll();
  TypeText(&edit, QStringLiteral("X"));
  // Escape puts back the text the record holds, dropping the typed X.
  QTest::keyClick(&edit, Qt::Key_Escape);
  EXPECT_EQ(edit.text(), shown);
  table_->Cancel();
  // A read-only link refuses the keys.
  edit.SetReadOnlyLink(true);
  TypeText(&edit, QStringLiteral("Y"));
  // With a read-only link, typing never puts the table into edit state.
  EXPECT_EQ(table_->State(), db::dsBrowse);
  EXPECT_EQ(edit.text(), shown);
}

TEST_F(ControlsTest, AValueTheFieldRefusesIsReportedAndKept) {
  TDBEdit edit;
  Bind(edit, "BORN");
  edit.selectAll();
  TypeText(&edit, QStringLiteral("13/45/2001"));
  // 13/45/2001 is refused: one error is reported and the typed text stays in the edit.
  EXPECT_FALSE(edit.CommitPending());
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_TRUE(errors_[0].contains(QStringLiteral("not a valid date"))) << errors_[0].toStdString();
  EXPECT_EQ(edit.text(), QStringLiteral("13/45/2001"));
  edit.selectAll();
  TypeText(&edit, QStringLiteral("2/29/2000"));
  EXPECT_TRUE(edit.CommitPending());
  // The date is typed month first and stored as YYYYMMDD; 29 February exists because 2000 is a
  // leap year.
  EXPECT_EQ(PostAndChanged(kBorn, 8), "20000229");
}

TEST_F(ControlsTest, CheckBoxOnALogicalAndOnAText) {
  TDBCheckBox active;
  Bind(active, "ACTIVE");
  bool was = table_->FieldByName("ACTIVE")->AsBoolean();
  EXPECT_EQ(active.isChecked(), was);
  active.click();
  EXPECT_EQ(table_->FieldByName("ACTIVE")->AsBoolean(), !was);
  // A logical field is stored as the single byte T or F.
  EXPECT_EQ(PostAndChanged(kActive, 1), was ? "F" : "T");
  // A text field with its own two values.
  TDBCheckBox city;
  // Several checked values are separated by ";"; the stored "roma" matches ROMA with case ignored,
  // so the box shows checked.
  city.SetValueChecked(QStringLiteral("Rome;ROMA"));
  city.SetValueUnchecked(QStringLiteral("Oslo"));
  Bind(city, "CITY");
  city.setChecked(false);
  table_->Edit();
  table_->FieldByName("CITY")->SetAsString("roma");
  EXPECT_TRUE(city.isChecked());
  table_->Cancel();
  city.click();  // checked -> unchecked or the reverse
  // A click stores the first checked value, Rome, or the unchecked value Oslo, whichever the new
  // state calls for.
  EXPECT_EQ(table_->FieldByName("CITY")->AsString(), city.isChecked() ? "Rome" : "Oslo");
  table_->Cancel();
}

TEST_F(ControlsTest, ListsCombosAndRadioGroupsStoreTheChosenText) {
  TDBRadioGroup group;
  group.SetItems({QStringLiteral("Berlin"), QStringLiteral("Paris"), QStringLiteral("Rome")});
  Bind(group, "CITY");
  group.Button(1)->click();
  EXPECT_EQ(table_->FieldByName("CITY")->AsString(), "Paris");
  EXPECT_EQ(group.ItemIndex(), 1);
  // A radio choice is written at once and padded to the field's width when posted.
  EXPECT_EQ(PostAndChanged(kCity, 12), "Paris       ");
  TDBListBox list;
  list.addItems({QStringLiteral("Oslo"), QStringLiteral("Lisbon")});
  Bind(list, "CITY");
  // No list row holds Paris, so no row is current.
  EXPECT_EQ(list.currentRow(), -1);
  list.setCurrentRow(1);
  EXPECT_EQ(table_->FieldByName("CITY")->AsString(), "Lisbon");
  table_->Cancel();
  // After Cancel the record holds Paris again, and the radio group shows index 1 once more.
  EXPECT_EQ(group.ItemIndex(), 1);  // shows the stored value again
  TDBComboBox combo;
  combo.addItems({QStringLiteral("Vienna"), QStringLiteral("Madrid")});
  Bind(combo, "CITY");
  // The combo shows the stored value even though it is not among its items.
  EXPECT_EQ(combo.currentText(), QStringLiteral("Paris"));
  combo.setCurrentIndex(1);
  // The combo writes on activated, which a programmatic setCurrentIndex does not send, so the test
  // emits it.
  emit combo.activated(1);
  EXPECT_EQ(table_->FieldByName("CITY")->AsString(), "Madrid");
  table_->Cancel();
}

TEST_F(ControlsTest, SpinEditFitsTheFieldsWidth) {
  TwwDBSpinEdit age;
  Bind(age, "AGE");
  EXPECT_EQ(age.decimals(), 0);
  // AGE has 3 places and no decimals: 999 at most, and -99 at least because the minus sign takes a
  // place.
  EXPECT_EQ(age.maximum(), 999);
  EXPECT_EQ(age.minimum(), -99);
  EXPECT_EQ(age.value(), table_->FieldByName("AGE")->AsFloat());
  age.stepBy(1);
  EXPECT_EQ(table_->FieldByName("AGE")->AsFloat(), age.value());
  table_->Post();
  TwwDBSpinEdit amount;
  Bind(amount, "AMOUNT");
  EXPECT_EQ(amount.decimals(), 2);
  // AMOUNT has 12 places with 2 decimals: 9 digits, the point and 2 decimals give 999999999.99.
  EXPECT_NEAR(amount.maximum(), 999999999.99, 1e-6);
  // before_ is taken again after AGE was posted, so only the AMOUNT change is checked below.
  before_ = RawRecord(dbf_, 10);
  amount.SetIncrement(0.5);
  double was = amount.value();
  amount.stepBy(2);
  // Two steps of 0.5 add 1.
  EXPECT_NEAR(table_->FieldByName("AMOUNT")->AsFloat(), was + 1, 1e-9);
  PostAndChanged(kAmount, 12);
}

TEST_F(ControlsTest, MemoKeepsItsLineBreaks) {
  TDBMemo memo;
  Bind(memo, "NOTES");
  std::string stored = table_->FieldByName("NOTES")->AsString();
  // The stored CR LF pairs show as plain line breaks.
  EXPECT_EQ(memo.toPlainText().toStdString(), QString::fromLatin1(stored.c_str()).replace("\r\n", "\n").toStdString());
  memo.moveCursor(QTextCursor::End);
  TypeText(&memo, QStringLiteral("!"));
  QTest::keyClick(&memo, Qt::Key_Return);
  TypeText(&memo, QStringLiteral("last"));
  EXPECT_TRUE(memo.CommitPending());
  table_->Post();
  // A typed Return is stored as CR LF.
  std::string expected = stored + "!" + (stored.find('\n') == std::string::npos ? "\r\n" : "\r\n") + "last";
  EXPECT_EQ(table_->FieldByName("NOTES")->AsString(), expected);
  // The record's other bytes (the memo reference may move) stay.
  std::string after = RawRecord(dbf_, 10);
  // Only bytes up to and including ACTIVE are compared, since the memo reference after them may
  // change.
  EXPECT_EQ(after.substr(0, kActive + 1), before_.substr(0, kActive + 1));
}

TEST_F(ControlsTest, RichEditKeepsRtfMemosRtfAndPlainMemosPlain) {
  table_->Edit();
  table_->FieldByName("NOTES")->SetAsString("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Hello {\\b world}\\par}");
  table_->Post();
  TDBRichEdit rich;
  Bind(rich, "NOTES");
  EXPECT_FALSE(rich.PlainText());
  // The closing \par leaves an empty last paragraph, which shows as a trailing newline.
  EXPECT_EQ(rich.toPlainText(), QStringLiteral("Hello world\n"));
  rich.moveCursor(QTextCursor::Start);
  TypeText(&rich, QStringLiteral("Oh, "));
  EXPECT_TRUE(rich.CommitPending());
  table_->Post();
  std::string stored = table_->FieldByName("NOTES")->AsString();
  EXPECT_TRUE(LooksLikeRtf(stored));
  // An edited RTF memo is written back as RTF.
  EXPECT_EQ(RtfToPlainText(stored), QStringLiteral("Oh, Hello world"));
  // Another record with a plain memo stays plain.
  table_->Next();
  std::string plain = table_->FieldByName("NOTES")->AsString();
  ASSERT_FALSE(LooksLikeRtf(plain));
  // A memo that is not RTF is edited and stored as plain text.
  EXPECT_TRUE(rich.PlainText());
  rich.moveCursor(QTextCursor::End);
  TypeText(&rich, QStringLiteral("."));
  EXPECT_TRUE(rich.CommitPending());
  table_->Post();
  EXPECT_EQ(table_->FieldByName("NOTES")->AsString(), plain + ".");
}

TEST_F(ControlsTest, DateTimePickerShowsBlankAndStoresDates) {
  TDBDateTimePicker picker;
  Bind(picker, "BORN");
  double serial = table_->FieldByName("BORN")->AsDateTime();
  EXPECT_EQ(picker.date(), SerialToDateTime(serial).date());
  EXPECT_EQ(DateTimeToSerial(SerialToDateTime(serial)), serial);
  // SerialToDateTime maps serial 2 to 1 January 1900; the line above checks that a serial survives
  // the round trip.
  EXPECT_EQ(SerialToDateTime(2).date(), QDate(1900, 1, 1));
  picker.setDate(QDate(1999, 12, 31));
  EXPECT_EQ(table_->State(), db::dsEdit);
  EXPECT_TRUE(picker.CommitPending());
  EXPECT_EQ(PostAndChanged(kBorn, 8), "19991231");
  // A record with an empty date shows a blank picker.
  for (table_->First(); !table_->Eof() && !table_->FieldByName("BORN")->IsNull(); table_->Next()) {
  }
  ASSERT_FALSE(table_->Eof());
  EXPECT_TRUE(picker.IsBlank());
}

TEST_F(ControlsTest, TextAndBarCodeShowTheValue) {
  TDBText text;
  Bind(text, "AMOUNT");
  EXPECT_EQ(text.text(), QString::fromLatin1(table_->FieldByName("AMOUNT")->DisplayText().c_str()));
  TDBBarCode code;
  Bind(code, "NAME");
  QString name = QString::fromLatin1(table_->FieldByName("NAME")->AsString().c_str()).toUpper();
  // The bar code holds the name upper-cased with its apostrophes removed.
  EXPECT_EQ(code.Code(), name.remove(QChar('\'')));
  std::vector<int> pattern = TDBBarCode::Code39Pattern(QStringLiteral("A1"));
  // Three characters (guard, A, 1, guard = 4) of 9 elements, 3 gaps between.
  ASSERT_EQ(pattern.size(), 4u * 9 + 3);
  for (size_t c = 0; c < 4; ++c) {
    int wide = 0;
    // An element of width 3 is a wide one; every Code 39 character has exactly three.
    for (size_t e = 0; e < 9; ++e) wide += pattern[c * 10 + e] == 3;
    EXPECT_EQ(wide, 3);
  }
}

TEST(RtfText, ReadsWhatEditorsWriteAndWritesItBack) {
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Arial;}{\\f1 Courier New;}}"
      "{\\colortbl ;\\red255\\green0\\blue0;}{\\*\\generator Msftedit 5.41;}"
      "\\pard\\qc\\f0\\fs20 Hello {\\b bold} \\cf1 red\\cf0\\par\n"
      "\\pard M\\'fcller \\u8364?uro\\tab end\\line next\\par\n}";
  EXPECT_TRUE(LooksLikeRtf("  " + rtf));
  EXPECT_FALSE(LooksLikeRtf("plain {\\rtf"));
  EXPECT_EQ(RtfToPlainText(rtf), QString::fromUtf8("Hello bold red\nMüller €uro\tend\u2028next"));
  QTextDocument doc;
  RtfToDocument(rtf, doc);
  // Two \par paragraphs and the empty paragraph after the last \par make three blocks.
  EXPECT_EQ(doc.blockCount(), 3);
  QTextBlock first = doc.begin();
  EXPECT_TRUE(first.blockFormat().alignment() & Qt::AlignHCenter);
  bool bold_seen = false, red_seen = false;
  for (auto it = first.begin(); !it.atEnd(); ++it) {
    // Only the fragment whose text is exactly "bold" is checked for weight, and any fragment
    // holding "red" for colour.
    if (it.fragment().text() == QStringLiteral("bold")) bold_seen = it.fragment().charFormat().fontWeight() >= QFont::Bold;
    if (it.fragment().text().contains(QStringLiteral("red"))) red_seen = it.fragment().charFormat().foreground().color() == Qt::red;
  }
  EXPECT_TRUE(bold_seen);
  EXPECT_TRUE(red_seen);
  // Written back and read again: the same text and looks.
  std::string again = DocumentToRtf(doc);
  EXPECT_TRUE(LooksLikeRtf(again));
  // Reading the written RTF gives the same plain text and the same document text as the original.
  EXPECT_EQ(RtfToPlainText(again), RtfToPlainText(rtf));
  QTextDocument doc2;
  RtfToDocument(again, doc2);
  EXPECT_EQ(doc2.toPlainText(), doc.toPlainText());
  // Damaged RTF is read as far as it goes.
  EXPECT_EQ(RtfToPlainText("{\\rtf1 half {\\b open \\'zz \\"), QStringLiteral("half open  "));
}

// A table whose header names its code page (testdata/codepages/cp1251.dbf,
// Windows-1251): the controls show its letters, store them in its bytes, and
// refuse a letter the page lacks with a message, leaving the record alone.
class CodePageControlsTest : public WidgetTest {};

TEST_F(CodePageControlsTest, ShowStoreAndRefuseInTheTablesPage) {
  const char* env = std::getenv("TABULIX_TESTDATA_DIR");
  // TABULIX_TESTDATA_DIR in the environment takes precedence over the directory built into the
  // test.
  const std::string source = std::string(env != nullptr ? env : TABULIX_TESTDATA_DIR) + "/codepages/cp1251.dbf";
  const std::string dbf = dir_.Path() + "cp1251.dbf";
  std::filesystem::copy_file(source, dbf);
  // The copy is made writable by its owner, since it may keep the source file's read-only
  // permissions.
  std::filesystem::permissions(dbf, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  auto table = Open("cp1251.dbf", tableaccess::ttTQFOX);
  db::TDataSource source_link;
  source_link.SetDataSet(table.get());
  table->SetRecNo(3);
  TDBEdit edit;
  // The edit's codec comes from the code page named in the table's header.
  edit.SetCodec(DataSetCodec(table.get()));
  edit.SetDataSource(&source_link);
  edit.SetDataField("NAME");
  EXPECT_EQ(edit.text().trimmed(), QString::fromUtf8("НИИ"));
  // A Cyrillic value is stored in the page's bytes.
  edit.selectAll();
  TypeText(&edit, QString::fromUtf8("Ёлка"));
  EXPECT_TRUE(edit.CommitPending());
  table->Post();
  // "Ёлка" is stored as four Windows-1251 bytes starting at offset 5 of record 3.
  EXPECT_EQ(RawRecord(dbf, 3).substr(5, 4), "\xA8\xEB\xEA\xE0");
  // A Polish letter is refused, by name, and nothing is stored.
  edit.selectAll();
  TypeText(&edit, QString::fromUtf8("Łódź"));
  EXPECT_FALSE(edit.CommitPending());
  ASSERT_EQ(errors_.size(), 1u);
  // The first letter the page lacks, Ł (U+0141), is named in the message, together with the page.
  EXPECT_EQ(errors_[0], QString::fromUtf8("The character U+0141 cannot be stored in this table's code page (Windows-1251)."));
  table->Cancel();
  // After Cancel the record still holds the bytes of the earlier value.
  EXPECT_EQ(RawRecord(dbf, 3).substr(5, 4), "\xA8\xEB\xEA\xE0");
  // The data source is unlinked before the table goes out of scope.
  source_link.SetDataSet(nullptr);
}

}  // namespace
}  // namespace widgets::testing
