// Streams that misbehave on purpose, and byte helpers, for the engine stream tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/VLMStreams.h"

namespace streams_test {

inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> bytes(n);
  uint32_t x = seed;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

inline std::vector<uint8_t> Contents(TVLMMemoryStream& s) {
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return p ? std::vector<uint8_t>(p, p + s.Size()) : std::vector<uint8_t>();
}

// Every byte of a stream from its start, leaving the position where it was.
inline std::vector<uint8_t> ReadAll(TStream& s) {
  const int64_t position = s.GetPosition();
  std::vector<uint8_t> bytes(static_cast<size_t>(s.GetSize()));
  s.SetPosition(0);
  if (!bytes.empty()) s.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.SetPosition(position);
  return bytes;
}

inline void Fill(TStream& s, const std::vector<uint8_t>& bytes) {
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// A memory stream that holds at most `limit` bytes: a write moves only what fits.
class LimitedStream : public TVLMMemoryStream {
 public:
  explicit LimitedStream(int32_t limit) : FLimit(limit) {}
  int32_t Write(const void* buffer, int32_t count) override {
    const int64_t room = FLimit - GetPosition();
    return TVLMMemoryStream::Write(
        buffer, room < count ? static_cast<int32_t>(room < 0 ? 0 : room) : count);
  }

 private:
  int32_t FLimit;
};

// A memory stream whose reads deliver at most `most` bytes each.
class DribblingStream : public TVLMMemoryStream {
 public:
  explicit DribblingStream(int32_t most) : FMost(most) {}
  int32_t Read(void* buffer, int32_t count) override {
    return TVLMMemoryStream::Read(buffer, count < FMost ? count : FMost);
  }

 private:
  int32_t FMost;
};

// A memory stream whose bytes from `unreadableFrom` on cannot be read (a read reaching them
// moves nothing).
class UnreadableTail : public TVLMMemoryStream {
 public:
  explicit UnreadableTail(int64_t unreadableFrom) : FFrom(unreadableFrom) {}
  int32_t Read(void* buffer, int32_t count) override {
    if (GetPosition() + count > FFrom) return 0;
    return TVLMMemoryStream::Read(buffer, count);
  }

 private:
  int64_t FFrom;
};

}  // namespace streams_test
