/*
 * Reads the process's own figures from the system: getrusage gives the minor-fault count, and the
 * scheduler's affinity mask gives the processors the calling thread may run on.
 * RestrictToProcessors writes that mask back. UsableProcessorCount falls back to the machine's
 * count when the mask cannot be read.
 */
#include "platform/ProcessStats.h"

#include <sched.h>
#include <sys/resource.h>

#include <cerrno>
#include <thread>

#include "platform/FileIO.h"
#include "platform/SysUtils.h"

int64_t ProcessMinorFaults() {
  rusage usage{};
  // A failed getrusage gives 0, the same answer as a process with no minor faults.
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return usage.ru_minflt;
}

std::vector<int32_t> UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int32_t> processors;
  // Fails (EINVAL) only where the kernel knows more processors than a cpu_set_t holds.
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return processors;
  // Walks every slot of the fixed-size mask in turn, so the numbers come out in increasing order.
  for (int32_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) processors.push_back(cpu);
  return processors;
}

void RestrictToProcessors(const std::vector<int32_t>& processors) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int32_t cpu : processors)
    if (cpu >= 0 && cpu < CPU_SETSIZE) CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof(set), &set) != 0) {
    // errno is copied at once, because building the message calls other functions that may
    // overwrite it.
    const int error = errno;
    throw EOSError("sched_setaffinity: " + SysErrorMessage(error), error);
  }
}

int32_t UsableProcessorCount() {
  const std::vector<int32_t> processors = UsableProcessors();
  if (!processors.empty()) return static_cast<int32_t>(processors.size());
  // hardware_concurrency may answer 0 when it cannot tell, hence the floor of 1.
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? static_cast<int32_t>(machine) : 1;
}
