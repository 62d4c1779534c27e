// TVLMAO: a node of a query's relational-operator tree, as far as the expression engine reads it:
// its result columns.
//
// A column reference of an SQL expression (TVLMExprNodeField) binds to an operator by name and
// qualifier and reads the operator's current row. That is all this class promises so far; the
// operator tree itself (children, result table, execution, filters) builds on it.
//
// Column numbers run from 0 over the operator's result columns.
//
// Ownership: an expression borrows the operator it is bound to; the operator outlives every
// expression bound to it.
// Threads: an operator tree is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "engine/foundation/VLMContainersInt.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "engine/foundation/VLMVariant.h"

class TVLMAO {
 public:
  virtual ~TVLMAO() = default;

  // The number of result columns named `fieldName` (case ignored; "*" names every column) whose
  // table name or alias is `tableName` (upper-cased before it is compared; empty matches any
  // table); the position of each is appended to `positions`, in column order. The expression
  // engine passes both flags set when it binds a column, both clear when it asks whether a
  // condition can be pushed down, and `bindFlag` set with `pushDownFlag` clear for a join
  // condition.
  virtual int32_t FieldExists(const std::string& fieldName, const std::string& tableName,
                              bool bindFlag, TVLMIntegerArray& positions, bool pushDownFlag) = 0;
  // The advanced type and the size of result column n. Requires: n is a column number.
  virtual TVLMAdvancedFieldType GetFieldType(int32_t n) = 0;
  virtual int32_t GetFieldSize(int32_t n) = 0;
  // Reads column n of the current row into `value` (null when the column is null); `copy` makes
  // the value own its bytes, `tableNumbering` is the operator's own business.
  virtual void GetFieldValue(TVLMVariant& value, int32_t n, bool copy, bool tableNumbering) = 0;
};
