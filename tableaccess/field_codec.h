// The values of a table's field objects and the bytes of its raw records:
// one field's bytes read into a record buffer's slot (a flag byte, then the
// value in the field object's form) and written back.  The table datasets
// (TZorvanTable, and the statements' own TStatementDbf) share these, so that
// a value reads and writes alike whichever of them holds the table; both
// follow the record codec of engine/include/trv_record.h.
#ifndef TABULIX_TABLEACCESS_FIELD_CODEC_H_
#define TABULIX_TABLEACCESS_FIELD_CODEC_H_

#include <cstdint>
#include <string_view>

#include "dataset/field.h"
#include "tableaccess/statement_table.h"

namespace tableaccess {

// Reads the field's bytes of `record` (not a blob) into `slot` (the flag
// byte, then 1 + DataSize() bytes of value).  `no_value`: the record's null
// flags say the field holds none; `short_value`: its length bit is set (V Q).
// `masked`: an encrypted table read without its password (texts show as
// asterisks, other values as 0).
void DecodeFieldValue(const db::TField* field, const TFieldInfo& info, std::string_view record, bool no_value,
                      bool short_value, bool masked, char* slot);

// Writes the value of `slot` (flag byte first; flag 0: no value) as the
// field's Width bytes at `bytes`.  A two-digit year lands in the hundred
// years from `epoch`.  V and Q text fields: `short_value` tells whether the
// value is shorter than the field (the length bit to set); other fields leave
// it alone.  False when the value does not fit the field ("Translate error.
// Value out of bounds"): nothing is written then.
bool EncodeFieldValue(const db::TField* field, const TFieldInfo& info, const char* slot, int32_t epoch, char* bytes,
                      bool* short_value);

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_FIELD_CODEC_H_
