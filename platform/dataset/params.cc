/*
 * Holds query parameters and turns a statement's :name markers into positional ? placeholders. Any
 * assignment binds a parameter, Clear included. A parameter still of ftUnknown takes its type from
 * the kind of the value it is given. TParams owns its entries and matches names without regard to
 * case. So ParseSQL makes one parameter for both :a and :A, and AssignValues pairs the two lists
 * by name, not by position.
 */
#include "dataset/params.h"

#include <strings.h>

#include <cctype>

namespace db {

void TParam::SetValue(const Variant& value) {
  // A declared type wins; only ftUnknown is replaced. A variant kind not listed here leaves it
  // ftUnknown.
  TFieldType type = data_type_;
  if (type == ftUnknown) {
    switch (value.kind()) {
      case Variant::vkBoolean: type = ftBoolean; break;
      case Variant::vkInteger: type = ftInteger; break;
      case Variant::vkFloat: type = ftFloat; break;
      case Variant::vkString: type = ftString; break;
      case Variant::vkDate: type = ftDateTime; break;
      default: break;
    }
  }
  Assign(value, type);
}

void TParam::Assign(Variant value, TFieldType type) {
  value_ = std::move(value);
  data_type_ = type;
  bound_ = true;
}

void TParam::Clear() {
  value_ = Variant();
  // Clearing still counts as binding, because a null value was chosen. AssignValues will copy that
  // null into a same-named parameter.
  bound_ = true;
}

TParam& TParams::operator[](int index) const {
  // Both ends are checked, so -1 or Count() raise instead of reading outside items_.
  if (index < 0 || index >= Count()) DatabaseError("List index out of bounds (" + std::to_string(index) + ")");
  return *items_[static_cast<size_t>(index)];
}

TParam& TParams::CreateParam(TFieldType type, const std::string& name, TParamType param_type) {
  items_.push_back(std::make_unique<TParam>(name, param_type, type));
  return *items_.back();
}

TParam* TParams::FindParam(const std::string& name) const {
  for (const auto& p : items_) {
    if (strcasecmp(p->Name().c_str(), name.c_str()) == 0) return p.get();
  }
  return nullptr;
}

TParam& TParams::ParamByName(const std::string& name) const {
  TParam* p = FindParam(name);
  if (p == nullptr) DatabaseError("Parameter '" + name + "' not found");
  return *p;
}

void TParams::AssignValues(const TParams& other) {
  for (const auto& p : items_) {
    TParam* source = other.FindParam(p->Name());
    if (source != nullptr) {
      // The type is copied even from an unbound source, but the value only when the source is
      // bound. An unbound source leaves the target's value as it was.
      p->SetDataType(source->DataType());
      if (source->Bound()) p->SetValue(source->Value());
    }
  }
}

std::string TParams::ParseSQL(const std::string& sql, bool do_create) {
  std::string out;
  size_t i = 0;
  char quote = 0;
  // A single pass with one quote state. Inside '...', "..." or [...], every character is copied
  // until the closing one, so a marker in there stays literal text.
  while (i < sql.size()) {
    char c = sql[i];
    if (quote != 0) {
      out += c;
      if (c == quote) quote = 0;
      ++i;
      continue;
    }
    if (c == '\'' || c == '"' || c == '[') {
      quote = c == '[' ? ']' : c;
      out += c;
      ++i;
      continue;
    }
    // This is tested before the marker check, so "::" gives one ':' and the name after it is not
    // taken as a marker: "a::b" becomes "a:b".
    if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
      out += ':';
      i += 2;
      continue;
    }
    // A colon followed by anything other than a letter, digit or underscore falls through and is
    // copied unchanged.
    if (c == ':' && i + 1 < sql.size() &&
        (std::isalnum(static_cast<unsigned char>(sql[i + 1])) || sql[i + 1] == '_')) {
      size_t j = i + 1;
      while (j < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_')) ++j;
      std::string name = sql.substr(i + 1, j - i - 1);
      // A repeated name reuses the first parameter, so "A = :x OR B = :x" gives two ? but only one
      // parameter.
      if (do_create && FindParam(name) == nullptr) CreateParam(ftUnknown, name, ptInput);
      out += '?';
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace db
