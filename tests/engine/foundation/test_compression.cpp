// The compression front end with zlib and bzip2: round trips at every level, the exact streams
// the libraries produce, capacity rules, error texts, damaged and truncated input (cut input of
// all three algorithms), the expected-size limit, CRC32 and the SQL names.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <iterator>
#include <string>
#include <vector>

#include "engine/foundation/VLMCompression.h"
#include "test_compression_data.h"

using namespace compression_test;

namespace {

struct Input {
  const char* Name;
  Bytes Data;
};

std::vector<Input> RoundTripInputs() {
  return {{"one byte", Bytes{0x41}},
          {"text 1000", TextBytes(1000, 1)},
          {"random 4097", RandomBytes(4097, 2)},
          // Above 100 000 bytes: several bzip2 blocks at level 1.
          {"mixed 150000", MixedBytes(150000, 3)}};
}

// The stream zlib's one-shot compress2 makes at the level: the same deflate settings.
Bytes DirectZlib(const Bytes& in, int level) {
  uLongf size = compressBound(in.size());
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, in.data(), in.size(), level), Z_OK);
  out.resize(size);
  return out;
}

Bytes DirectBzip2(const Bytes& in, int blockSize100k) {
  unsigned size = static_cast<unsigned>(in.size() + in.size() / 100 + 600);
  Bytes out(size);
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                                     const_cast<char*>(reinterpret_cast<const char*>(in.data())),
                                     static_cast<unsigned>(in.size()), blockSize100k, 0, 0),
            BZ_OK);
  out.resize(size);
  return out;
}

}  // namespace

// Every level of zlib (0-9) and bzip2 (1-9): the output is exactly the library's own stream
// for those settings, and it decodes back with the exact size and with the size unknown.
TEST(CompressionFrontEnd, RoundTripsAtEveryLevel) {
  struct Algo {
    TVLMCompressionAlgorithm Algorithm;
    int FirstLevel;
  };
  for (const Algo algo : {Algo{acaZLIB, 0}, Algo{acaBZIP, 1}}) {
    for (const Input& input : RoundTripInputs()) {
      for (int level = algo.FirstLevel; level <= 9; ++level) {
        SCOPED_TRACE(std::string(AlgorithmName(algo.Algorithm)) + " level " +
                     std::to_string(level) + " " + input.Name);
        const Output packed = Compress(algo.Algorithm, static_cast<uint8_t>(level), input.Data);
        ASSERT_TRUE(packed.Ok);
        ASSERT_GT(packed.Size, 0);
        EXPECT_EQ(packed.ToBytes(), algo.Algorithm == acaZLIB ? DirectZlib(input.Data, level)
                                                              : DirectBzip2(input.Data, level));
        for (const int32_t expected : {static_cast<int32_t>(input.Data.size()), 0}) {
          const Output unpacked = Decompress(algo.Algorithm, packed.ToBytes(), expected);
          ASSERT_TRUE(unpacked.Ok) << "expected " << expected;
          EXPECT_EQ(unpacked.ToBytes(), input.Data) << "expected " << expected;
        }
      }
    }
  }
}

// One thread's zlib calls in a row, as a backup makes them block after block: a level used over
// and over with data of every size (a block after a larger one that it repeats the start of, so
// that anything left of the call before would show in the stream), the level changing between
// calls, a call refused for its level, and decompressions that stop half-way (damaged data, a
// stream longer than the size expected) between the others. Every stream is exactly the
// library's own for its level and decodes back, every failure is that of a first call.
TEST(CompressionFrontEnd, ZlibCallsInARowGiveWhatFirstCallsGive) {
  const Bytes big = MixedBytes(150000, 21);
  const Bytes head(big.begin(), big.begin() + 4096);
  const Bytes text = TextBytes(4096, 22);
  const Bytes random = RandomBytes(700, 23);
  Bytes damaged = Compress(acaZLIB, 6, big).ToBytes();
  damaged[damaged.size() / 2] ^= 0x5A;
  const Bytes longer = Compress(acaZLIB, 9, Bytes(1 << 20, 0)).ToBytes();
  enum class TStep { Compress, BadLevel, Damaged, Longer };
  struct Step {
    TStep Kind;
    int Level;
    const Bytes* Data;
  };
  const Step steps[] = {
      {TStep::Compress, 6, &big},    {TStep::Compress, 6, &head},   {TStep::Compress, 6, &text},
      {TStep::Compress, 6, &head},   {TStep::Compress, 1, &big},    {TStep::Compress, 1, &head},
      {TStep::Compress, 9, &random}, {TStep::Compress, 0, &text},   {TStep::Compress, 9, &head},
      {TStep::BadLevel, 10, &text},  {TStep::Compress, 9, &head},   {TStep::Damaged, 0, &big},
      {TStep::Compress, 6, &head},   {TStep::Longer, 0, &big},      {TStep::Compress, 6, &big},
      {TStep::Damaged, 0, &big},     {TStep::Longer, 0, &big},      {TStep::Compress, 2, &text}};
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    switch (step.Kind) {
      case TStep::Compress: {
        const Output packed = Compress(acaZLIB, static_cast<uint8_t>(step.Level), *step.Data);
        ASSERT_TRUE(packed.Ok);
        EXPECT_EQ(packed.ToBytes(), DirectZlib(*step.Data, step.Level));
        const auto size = static_cast<int32_t>(step.Data->size());
        EXPECT_EQ(Decompress(acaZLIB, packed.ToBytes(), size).ToBytes(), *step.Data);
        EXPECT_EQ(Decompress(acaZLIB, packed.ToBytes(), 0).ToBytes(), *step.Data);
        break;
      }
      case TStep::BadLevel:
        EXPECT_THROW(Compress(acaZLIB, static_cast<uint8_t>(step.Level), *step.Data),
                     ECompressionError);
        break;
      case TStep::Damaged:
        EXPECT_FALSE(Decompress(acaZLIB, damaged, 0).Ok);
        break;
      case TStep::Longer:
        EXPECT_FALSE(Decompress(acaZLIB, longer, 4096).Ok);
        break;
    }
  }
}

// Output that outgrows the first capacity: bzip2 on short random input needs more than
// (InSize + InSize / 10 + 12) rounded up to 256, and decompression with the size unknown starts
// from the compressed size rounded up to 256 and grows many times.
TEST(CompressionFrontEnd, OutputBuffersGrowPastTheFirstCapacity) {
  for (size_t size = 200; size <= 260; size += 3) {
    const Bytes data = RandomBytes(size, static_cast<uint32_t>(size));
    const Output packed = Compress(acaBZIP, 9, data);
    ASSERT_TRUE(packed.Ok) << size;
    EXPECT_EQ(packed.ToBytes(), DirectBzip2(data, 9)) << size;
    EXPECT_EQ(Decompress(acaBZIP, packed.ToBytes(), 0).ToBytes(), data) << size;
  }
  // Past a 16-bit size, in some 270 growth steps of 256 bytes when the size is unknown.
  const Bytes runs(70000, 'x');
  for (const TVLMCompressionAlgorithm a : {acaZLIB, acaBZIP}) {
    const Output packed = Compress(a, 6, runs);
    ASSERT_TRUE(packed.Ok);
    ASSERT_LT(packed.Size, 2000);  // hundreds of growth steps when the size is unknown
    const Output unpacked = Decompress(a, packed.ToBytes(), 0);
    ASSERT_TRUE(unpacked.Ok) << AlgorithmName(a);
    EXPECT_EQ(unpacked.ToBytes(), runs);
  }
}

// zlib compression of 1000 bytes starts from a 1280-byte buffer and is shrunk to the deflate
// output: OutSize is exactly deflate's count, whatever the first capacity was.
TEST(CompressionFrontEnd, ZlibOutputIsShrunkToTheDeflateCount) {
  const Bytes data = RandomBytes(1000, 9);
  void* out = nullptr;
  int32_t outSize = -1;
  ZLIBCompressBuf(data.data(), 1000, out, outSize, 9);
  TVLMHeapBuffer owner(out);
  const Bytes direct = DirectZlib(data, 9);
  ASSERT_EQ(outSize, static_cast<int32_t>(direct.size()));
  EXPECT_GT(outSize, 1000);  // random data grows, still within the first 1280 bytes
  EXPECT_LT(outSize, 1280);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + outSize), direct);
}

// Nothing to do, or no algorithm: false, OutBuf nullptr, OutSize 0, nothing allocated.
TEST(CompressionFrontEnd, RefusedCallsReturnFalseWithNothingAllocated) {
  const Bytes some = TextBytes(100, 4);
  const Bytes packed = Compress(acaZLIB, 6, some).ToBytes();
  struct Case {
    const char* Name;
    TVLMCompressionAlgorithm Algorithm;
    uint8_t Level;
    bool Empty;
  };
  const Case compressCases[] = {
      {"zlib empty", acaZLIB, 6, true},
      {"bzip empty", acaBZIP, 6, true},
      {"ppm empty", acaPPM, 6, true},
      {"none empty", acaNone, 6, true},
      {"none", acaNone, 6, false},
      {"value 4", static_cast<TVLMCompressionAlgorithm>(4), 6, false},
      {"value 255", static_cast<TVLMCompressionAlgorithm>(255), 6, false},
      // The level is not looked at when there is nothing to compress.
      {"ppm level 0 empty", acaPPM, 0, true},
      {"bzip level 0 empty", acaBZIP, 0, true},
  };
  for (const Case& c : compressCases) {
    void* out = reinterpret_cast<void*>(1);
    int32_t outSize = 77;
    const Bytes& in = c.Empty ? Bytes() : some;
    EXPECT_FALSE(VLMInternalCompressBuffer(c.Algorithm, c.Level, in.empty() ? nullptr : in.data(),
                                           static_cast<int32_t>(in.size()), out, outSize))
        << c.Name;
    EXPECT_EQ(out, nullptr) << c.Name;
    EXPECT_EQ(outSize, 0) << c.Name;
  }
  // A size below 1 with a buffer, and a buffer missing with a size.
  void* out = nullptr;
  int32_t outSize = 0;
  EXPECT_FALSE(VLMInternalCompressBuffer(acaZLIB, 6, some.data(), -5, out, outSize));
  EXPECT_FALSE(VLMInternalCompressBuffer(acaZLIB, 6, nullptr, 100, out, outSize));
  EXPECT_EQ(out, nullptr);

  struct DecompressCase {
    const char* Name;
    TVLMCompressionAlgorithm Algorithm;
    bool Empty;
    int32_t Expected;
  };
  const DecompressCase decompressCases[] = {
      {"none", acaNone, false, 100},
      {"value 9", static_cast<TVLMCompressionAlgorithm>(9), false, 100},
      {"zlib empty", acaZLIB, true, 100},
      {"bzip empty", acaBZIP, true, 100},
      {"ppm empty", acaPPM, true, 100},
      {"negative expected size", acaZLIB, false, -1},
  };
  for (const DecompressCase& c : decompressCases) {
    const Output o = Decompress(c.Algorithm, c.Empty ? Bytes() : packed, c.Expected);
    EXPECT_FALSE(o.Ok) << c.Name;
    EXPECT_EQ(o.Buffer, nullptr) << c.Name;
    EXPECT_EQ(o.Size, 0) << c.Name;
  }
}

// The wrapper exceptions and their exact texts.
TEST(CompressionFrontEnd, BadLevelsRaiseTheWrapperErrors) {
  const Bytes data = TextBytes(500, 5);
  for (const uint8_t level : {10, 99, 255}) {
    try {
      Compress(acaZLIB, level, data);
      ADD_FAILURE() << "zlib level " << int(level) << " was accepted";
    } catch (const ECompressionError& e) {
      EXPECT_EQ(e.Message(), "ZLib error -2: stream error");
    }
  }
  for (const uint8_t level : {0, 10, 255}) {
    try {
      Compress(acaBZIP, level, data);
      ADD_FAILURE() << "bzip2 level " << int(level) << " was accepted";
    } catch (const EBZCompressionError& e) {
      EXPECT_EQ(e.Message(), "error -2");
    }
  }
  for (const uint8_t level : {0, 10}) EXPECT_THROW(Compress(acaPPM, level, data), ERangeError);
}

TEST(CompressionFrontEnd, ZlibResultCodesCarryZlibsTexts) {
  struct Case {
    int Code;
    const char* Message;
  };
  const Case raising[] = {
      {-1, "ZLib error -1: file error"},
      {-2, "ZLib error -2: stream error"},
      {-3, "ZLib error -3: data error"},
      {-4, "ZLib error -4: insufficient memory"},
      {-5, "ZLib error -5: buffer error"},
      {-6, "ZLib error -6: incompatible version"},
      {-7, "ZLib error -7: "},
  };
  for (const Case& c : raising) {
    try {
      CCheck(c.Code);
      ADD_FAILURE() << c.Code;
    } catch (const EZlibError& e) {
      EXPECT_EQ(e.Message(), c.Message);
      EXPECT_NE(dynamic_cast<const ECompressionError*>(&e), nullptr);
    }
  }
  for (const int code : {0, 1, 2}) EXPECT_EQ(CCheck(code), code);
  EXPECT_EQ(ZLibErrorText(2), "need dictionary");
  EXPECT_EQ(ZLibErrorText(1), "stream end");
  EXPECT_EQ(ZLibErrorText(0), "");
}

TEST(CompressionFrontEnd, Bzip2InternalErrorHookRaisesCompressionError) {
  try {
    BZInternalError(1007);
    ADD_FAILURE();
  } catch (const EBZip2Error& e) {
    EXPECT_EQ(e.Message(), "Compression Error 1007");
    EXPECT_EQ(dynamic_cast<const EBZCompressionError*>(&e), nullptr);
  }
}

// Damaged zlib data is reported by false with OutSize 0, never by an exception.
TEST(CompressionFrontEnd, DamagedZlibInputGivesFalse) {
  const Bytes data = MixedBytes(20000, 6);
  const Bytes good = Compress(acaZLIB, 6, data).ToBytes();
  ASSERT_GT(good.size(), 100u);
  struct Case {
    const char* Name;
    Bytes Input;
  };
  auto flipped = [&](size_t at) {
    Bytes b = good;
    b[at] ^= 0x5A;
    return b;
  };
  const Case cases[] = {
      {"header byte", flipped(0)},
      {"inside the data", flipped(good.size() / 2)},
      {"Adler-32 trailer", flipped(good.size() - 1)},
      {"cut in half", Bytes(good.begin(), good.begin() + good.size() / 2)},
      {"trailer missing", Bytes(good.begin(), good.end() - 4)},
      {"two bytes", Bytes(good.begin(), good.begin() + 2)},
      {"not zlib", TextBytes(300, 7)},
      // A header asking for a preset dictionary, which the engine never writes.
      {"dictionary", Bytes{0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00}},
  };
  for (const Case& c : cases) {
    for (const int32_t expected : {static_cast<int32_t>(data.size()), 0}) {
      Output o;
      ASSERT_NO_THROW(o = Decompress(acaZLIB, c.Input, expected)) << c.Name;
      EXPECT_FALSE(o.Ok) << c.Name << " expected " << expected;
      EXPECT_EQ(o.Size, 0) << c.Name;
      EXPECT_EQ(o.Buffer, nullptr) << c.Name;
    }
  }
}

// With the size known, data cut anywhere never decodes as a success, whatever the algorithm:
// PPM data has no trailer of its own, so its decoder must end exactly at the end of its input
// (a cut in the last bytes often leaves every symbol intact). Bytes added after PPM data fail
// too.
TEST(CompressionFrontEnd, CutInputWithAKnownSizeNeverSucceeds) {
  const Input inputs[] = {{"one byte", Bytes{0x41}},
                          {"text 600", TextBytes(600, 21)},
                          {"mixed 1500", MixedBytes(1500, 22)}};
  for (const TVLMCompressionAlgorithm a : {acaZLIB, acaBZIP, acaPPM}) {
    for (const Input& in : inputs) {
      SCOPED_TRACE(std::string(AlgorithmName(a)) + ", " + in.Name);
      const Bytes good = Compress(a, 1, in.Data).ToBytes();
      const auto n = static_cast<int32_t>(in.Data.size());
      ASSERT_EQ(Decompress(a, good, n).ToBytes(), in.Data);
      for (size_t keep = 1; keep < good.size(); ++keep) {
        const Output o =
            Decompress(a, Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep)), n);
        ASSERT_FALSE(o.Ok) << "kept " << keep << " of " << good.size();
        ASSERT_EQ(o.Size, 0);
        ASSERT_EQ(o.Buffer, nullptr);
      }
    }
  }
  const Bytes data = TextBytes(600, 23);
  for (const Bytes& extra : {Bytes{0x00}, Bytes{0xFF}, Bytes(7, 0x41)}) {
    Bytes padded = Compress(acaPPM, 1, data).ToBytes();
    padded.insert(padded.end(), extra.begin(), extra.end());
    const Output o = Decompress(acaPPM, padded, static_cast<int32_t>(data.size()));
    EXPECT_FALSE(o.Ok) << extra.size();
    EXPECT_EQ(o.Buffer, nullptr);
  }
}

// bzip2 data cut short after it has produced output used to grow the output buffer for ever.
// Now the input running out before the stream's end fails (false) at once, also when the size
// is known; damaged and foreign data raise the library's codes.
TEST(CompressionFrontEnd, TruncatedBzip2InputFailsInsteadOfLooping) {
  const Bytes data = MixedBytes(250000, 8);  // three blocks at level 1
  const Bytes good = Compress(acaBZIP, 1, data).ToBytes();
  for (const size_t keep : {good.size() - 1, good.size() * 2 / 3, good.size() / 3, size_t{40}}) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep));
    for (const int32_t expected : {static_cast<int32_t>(data.size()), 0}) {
      const Output o = Decompress(acaBZIP, cut, expected);
      EXPECT_FALSE(o.Ok) << "kept " << keep << " expected " << expected;
      EXPECT_EQ(o.Size, 0);
      EXPECT_EQ(o.Buffer, nullptr);
    }
  }
  Bytes damaged = good;
  damaged[good.size() / 2] ^= 0xFF;
  try {
    Decompress(acaBZIP, damaged, 0);
    ADD_FAILURE() << "damaged bzip2 data decoded";
  } catch (const EBZDecompressionError& e) {
    EXPECT_EQ(e.Message(), "error -4");
  }
  try {
    Decompress(acaBZIP, TextBytes(500, 9), 0);
    ADD_FAILURE() << "text decoded as bzip2";
  } catch (const EBZDecompressionError& e) {
    EXPECT_EQ(e.Message(), "error -5");
  }
}

// A known size is exact: data that decodes to more or to fewer bytes fails with nothing
// allocated, and data that decodes to exactly the size succeeds with a full buffer.
TEST(CompressionFrontEnd, ExpectedSizeLimitsTheOutput) {
  const Bytes data = TextBytes(50000, 10);
  for (const TVLMCompressionAlgorithm a : {acaZLIB, acaBZIP}) {
    SCOPED_TRACE(AlgorithmName(a));
    const Bytes packed = Compress(a, 5, data).ToBytes();
    const int32_t n = static_cast<int32_t>(data.size());
    for (const int32_t tooSmall : {n - 1, n / 2, 1}) {
      const Output o = Decompress(a, packed, tooSmall);
      EXPECT_FALSE(o.Ok) << tooSmall;
      EXPECT_EQ(o.Size, 0);
      EXPECT_EQ(o.Buffer, nullptr);
    }
    for (const int32_t larger : {n + 1, n * 3}) {
      const Output o = Decompress(a, packed, larger);
      EXPECT_FALSE(o.Ok) << larger;
      EXPECT_EQ(o.Size, 0);
      EXPECT_EQ(o.Buffer, nullptr);
    }
    const Output exact = Decompress(a, packed, n);
    ASSERT_TRUE(exact.Ok);
    EXPECT_EQ(exact.ToBytes(), data);
  }
}

// A zlib decompression bomb with a known size stops at that size instead of expanding.
TEST(CompressionFrontEnd, ZlibBombStopsAtTheExpectedSize) {
  const Bytes zeros(8 << 20, 0);
  const Bytes bomb = Compress(acaZLIB, 9, zeros).ToBytes();
  ASSERT_LT(bomb.size(), 10000u);
  EXPECT_FALSE(Decompress(acaZLIB, bomb, 4096).Ok);
  const Bytes bzBomb = Compress(acaBZIP, 9, zeros).ToBytes();
  EXPECT_FALSE(Decompress(acaBZIP, bzBomb, 4096).Ok);
}

// Trailing bytes after the stream's end are not part of the data.
TEST(CompressionFrontEnd, BytesAfterTheStreamEndAreIgnored) {
  const Bytes data = TextBytes(3000, 11);
  for (const TVLMCompressionAlgorithm a : {acaZLIB, acaBZIP}) {
    Bytes packed = Compress(a, 6, data).ToBytes();
    packed.insert(packed.end(), {1, 2, 3, 4, 5});
    EXPECT_EQ(Decompress(a, packed, 0).ToBytes(), data) << AlgorithmName(a);
  }
}

TEST(CompressionCRC32, KnownValuesAndContinuation) {
  EXPECT_EQ(CRC32(0, "abc", 3u), 0xCA6598D0u);
  EXPECT_EQ(CRC32(0, "", 0u), 0u);
  EXPECT_EQ(CRC32(0x12345678u, nullptr, 10u), 0x12345678u);
  EXPECT_EQ(CRC32(0x12345678u, "abc", 0u), 0x12345678u);
  // The standard CRC-32 check value (RFC 1952) is this routine with inversion around it.
  EXPECT_EQ(~CRC32(0xFFFFFFFFu, "123456789", 9u), 0xCBF43926u);

  const Bytes data = MixedBytes(70001, 12);
  const uint32_t whole = CRC32(0, data.data(), static_cast<uint32_t>(data.size()));
  for (const uint32_t split : {1u, 4096u, 33333u, 70000u}) {
    const uint32_t first = CRC32(0, data.data(), split);
    EXPECT_EQ(CRC32(first, data.data() + split, static_cast<uint32_t>(data.size()) - split), whole);
  }
  // zlib's crc32 is the same CRC with the inversion.
  EXPECT_EQ(~CRC32(0xFFFFFFFFu, data.data(), static_cast<uint32_t>(data.size())),
            static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
}

TEST(CompressionNames, SQLNamesBothWays) {
  struct Case {
    const char* Name;
    TVLMCompressionAlgorithm Algorithm;
  };
  const Case cases[] = {
      {"NONE", acaNone}, {"ZLIB", acaZLIB},  {"zlib", acaZLIB}, {"BZip", acaBZIP},
      {"ppm", acaPPM},   {"none", acaNone},  {"", acaNone},     {"ZLIB ", acaNone},
      {"LZMA", acaNone}, {"BZIP2", acaNone}, {"Z", acaNone},
  };
  for (const Case& c : cases) EXPECT_EQ(GetCompressionAlgorithm(c.Name), c.Algorithm) << c.Name;

  EXPECT_EQ(GetCompressionAlgorithmSQLName(acaNone), "NONE");
  EXPECT_EQ(GetCompressionAlgorithmSQLName(acaZLIB), "ZLIB");
  EXPECT_EQ(GetCompressionAlgorithmSQLName(acaBZIP), "BZIP");
  EXPECT_EQ(GetCompressionAlgorithmSQLName(acaPPM), "PPM");
  EXPECT_THROW(GetCompressionAlgorithmSQLName(static_cast<TVLMCompressionAlgorithm>(4)),
               ERangeError);
  // The stored byte values are fixed.
  EXPECT_EQ(static_cast<int>(acaNone), 0);
  EXPECT_EQ(static_cast<int>(acaZLIB), 1);
  EXPECT_EQ(static_cast<int>(acaBZIP), 2);
  EXPECT_EQ(static_cast<int>(acaPPM), 3);
}
