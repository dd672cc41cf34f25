// The parameter stream: the byte format in which the parameters of an SQL
// statement cross to the SQL engine library (and, inside a request, to the
// database server).  One entry per parameter, in list order:
//
//   8 hex digits  size L of the value
//   2 hex digits  data type (the field-type ordinals of zorvansql60.h)
//   2 hex digits  parameter type (0 unknown, 1 input, 2 output, 3 both, 4 result)
//   20 characters the name, blank-padded (a longer name is cut)
//   L bytes       the value in its binary form
//
// Binary forms: texts (string, memo) with a closing zero byte; small integers
// and words 2 bytes, Booleans 2 bytes (1 or 0), integers 4 bytes, floats and
// currency 8-byte doubles, all little-endian; a date is the 32-bit day number
// counted from 1 January of year 1 as day 1, a time the 32-bit milliseconds
// since midnight, a date-time the double of milliseconds since the start of
// 1 January of year 1; blobs are their bytes without terminator.
#ifndef TABULIX_TABLEACCESS_SQL_PARAM_STREAM_H_
#define TABULIX_TABLEACCESS_SQL_PARAM_STREAM_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/blob_stream.h"
#include "dataset/db_common.h"
#include "dataset/params.h"
#include "dataset/variant.h"

namespace tableaccess {

// The ordinal a field type carries in the streams of the SQL library.
int32_t SqlStreamTypeOf(db::TFieldType type);
// The field type of a stream ordinal; ftUnknown for ordinals the data-access
// framework has no type for.
db::TFieldType FieldTypeOfSqlStreamType(int32_t ordinal);

// The entries of `params` (none: an empty text).  A parameter whose type has
// no binary form raises EDatabaseError "Field '<name>' is of an unknown type"
// (ftUnknown) or "Field '<name>' is of an unsupported type".
std::string ParamsToStreamBytes(const db::TParams* params);
// Empties `stream` and writes the entries into it; position 0 afterwards.
void ParamsToStream(const db::TParams* params, db::TMemoryStream& stream);

// One entry read back.
struct TSqlStreamParam {
  std::string Name;            // trimmed
  int32_t StreamType = 0;      // the data-type ordinal as written
  db::TFieldType DataType = db::ftUnknown;
  db::TParamType ParamType = db::ptUnknown;
  uint32_t Size = 0;           // L
  db::Variant Value;           // the decoded value (null when L is 0)
};

// Reads every entry of `bytes`.  A size field that is not hexadecimal counts
// as 0.  Raises EDatabaseError for a type or parameter-type field that is not
// hexadecimal, an entry cut short, or a value whose size does not fit its
// type ("Invalid parameter stream: ...").
std::vector<TSqlStreamParam> ReadParamStream(std::string_view bytes);

// Day numbers of the binary forms.
int32_t DateToStreamDay(double serial);
double StreamDayToDate(int32_t day);
double DateTimeToStreamMSecs(double serial);
double StreamMSecsToDateTime(double msecs);

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_SQL_PARAM_STREAM_H_
