// What the system tells about the running process: the processors a thread may use.
#include <gtest/gtest.h>
#include <sched.h>

#include "platform/ProcessStats.h"

// The count follows the calling thread's affinity (what `taskset` sets), not the machine's.
TEST(ProcessStats, UsableProcessorCountFollowsTheAffinity) {
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
  for (const int wanted : {1, 2}) {
    if (CPU_COUNT(&before) < wanted) continue;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; taken < wanted; ++cpu) {
      if (CPU_ISSET(cpu, &before)) {
        CPU_SET(cpu, &some);
        ++taken;
      }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof(some), &some), 0);
    EXPECT_EQ(UsableProcessorCount(), wanted);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof(before), &before), 0);
  EXPECT_EQ(UsableProcessorCount(), CPU_COUNT(&before));
}
