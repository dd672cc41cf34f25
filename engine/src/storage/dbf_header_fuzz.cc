// libFuzzer target: a DBF file and its memo file built from the input open and
// read completely, or fail with an EngineError.  Byte 0 chooses the driver
// (and so the memo format), bytes 1-2 where the table ends and the memo begins.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/error.h"
#include "storage/dbf_header.h"
#include "storage/memo_file.h"
#include "storage/table.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& p, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) return;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

const fs::path& Dir() {
  static const fs::path dir = [] {
    fs::path d = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    d /= "trv_dbf_fuzz_" + std::to_string(::getpid());
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  int driver = 1 + data[0] % 4;
  size_t split = std::min<size_t>(size - 3, size_t(data[1]) | size_t(data[2]) << 8);
  const uint8_t* dbf = data + 3;
  const uint8_t* memo = dbf + split;
  size_t memo_size = size - 3 - split;

  // The header parser alone, on the raw bytes.
  try {
    trv::storage::ParseDbfHeader(std::string_view(reinterpret_cast<const char*>(dbf), split), split, "fuzz");
  } catch (const trv::EngineError&) {
    // A rejected header is a correct outcome here.
  }

  fs::path table = Dir() / "t.dbf";
  WriteFile(table, dbf, split);
  for (auto kind : {trv::storage::MemoKind::kDbt, trv::storage::MemoKind::kFpt, trv::storage::MemoKind::kQmo})
    WriteFile(Dir() / (std::string("t") + trv::storage::MemoFile::Extension(kind)), memo, memo_size);
  try {
    trv::storage::OpenOptions options;
    options.mode = trv::storage::OpenMode::kReadOnly;
    options.driver = driver;
    auto t = trv::storage::Table::Open(table, options);
    std::string record(t->record_size(), ' ');
    std::string text;
    uint32_t n = std::min<uint32_t>(t->record_count(), 64);
    for (uint32_t r = 1; r <= n; ++r) {
      t->ReadRecord(r, record.data());
      for (const auto& f : t->fields()) {
        if (!f.IsMemo()) continue;
        try {
          t->ReadMemo(f, record.data() + f.offset, &text);
          t->MemoLength(f, record.data() + f.offset);
        } catch (const trv::EngineError&) {
          // A damaged memo refused with an engine error is a correct outcome here.
        }
      }
    }
  } catch (const trv::EngineError&) {
    // A damaged table refused with an engine error is a correct outcome here.
  }
  return 0;
}
