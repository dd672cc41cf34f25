// libFuzzer target for the index page readers and writers: the input is an
// index file followed by one selector byte (bit 0: CDX family instead of NTX,
// bit 1: a single-order IDX instead of a compound file, bit 2: blank fillers,
// bit 3: also add and remove keys).  Every operation must end in a clean
// EngineError or in a walk of the keys, never in a crash or a hang; a walk that
// shows an entry twice or more entries than the file can hold is reported as a
// crash.
//
// engine/tests/index/damaged_index_test.cc runs every seed of
// testdata/fuzz/index_page_fuzz through this function in the unit tests.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "index/cdx_file.h"
#include "index/ntx_file.h"

namespace {

using trv::index::Cursor;
using trv::index::KeyTree;

// More entries than any file of `size` bytes holds (a 512-byte page holds
// fewer than 200 keys).
uint64_t EntryBound(uint64_t size) { return (size / 512 + 1) * 200; }

// Walks both ways and steps around a seek with one cursor, which (as the
// navigation cursor of a work area does) lives on after an operation failed.
void WalkAll(KeyTree& tree, uint64_t file_size) {
  const uint64_t bound = EntryBound(file_size);
  Cursor c;
  auto attempt = [&](auto&& op) {
    try {
      return op();
    } catch (const trv::EngineError&) {
      return false;
    }
  };
  std::set<std::pair<std::string, uint32_t>> seen;
  // A walk shows each entry once, and no more than the file holds.
  auto visit = [&] {
    if (!seen.insert({c.key, c.recno}).second || seen.size() > bound) __builtin_trap();
  };
  std::vector<std::pair<std::string, uint32_t>> walked;
  for (bool ok = attempt([&] { return tree.First(&c); }); ok; ok = attempt([&] { return tree.Next(&c); })) {
    visit();
    walked.push_back({c.key, c.recno});
  }
  seen.clear();
  for (bool ok = attempt([&] { return tree.Last(&c); }); ok; ok = attempt([&] { return tree.Prev(&c); })) visit();
  // Seeks (as a work area positions on a record or a key), each followed by steps.
  auto steps = [&] {
    attempt([&] { return tree.Next(&c); });
    attempt([&] { return tree.Next(&c); });
    attempt([&] { return tree.Prev(&c); });
    attempt([&] { return tree.Prev(&c); });
  };
  for (const char* prefix : {"", "A", "D", "H", "M", "\x80"}) {
    attempt([&] { return tree.SeekPrefix(&c, prefix, false); });
    steps();
  }
  for (size_t i = 1; i < 4 && !walked.empty(); ++i) {
    const auto& entry = walked[walked.size() * i / 4];
    attempt([&] { return tree.SeekEntry(&c, entry.first, entry.second); });
    steps();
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
      // A refused insert on a damaged page is a correct outcome here.
    }
  }
  for (int i = 0; i < 12; ++i) {
    try {
      Cursor c;
      if (!(i % 2 ? tree.Last(&c) : tree.First(&c))) break;
      tree.Remove(c.key, c.recno);
    } catch (const trv::EngineError&) {
      // A refused removal on a damaged page is a correct outcome here.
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
      for (int i = 0; i < cdx->tag_count(); ++i) WalkAll(cdx->tag(i), file_size);
      if (write) {
        for (int i = 0; i < cdx->tag_count(); ++i) {
          Change(cdx->tag(i), data, size);
          WalkAll(cdx->tag(i), std::filesystem::file_size(path));
        }
      }
    }
  } catch (const trv::EngineError&) {
    // A damaged index refused with an engine error is a correct outcome here.
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return 0;
}
