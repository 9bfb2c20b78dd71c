// The thresholds of the speed-ups, in one place, each with the measurement
// that chose it. Each speed-up sits behind its own interface and, where it
// starts a helper thread, is switched off by building with
// -DTOVRENNA_THREADS=OFF (kThreads below); the program's output is the same
// either way.
//
// Figures: the 64 MiB verbose getblock reply of bench/run.sh on the
// project's 2-core virtual machine (docs/notes-bench.md).
#ifndef TOVRENNA_BASE_FAST_PATHS_H_
#define TOVRENNA_BASE_FAST_PATHS_H_

#include <cstddef>

#ifndef TOVRENNA_THREADS
#define TOVRENNA_THREADS 1
#endif

namespace tovrenna {

/// Whether large replies may use helper threads at all.
inline constexpr bool kThreads = TOVRENNA_THREADS != 0;

/// Huge-page advice only from this size on: a huge page could add up to
/// 2 MiB of resident memory to a smaller buffer. On the body, the arena
/// blocks and the printed text it took page faults from 31,800 to 2,100 and
/// CPU time from 750 to 400 ms.
inline constexpr size_t kLargeBufferBytes = size_t{8} << 20;

/// A reply body is reserved from its Content-Length up to this size, so that
/// a large reply is received into one buffer without a copy at every
/// doubling (page faults 78,300 to 31,800, CPU 1,380 to 750 ms). A peer may
/// lie about the length: reserving takes address space, not touched pages.
/// 512 MiB rather than 256: a reply of 256 MiB and a few bytes more then
/// also stays in one buffer, which its tail needs (kSplitBacklogBytes).
inline constexpr size_t kMaxBodyReserve = size_t{512} << 20;

/// A reply announced to be at least this large is read on a helper thread
/// while it arrives, so that reading overlaps the transfer (181 to 154 ms,
/// A/B medians); below it a thread's start outweighs what it can save, as
/// measured for the reading in two halves that this replaced.
inline constexpr size_t kConcurrentReadBytes = size_t{4} << 20;

/// What a reply must have shown of itself before memory is set up for a
/// large one (huge pages for the body's room and the tree, the tree's
/// prefaulter): an announced length alone may be a lie, and a short reply
/// under a 1 GiB Content-Length cost 4 to 8 MiB more than a plain one.
inline constexpr size_t kLargeReplyBytes = size_t{1} << 20;

/// A reply announced at this size or more has its tree's memory populated
/// by a thread of its own, kTreePrefaultAheadBytes ahead of what the parsing
/// helper has used, where a third processor is there for it. The helper
/// reads in steps of kHelperStepBytes, and tells the prefaulter after each.
/// 256 MiB: 295.1 to 274.9 ms and 344.2 to 277.9 ms (alternating runs),
/// 1.8 MB more peak RSS. At 64 MiB the parser keeps up with the transfer
/// nearly, and populating the tree's whole estimate there gained 4 ms.
inline constexpr size_t kPopulateTreeBytes = size_t{128} << 20;
inline constexpr size_t kTreePrefaultAheadBytes = size_t{4} << 20;
inline constexpr size_t kHelperStepBytes = size_t{1} << 20;

/// When a large reply has come (or its room is full) with at least this
/// many bytes that the parsing helper has not read yet, the receiving
/// thread reads their second half as a tail, which the helper then takes
/// over (json/tail_reader.h). Alternating runs: 64 MiB 105.2 to 95.0 ms,
/// 256 MiB 296.9 to 235.3 ms; a threshold of 4 or 16 MiB did the same.
inline constexpr size_t kSplitBacklogBytes = size_t{8} << 20;

/// An array of at least this many items is written by several threads, in
/// blocks of kParallelWriteBlockItems, each writer with
/// kParallelWriteBuffersPerWriter buffers (two threads: write 57 ms to
/// 38 ms; the pool saved 14 MiB of peak RSS over holding the helper's whole
/// half). Blocks of 32 rather than 128 items make each buffer a quarter the
/// size: 650 fewer page faults, 114 to 108 ms in all (16 items gave no
/// more). One helper thread per processor the process may use beyond the
/// caller's, up to kMaxParallelWriteHelpers: on a machine with 8 virtual
/// processors, 1 / 3 / 5 / 7 helpers took 122 / 108 / 103 / 109 ms for
/// 64 MiB and 457 / 357 / 332 ms (and, in a second round, 3 / 5 / 7 helpers
/// 336 / 294 / 339 ms) for 256 MiB; on two processors there is one. Two
/// buffers per writer rather than three: peak RSS 109.0 to 107.8 MiB, the
/// time the same (102.9 / 104.9 ms).
inline constexpr size_t kParallelWriteMinItems = 4096;
inline constexpr size_t kParallelWriteBlockItems = 32;
inline constexpr size_t kParallelWriteBuffersPerWriter = 2;
inline constexpr size_t kMaxParallelWriteHelpers = 5;

/// A printed result of up to this size leaves in one write; a larger one
/// goes out in pieces of this size as it is made, so tens of megabytes of
/// text are never held at once (about 280 ms to 200 ms per 64 MiB reply).
inline constexpr size_t kDrainChunkBytes = size_t{256} << 10;

}  // namespace tovrenna

#endif  // TOVRENNA_BASE_FAST_PATHS_H_
