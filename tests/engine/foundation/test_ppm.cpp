// The PPM codec through its entry points: round trips at every level on varied input, the
// header, determinism, independent concurrent calls, the output bounds on both sides, damaged
// input, and the thread's model kept between calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/VLMPPM.h"
#include "engine/foundation/VLMPPMSubAlloc.h"
#include "platform/ByteOrder.h"
#include "platform/SysUtils.h"
#include "test_ppm_corpus.h"

using namespace ppm_test;

namespace {

struct CorpusItem {
  const char* Name;
  Bytes Data;
};

const std::vector<CorpusItem>& Corpus() {
  static const std::vector<CorpusItem> corpus = {
      {"english", EnglishText(24000, 1)},
      {"source", SourceText(24000, 2)},
      {"random", RandomBytes(12000, 3)},
      {"runs", LongRuns(40000, 4)},
      {"binary", CompiledBinary(24000)},
      {"one byte", Bytes{0x7A}},
      {"empty", Bytes{}},
  };
  return corpus;
}

}  // namespace

TEST(PPMCodec, RoundTripsAtEveryLevelOnAVariedCorpus) {
  for (int level = 1; level <= 9; ++level) {
    for (const CorpusItem& item : Corpus()) {
      SCOPED_TRACE(std::string(item.Name) + " at level " + std::to_string(level));
      const Bytes coded = Encode(item.Data, level);
      ASSERT_GE(coded.size(), 8u);  // the header and at least the 4 flush bytes
      EXPECT_LE(static_cast<int64_t>(coded.size()), Room(item.Data.size()));
      const Decoded back = Decode(coded, static_cast<int32_t>(item.Data.size()));
      EXPECT_EQ(back.Result, static_cast<int32_t>(item.Data.size()));
      EXPECT_EQ(back.Data, item.Data);
    }
  }
}

TEST(PPMCodec, CompressesRedundantInput) {
  // Not a figure to hold on to, only a sign that the model predicts at all.
  for (const char* name : {"english", "source", "runs"}) {
    for (const CorpusItem& item : Corpus()) {
      if (std::string(item.Name) != name) continue;
      SCOPED_TRACE(name);
      EXPECT_LT(Encode(item.Data, 5).size(), item.Data.size() / 2);
    }
  }
}

TEST(PPMCodec, OneByteCodesAsHeaderSymbolEndAndFlush) {
  const Bytes coded = Encode(Bytes{'Q'}, 1);
  // The header, the symbol and the end symbol (a few bytes of coder output) and 4 flush bytes.
  EXPECT_GE(coded.size(), 8u);
  EXPECT_LE(coded.size(), 12u);
  EXPECT_EQ(Decode(coded, 1).Data, Bytes{'Q'});
}

TEST(PPMCodec, EmptyInputCodesTheEndSymbolOnly) {
  const Bytes coded = Encode(Bytes{}, 3);
  ASSERT_GE(coded.size(), 8u);
  EXPECT_EQ(Decode(coded, 0).Result, 0);
  // The same stream given room decodes to nothing as well.
  EXPECT_EQ(Decode(coded, 100).Result, 0);
}

TEST(PPMCodec, HeaderCarriesOrderMemoryAndVariant) {
  const Bytes data = EnglishText(300, 5);
  for (int level = 1; level <= 9; ++level) {
    SCOPED_TRACE(level);
    const TPPMLevelModel& model = PPMLevelModel(level);
    const uint32_t expected = static_cast<uint32_t>(model.Order - 1) |
                              static_cast<uint32_t>(model.MemoryMB - 1) << 4 | 6u << 12;
    EXPECT_EQ(HeaderOf(Encode(data, level)), expected);
  }
}

TEST(PPMCodec, LevelTableAndItsRange) {
  const int orders[] = {2, 3, 4, 5, 7, 8, 10, 13, 16};
  const int memory[] = {2, 3, 7, 16, 30, 30, 45, 100, 100};
  for (int level = 1; level <= 9; ++level) {
    EXPECT_EQ(PPMLevelModel(level).Order, orders[level - 1]);
    EXPECT_EQ(PPMLevelModel(level).MemoryMB, memory[level - 1]);
  }
  EXPECT_THROW(PPMLevelModel(0), ERangeError);
  EXPECT_THROW(PPMLevelModel(10), ERangeError);
}

TEST(PPMCodec, AWrongVariantDecodesToNothing) {
  const Bytes data = SourceText(2000, 6);
  const Bytes coded = Encode(data, 4);
  for (uint32_t variant : {0u, 5u, 7u, 0x16u, 0x80006u, 0xFFFFFu}) {
    SCOPED_TRACE(variant);
    Bytes damaged = coded;
    const uint32_t header = (HeaderOf(coded) & 0xFFF) | variant << 12;
    StoreLE32(damaged.data() + kPPMHeaderOffset, header);
    EXPECT_EQ(Decode(damaged, static_cast<int32_t>(data.size())).Result, 0);
  }
}

TEST(PPMCodec, SameInputGivesTheSameBytes) {
  // A call leaves nothing behind that could colour the next one.
  const Bytes data = EnglishText(20000, 7);
  const Bytes first = Encode(data, 6);
  Encode(RandomBytes(5000, 8), 6);
  Encode(SourceText(5000, 9), 2);
  EXPECT_EQ(Encode(data, 6), first);
}

TEST(PPMCodec, ConcurrentCallsKeepTheirOwnModels) {
  struct Job {
    Bytes Data;
    int Level;
    Bytes Expected;
    Bytes Coded;
    Decoded Back;
  };
  std::vector<Job> jobs;
  jobs.push_back({EnglishText(30000, 10), 3, {}, {}, {}});
  jobs.push_back({SourceText(30000, 11), 5, {}, {}, {}});
  jobs.push_back({RandomBytes(8000, 12), 1, {}, {}, {}});
  jobs.push_back({LongRuns(30000, 13), 9, {}, {}, {}});
  for (Job& job : jobs) job.Expected = Encode(job.Data, job.Level);

  std::vector<std::thread> threads;
  for (Job& job : jobs) {
    threads.emplace_back([&job] {
      for (int round = 0; round < 2; ++round) {
        job.Coded = Encode(job.Data, job.Level);
        job.Back = Decode(job.Coded, static_cast<int32_t>(job.Data.size()));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const Job& job : jobs) {
    EXPECT_EQ(job.Coded, job.Expected);  // the stream form does not depend on other calls
    EXPECT_EQ(job.Back.Data, job.Data);
  }
}

TEST(PPMCodec, EncoderFailsRatherThanWritePastItsRoom) {
  // Shuffled runs of all byte values code to more than InSize + InSize div 20 + 50 bytes.
  const Bytes data = Permutations(3, kExpandingSeed);
  for (int level : {1, 9}) {
    SCOPED_TRACE(level);
    const TPPMLevelModel& model = PPMLevelModel(level);
    const size_t room = static_cast<size_t>(Room(data.size()));
    Bytes out(room + 16, 0xA5);
    EXPECT_EQ(ContextCompressBuffer(data.data(), static_cast<int32_t>(data.size()), out.data(),
                                    model.MemoryMB, model.Order),
              0);
    for (size_t i = room; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << i;
  }
  // At every level, with exactly the room (a write past it would be an AddressSanitizer error).
  for (int level = 1; level <= 9; ++level) EXPECT_TRUE(Encode(data, level).empty()) << level;
}

TEST(PPMCodec, DecoderFailsRatherThanWritePastTheExpectedSize) {
  const Bytes data = EnglishText(5000, 14);
  const Bytes coded = Encode(data, 5);
  const int32_t n = static_cast<int32_t>(data.size());

  // A buffer with guard bytes after the announced size.
  for (int32_t expected : {0, 1, n / 2, n - 1}) {
    SCOPED_TRACE(expected);
    Bytes out(static_cast<size_t>(expected) + 16, 0xA5);
    EXPECT_EQ(ContextDecompressBuffer(coded.data(), static_cast<int32_t>(coded.size()), out.data(),
                                      expected),
              0);
    for (size_t i = static_cast<size_t>(expected); i < out.size(); ++i)
      ASSERT_EQ(out[i], 0xA5) << i;
  }
  // More room than needed: the count produced is the true size.
  const Decoded roomy = Decode(coded, n + 1000);
  EXPECT_EQ(roomy.Result, n);
  EXPECT_EQ(roomy.Data, data);
}

TEST(PPMCodec, BadArgumentsReturnZero) {
  const Bytes data = EnglishText(100, 15);
  Bytes out(static_cast<size_t>(Room(data.size())));
  const auto compress = [&](const void* in, int32_t size, void* to, int32_t memory, int32_t order) {
    return ContextCompressBuffer(in, size, to, memory, order);
  };
  EXPECT_EQ(compress(data.data(), -1, out.data(), 2, 2), 0);
  EXPECT_EQ(compress(nullptr, 10, out.data(), 2, 2), 0);
  EXPECT_EQ(compress(data.data(), 10, nullptr, 2, 2), 0);
  EXPECT_EQ(compress(data.data(), 10, out.data(), 2, 1), 0);   // order below 2
  EXPECT_EQ(compress(data.data(), 10, out.data(), 2, 17), 0);  // order beyond the header's 4 bits
  EXPECT_EQ(compress(data.data(), 10, out.data(), 0, 2), 0);
  EXPECT_EQ(compress(data.data(), 10, out.data(), 257, 2), 0);  // beyond the header's 8 bits
  EXPECT_GT(compress(data.data(), 10, out.data(), 1, 16), 0);
  EXPECT_GT(compress(data.data(), 10, out.data(), 256, 2), 0);

  const Bytes coded = Encode(data, 2);
  Bytes back(data.size());
  const auto decompress = [&](const void* in, int32_t size, void* to, int32_t outSize) {
    return ContextDecompressBuffer(in, size, to, outSize);
  };
  EXPECT_EQ(decompress(coded.data(), 3, back.data(), 100), 0);  // shorter than the header
  EXPECT_EQ(decompress(nullptr, 50, back.data(), 100), 0);
  EXPECT_EQ(decompress(coded.data(), static_cast<int32_t>(coded.size()), nullptr, 100), 0);
  EXPECT_EQ(decompress(coded.data(), static_cast<int32_t>(coded.size()), back.data(), -1), 0);
  EXPECT_EQ(decompress(coded.data(), static_cast<int32_t>(coded.size()), back.data(), 100), 100);
}

TEST(PPMCodec, DamagedInputStaysWithinItsBounds) {
  // Damaged streams decode to some bytes within the expected size or fail; they never read or
  // write outside their buffers (AddressSanitizer) and always end.
  const Bytes data = SourceText(6000, 16);
  const Bytes coded = Encode(data, 3);
  const int32_t n = static_cast<int32_t>(data.size());
  std::vector<std::pair<std::string, Bytes>> cases;
  for (size_t cut : {size_t{4}, size_t{5}, size_t{8}, coded.size() / 2, coded.size() - 1})
    cases.emplace_back("cut to " + std::to_string(cut),
                       Bytes(coded.begin(), coded.begin() + static_cast<ptrdiff_t>(cut)));
  for (size_t at : {size_t{4}, size_t{6}, coded.size() / 3, coded.size() - 2}) {
    Bytes flipped = coded;
    flipped[at] ^= 0x10;
    cases.emplace_back("bit flipped at " + std::to_string(at), flipped);
  }
  Bytes garbage = RandomBytes(3000, 17);
  std::copy(coded.begin(), coded.begin() + 4, garbage.begin());
  cases.emplace_back("random after a valid header", garbage);
  Bytes ones(2000, 0xFF);
  std::copy(coded.begin(), coded.begin() + 4, ones.begin());
  cases.emplace_back("all ones", ones);
  Bytes zeros(2000, 0x00);
  std::copy(coded.begin(), coded.begin() + 4, zeros.begin());
  cases.emplace_back("all zeros", zeros);

  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    for (int32_t expected : {n, 10 * n}) {
      const Decoded back = Decode(bytes, expected);
      EXPECT_GE(back.Result, 0);
      EXPECT_LE(back.Result, expected);
    }
  }
}

TEST(PPMCodec, LargestHeaderValuesAreUsable) {
  // Order 16 with a 256 MB arena: the extremes the header can hold.
  const Bytes data = EnglishText(3000, 18);
  Bytes out(static_cast<size_t>(Room(data.size())));
  const int32_t n =
      ContextCompressBuffer(data.data(), static_cast<int32_t>(data.size()), out.data(), 256, 16);
  ASSERT_GT(n, 0);
  out.resize(static_cast<size_t>(n));
  EXPECT_EQ(HeaderOf(out), 0xFu | 0xFFu << 4 | 6u << 12);
  EXPECT_EQ(Decode(out, static_cast<int32_t>(data.size())).Data, data);
}

// A run of small blocks, as a BLOB of 64-byte blocks is read: the thread keeps its model's arena
// from one call to the next (no arena taken from and given back to the heap per block), and
// every block still decodes to its bytes; a level with another arena size exchanges it once.
TEST(PPMCodec, ARunOfSmallBlocksKeepsTheThreadsArena) {
  PPMReleaseThreadModel();
  const Bytes text = EnglishText(64 * 200, 5);
  const TPPMLevelModel& level = PPMLevelModel(2);
  std::vector<Bytes> coded;
  const int64_t before = TPPMSubAllocator::ArenasTakenByThread();
  for (size_t at = 0; at < text.size(); at += 64) {
    Bytes out(64 + 64 / 20 + 50);
    const int32_t n =
        ContextCompressBuffer(text.data() + at, 64, out.data(), level.MemoryMB, level.Order);
    ASSERT_GT(n, 0);
    out.resize(static_cast<size_t>(n));
    coded.push_back(out);
  }
  Bytes back;
  for (const Bytes& block : coded) {
    Bytes out(64);
    ASSERT_EQ(
        ContextDecompressBuffer(block.data(), static_cast<int32_t>(block.size()), out.data(), 64),
        64);
    back.insert(back.end(), out.begin(), out.end());
  }
  EXPECT_EQ(back, text);
  EXPECT_EQ(TPPMSubAllocator::ArenasTakenByThread() - before, 1) << "one arena for 400 calls";
  const TPPMLevelModel& other = PPMLevelModel(3);
  Bytes out(64 + 64 / 20 + 50);
  ASSERT_GT(ContextCompressBuffer(text.data(), 64, out.data(), other.MemoryMB, other.Order), 0);
  ASSERT_GT(ContextCompressBuffer(text.data(), 64, out.data(), other.MemoryMB, other.Order), 0);
  EXPECT_EQ(TPPMSubAllocator::ArenasTakenByThread() - before, 2);
  PPMReleaseThreadModel();
}
