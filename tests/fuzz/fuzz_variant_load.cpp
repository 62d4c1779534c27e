// Fuzz target: loading an engine value from its stream form.
//
// Input: the bytes of a stream holding one value (type byte, null byte, int32 size, data).
// Checks: no crash and no exception other than EVLMException; a loaded value satisfies its
// invariants, reads back as text when it has a text form, and saves to exactly the bytes it
// was loaded from.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMStreams.h"
#include "engine/foundation/VLMVariant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  TVLMMemoryStream input;
  if (size > 0) input.WriteBuffer(data, static_cast<int32_t>(size));
  input.SetPosition(0);
  TVLMVariant value;
  try {
    value.LoadFromStream(input);
  } catch (const EVLMException&) {
    if (!value.GetIsNull() || !value.CheckInvariants()) std::abort();
    return 0;
  }
  if (!value.CheckInvariants()) std::abort();
  try {
    (void)value.GetDataAsString();
  } catch (const EVLMException&) {
    // No text form (null, bytes, or a value the conversion refuses).
  }
  if (!value.GetIsNull()) {
    TVLMMemoryStream output;
    value.SaveToStream(output);
    const int64_t consumed = input.GetPosition();
    if (output.Size() != consumed || std::memcmp(output.Memory(), data, static_cast<size_t>(consumed)) != 0) {
      std::abort();
    }
  }
  return 0;
}
