/*
 * Keeps a session's work areas as a vector of slots indexed by area number minus one. Each slot
 * holds either an open WorkArea or a pending Definition, and a slot holding either one counts as
 * taken. Open and BeginDefinition trim and upper-case the alias, reserve the lowest free number
 * through FreeNumber, and make that area current. ExecuteDefinition writes the defined table and
 * turns its definition slot into an open area. Open, Close, CloseAll and ExecuteDefinition drop
 * the session cache before they change any table.
 */
#include "storage/session.h"

#include <algorithm>
#include <cctype>

#include "common/error.h"
#include "common/same_file.h"
#include "common/settings.h"
#include "trv_record.h"
#include "rtl/strings.h"

namespace trv::storage {

namespace fs = std::filesystem;

Session::~Session() {
  try {
    CloseAll();
  } catch (...) {
    // A destructor cannot report; CloseAll called before it reports the same failure.
  }
}

// The returned pointer points into slots_, and FreeNumber's emplace_back can reallocate the
// vector, so callers index slots_ again after FreeNumber rather than holding a pointer across it.
Session::Slot* Session::SlotOf(int16_t area) const {
  if (area < 1 || size_t(area) > slots_.size()) return nullptr;
  return &slots_[size_t(area) - 1];
}

WorkArea* Session::Find(int16_t area) const {
  Slot* s = SlotOf(area);
  return s ? s->area.get() : nullptr;
}

void Session::NoTable() const {
  throw EngineError(kErrNoTable, "No table in use in this work area", std::to_string(current_));
}

// Both open areas and pending definitions are searched, so an alias reserved by a definition
// cannot be taken by an Open. The lowest matching area number wins.
int16_t Session::FindAlias(std::string_view alias) const {
  while (!alias.empty() && alias.back() == ' ') alias.remove_suffix(1);
  if (alias.empty()) return 0;
  for (size_t i = 0; i < slots_.size(); ++i) {
    const Slot& s = slots_[i];
    if ((s.area && rtl::SameText(s.area->alias(), alias)) || (s.definition && rtl::SameText(s.definition->alias, alias)))
      return int16_t(i + 1);
  }
  return 0;
}

WorkArea* Session::FindByAlias(std::string_view alias) const { return Find(FindAlias(alias)); }

bool Session::IsOpen(const fs::path& path) const {
  for (const Slot& s : slots_)
    if (s.area && SameFile(s.area->TablePath(), path)) return true;
  return false;
}

// Reuses the lowest slot that has neither an area nor a definition, and grows the vector only when
// every slot is taken. For example, with three slots and area 2 empty, it returns 2; with all
// three taken it appends and returns 4, unless max_areas_ is already reached.
int16_t Session::FreeNumber() const {
  for (size_t i = 0; i < slots_.size(); ++i)
    if (!slots_[i].area && !slots_[i].definition) return int16_t(i + 1);
  if (slots_.size() >= size_t(max_areas_))
    throw EngineError(kErrTooManyAreas, "Too many tables open", std::to_string(max_areas_));
  slots_.emplace_back();
  return int16_t(slots_.size());
}

// Example: "9sales_report.dbf" gives "9SALES_REP", then "_" is inserted because it starts with a
// digit, and it is cut back to "_9SALES_RE". If that alias is taken, the first retry is
// "_9SALES_R1", so the digits replace the tail and the alias stays at 10 characters.
std::string Session::UniqueAlias(const fs::path& file) const {
  std::string base = file.stem().string();
  std::string alias;
  for (char c : base) {
    if (alias.size() >= 10) break;
    alias += std::isalnum((unsigned char)c) ? char(std::toupper((unsigned char)c)) : '_';
  }
  // An empty stem becomes "_".
  if (alias.empty() || std::isdigit((unsigned char)alias[0])) alias.insert(alias.begin(), '_');
  if (alias.size() > 10) alias.resize(10);
  std::string candidate = alias;
  for (int n = 1; FindAlias(candidate) != 0; ++n) {
    std::string digits = std::to_string(n);
    candidate = alias.substr(0, std::min(alias.size(), 10 - digits.size())) + digits;
  }
  return candidate;
}

// The alias is checked and the number reserved before Table::Open. If the open throws, the
// reserved slot stays empty and reusable, and current_ is left unchanged.
int16_t Session::Open(const fs::path& path, std::string_view alias_in, const OpenOptions& options) {
  std::string alias(alias_in);
  while (!alias.empty() && alias.back() == ' ') alias.pop_back();
  for (auto& c : alias) c = char(std::toupper((unsigned char)c));
  if (alias.empty()) alias = UniqueAlias(path);
  else if (FindAlias(alias) != 0) throw EngineError(kErrAliasInUse, "Alias already in use", alias);
  int16_t number = FreeNumber();
  DropCache();
  auto table = Table::Open(path, options);
  auto area = std::make_unique<WorkArea>(*this, number, alias, std::move(table));
  slots_[size_t(number) - 1].area = std::move(area);
  current_ = number;
  return number;
}

// Any pending definition in the slot is discarded too. The area is moved out of the slot before
// Close, so the slot is free even if Close throws, and the area is destroyed when the pointer
// leaves scope.
void Session::Close(int16_t area) {
  if (area == 0) area = current_;
  Slot* s = SlotOf(area);
  if (!s) return;
  DropCache();
  s->definition.reset();
  if (!s->area) return;
  std::unique_ptr<WorkArea> a = std::move(s->area);
  a->Close();
}

// Every slot is closed even after an earlier close fails. Only the first exception is rethrown,
// after the slots are cleared and current_ is reset to 1.
void Session::CloseAll() {
  DropCache();
  std::exception_ptr error;
  for (size_t i = 0; i < slots_.size(); ++i) {
    try {
      Close(int16_t(i + 1));
    } catch (...) {
      if (!error) error = std::current_exception();
    }
  }
  slots_.clear();
  current_ = 1;
  if (error) std::rethrow_exception(error);
}

// A definition reserves a work area number just like an open table. Its alias is stored already
// normalised, so FindAlias matches it later.
int16_t Session::BeginDefinition(Definition definition) {
  std::string alias = definition.alias;
  while (!alias.empty() && alias.back() == ' ') alias.pop_back();
  for (auto& c : alias) c = char(std::toupper((unsigned char)c));
  if (alias.empty()) alias = UniqueAlias(definition.path);
  else if (FindAlias(alias) != 0) throw EngineError(kErrAliasInUse, "Alias already in use", alias);
  definition.alias = alias;
  int16_t number = FreeNumber();
  slots_[size_t(number) - 1].definition = std::make_unique<Definition>(std::move(definition));
  current_ = number;
  return number;
}

Definition* Session::FindDefinition(int16_t area) const {
  Slot* s = SlotOf(area);
  return s ? s->definition.get() : nullptr;
}

bool NeedsLaterFox(char type) { return type == 'V' || type == 'Q' || type == 'W' || type == 'Y' || type == 'T'; }

// Example: " customer_name " is trimmed to "customer_name", cut to "customer_n", validated, and
// upper-cased to "CUSTOMER_N" before the duplicate check. The check compares exactly, so it relies
// on the entries in `others` being normalised the same way.
void CheckFieldDef(FieldDef* f, const std::vector<FieldDef>& others) {
  std::string name = f->name;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(name.begin());
  if (name.empty() || !std::isalpha((unsigned char)name[0]))
    throw EngineError(kErrBadFieldDef, "Invalid field name. Field names must begin with a letter", f->name);
  if (name.size() > 10) name.resize(10);  // the format holds 10 characters; xBase programs cut longer names
  if (!ValidFieldName(name)) throw EngineError(kErrBadFieldDef, "Invalid field name", f->name);
  for (auto& c : name) c = char(std::toupper((unsigned char)c));
  for (const auto& o : others)
    if (o.name == name) throw EngineError(kErrBadFieldDef, "Duplicate field name", name);
  f->name = name;
  f->type = char(std::toupper((unsigned char)f->type));
  // The width check comes before the fixed-width normalisation, so a width of 0 is rejected even
  // for a type whose width is then forced.
  if (f->width <= 0) throw EngineError(kErrBadFieldDef, "Invalid field length.", name);
  // A type of one width (D, L, I, the memos) takes it whatever was asked.
  const fields::FieldType* kind = fields::NewFieldType(f->type);
  if (kind != nullptr && kind->create_min == kind->create_max) {
    f->width = kind->create_min;
    f->decimals = 0;
  }
  std::string error;
  if (!ValidFieldDef(f->type, f->width, f->decimals, &error)) {
    // A bad type gets the type letter added to the message; every other error is reported with the
    // field name only.
    if (error == "Invalid field type")
      throw EngineError(kErrBadFieldDef, "Invalid field type", name + " (" + std::string(1, f->type) + ")");
    throw EngineError(kErrBadFieldDef, error, name);
  }
}

// The definition is moved out and its slot cleared first, so after any later throw the slot is
// free and the definition is gone.
void Session::ExecuteDefinition(int16_t area) {
  Slot* s = SlotOf(area);
  if (!s || !s->definition) throw EngineError(kErrBadArgument, "Must call CreateNew before CreateExec");
  Definition def = std::move(*s->definition);
  s->definition.reset();
  DropCache();
  if (def.fields.empty()) throw EngineError(kErrBadFieldDef, "No fields defined", def.path.string());
  if (IsOpen(def.path)) throw EngineError(kErrCopyOntoSelf, "Table is open", def.path.string());
  DbfHeader header;
  header.fields = def.fields;
  header.language = CurrentSettings().translate ? kCodePageDos437 : kCodePageWindows1252;
  // V, Q, W, Y and T fields are accepted only in a later FoxPro table written by the Fox driver.
  if (!def.later_fox || def.driver != kDriverFox) {
    for (const FieldDef& f : header.fields)
      if (NeedsLaterFox(f.type))
        throw EngineError(kErrBadFieldDef, "Field type needs a later FoxPro table", f.name + " (" + std::string(1, f.type) + ")");
  }
  if (def.later_fox && def.driver == kDriverFox) {
    // A later FoxPro table: its signature (0x31 with an autoincrement field,
    // 0x32 with a V or Q field), the area after the field list, and the hidden
    // null flags with a bit for each V or Q field and each field that may
    // hold no value.
    int bits = 0;
    bool autoincrement = false, var_length = false;
    for (FieldDef& f : header.fields) {
      autoincrement = autoincrement || fields::IsAutoIncrement(f.type, f.flags);
      var_length = var_length || fields::IsVarLengthType(f.type);
      if (f.IsMemo()) f.width = 4;  // binary memo references
      int16_t length_bit = -1, null_bit = -1;
      fields::GiveNullBits(f.type, f.flags, &bits, &length_bit, &null_bit);
    }
    // The flag bytes are rounded up: for example, 9 bits need (9 + 7) / 8 = 2 bytes.
    if (bits > 0) {
      FieldDef flags;
      flags.name = "_NullFlags";
      flags.type = fields::kNullFlagsType;
      flags.width = uint16_t((bits + 7) / 8);
      flags.flags = fields::kFieldSystem | 0x04;  // a system field of binary bytes
      header.fields.push_back(flags);
    }
    // A V or Q field takes precedence, so a table with both an autoincrement field and a V field
    // gets 0x32.
    header.signature = var_length ? 0x32 : autoincrement ? 0x31 : 0x30;
    header.tail.assign(fields::kLaterFoxTail, '\0');
  }
  // A block size of 0 or less in the definition falls back to the current setting.
  int block = def.memo_block_size > 0 ? def.memo_block_size : CurrentSettings().memo_block_size;
  Table::Create(def.path, def.driver, header, block);
  // A production index of a table this one replaces no longer fits it.
  std::error_code ec;
  // Errors from exists and remove go into `ec` and are not thrown, so a companion index that
  // cannot be removed does not stop the create.
  for (const char* ext : {".cdx", ".qtx"}) {
    fs::path idx = CompanionPath(def.path, ext);
    if (fs::exists(idx, ec)) fs::remove(idx, ec);
  }
  // The new table is reopened exclusively under the definition's own area number and alias, and
  // that area becomes current.
  OpenOptions options;
  options.mode = OpenMode::kExclusive;
  options.driver = def.driver;
  options.lock_style = LockStyle(CurrentSettings().lock_scheme);
  auto table = Table::Open(def.path, options);
  s->area = std::make_unique<WorkArea>(*this, area, def.alias, std::move(table));
  current_ = area;
}

}  // namespace trv::storage
