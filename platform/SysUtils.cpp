/*
 * Raises EAbstractError built with its default message text.
 */
#include "platform/SysUtils.h"

void AbstractErrorProc() { throw EAbstractError(); }
