// A small set of the members of an enumeration: the class library's "set of" type.
//
// E is an enumeration whose members have the values 0 .. 31. The set is a value (a 32-bit
// mask); the empty set is the default.
#pragma once

#include <cstdint>
#include <initializer_list>

template <class E>
class TEnumSet {
 public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> members) {
    for (E m : members) Include(m);
  }

  constexpr bool Contains(E member) const { return (FBits & Bit(member)) != 0; }
  constexpr void Include(E member) { FBits |= Bit(member); }
  constexpr void Exclude(E member) { FBits &= ~Bit(member); }
  constexpr bool Empty() const { return FBits == 0; }
  // True when the two sets share a member.
  constexpr bool Intersects(TEnumSet other) const { return (FBits & other.FBits) != 0; }
  constexpr uint32_t Bits() const { return FBits; }

  constexpr bool operator==(const TEnumSet&) const = default;

 private:
  static constexpr uint32_t Bit(E member) { return uint32_t{1} << static_cast<uint32_t>(member); }
  uint32_t FBits = 0;
};
