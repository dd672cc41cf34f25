/*
 * Creates, restructures, copies, backs up, re-encrypts and converts tables through the engine's
 * table component, and patches FoxPro header bytes directly with stdio where the component gives
 * no access. A restructure saves the table's state, builds and appends into a temporary table,
 * reopens it to check it, swaps the files and then restores the saved state, pruning indexes that
 * no longer exist. The stdio patches work only on closed files and only after CreateExec has
 * written the header. TTableGauge links an engine operation to a Progress through a C callback
 * that carries the gauge's address, so it must outlive the operation it watches.
 */
#include "shell/table_ops.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "rtl/codepage.h"
#include "rtl/strings.h"
#include "shell/engine_errors.h"
#include "shell/progress.h"
#include "shell/prompt_service.h"
#include "shell/table_files.h"
#include "tableaccess/table_files.h"
#include "tableaccess/zr_common.h"
#include "trv_record.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

// 'M' and 'B' both count as memos, because CreateTableFromInfo writes a described 'B' memo as 'M';
// TableMatchesInfo would otherwise reject every such table.
bool IsMemoType(char type) { return type == 'M' || type == 'B'; }

// Sets the next value and step of the autoincrement fields of the table just
// made at `path` (closed): descriptor bytes 19..22 (little-endian) and 23.
bool PutAutoIncrementStarts(const tableaccess::TTableInfo& info, const std::string& path) {
  // "r+b" rewrites bytes in place without truncating, and fails when the file does not exist.
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  if (file == nullptr) return false;
  bool ok = true;
  for (std::size_t i = 0; i < info.Fields.size() && ok; ++i) {
    const tableaccess::TFieldDesc& f = info.Fields[i];
    if (!f.AutoIncrement) continue;
    const uint32_t next = static_cast<uint32_t>(f.NextValue);
    // Five contiguous bytes cover offsets 19 to 23. Example: NextValue 300 (0x12C) gives 2C 01 00
    // 00, then the step; a step of 0 is written as 1, and 1000 as 255.
    const unsigned char bytes[5] = {static_cast<unsigned char>(next), static_cast<unsigned char>(next >> 8),
                                    static_cast<unsigned char>(next >> 16), static_cast<unsigned char>(next >> 24),
                                    static_cast<unsigned char>(std::clamp(f.Step, 1, 255))};
    // The header is 32 bytes and each descriptor is 32, so field i=2 is written at 32+64+19=115.
    // The first failure ends the loop through `ok`.
    ok = std::fseek(file, static_cast<long>(32 + 32 * i + 19), SEEK_SET) == 0 &&
         std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
  }
  // The fclose result counts because buffered writes can fail only when they are flushed.
  return std::fclose(file) == 0 && ok;
}

// `data` is the TTableGauge that registered itself in its constructor. A nonzero return asks the
// engine to stop once the Progress is cancelled.
TQ_BOOL GaugeHook(TQ_SHORT percent, void* data) { return static_cast<TTableGauge*>(data)->Report(percent) ? 1 : 0; }

// The new table of a restructure, built under `temp` and checked.  Returns
// false with `error` set.
bool BuildRestructured(const std::string& old_path, int16_t old_driver, int32_t old_count,
                       const tableaccess::TTableInfo& info, const std::string& temp, Progress& progress,
                       std::string& error) {
  // `temp` is expected to be a fresh path. It is never deleted here, so on every failure the
  // caller removes it.
  if (!CreateTableFromInfo(info, temp)) {
    error = "Cannot create the new table " + temp;
    return false;
  }
  int32_t appended = 0;
  {
    // This scope ends `work` before `check` opens the same file.
    tableaccess::TZorvanTable work;
    work.SetTableName(temp);
    work.SetTableType(tableaccess::TableTypeOfCode(info.TableType));
    work.SetExclusive(true);
    work.Open();
    // This is read before the append. When deleted records are hidden, AppendFrom may leave them
    // out, so fewer records are accepted. Example: old 100, 97 appended, hidden on: accepted. With
    // hidden off, only exactly 100 is accepted, and 101 always fails.
    const bool deleted_hidden = work.SysProp(tableaccess::kSysPropDeletedHidden, 0) != 0;
    bool appended_all = false;
    {
      // The gauge's destructor removes the hook only while the table is active, so this scope
      // closes before `work.Close()`.
      TEngineErrorWatch watch;
      TProgressRun run(progress, 100, "Now copying table data...");
      TTableGauge gauge(work, progress);
      appended_all = work.AppendFrom(old_path, old_driver, "") && !watch.Failed();
      if (!appended_all) error = "Copying the data into the new structure failed" + (watch.Failed() ? ": " + watch.Text() : "");
    }
    // The count must be taken before Close.
    appended = work.RecCount();
    work.Close();
    if (!appended_all) return false;
    if (appended > old_count || (!deleted_hidden && appended != old_count)) {
      error = "The new table holds " + std::to_string(appended) + " records instead of " + std::to_string(old_count);
      return false;
    }
  }
  // The new table must open again as written.
  tableaccess::TZorvanTable check;
  check.SetTableName(temp);
  check.SetTableType(tableaccess::TableTypeOfCode(info.TableType));
  // Opened non-exclusive, exactly as a user would open it, to prove the file reads back.
  check.Open();
  // A readable table with the wrong count or structure still fails here.
  const bool complete = check.RecCount() == appended && TableMatchesInfo(check, info);
  check.Close();
  if (!complete) error = "The new table " + temp + " does not read back as written";
  return complete;
}

}  // namespace

bool CopyLaterFoxArea(const std::string& from, const std::string& to) {
  constexpr int area = trv::fields::kLaterFoxTail;
  // Reads bytes 0 to 9: signature in byte 0 and the little-endian header size in bytes 8 and 9.
  // The size must hold the 32-byte header, the 0x0D terminator and the area.
  auto header = [](std::FILE* file, uint8_t& signature, int& size) {
    unsigned char head[10];
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(head, 1, sizeof head, file) != sizeof head) return false;
    signature = head[0];
    size = head[8] | head[9] << 8;
    return trv::fields::IsLaterFoxSignature(signature) && size >= 32 + 1 + area;
  };
  std::FILE* source = std::fopen(from.c_str(), "rb");
  if (source == nullptr) return false;
  std::string bytes(area, '\0');
  uint8_t signature = 0;
  int size = 0;
  // The area is the last `area` bytes of the source header, copied into memory and the source
  // closed before the target is opened.
  bool ok = header(source, signature, size) && std::fseek(source, size - area, SEEK_SET) == 0 &&
            std::fread(bytes.data(), 1, area, source) == static_cast<size_t>(area);
  std::fclose(source);
  if (!ok) return false;
  std::FILE* target = std::fopen(to.c_str(), "r+b");
  if (target == nullptr) return false;
  // The target's own header size places the area, so it lands at the end of the target's header
  // even if the two sizes differ.
  ok = header(target, signature, size) && std::fseek(target, size - area, SEEK_SET) == 0 &&
       std::fwrite(bytes.data(), 1, area, target) == static_cast<size_t>(area);
  ok = std::fclose(target) == 0 && ok;
  return ok;
}

// Returns an empty map when the file cannot be opened or is shorter than 32 bytes. A repeated
// upper-case name keeps its last descriptor.
std::map<std::string, TFieldFlags> ReadFieldFlags(const std::string& path) {
  std::map<std::string, TFieldFlags> out;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return out;
  unsigned char head[32];
  if (std::fread(head, 1, sizeof head, file) == sizeof head) {
    const int size = head[8] | head[9] << 8;
    unsigned char d[32];
    // Stops at the header size, at a short read, or at the 0x0D terminator. Example: size 97 reads
    // descriptors at 32 and 64 (64+32=96 ≤ 97) and stops at 96.
    for (int at = 32; at + 32 <= size && std::fread(d, 1, sizeof d, file) == sizeof d && d[0] != 0x0D; at += 32) {
      std::string name(reinterpret_cast<const char*>(d), 11);
      // Cuts the 11 name bytes at the first NUL.
      name.resize(std::strlen(name.c_str()));
      TFieldFlags f;
      f.Flags = d[18];
      f.NextValue = static_cast<int32_t>(static_cast<uint32_t>(d[19]) | static_cast<uint32_t>(d[20]) << 8 |
                                    static_cast<uint32_t>(d[21]) << 16 | static_cast<uint32_t>(d[22]) << 24);
      f.Step = d[23];
      out[rtl::UpperCase(name)] = f;
    }
  }
  std::fclose(file);
  return out;
}

bool PutAutoIncrementNext(const std::string& path, size_t index, int64_t next) {
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  if (file == nullptr) return false;
  // Only the low 32 bits are kept. Byte 23, the step, is left untouched.
  const uint32_t v = static_cast<uint32_t>(next);
  const unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                  static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  bool ok = std::fseek(file, static_cast<long>(32 + 32 * index + 19), SEEK_SET) == 0 &&
            std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
  return std::fclose(file) == 0 && ok;
}

bool CreateTableFromInfo(const tableaccess::TTableInfo& info, const std::string& path) {
  tableaccess::TZorvanTable table;
  // Type codes outside kTypeClipper..kDriverQuentaDbt fall back to FoxPro.
  const int32_t driver = info.TableType >= tableaccess::kTypeClipper && info.TableType <= tableaccess::kDriverQuentaDbt
                             ? info.TableType
                             : tableaccess::kTypeFoxPro;
  table.SetTableType(tableaccess::TableTypeOfCode(driver));
  if (!table.CreateNew(path, static_cast<int16_t>(driver), static_cast<int16_t>(info.Fields.size()))) return false;
  // The later-FoxPro flags apply only when the chosen driver is FoxPro.
  const bool later = info.LaterFox && driver == tableaccess::kTypeFoxPro;
  try {
    for (const tableaccess::TFieldDesc& field : info.Fields) {
      // -1 is passed for every field of a table that is not later FoxPro.
      const int16_t flags = !later ? -1
                                   : static_cast<int16_t>((field.Nullable ? tableaccess::kFieldFlagNullable : 0) |
                                                          (field.AutoIncrement ? tableaccess::kFieldFlagAutoIncrement : 0));
      // 'B' is a binary memo, but of width 8 in a later FoxPro table a double.
      const bool memo = field.Type == 'B' && !(later && field.Width == 8);
      table.CreateField(field.Name, std::string(1, memo ? 'M' : field.Type),
                        static_cast<int16_t>(field.Width), static_cast<int16_t>(field.Decimals), flags);
    }
  } catch (...) {
    // End the definition so no half-defined table is left in the engine.
    table.CreateExec();
    DeleteTableFiles(path);
    throw;
  }
  if (!table.CreateExec()) return false;
  // Start values are patched only after CreateExec has written the header and the table is closed.
  const bool autoincrement = later && std::any_of(info.Fields.begin(), info.Fields.end(),
                                                  [](const tableaccess::TFieldDesc& f) { return f.AutoIncrement; });
  if (autoincrement && !PutAutoIncrementStarts(info, path)) {
    DeleteTableFiles(path);
    return false;
  }
  // A negative CodePage means the description sets none. Marking needs the new table opened
  // exclusively.
  if (info.CodePage >= 0) {
    try {
      tableaccess::TZorvanTable made;
      made.SetTableType(tableaccess::TableTypeOfCode(driver));
      made.SetTableName(path);
      made.SetExclusive(true);
      made.Open();
      made.SetCodePage(info.CodePage);
      made.Close();
    } catch (...) {
      DeleteTableFiles(path);
      throw;
    }
  }
  return true;
}

bool TableMatchesInfo(tableaccess::TZorvanTable& table, const tableaccess::TTableInfo& info) {
  if (table.FieldCountEngine() != static_cast<int>(info.Fields.size())) return false;
  for (std::size_t i = 0; i < info.Fields.size(); ++i) {
    const tableaccess::TFieldDesc& want = info.Fields[i];
    // Engine field numbers are 1-based. The type is then read by name.
    const std::string name = table.FieldName(static_cast<int16_t>(i + 1));
    const std::string type = table.FieldType(name);
    // An empty type becomes '\0', which matches no described type.
    const char have = type.empty() ? '\0' : type[0];
    if (!rtl::SameText(name, want.Name)) return false;
    if (have != want.Type && !(IsMemoType(have) && IsMemoType(want.Type))) return false;
    if (table.FieldWidth(name) != want.Width || table.FieldDecimals(name) != want.Decimals) return false;
  }
  return true;
}

bool RestructureTable(tableaccess::TZorvanTable& table, const tableaccess::TTableInfo& info, Progress& progress,
                      std::string* error) {
  std::string message;
  tableaccess::TTableState state;
  // Without a saved state nothing is touched, because the restore at the end would have nothing to
  // put back.
  if (!tableaccess::SaveTableState(table, state)) {
    if (error != nullptr) *error = "Cannot read the state of the table";
    return false;
  }
  bool result = false;
  bool rebuilt = false;
  std::string temp;
  try {
    if (!table.Active()) table.Open();
    // A match skips all file work. The state is still restored below.
    if (TableMatchesInfo(table, info)) {
      result = true;
    } else {
      const std::string old_path = tableaccess::TableFullFileName(table);
      const int16_t old_driver = tableaccess::TZorvanTable::DriverCode(table.TableType());
      const int32_t old_count = table.RecCount();
      tableaccess::TTableInfo target = info;
      // The new table keeps the old one's code page.
      if (target.CodePage < 0) target.CodePage = table.CodePage();
      // A Quenta table with DBT memos keeps its memo file kind.
      if (tableaccess::TableTypeCode(table.TableType()) == info.TableType) target.TableType = old_driver;
      // The table is closed before its file is read by AppendFrom and renamed by
      // ReplaceTableFiles.
      table.Close();
      temp = ReserveTempTablePath(rtl::ExtractFilePath(old_path), "~");
      if (temp.empty()) {
        message = "Cannot create a temporary table beside " + old_path;
      } else if (BuildRestructured(old_path, old_driver, old_count, target, temp, progress, message)) {
        result = ReplaceTableFiles(temp, old_path, message);
        rebuilt = result;
      }
    }
  } catch (const std::exception& e) {
    message = e.what();
    result = false;
  }
  // This also runs after an exception, so a half-built temporary table never stays beside the old
  // one.
  if (!temp.empty() && !rebuilt) DeleteTableFiles(temp);
  if (rebuilt) {
    // The old index files went with the old table.
    state.IndexName.clear();
    std::vector<std::string> kept;
    // An extra index is kept when it exists as given or relative to the table's folder.
    for (const std::string& file : state.ExtraIndexes) {
      if (fs::exists(file) || fs::exists(rtl::ExtractFilePath(tableaccess::TableFullFileName(table)) + file))
        kept.push_back(file);
    }
    state.ExtraIndexes = kept;
  }
  // The restore runs on every path, success or failure.
  RestoreTableState(table, state);
  if (error != nullptr) *error = message;
  return result;
}

bool RestructureTable(tableaccess::TZorvanTable& table, const tableaccess::TTableInfo& info) {
  TProgressWindow progress;
  return RestructureTable(table, info, progress, nullptr);
}

bool CopyTableData(tableaccess::TZorvanTable& source, tableaccess::TZorvanTable& target, Progress& progress) {
  tableaccess::TTableState source_state, target_state;
  tableaccess::SaveTableState(source, source_state);
  tableaccess::SaveTableState(target, target_state);
  bool result = true;
  try {
    if (!source.Active()) source.Open();
    if (!target.Active()) target.Open();
    TProgressRun run(progress, source.RecCount(), "Now copying table data...");
    struct Pair {
      db::TField* from;
      db::TField* to;
    };
    std::vector<Pair> common;
    for (int i = 0; i < source.Fields().Count(); ++i) {
      db::TField* from = source.Fields()[i];
      // Fields are paired by name once, so target fields the source lacks stay empty in every
      // record.
      if (db::TField* to = target.FindField(from->FieldName())) common.push_back({from, to});
    }
    TEngineErrorWatch watch;
    int copied = 0;
    for (source.First(); !source.Eof(); source.Next()) {
      if (progress.Cancelled()) {
        result = false;
        break;
      }
      // Taken before the append, so a Post that stores nothing without raising still ends the
      // copy.
      const int32_t before = target.RecCount();
      target.Append();
      for (const Pair& pair : common) {
        try {
          pair.to->SetText(pair.from->Text());
        } catch (const std::exception&) {
          // A value the target refuses leaves only that field empty. The record is still posted.
          pair.to->Clear();
        }
      }
      target.Post();
      if (watch.Failed() || target.RecCount() != before + 1) {
        result = false;
        break;
      }
      // The progress steps by 10 every tenth record, so 25 records report two steps of 10.
      if (++copied % 10 == 0) progress.Step(10);
    }
  } catch (const std::exception&) {
    result = false;
  }
  try {
    // Drops an insert left open when the loop broke before or after a failed Post, so the restore
    // does not meet a pending record.
    if (target.State() == db::dsInsert || target.State() == db::dsEdit) target.Cancel();
  } catch (...) {
    // Only undoing the unposted record; `result` is already false when it was not stored.
  }
  RestoreTableState(source, source_state);
  RestoreTableState(target, target_state);
  return result;
}

bool CopyTableData(tableaccess::TZorvanTable& source, tableaccess::TZorvanTable& target) {
  TProgressWindow progress;
  return CopyTableData(source, target, progress);
}

std::string ChangeTableEncryption(tableaccess::TZorvanTable& table, bool encrypted, const std::string& password,
                                  const std::string& proved_password) {
  std::string reason;
  // The `true` keeps engine reports from being shown while still collecting them for the returned
  // text.
  TEngineErrorWatch quiet(true);
  try {
    // `encrypted` describes the table as it is now, so this branch decrypts.
    if (encrypted) {
      table.SetPassword(password);
      if (!table.Unlocked()) {
        // A wrong password: nothing is decrypted.  The engine locked the
        // table; the password this open was proved with unlocks it again.
        reason = "Wrong password";
        if (!proved_password.empty()) table.SetPassword(proved_password);
      } else {
        table.DbfDecrypt();
      }
    } else {
      table.SetPassword(password);
      table.DbfEncrypt();
    }
  } catch (const std::exception& e) {
    reason = e.what();
  }
  // Engine text is returned only when neither a wrong password nor an exception gave a reason.
  if (reason.empty() && quiet.Failed()) reason = quiet.Text();
  return reason;
}

std::string BackupTableFiles(const std::string& path, const std::string& tag) {
  const fs::path p(path);
  const std::string stem = p.stem().string();
  const std::string ext = p.extension().string();
  std::string folder = p.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  std::string backup;
  std::error_code ec;
  // Example: /d/a.dbf with tag "_bak" tries /d/a_bak.dbf, then /d/a_bak1.dbf, and so on up to
  // n=999.
  for (int n = 0; n < 1000 && backup.empty(); ++n) {
    std::string candidate = folder + stem + (n == 0 ? tag : tag + std::to_string(n)) + ext;
    if (!fs::is_regular_file(candidate, ec)) backup = candidate;
  }
  // Fails if the chosen name appears between the check and the copy.
  if (backup.empty() || !fs::copy_file(path, backup, ec) || ec) return std::string();
  for (const char* memo_ext : kMemoExtensions) {
    const std::string memo = tableaccess::CompanionPath(path, memo_ext);
    if (fs::is_regular_file(memo, ec)) {
      // The memo copy's errors are not checked, so the result depends only on the table file.
      fs::copy_file(memo, tableaccess::CompanionPath(backup, memo_ext), fs::copy_options::overwrite_existing, ec);
    }
  }
  return backup;
}

void ConvertRecordsOemToAnsi(tableaccess::TZorvanTable& table, const std::function<void(int32_t done)>& progress) {
  const int32_t count = table.RecCount();
  // A table marked CP850 is read in that page; any other in CP437.
  const int32_t mark = table.CodePage();
  // Mark 0x02 reads as CP850. Every other mark, including none, reads as CP437.
  const rtl::TOemCodePage page = mark == 0x02 ? rtl::TOemCodePage::cp850 : rtl::TOemCodePage::cp437;
  // With order 0, SetRecNo walks the natural order.
  table.SetOrder(0);
  table.SetSpeedMode(true);
  try {
    std::vector<std::pair<int, int>> text_fields;
    // Text memos are converted; binary and picture memos keep their bytes.
    std::vector<std::string> text_memos;
    for (const tableaccess::TFieldInfo& info : table.FieldInfos()) {
      // Character fields are converted in the raw record buffer at their offsets. A field that
      // runs past the buffer is skipped.
      if (info.Type == 'C') text_fields.push_back({info.RawOffset, info.Width});
      if (info.Type == 'M') text_memos.push_back(info.Name);
    }
    // Every record in natural order, deleted ones too, by its number.
    for (int32_t recno = 1; recno <= count; ++recno) {
      table.SetRecNo(recno);
      std::string raw = table.GetRecordBuffer();
      const std::string before = raw;
      for (const auto& [offset, width] : text_fields) {
        if (offset + width <= static_cast<int>(raw.size())) {
          rtl::OemToAnsiBuff(raw.data() + offset, raw.data() + offset, static_cast<std::size_t>(width), page);
        }
      }
      // Unchanged records are neither written nor committed.
      if (raw != before) {
        table.PutRecord(raw);
        table.Commit();
      }
      for (const std::string& memo : text_memos) {
        const int32_t length = table.GetBlobLength(memo);
        if (length <= 0) continue;
        std::string text(static_cast<size_t>(length), '\0');
        const int32_t got = table.GetBlob(memo, text.data());
        // A short or negative read is clamped into 0..length.
        text.resize(static_cast<size_t>(std::clamp(got, 0, length)));
        const std::string converted = rtl::OemToAnsi(text, page);
        if (converted != text) table.PutBlob(memo, converted.data(), static_cast<int32_t>(converted.size()));
      }
      // Example: 600 records report 256, 512 and 600.
      if (progress && (recno % 256 == 0 || recno == count)) progress(recno);
    }
    // The text is Windows-1252 now: a table marked with a DOS page says so.
    if (mark == 0x01 || mark == 0x02) table.SetCodePage(0x03);
  } catch (...) {
    // Speed mode is switched off on both the error and normal paths.
    table.SetSpeedMode(false);
    throw;
  }
  table.SetSpeedMode(false);
}

void CreateTableComponent(tableaccess::TZorvanTable*& variable, db::TComponent* owner, const std::string& folder,
                          const std::string& file_name, int open_mode, bool open_now, bool turbo_read) {
  variable = new tableaccess::TZorvanTable(owner);
  if (!folder.empty()) variable->SetDatabaseName(folder);
  if (!file_name.empty()) variable->SetTableName(file_name);
  // Any open mode other than 1 or 2 opens shared and writable.
  variable->SetExclusive(open_mode == 2);
  variable->SetReadOnly(open_mode == 1);
  variable->SetTurboRead(turbo_read);
  if (open_now) variable->Open();
}

void FreeTableComponent(tableaccess::TZorvanTable*& variable) {
  if (variable == nullptr) return;
  tableaccess::TZorvanTable* table = variable;
  // The variable is emptied first, so it is null even when closing raises.
  variable = nullptr;
  try {
    if (table->Active()) table->Close();
  } catch (...) {
    // The component goes anyway; the engine's error box has shown why the close failed.
  }
  delete table;
}

bool RestoreTableState(tableaccess::TZorvanTable& table, const tableaccess::TTableState& state) {
  // The message box appears only when the quiet attempt fails.
  if (tableaccess::TryRestoreTableState(table, state)) return true;
  MessageDlg("Error restoring state for table " + tableaccess::TableBaseName(table), mtError, mbOK);
  return false;
}

TTableGauge::TTableGauge(tableaccess::TZorvanTable& table, Progress& progress) : table_(table), progress_(progress) {
  // The engine keeps `this` as callback data, which is why copying is deleted.
  table_.SetGaugeHook(&GaugeHook, this);
}

TTableGauge::~TTableGauge() {
  try {
    // The hook is removed only while the table is active, matching the scoping in
    // BuildRestructured.
    if (table_.Active()) table_.SetGaugeHook(nullptr, nullptr);
  } catch (...) {
    // A destructor cannot throw; if the engine refuses, its error box has said why.
  }
}

bool TTableGauge::Report(int percent) {
  // Only increases step the progress. Example: last 30, percent 45 gives Step(15); a later percent
  // of 20 steps nothing.
  if (percent > last_) {
    progress_.Step(percent - last_);
    last_ = percent;
  }
  // The cancel state is returned on every call, even when nothing stepped.
  return progress_.Cancelled();
}

}  // namespace shell
