// Picture masks and inputs of arbitrary bytes: the bytes up to the first zero are the mask, the
// rest the input. The syntax check raises exactly when it finds a fault, with a position inside
// the mask (or just past it); the matcher gives one of its five results on any mask, a bad mask
// exactly when the syntax check refuses it, and rewrites the input without changing its length
// unless auto-fill appended to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "controls/PxMask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t zero = bytes.find('\0');
  const std::string mask = bytes.substr(0, zero);
  const std::string text = zero == std::string::npos ? std::string() : bytes.substr(zero + 1);

  int errPos = -1;
  bool raised = false;
  try {
    PxMaskCheckSyntax(mask, errPos);
  } catch (const EPxMaskError&) {
    raised = true;
  }
  if (raised != (errPos != 0)) std::abort();
  if (errPos < 0 || errPos > static_cast<int>(mask.size()) + 1) std::abort();

  for (const bool autoFill : {false, true}) {
    std::string input = text;
    int matchPos = -1;
    const int r = PxMaskMatch(mask, input, autoFill, matchPos);
    if (r < 0 || r > 4 || matchPos < 1) std::abort();
    if ((r == 4) != (raised && !mask.empty())) std::abort();
    if (input.size() < text.size() || (!autoFill && input.size() != text.size())) std::abort();
  }
  std::string input = text;
  const int typed = PxMaskCheckInput(mask, input, true);
  const int validated = PxMaskValidate(mask, text);
  if (typed < 0 || validated < 0) std::abort();
  return 0;
}
