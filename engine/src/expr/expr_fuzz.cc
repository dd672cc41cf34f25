// libFuzzer target: any text compiles or fails with an EngineError, and a
// compiled expression evaluates or fails with an EngineError, on a record of
// every field type.  The first byte chooses the settings.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/settings.h"
#include "expr/expression.h"

namespace {

using trv::FieldBinding;

// One field of the test record: its type letter, its width in bytes within the record and its
// decimal count.
struct FieldDef { const char* name; char type; uint16_t width; uint16_t decimals; };
const FieldDef kFields[] = {{"NAME", 'C', 20, 0}, {"AGE", 'N', 3, 0},  {"SALARY", 'N', 10, 2},
                            {"BORN", 'D', 8, 0},  {"MARRIED", 'L', 1, 0}, {"NOTES", 'M', 10, 0},
                            {"RATE", 'F', 8, 3},  {"COUNT", 'I', 4, 0}};

// A one-record, in-memory table that serves as record source, field resolver and default work
// area, so expressions compile and evaluate against it.
class Table : public trv::RecordSource, public trv::FieldResolver, public trv::expr::WorkAreaContext {
 public:
  Table() {
    const char* values[] = {"john smith", " 47", "   1234.50", "19790315", "T", "         1",
                            "  -1.500", "\x07\x00\x00\x00"};
    // Byte 0 is left as a space, so the first field starts at offset 1, as ResolveField assumes.
    record_ = " ";
    for (size_t i = 0; i < sizeof kFields / sizeof kFields[0]; ++i) {
      // The 'I' value holds zero bytes, so strlen would stop early; its four bytes are taken
      // explicitly.
      std::string v(values[i], kFields[i].type == 'I' ? 4 : std::strlen(values[i]));
      // Pads or cuts each value to its field width: "john smith" becomes 20 bytes.
      v.resize(kFields[i].width, ' ');
      record_ += v;
    }
  }
  const char* RecordBuffer() const override { return record_.data(); }
  uint32_t RecNo() const override { return 1; }
  uint32_t RecCount() const override { return 1; }
  void ReadMemo(const FieldBinding&, std::string* out) override { *out = "memo text"; }
  // Accepts no alias or alias T, in any letter case; each field's offset is 1 plus the widths
  // before it, so AGE is at 21 and SALARY at 24.
  bool ResolveField(std::string_view alias, std::string_view name, FieldBinding* out) override {
    if (!alias.empty() && !Same(alias, "T")) return false;
    uint16_t offset = 1;
    for (const FieldDef& f : kFields) {
      if (Same(name, f.name)) {
        out->source = this;
        out->type = f.type;
        out->offset = offset;
        out->width = f.width;
        out->decimals = f.decimals;
        return true;
      }
      offset = static_cast<uint16_t>(offset + f.width);
    }
    return false;
  }
  trv::RecordSource* DefaultSource() override { return this; }

 private:
  // Upper-cases only the ASCII letters of `a`, so `b` must already be upper case.
  static bool Same(std::string_view a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      char c = a[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (c != b[i]) return false;
    }
    return true;
  }
  std::string record_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  trv::Settings& s = trv::CurrentSettings();
  // Resets all settings so that one input's choices never carry into the next.
  s = trv::Settings();
  s.exact = data[0] & 1;
  s.century = data[0] & 2;
  // Bits 2 to 7, taken modulo 7, choose the date format.
  s.date_format = static_cast<trv::DateFormat>((data[0] >> 2) % 7);
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  static Table table;
  try {
    auto e = trv::expr::Expression::Compile(text, table);
    trv::Value v;
    e->Evaluate(&v);
    // Further evaluation and conversion paths are exercised according to the result type.
    if (e->type() == trv::ValueType::kLogical) e->EvaluateLogical();
    if (e->type() == trv::ValueType::kDate) trv::expr::DateToText(v.julian);
    if (e->type() == trv::ValueType::kCharacter) trv::expr::TextToDate(v.text);
  } catch (const trv::EngineError&) {
    // A rejected expression is a correct outcome here; only crashes and other exceptions are findings.
  }
  return 0;
}
