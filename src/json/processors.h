// How many processors this process may run on, for the speed-ups that
// start a helper thread only where a processor is there to run it.
#ifndef TOVRENNA_JSON_PROCESSORS_H_
#define TOVRENNA_JSON_PROCESSORS_H_

#include <sched.h>
#include <unistd.h>

#include <cstddef>

namespace tovrenna {

/// The processors of this process's affinity mask where the system tells
/// (Linux), else those online; at least 1.
inline size_t UsableProcessors() {
  long cpus = 0;
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
#endif
  if (cpus <= 0) cpus = sysconf(_SC_NPROCESSORS_ONLN);
  return cpus > 1 ? static_cast<size_t>(cpus) : 1;
}

}  // namespace tovrenna

#endif  // TOVRENNA_JSON_PROCESSORS_H_
