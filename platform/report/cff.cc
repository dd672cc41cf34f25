/*
 * Reads and writes CFF font programs. Read walks the header and the Name, Top DICT, String and
 * Global Subr INDEXes, then the charstrings. A name-keyed font then gets its Private DICT and
 * charset; a CID-keyed font gets its font DICT array with their Private DICTs and its FDSelect.
 * Read records the offsets in a TCff and bounds-checks each one. CffSubset copies those pieces,
 * blanks glyphs that are not kept, and lays out again everything after the Top DICT.
 * CffFromOutlines builds a new CID-keyed font from painter paths. Both writers size the DICTs with
 * zero offsets first, relying on Int5 keeping every written offset the same length.
 */
#include "report/cff.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace report {

namespace {

// --- reading ----------------------------------------------------------------

uint32_t Be(const QByteArray& a, size_t at, int size) {
  uint32_t v = 0;
  // Big-endian read, with bounds left to the caller: the bytes 01 02 with size 2 give 258.
  for (int k = 0; k < size; ++k) v = (v << 8) | uint8_t(a[qsizetype(at) + k]);
  return v;
}

// An INDEX: where it begins and ends, and where each of its items begins
// (`item[count]` is where the last one ends).
struct TIndex {
  size_t start = 0, end = 0;
  std::vector<size_t> item;
  // An empty INDEX has no offsets at all, hence the check.
  size_t count() const { return item.empty() ? 0 : item.size() - 1; }
  std::string_view Item(const QByteArray& a, size_t i) const {
    return std::string_view(a.constData() + item[i], item[i + 1] - item[i]);
  }
  std::string_view Whole(const QByteArray& a) const { return std::string_view(a.constData() + start, end - start); }
};

bool ReadIndex(const QByteArray& a, size_t at, TIndex& index) {
  const size_t size = size_t(a.size());
  index = TIndex{};
  index.start = at;
  if (at + 2 > size) return false;
  const uint32_t count = Be(a, at, 2);
  // An empty INDEX is just its two count bytes.
  if (count == 0) {
    index.end = at + 2;
    return true;
  }
  if (at + 3 > size) return false;
  // Offsets are 1 to 4 bytes wide.
  const int off_size = uint8_t(a[qsizetype(at + 2)]);
  if (off_size < 1 || off_size > 4) return false;
  const size_t offsets = at + 3;
  // All count + 1 offsets must fit in the data before they are read.
  if (offsets + size_t(count + 1) * size_t(off_size) > size) return false;
  // Offsets count from the byte before the item data, so an offset of 1 points at the first data
  // byte.
  const size_t base = offsets + size_t(count + 1) * size_t(off_size) - 1;
  index.item.resize(size_t(count) + 1);
  for (uint32_t i = 0; i <= count; ++i) {
    const size_t off = Be(a, offsets + size_t(i) * size_t(off_size), off_size);
    // Each offset must be at least 1, not below the previous one, and inside the data.
    if (off < 1 || (i > 0 && base + off < index.item[i - 1]) || base + off > size) return false;
    index.item[i] = base + off;
  }
  // The first item must start right after the offset array.
  if (index.item[0] != base + 1) return false;
  index.end = index.item[count];
  return true;
}

// A DICT entry: its operator (12 x as 1200 + x), its operands as written
// and as numbers.
struct TEntry {
  int op = 0;
  std::string raw;
  std::vector<double> values;
};

// Bytes 0–21 are operators that close the operands gathered since the previous operator. Byte 12
// starts a two-byte operator, stored as 1200 plus the second byte. Every other byte starts an
// operand.
bool ReadDict(std::string_view d, std::vector<TEntry>& entries) {
  entries.clear();
  TEntry e;
  size_t i = 0;
  while (i < d.size()) {
    const int b0 = uint8_t(d[i]);
    const size_t from = i;
    if (b0 <= 21) {
      if (b0 == 12) {
        if (i + 1 >= d.size()) return false;
        e.op = 1200 + uint8_t(d[i + 1]);
        i += 2;
      } else {
        e.op = b0;
        ++i;
      }
      entries.push_back(std::move(e));
      e = TEntry{};
      continue;
    }
    double v;
    if (b0 == 28) {
      if (i + 3 > d.size()) return false;
      // Byte 28 starts a signed 16-bit operand and byte 29 a signed 32-bit one.
      v = int16_t((uint8_t(d[i + 1]) << 8) | uint8_t(d[i + 2]));
      i += 3;
    } else if (b0 == 29) {
      if (i + 5 > d.size()) return false;
      v = int32_t((uint32_t(uint8_t(d[i + 1])) << 24) | (uint32_t(uint8_t(d[i + 2])) << 16) |
                  (uint32_t(uint8_t(d[i + 3])) << 8) | uint32_t(uint8_t(d[i + 4])));
      i += 5;
    } else if (b0 == 30) {
      // Byte 30 starts a real number packed in nibbles and ended by nibble 0xf. It is spelled out
      // as text for strtod.
      std::string text;
      bool done = false;
      ++i;
      while (!done && i < d.size()) {
        const int byte = uint8_t(d[i++]);
        for (int nibble : {byte >> 4, byte & 15}) {
          if (nibble <= 9) text += char('0' + nibble);
          else if (nibble == 0xa) text += '.';
          else if (nibble == 0xb) text += 'E';
          else if (nibble == 0xc) text += "E-";
          else if (nibble == 0xe) text += '-';
          else if (nibble == 0xf) {
            done = true;
            break;
          } else return false;
        }
      }
      if (!done) return false;
      v = std::strtod(text.c_str(), nullptr);
    } else if (b0 >= 32 && b0 <= 246) {
      // One-byte operands run from -107 (byte 32) to 107 (byte 246).
      v = b0 - 139;
      ++i;
    } else if (b0 >= 247 && b0 <= 250) {
      if (i + 2 > d.size()) return false;
      // Two-byte positive operands: bytes 247, 0 give 108. The negative range below mirrors this.
      v = (b0 - 247) * 256 + uint8_t(d[i + 1]) + 108;
      i += 2;
    } else if (b0 >= 251 && b0 <= 254) {
      if (i + 2 > d.size()) return false;
      v = -(b0 - 251) * 256 - uint8_t(d[i + 1]) - 108;
      i += 2;
    } else {
      return false;
    }
    // The operand bytes are kept exactly as written so that WriteDict can copy them unchanged.
    e.raw.append(d.data() + from, i - from);
    e.values.push_back(v);
  }
  // Operands left over at the end with no operator after them make the DICT fail.
  return e.raw.empty();  // operands without an operator: malformed
}

const TEntry* Find(const std::vector<TEntry>& entries, int op) {
  for (const TEntry& e : entries)
    if (e.op == op) return &e;
  return nullptr;
}

// A Private DICT and the local subroutines it points to.
struct TPrivate {
  std::vector<TEntry> dict;
  bool has_subrs = false;
  TIndex subrs;
};

// True when `v` is a whole number from 0 to `limit`.
bool Within(double v, double limit) { return std::isfinite(v) && v >= 0 && v <= limit && v == std::floor(v); }

// A Private entry has two operands, the size and the offset, and the DICT must lie inside the
// data. Its Subrs offset (operator 19) counts from the Private DICT's start.
bool ReadPrivate(const QByteArray& a, const TEntry* entry, TPrivate& p) {
  if (!entry || entry->values.size() != 2) return false;
  const double size = entry->values[0], offset = entry->values[1];
  if (!Within(size, double(a.size())) || !Within(offset, double(a.size()) - size)) return false;
  if (!ReadDict(std::string_view(a.constData() + size_t(offset), size_t(size)), p.dict)) return false;
  if (const TEntry* subrs = Find(p.dict, 19)) {
    if (subrs->values.size() != 1 || !Within(subrs->values[0], double(a.size()) - offset)) return false;
    p.has_subrs = true;
    if (!ReadIndex(a, size_t(offset + subrs->values[0]), p.subrs)) return false;
  }
  return true;
}

// The parts of a font program that the subset copies or rewrites.
struct TCff {
  uint8_t major = 1, minor = 0;
  TIndex names, tops, strings, gsubrs, charstrings;
  std::vector<TEntry> top;
  bool cid = false;
  // A name-keyed font: its charset (predefined when charset_at <= 2) and
  // Private DICT; a CID-keyed one: its font DICTs with their Private DICTs
  // and its FDSelect.
  size_t charset_at = 0, charset_end = 0;
  TPrivate priv;
  std::vector<std::vector<TEntry>> fds;
  std::vector<TPrivate> fd_privates;
  size_t fdselect_at = 0, fdselect_end = 0;
};

// Accepts only a single whole operand that points inside the data.
bool Offset(const TEntry* e, size_t size, size_t& at) {
  if (!e || e->values.size() != 1 || !Within(e->values[0], double(size) - 1)) return false;
  at = size_t(e->values[0]);
  return true;
}

bool Read(const QByteArray& a, TCff& f) {
  const size_t size = size_t(a.size());
  if (size < 4) return false;
  f.major = uint8_t(a[0]);
  f.minor = uint8_t(a[1]);
  if (f.major != 1) return false;
  // Header byte 2 gives the header size, which is where the Name INDEX begins. The Name and Top
  // DICT INDEXes must each hold exactly one font.
  const size_t header = uint8_t(a[2]);
  if (!ReadIndex(a, header, f.names) || f.names.count() != 1) return false;
  if (!ReadIndex(a, f.names.end, f.tops) || f.tops.count() != 1) return false;
  if (!ReadIndex(a, f.tops.end, f.strings) || !ReadIndex(a, f.strings.end, f.gsubrs)) return false;
  if (!ReadDict(f.tops.Item(a, 0), f.top)) return false;
  // If the charstring type entry is present, it must be 2.
  if (const TEntry* type = Find(f.top, 1206); type && (type->values.size() != 1 || type->values[0] != 2)) return false;
  if (Find(f.top, 1220)) return false;  // a synthetic font: made from another, not here
  size_t at;
  if (!Offset(Find(f.top, 17), size, at) || !ReadIndex(a, at, f.charstrings) || f.charstrings.count() == 0)
    return false;
  const size_t n = f.charstrings.count();
  // The font counts as CID-keyed when the Top DICT has a ROS entry.
  f.cid = Find(f.top, 1230) != nullptr;
  if (!f.cid) {
    if (!ReadPrivate(a, Find(f.top, 18), f.priv)) return false;
    const TEntry* charset = Find(f.top, 15);
    f.charset_at = 0;
    if (charset && !Offset(charset, size, f.charset_at)) return false;
    // Charset offsets 0 to 2 name predefined charsets that have no data in the file.
    if (f.charset_at > 2) {
      const int format = uint8_t(a[qsizetype(f.charset_at)]);
      size_t p = f.charset_at + 1;
      if (format == 0) {
        // Format 0 has one two-byte entry for each glyph after glyph 0.
        p += 2 * (n - 1);
      } else if (format == 1 || format == 2) {
        // Formats 1 and 2 list ranges: a two-byte first value, then a count of 1 or 2 bytes (the
        // format number), each range covering count + 1 glyphs until all n - 1 glyphs after glyph
        // 0 are covered. With n = 10 in format 1, one range with count 8 covers all nine.
        for (size_t covered = 1; covered < n;) {
          if (p + 2 + size_t(format) > size) return false;
          covered += Be(a, p + 2, format) + 1;
          p += 2 + size_t(format);
        }
      } else {
        return false;
      }
      if (p > size) return false;
      f.charset_end = p;
    }
    return true;
  }
  if (!Offset(Find(f.top, 1236), size, at)) return false;
  TIndex fdarray;
  if (!ReadIndex(a, at, fdarray) || fdarray.count() == 0) return false;
  for (size_t i = 0; i < fdarray.count(); ++i) {
    std::vector<TEntry> fd;
    TPrivate p;
    if (!ReadDict(fdarray.Item(a, i), fd) || !ReadPrivate(a, Find(fd, 18), p)) return false;
    f.fds.push_back(std::move(fd));
    f.fd_privates.push_back(std::move(p));
  }
  if (!Offset(Find(f.top, 1237), size, f.fdselect_at)) return false;
  // FDSelect format 0 has one byte per glyph. Format 3 has a two-byte range count, three bytes per
  // range and a two-byte sentinel.
  const int format = uint8_t(a[qsizetype(f.fdselect_at)]);
  if (format == 0) {
    f.fdselect_end = f.fdselect_at + 1 + n;
  } else if (format == 3) {
    if (f.fdselect_at + 3 > size) return false;
    f.fdselect_end = f.fdselect_at + 3 + 3 * size_t(Be(a, f.fdselect_at + 1, 2)) + 2;
  } else {
    return false;
  }
  return f.fdselect_end <= size;
}

// --- writing ----------------------------------------------------------------

void Put(std::string& s, uint32_t v, int size) {
  // Big-endian write of the low `size` bytes.
  for (int k = size - 1; k >= 0; --k) s += char((v >> (8 * k)) & 0xFF);
}

// The charset of a CID-keyed font whose CIDs are its glyph numbers (glyph g
// is CID g): format 2, one range from CID 1 over the glyphs after .notdef.
std::string IdentityCharset(size_t glyphs) {
  // For 5 glyphs this writes format 2 with one range: first CID 1, count 3, covering CIDs 1 to 4.
  // With fewer than two glyphs it writes format 0 with no entries.
  std::string charset;
  if (glyphs >= 2) {
    charset += char(2);
    Put(charset, 1, 2);
    Put(charset, uint32_t(glyphs - 2), 2);
  } else {
    charset += char(0);
  }
  return charset;
}

// A DICT integer in five bytes, whatever its value: offsets are written
// before they are known, the DICT's length staying the same.
void Int5(std::string& s, int64_t v) {
  s += char(29);
  // The value is cut to 32 bits.
  Put(s, uint32_t(int32_t(v)), 4);
}

void Op(std::string& s, int op) {
  // Writes the operator codes that ReadDict produces, in reverse.
  if (op >= 1200) {
    s += char(12);
    s += char(op - 1200);
  } else {
    s += char(op);
  }
}

std::string Index(const std::vector<std::string_view>& items) {
  std::string s;
  Put(s, uint32_t(items.size()), 2);
  if (items.empty()) return s;
  size_t total = 1;
  for (std::string_view item : items) total += item.size();
  // The offset size is the smallest width that can hold the last offset. For the items "ab" and
  // "c" the total is 4, so the offset size is 1 and the offsets are 1, 3, 4.
  const int off_size = total < 0x100 ? 1 : total < 0x10000 ? 2 : total < 0x1000000 ? 3 : 4;
  s += char(off_size);
  size_t off = 1;
  Put(s, uint32_t(off), off_size);
  for (std::string_view item : items) {
    off += item.size();
    Put(s, uint32_t(off), off_size);
  }
  for (std::string_view item : items) s.append(item.data(), item.size());
  return s;
}

// A DICT written again: the operators in `offsets` get the values given
// (five bytes each), those in `drop` are left out, the others stay as they
// were.
struct TOverride {
  int op;
  std::vector<int64_t> values;
};
std::string WriteDict(const std::vector<TEntry>& entries, const std::vector<TOverride>& offsets,
                      const std::vector<int>& drop = {}) {
  std::string s;
  for (const TEntry& e : entries) {
    // Keeps the source order of entries. If an operator has several overrides, the last one wins.
    if (std::find(drop.begin(), drop.end(), e.op) != drop.end()) continue;
    const TOverride* o = nullptr;
    for (const TOverride& x : offsets)
      if (x.op == e.op) o = &x;
    if (o) {
      for (int64_t v : o->values) Int5(s, v);
    } else {
      s += e.raw;
    }
    Op(s, e.op);
  }
  return s;
}

// A Private DICT followed by its local subroutines (its Subrs offset, from
// the DICT's start, set to the DICT's length).
std::string WritePrivate(const QByteArray& a, const TPrivate& p, size_t& dict_size) {
  // The DICT is first written with Subrs set to 0 to learn its length. Because Int5 fixes that
  // length, the second write has the same size, and the subroutines can follow directly at that
  // offset.
  std::string dict = WriteDict(p.dict, {{19, {0}}});
  dict_size = dict.size();
  if (!p.has_subrs) return dict;
  dict = WriteDict(p.dict, {{19, {int64_t(dict_size)}}});
  const std::string_view subrs = p.subrs.Whole(a);
  dict.append(subrs.data(), subrs.size());
  return dict;
}

// A Type 2 charstring number.
void CsNum(std::string& s, int v) {
  // Chooses the shortest encoding for the value: 200 becomes the bytes 247 and 92. Values outside
  // the two-byte ranges are clamped to 16 bits and written after byte 28.
  if (v >= -107 && v <= 107) {
    s += char(v + 139);
  } else if (v >= 108 && v <= 1131) {
    v -= 108;
    s += char((v >> 8) + 247);
    s += char(v & 0xFF);
  } else if (v >= -1131 && v <= -108) {
    v = -v - 108;
    s += char((v >> 8) + 251);
    s += char(v & 0xFF);
  } else {
    v = std::clamp(v, -32768, 32767);
    s += char(28);
    Put(s, uint32_t(uint16_t(int16_t(v))), 2);
  }
}

}  // namespace

// Returns false for data that Read rejects and leaves `glyphs` unset.
bool CffReadable(const QByteArray& cff, int& glyphs) {
  TCff f;
  if (!Read(cff, f)) return false;
  glyphs = int(f.charstrings.count());
  return true;
}

std::string CffSubset(const QByteArray& a, const std::vector<uint8_t>& keep) {
  TCff f;
  // Unreadable input gives an empty string.
  if (!Read(a, f)) return {};
  const size_t n = f.charstrings.count();
  // Static so the one-byte views into it stay valid until Index copies them.
  static const char kEmpty = 14;  // endchar: a glyph without outline
  std::vector<std::string_view> glyphs(n);
  for (size_t g = 0; g < n; ++g)
    glyphs[g] = (g < keep.size() && keep[g]) || g == 0 ? f.charstrings.Item(a, g) : std::string_view(&kEmpty, 1);
  const std::string charstrings = Index(glyphs);

  // The parts after the Top DICT, and where each lands.
  std::string charset;
  if (f.cid) {
    // A CID font is given an identity charset in place of its own.
    charset = IdentityCharset(n);
  } else if (f.charset_at > 2) {
    charset.assign(a.constData() + f.charset_at, f.charset_end - f.charset_at);
  }
  std::string top_dict;
  auto top_for = [&](size_t charset_at, size_t charstrings_at, size_t private_size, size_t private_at,
                     size_t fdarray_at, size_t fdselect_at) {
    std::vector<TOverride> o = {{17, {int64_t(charstrings_at)}}};
    if (!charset.empty()) o.push_back({15, {int64_t(charset_at)}});
    if (f.cid) {
      o.push_back({1236, {int64_t(fdarray_at)}});
      o.push_back({1237, {int64_t(fdselect_at)}});
    } else {
      o.push_back({18, {int64_t(private_size), int64_t(private_at)}});
    }
    // The encoding is not read through a CID font (the text's codes are
    // glyph numbers): left out.
    std::vector<int> drop = {16};
    // The Private entry is dropped from a CID font's Top DICT because each font DICT carries its
    // own.
    if (f.cid) drop.push_back(18);  // (a CID font's Private DICTs are its font DICTs')
    std::string dict = WriteDict(f.top, o, drop);
    if (f.cid && !charset.empty() && !Find(f.top, 15)) {
      Int5(dict, int64_t(charset_at));
      Op(dict, 15);
    }
    return dict;
  };
  // The first pass with zero offsets gives the Top DICT's size. Every override is five bytes, so
  // the final DICT has exactly this size.
  const size_t top_size = top_for(0, 0, 0, 0, 0, 0).size();
  const std::string_view names = f.names.Whole(a), strings = f.strings.Whole(a), gsubrs = f.gsubrs.Whole(a);
  // An INDEX of one item of the same size has the same size as the final Top DICT INDEX.
  const size_t top_index_size = Index({std::string_view(std::string(top_size, ' '))}).size();
  // The new layout starts with a 4-byte header (written as such below), then the Name INDEX, the
  // Top DICT INDEX, and the String and Global Subr INDEXes copied as they were. The charset, the
  // charstrings and the tail follow.
  size_t at = 4 + names.size() + top_index_size + strings.size() + gsubrs.size();
  const size_t charset_at = at;
  at += charset.size();
  const size_t charstrings_at = at;
  at += charstrings.size();

  std::string tail;
  size_t private_size = 0, private_at = 0, fdarray_at = 0, fdselect_at = 0;
  if (!f.cid) {
    private_at = at;
    tail = WritePrivate(a, f.priv, private_size);
  } else {
    fdselect_at = at;
    // FDSelect is copied unchanged because the glyph count does not change.
    tail.assign(a.constData() + f.fdselect_at, f.fdselect_end - f.fdselect_at);
    // The font DICTs (their Private offsets five bytes each), then each
    // Private DICT with its subroutines.
    std::vector<std::string> privates(f.fds.size());
    std::vector<size_t> sizes(f.fds.size());
    for (size_t i = 0; i < f.fds.size(); ++i) privates[i] = WritePrivate(a, f.fd_privates[i], sizes[i]);
    auto fdarray_for = [&](const std::vector<size_t>& private_ats) {
      std::vector<std::string> dicts;
      for (size_t i = 0; i < f.fds.size(); ++i)
        dicts.push_back(WriteDict(f.fds[i], {{18, {int64_t(sizes[i]), int64_t(private_ats[i])}}}));
      std::vector<std::string_view> views(dicts.begin(), dicts.end());
      return Index(views);
    };
    fdarray_at = at + tail.size();
    // Sizes the FDArray with zero offsets, which gives its final size, so the Private DICTs can be
    // placed after it.
    size_t p = fdarray_at + fdarray_for(std::vector<size_t>(f.fds.size(), 0)).size();
    std::vector<size_t> private_ats;
    for (const std::string& priv : privates) {
      private_ats.push_back(p);
      p += priv.size();
    }
    tail += fdarray_for(private_ats);
    for (const std::string& priv : privates) tail += priv;
  }
  // The second pass writes the real offsets into a DICT of the same length.
  top_dict = top_for(charset_at, charstrings_at, private_size, private_at, fdarray_at, fdselect_at);

  std::string out;
  out += char(f.major);
  out += char(f.minor);
  out += char(4);  // header size
  out += char(4);  // offset size
  out.append(names.data(), names.size());
  out += Index({top_dict});
  out.append(strings.data(), strings.size());
  out.append(gsubrs.data(), gsubrs.size());
  out += charset;
  out += charstrings;
  out += tail;
  return out;
}

std::string CffFromOutlines(const std::string& name, const std::vector<QPainterPath>& outlines,
                            const std::vector<int32_t>& widths) {
  // Produces at least one glyph, so with no outlines glyph 0 is empty.
  const size_t n = std::max<size_t>(outlines.size(), 1);
  // The charstrings: every contour as lines and curves from the point
  // before, in whole units; the advance before the first operator.
  std::vector<std::string> charstrings(n);
  for (size_t g = 0; g < n; ++g) {
    std::string& s = charstrings[g];
    const int width = g < widths.size() ? widths[g] : 0;
    // A width of 0 equals defaultWidthX, so no width is written for it.
    bool width_written = width == 0;  // defaultWidthX is 0
    auto begin = [&] {
      if (!width_written) CsNum(s, width);
      width_written = true;
    };
    if (g < outlines.size()) {
      const QPainterPath& path = outlines[g];
      int x = 0, y = 0;
      auto delta = [&](const QPainterPath::Element& e) {
        // Coordinates are rounded to whole units, and each one is written as a difference from the
        // previous point.
        const int px = int(std::lround(e.x)), py = int(std::lround(e.y));
        CsNum(s, px - x);
        CsNum(s, py - y);
        x = px;
        y = py;
      };
      for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element& e = path.elementAt(i);
        if (e.isMoveTo()) {
          begin();
          delta(e);
          s += char(21);  // rmoveto
        } else if (e.isLineTo()) {
          // A line or curve that comes before any move ends that glyph's outline there.
          if (!width_written) break;
          delta(e);
          s += char(5);  // rlineto
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
          if (!width_written) break;
          delta(e);
          delta(path.elementAt(i + 1));
          delta(path.elementAt(i + 2));
          s += char(8);  // rrcurveto
          i += 2;
        }
      }
    }
    // Writes the width for a glyph that had no move.
    begin();
    s += char(14);  // endchar
  }
  std::vector<std::string_view> glyph_views(charstrings.begin(), charstrings.end());
  const std::string charstring_index = Index(glyph_views);
  const std::string names = Index({name});
  const std::string strings = Index({"Adobe", "Identity"});
  const std::string gsubrs = Index({});
  const std::string charset = IdentityCharset(n);
  std::string fdselect;
  // FDSelect format 3 with one range: glyph 0 onward uses font DICT 0, with n as the sentinel.
  fdselect += char(3);
  Put(fdselect, 1, 2);
  Put(fdselect, 0, 2);
  fdselect += char(0);
  Put(fdselect, uint32_t(n), 2);
  std::string priv;
  // Both widths are 0, so the width written in a charstring is the advance itself.
  Int5(priv, 0);
  Op(priv, 20);  // defaultWidthX
  Int5(priv, 0);
  Op(priv, 21);  // nominalWidthX
  auto top_for = [&](size_t charset_at, size_t fdselect_at, size_t charstrings_at, size_t fdarray_at) {
    std::string d;
    // The first two operands refer to the font's own strings "Adobe" and "Identity" in the String
    // INDEX written below.
    Int5(d, 391);
    Int5(d, 392);
    Int5(d, 0);
    Op(d, 1230);  // ROS: Adobe, Identity, 0
    Int5(d, int64_t(n));
    Op(d, 1234);  // CIDCount
    Int5(d, int64_t(charset_at));
    Op(d, 15);
    Int5(d, int64_t(fdselect_at));
    Op(d, 1237);
    Int5(d, int64_t(charstrings_at));
    Op(d, 17);
    Int5(d, int64_t(fdarray_at));
    Op(d, 1236);
    return d;
  };
  auto fdarray_for = [&](size_t private_at) {
    std::string fd;
    Int5(fd, int64_t(priv.size()));
    Int5(fd, int64_t(private_at));
    Op(fd, 18);
    return Index({fd});
  };
  // Uses the same sizing trick: the DICT written with zero offsets has the same length as the
  // final one.
  const size_t top_index_size = Index({top_for(0, 0, 0, 0)}).size();
  size_t at = 4 + names.size() + top_index_size + strings.size() + gsubrs.size();
  const size_t charset_at = at;
  at += charset.size();
  const size_t fdselect_at = at;
  at += fdselect.size();
  const size_t charstrings_at = at;
  at += charstring_index.size();
  const size_t fdarray_at = at;
  // The FDArray's size does not depend on private_at, since Int5 fixes its length.
  at += fdarray_for(0).size();
  const size_t private_at = at;

  std::string out;
  out += char(1);
  out += char(0);
  out += char(4);
  out += char(4);
  out += names;
  out += Index({top_for(charset_at, fdselect_at, charstrings_at, fdarray_at)});
  out += strings;
  out += gsubrs;
  out += charset;
  out += fdselect;
  out += charstring_index;
  out += fdarray_for(private_at);
  out += priv;
  return out;
}

}  // namespace report
