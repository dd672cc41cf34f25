/*
 * Base of a plan-step tree. Open opens the inputs and marks the step open. The first Next drains
 * every input through Consume, calls Run once, then hands out the Output result set in slices.
 * Close clears the open flag before closing the inputs, so Next returns false afterwards.
 * RenderPlan writes each step's inputs before the step itself.
 */
#include "exec/exec_operator.h"

#include <algorithm>

#include "exec/result_set.h"

namespace sqlengine {

TExecOperator::~TExecOperator() = default;

void TExecOperator::Open() {
  for (auto& input : inputs_) input->Open();
  open_ = true;
  done_ = false;
}

bool TExecOperator::Next(TRowBatch& batch) {
  if (!open_) return false;
  if (!done_) {
    TRowBatch in;
    for (auto& input : inputs_) {
      while (input->Next(in)) Consume(in);
    }
    // Run happens once per Open: done_ stays true until the next Open resets it.
    Run();
    done_ = true;
    given_ = 0;
  }
  const TResultSet* rows = Output();
  const int32_t total = rows == nullptr ? 0 : rows->RecordCount();
  if (given_ >= total) return false;
  batch.rows = rows;
  batch.first = given_ + 1;
  // With 10000 rows the batches start at 1, 4097 and 8193, with counts 4096, 4096 and 1808.
  batch.count = std::min(kBatchRows, total - given_);
  given_ += batch.count;
  return true;
}

void TExecOperator::Close() {
  open_ = false;
  for (auto& input : inputs_) input->Close();
}

TExecOperator* TExecOperator::AddInput(std::unique_ptr<TExecOperator> input) {
  inputs_.push_back(std::move(input));
  return inputs_.back().get();
}

const TResultSet* TExecOperator::Output() const { return inputs_.empty() ? nullptr : inputs_.front()->Output(); }

namespace {

void RenderStep(const TExecOperator& op, size_t depth, std::string& text) {
  const auto& inputs = op.Inputs();
  // A chaining step's first input keeps the step's depth; every other input goes one level deeper.
  for (size_t i = 0; i < inputs.size(); ++i) RenderStep(*inputs[i], i == 0 && op.ChainsInput() ? depth : depth + 1, text);
  const std::string lines = op.Describe();
  for (size_t at = 0; at < lines.size();) {
    size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    text.append(depth * 2, ' ');
    text.append(lines, at, end - at);
    text += '\n';
    at = end + 1;
  }
}

}  // namespace

std::string RenderPlan(const TExecOperator& root) {
  std::string text;
  RenderStep(root, 0, text);
  return text;
}

}  // namespace sqlengine
