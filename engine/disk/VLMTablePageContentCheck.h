// The consistency check of a table's row and value pages against its page maps, run by the
// page-map check (VLMTablePageMapCheck.h) with the pages the maps list. It reports:
//   - a shared value page whose item map does not load (VLMValueDescriptor.h), lists an item
//     number twice, holds a descriptor whose CompressedSize is not its Size - 20, or whose
//     free space is not the page's count in the maps;
//   - a value chain (type 11) that is longer or shorter than its stored size needs, links to a
//     page that is not a chain page of the same kind of the table, meets a page twice, or a
//     chain page that no chain reaches;
//   - a small-row page whose used slots are not its count in the maps (or whose count is 0 or
//     more than RecordsPerPage); a large row whose first page's count is not 1 or whose chain
//     does not match the row size through continuation pages of the table; a continuation page
//     that no row reaches;
//   - a row's varchar or BLOB reference that names no stored value of the right kind, and a
//     stored value that is referenced by no row or by more than one.
// The row layout comes from the table's metadata (its field definitions); a table whose
// metadata cannot be read has its row pages reported, not checked.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/disk/VLMDatabaseChecker.h"

// A page that a table's maps list: its number, kind and value.
struct TVLMListedTablePage {
  int64_t PageNo;
  TVLMTablePageType Kind;
  uint16_t Value;
};

void VLMCheckTablePageContents(TVLMCheckContext& context, const TVLMCheckedTable& table,
                               const std::vector<TVLMListedTablePage>& pages);
