// The check of a table that a stream was loaded into, run before the loaded state replaces the
// table's (MEMORY "VMS1" streams and TEMP streams alike).
//
// A stream is input, not trusted: each part of it is bounded as it is read, and this check then
// makes sure that the parts fit each other, so that every table a load accepts can be opened,
// read and deleted. It runs the checks of a table to be created (unnamed or duplicate fields,
// indexes and constraints, more than one primary index: 11429-11434), requires distinct object
// IDs of the index definitions (11962), opens every index against the field definitions (a
// column that names no field, a key too long for a page: the key's errors, 20043-20045, 11982)
// and walks every index tree in full (pages that are not allocated, damaged node pages, a tree
// out of order or out of balance: the store's and the nodes' errors, 10392, 10396, 11981,
// 11983, 11984). The indexes are closed again on every path.
//
// Failure: EVLMException with the codes above (the loader then keeps the table as it was).
#pragma once

#include <cstdint>

class TVLMTableData;

inline constexpr char ErrorLLoadedIndexIdTwice[] =
    "Damaged table '%s': the object ID %d names two indexes";
inline constexpr int32_t kLoadedIndexIdTwiceCode = 11962;

// Requires: Table holds the loaded field, index and constraint managers (any of them may be
// missing, then its part is not checked). SessionID: the session the index pages are read for.
void VLMCheckLoadedTable(TVLMTableData& Table, int32_t SessionID);
