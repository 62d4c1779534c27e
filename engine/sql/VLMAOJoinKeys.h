// The keyed join's look-up: the rows of the searched side under their integer join keys.
//
// A key is Width 64-bit integers (NULL keys are never entered: they match nothing). Rows are
// entered once each, in the searched side's order, and a key's rows read back in that order.
// A one-integer key lives in a flat table (open addressing, linear probing, at most half full,
// the key compared in place); a wider key in a hash map of key vectors. Both answer the same.
//
// Ownership: the table owns its rows; a list Find returns stays valid until the next Add,
// Reset or Clear. Find is const but keeps its last answer: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class TVLMAOJoinKeys {
 public:
  // Empties the table for keys of Width integers. AllowFlat false keeps a one-integer key in the
  // map too (the tests compare the two).
  void Reset(size_t Width, bool AllowFlat = true);
  void Clear() { Reset(FWidth, FAllowFlat); }
  // Whether the flat table holds the keys.
  bool Flat() const { return FFlat; }
  // Enters Row under Key (Width integers). Requires: Width > 0.
  void Add(const int64_t* Key, int32_t Row);
  // The rows of Key (Width integers) in the order they were entered; nil when none. The flat
  // table's repeated key answers here, the rest out of line.
  [[gnu::always_inline]] const std::vector<int32_t>* Find(const int64_t* Key) const {
    if (FFlat && FLastValid && FLastKey == Key[0]) return FLastRows;
    return FindAfresh(Key);
  }

 private:
  struct TKeyHash {
    size_t operator()(const std::vector<int64_t>& Key) const;
  };
  static uint64_t Mix(int64_t Key);
  // Find without the last answer.
  const std::vector<int32_t>* FindAfresh(const int64_t* Key) const;
  // The flat table's slot of Key: the one holding it, or the empty slot where it goes.
  size_t FlatSlot(int64_t Key) const;
  void GrowFlat();

  size_t FWidth = 0;
  bool FAllowFlat = true;
  bool FFlat = false;
  // Flat table: slot i holds FSlotKeys[i] when FSlotGroups[i] > 0, its rows being
  // FGroups[FSlotGroups[i] - 1]; the slot count is a power of two.
  std::vector<int64_t> FSlotKeys;
  std::vector<int32_t> FSlotGroups;
  std::vector<std::vector<int32_t>> FGroups;
  // Wider keys.
  std::unordered_map<std::vector<int64_t>, std::vector<int32_t>, TKeyHash> FMap;
  mutable std::vector<int64_t> FScratch;
  // The flat table's last answer: the rows of one scanned key often come one after another, and
  // a repeated key is answered without its slot. Forgotten by Add and Reset.
  mutable bool FLastValid = false;
  mutable int64_t FLastKey = 0;
  mutable const std::vector<int32_t>* FLastRows = nullptr;
};
