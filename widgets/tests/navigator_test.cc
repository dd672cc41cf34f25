// The navigator over a real table: every button named and hinted, enabled
// when its action makes sense, and each one moving or changing the dataset;
// the dialog buttons open their dialogs on the navigator's data source.
#include "widgets/db_navigator.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "dataset/data_source.h"
#include "widget_fixture.h"
#include "widgets/filter_dialog.h"
#include "widgets/locate_dialog.h"
#include "widgets/record_view.h"
#include "widgets/search_dialog.h"

namespace widgets::testing {
namespace {

using tableaccess::ttTQFOX;

// Every test starts on record 1 of a fresh copy of CUSTCDX, with the navigator shown and bound to
// it through source_. TearDown unbinds the navigator and the source before the table is freed,
// because nav_ is still alive after table_.reset().
class NavigatorTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    dir_.CopyFixture("CUSTCDX");
    dbf_ = dir_.Path() + "CUSTCDX.dbf";
    table_ = Open("CUSTCDX", ttTQFOX);
    source_.SetDataSet(table_.get());
    nav_.SetDataSource(&source_);
    nav_.show();
  }
  void TearDown() override {
    nav_.SetDataSource(nullptr);
    source_.SetDataSet(nullptr);
    table_.reset();
    WidgetTest::TearDown();
  }
  // This is a real mouse click, so a disabled or hidden button does nothing; the tests thus see
  // the enabled state actually take effect.
  void Click(TNavigateBtn b) { QTest::mouseClick(nav_.Button(b), Qt::LeftButton); }
  bool Enabled(TNavigateBtn b) { return nav_.Button(b)->isEnabled(); }

  std::string dbf_;
  std::unique_ptr<tableaccess::TZorvanTable> table_;
  db::TDataSource source_;
  TwwDBNavigator nav_;
};

TEST_F(NavigatorTest, EveryButtonIsNamedAndHinted) {
  // Each button must be findable by its NavigateButtonName and carry a tooltip and an icon.
  for (int i = 0; i < kNavigateButtonCount; ++i) {
    auto b = static_cast<TNavigateBtn>(i);
    QToolButton* button = nav_.Button(b);
    EXPECT_EQ(button->objectName().toStdString(), NavigateButtonName(b));
    EXPECT_FALSE(button->toolTip().isEmpty()) << NavigateButtonName(b);
    EXPECT_FALSE(button->icon().isNull()) << NavigateButtonName(b);
    EXPECT_EQ(nav_.findChild<QToolButton*>(QString::fromLatin1(NavigateButtonName(b))), button);
  }
  // kMoveButtons keeps Next visible and hides Insert; turning hints off empties the tooltips.
  nav_.SetVisibleButtons(kMoveButtons);
  EXPECT_TRUE(nav_.Button(nbsNext)->isVisible());
  EXPECT_FALSE(nav_.Button(nbsInsert)->isVisible());
  nav_.SetShowHint(false);
  EXPECT_TRUE(nav_.Button(nbsNext)->toolTip().isEmpty());
}

TEST_F(NavigatorTest, MovesThroughTheTable) {
  EXPECT_FALSE(Enabled(nbsFirst));
  EXPECT_FALSE(Enabled(nbsPrior));
  EXPECT_TRUE(Enabled(nbsNext));
  Click(nbsNext);
  EXPECT_EQ(table_->RecNo(), 2);
  EXPECT_TRUE(Enabled(nbsPrior));
  // The default page is ten records, so NextPage from record 2 lands on 12. After SetPageSize(5),
  // PriorPage goes from 12 to 7.
  Click(nbsNextPage);
  EXPECT_EQ(table_->RecNo(), 12);
  nav_.SetPageSize(5);
  Click(nbsPriorPage);
  EXPECT_EQ(table_->RecNo(), 7);
  // The table has 300 records, so Last reaches 300 and disables both Next and Last.
  Click(nbsLast);
  EXPECT_EQ(table_->RecNo(), 300);
  EXPECT_FALSE(Enabled(nbsNext));
  EXPECT_FALSE(Enabled(nbsLast));
  Click(nbsPrior);
  EXPECT_EQ(table_->RecNo(), 299);
  Click(nbsFirst);
  EXPECT_EQ(table_->RecNo(), 1);
  // Moves made elsewhere update the buttons too.
  table_->Last();
  EXPECT_FALSE(Enabled(nbsNext));
  EXPECT_TRUE(Enabled(nbsFirst));
}

TEST_F(NavigatorTest, EditsPostsCancelsAndInserts) {
  // Record 5's raw bytes are kept to check that Cancel writes nothing and that Post changes only
  // CITY.
  std::string before = RawRecord(dbf_, 5);
  table_->SetRecNo(5);
  EXPECT_FALSE(Enabled(nbsPost));
  Click(nbsEdit);
  EXPECT_EQ(table_->State(), db::dsEdit);
  EXPECT_TRUE(Enabled(nbsPost));
  EXPECT_TRUE(Enabled(nbsCancel));
  EXPECT_FALSE(Enabled(nbsEdit));
  EXPECT_FALSE(Enabled(nbsInsert));
  table_->FieldByName("CITY")->SetAsString("Gone");
  Click(nbsCancel);
  EXPECT_EQ(table_->State(), db::dsBrowse);
  EXPECT_EQ(RawRecord(dbf_, 5), before);
  Click(nbsEdit);
  table_->FieldByName("CITY")->SetAsString("Lima");
  Click(nbsPost);
  EXPECT_EQ(table_->State(), db::dsBrowse);
  std::string after = RawRecord(dbf_, 5);
  // CITY is 12 bytes at offset 32, after the deletion flag, 6 bytes of ID and 25 of NAME. It is
  // padded with blanks, so Lima is followed by eight spaces.
  EXPECT_EQ(after.substr(32, 12), "Lima        ");
  EXPECT_EQ(after.substr(0, 32), before.substr(0, 32));
  EXPECT_EQ(after.substr(44), before.substr(44));
  // Insert makes a new record; posting it adds record 301.
  Click(nbsInsert);
  EXPECT_EQ(table_->State(), db::dsInsert);
  table_->FieldByName("ID")->SetAsInteger(301);
  table_->FieldByName("NAME")->SetAsString("New Customer");
  Click(nbsPost);
  // Posting the insert appends record 301, whose NAME starts at offset 7.
  EXPECT_EQ(table_->RecCount(), 301);
  EXPECT_EQ(RawRecord(dbf_, 301).substr(7, 12), "New Customer");
}

TEST_F(NavigatorTest, DeleteAsksFirstAndRefreshKeepsThePlace) {
  table_->SetRecNo(2);
  // answer_ is the reply given to the confirmation question. A No keeps record 2's deletion flag a
  // blank, and a Yes marks it with an asterisk.
  answer_ = false;
  Click(nbsDelete);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], QStringLiteral("Delete record?"));
  EXPECT_EQ(RawRecord(dbf_, 2)[0], ' ');
  answer_ = true;
  Click(nbsDelete);
  EXPECT_EQ(RawRecord(dbf_, 2)[0], '*');
  // With confirmation off the third delete asks nothing, so questions_ stays at the two earlier
  // prompts.
  nav_.SetConfirmDelete(false);
  table_->SetRecNo(3);
  Click(nbsDelete);
  EXPECT_EQ(questions_.size(), 2u);
  EXPECT_EQ(RawRecord(dbf_, 3)[0], '*');
  table_->SetRecNo(40);
  // Refresh rereads the table and stays on record 40.
  Click(nbsRefresh);
  EXPECT_EQ(table_->RecNo(), 40);
}

TEST_F(NavigatorTest, BookmarkAndBackToIt) {
  // Restore stays disabled until a bookmark has been saved.
  EXPECT_FALSE(Enabled(nbsRestoreBookmark));
  table_->SetRecNo(77);
  Click(nbsSaveBookmark);
  EXPECT_TRUE(nav_.BookmarkSaved());
  EXPECT_TRUE(Enabled(nbsRestoreBookmark));
  table_->Last();
  Click(nbsRestoreBookmark);
  EXPECT_EQ(table_->RecNo(), 77);
}

TEST_F(NavigatorTest, BeforeActionCanStopAButtonAndOnClickFollows) {
  std::vector<TNavigateBtn> clicked;
  // BeforeAction vetoes only Last, so that click leaves the table on record 1 and OnClick is not
  // called. Next both moves and is reported.
  nav_.BeforeAction = [](TNavigateBtn b, bool& allow) { allow = b != nbsLast; };
  nav_.OnClick = [&](TNavigateBtn b) { clicked.push_back(b); };
  Click(nbsLast);
  EXPECT_EQ(table_->RecNo(), 1);
  Click(nbsNext);
  EXPECT_EQ(table_->RecNo(), 2);
  EXPECT_EQ(clicked, std::vector<TNavigateBtn>{nbsNext});
}

TEST_F(NavigatorTest, DialogButtonsOpenTheirDialogs) {
  // Record view.
  bool shown = false;
  // Each OnNextModal is queued before its click, because the click blocks in the dialog's exec()
  // until the action closes it.
  OnNextModal([&](QWidget* modal) {
    shown = qobject_cast<TwwRecordViewForm*>(modal) != nullptr;
    static_cast<QDialog*>(modal)->reject();
  });
  Click(nbsRecordViewDialog);
  EXPECT_TRUE(shown);
  // Locate: the first Oslo customer.
  OnNextModal([](QWidget* modal) {
    auto* form = qobject_cast<TwwLocateForm*>(modal);
    ASSERT_NE(form, nullptr);
    form->SelectField("CITY");
    // Lower-case oslo with an exact match still finds the record whose CITY is Oslo.
    form->ValueEdit()->setText(QStringLiteral("oslo"));
    form->MatchButton(TLocateMatch::Exact)->setChecked(true);
    form->findChild<QPushButton*>(QStringLiteral("BtnFirst"))->click();
  });
  Click(nbsLocateDialog);
  EXPECT_EQ(table_->FieldByName("CITY")->AsString(), "Oslo");
  int first_oslo = table_->RecNo();
  // Filter: customers of Rome only.
  OnNextModal([](QWidget* modal) {
    auto* form = qobject_cast<TwwFilterForm*>(modal);
    ASSERT_NE(form, nullptr);
    form->SelectField("CITY");
    form->ValueEdit()->setText(QStringLiteral("Rome"));
    form->MatchButton(TLocateMatch::Exact)->setChecked(true);
    form->findChild<QPushButton*>(QStringLiteral("BtnOK"))->click();
  });
  Click(nbsFilterDialog);
  EXPECT_TRUE(table_->Filtered());
  int rome = 0;
  // Walking the filtered table sees only Rome records, more than five of them.
  for (table_->First(); !table_->Eof(); table_->Next()) {
    EXPECT_EQ(table_->FieldByName("CITY")->AsString(), "Rome");
    ++rome;
  }
  EXPECT_GT(rome, 5);
  // Clearing the builder and applying it turns filtering off.
  nav_.FilterDialog()->Builder().Clear();
  nav_.FilterDialog()->Apply();
  EXPECT_FALSE(table_->Filtered());
  // Search in the NAME order; Cancel goes back.
  table_->SetRecNo(first_oslo);
  OnNextModal([](QWidget* modal) {
    auto* form = qobject_cast<TwwSearchForm*>(modal);
    ASSERT_NE(form, nullptr);
    int name = form->SearchBy()->findText(QStringLiteral("NAME"), Qt::MatchStartsWith);
    ASSERT_GE(name, 0);
    form->SearchBy()->setCurrentIndex(name);
    form->SearchEdit()->setText(QStringLiteral("eve"));
    // Cancel, even after choosing the NAME order, must return to the same record and leave no
    // index order set.
    form->findChild<QPushButton*>(QStringLiteral("BtnCancel"))->click();
  });
  Click(nbsSearchDialog);
  EXPECT_EQ(table_->RecNo(), first_oslo);
  EXPECT_EQ(table_->IndexName(), "");
}

}  // namespace
}  // namespace widgets::testing
