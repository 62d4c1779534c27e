// TVLMSortedPtrArray: a sorted map from int32 keys to pointer-sized values, held as two parallel
// arrays under the shared growth rule (AllocBy 1000, DeAllocBy 1000, MaxAllocBy 10000).
// Duplicate keys are allowed; a new key goes before the equal keys already held.
//
// TVLMSortedStringPtrArray: a plain, unowning list of pointers (the class library's pointer
// list); the metadata definition collections keep their entries in one.
//
// Failures:
//   Delete(Key) raises the class library's plain Exception, not EVLMException:
//     "TVLMSortedIntArray.Delete - no elements in array!" on an empty array;
//     "TVLMSortedIntArray.Delete - element not found, key = <key>, itemCount = <count>!" when
//     no item has the key.
//   EVLMException ErrorLInvalidItemNumber: 11906 DeleteByPosition
//   outside the items, 11907 InsertByPosition outside 0 .. ItemCount, 11908 SetSize below 0.
//   TVLMSortedStringPtrArray raises EListError "List index out of bounds (<i>)" for an index
//   outside its items.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/VLMContainersGrowth.h"

class TVLMSortedPtrArray {
 public:
  explicit TVLMSortedPtrArray(int32_t size = 0);
  TVLMSortedPtrArray(const TVLMSortedPtrArray&) = delete;
  TVLMSortedPtrArray& operator=(const TVLMSortedPtrArray&) = delete;

  int32_t ItemCount() const { return FItemCount; }
  int32_t AllocatedItemCount() const { return static_cast<int32_t>(FKeys.size()); }
  // Requires: 0 <= i < ItemCount.
  int32_t Key(int32_t i) const { return FKeys[static_cast<size_t>(i)]; }
  intptr_t Value(int32_t i) const { return FValues[static_cast<size_t>(i)]; }

  // The growth rule; items added by growth are (0, 0) until set.
  void SetSize(int32_t n);
  // Inserts at FindPositionForInsert(key).
  void Insert(int32_t key, intptr_t value);
  // The value of an item with `key`, or -1.
  intptr_t Find(int32_t key) const;
  // The index of the first item with `key`, or -1.
  int32_t FindPosition(int32_t key) const;
  // The index of the first item whose key is not below `key` (ItemCount when there is none).
  int32_t FindPositionForInsert(int32_t key) const;
  // Deletes the first item with `key` (see the failures above).
  void Delete(int32_t key);
  void DeleteByPosition(int32_t i);
  // Requires: the key keeps the order at position i.
  void InsertByPosition(int32_t i, int32_t key, intptr_t value);

 private:
  TVLMGrowthRule<int32_t> FRule{1000, 1000, 10000};
  std::vector<int32_t> FKeys;
  std::vector<intptr_t> FValues;
  int32_t FItemCount = 0;
};

class TVLMSortedStringPtrArray {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  void* Items(int32_t i) const;
  void SetItems(int32_t i, void* item);
  // Appends; returns the new item's index.
  int32_t Add(void* item);
  // Inserts at 0 .. Count.
  void Insert(int32_t i, void* item);
  void Delete(int32_t i);
  // Deletes the first occurrence; returns its former index or -1.
  int32_t Remove(void* item);
  int32_t IndexOf(const void* item) const;
  void Clear() { FItems.clear(); }

 private:
  void CheckIndex(int32_t i, int32_t limit) const;

  std::vector<void*> FItems;
};
