// VLMSortEntries: a stable sort of fixed-size entries held one after the other in a byte buffer
// (the leaf entries of a sorted index build), with the position each entry had before.
//
// Sorting positions and comparing the entries they name reaches all over a buffer far larger
// than the processor's caches at every comparison. Here blocks of BlockBytes are sorted by
// position (they fit the cache) and laid out in order one by one, then the runs are merged two
// by two, each merge reading its two runs and writing its result front to back. On a tie the
// earlier run's entry comes first, so entries that compare equal keep their order.
//
// Memory: a second buffer as large as the entries and two arrays of positions.
//
// Keys that are numbers (32-bit integer columns) are sorted without comparisons instead, by
// VLMSortEntriesByInt32Parts: a radix sort of small (number, place) items, then the entries
// laid out once in their order.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

inline constexpr size_t kVLMSortBlockBytes = 512 * 1024;

// Puts the first Count entries of EntrySize bytes in Entries in the order of Less (a strict
// weak order: Less(a, b) on two entries' bytes), equal entries in their order before; Origin
// gets, for each place of the result, the entry's place before. Requires: Entries holds at
// least Count * EntrySize bytes, Count < 2^32. Entries keeps its size (the bytes past the
// entries are not kept). Failure: what Less raises, std::bad_alloc (the order of Entries is
// then unspecified).
template <typename TLess>
void VLMSortEntries(std::vector<uint8_t>& Entries, size_t Count, size_t EntrySize,
                    std::vector<uint32_t>& Origin, TLess Less,
                    size_t BlockBytes = kVLMSortBlockBytes) {
  const size_t block = std::max<size_t>(2, BlockBytes / std::max<size_t>(EntrySize, 1));
  auto entry = [EntrySize](std::vector<uint8_t>& buffer, size_t i) {
    return buffer.data() + i * EntrySize;
  };
  std::vector<uint8_t> sorted(Entries.size());
  std::vector<uint32_t> spareOrigin(Count);
  Origin.resize(Count);
  std::vector<uint32_t> positions;
  for (size_t first = 0; first < Count; first += block) {
    const size_t end = std::min(Count, first + block);
    positions.resize(end - first);
    std::iota(positions.begin(), positions.end(), static_cast<uint32_t>(first));
    std::stable_sort(positions.begin(), positions.end(), [&](uint32_t a, uint32_t b) {
      return Less(entry(Entries, a), entry(Entries, b));
    });
    for (size_t i = first; i < end; ++i) {
      std::memcpy(entry(sorted, i), entry(Entries, positions[i - first]), EntrySize);
      Origin[i] = positions[i - first];
    }
  }
  // Runs of `width` entries merged into runs of twice as many, in the spare buffer (the
  // entries' own, no longer needed).
  std::vector<uint8_t>& spare = Entries;
  for (size_t width = block; width < Count; width *= 2) {
    for (size_t first = 0; first < Count; first += 2 * width) {
      const size_t middle = std::min(Count, first + width);
      const size_t end = std::min(Count, first + 2 * width);
      size_t left = first, right = middle, out = first;
      while (left < middle && right < end) {
        const size_t from = Less(entry(sorted, right), entry(sorted, left)) ? right++ : left++;
        std::memcpy(entry(spare, out), entry(sorted, from), EntrySize);
        spareOrigin[out++] = Origin[from];
      }
      for (const auto& [from, to] : {std::pair{left, middle}, std::pair{right, end}}) {
        if (from == to) continue;
        std::memcpy(entry(spare, out), entry(sorted, from), (to - from) * EntrySize);
        std::copy(Origin.begin() + static_cast<std::ptrdiff_t>(from),
                  Origin.begin() + static_cast<std::ptrdiff_t>(to),
                  spareOrigin.begin() + static_cast<std::ptrdiff_t>(out));
        out += to - from;
      }
    }
    sorted.swap(spare);
    Origin.swap(spareOrigin);
  }
  Entries.swap(sorted);
}

// Puts Items (each with a uint64_t Prefix and more) in the ascending order of Prefix
// (descending when Descending), items of equal prefixes in their order before. Only the Bytes
// lowest bytes of the prefixes take part (the others must be zero in every item).
//
// A radix sort from the highest bit in which the prefixes of a range differ down: the range is
// spread by a digit of about as many bits as its count needs to be told apart (so that most
// buckets hold one item or a few), each bucket of more than a few items then spread the same
// way by the bits below, and the few left sorted by insertion. Bits that every prefix of a range
// shares are passed over: prefixes that differ early (a text's first characters) are sorted
// after one or two spreads, however many bits they carry; prefixes that differ only in a few
// bits, no more than twice the count's (numbers of a dense run), in one spread by those bits.
// Each spread is stable.
//
// Memory: a second array as large as Items and, per spread, a count per digit value
// (at most 2^kVLMPrefixDigitBits).
inline constexpr int kVLMPrefixDigitBits = 16;
inline constexpr size_t kVLMPrefixInsertionItems = 8;

template <typename TItem>
void VLMSortByPrefixNumbers(std::vector<TItem>& Items, bool Descending, int Bytes = 8) {
  Bytes = std::clamp(Bytes, 1, 8);
  const uint64_t mask = Bytes == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * Bytes)) - 1;
  // Sorted by their keys held in their Prefix (given back below): the prefix itself ascending,
  // its complement descending.
  if (Descending)
    for (TItem& item : Items) item.Prefix = ~item.Prefix & mask;
  auto keyOf = [](const TItem& Item) { return Item.Prefix; };
  std::vector<TItem> spare(Items.size());
  std::vector<uint32_t> counts;  // Items.size() < 2^32
  // Sorts Items[First, End) (kept in its place).
  auto sortRange = [&](auto& self, size_t First, size_t End) -> void {
    const size_t n = End - First;
    if (n < 2) return;
    if (n <= kVLMPrefixInsertionItems) {
      for (size_t i = First + 1; i < End; ++i) {
        TItem item = Items[i];
        const uint64_t key = keyOf(item);
        size_t j = i;
        for (; j > First && keyOf(Items[j - 1]) > key; --j) Items[j] = Items[j - 1];
        Items[j] = item;
      }
      return;
    }
    uint64_t any = 0, all = ~uint64_t{0};
    for (size_t i = First; i < End; ++i) {
      const uint64_t key = keyOf(Items[i]);
      any |= key;
      all &= key;
    }
    const uint64_t differing = any ^ all;
    if (differing == 0) return;  // all equal: in their order already
    // The prefixes of the range differ only from bit low up to bit top - 1.
    const int top = static_cast<int>(std::bit_width(differing));
    const int low = std::countr_zero(differing);
    const int bits = static_cast<int>(std::bit_width(n));
    // Between a quarter and half as many digit values as items: a few items a bucket. Where the
    // differing bits fit in a digit of at most two values an item (a run of numbers with few
    // gaps, such as counted keys), one spread by them all sorts the range.
    const int digit = top - low <= std::min(kVLMPrefixDigitBits, bits)
                          ? top - low
                          : std::min({kVLMPrefixDigitBits, top, bits - 1});
    const int shift = top - digit;
    const uint64_t digitMask = (uint64_t{1} << digit) - 1;
    const size_t values = size_t{1} << digit;
    // starts[v]: where the items of digit value v begin, relative to First; counts[v]: where
    // the next of them goes while they are spread.
    counts.assign(values + 1, 0);
    for (size_t i = First; i < End; ++i) ++counts[((keyOf(Items[i]) >> shift) & digitMask) + 1];
    for (size_t v = 1; v <= values; ++v) counts[v] += counts[v - 1];
    const std::vector<uint32_t> starts(counts);
    for (size_t i = First; i < End; ++i)
      spare[First + counts[(keyOf(Items[i]) >> shift) & digitMask]++] = Items[i];
    std::copy(spare.begin() + static_cast<std::ptrdiff_t>(First),
              spare.begin() + static_cast<std::ptrdiff_t>(End),
              Items.begin() + static_cast<std::ptrdiff_t>(First));
    if (shift <= low) return;  // every bucket holds equal keys
    for (size_t v = 0; v < values; ++v)
      if (starts[v + 1] - starts[v] > 1) self(self, First + starts[v], First + starts[v + 1]);
  };
  sortRange(sortRange, 0, Items.size());
  if (Descending)
    for (TItem& item : Items) item.Prefix = ~item.Prefix & mask;
}

// Lays the first Count entries of EntrySize bytes in Entries out in the order of Order (each
// item's Place: the entry's place before) and gives Origin those places. Requires: Order holds
// each place below Count once.
//
// In place, one cycle of the permutation after the other: the entry at the cycle's first place
// is held aside, each place then takes the entry it is to hold (which frees that entry's
// place), and the cycle's last place takes the one held. Each entry moves once; no second buffer
// as large as the entries is made.
template <typename TItem>
void VLMLayOutEntries(std::vector<uint8_t>& Entries, size_t Count, size_t EntrySize,
                      const std::vector<TItem>& Order, std::vector<uint32_t>& Origin) {
  Origin.resize(Count);
  std::vector<uint8_t> held(EntrySize);
  std::vector<uint8_t> placed(Count, 0);
  uint8_t* entries = Entries.data();
  for (size_t start = 0; start < Count; ++start) {
    if (placed[start] != 0) continue;
    placed[start] = 1;
    size_t to = start;
    size_t from = Order[start].Place;
    Origin[start] = static_cast<uint32_t>(from);
    if (from == start) continue;
    std::memcpy(held.data(), entries + start * EntrySize, EntrySize);
    while (from != start) {
      std::memcpy(entries + to * EntrySize, entries + from * EntrySize, EntrySize);
      placed[from] = 1;
      to = from;
      from = Order[to].Place;
      Origin[to] = static_cast<uint32_t>(from);
    }
    std::memcpy(entries + to * EntrySize, held.data(), EntrySize);
  }
}

// One part of the entries that is a 32-bit signed integer (a date or a time is one too): its
// null byte at Offset (1: null) and the value's four bytes after it, as
// TVLMBTreeKeyRef::CompareInt32Part reads them.
struct TVLMInt32SortPart {
  size_t Offset;
  bool Descending;
};

// The part at Part as a number in its order: 0 for a null (nulls come first and are equal
// whatever their value bytes hold), else the value moved up by 2^31 + 1 (33 bits).
inline uint64_t VLMInt32SortNumber(const uint8_t* Part) {
  if (Part[0] == 1) return 0;
  int32_t value = 0;
  std::memcpy(&value, Part + 1, sizeof value);
  return uint64_t{static_cast<uint32_t>(value) ^ 0x80000000U} + 1;
}

// VLMSortEntries with Less comparing Parts one after the other (the first that differs
// decides, a descending part the other way round, nulls included), by a radix sort of each
// part from the last one to the first: the same entries in the same places and the same
// Origin. Requires: as VLMSortEntries; Parts inside every entry. Failure: std::bad_alloc (the
// order of Entries is then unspecified).
inline void VLMSortEntriesByInt32Parts(std::vector<uint8_t>& Entries, size_t Count,
                                       size_t EntrySize,
                                       const std::vector<TVLMInt32SortPart>& Parts,
                                       std::vector<uint32_t>& Origin) {
  struct TNumbered {
    uint64_t Prefix;
    uint32_t Place;
  };
  std::vector<TNumbered> order(Count);
  for (size_t i = 0; i < Count; ++i) order[i].Place = static_cast<uint32_t>(i);
  const uint8_t* entries = Entries.data();
  for (auto part = Parts.rbegin(); part != Parts.rend(); ++part) {
    for (TNumbered& item : order)
      item.Prefix = VLMInt32SortNumber(entries + size_t{item.Place} * EntrySize + part->Offset);
    VLMSortByPrefixNumbers(order, part->Descending, 5);
  }
  VLMLayOutEntries(Entries, Count, EntrySize, order, Origin);
}
