// Files by handle, as the class library's file routines over the operating system.
//
// A handle is a small non-negative int32 with its own file position (reads and writes through
// one handle move only that handle's position; another handle of the same file has its own),
// as a Windows file handle. Routines that return a count or a position return -1 on failure,
// as their class-library models do; the operating-system error is then kept for the calling
// thread (GetLastOSError / RaiseLastOSError). Nothing above the platform layer reads errno.
#pragma once

#include <cstdint>
#include <string>

#include "platform/File.h"

using THandle = int32_t;
constexpr THandle INVALID_HANDLE_VALUE = -1;

// Open modes of the class library: access in the low two bits, sharing in bits 4-6.
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;
constexpr uint16_t fmCreate = 0xFFFF;

// Opens an existing file. Sharing bits are accepted and not enforced: POSIX has no mandatory
// share modes; processes that share a file coordinate through byte-range locks.
THandle FileOpen(const std::string& fileName, uint16_t mode);
// Creates (or truncates) a file for reading and writing, mode 0644.
THandle FileCreate(const std::string& fileName);
// Closes a handle; an invalid handle is ignored.
void FileClose(THandle handle);

// Read/write at the handle's position, advancing it; -1 on error, else the count moved
// (a read may return fewer bytes at the end of the file).
int32_t FileRead(THandle handle, void* buffer, int32_t count);
int32_t FileWrite(THandle handle, const void* buffer, int32_t count);
// origin 0 = beginning, 1 = current, 2 = end; the new position, or -1.
int64_t FileSeek(THandle handle, int64_t offset, int origin);

// Positional I/O that leaves the handle's position alone. The count moved, or -1 on error.
int32_t FileReadAt(THandle handle, int64_t offset, void* buffer, int32_t count);
int32_t FileWriteAt(THandle handle, int64_t offset, const void* buffer, int32_t count);
// Writes the spans back to back at `offset` (one call of the system for many spans), leaving
// the position alone; partial and interrupted calls are carried on from where they stopped.
// `written` gets the bytes written. True when every byte was written or a call wrote nothing
// (then `written` is short); false on a failed call (the error kept, `written` the bytes written
// before it). Requires: offset >= 0, count >= 0, every span's Count >= 0.
bool FileWriteGatheredAt(THandle handle, int64_t offset, const TFileSpan* spans, int32_t count,
                         int64_t& written);

// The file's size, or -1.
int64_t FileGetSize(THandle handle);
// Sets the end of the file at the handle's current position (SetEndOfFile).
bool FileSetEnd(THandle handle);
// Truncates or extends the file to `size` bytes.
bool FileTruncate(THandle handle, int64_t size);
// Flushes the file's data to the device (FlushFileBuffers).
bool FileFlush(THandle handle);
// The file name the handle was opened with.
std::string FileHandleName(THandle handle);
// The operating system's descriptor behind a handle, for the platform's own lock code; -1 when
// the handle is not open.
int FileHandleDescriptor(THandle handle);

// Forgets every handle (their descriptors are not closed): for a forked child that closed the
// descriptors it inherited (ChildProcess.h).
void ForgetFileHandles();

bool FileExists(const std::string& fileName);
bool DeleteFile(const std::string& fileName);
// True when both names reach the same file (device and inode); false when either is missing.
bool SameFile(const std::string& a, const std::string& b);

// The error of the calling thread's last failed call of this layer (an errno value), and its
// text.
int GetLastOSError();
// Sets the calling thread's last error (for implementations of the file seam that are not
// operating-system calls, such as the in-memory file system).
void SetLastOSError(int errorCode);
std::string SysErrorMessage(int errorCode);
// Raises EOSError for the last failure: "<call> failed for '<path>': <text>".
[[noreturn]] void RaiseLastOSError(const std::string& call, const std::string& path);

// The temporary folder: $TMPDIR when set and not empty, else /tmp; with a trailing '/'.
std::string GetTempPath();
// Creates a new empty file "<prefix>XXXX.tmp" (XXXX: four upper-case hexadecimal digits) in
// `folder`, exclusively and with mode 0600, and returns its full path. Raises EOSError when no
// name is free or the folder is not writable. The caller deletes the file when done.
std::string GetTempFileName(const std::string& folder, const std::string& prefix);
