/* The field types of a DBF table: one row per type letter with its name, its
 * width and decimals rules, how its bytes store the value (the codec of
 * trv_record.h and trv_fields.h reads and writes them), and how each layer
 * shows and edits it: the engine's expressions, the table dataset, the
 * expression builder, UPDATE and CALCULATE, the exports, the code generator
 * and SQL.  A layer asks the row of a field (FieldTypeOf) instead of testing
 * type letters of its own, so that a new type is a row here plus its codec
 * functions.
 *
 * B is two rows: 8 bytes wide it is a double, any other width a memo
 * reference.  C++ only (header-only).
 */
#ifndef TRV_FIELD_TYPES_H_
#define TRV_FIELD_TYPES_H_

#ifdef __cplusplus

#include <cstdint>

namespace trv::fields {

// How a field's bytes hold its value.
enum class Storage : uint8_t {
  kText,        // C: bytes, blanks to the right
  kNumberText,  // N F: a number right-aligned in blanks
  kDateText,    // D: YYYYMMDD
  kLogical,     // L: one byte
  kMemoRef,     // M G P W, B not of width 8: a memo block (10 digits, or 4 bytes)
  kInt32,       // I +: 32-bit little-endian
  kCurrency,    // Y: 64-bit little-endian in 1/10000
  kDouble,      // O, B of width 8: IEEE double
  kDateTime,    // T @: Julian day and milliseconds
  kVarBytes,    // V Q: bytes, a shorter value counts them in the last byte
  kNullFlags,   // 0: the hidden null flags of the later FoxPro tables
};

// The bytes a value of the storage takes in a record (0: as wide as the field).
constexpr int StorageSize(Storage s) {
  switch (s) {
    case Storage::kDateText: return 8;
    case Storage::kLogical: return 1;
    case Storage::kInt32: return 4;
    case Storage::kCurrency: case Storage::kDouble: case Storage::kDateTime: return 8;
    default: return 0;
  }
}

// The decimals a field of the type may have.
enum class Decimals : uint8_t {
  kNone,    // always 0
  kNumber,  // up to 15, and at most the width less 2 (room for "0.")
};

// What an expression reads from the field: the engine's value types, memos
// read as their text.
enum class ValueKind : uint8_t { kCharacter, kNumeric, kDate, kLogical, kMemo, kNone };

// The field the table dataset makes of it.
enum class DatasetKind : uint8_t {
  kNone,      // no field object (the hidden null flags)
  kString,    // C V Q, as wide as the field
  kNumber,    // N F: a small integer up to 4 digits without decimals, else a float
  kInteger,   // I
  kAutoInc,   // +
  kCurrency,  // Y
  kFloat,     // O, B of width 8
  kDate,      // D
  kDateTime,  // T @
  kBoolean,   // L
  kMemo,      // M
  kBlob,      // B G P W
};

// How UPDATE (and the tools that write a value of an expression) put a value
// into the field.
enum class EditKind : uint8_t {
  kNone,     // not written by an expression (memos of binary data, autoincrement, date-time, varchar)
  kText,     // C: a text
  kMemo,     // M: the memo's text
  kNumber,   // N F I Y O, B of width 8: a number
  kDate,     // D: a date, or a text that reads as one
  kLogical,  // L
};

// Its part of an index key over several fields (the key of a field alone is
// the field itself).
enum class KeyForm : uint8_t {
  kNone,     // memos cannot be indexed
  kText,     // the field as it is
  kNumber,   // STR(field, width, decimals)
  kDate,     // DTOS(field)
  kLogical,  // IIF(field, "T", "F")
};

// The field of the record type the code generator declares.
enum class SourceKind : uint8_t {
  kString,    // C: a string of the field's width up to 255, a long string beyond
  kText,      // a long string
  kDate,
  kMemo,
  kBlob,
  kInteger,
  kNumber,    // N: an integer up to 9 digits without decimals, else a float
  kFloat,
  kCurrency,
  kBoolean,
};

struct FieldType {
  char letter;
  uint16_t only_width;  // 0: the row holds for every width; else for this width only
  const char* name;
  Storage storage;

  // Widths in a table file: a fixed width, else 1 to max_width.  Memo
  // references are 10 bytes, or 4 in the later FoxPro tables.
  uint16_t fixed_width;
  uint16_t max_width;
  // Widths of a new field (tq_CreateField): create_min to create_max; equal,
  // the width a new field is given whatever was asked.  0: a field of the
  // type cannot be created.
  uint16_t create_min;
  uint16_t create_max;
  Decimals decimals;

  // How the layers show and edit it.
  ValueKind value;          // the engine's expressions (and the type checks of the tools and exports)
  DatasetKind dataset;      // the table dataset (grid, SQL over open tables)
  const char* builder_name; // the expression builder's field list; nullptr: "UnKnown"
  EditKind edit;            // UPDATE with FOR
  const char* empty_value;  // CALCULATE's default condition "FIELD = ..." (nullptr: none)
  KeyForm key;              // a part of an index key over several fields; SQL's CREATE INDEX
  bool sql_literal;         // SQL's index narrowing writes a range value as a literal of the value kind
  SourceKind source;        // the code generator's record field
  char source_letter;       // the letter the generated code creates the field with
};

// The rows.  Widths: C keeps the high byte of a wide width in its
// decimals byte (up to 65535); N and F read any width in a file, but are made
// up to 20 wide.
inline constexpr FieldType kFieldTypes[] = {
    // letter, only width, name, storage,
    //   fixed, max, create min, create max, decimals,
    //   value, dataset, builder name, edit, empty value, key, SQL literal, source, source letter
    {'C', 0, "Character", Storage::kText,
     0, 65535, 1, 1023, Decimals::kNone,
     ValueKind::kCharacter, DatasetKind::kString, "Character", EditKind::kText, "\" \"", KeyForm::kText, true,
     SourceKind::kString, 'C'},
    {'N', 0, "Numeric", Storage::kNumberText,
     0, 255, 1, 20, Decimals::kNumber,
     ValueKind::kNumeric, DatasetKind::kNumber, "Numeric", EditKind::kNumber, "0", KeyForm::kNumber, true,
     SourceKind::kNumber, 'N'},
    {'F', 0, "Float", Storage::kNumberText,
     0, 255, 1, 20, Decimals::kNumber,
     ValueKind::kNumeric, DatasetKind::kNumber, nullptr, EditKind::kNumber, "0", KeyForm::kNumber, true,
     SourceKind::kFloat, 'F'},
    {'D', 0, "Date", Storage::kDateText,
     8, 8, 8, 8, Decimals::kNone,
     ValueKind::kDate, DatasetKind::kDate, "Date", EditKind::kDate, "CTOD(\" / / \")", KeyForm::kDate, true,
     SourceKind::kDate, 'D'},
    {'L', 0, "Logical", Storage::kLogical,
     1, 1, 1, 1, Decimals::kNone,
     ValueKind::kLogical, DatasetKind::kBoolean, "Logical", EditKind::kLogical, ".F.", KeyForm::kLogical, true,
     SourceKind::kBoolean, 'L'},
    {'M', 0, "Memo", Storage::kMemoRef,
     0, 10, 10, 10, Decimals::kNone,
     ValueKind::kMemo, DatasetKind::kMemo, "Memo", EditKind::kMemo, "\" \"", KeyForm::kNone, true,
     SourceKind::kMemo, 'M'},
    {'B', 8, "Double", Storage::kDouble,
     8, 8, 0, 0, Decimals::kNone,
     ValueKind::kNumeric, DatasetKind::kFloat, "Blob", EditKind::kNumber, nullptr, KeyForm::kNone, true,
     SourceKind::kFloat, 'B'},
    {'B', 0, "Blob", Storage::kMemoRef,
     0, 10, 10, 10, Decimals::kNone,
     ValueKind::kMemo, DatasetKind::kBlob, "Blob", EditKind::kNone, nullptr, KeyForm::kNone, false,
     SourceKind::kBlob, 'M'},
    {'G', 0, "General", Storage::kMemoRef,
     0, 10, 10, 10, Decimals::kNone,
     ValueKind::kMemo, DatasetKind::kBlob, nullptr, EditKind::kNone, nullptr, KeyForm::kNone, false,
     SourceKind::kBlob, 'G'},
    {'P', 0, "Picture", Storage::kMemoRef,
     0, 10, 10, 10, Decimals::kNone,
     ValueKind::kMemo, DatasetKind::kBlob, "Picture", EditKind::kNone, nullptr, KeyForm::kNone, false,
     SourceKind::kBlob, 'M'},
    {'I', 0, "Integer", Storage::kInt32,
     4, 4, 4, 4, Decimals::kNone,
     ValueKind::kNumeric, DatasetKind::kInteger, "Long Integer", EditKind::kNumber, nullptr, KeyForm::kNumber, true,
     SourceKind::kInteger, 'I'},
    {'+', 0, "Autoincrement", Storage::kInt32,
     4, 4, 0, 0, Decimals::kNone,
     ValueKind::kNumeric, DatasetKind::kAutoInc, nullptr, EditKind::kNone, nullptr, KeyForm::kNumber, false,
     SourceKind::kInteger, '+'},
    {'Y', 0, "Currency", Storage::kCurrency,
     8, 8, 8, 8, Decimals::kNone,
     ValueKind::kNumeric, DatasetKind::kCurrency, nullptr, EditKind::kNumber, nullptr, KeyForm::kNumber, true,
     SourceKind::kCurrency, 'Y'},
    {'O', 0, "Double", Storage::kDouble,
     8, 8, 0, 0, Decimals::kNone,
     ValueKind::kNumeric, DatasetKind::kFloat, nullptr, EditKind::kNumber, nullptr, KeyForm::kNumber, false,
     SourceKind::kFloat, 'O'},
    {'T', 0, "DateTime", Storage::kDateTime,
     8, 8, 8, 8, Decimals::kNone,
     ValueKind::kDate, DatasetKind::kDateTime, nullptr, EditKind::kNone, nullptr, KeyForm::kDate, false,
     SourceKind::kDate, 'T'},
    {'@', 0, "Timestamp", Storage::kDateTime,
     8, 8, 0, 0, Decimals::kNone,
     ValueKind::kDate, DatasetKind::kDateTime, nullptr, EditKind::kNone, nullptr, KeyForm::kDate, false,
     SourceKind::kDate, '@'},
    {'V', 0, "Varchar", Storage::kVarBytes,
     0, 255, 1, 254, Decimals::kNone,
     ValueKind::kCharacter, DatasetKind::kString, nullptr, EditKind::kNone, nullptr, KeyForm::kText, false,
     SourceKind::kText, 'V'},
    {'Q', 0, "Varbinary", Storage::kVarBytes,
     0, 255, 1, 254, Decimals::kNone,
     ValueKind::kCharacter, DatasetKind::kString, nullptr, EditKind::kNone, nullptr, KeyForm::kText, false,
     SourceKind::kText, 'Q'},
    {'W', 0, "Blob", Storage::kMemoRef,
     0, 10, 10, 10, Decimals::kNone,
     ValueKind::kMemo, DatasetKind::kBlob, nullptr, EditKind::kNone, nullptr, KeyForm::kNone, false,
     SourceKind::kText, 'W'},
    {'0', 0, "_NullFlags", Storage::kNullFlags,
     0, 255, 0, 0, Decimals::kNone,
     ValueKind::kNone, DatasetKind::kNone, nullptr, EditKind::kNone, nullptr, KeyForm::kNone, false,
     SourceKind::kText, '0'},
};

// The row of a type letter at a width (nullptr: not a field type).
constexpr const FieldType* FieldTypeOf(char letter, int width) {
  for (const FieldType& t : kFieldTypes)
    if (t.letter == letter && (t.only_width == 0 || t.only_width == width)) return &t;
  return nullptr;
}

// The row of a new field of the letter, whatever width was asked (B: the
// memo), or nullptr when a field of it cannot be created.
constexpr const FieldType* NewFieldType(char letter) {
  for (const FieldType& t : kFieldTypes)
    if (t.letter == letter && t.only_width == 0) return t.create_max > 0 ? &t : nullptr;
  return nullptr;
}

// Whether a field's bytes are a memo reference.
constexpr bool IsMemoType(char letter, int width) {
  const FieldType* t = FieldTypeOf(letter, width);
  return t != nullptr && t->storage == Storage::kMemoRef;
}

// Whether a width is one a table file may give the type: its fixed width,
// 10 or 4 for a memo reference, else 1 to its greatest width.
constexpr bool ValidFileWidth(const FieldType& t, int width) {
  if (t.storage == Storage::kMemoRef) return width == 10 || width == 4;
  if (t.fixed_width != 0) return width == t.fixed_width;
  return width >= 1 && width <= t.max_width;
}

// Whether the decimals suit a field of the type and width.
constexpr bool ValidDecimals(const FieldType& t, int width, int decimals) {
  if (decimals < 0) return false;
  if (t.decimals == Decimals::kNone) return decimals == 0;
  return decimals <= 15 && (decimals == 0 || decimals <= width - 2);
}

}  // namespace trv::fields

#endif /* __cplusplus */

#endif /* TRV_FIELD_TYPES_H_ */
