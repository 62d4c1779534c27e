/*
 * Checks each table's page maps during a database check. The table's PFS-map file data is decoded
 * first; then every map page it lists is read, its header is verified, no entry may lie past the
 * covered page count, and its row-start values must add up to the item's record total. Every page
 * a map lists is then claimed and checked for its owner and for a page type that fits its kind.
 * When contents is set, only the pages that pass go on to the content check. Problems are added to
 * the check report together with the pages concerned.
 */
#include "engine/disk/VLMTablePageMapCheck.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "engine/core/VLMPage.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMHeldPage.h"
#include "engine/disk/VLMPfsMapFile.h"
#include "engine/disk/VLMTablePageContentCheck.h"
#include "engine/disk/VLMTablePageMap.h"
#include "platform/Format.h"

namespace {

using TListedPage = TVLMListedTablePage;

// Row-start and row-continue pages must be table-rows pages; every other kind must be a small or
// large table-data page.
bool KindFitsPageType(TVLMTablePageType kind, uint16_t pageType) {
  if (kind == tptRowStart || kind == tptRowContinue) return pageType == PageTypeIDTableRows;
  return pageType == PageTypeIDTableDataSmall || pageType == PageTypeIDTableDataLarge;
}

// Checks map page k (listed at mapPageNo) and appends its listed pages.
void CheckMapPage(TVLMCheckContext& context, const TVLMCheckedTable& table, int32_t n,
                  const TVLMPFSMapState& state, int32_t k, std::vector<TListedPage>& listed) {
  TVLMCheckReport& report = context.Report();
  const std::string& name = table.Item.Name.str();
  const int32_t mapPageNo = state.Items[static_cast<size_t>(k)].PageNo;
  // A map page that cannot be claimed is not read, so none of its entries reach the later checks.
  if (!context.ClaimPage(mapPageNo, Format("the page maps of table '%s'", name))) return;
  TVLMDiskPageManager& manager = context.PageManager();
  TVLMHeldPage page(manager, manager.GetPage(kDatabaseCheckerSessionID, mapPageNo));
  const uint8_t* header = page->GetPageHeader();
  if (!VLMHasPageSignature(header) || VLMGetPageType(header) != PageTypeIDTablePFS ||
      VLMGetPageOwnerObjectID(header) != table.Item.TableID) {
    report.Add(Format("map page %d of table '%s' is not a map page of the table (page type %d, "
                      "owner ID %d)", k, name, int32_t{VLMGetPageType(header)},
                      VLMGetPageOwnerObjectID(header)),
               {mapPageNo});
    return;
  }
  const uint8_t* data = page->GetPageData();
  const bool lastMap = k == static_cast<int32_t>(state.Items.size()) - 1;
  // Only the last map page can be partly covered. With N = 1802 and 2000 covered pages, map page 1
  // has lastValid = 1999 % 1802 = 197; every earlier map page is valid up to N - 1.
  const int32_t lastValid = lastMap ? (state.CoveredPageCount - 1) % n : n - 1;
  int64_t total = 0;
  for (int32_t j = 0; j < n; ++j) {
    const uint16_t value = VLMPageMapValue(data, j);
    // A 0xFFFF entry is not the table's, so its kind bits are never read.
    if (value == kPageMapNotInTable) continue;
    // An entry past the coverage is reported, but it is neither counted nor listed.
    if (j > lastValid) {
      report.Add(Format("map page %d of table '%s' lists page %d beyond its covered page count %d",
                        k, name, int64_t{k} * n + j, state.CoveredPageCount),
                 {mapPageNo});
      continue;
    }
    const TVLMTablePageType kind = VLMPageMapKind(data, n, j);
    // Only row-start values count toward the total, matching the record totals the manager keeps.
    // An int64 holds the sum of N 16-bit values without overflow.
    if (kind == tptRowStart) total += value;
    listed.push_back(TListedPage{int64_t{k} * n + j, kind, value});
  }
  if (total != state.Items[static_cast<size_t>(k)].RecordTotal)
    report.Add(Format("the record total of map page %d of table '%s' is %d, but its row-start "
                      "entries hold %d", k, name, state.Items[static_cast<size_t>(k)].RecordTotal,
                      total),
               {mapPageNo});
}

// Checks that a listed page is the table's, and claims it; false when it is not the table's.
bool CheckListedPage(TVLMCheckContext& context, const TVLMCheckedTable& table,
                     const TListedPage& listed) {
  const std::string& name = table.Item.Name.str();
  // A listed page that cannot be claimed is left out of the content check.
  if (!context.ClaimPage(listed.PageNo, Format("the pages of table '%s'", name))) return false;
  TVLMDiskPageManager& manager = context.PageManager();
  TVLMHeldPage page(manager,
                    manager.GetPage(kDatabaseCheckerSessionID, static_cast<int32_t>(listed.PageNo)));
  const uint8_t* header = page->GetPageHeader();
  const int32_t owner = VLMGetPageOwnerObjectID(header);
  const uint16_t pageType = VLMGetPageType(header);
  // The owner is tested before the page type, so a page of another object is reported by its owner
  // ID.
  if (!VLMHasPageSignature(header) || owner != table.Item.TableID) {
    context.Report().Add(Format("page %d, listed in the page maps of table '%s', has owner ID %d",
                                listed.PageNo, name, owner),
                         {listed.PageNo});
    return false;
  }
  if (!KindFitsPageType(listed.Kind, pageType)) {
    context.Report().Add(Format("page %d, listed in the page maps of table '%s' as kind %d, has "
                                "page type %d", listed.PageNo, name, int32_t{listed.Kind},
                                int32_t{pageType}),
                         {listed.PageNo});
    return false;
  }
  return true;
}

void CheckTablePageMaps(TVLMCheckContext& context, const TVLMCheckedTable& table, bool contents) {
  // A table whose PFS-map data is not marked Sound is skipped entirely.
  if (!table.PFSMap.Sound) return;
  TVLMDiskPageManager& manager = context.PageManager();
  // N follows from the page data size, the same way the manager computes it.
  const int32_t n = VLMPageMapEntryCount(manager.PageSize() - manager.PageHeaderSize());
  TVLMPFSMapState state;
  try {
    // When Decode throws, its message is reported against the file's first page and no map page of
    // the table is read.
    state = TVLMTablePFSMapFile::Decode(table.PFSMap.Data.data(),
                                        static_cast<int64_t>(table.PFSMap.Data.size()), n,
                                        context.PageCount(), table.PFSMap.FirstPageNo);
  } catch (const std::exception& e) {
    context.Report().Add(Format("the PFS-map file of table '%s': %s", table.Item.Name.str(),
                                std::string(e.what())),
                         {table.PFSMap.FirstPageNo});
    return;
  }
  std::vector<TListedPage> listed;
  for (int32_t k = 0; k < static_cast<int32_t>(state.Items.size()); ++k)
    CheckMapPage(context, table, n, state, k, listed);
  std::vector<TListedPage> sound;
  for (const TListedPage& page : listed) {
    if (CheckListedPage(context, table, page)) sound.push_back(page);
  }
  // The content check receives only the pages that passed both the map-page and the listed-page
  // checks.
  if (contents) VLMCheckTablePageContents(context, table, sound);
}

}  // namespace

// contents is captured by the lambda, so every table's run applies the same choice of whether page
// contents are checked too.
TVLMDatabaseCheck VLMTablePageMapsCheck(bool contents) {
  return VLMPerTableCheck("table page maps", "page maps",
                          [contents](TVLMCheckContext& context, const TVLMCheckedTable& table) {
                            CheckTablePageMaps(context, table, contents);
                          });
}
