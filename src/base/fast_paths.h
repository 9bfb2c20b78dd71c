// The build's switch for the speed-ups that start helper threads: building
// with -DTOVRENNA_THREADS=OFF leaves them out (their files are not
// compiled), and the program's output is the same either way. Each
// speed-up's thresholds live in the module it tunes (json/tuning.h,
// base/large_buffer.h).
#ifndef TOVRENNA_BASE_FAST_PATHS_H_
#define TOVRENNA_BASE_FAST_PATHS_H_

#ifndef TOVRENNA_THREADS
#define TOVRENNA_THREADS 1
#endif

namespace tovrenna {

/// Whether large replies may use helper threads at all.
inline constexpr bool kThreads = TOVRENNA_THREADS != 0;

}  // namespace tovrenna

#endif  // TOVRENNA_BASE_FAST_PATHS_H_
