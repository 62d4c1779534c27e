// What the system tells about the running process: the processors a thread may use.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ProcessStats.h"
#include "platform/SysUtils.h"

// The count follows the calling thread's affinity (what `taskset` sets), not the machine's.
TEST(ProcessStats, UsableProcessorCountFollowsTheAffinity) {
  const std::vector<int32_t> before = UsableProcessors();
  ASSERT_FALSE(before.empty());
  for (const size_t wanted : {size_t{1}, size_t{2}}) {
    if (before.size() < wanted) continue;
    const std::vector<int32_t> some(before.begin(), before.begin() + static_cast<ptrdiff_t>(wanted));
    RestrictToProcessors(some);
    EXPECT_EQ(UsableProcessors(), some);
    EXPECT_EQ(UsableProcessorCount(), static_cast<int32_t>(wanted));
  }
  RestrictToProcessors(before);
  EXPECT_EQ(UsableProcessors(), before);
  EXPECT_EQ(UsableProcessorCount(), static_cast<int32_t>(before.size()));
}

// A set the system cannot take raises and leaves the affinity as it was.
TEST(ProcessStats, ARefusedRestrictionRaisesAndKeepsTheAffinity) {
  const std::vector<int32_t> before = UsableProcessors();
  EXPECT_THROW(RestrictToProcessors({}), EOSError);
  EXPECT_EQ(UsableProcessors(), before);
}
