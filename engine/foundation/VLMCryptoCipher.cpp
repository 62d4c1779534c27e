#include "engine/foundation/VLMCryptoCipher.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include "crypto/VLMHash.h"

struct TVLMStoredCipher {
  TVLMCryptoInfo Settings;         // the settings it was keyed with; wiped by its destructor
  THashClass KeyHash = nullptr;    // the hash class that made a password key
  std::unique_ptr<TCipher> Cipher; // wiped by its destructor
};

namespace {

struct TAlgorithm {
  TCipherClass (*CipherClass)();
  bool RipeMD128Key;  // the key hash is THash_RipeMD128 instead of the default
};

// Indexed by TVLMCryptoAlgorithm.
constexpr TAlgorithm kAlgorithms[] = {
    {nullptr, false},                    // craNone
    {&TCipher_Rijndael::Class, true},    // craRijndael_128
    {&TCipher_Rijndael::Class, false},   // craRijndael_256
    {&TCipher_Blowfish::Class, false},   // craBlowfish
    {&TCipher_Twofish::Class, true},     // craTwofish_128
    {&TCipher_Twofish::Class, false},    // craTwofish_256
    {&TCipher_Square::Class, false},     // craSquare
    {&TCipher_1DES::Class, false},       // craDES_Single_8
    {&TCipher_2DES::Class, false},       // craDES_Double_8
    {&TCipher_2DDES::Class, false},      // craDES_Double_16
    {&TCipher_3DES::Class, false},       // craDES_Triple_8
    {&TCipher_3DDES::Class, false},      // craDES_Triple_16
    {&TCipher_3TDES::Class, false},      // craDES_Triple_24
};
static_assert(std::size(kAlgorithms) == craDES_Triple_24 + 1);

THashClass KeyHashFor(TVLMCryptoAlgorithm algorithm) {
  return kAlgorithms[algorithm].RipeMD128Key ? THash_RipeMD128::Class() : DefaultHashClass();
}

// Equality of key material without an early exit.
bool SameBytes(const void* a, const void* b, size_t size) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  uint8_t difference = 0;
  for (size_t i = 0; i < size; ++i) difference = static_cast<uint8_t>(difference | (x[i] ^ y[i]));
  return difference == 0;
}

// Whether a cipher keyed with `stored` codes exactly as one keyed anew with `info` would.
bool SameSettings(const TVLMStoredCipher& stored, const TVLMCryptoInfo& info) {
  const TVLMCryptoInfo& s = stored.Settings;
  if (s.CryptoAlgorithm != info.CryptoAlgorithm || s.CryptoMode != info.CryptoMode ||
      s.UseInitVector != info.UseInitVector || s.KeySize != info.KeySize ||
      s.Password.size() != info.Password.size())
    return false;
  const bool same = int{SameBytes(s.Key.data(), info.Key.data(), s.Key.size())} &
                    SameBytes(s.InitVector.data(), info.InitVector.data(), s.InitVector.size()) &
                    SameBytes(s.Password.data(), info.Password.data(), s.Password.size());
  return same && (info.Password.empty() || stored.KeyHash == KeyHashFor(info.CryptoAlgorithm));
}

// The store of idle keyed ciphers. The generation counts clears, so that a cipher lent before
// a clear is not taken back after it.
class TCipherStore {
 public:
  TCipherStore();
  ~TCipherStore();

  // An idle cipher with the same settings (removed from the store), or null; `generation`
  // receives the current generation either way.
  std::unique_ptr<TVLMStoredCipher> Take(const TVLMCryptoInfo& info, uint64_t& generation);
  void Give(std::unique_ptr<TVLMStoredCipher> entry, uint64_t generation) noexcept;
  void Clear() noexcept;
  size_t Count() noexcept;

 private:
  std::mutex FLock;
  std::vector<std::unique_ptr<TVLMStoredCipher>> FIdle;  // least recently given back first
  uint64_t FGeneration = 0;
};

// The store lives from its first use to the end of static destruction; callers that run after
// it is gone (other units' exit code) key a cipher per call.
enum TStoreState : int { ssNotYet, ssAlive, ssGone };
constinit std::atomic<int> gStoreState{ssNotYet};

TCipherStore* Store() {
  if (gStoreState.load(std::memory_order_acquire) == ssGone) return nullptr;
  static TCipherStore store;
  return &store;
}

TCipherStore::TCipherStore() {
  FIdle.reserve(kVLMCipherStoreCapacity);
  gStoreState.store(ssAlive, std::memory_order_release);
}

TCipherStore::~TCipherStore() {
  gStoreState.store(ssGone, std::memory_order_release);
  Clear();
}

std::unique_ptr<TVLMStoredCipher> TCipherStore::Take(const TVLMCryptoInfo& info,
                                                     uint64_t& generation) {
  std::lock_guard<std::mutex> guard(FLock);
  generation = FGeneration;
  for (auto it = FIdle.end(); it != FIdle.begin();) {
    --it;
    if (SameSettings(**it, info)) {
      std::unique_ptr<TVLMStoredCipher> entry = std::move(*it);
      FIdle.erase(it);
      return entry;
    }
  }
  return nullptr;
}

void TCipherStore::Give(std::unique_ptr<TVLMStoredCipher> entry, uint64_t generation) noexcept {
  std::unique_ptr<TVLMStoredCipher> dropped;  // wiped after the lock is left
  try {
    std::lock_guard<std::mutex> guard(FLock);
    if (generation != FGeneration) return;  // `entry` is wiped on return
    if (FIdle.size() >= kVLMCipherStoreCapacity) {
      dropped = std::move(FIdle.front());
      FIdle.erase(FIdle.begin());
    }
    FIdle.push_back(std::move(entry));  // within the reserved capacity: no allocation
  } catch (...) {
    // The lock could not be taken: the cipher is wiped instead of kept.
  }
}

void TCipherStore::Clear() noexcept {
  std::vector<std::unique_ptr<TVLMStoredCipher>> dropped;
  try {
    std::lock_guard<std::mutex> guard(FLock);
    dropped.swap(FIdle);
    FIdle.reserve(kVLMCipherStoreCapacity);
    ++FGeneration;
  } catch (...) {
    // Without the lock (or the reserve) nothing more can be done; `dropped` is wiped below.
  }
}

size_t TCipherStore::Count() noexcept {
  try {
    std::lock_guard<std::mutex> guard(FLock);
    return FIdle.size();
  } catch (...) {
    return 0;
  }
}

}  // namespace

bool VLMIsCipherAlgorithm(TVLMCryptoAlgorithm algorithm) {
  return algorithm >= craRijndael_128 && algorithm <= craDES_Triple_24;
}

std::unique_ptr<TCipher> VLMCreateKeyedCipher(const TVLMCryptoInfo& info) {
  const TAlgorithm& algorithm = kAlgorithms[info.CryptoAlgorithm];
  // Created without the password: keying at construction would be replaced by the keying
  // below and would change no byte of the output.
  std::unique_ptr<TCipher> cipher = algorithm.CipherClass()->Create();
  if (algorithm.RipeMD128Key) cipher->SetHashClass(THash_RipeMD128::Class());
  cipher->SetMode(static_cast<TCipherMode>(info.CryptoMode));
  cipher->SetFlag(1, false);
  // Key set-up fills the object's own vector with 0xFF before it copies the vector passed, so
  // passing the object's own buffer gives the vector of 0xFF bytes.
  const void* vector = info.UseInitVector ? static_cast<const void*>(info.InitVector.data())
                                          : static_cast<const void*>(cipher->Vector());
  if (!info.Password.empty()) {
    cipher->InitKey(info.Password, vector);
  } else {
    const auto keySize = std::min<int32_t>(info.KeySize, static_cast<int32_t>(info.Key.size()));
    cipher->Init(info.Key.data(), keySize, vector);
  }
  return cipher;
}

TVLMCipherLease::TVLMCipherLease(const TVLMCryptoInfo& info) {
  if (TCipherStore* store = Store()) FEntry = store->Take(info, FGeneration);
  if (FEntry) {
    FReused = true;
    FEntry->Cipher->Done();  // back to the vector
    return;
  }
  auto entry = std::make_unique<TVLMStoredCipher>();
  entry->Cipher = VLMCreateKeyedCipher(info);
  entry->Settings = info;
  entry->KeyHash = entry->Cipher->HashClass();
  FEntry = std::move(entry);
}

TVLMCipherLease::~TVLMCipherLease() {
  if (!FEntry) return;
  if (TCipherStore* store = Store()) store->Give(std::move(FEntry), FGeneration);
}

TCipher& TVLMCipherLease::Cipher() { return *FEntry->Cipher; }

void VLMClearCipherStore() noexcept {
  if (TCipherStore* store = Store()) store->Clear();
}

size_t VLMCipherStoreCount() noexcept {
  TCipherStore* store = Store();
  return store != nullptr ? store->Count() : 0;
}
