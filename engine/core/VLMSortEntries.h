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
#pragma once

#include <algorithm>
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
