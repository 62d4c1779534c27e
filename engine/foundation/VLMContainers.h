// The engine's containers: growable int32 and record-ID arrays, the sorted int32-to-pointer map,
// the bit array, the scan-condition list and the compressed-stream block-header array.
#pragma once

#include "engine/foundation/VLMContainersBits.h"
#include "engine/foundation/VLMContainersBlocks.h"
#include "engine/foundation/VLMContainersGrowth.h"
#include "engine/foundation/VLMContainersInt.h"
#include "engine/foundation/VLMContainersRecordID.h"
#include "engine/foundation/VLMContainersScan.h"
#include "engine/foundation/VLMContainersSorted.h"
