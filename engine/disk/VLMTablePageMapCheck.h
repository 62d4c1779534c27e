// The consistency check of the tables' page maps (VLMTablePageMap.h), an ownership check of the
// database checker (VLMDatabaseChecker.h) that runs after "table files", whose PFS-map data it
// reads from TVLMCheckContext::Found().
//
// For each table whose PFS-map file is sound, it reports:
//   - PFS-map data that does not decode (VLMPfsMapFile.h: its size, the covered count against
//     the map pages, map-page numbers outside the file or listed twice, negative totals);
//   - a map page that is not a map page of the table (signature, page type 13, owner ID), or
//     that another structure owns (claimed for "the page maps of table '<name>'");
//   - an item's record total that is not the sum of its map page's row-start values;
//   - a value other than 0xFFFF past the last valid entry of the last map page;
//   - a listed page that is not the table's: beyond the page count, owned by another structure,
//     another owner ID, or a page type that does not fit its kind (row-start and continuation
//     pages are type 12, value pages type 10 or 11); the listed pages are claimed for "the
//     pages of table '<name>'".
// Then the contents of the listed pages are checked against the map (VLMTablePageContentCheck.h).
#pragma once

#include "engine/disk/VLMDatabaseChecker.h"

// The check, for VLMDefaultDatabaseChecks. Without contents the listed pages are only claimed
// and matched against their kinds (for tests of the maps alone, whose pages hold no rows).
TVLMDatabaseCheck VLMTablePageMapsCheck(bool contents = true);
