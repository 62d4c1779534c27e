// A BLOB chain read from a raw stream is input: damaged headers and data raise the stream's
// codes, short raw streams are cut only when tolerated, and raw streams that refuse writes
// leave a consistent stream behind.
#include <gtest/gtest.h>

#include <functional>

#include "BLOBStreamTestSupport.h"
#include "ContainersTestSupport.h"
#include "StreamsTestSupport.h"
#include "engine/foundation/VLMBZip2D.h"

using namespace blob_test;
using compression_test::MixedBytes;

namespace {

// A valid chain of 250 bytes in blocks of 100 (zlib level 1) at start 0: its raw bytes, its
// descriptor and where each header lies.
struct Chain {
  Bytes Data = MixedBytes(250, 31);
  Bytes Raw;
  TVLMBLOBDescriptor Descriptor;
  std::vector<size_t> At;

  Chain() {
    TVLMMemoryStream raw;
    TVLMCompressedBLOBStream s(raw, NewDescriptor(acaZLIB, 1, 100), false, true);
    Fill(s, Data);
    Raw = Contents(raw);
    Descriptor = s.Descriptor();
    for (int64_t i = 0; i < s.BlockHeaders().ItemCount(); ++i)
      At.push_back(static_cast<size_t>(s.BlockHeaders().Position(i)));
  }

  // Replaces the last block's data (nothing follows it) and fixes its sizes, not its checksum.
  void ReplaceLastData(const Bytes& compressed) {
    const size_t at = At.back();
    Raw.resize(at + 20);
    Raw.insert(Raw.end(), compressed.begin(), compressed.end());
    PutU32(Raw, at, static_cast<uint32_t>(compressed.size()));
    PutI64(Raw, at + 12, 20 + static_cast<int64_t>(compressed.size()));
  }
};

// Opens the chain and reads it whole; returns the code raised (0: none) and where.
struct Outcome {
  int32_t OpenCode = 0;
  int32_t ReadCode = 0;
};

Outcome OpenAndRead(const Chain& c, bool tolerate = false) {
  TVLMMemoryStream raw;
  SetRawBytes(raw, c.Raw);
  Outcome o;
  std::unique_ptr<TVLMCompressedBLOBStream> s;
  o.OpenCode = RaisedCode(
      [&] { s = std::make_unique<TVLMCompressedBLOBStream>(raw, c.Descriptor, tolerate, false); });
  if (s) {
    EXPECT_TRUE(s->CheckInvariants());
    o.ReadCode = RaisedCode([&] { ReadAll(*s); });
  }
  return o;
}

Bytes ZLib(const Bytes& plain) {
  return compression_test::Compress(acaZLIB, 1, plain).ToBytes();
}

}  // namespace

TEST(BLOBChainLoad, ValidChainLoads) {
  const Chain c;
  ASSERT_EQ(c.At.size(), 3u);
  const Outcome o = OpenAndRead(c);
  EXPECT_EQ(o.OpenCode, 0);
  EXPECT_EQ(o.ReadCode, 0);
}

TEST(BLOBChainLoad, DamagedChainsRaiseTheirCodes) {
  const struct {
    const char* Name;
    std::function<void(Chain&)> Damage;
    int32_t OpenCode;
    int32_t ReadCode;
  } cases[] = {
      {"block length is not 20 + compressed size",
       [](Chain& c) { PutI64(c.Raw, c.At[1] + 12, GetI64(c.Raw, c.At[1] + 12) + 1); }, 10083, 0},
      {"negative block length", [](Chain& c) { PutI64(c.Raw, c.At[0] + 12, -20); }, 10083, 0},
      {"compressed size of 4 GB",
       [](Chain& c) {
         PutU32(c.Raw, c.At[0], 0xFFFFFFFF);
         PutI64(c.Raw, c.At[0] + 12, 20 + int64_t{0xFFFFFFFF});
       },
       10082, 0},
      {"compressed data past the raw end",
       [](Chain& c) {
         PutU32(c.Raw, c.At[2], GetU32(c.Raw, c.At[2]) + 1);
         PutI64(c.Raw, c.At[2] + 12, GetI64(c.Raw, c.At[2] + 12) + 1);
       },
       10082, 0},
      {"a block before the last is not full", [](Chain& c) { PutU32(c.Raw, c.At[0] + 4, 99); },
       10088, 0},
      // The descriptor's size follows the damaged header, so that only the header's own guard
      // can raise (not the check of the headers' total).
      {"the last block is larger than a block",
       [](Chain& c) {
         PutU32(c.Raw, c.At[2] + 4, 101);
         c.Descriptor.UncompressedSize = 301;
       },
       10088, 0},
      {"the last block is empty",
       [](Chain& c) {
         PutU32(c.Raw, c.At[2] + 4, 0);
         c.Descriptor.UncompressedSize = 200;
       },
       10088, 0},
      {"the descriptor's size is not the headers' total",
       [](Chain& c) { c.Descriptor.UncompressedSize = 251; }, 10088, 0},
      {"the descriptor counts no block for 250 bytes",
       [](Chain& c) { c.Descriptor.BlockCount = 0; }, 10088, 0},
      {"the descriptor counts a block too many", [](Chain& c) { c.Descriptor.BlockCount = 4; },
       10088, 0},
      {"the descriptor counts a block too many after whole blocks",
       [](Chain& c) {
         c.Raw.resize(c.At[2]);
         c.Descriptor.BlockCount = 3;
         c.Descriptor.UncompressedSize = 200;
       },
       10082, 0},
      {"the descriptor starts past the raw end",
       [](Chain& c) { c.Descriptor.StartPosition = static_cast<int64_t>(c.Raw.size()) + 5; }, 10082,
       0},
      {"the descriptor starts before the raw stream",
       [](Chain& c) { c.Descriptor.StartPosition = -1; }, 10103, 0},
      {"a block's checksum differs",
       [](Chain& c) { PutU32(c.Raw, c.At[1] + 8, GetU32(c.Raw, c.At[1] + 8) ^ 1); }, 0, 10089},
      {"a block's data is damaged",
       [](Chain& c) {
         c.Raw[c.At[1] + 22] ^= 0x55;
         c.Raw[c.At[1] + 23] ^= 0x55;
       },
       0, 10087},
      {"a block decodes to more than its header says",
       [](Chain& c) { c.ReplaceLastData(ZLib(MixedBytes(60, 1))); }, 0, 10087},
      // The header's size is exact for the front end, which refuses the short output.
      {"a block decodes to fewer bytes than its header says",
       [](Chain& c) { c.ReplaceLastData(ZLib(MixedBytes(40, 1))); }, 0, 10087},
      {"a block without data", [](Chain& c) { c.ReplaceLastData(Bytes()); }, 0, 10087},
      {"an algorithm byte that names no algorithm",
       [](Chain& c) {
         c.Descriptor.CompressionAlgorithm = static_cast<TVLMCompressionAlgorithm>(7);
       },
       0, 10087},
      {"bzip2 reading zlib data", [](Chain& c) { c.Descriptor.CompressionAlgorithm = acaBZIP; }, 0,
       -1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    Chain c;
    k.Damage(c);
    if (k.ReadCode == -1) {  // the bzip2 wrapper's own exception passes through
      TVLMMemoryStream raw;
      SetRawBytes(raw, c.Raw);
      TVLMCompressedBLOBStream s(raw, c.Descriptor, false, false);
      EXPECT_THROW(ReadAll(s), EBZDecompressionError);
      continue;
    }
    const Outcome o = OpenAndRead(c);
    EXPECT_EQ(o.OpenCode, k.OpenCode);
    EXPECT_EQ(o.ReadCode, k.ReadCode);
  }
}

TEST(BLOBChainLoad, MessagesNameTheOffendingValues) {
  Chain c;
  PutI64(c.Raw, c.At[1] + 12, 7);
  TVLMMemoryStream raw;
  SetRawBytes(raw, c.Raw);
  const int64_t at = static_cast<int64_t>(c.At[1]);
  containers_test::ExpectVLMError(
      [&] { TVLMCompressedBLOBStream s(raw, c.Descriptor, false, false); }, 10083,
      Format("Cannot set stream position to %d. Position = %d, Size = %d", at + 7, at + 20,
             static_cast<int64_t>(c.Raw.size())));

  Chain d;
  PutU32(d.Raw, d.At[0] + 4, 99);
  SetRawBytes(raw, d.Raw);
  containers_test::ExpectVLMError(
      [&] { TVLMCompressedBLOBStream s(raw, d.Descriptor, false, false); }, 10088,
      "Decompress buffer failed. UncompSize = 100, Header.UncompSize = 99");

  Chain e;
  const uint32_t crc = GetU32(e.Raw, e.At[2] + 8);
  PutU32(e.Raw, e.At[2] + 8, 5);
  SetRawBytes(raw, e.Raw);
  TVLMCompressedBLOBStream s(raw, e.Descriptor, false, false);
  Bytes out(250);
  s.Seek(int64_t{0}, soBeginning);
  EXPECT_EQ(s.Read(out.data(), 200), 200);  // the good blocks read
  containers_test::ExpectVLMError(
      [&] { s.Read(out.data(), 10); }, 10089,
      Format("Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d", crc, 5u));
}

// A short raw stream is cut before the first incomplete block when tolerated.
TEST(BLOBChainLoad, TolerateShortRawCutsTheChainToWholeBlocks) {
  const Chain whole;
  const size_t ends[] = {whole.At[2], whole.At[2] + 7, whole.At[2] + 20, whole.At[2] + 25,
                         whole.Raw.size() - 1};
  for (const size_t end : ends) {
    SCOPED_TRACE(end);
    Chain c;
    c.Raw.resize(end);
    EXPECT_EQ(OpenAndRead(c, false).OpenCode, 10082);
    TVLMMemoryStream raw;
    SetRawBytes(raw, c.Raw);
    TVLMCompressedBLOBStream s(raw, c.Descriptor, true, false);
    EXPECT_TRUE(s.TolerateShortRaw());
    EXPECT_TRUE(s.CheckInvariants());
    EXPECT_EQ(s.GetSize(), 200);
    EXPECT_EQ(s.Descriptor().BlockCount, 2);
    EXPECT_EQ(s.Descriptor().UncompressedSize, 200);
    EXPECT_EQ(ReadAll(s), Bytes(c.Data.begin(), c.Data.begin() + 200));
    // The cut chain goes on as any other.
    s.Seek(int64_t{0}, soEnd);
    Fill(s, Bytes(c.Data.begin() + 200, c.Data.end()));
    TVLMCompressedBLOBStream again(raw, s.Descriptor(), false, false);
    EXPECT_EQ(ReadAll(again), c.Data);
  }
  // A complete chain loads whole with the flag too.
  TVLMMemoryStream raw;
  SetRawBytes(raw, whole.Raw);
  TVLMCompressedBLOBStream s(raw, whole.Descriptor, true, false);
  EXPECT_EQ(ReadAll(s), whole.Data);
}

namespace {

// A raw stream whose size cannot be cut (TStream's SetSize only seeks).
class UncuttableStream : public TVLMMemoryStream {
 public:
  void SetSize(int64_t NewSize) override {
    if (NewSize > GetSize()) TVLMMemoryStream::SetSize(NewSize);
  }
};

}  // namespace

// A write that fails part-way is undone whole: the blocks it completed before the failure are
// dropped again (the full table over algorithms and offsets is in test_blob_stream_undo.cpp).
TEST(BLOBChainWrite, RawStreamsThatRefuseLeaveAConsistentStream) {
  const Chain probe;  // the same block sizes: where the headers of a 250-byte chain lie
  const size_t secondData = probe.At[1] + 20;
  const struct {
    int32_t Limit;
    int32_t Code;
  } cases[] = {{10, 10100},
               {30, 10101},
               {static_cast<int32_t>(probe.At[1]) + 5, 10100},
               {static_cast<int32_t>(secondData) + 3, 10101}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Limit);
    streams_test::LimitedStream raw(k.Limit);
    TVLMCompressedBLOBStream s(raw, NewDescriptor(acaZLIB, 1, 100), false, true);
    EXPECT_EQ(RaisedCode([&] { s.Write(probe.Data.data(), 250); }), k.Code);
    EXPECT_TRUE(s.CheckInvariants());
    EXPECT_FALSE(s.Damaged());
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(s.Descriptor().UncompressedSize, 0);
    EXPECT_EQ(s.Descriptor().BlockCount, 0);
    EXPECT_EQ(raw.GetSize(), 0);  // cut back to its size before the write
  }

  // A cut inside a block needs the raw stream to shrink; when it does not, the whole blocks
  // before the cut stay.
  UncuttableStream raw;
  const Bytes mixed = MixedBytes(250, 31);
  TVLMCompressedBLOBStream s(raw, NewDescriptor(acaZLIB, 1, 100), false, true);
  Fill(s, mixed);
  EXPECT_EQ(RaisedCode([&] { s.SetSize(150); }), 10093);
  EXPECT_TRUE(s.CheckInvariants());
  EXPECT_EQ(s.GetSize(), 100);
  EXPECT_EQ(ReadAll(s), Bytes(mixed.begin(), mixed.begin() + 100));
}

TEST(BLOBChainWrite, CompressorRefusalsPassThroughOrRaise10085) {
  const Bytes data = MixedBytes(10, 1);
  TVLMMemoryStream raw;
  {
    TVLMCompressedBLOBStream s(raw, NewDescriptor(static_cast<TVLMCompressionAlgorithm>(7), 1, 100),
                               false, true);
    containers_test::ExpectVLMError(
        [&] { s.Write(data.data(), 10); }, 10085,
        "Compress buffer failed. CompAlg = 7, CompMode = 1, InSize = 10, OutSize = 0");
    EXPECT_TRUE(s.CheckInvariants());
    EXPECT_EQ(s.GetSize(), 0);
  }
  {
    TVLMCompressedBLOBStream s(raw, NewDescriptor(acaBZIP, 0, 100), false, true);
    EXPECT_THROW(s.Write(data.data(), 10), EBZCompressionError);
  }
  {
    TVLMCompressedBLOBStream s(raw, NewDescriptor(acaPPM, 10, 100), false, true);
    EXPECT_THROW(s.Write(data.data(), 10), ERangeError);
  }
}

TEST(BLOBChainLoad, BlockSizeBeyondInt32IsRefused) {
  TVLMMemoryStream raw;
  EXPECT_THROW(TVLMCompressedBLOBStream(raw, NewDescriptor(acaZLIB, 1, 0x80000000u), false, true),
               ERangeError);
}
