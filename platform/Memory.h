// The general heap, as the engine's memory manager and the runtime use it.
// Every block is 16-byte aligned. Sizes are in bytes.
//
// The heap's policy, set once before main: blocks of kHeapMapThreshold bytes or more are
// mapped on their own (and unmapped when freed); free space at the top of the heap is given
// back to the system only beyond kHeapKeptFree bytes. Without it glibc gives the top back
// whenever it exceeds 128 KiB, so that every statement whose temporary tables freed a few
// hundred pages gave the heap back on close and faulted it in again at its next execution
// (a seventh of a join's time).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kHeapMapThreshold = size_t{4} << 20;
inline constexpr size_t kHeapKeptFree = size_t{32} << 20;

// Returns a new block of `size` bytes (uninitialised), or nullptr when the heap refuses it.
// A size of 0 gives nullptr.
void* SysGetMem(size_t size);

// Resizes a block, keeping min(old, new) bytes; nullptr when the heap refuses (the old block
// then stays valid). p == nullptr allocates; size == 0 frees and gives nullptr.
void* SysReallocMem(void* p, size_t size);

// Frees a block from SysGetMem/SysReallocMem; nullptr is ignored.
void SysFreeMem(void* p);

// Physical memory of the machine, from /proc/meminfo (MemTotal and MemAvailable), in bytes.
// 0 when the figure cannot be read.
uint64_t TotalPhysicalMemory();
uint64_t AvailablePhysicalMemory();
// AvailablePhysicalMemory as read at most kRecentMemoryMilliseconds ago: for callers that size
// working areas by the figure many times a second (a temporary table per statement), where
// reading /proc/meminfo each time would cost more than the work. The first call, and any call
// after the figure has aged, reads it afresh. Thread-safe (threads racing to refresh both read
// the file; either figure is kept).
constexpr int64_t kRecentMemoryMilliseconds = 100;
uint64_t RecentAvailablePhysicalMemory();

// A large block straight from the operating system (page-aligned), with a hint that it be
// backed by huge pages: for big working areas that are touched all over, such as a compression
// model's arena. Its contents are unspecified: it may be a block given back before (see
// SysFreeLargeMem), or fresh zero-filled pages. nullptr when refused (or size 0).
// Give it back with SysFreeLargeMem and the same size.
void* SysGetLargeMem(size_t size);
// Gives back a block of SysGetLargeMem. The block given back last is kept for the next request
// of the same size, so that a run of calls of one size (a compression model per BLOB block)
// does not fault in and zero fresh pages each time (measured: up to a quarter of a level-9 PPM
// call). A kept block stays mapped but its pages are marked free to the kernel, which takes
// them whenever memory runs short (they then read as zeros). At most one block is kept; any
// other is unmapped at once. Thread-safe.
void SysFreeLargeMem(void* p, size_t size);
// Unmaps the kept block, if any.
void SysTrimLargeMem();

// A block of `size` bytes aligned to `size`, straight from the operating system, with a hint that
// it be backed by huge pages (the hint may be refused; nothing changes then): for an allocator
// that carves many small buffers from large blocks and finds a block from a buffer's address by
// masking. Requires: `size` a power of two and a multiple of the system's page size. The bytes are
// zero. nullptr when refused. Give it back with SysUnmapAlignedMem and the same size. Thread-safe.
void* SysMapAlignedMem(size_t size);
void SysUnmapAlignedMem(void* p, size_t size);
