// Figures the system keeps about the running process, for measurements and for sizing work.
#pragma once

#include <cstdint>
#include <vector>

// The page faults this process has taken that needed no read from a file (fresh or shared
// memory mapped in); 0 where the system keeps no count.
int64_t ProcessMinorFaults();

// The processors the calling thread may run on (its affinity, which the threads it starts
// inherit): under `taskset -c 3` it is 1 however many the machine has. Where the affinity
// cannot be read, the machine's count; at least 1.
int32_t UsableProcessorCount();

// The numbers of the processors the calling thread may run on (its affinity), in increasing
// order; empty where the affinity cannot be read.
std::vector<int32_t> UsableProcessors();

// Lets the calling thread, and the threads it starts from then on, run only on `processors`
// (numbers as UsableProcessors gives them). Raises EOSError when the system refuses (none given,
// or none it knows).
void RestrictToProcessors(const std::vector<int32_t>& processors);
