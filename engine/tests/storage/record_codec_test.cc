// The record codec (trv_record.h, trv_fields.h) against python3-dbf, an
// independent reader and writer of the same files, on every field type: a
// record python3-dbf writes reads the same through the codec, a record the
// codec writes reads the same in python3-dbf, and stored bytes (blanks and
// oddities among them) read the same in both.  Where the engine or the table
// dataset reads a byte form its own way, the stored-bytes table says so.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../integration/peer_readers.h"
#include "expr/number_text.h"
#include "storage/dbf_header.h"
#include "storage/field_codec.h"
#include "storage/memo_file.h"
#include "storage/session.h"
#include "storage/work_area.h"
#include "trv_record.h"

namespace trv::fields {
namespace {

namespace fs = std::filesystem;
using storage::FieldDef;
using storage::MemoFile;

// ---- one field's value as text: the forms record_peer.py reads and writes

std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...) {
  char buf[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

// The value the codec reads from the field's bytes `p` (the xBase reading);
// "0" for a date field that holds no date.
std::string CodecText(const FieldDef& f, const char* p, MemoFile* memo) {
  const std::string_view bytes(p, f.width);
  switch (f.type) {
    case 'C': return std::string(TrimRight(bytes));
    case 'N': case 'F': return AllBlank(bytes) ? "" : Printed("%.*f", int(f.decimals), ReadNumber(bytes));
    case 'D': {
      if (AllBlank(bytes)) return "";
      char d[8];
      PutDate(d, ReadDate(bytes));
      return AllBlank(d, 8) ? "0" : std::string(d, 8);
    }
    case 'L': {
      const Logical v = ReadLogical(*p);
      return v == Logical::kTrue ? "T" : v == Logical::kFalse ? "F" : "";
    }
    case 'I': return std::to_string(GetInt32(p));
    case 'Y': {
      const int64_t units = GetInt64(p);
      const uint64_t magnitude = units < 0 ? 0 - uint64_t(units) : uint64_t(units);
      return Printed("%s%llu.%04llu", units < 0 ? "-" : "", (unsigned long long)(magnitude / 10000),
                     (unsigned long long)(magnitude % 10000));
    }
    case 'B': return Printed("%.17g", GetDouble(p));
    case 'T': {
      const int32_t day = GetDateTimeDay(p);
      if (day == 0) return "";
      int y = 0, m = 0, d = 0;
      rtl::CivilFromDays(int64_t(day) - rtl::kJulianDayOfUnixEpoch, y, m, d);
      const int ms = GetDateTimeMilliseconds(p);
      return Printed("%04d-%02d-%02d %02d:%02d:%02d.%03d", y, m, d, ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                     ms % 1000);
    }
    case 'M': case 'G': {
      uint32_t block = 0;
      if (!ReadMemoRef(p, f.width, &block)) return "!";
      if (block == 0) return "";
      std::string value;
      memo->Read(block, &value);
      return value;
    }
    default: return "?";
  }
}

// The value the table dataset reads from the field's bytes: "" for none, "0"
// for a date field whose text is no date.
std::string DatasetText(const FieldDef& f, const char* p) {
  const std::string_view bytes(p, f.width);
  switch (f.type) {
    case 'C': return std::string(dataset::Text(bytes));
    case 'N': case 'F': {
      if (f.width <= 4 && f.decimals == 0) {
        int32_t v = 0;
        return dataset::Whole(bytes, &v) ? std::to_string(v) : "";
      }
      double v = 0;
      return dataset::Float(bytes, &v) ? Printed("%.*f", int(f.decimals), v) : "";
    }
    case 'D': {
      int32_t julian = 0;
      if (!dataset::Date(bytes, &julian)) return "";
      char d[8];
      PutDate(d, julian);
      return AllBlank(d, 8) ? "0" : std::string(d, 8);
    }
    case 'L': {
      bool v = false;
      return dataset::LogicalValue(bytes, &v) ? (v ? "T" : "F") : "";
    }
    default: return CodecText(f, p, nullptr);  // the binary types read alike everywhere
  }
}

// Writes the value of `text` into the field's bytes `p` through the codec (and
// a number as the engine writes its text).
void CodecWrite(const FieldDef& f, const std::string& text, char* p, MemoFile* memo) {
  switch (f.type) {
    case 'C': PutText(p, f.width, text); return;
    case 'N': case 'F':
      if (text.empty()) std::memset(p, ' ', f.width);
      else ASSERT_TRUE(storage::FormatNumber(std::strtod(text.c_str(), nullptr), f.width, f.decimals, p)) << text;
      return;
    case 'D':
      PutDate(p, text.empty() ? 0 : JulianOfYmd(std::stoi(text.substr(0, 4)), std::stoi(text.substr(4, 2)),
                                               std::stoi(text.substr(6, 2))));
      return;
    case 'L': PutLogical(p, text == "T" ? Logical::kTrue : text == "F" ? Logical::kFalse : Logical::kNone); return;
    case 'I': PutInt32(p, int32_t(std::stol(text))); return;
    case 'Y': ASSERT_TRUE(PutCurrency(p, std::strtod(text.c_str(), nullptr))) << text; return;
    case 'B': PutDouble(p, std::strtod(text.c_str(), nullptr)); return;
    case 'T': {
      int y = 0, m = 0, d = 0, hour = 0, minute = 0, second = 0, ms = 0;
      if (!text.empty()) {
        ASSERT_EQ(std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%d", &y, &m, &d, &hour, &minute, &second, &ms), 7);
      }
      PutDateTime(p, text.empty() ? 0 : JulianOfYmd(y, m, d), ((hour * 60 + minute) * 60 + second) * 1000 + ms);
      return;
    }
    case 'M': case 'G': {
      const bool binary = f.type == 'G';
      const uint32_t block =
          text.empty() ? 0 : memo->Write(0, text, binary ? storage::MemoType::kBinary : storage::MemoType::kText);
      PutMemoRef(p, f.width, block);
      return;
    }
    default: FAIL() << "type " << f.type;
  }
}

// ---- one-record tables python3-dbf writes --------------------------------

std::string Joined(const std::vector<std::string>& texts) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) out += (i ? "|" : "") + texts[i];
  return out;
}

// A table of one record, its file in memory and its memo file open.
struct OneRecord {
  fs::path path;
  std::string file;
  storage::DbfHeader header;
  std::unique_ptr<MemoFile> memo;

  char* Field(size_t i) { return file.data() + header.header_size + header.fields[i].offset; }
};

class RecordCodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("trv_codec_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // python3-dbf writes `name` (flavour vfp or db3) with one field for each of
  // `field_defs` and one record of `texts`.
  void PeerWrite(const std::string& name, const std::string& flavour, const std::vector<std::string>& field_defs,
                 const std::vector<std::string>& texts) {
    std::string fields;
    for (size_t i = 0; i < field_defs.size(); ++i)
      fields += (i ? "; F" : "F") + std::to_string(i + 1) + " " + field_defs[i];
    const fs::path input = dir_ / (name + ".in");
    std::ofstream(input) << Joined(texts) << "\n";
    const std::string out = testing::RunCommand("/usr/bin/python3 " + testing::Peer("record_peer.py") + " write " +
                                                 (dir_ / (name + ".dbf")).string() + " " + flavour + " '" + fields +
                                                 "' < " + input.string());
    ASSERT_EQ(out, "") << fields;
  }
  // The record as python3-dbf reads it.
  std::string PeerDump(const std::string& name) {
    std::string out =
        testing::RunCommand("/usr/bin/python3 " + testing::Peer("record_peer.py") + " dump " + (dir_ / (name + ".dbf")).string());
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  OneRecord Load(const std::string& name) {
    OneRecord t;
    t.path = dir_ / (name + ".dbf");
    std::ifstream in(t.path, std::ios::binary);
    t.file.assign(std::istreambuf_iterator<char>(in), {});
    t.header = storage::ParseDbfHeader(t.file, t.file.size(), t.path.string());
    EXPECT_EQ(t.header.record_count, 1u);
    const std::pair<storage::MemoKind, const char*> memos[] = {{storage::MemoKind::kFpt, ".fpt"},
                                                               {storage::MemoKind::kDbt, ".dbt"}};
    for (const auto& [kind, extension] : memos)
      if (fs::exists(dir_ / (name + extension))) t.memo = MemoFile::Open(kind, dir_ / (name + extension), false);
    return t;
  }
  void Save(OneRecord& t) {
    if (t.memo) t.memo->Flush(false);
    std::ofstream(t.path, std::ios::binary | std::ios::trunc) << t.file;
  }

  fs::path dir_;
};

// ---- values both ways ----------------------------------------------------

struct ValueCase {
  const char* flavour;     // vfp: FoxPro memo references of 4 bytes; db3: 10 digits
  const char* field_def;   // the field as python3-dbf takes it
  const char* text;        // its value; "" is no value (python3-dbf writes its blank form)
};

const ValueCase kValues[] = {
    {"vfp", "C(12)", "abc"},
    {"vfp", "C(12)", "two  words"},
    {"vfp", "C(12)", ""},
    {"vfp", "N(6,0)", "12"},
    {"vfp", "N(6,0)", "-345"},
    {"vfp", "N(6,0)", ""},
    {"vfp", "N(10,2)", "-1.50"},
    {"vfp", "N(10,2)", "1234567.89"},
    {"vfp", "N(10,2)", "0.00"},
    {"vfp", "N(10,2)", ""},
    {"vfp", "F(9,3)", "-0.125"},
    {"vfp", "F(9,3)", ""},
    {"vfp", "D", "20240229"},
    {"vfp", "D", "00010101"},
    {"vfp", "D", "99991231"},
    {"vfp", "D", ""},
    {"vfp", "L", "T"},
    {"vfp", "L", "F"},
    {"vfp", "L", ""},
    {"vfp", "M", "a memo"},
    {"vfp", "M", ""},
    {"vfp", "G", "GIF89a"},
    {"vfp", "G", ""},
    {"vfp", "I", "-7"},
    {"vfp", "I", "2147483646"},  // python3-dbf refuses the two ends of the range
    {"vfp", "I", "-2147483647"},
    {"vfp", "I", "0"},
    {"vfp", "Y", "12.3456"},
    {"vfp", "Y", "-0.0001"},
    {"vfp", "Y", "0.0000"},
    {"vfp", "B", "0.10000000000000001"},
    {"vfp", "B", "-2.5"},
    {"vfp", "B", "0"},
    {"vfp", "T", "2024-02-29 13:45:10.250"},
    {"vfp", "T", "0001-01-01 00:00:00.000"},
    {"vfp", "T", ""},
    {"db3", "C(5)", "abc"},
    {"db3", "N(5,1)", "-2.5"},
    {"db3", "D", "19991231"},
    {"db3", "L", "F"},
    {"db3", "M", "a memo in 10 digits"},
    {"db3", "M", ""},
};

TEST_F(RecordCodecTest, ValuesReadAndWriteAsPythonDbfDoes) {
  for (const std::string flavour : {"vfp", "db3"}) {
    std::vector<std::string> field_defs, texts;
    for (const ValueCase& c : kValues) {
      if (c.flavour != flavour) continue;
      field_defs.push_back(c.field_def);
      texts.push_back(c.text);
    }
    // python3-dbf writes, the codec reads.
    ASSERT_NO_FATAL_FAILURE(PeerWrite(flavour + "_peer", flavour, field_defs, texts));
    OneRecord theirs = Load(flavour + "_peer");
    ASSERT_EQ(theirs.header.fields.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(CodecText(theirs.header.fields[i], theirs.Field(i), theirs.memo.get()), texts[i])
          << flavour << " " << field_defs[i] << " written by python3-dbf";
    }
    // The codec writes into a blank record, python3-dbf reads.
    ASSERT_NO_FATAL_FAILURE(
        PeerWrite(flavour + "_ours", flavour, field_defs, std::vector<std::string>(texts.size())));
    OneRecord ours = Load(flavour + "_ours");
    for (size_t i = 0; i < texts.size(); ++i) CodecWrite(ours.header.fields[i], texts[i], ours.Field(i), ours.memo.get());
    Save(ours);
    EXPECT_EQ(PeerDump(flavour + "_ours"), Joined(texts)) << flavour << ": written by the codec";
  }
}

// ---- stored bytes --------------------------------------------------------

struct StoredCase {
  const char* field_def;   // a field of a FoxPro table
  std::string bytes;       // what the field holds
  const char* peer;        // as python3-dbf reads it ("!": refused)
  const char* xbase;       // as the codec reads it; nullptr: as python3-dbf
  const char* dataset;     // as the table dataset reads it; nullptr: as the codec
};

std::string Bytes(const char* p, size_t n) { return std::string(p, n); }

const StoredCase kStored[] = {
    {"N(6,2)", " -1.50", "-1.50", nullptr, nullptr},
    {"N(6,2)", "  +2.5", "2.50", nullptr, nullptr},
    {"N(6,2)", "      ", "", nullptr, nullptr},
    {"N(6,2)", Bytes("\0\0\0\0\0\0", 6), "", nullptr, nullptr},
    // The mark of a number that did not fit: none to python3-dbf, 0 to xBase as to VAL().
    {"N(6,2)", "******", "", "0.00", nullptr},
    // A decimal comma: every layer reads up to it; one that starts the number
    // is its decimal point.
    {"N(6,2)", "  1,50", "!", "1.00", nullptr},
    {"N(6,2)", "   ,50", "!", "0.50", nullptr},
    {"N(6,2)", "  -,50", "!", "-0.50", nullptr},
    {"N(6,2)", "    ,5", "!", "0.50", nullptr},
    // An exponent reads as one; text after the number is ignored.
    {"N(6,0)", "  1e2 ", "!", "100", nullptr},
    {"N(6,2)", " 2.5x ", "!", "2.50", nullptr},
    // NULs and control bytes around a number are blanks.
    {"N(6,2)", Bytes("\0\0 3.5", 6), "3.50", nullptr, nullptr},
    {"N(6,2)", Bytes("\t 4.25", 6), "4.25", nullptr, nullptr},
    // More digits than the quick reading takes.
    {"N(20,2)", "  123456789012345.67", "123456789012345.67", nullptr, nullptr},
    {"N(3,0)", " 42", "42", nullptr, nullptr},
    {"N(3,0)", "  -", "!", "0", nullptr},
    {"D", "20240229", "20240229", nullptr, nullptr},
    {"D", "        ", "", nullptr, nullptr},
    {"D", "20231340", "!", "0", nullptr},
    // The dataset takes a date with a blank second byte for no date.
    {"D", "2       ", "!", "0", ""},
    {"L", "T", "T", nullptr, nullptr},
    {"L", "Y", "T", nullptr, nullptr},
    // Only upper-case T and Y are true to the dataset; '?' is false to it, blank none.
    {"L", "t", "T", nullptr, "F"},
    {"L", "y", "T", nullptr, "F"},
    {"L", "n", "F", nullptr, nullptr},
    {"L", "?", "", nullptr, "F"},
    {"L", " ", "", nullptr, nullptr},
    {"I", Bytes("\x07\0\0\0", 4), "7", nullptr, nullptr},
    {"I", "    ", "538976288", nullptr, nullptr},  // binary numbers have no blank form
    {"Y", Bytes("\xff\xff\xff\xff\xff\xff\xff\xff", 8), "-0.0001", nullptr, nullptr},
    {"B", Bytes("\0\0\0\0\0\0\x04\xc0", 8), "-2.5", nullptr, nullptr},
    {"T", Bytes("\0\0\0\0\0\0\0\0", 8), "", nullptr, nullptr},
    {"T", Bytes("\xd2\x8a\x25\0\x6a\x77\xf3\x02", 8), "2024-02-29 13:45:10.250", nullptr, nullptr},
    // Blanks where a date-time belongs: no value to the codec, refused by python3-dbf.
    {"T", "        ", "!", "", nullptr},
    {"M", Bytes("\0\0\0\0", 4), "", nullptr, nullptr},
};

TEST_F(RecordCodecTest, StoredBytesReadAsPythonDbfReadsThem) {
  std::vector<std::string> field_defs;
  for (const StoredCase& c : kStored) field_defs.push_back(c.field_def);
  ASSERT_NO_FATAL_FAILURE(PeerWrite("stored", "vfp", field_defs, std::vector<std::string>(field_defs.size())));
  OneRecord t = Load("stored");
  ASSERT_EQ(t.header.fields.size(), field_defs.size());
  for (size_t i = 0; i < field_defs.size(); ++i) {
    ASSERT_EQ(kStored[i].bytes.size(), t.header.fields[i].width) << i;
    std::memcpy(t.Field(i), kStored[i].bytes.data(), kStored[i].bytes.size());
  }
  Save(t);
  std::vector<std::string> peer;
  for (const StoredCase& c : kStored) peer.push_back(c.peer);
  EXPECT_EQ(PeerDump("stored"), Joined(peer));
  for (size_t i = 0; i < field_defs.size(); ++i) {
    const StoredCase& c = kStored[i];
    const FieldDef& f = t.header.fields[i];
    const std::string xbase = c.xbase ? c.xbase : c.peer;
    EXPECT_EQ(CodecText(f, t.Field(i), t.memo.get()), xbase) << c.field_def << " \"" << c.bytes << "\"";
    EXPECT_EQ(DatasetText(f, t.Field(i)), c.dataset ? c.dataset : xbase) << c.field_def << " \"" << c.bytes << "\"";
    // The engine's expressions and index keys read N and F bytes the same way.
    if (f.type == 'N' || f.type == 'F') {
      EXPECT_EQ(expr::ParseFieldNumber(t.Field(i), f.width), ReadNumber(std::string_view(t.Field(i), f.width)))
          << c.field_def << " \"" << c.bytes << "\"";
    }
  }
}

// ---- the later FoxPro tables ----------------------------------------------

// python3-dbf marks nullable fields no value in the hidden null flags and reads
// the marks the codec writes.  (It numbers a field's bit by its place in the
// field list; the nullable fields come first here, where that is the bit the
// format gives them.)
TEST_F(RecordCodecTest, NullFlagsReadAndWriteAsPythonDbfDoes) {
  const std::vector<std::string> defs = {"C(5) null", "N(6,2) null", "L null", "I null", "D null", "C(3)"};
  ASSERT_NO_FATAL_FAILURE(PeerWrite("nulls", "vfp", defs, {"<null>", "<null>", "<null>", "<null>", "<null>", "abc"}));
  OneRecord t = Load("nulls");
  EXPECT_EQ(t.header.signature, 0x30);
  ASSERT_EQ(t.header.fields.size(), defs.size() + 1);
  const int flags_field = t.header.NullFlagsField();
  ASSERT_EQ(flags_field, int(defs.size()));
  const FieldDef& nf = t.header.fields[size_t(flags_field)];
  char* flags = t.file.data() + t.header.header_size + nf.offset;
  for (size_t i = 0; i < defs.size(); ++i) {
    const FieldDef& f = t.header.fields[i];
    EXPECT_EQ(f.null_bit, i < 5 ? int(i) : -1) << f.name;
    EXPECT_EQ(f.length_bit, -1) << f.name;
    EXPECT_EQ(FlagBit(flags, nf.width, f.null_bit), i < 5) << f.name;
  }
  // The codec writes values into two of them (clearing their bits) and
  // marks the last field of the five as no value again.
  PutText(t.Field(0), 5, "xy");
  PutFlagBit(flags, nf.width, t.header.fields[0].null_bit, false);
  ASSERT_TRUE(PutNumber(t.Field(1), 6, 2, 2.5));
  PutFlagBit(flags, nf.width, t.header.fields[1].null_bit, false);
  PutFlagBit(flags, nf.width, t.header.fields[4].null_bit, true);
  Save(t);
  EXPECT_EQ(PeerDump("nulls"), "xy|2.50|<null>|<null>|<null>|abc");
}

// Bits of V and Q fields: a length bit before the null bit, in field order;
// a shorter value counts its bytes in the field's last byte.
TEST(LaterFoxCodec, VarLengthBitsAndBytes) {
  struct Field {
    char type;
    uint8_t flags;
    int16_t length_bit, null_bit;
  } cases[] = {{'C', kFieldNullable, -1, 0}, {'V', 0, 1, -1}, {'V', kFieldNullable, 2, 3},
               {'Q', kFieldNullable, 4, 5},  {'N', 0, -1, -1}, {kNullFlagsType, kFieldSystem, -1, -1}};
  int next = 0;
  for (const Field& c : cases) {
    int16_t length_bit = 0, null_bit = 0;
    GiveNullBits(c.type, c.flags, &next, &length_bit, &null_bit);
    EXPECT_EQ(length_bit, c.length_bit) << c.type;
    EXPECT_EQ(null_bit, c.null_bit) << c.type;
  }
  EXPECT_EQ(next, 6);
  char field[6];
  EXPECT_TRUE(PutVarBytes(field, 6, "abc", ' '));
  EXPECT_EQ(std::string(field, 6), std::string("abc  \x03", 6));
  EXPECT_EQ(VarBytes(std::string_view(field, 6), true), "abc");
  EXPECT_EQ(VarBytes(std::string_view(field, 6), false), std::string_view(field, 6));
  EXPECT_FALSE(PutVarBytes(field, 6, "abcdefgh", ' '));
  EXPECT_EQ(std::string(field, 6), "abcdef");
  EXPECT_TRUE(PutVarBytes(field, 6, "", '\0'));
  EXPECT_EQ(VarBytes(std::string_view(field, 6), true), "");
  // A damaged count never reads past the field.
  field[5] = char(200);
  EXPECT_EQ(VarBytes(std::string_view(field, 6), true).size(), 5u);
  char flags[2] = {0, 0};
  PutFlagBit(flags, 2, 9, true);
  EXPECT_EQ(flags[1], 2);
  EXPECT_TRUE(FlagBit(flags, 2, 9));
  EXPECT_FALSE(FlagBit(flags, 2, 16));  // past the flags
  EXPECT_FALSE(FlagBit(flags, 2, -1));
}

// A C field as the table dataset reads it: the blanks at the end dropped,
// then the text up to a NUL.  Every width up to 40 (less than a word, and
// words and parts of one) with its last non-blank byte and its first NUL (if
// any) at every place, against that rule read byte by byte.
TEST(DatasetText, BlanksAtTheEndAndTheTextBeforeANul) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {" ", ""},
      {"a", "a"},
      {Bytes("\0", 1), ""},
      {"        ", ""},
      {"                 ", ""},
      {"Smith     ", "Smith"},
      {"  lead  in", "  lead  in"},
      {"two words          ", "two words"},
      {Bytes("ab\0cd   ", 8), "ab"},
      {Bytes("ab \0cd   ", 9), "ab "},  // the blanks before a NUL stay
      {Bytes("abcdefgh\0        ", 17), "abcdefgh"},
      {Bytes("abcdefghijk \0", 13), "abcdefghijk "},
      {Bytes("       \0 x", 10), "       "},
      {"tab\t  ", "tab\t"},
  };
  for (const Case& c : cases) EXPECT_EQ(dataset::Text(c.bytes), c.text) << '"' << c.bytes << '"';
  auto by_bytes = [](std::string_view field) {
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    for (size_t i = 0; i < field.size(); ++i) {
      if (field[i] == '\0') return field.substr(0, i);
    }
    return field;
  };
  for (size_t width = 1; width <= 40; ++width) {
    for (size_t last = 0; last <= width; ++last) {
      for (size_t zero = 0; zero <= width; ++zero) {
        std::string field(width, ' ');
        for (size_t i = 0; i < last; ++i) field[i] = i % 3 == 0 ? '\x01' : i % 3 == 1 ? '\x81' : 'x';
        if (zero < width) field[zero] = '\0';
        // A NUL before the field and a non-blank after it: a read past either end shows.
        const std::string buffer = "\0" + field + "x";
        const std::string_view view(buffer.data() + 1, width);
        ASSERT_EQ(dataset::Text(view), by_bytes(view)) << width << " " << last << " " << zero;
      }
    }
  }
}

// An N or F field as the table dataset reads it: the plain number between
// blanks read straight to its value, every other text the general way.  Each
// number text at every place of fields up to 24 bytes (the leading blanks
// less than a word, and words and parts of one), against the general reading
// of the same bytes.
TEST(DatasetNumber, StraightReadingAgreesWithTheGeneralOne) {
  const char* const numbers[] = {
      "0",    "7",     "-7",    "+7",      "42",        "-0",     "1.5",   "-12.50", ".5",    "-.5",
      "5.",   "00012", "123456789", "2147483647", "-2147483648", "2147483648", "99999999999", "123456789012345",
      "1234567890123456", "1e5", "1,5", ",5", "-,5", "*****", "-", "+", ".", "1.2.3", "2.5x", "- 5", "1 2",
      "\t3", "4\t", "\x01" "9"};
  auto general = [](std::string_view field, double* value) {
    const std::string_view number = dataset::Trim(field);
    if (number.empty()) return false;
    *value = ReadNumber(number);
    return true;
  };
  for (const char* number : numbers) {
    const std::string text = number;
    for (size_t width = text.size(); width <= 24; ++width) {
      for (size_t at = 0; at + text.size() <= width; ++at) {
        for (const char fill : {' ', '\0'}) {
          std::string field(width, ' ');
          field.replace(at, text.size(), text);
          if (fill == '\0' && at + text.size() < width) field[width - 1] = fill;
          // Digits before and after the view: a read past either end shows.
          const std::string buffer = "9" + field + "9";
          const std::string_view view(buffer.data() + 1, width);
          double want = -1, got = -1;
          const bool has = general(view, &want);
          ASSERT_EQ(dataset::Float(view, &got), has) << '"' << field << '"';
          if (has) ASSERT_EQ(std::signbit(got), std::signbit(want)) << '"' << field << '"';
          if (has) ASSERT_EQ(got, want) << '"' << field << '"';
          int32_t whole = -1;
          ASSERT_EQ(dataset::Whole(view, &whole), has) << '"' << field << '"';
          if (has) ASSERT_EQ(whole, want > -2147483649.0 && want < 2147483648.0 ? int32_t(want) : 0) << field;
        }
      }
    }
  }
}

// EMPTY() of a field as the engine answers it (tq_Empty), by how the field
// holds its value: an 8-byte B is a double, not a memo reference.
TEST_F(RecordCodecTest, EmptinessFollowsTheFieldsStorage) {
  const std::vector<std::string> defs = {"C(5)", "N(6,2)", "D", "L", "M", "I", "Y", "B", "T"};
  struct Row { const char* name; std::vector<std::string> texts; bool empty; };
  const Row rows[] = {
      {"blank", {"", "", "", "", "", "0", "0.0000", "0", ""}, true},
      {"full", {"ab", "-0.50", "20240229", "T", "memo", "-7", "0.0001", "-2.5", "2024-02-29 13:45:10.250"}, false},
  };
  for (const Row& r : rows) {
    ASSERT_NO_FATAL_FAILURE(PeerWrite(r.name, "vfp", defs, r.texts));
    storage::Session session;
    storage::OpenOptions o;
    session.Open(dir_ / (std::string(r.name) + ".dbf"), "", o);
    storage::WorkArea& a = session.Current();
    a.GoTop();
    for (size_t i = 0; i < defs.size(); ++i) EXPECT_EQ(a.IsEmpty(int(i)), r.empty) << r.name << " " << defs[i];
    session.CloseAll();
  }
}

}  // namespace
}  // namespace trv::fields
