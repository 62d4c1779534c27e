// TVLMPageStore: where a page cache (TVLMPageManager, VLMPageCache.h) keeps its pages.
//
// A store allocates, frees, reads and writes whole pages by number and may keep a state (a
// change counter that another process can move: the database file's header counter). The
// cache owns one store and calls it only while holding the cache's lock, so a store takes no
// lock of its own; a store that needs the cache's lock (the disk store reads its header under
// it) may enter it again, because the lock is re-entrant.
//
// Stores in this library: the memory store and the temporary store (VLMMemPageManager.h,
// VLMTempPageManager.h). The disk storage supplies its own over the database file: page-header
// size 40, GetState = the header's change counter read again, UpdateState = the counter moved
// on under the free-space manager's byte lock, InternalAddPage writing the page header
// (VLMPageHeader.h) with type PageTypeIDEmpty.
//
// Contract of every operation (what the cache relies on):
//   - InternalAddPage(page): allocates a number, sets page.PageNo and gives the page a buffer of
//     at least PageSize() bytes that the page owns (OwnBuffer true). The stored bytes of the new
//     number are not changed until InternalWritePage. On failure nothing is allocated and the
//     page's number stays -1.
//   - InternalRemovePage(n): frees number n; its bytes are not needed any more.
//   - InternalReadPage(page): fills the page's buffer (giving it an owned buffer first when it
//     has none) with the stored bytes of page.PageNo. A page that is changed always works on a
//     copy: changing it never changes the store until InternalWritePage, so that dropping a
//     changed page restores the stored bytes. On failure the stored bytes are unchanged.
//   - InternalWritePage(page): stores PageSize() bytes of the page's buffer under page.PageNo.
//   - InternalWritePages(pages, count, written): InternalWritePage on each of `count` pages in
//     turn; `written` counts the pages stored so far, also when it raises (the page at
//     `written` is the one whose write failed). The default calls InternalWritePage; a store
//     may prepare the pages' bytes together (the disk store enciphers them side by side).
//   - InternalLendPage(page) (optional; stores that keep their pages in memory): instead of a
//     read, points the page at the stored bytes of page.PageNo (OwnBuffer false) and answers
//     true; false when the store does not lend (nothing changed; the cache reads instead). The
//     lent bytes stay where they are until the store takes another buffer over for that number
//     (InternalAdoptPage) or is loaded or destroyed; they change when the store writes that
//     number. The cache lends only to holders that make the page their own copy before they
//     change it, so that a lent page never changes the store.
//   - InternalAdoptPage(page, previous) (optional, same stores): instead of a write, takes the
//     page's own buffer over as the stored bytes of page.PageNo, leaves the page lending them
//     (OwnBuffer false) and answers true; the store's previous buffer of that number (a block of
//     the engine memory manager, at least PageSize() bytes) goes to `previous`, the caller's to
//     keep or free. False when the store does not (nothing changed; the cache writes instead).
//     The cache adopts only while no other page object is lent the stored bytes of that number.
//   - GetState / UpdateState: the state now, and the state moved on (stores without a state
//     answer 0 to both). HasState: false for a store whose state never moves (the memory and
//     temporary stores), so that the cache and the readers that remember what they read need
//     not ask for it; a store whose state can move without this cache (another process writes
//     it) answers true, as the default does. The answer is the same for the store's whole life
//     (the cache asks once). A state that moves is a counter: every UpdateState, this cache's
//     or another writer's, moves it on by exactly one (the cache tells its own moves by that).
//   - WritesCanFail: false for a store whose InternalWritePage of an allocated number cannot
//     fail (the memory store keeps its pages in memory); the cache then neither reads the
//     stored bytes before a commit nor puts them back after a failed write, and may take the
//     written buffers over (InternalAdoptPage). True, the default, for a store over a file.
//   - ExpectNewPages(count) / EndNewPages (optional): a writer about to add `count` pages one
//     after the other (InternalAddPage) may say so first, and then says EndNewPages after the
//     last one or after a failure. A store that allocates in runs may take them at once; the
//     pages and their numbers are those it would give one at a time. EndNewPages gives back
//     what was taken ahead and not added (it raises the store's release errors). Called outside
//     the cache's critical section (a store that needs it takes it).
//   - FlushFileBuffers: makes every page written so far durable (a store over a file syncs it).
//     The cache calls it at the end of every ApplyChanges, so a commit reports success only
//     after its pages are durable; a failure fails the commit.
//   - BeginApply(pageNos) / EndApply (optional; stores whose writes can fail): the cache's
//     ApplyChanges brackets its work with them: BeginApply before it reads or writes anything,
//     with the numbers of the stored pages it is about to overwrite (the dirty pages the
//     session did not add), and EndApply after its last step (FlushFileBuffers), also when a
//     step failed. A store over a file makes the bracketed writes atomic there (the disk store
//     journals the pages' old bytes). A BeginApply that raises fails the commit with nothing
//     written; an EndApply that raises after a successful commit fails it as a failed flush
//     does; after a failed step its errors are dropped.
//   - KeepsOverwrittenPages / PutBackPage (optional): a store that read the stored bytes of
//     the pages BeginApply named anyway (the disk store, for its journal) may keep them until
//     EndApply and say so (KeepsOverwrittenPages, asked after BeginApply); the cache then reads
//     no copies of its own before the commit's writes, and puts a page back after a failed
//     write with PutBackPage (the bytes the page had when BeginApply named it; nothing for a
//     page BeginApply did not name). PutBackPage raises the store's write errors.
//   - SaveToStream / LoadFromStream: the store's stream form, if it has one. A load replaces the
//     whole store only when it succeeds; a failed load leaves the store as it was.
// Failures raise EVLMException with the store's codes (or the class library's exceptions of
// the file seam, which the stores in this library convert into engine codes).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/VLMMemory.h"

class TStream;
class TVLMPage;

class TVLMPageStore {
 public:
  TVLMPageStore() = default;
  virtual ~TVLMPageStore() = default;
  TVLMPageStore(const TVLMPageStore&) = delete;
  TVLMPageStore& operator=(const TVLMPageStore&) = delete;

  virtual uint16_t PageSize() const = 0;
  virtual uint16_t PageHeaderSize() const = 0;
  // Pages allocated now.
  virtual int32_t GetPageCount() const = 0;
  virtual bool HasState() const { return true; }
  virtual bool WritesCanFail() const { return true; }
  virtual uint32_t GetState() { return 0; }
  virtual uint32_t UpdateState() { return 0; }

  virtual void InternalAddPage(TVLMPage& page) = 0;
  virtual void InternalRemovePage(int32_t pageNo) = 0;
  virtual void InternalReadPage(TVLMPage& page) = 0;
  virtual void InternalWritePage(TVLMPage& page) = 0;
  virtual void InternalWritePages(TVLMPage* const* pages, int32_t count, int32_t& written) {
    for (written = 0; written < count; ++written) InternalWritePage(*pages[written]);
  }
  virtual bool InternalLendPage(TVLMPage& /*page*/) { return false; }
  virtual bool InternalAdoptPage(TVLMPage& /*page*/, TVLMMemPtr& /*previous*/) { return false; }
  virtual void ExpectNewPages(int64_t /*count*/) {}
  virtual void EndNewPages() {}

  virtual void FlushFileBuffers() {}
  virtual void BeginApply(const std::vector<int32_t>& /*pageNos*/) {}
  virtual void EndApply() {}
  virtual bool KeepsOverwrittenPages() const { return false; }
  virtual void PutBackPage(int32_t /*pageNo*/) {}
  virtual void SaveToStream(TStream& /*stream*/) {}
  virtual void LoadFromStream(TStream& /*stream*/) {}

  // Raises the store's "pages not released" error when pages are still allocated, then
  // releases what the store holds outside memory (a temporary file). Called by the cache's
  // Close; the destructor releases quietly.
  virtual void Close() {}
  // True when the store's fields agree with each other (for tests).
  virtual bool CheckInvariants() const { return true; }
};
