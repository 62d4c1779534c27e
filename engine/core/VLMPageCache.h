// TVLMPageManager: the page cache through which every page of a store is read and changed.
//
// The cache owns one page store (VLMPageStore.h) and every page object it hands out. It is
// shared by all sessions of a process that use the store; a session (an int32 ID chosen by
// the caller; the disk storage uses -2 for its own work) gets private copies of the pages it
// changes until it applies (commits) or cancels (rolls back) its changes, while other sessions
// keep reading the last applied bytes.
//
// Lists and states. Every page object is in exactly one list, named by its PageList():
//   - the shared list: clean pages, least recently released first, at most one object per page
//     number. A page in it is clean except while the session holding it has set IsDirty and
//     not yet released it;
//   - one dirty list per session: the pages the session changed or added and has not applied,
//     at most one object per page number, all with IsDirty set.
// A page with UseCount > 0 is held by the session recorded in it (SessionID()). Per page number
// and session the states are: not cached; shared clean (in use or not); private dirty.
// GetPage brings a page into the shared list; PutPage of a changed page moves it into its
// session's dirty list when its use count reaches 0; ApplyChanges writes the session's dirty
// pages and returns them to the shared list; CancelChanges drops them. CheckInvariants()
// checks all of this.
//
// Lent pages. A caller that asks for it (GetPage with lend) may get a page that shares the
// stored bytes of a store that keeps its pages in memory (OwnBuffer false, no copy made). Such a
// holder promises to make the page its own copy (OwnPageBuffer) before it changes a byte of it,
// so that the store's bytes change only when a session applies its changes. A page handed to a
// caller that did not ask for it is always its own copy, and a page in a dirty list always owns
// its buffer. ApplyChanges lets such a store take a written page's buffer over instead of
// copying it, while no other page object is lent that page.
//
// Change stamp. ChangeStamp() moves on whenever the bytes that GetPage would hand some session
// for some page may have changed since: a page added, released from a hold that changed it
// (that set IsDirty, also on a page dirty before; a hold of a changed page that only read it
// does not count) or noted as removed, a session's changes applied or cancelled, the store loaded or closed, or a change of
// the store's state seen. What a caller derives from pages (a position in a tree) stays true
// while the stamp stays the same.
//
// Outside-change stamp. OutsideChangeStamp() moves on whenever the bytes that GetPage would hand
// a session may have changed other than by holders changing the pages they hold, and whenever a
// page object may leave a session's dirty list: a session's changes applied or cancelled, the
// store loaded or closed, a change of the store's state seen. While it stays the same, a page
// that a session found in its dirty list is still that object, changed only by that session's
// holders, and every page changed only through holders' changes; a caller that notes its own
// changes of some pages (a tree of pages) knows them to be as it left them.
//
// Page memos. The cache drops a page object's memo (TVLMPage::Memo) where VLMPage.h says: what a
// reader derived from the object's bytes stays with it exactly while they stay the same.
//
// Store state. A page read or written is stamped with the store's state. Unless the manager is
// Exclusive, a shared page found by GetPage is read again when the store's state has moved
// since (another process wrote the store) and the caller's predicate, if any, agrees; a page
// whose holder has set IsDirty is never read again under it. Moves of this cache's own commits
// do not count: when UpdateState finds the state one past the state seen last, no other writer
// moved it meanwhile, and a clean page stamped with a state reached since another writer's move
// was last seen still holds the stored bytes (the commits of this cache return the pages they
// wrote, stamped anew, and drop those they removed); it is stamped anew at its next use instead
// of being read again (IsStampCurrent).
//
// Lock order (outermost first): the database list, a database data object, a table data
// object, its record manager, then this cache's lock. Every public operation enters the cache's
// lock for its whole run (or runs under the calling thread's THold of it); the store's operations run inside it and may enter it again (the lock
// is re-entrant). The free-memory figure and the file system of the stores are consulted under
// no lock of their own.
//
// Failures (EVLMException):
//   20090 "Page is used by other session"            GetPage of a page another session holds
//   20064 / 20065 "Invalid page number"               AddPage got no number / PutPage of page -1
//   20040 "Used page was released too early"         PutPage of a page not in its list
//   10665 "Error - invalid use count = %d, pageNo = %d"  PutPage of a page not held (count
//                                                    stays 0)
//   10822 / 10820 "Page is not dirty, pageNo = %d"   Apply / Cancel found a clean dirty-list page
//   10823 / 10821 "Cannot remove used page, pageNo = %d, UseCount = %d"  Apply / Cancel found
//                                                    a page of the session's changes in use
//   11961 "Page changes of session %d were not applied ..."  a store write failed during
//                                                    ApplyChanges; the store is as before
//   11950 "Page changes of session %d were applied incompletely ..."  a store write failed
//                                                    during ApplyChanges and the stored
//                                                    bytes could not be put back (see there)
//   11954 / 11955  LoadFromStream while pages are in use / changes are pending
//   20097 "Cannot free not commited pages, page manager classname = %s"  Close with pending
//                                                    changes
//   11956 "Cannot remove used page, pageNo = %d, UseCount = %d"  Close with a page in use
// Apply and Cancel check everything before they change anything: after 10820-10823 nothing has
// changed. The store's errors pass through the other operations with the cache as it was.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/VLMPageStore.h"
#include "engine/foundation/VLMContainersInt.h"
#include "platform/SyncObjs.h"

class TStream;
class TVLMPage;

inline constexpr char ErrorLApplyChangesIncomplete[] =
    "Page changes of session %d were applied incompletely: %d of %d pages written, writing "
    "pageNo = %d failed, the rest were dropped: %s";
// The same, when every page was written and a later step failed (the state's update, freeing a
// removed page, flushing the file buffers): the count says what was written.
inline constexpr char ErrorLApplyChangesIncompleteAfterWrites[] =
    "Page changes of session %d were applied incompletely: %d of %d pages written, then %s "
    "failed: %s";
inline constexpr int32_t kApplyChangesIncompleteCode = 11950;
inline constexpr char ErrorLApplyChangesFailed[] =
    "Page changes of session %d were not applied: writing pageNo = %d failed, the store is as it "
    "was and the changes are still pending: %s";
inline constexpr int32_t kApplyChangesFailedCode = 11961;

// Page number -> page object, for the lists below: open addressing with linear probing in a
// table of a power-of-two size kept at most half full, so that finding, adding and removing a
// number take no allocation (the table grows by doubling).
class TVLMPageNumberMap {
 public:
  // The object of the number, or nullptr.
  TVLMPage* Find(int32_t pageNo) const {
    if (FUsed == 0) return nullptr;
    for (size_t i = Home(pageNo);; i = (i + 1) & FMask) {
      const TSlot& slot = FSlots[i];
      if (slot.Page == nullptr) return nullptr;
      if (slot.PageNo == pageNo) return slot.Page;
    }
  }
  // Adds the number unless it is there already (false then, nothing changed).
  // Failure: std::bad_alloc when the table must grow (nothing changed).
  bool Insert(int32_t pageNo, TVLMPage* page);
  // Removes the number when it is there.
  void Erase(int32_t pageNo);
  void Clear();
  size_t Size() const { return FUsed; }

 private:
  struct TSlot {
    int32_t PageNo = 0;
    TVLMPage* Page = nullptr;  // nullptr: a free slot
  };
  // Fibonacci hashing: the high bits of the product.
  static size_t Home(int32_t pageNo, int32_t shift) {
    return (static_cast<uint32_t>(pageNo) * 0x9E3779B1u) >> shift;
  }
  size_t Home(int32_t pageNo) const { return Home(pageNo, FShift); }
  void Grow();

  std::vector<TSlot> FSlots;
  size_t FMask = 0;
  int32_t FShift = 32;
  size_t FUsed = 0;
};

// An ordered list of page objects that owns them. The pages are linked through their own
// neighbour fields, so appending, taking a page out and moving it to the end take constant
// time; a page is found by number through an index, in constant time while the list holds one
// object per number (the lists' rule; with duplicates Find falls back to a scan).
// Positional access (operator[]) goes through an order snapshot rebuilt after a change, so a
// loop over the positions of an unchanged list is linear; it is not safe against a concurrent
// change of the list (callers hold the cache's lock or own the session).
// Requires: a page's PageNo does not change while it is in a list.
class TVLMPageList {
 public:
  TVLMPageList();
  ~TVLMPageList();
  TVLMPageList(const TVLMPageList&) = delete;
  TVLMPageList& operator=(const TVLMPageList&) = delete;

  int32_t Count() const { return FCount; }
  TVLMPage* operator[](int32_t i) const;
  TVLMPage* First() const { return FHead; }
  // The page after `page` in this list, or nullptr. Requires: page is in this list.
  static TVLMPage* Next(const TVLMPage* page);
  // The first page with the number, or nullptr. Inline while the index answers (every page
  // step asks it, mostly of a list without duplicates).
  TVLMPage* Find(int32_t pageNo) const {
    if (FCount == 0) return nullptr;
    if (FUnindexed == 0) return FByNumber.Find(pageNo);
    return FindByWalk(pageNo);
  }
  // The position of the object, or -1 (linear).
  int32_t IndexOf(const TVLMPage* page) const;
  // True when the object is in the list.
  bool Contains(const TVLMPage* page) const;
  // Appends and takes ownership; the page's list becomes this one.
  void Append(std::unique_ptr<TVLMPage> page);
  // Gives up ownership of the object and removes it from the list. Requires: page is in it.
  std::unique_ptr<TVLMPage> Take(TVLMPage* page);
  // Gives up ownership of the object at `index` and removes it from the list.
  std::unique_ptr<TVLMPage> Take(int32_t index);
  // Moves the object to the end of the list, keeping the rest in order. Requires: page is in it.
  void MoveToEnd(TVLMPage* page);
  // Gives up ownership of every object, in list order, and leaves the list empty.
  std::vector<std::unique_ptr<TVLMPage>> TakeAll();
  // Frees every object.
  void Clear();
  // True when the links, the count and the index agree.
  bool CheckLinks() const;

 private:
  void Unlink(TVLMPage* page);
  // Find along the links (the list holds duplicates).
  TVLMPage* FindByWalk(int32_t pageNo) const;

  TVLMPage* FHead = nullptr;
  TVLMPage* FTail = nullptr;
  int32_t FCount = 0;
  // Page number -> the indexed object of that number (the first appended while none of its
  // number was indexed). FUnindexed counts the objects of a number already indexed.
  TVLMPageNumberMap FByNumber;
  int32_t FUnindexed = 0;
  mutable std::vector<TVLMPage*> FOrder;
  mutable bool FOrderValid = true;
};

// Decides, from a page's state stamp, whether a shared page should be synchronised with its
// store before it is handed out (the B-tree passes its table data's check).
using TVLMSynchronizationPredicate = std::function<bool(uint32_t stateStamp)>;

class TVLMPageManager {
 public:
  // Takes the store over. Capacity VLMDefaultPageMangerCacheCapactiy, not exclusive.
  // Requires: store is not null.
  explicit TVLMPageManager(std::unique_ptr<TVLMPageStore> store);
  // Frees every page object and the store quietly, also with changes pending (they are lost).
  // Call Close first to have pending changes and unreleased pages reported.
  virtual ~TVLMPageManager();
  TVLMPageManager(const TVLMPageManager&) = delete;
  TVLMPageManager& operator=(const TVLMPageManager&) = delete;

  // The class name shown by 20097.
  virtual const char* ClassName() const { return "TVLMPageManager"; }

  // Holds the cache's lock for its life. A caller about to make several calls in a row (a walk
  // through a tree's pages that changes one, the page steps of one record write) enters the lock
  // once: while the innermost hold of the calling thread is one on this cache, the cache's
  // operations on that thread, and holds made inside it, run under it without entering the lock
  // again. The caller takes no lock that comes before this one in the lock order meanwhile.
  // Requires: holds of a thread end in the reverse order of their making (scoped objects).
  class THold {
   public:
    explicit THold(TVLMPageManager& manager);
    ~THold();
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;

   private:
    TVLMPageManager& FManager;
    const TVLMPageManager* FOuter;
  };
  // True when the calling thread's innermost hold is one on this cache (for tests and checks).
  bool HeldByThisThread() const;

  // The page `pageNo` as `sessionID` sees it: its own changed copy, else the shared copy
  // (synchronised as described above), else a copy read from the store. The caller holds it
  // (UseCount + 1) until PutPage. Failure: 20090 (nothing changes), the store's read errors
  // (the page is not cached then).
  // With lend, the page may share the stored bytes (see "Lent pages" above).
  TVLMPage* GetPage(int32_t sessionID, int32_t pageNo,
                    const TVLMSynchronizationPredicate& synchronizationRequired = {},
                    bool lend = false);
  // Holds again a page object the caller held and released, without looking it up: true, the
  // page held as GetPage would hand it (UseCount + 1), when `page` is still the object of
  // `pageNo` in `sessionID`'s dirty list. For a caller that released the page while it was in
  // that list (InDirtyList of its hold) and read OutsideChangeStamp() after the release as
  // `stamp`: while the stamp has not moved the object is alive and still there (see
  // "Outside-change stamp"), so `page` is only looked at then. False, nothing changed,
  // otherwise (the stamp moved, another page number or session): the caller uses GetPage.
  bool HoldAgain(TVLMPage* page, int32_t sessionID, int32_t pageNo, uint64_t stamp);
  // A new page from the store, held by the caller (UseCount 1), dirty and private to the
  // session until applied. Its bytes are what the store gave (zeros for a fresh buffer).
  // Failure: 20064, the store's errors (nothing is allocated then).
  TVLMPage* AddPage(int32_t sessionID);
  // Releases one acquisition. A caller that changed the page sets IsDirty first, also when the
  // page was dirty already (TVLMDirtyFlag): the change stamp moves and the page's memo goes
  // at every release while the flag was set in the page's hold (builds without NDEBUG check at
  // the hold's end that a hold which did not set it left the bytes of a changed page as they
  // were). When the
  // count reaches 0, a changed shared page moves to its session's dirty list and a clean one
  // to the end of the shared list, and the shared list is trimmed to the capacity from its
  // head, skipping pages in use. A changed page that still shares the stored bytes gets a copy
  // of them first. Failure: 20065, 20040, 10665 (nothing changes), the memory manager's.
  void PutPage(TVLMPage* page);
  // Makes a lent page its own copy of the bytes it shares (nothing for a page that owns its
  // buffer), in a buffer the store gave back when it took a written one over, else a new one.
  // The holder calls it before it changes the page. Failure: the memory manager's (the page as
  // it was).
  void OwnPageBuffer(TVLMPage& page);
  // OwnPageBuffer for a holder about to remove `count` bytes at `from` from the run of bytes
  // that ends at `end` (from + count <= end <= the page size), moving the rest of the run down
  // over them: the copy is made with that move done, the bytes from end - count on as they
  // were, just as the copy followed by the move would leave them. True when it copied (the move
  // is done); false when the page owned its buffer already (the holder moves the bytes).
  bool OwnPageBufferRemoving(TVLMPage& page, size_t from, size_t count, size_t end);
  // See "Change stamp" above. Read without the cache's lock.
  uint64_t ChangeStamp() const { return FChangeStamp.load(std::memory_order_acquire); }
  // See "Outside-change stamp" above. Read without the cache's lock.
  uint64_t OutsideChangeStamp() const { return FOutsideChangeStamp.load(std::memory_order_acquire); }
  // True when the page is in its holder's session's dirty list (changed by that session, not
  // applied). Requires: the caller holds the page.
  bool InDirtyList(const TVLMPage& page) const;
  // Notes a change of the bytes of `page` that its session made without holding it, as the
  // release of a hold that set IsDirty notes one: the change stamp moves and the page's memo
  // goes. For a caller that found the object in its session's dirty list (a hold's
  // InDirtyList) while OutsideChangeStamp() has not moved since: the object is still there,
  // the session's own copy, and owns its buffer. Requires: no one holds the page; the calling
  // thread works for that session.
  void NoteUnheldChange(TVLMPage& page);
  // Notes that the session frees the page when it applies its changes.
  void RemovePage(int32_t sessionID, int32_t pageNo);

  // Commits the session's changes: every dirty page is written (or its buffer taken over by the
  // store, see "Lent pages"), then the state moves on (UpdateState, also with nothing to do, for
  // a session the cache has seen), and the written pages return to the shared list stamped with
  // the new state (any other shared copy of its number is refreshed or dropped); then every
  // removed page is freed in the store and its objects dropped, and the store makes the written
  // pages durable (FlushFileBuffers). A session the cache has never seen: nothing happens.
  // The state moves on only after the last write: another process that takes the new state
  // finds every page of the commit written, and one that read a page while the commit was
  // being written stamped it with the old state and reads it again at its next look.
  // Checks first, before any write: every dirty-list page is dirty (10822) and not in use, and
  // no object of a removed page is in use (10823). When the store's writes can fail
  // (WritesCanFail), before the first write the stored bytes of every changed page that the
  // session did not add are read (by the store itself when it keeps them from its BeginApply,
  // KeepsOverwrittenPages; then it puts them back, PutBackPage), so that a failed commit leaves
  // the store as it was before it: when a store write fails, the pages written so far and the
  // failing one get their stored bytes back, nothing is freed, and 11961 reports the commit as
  // not applied, with the store's message; the session's changes stay pending, to be applied
  // again or cancelled (which frees the added pages). When UpdateState fails after the writes,
  // the written pages get their stored bytes back the same way and UpdateState's error passes
  // on with the changes pending. Whenever bytes were put back, the state still moves on if the
  // store lets it (another process may have read them). Only when a stored copy cannot be
  // written back does 11950 report the commit as failed and incomplete: the pages written so
  // far stay written and the session's other changes are dropped (added pages stay allocated).
  // A removed page that the store cannot free, or a FlushFileBuffers that fails, after every
  // write succeeded also gives 11950 (the writes stand; the remaining removed pages are not
  // freed). The store's read errors pass through with nothing written and the changes pending.
  void ApplyChanges(int32_t sessionID);
  // Rolls the session's changes back: its dirty pages are dropped (the next GetPage reads the
  // stored bytes), the pages it added are freed in the store, the pages it removed are kept.
  // Checks first: 10820, 10821 (nothing changes then).
  void CancelChanges(int32_t sessionID);

  // Raises 20097 when a session has pending changes and 11956 when a page is in use (nothing is
  // freed then); otherwise frees every page object, then closes the store (whose "pages not
  // released" error, 20023 or 20036, passes through).
  virtual void Close();

  void Lock() { FLock.Enter(); }
  void Unlock() { FLock.Leave(); }

  int32_t GetPageCount();
  // The store's state moved on; a state memo of this thread for this cache takes the new state.
  uint32_t UpdateState();
  // The store's state; a state other than the one seen last moves the change stamp on. While a
  // state memo for this cache lives on the calling thread, its state, without asking the store
  // (see TVLMPageStateMemo).
  uint32_t GetState();
  // GetState for a caller that only wants a change of the store's state to move the change
  // stamp, and keeps `lookEpoch` between its looks (0 at first; one per caller, touched only
  // under that caller's own lock). A store whose answer is known to be the one the caller's last
  // look took may be left unasked: the call then changes nothing, exactly as GetState would not
  // have. Here every look asks; a file's cache overrides it (VLMDiskPageManager.h).
  virtual void LookAtState(uint64_t& lookEpoch);
  // Whether a clean page stamped `stamp` holds the stored bytes at `state`, the state seen last
  // (see "Store state"). Requires: the cache's lock held.
  bool IsStampCurrent(uint32_t stamp, uint32_t state) const;
  void FlushFileBuffers();
  // The store's stream form. Save writes the applied state. Load requires that no page is in
  // use (11954) and no session has pending changes (11955); it drops the cached pages.
  virtual void SaveToStream(TStream& stream);
  virtual void LoadFromStream(TStream& stream);

  uint16_t PageSize() const { return FStore->PageSize(); }
  uint16_t PageHeaderSize() const { return FStore->PageHeaderSize(); }
  TVLMPageStore& Store() const { return *FStore; }
  // The store's HasState, asked once when the cache took the store over (a store answers it
  // alike for its whole life).
  bool StoreHasState() const { return FStoreHasState; }

  int32_t CacheCapacity() const { return FCacheCapacity; }
  // Requires: value >= 0. Takes effect at the next trim.
  void SetCacheCapacity(int32_t value);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value) { FExclusive = value; }

  // For tests and checks.
  const TVLMPageList& SharedList() const { return FSharedList; }
  // The session's dirty list, or nullptr when the cache has not seen the session.
  const TVLMPageList* DirtyList(int32_t sessionID) const;
  // True when a session has dirty, added or removed pages.
  bool HasPendingChanges() const;
  // True when the list and page invariants above hold (and the store's own).
  bool CheckInvariants() const;

 private:
  struct TSession {
    TSession(int32_t id);
    int32_t SessionID;
    TVLMPageList DirtyList;
    TVLMIntegerArray AddedPages;
    TVLMIntegerArray RemovedPages;
  };

  TSession* FindSession(int32_t sessionID) const;
  // The session's record, made when it has none; the one asked for last is answered inline.
  TSession& GetSession(int32_t sessionID) {
    if (FLastSession != nullptr && FLastSession->SessionID == sessionID) return *FLastSession;
    return FindOrAddSession(sessionID);
  }
  TSession& FindOrAddSession(int32_t sessionID);
  // GetPage of a page in no list: read from the store (or lent its bytes) into the shared list,
  // unheld. Out of line: the hit path then saves no registers for it.
  [[gnu::noinline]] TVLMPage* ReadIntoSharedList(int32_t sessionID, int32_t pageNo, bool lend);
  std::unique_ptr<TVLMPage> NewPage();
  // A page object for a store read: a spare one (its owned buffer kept, its state reset) when
  // the cache has one, else NewPage().
  std::unique_ptr<TVLMPage> NewReadPage();
  // A page object for a lent read: a spare one without a buffer when the cache has one.
  std::unique_ptr<TVLMPage> NewLentPage();
  // Keeps a page object dropped from the shared list as a spare when it owns a buffer, or
  // without its buffer when it was lent one, while fewer than kMaxSparePages of its kind are
  // kept; frees it otherwise.
  void Recycle(std::unique_ptr<TVLMPage> page);
  void TrimSharedList();
  void CheckChangesBeforeApply(const TSession& session) const;
  void CheckChangesBeforeCancel(const TSession& session) const;
  void ReturnWrittenPage(std::unique_ptr<TVLMPage> page, uint32_t state);
  // ApplyChanges after its checks: the writes, the state, the removed pages and the flush
  // (putBack: the store's writes can fail, see ApplyChanges).
  void ApplySessionChanges(TSession& session, bool putBack);
  // The numbers of the session's dirty pages that it did not add, in dirty-list order.
  std::vector<int32_t> OverwrittenPages(const TSession& session) const;
  // Copies of the stored bytes of the session's dirty pages, one per dirty-list position, nil
  // for a page the session added. Failure: the store's read errors (nothing kept).
  std::vector<std::unique_ptr<TVLMPage>> ReadStoredCopies(const TSession& session);
  // Writes the first `count` copies back to the store (then syncs it) and gives every copy up
  // (as a spare where it may be kept). With storeKeeps (the store kept the stored bytes,
  // KeepsOverwrittenPages) the store puts the first `count` pages of the session's dirty list
  // back itself instead. False when a write back failed. Never throws.
  bool WriteStoredCopies(const TSession& session, bool storeKeeps,
                         std::vector<std::unique_ptr<TVLMPage>>& copies, int32_t count) noexcept;
  // UpdateState after a failed commit wrote bytes (put back or not); the state seen last when
  // the store refuses. Never throws.
  uint32_t MoveStateOnQuietly() noexcept;
  // The first `count` pages of the session's dirty list were written: ReturnWrittenPage each;
  // the rest stay in the dirty list, in order.
  void ReturnWrittenPages(TSession& session, int32_t count, uint32_t state);
  void DropRemovedPage(TSession& session, int32_t pageNo);
  void DropChanges(TSession& session);
  const TVLMPage* FirstPageInUse() const;
  void FreeAllPages();

  // The cache's lock for one operation: entered, unless the calling thread's innermost THold
  // is on this cache (then the lock is held already for the whole operation).
  class TEntry {
   public:
    explicit TEntry(const TVLMPageManager& manager);
    ~TEntry() {
      if (FLock != nullptr) FLock->Leave();
    }
    TEntry(const TEntry&) = delete;
    TEntry& operator=(const TEntry&) = delete;

   private:
    TCriticalSection* FLock;
  };

  mutable TCriticalSection FLock;
  std::unique_ptr<TVLMPageStore> FStore;
  const bool FStoreHasState;
  int32_t FCacheCapacity;
  TVLMPageList FSharedList;
  // Page objects trimmed from the shared list, kept with their buffers so that the next store
  // read needs no allocation. In no list; freed with the cache and by Close.
  static constexpr size_t kMaxSparePages = 8;
  std::vector<std::unique_ptr<TVLMPage>> FSparePages;
  std::vector<std::unique_ptr<TVLMPage>> FSpareLentPages;
  // Page buffers the store gave back (InternalAdoptPage), for the next lent page made its own.
  std::vector<TVLMMemPtr> FSpareBuffers;
  std::vector<std::unique_ptr<TSession>> FSessions;
  // The session record found last (sessions are only ever added until Close).
  mutable TSession* FLastSession = nullptr;
  bool FExclusive = false;
  std::atomic<uint64_t> FChangeStamp{0};
  std::atomic<uint64_t> FOutsideChangeStamp{0};
  uint32_t FLastState = 0;
  // The state seen when another writer's move was last seen: stamps from it to FLastState are
  // current (only this cache's own updates moved the state since).
  uint32_t FCurrentSince = 0;
  bool FStateSeen = false;

  void Changed() { FChangeStamp.fetch_add(1, std::memory_order_acq_rel); }
  // The last holder released the page: the next hold begins with IsDirty not yet set in it.
  static void EndHold(TVLMPage& page);
  void OutsideChanged() { FOutsideChangeStamp.fetch_add(1, std::memory_order_acq_rel); }
  // Writes the dirty page, or lets the store take its buffer over when nothing else is lent
  // that page.
  void WritePage(TVLMPage& page);
};

// A state memo: for as long as it lives, the page cache's GetState on the thread that made it
// answers `state` without asking the store, and so do the store-state checks of the pages that
// GetPage hands out on that thread. The other threads, and other caches, are not affected; a
// memo made inside another one (any cache) hides it until it goes; UpdateState on the thread
// gives the memo the new state.
//
// For a read whose result is kept only when the store's state, checked after the read, is
// still `state` (the disk table's reads without a lock): when the check passes the state was
// `state` all along, so every answer was the one the store would have given; when it fails the
// result is dropped, and a page read from the store meanwhile is stamped with a state older
// than its bytes, which only causes one read again later (never a stale page).
// Requires: the cache outlives the memo; memos of a thread end in the reverse order of their
// making.
class TVLMPageStateMemo {
 public:
  TVLMPageStateMemo(const TVLMPageManager& pageManager, uint32_t state);
  ~TVLMPageStateMemo();
  TVLMPageStateMemo(const TVLMPageStateMemo&) = delete;
  TVLMPageStateMemo& operator=(const TVLMPageStateMemo&) = delete;

  // This thread's innermost memo when it is for `pageManager`, else nullptr.
  static TVLMPageStateMemo* For(const TVLMPageManager& pageManager);

  uint32_t State() const { return FState; }
  void SetState(uint32_t state) { FState = state; }

 private:
  const TVLMPageManager* FPageManager;
  uint32_t FState;
  TVLMPageStateMemo* FOuter;
};
