// TExecOperator: one step of a statement's physical plan.  The planner
// (exec_planner.h) builds a tree of them from the bound statement; the
// executor opens the root, pulls its batches of rows and closes it.  A step
// pulls every batch of its inputs before it gives its own (the steps of a
// statement work on the rows the statement collects), so a tree runs its
// leaves first, and its root's batches are the statement's result, at most
// kBatchRows rows each.
//
// The plan's text (RenderPlan) lists the steps as the rows flow: each input
// before the step that reads it, a second input (the other side of a set
// operation) indented below the first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sqlengine {

class TResultSet;

// Rows `first` to `first + count - 1` (from 1) of `rows`.
struct TRowBatch {
  const TResultSet* rows = nullptr;
  int32_t first = 1;
  int32_t count = 0;
};

class TExecOperator {
 public:
  static constexpr int32_t kBatchRows = 4096;

  TExecOperator() = default;
  TExecOperator(const TExecOperator&) = delete;
  TExecOperator& operator=(const TExecOperator&) = delete;
  virtual ~TExecOperator();

  // Opens the inputs, then this step.
  void Open();
  // The next batch of rows this step gives; false once it has given them all
  // (at once for a step without rows).
  bool Next(TRowBatch& batch);
  // Closes this step, then its inputs.
  void Close();

  // The step's line (or lines, separated by '\n') of the plan's text; empty
  // for a step that shows none.
  virtual std::string Describe() const = 0;

  // Adds `input` as the step's next input; returns it.
  TExecOperator* AddInput(std::unique_ptr<TExecOperator> input);
  const std::vector<std::unique_ptr<TExecOperator>>& Inputs() const { return inputs_; }
  // The plan's text shows the first input as the row stream this step goes
  // on with (at the step's own depth); false for a step whose inputs are all
  // side inputs (indented, as the inputs after the first always are).
  virtual bool ChainsInput() const { return true; }

 protected:
  // The step's work, once every input has given all its rows.
  virtual void Run() {}
  // A batch pulled from an input, before Run.
  virtual void Consume(const TRowBatch& batch) { (void)batch; }
  // The rows the step gives (after Run); by default its first input's.
  virtual const TResultSet* Output() const;

 private:
  std::vector<std::unique_ptr<TExecOperator>> inputs_;
  bool open_ = false;
  bool done_ = false;   // the step ran
  int32_t given_ = 0;  // rows given in batches so far
};

// The plan's text of the tree under `root`, one line per step line.
std::string RenderPlan(const TExecOperator& root);

}  // namespace sqlengine
