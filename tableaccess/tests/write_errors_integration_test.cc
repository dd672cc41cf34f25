// Write failures reach the caller: every engine call that changes a file is
// checked, and a failure raises EZorvanError whether or not an engine error
// callback is installed.  The failing writes come from a child process whose
// files may not grow (RLIMIT_FSIZE, as on a full disk); the table as stored
// before keeps every record.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "dataset/component.h"
#include "table_fixture.h"
#include "tableaccess/zorvan_env.h"
#include "tableaccess/zorvan_table.h"

namespace tableaccess::testing {
namespace {

// Runs `body` in a child process in which no file can be written at or past
// `limit` bytes; returns the text the body returned (or how the child ended).
std::string InChildWithFileLimit(rlim_t limit, const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of ending the process
    rlimit r{limit, limit};
    std::string out;
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0) {
      out = "setrlimit failed";
    } else {
      try {
        out = body();
      } catch (const std::exception& e) {
        out = std::string("unexpected exception: ") + e.what();
      }
    }
    ssize_t ignored = ::write(fds[1], out.data(), out.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return out + " [child ended by signal " + std::to_string(WTERMSIG(status)) + "]";
  return out;
}

int callback_calls = 0;
void CountingCallback(const TQ_ERROR*) { ++callback_calls; }

class WriteErrorTest : public EngineTest {
 protected:
  std::string Dbf() const { return dir_.Path() + "PLAIN.dbf"; }
};

TEST_F(WriteErrorTest, AFailedWriteRaisesWithOrWithoutACallback) {
  struct Operation {
    const char* name;
    rlim_t limit;  // 0: the table's size (nothing can be added)
    std::function<void(TZorvanTable&)> run;
  };
  const Operation operations[] = {
      {"Append and Post", 0,
       [](TZorvanTable& t) {
         t.Append();
         t.Fields()[1]->SetAsString("new");
         t.Post();
       }},
      {"AppendBlank and Commit in SpeedMode", 0,
       [](TZorvanTable& t) {
         t.SetSpeedMode(true);
         for (int i = 0; i < 10; ++i) t.AppendBlank();
         t.Commit();
       }},
      {"AppendBlank in SpeedMode, then Close", 0,
       [](TZorvanTable& t) {
         t.SetSpeedMode(true);
         for (int i = 0; i < 10; ++i) t.AppendBlank();
         t.Close();
       }},
      {"Pack", 1024, [](TZorvanTable& t) { t.Pack(); }},
      {"IndexTag", 1024, [](TZorvanTable& t) { t.IndexTag("", "NAME", "UPPER(NAME)", 0, false, ""); }},
  };
  for (bool with_callback : {false, true}) {
    for (const Operation& op : operations) {
      SCOPED_TRACE(std::string(op.name) + (with_callback ? " with a callback" : " without a callback"));
      dir_.CopyFixture("PLAIN");
      std::string before = RawRecord(Dbf(), 75);
      uint32_t count = RecordCountOf(Dbf());
      rlim_t limit = op.limit != 0 ? op.limit : static_cast<rlim_t>(fs::file_size(Dbf()));
      std::string outcome = InChildWithFileLimit(limit, [&]() -> std::string {
        db::TDataModule module;
        auto* env = new TZorvanEnv(&module);
        callback_calls = 0;
        if (with_callback) {
          env->SetErrorLevel(1);
          env->SetErrorFunc(CountingCallback, nullptr);
        }
        auto* t = new TZorvanTable(&module);
        t->SetDatabaseName(dir_.Path());
        t->SetTableName("PLAIN");
        t->SetExclusive(true);
        t->Open();
        try {
          op.run(*t);
        } catch (const EZorvanError& e) {
          std::string message = e.what();
          return "raised" + std::string(with_callback && callback_calls == 0 ? " (callback not called)" : "") +
                 ": " + message;
        }
        return "no error";
      });
      EXPECT_EQ(outcome.rfind("raised: ", 0), 0u) << outcome;
      EXPECT_NE(outcome.find("File too large"), std::string::npos) << outcome;  // the system's reason
      // What was stored before is all there.
      EXPECT_EQ(RecordCountOf(Dbf()), count);
      EXPECT_EQ(RawRecord(Dbf(), 75), before);
      for (const char* name : {"PLAIN.dbf", "PLAIN.cdx"}) fs::remove(dir_.Path() + name);
    }
  }
}

TEST_F(WriteErrorTest, AFailedEditRaisesAndLeavesTheRecord) {
  dir_.CopyFixture("CUSTCDX");
  std::string dbf = dir_.Path() + "CUSTCDX.dbf";
  std::string before = RawRecord(dbf, 1);
  // The memo file cannot grow: a longer memo has nowhere to go.
  rlim_t limit = static_cast<rlim_t>(fs::file_size(dir_.Path() + "CUSTCDX.fpt"));
  std::string outcome = InChildWithFileLimit(limit, [&]() -> std::string {
    auto t = Open("CUSTCDX", ttTQFOX);
    t->Edit();
    t->FieldByName("NOTES")->SetAsString(std::string(100000, 'x'));
    try {
      t->Post();
    } catch (const EZorvanError& e) {
      t->Cancel();
      return std::string("raised: ") + e.what();
    }
    return "no error";
  });
  EXPECT_EQ(outcome.rfind("raised: ", 0), 0u) << outcome;
  EXPECT_EQ(RawRecord(dbf, 1), before);
  auto t = Open("CUSTCDX", ttTQFOX);
  EXPECT_EQ(t->FieldByName("NOTES")->AsString().size(), 33u);
}

}  // namespace
}  // namespace tableaccess::testing
