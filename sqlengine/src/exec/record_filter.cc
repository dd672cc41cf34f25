#include "exec/record_filter.h"

#include <atomic>
#include <cstring>

#include "exec/table_source.h"
#include "expr_fields.h"
#include "rtl/date_time.h"
#include "trv_record.h"

namespace sqlengine {

namespace {

namespace fields = trv::fields;
namespace dataset = trv::fields::dataset;

std::atomic<bool> byte_tests{true};

// A field of the source on the raw road behind `e`, or nullptr.
const TSourceField* SourceFieldOf(const TExpression* e, const TTableSource& source) {
  const auto* node = dynamic_cast<const TFieldExpr*>(e);
  const auto* field = node != nullptr ? dynamic_cast<const TSourceField*>(node->Field()) : nullptr;
  return field != nullptr && source.FieldFor(field->Field()) == field ? field : nullptr;
}

bool IsConstant(const TExpression* e) {
  return dynamic_cast<const TStringLiteral*>(e) != nullptr || dynamic_cast<const TFloatLiteral*>(e) != nullptr ||
         dynamic_cast<const TIntegerLiteral*>(e) != nullptr || dynamic_cast<const TBooleanLiteral*>(e) != nullptr;
}

}  // namespace

void TRecordFilter::SetByteTestsForTests(bool enabled) { byte_tests.store(enabled, std::memory_order_relaxed); }

int TRecordFilter::ByteTests() const {
  int n = 0;
  for (const TStep& s : steps_) n += s.read != TRead::kExpression;
  return n;
}

void TRecordFilter::Add(const TExpression* condition, const TTableSource& source) {
  if (condition == nullptr) return;
  if (auto* both = dynamic_cast<const TBinaryOp*>(condition); both != nullptr && both->Op() == opAnd &&
                                                         both->ExprType() == ttBoolean) {
    // AND of truth values holds exactly when both sides read true, the left
    // one asked first.
    Add(both->Left(), source);
    Add(both->Right(), source);
    return;
  }
  TStep step;
  step.expression = condition;
  if (const auto* compare = dynamic_cast<const TRelationalOp*>(condition);
      compare != nullptr && byte_tests.load(std::memory_order_relaxed)) {
    const TSourceField* left = SourceFieldOf(compare->Left(), source);
    const TSourceField* right = SourceFieldOf(compare->Right(), source);
    TStep typed = step;
    if (left != nullptr && IsConstant(compare->Right()) &&
        Compile(*left, compare->Op(), *compare->Right(), typed)) {
      step = typed;
    } else if (right != nullptr && IsConstant(compare->Left()) &&
               Compile(*right, MirroredOperator(compare->Op()), *compare->Left(), typed)) {
      step = typed;
    }
  }
  if (const auto* in = dynamic_cast<const TInListExpr*>(condition);
      in != nullptr && byte_tests.load(std::memory_order_relaxed)) {
    const TSourceField* field = SourceFieldOf(in->tested_.get(), source);
    TStep typed = step;
    if (field != nullptr && CompileIn(*field, *in, typed)) step = typed;
  }
  steps_.push_back(std::move(step));
}

// How a step reads `field` when it compares in `common`, and where the
// field's bytes lie; false when no byte reading gives what the field's
// expression reads (a framework field, null flags or a length byte).
bool TRecordFilter::ReadAs(const TSourceField& field, TExprType common, TStep& step) {
  using K = TSourceField::TRawKind;
  const K kind = field.raw_kind_;
  const db::TFieldType type = field.field_->DataType();
  if (field.raw_index_ < 0 || field.null_bit_ >= 0 || field.length_bit_ >= 0 || field.raw_offset_ < 0) return false;
  step.offset = field.raw_offset_;
  step.width = field.raw_width_;
  step.text_width = static_cast<int32_t>(field.text_width_);
  step.type = field.raw_type_;
  switch (common) {
    case ttString:
      // A text field reads as its bytes without the blanks at the end, up
      // to a NUL.
      if (kind != K::kText || type != db::ftString) return false;
      step.read = TRead::kText;
      return true;
    case ttBoolean:
      step.read = TRead::kLogical;
      return kind == K::kLogical;
    case ttFloat:
      // AsFloat: the field's number.
      switch (kind) {
        case K::kFloat:
          step.read = TRead::kNumber;
          step.field = &field;
          return true;
        case K::kWhole: step.read = TRead::kWhole; return true;
        case K::kSmallWhole: step.read = TRead::kSmallWhole; return true;
        case K::kBinaryNumber: step.read = TRead::kBinary; return true;
        case K::kDate: step.read = TRead::kDate; return true;
        default: return false;
      }
    case ttInteger:
      // AsInteger: whole numbers and 32-bit binary integers give their own
      // (any other field reads otherwise).
      if (kind == K::kWhole || kind == K::kSmallWhole) {
        step.read = kind == K::kWhole ? TRead::kWhole : TRead::kSmallWhole;
        return true;
      }
      step.read = TRead::kInt32;
      return kind == K::kBinaryNumber && type == db::ftInteger && field.int32_storage_;
  }
  return false;
}

bool TRecordFilter::Compile(const TSourceField& field, TOperator op, const TExpression& constant, TStep& step) {
  const TExprType common = CommonType(field.ExprType(), constant.ExprType());
  if (!ReadAs(field, common, step)) return false;
  step.op = op;
  switch (common) {
    case ttString: {
      // Texts compare by their bytes.
      if (constant.ExprType() != ttString) return false;
      std::string scratch;
      step.text.assign(constant.ReadString(scratch));
      const std::string_view c = step.text;
      if ((op == opEq || op == opNEQ) && c.size() <= static_cast<size_t>(step.text_width) && step.text_width <= step.width &&
          c.find('\0') == std::string_view::npos && (c.empty() || c.back() != ' ')) {
        step.read = TRead::kTextEquals;
        step.text_length = static_cast<int32_t>(c.size());
        step.text.resize(static_cast<size_t>(step.text_width), ' ');
      }
      return true;
    }
    case ttBoolean:
      step.number = constant.AsBoolean() ? 1 : 0;
      return op == opEq || op == opNEQ;
    case ttFloat: step.number = constant.AsFloat(); return true;
    case ttInteger: step.number = constant.AsInteger(); return true;
  }
  return false;
}

bool TRecordFilter::CompileIn(const TSourceField& field, const TInListExpr& in, TStep& step) {
  // Constants of one kind only, looked up as the list looks them up.
  if (!in.variable_.empty() || in.values_.empty() || in.any_boolean_ ||
      in.any_text_ + in.any_number_ + in.any_integer_ != 1) {
    return false;
  }
  const TExprType common = in.any_text_ ? ttString : in.any_number_ ? ttFloat : ttInteger;
  if (!ReadAs(field, common, step)) return false;
  step.in = &in;
  step.integers = common == ttInteger;
  return true;
}

bool TRecordFilter::Matches(const TStep& s, double value) {
  if (s.in == nullptr) return CompareBy(s.op, value, s.number);
  if (s.integers) return s.in->integers_.count(static_cast<int32_t>(value)) != 0;
  return s.in->numbers_.count(value == 0 ? 0.0 : value) != 0;
}

bool TRecordFilter::Matches(const TStep& s, std::string_view text) {
  if (s.in == nullptr) return CompareBy(s.op, CompareBytes(text, s.text), 0);
  return s.in->texts_.count(std::string(text)) != 0;
}

bool TRecordFilter::TextEquals(const TStep& s, std::string_view field) {
  // The text (the bytes without the blanks at the end, up to a NUL) is the
  // constant exactly when the bytes are the constant and blanks, or the
  // constant and a NUL after it: the constant has no NUL and does not end
  // in a blank.
  const std::string_view padded = s.text;
  const size_t n = padded.size();
  size_t at = 0;
  for (; at + 8 <= n; at += 8) {
    uint64_t x, y;
    std::memcpy(&x, field.data() + at, 8);
    std::memcpy(&y, padded.data() + at, 8);
    if (x != y) break;
  }
  for (; at < n && field[at] == padded[at]; ++at) {
  }
  if (at == n) return true;
  const size_t length = static_cast<size_t>(s.text_length);
  return at == length && field[at] == '\0';
}

bool TRecordFilter::Passes(const TStep& s, std::string_view raw) {
  if (s.read == TRead::kExpression) return s.expression->AsBoolean();
  // A record too short for the field: the field has no value.
  if (static_cast<size_t>(s.offset) + static_cast<size_t>(s.width) > raw.size()) return false;
  return PassesBytes(s, std::string_view(raw.data() + s.offset, static_cast<size_t>(s.width)));
}

bool TRecordFilter::PassesBytes(const TStep& s, std::string_view field) {
  // A field without a value makes the comparison unknown: it fails.
  switch (s.read) {
    case TRead::kText: {
      const std::string_view text =
          dataset::Text(field.substr(0, std::min(field.size(), static_cast<size_t>(s.text_width))));
      return Matches(s, text);
    }
    case TRead::kTextEquals: return TextEquals(s, field) == (s.op == opEq);
    case TRead::kNumber: {
      double v = 0;
      const bool known = dataset::Float(field, &v);
      s.field->KeepNumber(!known, v);
      return known && (s.in == nullptr ? CompareBy(s.op, v, s.number) : Matches(s, v));
    }
    case TRead::kWhole:
    case TRead::kSmallWhole: {
      int32_t v = 0;
      if (!dataset::Whole(field, &v)) return false;
      if (s.read == TRead::kSmallWhole) v = static_cast<int16_t>(v);
      return Matches(s, static_cast<double>(v));
    }
    case TRead::kInt32: return Matches(s, static_cast<double>(fields::GetInt32(field.data())));
    case TRead::kBinary: return Matches(s, fields::ReadBinaryNumber(s.type, field.data()));
    case TRead::kDate: {
      int32_t julian = 0;
      if (!dataset::Date(field, &julian)) return false;
      const double day = julian != 0 ? julian - rtl::kJulianDayOfDateZero : 0;
      return Matches(s, day);
    }
    case TRead::kLogical: {
      bool v = false;
      return dataset::LogicalValue(field, &v) && CompareBy(s.op, v ? 1.0 : 0.0, s.number);
    }
    case TRead::kExpression: break;
  }
  return false;
}

}  // namespace sqlengine
