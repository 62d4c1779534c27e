// TVLMScopedLock: holds an object's own lock (its Lock() / Unlock(), as the page cache, a
// database data object and the table locks manager have them) for the life of a scope.
#pragma once

template <class TLockable>
class TVLMScopedLock {
 public:
  explicit TVLMScopedLock(TLockable& object) : FObject(object) { FObject.Lock(); }
  ~TVLMScopedLock() { FObject.Unlock(); }
  TVLMScopedLock(const TVLMScopedLock&) = delete;
  TVLMScopedLock& operator=(const TVLMScopedLock&) = delete;

 private:
  TLockable& FObject;
};
