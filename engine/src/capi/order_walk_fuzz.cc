// libFuzzer target for walks through an order, as programs walk: the input is
// an index file over a small table this target writes (60 records, NAME C(8)
// and AGE N(3), every seventh deleted), followed by one selector byte (bit 0:
// a CDX file under the FoxPro driver instead of an NTX under the Clipper
// driver).  Every order of the file is walked forward (tq_GoTop, tq_Skip(1)
// until tq_Eof) and backward (tq_GoBottom, tq_Skip(-1) until tq_Bof), plain,
// under SET DELETED and under a filter.  A walk must end, at its end or at an
// error, within four times the table's records plus ten steps: a walk past
// that bound goes round and is reported as a crash.  After a failed move the
// work area must stand at EOF (BOF after a move backwards).
//
// The seeds in testdata/fuzz/order_walk_fuzz are the two index files the
// engine writes for this table, on NAME and AGE.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "trv60.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 60;

void WriteFile(const fs::path& p, const void* data, size_t size) {
  FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) return;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

// The table: a dBase III header, two fields, 60 records.
std::string Table() {
  std::string t(32, '\0');
  t[0] = 0x03;
  t[1] = 124, t[2] = 1, t[3] = 1;
  const uint16_t header = 32 + 2 * 32 + 1, record = 1 + 8 + 3;
  const uint32_t count = kRecords;
  std::memcpy(&t[4], &count, 4);
  std::memcpy(&t[8], &header, 2);
  std::memcpy(&t[10], &record, 2);
  auto field = [&](const char* name, char type, int width) {
    std::string d(32, '\0');
    std::memcpy(d.data(), name, std::strlen(name));
    d[11] = type;
    d[16] = char(width);
    t += d;
  };
  field("NAME", 'C', 8);
  field("AGE", 'N', 3);
  t += '\r';
  for (int i = 1; i <= kRecords; ++i) {
    char rec[16];
    std::snprintf(rec, sizeof rec, "%c%-8c%3d", i % 7 == 0 ? '*' : ' ', char('A' + (i * 17) % 26), (i * 37) % 90);
    rec[2] = char('a' + i % 26);  // names of two letters and blanks
    t.append(rec, record);
  }
  t += '\x1a';
  return t;
}

const fs::path& Dir() {
  static const fs::path dir = [] {
    fs::path d = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    d /= "trv_walk_fuzz_" + std::to_string(::getpid());
    fs::create_directories(d);
    const std::string t = Table();
    WriteFile(d / "T.dbf", t.data(), t.size());
    return d;
  }();
  return dir;
}

// Walks the active order one way; false when the walk went past its bound.
bool Walk(bool forward) {
  const long bound = 4L * (kRecords + 10);
  long steps = 0;
  if (forward) tq_GoTop();
  else tq_GoBottom();
  while (!tq_Eof() && !(forward ? false : tq_Bof())) {
    if (++steps > bound) return false;
    tq_Skip(forward ? 1 : -1);
    // A failed move ends the walk where its loop stops.
    if (tq_LastError() && !(tq_Eof() && (forward || tq_Bof()))) __builtin_trap();
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool cdx = data[size - 1] & 1;
  const fs::path index = Dir() / (cdx ? "I.cdx" : "I.ntx");
  WriteFile(index, data, size - 1);
  tq_ErrorLevel(0);
  if (tq_UseEx((Dir() / "T.dbf").c_str(), "", TQ_OPEN_READONLY, cdx ? TQ_DRIVER_FOX : TQ_DRIVER_NTX,
               TQ_COMMIT_NORMAL) > 0 &&
      tq_IndexOpen(index.c_str()) > 0) {
    for (TQ_SHORT o = 1; o <= 16 && tq_TagName(o) && *tq_TagName(o); ++o) {
      tq_SetOrder(o);
      for (int mode = 0; mode < 3; ++mode) {
        tq_SetDeleted(mode == 1 ? TQ_TRUE : TQ_FALSE);
        tq_SetFilter(mode == 2 ? "AGE > 20" : "");
        if (!Walk(true) || !Walk(false)) __builtin_trap();  // a walk that goes round
      }
    }
  }
  tq_FinalizeSession();
  std::error_code ec;
  fs::remove(index, ec);
  return 0;
}
