// Internal to the crypto library: the processor features its instruction-set paths depend on,
// read once (cpuid) on first use. Not part of the library's interface.
#pragma once

struct TCpuFeatures {
  bool SSSE3 = false;
  bool SSE41 = false;
  bool AES = false;  // AESENC, AESDEC, AESIMC, AESKEYGENASSIST and their last-round forms
  bool SHA = false;  // the SHA-1/SHA-256 extensions
};

// The features of the processor the program runs on; all false where they cannot be read.
// Thread-safe (computed once).
const TCpuFeatures& CpuFeatures();
