#include "tools/record_scan.h"

#include "shell/engine_errors.h"
#include "shell/prompt_service.h"

#include <chrono>
#include <exception>
#include <stdexcept>

namespace tools {

namespace {
constexpr int32_t kIndexOutOfDate = 605;
}  // namespace

const char* ScopeName(TScope scope) {
  switch (scope) {
    case TScope::Next: return "NEXT";
    case TScope::Rest: return "REST";
    default: return "ALL";
  }
}

int ExprKind(TZorvanTable& table, const std::string& text) {
  if (TrimExpr(text).empty()) return kExprInvalid;
  // A text being typed is checked at each change: an invalid one is an
  // answer here, never an engine box.
  shell::TQuietEngineErrors quiet;
  try {
    const int kind = table.EvalTest(text);
    return quiet.Failed() ? kExprInvalid : kind;
  } catch (const std::exception&) {
    return kExprInvalid;
  }
}

std::string TrimExpr(const std::string& text) {
  const char* const kBlank = " \t\r\n";
  const size_t b = text.find_first_not_of(kBlank);
  if (b == std::string::npos) return {};
  const size_t e = text.find_last_not_of(kBlank);
  return text.substr(b, e - b + 1);
}

namespace {

// Puts the table back as the run found it: settings, speed mode, controls,
// record.
class TScanGuard {
 public:
  TScanGuard(TZorvanTable& table, tableaccess::TZorvanEnv* show_deleted) : table_(table) {
    recno_ = table_.RecNo();
    speed_ = table_.SpeedMode();
    table_.DisableControls();
    if (show_deleted != nullptr && show_deleted->Deleted()) {
      env_ = show_deleted;
      env_->SetDeleted(false);
    }
    table_.SetSpeedMode(true);
  }
  ~TScanGuard() {
    try {
      if (query_set_) table_.Query(query_);
    } catch (...) {
      // A guard's destructor cannot report; the engine's error box has said why.
    }
    try {
      if (env_ != nullptr) env_->SetDeleted(true);
    } catch (...) {
      // A guard's destructor cannot report; the engine's error box has said why.
    }
    try {
      table_.SetSpeedMode(speed_);
      if (recno_ > 0 && table_.Active() && !speed_) table_.SetRecNo(recno_);
    } catch (...) {
      // A guard's destructor cannot report; the engine's error box has said why.
    }
    table_.EnableControls();
  }
  // The table's query is replaced for the run; the guard puts it back
  // unless QueryRestored says it is back.
  void QueryReplaced(const std::string& previous) {
    query_ = previous;
    query_set_ = true;
  }
  void QueryRestored() { query_set_ = false; }
  int32_t RecNo() const { return recno_; }

 private:
  TZorvanTable& table_;
  tableaccess::TZorvanEnv* env_ = nullptr;
  int32_t recno_ = 0;
  bool speed_ = false;
  std::string query_;
  bool query_set_ = false;
};

// Steps the progress in chunks of about one percent, and at least every
// 100 ms whatever the records cost, so the gauge moves and a cancel is read
// while records are found and while they are written.
class TChunkedProgress {
 public:
  TChunkedProgress(shell::Progress& progress, int64_t total, const std::string& caption)
      : progress_(progress), caption_(caption) {
    Begin(total);
  }
  ~TChunkedProgress() { progress_.Finish(); }
  // A new phase over `total` records (the records found, then written).
  void Begin(int64_t total) {
    if (started_) progress_.Finish();
    started_ = true;
    chunk_ = total <= 9 ? 1 : total < 100 ? 10 : total / 100;
    pending_ = 0;
    progress_.Start(0, total, caption_);
    last_ = Clock::now();
  }
  // One record done; true when the user asked to stop.
  bool Step() {
    ++pending_;
    if (pending_ < chunk_ && Clock::now() - last_ < kPollInterval) return false;
    progress_.Step(pending_);
    pending_ = 0;
    last_ = Clock::now();
    return progress_.Cancelled();
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kPollInterval{100};
  shell::Progress& progress_;
  std::string caption_;
  bool started_ = false;
  int64_t chunk_ = 1;
  int64_t pending_ = 0;
  Clock::time_point last_;
};

}  // namespace

TScanResult RunScan(TZorvanTable& table, const TScanSpec& spec, shell::Progress& progress,
                    const std::function<bool()>& act, bool collect_first, tableaccess::TZorvanEnv* show_deleted,
                    const std::string& caption) {
  TScanResult result;
  if (!table.Active()) {
    result.Failed = true;
    result.Error = "Cannot perform this operation on a closed table";
    return result;
  }
  if (spec.Scope == TScope::Next && spec.NextCount <= 0) return result;
  const std::string for_text = TrimExpr(spec.ForText);
  const std::string while_text = TrimExpr(spec.WhileText);
  // A failure is told once, in the tool's message with the engine's reason:
  // the engine's own box stays hidden, and a refusal the engine reports
  // without raising (a write to a read-only table) stops the run at that
  // record as a raised one does.
  shell::TEngineErrorWatch quiet(/*quiet=*/true);
  uint64_t told = shell::EngineErrorCount();
  auto stop_on_engine_error = [&] {
    if (shell::EngineErrorCount() == told) return;
    // An index found out of date was told when the table opened; moving
    // through it is no failure of the run.
    if (shell::LastEngineError().number == kIndexOutOfDate) {
      told = shell::EngineErrorCount();
      return;
    }
    throw std::runtime_error(quiet.Text());
  };
  TScanGuard guard(table, show_deleted);
  int64_t total = table.QueryRecCount();
  if (total <= 0) total = table.RecCount();
  if (spec.Scope == TScope::Next && spec.NextCount < total) total = spec.NextCount;
  TChunkedProgress steps(progress, total, caption);
  std::vector<int32_t> chosen;
  try {
    bool by_query = collect_first && spec.Scope == TScope::All && while_text.empty() && !for_text.empty();
    if (by_query) {
      // The engine's optimiser finds the records (indexes, or one compiled
      // pass); the table's own query still limits them.  A condition the
      // query cannot take is evaluated record by record instead.
      const std::string previous = table.DBFilter();
      guard.QueryReplaced(previous);
      try {
        table.Query(previous.empty() ? for_text : "(" + previous + ") .AND. (" + for_text + ")");
        table.GoTop();
        while (!table.Eof()) {
          chosen.push_back(table.RecNo());
          if (steps.Step()) {
            result.Cancelled = true;
            break;
          }
          table.Skip(1);
        }
      } catch (const std::exception&) {
        by_query = false;
        chosen.clear();
      }
      table.Query(previous);
      guard.QueryRestored();
      if (by_query) result.Visited = total;
      // A condition the optimiser refused is evaluated record by record below.
      told = shell::EngineErrorCount();
    }
    if (!by_query) {
      if (spec.Scope == TScope::All) table.GoTop();
      else if (guard.RecNo() > 0) table.SetRecNo(guard.RecNo());
      while (!table.Eof()) {
        const bool within = while_text.empty() || table.EvalLogical(while_text);
        stop_on_engine_error();
        if (!within) break;
        ++result.Visited;
        const bool passes = for_text.empty() || table.EvalLogical(for_text);
        stop_on_engine_error();
        if (passes) {
          if (collect_first) {
            chosen.push_back(table.RecNo());
          } else {
            ++result.Passed;
            const bool changed = act();
            stop_on_engine_error();
            if (changed) ++result.Changed;
          }
        }
        if (spec.Scope == TScope::Next && result.Visited >= spec.NextCount) break;
        if (steps.Step()) {
          result.Cancelled = true;
          break;
        }
        table.Skip(1);
      }
    }
    if (collect_first && !result.Cancelled) {
      // The records found are written one by one, the gauge over them; a
      // cancel stops between two records.
      steps.Begin(static_cast<int64_t>(chosen.size()));
      for (int32_t recno : chosen) {
        table.SetRecNo(recno);
        ++result.Passed;
        const bool changed = act();
        stop_on_engine_error();
        if (changed) ++result.Changed;
        if (steps.Step()) {
          result.Cancelled = true;
          break;
        }
      }
    }
    stop_on_engine_error();
  } catch (const std::exception& e) {
    result.Failed = true;
    result.FailedRecNo = table.RecNo();
    // The engine's reason once: an exception's text may hold it already (as
    // "message\rdetail"), shown on lines a box shows.
    result.Error = shell::WithLineFeeds(e.what());
    const std::string message = shell::EngineErrorCount() != told ? quiet.Message() : std::string();
    if (!message.empty() && result.Error.find(message) == std::string::npos) result.Error += " (" + quiet.Text() + ")";
    if (result.Error.empty()) result.Error = "Engine error";
  }
  return result;
}

namespace {

// The engine's percentages as steps of the caller's progress, and its cancel.
struct TGaugeBridge {
  shell::Progress* progress;
  int64_t total;
  int64_t done = 0;
  static TQ_BOOL Hook(TQ_SHORT percent, void* data) {
    auto* self = static_cast<TGaugeBridge*>(data);
    const int64_t position = self->total * percent / 100;
    if (position > self->done) {
      self->progress->Step(position - self->done);
      self->done = position;
    }
    return self->progress->Cancelled() ? TQ_TRUE : TQ_FALSE;
  }
};

}  // namespace

bool RunAggregateScan(TZorvanTable& table, const TScanSpec& spec, const std::string& expression,
                      shell::Progress& progress, TScanResult& result, TQ_CALC_RESULT& aggregate,
                      const std::string& caption) {
  result = TScanResult{};
  aggregate = TQ_CALC_RESULT{};
  if (!table.Active()) return false;
  if (spec.Scope == TScope::Next && spec.NextCount <= 0) return true;
  TScanGuard guard(table, nullptr);
  int64_t total = table.QueryRecCount();
  if (total <= 0) total = table.RecCount();
  if (spec.Scope == TScope::Next && spec.NextCount < total) total = spec.NextCount;
  int16_t scope = TQ_SCOPE_ALL;
  int32_t scope_value = 0;
  if (spec.Scope != TScope::All) {
    // NEXT and REST begin at the table's record.
    scope = spec.Scope == TScope::Next ? TQ_SCOPE_NEXT : TQ_SCOPE_REST;
    scope_value = spec.Scope == TScope::Next ? spec.NextCount : 0;
    if (guard.RecNo() > 0) table.SetRecNo(guard.RecNo());
  }
  progress.Start(0, total, caption);
  TGaugeBridge bridge{&progress, total};
  bool served = false;
  std::string error;
  try {
    served = table.Calculate(TrimExpr(expression), scope, scope_value, TrimExpr(spec.ForText),
                             TrimExpr(spec.WhileText), &TGaugeBridge::Hook, &bridge, aggregate, error);
  } catch (const std::exception&) {
    served = false;
    aggregate = TQ_CALC_RESULT{};
  }
  progress.Finish();
  result.Visited = aggregate.visited;
  result.Passed = aggregate.count;
  if (!served && aggregate.stopped_at > 0) {
    result.Failed = true;
    result.FailedRecNo = aggregate.stopped_at;
    result.Error = error.empty() ? std::string("Engine error") : error;
    return true;
  }
  if (!served) {
    result = TScanResult{};
    aggregate = TQ_CALC_RESULT{};
    return false;
  }
  result.Cancelled = aggregate.cancelled != 0;
  return true;
}

}  // namespace tools
