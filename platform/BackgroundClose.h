// Closing file handles on a helper thread of the process.
//
// Closing the last handle of a file whose name is already gone (deleted, or replaced by a
// rename) makes the system free the file's blocks there and then: for a file of tens of
// megabytes that takes tens of milliseconds, more on a file system that discards freed blocks.
// CloseInBackground hands such a handle to one helper thread, which closes the handles in the
// order given, so that the caller does not wait for the freeing.
//
// Contract:
//   - The handle is closed exactly once, later, on the helper thread (its Close, then its
//     destructor). A failure of Close is swallowed: nothing is left to report it to, and a
//     handle given here has no data to lose (the caller synced what it needed first).
//   - WaitForBackgroundCloses returns once every handle given before the call is closed.
//   - Lifetime: the helper thread starts at the first call and is stopped, after it closed every
//     handle given, when the process exits normally (at the point of the exit sequence where a
//     static object made at that first call would be destroyed): it never runs while the
//     process's static objects go away. A call after that point, and every call in a forked
//     child (which has no helper thread), closes the handle at once on the calling thread.
//   - A crash or _exit while handles wait leaves their closing to the system (the descriptors
//     close with the process).
// Threads: any thread may call both functions; ownership of the handle passes to this unit.
#pragma once

#include <memory>

#include "platform/File.h"

// Takes the handle and closes it on the helper thread (see above). A null handle is ignored.
void CloseInBackground(std::unique_ptr<TFile> file);
// Waits until every handle given to CloseInBackground before this call is closed.
void WaitForBackgroundCloses();
