// The settings that tq_Set* change and that storage, expressions and indexes
// read.  Each engine session keeps its own (see environment.h);
// CurrentSettings() are those of the calling thread's current session.
#pragma once

#include <cstdint>

namespace trv {

enum class DateFormat : int16_t {
  kAmerican = 0,  // MM/DD/YY
  kAnsi = 1,      // YY.MM.DD
  kBritish = 2,   // DD/MM/YY
  kFrench = 3,    // DD/MM/YY
  kGerman = 4,    // DD.MM.YY
  kItalian = 5,   // DD-MM-YY
  kSpanish = 6,   // DD-MM-YY
  kWindows = 99,  // the process short date format (treated as American here)
};

struct Settings {
  DateFormat date_format = DateFormat::kAmerican;
  bool century = false;        // four-digit years in date texts
  int16_t epoch = 1900;        // first year of the two-digit-year century window
  bool deleted = false;        // SET DELETED ON: deleted records are invisible
  bool exact = false;          // SET EXACT: = on strings and seeks compare whole values
  bool softseek = false;       // a failed seek stops at the next greater key
  int16_t memo_block_size = 64;   // FPT block size for new memo files
  bool translate = false;      // OEM (CP437) on disk <-> ANSI (CP1252) in the caller
  bool turbo_read = false;
  int16_t string_type = 0;
  int32_t lock_timeout = 0;    // seconds a lock request keeps trying; 0 tries once
  bool optimistic_buffer = false;  // SysProp 1008/1009
  bool partial_seek_exact = false; // SysProp 1002/1003: seeks compare the whole key
  // Collation of character keys: 0 machine (byte order), 1 system (case-blind
  // CP1252 letters), 2 German dictionary (Duden), 3 German phone book (Etec).
  int16_t collation = 0;
  char user_delimiter = '"';   // quotes of character fields in delimited text files
  // Lock scheme of the tables opened next (SysProp 1012/1013): 0 each
  // table family's own, else storage::LockStyle.
  int16_t lock_scheme = 0;
  // Memory an index build may hold (SysProp 1015/1016, in MB): its keys, the
  // records it reads and its buffers.  A build whose keys need more sorts them
  // in parts written to a work file and merges the parts from there.  56 MB
  // keeps a program that builds an order within 64 MB of memory.
  int64_t index_build_memory = int64_t(56) << 20;

  bool operator==(const Settings&) const = default;
};

// The settings of the calling thread's current engine session.
Settings& CurrentSettings();

}  // namespace trv
