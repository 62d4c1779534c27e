// The filler bytes of new pages of an encrypted file: every byte asked for and no other, a
// sequence that does not repeat within a store, a new seed for each store and each process, and
// bytes as evenly spread as the crypto glue's own random bytes (the generator it replaced for
// pages), judged by the same bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/disk/VLMPagePadding.h"
#include "engine/foundation/VLMCrypto.h"
#include "platform/MemoryFile.h"
#include "platform/SysUtils.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/ChildPeer.h"

namespace {

using namespace disk_test;

constexpr uint8_t kSentinel = 0xA5;

// Chi-square of the byte values' counts against the even spread (255 degrees of freedom).
double ByteChiSquare(const std::vector<uint8_t>& bytes) {
  std::array<double, 256> counts{};
  for (uint8_t b : bytes) counts[b] += 1;
  const double expected = static_cast<double>(bytes.size()) / 256.0;
  double chi = 0;
  for (double c : counts) chi += (c - expected) * (c - expected) / expected;
  return chi;
}

// Chi-square of the counts of neighbouring byte pairs (0-1, 2-3, ...) over their 65,536 values.
double PairChiSquare(const std::vector<uint8_t>& bytes) {
  std::vector<double> counts(65536, 0);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) counts[bytes[i] * 256u + bytes[i + 1]] += 1;
  const double expected = static_cast<double>(bytes.size() / 2) / 65536.0;
  double chi = 0;
  for (double c : counts) chi += (c - expected) * (c - expected) / expected;
  return chi;
}

// The most any bit position's share of ones departs from one half.
double WorstBitBias(const std::vector<uint8_t>& bytes) {
  std::array<double, 64> ones{};
  const size_t words = bytes.size() / 8;
  for (size_t w = 0; w < words; ++w) {
    uint64_t v;
    std::memcpy(&v, bytes.data() + w * 8, 8);
    for (int bit = 0; bit < 64; ++bit) ones[bit] += static_cast<double>((v >> bit) & 1u);
  }
  double worst = 0;
  for (double o : ones) worst = std::max(worst, std::fabs(o / static_cast<double>(words) - 0.5));
  return worst;
}

TEST(PagePadding, FillsExactlyTheBytesAskedFor) {
  TVLMPagePadding padding;
  std::vector<int32_t> sizes;
  for (int32_t s = 0; s <= 72; ++s) sizes.push_back(s);
  for (int32_t s : {1023, 1024, 4095, 4096, 4097, 16384}) sizes.push_back(s);
  for (int32_t size : sizes) {
    std::vector<uint8_t> buffer(static_cast<size_t>(size) + 24, kSentinel);
    padding.Fill(buffer.data(), size);
    for (size_t i = static_cast<size_t>(size); i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], kSentinel) << "size " << size << ": byte " << i << " past the end";
    // Every byte asked for comes from the generator: none is left as it was, beyond what
    // chance gives (1 in 256 a byte; the bound is far enough above that for a fair generator
    // to pass every run, a fill that skips a few bytes a word still fails it).
    const auto kept =
        static_cast<size_t>(std::count(buffer.begin(), buffer.begin() + size, kSentinel));
    EXPECT_LE(kept, static_cast<size_t>(size) / 32 + 6) << "size " << size;
    // In particular the last bytes (the part of a word past the last whole one).
    if (size >= 8) {
      int lastKept = 0;
      for (int32_t i = size - 8; i < size; ++i)
        lastKept += buffer[static_cast<size_t>(i)] == kSentinel;
      EXPECT_LT(lastKept, 4) << "size " << size;
    }
  }
  // Over many short fills the tail bytes are filled as often as the first ones.
  std::array<int, 7> keptAt{};
  for (int round = 0; round < 4096; ++round) {
    uint8_t small[7];
    std::memset(small, kSentinel, sizeof small);
    padding.Fill(small, 7);
    for (int i = 0; i < 7; ++i) keptAt[static_cast<size_t>(i)] += small[i] == kSentinel;
  }
  for (int i = 0; i < 7; ++i) EXPECT_LT(keptAt[static_cast<size_t>(i)], 64) << "byte " << i;
}

TEST(PagePadding, ANegativeSizeRaisesAndWritesNothing) {
  TVLMPagePadding padding;
  uint8_t byte = kSentinel;
  EXPECT_THROW(padding.Fill(&byte, -1), ERangeError);
  EXPECT_EQ(byte, kSentinel);
  EXPECT_FALSE(padding.Seeded());
  padding.Fill(nullptr, 0);
  EXPECT_TRUE(padding.Seeded());
}

TEST(PagePadding, NoPageRepeatsAndEachGeneratorSeedsItsOwn) {
  constexpr int kPages = 3000;
  constexpr int32_t kPage = 4096;
  std::set<std::vector<uint8_t>> seen;
  std::set<uint64_t> firstWords;
  TVLMPagePadding first;
  std::vector<uint8_t> page(kPage);
  for (int i = 0; i < kPages; ++i) {
    first.Fill(page.data(), kPage);
    ASSERT_TRUE(seen.insert(page).second) << "page " << i << " repeats an earlier one";
    uint64_t w;
    std::memcpy(&w, page.data(), 8);
    firstWords.insert(w);
  }
  EXPECT_EQ(firstWords.size(), static_cast<size_t>(kPages));
  // A second generator, and the first one wiped and seeded again, start elsewhere: none of
  // their pages is one of the first generator's.
  TVLMPagePadding second;
  first.Wipe();
  EXPECT_FALSE(first.Seeded());
  for (int i = 0; i < 100; ++i) {
    second.Fill(page.data(), kPage);
    EXPECT_TRUE(seen.insert(page).second) << "second generator, page " << i;
    first.Fill(page.data(), kPage);
    EXPECT_TRUE(seen.insert(page).second) << "first generator reseeded, page " << i;
  }
}

TEST(PagePadding, BytesAreAsEvenAsTheGluesRandomBytes) {
  constexpr size_t kBytes = size_t{4} << 20;
  std::vector<uint8_t> ours(kBytes);
  TVLMPagePadding padding;
  for (size_t at = 0; at < kBytes; at += 4096) padding.Fill(ours.data() + at, 4096);
  std::vector<uint8_t> glue(kBytes);
  for (size_t at = 0; at < kBytes; at += 4096) VLMGenerateRandomBuffer(glue.data() + at, 4096);
  // 255 degrees of freedom: a sound generator passes 380 by chance less than once in a million
  // runs (330 was passed about once in 1,000, often enough to fail a test run now and then), while
  // a skewed one lands far above it; 65,535: the bound is about 5 standard deviations above the
  // mean.
  struct TSource {
    const char* Name;
    const std::vector<uint8_t>& Bytes;
  };
  for (const TSource& s : {TSource{"page padding", ours}, TSource{"crypto glue", glue}}) {
    EXPECT_LT(ByteChiSquare(s.Bytes), 380.0) << s.Name;
    EXPECT_LT(PairChiSquare(s.Bytes), 65535.0 + 5 * std::sqrt(2 * 65535.0)) << s.Name;
    EXPECT_LT(WorstBitBias(s.Bytes), 0.004) << s.Name;  // 524,288 words: sigma 0.0007
  }
}

TEST(PagePadding, AChildProcessDrawsOtherBytesThanItsParent) {
  // After a fork both processes hold the same runtime generator's state: the seed must still
  // differ (the glue mixes in the clock).
  test_support::ChildPeer peer([](const std::string&) {
    TVLMPagePadding padding;
    uint8_t page[256];
    padding.Fill(page, sizeof page);
    return std::string(reinterpret_cast<const char*>(page), sizeof page);
  });
  TVLMPagePadding padding;
  uint8_t mine[256];
  padding.Fill(mine, sizeof mine);
  const std::string theirs = peer.Ask("fill");
  ASSERT_EQ(theirs.size(), sizeof mine) << theirs;
  EXPECT_NE(std::memcmp(mine, theirs.data(), sizeof mine), 0);
}

TEST(PagePadding, NewPagesOfEachOpenOfAnEncryptedFileHaveTheirOwnBytes) {
  TMemoryFileSystem files;
  const TVLMCryptoInfo crypto = Crypto(craBlowfish, acmCTS);
  CreateDatabase(files, "e.vdb", crypto);
  std::set<std::vector<uint8_t>> seen;
  for (int open = 0; open < 2; ++open) {
    auto manager = OpenDatabase(files, "e.vdb", crypto);
    for (int i = 0; i < 50; ++i) {
      TVLMPage* page = manager->AddPage(1);
      const int32_t size = page->GetPageSize() - 40;
      const std::vector<uint8_t> data(page->GetPageData(), page->GetPageData() + size);
      EXPECT_TRUE(seen.insert(data).second) << "open " << open << ", page " << i;
      EXPECT_LT(std::count(data.begin(), data.end(), uint8_t{0}), size / 32);
      manager->PutPage(page);
    }
    manager->CancelChanges(1);
  }
}

}  // namespace
