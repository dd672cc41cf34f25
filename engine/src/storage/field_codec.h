// Field values to and from their bytes in a record, by field definition.  The
// byte rules themselves are trv_record.h's; these add the engine's typing (a
// number from a date, text from a binary field) and its errors.  No allocation
// on the read paths: scans call these once per field per record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/dbf_header.h"

namespace trv::storage {

// The text of a number right-aligned in `width` with `decimals`; false when the
// integer part does not fit (nothing written then).
bool FormatNumber(double value, int width, int decimals, char* out);
// Readers by field type.  `field` points at the field's bytes.
double DecodeNumber(const FieldDef& def, const char* field);  // N F I + Y O B(8) L(1/0) D(Julian)
int32_t DecodeJulian(const FieldDef& def, const char* field);  // D T @; 0 empty
bool DecodeLogical(const FieldDef& def, const char* field);
// Non-memo field as text: C N F D L as stored; binary types as decimal text.
void DecodeText(const FieldDef& def, const char* field, std::string* out);

// Writers: fill def.width bytes at `out`.  Throw EngineError kErrTypeMismatch
// when the field cannot take the value, kErrValueOutOfBounds when it does not fit.
// REQUIRES: !def.IsMemo().
void EncodeText(const FieldDef& def, std::string_view text, char* out);
void EncodeNumber(const FieldDef& def, double value, char* out);
void EncodeJulian(const FieldDef& def, int32_t julian, char* out);
void EncodeLogical(const FieldDef& def, bool value, char* out);

}  // namespace trv::storage
