/*
 * Looks up a join key's row list. A one-integer key goes into open-addressed slot arrays, where
 * group number 0 marks an empty slot and a group number g names FGroups[g - 1]. Wider keys go into
 * a hash map of key vectors. Reset picks the mode and sizes the table, Add fills it, and
 * FindAfresh answers and, in the flat mode, remembers its answer for Find.
 */
#include "engine/sql/VLMAOJoinKeys.h"

#include <limits>

#include "engine/foundation/VLMException.h"

namespace {
constexpr size_t kFirstFlatSlots = 16;
}  // namespace

void TVLMAOJoinKeys::Reset(size_t Width, bool AllowFlat) {
  FWidth = Width;
  FAllowFlat = AllowFlat;
  FFlat = AllowFlat && Width == 1;
  FLastValid = false;
  FSlotKeys.clear();
  FSlotGroups.clear();
  FGroups.clear();
  FMap.clear();
  FScratch.assign(Width, 0);
  if (FFlat) {
    // Sixteen slots: FlatSlot masks with size - 1, so the count must stay a power of two; doubling
    // keeps it one.
    FSlotKeys.assign(kFirstFlatSlots, 0);
    FSlotGroups.assign(kFirstFlatSlots, 0);
  }
}

uint64_t TVLMAOJoinKeys::Mix(int64_t Key) {
  // The finaliser of splitmix64: neighbouring keys land far apart.
  auto x = static_cast<uint64_t>(Key);
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

size_t TVLMAOJoinKeys::TKeyHash::operator()(const std::vector<int64_t>& Key) const {
  uint64_t hash = 1469598103934665603ULL;
  for (const int64_t part : Key) {
    hash ^= static_cast<uint64_t>(part);
    hash *= 1099511628211ULL;
    hash ^= hash >> 29;
  }
  return static_cast<size_t>(hash);
}

size_t TVLMAOJoinKeys::FlatSlot(int64_t Key) const {
  const size_t mask = FSlotKeys.size() - 1;
  size_t slot = static_cast<size_t>(Mix(Key)) & mask;
  while (FSlotGroups[slot] != 0 && FSlotKeys[slot] != Key) slot = (slot + 1) & mask;
  return slot;
}

void TVLMAOJoinKeys::GrowFlat() {
  std::vector<int64_t> keys(FSlotKeys.size() * 2, 0);
  std::vector<int32_t> groups(FSlotGroups.size() * 2, 0);
  // The doubled arrays are swapped in first, so FlatSlot probes the new table while the old
  // entries are re-entered.
  keys.swap(FSlotKeys);
  groups.swap(FSlotGroups);
  for (size_t i = 0; i < keys.size(); ++i) {
    if (groups[i] == 0) continue;
    const size_t slot = FlatSlot(keys[i]);
    FSlotKeys[slot] = keys[i];
    FSlotGroups[slot] = groups[i];
  }
}

void TVLMAOJoinKeys::Add(const int64_t* Key, int32_t Row) {
  FLastValid = false;
  if (!FFlat) {
    FScratch.assign(Key, Key + FWidth);
    FMap[FScratch].push_back(Row);
    return;
  }
  size_t slot = FlatSlot(Key[0]);
  if (FSlotGroups[slot] != 0) {
    FGroups[static_cast<size_t>(FSlotGroups[slot]) - 1].push_back(Row);
    return;
  }
  // A new key: the table stays at most half full.
  if ((FGroups.size() + 1) * 2 > FSlotKeys.size()) {
    // With 16 slots the ninth key gives (8 + 1) * 2 = 18 > 16 and doubles to 32. The slot is
    // probed again because the old one is meaningless after growth.
    GrowFlat();
    slot = FlatSlot(Key[0]);
  }
  if (FGroups.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw ERangeError();
  FGroups.push_back({Row});
  FSlotKeys[slot] = Key[0];
  // The group's one-based number, so 0 still marks an empty slot.
  FSlotGroups[slot] = static_cast<int32_t>(FGroups.size());
}

const std::vector<int32_t>* TVLMAOJoinKeys::FindAfresh(const int64_t* Key) const {
  if (FFlat) {
    const int32_t group = FSlotGroups[FlatSlot(Key[0])];
    FLastRows = group == 0 ? nullptr : &FGroups[static_cast<size_t>(group) - 1];
    FLastKey = Key[0];
    FLastValid = true;
    return FLastRows;
  }
  // The map path leaves FLastValid false, so Find always comes here for wider keys.
  FScratch.assign(Key, Key + FWidth);
  const auto match = FMap.find(FScratch);
  return match == FMap.end() ? nullptr : &match->second;
}
