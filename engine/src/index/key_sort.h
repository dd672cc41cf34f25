// The sort of a bulk index build: fixed-length keys side by side in one
// buffer, sorted as a permutation of their positions, stably, on several
// threads when there are many.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtl/thread_team.h"

namespace trv::index {

// Ranges of at most this many keys sort by insertion; larger ones split by a byte.
inline constexpr size_t kKeySortSmall = 24;
// Keys of at most this many bytes that vary in at most kKeySortFewBytes byte
// positions sort by a radix sort over just those positions.
inline constexpr size_t kKeySortFewBytesLength = 10;
inline constexpr size_t kKeySortFewBytes = 4;
// From this many keys on the sort runs on several threads.
inline constexpr size_t kKeySortParallelFrom = 32768;

// The threads of one bulk sort and layout of keys (the runtime's team).
using ThreadTeam = rtl::ThreadTeam;

// Reorders order[0, n) (positions of keys in `keys`, each `key_length` bytes)
// so that the keys rise (fall when `descending`) byte by byte as unsigned
// bytes.  Keys that are equal keep the order they have in `order`, descending
// too.  From kKeySortParallelFrom keys on the sort runs on the team's threads.
// The sort works in `room` (KeySortRoom(n) bytes, aligned to 16) when given,
// else in memory of its own.
void StableSortKeys(const char* keys, size_t key_length, bool descending, uint32_t* order, size_t n,
                    ThreadTeam& team, void* room = nullptr);
// Bytes of the room of a sort of n keys: two arrays of 16-byte items.
inline constexpr size_t KeySortRoom(size_t n) { return 32 * n; }

}  // namespace trv::index
