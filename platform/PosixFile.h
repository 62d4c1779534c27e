// The operating system's files behind the file seam.
//
// Byte-range locks combine two layers. An open-file-description lock (F_OFD_SETLK, never
// blocking) keeps every other description out, in this process or another: each handle opens
// its own description, and closing one releases only that description's locks (classic POSIX
// record locks would drop all of the process's locks on any close of the file). A process-wide
// table per file (device and inode) adds what OFD locks lack: a handle may not take a range
// overlapping one it holds itself (OFD locks would merge them), and only the exact range taken
// can be unlocked (OFD locks would split it). The table is consulted first; the OFD lock is taken
// only when the table granted the range, and the table row is dropped again when it is refused.
// Closing a handle releases its OFD locks and its rows of the table only.
//
// Locks of a read-only handle. An exclusive OFD lock needs a descriptor open for writing, and
// shared (read) locks do not exclude each other, yet a database opened read-only must still hold
// its lock bytes against every other process, read-only ones included. At its first lock a
// read-only handle therefore gets a lock descriptor of its own, in this order of preference:
//   1. the same file opened again for reading and writing (through /proc/self/fd, so it is the
//      very file the handle has open), used for locks only: its exclusive OFD locks exclude
//      everyone. This works whenever the process may write the file (always for root, also on
//      a file whose mode bits deny writing);
//   2. otherwise (no write permission, a read-only mount, a running executable) a lock file in
//      the runtime lock folder, "<device>-<inode>.lck" in hexadecimal, created with mode 0666 and
//      never deleted: the handle takes a shared OFD lock on the database file itself (which
//      excludes every writer's exclusive lock) and an exclusive one on the same range of the
//      lock file (which excludes the other read-only handles taking this road);
//   3. when even the lock file cannot be opened, the shared OFD lock alone (read-only processes
//      then do not exclude each other; writers are still excluded).
// The lock folder is $SOWBROOK_LOCK_DIR when set, else /run/lock/sowbrook when /run/lock is
// writable, else "<temporary folder>sowbrook-locks"; it is created with mode 1777 so that every
// user's processes share it.
//
// Views. RefreshView maps the file for reading (shared, so that the view shows every write at
// once), with room to grow: twice the file's size, at least 1 MiB; a file grown past the mapping
// is mapped anew, larger, at the first read past it; the earlier mappings stay until Close, since
// their bytes may have been handed out. When the system refuses the mapping the handle has no
// view (ViewRead answers false).
//
// Share modes (TFileShare, FileSystem.h) are flock() locks on the handle's description, taken by
// the file system's Open and Create before the handle is made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/File.h"
#include "platform/FileIO.h"

class TRangeLockTable;

class TPosixFile : public TFile {
 public:
  // Takes ownership of an open handle of FileIO (its access mode decides whether writes are
  // allowed). `deleteOnClose` removes the file when closed.
  TPosixFile(THandle handle, std::string name, bool deleteOnClose = false);
  // The same for a handle FileCreate has just returned (open for reading and writing, its
  // descriptor the handle itself): neither is asked of the system or the handle table again.
  struct TJustCreated {};
  TPosixFile(THandle handle, std::string name, TJustCreated);
  ~TPosixFile() override;

  const std::string& Name() const override { return FName; }
  void ReadAt(int64_t offset, void* buffer, int64_t count) override;
  void WriteAt(int64_t offset, const void* buffer, int64_t count) override;
  // One pwritev for up to 64 spans; failures carry the messages of WriteAt.
  void WriteGatheredAt(int64_t offset, const TFileSpan* spans, int32_t count,
                       int64_t& written) override;
  int64_t Size() override;
  void Truncate(int64_t size) override;
  void Sync() override;
  bool LockRange(int64_t offset, int64_t length) override;
  bool UnlockRange(int64_t offset, int64_t length) override;
  // The process's table, then one F_OFD_GETLK per descriptor the handle's road locks.
  bool IsRangeLocked(int64_t offset, int64_t length) override;
  void Close() override;
  bool IsOpen() const override { return FHandle != INVALID_HANDLE_VALUE; }
  bool ViewRead(int64_t offset, void* buffer, int64_t count) override;
  const uint8_t* ViewBytes(int64_t offset, int64_t count) override;
  void RefreshView() override;

  // How a read-only handle locks (for tests): which of the roads above it took; Unset before
  // its first lock and for handles open for writing.
  enum class TReadOnlyLocking { Unset, ReadWriteDescriptor, LockFile, SharedOnly };
  TReadOnlyLocking ReadOnlyLocking() const { return FReadOnlyLocking; }

 private:
  void CheckOpen(const char* call) const;
  // Chooses the read-only handle's lock road at its first lock.
  void PrepareReadOnlyLocking();
  // The OFD lock or unlock (type F_RDLCK/F_WRLCK/F_UNLCK) of the range on the descriptors of
  // this handle's road; false when another description holds a byte of it.
  bool OfdRange(short type, int64_t offset, int64_t length, const char* call);

  THandle FHandle;
  // The descriptor behind FHandle, found once when the handle is made (-1 once closed), so
  // that the lock calls do not ask the handle registry each time. In a forked child, which
  // forgets the parent's handles, a parent's handle answers -1, as the registry would.
  int Descriptor() const;
  int FDescriptor = -1;
  uint32_t FForkEpoch = 0;  // the process's fork count when the handle was made
  std::string FName;
  bool FDeleteOnClose;
  bool FReadOnly = false;
  TReadOnlyLocking FReadOnlyLocking = TReadOnlyLocking::Unset;
  int FLockDescriptor = -1;  // road 1: the file again, for writing; road 2: the lock file
  // Shared by every handle of this file in the process; joined at the handle's first lock call
  // (Locks), so a handle that never locks costs the table nothing.
  TRangeLockTable& Locks();
  std::shared_ptr<TRangeLockTable> FLocks;
  // The view (see above): the mapping, its length, and the bytes of the file it covers (the
  // size last seen, grown by this handle's writes, cut by its truncations; bytes past the
  // mapping's length are mapped anew at their first read).
  bool MapView(int64_t size);
  void DropView() noexcept;
  const uint8_t* FView = nullptr;
  int64_t FViewLength = 0;
  int64_t FViewCovered = 0;
  // Earlier, smaller mappings: their bytes may have been handed out (ViewBytes).
  std::vector<std::pair<const uint8_t*, int64_t>> FRetiredViews;
};

// The folder of the lock files of read-only handles (see above), with a trailing '/'.
std::string PosixLockFileFolder();

// For tests: while set, read-only handles that take their first lock skip road 1, as a process
// without write permission must, so that the lock-file road can be tested by a process that
// has every permission.
void SetPosixReadOnlyLockFileForced(bool value);

// Called by the child-process seam (ChildProcess.h) in a forked child before the child's
// function runs: forgets the parent's handles (the child closed their descriptors) so that the
// child's own handles start with empty lock tables.
void ResetPosixFilesAfterFork();
