// Helpers for the compressed BLOB stream tests: writing a BLOB into a raw stream, reading one
// back, and poking at a chain's stored headers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ContainersTestSupport.h"
#include "StreamsTestSupport.h"
#include "engine/foundation/VLMBLOBStream.h"
#include "test_compression_data.h"

namespace blob_test {

using Bytes = std::vector<uint8_t>;
using containers_test::RaisedCode;
using streams_test::Contents;
using streams_test::Fill;

inline TVLMBLOBDescriptor NewDescriptor(TVLMCompressionAlgorithm algorithm, uint8_t level,
                                        uint32_t blockSize, int64_t start = 0) {
  TVLMBLOBDescriptor d;
  d.CompressionAlgorithm = algorithm;
  d.CompressionLevel = level;
  d.BlockSize = blockSize;
  d.StartPosition = start;
  return d;
}

// Every byte of the BLOB, read from its start in one call; the position ends at the end.
inline Bytes ReadAll(TVLMCompressedBLOBStream& s) {
  Bytes out(static_cast<size_t>(s.GetSize()));
  s.Seek(int64_t{0}, soBeginning);
  if (!out.empty()) {
    const int32_t got = s.Read(out.data(), static_cast<int32_t>(out.size()));
    EXPECT_EQ(got, static_cast<int32_t>(out.size()));
  }
  return out;
}

// Writes a new BLOB holding `data` into `raw` and returns the descriptor its owner would store.
inline TVLMBLOBDescriptor StoreBLOB(TStream& raw, const TVLMBLOBDescriptor& d, const Bytes& data) {
  TVLMCompressedBLOBStream s(raw, d, false, true);
  Fill(s, data);
  EXPECT_TRUE(s.CheckInvariants());
  return s.Descriptor();
}

inline void SetRawBytes(TVLMMemoryStream& raw, const Bytes& bytes) {
  raw.SetSize(0);
  Fill(raw, bytes);
  raw.SetPosition(0);
}

inline uint32_t GetU32(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | b.at(at + static_cast<size_t>(i));
  return v;
}
inline int64_t GetI64(const Bytes& b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | b.at(at + static_cast<size_t>(i));
  return static_cast<int64_t>(v);
}
inline void PutU32(Bytes& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutI64(Bytes& b, size_t at, int64_t v) {
  for (size_t i = 0; i < 8; ++i)
    b.at(at + i) = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}

}  // namespace blob_test
