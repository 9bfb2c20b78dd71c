// Reading a large text on a helper thread while it arrives: the concurrent
// driver of JsonStreamReader. Internal to the JSON module, and built only
// with helper threads (kThreads); the reader names it only under
// `if constexpr (kThreads)`.
//
// The receiving thread goes on copying bytes into the reader's chunk and
// publishes how far it is filled; the helper runs the reader's parser over
// them in steps, and owns the parser and the arena until it is joined. It
// ends by itself once the value has ended or failed. Joined when the chunk
// is full or the text has ended, it first reads all that was published;
// where a large backlog is left then, the receiving thread, which would
// only wait, reads a later part of it as a tail (json/tail_reader.h), and
// each processor to spare reads one more part, the tails chained. A very
// large text's tree goes into one block that a prefaulter populates a
// little ahead of the helper (json/prefault.h).
#ifndef TOVRENNA_JSON_CONCURRENT_READ_H_
#define TOVRENNA_JSON_CONCURRENT_READ_H_

#include <atomic>
#include <cstddef>

#include "base/helper_thread.h"
#include "json/prefault.h"

namespace tovrenna {
class JsonStreamReader;
}  // namespace tovrenna

namespace tovrenna::json_internal {

class Tail;

class ConcurrentRead {
 public:
  /// Starts a helper on `reader`'s current chunk, filled to `fill` and read
  /// up to there; null when no thread can be started. `split_from`: the
  /// unread bytes from which Join reads tails; `tails`: the most of them
  /// (0: by processors); `tree_room`: not 0, the tree goes into one block
  /// populated ahead, sized from this much text (PrefaultTree).
  static ConcurrentRead* Start(JsonStreamReader* reader, size_t fill, size_t split_from, size_t tails,
                               size_t tree_room);
  /// Stops a helper still running at once, as for a reader dropped before
  /// its text ended.
  ~ConcurrentRead();
  ConcurrentRead(const ConcurrentRead&) = delete;
  ConcurrentRead& operator=(const ConcurrentRead&) = delete;

  /// The chunk is filled to `fill` now.
  void Publish(size_t fill);
  /// The helper has found the value's end or its failure.
  bool done() const { return done_.load(std::memory_order_acquire); }
  /// Reads what is published up to `fill` (with a tail where that pays)
  /// and joins the helper; `final`: those bytes are the whole text. The
  /// reader's parser and arena are the caller's again. True when the
  /// helper found the end or a failure.
  bool Join(size_t fill, bool final);


 private:
  // The tree goes into one block of the arena, populated ahead (a third
  // processor is there for it).
  void PrefaultTree(size_t room);
  ConcurrentRead(JsonStreamReader* reader, size_t fill, size_t split_from, size_t tails);
  void Loop();
  bool ReadMeetingTail(size_t fill, bool final);
  void SplitBacklog(size_t fill, bool final);
  void Stop(size_t how);
  size_t TreeUsed() const;

  // Beside the fill in published_: stop once all of it is read; stop at
  // once (the reader is dropped); read the rest meeting tail_, up to the
  // fill, which is the whole text when kFinalText is set too.
  static constexpr size_t kStopHelper = size_t{1} << (8 * sizeof(size_t) - 1);
  static constexpr size_t kAbandonHelper = size_t{1} << (8 * sizeof(size_t) - 2);
  static constexpr size_t kSplitHelper = size_t{1} << (8 * sizeof(size_t) - 3);
  static constexpr size_t kFinalText = size_t{1} << (8 * sizeof(size_t) - 4);
  static constexpr size_t kFlags = kStopHelper | kAbandonHelper | kSplitHelper | kFinalText;

  JsonStreamReader* const reader_;
  const size_t split_from_;
  const size_t max_tails_;
  const size_t read_from_;  // the reader's own thread read this far
  std::atomic<size_t> published_;
  std::atomic<bool> done_{false};
  std::atomic<size_t> seen_{0};  // the helper has read this far, to a step
  Tail* tail_ = nullptr;
  char* tree_ = nullptr;
  size_t tree_size_ = 0;
  Prefaulter tree_prefault_;
  HelperThread thread_;
};

}  // namespace tovrenna::json_internal

#endif  // TOVRENNA_JSON_CONCURRENT_READ_H_
