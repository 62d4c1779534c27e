#include "platform/ProcessStats.h"

#include <sched.h>
#include <sys/resource.h>

#include <thread>

int64_t ProcessMinorFaults() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return usage.ru_minflt;
}

int32_t UsableProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Fails (EINVAL) only where the kernel knows more processors than a cpu_set_t holds.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? static_cast<int32_t>(machine) : 1;
}
