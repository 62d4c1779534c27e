// The file seam: every file the engine touches (temporary streams, the temporary page store, the
// database file, backups) is a TFile, so that storage code runs unchanged on the operating
// system's files, on in-memory files in tests, and on a fault-injecting wrapper in fault tests.
//
// A TFile is one handle on one file. Transfers are positional (ReadAt/WriteAt take 64-bit
// offsets and leave no position behind), so two handles never disturb each other.
//
// Contract of every implementation:
//   - ReadAt moves exactly `count` bytes or raises: reading past the end is an error (a short
//     read is never zero-filled data). WriteAt writes exactly `count` bytes or raises; writing
//     past the end extends the file (bytes between the old end and the offset read as zero).
//   - Truncate sets the size, cutting or zero-extending. Sync makes the written bytes durable.
//   - LockRange / UnlockRange are byte-range locks with the semantics of Windows' LockFile /
//     UnlockFile: non-blocking (LockRange answers false at once when any byte of the
//     range is held by another handle, of this process or another), per handle (a byte held by
//     another handle of the same process counts as locked), a range may not overlap one already
//     held (by anyone, this handle included), and UnlockRange releases only a range locked
//     before with exactly the same offset and length (false otherwise). IsRangeLocked answers
//     whether LockRange would refuse the range now (a byte held by any handle, this one
//     included), changing no lock; the default asks by locking and unlocking again, a file
//     that can look without locking does so in one step. Closing a handle drops
//     that handle's locks and no other handle's. A range may lie beyond the end of the file; a
//     length of 0 holds nothing (both calls answer true).
//   - After Close every operation but Close and IsOpen raises; Close twice does nothing. The
//     destructor closes quietly.
//   - WriteGatheredAt writes spans back to back from one offset: the bytes WriteAt of each span
//     in turn at its place would write, in as few calls of the system as it can. `written` gets
//     the bytes written from the offset on: all of them on success; on failure, those before the
//     first byte not known to be written. The span holding that byte may be partly written (as
//     after a failed WriteAt), the later spans are not written. Its range checks (ERangeError)
//     come before anything is written, with `written` 0. The default writes span by span with
//     WriteAt (so a wrapper that plans faults per WriteAt sees one call per span).
//   - A transfer of 0 bytes moves nothing and succeeds at any offset (also past the end).
//   - Negative offsets, counts or sizes, and an offset + count beyond the int64 range, raise
//     ERangeError and change nothing. Failures of the operating system and short transfers raise
//     EOSError ("<call> failed for '<name>': <reason>") with the errno value or one of the
//     negative codes below as ErrorCode.
//   - Views (optional): ViewRead copies like ReadAt, but from a view of the file in memory,
//     without a system call, and answers true; it answers false (nothing read) when the handle
//     has no view or the range is not within the part the view covers, and the caller then
//     reads with ReadAt. A view shows every write to the file at once, through any handle of any
//     process. It covers the file up to the size seen at the last RefreshView (which makes the
//     view when there is none), grown by this handle's own writes and cut by its own
//     truncations. A file cut shorter through another handle must be followed by RefreshView
//     before the next ViewRead: bytes cut off that the view still covered must not be read
//     through it (the system would stop the process). ViewBytes hands out the view's bytes
//     themselves (nullptr where ViewRead would answer false); they stay readable where they are
//     until the handle is closed (a larger view made later keeps the earlier ones), and show
//     every later write. The default has no view.
// Threads: one handle is used by one thread at a time; different handles of one file may be
// used by different threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// One buffer of a gathered write (TFile::WriteGatheredAt).
struct TFileSpan {
  const void* Buffer = nullptr;
  int64_t Count = 0;
};

class TFile {
 public:
  TFile() = default;
  virtual ~TFile() = default;
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  // The name the file was opened or created with.
  virtual const std::string& Name() const = 0;
  virtual void ReadAt(int64_t offset, void* buffer, int64_t count) = 0;
  virtual void WriteAt(int64_t offset, const void* buffer, int64_t count) = 0;
  // See "WriteGatheredAt" above. Requires: spans points at `count` spans (count >= 0).
  virtual void WriteGatheredAt(int64_t offset, const TFileSpan* spans, int32_t count,
                               int64_t& written);
  virtual int64_t Size() = 0;
  virtual void Truncate(int64_t size) = 0;
  virtual void Sync() = 0;
  virtual bool LockRange(int64_t offset, int64_t length) = 0;
  virtual bool UnlockRange(int64_t offset, int64_t length) = 0;
  virtual bool IsRangeLocked(int64_t offset, int64_t length) {
    if (!LockRange(offset, length)) return true;
    UnlockRange(offset, length);
    return false;
  }
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // See "Views" above.
  virtual bool ViewRead(int64_t /*offset*/, void* /*buffer*/, int64_t /*count*/) { return false; }
  virtual const uint8_t* ViewBytes(int64_t /*offset*/, int64_t /*count*/) { return nullptr; }
  virtual void RefreshView() {}
};

// The error code carried by EOSError when a transfer moved fewer bytes than asked.
inline constexpr int kShortTransferError = -1;
// The error code carried by EOSError for an operation on a closed handle.
inline constexpr int kClosedFileError = -2;
// The error code carried by EOSError for a write or truncation through a read-only handle.
inline constexpr int kReadOnlyFileError = -3;
// The error code carried by EOSError when an in-memory file would grow past its limit.
inline constexpr int kNoSpaceError = -4;
// The error code of an open or create that another open's share mode refused
// (TFileShare, FileSystem.h).
inline constexpr int kSharingViolationError = -5;

// Raises ERangeError when offset or count is negative or their sum overflows.
void CheckFileRange(int64_t offset, int64_t count);
// The bytes of `count` spans after CheckFileRange of the whole gathered write from offset
// (ERangeError also for a negative span count or a span's negative count).
int64_t CheckGatheredRange(int64_t offset, const TFileSpan* spans, int32_t count);
