// TViewWatch: reads through a file's memory view (File.h, "Views") after another program cut
// the file shorter while it was open. The system stops a process that reads a mapped page past
// the file's end (SIGBUS); with a watch the read goes on and the file's owner reports a read
// error instead.
//
// A watch owns a slot of a process-wide table of address ranges: the view bytes its file handed
// out (Cover, with the view's start and how far the bytes reached). The first watch installs a
// SIGBUS handler that looks the faulting address up there: inside a watched range, the system
// page that faulted is replaced by a page of zeros (an anonymous mapping over it), the watch is
// marked cut, and the read goes on (it reads zeros); any other fault goes to the handler that
// was there before (or stops the process as without a handler). The owner looks at Cut after
// every read through the view and, once it is set, never reads through the view again: it reads
// with its positioned reads, whose read past the file's end raises its read error.
// Zeros read through bytes handed out earlier (a page lent to the cache) fail the page's checks
// (no page is all zeros).
//
// States: a watch is active (it has an owner slot) or not (the table was full: its file must
// not hand out view bytes). Cut only ever goes from false to true. Threads: Cover and the
// destructor are called by the owning file's user (one thread at a time); the handler runs on
// any thread and reads the table through atomics only. Nothing raises.
#pragma once

#include <cstdint>

class TViewWatch {
 public:
  TViewWatch();
  // Forgets every range of the watch. Requires: no read through them runs or follows.
  ~TViewWatch();
  TViewWatch(const TViewWatch&) = delete;
  TViewWatch& operator=(const TViewWatch&) = delete;

  bool Active() const { return FOwner >= 0; }
  // Watches the view bytes [base, base + end); a view seen before grows its range. False when
  // the range cannot be watched (inactive, or no range free): the bytes must not be read.
  bool Cover(const uint8_t* base, int64_t end);
  // Whether a read in one of the watch's ranges faulted.
  bool Cut() const;

 private:
  int32_t FOwner = -1;
  int32_t FRange = -1;                // the range of the latest base
  const uint8_t* FBase = nullptr;     // the latest base
  int64_t FEnd = 0;                   // how far its range reaches
};
