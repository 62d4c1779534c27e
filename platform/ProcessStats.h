// Figures the system keeps about the running process, for measurements and for sizing work.
#pragma once

#include <cstdint>

// The page faults this process has taken that needed no read from a file (fresh or shared
// memory mapped in); 0 where the system keeps no count.
int64_t ProcessMinorFaults();

// The processors the calling thread may run on (its affinity, which the threads it starts
// inherit): under `taskset -c 3` it is 1 however many the machine has. Where the affinity
// cannot be read, the machine's count; at least 1.
int32_t UsableProcessorCount();
