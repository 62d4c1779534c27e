// Early writeback of a file written from its start to its end and then synced (a backup, a
// restored database file).
//
// A file written whole and then synced waits, in its Sync, for every byte to reach the device:
// the system holds the written pages in memory until then (or until its own flusher runs, some
// seconds later). Here the device writes of the bytes written so far are started as the file
// grows, in steps, without waiting for them: the device works while the caller goes on reading,
// ciphering and writing, and the final Sync waits only for what is still on its way. Nothing
// about the file's bytes, its size or its durability changes: only Sync makes the bytes durable,
// as before.
//
// Contract:
//   - The file is reached through a second descriptor of the name it was opened with
//     (TFile::Name), opened read-only when the object is made and closed when it goes; it takes
//     part in no share check and no lock. A name the system cannot open as a regular file (an
//     in-memory file, a name gone, a folder or a pipe of that name) makes an inactive object:
//     Written does nothing. Should the name reach another file than the handle's, only the time
//     at which that file's pages are written changes.
//   - Written(end): the caller has written the file's bytes before `end` (its writes went to
//     the system). Once `end` is at least Step() bytes past the bytes started already, the device
//     writes of the bytes from there to `end` are started, and Started() becomes `end`. An end
//     at or below Started() (a file cut back) starts nothing. A failure of the system's call is
//     ignored: it concerns only the time of the writes, never their outcome.
//   - Never raises (the constructor neither).
// Threads: one object is used by one thread at a time.
#pragma once

#include <cstdint>

#include "platform/File.h"

class TEarlyWriteback {
 public:
  // Steps of 4 MiB: a step's writes keep the device busy while the next step is written, and
  // the calls stay few (a dozen for 50 MB).
  static constexpr int64_t kDefaultStep = 4 * 1024 * 1024;

  explicit TEarlyWriteback(const TFile& file, int64_t step = kDefaultStep) noexcept;
  ~TEarlyWriteback();
  TEarlyWriteback(const TEarlyWriteback&) = delete;
  TEarlyWriteback& operator=(const TEarlyWriteback&) = delete;

  void Written(int64_t end) noexcept;

  // Whether the file could be reached (see above).
  bool Active() const { return FDescriptor >= 0; }
  // The end of the bytes whose writes were started (0 at first, and always for an inactive
  // object).
  int64_t Started() const { return FStarted; }
  int64_t Step() const { return FStep; }

 private:
  int FDescriptor = -1;
  int64_t FStep;
  int64_t FStarted = 0;
};
