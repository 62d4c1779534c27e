// A set of definition names for the duplicate checks of definition lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "engine/core/VLMShortString.h"

// Names compared as IsSameName compares them (upper-cased with AnsiUpperChar). The first names
// are kept in the set's own room and compared with each new name one by one (most differ in
// length, which is tested first); past that room every name is kept by the hash of its
// upper-cased form and compared in full only with the names of the same hash. The set holds no
// copy: the texts must outlive it.
class TVLMNameSet {
 public:
  TVLMNameSet() {}  // the room is filled as names come: nothing to set up for a few names
  TVLMNameSet(const TVLMNameSet&) = delete;
  TVLMNameSet& operator=(const TVLMNameSet&) = delete;

  // Adds Name unless the set holds a name that IsSameName takes for it; true when it was added.
  bool Insert(std::string_view Name) {
    if (FMore == nullptr) {
      for (size_t i = 0; i < FCount; ++i) {
        if (IsSameName(FRoom[i].View(), Name)) return false;
      }
      if (FCount < kRoom) {
        FRoom[FCount++] = {Name.data(), Name.size()};
        return true;
      }
      FMore = std::make_unique<std::unordered_multimap<uint64_t, std::string_view>>();
      for (size_t i = 0; i < FCount; ++i) FMore->emplace(UpperHash(FRoom[i].View()), FRoom[i].View());
    }
    const uint64_t hash = UpperHash(Name);
    const auto [first, last] = FMore->equal_range(hash);
    for (auto it = first; it != last; ++it) {
      if (IsSameName(it->second, Name)) return false;
    }
    FMore->emplace(hash, Name);
    return true;
  }

  // The FNV-1a hash of Name upper-cased with AnsiUpperChar: names IsSameName holds equal hash
  // alike.
  static uint64_t UpperHash(std::string_view Name) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : Name) {
      hash ^= static_cast<uint8_t>(AnsiUpperChar(c));
      hash *= 1099511628211ull;
    }
    return hash;
  }

 private:
  // A name of the room (trivial, so that the room costs nothing until it is filled).
  struct TName {
    const char* Data;
    size_t Size;
    std::string_view View() const { return {Data, Size}; }
  };
  static constexpr size_t kRoom = 16;
  TName FRoom[kRoom];  // the first FCount are set
  size_t FCount = 0;
  // Every name once there were more than the room holds; nil before.
  std::unique_ptr<std::unordered_multimap<uint64_t, std::string_view>> FMore;
};
