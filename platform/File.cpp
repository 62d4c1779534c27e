#include "platform/File.h"

#include <limits>

#include "platform/SysUtils.h"

void CheckFileRange(int64_t offset, int64_t count) {
  if (offset < 0 || count < 0 || offset > std::numeric_limits<int64_t>::max() - count)
    throw ERangeError();
}
