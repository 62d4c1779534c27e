// The engine's streams and its all-or-nothing stream I/O.
//
// Every structure the engine stores (record buffers, metadata, pages, BLOBs, whole tables,
// backups) moves through these classes, built on the class library's TStream:
//   TVLMStream           the base: a lock, a copy block size, a progress handler and
//                        block-wise copies to and from other streams and files;
//   TVLMMemoryStream     a growable buffer from the engine memory manager;
//   TVLMFileStream       a file of the file seam, by name and open mode or taken over;
//   TVLMTemporaryStream  in memory up to a limit (100 MB), then a temporary file.
// Files go through a TFileSystem (platform/FileSystem.h) passed in where a stream opens one,
// the operating system's by default, so that tests run the streams on in-memory files.
// SaveDataToStream / LoadDataFromStream / SetStreamPosition are the routines through which the
// rest of the engine does all of its stream I/O: each call site passes an error code of its own,
// which is raised when the stream moves fewer bytes than asked.
//
// Threads: a stream's own operations take no lock. Lock/Unlock serve callers that share one
// stream between threads.
//
// Failures (EVLMException, texts of VLMConst.h):
//   10418 / 10419  "Stream block size = 0 is not allowed"   SaveToStream / LoadFromStream...
//   10146 / 10148  "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d,
//                  Bytes Read = %d"   a short read while copying (SaveToStream / Load...)
//   10147 / 10149  "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d,
//                  Bytes Write = %d"  a short write while copying (SaveToStream / Load...)
//   10105          "Cannot open file. FileName = %s, Mode = %d"
//   10104          "Cannot create file. FileName = %s"
//   the caller's code for SaveDataToStream, LoadDataFromStream and SetStreamPosition.
// A position or size that does not fit where a 32-bit value is needed raises ERangeError; int64
// arithmetic on positions that would overflow raises EIntOverflow.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMRecords.h"
#include "platform/Classes.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/SyncObjs.h"

class TVLMStream;

// Called by a copy with the share done so far (0 to 100). Setting Abort ends the copy quietly
// after the current block.
using TVLMProgressEvent = std::function<void(TVLMStream* Sender, double PercentDone, bool& Abort)>;

// The block size of stream copies.
inline constexpr int32_t VLMDefaultStreamBlockSize = 102400;
// The buffer through which the temporary engine copies a table's stored bytes.
inline constexpr int32_t kVLMCopyBlockSize = 65536;
// The most bytes a temporary stream keeps in memory.
inline constexpr int32_t VLMTemporaryStreamMemoryLimit = 104857600;
// The mode of TVLMFileStream that creates (or replaces) the file.
inline constexpr uint16_t VLMFileModeCreate = 65535;
// Read access, others may read but not write: the mode of LoadFromFile.
inline constexpr uint16_t VLMFileModeReadDenyWrite = 32;

// The base of the engine's streams. Read and Write stay abstract; SetSize and Seek are the class
// library's until a subclass overrides them.
class TVLMStream : public TStream {
 public:
  TVLMStream() = default;
  ~TVLMStream() override = default;
  TVLMStream(const TVLMStream&) = delete;
  TVLMStream& operator=(const TVLMStream&) = delete;

  // Enter and leave the stream's re-entrant lock.
  virtual void Lock();
  virtual void Unlock();

  // Calls the progress handler, if one is set, with this stream, PercentDone and the stream's
  // abort flag.
  void DoOnProgress(double PercentDone);

  // Copies the whole of this stream to Dest at Dest's current position, in blocks of
  // BlockSize(), reporting progress 0, after each block, and 100 at the end (not when aborted).
  // Afterwards both streams are back at the positions they had before (Dest's position does not
  // advance). Failure: 10418, 10146, 10147 (positions are then left where the copy stopped).
  void SaveToStream(TStream& Dest);
  // LoadFromStreamWithPosition(Source, 0, Source's size).
  void LoadFromStream(TStream& Source);
  // Replaces this stream's contents with Count bytes of Source from position Start, in blocks,
  // with progress as SaveToStream; afterwards both streams are back at the positions they had
  // before. Failure: 10419, 10148 (Source has fewer bytes), 10149.
  void LoadFromStreamWithPosition(TStream& Source, int64_t Start, int64_t Count);
  // LoadFromStream from the file opened with mode 32. Failure: 10105 and as LoadFromStream.
  void LoadFromFile(const std::string& FileName, TFileSystem& fileSystem = PosixFileSystem());
  // SaveToStream into the file, created or replaced. Failure: 10104 and as SaveToStream.
  void SaveToFile(const std::string& FileName, TFileSystem& fileSystem = PosixFileSystem());

  int32_t BlockSize() const { return FBlockSize; }
  // Requires: Value >= 0 (ERangeError otherwise). 0 makes the next copy fail with 10418/10419.
  void SetBlockSize(int32_t Value);
  const TVLMProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TVLMProgressEvent Handler) { FOnProgress = std::move(Handler); }
  // True when the progress handler aborted the last copy.
  bool Aborted() const { return FAbort; }
  // A flag for subclasses and their users; false after construction, never set by this class.
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }

 private:
  TCriticalSection FLock;
  int32_t FBlockSize = VLMDefaultStreamBlockSize;
  TVLMProgressEvent FOnProgress;
  bool FModified = false;
  bool FAbort = false;
};

// A stream over one buffer of the engine memory manager, which the stream owns.
//
// Size and position are int32. The buffer's capacity grows geometrically when writes extend
// the stream, so that building a large stream costs linear time; Size() is always exactly the
// bytes written (or set), and SetSize fits the buffer to exactly the new size. Bytes between an
// old end and a later write or a larger SetSize read as zero.
// Seek is not limited to the contents: a position past the end makes Read return 0 and Write
// extend the stream; at a negative position Read and Write move nothing and return 0.
class TVLMMemoryStream : public TVLMStream {
 public:
  // An empty stream whose buffer comes from `manager` (not owned; it must outlive the stream;
  // tests pass one with a memory limit).
  explicit TVLMMemoryStream(TVLMMemoryManager& manager = MemoryManager) : FManager(&manager) {}
  // Takes Buffer over (nil: an empty stream) and holds Size bytes of it (Size < 0: the whole
  // block, GetMemoryBufferSize), at position 0. The stream frees the buffer when it is
  // destroyed.
  // Requires: Buffer is nil or a block of `manager`. Failure: 30005 when it is not (the
  // pointer is then not taken over); ERangeError when Size exceeds the block (the block is
  // freed).
  TVLMMemoryStream(void* Buffer, int32_t Size, TVLMMemoryManager& manager = MemoryManager);
  ~TVLMMemoryStream() override;

  int32_t Read(void* Buffer, int32_t Count) override;
  // Returns Count, or 0 for Count < 1 or a negative position. Failure: ERangeError when the end
  // would pass the int32 range; the memory manager's errors when the buffer cannot grow. The
  // stream is unchanged after a failure.
  int32_t Write(const void* Buffer, int32_t Count) override;
  // Failure: ERangeError when the new position does not fit int32 (the position is unchanged).
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  using TStream::Seek;
  // NewSize <= 0 frees the buffer, except on an empty stream, which keeps the buffer it has (one
  // that Clear kept). A position past the new size moves to it.
  // Failure: ERangeError above the int32 range; the memory manager's errors.
  void SetSize(int64_t NewSize) override;
  int64_t GetSize() override { return FSize; }
  // Empties the stream (size and position 0) as SetSize(0) does, but keeps the buffer for the
  // next writes when it holds at most KeepCapacity bytes (a larger one is freed). Bytes left in
  // a kept buffer are never read: a later write past the end or a growing SetSize zero-fills
  // as on a new buffer. Failure: as SetSize(0) when the buffer is freed.
  void Clear(int32_t KeepCapacity);

  // The buffer (nil when empty); its first Size() bytes are the contents.
  void* Memory() { return FMemory; }
  const void* Memory() const { return FMemory; }
  int32_t Size() const { return FSize; }
  int32_t Position() const { return FPosition; }
  // The buffer's size; at least Size().
  int32_t Capacity() const { return FCapacity; }
  // True when the fields above agree with the buffer (for tests).
  bool CheckInvariants() const;

 private:
  void SetCapacity(int32_t NewCapacity);
  void GrowFor(int32_t End);

  TVLMMemoryManager* FManager;
  void* FMemory = nullptr;
  int32_t FSize = 0;
  int32_t FPosition = 0;
  int32_t FCapacity = 0;
};

// A stream over a file of the file seam (platform/File.h), which it owns and closes when
// destroyed. The position is the stream's own.
class TVLMFileStream : public TVLMStream {
 public:
  // Mode VLMFileModeCreate (65535) creates the file, replacing one of that name; any other
  // mode opens the existing file with the class library's file mode: read access (low bits 0)
  // opens it for reading only, write or read-write access for reading and writing; the sharing
  // bits (4-6) are not enforced. Failure: 10104 (create), 10105 (open).
  TVLMFileStream(const std::string& FileName, uint16_t Mode,
                 TFileSystem& fileSystem = PosixFileSystem());
  // Takes over an open file (a temporary file, or one a test made); Mode() answers `Mode`.
  // Requires: file is open.
  explicit TVLMFileStream(std::unique_ptr<TFile> file, uint16_t Mode = fmOpenReadWrite);
  ~TVLMFileStream() override;

  // Moves at most Count bytes (fewer at the end of the file). A read at or past the end or at
  // a negative position returns 0; a failed read or write (the file raised EOSError) returns
  // 0 and leaves the position where it was.
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  // The new position, or -1 (the position unchanged) when it would be negative or the file's
  // size cannot be read.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  using TStream::Seek;
  // Sets the end of the file at NewSize; the position stays, or moves to NewSize when it was
  // past it. Failure: ERangeError for NewSize < 0; EOSError from the file.
  void SetSize(int64_t NewSize) override;
  // The file's size, or -1 when it cannot be read.
  int64_t GetSize() override;

  TFile& File() { return *FFile; }
  const std::string& FileName() const { return FFile->Name(); }
  uint16_t Mode() const { return FMode; }

 private:
  std::unique_ptr<TFile> FFile;
  int64_t FPosition = 0;
  uint16_t FMode;
};

// A stream that keeps its contents in a TVLMMemoryStream while they fit MemoryLimit() bytes and
// moves them once, with its position, to a new temporary file of the file system given
// ("VLM" prefix, in VLMDefaultTempDir) when a write would make it larger. It never moves back.
// The file is deleted when the stream is destroyed (the file system deletes a temporary file
// when it is closed).
class TVLMTemporaryStream : public TVLMStream {
 public:
  // Requires: MemoryLimit >= 0 (ERangeError otherwise). Tests pass a small limit and an
  // in-memory file system; the stream keeps a reference to fileSystem, which must outlive it.
  explicit TVLMTemporaryStream(int32_t MemoryLimit = VLMTemporaryStreamMemoryLimit,
                               TFileSystem& fileSystem = PosixFileSystem());
  ~TVLMTemporaryStream() override;

  int32_t Read(void* Buffer, int32_t Count) override;
  // Moves to the file first when the stream would end past MemoryLimit(). Failure: as the
  // memory or file stream; while moving, the file system's EOSError or EFCreateError from
  // CreateTemporary, and 10149 when the contents cannot be written to the file. A failed move
  // leaves the stream in memory, unchanged, and removes the file.
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  using TStream::Seek;
  void SetSize(int64_t NewSize) override;
  int64_t GetSize() override;

  bool InMemory() const { return FInMemory; }
  int32_t MemoryLimit() const { return FMemoryLimit; }
  // In memory: empties the stream as TVLMMemoryStream::Clear(KeepCapacity) does.
  // Requires: InMemory() (ERangeError otherwise, the stream unchanged).
  void ClearInMemory(int32_t KeepCapacity);
  // The memory buffer's size (0 once the contents moved to the file).
  int32_t MemoryCapacity() const { return FInMemory ? FMemoryStream->Capacity() : 0; }
  // The temporary file's name; empty while in memory.
  const std::string& FileName() const { return FFileName; }

 private:
  TStream& Current();
  void MoveToFile();

  int32_t FMemoryLimit;
  TFileSystem& FFileSystem;
  std::unique_ptr<TVLMMemoryStream> FMemoryStream;
  std::unique_ptr<TVLMFileStream> FFileStream;
  std::string FFileName;
  bool FInMemory = true;
};

// Writes exactly Size bytes at the stream's position with one Write call. When another count
// moves, raises EVLMException(ErrorCode, "Cannot write to stream. Position = %d, Stream size =
// %d, Block size = %d, Bytes Write = %d") with the position before the call, the stream's size,
// Size and the count moved.
void SaveDataToStream(const void* Buffer, int32_t Size, TStream& Stream, int32_t ErrorCode);
// Reads exactly Size bytes; as SaveDataToStream with "Cannot read from stream. Position = %d,
// Stream size = %d, Block size = %d, Bytes Read = %d".
void LoadDataFromStream(void* Buffer, int32_t Size, TStream& Stream, int32_t ErrorCode);
// Sets the position; when the stream does not then report it, raises EVLMException(ErrorCode,
// "Cannot set stream position to %d. Position = %d, Size = %d") with the position asked for,
// the position before and the size.
void SetStreamPosition(TStream& Stream, int64_t Position, int32_t ErrorCode);

// Creates a new empty file "VLMXXXX.tmp" (four hexadecimal digits) in VLMDefaultTempDir,
// exclusively and readable by the owner only, and returns its full name. The caller deletes it.
// Failure: EOSError when no name is free or the folder is not writable.
std::string GetTempFileName();

// The stream form of encryption settings (little-endian; nothing in the engine stores it yet).
// Fields 1-3 are present only when SettingsOnly is false:
//   field | size   | contents                                     | save code | load code
//   ------+--------+----------------------------------------------+-----------+----------
//   1     | 4      | password length n (int32)                    | 11151     | 11158
//   2     | n      | password characters (only when n > 0)       | 11152     | 11159
//   3     | 56 + 2 | raw key, then key size (u16)                 | 11153     | 11160
//   4     | 32     | initialisation vector                        | 11154     | 11161
//   5     | 1      | TVLMCryptoAlgorithm                          | 11155     | 11162
//   6     | 1      | TVLMCryptoMode                               | 11156     | 11163
//   7     | 1      | use the stored vector: 0xFF true, 0x00 false | 11157     | 11164
//         |        | (any non-zero byte loads as true)            |           |
// Each field moves through SaveDataToStream / LoadDataFromStream with its code. The int32
// argument is not used. With SettingsOnly, loading leaves password, key and key size as they
// were.
// Loading checks what it reads: a negative length or one beyond the stream's remaining bytes
// raises 11159 "Cannot read from stream. ReadSize = %d"; a key size above 56 raises 11160
// "Error setting Key, invalid KeySize = %d. KeySize should be >= 0 and < %d"; an unknown
// algorithm or mode raises 11162 "Error - unknown crypto algorithm = %d" / 11163 "Error -
// unknown crypto mode = %d". Info changes only when the whole form was read.
void SaveCryptoParamsToStream(const TVLMCryptoInfo& Info, TStream& Stream, int32_t Unused,
                              bool SettingsOnly);
void LoadCryptoParamsFromStream(TVLMCryptoInfo& Info, TStream& Stream, int32_t Unused,
                                bool SettingsOnly);
