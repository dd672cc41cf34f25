// The record view over a real table: a control per field (check boxes where
// the control-type list asks, memo editors for memos), editing and posting a
// record while every other byte stays, Cancel dropping the edit, the events
// the main window hooks, the print button and the two layouts.
#include "widgets/record_view.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "dataset/data_source.h"
#include "widget_fixture.h"
#include "widgets/db_controls.h"
#include "widgets/db_navigator.h"

namespace widgets::testing {
namespace {

using tableaccess::ttTQFOX;

// Every test starts on a fresh copy of CUSTCDX, with the record view dialog bound to it through
// source_.
class RecordViewTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    dir_.CopyFixture("CUSTCDX");
    dbf_ = dir_.Path() + "CUSTCDX.dbf";
    table_ = Open("CUSTCDX", ttTQFOX);
    source_.SetDataSet(table_.get());
    dialog_.SetDataSource(&source_);
  }
  void TearDown() override {
    source_.SetDataSet(nullptr);
    table_.reset();
    WidgetTest::TearDown();
  }
  // Runs the dialog; `act` works on the form while it is shown.
  bool Run(std::function<void(TwwRecordViewForm&)> act) {
    // The action is queued before Execute, which blocks in the form's exec(). Execute's result is
    // true after OK and false after Cancel, as the tests below check.
    OnNextModal([act](QWidget* modal) {
      auto* form = qobject_cast<TwwRecordViewForm*>(modal);
      ASSERT_NE(form, nullptr);
      act(*form);
    });
    return dialog_.Execute();
  }

  std::string dbf_;
  std::unique_ptr<tableaccess::TZorvanTable> table_;
  db::TDataSource source_;
  TwwRecordViewDialog dialog_;
};

TEST_F(RecordViewTest, EditsAndPostsOneRecordLeavingTheOtherBytes) {
  table_->SetRecNo(7);
  std::string before = RawRecord(dbf_, 7);
  std::string memo_before = table_->FieldByName("NOTES")->AsString();
  // This control-type entry asks for a check box on ACTIVE. The other fields get their usual
  // controls, with a memo editor for NOTES.
  dialog_.ControlType() << QStringLiteral("ACTIVE;CheckBox;True;False");
  bool was_active = table_->FieldByName("ACTIVE")->AsBoolean();
  bool ok = Run([&](TwwRecordViewForm& form) {
    ASSERT_EQ(form.Controls().size(), static_cast<size_t>(table_->FieldCount()));
    auto* city = dynamic_cast<TDBEdit*>(form.ControlOf("CITY"));
    auto* active = dynamic_cast<TDBCheckBox*>(form.ControlOf("ACTIVE"));
    auto* notes = dynamic_cast<TDBMemo*>(form.ControlOf("NOTES"));
    ASSERT_NE(city, nullptr);
    ASSERT_NE(active, nullptr);
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(active->isChecked(), was_active);
    EXPECT_EQ(notes->toPlainText().left(5), QString::fromLatin1(memo_before.substr(0, 5).c_str()));
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("LabelCITY"))->text(), QStringLiteral("CITY"));
    city->setFocus();
    city->selectAll();
    // Typing into the control alone puts the table into edit state before OK posts it.
    TypeText(city, QStringLiteral("Nürnberg"));
    EXPECT_EQ(table_->State(), db::dsEdit);
    active->click();
    form.findChild<QPushButton*>(QStringLiteral("BtnOK"))->click();
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(table_->State(), db::dsBrowse);
  std::string after = RawRecord(dbf_, 7);
  ASSERT_EQ(after.size(), before.size());
  // CITY C(12) at 32, ACTIVE L(1) after AGE N(3), AMOUNT N(12,2) and BORN D(8).
  EXPECT_EQ(after.substr(32, 12), std::string("N\xFCrnberg    "));
  // The offset is 67: the deletion flag (1), ID (6), NAME (25), CITY (12), AGE (3), AMOUNT (12)
  // and BORN (8) bytes all come before ACTIVE, whose byte flips between T and F.
  size_t active_at = 1 + 6 + 25 + 12 + 3 + 12 + 8;
  EXPECT_EQ(after[active_at], was_active ? 'F' : 'T');
  // Every byte outside CITY and ACTIVE must be unchanged, and the memo text as well.
  for (size_t i = 0; i < after.size(); ++i) {
    if ((i >= 32 && i < 44) || i == active_at) continue;
    EXPECT_EQ(after[i], before[i]) << "byte " << i;
  }
  EXPECT_EQ(table_->FieldByName("NOTES")->AsString(), memo_before);
}

TEST_F(RecordViewTest, CancelDropsTheEditAndEscapeToo) {
  table_->SetRecNo(3);
  std::string before = RawRecord(dbf_, 3);
  bool ok = Run([&](TwwRecordViewForm& form) {
    auto* name = dynamic_cast<TDBEdit*>(form.ControlOf("NAME"));
    name->setFocus();
    TypeText(name, QStringLiteral("XYZ"));
    EXPECT_EQ(table_->State(), db::dsEdit);
    form.findChild<QPushButton*>(QStringLiteral("BtnCancel"))->click();
  });
  // Cancel makes Execute return false and leaves record 3 byte for byte as it was.
  EXPECT_FALSE(ok);
  EXPECT_EQ(table_->State(), db::dsBrowse);
  EXPECT_EQ(RawRecord(dbf_, 3), before);
  Run([&](TwwRecordViewForm& form) {
    auto* memo = dynamic_cast<TDBMemo*>(form.ControlOf("NOTES"));
    memo->setFocus();
    TypeText(memo, QStringLiteral("more"));
    // Escape pressed in the memo editor closes the form as Cancel does, and the edit is dropped.
    QTest::keyClick(&form, Qt::Key_Escape);
  });
  EXPECT_EQ(table_->State(), db::dsBrowse);
  EXPECT_EQ(RawRecord(dbf_, 3), before);
}

TEST_F(RecordViewTest, EventsTheMainWindowHooks) {
  std::vector<std::string> created;
  int init = 0, after_create = 0;
  // Clearing create skips AGE entirely, so AfterCreateControl never sees it and created ends one
  // short of FieldCount. A display label set here becomes the label's text.
  dialog_.BeforeCreateControl = [](db::TField* field, bool& create) {
    if (field->FieldName() == "AGE") create = false;
    if (field->FieldName() == "NAME") field->SetDisplayLabel("Customer");
  };
  dialog_.AfterCreateControl = [&](db::TField* field, QWidget* control) {
    created.push_back(field->FieldName());
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      QPalette p = edit->palette();
      p.setColor(QPalette::Base, Qt::yellow);
      edit->setPalette(p);
    }
  };
  dialog_.OnAfterCreateDialog = [&](TwwRecordViewForm&) { ++after_create; };
  // OnInitDialog runs once, with the controls already built, and the focus it sets is the focus
  // the form shows.
  dialog_.OnInitDialog = [&](TwwRecordViewForm& form) {
    ++init;
    form.ControlOf("CITY")->setFocus();
    form.Navigator()->SetShowHint(true);
  };
  int printed = 0;
  dialog_.OnPrintRecord = [&] { ++printed; };
  dialog_.SetCaption(QStringLiteral("Record View of CUSTCDX"));
  Run([&](TwwRecordViewForm& form) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Record View of CUSTCDX"));
    EXPECT_EQ(form.ControlOf("AGE"), nullptr);
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("LabelNAME"))->text(), QStringLiteral("Customer"));
    EXPECT_EQ(form.ControlOf("CITY")->palette().color(QPalette::Base), QColor(Qt::yellow));
    EXPECT_EQ(form.focusWidget(), form.ControlOf("CITY"));
    // The navigator moves the record shown.
    QTest::mouseClick(form.Navigator()->Button(nbsNext), Qt::LeftButton);
    EXPECT_EQ(table_->RecNo(), 2);
    EXPECT_EQ(dynamic_cast<TDBEdit*>(form.ControlOf("ID"))->text().trimmed(), QStringLiteral("2"));
    // The navigator inside the form has no visible Insert button.
    EXPECT_FALSE(form.Navigator()->Button(nbsInsert)->isVisible());
    // The print button calls OnPrintRecord once.
    form.PrintButton()->click();
    form.accept();
  });
  EXPECT_EQ(printed, 1);
  EXPECT_EQ(init, 1);
  EXPECT_EQ(after_create, 1);
  EXPECT_EQ(created.size(), static_cast<size_t>(table_->FieldCount() - 1));
}

TEST_F(RecordViewTest, LayoutsAndMemoLines) {
  for (TRecordViewStyle style : {TRecordViewStyle::Horizontal, TRecordViewStyle::Vertical}) {
    // Horizontal puts each label to the left of its control and Vertical puts it above. With
    // MemoLines at 5, the memo is at least five line spacings high.
    dialog_.SetStyle(style);
    dialog_.SetMemoLines(5);
    Run([&](TwwRecordViewForm& form) {
      QWidget* label = form.findChild<QLabel*>(QStringLiteral("LabelCITY"));
      QWidget* control = form.ControlOf("CITY");
      if (style == TRecordViewStyle::Horizontal) {
        EXPECT_LT(label->geometry().right(), control->geometry().left());
      } else {
        EXPECT_LE(label->geometry().bottom(), control->geometry().top());
      }
      auto* memo = dynamic_cast<QPlainTextEdit*>(form.ControlOf("NOTES"));
      EXPECT_GE(memo->height(), 5 * memo->fontMetrics().lineSpacing());
      // Rejecting closes the form so that the next style can run.
      form.reject();
    });
  }
}

}  // namespace
}  // namespace widgets::testing
