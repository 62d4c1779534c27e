/*
 * Defines the temporary-folder setting, filled during static initialisation.
 */
#include "engine/foundation/VLMDefaults.h"

#include "platform/FileIO.h"

std::string VLMDefaultTempDir = GetTempPath();
