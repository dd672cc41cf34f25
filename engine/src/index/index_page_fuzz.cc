// libFuzzer target for the index page readers and writers: the input is an
// index file followed by one selector byte (bit 0: CDX family instead of NTX,
// bit 1: a single-order IDX instead of a compound file, bit 2: blank fillers,
// bit 3: also add and remove keys).  Every operation must end in a clean
// EngineError or in a walk of the keys, never in a crash or a hang; a walk that
// shows more entries than the file can hold is reported as a crash.
//
// engine/tests/index/damaged_index_test.cc runs every seed of
// testdata/fuzz/index_page_fuzz through this function in the unit tests.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/error.h"
#include "index/cdx_file.h"
#include "index/ntx_file.h"

namespace {

using trv::index::Cursor;
using trv::index::KeyTree;

// More entries than any file of `size` bytes holds (a 512-byte page holds
// fewer than 200 keys).
uint64_t EntryBound(uint64_t size) { return (size / 512 + 1) * 200; }

void WalkAll(KeyTree& tree, uint64_t file_size) {
  const uint64_t bound = EntryBound(file_size);
  Cursor c;
  uint64_t steps = 0;
  for (bool ok = tree.First(&c); ok; ok = tree.Next(&c))
    if (++steps > bound) __builtin_trap();  // a walk without end
  steps = 0;
  for (bool ok = tree.Last(&c); ok; ok = tree.Prev(&c))
    if (++steps > bound) __builtin_trap();
  tree.SeekPrefix(&c, "M", false);
  if (c.valid) {
    tree.Prev(&c);
    tree.Next(&c);
    tree.Next(&c);
  }
}

// Adds keys taken from the input, then removes the first entries found.
void Change(KeyTree& tree, const uint8_t* data, size_t size) {
  const size_t klen = size_t(tree.key_length());
  for (int i = 0; i < 24; ++i) {
    std::string key(klen, ' ');
    for (size_t b = 0; b < klen && b < 4; ++b) key[b] = char(data[(size_t(i) * 7 + b) % size]);
    try {
      tree.Insert(key, uint32_t(i * 131 + data[size_t(i) % size]));
    } catch (const trv::EngineError&) {
    }
  }
  for (int i = 0; i < 12; ++i) {
    try {
      Cursor c;
      if (!(i % 2 ? tree.Last(&c) : tree.First(&c))) break;
      tree.Remove(c.key, c.recno);
    } catch (const trv::EngineError&) {
    }
  }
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
  const uint8_t selector = data[size - 1];
  const bool write = selector & 8;
  const uint64_t file_size = size - 1;
  try {
    if ((selector & 1) == 0) {
      auto ntx = trv::index::NtxFile::Open(path, !write);
      WalkAll(*ntx, file_size);
      if (write) {
        Change(*ntx, data, size);
        WalkAll(*ntx, std::filesystem::file_size(path));
      }
    } else {
      auto kind = selector & 2 ? trv::index::CdxFile::Kind::kSingle : trv::index::CdxFile::Kind::kCompound;
      auto cdx = trv::index::CdxFile::Open(path, !write, kind);
      for (int i = 0; i < cdx->tag_count(); ++i) cdx->tag(i).set_filler(selector & 4 ? ' ' : '\0');
      // Walk every tag before changing any: pages shared by two tags meet in the cache.
      for (int i = 0; i < cdx->tag_count(); ++i) {
        try {
          WalkAll(cdx->tag(i), file_size);
        } catch (const trv::EngineError&) {
        }
      }
      if (write) {
        for (int i = 0; i < cdx->tag_count(); ++i) {
          Change(cdx->tag(i), data, size);
          try {
            WalkAll(cdx->tag(i), std::filesystem::file_size(path));
          } catch (const trv::EngineError&) {
          }
        }
      }
    }
  } catch (const trv::EngineError&) {
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return 0;
}
