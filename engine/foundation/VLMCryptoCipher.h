// Internal to the encryption glue (VLMCrypto.h): keying a cipher from encryption settings, and
// the store of keyed ciphers kept between calls.
//
// States of a stored cipher: idle in the store (keyed, feedback at its vector) -> lent to one
// caller (TVLMCipherLease) -> back in the store, or wiped and freed when the store is full,
// was cleared while it was lent, or no longer exists (process exit).
#pragma once

#include <cstdint>
#include <memory>

#include "crypto/Cipher.h"
#include "engine/foundation/VLMRecords.h"

// True for craRijndael_128 .. craDES_Triple_24 (not craNone).
bool VLMIsCipherAlgorithm(TVLMCryptoAlgorithm algorithm);

// A new cipher of the settings' class, mode, key hash, key and vector, keyed and ready to code
// from its vector. Requires: VLMIsCipherAlgorithm(info.CryptoAlgorithm) and
// info.CryptoMode <= acmOFB. Raises what the cipher's key set-up raises (ECipherException for a
// key the cipher refuses).
std::unique_ptr<TCipher> VLMCreateKeyedCipher(const TVLMCryptoInfo& info);

struct TVLMStoredCipher;

// A keyed cipher for the settings, lent for the life of the lease: taken from the store when
// one with the same settings is idle there, else keyed anew. Its feedback stands at its vector
// when the lease begins. Requires and raises as VLMCreateKeyedCipher.
class TVLMCipherLease {
 public:
  explicit TVLMCipherLease(const TVLMCryptoInfo& info);
  // Gives the cipher back to the store (never throws; a cipher that cannot go back is wiped).
  ~TVLMCipherLease();
  TVLMCipherLease(const TVLMCipherLease&) = delete;
  TVLMCipherLease& operator=(const TVLMCipherLease&) = delete;

  TCipher& Cipher();
  // Whether the cipher came from the store (tests).
  bool Reused() const { return FReused; }

 private:
  std::unique_ptr<TVLMStoredCipher> FEntry;
  uint64_t FGeneration = 0;
  bool FReused = false;
};

// The number of idle ciphers the store keeps at most.
inline constexpr size_t kVLMCipherStoreCapacity = 4;

// Drops and wipes every idle cipher; lent ones are wiped when they come back.
void VLMClearCipherStore() noexcept;
// The number of idle ciphers in the store (tests).
size_t VLMCipherStoreCount() noexcept;
