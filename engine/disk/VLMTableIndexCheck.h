// The consistency check of the tables' indexes, an ownership check of the database checker
// (VLMDatabaseChecker.h) that runs after "table page maps".
//
// A table's index definitions and their root pages are in its most-updated file (its sequences,
// then the index definitions: VLMDiskTableData.h); the checker reads them from
// TVLMCheckContext::Found(). Each index whose root is not -1 is walked from its root, level by
// level (index pages carry no page header: the node layout of engine/core/VLMBTreeNode.h starts
// at the page's first byte), and its pages are claimed for "the index '<index>' of table
// '<table>'". A table whose most-updated file is empty has no index definitions. It reports:
//   - most-updated data that does not load, or an index definition listed twice;
//   - a root outside the file, a page owned by another structure or met twice;
//   - a node whose header does not fit its page (sizes, counts), a root page not flagged as root
//     or another page flagged so, a level that mixes leaves and inner nodes, a tree deeper than
//     32 levels, sibling links that do not chain the pages of a level in order;
// and, the table's records read through a record manager of the checker's own (its metadata's
// field definitions, its page maps), each sound tree against them:
//   - leaf keys out of key order, a record named twice, an entry naming no record, an entry whose
//     key is not its record's, a record without an entry (or an index without pages while the
//     table has records).
#pragma once

#include "engine/disk/VLMDatabaseChecker.h"

TVLMDatabaseCheck VLMTableIndexesCheck();
