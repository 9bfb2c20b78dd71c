// Advice to the kernel about buffers of many megabytes: the text read, the
// arena blocks of a large value and the text written.
//
// Each fresh 4 KiB page costs a page fault on first touch, and on virtual
// machines a fault is expensive: for a 64 MiB reply the faults outweighed
// reading and writing the JSON. Transparent huge pages cut their number by
// 512. Advice only: where the kernel offers no huge pages, or they are
// switched off, nothing changes but the one system call.
#ifndef TOVRENNA_JSON_LARGE_BUFFER_H_
#define TOVRENNA_JSON_LARGE_BUFFER_H_

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace tovrenna {

/// Huge-page advice only from this size on: a huge page could add up to
/// 2 MiB of resident memory to a smaller buffer.
inline constexpr size_t kLargeBufferBytes = size_t{8} << 20;

/// The size of a transparent huge page (x86-64 and most arm64 kernels).
inline constexpr size_t kHugePageBytes = size_t{2} << 20;

/// `n` rounded up to whole huge pages.
constexpr size_t RoundUpToHugePages(size_t n) { return (n + kHugePageBytes - 1) & ~(kHugePageBytes - 1); }

/// Asks for huge pages on the 2 MiB-aligned part of [p, p + n) when n is at
/// least kLargeBufferBytes. Call it before the pages are first written; the
/// memory must be anonymous and writable (malloc'd or new'd storage is).
inline void AdviseLargeBuffer(void* p, size_t n) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = kHugePageBytes;
  if (n < kLargeBufferBytes) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace tovrenna

#endif  // TOVRENNA_JSON_LARGE_BUFFER_H_
