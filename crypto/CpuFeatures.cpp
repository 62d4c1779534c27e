/*
 * Reads cpuid leaf 1 (ECX bits 9, 19, 25) and leaf 7 subleaf 0 (EBX bit 29) once into a
 * function-local static; a failed leaf-1 query leaves every flag false.
 */
#include "crypto/CpuFeatures.h"

#include <cpuid.h>

namespace {

TCpuFeatures ReadCpuFeatures() {
  TCpuFeatures f;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return f;
  f.SSSE3 = (ecx & (1u << 9)) != 0;
  f.SSE41 = (ecx & (1u << 19)) != 0;
  f.AES = (ecx & (1u << 25)) != 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) f.SHA = (ebx & (1u << 29)) != 0;
  return f;
}

}  // namespace

const TCpuFeatures& CpuFeatures() {
  static const TCpuFeatures features = ReadCpuFeatures();
  return features;
}
