// The encryption glue on 4096-byte pages, as the engine uses it page by page: Blowfish, CTS,
// a 32-character password, each page encrypted and then decrypted in place. Peers in the same
// run:
//   - bare: the same CTS passes over the same bytes with one already keyed cipher (the floor);
//   - fresh keying: a new cipher keyed from the password for every call (the password hash and
//     the key schedule per page, with nothing kept between calls).
// The summary prints pages per second and the ratio glue / bare (goal: at most 1.2).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "bench/BenchSupport.h"
#include "crypto/CipherBlowfish.h"
#include "engine/foundation/VLMCrypto.h"
#include "engine/foundation/VLMCryptoCipher.h"

namespace {

using bench_support::NsPerRun;

constexpr int32_t kPage = 4096;
const char* const kPassword = "Kq7#vB2m!Lw9zR4tXp8nCj5sHd3Fg6Ya";

using TRun = std::function<void()>;

TVLMCryptoInfo Settings() {
  TVLMCryptoInfo info;
  info.CryptoAlgorithm = craBlowfish;
  info.CryptoMode = acmCTS;
  info.Password = kPassword;
  info.KeySize = 56;
  return info;
}

std::vector<uint8_t>& Page() {
  static std::vector<uint8_t> page = [] {
    std::vector<uint8_t> p(kPage);
    for (int32_t i = 0; i < kPage; ++i) p[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 3);
    return p;
  }();
  return page;
}

// One page encrypted and decrypted through the glue.
TRun GlueRun() {
  return [info = Settings()] {
    uint8_t* page = Page().data();
    VLMEncryptBuffer(info, page, kPage);
    VLMDecryptBuffer(info, page, kPage);
    benchmark::DoNotOptimize(page);
  };
}

// The same two passes with one cipher keyed beforehand; Done returns it to the vector.
TRun BareRun() {
  auto cipher = std::make_shared<TCipher_Blowfish>();
  cipher->SetMode(cmCTS);
  cipher->InitKey(kPassword, cipher->Vector());
  return [cipher] {
    uint8_t* page = Page().data();
    cipher->EncodeBuffer(page, page, kPage);
    cipher->Done();
    cipher->DecodeBuffer(page, page, kPage);
    cipher->Done();
    benchmark::DoNotOptimize(page);
  };
}

// A new cipher keyed from the password for every call.
TRun FreshKeyingRun() {
  return [info = Settings()] {
    uint8_t* page = Page().data();
    VLMCreateKeyedCipher(info)->EncodeBuffer(page, page, kPage);
    VLMCreateKeyedCipher(info)->DecodeBuffer(page, page, kPage);
    benchmark::DoNotOptimize(page);
  };
}

void Bench(benchmark::State& state, TRun run) {
  for (auto _ : state) run();
  state.SetItemsProcessed(state.iterations() * 2);  // pages coded (one encrypt, one decrypt)
  state.SetBytesProcessed(state.iterations() * 2 * kPage);
}

void PrintSummary() {
  const double glue = NsPerRun(GlueRun());
  const double bare = NsPerRun(BareRun());
  const double fresh = NsPerRun(FreshKeyingRun());
  auto pagesPerSecond = [](double ns) { return 2.0 / ns * 1e9; };
  std::printf("\nSummary (Blowfish CTS, password, 4096-byte pages encrypted and decrypted):\n");
  std::printf("  glue          %10.0f pages/s\n", pagesPerSecond(glue));
  std::printf("  bare cipher   %10.0f pages/s\n", pagesPerSecond(bare));
  std::printf("  fresh keying  %10.0f pages/s\n", pagesPerSecond(fresh));
  std::printf("  ratio glue / bare = %.3f (goal <= 1.2); fresh keying / bare = %.2f\n",
              glue / bare, fresh / bare);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("CryptoGlue_Page4K/glue", Bench, GlueRun());
  benchmark::RegisterBenchmark("CryptoGlue_Page4K/bare_keyed_cipher", Bench, BareRun());
  benchmark::RegisterBenchmark("CryptoGlue_Page4K/fresh_keying_per_call", Bench, FreshKeyingRun());
  return bench_support::RunBenchmarks(argc, argv, [](const auto&) { PrintSummary(); });
}
