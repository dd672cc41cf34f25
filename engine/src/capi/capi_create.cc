// tq_* functions that create, copy, append to, pack, zap and encrypt tables.
#include <algorithm>
#include <cctype>

#include "capi/capi_support.h"
#include "common/settings.h"
#include "storage/table_ops.h"
#include "trv_record.h"

using trv::EngineError;
using trv::capi::Arg;
using trv::capi::CurrentArea;
using trv::capi::GetSession;
using trv::capi::Run;
using trv::capi::RunVoid;
using trv::capi::ToBool;
namespace storage = trv::storage;

namespace {

// Fills a table definition and registers it with the session, which returns its area. Driver 0
// becomes the FoxPro driver and anything outside 1..4 is rejected, as is a negative field count.
// `block` is stored as given; tq_CreateNew passes 0 here.
TQ_AREA BeginDefinition(const char* file, const char* alias, TQ_SHORT driver, TQ_SHORT field_count, int block) {
  if (driver == 0) driver = storage::kDriverFox;
  if (driver < 1 || driver > 4) throw EngineError(trv::kErrBadArgument, "Invalid driver", std::to_string(driver));
  if (field_count < 0)
    throw EngineError(trv::kErrBadArgument, "Invalid number of fields", std::to_string(field_count));
  storage::Definition d;
  d.path = trv::capi::TablePath(Arg(file));
  d.alias = std::string(Arg(alias));
  d.driver = driver;
  d.declared_fields = field_count;
  d.memo_block_size = block;
  return GetSession().BeginDefinition(std::move(d));
}

// Looks up the pending definition of the session's current area. It throws when there is none, so
// CreateNew or CreateNewEx must come before any CreateField, CreateFieldFlags or CreateExec on
// that area.
storage::Definition& CurrentDefinition() {
  auto* d = GetSession().FindDefinition(GetSession().current());
  if (!d) throw EngineError(trv::kErrBadArgument, "Must call CreateNew before CreateField");
  return *d;
}

// Validates one field, appends it to the current definition and returns a reference to the
// appended element. That reference is valid only until the field list grows again, so callers
// change it right away. The type must be exactly one character, the width above 0, and decimals
// 0..255 so that it fits the uint8_t. CheckFieldDef runs before the push, so it sees only the
// fields defined earlier.
storage::FieldDef& DefineField(const char* name, const char* type, TQ_SHORT width, TQ_SHORT decimals) {
  storage::Definition& d = CurrentDefinition();
  std::string_view t = Arg(type);
  if (t.size() != 1) throw EngineError(trv::kErrBadFieldDef, "Invalid field type", std::string(t));
  storage::FieldDef f;
  f.name = std::string(Arg(name));
  f.type = t[0];
  if (width <= 0) throw EngineError(trv::kErrBadFieldDef, "Invalid field length.", f.name);
  if (decimals < 0 || decimals > 255) throw EngineError(trv::kErrBadFieldDef, "Invalid decimals", f.name);
  f.width = uint16_t(width);
  f.decimals = uint8_t(decimals);
  storage::CheckFieldDef(&f, d.fields);
  d.fields.push_back(std::move(f));
  return d.fields.back();
}

}  // namespace

extern "C" {

// Starts a definition with memo block 0.
TQ_AREA tq_CreateNew(const char* file, const char* alias, TQ_SHORT driver, TQ_SHORT field_count) {
  return Run<TQ_AREA>(0, [&] { return BeginDefinition(file, alias, driver, field_count, 0); });
}

// Same as tq_CreateNew, but with an explicit memo block size that must be positive.
TQ_AREA tq_CreateNewEx(const char* file, const char* alias, TQ_SHORT driver, TQ_SHORT field_count,
                       TQ_SHORT memo_block_size) {
  return Run<TQ_AREA>(0, [&] {
    // 0 is how tq_CreateNew asks for the current SET MEMOBLOCK; a caller of this
    // one names a size (1..32: that many 512-byte units, else bytes).
    if (memo_block_size <= 0)
      throw EngineError(trv::kErrBadArgument, "Invalid memo block size", std::to_string(memo_block_size));
    return BeginDefinition(file, alias, driver, field_count, memo_block_size);
  });
}

// Adds a field without flags to the current definition.
void tq_CreateField(const char* name, const char* type, TQ_SHORT width, TQ_SHORT decimals) {
  RunVoid([&] { DefineField(name, type, width, decimals); });
}

// Adds a field with null or autoincrement flags. These flags are only allowed for FoxPro-driver
// tables.
void tq_CreateFieldFlags(const char* name, const char* type, TQ_SHORT width, TQ_SHORT decimals, TQ_SHORT flags) {
  RunVoid([&] {
    storage::Definition& d = CurrentDefinition();
    if (d.driver != storage::kDriverFox)
      throw EngineError(trv::kErrBadFieldDef, "Field flags need a FoxPro table", std::string(Arg(name)));
    // The flags a user sets: may hold no value, and autoincrement (an I
    // field, starting at 1 with step 1).
    if (flags & ~(trv::fields::kFieldNullable | trv::fields::kFieldAutoIncrement))
      throw EngineError(trv::kErrBadFieldDef, "Invalid field flags", std::to_string(flags));
    const bool autoincrement = (flags & trv::fields::kFieldAutoIncrement) != 0;
    if (autoincrement && ((flags & trv::fields::kFieldAutoIncrement) != trv::fields::kFieldAutoIncrement ||
                          std::toupper(static_cast<unsigned char>(Arg(type).empty() ? ' ' : Arg(type)[0])) != 'I'))
      throw EngineError(trv::kErrBadFieldDef, "Autoincrement needs an I field", std::string(Arg(name)));
    // Every flag check is done before this call, so a rejected flag leaves the definition without
    // the field.
    storage::FieldDef& f = DefineField(name, type, width, decimals);
    f.flags = uint8_t(flags);
    // B of width 8: a binary double (its decimals the display's), not a memo.
    if (f.type == 'B' && width == 8) {
      // A binary double's display decimals are capped at 18, which is tighter than DefineField's
      // 255.
      if (decimals > 18) throw EngineError(trv::kErrBadFieldDef, "Invalid decimals", f.name);
      f.width = 8;
      f.decimals = uint8_t(decimals);
    }
    if (autoincrement) {
      // The counter for a new autoincrement field starts at 1 and steps by 1.
      f.autoinc_next = 1;
      f.autoinc_step = 1;
    }
    // Any field defined with flags marks the whole definition as a later FoxPro table.
    d.later_fox = true;
  });
}

// Builds the current area's pending definition. It throws instead when no CreateNew came first.
TQ_BOOL tq_CreateExec(void) {
  return Run<TQ_BOOL>(TQ_FALSE, [] {
    auto& s = GetSession();
    if (!s.FindDefinition(s.current())) throw EngineError(trv::kErrBadArgument, "Must call CreateNew before CreateExec");
    s.ExecuteDefinition(s.current());
    return TQ_TRUE;
  });
}

TQ_BOOL tq_CopyStructure(const char* file, const char* alias) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    // Copies the structure of the current area's table to the named file, resolved as a table
    // path.
    storage::CopyStructure(CurrentArea(), trv::capi::TablePath(Arg(file)));
    return TQ_TRUE;
  });
}

TQ_BOOL tq_CopyStructureExtended(const char* file) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    // Writes the current area's structure to a table file resolved as a table path.
    storage::CopyStructureExtended(CurrentArea(), trv::capi::TablePath(Arg(file)));
    return TQ_TRUE;
  });
}

TQ_AREA tq_CreateFrom(const char* file, const char* alias, const char* structure_file, TQ_SHORT driver) {
  return Run<TQ_AREA>(0, [&] {
    // Driver 0 and the valid range 1..4 work as in BeginDefinition.
    if (driver == 0) driver = storage::kDriverFox;
    if (driver < 1 || driver > 4) throw EngineError(trv::kErrBadArgument, "Invalid driver", std::to_string(driver));
    return storage::CreateFrom(GetSession(), trv::capi::TablePath(Arg(file)), Arg(alias),
                               trv::capi::TablePath(Arg(structure_file)), driver);
  });
}

TQ_BOOL tq_CopyFile(const char* file) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    // Copies the current area's table to a file resolved as a table path.
    storage::CopyFile(CurrentArea(), trv::capi::TablePath(Arg(file)));
    return TQ_TRUE;
  });
}

TQ_BOOL tq_CopyFileText(const char* file, TQ_SHORT format) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    if (Arg(file).empty()) throw EngineError(trv::kErrBadArgument, "Missing file name");
    // Unlike the table copies, the file name is used as given, without TablePath. An empty name
    // throws.
    storage::CopyFileText(CurrentArea(), std::string(Arg(file)), format);
    return TQ_TRUE;
  });
}

TQ_BOOL tq_AppendFrom(const char* file, TQ_SHORT source_type, const char* condition) {
  return Run<TQ_BOOL>(TQ_FALSE, [&] {
    if (Arg(file).empty()) throw EngineError(trv::kErrBadArgument, "Missing file name");
    if (source_type == 0) source_type = storage::kDriverFox;  // no table type: FoxPro, as at open
    // Source types 1..4 are table drivers, so their names go through TablePath. Any other type is
    // opened as the raw path given.
    std::filesystem::path path = source_type >= 1 && source_type <= 4 ? trv::capi::TablePath(Arg(file))
                                                                      : std::filesystem::path(std::string(Arg(file)));
    // The condition is passed on as text and may be empty.
    storage::AppendFrom(CurrentArea(), path, source_type, std::string(Arg(condition)));
    return TQ_TRUE;
  });
}

void tq_Pack(void) {
  // Works on the current area, so an area must be selected first.
  RunVoid([] { storage::Pack(CurrentArea()); });
}

void tq_Zap(void) {
  // Calls Zap on the current area's table directly, not through storage.
  RunVoid([] { CurrentArea().Zap(); });
}

TQ_BOOL tq_DbfEncrypt(void) {
  return Run<TQ_BOOL>(TQ_FALSE, [] {
    // Works on the current area's table.
    storage::Encrypt(CurrentArea());
    return TQ_TRUE;
  });
}

TQ_BOOL tq_DbfDecrypt(void) {
  return Run<TQ_BOOL>(TQ_FALSE, [] {
    // Works on the current area's table, like tq_DbfEncrypt.
    storage::Decrypt(CurrentArea());
    return TQ_TRUE;
  });
}

}  // extern "C"
