// What the expression language needs of a table: names resolved to fields once,
// at compile time, and the raw bytes of the current record at evaluation time.
// Storage implements both interfaces; expressions and indexes only use them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "trv_record.h"

namespace trv {

class RecordSource;

// A field resolved at compile time.  `offset` counts the deletion flag as byte 0,
// so the field's bytes are RecordBuffer()[offset, offset + width).
struct FieldBinding {
  RecordSource* source = nullptr;
  int16_t field_index = 0;  // 0-based position in the table
  char type = 'C';          // DBF type letter: C N F D L M B G P I ...
  uint16_t offset = 0;
  uint16_t width = 0;
  uint16_t decimals = 0;
  // V and Q fields of a later FoxPro table: the field's length bit and where
  // the null flags stand in the record (-1: no length bit).
  int16_t length_bit = -1;
  uint16_t flags_offset = 0;
  uint16_t flags_width = 0;
};

// One open table as seen by an expression.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // The current record: RecSize() bytes, deletion flag first.  Valid until the
  // table moves or changes; an index build points it at each record in turn.
  virtual const char* RecordBuffer() const = 0;
  virtual uint32_t RecNo() const = 0;
  virtual uint32_t RecCount() const = 0;
  virtual bool Deleted() const { return fields::IsDeleted(RecordBuffer()); }
  // Reads the memo (or blob) of a memo field of the current record into `out`.
  // An empty reference gives an empty value.  Throws EngineError on a broken memo.
  virtual void ReadMemo(const FieldBinding& field, std::string* out) = 0;
};

// Resolves names while an expression compiles: NAME in the default table,
// ALIAS->NAME in the work area with that alias.  Names compare without regard to case.
class FieldResolver {
 public:
  virtual ~FieldResolver() = default;
  // False when there is no such alias or field.
  virtual bool ResolveField(std::string_view alias, std::string_view name, FieldBinding* out) = 0;
};

}  // namespace trv
