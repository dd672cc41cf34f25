// Tables and environments in an engine session of their own, beside tables of
// the default session on the same thread: settings, work areas and errors stay
// apart; locks exclude each other as between processes.
#include <gtest/gtest.h>

#include "tableaccess/engine_session.h"
#include "table_fixture.h"
#include "tableaccess/zorvan_env.h"

namespace tableaccess::testing {
namespace {

class SessionTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    dir_.CopyFixture("CUSTCDX");
  }
  std::unique_ptr<TZorvanTable> OpenIn(TEngineSession* session) {
    auto t = std::make_unique<TZorvanTable>();
    t->SetEngineSession(session);
    t->SetDatabaseName(dir_.Path());
    t->SetTableName("CUSTCDX");
    t->SetTableType(ttTQFOX);
    t->Open();
    return t;
  }
};

TEST_F(SessionTest, TablesOfTwoSessionsKeepTheirSettingsApart) {
  TEngineSession session;
  ASSERT_GT(session.Handle(), 0);
  TZorvanEnv env;
  env.SetEngineSession(&session);
  env.SetDeleted(true);
  env.SetExact(true);

  auto main_table = OpenIn(nullptr);
  auto other = OpenIn(&session);
  // Both are work area 1, each in its own session.
  EXPECT_EQ(main_table->Count(), 300);
  EXPECT_EQ(other->Count(), 267);  // 33 deleted records hidden
  EXPECT_TRUE(main_table->EvalLogical("\"AB\" = \"A\""));
  EXPECT_FALSE(other->EvalLogical("\"AB\" = \"A\""));

  // Moves in one do not move the other.
  main_table->SetRecNo(5);
  other->SetRecNo(12);
  EXPECT_EQ(main_table->RecNo(), 5);
  EXPECT_EQ(other->RecNo(), 12);
  EXPECT_EQ(main_table->FieldByName("ID")->AsInteger(), 5);
  EXPECT_EQ(other->FieldByName("ID")->AsInteger(), 12);

  // The default session's settings were not touched.
  EXPECT_EQ(LocalEngine().SysProp(1006, 0), 0);
  other->Close();
  main_table->Close();
}

TEST_F(SessionTest, ALockInOneSessionRefusesTheOther) {
  TEngineSession session;
  auto main_table = OpenIn(nullptr);
  auto other = OpenIn(&session);
  ASSERT_TRUE(main_table->Rlock(3));
  EXPECT_FALSE(other->Rlock(3));
  EXPECT_TRUE(other->Rlock(4));
  EXPECT_FALSE(main_table->Rlock(4));
  other->Unlock(0);
  EXPECT_TRUE(main_table->Rlock(4));
  main_table->Unlock(0);
  other->Close();

  // Exclusive use in one session keeps the other out.
  auto exclusive = std::make_unique<TZorvanTable>();
  exclusive->SetEngineSession(&session);
  exclusive->SetDatabaseName(dir_.Path());
  exclusive->SetTableName("CUSTCDX");
  exclusive->SetExclusive(true);
  EXPECT_THROW(exclusive->Open(), EZorvanError);
  main_table->Close();
  exclusive->Open();
  EXPECT_TRUE(exclusive->Active());
  EXPECT_THROW(OpenIn(nullptr), EZorvanError);
}

TEST_F(SessionTest, TheSessionCannotChangeWhileTheTableIsOpen) {
  TEngineSession session;
  auto t = OpenIn(nullptr);
  EXPECT_THROW(t->SetEngineSession(&session), EZorvanError);
  t->Close();
  t->SetEngineSession(&session);
  t->Open();
  EXPECT_EQ(t->RecCount(), 300);
}

}  // namespace
}  // namespace tableaccess::testing
