// The checker's reading of a table's rows in file order.
//
// TVLMCheckedRowWalk builds, for one table the checker's walk found, the record manager over the
// table's page maps (with the checker's own session, which never changes a page), a record buffer
// the size of the definitions' memory layout and the navigation state positioned before the first
// row. Each Next() reads the following row into Buffer; it returns false past the last row and
// raises what the record manager raises for a damaged page map or row. The definitions must hold
// at least one field and outlive the walk; the context's page manager must too.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/VLMFieldManager.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskRecordManager.h"

class TVLMCheckedRowWalk {
 public:
  TVLMCheckedRowWalk(TVLMCheckContext& context, const TVLMCheckedTable& table,
                     const TVLMFieldDefs& fields);

  // Reads the next row (the first at the first call). Raises what the record manager raises.
  bool Next();

  TVLMDiskRecordManager& Rows() { return FRows; }
  std::vector<uint8_t> Buffer;
  TVLMNavigationInfo Info;

 private:
  static TVLMDiskRecordTable Shape(const TVLMCheckedTable& table, const TVLMFieldDefs& fields);

  TVLMDiskRecordManager FRows;
};
