// The thresholds of the JSON module's speed-ups, each with its reason in a
// line; the measurements that chose them are in docs/notes-bench.md
// ("Thresholds"). The speed-ups that start helper threads exist only where
// kThreads (base/fast_paths.h) is set; the output is the same either way.
#ifndef TOVRENNA_JSON_TUNING_H_
#define TOVRENNA_JSON_TUNING_H_

#include <cstddef>

#include "base/fast_paths.h"

namespace tovrenna {

/// A body is reserved from its Content-Length up to this, so that a large
/// reply lands in one buffer; untouched room costs address space only.
inline constexpr size_t kMaxBodyReserve = size_t{512} << 20;

/// From this announced length on, a reply is read on a helper thread while
/// it arrives; below it the thread's start outweighs what it saves.
inline constexpr size_t kConcurrentReadBytes = size_t{4} << 20;

/// What a reply must have shown of itself before memory is set up for a
/// large one (huge pages, the tree's prefaulter): a length may be a lie.
inline constexpr size_t kLargeReplyBytes = size_t{1} << 20;

/// From this announced length on, and with a third processor, the tree's
/// memory is populated ahead of the helper, which reads in steps.
inline constexpr size_t kPopulateTreeBytes = size_t{128} << 20;
inline constexpr size_t kTreePrefaultAheadBytes = size_t{4} << 20;
inline constexpr size_t kHelperStepBytes = size_t{1} << 20;

/// A backlog this large, left to the helper when the body has come, has
/// a later part read as a tail by the thread that would only wait.
inline constexpr size_t kSplitBacklogBytes = size_t{8} << 20;

/// At most this many tails read such a backlog, one per processor to
/// spare, chained, each of at least half the threshold's bytes.
inline constexpr size_t kMaxTails = 4;

/// An array of this many items or more is written by several writers, in
/// blocks, each writer with a small pool of buffers (peak memory).
inline constexpr size_t kParallelWriteMinItems = 4096;
inline constexpr size_t kParallelWriteBlockItems = 32;
inline constexpr size_t kParallelWriteBuffersPerWriter = 2;
/// More helpers than this wrote no faster on eight processors.
inline constexpr size_t kMaxParallelWriteHelpers = 5;

/// A printed text up to this size leaves in one write; a larger one in
/// pieces of it as it is made, so that it is never held whole.
inline constexpr size_t kDrainChunkBytes = size_t{256} << 10;

}  // namespace tovrenna

#endif  // TOVRENNA_JSON_TUNING_H_
