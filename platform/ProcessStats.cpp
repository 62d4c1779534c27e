#include "platform/ProcessStats.h"

#include <sys/resource.h>

int64_t ProcessMinorFaults() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return usage.ru_minflt;
}
