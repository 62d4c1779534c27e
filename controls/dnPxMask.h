// The picture masks: the language (controls/PxMask.h) and the edit (controls/PxMaskEdit.h).
#pragma once

#include "controls/PxMask.h"
#include "controls/PxMaskEdit.h"
