// Blowfish and Rijndael of the crypto library side by side with OpenSSL's libcrypto on 64 KB
// buffers, and a summary of the throughput ratios (ours / OpenSSL):
//   - Blowfish ECB and CBC against BF_ecb_encrypt / BF_cbc_encrypt (goal at least 1.0);
//   - Rijndael (AES-128 and AES-256) on the processor's AES instructions against EVP as it
//     normally runs (with AES-NI): ECB encryption and decryption, CBC encryption and
//     decryption, and our CTS encryption beside OpenSSL's CBC encryption (both chain one block
//     after another). Goals: at least 0.8 in ECB and CBC decryption (blocks can overlap), at
//     least 0.9 in CBC encryption and CTS;
//   - Rijndael's portable code (AES-128 ECB and CBC encryption) against EVP with AES-NI masked
//     (OPENSSL_ia32cap, read by libcrypto when it loads, so those figures come from a child run
//     of this program with the variable set), and with SSSE3 masked too (OpenSSL's plain table
//     code instead of its vector-permute code); goal at least 1.0 against the AES-NI-masked run.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "crypto/CipherBlowfish.h"
#include "crypto/CipherRijndael.h"

namespace {

using bench_support::NsPerRun;

constexpr int32_t kSize = 64 * 1024;
constexpr const char* kChildFlag = "--openssl-aes-child";
constexpr const char* kMaskAESNI = "~0x200000000000000";
constexpr const char* kMaskAESNIandSSSE3 = "~0x200020000000000";

const std::vector<uint8_t>& Input() {
  static const std::vector<uint8_t> buffer = bench_support::LcgBytes(kSize);
  return buffer;
}

const uint8_t kKey[32] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15,
                          0x88, 0x09, 0xcf, 0x4f, 0x3c, 0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca,
                          0x71, 0xbe, 0x2b, 0x73, 0xae, 0xf0, 0x85, 0x7d, 0x77, 0x81};
const uint8_t kIV[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// ---- the coding runs (one 64 KB buffer each) ------------------------------------------------

using TRun = std::function<void()>;

TRun OurRun(TCipherClass cls, TCipherMode mode, int32_t keySize, bool decrypt = false) {
  std::shared_ptr<TCipher> cipher = cls->Create();
  cipher->SetMode(mode);
  cipher->Init(kKey, keySize, kIV);
  auto out = std::make_shared<std::vector<uint8_t>>(kSize);
  return [cipher, out, decrypt] {
    if (decrypt)
      cipher->DecodeBuffer(Input().data(), out->data(), kSize);
    else
      cipher->EncodeBuffer(Input().data(), out->data(), kSize);
    cipher->Done();
    benchmark::DoNotOptimize(out->data());
  };
}

// The 64 KB as sixteen 4096-byte pages, each a chain of its own from the vector, coded in one
// call (EncodeBuffersFromVector: the chains side by side), as an encrypted backup codes them.
TRun OurPagesFromVector(TCipherClass cls, int32_t keySize) {
  std::shared_ptr<TCipher> cipher = cls->Create();
  cipher->SetMode(cmCTS);
  cipher->Init(kKey, keySize, kIV);
  auto out = std::make_shared<std::vector<uint8_t>>(kSize);
  return [cipher, out] {
    constexpr int32_t kPage = 4096;
    uint8_t* pages[kSize / kPage];
    int32_t sizes[kSize / kPage];
    std::memcpy(out->data(), Input().data(), kSize);
    for (int32_t i = 0; i < kSize / kPage; ++i) {
      pages[i] = out->data() + i * kPage;
      sizes[i] = kPage;
    }
    cipher->EncodeBuffersFromVector(pages, sizes, kSize / kPage);
    benchmark::DoNotOptimize(out->data());
  };
}

// Rijndael on one of its two forms (the switch is process-wide, so each run sets it).
TRun OurRijndael(TCipherMode mode, int32_t keySize, bool decrypt, bool aes) {
  auto cipher = std::make_shared<TCipher_Rijndael>();
  cipher->SetMode(mode);
  cipher->Init(kKey, keySize, kIV);
  auto out = std::make_shared<std::vector<uint8_t>>(kSize);
  return [cipher, out, decrypt, aes] {
    TCipher_Rijndael::AllowAESInstructions(aes);
    if (decrypt)
      cipher->DecodeBuffer(Input().data(), out->data(), kSize);
    else
      cipher->EncodeBuffer(Input().data(), out->data(), kSize);
    cipher->Done();
    TCipher_Rijndael::AllowAESInstructions(true);
    benchmark::DoNotOptimize(out->data());
  };
}

TRun OpenSSLBlowfish(bool cbc) {
  auto key = std::make_shared<BF_KEY>();
  BF_set_key(key.get(), 16, kKey);
  auto out = std::make_shared<std::vector<uint8_t>>(kSize);
  return [key, out, cbc] {
    const uint8_t* in = Input().data();
    if (cbc) {
      uint8_t iv[8];
      std::memcpy(iv, kIV, 8);
      BF_cbc_encrypt(in, out->data(), kSize, key.get(), iv, BF_ENCRYPT);
    } else {
      for (int32_t i = 0; i < kSize; i += 8) BF_ecb_encrypt(in + i, out->data() + i, key.get(), BF_ENCRYPT);
    }
    benchmark::DoNotOptimize(out->data());
  };
}

// EVP AES, keyed once; each run restarts the chaining from kIV (no new key schedule, as in
// our runs).
TRun OpenSSLAES(bool cbc, int32_t keySize, bool decrypt) {
  std::shared_ptr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  const EVP_CIPHER* type = keySize == 32 ? (cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb())
                                         : (cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb());
  EVP_CipherInit_ex(ctx.get(), type, nullptr, kKey, kIV, decrypt ? 0 : 1);
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  auto out = std::make_shared<std::vector<uint8_t>>(kSize + 32);
  return [ctx, out] {
    int n = 0;
    EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, nullptr, kIV, -1);
    EVP_CipherUpdate(ctx.get(), out->data(), &n, Input().data(), kSize);
    benchmark::DoNotOptimize(out->data());
  };
}

// One line of the AES-instruction comparison: our mode and direction against OpenSSL's.
struct TAESCase {
  const char* Name;  // "ECB_Encrypt", ...
  TCipherMode Mode;
  bool Decrypt;
  bool PeerCBC;  // OpenSSL's mode: CBC (else ECB), same direction
  double Goal;
};

const TAESCase kAESCases[] = {{"ECB_Encrypt", cmECB, false, false, 0.8},
                              {"ECB_Decrypt", cmECB, true, false, 0.8},
                              {"CBC_Encrypt", cmCBC, false, true, 0.9},
                              {"CBC_Decrypt", cmCBC, true, true, 0.8},
                              {"CTS_Encrypt", cmCTS, false, true, 0.9}};

// ---- Google Benchmark entries ----------------------------------------------------------------

void Bench(benchmark::State& state, TRun run) {
  for (auto _ : state) run();
  state.SetBytesProcessed(state.iterations() * kSize);
}

// What the engine does per 4096-byte page: a new object, the full key schedule, one CTS call
// (bytes/s counts the page).
void PageBench(benchmark::State& state) {
  std::vector<uint8_t> page(Input().begin(), Input().begin() + 4096);
  for (auto _ : state) {
    TCipher_Blowfish cipher;
    cipher.Init(kKey, 32, cipher.Vector());
    cipher.EncodeBuffer(page.data(), page.data(), 4096);
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(state.iterations() * 4096);
}

void Register() {
  benchmark::RegisterBenchmark("Blowfish_ECB/ours", Bench, OurRun(TCipher_Blowfish::Class(), cmECB, 16));
  benchmark::RegisterBenchmark("Blowfish_ECB/OpenSSL", Bench, OpenSSLBlowfish(false));
  benchmark::RegisterBenchmark("Blowfish_CBC/ours", Bench, OurRun(TCipher_Blowfish::Class(), cmCBC, 16));
  benchmark::RegisterBenchmark("Blowfish_CBC/OpenSSL", Bench, OpenSSLBlowfish(true));
  benchmark::RegisterBenchmark("Blowfish_CTS/ours", Bench, OurRun(TCipher_Blowfish::Class(), cmCTS, 16));
  benchmark::RegisterBenchmark("Blowfish_CTS_Decrypt/ours", Bench,
                               OurRun(TCipher_Blowfish::Class(), cmCTS, 16, true));
  benchmark::RegisterBenchmark("Blowfish_ECB_Decrypt/ours", Bench,
                               OurRun(TCipher_Blowfish::Class(), cmECB, 16, true));
  benchmark::RegisterBenchmark("Blowfish_CTS_16x4K_FromVector/ours", Bench,
                               OurPagesFromVector(TCipher_Blowfish::Class(), 16));
  benchmark::RegisterBenchmark("Rijndael128_CTS_16x4K_FromVector/ours", Bench,
                               OurPagesFromVector(TCipher_Rijndael::Class(), 16));
  benchmark::RegisterBenchmark("Blowfish_Page4K_NewKeyAndCTS/ours", PageBench);
  for (int32_t keySize : {16, 32}) {
    const std::string aes = keySize == 16 ? "Rijndael128_" : "Rijndael256_";
    for (const TAESCase& c : kAESCases) {
      const std::string peer = std::string("/OpenSSL_") + (c.PeerCBC ? "CBC" : "ECB") +
                               (c.Decrypt ? "_Decrypt" : "_Encrypt");
      benchmark::RegisterBenchmark((aes + c.Name + "/ours").c_str(), Bench,
                                   OurRijndael(c.Mode, keySize, c.Decrypt, true));
      benchmark::RegisterBenchmark((aes + c.Name + peer).c_str(), Bench,
                                   OpenSSLAES(c.PeerCBC, keySize, c.Decrypt));
    }
  }
  benchmark::RegisterBenchmark("Rijndael128_ECB_Encrypt/ours_portable", Bench,
                               OurRijndael(cmECB, 16, false, false));
  benchmark::RegisterBenchmark("Rijndael128_CBC_Encrypt/ours_portable", Bench,
                               OurRijndael(cmCBC, 16, false, false));
}

// The child run: OpenSSL AES only, under the capability mask of the environment.
int ChildMain() {
  std::printf("ECB %.1f\nCBC %.1f\n", NsPerRun(OpenSSLAES(false, 16, false)),
              NsPerRun(OpenSSLAES(true, 16, false)));
  return 0;
}

// Runs this program as the child with OPENSSL_ia32cap = mask; returns mode -> ns per run.
std::map<std::string, double> MaskedOpenSSL(const char* mask) {
  std::map<std::string, double> result;
  std::error_code error;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) return result;
  const std::string command = std::string("OPENSSL_ia32cap='") + mask + "' '" + self + "' " + kChildFlag;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char name[16];
  double ns = 0;
  while (std::fscanf(pipe, "%15s %lf", name, &ns) == 2) result[name] = ns;
  pclose(pipe);
  return result;
}

void PrintSummary() {
  auto mbps = [](double ns) { return kSize / ns * 1e9 / (1024.0 * 1024.0); };
  std::printf("\nSummary (64 KB buffers, MB/s, ratio = ours / OpenSSL; goal >= 1.0):\n");
  for (bool cbc : {false, true}) {
    const double ours = NsPerRun(OurRun(TCipher_Blowfish::Class(), cbc ? cmCBC : cmECB, 16));
    const double peer = NsPerRun(OpenSSLBlowfish(cbc));
    std::printf("  Blowfish %s: ours %7.1f  OpenSSL %7.1f  ratio %.2f\n", cbc ? "CBC" : "ECB",
                mbps(ours), mbps(peer), peer / ours);
  }
  std::printf(
      "\nRijndael on the AES instructions against OpenSSL with AES-NI (MB/s, ratio = ours / "
      "OpenSSL, goal):\n");
  for (int32_t keySize : {16, 32}) {
    for (const TAESCase& c : kAESCases) {
      const double ours = NsPerRun(OurRijndael(c.Mode, keySize, c.Decrypt, true));
      const double peer = NsPerRun(OpenSSLAES(c.PeerCBC, keySize, c.Decrypt));
      std::printf("  AES-%d %s: ours %8.1f  OpenSSL %s %8.1f  ratio %.2f  (goal %.1f)\n",
                  keySize * 8, c.Name, mbps(ours), c.PeerCBC ? "CBC" : "ECB", mbps(peer),
                  peer / ours, c.Goal);
    }
  }
  std::printf("\nRijndael's portable code against OpenSSL without AES-NI (goal >= 1.0 against the "
              "AES-NI-masked run):\n");
  const auto masked = MaskedOpenSSL(kMaskAESNI);
  const auto plain = MaskedOpenSSL(kMaskAESNIandSSSE3);
  for (bool cbc : {false, true}) {
    const char* mode = cbc ? "CBC" : "ECB";
    const double ours = NsPerRun(OurRijndael(cbc ? cmCBC : cmECB, 16, false, false));
    const auto m = masked.find(mode);
    const auto p = plain.find(mode);
    if (m == masked.end() || p == plain.end()) {
      std::printf("  AES-128 %s_Encrypt: ours %7.1f  (masked OpenSSL run unavailable)\n", mode,
                  mbps(ours));
      continue;
    }
    std::printf(
        "  AES-128 %s_Encrypt: ours %7.1f  OpenSSL AES-NI masked %7.1f  ratio %.2f   "
        "[AES-NI+SSSE3 masked %7.1f  ratio %.2f]\n",
        mode, mbps(ours), mbps(m->second), m->second / ours, mbps(p->second), p->second / ours);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], kChildFlag) == 0) return ChildMain();
  Register();
  return bench_support::RunBenchmarks(argc, argv, [](const auto&) { PrintSummary(); });
}
