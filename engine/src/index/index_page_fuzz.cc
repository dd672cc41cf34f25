// libFuzzer target for the index page readers: the input is an index file
// followed by one selector byte (bit 0: CDX family instead of NTX, bit 1: a
// single-order IDX instead of a compound file, bit 2: blank fillers).  Every read must end in a clean EngineError or a walk of the
// keys, never in a crash or a hang.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/error.h"
#include "index/cdx_file.h"
#include "index/ntx_file.h"

namespace {

void WalkAll(trv::index::KeyTree& tree) {
  trv::index::Cursor c;
  int steps = 0;
  for (bool ok = tree.First(&c); ok && steps < 100000; ok = tree.Next(&c)) ++steps;
  steps = 0;
  for (bool ok = tree.Last(&c); ok && steps < 100000; ok = tree.Prev(&c)) ++steps;
  tree.SeekPrefix(&c, "M", false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("trv_index_fuzz_" + std::to_string(::getpid()));
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size - 1, f);
    std::fclose(f);
  }
  try {
    const uint8_t selector = data[size - 1];
    if ((selector & 1) == 0) {
      auto ntx = trv::index::NtxFile::Open(path, true);
      WalkAll(*ntx);
    } else {
      auto kind = selector & 2 ? trv::index::CdxFile::Kind::kSingle : trv::index::CdxFile::Kind::kCompound;
      auto cdx = trv::index::CdxFile::Open(path, true, kind);
      for (int i = 0; i < cdx->tag_count(); ++i) {
        cdx->tag(i).set_filler(selector & 4 ? ' ' : '\0');
        WalkAll(cdx->tag(i));
      }
    }
  } catch (const trv::EngineError&) {
  }
  return 0;
}
