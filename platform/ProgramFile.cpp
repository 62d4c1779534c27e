#include "platform/ProgramFile.h"

#include <unistd.h>

#include <vector>

std::string ProgramFileName() {
  // The link /proc/self/exe names the program's file; readlink does not say when the buffer
  // was too small, so a full buffer is tried again twice as large.
  for (size_t capacity = 256; capacity <= (size_t{1} << 20); capacity *= 2) {
    std::vector<char> buffer(capacity);
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
  }
  return std::string();
}
