// Figures the system keeps about the running process, for measurements.
#pragma once

#include <cstdint>

// The page faults this process has taken that needed no read from a file (fresh or shared
// memory mapped in); 0 where the system keeps no count.
int64_t ProcessMinorFaults();
