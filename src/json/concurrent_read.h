// Reading a large text on a helper thread while it arrives: the concurrent
// driver of the stream reader (json/read_driver.h). Internal to the JSON
// module, and built only with helper threads.
//
// The receiving thread goes on copying bytes into the core's chunk and
// publishes how far it is filled; the helper reads them through the core
// in steps, and holds the core's parser and arena until it stops. It ends
// by itself once the value has ended or failed. Asked to stop when the
// chunk is full or the text has ended, it first reads all that was
// published; where a large backlog is left then, the receiving thread,
// which would only wait, reads a later part of it as a tail
// (json/tail_reader.h), and each processor to spare reads one more part,
// the tails chained. Where a processor is spare, a prefaulter populates the
// chunk's pages ahead of the receiving thread, and a very large text's tree
// goes into one block that another populates a little ahead of the helper
// (json/prefault.h).
#ifndef TOVRENNA_JSON_CONCURRENT_READ_H_
#define TOVRENNA_JSON_CONCURRENT_READ_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "json/helper_thread.h"
#include "json/prefault.h"
#include "json/read_driver.h"

namespace tovrenna::json_internal {

class Tail;

class ConcurrentRead final : public ReadDriver {
 public:
  /// Starts a helper on `core`'s chunk, filled to `fill` and read up to
  /// there; null when no thread can be started. `tree_room`: not 0, the
  /// tree goes into one block populated ahead, sized from this much text.
  /// `body_room`: not 0, the chunk's pages are populated ahead of the fill,
  /// up to this many bytes.
  static std::unique_ptr<ConcurrentRead> Start(ReadCore* core, size_t fill, const ReadDriverSettings& settings,
                                               size_t tree_room, size_t body_room);
  ~ConcurrentRead() override;
  ConcurrentRead(const ConcurrentRead&) = delete;
  ConcurrentRead& operator=(const ConcurrentRead&) = delete;

  void Publish(size_t fill) override;
  bool done() const override { return done_.load(std::memory_order_acquire); }
  /// With a chain of tails where the backlog left pays for it.
  bool ReadUpToAndStop(size_t fill, bool final) override;

 private:
  // What the receiving thread asks of the helper (stop_).
  static constexpr uint32_t kStopWhenRead = 1;  // stop once all that is published is read
  static constexpr uint32_t kStopNow = 2;       // stop at once: the reader is dropped
  static constexpr uint32_t kMeetTail = 4;      // read the rest meeting tail_, up to the fill
  static constexpr uint32_t kTextEnds = 8;      // with kMeetTail: the fill is the whole text

  ConcurrentRead(ReadCore* core, size_t fill, const ReadDriverSettings& settings);
  // The tree goes into one block of the arena, populated ahead.
  void PrefaultTree(size_t room);
  void Loop();
  void ReadBacklogWithTails(size_t fill, bool final);
  void Ask(uint32_t what);
  void Stop(uint32_t how);
  size_t TreeUsed() const;

  ReadCore* const core_;
  const ReadDriverSettings settings_;
  const size_t read_from_;  // the receiving thread read this far
  std::atomic<size_t> published_;
  std::atomic<uint32_t> stop_{0};
  // Bumped after each change of published_ or stop_: the helper waits on it.
  std::atomic<uint32_t> events_{0};
  std::atomic<bool> done_{false};
  std::atomic<size_t> seen_{0};  // the helper has read this far, to a step
  Tail* tail_ = nullptr;
  char* tree_ = nullptr;
  size_t tree_size_ = 0;
  Prefaulter tree_prefault_;
  Prefaulter body_prefault_;
  HelperThread thread_;
};

}  // namespace tovrenna::json_internal

#endif  // TOVRENNA_JSON_CONCURRENT_READ_H_
