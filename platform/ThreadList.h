// The class library's thread-safe list: a list of pointers and a re-entrant lock.
//
// The process-wide lists of the access layer (sessions, datasets) are TThreadLists. Each
// operation below takes the lock for its own duration; LockList enters the lock and hands out
// the list itself for a longer look (a lookup and whatever must see the same list), until the
// matching UnlockList. The lock is the platform's TCriticalSection (re-entrant): the thread that
// holds it may call every operation, and LockList again, meanwhile.
//
// Ownership: the list holds pointers it does not own; whoever frees an item removes it first.
// Add ignores an item already in the list (each item is there at most once).
// Failure: Items with an index outside 0 .. Count() - 1 raises EListError
// "List index out of bounds (%d)".
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/Format.h"
#include "platform/SyncObjs.h"
#include "platform/SysUtils.h"

template <class T>
class TThreadList {
 public:
  TThreadList() = default;
  TThreadList(const TThreadList&) = delete;
  TThreadList& operator=(const TThreadList&) = delete;

  void Add(T* Item) {
    TCriticalSectionGuard guard(FLock);
    if (std::find(FList.begin(), FList.end(), Item) == FList.end()) FList.push_back(Item);
  }
  // Removes the item (nothing when it is not there).
  void Remove(T* Item) {
    TCriticalSectionGuard guard(FLock);
    const auto it = std::find(FList.begin(), FList.end(), Item);
    if (it != FList.end()) FList.erase(it);
  }
  void Clear() {
    TCriticalSectionGuard guard(FLock);
    FList.clear();
  }
  int32_t Count() {
    TCriticalSectionGuard guard(FLock);
    return static_cast<int32_t>(FList.size());
  }
  T* Items(int32_t Index) {
    TCriticalSectionGuard guard(FLock);
    if (Index < 0 || Index >= static_cast<int32_t>(FList.size()))
      throw EListError(Format("List index out of bounds (%d)", Index));
    return FList[static_cast<size_t>(Index)];
  }
  bool Contains(const T* Item) {
    TCriticalSectionGuard guard(FLock);
    return std::find(FList.begin(), FList.end(), Item) != FList.end();
  }

  // Enters the lock and returns the list; every LockList needs its UnlockList.
  std::vector<T*>& LockList() {
    FLock.Enter();
    return FList;
  }
  void UnlockList() { FLock.Leave(); }

 private:
  TCriticalSection FLock;
  std::vector<T*> FList;
};

// Holds a TThreadList locked for its own life and shows its list.
template <class T>
class TThreadListGuard {
 public:
  explicit TThreadListGuard(TThreadList<T>& List) : FOwner(List), FList(List.LockList()) {}
  ~TThreadListGuard() { FOwner.UnlockList(); }
  TThreadListGuard(const TThreadListGuard&) = delete;
  TThreadListGuard& operator=(const TThreadListGuard&) = delete;

  std::vector<T*>& List() { return FList; }

 private:
  TThreadList<T>& FOwner;
  std::vector<T*>& FList;
};
