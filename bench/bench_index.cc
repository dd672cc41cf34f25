// Indexes over the 1,000,000-record benchmark table (bench_table.h), through
// the C interface as programs use it.  Every benchmark prints its target
// beside its time (counter target_ms, or target_us per call).
//
// Targets on an 8-core machine.  The goals are ratios against an
// independent xBase implementation on the same records (ours/theirs, before ->
// goal).  Each target is our time before the changes that followed them,
// measured on the same machine ("before"), scaled from the ratio before to the
// goal, or the older absolute target where that is stricter:
//                                     ratio          before      target
//   build an NTX on NAME C(20)         2.3x -> 0.8x    520 ms     181 ms
//   build a CDX tag on NAME            1.7x -> 0.8x    450 ms     212 ms
//   build an NTX on AGE N(3)           1.8x -> 0.8x    210 ms      93 ms
//   build a CDX tag on AGE             3.5x -> 0.8x    275 ms      63 ms
//   100,000 random seeks, NTX          0.7x -> 0.1x    157 ms      22 ms
//   100,000 random seeks, CDX          0.7x -> 0.1x    229 ms      33 ms
//   the same on shared and read-only opens (before 1039 ms NTX, 1281 ms CDX):
//   as fast as on exclusive ones (target_ms is the exclusive target)
//   Seeks since (medians of 5 on the loaded machine, exclusive / shared / read-only):
//   109-165 / 338-395 / 419 ms NTX and 165-210 / 404-480 / 504 ms CDX before the
//   shared check by mapping, the page heads and the CDX page table; after
//   them 82-104 / 86-100 / 86-106 ms NTX and 118-140 / 129 / 132 ms CDX.
//   Then, beside the build before them on the loaded machine (load 6-9, medians
//   of 3, exclusive / shared / read-only): before 80-100 / 87-124 / 84-113 ms NTX
//   and 125-175 / 117-172 / 112-159 ms CDX; after decoded pages in one block each
//   in huge-page chunks, heads searched without branches, a page's lines asked
//   for at once and inner pages noting their decoded children: 46-60 / 52-62 /
//   47-57 ms NTX and 47-70 / 61-67 / 60-67 ms CDX.
//   Then (medians of 10 in two runs beside the build before, load 1-2,
//   exclusive / shared / read-only) after record numbers beside the heads, a
//   seek's key put together from the shared bytes and the head, the noted
//   children right after the heads with the number of lines a search reads,
//   and a C interface that allocates nothing and finds its session with one
//   look-up: 49 / 52 / 53 -> 45 / 46 / 49 ms NTX, 57 / 65 / 58 -> 41 / 47 /
//   45 ms CDX.  Timed per level before the last step of the C interface (NTX,
//   4 levels, 417 ns a seek): root 29 ns, the inner levels 57 and 61 ns, the
//   leaf 212 ns, 57 ns around the descent.  The leaf is the one read from
//   memory (31,000 leaves, 14 MB of heads and record numbers); its latency
//   alone is most of the target.
//   Skipping through the order, same runs: NTX 81 -> 65 ms, CDX 54 -> 52 ms
//   (the NTX skip had gone from 48-55 to 66-80 ms with the blocks per page).
//   skip through all records in order, NTX  1.7x -> 0.5x  326 ms  96 ms
//   skip through all records in order, CDX  2.0x -> 0.5x  298 ms  75 ms
//   position in an order (tq_OrderPosSet + tq_OrderPosGet, the grid's
//   scroll bar) on 1,000,000 keys, also right after an edit: well under a
//   millisecond, <= 100 us (before, a snapshot of the whole order: 570 ms the
//   first time on 1,000,000 keys, 337 ms after every edit)
//   tq_Query, optimisable (a key range) <= 20 ms
//   tq_Query, not optimisable          <= 0.1 s
//   a CDX with 6 tags maintained record by record over 5,000 appends, size
//   against the same tags built in bulk <= 1.5x
// Builds since (medians of 5 on the loaded machine, load 4-9): before, NTX NAME
//   470-630 ms, NTX AGE 160-320 ms, CDX NAME 400-520 ms, CDX AGE 280-450 ms; after
//   the radix sort for short keys, keys laid out in sorted order, the 8-byte key
//   heads in the comparison sort and pages streamed through a 1 MB buffer:
//   NTX NAME 460-480 ms, NTX AGE 106-110 ms, CDX NAME 285-486 ms, CDX AGE 98-156 ms.
//   Page writing alone (timed inside the build, medians of 9): CDX NAME 39 -> 12 ms,
//   CDX AGE 28 -> 8 ms once leaves were written in one pass; NTX NAME 10.5 -> 10 ms,
//   NTX AGE 6-9 -> 5.4 ms once each byte of a page was written once.  Syncing the
//   file takes another 24-40 ms for NTX NAME (31 MB) and 4-5 ms for the CDX tags.
//   Whole builds, medians of 3x3 beside the writers before: CDX NAME 472 -> 405 ms,
//   CDX AGE 124 -> 80 ms, NTX NAME 494 -> 535 ms (within its noise), NTX AGE 107 -> 99 ms.
//   Then, measured apart, the sort by first bytes (8-byte heads, bytes all keys of a part share
//   skipped, on a team of threads that share the work) and the batch's arrays
//   in 2 MB pages, medians of 5 in three runs beside the build before it (load 4-7):
//   NTX NAME 483-805 -> 117-221 ms, CDX NAME 460-720 -> 131-217 ms.  The AGE
//   builds stay where they were (NTX 106-126 -> 99-119 ms, CDX 91-111 ->
//   95-183 ms): they spend their time reading the records.  bench_key_sort
//   times the sort alone.
//   Then reading the table in 1 MB blocks and keys taken straight from the
//   record bytes (a field, UPPER/STR/DTOS of one; on 4 threads from 200,000
//   records), medians of 5 beside the build before it (load 5-7), real / CPU of
//   the building thread: NTX NAME 157 / 98 -> 130 / 63 ms, NTX AGE 106 / 89 ->
//   53 / 32 ms, CDX NAME 110 / 94 -> 78 / 55 ms, CDX AGE 81 / 77 -> 59 / 50 ms.
//   (Before the new sort the same step gave NTX NAME 674 -> 409, NTX AGE
//   144 -> 60, CDX NAME 573 -> 377, CDX AGE 118 -> 94 ms.)
//   The first 100,000 random seeks of a fresh process (BM_FirstSeeks, a user's
//   first searches: every page read and decoded on first touch) took 0.22-0.29 s
//   on NTX and 0.9-1.4 s on CDX: goal CDX within 1.2x of NTX (target 348 ms
//   against the 290 ms of NTX) and within 2x of a later round.  CDX leaves are
//   now decoded straight into the block searches read, without a key string per
//   entry (the entries follow when maintenance asks for them).  Medians of 5 on
//   the machine under load 24-26, real / CPU of the seeking process: before
//   NTX 1463 / 792 ms, CDX 3379 / 1758 ms (2.2x NTX); after NTX 3036 / 975 ms,
//   CDX 3068 / 971 ms (1.0x NTX).  A later round on the same runs: NTX 187-287 /
//   79-81 ms, CDX 164-194 / 56-69 ms, so on this loaded machine the first round
//   of either format stays far above 2x a later one (reading the pages: one read
//   per page).
//   Then, for the first round within 2x of a later one: CDX pages a search
//   reads decoded straight into their blocks without a node (inner pages too),
//   a CDX leaf's block keeping of each key only the bytes past its head (12
//   bytes a key instead of 32: the decoded leaves of the NAME tag take 14 MB
//   instead of 32 MB, memory the system must hand out and clear first), leaves
//   decoded with fixed-size copies, and index files on a local disk read
//   through a mapping instead of a system call per page.  Each round now runs
//   in a newly started program: a forked copy of this process wrote into pages
//   it shared with its parent (the heap, the blocks earlier benchmarks freed)
//   and paid for copying them (CDX 752 ms after BM_RandomSeeks on the loaded
//   machine, 238-245 ms on a quiet one, against 137 ms alone).  Medians of 5
//   runs in a new program each, load 3, before -> after: CDX first round 92 ->
//   48 ms against a later round (BM_RandomSeeks exclusive) of 35 -> 27 ms, so
//   2.6x -> 1.8x (1.6-2.0x per run); NTX first round 145 -> 90 ms (CDX 0.5x).
//   Under load (8-14) the first round varies most (the system's cost of new
//   memory): CDX 47-80 ms against 25-44 ms.
// Builds inside a session (medians of 5 runs beside the build before the
//   change, one program each, load 14-15, so every figure is some 3-4x a quiet
//   machine's): a second CDX tag (AGE into the file holding NAME's 1,000,000
//   keys, BM_SecondCdxTag) 518 -> 167 ms, CPU 163 -> 80 ms, against 157-173 ms
//   for AGE into a new file: the tags already there keep their pages instead of
//   being built again.  A build right after the appends (BM_BuildAfterAppends)
//   costs what the build alone does, before and after (NTX 396 / 333 ms against
//   367 / 334 ms alone, CDX 436 / 397 against 256 / 299 ms; the spread of single
//   runs is 280-580 ms): the table's written pages, the index file's sync (27-35
//   ms for the NTX either way) and the builds' page faults were compared and
//   showed no cost of the appends.  BM_BuildBoundedMemory builds NAME past a
//   32 MB budget (3 runs through a temporary file): resident growth 60.1 ->
//   28.2 MB, time 270-361 -> 411-460 ms.  The merge first read its runs into
//   fresh 4 KB pages and took 70-157 ms for those first reads alone; in large
//   buffers 2 ms.
// A second CDX tag again (BM_SecondCdxTag), after the tag addition had gone
//   back to writing the file whole (every tag built again from the table):
//   167 -> 58 ms (CPU 138 -> 42 ms), against 55 ms for AGE into a new file
//   (BM_BuildCdxTag/age:1), load 20.  Beside the other runtime in the same
//   runs (its INDEX ON AGE TAG into the file holding NAME), 1,000,000
//   records, medians of 18 with the order of the programs rotated, load
//   19-25: whole file 227 ms (CPU 303 ms) -> the tags already there copied as
//   they are 136 ms (CPU 134 ms), the other runtime 250 ms (CPU 250 ms):
//   0.91x -> 0.54x.  Its remaining cost is collecting and sorting the AGE
//   keys plus copying and syncing the file (17 MB).
//   Tried and left out: the kernel's clearing of fresh pages is a third of a
//   first NAME build's CPU in the profile (and a fifth of the first walk
//   after it, for the decoded pages).  Growing the key arrays without
//   clearing them first (the collecting threads touching them first) made
//   the NAME build slower (NTX CPU 258 -> 344 ms, medians of 8 alternated).
//   Keeping freed build arrays mapped (MADV_FREE, up to 128 MB) for the next
//   arrays and the decoded pages' chunks measured the same as without on a
//   quieter moment (NTX NAME 115 / 110 ms, walk 121 / 124 ms, CDX NAME 118 /
//   118 ms, medians of 8) and 0.7x-1.5x under load 12-20: not worth the
//   memory it holds.  The NAME builds and the NTX walk stay near 1x of the
//   other runtime on this machine; the profile's rest is the sort (radix
//   passes over 8-byte heads), copying keys into sorted order, reading the
//   table (1 MB blocks) and, for the walk, copying each 1 KB page out of the
//   file's mapping and decoding it.
// The ordered skip (tq_GoTop, then tq_Skip(1) to the end, right after the
//   builds in the same program, beside the other runtime's GO TOP / SKIP
//   loop; 1,000,000 records), medians of 12 rounds with the order of the
//   programs rotated, load 14-16, real / CPU ms: NTX 201 / 183 -> 104 / 74
//   against 218 / 185 (0.92x -> 0.48x, CPU 0.99x -> 0.40x), CDX 172 / 126
//   -> 91 / 65 against 218 / 185 (0.79x -> 0.42x, CPU 0.68x -> 0.35x).  The
//   steps: a walk decodes the leaves it passes into one block used again
//   (the decoded leaves had taken 35 MB of fresh memory, whose clearing by
//   the system was a third of a first walk's CPU), reads its pages in runs of
//   up to 64 KB through pread (a first touch of each page through the
//   mapping cost 20-30 ms for the NTX's 31 MB, reads of 64 KB 4 ms), the C
//   interface reaches its thread-local state through TLS descriptors and
//   looks its session up once per call, and a step within an NTX leaf goes
//   without looking the page up again: 946 -> 627 instructions a step (tq_Skip
//   and tq_Eof) on NTX, 902 -> 808 on CDX.  The first walk of a fresh process
//   (BM_FirstWalk; the same by a small program, medians of 8 alternated,
//   load 13): NTX 266 / 242 -> 134 / 122 ms, CDX 178 / 170 -> 108 / 106 ms.
//   A later walk in the same process stays where it was (NTX 108 / 106 ->
//   104 / 100 ms, CDX 108 / 96 -> 107 / 103 ms): it decodes each leaf again
//   instead of finding it in the cache.  An NTX file's decoded pages are
//   kept in blocks of 64 pages made as pages are met (BM_FirstOpenAndSeek):
//   opening the 31 MB NAME order and one seek 2.0-5.4 -> 0.5-2.0 ms.  What is
//   left of a walk in the profile: decoding each leaf (10-15%), the
//   navigator's checks of each step (scope, query, filter, SET DELETED:
//   some 20%) and the C interface around the calls (some 15%).
// A second CDX tag in place (BM_SecondCdxTag): the new tag and a new
//   directory are appended behind the file's pages and the header switched
//   last, instead of the file's 13 MB copied into a replacement and synced
//   whole: 144 / 152 -> 120 / 126 ms (CPU 66 / 89 -> 64 / 66 ms), load 15-16.
//   Beside the other runtime in the same runs (its INDEX ON AGE TAG into the
//   file holding NAME), medians of 8 rounds with the order of the programs
//   rotated, load 13-15: 118 -> 92 ms against its 266 ms, 0.44x -> 0.35x
//   (CPU 0.41x -> 0.38x).
// Builds under load (BM_BuildNtx/BM_BuildCdxTag age:0 alone, BM_BuildAfterAppends,
//   BM_SkipAllInOrder; the machine at load 21-25 of 8 cores from other
//   programs, never quiet while this was measured).  Where the loaded build
//   waits: not for the disk (the index file's sync 25-28 ms for the NTX,
//   5-12 ms CDX, then 8-22 / 2-11 ms once each MB written starts on its way
//   to the disk at once; the work file of a bounded build is never synced)
//   but for processors: the real time of a build is 2-4x its CPU time at
//   these loads, as the other programs' threads share the processors with
//   its own.  The threads that read keys now take blocks of records as they
//   come instead of a fixed range each (a thread left waiting holds up no
//   range).  Tried and left out: the build's threads following the
//   processors no other program keeps busy (the runnable threads of
//   /proc/loadavg), so 1 thread at these loads.  The same library with 1
//   thread against 4 + 8, alternated, medians of 3, gave NTX NAME 224 against
//   454 ms and CDX NAME 236 against 447 ms, but whole programs with the test
//   suite running beside them went the other way (medians of 4: NTX 630 ->
//   980 ms real, CPU 341 -> 273 ms; the 20,000,000-record NTX build 23.5 ->
//   42.7 s real, CPU 18.3 -> 9.9 s): fewer threads get a smaller share of
//   the machine.  Single runs spread over 4x (400-1900 ms).  A build right after the appends also waits for the sync of
//   its index behind the table's freshly written pages (the file system
//   writes the table's new blocks before the index's metadata): 25-35 ms.
//   (Taken up again below: the threads now follow the free processors.)
// Builds and skips under load beside the other runtime (its INDEX ON NAME
//   TO / TAG right after appending the same 1,000,000 records field by field
//   in the same program, alone on the table, and its GO TOP / SKIP loop,
//   warm, against BM_BuildAfterAppends, BM_BuildNtx/BM_BuildCdxTag age:0 and
//   BM_SkipAllInOrder; each line now prints the machine's load and runnable
//   threads).  Where the loaded build waited, timed per step inside the NTX
//   build at load 11-13: the sort of each 500,000-key run took 60-165 ms
//   real for 12-31 ms of the calling thread's CPU on 8 threads (every step
//   that ends when all threads are done waits for the last one the system
//   left waiting), 40-55 ms on the build's own thread; reading the keys
//   7-49 ms; the index file's sync 1.5-7 ms after appends and alone; the
//   system's clearing of fresh pages 10% of the profile (the sort's
//   arrays, new for every run).  Changes: a build takes threads only for the
//   processors free when it starts (FreeProcessors: the processors it may
//   run on less the machine's runnable threads), started once for all its
//   runs; the runs share one batch, the threads' blocks of records, the
//   block they are written through and one sort room (the sort's items, then
//   the keys in sorted order), which the merge then reads the runs into
//   (fresh-page clearing 10% -> 4% of the profile); the budget and the
//   work file stay as they were (peak 34.7 MB of 56 MB NTX, 33.9 MB CDX).
//   Rotated rounds, ours / the other runtime's time, medians (before -> after):
//                         after appends     alone         skip
//     load 11-15 (other programs' builds, 6 rounds each):
//       NTX               0.75 -> 0.64    0.79 -> 0.72    0.58 / 0.73
//       CDX               0.79 -> 0.56    0.62 -> 0.48    0.61 / 0.69
//     load 5-9, 3-5 threads runnable (12 rounds, before and after in each):
//       NTX               0.40 -> 0.42    0.45 -> 0.38    0.62 / 0.61
//       CDX               0.46 -> 0.39    0.36 -> 0.32    0.65 / 0.59
//     8 busy loops besides, load 9-14, 11-13 runnable (8 rounds, both in each):
//       NTX               0.84 -> 0.85    0.66 -> 0.77    1.02 / 0.69
//       CDX               0.66 -> 0.58    0.43 -> 0.53    0.96 / 0.69
//   (the skip's code is unchanged: its two figures are the same program in
//   two sets of runs.)  Against programs whose threads come and go (builds)
//   the build on its own thread gains; against busy loops that never yield,
//   one thread gets a smaller share of the machine than eight did, and the
//   alone builds lose what the appended ones gain.  The goal (every line at
//   or under 0.4x quiet, 0.6x at a load of 8) is not reached: NTX builds
//   stay at 0.6-0.85x under load, the skips at 0.6-0.7x.  What is left of a
//   build's CPU on one thread: the sort (a third: the radix passes and the
//   second reading of each key's bytes 8-15 from the key array), copies in
//   and out of the kernel (the table's reads, the work file's 24 MB written
//   and read back, the 31 MB NTX written), the merge.
// Then the sort's scattered reads and the skip's steps.  Half of a
//   distribution's time was the wait for each key's next bytes (the keys lie
//   scattered over the batch): the passes that read keys at a new depth now
//   ask for each key's bytes 16 keys ahead, small ranges whose heads are all
//   equal (duplicates) read their next bytes that way together instead of
//   comparing pair by pair, and the layout in sorted order asks ahead too,
//   with fixed-size copies of each key (same order, same files).  The sort
//   and layout of NAME alone on one processor (bench_key_sort, medians of 5
//   alternated, load 5-6): ascending 88 -> 73 ms, descending 93 -> 71 ms,
//   CITY+NAME 155 -> 128 ms.  The skip, counted with callgrind (tq_Skip and
//   tq_Eof per step, steady on a busy machine): a run of equal NTX keys takes
//   a record beyond the least and greatest it holds without looking through
//   them, a step to an entry of the key the cursor holds leaves that key as
//   it is (NTX and CDX), an exclusive open's step from the record the cursor
//   stands on asks nothing of the file, the active order is looked up
//   inline: NTX 893 -> 786, CDX 1008 -> 869 instructions a step.  What is
//   left is spread thin: the navigator's checks (Sync, Continues, the walk
//   guard, Acceptable with the session's SET DELETED), NTX leaves decoded and
//   each key compared, CDX leaves decoded and keys put together and compared,
//   the C interface.  Rotated rounds beside the other runtime, load 3.5-8.5,
//   2-11 threads runnable, ours / theirs, medians (before -> after):
//                         after appends     alone         skip
//     18 rounds (builds; 6 before the small ranges' change), 12 (skips; 6
//     before the equal-key step):
//       NTX               0.35 -> 0.37    0.39 -> 0.34    0.69 -> 0.58
//       CDX               0.39 -> 0.36    0.31 -> 0.28    0.66 -> 0.58
//   Single rounds spread 0.25-0.9x; the builds after appends stay within
//   that noise.  At these loads the builds are at or under 0.4x; the skips
//   (0.58x) are not at the 0.4x asked of a quiet machine.
// Then the skip's usual step straight to the order (OrderSet::StepForward on
//   an exclusive open of an order that shows every entry), the walk's order,
//   direction, open mode and record count kept from its start, the session
//   and environment found inline: 706 -> 516 -> 482 (NTX), 833 -> 643 -> 629
//   (CDX) instructions a step (callgrind, tq_Skip and tq_Eof).  The same rig,
//   the build before and after in each round, ours / the other runtime's time:
//                         skip, median of rounds    skip, least of rounds
//     516 / 643 instructions, 4 rounds, load 2.4-4.8, 0-9 runnable:
//       NTX               0.62 -> 0.38                0.49 -> 0.38
//       CDX               0.54 -> 0.35                0.44 -> 0.35
//     the same, 8 rounds, load 3.3-7.1, 0-13 runnable:
//       NTX               0.57 -> 0.43                0.47 -> 0.38
//       CDX               0.42 -> 0.44                0.40 -> 0.34
//     482 / 629 instructions, 8 rounds, load 3.4-6.8, 1-6 runnable:
//       NTX               0.46 -> 0.38                0.49 -> 0.36
//       CDX               0.43 -> 0.35                0.44 -> 0.34
//   (the last rounds' times: ours 46-83 -> 34-73 ms NTX, 49-68 -> 37-76 ms
//   CDX, the other runtime's 94-187 ms.)  Single rounds still spread 2x at
//   one load, ours and theirs alike: CPU time equals real time in every run
//   and a step's instructions do not change, so the spread is the
//   processors' speed while other programs share them.  No quiet machine
//   (load under 1) came up while these were measured.  The builds' code is
//   unchanged (their lines in these rounds 0.26-0.49x, before and after
//   alike).
//   Then the whole of main with these steps, beside the other runtime only
//   (medians of rotated rounds, ours / theirs):
//                         after appends     alone         skip
//     4 rounds, load 1.2-1.5 (the benchmark's own; 0-1 runnable):
//       NTX                   0.35          0.28          0.34
//       CDX                   0.34          0.30          0.32
//     3 rounds, load 2.8-3.9:
//       NTX                   0.34          0.37          0.33
//       CDX                   0.43          0.31          0.37
//     3 rounds beside the whole test suite on 8 jobs, load 5.3-8.4, 5-8
//     runnable:
//       NTX                   0.46          0.43          0.34
//       CDX                   0.32          0.44          0.31
//   and on a quiet machine (load 0.6-0.9) as this work began, before the
//   skip's steps: builds 0.37 / 0.38 after appends, 0.36 / 0.29 alone, skips
//   0.54 (NTX) / 0.47 (CDX).
// Times are of a warm run (the table and index files in the page cache).
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_table.h"
#include "trv60.h"

namespace {

namespace fs = std::filesystem;

// The benchmark table in a folder of its own, written once per process.  The
// path is never destroyed: Cleanup, constructed before it, runs after the
// destructors of function statics and still finds it.
const fs::path* folder = nullptr;

const fs::path& Folder() {
  if (!folder) {
    fs::path d = fs::temp_directory_path() / ("trv_bench_index_" + std::to_string(::getpid()));
    fs::create_directories(d);
    folder = new fs::path(d);
    bench::WriteBenchTable((d / "PEOPLE.DBF").string(), bench::kBenchRecords);
  }
  return *folder;
}

// Removes the folder at the end of the process (if a benchmark made it).
struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    if (folder) fs::remove_all(*folder, ec);
  }
};

// Targets in milliseconds (see the top of this file).
struct Targets {
  double build_ntx_name = 181, build_cdx_name = 212, build_ntx_age = 93, build_cdx_age = 63;
  double seeks_ntx = 22, seeks_cdx = 33;
  double first_seeks_ntx = 290, first_seeks_cdx = 348;
  double skip_ntx = 96, skip_cdx = 75;
  double open_and_seek = 3;
  double position_us = 100;
};
const Targets kTarget;

// The machine's load beside a line's time: the 1-minute load average when the
// benchmark ends (counter load) and the threads the system had runnable,
// this program's excepted, averaged over its start and end (counter
// runnable), both from /proc/loadavg.  A build shares the processors with
// that many other threads.
struct LoadSample {
  double average = -1;
  int runnable = -1;
};
LoadSample ReadLoad() {
  LoadSample s;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %*f %*f %d", &s.average, &s.runnable) != 2) s = LoadSample{};
    std::fclose(f);
  }
  return s;
}
class LoadCounters {
 public:
  explicit LoadCounters(benchmark::State& state) : state_(state), start_(ReadLoad()) {}
  ~LoadCounters() {
    const LoadSample end = ReadLoad();
    state_.counters["load"] = end.average;
    // Runnable counts include the thread that reads the file.
    state_.counters["runnable"] = std::max(0.0, double(start_.runnable + end.runnable) / 2 - 1);
  }

 private:
  benchmark::State& state_;
  LoadSample start_;
};

bool OpenTable(benchmark::State& state, TQ_SHORT driver, TQ_SHORT mode = TQ_OPEN_EXCLUSIVE) {
  tq_ErrorLevel(0);
  if (tq_UseEx((Folder() / "PEOPLE.DBF").c_str(), "", mode, driver, TQ_COMMIT_NORMAL) <= 0) {
    state.SkipWithError("cannot open the benchmark table");
    return false;
  }
  return true;
}

// Arg 0: NAME C(20), 1: AGE N(3).
const char* BuildKey(benchmark::State& state) { return state.range(0) ? "AGE" : "NAME"; }

void BM_BuildNtx(benchmark::State& state) {
  const LoadCounters load(state);
  if (!OpenTable(state, TQ_DRIVER_NTX)) return;
  const fs::path file = Folder() / (std::string("BUILD_") + BuildKey(state) + ".NTX");
  for (auto _ : state) {
    if (tq_Index(file.c_str(), BuildKey(state), 0, TQ_FALSE, nullptr) <= 0) state.SkipWithError("tq_Index failed");
    state.PauseTiming();
    tq_CloseIndexes();
    state.ResumeTiming();
  }
  tq_Close();
  fs::remove(file);
  state.counters["target_ms"] = state.range(0) ? kTarget.build_ntx_age : kTarget.build_ntx_name;
}
BENCHMARK(BM_BuildNtx)->ArgName("age")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BuildCdxTag(benchmark::State& state) {
  const LoadCounters load(state);
  if (!OpenTable(state, TQ_DRIVER_FOX)) return;
  for (auto _ : state) {
    state.PauseTiming();
    tq_CloseIndexes();
    tq_Close();
    fs::remove(Folder() / "PEOPLE.cdx");
    OpenTable(state, TQ_DRIVER_FOX);
    state.ResumeTiming();
    if (tq_IndexTag(nullptr, BuildKey(state), BuildKey(state), 0, TQ_FALSE, nullptr) <= 0)
      state.SkipWithError("tq_IndexTag failed");
  }
  tq_Close();
  fs::remove(Folder() / "PEOPLE.cdx");
  state.counters["target_ms"] = state.range(0) ? kTarget.build_cdx_age : kTarget.build_cdx_name;
}
BENCHMARK(BM_BuildCdxTag)->ArgName("age")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The order on NAME that the navigation benchmarks share, one per format:
// 0 NTX, 1 CDX (production, tag NAME), 2 IDX, 3 QTX (production).
const char* const kFormatNames[] = {"NTX", "CDX", "IDX", "QTX"};
TQ_SHORT DriverOf(int format) { return format == 0 ? TQ_DRIVER_NTX : format == 3 ? TQ_DRIVER_QTX : TQ_DRIVER_FOX; }

// A build on NAME right after a program appended the 1,000,000 records to an
// empty table in the same open, field by field (the appends are not timed), against the same
// build on the table alone (BM_BuildNtx, BM_BuildCdxTag).  Arg: format (0 NTX,
// 1 CDX).
void BM_BuildAfterAppends(benchmark::State& state) {
  const LoadCounters load(state);
  const int format = int(state.range(0));
  const fs::path dir = Folder() / "appended";
  const fs::path table = dir / "APPENDED.DBF", ntx = dir / "NAME.NTX";
  for (auto _ : state) {
    state.PauseTiming();
    tq_Close();
    fs::remove_all(dir);
    fs::create_directories(dir);
    bench::WriteBenchTable(table.string(), 0);
    tq_ErrorLevel(0);
    if (tq_UseEx(table.c_str(), "", TQ_OPEN_EXCLUSIVE, DriverOf(format), TQ_COMMIT_NORMAL) <= 0) {
      state.SkipWithError("cannot open the table");
      return;
    }
    for (uint32_t i = 0; i < bench::kBenchRecords; ++i) {
      const bench::BenchRecord r = bench::MakeRecord(i);
      tq_AppendBlank();
      tq_Replace("NAME", TQ_REPLACE_STRING, r.name);
      int32_t age = r.age;
      tq_Replace("AGE", TQ_REPLACE_LONG, &age);
      double amt = r.amt;
      tq_Replace("AMT", TQ_REPLACE_DOUBLE, &amt);
      tq_Replace("BORN", TQ_REPLACE_DATETEXT, r.born);
      uint8_t ok = r.ok;
      tq_Replace("OK", TQ_REPLACE_LOGICAL, &ok);
      tq_Replace("CITY", TQ_REPLACE_STRING, r.city);
    }
    state.ResumeTiming();
    const bool ok = format == 0 ? tq_Index(ntx.c_str(), "NAME", 0, TQ_FALSE, nullptr) > 0
                                : tq_IndexTag(nullptr, "NAME", "NAME", 0, TQ_FALSE, nullptr) > 0;
    if (!ok) state.SkipWithError("the build failed");
  }
  if (tq_RecCount() != TQ_LONG(bench::kBenchRecords)) state.SkipWithError("appends lost");
  tq_Close();
  fs::remove_all(dir);
  state.SetLabel(format == 0 ? "NTX" : "CDX");
  state.counters["target_ms"] = format == 0 ? kTarget.build_ntx_name : kTarget.build_cdx_name;
}
BENCHMARK(BM_BuildAfterAppends)->ArgName("format")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A second tag on AGE added to a production CDX that already holds the NAME
// tag's 1,000,000 keys, against the same tag into a new file (BM_BuildCdxTag
// age:1).
void BM_SecondCdxTag(benchmark::State& state) {
  if (!OpenTable(state, TQ_DRIVER_FOX)) return;
  for (auto _ : state) {
    state.PauseTiming();
    tq_CloseIndexes();
    tq_Close();
    fs::remove(Folder() / "PEOPLE.cdx");
    OpenTable(state, TQ_DRIVER_FOX);
    if (tq_IndexTag(nullptr, "NAME", "NAME", 0, TQ_FALSE, nullptr) <= 0) state.SkipWithError("the first tag failed");
    state.ResumeTiming();
    if (tq_IndexTag(nullptr, "AGE", "AGE", 0, TQ_FALSE, nullptr) <= 0) state.SkipWithError("the second tag failed");
  }
  tq_SetOrder(1);
  TQ_LONG n = 0;
  for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) ++n;
  if (n != TQ_LONG(bench::kBenchRecords)) state.SkipWithError("the first tag lost keys");
  tq_Close();
  fs::remove(Folder() / "PEOPLE.cdx");
  state.counters["target_ms"] = kTarget.build_cdx_age;
}
BENCHMARK(BM_SecondCdxTag)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Resident memory: now and the peak since the last ResetPeakMemory (kB).
long MemoryKb(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  const size_t len = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, len) == 0) kb = std::atol(line + len);
  std::fclose(f);
  return kb;
}
void ResetPeakMemory() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// A build whose keys do not fit the build's memory budget: the sorted runs go
// to a work file and are merged from there.  The 1,000,000 NAME keys need
// about 60 MB in memory; under the default budget (56 MB, all the build
// holds) they go in 2 runs, under 16 MB in 5.  The counter peak_mb is the
// growth of the resident memory over the build, to stay at or under
// budget_mb (within = 1).  Before the budget covered the build's blocks and
// buffers, a 20,000,000-record build under 512 MB peaked at 524,296 kB (NTX)
// and 524,188 kB (CDX) for the whole program; under the 56 MB default at
// 56,612 kB and 57,456 kB, load 22-25.  Args: format (0 NTX, 1 CDX), budget
// in MB (0: the default).
void BM_BuildBoundedMemory(benchmark::State& state) {
  const int format = int(state.range(0));
  if (!OpenTable(state, format == 0 ? TQ_DRIVER_NTX : TQ_DRIVER_FOX)) return;
  const TQ_LONG budget = state.range(1) ? TQ_LONG(state.range(1)) : tq_SysProp(1015, 0);
  const TQ_LONG old = tq_SysProp(1016, budget);
  const fs::path ntx = Folder() / "BOUNDED.NTX";
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tq_CloseIndexes();
    fs::remove(Folder() / "PEOPLE.cdx");
    const long before = MemoryKb("VmRSS:");
    ResetPeakMemory();
    state.ResumeTiming();
    const bool ok = format == 0 ? tq_Index(ntx.c_str(), "NAME", 0, TQ_FALSE, nullptr) > 0
                                : tq_IndexTag(nullptr, "NAME", "NAME", 0, TQ_FALSE, nullptr) > 0;
    state.PauseTiming();
    if (!ok) state.SkipWithError("the build failed");
    peak = std::max(peak, double(MemoryKb("VmHWM:") - before) / 1024);
    state.ResumeTiming();
  }
  tq_SysProp(1016, old);
  tq_Close();
  fs::remove(ntx);
  fs::remove(Folder() / "PEOPLE.cdx");
  state.SetLabel(format == 0 ? "NTX" : "CDX");
  state.counters["peak_mb"] = peak;
  state.counters["budget_mb"] = double(budget);
  state.counters["within"] = peak <= double(budget) ? 1 : 0;
}
BENCHMARK(BM_BuildBoundedMemory)->ArgNames({"format", "budget_mb"})->ArgsProduct({{0, 1}, {0, 16}})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);


// Makes the NAME order (built before) of the open table the active one.
bool OpenNameOrder(int format) {
  switch (format) {
    case 0: return tq_IndexOpen((Folder() / "NAME.NTX").c_str()) > 0;
    case 2: return tq_IndexOpen((Folder() / "NAME.IDX").c_str()) > 0;
    default: tq_SetOrder(1); return tq_IndexOrd() == 1;
  }
}

bool OpenWithNameOrder(benchmark::State& state, int format, TQ_SHORT mode = TQ_OPEN_EXCLUSIVE) {
  const fs::path ntx = Folder() / "NAME.NTX", idx = Folder() / "NAME.IDX";
  // Built once, in an exclusive open.
  static bool built[4] = {};
  if (!built[format]) {
    if (!OpenTable(state, DriverOf(format))) return false;
    bool ok = true;
    switch (format) {
      case 0: ok = tq_Index(ntx.c_str(), "NAME", 0, TQ_FALSE, nullptr) > 0; break;
      case 2: ok = tq_Index(idx.c_str(), "NAME", 0, TQ_FALSE, nullptr) > 0; break;
      default: ok = tq_IndexTag(nullptr, "NAME", "NAME", 0, TQ_FALSE, nullptr) > 0; break;
    }
    tq_Close();
    if (!ok) {
      state.SkipWithError("cannot build the NAME order");
      return false;
    }
    built[format] = true;
  }
  if (!OpenTable(state, DriverOf(format), mode)) return false;
  if (!OpenNameOrder(format)) {
    tq_Close();
    state.SkipWithError("cannot open the NAME order");
    return false;
  }
  return true;
}

constexpr int kSeeks = 100000;

double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Args: format (0 NTX, 1 CDX), open mode (0 exclusive, 1 shared, 2 read-only).
void BM_RandomSeeks(benchmark::State& state) {
  const int format = int(state.range(0));
  const TQ_SHORT modes[] = {TQ_OPEN_EXCLUSIVE, TQ_OPEN_SHARED, TQ_OPEN_READONLY};
  if (!OpenWithNameOrder(state, format, modes[state.range(1)])) return;
  std::vector<std::string> keys;
  keys.reserve(kSeeks);
  for (int i = 0; i < kSeeks; ++i)
    keys.push_back(bench::MakeRecord(bench::Mix(uint64_t(i)) % bench::kBenchRecords).name);
  for (const auto& k : keys) tq_Seek(k.c_str());  // warm: the pages in memory
  int64_t found = 0;
  for (auto _ : state)
    for (const auto& k : keys) found += tq_Seek(k.c_str()) ? 1 : 0;
  if (found != int64_t(state.iterations()) * kSeeks) state.SkipWithError("a seek failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * kSeeks);
  state.SetLabel(std::string(kFormatNames[format]) + (state.range(1) == 0 ? " exclusive" : state.range(1) == 1 ? " shared" : " read-only"));
  state.counters["target_ms"] = format == 0 ? kTarget.seeks_ntx : kTarget.seeks_cdx;
  tq_Close();
}
BENCHMARK(BM_RandomSeeks)
    ->ArgNames({"format", "mode"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The first 100,000 random seeks of a fresh process, a user's first searches:
// every page a seek touches is read and decoded then.  Each iteration starts
// this program anew (FreshChild): a forked copy of the benchmark process
// would write into memory it shares with its parent (the heap, the page
// blocks the parent freed), and copying those pages on the first write costs
// more than the seeks themselves, which a user's program never pays.  The new
// process opens the table and its order, makes its keys and times the seeks
// alone.  Arg: format (0 NTX, 1 CDX).
constexpr const char* kFirstSeeksChild = "--first-seeks-child";

// What a fresh process times (FreshChild).
enum class Fresh {
  kSeeks,        // 100,000 random seeks after opening the order
  kOpenAndSeek,  // opening the order and one seek
  kWalk,         // a walk through every record in order after opening it
};

// The program started by RunFresh: argv = program, kFirstSeeksChild,
// format, folder, descriptor for the times (real and CPU seconds), what (Fresh).
int FreshChild(char** argv) {
  const int format = std::atoi(argv[2]);
  folder = new fs::path(argv[3]);  // the parent's: never removed here (no Cleanup: _exit)
  const int out = std::atoi(argv[4]);
  const Fresh what = Fresh(std::atoi(argv[5]));
  double seconds[2] = {-1, -1};  // real, CPU of the process
  tq_ErrorLevel(0);
  if (tq_UseEx((Folder() / "PEOPLE.DBF").c_str(), "", TQ_OPEN_EXCLUSIVE, DriverOf(format), TQ_COMMIT_NORMAL) > 0) {
    std::vector<std::string> keys;
    const int seeks = what == Fresh::kSeeks ? kSeeks : 1;
    keys.reserve(size_t(seeks));
    for (int i = 0; i < seeks; ++i)
      keys.push_back(bench::MakeRecord(bench::Mix(uint64_t(i) + 7777777) % bench::kBenchRecords).name);
    double cpu = CpuSeconds();
    auto start = std::chrono::steady_clock::now();
    bool ok = OpenNameOrder(format);
    if (what != Fresh::kOpenAndSeek) {  // the order's opening is not timed
      cpu = CpuSeconds();
      start = std::chrono::steady_clock::now();
    }
    if (what == Fresh::kWalk) {
      int64_t n = 0;
      for (tq_GoTop(); ok && !tq_Eof(); tq_Skip(1)) ++n;
      ok = ok && n == int64_t(bench::kBenchRecords);
    } else {
      int found = 0;
      for (const auto& k : keys) found += ok && tq_Seek(k.c_str()) ? 1 : 0;
      ok = ok && found == seeks;
    }
    const auto end = std::chrono::steady_clock::now();
    if (ok) {
      seconds[0] = std::chrono::duration<double>(end - start).count();
      seconds[1] = CpuSeconds() - cpu;
    }
  }
  if (::write(out, seconds, sizeof seconds) != ssize_t(sizeof seconds)) ::_exit(1);
  ::_exit(0);
}

// Runs FreshChild for every iteration; the real time is the iteration's.
void RunFresh(benchmark::State& state, int format, Fresh what) {
  if (!OpenWithNameOrder(state, format)) return;  // builds the order once
  tq_Close();
  double cpu_ms = 0;
  for (auto _ : state) {
    int fds[2];
    if (::pipe(fds) != 0) {
      state.SkipWithError("pipe failed");
      break;
    }
    const std::string format_arg = std::to_string(format), folder_arg = Folder().string(),
                      out_arg = std::to_string(fds[1]), what_arg = std::to_string(int(what));
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      char* args[] = {const_cast<char*>("bench_index"), const_cast<char*>(kFirstSeeksChild),
                      const_cast<char*>(format_arg.c_str()), const_cast<char*>(folder_arg.c_str()),
                      const_cast<char*>(out_arg.c_str()), const_cast<char*>(what_arg.c_str()), nullptr};
      ::execv("/proc/self/exe", args);
      ::_exit(1);
    }
    ::close(fds[1]);
    double seconds[2] = {-1, -1};
    if (pid < 0 || ::read(fds[0], seconds, sizeof seconds) != ssize_t(sizeof seconds)) seconds[0] = -1;
    ::close(fds[0]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    if (seconds[0] < 0) {
      state.SkipWithError("the fresh process failed");
      break;
    }
    state.SetIterationTime(seconds[0]);
    cpu_ms += seconds[1] * 1000;
  }
  // On a loaded machine the CPU time of the process says more than the real time.
  state.counters["cpu_ms"] = benchmark::Counter(cpu_ms, benchmark::Counter::kAvgIterations);
  state.SetLabel(kFormatNames[format]);
}

void BM_FirstSeeks(benchmark::State& state) {
  const int format = int(state.range(0));
  RunFresh(state, format, Fresh::kSeeks);
  state.SetItemsProcessed(int64_t(state.iterations()) * kSeeks);
  state.counters["target_ms"] = format == 0 ? kTarget.first_seeks_ntx : kTarget.first_seeks_cdx;
}
BENCHMARK(BM_FirstSeeks)->ArgName("format")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// A fresh process opens the NAME order of 1,000,000 keys and seeks one key:
// the cost of an order's first use does not grow with its file.
void BM_FirstOpenAndSeek(benchmark::State& state) {
  const int format = int(state.range(0));
  RunFresh(state, format, Fresh::kOpenAndSeek);
  state.counters["target_ms"] = kTarget.open_and_seek;
}
BENCHMARK(BM_FirstOpenAndSeek)
    ->ArgName("format")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// A fresh process walks through the NAME order once (tq_GoTop, tq_Skip(1) to
// the end), as a program's first report over a table does: every leaf is
// read and decoded on the way.
void BM_FirstWalk(benchmark::State& state) {
  const int format = int(state.range(0));
  RunFresh(state, format, Fresh::kWalk);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(bench::kBenchRecords));
  state.counters["target_ms"] = format == 0 ? kTarget.skip_ntx : kTarget.skip_cdx;
}
BENCHMARK(BM_FirstWalk)->ArgName("format")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Arg: format (0 NTX, 1 CDX).
void BM_SkipAllInOrder(benchmark::State& state) {
  const LoadCounters load(state);
  const int format = int(state.range(0));
  if (!OpenWithNameOrder(state, format)) return;
  for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) {
  }  // warm: the pages in memory
  for (auto _ : state) {
    int64_t n = 0;
    for (tq_GoTop(); !tq_Eof(); tq_Skip(1)) ++n;
    if (n != bench::kBenchRecords) state.SkipWithError("skipped a wrong number of records");
  }
  state.SetLabel(kFormatNames[format]);
  state.counters["target_ms"] = format == 0 ? kTarget.skip_ntx : kTarget.skip_cdx;
  tq_Close();
}
BENCHMARK(BM_SkipAllInOrder)->ArgName("format")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The grid's scroll bar: per iteration a jump to a position (tq_OrderPosSet)
// and the position of the record found (tq_OrderPosGet).  Arg: format.
void BM_OrderPosition(benchmark::State& state) {
  const int format = int(state.range(0));
  if (!OpenWithNameOrder(state, format)) return;
  uint64_t i = 0;
  double error = 0;
  for (auto _ : state) {
    double x = double(bench::Mix(i++) % 10001) / 10000.0;
    tq_OrderPosSet(x);
    double p = tq_OrderPosGet();
    error = std::max(error, std::abs(p - x));
  }
  state.SetLabel(kFormatNames[format]);
  state.counters["max_error"] = error;
  state.counters["target_us"] = kTarget.position_us;
  tq_Close();
}
BENCHMARK(BM_OrderPosition)->ArgName("format")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The position right after an edit that moved the record in the order (the
// edit itself is not timed).  Arg: format.
void BM_OrderPositionAfterEdit(benchmark::State& state) {
  const int format = int(state.range(0));
  if (!OpenWithNameOrder(state, format)) return;
  uint64_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tq_OrderPosSet(double(bench::Mix(i) % 1001) / 1000.0);
    const bench::BenchRecord r = bench::MakeRecord(bench::Mix(i + 7) % bench::kBenchRecords);
    tq_Replace("NAME", TQ_REPLACE_STRING, r.name);
    tq_Skip(0);  // writes the record: the order changes
    ++i;
    state.ResumeTiming();
    benchmark::DoNotOptimize(tq_OrderPosGet());
  }
  state.SetLabel(kFormatNames[format]);
  state.counters["target_us"] = kTarget.position_us;
  tq_Close();
}
BENCHMARK(BM_OrderPositionAfterEdit)
    ->ArgName("format")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(200);

// Arg 1: a key range the AGE order answers; 0: a condition on a field without an order.
void BM_Query(benchmark::State& state) {
  if (!OpenTable(state, TQ_DRIVER_NTX)) return;
  fs::path ntx = Folder() / "AGE.NTX";
  if (!fs::exists(ntx)) tq_Index(ntx.c_str(), "AGE", 0, TQ_FALSE, nullptr);
  tq_IndexOpen(ntx.c_str());
  const char* condition = state.range(0) ? "AGE >= 40 .AND. AGE <= 41" : "CITY = \"Oslo\"";
  int64_t matches = 0;
  for (auto _ : state) matches = tq_Query(condition);
  state.counters["matches"] = double(matches);
  state.counters["optimisation"] = tq_QueryTest(condition);
  tq_Query(nullptr);
  tq_Close();
}
BENCHMARK(BM_Query)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A production CDX with 6 tags on an empty table, then 5,000 records appended
// and filled in one by one (append, replace each field) as a program enters
// them; its size against the same tags built in one piece by tq_Reindex.
void BM_CdxMaintainedSize(benchmark::State& state) {
  const fs::path dir = Folder() / "maintained";
  const int kRecords = 5000;
  double maintained = 0, bulk = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    fs::create_directories(dir);
    bench::WriteBenchTable((dir / "ENTRY.DBF").string(), 0);
    tq_ErrorLevel(0);
    if (tq_UseEx((dir / "ENTRY.DBF").c_str(), "", TQ_OPEN_EXCLUSIVE, TQ_DRIVER_FOX, TQ_COMMIT_NORMAL) <= 0) {
      state.SkipWithError("cannot open the table");
      return;
    }
    for (const char* key : {"NAME", "AGE", "AMT", "BORN", "CITY", "CITY+NAME"})
      tq_IndexTag(nullptr, key == std::string("CITY+NAME") ? "CITYNAME" : key, key, 0, TQ_FALSE, nullptr);
    state.ResumeTiming();
    for (int i = 0; i < kRecords; ++i) {
      bench::BenchRecord r = bench::MakeRecord(uint64_t(i));
      tq_AppendBlank();
      tq_Replace("NAME", TQ_REPLACE_STRING, r.name);
      int32_t age = r.age;
      tq_Replace("AGE", TQ_REPLACE_LONG, &age);
      tq_Replace("AMT", TQ_REPLACE_DOUBLE, &r.amt);
      tq_Replace("BORN", TQ_REPLACE_DATETEXT, r.born);
      uint8_t ok = r.ok;
      tq_Replace("OK", TQ_REPLACE_LOGICAL, &ok);
      tq_Replace("CITY", TQ_REPLACE_STRING, r.city);
    }
    tq_Commit();
    state.PauseTiming();
    maintained = double(fs::file_size(dir / "ENTRY.cdx"));
    tq_Reindex();
    bulk = double(fs::file_size(dir / "ENTRY.cdx"));
    tq_Close();
    state.ResumeTiming();
  }
  state.counters["maintained_kb"] = maintained / 1024;
  state.counters["bulk_kb"] = bulk / 1024;
  state.counters["size_ratio"] = bulk > 0 ? maintained / bulk : 0;
  state.counters["size_ratio_target"] = 1.5;
  state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_CdxMaintainedSize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

Cleanup cleanup;

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == kFirstSeeksChild) return FreshChild(argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
