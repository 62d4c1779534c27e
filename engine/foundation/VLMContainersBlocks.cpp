/*
 * Keeps block headers and their stream positions in two parallel vectors sized together by the
 * shared growth rule. Access is range-checked, and a binary search maps a stream position to its
 * block.
 */
#include "engine/foundation/VLMContainersBlocks.h"

#include <algorithm>

#include "engine/foundation/VLMContainersGrowth.h"

void TVLMCompressedStreamBlockHeadersArray::SetSize(int64_t n) {
  if (n < 0) throw EVLMException(11910, ErrorLInvalidItemNumber, n, FItemCount);
  TVLMGrowthRule<int64_t> rule{FAllocBy, FDeAllocBy, FMaxAllocBy};
  const int64_t capacity = rule.NewCapacity(AllocatedItemCount(), FItemCount, n);
  if (capacity != AllocatedItemCount())
    FitStorage(static_cast<size_t>(capacity), FHeaders, FPositions);
  // The steps are stored only after FitStorage returns, so a refused allocation leaves them
  // unchanged.
  FAllocBy = rule.AllocBy;
  FDeAllocBy = rule.DeAllocBy;
  // Storage kept from an earlier, larger size may still hold old items, so every newly counted
  // item is reset.
  for (int64_t i = FItemCount; i < n; ++i) {
    FHeaders[static_cast<size_t>(i)] = TVLMCompressedStreamBlockHeader{};
    FPositions[static_cast<size_t>(i)] = 0;
  }
  FItemCount = n;
}

void TVLMCompressedStreamBlockHeadersArray::AppendItem(const TVLMCompressedStreamBlockHeader& header, int64_t position) {
  SetSize(CheckedAdd(FItemCount, int64_t{1}));
  FHeaders[static_cast<size_t>(FItemCount - 1)] = header;
  FPositions[static_cast<size_t>(FItemCount - 1)] = position;
}

void TVLMCompressedStreamBlockHeadersArray::CheckIndex(int64_t i) const {
  if (i < 0 || i >= FItemCount) throw EVLMException(11911, ErrorLInvalidItemNumber, i, FItemCount);
}

const TVLMCompressedStreamBlockHeader& TVLMCompressedStreamBlockHeadersArray::Header(int64_t i) const {
  CheckIndex(i);
  return FHeaders[static_cast<size_t>(i)];
}

int64_t TVLMCompressedStreamBlockHeadersArray::Position(int64_t i) const {
  CheckIndex(i);
  return FPositions[static_cast<size_t>(i)];
}

void TVLMCompressedStreamBlockHeadersArray::SetItem(int64_t i, const TVLMCompressedStreamBlockHeader& header,
                                                    int64_t position) {
  CheckIndex(i);
  FHeaders[static_cast<size_t>(i)] = header;
  FPositions[static_cast<size_t>(i)] = position;
}

int64_t TVLMCompressedStreamBlockHeadersArray::FindPosition(int64_t position) const {
  const auto begin = FPositions.begin();
  const auto end = begin + FItemCount;
  // upper_bound finds the first position above the argument, and the block is the one before it:
  // positions 0, 120 and 300 give 1 for 150, 2 for 300 and -1 for -5.
  return static_cast<int64_t>(std::upper_bound(begin, end, position) - begin) - 1;
}
