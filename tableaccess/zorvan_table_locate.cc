// TZorvanTable: Locate, Lookup, bookmark comparison and the master-detail
// link.  Key values reach the engine as seek keys or as literals of an
// engine condition; they are never spliced into the condition as raw text.
#include <cmath>
#include <cstring>

#include "dataset/text_convert.h"
#include "rtl/date_time.h"
#include "rtl/float_text.h"
#include "rtl/strings.h"
#include "tableaccess/zorvan_table.h"

namespace tableaccess {

namespace {

// A number as an engine literal: whole numbers without a point, others with
// "." and all their digits.
bool NumberLiteral(const db::Variant& value, std::string& text) {
  double number = 0;
  // AsFloat throws rtl::Exception for a value with no number form; the literal is then reported as
  // unusable instead of letting the exception escape the search.
  try {
    number = value.AsFloat();
  } catch (const rtl::Exception&) {
    return false;
  }
  // NaN and infinities have no engine literal.
  if (!std::isfinite(number)) return false;
  // Whole numbers under 1e15 in magnitude go through int64, so 42.0 becomes "42"; the bound keeps
  // the cast within int64. Anything else, such as 2.5, goes through FloatToStr with invariant
  // settings.
  if (number == std::trunc(number) && std::fabs(number) < 1e15) {
    text = std::to_string(static_cast<int64_t>(number));
  } else {
    text = rtl::FloatToStr(number, rtl::InvariantFormatSettings());
  }
  return true;
}

// Converts a value to a date number. Returns false when AsDateTime throws, so callers treat the
// value as unusable instead of failing.
bool DateOf(const db::Variant& value, double& date) {
  try {
    date = value.AsDateTime();
    return true;
  } catch (const rtl::Exception&) {
    return false;
  }
}

}  // namespace

// Extracts the field names from an index key expression and joins them with ";". Text before "("
// is a function name and is discarded. Each argument inside parentheses is its own token. Tokens
// starting with a digit or holding = < > $ # are dropped. Example: "UPPER(NAME)+STR(AGE,3)" keeps
// NAME at ")" and AGE at the comma, drops "3", and gives "NAME;AGE".
std::string IndexKeyFields(const std::string& key_expression) {
  // The appended "+" flushes the last token, which would otherwise never reach end_token.
  std::string expression = key_expression + "+";
  std::vector<std::string> kept;
  std::string token;
  int depth = 0;
  auto end_token = [&] {
    bool keep = !token.empty() && token.find_first_of("=<>$#") == std::string::npos &&
                !(token[0] >= '0' && token[0] <= '9');
    if (keep) kept.push_back(token);
    token.clear();
  };
  for (char c : expression) {
    if (c == '(') {
      ++depth;
      token.clear();
    } else if (c == ')') {
      if (depth > 0) --depth;
      end_token();
    } else if (c == '+' || c == '-') {
      end_token();
    } else if (c == ',') {
      // Inside parentheses a comma separates arguments; at the outer level it stays part of the
      // token.
      if (depth > 0) end_token();
      else token += c;
    } else if (c != ' ') {
      token += c;
    }
  }
  std::string out;
  for (const std::string& k : kept) out += (out.empty() ? "" : ";") + k;
  return out;
}

// Resolves the upper-cased names in key_fields to the dataset's fields, in the given order.
std::vector<db::TField*> TZorvanTable::KeyFieldList(const std::string& key_fields) {
  std::vector<db::TField*> list;
  for (const std::string& name : db::SplitFieldNames(rtl::UpperCase(key_fields))) list.push_back(FieldByName(name));
  return list;
}

// Seeks in the active order using fields[0] only, so fields must not be empty. The key takes the
// form the index stores: text, number literal, .T./.F. or DTOS digits. Types with no key form skip
// the seek. Either way the order passed in is made active again and the record cache emptied,
// since the engine's pointer may have moved.
bool TZorvanTable::SeekKey(const std::vector<db::TField*>& fields, const db::Variant& value, int16_t order,
                           db::TLocateOptions options) {
  db::TField* f = fields[0];
  bool partial = (options & db::loPartialKey) != 0;
  std::string key;
  bool usable = true;
  switch (f->DataType()) {
    case db::ftString: {
      // E.g. a whole key "ABC" for a field of size 10 becomes "ABC" followed by seven blanks.
      key = value.AsString();
      // An order whose key uses UPPER( stores upper-case keys, so the search text is upper-cased
      // to match them.
      if (rtl::UpperCase(engine_->IndexKey()).find("UPPER(") != std::string::npos) key = rtl::AnsiUpperCase(key);
      // A whole key matches the whole field: pad it as the field is stored.
      if (!partial && static_cast<int>(key.size()) < f->Size()) key.resize(static_cast<size_t>(f->Size()), ' ');
      break;
    }
    case db::ftSmallint:
    case db::ftInteger:
    case db::ftAutoInc:
    case db::ftFloat:
    case db::ftCurrency:
      usable = NumberLiteral(value, key);
      break;
    case db::ftBoolean: key = value.AsBoolean() ? ".T." : ".F."; break;
    case db::ftDate: {
      double date = 0;
      usable = DateOf(value, date);
      if (usable) key = rtl::DateToDTOS(date);
      break;
    }
    // Other types, ftDateTime among them, cannot be sought; found stays false and Locate falls
    // back to a condition search.
    default: usable = false; break;
  }
  bool found = false;
  if (usable) {
    // The engine's exact-seek setting is read, set to exact for a whole key or inexact for a
    // partial one, and put back after the seek.
    int32_t kept = engine_.SysProp(kSysPropSeekExactRead, 0) != 0 ? 1 : 0;
    engine_.SysProp(kSysPropSeekExactSet, partial ? 0 : 1);
    found = engine_.Seek(key.c_str()) != 0;
    // For a whole key the result comes from Found() after the seek, not from Seek's return value.
    if (!partial) found = engine_.Found() != 0;
    engine_.SysProp(kSysPropSeekExactSet, kept);
  }
  // This runs even when no seek ran, because Locate may have switched to another order to make the
  // seek possible.
  engine_.SetOrder(order);
  EmptyCache();
  return found;
}

// Builds an engine condition with one term per field, joined by ".and.". Returns false, and no
// search is made, when a type has no term form or a value cannot be converted. One field takes a
// scalar value directly; otherwise the i-th array item belongs to the i-th field.
bool TZorvanTable::LocateExpression(const std::vector<db::TField*>& fields, const db::Variant& values,
                                    db::TLocateOptions options, std::string& expression) {
  bool insensitive = (options & db::loCaseInsensitive) != 0;
  bool partial = (options & db::loPartialKey) != 0;
  bool single = fields.size() == 1;
  expression.clear();
  for (size_t i = 0; i < fields.size(); ++i) {
    db::TField* f = fields[i];
    const db::Variant& v = single && !values.IsArray() ? values : values.Item(i);
    // The term uses the engine's own field name from field_infos_, indexed by FieldNo - 1.
    const std::string& name = field_infos_[static_cast<size_t>(f->FieldNo() - 1)].Name;
    std::string term;
    switch (f->DataType()) {
      case db::ftString: {
        // A null value searches for a blank string.
        std::string text = v.IsNull() ? std::string() : v.AsString();
        // As with a seek, a whole match pads to the stored width, while a partial match leaves the
        // text short.
        if (!partial && static_cast<int>(text.size()) < f->Size()) text.resize(static_cast<size_t>(f->Size()), ' ');
        if (insensitive) text = rtl::AnsiUpperCase(text);
        term = (insensitive ? "UPPER(" + name + ")" : name) + " = " + XBaseStringLiteral(text);
        break;
      }
      case db::ftSmallint:
      case db::ftInteger:
      case db::ftAutoInc:
      case db::ftFloat:
      case db::ftCurrency: {
        std::string number;
        if (!NumberLiteral(v, number)) return false;
        // E.g. AGE=42 for an integer 42.
        term = name + "=" + number;
        break;
      }
      case db::ftBoolean: term = name + (v.AsBoolean() ? "= .T." : "= .F."); break;
      case db::ftDate: {
        std::string text = v.AsString();
        // A lone non-date value of up to seven characters is read as the leading DTOS digits:
        // "199912" gives LEFT( DTOS(D), 6) = "199912". Longer text, date values and multi-field
        // searches convert to a full date.
        if (single && v.kind() != db::Variant::vkDate && text.size() <= 7) {
          // A leading part of the date digits ("1999", "199912").
          if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
          term = "LEFT( DTOS(" + name + "), " + std::to_string(text.size()) + ") = " + XBaseStringLiteral(text);
        } else {
          double date = 0;
          if (!DateOf(v, date)) return false;
          term = "DTOS(" + name + ") = " + XBaseStringLiteral(rtl::DateToDTOS(date));
        }
        break;
      }
      // One field with no term form makes the whole search impossible, not just this term.
      default: return false;
    }
    expression += (expression.empty() ? "" : " .and. ") + term;
  }
  return true;
}

bool TZorvanTable::EngineFind(const std::string& expression) {
  // The engine searches the visible records (deleted-record setting, query
  // and scope apply) in the active order, from the top.
  return engine_->Locate(expression.c_str(), -1) != 0;
}

// On success the active buffer takes the engine's record number and, outside SpeedMode, the
// dataset resyncs centred on it; the after-move hook then runs. On failure the engine goes back to
// saved_record when it is positive, and otherwise stays where the search left it.
bool TZorvanTable::EndSearch(bool found, int32_t saved_record) {
  if (found) {
    if (!speed_mode_) {
      Info(ActiveBuffer()).recno = engine_.RecNo();
      Info(ActiveBuffer()).flag = db::bfCurrent;
      db::TDataSet::Resync(db::rmExact | db::rmCenter);
    }
    DoAfterMove();
  } else if (saved_record > 0) {
    engine_.Go(saved_record);
    CursorPosChanged();
  }
  return found;
}

// Sync comes first so that a search from the current record starts at the dataset's record, and so
// that RecNo gives the way back.
bool TZorvanTable::FindCondition(const std::string& condition, bool from_top) {
  if (work_area_ <= 0 || condition.empty()) return false;
  DoBeforeMove();
  Sync();
  int32_t saved_record = engine_.RecNo();
  bool found = engine_->Locate(condition.c_str(), from_top ? -1 : 0) != 0;
  EmptyCache();
  return EndSearch(found, saved_record);
}

// For one key field, looks for an order keyed on that field whose UPPER( use fits the case option,
// seeks in it, and restores the caller's order. When no seek is possible or the seek fails, a
// condition search runs in the caller's order. Several fields always use the condition search.
bool TZorvanTable::Locate(const std::string& key_fields, const db::Variant& key_values, db::TLocateOptions options) {
  if (work_area_ <= 0) return false;
  DoBeforeMove();
  std::vector<db::TField*> fields = KeyFieldList(key_fields);
  Select();
  int32_t saved_record = speed_mode_ ? engine_.RecNo() : RecNo();
  int32_t orders = engine_.SysProp(kSysPropOrderCount, 0);
  // saved_order is 0, natural order, when the table has no orders.
  int16_t saved_order = orders > 0 ? engine_.IndexOrd() : 0;
  bool insensitive = (options & db::loCaseInsensitive) != 0;
  std::string upper_fields = rtl::UpperCase(rtl::Trim(key_fields));
  bool usable = true;
  if (fields.size() == 1 && orders > 0) {
    // Tries orders 1..orders and stops at the first whose key field equals the searched field and
    // whose UPPER( use equals need_upper. When none fits, usable ends false.
    auto search = [&](bool need_upper) {
      usable = false;
      for (int16_t i = 1; i <= orders && !usable; ++i) {
        engine_.SetOrder(i);
        std::string key_field = rtl::UpperCase(engine_->IndexKeyField());
        bool has_upper = rtl::UpperCase(engine_->IndexKey()).find("UPPER(") != std::string::npos;
        if (key_field == upper_fields && (!need_upper || has_upper) && (need_upper || !has_upper)) usable = true;
      }
    };
    std::string active_key_field = saved_order > 0 ? rtl::UpperCase(engine_->IndexKeyField()) : std::string();
    bool active_upper = saved_order > 0 && rtl::UpperCase(engine_->IndexKey()).find("UPPER(") != std::string::npos;
    // The active order is kept if it is on the field and its case handling fits. A
    // case-insensitive search on an order without UPPER( looks for one with it. A case-sensitive
    // string search on an UPPER( order looks for a plain one.
    if (active_key_field != upper_fields) search(insensitive);
    else if (insensitive && !active_upper) search(true);
    else if (!insensitive && active_upper && fields[0]->DataType() == db::ftString) search(false);
  }
  if (orders > 0 && (!usable || fields.size() != 1)) engine_.SetOrder(saved_order);
  bool found = false;
  // True only when the order now active is keyed on exactly the searched field.
  bool seek_possible = fields.size() == 1 && orders > 0 && engine_.IndexOrd() > 0 &&
                       rtl::UpperCase(engine_->IndexKeyField()) == upper_fields;
  if (seek_possible) {
    // A null key cannot be sought. Order and record are restored, and the search ends as not found
    // without a condition search.
    if (key_values.IsNull()) {
      if (orders > 0) engine_.SetOrder(saved_order);
      if (saved_record > 0) engine_.Go(saved_record);
      CursorPosChanged();
      return false;
    }
    // Only the first item of an array value is sought, and SeekKey puts saved_order back
    // afterwards.
    found = SeekKey(fields, key_values.IsArray() ? key_values.Item(0) : key_values, saved_order, options);
  } else if (orders > 0) {
    engine_.SetOrder(saved_order);
  }
  if (!found) {
    std::string expression;
    if (LocateExpression(fields, key_values, options, expression)) found = EngineFind(expression);
  }
  return EndSearch(found, saved_record);
}

// Finds a whole-key, case-sensitive match and returns the values of result_fields from it. The
// dataset does not move: the engine returns to its record and the active buffer is untouched.
// Returns a null Variant when the table is closed, the key is null or nothing matches.
db::Variant TZorvanTable::Lookup(const std::string& key_fields, const db::Variant& key_values,
                                 const std::string& result_fields) {
  if (work_area_ <= 0 || key_values.IsNull()) return {};
  std::vector<db::TField*> fields = KeyFieldList(key_fields);
  Select();
  int32_t saved_record = engine_.RecNo();
  bool found = false;
  // A seek is tried only with an active order, a scalar key and one field that is that order's key
  // field.
  if (state_.current_order != 0 && !key_values.IsArray() && fields.size() == 1 &&
      rtl::UpperCase(engine_->IndexKeyField()) == rtl::UpperCase(rtl::Trim(key_fields))) {
    found = SeekKey(fields, key_values, state_.current_order, 0);
  }
  if (!found) {
    std::string expression;
    if (LocateExpression(fields, key_values, 0, expression)) found = EngineFind(expression);
  }
  db::Variant result;
  if (found) {
    db::TRecordBuffer temp = TempBuffer();
    if (temp != nullptr) {
      engine_->GetRecord(raw_.data());
      // With temp as calc buffer in the calc-fields state, calculated fields are computed for temp
      // and the reads below take their values from it.
      db::TDataSetState saved = SetTempState(db::dsCalcFields);
      try {
        InternalInitRecord(temp);
        RecordToBuffer(temp);
        Info(temp).recno = engine_.RecNo();
        SetCalcBuffer(temp);
        CalculateFields(temp);
        std::vector<std::string> names = db::SplitFieldNames(result_fields);
        // One name gives a plain value; several give a Variant array in the listed order.
        if (names.size() == 1) {
          result = FieldByName(names[0])->AsVariant();
        } else {
          std::vector<db::Variant> items;
          for (const std::string& n : names) items.push_back(FieldByName(n)->AsVariant());
          result = db::Variant(items);
        }
      } catch (...) {
        RestoreState(saved);
        Select();
        if (saved_record > 0) engine_.Go(saved_record);
        throw;
      }
      RestoreState(saved);
    }
  }
  // The table stays where it was.
  Select();
  if (saved_record > 0) engine_.Go(saved_record);
  return result;
}

// Bookmarks hold a 4-byte record number; any other size gives 2. Without an index name, records
// compare by number. With one, the active key is evaluated on both records and the strings
// compared, with ties broken by number. E.g. record 9 keyed "SMITH" against record 2 keyed "JONES"
// gives 1.
int TZorvanTable::CompareBookmarks(const db::TBookmark& a, const db::TBookmark& b) {
  if (a.size() != 4 || b.size() != 4) return 2;
  int32_t ra = 0, rb = 0;
  std::memcpy(&ra, a.data(), 4);
  std::memcpy(&rb, b.data(), 4);
  auto by_number = [&] { return ra < rb ? -1 : ra > rb ? 1 : 0; };
  if (index_name_.empty()) return by_number();
  Select();
  int32_t kept = engine_.RecNo();
  std::string key = engine_->IndexKey();
  engine_.Go(ra);
  std::string ka = engine_->EvalString(key.c_str());
  engine_.Go(rb);
  std::string kb = engine_->EvalString(key.c_str());
  engine_.Go(kept);
  if (ka != kb) return ka < kb ? -1 : 1;
  return by_number();
}

// ---------------------------------------------------------------- master-detail

std::string TZorvanTable::MasterKey() {
  // Builds the detail scope key from the master link's fields, concatenated as the detail index
  // stores them. Strings are padded to their size, numbers right-aligned to their width, booleans
  // written as T or F, and dates as DTOS or eight blanks when null.
  std::string key;
  std::vector<std::string> detail_names;
  std::string index_key;
  if (!index_name_.empty() && work_area_ > 0) {
    Select();
    index_key = rtl::UpperCase(engine_->IndexKey());
    // The detail key's field names, in order, so that the i-th master field pairs with the i-th
    // name.
    detail_names = db::SplitFieldNames(IndexKeyFields(index_key));
  }
  auto* master_table = dynamic_cast<TZorvanTable*>(master_link_.DataSet());
  const std::vector<db::TField*>& fields = master_link_.Fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    db::TField* f = fields[i];
    switch (f->DataType()) {
      case db::ftString: {
        std::string v = f->AsString();
        // Pads to the field size but never cuts a longer value.
        v.resize(static_cast<size_t>(std::max<int>(f->Size(), static_cast<int>(v.size()))), ' ');
        key += v;
        break;
      }
      case db::ftSmallint:
      case db::ftInteger:
      case db::ftFloat:
      case db::ftCurrency: {
        int width = master_table != nullptr ? master_table->FieldWidth(f->FieldName()) : f->DisplayWidth();
        std::string v = f->AsString();
        // With width 5 and value "42": "   42" when the detail key applies STR( to the paired
        // field, "00042" otherwise.
        bool blanks = i < detail_names.size() &&
                      index_key.find("STR(" + rtl::UpperCase(detail_names[i])) != std::string::npos;
        if (static_cast<int>(v.size()) < width) v.insert(0, static_cast<size_t>(width) - v.size(), blanks ? ' ' : '0');
        key += v;
        break;
      }
      case db::ftBoolean: key += f->AsBoolean() ? "T" : "F"; break;
      case db::ftDate:
      case db::ftDateTime: key += f->IsNull() ? std::string(8, ' ') : rtl::DateToDTOS(f->AsDateTime()); break;
      default: key += f->AsString(); break;
    }
  }
  // This table's work area was selected above, so the master's is selected again before returning.
  if (master_table != nullptr) master_table->Select();
  return key;
}

// Rescopes the detail order to the master's key and moves to the first record. last_master_key_
// and last_master_index_ hold what was last applied; when neither has changed nothing happens.
// Clearing last_master_key_ forces a new scope.
void TZorvanTable::MasterChanged() {
  if (Active()) EndPendingEdit();
  std::string key = master_fields_.empty() ? std::string() : MasterKey();
  if (work_area_ <= 0 || !cursor_open_) return;
  Select();
  if (key == last_master_key_ && index_name_ == last_master_index_) return;
  last_master_key_ = key;
  last_master_index_ = index_name_;
  if (index_name_.empty()) RaiseError("This operation requires an active index order");
  Select();
  // The same key is both scope bounds, limiting the order to records keyed by the master's value.
  if (engine_.SetScope(key.c_str(), key.c_str()) == 0) RaiseError("Scope Set failed");
  MarkCountsStale();
  First();
}

// Clears the stored key so that a later MasterChanged applies the scope again.
void TZorvanTable::MasterDisabled() {
  if (work_area_ <= 0 || !cursor_open_) return;
  Select();
  engine_.SetScope(nullptr, nullptr);
  last_master_key_.clear();
  MarkCountsStale();
  if (Active()) First();
}

// Clearing the stored key makes MasterChanged rescope after an order change.
void TZorvanTable::ReapplyMasterLink() {
  if (master_link_.Active() && !master_fields_.empty()) {
    last_master_key_.clear();
    MasterChanged();
  }
}

void TZorvanTable::SetMasterSource(db::TDataSource* source) {
  if (source != nullptr && source->LeadsTo(this)) RaiseError("Circular Datasource reference not allowed");
  master_link_.SetDataSource(source);
  // Applies at once only with master fields set, a master dataset present and an active link.
  if (!master_fields_.empty() && master_link_.DataSet() != nullptr) {
    last_master_key_.clear();
    if (master_link_.Active()) MasterChanged();
  }
}

void TZorvanTable::SetMasterFields(const std::string& value) {
  master_fields_ = value;
  master_link_.SetFieldNames(value);
  if (!master_fields_.empty() && master_link_.DataSet() != nullptr) {
    last_master_key_.clear();
    if (master_link_.Active()) MasterChanged();
  }
}

}  // namespace tableaccess
