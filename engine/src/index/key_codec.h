// Index keys as each file format stores them.
//
// NTX files store keys as text: character keys as their bytes, numeric keys as
// the STR() text with leading blanks turned into "0" (negative numbers with each
// character mirrored around 0x2E so that they sort before the positive ones and
// in reverse magnitude), dates as DTOS() text ("yyyymmdd", eight blanks when
// empty), logicals as "T"/"F".  CDX, IDX and QTX files store character keys as
// their bytes and numbers and dates as eight-byte big-endian doubles whose sign
// bit is flipped (negative numbers: every bit flipped) so that plain byte order
// is numeric order; dates are their Julian day number.  A numeric key of four
// bytes (FoxPro's tags on an Integer field) is the whole number as a big-endian
// 32-bit integer with its sign bit flipped, which sorts the same way.  Keys of either family
// compare as unsigned bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/value.h"

namespace trv::index {

enum class KeyFamily { kText /* NTX */, kBinary /* CDX, IDX, QTX */ };

// The stored length of a key of `type` ('C', 'N', 'D', 'L') whose expression
// yields `width` (character width or numeric STR width).
int StoredKeyLength(KeyFamily family, char type, int width);

// Writes the stored form of `value` (a key of `type`, `length` bytes, numeric
// keys with `decimals`) into `out` (replacing its contents; exactly `length` bytes).
void EncodeKey(KeyFamily family, char type, const Value& value, int length, int decimals,
               std::string* out);

// The stored form of a number as an NTX key of `length` bytes with `decimals`.
std::string NtxNumberKey(double number, int length, int decimals);
// The stored length of a CDX numeric key that holds a 32-bit integer.
constexpr int kIntegerKeyLength = 4;
// The four stored bytes of a whole number (rounded, clamped to 32 bits) in such a key.
std::string IntegerKey(double number);
// The eight stored bytes of a number (or a Julian day) in a CDX key.
std::string BinaryNumberKey(double number);
void BinaryNumberKey(double number, char* out);  // the same into out[0, 8)
double BinaryKeyNumber(std::string_view key);  // REQUIRES key.size() == 8

// Turns the text a caller seeks (tq_Seek) into stored key bytes.  Character keys
// keep the text as it is (a shorter text is a partial key).  Numeric keys read
// the text as a number; date keys read "yyyymmdd" (or a date in the current
// date format); logical keys read T/F/.T./.F./Y/N.  Binary keys of those types
// are always complete.  `*complete` tells whether the result is a whole key.
std::string SeekKeyFromText(KeyFamily family, char type, std::string_view text, int length,
                            int decimals, bool* complete);

// The key as text for callers (tq_KeyData, scopes): numbers as STR() text,
// dates as "yyyymmdd", character keys unchanged.
std::string KeyToText(KeyFamily family, char type, std::string_view key, int length, int decimals);

// "yyyymmdd" of a Julian day; eight blanks for 0 (calendar helpers: common/julian.h).
std::string DtosText(int32_t julian);

// xBase STR(number, width, decimals): right-aligned, rounded, "*" filled on overflow.
std::string StrText(double number, int width, int decimals);

}  // namespace trv::index
