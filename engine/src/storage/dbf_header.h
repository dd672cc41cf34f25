// The DBF header and field descriptors: parsing (never trusting a length or an
// offset from the file) and writing.
//
// Layout: 32 bytes of header (signature, date of last update, record count,
// header size, record size, flags), one 32-byte descriptor per field, the
// terminator 0x0D, then bytes up to the header size that other programs put
// there (kept as they are) or, in encrypted tables, our encryption descriptor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "trv_field_types.h"

namespace trv::storage {

// Signature bytes.  Encrypted tables carry the flavour's encrypted signature
// whether they have memo fields or not.
enum Signature : uint8_t {
  kSigPlain = 0x03,         // any flavour without memo fields
  kSigClipperMemo = 0x83,   // Clipper with DBT memo
  kSigClipperCrypt = 0x86,  // Clipper, encrypted
  kSigDbase4Memo = 0x8B,    // dBase IV with DBT memo (dBase IV blocks)
  kSigQuentaMemo = 0xE5,    // Quenta with QMO (or DBT) memo
  kSigQuentaCrypt = 0xE6,   // Quenta, encrypted
  kSigFoxMemo = 0xF5,       // FoxPro with FPT memo
  kSigFoxCrypt = 0xF6,      // FoxPro, encrypted
  // Versions read, never written.
  kSigDbase2 = 0x02,        // dBase II
  kSigDbase7 = 0x04,        // dBase 7 without memo fields
  kSigDbase7Memo = 0x8C,    // dBase 7 with DBT memo (dBase IV blocks)
};

// Driver numbers (the flavours).
enum Driver : int { kDriverNtx = 1, kDriverFox = 2, kDriverQtx = 3, kDriverQtxDbt = 4 };

struct FieldDef {
  std::string name;       // upper case as stored, at most 10 characters
  char type = 'C';        // C N F D L M B G P I Y T @ + O V W Q 0
  uint16_t width = 0;     // bytes in the record (C up to 1023 wide)
  uint8_t decimals = 0;
  uint16_t offset = 0;    // from the start of the record; the deletion flag is byte 0
  uint8_t flags = 0;      // FoxPro field flags (system, nullable, binary, autoincrement)
  // Later FoxPro tables: the field's bits in the hidden null flags (-1: none).
  int16_t null_bit = -1;    // set: the field holds no value
  int16_t length_bit = -1;  // V Q: set when the value is shorter than the field
  // Autoincrement I fields: the next value and the step (descriptor bytes 19..23).
  uint32_t autoinc_next = 0;
  uint8_t autoinc_step = 0;
  // A table of a FoxPro database container whose container gives the field
  // a long name: `name` is that name (upper case), this the header's own.
  std::string short_name;

  // M, G, P, W, and B except the 8-byte binary double of Visual FoxPro.
  bool IsMemo() const { return fields::IsMemoType(type, width); }
};

// Bits of byte 28.
enum : uint8_t {
  kTableHasProductionIndex = 0x01,  // a CDX named like the table opens with it
  kTableHasMemo = 0x02,             // later FoxPro tables: the table has memo fields
  kTableInContainer = 0x04,         // later FoxPro tables: the table belongs to a database container
};

// Code-page marks of byte 29 the engine writes.  A new table is marked with
// the code page its text is stored in: DOS CP437 under OEM translation,
// Windows CP1252 otherwise; a copy keeps its source's mark.
enum CodePageMark : uint8_t {
  kCodePageUnmarked = 0x00,
  kCodePageDos437 = 0x01,
  kCodePageWindows1252 = 0x03,
};

struct DbfHeader {
  uint8_t signature = kSigPlain;
  uint8_t year = 0, month = 0, day = 0;  // last update; year counts from 1900
  uint32_t record_count = 0;
  uint16_t header_size = 0;
  uint16_t record_size = 1;
  uint8_t table_flags = 0;  // byte 28: FoxPro structural index and memo flags (kTableHas...)
  uint8_t language = 0;     // byte 29
  std::vector<FieldDef> fields;
  // Bytes after the terminator up to header_size (for encrypted tables: the
  // encryption descriptor, see crypto.h).
  std::string tail;
  // Tables of a version read but never written (dBase II, dBase 7): its
  // name; empty for the versions we write.
  std::string read_only_version;
  // dBase 7: I, + and O fields hold big-endian values with the sign bit
  // turned (records are converted to the engine's layout as they are read).
  bool dbase7_numbers = false;

  // Offsets, header and record size from the fields and the tail.
  void Layout();
  // Index of `name` (any case), or -1.
  int FindField(std::string_view name) const;
  // Index of the hidden null-flags field (type '0'), or -1.
  int NullFlagsField() const;
};

// Parses a header read from the start of a file of `file_size` bytes.  `data`
// holds at least min(file_size, 65535) bytes.  Throws EngineError kErrNotDbf or
// kErrCorruptHeader with the file in detail().  dBase II (signature 0x02: an
// 8-byte header, 16-byte field descriptors, data at 521) and dBase 7 (0x04,
// 0x8C: 48-byte field descriptors with long names) are read into the same
// form, marked read_only_version; what of them is not read (dBase 7 timestamp
// fields) is kErrCorruptHeader naming the version as not supported.
DbfHeader ParseDbfHeader(std::string_view data, uint64_t file_size, const std::string& file);

// The bytes of the header, header_size long.  REQUIRES: Layout() was called.
std::string SerializeDbfHeader(const DbfHeader& header);

// Whether `type` with `width` and `decimals` makes a field we can write; fills
// `error` with the reason when not.  Widths of D, L, M and friends are fixed.
bool ValidFieldDef(char type, int width, int decimals, std::string* error);
bool ValidFieldName(std::string_view name);

bool IsEncryptedSignature(uint8_t signature);
uint8_t SignatureFor(int driver, bool has_memo, bool encrypted);
// Whether a table of this signature keeps its DBT memos the dBase IV way
// (each with a length header) rather than ended by 0x1A.
bool HasDbase4Memos(uint8_t signature);
// The driver a signature byte suggests (0 when it does not say).
int DriverFromSignature(uint8_t signature);

}  // namespace trv::storage
