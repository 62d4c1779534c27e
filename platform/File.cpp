/*
 * Range checks shared by the file implementations, and the default gathered write that sends each
 * span through WriteAt.
 */
#include "platform/File.h"

#include <limits>

#include "platform/SysUtils.h"

void CheckFileRange(int64_t offset, int64_t count) {
  if (offset < 0 || count < 0 || offset > std::numeric_limits<int64_t>::max() - count)
    throw ERangeError();
}

int64_t CheckGatheredRange(int64_t offset, const TFileSpan* spans, int32_t count) {
  if (count < 0) throw ERangeError();
  int64_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Checking the running total keeps the sum of the spans from overflowing.
    CheckFileRange(total, spans[i].Count);
    total += spans[i].Count;
  }
  CheckFileRange(offset, total);
  return total;
}

void TFile::WriteGatheredAt(int64_t offset, const TFileSpan* spans, int32_t count,
                            int64_t& written) {
  written = 0;
  CheckGatheredRange(offset, spans, count);
  for (int32_t i = 0; i < count; ++i) {
    // written is advanced only after each WriteAt returns, so after a throw it holds the bytes of
    // the whole spans written before it.
    WriteAt(offset + written, spans[i].Buffer, spans[i].Count);
    written += spans[i].Count;
  }
}
