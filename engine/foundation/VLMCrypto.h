// The engine's encryption glue: the one road from the engine to the crypto library.
//
// It turns a database's, table's or backup's encryption settings (TVLMCryptoInfo) into a keyed
// block cipher and codes buffers in place with it, builds and checks the crypto header that
// tells a right key from a wrong one, fills buffers with random bytes and exposes the engine's
// two checksums.
//
// Cipher choice and key set-up (by TVLMCryptoAlgorithm):
//
//   value algorithm          cipher class      block  largest key  key hash         key from a
//                                              bytes  bytes                         password
//     0   craNone            none: buffers stay as they are
//     1   craRijndael_128    TCipher_Rijndael   16     32          THash_RipeMD128      16
//     2   craRijndael_256    TCipher_Rijndael   16     32          default (RipeMD256)  32
//     3   craBlowfish        TCipher_Blowfish    8     56          default              32
//     4   craTwofish_128     TCipher_Twofish    16     32          THash_RipeMD128      16
//     5   craTwofish_256     TCipher_Twofish    16     32          default              32
//     6   craSquare          TCipher_Square     16     16          default              16
//     7   craDES_Single_8    TCipher_1DES        8      8          default               8
//     8   craDES_Double_8    TCipher_2DES        8     16          default              16
//     9   craDES_Double_16   TCipher_2DDES      16     16          default              16
//    10   craDES_Triple_8    TCipher_3DES        8     24          default              24
//    11   craDES_Triple_16   TCipher_3DDES      16     24          default              24
//    12   craDES_Triple_24   TCipher_3TDES      24     24          default              24
//
//   - "default" is the crypto library's default key hash class (DefaultHashClass()).
//   - Password set: the key is the first min(digest size, largest key) bytes of the key hash's
//     digest of the password's bytes. Password empty: the first KeySize bytes of Key, clamped
//     to the largest key without error.
//   - Mode: acmCTS/acmCBC/acmCFB/acmOFB -> cmCTS/cmCBC/cmCFB/cmOFB (values 0..3 both sides).
//   - Initialisation vector: UseInitVector set: the first block-size bytes of InitVector;
//     clear: block-size bytes of 0xFF (every database and backup made without the flag
//     depends on this). Every call codes from the vector anew: equal buffers with equal
//     settings give equal bytes, whatever was coded before.
//   - Any length is coded, also below one block; the length never changes (Crypto library:
//     Cipher.h gives each mode's treatment of a partial last block).
//
// Keyed ciphers are kept between calls for the same settings (algorithm, mode, vector flag,
// vector, key size, key bytes and password compared in full, plus the key hash class); this
// gives exactly the bytes a freshly keyed cipher gives. The store is process-wide, guarded by
// its own lock, holds at most a few ciphers (least recently used dropped first) and lends each
// to one caller at a time. Dropped ciphers and settings copies are wiped.
//
// Failures (all raised before any byte of the caller's buffer or header changes):
//   - algorithm above 12: EVLMException ErrorLUnknownCryptoAlgorithm (the algorithm byte),
//     code 10699 from encrypting, 10700 from decrypting;
//   - mode above 3: EVLMException ErrorLUnknownCryptoMode (the mode byte), code 10701 from
//     encrypting, 10702 from decrypting;
//   - a key the cipher refuses (Blowfish with no password and KeySize 0): EVLMException with
//     the cipher library's message, code 10704 from encrypting, 10705 from decrypting;
//   - a size below 0: ERangeError.
// VLMCreateCryptoHeader raises as encrypting does, VLMIsKeyValid as decrypting does.
// A wrong key is no error: decryption gives other bytes and VLMIsKeyValid answers false.
#pragma once

#include <bit>
#include <cstdint>

#include "engine/foundation/VLMRecords.h"

static_assert(std::endian::native == std::endian::little,
              "the crypto header's checksum is stored little-endian as it lies in memory");

inline constexpr int32_t kVLMCryptoHeaderRandomBytes = 256;

// The crypto header: stored in a database file's header and in a backup file's header.
//
//   offset size content
//      0   256 RandomData: random bytes, stored encrypted with the settings
//    256     4 CRC: u32 little-endian, VLMCountCRC(0, ...) of the 256 random bytes before
//              encryption; stored in plain
//    260     1 CryptoAlgorithm (TVLMCryptoAlgorithm)
//    261     1 CryptoMode (TVLMCryptoMode)
//    262     1 PasswordFlag: 1 when the settings had a non-empty password, else 0
//    263     5 Reserved: never written by this unit; they keep what the caller's record held
//
// With craNone only CryptoAlgorithm (0) is written. Bytes read from a file may hold any value
// in every field (both enumerations have one-byte storage and take any byte).
#pragma pack(push, 1)
struct TVLMCryptoHeader {
  uint8_t RandomData[kVLMCryptoHeaderRandomBytes];
  uint32_t CRC;
  TVLMCryptoAlgorithm CryptoAlgorithm;
  TVLMCryptoMode CryptoMode;
  uint8_t PasswordFlag;
  uint8_t Reserved[5];
};
#pragma pack(pop)
static_assert(sizeof(TVLMCryptoHeader) == 268);

// Codes the first `size` bytes of the buffer in place with the settings (nothing for craNone).
// Requires: buffer points to size bytes (it may be null when size is 0).
void VLMEncryptBuffer(const TVLMCryptoInfo& info, void* buffer, int32_t size);
// VLMEncryptBuffer on each of `count` buffers (buffers[i] of sizes[i] bytes, not overlapping):
// the same bytes, in one cipher lease, with the chains of the buffers run side by side where
// the cipher can (TCipher::EncodeBuffersFromVector). Raises as VLMEncryptBuffer, before any
// byte is coded.
void VLMEncryptBuffers(const TVLMCryptoInfo& info, uint8_t* const* buffers, const int32_t* sizes,
                       int32_t count);
// The inverse of VLMEncryptBuffer for the same settings and size.
void VLMDecryptBuffer(const TVLMCryptoInfo& info, void* buffer, int32_t size);

// The reflected CRC-32 (polynomial 0xEDB88320) continued from `start`, nothing inverted before
// or after: VLMCountCRC(0, "abc", 3) = 0xCA6598D0. Every caller passes 0.
// Raises ERangeError for a size below 0. Requires: buffer points to size bytes.
uint32_t VLMCountCRC(uint32_t start, const void* buffer, int32_t size);
// The reflected CRC-16 (polynomial 0xA001) continued from `start`, nothing inverted.
// Raises ERangeError for a size below 0. Requires: buffer points to size bytes.
uint16_t VLMCountCRC16(uint16_t start, const void* buffer, int32_t size);

// Fills the first `size` bytes with random bytes: a 2032-bit shift-register generator seeded
// from 100 values of the runtime's generator (SysRandom.h) and then from the clock. For
// fillers, header bytes, keys and vectors; not for secrets that must resist an attacker.
// Raises ERangeError for a size below 0. Requires: buffer points to size bytes.
void VLMGenerateRandomBuffer(void* buffer, int32_t size);

// Fills `header` for the settings (see TVLMCryptoHeader); Reserved is left as it is. On failure
// the header is unchanged.
void VLMCreateCryptoHeader(const TVLMCryptoInfo& info, TVLMCryptoHeader& header);
// Whether the settings' key opens the header: always true for craNone; otherwise the header's
// random bytes, decrypted with the settings, must give the stored CRC. The header's own
// algorithm, mode and password flag are not compared. The header is not changed.
bool VLMIsKeyValid(const TVLMCryptoHeader& header, const TVLMCryptoInfo& info);

// Drops and wipes every keyed cipher kept between calls; a cipher lent out at the time is wiped
// when it comes back. The engine's shutdown calls it; a database closing does not (a reopen with
// the same settings then keys no cipher; VLMDiskPageStore.h, "Encryption").
void VLMClearCryptoCache() noexcept;
