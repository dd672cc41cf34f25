// The engine bridge of the prepared query: the executor asks it to make an
// index serve a join, to narrow a table by a key range or by a condition the
// engine evaluates itself, and to compute the functions DTOC, CTOD and STOD.
//
// Narrowing only ever makes a scan faster: values reach the engine as seek
// keys or as literals written by the bridge (never as text spliced into a
// condition), an order serves only when its key is exactly the fields asked
// for, and whatever the bridge set on a table it removes again.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "lib/engine_api.h"
#include "lib/query_object.h"
#include "tableaccess/table_files.h"
#include "tableaccess/xbase_literal.h"
#include "rtl/date_time.h"
#include "rtl/float_text.h"
#include "rtl/strings.h"
#include "sql_text.h"
#include "trv_field_types.h"

namespace sqlengine {
namespace fs = std::filesystem;
namespace {

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(';', start);
    items.push_back(rtl::Trim(std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return items;
}

bool IsPlainName(const std::string& name) {
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// `name` without a leading "TABLE." of the table's base name or alias.
std::string Unqualified(const std::string& name, const std::string& base) {
  size_t dot = name.find('.');
  if (dot != std::string::npos && rtl::SameText(name.substr(0, dot), base)) return name.substr(dot + 1);
  if (dot != std::string::npos) return name.substr(dot + 1);
  return name;
}

bool ReadNumber(const std::string& text, double& value) {
  std::string t = rtl::Trim(text);
  if (t.empty()) return false;
  const char* end = t.data() + t.size();
  auto [ptr, ec] = std::from_chars(t.data(), end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

std::string NumberText(double value) { return rtl::FloatToStr(value, rtl::InvariantFormatSettings()); }

// The calendar date of a range value: "yyyymmdd", a date in the query's
// format, or a day serial.
bool ReadDate(const std::string& text, const rtl::TFormatSettings& settings, double& date) {
  std::string t = rtl::Trim(text);
  if (t.size() == 8 && t.find_first_not_of("0123456789") == std::string::npos) return rtl::TryDTOSToDate(t, date);
  if (rtl::TryStrToDate(t, date, settings)) return true;
  double serial;
  if (ReadNumber(t, serial)) {
    date = std::floor(serial);
    return true;
  }
  return false;
}

// The literal of `value` for a field of the type, in the engine's language;
// false for a type whose values SQL does not narrow a table by.
bool Literal(const trv::fields::FieldType* type, const std::string& value, const rtl::TFormatSettings& settings,
             std::string& literal) {
  using trv::fields::ValueKind;
  if (type == nullptr || !type->sql_literal) return false;
  switch (type->value) {
    case ValueKind::kCharacter:
    case ValueKind::kMemo:
      literal = tableaccess::XBaseStringLiteral(value);
      return true;
    case ValueKind::kNumeric: {
      double number;
      if (!ReadNumber(value, number)) return false;
      literal = NumberText(number);
      return true;
    }
    case ValueKind::kDate: {
      double date;
      if (!ReadDate(value, settings, date)) return false;
      literal = "STOD(\"" + rtl::DateToDTOS(date) + "\")";
      return true;
    }
    case ValueKind::kLogical: {
      std::string t = rtl::UpperCase(rtl::Trim(value));
      if (t == "T" || t == ".T." || t == "TRUE" || t == "Y" || t == "-1" || t == "1") literal = ".T.";
      else if (t == "F" || t == ".F." || t == "FALSE" || t == "N" || t == "0") literal = ".F.";
      else return false;
      return true;
    }
    default:
      return false;
  }
}

tableaccess::TStatementDbf* OpenTable(db::TDataSet* dataset) {
  auto* table = dynamic_cast<tableaccess::TStatementDbf*>(dataset);
  return table != nullptr && table->WorkArea() > 0 ? table : nullptr;
}

void SetQueryExact(tableaccess::TStatementDbf& table, bool exact) {
  TQ(tq_Select)(table.WorkArea());
  TQ(tq_QuerySetExact)(exact ? TQ_TRUE : TQ_FALSE);
}

}  // namespace

TSQLObj::TNarrowing& TSQLObj::NarrowingOf(tableaccess::TStatementDbf* table) {
  for (auto& n : narrowings_) {
    if (n.first == table) return n.second;
  }
  narrowings_.emplace_back(table, TNarrowing{});
  return narrowings_.back().second;
}

int16_t TSQLObj::FindIndexForFields(db::TDataSet* dataset, const std::string& field_names, bool activate) {
  tableaccess::TStatementDbf* table = OpenTable(dataset);
  if (table == nullptr) return 0;
  std::string base = fs::path(table->FileName()).stem().string();
  std::vector<std::string> wanted;
  for (const std::string& name : SplitList(field_names)) wanted.push_back(rtl::UpperCase(Unqualified(name, base)));
  std::string wanted_text;
  for (const std::string& name : wanted) wanted_text += (wanted_text.empty() ? "" : ";") + name;

  if (index_cache_.table == table && index_cache_.fields == wanted_text && index_cache_.order > -1) {
    if (activate && index_cache_.order > 0) table->SetOrder(index_cache_.order);
    return index_cache_.order;
  }
  index_cache_.table = table;
  index_cache_.fields = wanted_text;
  index_cache_.order = 0;
  for (const std::string& name : wanted) {
    if (!IsPlainName(name) || table->FieldNum(name) <= 0) return 0;
  }
  // The key an order needs: the field itself, or character fields joined by "+".
  std::string key;
  for (const std::string& name : wanted) {
    if (wanted.size() > 1 && table->FieldType(name) != "C") return 0;
    key += (key.empty() ? "" : "+") + name;
  }
  int16_t kept = table->IndexOrd();
  int32_t count = table->SysProp(tableaccess::kSysPropOrderCount, 0);
  for (int16_t k = 1; k <= count; ++k) {
    table->SetOrder(k);
    std::string order_key = rtl::UpperCase(rtl::Trim(table->IndexKey()));
    order_key.erase(std::remove(order_key.begin(), order_key.end(), ' '), order_key.end());
    bool plain = table->IndexType() == 1 && table->SysProp(tableaccess::kSysPropOrderDescending, 0) == 0;
    if (plain && order_key == key) {
      index_cache_.order = k;
      if (!activate) table->SetOrder(kept);
      return k;
    }
  }
  table->SetOrder(kept);
  return 0;
}

bool TSQLObj::BuildRangeKey(tableaccess::TStatementDbf& table, const std::string& field_names,
                            const std::string& values, std::string& key) {
  std::vector<std::string> names = SplitList(field_names);
  std::vector<std::string> parts = SplitList(values);
  if (names.size() != parts.size()) return false;
  std::string base = fs::path(table.FileName()).stem().string();
  key.clear();
  for (size_t i = 0; i < names.size(); ++i) {
    std::string name = rtl::UpperCase(Unqualified(names[i], base));
    std::string type = table.FieldType(name);
    int width = table.FieldWidth(name);
    const std::string& value = parts[i];
    if (type == "C" || type == "M") {
      std::string text = rtl::TrimRight(value);
      if (static_cast<int>(text.size()) > width) return false;
      text.resize(static_cast<size_t>(width), ' ');
      key += text;
    } else if (type == "N" || type == "F" || type == "I") {
      double number;
      if (!ReadNumber(value, number) || names.size() > 1) return false;
      key += NumberText(number);
    } else if (type == "D") {
      double date;
      if (!ReadDate(value, date_settings_, date) || names.size() > 1) return false;
      key += rtl::DateToDTOS(date);
    } else if (type == "L") {
      std::string literal;
      if (!Literal(trv::fields::FieldTypeOf('L', 1), value, date_settings_, literal) || names.size() > 1) return false;
      key += literal == ".T." ? "T" : "F";
    } else {
      return false;
    }
  }
  return true;
}

void TSQLObj::DoIndexNeededFor(db::TDataSet* dataset, const std::string& field_names, bool activate, bool& accept) {
  accept = FindIndexForFields(dataset, field_names, activate) > 0;
}

void TSQLObj::DoSetRange(TRelationalOperator rel_operator, db::TDataSet* dataset, const std::string& field_names,
                         const std::string& start_values, const std::string& end_values, bool is_joining) {
  tableaccess::TStatementDbf* table = OpenTable(dataset);
  if (table == nullptr) return;
  // The values are the outer row's field values, as data.
  const std::string& start = start_values;
  const std::string& end = end_values;
  if (rel_operator == 0 && is_joining) {
    std::string low, high;
    if (table->IndexOrd() <= 0 || !BuildRangeKey(*table, field_names, start, low) ||
        !BuildRangeKey(*table, field_names, end, high)) {
      return;
    }
    table->SetScope(low, high);
    NarrowingOf(table).scope = true;
    scope_active_ = true;
    table->GoTop();
    return;
  }
  // A condition over one field, its values written as literals.
  std::string name = rtl::UpperCase(Unqualified(rtl::Trim(field_names), fs::path(table->FileName()).stem().string()));
  if (!IsPlainName(name) || table->FieldNum(name) <= 0) return;
  const std::string letter = table->FieldType(name);
  const trv::fields::FieldType* type = trv::fields::FieldTypeOf(letter.empty() ? 'C' : letter[0], table->FieldWidth(name));
  std::string low, high, filter;
  if (!Literal(type, start, date_settings_, low)) return;
  static const char* const kOperators[] = {"", ">", ">=", "<", "<=", "<>"};
  if (rel_operator == 0) {
    if (!Literal(type, end, date_settings_, high)) return;
    filter = "(" + name + " >= " + low + ") .AND. (" + name + " <= " + high + ")";
  } else if (rel_operator <= 5) {
    filter = name + " " + kOperators[rel_operator] + " " + low;
  } else {
    return;
  }
  if (table->EvalTest(filter) != 3) return;
  SetQueryExact(*table, true);
  table->Query(filter);
  SetQueryExact(*table, false);
  NarrowingOf(table).query = true;
  table->GoTop();
}

void TSQLObj::DoCancelRange(db::TDataSet* dataset, bool) {
  tableaccess::TStatementDbf* table = OpenTable(dataset);
  if (table == nullptr) return;
  TNarrowing& narrowing = NarrowingOf(table);
  if (narrowing.scope) {
    table->SetScope(std::string(), std::string());
    narrowing.scope = false;
    scope_active_ = false;
  }
  if (narrowing.query) {
    SetQueryExact(*table, false);
    table->Query(std::string());
    narrowing.query = false;
  }
}

void TSQLObj::DoSetFilter(db::TDataSet* dataset, const std::string& filter, bool& handled) {
  handled = false;
  tableaccess::TStatementDbf* table = OpenTable(dataset);
  if (table == nullptr) return;
  try {
    // The executor writes the condition in the engine's language, its values
    // as quoted literals: it is handed on as it is.
    std::string expression = rtl::Trim(filter);
    if (expression.empty() || table->EvalTest(expression) != 3) return;
    SetQueryExact(*table, true);
    table->Query(expression);
    NarrowingOf(table).query = true;
    handled = true;
  } catch (const std::exception&) {
    error_.Fail("SetFilter");
    handled = false;
  }
}

void TSQLObj::DoCancelFilter(db::TDataSet* dataset) {
  tableaccess::TStatementDbf* table = OpenTable(dataset);
  if (table == nullptr) return;
  TNarrowing& narrowing = NarrowingOf(table);
  if (!narrowing.query) return;
  SetQueryExact(*table, false);
  table->Query(std::string());
  narrowing.query = false;
}

void TSQLObj::DoFunctionCheck(const std::string& identifier, TParameterList* params, bool& accept) {
  int count = params == nullptr ? 0 : params->Count();
  if (rtl::SameText(identifier, "DTOC")) {
    accept = count == 1 && (params->ExprType(0) == ttFloat || params->ExprType(0) == ttInteger);
  } else if (rtl::SameText(identifier, "CTOD") || rtl::SameText(identifier, "STOD")) {
    accept = count == 1 && params->ExprType(0) == ttString;
  }
}

void TSQLObj::DoFunctionSolve(const std::string& identifier, TParameterList* params, TExprVariant& value) {
  if (params == nullptr || params->Count() < 1) return;
  if (rtl::SameText(identifier, "DTOC")) {
    // The date in the query's date format (an empty date gives blanks).
    double serial = params->AsFloat(0);
    value = serial == 0 ? std::string() : rtl::FormatDateTime(date_settings_.ShortDateFormat, serial, date_settings_);
  } else if (rtl::SameText(identifier, "CTOD")) {
    double date = 0;
    if (!rtl::TryStrToDate(rtl::Trim(params->AsString(0)), date, date_settings_)) date = 0;
    value = std::floor(date);
  } else if (rtl::SameText(identifier, "STOD")) {
    double date = 0;
    if (!rtl::TryDTOSToDate(params->AsString(0), date)) date = 0;
    value = date;
  }
}

void TSQLObj::DoResolveDataset(const std::string& file_name, std::string& table_name, db::TDataSet*& dataset) {
  dataset = nullptr;
  table_name.erase(std::remove(table_name.begin(), table_name.end(), '"'), table_name.end());
  std::string file = rtl::Trim(file_name);
  if (fs::path(SlashSeparated(file)).extension().empty()) file += ".dbf";
  std::string path, error;
  if (!folders_.Resolve(file, path, error)) {
    error_.Fail(error);
    return;
  }
  if (ChangesTables() && folders_.LeavesByLink(path, error)) {
    error_.Fail(error);
    return;
  }
  if (server_session_) {
    // A server session answers a table it may not read through a link as
    // one that is not there, and that one as the other routes do.
    std::error_code ec;
    std::string found = tableaccess::FindFileNoCase(fs::path(path).parent_path().string() + "/",
                                                    fs::path(path).filename().string());
    if (HiddenByLink(path) || !fs::is_regular_file(found, ec)) {
      error_.Fail("No such TableName: " + folders_.DataFolder() + file);
      return;
    }
  }
  if (table_name.empty()) table_name = fs::path(SlashSeparated(file)).stem().string();
  auto table = std::make_unique<tableaccess::TStatementDbf>();
  try {
    table->SetEngineSession(&session_->Engine());
    std::string folder = fs::path(path).parent_path().string() + "/";
    table->SetFileName(tableaccess::FindFileNoCase(folder, fs::path(path).filename().string()));
    table->SetPassword(defaults_.DefaultPassword);
    table->SetTableType(static_cast<tableaccess::TZorvanTableType>(defaults_.DefaultTableType));
    table->SetReadOnly(defaults_.ReadOnly);
    table->SetOEMTranslate(defaults_.DefaultOEMTranslate);
    table->Open();
  } catch (const std::exception& e) {
    error_.Fail(e.what());
    return;
  }
  if (table->WorkArea() <= 0) return;
  // The executor keeps the table as a dataset of its own and frees it.
  dataset = table.release();
}

}  // namespace sqlengine
