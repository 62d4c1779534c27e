#include "platform/Writeback.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

TEarlyWriteback::TEarlyWriteback(const TFile& file, int64_t step) noexcept
    : FStep(std::max<int64_t>(step, 1)) {
  // Non-blocking, so that a pipe of that name cannot hold the open; only a regular file is kept.
  const int fd = ::open(file.Name().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  FDescriptor = fd;
}

TEarlyWriteback::~TEarlyWriteback() {
  if (FDescriptor >= 0) ::close(FDescriptor);
}

void TEarlyWriteback::Written(int64_t end) noexcept {
  if (FDescriptor < 0 || end - FStarted < FStep) return;
  // Starts the writes of the range's dirty pages and returns; it waits only where the device's
  // queue is full. Its failure changes nothing about the file.
  (void)::sync_file_range(FDescriptor, FStarted, end - FStarted, SYNC_FILE_RANGE_WRITE);
  FStarted = end;
}
