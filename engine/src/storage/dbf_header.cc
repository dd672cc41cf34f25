/*
 * Reads and writes the DBF header and its 32-byte field descriptors, and answers the field,
 * signature and driver questions that opening or creating a table asks. ParseDbfHeader checks each
 * size and offset it takes from the file against the file, the bytes read and the fields already
 * read, and throws kErrNotDbf or kErrCorruptHeader. SerializeDbfHeader writes the same layout back
 * and relies on Layout having set offsets and sizes. The validators check the names and
 * definitions of new fields against the field-type tables.
 */
#include "storage/dbf_header.h"

#include <cctype>
#include <cstring>

#include "common/error.h"
#include "trv_record.h"

namespace trv::storage {

namespace {

uint16_t Le16(const char* p) { return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8); }
uint32_t Le32(const char* p) {
  return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
         uint32_t(uint8_t(p[3])) << 24;
}
void PutLe16(char* p, uint16_t v) { p[0] = char(v); p[1] = char(v >> 8); }
void PutLe32(char* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = char(v >> (8 * i)); }

bool KnownSignature(uint8_t s) {
  switch (s) {
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x30: case 0x31: case 0x32: case 0x43: case 0x63:
    case 0x7B: case 0x83: case 0x86: case 0x8B: case 0x8E: case 0xCB: case 0xE5: case 0xE6: case 0xF5:
    case 0xF6: case 0xFB:
      return true;
    default:
      return false;
  }
}


}  // namespace

// Byte 0 is the deletion flag, so offsets start at 1. Widths 10 and 8 give offsets 1 and 11 and a
// record size of 19; with an empty tail the header is 32 + 64 + 1 = 97 bytes.
void DbfHeader::Layout() {
  uint32_t offset = 1;
  for (auto& f : fields) {
    f.offset = uint16_t(offset);
    offset += f.width;
  }
  record_size = uint16_t(offset);
  header_size = uint16_t(32 + 32 * fields.size() + 1 + tail.size());
}

// The lengths are checked first, then bytes are compared after toupper; the first match wins when
// names repeat.
int DbfHeader::FindField(std::string_view name) const {
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& n = fields[i].name;
    if (n.size() != name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < n.size() && same; ++k)
      same = std::toupper((unsigned char)n[k]) == std::toupper((unsigned char)name[k]);
    if (same) return int(i);
  }
  return -1;
}

int DbfHeader::NullFlagsField() const {
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].type == fields::kNullFlagsType) return int(i);
  return -1;
}

DbfHeader ParseDbfHeader(std::string_view data, uint64_t file_size, const std::string& file) {
  auto corrupt = [&](const std::string& why) { return EngineError(kErrCorruptHeader, "Corrupt table header: " + why, file); };
  if (data.size() < 32 || file_size < 32) throw EngineError(kErrNotDbf, "Not a DBF table", file);
  const char* p = data.data();
  DbfHeader h;
  h.signature = uint8_t(p[0]);
  if (!KnownSignature(h.signature)) throw EngineError(kErrNotDbf, "Not a DBF table", file);
  h.year = uint8_t(p[1]);
  h.month = uint8_t(p[2]);
  h.day = uint8_t(p[3]);
  h.record_count = Le32(p + 4);
  h.header_size = Le16(p + 8);
  h.record_size = Le16(p + 10);
  h.table_flags = uint8_t(p[28]);
  h.language = uint8_t(p[29]);
  // At least the fixed 32 bytes plus the terminator, and within both the file and the bytes read,
  // so every later read below header_size stays inside data.
  if (h.header_size < 33 || h.header_size > file_size || h.header_size > data.size())
    throw corrupt("header size " + std::to_string(h.header_size));
  if (h.record_size < 1) throw corrupt("record size 0");
  size_t pos = 32;
  uint32_t offset = 1;
  bool terminated = false;
  // The loop stops at 0x0D or at a descriptor that would cross header_size; the unterminated case
  // is judged after the loop.
  while (pos < h.header_size) {
    if (p[pos] == 0x0D) { terminated = true; break; }
    if (pos + 32 > h.header_size) break;
    const char* d = p + pos;
    FieldDef f;
    size_t len = 0;
    while (len < 11 && d[len] != 0) ++len;
    f.name.assign(d, len);
    while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
    f.type = char(std::toupper((unsigned char)d[11]));
    f.width = uint8_t(d[16]);
    f.decimals = uint8_t(d[17]);
    f.flags = uint8_t(d[18]);
    if (fields::IsAutoIncrement(f.type, f.flags)) {
      f.autoinc_next = Le32(d + 19);
      f.autoinc_step = uint8_t(d[23]);
    }
    if (f.type == 'C' && f.decimals != 0) {  // wide character fields keep the high byte in "decimals"
      // E.g. width byte 0x2C with decimals 1 gives 0x12C = 300.
      f.width = uint16_t(f.width | f.decimals << 8);
      f.decimals = 0;
    }
    if (f.name.empty()) throw corrupt("field " + std::to_string(h.fields.size() + 1) + " has no name");
    for (char c : f.name)
      if ((unsigned char)c < 0x20) throw corrupt("field name with control characters");
    const fields::FieldType* kind = fields::FieldTypeOf(f.type, f.width);
    if (kind == nullptr)
      throw EngineError(kErrCorruptHeader, std::string("Unknown field type '") + (std::isprint((unsigned char)d[11]) ? std::string(1, d[11]) : "?") + "'", file + ": field " + f.name);
    if (f.width == 0) throw corrupt("field " + f.name + " has width 0");
    if (!fields::ValidFileWidth(*kind, f.width))
      throw corrupt(std::string(kind->storage == fields::Storage::kMemoRef ? "memo field " : "field ") + f.name +
                    " has width " + std::to_string(f.width));
    // Offsets are computed from the widths, not read from the file, and their running end must
    // stay within record_size.
    f.offset = uint16_t(offset);
    offset += f.width;
    if (offset > h.record_size) throw corrupt("fields wider than the record size");
    h.fields.push_back(std::move(f));
    pos += 32;
  }
  if (h.fields.empty()) throw corrupt("no fields");
  // Each field gets its null and length bits in field order. The hidden field must hold that many
  // bits, e.g. 9 bits need width 2.
  const int null_field = h.NullFlagsField();
  if (null_field >= 0) {
    int next = 0;
    for (FieldDef& f : h.fields) fields::GiveNullBits(f.type, f.flags, &next, &f.length_bit, &f.null_bit);
    if (next > 8 * int(h.fields[size_t(null_field)].width)) throw corrupt("null flags narrower than their fields");
  }
  // Without 0x0D, the descriptors must end exactly at header_size or one byte short of it.
  if (!terminated && pos != h.header_size && pos + 1 != h.header_size) throw corrupt("missing field terminator");
  // The lengths the header gives must be those of its field list: records
  // read from another start or with another length would be read wrong (and
  // an index walked over them would go round).  Between the terminator and
  // the records a table holds nothing, a byte (dBase), or the later FoxPro
  // tables' 263-byte area for the path of their database container.
  // (Checked for the kinds whose layout the xBase programs agree on; the
  // rarer kinds keep what they have.)
  const bool known_layout = h.signature == 0x03 || h.signature == 0x83 || h.signature == 0x8B ||
                            h.signature == 0xF5 || h.signature == 0x30 || h.signature == 0x31 ||
                            h.signature == 0x32;
  if (known_layout && offset != h.record_size)
    throw corrupt("record length " + std::to_string(h.record_size) + " disagrees with its fields (" +
                  std::to_string(offset) + " bytes)");
  if (known_layout && terminated) {
    // Bytes after the terminator. With 2 fields pos is 96, so header size 97 gives tail 0 and 98
    // gives 1; later FoxPro tables may also have 360 or 361.
    const size_t tail = h.header_size - pos - 1;
    constexpr size_t kContainerArea = 263;
    const bool later_fox = h.signature == 0x30 || h.signature == 0x31 || h.signature == 0x32;
    if (tail > 1 && !(later_fox && (tail == kContainerArea || tail == kContainerArea + 1)))
      throw corrupt("header length " + std::to_string(h.header_size) + " disagrees with its " +
                    std::to_string(h.fields.size()) + " fields (" + std::to_string(pos + 1) + (later_fox ? " or " + std::to_string(pos + 1 + kContainerArea) : std::string()) + " bytes expected)");
  }
  if (terminated && pos + 1 < h.header_size) h.tail.assign(p + pos + 1, h.header_size - pos - 1);
  return h;
}

std::string SerializeDbfHeader(const DbfHeader& h) {
  // Starting from zeros means that bytes the struct does not hold are written as 0: 12..27 and
  // 30..31, descriptor 12..15 outside FoxPro, and 19..23 of non-autoincrement fields.
  std::string out(h.header_size, '\0');
  char* p = out.data();
  p[0] = char(h.signature);
  p[1] = char(h.year);
  p[2] = char(h.month);
  p[3] = char(h.day);
  PutLe32(p + 4, h.record_count);
  PutLe16(p + 8, h.header_size);
  PutLe16(p + 10, h.record_size);
  p[28] = char(h.table_flags);
  p[29] = char(h.language);
  size_t pos = 32;
  for (const auto& f : h.fields) {
    char* d = p + pos;
    // At most 10 bytes, so byte 10 stays zero and ends the name.
    std::memcpy(d, f.name.data(), std::min<size_t>(f.name.size(), 10));
    d[11] = f.type;
    if (h.signature == kSigFoxMemo || h.signature == kSigFoxCrypt || fields::IsLaterFoxSignature(h.signature))
      PutLe32(d + 12, f.offset);
    // This reverses the split done on reading: 300 is written as 0x2C, 0x01.
    if (f.type == 'C' && f.width > 255) {
      d[16] = char(f.width & 0xFF);
      d[17] = char(f.width >> 8);
    } else {
      d[16] = char(f.width);
      d[17] = char(f.decimals);
    }
    d[18] = char(f.flags);
    if (fields::IsAutoIncrement(f.type, f.flags)) {
      PutLe32(d + 19, f.autoinc_next);
      d[23] = char(f.autoinc_step);
    }
    pos += 32;
  }
  p[pos] = 0x0D;
  if (!h.tail.empty()) std::memcpy(p + pos + 1, h.tail.data(), h.tail.size());
  return out;
}

bool ValidFieldName(std::string_view name) {
  if (name.empty() || name.size() > 10) return false;
  if (!std::isalpha((unsigned char)name[0])) return false;
  for (char c : name)
    if (!std::isalnum((unsigned char)c) && c != '_') return false;
  return true;
}

// The first failing check sets error: decimals sign, then a type new tables may use, then width
// within its creation range, then decimals for that width.
bool ValidFieldDef(char type, int width, int decimals, std::string* error) {
  auto fail = [&](const std::string& why) { *error = why; return false; };
  if (decimals < 0) return fail("Invalid decimals");
  const fields::FieldType* kind = fields::NewFieldType(type);
  if (kind == nullptr) return fail("Invalid field type");
  if (width < kind->create_min || width > kind->create_max) return fail("Invalid field length.");
  if (!fields::ValidDecimals(*kind, width, decimals)) return fail("Invalid decimals");
  return true;
}

bool IsEncryptedSignature(uint8_t s) { return s == kSigClipperCrypt || s == kSigFoxCrypt || s == kSigQuentaCrypt; }

// Encryption takes precedence over memos. Any driver other than NTX and the two Quenta ones gets
// FoxPro signatures.
uint8_t SignatureFor(int driver, bool has_memo, bool encrypted) {
  switch (driver) {
    case kDriverNtx: return encrypted ? kSigClipperCrypt : has_memo ? kSigClipperMemo : kSigPlain;
    case kDriverQtx: case kDriverQtxDbt: return encrypted ? kSigQuentaCrypt : has_memo ? kSigQuentaMemo : kSigPlain;
    default: return encrypted ? kSigFoxCrypt : has_memo ? kSigFoxMemo : kSigPlain;
  }
}

// 0x03 and the other unlisted signatures give 0; dBase IV's 0x8B is taken as NTX.
int DriverFromSignature(uint8_t s) {
  switch (s) {
    case 0x83: case 0x86: case 0x8B: case 0x8E: return kDriverNtx;
    case 0xF5: case 0xF6: case 0x30: case 0x31: case 0x32: case 0xFB: return kDriverFox;
    case 0xE5: case 0xE6: return kDriverQtx;
    default: return 0;
  }
}

}  // namespace trv::storage
