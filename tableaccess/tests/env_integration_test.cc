// The engine environment and the search for components.
#include <gtest/gtest.h>

#include "rtl/format_settings.h"
#include "tableaccess/zorvan_env.h"
#include "tableaccess/zorvan_table.h"

namespace tableaccess::testing {
namespace {

// TZorvanEnv writes the process-wide format settings, so they are reset before and after each test
// to keep tests independent.
class EnvTest : public ::testing::Test {
 protected:
  void SetUp() override { rtl::FormatSettings() = rtl::TFormatSettings(); }
  void TearDown() override { rtl::FormatSettings() = rtl::TFormatSettings(); }
};

// The cases show how values are clamped: 0 reads back as 1900, 50 is raised to 100, 5000 is capped
// at 2999, and 1980 and 2050 are kept.
TEST_F(EnvTest, EpochIsClamped) {
  TZorvanEnv env;
  struct Case {
    int32_t set, read;
  } cases[] = {{0, 1900}, {50, 100}, {5000, 2999}, {2050, 2050}, {1980, 1980}};
  for (const Case& c : cases) {
    env.SetEpoch(c.set);
    EXPECT_EQ(env.Epoch(), c.read) << c.set;
  }
}

// With ApplyTo 0 every setter is ignored and the getters give their defaults: lock timeout 1,
// epoch 1980 and deleted off. Setting the error function returns -1 and setting the error level
// returns 0.
TEST_F(EnvTest, EmptyApplyToChangesNothing) {
  TZorvanEnv env;
  env.SetApplyTo(0);
  env.SetLockTimeOut(30);
  env.SetEpoch(2000);
  env.SetDeleted(true);
  EXPECT_EQ(env.LockTimeOut(), 1);
  EXPECT_EQ(env.Epoch(), 1980);
  EXPECT_FALSE(env.Deleted());
  EXPECT_EQ(env.SetErrorFunc(nullptr, nullptr), -1);
  EXPECT_EQ(env.SetErrorLevel(2), 0);
}

// SetCentury(false) shortens yyyy to yy in the process's short date format, and true restores it.
// Each date format sets both the separator and the pattern, and a century setting already in force
// also shapes a format chosen later.
TEST_F(EnvTest, CenturyAndDateFormatShapeTheProcessDateFormat) {
  TZorvanEnv env;
  rtl::FormatSettings().ShortDateFormat = "M/d/yyyy";
  env.SetCentury(false);
  EXPECT_EQ(rtl::FormatSettings().ShortDateFormat, "M/d/yy");
  env.SetCentury(true);
  EXPECT_EQ(rtl::FormatSettings().ShortDateFormat, "M/d/yyyy");
  struct Case {
    TZorvanDateFrmt format;
    char separator;
    const char* pattern;
  } cases[] = {{dfAmerican, '/', "mm/dd/yyyy"}, {dfAnsi, '.', "yyyy.mm.dd"},   {dfBritish, '/', "dd/mm/yyyy"},
               {dfGerman, '.', "dd.mm.yyyy"},   {dfItalian, '-', "dd-mm-yyyy"}, {dfWinDefault, '/', "m/d/yyyy"}};
  for (const Case& c : cases) {
    env.SetDateFormat(c.format);
    EXPECT_EQ(rtl::FormatSettings().DateSeparator, c.separator);
    EXPECT_EQ(rtl::FormatSettings().ShortDateFormat, c.pattern);
  }
  env.SetCentury(false);
  env.SetDateFormat(dfGerman);
  EXPECT_EQ(rtl::FormatSettings().ShortDateFormat, "dd.mm.yy");
  env.SetCentury(true);
}

// Under server access OptimisticBuffer reads false. Switching back to local restores whatever
// value local access had.
TEST_F(EnvTest, OptimisticBufferOnlyForTheLocalEngine) {
  TZorvanEnv env;
  env.SetOptimisticBuffer(true);
  bool local = env.OptimisticBuffer();
  env.SetApplyTo(atServer);
  EXPECT_FALSE(env.OptimisticBuffer());
  env.SetApplyTo(atLocal);
  EXPECT_EQ(env.OptimisticBuffer(), local);
  env.SetOptimisticBuffer(false);
}

// -1 means no callback is set. The value returned by SetErrorFunc is what ErrorFunc reports
// afterwards, and a null callback clears it back to -1.
TEST_F(EnvTest, ErrorCallbackMarksTheEnvironment) {
  TZorvanEnv env;
  EXPECT_EQ(env.ErrorFunc(), -1);
  auto callback = [](const TQ_ERROR*) {};
  int32_t result = env.SetErrorFunc(callback, nullptr);
  EXPECT_EQ(env.ErrorFunc(), result);
  env.SetErrorFunc(nullptr, nullptr);
  EXPECT_EQ(env.ErrorFunc(), -1);
}

// The expected order is the data module's databases first, with the environment component between
// them skipped by type. Then comes the database inside the frame, and last the one owned directly
// by the form. After the end FindNext gives null, and FindFirst starts over.
TEST_F(EnvTest, SearchWalksModulesThenFormsAndFrames) {
  db::TDataModule module;
  auto* d1 = new TZorvanDatabase(&module);
  new TZorvanEnv(&module);
  auto* d2 = new TZorvanDatabase(&module);
  db::TComponent form;
  db::Screen().AddForm(&form);
  // Overriding IsFrame is what makes the search look inside this component.
  struct Frame : db::TComponent {
    using db::TComponent::TComponent;
    bool IsFrame() const override { return true; }
  };
  auto* frame = new Frame(&form);
  auto* d3 = new TZorvanDatabase(frame);
  auto* d4 = new TZorvanDatabase(&form);
  TZorvanSearchObject search;
  std::vector<TZorvanDatabase*> found;
  for (auto* d = search.FindFirst<TZorvanDatabase>(); d != nullptr; d = search.FindNext<TZorvanDatabase>()) {
    found.push_back(d);
  }
  EXPECT_EQ(found, (std::vector<TZorvanDatabase*>{d1, d2, d3, d4}));
  EXPECT_EQ(search.FindNext<TZorvanDatabase>(), nullptr);
  EXPECT_EQ(search.FindFirst<TZorvanDatabase>(), d1);
  // `form` lives on the stack, so it is taken off the screen's list before it goes out of scope.
  db::Screen().RemoveForm(&form);
}

}  // namespace
}  // namespace tableaccess::testing
