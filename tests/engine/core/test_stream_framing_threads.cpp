// The encrypt-only and compressing modes with their helper thread: the bytes, reports, failures
// and aborts of the caller alone, an error raised on the helper reaching the caller, and no
// thread left after a call.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/VLMStreamFraming.h"
#include "engine/foundation/VLMCrypto.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "platform/ProcessStats.h"
#include "tests/engine/foundation/StreamsTestSupport.h"
#include "tests/engine/foundation/test_compression_data.h"

namespace {

using compression_test::Bytes;
using compression_test::MixedBytes;
using streams_test::Contents;
using streams_test::Fill;
using streams_test::UnreadableTail;

constexpr int32_t kBlock = 4096;
constexpr size_t kGroup = size_t{8} * kBlock;  // blocks are ciphered in groups of eight
constexpr int32_t kHookError = 77001;

TVLMCryptoInfo Rijndael() {
  TVLMCryptoInfo info;
  info.CryptoAlgorithm = craRijndael_256;
  info.CryptoMode = acmCBC;
  info.Password = "cold frame";
  return info;
}

TVLMCryptoInfo Blowfish() {
  TVLMCryptoInfo info;
  info.CryptoAlgorithm = craBlowfish;
  info.CryptoMode = acmCTS;
  info.Password = "seed trays";
  return info;
}

// The process's threads, from /proc.
int32_t ThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// Waits up to `limit` for `flag`.
bool WaitFor(const std::function<bool()>& flag,
             std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!flag()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The helper's first group raises kHookError (`failed` gets its number); the caller's groups wait
// until it has.
void FailTheHelpersFirstGroup(std::atomic<int64_t>& failed) {
  VLMSetFramingGroupHook([&failed](int64_t group, bool onHelper) {
    if (onHelper) {
      int64_t none = -1;
      if (failed.compare_exchange_strong(none, group))
        throw EVLMException(kHookError, "hook on the helper");
    } else {
      WaitFor([&] { return failed >= 0; });
    }
  });
}

// One encrypt-only call (encrypting, else decrypting) over `input` and what it left.
struct TRun {
  Bytes Output;
  std::vector<double> Percents;
  int32_t Code = 0;          // raised, 0: none
  int64_t SourcePosition = 0;
};

TRun Cipher(const TVLMCryptoInfo& crypto, bool encrypt, const Bytes& input,
            size_t abortAt = SIZE_MAX, int64_t unreadableFrom = INT64_MAX,
            TVLMCompressionAlgorithm algorithm = acaNone, uint8_t level = 0) {
  UnreadableTail source(unreadableFrom);
  Fill(source, input);
  source.SetPosition(0);
  TVLMMemoryStream dest;
  TRun run;
  const TVLMProgressEvent progress = [&run, abortAt](TVLMStream*, double percent, bool& abort) {
    if (run.Percents.size() == abortAt) abort = true;
    run.Percents.push_back(percent);
  };
  try {
    if (encrypt) {
      CompressAndEncryptStream(crypto, algorithm, level, kBlock, source, dest, progress);
    } else {
      DecompressAndDecryptStream(crypto, algorithm, level, kBlock, source, dest, progress);
    }
  } catch (const EVLMException& e) {
    run.Code = e.NativeError;
  }
  run.Output = Contents(dest);
  run.SourcePosition = source.GetPosition();
  return run;
}

// Each block encrypted alone: what one thread writes.
Bytes EachBlockEncrypted(const TVLMCryptoInfo& crypto, const Bytes& data) {
  Bytes out;
  for (size_t at = 0; at < data.size(); at += kBlock) {
    Bytes block(data.begin() + static_cast<ptrdiff_t>(at),
                data.begin() + static_cast<ptrdiff_t>(std::min(data.size(), at + kBlock)));
    VLMEncryptBuffer(crypto, block.data(), static_cast<int32_t>(block.size()));
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

class StreamFramingThreads : public ::testing::Test {
 protected:
  // One call with the helper first: a runtime's own threads, started with the process's
  // first thread (a sanitizer's), are there before the tests count threads.
  void SetUp() override { Cipher(Rijndael(), true, MixedBytes(3 * kGroup, 1)); }
  void TearDown() override {
    VLMSetFramingHelperAllowed(true);
    VLMSetFramingGroupHook({});
  }

  // Runs `action` with the helper allowed, and makes it take a group, slowly: the caller,
  // before it ciphers a group itself, waits up to `wait` until the helper has taken one (when
  // two groups or more are read, the helper always finds one). Returns the groups the helper
  // took.
  int32_t WithBusyHelper(const std::function<void()>& action, std::chrono::milliseconds wait) {
    std::atomic<int32_t> helperGroups{0};
    VLMSetFramingHelperAllowed(true);
    VLMSetFramingGroupHook([&helperGroups, wait](int64_t, bool onHelper) {
      if (onHelper) {
        ++helperGroups;
        // A slow helper: a group written before it is ciphered shows.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      } else {
        WaitFor([&] { return helperGroups > 0; }, wait);
      }
    });
    action();
    VLMSetFramingGroupHook({});
    return helperGroups;
  }
};

}  // namespace

// Sizes around the group boundaries and beyond the groups read ahead: the helper gives the
// bytes and reports of the caller alone (each block as encrypting it alone gives), both ways,
// and the helper is gone when the call returns.
TEST_F(StreamFramingThreads, TheHelperGivesTheBytesAndReportsOfOneThread) {
  const size_t sizes[] = {1,          kGroup - 1,         kGroup,
                          kGroup + 1, 2 * kGroup,         2 * kGroup + 5,
                          5 * kGroup - kBlock, 11 * kGroup + 3};
  // Each cipher's and size's data and the caller alone both ways, worked out once a process:
  // they are the same on every repeat of the test (the thread checker repeats it, and ciphering
  // is most of its time there).
  struct TAlone {
    Bytes Data;
    TRun Encrypting;
    TRun Decrypting;
  };
  static std::map<std::pair<int, size_t>, TAlone> aloneRuns;
  for (const TVLMCryptoInfo& crypto : {Rijndael(), Blowfish()}) {
    for (const size_t size : sizes) {
      SCOPED_TRACE("algorithm " + std::to_string(static_cast<int>(crypto.CryptoAlgorithm)) +
                   " size " + std::to_string(size));
      const auto key = std::make_pair(static_cast<int>(crypto.CryptoAlgorithm), size);
      auto known = aloneRuns.find(key);
      if (known == aloneRuns.end()) {
        TAlone runs{MixedBytes(size, static_cast<uint32_t>(size % 251)), {}, {}};
        VLMSetFramingHelperAllowed(false);
        runs.Encrypting = Cipher(crypto, true, runs.Data);
        runs.Decrypting = Cipher(crypto, false, runs.Encrypting.Output);
        ASSERT_EQ(runs.Encrypting.Output, EachBlockEncrypted(crypto, runs.Data));
        ASSERT_EQ(runs.Decrypting.Output, runs.Data);
        known = aloneRuns.emplace(key, std::move(runs)).first;
      }
      const Bytes& data = known->second.Data;
      const TRun& alone = known->second.Encrypting;
      const TRun& aloneBack = known->second.Decrypting;

      const int32_t threads = ThreadCount();
      TRun helped;
      TRun helpedBack;
      // One group: no helper, nothing to wait for.
      const std::chrono::milliseconds wait{size > kGroup ? 10000 : 0};
      const int32_t encrypting =
          WithBusyHelper([&] { helped = Cipher(crypto, true, data); }, wait);
      const int32_t decrypting =
          WithBusyHelper([&] { helpedBack = Cipher(crypto, false, helped.Output); }, wait);
      EXPECT_EQ(ThreadCount(), threads);
      EXPECT_EQ(helped.Output, alone.Output);
      EXPECT_EQ(helped.Percents, alone.Percents);
      EXPECT_EQ(helpedBack.Output, data);
      EXPECT_EQ(helpedBack.Percents, aloneBack.Percents);
      if (size > kGroup) {
        EXPECT_GT(encrypting, 0);
        EXPECT_GT(decrypting, 0);
      }
    }
  }
}

// An error raised on the helper while it ciphers a group reaches the caller, after the groups
// before that group were written and reported, and none after; no thread is left.
TEST_F(StreamFramingThreads, AnErrorOnTheHelperReachesTheCaller) {
  const TVLMCryptoInfo crypto = Rijndael();
  // Worked out once a process, as the caller alone encrypts it.
  static const Bytes data = MixedBytes(6 * kGroup + 100, 5);
  static const Bytes encrypted = [&crypto] {
    VLMSetFramingHelperAllowed(false);
    return Cipher(crypto, true, data).Output;
  }();
  VLMSetFramingHelperAllowed(true);
  for (const bool encrypt : {true, false}) {
    SCOPED_TRACE(encrypt ? "encrypting" : "decrypting");
    std::atomic<int64_t> failed{-1};
    FailTheHelpersFirstGroup(failed);
    const int32_t threads = ThreadCount();
    const TRun run = Cipher(crypto, encrypt, encrypt ? data : encrypted);
    VLMSetFramingGroupHook({});
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_EQ(run.Code, kHookError);
    ASSERT_GE(failed, 0);
    const size_t kept = static_cast<size_t>(failed) * kGroup;
    const Bytes& expected = encrypt ? encrypted : data;
    EXPECT_EQ(run.Output, Bytes(expected.begin(), expected.begin() + static_cast<ptrdiff_t>(kept)));
    EXPECT_EQ(run.Percents.size(), 1 + static_cast<size_t>(failed) * 8);
  }
}

// With groups read ahead, a read failing at a block and an abort at a report leave what the
// caller alone leaves: the same output, error, reports and source position (after an abort,
// after the last block written).
TEST_F(StreamFramingThreads, ReadFailuresAndAbortsLeaveWhatOneThreadLeaves) {
  const TVLMCryptoInfo crypto = Blowfish();
  // The data, its encryption and what the caller alone leaves in each case, worked out once a
  // process.
  static const Bytes data = MixedBytes(9 * kGroup + 77, 3);
  static const Bytes encrypted = [&crypto] {
    VLMSetFramingHelperAllowed(false);
    return Cipher(crypto, true, data).Output;
  }();
  static std::map<std::pair<bool, size_t>, TRun> aloneRuns;
  struct Case {
    size_t UnreadableBlock;  // SIZE_MAX: all readable
    size_t AbortAt;          // report that aborts, SIZE_MAX: none
  };
  const Case cases[] = {
      {0, SIZE_MAX},  {3, SIZE_MAX},  {8, SIZE_MAX}, {17, SIZE_MAX}, {45, SIZE_MAX},
      {20, 9},        {20, 16},       {20, 17},      {SIZE_MAX, 0},  {SIZE_MAX, 1},
      {SIZE_MAX, 8},  {SIZE_MAX, 33}, {SIZE_MAX, 73},
  };
  for (const bool encrypt : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(encrypt ? "encrypting" : "decrypting") + ", unreadable block " +
                   std::to_string(c.UnreadableBlock) + ", abort at " + std::to_string(c.AbortAt));
      const Bytes& input = encrypt ? data : encrypted;
      const int64_t unreadable = c.UnreadableBlock == SIZE_MAX
                                     ? INT64_MAX
                                     : static_cast<int64_t>(c.UnreadableBlock * kBlock);
      const auto key = std::make_pair(encrypt, static_cast<size_t>(&c - cases));
      auto known = aloneRuns.find(key);
      if (known == aloneRuns.end()) {
        VLMSetFramingHelperAllowed(false);
        known =
            aloneRuns.emplace(key, Cipher(crypto, encrypt, input, c.AbortAt, unreadable)).first;
      }
      const TRun& alone = known->second;
      TRun helped;
      // A failed read may leave a single group: the caller waits a little only.
      WithBusyHelper([&] { helped = Cipher(crypto, encrypt, input, c.AbortAt, unreadable); },
                     std::chrono::milliseconds(50));
      // What a pass reading just before each block leaves: encrypting reads a group of eight
      // blocks in one call, decrypting reads block by block.
      const size_t blocks = (data.size() + kBlock - 1) / kBlock;
      const size_t reachable = c.UnreadableBlock == SIZE_MAX
                                   ? blocks
                                   : (encrypt ? c.UnreadableBlock / 8 * 8 : c.UnreadableBlock);
      const bool aborted = c.AbortAt != SIZE_MAX && c.AbortAt <= reachable;
      const size_t kept = std::min((aborted ? c.AbortAt : reachable) * kBlock, data.size());
      const Bytes& expected = encrypt ? encrypted : data;
      EXPECT_EQ(alone.Output,
                Bytes(expected.begin(), expected.begin() + static_cast<ptrdiff_t>(kept)));
      EXPECT_EQ(alone.Code, aborted || c.UnreadableBlock == SIZE_MAX ? 0
                            : encrypt                                ? 11360
                                                                     : 11364);
      EXPECT_EQ(helped.Code, alone.Code);
      EXPECT_EQ(helped.Output, alone.Output);
      EXPECT_EQ(helped.Percents, alone.Percents);
      if (aborted) {
        EXPECT_EQ(alone.SourcePosition, static_cast<int64_t>(kept));
        EXPECT_EQ(helped.SourcePosition, static_cast<int64_t>(kept));
      }
    }
  }
}

// Pinned to one processor, the caller ciphers every group itself: a helper started there
// would only take turns with it. The caller waits a little for a helper to take a group, so
// that one started would show.
TEST_F(StreamFramingThreads, PinnedToOneProcessorNoHelperStarts) {
  const std::vector<int32_t> before = UsableProcessors();
  ASSERT_FALSE(before.empty());
  RestrictToProcessors({before.front()});
  const TVLMCryptoInfo crypto = Rijndael();
  const Bytes data = MixedBytes(3 * kGroup + 9, 11);
  const int32_t threads = ThreadCount();
  TRun encrypted;
  TRun decrypted;
  const int32_t encrypting = WithBusyHelper(
      [&] { encrypted = Cipher(crypto, true, data); }, std::chrono::milliseconds(100));
  const int32_t decrypting = WithBusyHelper(
      [&] { decrypted = Cipher(crypto, false, encrypted.Output); },
      std::chrono::milliseconds(100));
  RestrictToProcessors(before);
  EXPECT_EQ(encrypting, 0);
  EXPECT_EQ(decrypting, 0);
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_EQ(encrypted.Output, EachBlockEncrypted(crypto, data));
  EXPECT_EQ(decrypted.Output, data);
}

// The compressed modes, maybe encrypted, on the helper as well: over sizes around the group
// boundaries the frames and reports are those of the caller alone (each frame as framing its
// block alone gives) and read back to the data; an error raised on the helper reaches the
// caller after the frames of the groups before it; a read failing at a block and an abort at a
// report leave the frames of the blocks before them, as a pass reading just before each block.
TEST_F(StreamFramingThreads, CompressedFramesOfTheHelperAreThoseOfOneThread) {
  struct Mode {
    TVLMCompressionAlgorithm Algorithm;
    uint8_t Level;
    TVLMCryptoInfo Crypto;
  };
  const Mode modes[] = {{acaZLIB, 1, TVLMCryptoInfo()}, {acaZLIB, 6, Rijndael()},
                        {acaBZIP, 1, Blowfish()}};
  // The reference frames of each mode and data, worked out once a process: they come from the
  // caller alone and are the same on every repeat of the test (a compressor set up for every
  // block is most of the test's time under the thread checker, which repeats it).
  static std::map<std::pair<size_t, Bytes>, Bytes> referenceFrames;
  for (const Mode& mode : modes) {
    SCOPED_TRACE("algorithm " + std::to_string(static_cast<int>(mode.Algorithm)) + " cipher " +
                 std::to_string(static_cast<int>(mode.Crypto.CryptoAlgorithm)));
    // Blocks framed one at a time by the caller alone: the frames of any prefix of blocks.
    const auto framedAlone = [&mode, &modes](const Bytes& data) -> const Bytes& {
      const auto key = std::make_pair(static_cast<size_t>(&mode - modes), data);
      if (const auto known = referenceFrames.find(key); known != referenceFrames.end())
        return known->second;
      VLMSetFramingHelperAllowed(false);
      Bytes out;
      for (size_t at = 0; at < data.size(); at += kBlock) {
        const auto end = std::min(data.size(), at + kBlock);
        const Bytes block(data.begin() + static_cast<ptrdiff_t>(at),
                          data.begin() + static_cast<ptrdiff_t>(end));
        const Bytes frame = Cipher(mode.Crypto, true, block, SIZE_MAX, INT64_MAX,
                                   mode.Algorithm, mode.Level)
                                .Output;
        out.insert(out.end(), frame.begin(), frame.end());
      }
      return referenceFrames.emplace(key, std::move(out)).first->second;
    };
    for (const size_t size : {kGroup + 1, 5 * kGroup - kBlock, 11 * kGroup + 3}) {
      SCOPED_TRACE("size " + std::to_string(size));
      const Bytes data = MixedBytes(size, static_cast<uint32_t>(size % 253));
      VLMSetFramingHelperAllowed(false);
      const TRun alone =
          Cipher(mode.Crypto, true, data, SIZE_MAX, INT64_MAX, mode.Algorithm, mode.Level);
      ASSERT_EQ(alone.Output, framedAlone(data));
      // 0, each block's end in percent of the size, 100.
      std::vector<double> percents{0.0};
      for (size_t at = kBlock; at < size + kBlock; at += kBlock)
        percents.push_back(static_cast<double>(std::min(at, size)) / static_cast<double>(size) *
                           100.0);
      percents.push_back(100.0);
      EXPECT_EQ(alone.Percents, percents);
      const int32_t threads = ThreadCount();
      TRun helped;
      const int32_t taken = WithBusyHelper(
          [&] {
            helped =
                Cipher(mode.Crypto, true, data, SIZE_MAX, INT64_MAX, mode.Algorithm, mode.Level);
          },
          std::chrono::seconds(10));
      EXPECT_EQ(ThreadCount(), threads);
      EXPECT_GT(taken, 0);
      EXPECT_EQ(helped.Output, alone.Output);
      EXPECT_EQ(helped.Percents, alone.Percents);
      EXPECT_EQ(Cipher(mode.Crypto, false, helped.Output, SIZE_MAX, INT64_MAX, mode.Algorithm,
                       mode.Level)
                    .Output,
                data);
    }

    const Bytes data = MixedBytes(9 * kGroup + 77, 3);
    const Bytes& framed = framedAlone(data);
    // The frames of the first `bytes` bytes of `data` (whole blocks, or all of it).
    const auto framedPrefix = [&](size_t bytes) {
      size_t at = 0;
      for (size_t block = 0; block * kBlock < bytes; ++block)
        at += kFrameHeaderSize + LoadLE32(framed.data() + at + kFrameCompressedSizeOffset);
      return Bytes(framed.begin(), framed.begin() + static_cast<ptrdiff_t>(at));
    };
    {
      SCOPED_TRACE("an error on the helper");
      std::atomic<int64_t> failed{-1};
      VLMSetFramingHelperAllowed(true);
      FailTheHelpersFirstGroup(failed);
      const TRun run =
          Cipher(mode.Crypto, true, data, SIZE_MAX, INT64_MAX, mode.Algorithm, mode.Level);
      VLMSetFramingGroupHook({});
      EXPECT_EQ(run.Code, kHookError);
      ASSERT_GE(failed, 0);
      const size_t kept = static_cast<size_t>(failed) * kGroup;
      EXPECT_EQ(run.Output,
                framedPrefix(kept));
      EXPECT_EQ(run.Percents.size(), 1 + static_cast<size_t>(failed) * 8);
    }
    struct Case {
      size_t UnreadableBlock;  // SIZE_MAX: all readable
      size_t AbortAt;          // report that aborts, SIZE_MAX: none
    };
    const Case cases[] = {{0, SIZE_MAX}, {3, SIZE_MAX}, {17, SIZE_MAX}, {45, SIZE_MAX},
                          {20, 9},       {20, 16},      {SIZE_MAX, 0},  {SIZE_MAX, 8},
                          {SIZE_MAX, 33}};
    for (const Case& c : cases) {
      SCOPED_TRACE("unreadable block " + std::to_string(c.UnreadableBlock) + ", abort at " +
                   std::to_string(c.AbortAt));
      const int64_t unreadable = c.UnreadableBlock == SIZE_MAX
                                     ? INT64_MAX
                                     : static_cast<int64_t>(c.UnreadableBlock * kBlock);
      TRun helped;
      WithBusyHelper(
          [&] {
            helped = Cipher(mode.Crypto, true, data, c.AbortAt, unreadable, mode.Algorithm,
                            mode.Level);
          },
          std::chrono::milliseconds(50));
      const size_t blocks = (data.size() + kBlock - 1) / kBlock;
      const size_t reachable = std::min(c.UnreadableBlock, blocks);
      const bool aborted = c.AbortAt != SIZE_MAX && c.AbortAt <= reachable;
      const size_t kept = std::min((aborted ? c.AbortAt : reachable) * kBlock, data.size());
      EXPECT_EQ(helped.Code, aborted || c.UnreadableBlock == SIZE_MAX ? 0 : 11360);
      EXPECT_EQ(helped.Output,
                framedPrefix(kept));
      EXPECT_EQ(helped.Percents.size(), (aborted ? c.AbortAt : reachable) + 1 +
                                            (c.UnreadableBlock == SIZE_MAX && !aborted ? 1 : 0));
      if (aborted) {
        EXPECT_EQ(helped.SourcePosition, static_cast<int64_t>(kept));
      }
    }
  }
}
