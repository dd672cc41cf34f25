#include "tools/structure_editor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "rtl/strings.h"
#include "shell/engine_errors.h"
#include "shell/prompt_service.h"
#include "shell/table_files.h"
#include "shell/table_ops.h"
#include "tableaccess/table_files.h"
#include "trv60.h"
#include "trv_record.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

struct TypeRule {
  const char* name;
  char letter;
  int32_t fixed_length;  // 0: editable
  int32_t limit;
  bool later_fox;        // a type of the later FoxPro tables only
};
// The memo types show the 10-byte length of the list; a later FoxPro table
// stores their references in 4 bytes.
constexpr TypeRule kRules[] = {
    {"CHARACTER", 'C', 0, 1023, false}, {"NUMERIC", 'N', 0, 20, false}, {"FLOAT", 'F', 0, 20, false},
    {"DATE", 'D', 8, 8, false},         {"LOGICAL", 'L', 1, 1, false},  {"MEMO", 'M', 10, 10, false},
    {"BLOB", 'B', 10, 10, false},       {"INTEGER", 'I', 4, 4, true},   {"CURRENCY", 'Y', 8, 8, true},
    {"DATETIME", 'T', 8, 8, true},      {"DOUBLE", 'B', 8, 8, true},    {"VARCHAR", 'V', 0, 254, true},
    {"VARBINARY", 'Q', 0, 254, true},   {"BLOB (W)", 'W', 10, 10, true}};

const TypeRule* RuleOf(const std::string& name) {
  for (const TypeRule& r : kRules) {
    if (name == r.name) return &r;
  }
  return nullptr;
}

bool HasDecimals(const std::string& type) { return type == "NUMERIC" || type == "FLOAT" || type == "DOUBLE"; }

bool IsMemoLike(char type, int32_t width) {
  return type == 'M' || type == 'G' || type == 'P' || type == 'W' || (type == 'B' && width != 8);
}

std::string Trim(const std::string& s) { return rtl::Trim(s, " "); }

// The first byte of a file (its signature when a table); 0 when unread.
uint8_t SignatureOf(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  const int c = std::fgetc(file);
  std::fclose(file);
  return c == EOF ? 0 : static_cast<uint8_t>(c);
}

// A number as an N or F field of the width holds it (the engine's text);
// false when it does not fit.
bool FormatNumber(double value, int32_t width, int32_t decimals, std::string& out) {
  out.assign(static_cast<size_t>(width > 0 ? width : 0), ' ');
  return trv::fields::PutNumber(out.data(), width, decimals, value);
}

// One field of the new table and where its value comes from.
struct FieldCopy {
  const tableaccess::TFieldInfo* from;
  const tableaccess::TFieldInfo* to;
};

// What became of one field of a record in CopyFieldBytes.
enum class FieldStep { kDone, kLater, kFailed };

// One field pair of the record `raw` into the new record's bytes `out`:
// null flags, same-type copies, V and Q values, and the conversions that
// go through text.  kLater: the field is written after the record (memos,
// binary numbers); kFailed: a value does not fit, `error` says which.
FieldStep CopyFieldBytes(const std::string& raw, std::string& out, const FieldCopy& p, int32_t source_flags,
                         int32_t target_flags, int32_t recno, std::string& error) {
  const tableaccess::TFieldInfo& f = *p.from;
  const tableaccess::TFieldInfo& t = *p.to;
  // A field without a value stays without one where the new field may
  // hold none; its bytes stay blank.
  const bool null = source_flags >= 0 &&
                    trv::fields::FlagBit(raw.data() + source_flags, static_cast<int>(raw.size()) - source_flags, f.NullBit);
  if (target_flags >= 0 && t.NullBit >= 0) {
    trv::fields::PutFlagBit(out.data() + target_flags, static_cast<int>(out.size()) - target_flags, t.NullBit, null);
    if (null) return FieldStep::kDone;
  }
  if (IsMemoLike(f.Type, f.Width) || IsMemoLike(t.Type, t.Width)) {
    return FieldStep::kLater;
  }
  std::string value = raw.substr(f.RawOffset, f.Width);
  char* dest = out.data() + t.RawOffset;
  char from_type = f.Type;
  if (trv::fields::IsVarLengthType(f.Type) || trv::fields::IsVarLengthType(t.Type)) {
    // V and Q hold their value's bytes, a shorter one counted in the last
    // byte and marked by its length bit.
    std::string bytes = value;
    if (trv::fields::IsVarLengthType(f.Type)) {
      const bool short_value = source_flags >= 0 && trv::fields::FlagBit(raw.data() + source_flags,
                                                                         static_cast<int>(raw.size()) - source_flags,
                                                                         f.LengthBit);
      bytes = std::string(trv::fields::VarBytes(value, short_value));
    } else if (f.Type == 'C') {
      bytes = std::string(trv::fields::TrimRight(value));
    } else if (f.Type == 'N' || f.Type == 'F' || f.Type == 'D' || f.Type == 'L') {
      bytes = Trim(value);
    } else {
      return FieldStep::kLater;
    }
    if (trv::fields::IsVarLengthType(t.Type)) {
      const bool short_value =
          trv::fields::PutVarBytes(dest, t.Width, bytes, t.Type == 'Q' ? '\0' : ' ');
      if (target_flags >= 0)
        trv::fields::PutFlagBit(out.data() + target_flags, static_cast<int>(out.size()) - target_flags,
                                t.LengthBit, short_value);
      return FieldStep::kDone;
    }
    // Into another type: read as a text of the field's width.
    value = bytes;
    value.resize(static_cast<size_t>(f.Width), ' ');
    from_type = 'C';
  } else if (f.Type == t.Type && f.Width == t.Width && f.Decimals == t.Decimals) {
    std::memcpy(dest, value.data(), t.Width);
    return FieldStep::kDone;
  }
  const bool from_text =
      from_type == 'C' || from_type == 'N' || from_type == 'F' || from_type == 'D' || from_type == 'L';
  if (!from_text) {
    return FieldStep::kLater;
  }
  const std::string text = from_type == 'C' ? value : Trim(value);
  std::string put;
  switch (t.Type) {
    case 'C': {
      put = text.substr(0, std::min<size_t>(text.size(), t.Width));
      if (from_type != 'C') {
        // Numbers and dates keep their text without padding.
        put = Trim(text).substr(0, t.Width);
      }
      break;
    }
    case 'N':
    case 'F': {
      const std::string number = Trim(text);
      if (number.empty()) break;
      double v = 0;
      if (f.Type == 'N' || f.Type == 'F') {
        v = trv::fields::ReadNumber(value);
      } else {
        // A text, date or logical value must be a number as it stands, else it stays empty.
        char* end = nullptr;
        v = std::strtod(number.c_str(), &end);
        if (end == number.c_str() || *end != '\0') break;
      }
      if (!std::isfinite(v)) break;
      if (!FormatNumber(v, t.Width, t.Decimals, put)) {
        error = "The value " + number + " of field " + f.Name + " in record " + std::to_string(recno) +
                " does not fit the new field " + t.Name + " (" + std::to_string(t.Width) + "," +
                std::to_string(t.Decimals) + ")";
        return FieldStep::kFailed;
      }
      break;
    }
    case 'D': {
      // A date of the calendar (YYYYMMDD), else no date.
      const std::string date = Trim(text);
      if (date.size() == 8 && trv::fields::ReadDate(date) != 0) put = date;
      break;
    }
    case 'L': {
      const trv::fields::Logical v = trv::fields::ReadLogical(text.empty() ? ' ' : text[0]);
      if (v != trv::fields::Logical::kNone) {
        put = " ";
        trv::fields::PutLogical(put.data(), v);
      }
      break;
    }
    default:
      return FieldStep::kLater;
  }
  if (!put.empty()) std::memcpy(dest, put.data(), std::min<size_t>(put.size(), t.Width));
  return FieldStep::kDone;
}

// A field pair CopyFieldBytes left for later, through the engine once the
// record is written: memos, memo to text and text to memo, binary numbers.
bool CopyFieldLater(TZorvanTable& source, TZorvanTable& target, const std::string& raw, const FieldCopy& p,
                    int32_t source_flags, int32_t recno, std::string& blob, std::string& error) {
  const tableaccess::TFieldInfo& f = *p.from;
  const tableaccess::TFieldInfo& t = *p.to;
  if (IsMemoLike(f.Type, f.Width) && IsMemoLike(t.Type, t.Width)) {
    const int32_t length = source.GetBlobLength(f.Name);
    if (length > 0) {
      blob.assign(static_cast<size_t>(length), '\0');
      const int32_t got = source.GetBlob(f.Name, blob.data());
      if (got != length || target.PutBlob(t.Name, blob.data(), length) != length) {
        error = "The memo of field " + f.Name + " in record " + std::to_string(recno) + " could not be copied";
        return false;
      }
    }
  } else if (IsMemoLike(f.Type, f.Width) && (t.Type == 'C' || t.Type == 'V')) {
    const std::string text = source.EvalString(f.Name);
    target.Replace(t.Name, TQ_REPLACE_STRING, text.substr(0, t.Width).c_str());
  } else if (t.Type == 'M' && !IsMemoLike(f.Type, f.Width)) {
    std::string text = raw.substr(f.RawOffset, f.Width);
    if (trv::fields::IsVarLengthType(f.Type)) {
      const bool short_value = source_flags >= 0 && trv::fields::FlagBit(raw.data() + source_flags,
                                                                         static_cast<int>(raw.size()) - source_flags,
                                                                         f.LengthBit);
      text = std::string(trv::fields::VarBytes(text, short_value));
    }
    text = Trim(text);
    if (!text.empty()) target.Replace(t.Name, TQ_REPLACE_MEMO, text.c_str());
  } else {
    // Binary numbers (I, Y, B, O) to and from other numeric fields.
    const std::string type = source.FieldType(f.Name);
    const bool numeric_from = f.Type == 'N' || f.Type == 'F' || f.Type == 'I' || f.Type == 'Y' ||
                              f.Type == 'O' || (f.Type == 'B' && f.Width == 8);
    const bool numeric_to = t.Type == 'N' || t.Type == 'F' || t.Type == 'I' || t.Type == 'Y' ||
                            t.Type == 'O' || (t.Type == 'B' && t.Width == 8);
    if (numeric_from && numeric_to) {
      const double v = source.EvalNumeric(f.Name);
      target.Replace(t.Name, TQ_REPLACE_DOUBLE, &v);
    } else if (t.Type == 'C') {
      const std::string text = Trim(source.EvalString(f.Name));
      target.Replace(t.Name, TQ_REPLACE_STRING, text.substr(0, t.Width).c_str());
    }
  }
  return true;
}

// Copies every physical record of `source` into `target` (both open
// exclusive, in speed mode) through the field pairs.  The autoincrement
// fields of `target` (by field index in `numbered`) keep the number the
// append gave them unless a pair fills them; `highest` gets, per entry of
// `numbered`, the largest value they hold.
bool CopyRecords(TZorvanTable& source, TZorvanTable& target, const std::vector<FieldCopy>& pairs,
                 const std::vector<size_t>& numbered, std::vector<int64_t>& highest, shell::Progress& progress,
                 std::string& error, int32_t& copied) {
  const int32_t count = source.RecCount();
  progress.Start(0, count, "Now copying table data...");
  const int64_t chunk = count < 100 ? 1 : count / 100;
  std::string blank;
  std::string blob;
  copied = 0;
  const int32_t source_flags = source.NullFlagsOffset();
  const int32_t target_flags = target.NullFlagsOffset();
  for (int32_t recno = 1; recno <= count; ++recno) {
    source.SetRecNo(recno);
    const std::string raw = source.GetRecordBuffer();
    target.Append();
    if (blank.empty()) blank = target.GetRecordBuffer();
    std::string out = blank;
    if (!numbered.empty()) {
      // The numbers this append gave.
      const std::string appended = target.GetRecordBuffer();
      for (size_t index : numbered) {
        const tableaccess::TFieldInfo& t = target.FieldInfos()[index];
        std::memcpy(out.data() + t.RawOffset, appended.data() + t.RawOffset, static_cast<size_t>(t.Width));
      }
    }
    out[0] = trv::fields::IsDeleted(raw.data()) ? trv::fields::kDeletedMark : trv::fields::kLiveMark;
    std::vector<const FieldCopy*> later;
    for (const FieldCopy& p : pairs) {
      const FieldStep step = CopyFieldBytes(raw, out, p, source_flags, target_flags, recno, error);
      if (step == FieldStep::kFailed) return false;
      if (step == FieldStep::kLater) later.push_back(&p);
    }
    target.PutRecord(out);
    for (const FieldCopy* p : later) {
      if (!CopyFieldLater(source, target, raw, *p, source_flags, recno, blob, error)) return false;
    }
    if (!numbered.empty()) {
      const std::string written = target.GetRecordBuffer();
      for (size_t k = 0; k < numbered.size(); ++k) {
        const tableaccess::TFieldInfo& t = target.FieldInfos()[numbered[k]];
        highest[k] = std::max<int64_t>(highest[k], trv::fields::GetInt32(written.data() + t.RawOffset));
      }
    }
    ++copied;
    if (recno % chunk == 0) {
      progress.Step(chunk);
      if (progress.Cancelled()) {
        error = "The save was cancelled";
        return false;
      }
    }
  }
  target.Commit();
  return true;
}

// Builds the new table at `temp` from the rows, with the records of the
// table at `source_path` when given; checks it.
bool BuildNewTable(const std::vector<TStructRow>& rows, const tableaccess::TTableInfo& info,
                const std::string& source_path, int32_t source_type, const std::string& temp, shell::Progress& progress,
                std::string& error, int32_t& records) {
  records = 0;
  try {
    if (!shell::CreateTableFromInfo(info, temp)) {
      error = "FAILED to create temp structure table.";
      return false;
    }
  } catch (const std::exception& e) {
    error = std::string("FAILED to create temp structure table: ") + e.what();
    return false;
  }
  // A later FoxPro table keeps what the area after its field list holds.
  if (info.LaterFox && !source_path.empty() && source_type == tableaccess::kTypeFoxPro)
    shell::CopyLaterFoxArea(source_path, temp);
  int32_t expected = 0;
  if (!source_path.empty()) {
    TZorvanTable source, target;
    try {
      source.SetTableName(source_path);
      source.SetTableType(tableaccess::TableTypeOfCode(source_type));
      source.SetExclusive(true);
      source.SetReadOnly(true);
      source.Open();
      source.SetSpeedMode(true);
      target.SetTableName(temp);
      target.SetTableType(tableaccess::TableTypeOfCode(info.TableType));
      target.SetExclusive(true);
      target.Open();
      target.SetSpeedMode(true);
      std::map<std::string, const tableaccess::TFieldInfo*> by_name;
      for (const tableaccess::TFieldInfo& f : source.FieldInfos()) by_name[rtl::UpperCase(f.Name)] = &f;
      // Each row takes the values of the field it came from (a renamed
      // field keeps its data), else of the old field of its own name
      // wherever that stood: a field deleted and typed again elsewhere, or
      // moved, keeps its data.
      std::vector<FieldCopy> pairs;
      for (size_t i = 0; i < rows.size() && i < target.FieldInfos().size(); ++i) {
        auto it = rows[i].Origin.empty() ? by_name.end() : by_name.find(rtl::UpperCase(rows[i].Origin));
        if (it == by_name.end()) it = by_name.find(rtl::UpperCase(Trim(rows[i].Name)));
        if (it != by_name.end()) pairs.push_back({it->second, &target.FieldInfos()[i]});
      }
      // Autoincrement fields: those filled from a field of the old table keep
      // its values, and their next value stays above them; the others are
      // numbered by the appends.
      std::vector<size_t> numbered;
      std::vector<bool> filled;
      for (size_t i = 0; i < info.Fields.size() && i < target.FieldInfos().size(); ++i) {
        if (!info.Fields[i].AutoIncrement) continue;
        numbered.push_back(i);
        filled.push_back(std::any_of(pairs.begin(), pairs.end(),
                                     [&](const FieldCopy& p) { return p.to == &target.FieldInfos()[i]; }));
      }
      std::vector<int64_t> highest(numbered.size(), INT64_MIN);
      expected = source.RecCount();
      const bool ok = CopyRecords(source, target, pairs, numbered, highest, progress, error, records);
      progress.Finish();
      target.Close();
      source.Close();
      if (!ok) return false;
      for (size_t k = 0; k < numbered.size(); ++k) {
        if (!filled[k] || highest[k] == INT64_MIN) continue;
        const tableaccess::TFieldDesc& f = info.Fields[numbered[k]];
        const int64_t next = std::max<int64_t>(f.NextValue, highest[k] + std::clamp(f.Step, 1, 255));
        if (!shell::PutAutoIncrementNext(temp, numbered[k], next)) {
          error = "The next value of field " + f.Name + " could not be written";
          return false;
        }
      }
    } catch (const std::exception& e) {
      progress.Finish();
      error = std::string("Copying the records failed: ") + e.what();
      return false;
    }
  }
  // The new table must read back as written.
  try {
    TZorvanTable check;
    check.SetTableName(temp);
    check.SetTableType(tableaccess::TableTypeOfCode(info.TableType));
    check.Open();
    const int32_t count = check.RecCount();
    const bool same = shell::TableMatchesInfo(check, info);
    check.Close();
    if (count != expected || !same) {
      error = "The new table holds " + std::to_string(count) + " records instead of " + std::to_string(expected);
      return false;
    }
    records = count;
  } catch (const std::exception& e) {
    error = std::string("The new table does not open: ") + e.what();
    return false;
  }
  return true;
}

// BuildNewTable with the engine's failures held back: the save tells its
// failure in one message of its own, the engine's reason in it, instead of
// the engine's box coming first (once per refused write).
bool BuildTable(const std::vector<TStructRow>& rows, const tableaccess::TTableInfo& info,
                const std::string& source_path, int32_t source_type, const std::string& temp, shell::Progress& progress,
                std::string& error, int32_t& records) {
  shell::TEngineErrorWatch quiet(/*quiet=*/true);
  if (BuildNewTable(rows, info, source_path, source_type, temp, progress, error, records)) return true;
  // An exception's text may carry the engine's message already (as
  // "message\rdetail"): the reason is told once, on lines of its own.
  error = shell::WithLineFeeds(error);
  const std::string message = quiet.Message();
  if (!message.empty() && error.find(message) == std::string::npos) error += "\n" + quiet.Text();
  return false;
}

// Keeps `file` as `backup` (a second name of the same file, or a copy), the
// old backup replaced.
bool KeepBackup(const std::string& file, const std::string& backup) {
  std::error_code ec;
  // An older backup goes, in whatever case its name was written.
  const fs::path folder = fs::path(backup).parent_path();
  const std::string wanted = rtl::UpperCase(fs::path(backup).filename().string());
  std::vector<fs::path> older;
  for (const auto& entry : fs::directory_iterator(folder.empty() ? fs::path(".") : folder, ec)) {
    if (rtl::UpperCase(entry.path().filename().string()) == wanted) older.push_back(entry.path());
  }
  for (const fs::path& old : older) fs::remove(old, ec);
  ec.clear();
  fs::create_hard_link(file, backup, ec);
  if (!ec) return true;
  return fs::copy_file(file, backup, fs::copy_options::overwrite_existing, ec) && !ec;
}

}  // namespace

const std::vector<std::string>& FieldTypeNames(bool later_fox) {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const TypeRule& r : kRules)
      if (!r.later_fox) v.push_back(r.name);
    return v;
  }();
  static const std::vector<std::string> later = [] {
    std::vector<std::string> v;
    for (const TypeRule& r : kRules) v.push_back(r.name);
    return v;
  }();
  return later_fox ? later : names;
}

bool IsLaterFoxType(const std::string& type_name) {
  const TypeRule* r = RuleOf(type_name);
  return r != nullptr && r->later_fox;
}

std::string TypeNameOfLetter(char letter) {
  for (const TypeRule& r : kRules) {
    if (r.letter == std::toupper(static_cast<unsigned char>(letter))) return r.name;
  }
  return {};
}

char LetterOfTypeName(const std::string& name) {
  const TypeRule* r = RuleOf(rtl::UpperCase(name));
  return r ? r->letter : ' ';
}

void ApplyTypeRules(TStructRow& row) {
  if (row.TypeName != "INTEGER") row.AutoIncrement = false;
  const TypeRule* r = RuleOf(row.TypeName);
  if (r == nullptr) return;
  if (r->fixed_length > 0) {
    row.Length = r->fixed_length;
    if (!HasDecimals(row.TypeName)) row.Decimals = 0;
    return;
  }
  if (row.Length > r->limit) row.Length = r->limit;
  if (!HasDecimals(row.TypeName)) row.Decimals = 0;
}

int32_t LengthLimit(const std::string& type_name) {
  const TypeRule* r = RuleOf(type_name);
  return r ? r->limit : 1023;
}

int32_t DecimalsLimit(const TStructRow& row) {
  if (!HasDecimals(row.TypeName)) return 0;
  return row.Length > 2 ? row.Length - 2 : 0;
}

std::string ColumnHint(int column, const TStructRow& row) {
  const std::string& t = row.TypeName;
  switch (column) {
    case 0:
      return "Enter a unique field name of 10 characters or less, beginning with a letter. Use only A-Z, 0-9, or _.";
    case 1: return "Select a field type from the drop down list.";
    case 2:
      if (t == "DATE") return "Field size is 8 for a DATE field.";
      if (t == "LOGICAL") return "Field size is 1 for a LOGICAL field.";
      if (t == "MEMO") return "Field size is 10 for a MEMO field.";
      if (t == "BLOB") return "Field size is 10 for a BLOB MEMO field.";
      if (t == "NUMERIC") return "Specify a NUMERIC field size from 1 to 20.";
      if (t == "FLOAT") return "Specify a FLOAT field size from 1 to 20.";
      if (t == "INTEGER") return "Field size is 4 for an INTEGER field.";
      if (t == "CURRENCY") return "Field size is 8 for a CURRENCY field.";
      if (t == "DATETIME") return "Field size is 8 for a DATETIME field.";
      if (t == "DOUBLE") return "Field size is 8 for a DOUBLE field.";
      if (t == "VARCHAR") return "Specify a VARCHAR field size from 1 to 254.";
      if (t == "VARBINARY") return "Specify a VARBINARY field size from 1 to 254.";
      if (t == "BLOB (W)") return "Field size is 10 for a BLOB (W) field.";
      return {};
    case 3:
      if (HasDecimals(t))
        return "Specify the number of digits after the decimal point. This value must be from 0 to the field length "
               "minus two.";
      return "0 digits after the decimal point for a " + std::string(t == "BLOB" ? "BLOB MEMO" : t) + " field type.";
    case 4: return "Check NULL when the field may hold no value (later FoxPro tables).";
    case 5: return "Check AUTOINC to number an INTEGER field on append (later FoxPro tables).";
    case 6: return "The value the next appended record takes.";
    case 7: return "Specify the autoincrement step from 1 to 255.";
    default: return {};
  }
}

TStructCheck ValidateStructure(const std::vector<TStructRow>& rows, bool later_fox) {
  TStructCheck check;
  auto fail = [&](int row, const std::string& reason) {
    check.Row = row;
    check.Reason = reason;
    const std::string name = row >= 0 && row < static_cast<int>(rows.size()) ? rows[row].Name : std::string();
    check.Message = "Error found in Field " + name + "\n\r\n\r" + reason + "\n\r\n\rPlease fix and try again";
    return check;
  };
  if (rows.empty()) return fail(-1, "");
  std::map<std::string, int> seen;
  for (size_t i = 0; i < rows.size(); ++i) {
    const TStructRow& r = rows[i];
    const int row = static_cast<int>(i);
    if (Trim(r.Name).empty() || r.TypeName.empty() || r.Length == 0) return fail(row, "Missing Field Information...");
    for (char c : r.Name) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return fail(row, "Illegal characters found in Field Name");
    }
    // The engine and every other xBase program need a letter first, at most
    // ten characters, and each name once.
    if (!std::isalpha(static_cast<unsigned char>(r.Name[0]))) return fail(row, "Field Name must begin with a letter");
    if (r.Name.size() > 10) return fail(row, "Field Name must be 10 characters or less");
    if (!seen.emplace(rtl::UpperCase(r.Name), row).second) return fail(row, "Field Name is used more than once");
    if (r.Length < r.Decimals) return fail(row, "Field Length must be >= Field Decimals");
    if (r.Decimals > 0 && r.Decimals > r.Length - 2) return fail(row, "Field Decimals must be from 0 to Field Length minus 2");
    const std::string& t = r.TypeName;
    if (t == "CHARACTER" && (r.Length < 1 || r.Length > 1023)) return fail(row, "CHARACTER field size must be from 1 to 1023");
    if (t == "DATE" && (r.Length != 8 || r.Decimals != 0)) return fail(row, "DATE field size must be 8, 0");
    if (t == "LOGICAL" && (r.Length != 1 || r.Decimals != 0)) return fail(row, "LOGICAL field size must be 1, 0");
    if (t == "MEMO" && (r.Length != 10 || r.Decimals != 0)) return fail(row, "MEMO field size must be 10");
    if (t == "BLOB" && (r.Length != 10 || r.Decimals != 0)) return fail(row, "BLOB MEMO field size must be 10");
    if (t == "NUMERIC" && (r.Length < 1 || r.Length > 20)) return fail(row, "NUMERIC field size must be from 1 to 20");
    if (t == "FLOAT" && (r.Length < 1 || r.Length > 20)) return fail(row, "FLOAT field size must be from 1 to 20");
    if (RuleOf(t) == nullptr) return fail(row, "Missing Field Information...");
    if (IsLaterFoxType(t) && !later_fox) return fail(row, t + " fields need the FoxPro (later) table type");
    const TypeRule* rule = RuleOf(t);
    if (rule->fixed_length > 0 && (r.Length != rule->fixed_length || (r.Decimals != 0 && !HasDecimals(t))))
      return fail(row, t + " field size must be " + std::to_string(rule->fixed_length));
    if ((t == "VARCHAR" || t == "VARBINARY") && (r.Length < 1 || r.Length > 254 || r.Decimals != 0))
      return fail(row, t + " field size must be from 1 to 254");
    if (r.AutoIncrement) {
      if (!later_fox) return fail(row, "Autoincrement fields need the FoxPro (later) table type");
      if (t != "INTEGER") return fail(row, "Only an INTEGER field can autoincrement");
      if (r.Step < 1 || r.Step > 255) return fail(row, "Autoincrement step must be from 1 to 255");
    }
  }
  check.Ok = true;
  return check;
}

void TStructureEditor::LoadFrom(TZorvanTable& table) {
  rows_.clear();
  SourceNames.clear();
  TableType = tableaccess::TableTypeCode(table.TableType());
  if (TableType < 1 || TableType > 3) TableType = tableaccess::kTypeFoxPro;
  const std::string path = tableaccess::TableFullFileName(table);
  LaterFox = TableType == tableaccess::kTypeFoxPro && trv::fields::IsLaterFoxSignature(SignatureOf(path));
  const std::map<std::string, shell::TFieldFlags> flags = LaterFox ? shell::ReadFieldFlags(path) : std::map<std::string, shell::TFieldFlags>();
  for (const tableaccess::TFieldInfo& f : table.FieldInfos()) {
    TStructRow row;
    row.Name = f.Name;
    row.TypeName = TypeNameOfLetter(f.Type);
    if (f.Type == 'B' && f.Width == 8) row.TypeName = "DOUBLE";  // a binary double, not a memo
    if (f.Type == 'I') {
      const auto it = flags.find(rtl::UpperCase(f.Name));
      if (it != flags.end() && trv::fields::IsAutoIncrement('I', it->second.Flags)) {
        row.AutoIncrement = true;
        row.NextValue = it->second.NextValue;
        row.Step = it->second.Step;
      }
    }
    row.Length = f.Width;
    row.Decimals = f.Decimals;
    // A memo of a later FoxPro table has a 4-byte reference; the grid shows
    // the memo length of the list.
    if (IsMemoLike(f.Type, f.Width)) ApplyTypeRules(row);
    row.Origin = f.Name;
    row.Nullable = f.NullBit >= 0;
    rows_.push_back(row);
    SourceNames.push_back(f.Name);
  }
}

bool TStructureEditor::TakesData() const {
  for (const TStructRow& r : rows_) {
    for (const std::string& name : SourceNames) {
      if ((!r.Origin.empty() && rtl::UpperCase(r.Origin) == rtl::UpperCase(name)) || rtl::UpperCase(Trim(r.Name)) == rtl::UpperCase(name)) return true;
    }
  }
  return false;
}

int32_t TStructureEditor::RecordSize() const {
  if (rows_.empty()) return 0;
  const tableaccess::TTableInfo info = Info(std::string());
  int32_t size = 1;  // the deletion flag
  int bits = 0;
  for (std::size_t i = 0; i < info.Fields.size(); ++i) {
    size += info.Fields[i].Width;
    if (!info.LaterFox) continue;
    // The hidden null flags: a bit for each VARCHAR or VARBINARY field and
    // each field that may hold no value.
    const std::string& type = rows_[i].TypeName;
    if (type == "VARCHAR" || type == "VARBINARY") ++bits;
    if (info.Fields[i].Nullable) ++bits;
  }
  return size + (bits + 7) / 8;
}

std::string TStructureEditor::FieldCountText() const {
  return std::to_string(rows_.size()) + " fields / " + std::to_string(RecordSize()) + " bytes";
}

int TStructureEditor::InsertField(int row) {
  TStructRow blank;
  if (row < 0 || row >= static_cast<int>(rows_.size())) {
    rows_.push_back(blank);
    return static_cast<int>(rows_.size()) - 1;
  }
  rows_.insert(rows_.begin() + row, blank);
  return row;
}

int TStructureEditor::DeleteField(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return static_cast<int>(rows_.size()) - 1;
  rows_.erase(rows_.begin() + row);
  if (row >= static_cast<int>(rows_.size())) row = static_cast<int>(rows_.size()) - 1;
  return row;
}

tableaccess::TTableInfo TStructureEditor::Info(const std::string& path) const {
  tableaccess::TTableInfo info;
  info.TableFileName = path;
  info.TableType = TableType;
  info.LaterFox = LaterFox && TableType == tableaccess::kTypeFoxPro;
  for (const TStructRow& r : rows_) {
    const char letter = LetterOfTypeName(r.TypeName);
    // BLOB is a binary memo; DOUBLE, also 'B', a number.
    const bool blob = letter == 'B' && r.TypeName != "DOUBLE";
    tableaccess::AddFieldDef(info, rtl::UpperCase(r.Name), letter, blob ? 'B' : 'T', r.Decimals, r.Length);
    tableaccess::TFieldDesc& field = info.Fields.back();
    if (!blob) field.Kind = 'T';
    field.Nullable = info.LaterFox && r.Nullable;
    field.AutoIncrement = info.LaterFox && r.AutoIncrement && letter == 'I';
    field.NextValue = r.NextValue;
    field.Step = r.Step;
    // The memos of a later FoxPro table keep 4-byte references.
    if (info.LaterFox && (letter == 'M' || blob || letter == 'W')) field.Width = 4;
  }
  return info;
}

shell::TGridColumnInfoList RebuildColumnInfo(const shell::TGridColumnInfoList& old,
                                             const std::vector<TStructRow>& rows) {
  shell::TGridColumnInfoList list;
  for (const TStructRow& r : rows) {
    shell::ADBGridColumnInfo info;
    info.FieldName = rtl::UpperCase(r.Name);
    const char letter = LetterOfTypeName(r.TypeName);
    info.FieldType = letter == 'B' ? 'M' : letter;
    const int found = r.Origin.empty() ? -1 : shell::FindColumnInfo(old, rtl::UpperCase(r.Origin));
    if (found >= 0) {
      const shell::ADBGridColumnInfo& was = old[found];
      // A label that was the old name follows the new one.
      info.DisplayLabel = was.DisplayLabel == was.FieldName ? info.FieldName : was.DisplayLabel;
      info.DisplayWidth = was.DisplayWidth;
      info.Visible = was.Visible;
      info.Position = was.Position;
      info.ReadOnly = was.ReadOnly;
    } else {
      info.DisplayLabel = info.FieldName;
      info.DisplayWidth = r.Length;
      info.Visible = 1;
      info.Position = -1;
    }
    list.push_back(info);
  }
  shell::RenumberColumnOrder(list);
  return list;
}

std::string BackupNameOf(const std::string& file) {
  const std::string ext = rtl::ExtractFileExt(file);
  const std::string stem = file.substr(0, file.size() - ext.size());
  // The backup extensions are upper case whatever the case of the table's.
  if (rtl::UpperCase(ext) == ".DBF" || ext.empty()) return stem + ".ZEL";
  return stem + rtl::UpperCase(ext).substr(0, 3) + "1";
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

TSaveResult TStructureEditor::SaveInPlace(const std::string& path, shell::Progress& progress) {
  TSaveResult result;
  const TStructCheck check = ValidateStructure(rows_, LaterFox && TableType == tableaccess::kTypeFoxPro);
  if (!check.Ok) {
    result.Error = check.Message;
    return result;
  }
  const tableaccess::TTableInfo info = Info(path);
  // The tags the table has, to build again on the new structure.
  tableaccess::TIndexTagList tags;
  {
    TZorvanTable old;
    old.SetTableName(path);
    old.SetTableType(tableaccess::TableTypeOfCode(TableType));
    shell::CollectIndexList(old, tags);
  }
  const std::string temp = shell::ReserveTempTablePath(rtl::ExtractFilePath(path), "~");
  if (temp.empty()) {
    result.Error = "Cannot create a temporary table beside " + path;
    return result;
  }
  int32_t records = 0;
  if (!BuildTable(rows_, info, path, TableType, temp, progress, result.Error, records)) {
    shell::DeleteTableFiles(temp);
    return result;
  }
  // The tags of the structural index are built on the new table while it is
  // still under its temporary name, so the old table and its index stay as
  // they are until every tag is there: a failure (a full disk) or a kill
  // leaves the old table with all its tags.  A tag whose key names a field
  // the new structure no longer has cannot be built and is named.
  tableaccess::TIndexTagList separate;
  if (!tags.empty()) {
    TZorvanTable table;
    std::string failure;
    try {
      table.SetTableName(temp);
      table.SetTableType(tableaccess::TableTypeOfCode(TableType));
      table.SetExclusive(true);
      table.Open();
      progress.Start(0, static_cast<int64_t>(tags.size()), "Creating indexes...");
      for (const tableaccess::TIndexRec& rec : tags) {
        if (!rec.IsTag) {
          separate.push_back(rec);
        } else if (!shell::IndexKeyFits(table, rec)) {
          result.LostIndexes.push_back(rec.IndexFile);
        } else {
          std::string why;
          if (!shell::CreateIndexOf(table, rec, std::string(), &why)) {
            failure = "The index tag " + rec.IndexFile + " could not be built: " + why;
            break;
          }
        }
        progress.Step(1);
        if (progress.Cancelled()) {
          failure = "The save was cancelled";
          break;
        }
      }
      progress.Finish();
      table.Close();
    } catch (const std::exception& e) {
      progress.Finish();
      if (table.Active()) {
        try {
          table.Close();
        } catch (...) {
          // Only closing after the failure reported below.
        }
      }
      failure = std::string("The index tags could not be built: ") + e.what();
    }
    if (!failure.empty()) {
      shell::DeleteTableFiles(temp);
      result.LostIndexes.clear();
      result.Error = failure + "\nThe table and its indexes were not changed.";
      return result;
    }
  }
  // Backups of the table and its memo file, kept after the save.
  std::vector<std::string> files = {path};
  for (const char* ext : shell::kMemoExtensions) {
    const std::string memo = tableaccess::CompanionPath(path, ext);
    std::error_code ec;
    if (fs::exists(memo, ec)) files.push_back(memo);
  }
  for (const std::string& file : files) {
    const std::string backup = BackupNameOf(file);
    if (!KeepBackup(file, backup)) {
      shell::DeleteTableFiles(temp);
      result.Error = "Cannot keep the backup " + backup;
      return result;
    }
    result.Backups.push_back(backup);
  }
  if (!shell::ReplaceTableFiles(temp, path, result.Error)) {
    shell::DeleteTableFiles(temp);
    return result;
  }
  result.Ok = true;
  result.Records = records;
  // Separate index files (a Clipper table's NTX) are rebuilt in place: the
  // engine writes each new file and renames it over the old one, which stays
  // until then.
  if (!separate.empty()) {
    TZorvanTable table;
    try {
      table.SetTableName(path);
      table.SetTableType(tableaccess::TableTypeOfCode(TableType));
      table.SetExclusive(true);
      table.Open();
      for (const tableaccess::TIndexRec& rec : separate) {
        if (!shell::IndexKeyFits(table, rec)) {
          result.LostIndexes.push_back(rec.IndexFile);
          continue;
        }
        std::string why;
        if (!shell::CreateIndexOf(table, rec, std::string(), &why)) {
          result.IndexErrors.push_back(rec.IndexFile + ": " + why);
        }
      }
      table.Close();
    } catch (const std::exception& e) {
      for (const tableaccess::TIndexRec& rec : separate) result.IndexErrors.push_back(rec.IndexFile + ": " + e.what());
    }
  }
  return result;
}

TSaveResult TStructureEditor::SaveAs(const std::string& source_path, int32_t source_type, const std::string& target,
                                     bool copy_data, shell::Progress& progress) {
  TSaveResult result;
  if (!source_path.empty() && SameFile(source_path, target)) {
    result.Error = "The open table cannot be replaced by Save As: use Save to change its structure.";
    return result;
  }
  const TStructCheck check = ValidateStructure(rows_, LaterFox && TableType == tableaccess::kTypeFoxPro);
  if (!check.Ok) {
    result.Error = check.Message;
    return result;
  }
  const tableaccess::TTableInfo info = Info(target);
  const std::string temp = shell::ReserveTempTablePath(rtl::ExtractFilePath(target), "~");
  if (temp.empty()) {
    result.Error = "Cannot create a temporary table beside " + target;
    return result;
  }
  int32_t records = 0;
  if (!BuildTable(rows_, info, copy_data ? source_path : std::string(), source_type, temp, progress, result.Error,
                  records)) {
    shell::DeleteTableFiles(temp);
    return result;
  }
  std::error_code ec;
  const bool exists = fs::exists(target, ec);
  bool placed = exists ? shell::ReplaceTableFiles(temp, target, result.Error) : shell::RenameTableFiles(temp, target);
  if (!placed) {
    if (result.Error.empty()) result.Error = "Cannot rename the new table to " + target;
    shell::DeleteTableFiles(temp);
    return result;
  }
  result.Ok = true;
  result.Records = records;
  return result;
}

}  // namespace tools
