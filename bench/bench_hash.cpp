// MD5, SHA-1 and RIPEMD-160 of the crypto library side by side with OpenSSL's libcrypto on
// 64 KB buffers. After the runs a summary prints each hash's throughput ratio (ours / OpenSSL;
// the goal is at least 0.8).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crypto/HashMD5.h"
#include "crypto/HashRipeMD160.h"
#include "crypto/HashSHA1.h"

namespace {

constexpr size_t kBufferSize = 64 * 1024;

const std::vector<uint8_t>& Buffer() {
  static const std::vector<uint8_t> buffer = [] {
    std::vector<uint8_t> b(kBufferSize);
    uint32_t x = 12345;
    for (auto& v : b) v = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    return b;
  }();
  return buffer;
}

void Ours(benchmark::State& state, THashClass cls) {
  const auto& buffer = Buffer();
  std::unique_ptr<THash> hash = cls->Create();
  for (auto _ : state) {
    hash->Init();
    hash->Calc(buffer.data(), static_cast<int32_t>(buffer.size()));
    hash->Done();
    benchmark::DoNotOptimize(hash->DigestKey());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}

void OpenSSL(benchmark::State& state, const char* name) {
  const auto& buffer = Buffer();
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  if (md == nullptr) {
    state.SkipWithError("digest not available in this libcrypto");
    return;
  }
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, buffer.data(), buffer.size());
    EVP_DigestFinal_ex(ctx, digest, &size);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}

// Keeps each run's throughput for the summary.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end() && !run.error_occurred) Rates[run.benchmark_name()] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> Rates;
};

}  // namespace

BENCHMARK_CAPTURE(Ours, MD5, THash_MD5::Class());
BENCHMARK_CAPTURE(OpenSSL, MD5, "MD5");
BENCHMARK_CAPTURE(Ours, SHA1, THash_SHA1::Class());
BENCHMARK_CAPTURE(OpenSSL, SHA1, "SHA1");
BENCHMARK_CAPTURE(Ours, RIPEMD160, THash_RipeMD160::Class());
BENCHMARK_CAPTURE(OpenSSL, RIPEMD160, "RIPEMD160");

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nThroughput ratio, ours / OpenSSL (64 KB buffers; goal >= 0.80):\n");
  for (const char* name : {"MD5", "SHA1", "RIPEMD160"}) {
    const auto ours = reporter.Rates.find(std::string("Ours/") + name);
    const auto peer = reporter.Rates.find(std::string("OpenSSL/") + name);
    if (ours == reporter.Rates.end() || peer == reporter.Rates.end() || peer->second <= 0) {
      std::printf("  %-10s not measured\n", name);
      continue;
    }
    std::printf("  %-10s %6.0f MB/s vs %6.0f MB/s  ratio %.2f\n", name, ours->second / 1e6,
                peer->second / 1e6, ours->second / peer->second);
  }
  benchmark::Shutdown();
  return 0;
}
