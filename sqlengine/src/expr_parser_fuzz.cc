// libFuzzer target: any text compiles to a tree or fails with an error, and a
// compiled tree reads in every type or fails with an error; nothing crashes.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "expr_fields.h"
#include "expr_functions.h"
#include "expr_parser.h"

namespace {

// A field whose value the fuzzer does not control, null every other read.
class FuzzField : public sqlengine::TExprField {
 public:
  explicit FuzzField(sqlengine::TExprType type) : type_(type) {}
  sqlengine::TExprType ExprType() const override { return type_; }
  bool IsNull() const override { return (++reads_ & 1) != 0; }
  std::string_view ReadString(std::string&) const override { return "Fuzz"; }
  double AsFloat() const override { return 2.5; }
  int32_t AsInteger() const override { return 7; }
  bool AsBoolean() const override { return true; }
  int DataSize() const override { return 12; }

 private:
  sqlengine::TExprType type_;
  mutable unsigned reads_ = 0;
};

FuzzField kFields[] = {FuzzField(sqlengine::ttString), FuzzField(sqlengine::ttFloat),
                       FuzzField(sqlengine::ttInteger), FuzzField(sqlengine::ttBoolean)};

sqlengine::TExprPtr Resolve(const std::string& qualifier, const std::string& name, sqlengine::TParamListPtr& params) {
  if (qualifier.empty() || params || name.empty()) return nullptr;
  static bool size_probe = false;
  FuzzField* field = &kFields[static_cast<unsigned char>(name[0]) % 4];
  return std::make_unique<sqlengine::TFieldExpr>(field, nullptr, &size_probe, qualifier, name);
}

template <typename F>
void Try(F f) {
  try {
    f();
  } catch (const std::exception&) {
    // A rejected input is a correct outcome here; only crashes are findings.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  sqlengine::TExprPtr root;
  Try([&] { root = sqlengine::CompileExpression(text, Resolve); });
  if (!root) return 0;
  Try([&] { (void)root->AsString(); });
  Try([&] { (void)root->AsFloat(); });
  Try([&] { (void)root->AsInteger(); });
  Try([&] { (void)root->AsBoolean(); });
  root->SetSizeProbe(true);
  Try([&] { (void)root->AsString(); });
  return 0;
}
