// Memory for decoded index pages (KeyPage blocks).  Seeks jump between pages
// spread over tens of megabytes: with the blocks in 2 MB chunks that the
// kernel may back with huge pages, a seek no longer waits for an address
// translation at every level of the tree, and neighbouring blocks share cache
// lines and pages.  Blocks come in sizes rounded to 64 bytes (a cache line);
// freed blocks go to a list per size and are handed out again.  One arena
// serves the process (index files of any session or thread); chunks stay
// with it once taken.
#pragma once

#include <cstddef>

namespace trv::index {

class PageArena {
 public:
  // A block of at least `bytes` bytes, aligned to 64; throws std::bad_alloc.
  static void* Allocate(size_t bytes);
  // Returns a block Allocate gave for the same `bytes`.
  static void Free(void* block, size_t bytes);
};

}  // namespace trv::index
