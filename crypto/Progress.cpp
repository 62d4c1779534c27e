/*
 * Holds one process-wide progress callback and calls it only when set.
 */
#include "crypto/Progress.h"

TProgressEvent& Progress() {
  static TProgressEvent progress;
  return progress;
}

void DoProgress(const void* sender, int64_t current, int64_t maximal) {
  const TProgressEvent& p = Progress();
  if (p) p(sender, current, maximal);
}
