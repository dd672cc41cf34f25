// Keys read straight from the record bytes during bulk index builds.
//
// Most index keys are a field, UPPER() of a character field, STR() of a
// numeric field or DTOS() of a date field.  For those the stored key follows
// from the field's bytes by a copy or a fixed conversion, without the
// expression evaluator and its intermediate texts.  A DirectKey recognises such
// a key expression and writes the key exactly as the evaluator and EncodeKey
// would; where a record's bytes could come out differently (a number stored in
// a form STR() would not write, such as leading zeros or more digits than a
// double holds exactly) it declines, and that record's key goes through the
// evaluator as before.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/record_source.h"
#include "index/key_codec.h"

namespace trv::index {

class DirectKey {
 public:
  // The direct form of the key expression whose canonical text is `canonical`
  // (a key of `key_type`, `key_length` stored bytes, numeric keys with
  // `decimals`), when it has one: the names resolve through `resolver` to
  // fields of `source`.  Otherwise a DirectKey that declines every record.
  static DirectKey For(std::string_view canonical, KeyFamily family, char key_type, int key_length, int decimals,
                       FieldResolver& resolver, const RecordSource& source);

  bool usable() const { return kind_ != Kind::kNone; }
  // Writes the key of `record` (the record's bytes, deletion flag first) into
  // out[0, key_length); false when this record needs the evaluator.
  bool Encode(const char* record, char* out) const;

  // Whether `text` (a numeric field's `width` bytes) is exactly what STR()
  // writes for the number it holds with `decimals`: right-aligned, no leading
  // zeros, the decimals given, a sign only before a non-zero number, and at
  // most 15 digits (so that the number reads back to the same digits).
  static bool IsStrText(const char* text, int width, int decimals);

 private:
  enum class Kind {
    kNone,
    kCopy,          // a character field
    kUpper,         // UPPER() of a character field
    kStr,           // STR() of a numeric field: its text
    kNtxNumber,     // a numeric field in a text-key file: its text with the NTX number encoding
    kBinaryNumber,  // a numeric field in a binary-key file: the eight-byte key
    kNtxDate,       // a date field in a text-key file: "yyyymmdd"
    kBinaryDate,    // a date field in a binary-key file: its Julian day as an eight-byte key
    kDtos,          // DTOS() of a date field
  };
  Kind kind_ = Kind::kNone;
  uint16_t offset_ = 0;
  uint16_t width_ = 0;
  int decimals_ = 0;
};

// Off, bulk builds send every key through the evaluator (tests compare both ways).
void SetDirectKeys(bool on);
bool DirectKeysOn();
// Bulk builds of orders without a FOR condition over at least this many
// records (200,000 unless set) read direct keys on several threads.
void SetParallelKeysFrom(uint32_t records);
uint32_t ParallelKeysFrom();

}  // namespace trv::index
