// Internal to TCipher_Rijndael: its block loops on the processor's AES instructions. Not part
// of the library's interface; call only when CpuFeatures().AES holds.
//
// Round keys: `rounds` + 1 keys of 16 bytes each in the standard's byte order (the layout of the
// TCipher_Rijndael context). Decryption takes the keys of the equivalent
// inverse cipher (InverseKeys). rounds is 10, 12 or 14. Blocks are 16 bytes at any alignment;
// source and dest are the same buffer or do not overlap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rijndael_aesni {

// The decryption keys from the encryption keys: reversed, InvMixColumns (AESIMC) on the inner
// ones. dec and enc do not overlap.
void InverseKeys(const uint8_t* enc, uint8_t* dec, int rounds);

// Each block by itself (ECB).
void EncryptBlocks(const uint8_t* keys, int rounds, const uint8_t* source, uint8_t* dest,
                   size_t blocks);
void DecryptBlocks(const uint8_t* keys, int rounds, const uint8_t* source, uint8_t* dest,
                   size_t blocks);

// The chained loops of TCipher::EncodeChained/DecodeChained (cts: F = Q ^ F, else F = Q);
// feedback holds 16 bytes (any alignment) and is updated.
void EncryptChained(const uint8_t* keys, int rounds, const uint8_t* source, uint8_t* dest,
                    size_t blocks, bool cts, uint8_t* feedback);
void DecryptChained(const uint8_t* keys, int rounds, const uint8_t* source, uint8_t* dest,
                    size_t blocks, bool cts, uint8_t* feedback);

// EncryptChained in place over `count` buffers of `blocks` blocks each, buffer i chained on the
// 16 bytes at feedbacks[i]; up to eight chains run side by side.
void EncryptChainedMany(const uint8_t* keys, int rounds, uint8_t* const* buffers, size_t blocks,
                        bool cts, uint8_t* const* feedbacks, size_t count);

}  // namespace rijndael_aesni
