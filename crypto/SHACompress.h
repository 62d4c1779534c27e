// Internal to THash_SHA: the compression functions of SHA (FIPS 180, no rotation in the message
// expansion) and SHA-1 (FIPS 180-1). Each processes one 64-byte block (any alignment) into the
// five state words. Not part of the library's interface.
#pragma once

#include <cstdint>

namespace sha {

void Compress0(uint32_t* state, const uint8_t* block);
// Uses the processor's SHA instructions when it has them.
void Compress1(uint32_t* state, const uint8_t* block);
// SHA-1 without the processor's SHA instructions (for comparing both forms).
void Compress1Portable(uint32_t* state, const uint8_t* block);

}  // namespace sha
