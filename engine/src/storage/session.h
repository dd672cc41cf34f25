// The work areas of one engine session: numbers, aliases, the current work
// area, and tables being defined (tq_CreateNew .. tq_CreateExec).  The C
// interface keeps one per session (capi/capi_session.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/area_host.h"
#include "storage/dbf_header.h"
#include "storage/table.h"
#include "storage/work_area.h"

namespace trv::storage {

// A table being defined field by field.
struct Definition {
  std::filesystem::path path;
  std::string alias;
  int driver = kDriverFox;
  int declared_fields = 0;
  int memo_block_size = 0;  // 0: the current SET MEMOBLOCK
  std::vector<FieldDef> fields;
  bool later_fox = false;  // FoxPro: a later FoxPro table (null flags, the 263-byte area)
};

class Session final : public AreaHost {
 public:
  Session() = default;
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens a table in the lowest free work area, which becomes current; returns
  // its number.  An empty alias is made from the file name.  Throws EngineError.
  int16_t Open(const std::filesystem::path& path, std::string_view alias, const OpenOptions& options);
  // Closes work area `area` (0: the current one).  Throws on write errors (the area is closed anyway).
  void Close(int16_t area);
  void CloseAll();

  // Makes `area` current (it need not be in use); 0 selects the lowest unused work area.
  void Select(int16_t area) { current_ = area == 0 ? FreeNumber() : area; }
  int16_t current() const { return current_; }
  WorkArea* Find(int16_t area) const;
  // The current work area; throws kErrNoTable when it is not in use.  Inline:
  // every call of the C interface asks for it.
  WorkArea& Current() const {
    if (current_ >= 1 && size_t(current_) <= slots_.size())
      if (WorkArea* a = slots_[size_t(current_) - 1].area.get()) return *a;
    NoTable();
  }
  int16_t FindAlias(std::string_view alias) const;  // 0 when none
  WorkArea* FindByAlias(std::string_view alias) const override;
  // Whether some work area has `path` open.
  bool IsOpen(const std::filesystem::path& path) const override;

  int16_t max_areas() const { return max_areas_; }
  void set_max_areas(int16_t n) { max_areas_ = n < 1 ? 1 : n; }

  // ---- definitions ----
  int16_t BeginDefinition(Definition definition);
  Definition* FindDefinition(int16_t area) const;
  // Writes the defined table and opens it exclusively in the definition's work area.
  void ExecuteDefinition(int16_t area);

  // An alias that no work area uses, made from `file` (upper case, at most 10 characters).
  std::string UniqueAlias(const std::filesystem::path& file) const;

  // A cache the C interface keeps per session (compiled expressions).  It is
  // dropped whenever a work area opens, closes, is created or reopens its
  // table, so nothing in it outlives the fields it was bound to.
  struct Cache {
    virtual ~Cache() = default;
  };
  Cache* cache() const { return cache_.get(); }
  void set_cache(std::unique_ptr<Cache> cache) { cache_ = std::move(cache); }
  void DropCache() override { cache_.reset(); }

 private:
  struct Slot {
    std::unique_ptr<WorkArea> area;
    std::unique_ptr<Definition> definition;
  };
  int16_t FreeNumber() const;
  [[noreturn]] void NoTable() const;
  Slot* SlotOf(int16_t area) const;

  mutable std::vector<Slot> slots_;  // index = work area - 1
  int16_t current_ = 1;
  int16_t max_areas_ = 4096;
  // Last, so it goes before the work areas its entries point into.
  std::unique_ptr<Cache> cache_;
};

// Checks a new table's fields; throws kErrBadFieldDef with the message the
// definition calls report.  Normalises fixed widths (D 8, L 1, M 10, I 4).
void CheckFieldDef(FieldDef* field, const std::vector<FieldDef>& others);
// Field types only a later FoxPro table holds (V Q W Y T).
bool NeedsLaterFox(char type);

}  // namespace trv::storage
