// Faulting in a large buffer's pages on a thread of its own, ahead of the
// thread that fills it.
//
// On virtual machines the first write to a page can cost far more than
// what is then written into it (the host backs guest memory lazily and
// takes it back when the guest frees it). A helper that populates the pages
// moves that cost off the thread that fills them, where a processor is
// spare. It stays a bounded distance ahead of the part filled, so memory
// that is never used is never populated.
//
// Used by the stream reader's concurrent driver for the body of a large
// reply, which the receiving thread fills, and for the tree of a very large
// one, which the parsing helper fills. Built only with helper threads.
#ifndef TOVRENNA_JSON_PREFAULT_H_
#define TOVRENNA_JSON_PREFAULT_H_

#include <atomic>
#include <cstddef>

#include "json/helper_thread.h"

namespace tovrenna {

class Prefaulter {
 public:
  Prefaulter() = default;
  Prefaulter(const Prefaulter&) = delete;
  Prefaulter& operator=(const Prefaulter&) = delete;
  ~Prefaulter() { Stop(); }

  /// Starts populating [data, data + size), at most `ahead` bytes past the
  /// part filled; the memory must stay mapped and writable until Stop().
  /// Its contents are never changed.
  /// Does nothing when a helper runs already, when the kernel's headers
  /// have no populating advice or when no thread can be started.
  void Start(const char* data, size_t size, size_t ahead);
  /// Tells how many bytes from data on are filled.
  void Filled(size_t bytes) { filled_.store(bytes, std::memory_order_relaxed); }
  /// Ends the helper and waits for it. Idempotent.
  void Stop();

 private:
  void Run();

  const char* data_ = nullptr;
  size_t size_ = 0;
  size_t ahead_ = 0;
  std::atomic<size_t> filled_{0};
  std::atomic<bool> stop_{false};
  HelperThread thread_;
};

}  // namespace tovrenna

#endif  // TOVRENNA_JSON_PREFAULT_H_
