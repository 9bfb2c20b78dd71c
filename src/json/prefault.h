// Faulting in a large buffer's pages on a second thread, ahead of the
// thread that fills it.
//
// On virtual machines the first write to a page can cost far more than the
// copy into it (the host backs guest memory lazily and takes it back when
// the guest frees it): receiving a reply of many megabytes into fresh memory
// was then several times slower than receiving it into touched memory. A
// helper that populates the pages while the network is read moves that cost
// off the receiving thread. It stays a bounded distance ahead, so a peer
// that announces more than it sends costs little memory.
//
// Used by the stream reader, for the room it sets aside for an announced
// length. Built without helper threads (kThreads false), it
// starts none and does nothing.
#ifndef TOVRENNA_JSON_PREFAULT_H_
#define TOVRENNA_JSON_PREFAULT_H_

#include <pthread.h>

#include <atomic>
#include <cstddef>

#include "base/fast_paths.h"

namespace tovrenna {

class Prefaulter {
 public:
  /// How far past the filled part pages are populated.
  static constexpr size_t kAheadBytes = kPrefaultAheadBytes;

  Prefaulter() = default;
  Prefaulter(const Prefaulter&) = delete;
  Prefaulter& operator=(const Prefaulter&) = delete;
  ~Prefaulter() { Stop(); }

  /// Starts populating [data, data + size), which must stay mapped and
  /// writable until Stop(). Does nothing when a helper runs already, when
  /// the buffer is small, when helper threads are off or when no thread can
  /// be started.
  void Start(char* data, size_t size);
  /// Tells how many bytes from data on are filled.
  void Filled(size_t bytes) { filled_.store(bytes, std::memory_order_relaxed); }
  /// Ends the helper and waits for it. Idempotent.
  void Stop();

 private:
  static void* Run(void* self);

  char* data_ = nullptr;
  size_t size_ = 0;
  std::atomic<size_t> filled_{0};
  std::atomic<bool> stop_{false};
  pthread_t thread_{};
  bool running_ = false;
};

}  // namespace tovrenna

#endif  // TOVRENNA_JSON_PREFAULT_H_
