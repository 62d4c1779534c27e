// MD5, SHA-1 and RIPEMD-160 of the crypto library side by side with OpenSSL's libcrypto on
// 64 KB buffers. After the runs a summary prints each hash's throughput ratio (ours / OpenSSL;
// the goal is at least 0.8). CRC-32 on short runs (16 to 512 bytes, the sizes of journal and
// header records) by each route and by CRC32Update as the program calls it: the tables beside
// the folding show from which length folding pays (--benchmark_filter=CRC32).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "crypto/CRC.h"
#include "crypto/HashMD5.h"
#include "crypto/HashRipeMD160.h"
#include "crypto/HashSHA1.h"

namespace {

constexpr size_t kBufferSize = 64 * 1024;

const std::vector<uint8_t>& Buffer() {
  static const std::vector<uint8_t> buffer = bench_support::LcgBytes(kBufferSize);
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

// One CRC a call over `state.range(0)` bytes, each call continuing from the last result (the
// calls cannot overlap or be hoisted). `route` < 0: CRC32Update as the program calls it.
void CRC32Short(benchmark::State& state, int route) {
  const auto& buffer = Buffer();
  const auto size = static_cast<size_t>(state.range(0));
  if (route >= 0 && !CRC32RouteAvailable(static_cast<TCRC32Route>(route))) {
    state.SkipWithError("route not available on this processor");
    return;
  }
  uint32_t crc = 0;
  size_t at = 0;
  for (auto _ : state) {
    const uint8_t* p = buffer.data() + at;
    crc = route < 0 ? CRC32Update(crc, p, size)
                    : CRC32UpdateBy(static_cast<TCRC32Route>(route), crc, p, size);
    at = (at + 8) & 1023;  // a few alignments, all within the buffer
  }
  benchmark::DoNotOptimize(crc);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void CRC32Sizes(benchmark::internal::Benchmark* b) {
  for (const int64_t size : {16, 32, 40, 48, 60, 64, 82, 96, 128, 192, 255, 256, 512, 4096})
    b->Arg(size);
}

// Throughput ratio per hash from the bytes_per_second counters.
void PrintRatios(const bench_support::TRunFiguresReporter& reporter) {
  std::printf("\nThroughput ratio, ours / OpenSSL (64 KB buffers; goal >= 0.80):\n");
  for (const char* name : {"MD5", "SHA1", "RIPEMD160"}) {
    double ours = 0;
    double peer = 0;
    if (!reporter.Counter(std::string("Ours/") + name, "bytes_per_second", ours) ||
        !reporter.Counter(std::string("OpenSSL/") + name, "bytes_per_second", peer) || peer <= 0) {
      std::printf("  %-10s not measured\n", name);
      continue;
    }
    std::printf("  %-10s %6.0f MB/s vs %6.0f MB/s  ratio %.2f\n", name, ours / 1e6, peer / 1e6,
                ours / peer);
  }
}

}  // namespace

BENCHMARK_CAPTURE(Ours, MD5, THash_MD5::Class());
BENCHMARK_CAPTURE(OpenSSL, MD5, "MD5");
BENCHMARK_CAPTURE(Ours, SHA1, THash_SHA1::Class());
BENCHMARK_CAPTURE(OpenSSL, SHA1, "SHA1");
BENCHMARK_CAPTURE(Ours, RIPEMD160, THash_RipeMD160::Class());
BENCHMARK_CAPTURE(OpenSSL, RIPEMD160, "RIPEMD160");

BENCHMARK_CAPTURE(CRC32Short, Tables, static_cast<int>(TCRC32Route::Tables))->Apply(CRC32Sizes);
BENCHMARK_CAPTURE(CRC32Short, Folded, static_cast<int>(TCRC32Route::Folded))->Apply(CRC32Sizes);
BENCHMARK_CAPTURE(CRC32Short, FoldedVex, static_cast<int>(TCRC32Route::FoldedVex))
    ->Apply(CRC32Sizes);
BENCHMARK_CAPTURE(CRC32Short, FoldedWide, static_cast<int>(TCRC32Route::FoldedWide))
    ->Apply(CRC32Sizes);
BENCHMARK_CAPTURE(CRC32Short, Update, -1)->Apply(CRC32Sizes);

int main(int argc, char** argv) {
  return bench_support::RunBenchmarks(argc, argv, PrintRatios);
}
