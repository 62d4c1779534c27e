/*
 * Keeps a table's map-page list in memory, and moves it between that list and its internal file.
 * LoadFile and Decode read and check the stored items. SaveFile writes them back, AddPage and
 * AddToRecordTotal change them, and SaveState and RestoreState copy them out and back.
 * FRecordTotal is kept equal to the sum of the items' record totals by every change, and
 * FListChanges grows on each one.
 */
#include "engine/disk/VLMPfsMapFile.h"

#include <cstdint>
#include <limits>
#include <unordered_set>
#include <utility>

#include "engine/core/VLMPageHeader.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMDamage.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "platform/CheckedMath.h"

namespace {

// The session the file is created for; an owner of -2 is not a connected session's ID.
constexpr int32_t kStructuralSessionID = -2;

}  // namespace

TVLMTablePFSMapFile::TVLMTablePFSMapFile(TVLMPageManager& pageManager, int32_t entriesPerMapPage,
                                         TVLMSynchronizationPredicate resyncTest)
    : FFile(pageManager, PageTypeIDTablePFSMap, std::move(resyncTest)),
      FEntriesPerMapPage(entriesPerMapPage) {}

// A new file starts as an empty map: no covered pages, no items.
int32_t TVLMTablePFSMapFile::CreateFile(int32_t tableID) {
  FFile.CreateFile(kStructuralSessionID, tableID);
  FCoveredPageCount = 0;
  FItems.clear();
  FRecordTotal = 0;
  ++FListChanges;
  return FFile.FirstPageNo();
}

void TVLMTablePFSMapFile::EmptyFile(int32_t sessionID) {
  FFile.EmptyFile(sessionID);
  FCoveredPageCount = 0;
  FItems.clear();
  FRecordTotal = 0;
  ++FListChanges;
}

TVLMPFSMapState TVLMTablePFSMapFile::Decode(const uint8_t* data, int64_t size,
                                            int32_t entriesPerMapPage, int64_t pageCount,
                                            int32_t firstPageNo) {
  TVLMPFSMapState state;
  // An empty file decodes to the empty state without touching `data`.
  if (size == 0) return state;
  // Sizes 1 to 3 cannot hold the covered count; bytes past the last whole 8-byte item are dropped
  // by the division below.
  VLMCheckStored(size, kPFSMapItemsOffset, std::numeric_limits<int32_t>::max(), kPFSMapDamagedCode, "PFS-map file size",
                 {firstPageNo, -1});
  const int64_t count = (size - kPFSMapItemsOffset) / kPFSMapItemSize;
  const int64_t covered = LoadLEInt32(data + kPFSMapCoveredCountOffset);
  const int64_t n = entriesPerMapPage;
  // With N = 100 and 3 items, covered must be 201 .. 300: 200 or less would leave the third map
  // page with no valid entry, and above 300 the pages would not fit.
  if (count == 0)
    VLMCheckStored(covered, 0, 0, kPFSMapDamagedCode, "covered page count", {firstPageNo, 0});
  else
    VLMCheckStored(covered, (count - 1) * n + 1, count * n, kPFSMapDamagedCode,
                   "covered page count", {firstPageNo, 0});
  state.CoveredPageCount = static_cast<int32_t>(covered);
  state.Items.resize(static_cast<size_t>(count));
  // A map page listed twice would map two ranges onto one page.
  std::unordered_set<int32_t> seen;
  for (int64_t k = 0; k < count; ++k) {
    const uint8_t* item = data + kPFSMapItemsOffset + k * kPFSMapItemSize;
    const int64_t at = kPFSMapItemsOffset + k * kPFSMapItemSize;
    const int32_t pageNo = LoadLEInt32(item + kPFSMapItemPageNoOffset);
    const int32_t total = LoadLEInt32(item + kPFSMapItemRecordTotalOffset);
    VLMCheckStored(pageNo, kFirstInternalFilePageNo, pageCount - 1, kPFSMapDamagedCode,
                   "map page number", {firstPageNo, at});
    if (!seen.insert(pageNo).second)
      VLMRaiseDamaged(kPFSMapDamagedCode, "map page listed twice", pageNo, {firstPageNo, at});
    VLMCheckStored(total, 0, std::numeric_limits<int32_t>::max(), kPFSMapDamagedCode, "record total", {firstPageNo, at + 4});
    state.Items[static_cast<size_t>(k)] = TVLMPFSMapItem{pageNo, total};
  }
  return state;
}

// The list is emptied before the read, so when ReadFile or Decode raises, the object holds the
// empty map.
void TVLMTablePFSMapFile::LoadFile(int32_t sessionID) {
  FCoveredPageCount = 0;
  FItems.clear();
  FRecordTotal = 0;
  ++FListChanges;
  FFile.ReadFile(sessionID);
  TVLMPFSMapState state = Decode(FFile.Data(), FFile.Size(), FEntriesPerMapPage,
                                 FFile.PageManager().GetPageCount(), FFile.FirstPageNo());
  FCoveredPageCount = state.CoveredPageCount;
  FItems = std::move(state.Items);
  FRecordTotal = SumOfRecordTotals(FItems);
}

void TVLMTablePFSMapFile::SaveFile(int32_t sessionID) {
  // The covered count is not written for an empty list, so the next load reads it as 0.
  if (FItems.empty()) {
    FFile.EmptyFile(sessionID);
    return;
  }
  // 3 items make 4 + 3 x 8 = 28 bytes; CheckedNarrow raises when the size passes int32.
  const int64_t size = kPFSMapItemsOffset + static_cast<int64_t>(FItems.size()) * kPFSMapItemSize;
  FFile.ResizeFileData(CheckedNarrow<int32_t>(size));
  uint8_t* data = FFile.Data();
  StoreLE32(data + kPFSMapCoveredCountOffset, static_cast<uint32_t>(FCoveredPageCount));
  for (size_t k = 0; k < FItems.size(); ++k) {
    uint8_t* item = data + kPFSMapItemsOffset + k * kPFSMapItemSize;
    StoreLE32(item + kPFSMapItemPageNoOffset, static_cast<uint32_t>(FItems[k].PageNo));
    StoreLE32(item + kPFSMapItemRecordTotalOffset, static_cast<uint32_t>(FItems[k].RecordTotal));
  }
  FFile.WriteFile(sessionID);
}

void TVLMTablePFSMapFile::AddPage(int32_t mapPageNo) {
  const int32_t count = MapPageCount();
  if (count < 0) throw EVLMException(kPFSMapNegativeCountCode, ErrorLInvalidPageNo, count);
  for (int32_t k = 0; k < count; ++k) {
    if (FItems[static_cast<size_t>(k)].PageNo == mapPageNo)
      throw EVLMException(kPFSMapDuplicatePageCode, ErrorLCannotAddTablePFSPage, count, k,
                          FItems[static_cast<size_t>(k)].PageNo, mapPageNo);
  }
  // The item's place is its range: appended, never sorted by page number.
  FItems.push_back(TVLMPFSMapItem{mapPageNo, 0});
  ++FListChanges;
}

int64_t TVLMTablePFSMapFile::SumOfRecordTotals(const std::vector<TVLMPFSMapItem>& items) {
  int64_t total = 0;
  for (const TVLMPFSMapItem& item : items) total += item.RecordTotal;
  return total;
}

void TVLMTablePFSMapFile::AddToRecordTotal(int32_t k, int64_t delta) {
  TVLMPFSMapItem& item = FItems[static_cast<size_t>(k)];
  // The sum is formed in 64 bits and range-checked before anything is stored, so an overflow
  // leaves the item and FRecordTotal unchanged.
  const int64_t total = CheckedAdd<int64_t>(item.RecordTotal, delta);
  if (!std::in_range<int32_t>(total)) throw EIntOverflow();
  // FRecordTotal moves by the item's change: a total of 10 with delta -3 becomes 7 and lowers the
  // sum by 3.
  FRecordTotal += total - item.RecordTotal;
  item.RecordTotal = static_cast<int32_t>(total);
  ++FListChanges;
}

std::unique_ptr<TVLMPFSMapState> TVLMTablePFSMapFile::SaveState() const {
  auto state = std::make_unique<TVLMPFSMapState>();
  state->CoveredPageCount = FCoveredPageCount;
  // The items are copied, so later changes to the list do not reach the saved state.
  state->Items = FItems;
  return state;
}

void TVLMTablePFSMapFile::RestoreState(const TVLMPFSMapState* state) {
  if (state == nullptr) throw EVLMException(kPFSMapNoStateCode, ErrorLNilPointer);
  ++FListChanges;
  FCoveredPageCount = state->CoveredPageCount;
  FItems = state->Items;
  // The sum is recomputed from the restored items rather than saved with them.
  FRecordTotal = SumOfRecordTotals(FItems);
}
