// The engine's message table.
//
// Every engine failure raises EVLMException with one of these texts (formatted with its
// arguments where the text has placeholders) and the code of its raise site. Identifiers keep
// their historical spelling, misspelled prefixes included, because raise sites name them.
// Texts are printf-style formats for Format (platform/Format.h); they use only "%s", "%d" and
// "%f", and the arguments of a raise site follow the placeholders in order.
//
// The engine's other constants (defaults, signature, page-type names, reserved words) are in
// the headers included here.
#pragma once

#include <cstddef>

#include "engine/foundation/VLMDefaults.h"
#include "engine/foundation/VLMReservedWords.h"

struct TVLMMessage {
  const char* Identifier;
  const char* Text;
};

// Every message once, in VLMMessages.inc: a constant per identifier holding its text, and the
// table of all of them in the same order, for listing and checking.
#define VLM_MESSAGE(identifier, text) inline constexpr char identifier[] = text;
#include "engine/foundation/VLMMessages.inc"
#undef VLM_MESSAGE

inline constexpr TVLMMessage VLMMessageTable[] = {
#define VLM_MESSAGE(identifier, text) {#identifier, identifier},
#include "engine/foundation/VLMMessages.inc"
#undef VLM_MESSAGE
};
inline constexpr size_t VLMMessageCount = sizeof(VLMMessageTable) / sizeof(VLMMessageTable[0]);
