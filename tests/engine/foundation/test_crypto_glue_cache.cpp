// The keyed ciphers kept between calls: they must give exactly what a freshly keyed cipher
// gives, for any order of settings, and be dropped when settings differ or the store is cleared.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "crypto/HashSHA1.h"
#include "engine/foundation/VLMCrypto.h"
#include "engine/foundation/VLMCryptoCipher.h"
#include "test_crypto_glue_support.h"

namespace {

using namespace gluetest;

// What a freshly keyed cipher makes of `plain`.
Bytes FreshEncrypt(const TVLMCryptoInfo& info, const Bytes& plain) {
  // Keys a new cipher for this one call and codes in place, bypassing the glue's store, so its
  // output is the reference that every kept cipher must reproduce.
  auto cipher = VLMCreateKeyedCipher(info);
  Bytes out(plain);
  cipher->EncodeBuffer(out.data(), out.data(), static_cast<int32_t>(out.size()));
  return out;
}

// Goes through the glue, which may code with a cipher kept from an earlier call with equal
// settings.
Bytes GlueEncrypt(const TVLMCryptoInfo& info, const Bytes& plain) {
  Bytes out(plain);
  VLMEncryptBuffer(info, out.data(), static_cast<int32_t>(out.size()));
  return out;
}

Bytes GlueDecrypt(const TVLMCryptoInfo& info, const Bytes& data) {
  Bytes out(data);
  VLMDecryptBuffer(info, out.data(), static_cast<int32_t>(out.size()));
  return out;
}

// Emptying the store before and after each test makes the counts start at zero and keeps ciphers
// keyed in one test out of the next.
class VLMCryptoCache : public ::testing::Test {
 protected:
  void SetUp() override { VLMClearCryptoCache(); }
  void TearDown() override { VLMClearCryptoCache(); }
};

TEST_F(VLMCryptoCache, SameSettingsReuseOneCipher) {
  const TVLMCryptoInfo info = PasswordSettings(craBlowfish, acmCTS, "pw");
  {
    // The store is empty, so this lease keys a new cipher; when the lease ends the cipher goes
    // into the store, which is why the count is 1 afterwards.
    TVLMCipherLease lease(info);
    EXPECT_FALSE(lease.Reused());
  }
  EXPECT_EQ(VLMCipherStoreCount(), 1u);
  {
    // This lease takes the kept cipher out of the store, leaving it empty, so the second lease
    // must key its own; both come back at the end of the block, giving 2.
    TVLMCipherLease lease(info);
    EXPECT_TRUE(lease.Reused());
    EXPECT_EQ(VLMCipherStoreCount(), 0u);  // lent out
    // A second caller meanwhile gets a cipher of its own.
    TVLMCipherLease other(info);
    EXPECT_FALSE(other.Reused());
  }
  EXPECT_EQ(VLMCipherStoreCount(), 2u);
}

TEST_F(VLMCryptoCache, ChangedSettingsNeverReuseAStaleCipher) {
  // From one base, each mutation changes one thing the bytes depend on; right after the base
  // was coded (and kept), the mutated settings must give their own fresh bytes.
  const TVLMCryptoInfo base = PasswordSettings(craBlowfish, acmCTS, "password");
  TVLMCryptoInfo rawBase = RawKeySettings(craTwofish_256, acmCBC, Pattern(56, 2), 32);
  rawBase.UseInitVector = true;
  rawBase.InitVector.fill(0x3C);
  struct Mutation {
    const char* What;
    const TVLMCryptoInfo* From;
    void (*Apply)(TVLMCryptoInfo&);
  };
  const Mutation mutations[] = {
      {"password's last byte", &base, [](TVLMCryptoInfo& i) { i.Password.back() = 'e'; }},
      {"password longer", &base, [](TVLMCryptoInfo& i) { i.Password += 'x'; }},
      {"password dropped", &base, [](TVLMCryptoInfo& i) { i.Password.clear(); i.KeySize = 7; }},
      {"mode", &base, [](TVLMCryptoInfo& i) { i.CryptoMode = acmOFB; }},
      {"algorithm", &base, [](TVLMCryptoInfo& i) { i.CryptoAlgorithm = craDES_Triple_8; }},
      {"vector flag", &base, [](TVLMCryptoInfo& i) { i.UseInitVector = true; }},
      {"key byte", &rawBase, [](TVLMCryptoInfo& i) { i.Key[31] ^= 1; }},
      {"key size", &rawBase, [](TVLMCryptoInfo& i) { i.KeySize = 31; }},
      {"vector byte", &rawBase, [](TVLMCryptoInfo& i) { i.InitVector[15] ^= 0x80; }},
      {"vector flag off", &rawBase, [](TVLMCryptoInfo& i) { i.UseInitVector = false; }},
  };
  const Bytes plain = Pattern(45, 8);
  for (const Mutation& m : mutations) {
    TVLMCryptoInfo changed = *m.From;
    m.Apply(changed);
    // Checks that the mutation really changes the output; otherwise a stale cipher could not be
    // told apart from a correct one.
    ASSERT_NE(FreshEncrypt(changed, plain), FreshEncrypt(*m.From, plain)) << m.What;
    // Coding with the unchanged settings first puts their keyed cipher in the store, right before
    // the changed settings ask for one.
    GlueEncrypt(*m.From, plain);
    EXPECT_EQ(GlueEncrypt(changed, plain), FreshEncrypt(changed, plain)) << m.What;
    // Going back to the original settings must not pick up the cipher kept for the changed ones.
    EXPECT_EQ(GlueEncrypt(*m.From, plain), FreshEncrypt(*m.From, plain)) << m.What;
  }
}

TEST_F(VLMCryptoCache, RandomMixOfSettingsMatchesFreshCiphers) {
  // More settings than the store keeps, in random order, with sizes that leave the feedback
  // mid-stream: every call must equal a fresh cipher's result.
  std::vector<TVLMCryptoInfo> settings;
  settings.push_back(PasswordSettings(craBlowfish, acmCTS, "a"));
  settings.push_back(PasswordSettings(craBlowfish, acmCTS, "b"));
  settings.push_back(PasswordSettings(craRijndael_128, acmCFB, "a"));
  settings.push_back(PasswordSettings(craDES_Triple_24, acmCBC, "a"));
  settings.push_back(RawKeySettings(craSquare, acmOFB, Pattern(56, 1), 16));
  settings.push_back(RawKeySettings(craBlowfish, acmCTS, Pattern(56, 1), 16));
  // The fixed seed is printed with any failure so that the failing step can be replayed.
  const unsigned seed = 20240611;
  std::mt19937 random(seed);
  for (int step = 0; step < 300; ++step) {
    const TVLMCryptoInfo& info = settings[random() % settings.size()];
    // Sizes from 0 to 69 often end partway through a block, which leaves a kept cipher's feedback
    // mid-stream unless it is reset before the next use.
    const Bytes plain = Pattern(random() % 70, static_cast<uint32_t>(step));
    const bool encrypt = random() % 2 == 0;
    Bytes expected(plain);
    // A new cipher for each step, so the expected bytes never depend on earlier steps.
    auto fresh = VLMCreateKeyedCipher(info);
    if (encrypt)
      fresh->EncodeBuffer(expected.data(), expected.data(), static_cast<int32_t>(expected.size()));
    else
      fresh->DecodeBuffer(expected.data(), expected.data(), static_cast<int32_t>(expected.size()));
    ASSERT_EQ(encrypt ? GlueEncrypt(info, plain) : GlueDecrypt(info, plain), expected)
        << "seed " << seed << ", step " << step;
    // Six settings used in turn must never make the store hold more than its capacity.
    ASSERT_LE(VLMCipherStoreCount(), kVLMCipherStoreCapacity);
  }
}

TEST_F(VLMCryptoCache, FollowsTheDefaultKeyHash) {
  const TVLMCryptoInfo info = PasswordSettings(craBlowfish, acmCTS, "pw");
  const TVLMCryptoInfo info128 = PasswordSettings(craRijndael_128, acmCTS, "pw");
  const Bytes plain = Pattern(32, 1);
  const Bytes before = GlueEncrypt(info, plain);
  const Bytes before128 = GlueEncrypt(info128, plain);
  // Changing the default key hash must stop ciphers keyed under the old hash from being reused.
  SetDefaultHashClass(THash_SHA1::Class());
  const Bytes after = GlueEncrypt(info, plain);
  const Bytes after128 = GlueEncrypt(info128, plain);
  const Bytes freshAfter = FreshEncrypt(info, plain);
  // Passing nullptr goes back to the earlier default, as the final check shows by getting the
  // first bytes again.
  SetDefaultHashClass(nullptr);
  EXPECT_NE(after, before);
  EXPECT_EQ(after, freshAfter);
  EXPECT_EQ(after128, before128);  // RIPEMD-128 is set explicitly for this algorithm
  EXPECT_EQ(GlueEncrypt(info, plain), before);
}

TEST_F(VLMCryptoCache, ClearDropsIdleAndReturningCiphers) {
  const TVLMCryptoInfo a = PasswordSettings(craBlowfish, acmCTS, "a");
  const TVLMCryptoInfo b = PasswordSettings(craBlowfish, acmCTS, "b");
  // Leaves a kept cipher for the settings a in the store.
  GlueEncrypt(a, Pattern(8, 1));
  {
    TVLMCipherLease lent(b);
    // The one stored cipher is a's, since b's is lent out.
    EXPECT_EQ(VLMCipherStoreCount(), 1u);
    VLMClearCryptoCache();
    EXPECT_EQ(VLMCipherStoreCount(), 0u);
  }
  EXPECT_EQ(VLMCipherStoreCount(), 0u);  // lent before the clear: not taken back
  TVLMCipherLease again(a);
  // The clear dropped a's kept cipher, so a new one is keyed.
  EXPECT_FALSE(again.Reused());
}

TEST_F(VLMCryptoCache, ConcurrentCallersGetTheSameBytes) {
  const TVLMCryptoInfo shared = PasswordSettings(craBlowfish, acmCTS, "shared");
  const TVLMCryptoInfo own = PasswordSettings(craRijndael_256, acmCBC, "own");
  const Bytes page = Pattern(1024, 77);
  const Bytes expectedShared = FreshEncrypt(shared, page);
  const Bytes expectedOwn = FreshEncrypt(own, page);
  // Each thread counts into its own slot, so no two threads write the same int.
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Thread 3 uses other settings, so the store holds ciphers for two settings at once.
      const TVLMCryptoInfo& info = t == 3 ? own : shared;
      const Bytes& expected = t == 3 ? expectedOwn : expectedShared;
      for (int i = 0; i < 100; ++i) {
        if (GlueEncrypt(info, page) != expected) ++failures[static_cast<size_t>(t)];
        if (GlueDecrypt(info, expected) != page) ++failures[static_cast<size_t>(t)];
        // Thread 0 clears the store at i = 0, 25, 50 and 75, while the other threads may be
        // holding leases.
        if (i % 25 == 0 && t == 0) VLMClearCryptoCache();
      }
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[static_cast<size_t>(t)], 0) << "thread " << t;
}

}  // namespace
