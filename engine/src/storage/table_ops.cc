/*
 * Implements whole-table operations on a work area: structure copies, record copies into tables or
 * text files, appends from tables or text files, and rebuilds for pack, encrypt and decrypt. An
 * output that replaces a file is built at a temporary sibling named by TempSibling, filled through
 * the exclusive Table that CreateExclusive returns, and renamed over the target by MoveIntoPlace;
 * on any exception RemoveTemp deletes the partial files. Appends build each record in a local
 * buffer, convert fields matched by name, and pass the record to WorkArea::AppendStored. Memos are
 * then written into the new current record through ReplaceMemo or ReplaceText. FOR conditions
 * compile against a BufferSource, and each loop refills that source's buffer before it evaluates
 * the condition.
 */
#include "storage/table_ops.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/error.h"
#include "common/same_file.h"
#include "common/progress.h"
#include "common/settings.h"
#include "expr/expression.h"
#include "storage/field_codec.h"
#include "rtl/strings.h"
#include "trv_record.h"

namespace trv::storage {

namespace fs = std::filesystem;

namespace {

// Rejects a target that SameFile matches with the area's own table, or that the session has open;
// both raise kErrCopyOntoSelf before anything is created.
void CheckTarget(WorkArea& area, const fs::path& target) {
  if (SameFile(area.TablePath(), target))
    throw EngineError(kErrCopyOntoSelf, "Cannot copy a table onto itself", target.string());
  if (area.session().IsOpen(target)) throw EngineError(kErrCopyOntoSelf, "Target table is open", target.string());
}

// The exclusive-mode check comes first and CheckWritable second, so a read-only exclusive open
// fails on the second check.
void RequireExclusive(WorkArea& area) {
  if (!area.table().exclusive())
    throw EngineError(kErrExclusiveRequired, "Table must be opened in Exclusive mode to perform this operation",
                      area.TablePath().string());
  area.table().CheckWritable();
}

// A sibling name for building a file before it replaces `path`: ".~name.ext".
fs::path TempSibling(const fs::path& path) {
  // For example, /data/cust.dbf gives /data/.~cust.dbf; MoveIntoPlace and RemoveTemp derive the
  // memo companion paths from this name.
  return path.parent_path() / (".~" + path.filename().string());
}

int MemoBlockOf(const Table& t) {
  // Keeps the source's memo block size when the table has a memo file, and otherwise uses the
  // current setting; the const_cast is there because memo() is called through a const reference.
  return const_cast<Table&>(t).memo() ? int(const_cast<Table&>(t).memo()->block_size()) : CurrentSettings().memo_block_size;
}

// Renames the DBF (and memo) built at `temp` over `target`; removes a
// production index that no longer fits.
// Creates the table `path` and opens it exclusively.
std::unique_ptr<Table> CreateExclusive(const fs::path& path, int driver, const DbfHeader& header, int memo_block,
                                       std::optional<MemoKind> memo_kind) {
  // The empty file is created first, then opened in exclusive mode with the same driver; the open
  // Table is returned to the caller for filling.
  Table::Create(path, driver, header, memo_block, memo_kind);
  OpenOptions options;
  options.mode = OpenMode::kExclusive;
  options.driver = driver;
  return Table::Open(path, options);
}

void MoveIntoPlace(const fs::path& temp, const fs::path& target, std::optional<MemoKind> memo_kind) {
  std::error_code ec;
  // The memo file is renamed before the table file, so a failed memo rename leaves the old target
  // table in place; a temp memo that does not exist is skipped.
  if (memo_kind) {
    fs::path temp_memo = CompanionPath(temp, MemoFile::Extension(*memo_kind));
    fs::path target_memo = CompanionPath(target, MemoFile::Extension(*memo_kind));
    if (fs::exists(temp_memo, ec)) {
      fs::rename(temp_memo, target_memo, ec);
      if (ec) throw EngineError(kErrWriteFailed, "Unable to replace memo file", target_memo.string());
    }
  }
  // Errors come back in ec rather than as exceptions and become kErrWriteFailed.
  fs::rename(temp, target, ec);
  if (ec) throw EngineError(kErrWriteFailed, "Unable to replace table file", target.string());
}

void RemoveTemp(const fs::path& temp) {
  std::error_code ec;
  fs::remove(temp, ec);
  // Every memo kind's companion is removed because the caller may not know which kind was created;
  // errors are ignored, since most of these files will not exist.
  for (MemoKind k : {MemoKind::kDbt, MemoKind::kFpt, MemoKind::kQmo}) fs::remove(CompanionPath(temp, MemoFile::Extension(k)), ec);
}

// The records and memos of `src` into the empty table `dst` (same fields).
void CopyAllRecords(Table& src, Table& dst, bool skip_deleted) {
  // One buffer serves every record. Each memo reference in the copy is reset to block 0, and when
  // the memo is not empty it is rewritten by dst.WriteMemo into that same reference before
  // AppendRecord stores the row.
  std::string rec(src.record_size(), ' ');
  std::string memo;
  ProgressMeter progress(src.record_count());
  for (uint32_t r = 1; r <= src.record_count(); ++r) {
    src.ReadRecord(r, rec.data());
    // Pack passes skip_deleted, which drops deleted rows; Encrypt and Decrypt do not, so deleted
    // rows keep their mark and their record numbers.
    if (!(skip_deleted && fields::IsDeleted(rec.data()))) {
      for (const auto& f : src.fields()) {
        if (!f.IsMemo()) continue;
        src.ReadMemo(f, rec.data() + f.offset, &memo);
        FormatMemoRef(0, f.width, rec.data() + f.offset);
        if (!memo.empty()) dst.WriteMemo(f, rec.data() + f.offset, memo);
      }
      dst.AppendRecord(rec.data());
    }
    // The meter counts every source row, whether or not it was kept.
    progress.Step(r);
  }
  progress.Done();
}


// A record source over one record buffer, for FOR conditions of appends:
// NAME resolves to the given fields, ALIAS->NAME to the session's work areas.
class BufferSource final : public RecordSource, public FieldResolver, public expr::WorkAreaContext {
 public:
  // The field list is held by reference, so it must outlive this source. A null memo_table makes
  // ReadMemo return empty text, as in text appends.
  BufferSource(AreaHost& session, std::string alias, const std::vector<FieldDef>& fields, Table* memo_table)
      : session_(session), alias_(std::move(alias)), fields_(fields), memo_table_(memo_table) {}
  // Callers set buffer, recno and count before they evaluate a condition; bound fields are read
  // from buffer at their offsets.
  std::string buffer;
  uint32_t recno = 0;
  uint32_t count = 0;

  RecordSource* DefaultSource() override { return this; }
  std::string Alias() override { return alias_; }
  const char* RecordBuffer() const override { return buffer.data(); }
  uint32_t RecNo() const override { return recno; }
  uint32_t RecCount() const override { return count; }
  void ReadMemo(const FieldBinding& field, std::string* out) override {
    out->clear();
    const FieldDef& f = fields_[size_t(field.field_index)];
    if (memo_table_ && f.IsMemo()) memo_table_->ReadMemo(f, buffer.data() + f.offset, out);
  }
  bool ResolveField(std::string_view alias, std::string_view name, FieldBinding* out) override {
    // A qualifier naming some other alias is passed to that work area with the alias dropped; an
    // unknown alias fails resolution.
    if (!alias.empty() && !rtl::SameText(alias, alias_)) {
      WorkArea* a = session_.FindByAlias(alias);
      return a && a->ResolveField({}, name, out);
    }
    // Names compare case-insensitively and the first match wins. The binding points back at this
    // source, so evaluation reads buffer and not the work area's record.
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (!rtl::SameText(fields_[i].name, name)) continue;
      out->source = this;
      out->field_index = int16_t(i);
      out->type = fields_[i].type;
      out->offset = fields_[i].offset;
      out->width = fields_[i].width;
      out->decimals = fields_[i].decimals;
      return true;
    }
    return false;
  }

 private:
  AreaHost& session_;
  std::string alias_;
  const std::vector<FieldDef>& fields_;
  Table* memo_table_;
};

std::unique_ptr<expr::Expression> CompileCondition(const std::string& condition, BufferSource& source) {
  std::string_view c = condition;
  while (!c.empty() && c.front() == ' ') c.remove_prefix(1);
  if (c.empty()) return nullptr;
  auto e = expr::Expression::Compile(c, source);
  if (e->type() != ValueType::kLogical) throw EngineError(kErrExprType, "FOR condition must be logical", condition);
  return e;
}

// Blanks and NUL padding at the end, blanks at the start.
std::string TrimRight(const std::string& s) { return rtl::TrimRight(s, std::string_view(" \0", 2)); }
// For example, "  12" followed by two NUL bytes becomes "12"; leading NULs are kept.
std::string TrimBoth(const std::string& s) { return rtl::TrimLeft(TrimRight(s), " "); }

// Converts one field of a source record into the target field's bytes.
void ConvertField(const FieldDef& from, const char* src, const FieldDef& to, char* dst) {
  // When type, width and decimals all match, the bytes are copied unchanged. Otherwise the
  // target's storage kind chooses the conversion.
  if (from.type == to.type && from.width == to.width && from.decimals == to.decimals) {
    std::memcpy(dst, src, to.width);
    return;
  }
  const fields::FieldType* kind = fields::FieldTypeOf(to.type, to.width);
  // An unknown target type maps to kNullFlags and reaches default, so dst keeps whatever the
  // caller prepared.
  switch (kind != nullptr ? kind->storage : fields::Storage::kNullFlags) {
    case fields::Storage::kText: {
      std::string text;
      DecodeText(from, src, &text);
      // A non-C source is trimmed on both sides, so a number such as " 12.50" lands left-aligned
      // in a C field; C sources keep their leading blanks.
      if (from.type != 'C') text = TrimBoth(text);
      EncodeText(to, text, dst);
      return;
    }
    case fields::Storage::kNumberText: case fields::Storage::kInt32:
    case fields::Storage::kCurrency: case fields::Storage::kDouble:
      // A C source is handed to EncodeText for the numeric target instead of being decoded as a
      // number; logical targets below do the same.
      if (from.type == 'C') EncodeText(to, std::string_view(src, from.width), dst);
      else EncodeNumber(to, DecodeNumber(from, src), dst);
      return;
    case fields::Storage::kDateText: case fields::Storage::kDateTime:
      EncodeJulian(to, DecodeJulian(from, src), dst);
      return;
    case fields::Storage::kLogical:
      if (from.type == 'C') EncodeText(to, std::string_view(src, from.width), dst);
      else EncodeLogical(to, DecodeLogical(from, src), dst);
      return;
    default:
      return;  // memos go with their texts elsewhere; V, Q and the null flags are not converted
  }
}

void AppendFromTable(WorkArea& area, const fs::path& source, int driver, const std::string& condition) {
  // This check runs before the source is opened, and it raises the same error code as CheckTarget.
  if (SameFile(area.TablePath(), source))
    throw EngineError(kErrCopyOntoSelf, "Cannot append a table to itself", source.string());
  OpenOptions options;
  options.mode = OpenMode::kReadOnly;
  options.driver = driver;
  auto src = Table::Open(source, options);
  // An encrypted source is unlocked with the password pending on the target area's table; without
  // one the append stops before any row is read.
  if (src->encrypted()) {
    if (area.table().pending_password().empty())
      throw EngineError(kErrEncrypted, "Source table is encrypted: set the password first", source.string());
    src->SetPassword(area.table().pending_password());
  }
  const auto& target_fields = area.table().fields();
  struct Map { int from; int to; };
  std::vector<Map> map;
  // Fields pair by case-insensitive name, in target order. A target field with no match stays
  // blank, an unmatched source field is ignored, and duplicate names produce more than one pair.
  for (size_t t = 0; t < target_fields.size(); ++t)
    for (size_t f = 0; f < src->fields().size(); ++f)
      if (rtl::SameText(src->fields()[f].name, target_fields[t].name)) map.push_back({int(f), int(t)});

  // The cursor's alias is the source file's stem, so a FOR condition can name source fields bare
  // or as stem->NAME; other aliases resolve to open work areas.
  BufferSource cursor(area.session(), source.stem().string(), src->fields(), src.get());
  cursor.buffer.assign(src->record_size(), ' ');
  cursor.count = src->record_count();
  auto cond = CompileCondition(condition, cursor);
  std::string out(area.table().record_size(), ' ');
  std::string memo;
  // SET DELETED is read once. When it is on, deleted source rows are skipped; when it is off, they
  // are appended with their deletion mark.
  bool hide_deleted = CurrentSettings().deleted;
  ProgressMeter progress(src->record_count());
  for (uint32_t r = 1; r <= src->record_count(); ++r) {
    // Progress steps before the filters run, so skipped rows also advance the meter.
    progress.Step(r);
    src->ReadRecord(r, cursor.buffer.data());
    cursor.recno = r;
    if (hide_deleted && fields::IsDeleted(cursor.buffer.data())) continue;
    if (cond && !cond->EvaluateLogical()) continue;
    // Build the whole record first, so that a value that does not fit fails before anything is appended.
    std::memset(out.data(), ' ', out.size());
    out[0] = fields::IsDeleted(cursor.buffer.data()) ? fields::kDeletedMark : fields::kLiveMark;
    // Memo references start at block 0. Fields of any type other than C, N, F, D and L are
    // zero-filled instead of being left as spaces.
    for (const auto& f : target_fields)
      if (f.IsMemo()) FormatMemoRef(0, f.width, out.data() + f.offset);
      else if (f.type != 'C' && f.type != 'N' && f.type != 'F' && f.type != 'D' && f.type != 'L')
        std::memset(out.data() + f.offset, 0, f.width);
    for (const Map& m : map) {
      const FieldDef& from = src->fields()[size_t(m.from)];
      const FieldDef& to = target_fields[size_t(m.to)];
      // Memo sides need the new record's memo file, so they are written after the append.
      if (from.IsMemo() || to.IsMemo()) continue;
      try {
        ConvertField(from, cursor.buffer.data() + from.offset, to, out.data() + to.offset);
      } catch (const EngineError& e) {
        // The detail gains the record number and source path, for example ", record 17 of
        // /data/old.dbf". Rows appended before the failing one stay in the table.
        throw EngineError(e.code(), e.what(), e.detail() + ", record " + std::to_string(r) + " of " + source.string());
      }
    }
    // AppendStored makes the new row current, so the memo writes below go into that row.
    area.AppendStored(out.data());
    for (const Map& m : map) {
      const FieldDef& from = src->fields()[size_t(m.from)];
      const FieldDef& to = target_fields[size_t(m.to)];
      if (to.IsMemo()) {
        if (from.IsMemo()) src->ReadMemo(from, cursor.buffer.data() + from.offset, &memo);
        else memo = TrimRight(std::string(cursor.buffer.data() + from.offset, from.width));
        if (!memo.empty()) area.ReplaceMemo(m.to, memo, false);
      } else if (from.IsMemo() && to.type == 'C') {
        src->ReadMemo(from, cursor.buffer.data() + from.offset, &memo);
        // The memo text is cut to the C field's width; ReplaceText applies the area's character
        // translation.
        if (!memo.empty()) area.ReplaceText(m.to, memo.substr(0, to.width));
      }
    }
  }
  // The last appended record may still be waiting in the area, so it is written before returning.
  area.FlushRecord();
  progress.Done();
}

// ---- text files ----------------------------------------------------------------

void SplitDelimited(std::string_view line, char separator, char quote, std::vector<std::string>* out) {
  // Values may be quoted, and a doubled quote inside quotes stands for one quote character. Blanks
  // before a value are skipped unless the separator is itself a blank, in which case a run of
  // blanks counts as one separator. With ',' and a double quote, a line holding a, then "b ""c"""
  // followed by a blank, then ,d yields a, then b "c", then d. Unquoted values keep their trailing
  // blanks.
  out->clear();
  size_t i = 0;
  while (i <= line.size()) {
    std::string value;
    while (i < line.size() && line[i] == ' ' && separator != ' ') ++i;
    if (i < line.size() && quote && line[i] == quote) {
      ++i;
      while (i < line.size()) {
        if (line[i] == quote) {
          if (i + 1 < line.size() && line[i + 1] == quote) { value += quote; i += 2; continue; }
          ++i;
          break;
        }
        value += line[i++];
      }
      while (i < line.size() && line[i] != separator) ++i;
    } else {
      while (i < line.size() && line[i] != separator) value += line[i++];
    }
    out->push_back(std::move(value));
    // A line ending in a separator still yields a final empty value, because the loop also runs
    // when i equals the size.
    if (i >= line.size()) break;
    ++i;  // the separator
    if (separator == ' ') while (i < line.size() && line[i] == ' ') ++i;
  }
}

void AppendFromText(WorkArea& area, const fs::path& source, int format, const std::string& condition) {
  // The whole file is read into memory in binary mode.
  std::ifstream in(source, std::ios::binary);
  if (!in) throw EngineError(kErrFileNotFound, "File not found", source.string());
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The first Ctrl-Z byte ends the data, and anything after it is ignored.
  if (size_t eof = data.find('\x1A'); eof != std::string::npos) data.resize(eof);
  const auto& fields = area.table().fields();
  // Text never carries memo fields; columns lists the other fields in header order.
  std::vector<int> columns;  // target fields the text carries, in order
  for (size_t i = 0; i < fields.size(); ++i)
    if (!fields[i].IsMemo()) columns.push_back(int(i));

  // The condition resolves against the target's own fields and alias, and it sees each parsed row
  // before that row is appended. With no memo table, memo fields read empty.
  BufferSource cursor(area.session(), area.alias(), fields, nullptr);
  cursor.buffer.assign(area.table().record_size(), ' ');
  auto cond = CompileCondition(condition, cursor);
  // Format 21 splits on commas and uses the user delimiter as its quote, 23 splits on tabs with no
  // quote, and other formats split on blanks; 22 is parsed by width and never split.
  char separator = format == 21 ? ',' : format == 23 ? '\t' : ' ';
  char quote = format == 21 ? CurrentSettings().user_delimiter : 0;
  std::vector<std::string> values;
  ProgressMeter progress(data.size());
  size_t pos = 0, line_no = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    if (end == std::string::npos) end = data.size();
    std::string_view line(data.data() + pos, end - pos);
    // Both CRLF and LF line ends are accepted. Empty lines are skipped but still counted in
    // line_no.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    ++line_no;
    // After the last line pos can be one past the end, so it is clamped for the meter.
    progress.Step(pos > data.size() ? data.size() : pos);
    if (line.empty()) continue;
    std::string& rec = cursor.buffer;
    // The shared cursor buffer is reset for each line, which keeps values from an earlier line out
    // of the fields this line leaves empty.
    std::memset(rec.data(), ' ', rec.size());
    for (const auto& f : fields)
      if (f.IsMemo()) FormatMemoRef(0, f.width, rec.data() + f.offset);
    try {
      if (format == 22) {
        size_t at = 0;
        for (int c : columns) {
          const FieldDef& f = fields[size_t(c)];
          // SDF reads each field's width from the line in turn, and a short line leaves the
          // remaining fields empty. For example, fields C3 and N4 on "abc  12" read "abc" and "
          // 12".
          std::string value(at < line.size() ? line.substr(at, f.width) : std::string_view());
          at += f.width;
          if (f.type == 'C') area.ToTable(&value);
          EncodeText(f, value, rec.data() + f.offset);
        }
      } else {
        SplitDelimited(line, separator, quote, &values);
        // Extra values are ignored, and missing ones leave their fields blank.
        for (size_t k = 0; k < columns.size() && k < values.size(); ++k) {
          const FieldDef& f = fields[size_t(columns[k])];
          if (f.type == 'C') area.ToTable(&values[k]);
          EncodeText(f, values[k], rec.data() + f.offset);
        }
      }
    } catch (const EngineError& e) {
      throw EngineError(e.code(), e.what(), e.detail() + ", line " + std::to_string(line_no) + " of " + source.string());
    }
    // The condition's RECNO is the line number, counting the blank lines that were skipped.
    cursor.recno = uint32_t(line_no);
    if (cond && !cond->EvaluateLogical()) continue;
    area.AppendStored(rec.data());
  }
  area.FlushRecord();
  progress.Done();
}

// One field as text for the delimited formats.
void FieldText(WorkArea& area, const FieldDef& f, const char* p, int format, std::string* out) {
  // Character text is trimmed on the right and translated, then quoted with AnsiQuotedStr for
  // format 21. Logicals become T for T, t, Y or y and F for anything else, blank included. Other
  // types are trimmed on both sides.
  std::string text;
  DecodeText(f, p, &text);
  const fields::FieldType* kind = fields::FieldTypeOf(f.type, f.width);
  switch (kind != nullptr ? kind->storage : fields::Storage::kNullFlags) {
    case fields::Storage::kText: {
      text = TrimRight(std::move(text));
      area.FromTable(&text);
      if (format == 21) text = rtl::AnsiQuotedStr(text, CurrentSettings().user_delimiter);
      break;
    }
    case fields::Storage::kLogical:
      text = (text == "T" || text == "t" || text == "Y" || text == "y") ? "T" : "F";
      break;
    default: text = TrimBoth(std::move(text)); break;
  }
  *out += text;
}

}  // namespace

// Only the fields, the language byte and the memo kind carry over. The empty table is created at
// target directly, without a temporary file.
void CopyStructure(WorkArea& area, const fs::path& target) {
  CheckTarget(area, target);
  DbfHeader header;
  header.fields = area.table().fields();
  header.language = area.table().header().language;
  // The copy's memo file is of the source's kind (a Quenta table may have DBT memos).
  std::optional<MemoKind> kind;
  if (area.table().memo()) kind = area.table().memo()->kind();
  Table::Create(target, area.Driver(), header, MemoBlockOf(area.table()), kind);
}

// Writes one row for each field of the table, in header order; for example, PRICE N 10,2 becomes
// the row PRICE, N, 10, 2.
void CopyStructureExtended(WorkArea& area, const fs::path& target) {
  CheckTarget(area, target);
  DbfHeader header;
  auto field = [](const char* name, char type, int width) {
    FieldDef f;
    f.name = name;
    f.type = type;
    f.width = uint16_t(width);
    return f;
  };
  header.fields = {field("FIELD_NAME", 'C', 10), field("FIELD_TYPE", 'C', 1), field("FIELD_LEN", 'N', 5),
                   field("FIELD_DEC", 'N', 3)};
  header.language = area.table().header().language;
  // Building at a temporary name means an existing target is replaced only after the new file is
  // complete.
  fs::path temp = TempSibling(target);
  try {
    auto t = CreateExclusive(temp, area.Driver(), header, 0, std::nullopt);
    const auto& fs = t->fields();
    std::string rec(t->record_size(), ' ');
    for (const auto& f : area.table().fields()) {
      std::memset(rec.data(), ' ', rec.size());
      EncodeText(fs[0], f.name, rec.data() + fs[0].offset);
      EncodeText(fs[1], std::string(1, f.type), rec.data() + fs[1].offset);
      EncodeNumber(fs[2], f.width, rec.data() + fs[2].offset);
      EncodeNumber(fs[3], f.decimals, rec.data() + fs[3].offset);
      t->AppendRecord(rec.data());
    }
    // The table is closed before the rename, so everything is written to the temp file first.
    t->Close();
    MoveIntoPlace(temp, target, std::nullopt);
  } catch (...) {
    RemoveTemp(temp);
    throw;
  }
}

// Reads the structure table read-only, makes one FieldDef from each undeleted row, and passes the
// definition to the session, which creates and opens the table.
int16_t CreateFrom(Session& session, const fs::path& target, std::string_view alias, const fs::path& structure,
                   int driver) {
  if (session.IsOpen(target)) throw EngineError(kErrCopyOntoSelf, "Target table is open", target.string());
  OpenOptions options;
  options.mode = OpenMode::kReadOnly;
  options.driver = driver;
  auto st = Table::Open(structure, options);
  const DbfHeader& h = st->header();
  int name = h.FindField("FIELD_NAME"), type = h.FindField("FIELD_TYPE"), len = h.FindField("FIELD_LEN"),
      dec = h.FindField("FIELD_DEC");
  // The four columns may appear in any position, but all of them must exist.
  if (name < 0 || type < 0 || len < 0 || dec < 0)
    throw EngineError(kErrBadArgument, "Not a structure table (FIELD_NAME, FIELD_TYPE, FIELD_LEN, FIELD_DEC)",
                      structure.string());
  Definition def;
  def.path = target;
  def.alias = std::string(alias);
  def.driver = driver;
  std::string rec(st->record_size(), ' ');
  for (uint32_t r = 1; r <= st->record_count(); ++r) {
    st->ReadRecord(r, rec.data());
    if (fields::IsDeleted(rec.data())) continue;
    const auto& fs = st->fields();
    FieldDef f;
    f.name = TrimBoth(std::string(rec.data() + fs[size_t(name)].offset, fs[size_t(name)].width));
    std::string t = TrimBoth(std::string(rec.data() + fs[size_t(type)].offset, fs[size_t(type)].width));
    // An empty type becomes ' ' and is left for CheckFieldDef to judge.
    f.type = t.empty() ? ' ' : t[0];
    double w = DecodeNumber(fs[size_t(len)], rec.data() + fs[size_t(len)].offset);
    double d = DecodeNumber(fs[size_t(dec)], rec.data() + fs[size_t(dec)].offset);
    // The ranges are checked before the narrowing casts, so for example a width of 70000 is
    // refused and does not wrap to a small value.
    if (w < 1 || w > 1023) throw EngineError(kErrBadFieldDef, "Invalid field length.", f.name);
    if (d < 0 || d > 255) throw EngineError(kErrBadFieldDef, "Invalid decimals", f.name);
    f.width = uint16_t(w);
    f.decimals = uint8_t(d);
    // Each field is checked against the fields already collected before it is added.
    CheckFieldDef(&f, def.fields);
    def.fields.push_back(std::move(f));
  }
  // The structure table is closed before the new table is made.
  st.reset();
  int16_t area = session.BeginDefinition(std::move(def));
  try {
    // If creation fails, the area that was begun is closed, so no half-defined area stays in the
    // session.
    session.ExecuteDefinition(area);
  } catch (...) {
    session.Close(area);
    throw;
  }
  return area;
}

// Walks with GoTop and Skip, so the active order, filter and SET DELETED decide which rows are
// copied and in what order.
void CopyFile(WorkArea& area, const fs::path& target) {
  CheckTarget(area, target);
  Table& src = area.table();
  if (!src.unlocked()) throw EngineError(kErrEncrypted, "Table is encrypted: set its password to copy it", src.path().string());
  // Changes still waiting in the area are written first, so the copy sees them.
  area.FlushRecord();
  DbfHeader header;
  header.fields = src.fields();
  header.language = src.header().language;
  // For other signatures the copy gets a default signature and no tail.
  if (fields::IsLaterFoxSignature(src.header().signature)) {
    // A later FoxPro table: the copy keeps its kind and the area after the fields.
    header.signature = src.header().signature;
    header.tail = src.header().tail;
  }
  std::optional<MemoKind> kind;
  if (src.memo()) kind = src.memo()->kind();
  fs::path temp = TempSibling(target);
  // The area's position is restored after the walk, whether it succeeds or fails.
  uint32_t saved = area.RecNo();
  try {
    auto dst = CreateExclusive(temp, area.Driver(), header, MemoBlockOf(src), kind);
    std::string rec(src.record_size(), ' ');
    std::string memo;
    ProgressMeter progress(area.RecCount());
    uint32_t done = 0;
    for (area.GoTop(); !area.Eof(); area.Skip(1)) {
      std::memcpy(rec.data(), area.RecordBuffer(), rec.size());
      for (int i = 0; i < area.FieldCount(); ++i) {
        const FieldDef& f = area.field(i);
        if (!f.IsMemo()) continue;
        // translate is false, so memo bytes are copied exactly as they are stored.
        area.GetMemo(i, &memo, false);
        FormatMemoRef(0, f.width, rec.data() + f.offset);
        if (!memo.empty()) dst->WriteMemo(f, rec.data() + f.offset, memo);
      }
      dst->AppendRecord(rec.data());
      progress.Step(++done);
    }
    progress.Done();
    dst->Close();
    MoveIntoPlace(temp, target, kind);
  } catch (...) {
    RemoveTemp(temp);
    area.Go(saved);
    throw;
  }
  area.Go(saved);
}

void CopyFileText(WorkArea& area, const fs::path& target, int format) {
  // Formats 21 to 24 are accepted; any other value fails before a file is touched.
  if (format < 21 || format > 24) throw EngineError(kErrBadArgument, "Unknown text format", std::to_string(format));
  if (SameFile(area.TablePath(), target)) throw EngineError(kErrCopyOntoSelf, "Cannot copy a table onto itself", target.string());
  if (!area.table().unlocked()) throw EngineError(kErrEncrypted, "Table is encrypted: set its password to copy it", target.string());
  area.FlushRecord();
  fs::path temp = TempSibling(target);
  uint32_t saved = area.RecNo();
  try {
    File out(temp, File::Mode::kCreate);
    uint64_t written = 0;
    std::string buf;
    char separator = format == 21 ? ',' : format == 23 ? '\t' : ' ';
    ProgressMeter progress(area.RecCount());
    uint32_t done = 0;
    for (area.GoTop(); !area.Eof(); area.Skip(1)) {
      bool first = true;
      for (int i = 0; i < area.FieldCount(); ++i) {
        const FieldDef& f = area.field(i);
        if (f.IsMemo()) continue;
        const char* p = area.RecordBuffer() + f.offset;
        // SDF decodes each field, translates C text, and pads or cuts it to the field width with
        // no separator; a C5 value "ab" is written as "ab" followed by three blanks.
        if (format == 22) {
          std::string text;
          DecodeText(f, p, &text);
          if (f.type == 'C') area.FromTable(&text);
          text.resize(f.width, ' ');
          buf += text;
          continue;
        }
        // Separators go only between fields that are not memos, since memo fields are skipped.
        if (!first) buf += separator;
        first = false;
        FieldText(area, f, p, format, &buf);
      }
      // Every row ends in CRLF.
      buf += "\r\n";
      // Output is written in chunks of 256 KiB or more at the running offset written, which keeps
      // memory bounded for large tables.
      if (buf.size() >= 256 * 1024) {
        out.WriteAt(written, buf.data(), buf.size());
        written += buf.size();
        buf.clear();
      }
      progress.Step(++done);
    }
    // The remainder is written, synced and closed before the rename replaces the target.
    out.WriteAt(written, buf.data(), buf.size());
    out.Sync();
    out.Close();
    progress.Done();
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) throw EngineError(kErrWriteFailed, "Unable to write text file", target.string());
  } catch (...) {
    std::error_code ec;
    fs::remove(temp, ec);
    area.Go(saved);
    throw;
  }
  area.Go(saved);
}

// Source types 1 to 4 open a table with that driver, and 21 to 23 read text. Type 24 is accepted
// by CopyFileText but refused here.
void AppendFrom(WorkArea& area, const fs::path& source, int source_type, const std::string& condition) {
  area.table().CheckWritable();
  std::error_code ec;
  if (!fs::exists(source, ec)) throw EngineError(kErrFileNotFound, "File not found", source.string());
  if (source_type >= 1 && source_type <= 4) {
    AppendFromTable(area, source, source_type, condition);
  } else if (source_type >= 21 && source_type <= 23) {
    AppendFromText(area, source, source_type, condition);
  } else {
    throw EngineError(kErrBadArgument, "Unknown source type", std::to_string(source_type));
  }
  // Commit writes the last record and flushes the table and its orders once, after all rows are
  // in.
  area.Commit();
}

namespace {

// Rebuilds the area's table through a temporary file: `header` is the new
// header (fields, encryption descriptor), `password` unlocks the new file.
void Rebuild(WorkArea& area, DbfHeader header, const std::string& password, bool skip_deleted,
             std::shared_ptr<const TableCipher> cipher) {
  // Copies the area's table into a new file with the given header, renames it over the table file,
  // and reopens the area on the result.
  Table& src = area.table();
  area.FlushRecord();
  // The flags are read before the source closes, because ReopenTable replaces the Table object.
  const uint8_t table_flags = src.header().table_flags;
  std::optional<MemoKind> kind;
  if (src.memo()) kind = src.memo()->kind();
  fs::path temp = TempSibling(src.path());
  try {
    auto dst = CreateExclusive(temp, src.driver(), header, MemoBlockOf(src), kind);
    // An encrypted destination takes the supplied cipher, and if UseCipher refuses it the password
    // is set instead.
    if (dst->encrypted() && !dst->UseCipher(cipher, password)) dst->SetPassword(password);
    CopyAllRecords(src, *dst, skip_deleted);
    dst->Close();
    MoveIntoPlace(temp, src.path(), kind);
  } catch (...) {
    RemoveTemp(temp);
    throw;
  }
  area.ReopenTable();
  // The same table with the same companion files: byte 28 stays as it was,
  // but for the memo bit of a later FoxPro table, which follows its new fields.
  uint8_t flags = table_flags;
  if (fields::IsLaterFoxSignature(area.table().header().signature))
    flags = uint8_t((table_flags & ~kTableHasMemo) | (area.table().header().table_flags & kTableHasMemo));
  area.table().SetTableFlags(flags);
}

}  // namespace

namespace {
// The hidden trailing field of an encrypted table.
FieldDef CryptField() {
  // The width is kCryptoOverhead, and Pack and Encrypt append this field last in the header.
  FieldDef crypt;
  crypt.name = kCryptFieldName;
  crypt.type = 'C';
  crypt.width = uint16_t(kCryptoOverhead);
  return crypt;
}
}  // namespace

void Pack(WorkArea& area) {
  RequireExclusive(area);
  Table& t = area.table();
  DbfHeader header = t.header();
  header.fields = t.fields();
  // An encrypted table's header gets the hidden trailing field back, as Encrypt adds it.
  if (t.encrypted()) header.fields.push_back(CryptField());
  area.orders().BeginChange();  // record numbers change: the orders are stale until rebuilt
  Rebuild(area, header, t.pending_password(), true, t.cipher());
  // The orders are rebuilt only after the new file is in place.
  area.orders().AfterPack();
  area.GoTop();
}

void Encrypt(WorkArea& area) {
  RequireExclusive(area);
  Table& t = area.table();
  if (t.encrypted()) throw EngineError(kErrEncrypted, "Table is already encrypted", t.path().string());
  std::string password = t.pending_password();
  if (password.empty()) throw EngineError(kErrBadArgument, "Set a password before encrypting", t.path().string());
  CryptoDescriptor descriptor;
  // The descriptor that comes back with the cipher is serialized into the header's tail below.
  std::shared_ptr<const TableCipher> cipher = TableCipher::Create(password, &descriptor);
  DbfHeader header;
  header.fields = t.fields();
  header.fields.push_back(CryptField());
  header.tail = SerializeCryptoDescriptor(descriptor);
  header.language = t.header().language;
  // skip_deleted is false, so deleted rows and record numbers stay as they were.
  Rebuild(area, header, password, false, cipher);
  area.GoTop();
}

void Decrypt(WorkArea& area) {
  RequireExclusive(area);
  Table& t = area.table();
  if (!t.encrypted()) throw EngineError(kErrEncrypted, "Table is not encrypted", t.path().string());
  DbfHeader header;
  header.fields = t.fields();
  header.language = t.header().language;
  // The header is built fresh, with no crypt field and no tail; an empty password and a null
  // cipher give an unencrypted file.
  Rebuild(area, header, std::string(), false, nullptr);
  area.GoTop();
}

}  // namespace trv::storage
