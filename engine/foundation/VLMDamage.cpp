/*
 * Throws EVLMException with the damaged-data message, filled with the name, value, page number and
 * offset.
 */
#include "engine/foundation/VLMDamage.h"

#include <string>

#include "engine/foundation/VLMException.h"

void VLMRaiseDamaged(int32_t code, std::string_view what, int64_t value, TVLMStoredPlace place) {
  throw EVLMException(code, ErrorLDamagedData, std::string(what), value, place.PageNo,
                      place.Offset);
}
