/*
 * Turns the records of a table into the value texts of exported columns. TRecordWalker steps
 * through the records, through the engine's record functions or the table component, and hands out
 * each record's raw bytes. TTableValueReader's Prepare resolves each column once, to a field's
 * byte layout when the expression names a field and otherwise to an engine expression with its
 * result kind; Read then fills the page's values from each raw record. Prepare must run before
 * Read, and a walk runs First, then Eof, Read and Next per record, then End.
 */
#include "exchange/value_source.h"

#include <algorithm>

#include <cstdio>
#include <cstring>

#include "rtl/date_time.h"
#include "rtl/format_settings.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_table.h"
#include "trv_field_types.h"
#include "trv_record.h"
#include "rtl/strings.h"

namespace exchange {

using tableaccess::TZorvanTable;

namespace {
namespace fields = trv::fields;

// Fixed-point text with the decimals clamped to 0..15: asking for 20 decimals gives fifteen, and
// -1 gives no decimal point.
std::string Number(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals < 0 ? 0 : decimals > 15 ? 15 : decimals, value);
  return buf;
}
}  // namespace

void FormatDateDigits(const char* digits, size_t length, TDateStyle style, std::string& out) {
  // Anything but eight valid date digits yields empty text; YYYYMMDD copies the digits without
  // touching the cache.
  if (length != 8 || !fields::IsDateDigits(std::string_view(digits, length))) {
    out.clear();
    return;
  }
  if (style == TDateStyle::YYYYMMDD) {
    out.assign(digits, 8);
    return;
  }
  out = FormatDateDigits(std::string(digits, 8), style);
}

std::string FormatDateDigits(const std::string& digits, TDateStyle style) {
  if (digits.size() != 8 || !fields::IsDateDigits(digits)) return "";
  if (style == TDateStyle::YYYYMMDD) return digits;
  // One date per day of the calendar: remember the texts made.
  thread_local std::unordered_map<std::string, std::string> cache;
  // The cache is per thread and is dropped whenever the short date format changes, so a text made
  // in an earlier format is never returned.
  thread_local std::string cached_format;
  const std::string& format = rtl::FormatSettings().ShortDateFormat;
  if (format != cached_format) {
    cache.clear();
    cached_format = format;
  }
  auto it = cache.find(digits);
  if (it != cache.end()) return it->second;
  // A julian day of 0 gives empty text; otherwise it is shifted by the julian day of date zero
  // into the date value DateToStr formats.
  const int32_t julian = fields::ReadDate(digits);
  std::string text = julian != 0 ? rtl::DateToStr(julian - rtl::kJulianDayOfDateZero) : std::string();
  // Once more than 100000 entries exist the whole cache is dropped rather than trimmed.
  if (cache.size() > 100000) cache.clear();
  cache.emplace(digits, text);
  return text;
}

int ExpressionKind(TZorvanTable& table, const std::string& expression) { return table.EvalTest(expression); }

void TTableValueReader::FieldText(TZorvanTable& table, const std::string& raw, char type, int32_t offset, int32_t width,
                                  int32_t decimals, const std::string& name, TDateStyle dates, std::string& out) {
  // A negative offset or a field reaching past the raw record gives empty text.
  if (offset < 0 || static_cast<size_t>(offset) + static_cast<size_t>(width) > raw.size()) {
    out.clear();
    return;
  }
  const char* p = raw.data() + offset;
  const std::string_view field(p, static_cast<size_t>(width));
  const fields::FieldType* kind = fields::FieldTypeOf(type, width);
  // A type the field table does not know is treated as text, so its bytes are trimmed and
  // returned.
  const fields::Storage storage = kind != nullptr ? kind->storage : fields::Storage::kText;
  switch (storage) {
    case fields::Storage::kInt32:
    case fields::Storage::kCurrency:
    case fields::Storage::kDouble:
    case fields::Storage::kDateTime: {
      // Zero bytes are a number's value 0 (a later FoxPro table writes them
      // for 0; no value is its null flag, read above); only spaces leave a
      // number empty.  A date and time of zero bytes is no date.
      const bool blank = storage == fields::Storage::kDateTime
                             ? fields::AllBlank(p, width)
                             : std::all_of(p, p + width, [](char c) { return c == ' '; });
      // A width other than the storage's own size also leaves the value empty.
      if (width != fields::StorageSize(storage) || blank) {
        out.clear();
        return;
      }
      if (storage == fields::Storage::kInt32) {
        out = std::to_string(fields::GetInt32(p));
      } else if (storage == fields::Storage::kCurrency) {
        out = Number(fields::GetCurrency(p), 4);
      } else if (storage == fields::Storage::kDouble) {
        out = Number(fields::GetDouble(p), decimals);
      } else {
        int32_t day = fields::GetDateTimeDay(p);
        int32_t ms = fields::GetDateTimeMilliseconds(p);
        if (day == 0) {
          out.clear();
          return;
        }
        rtl::TDateTime date = rtl::JulianToDate(day);
        int y, m, d;
        rtl::DecodeDate(date, y, m, d);
        char buf[40];
        // The day's milliseconds become hours, minutes and seconds after the year-month-day date:
        // 45296000 gives 12:34:56.
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, ms / 3600000, (ms / 60000) % 60,
                      (ms / 1000) % 60);
        out = buf;
      }
      return;
    }
    case fields::Storage::kNumberText:
      fields::ExportNumberText(field, decimals, &out);
      return;
    case fields::Storage::kDateText:
      // At most eight bytes are passed; a narrower field fails the length check and gives empty
      // text.
      FormatDateDigits(p, 8 <= width ? 8 : static_cast<size_t>(width), dates, out);
      return;
    case fields::Storage::kLogical:
      switch (fields::ReadLogical(*p)) {
        case fields::Logical::kTrue: out.assign("T"); break;
        case fields::Logical::kFalse: out.assign("F"); break;
        default: out.clear(); break;
      }
      return;
    case fields::Storage::kMemoRef: {
      if (table.MemoMissing()) {
        // A table opened without its memo file: a memo it holds is missing, and says so.
        uint32_t block = 0;
        // A nonzero block means the record points at a memo that cannot be read, so the marker
        // text stands in for it; a zero or unreadable reference gives empty text.
        if (fields::ReadMemoRef(p, width, &block) && block != 0) out.assign(TZorvanTable::kMissingMemoText);
        else out.clear();
        return;
      }
      const int32_t length = table.GetBlobLength(name);
      if (length <= 0) {
        out.clear();
        return;
      }
      out.assign(static_cast<size_t>(length), '\0');
      const int32_t got = table.GetBlob(name, out.data());
      // The buffer is sized by the reported length and cut to what was read; a count of zero or
      // less leaves it empty.
      out.resize(got > 0 ? static_cast<size_t>(got) : 0);
      return;
    }
    default:  // C, and the bytes of any other type
      out.assign(fields::TrimRight(field));
      return;
  }
}

TRecordWalker::TRecordWalker(TZorvanTable& table) : table_(table) {
  const auto& e = tableaccess::TRV();
  // Direct reading needs a local table outside any engine session and connection, a positive work
  // area, and all five record functions loaded.
  direct_ = table.AccessMethod() == tableaccess::amLocal && table.EngineSession() == nullptr &&
            table.ZorvanConnection() == nullptr && table.WorkArea() > 0 && e.tq_Select && e.tq_Eof &&
            e.tq_GetRecord && e.tq_Skip && e.tq_RecSize;
  area_ = table.WorkArea();
}

void TRecordWalker::Enter() {
  const auto& e = tableaccess::TRV();
  // The session select is skipped when the engine lacks it; the area select always runs.
  if (e.tq_SessionSelect) e.tq_SessionSelect(0);
  e.tq_Select(area_);
}

void TRecordWalker::First() { table_.GoTop(); }

bool TRecordWalker::Eof() {
  if (!direct_) return table_.Eof() != 0;
  Enter();
  return tableaccess::TRV().tq_Eof() != 0;
}

const std::string& TRecordWalker::Read() {
  if (!direct_) {
    raw_ = table_.GetRecordBuffer();
    return raw_;
  }
  const auto& e = tableaccess::TRV();
  const size_t size = static_cast<size_t>(e.tq_RecSize());
  if (raw_.size() != size) raw_.assign(size, ' ');
  e.tq_GetRecord(raw_.data());
  return raw_;
}

void TRecordWalker::Next() {
  if (!direct_) {
    table_.Skip(1);
    return;
  }
  Enter();
  tableaccess::TRV().tq_Skip(1);
}

void TRecordWalker::End() {
  // The table's cached position follows the engine again.
  if (direct_ && table_.Active()) table_.GoBottom();
}

void TTableValueReader::Prepare(const std::vector<TConvFieldInfo>& page, const std::vector<std::string>& expressions) {
  columns_.clear();
  const auto& infos = table_.FieldInfos();
  for (size_t i = 0; i < page.size(); ++i) {
    Column c;
    std::string expression = i < expressions.size() ? expressions[i] : std::string();
    size_t b = expression.find_first_not_of(' ');
    // Leading and trailing spaces are trimmed; an empty or all-space expression falls back to the
    // page entry's field name.
    expression = b == std::string::npos ? std::string() : expression.substr(b, expression.find_last_not_of(' ') - b + 1);
    if (expression.empty()) expression = page[i].FieldName;
    const std::string upper = rtl::UpperCase(expression);
    c.decimals = page[i].Decimals;
    for (const tableaccess::TFieldInfo& info : infos) {
      // Names are compared in upper case: " name " becomes NAME and, when a field has that name,
      // the column reads its bytes directly with the field's own decimals in place of the page's.
      if (info.Name == upper) {
        c.direct = true;
        c.type = info.Type;
        c.offset = info.RawOffset;
        c.width = info.Width;
        c.decimals = info.Decimals;
        c.null_bit = info.NullBit;
        c.length_bit = info.LengthBit;
        c.name = info.Name;
        break;
      }
    }
    if (!c.direct) {
      c.expression = expression;
      c.kind = table_.EvalTest(expression);
      // A rejected expression (kind 0 or below) stops preparation with EExportError; columns built
      // before it stay in columns_.
      if (c.kind <= 0) throw EExportError("Invalid Expression for FIELD " + page[i].FieldName);
    }
    columns_.push_back(c);
  }
}

void TTableValueReader::Read(std::vector<TConvFieldInfo>& page, const std::string& raw) {
  // Only as many entries as both the columns and the page hold are filled, and each starts as not
  // null.
  for (size_t i = 0; i < columns_.size() && i < page.size(); ++i) {
    const Column& c = columns_[i];
    page[i].Null = false;
    if (c.direct) {
      if (table_.RawFlagBit(raw, c.null_bit)) {
        page[i].Value.clear();  // no value
        page[i].Null = true;
      } else if (c.length_bit >= 0 && c.offset >= 0 &&
                 static_cast<size_t>(c.offset) + static_cast<size_t>(c.width) <= raw.size()) {
        // A field with a length flag is read as variable bytes, the flag telling whether the value
        // is shorter than the field.
        page[i].Value.assign(fields::VarBytes(std::string_view(raw).substr(static_cast<size_t>(c.offset),
                                                                           static_cast<size_t>(c.width)),
                                              table_.RawFlagBit(raw, c.length_bit)));
      } else {
        FieldText(table_, raw, c.type, c.offset, c.width, c.decimals, c.name, dates_, page[i].Value);
      }
      continue;
    }
    switch (c.kind) {
      case 2:
        // An expression column keeps the page entry's decimals from Prepare, and they set the
        // places here.
        page[i].Value = Number(table_.EvalNumeric(c.expression), c.decimals);
        break;
      case 3:
        page[i].Value.assign(1, table_.EvalLogical(c.expression) ? 'T' : 'F');
        break;
      case 4: {
        // The expression is wrapped so the engine returns eight digits, e.g. DUE becomes
        // DTOS(DUE), which are then formatted in the reader's date style.
        std::string call = "DTOS(";
        call += c.expression;
        call += ')';
        std::string digits = table_.EvalString(call);
        page[i].Value = FormatDateDigits(digits, dates_);
        break;
      }
      default: {
        // Character results lose only their trailing spaces.
        std::string text = table_.EvalString(c.expression);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        page[i].Value = std::move(text);
        break;
      }
    }
  }
}

}  // namespace exchange
