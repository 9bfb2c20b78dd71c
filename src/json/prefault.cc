#include "json/prefault.h"

#include <sys/mman.h>
#include <time.h>

#include <cstdint>

#include "json/large_buffer.h"
#include "json/tuning.h"

namespace tovrenna {
namespace {

constexpr uintptr_t kStep = kHugePageBytes;  // a page at a time, the largest there is

}  // namespace

void Prefaulter::Start(const char* data, size_t size, size_t ahead) {
#ifdef MADV_POPULATE_WRITE
  if (thread_.running()) return;
  data_ = data;
  size_ = size;
  ahead_ = ahead;
  filled_.store(0, std::memory_order_relaxed);
  stop_.store(false, std::memory_order_relaxed);
  thread_.Start<&Prefaulter::Run>(this);
#else
  (void)data;
  (void)size;
  (void)ahead;
#endif
}

void Prefaulter::Stop() {
  if (!thread_.running()) return;
  stop_.store(true, std::memory_order_relaxed);
  thread_.Join();
}

void Prefaulter::Run() {
#ifdef MADV_POPULATE_WRITE
  auto base = reinterpret_cast<uintptr_t>(data_);
  uintptr_t end = base + size_;
  // Whole pages only: the partial ones at the ends are the filler's.
  uintptr_t p = (base + kStep - 1) & ~(kStep - 1);
  while (p < end && !stop_.load(std::memory_order_relaxed)) {
    if (p >= base + filled_.load(std::memory_order_relaxed) + ahead_) {
      timespec pause{0, kPrefaultPauseMicroseconds * 1000};
      nanosleep(&pause, nullptr);
      continue;
    }
    uintptr_t n = end - p < kStep ? ((end - p) & ~uintptr_t{4095}) : kStep;
    if (n == 0) break;
    // Contents stay as they are; only the pages are made present. A kernel
    // without the advice (before 5.14) refuses it, and then there is
    // nothing to do.
    if (madvise(reinterpret_cast<void*>(p), n, MADV_POPULATE_WRITE) != 0) break;
    p += n;
  }
#endif
}

}  // namespace tovrenna
