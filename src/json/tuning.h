// The JSON module's switch for helper threads and the thresholds of its
// speed-ups, each with its reason in a line; the measurements that chose
// them are in docs/notes-bench.md ("Thresholds"). The output is the same
// whatever they are. Only the huge-page advice keeps its size beside it
// (json/large_buffer.h).
#ifndef TOVRENNA_JSON_TUNING_H_
#define TOVRENNA_JSON_TUNING_H_

#include <cstddef>

#ifndef TOVRENNA_THREADS
#define TOVRENNA_THREADS 1
#endif

namespace tovrenna {

/// Whether the speed-ups that start helper threads are built at all
/// (-DTOVRENNA_THREADS=OFF leaves their files out).
inline constexpr bool kThreads = TOVRENNA_THREADS != 0;

// Reading a text that arrives in pieces.

/// A body is reserved from its Content-Length up to this, so that a large
/// reply lands in one buffer; untouched room costs address space only.
inline constexpr size_t kMaxBodyReserve = size_t{512} << 20;

/// The room first set aside for a text of unknown length: a short one
/// touches a page or two.
inline constexpr size_t kStreamFirstChunkBytes = size_t{64} << 10;

/// That room doubles from piece to piece up to this, so that a long text
/// takes few pieces and a piece leaves at most this much unused.
inline constexpr size_t kStreamMaxChunkBytes = size_t{64} << 20;

/// A cut token other than a string shorter than this is read again from
/// its start with every piece; a longer one only once as many bytes again
/// have come, so that a long token costs linear time.
inline constexpr size_t kRescanTokenBytes = size_t{64} << 10;

/// What a reply must have shown of itself before memory or threads are set
/// up for a large one: a length may be a lie.
inline constexpr size_t kLargeReplyBytes = size_t{1} << 20;

// Reading a large text on helper threads.

/// From this announced length on, a reply is read on a helper thread while
/// it arrives; below it the thread's start outweighs what it saves.
inline constexpr size_t kConcurrentReadBytes = size_t{4} << 20;

/// The receiving thread and the parsing helper: a prefaulter, or a tail on
/// a thread of its own, pays only on a processor beyond these.
inline constexpr size_t kReadingThreads = 2;

/// From this announced length on, the tree's memory is populated ahead of
/// the helper: below it the parser keeps up with the transfer anyway.
inline constexpr size_t kPopulateTreeBytes = size_t{128} << 20;

/// The tree populated ahead goes into one block of this many tenths of the
/// text's length: a verbose block's tree is a little smaller.
inline constexpr size_t kTreeBlockTenthsOfText = 6;

/// How far ahead of what the arena has handed out the tree is populated:
/// two huge pages, so that the parser never waits for the prefaulter, and
/// of a tree smaller than its block little more is populated than is used.
inline constexpr size_t kTreePrefaultAheadBytes = size_t{4} << 20;

/// How far ahead of the receiving thread a large body's pages are
/// populated, where a processor is spare for it: fresh memory after the
/// machine has idled costs the receiving thread most of its time, and the
/// transfer fills this much in a few milliseconds.
inline constexpr size_t kBodyPrefaultAheadBytes = size_t{16} << 20;

/// The helper reads in steps of this much text and tells the prefaulter
/// after each: the tree grows less in a step than the prefaulter is ahead.
inline constexpr size_t kHelperStepBytes = size_t{1} << 20;

/// A prefaulter that is as far ahead as it may be looks again after this
/// pause: far shorter than the parser takes to use a huge page of tree.
inline constexpr long kPrefaultPauseMicroseconds = 200;

/// A backlog this large, left to the helper when the body has come, has
/// a later part read as a tail by the thread that would only wait.
inline constexpr size_t kSplitBacklogBytes = size_t{8} << 20;

/// At most this many tails read such a backlog, chained, each of at least
/// half the threshold's bytes: more gained nothing on the machines measured.
inline constexpr size_t kMaxTails = 4;

/// A tail that reads this far from its start without a fault is worth
/// meeting and says so; it looks for a cancel as often.
inline constexpr size_t kTailConfirmBytes = size_t{64} << 10;

/// Commas a tail tries as its start before it gives up: each wrong one
/// (inside a string) fails soon, and this many in a row say the part is
/// not worth a thread.
inline constexpr int kTailMaxStarts = 16;

// Writing.

/// An array of this many items or more is written by several writers: a
/// shorter one is written before the helper threads would have started.
inline constexpr size_t kParallelWriteMinItems = 4096;
/// It is cut into blocks of this many items: a block's buffer stays small
/// and its pages few, and fewer items gained nothing.
inline constexpr size_t kParallelWriteBlockItems = 32;
/// Each writer has this many block buffers, which bounds the text held
/// aside; a third one saved no time.
inline constexpr size_t kParallelWriteBuffersPerWriter = 2;
/// At most this many helper threads write: more wrote no faster.
inline constexpr size_t kMaxParallelWriteHelpers = 5;

/// A printed text up to this size leaves in one write; a larger one in
/// pieces of it as it is made, so that it is never held whole.
inline constexpr size_t kDrainChunkBytes = size_t{256} << 10;
/// That chunk starts this small and grows with the text: a short result
/// touches a page.
inline constexpr size_t kFirstDrainChunkBytes = 4096;

// The value tree's arena.

/// Its blocks grow from this size, so that a small reply costs one small
/// block...
inline constexpr size_t kArenaFirstBlockBytes = 4096;
/// ...up to one huge page: on huge pages a block is resident whole once
/// touched, and the reader and each tail end in a block of their own.
inline constexpr size_t kArenaMaxBlockBytes = size_t{2} << 20;

}  // namespace tovrenna

#endif  // TOVRENNA_JSON_TUNING_H_
