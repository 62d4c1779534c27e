// Scan search conditions: the list of conditions with which a table search is made, and the
// lending of index conditions out of filter expressions for the duration of one search.
//
// A TVLMScanSearchCondition is an index condition when Expression is nil (the record's key,
// compared through the index IndexID over FieldCount leading columns, must stand in relation
// SearchCondition to the key held in KeyRecordBuffer), and an expression condition otherwise
// (the record must satisfy the expression; the other fields do not apply).
//
// Ownership: the array owns its entries; an entry owns neither its key buffer nor its
// expression. A TVLMExtractedConditions list holds, for each comparison that an expression lent
// out, the key buffer made for it (a memory-manager block, owned by the list) and the detached
// node (owned by the list until it is returned to its expression).
//
// Failures (EVLMException):
//   10388 ErrorLInvalidScanConditionNoIndex: AddCondition of an entry with neither an
//         expression nor an index (IndexID and FieldCount);
//   10413 ErrorLInvalidItemNumber: Delete outside the items;
//   10414 ErrorLNilPointer: Delete found an empty entry;
//   20060, 20061, 20062 ErrorANilPointer: ReturnConditionsToExpressions found an entry without
//         expression, without node, or without key buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/VLMRecords.h"

class TVLMExpression;
class TVLMExprNode;
class TVLMIndexDefs;

class TVLMScanSearchCondition {
 public:
  TVLMSearchCondition SearchCondition = scNone;
  uint8_t* KeyRecordBuffer = nullptr;  // a record buffer holding the key; not owned
  int32_t FieldCount = 0;              // leading index columns that take part
  int32_t IndexID = -1;                // object ID of the index; -1 = none
  TVLMExpression* Expression = nullptr;  // not owned; nil for an index condition

  bool IsIndexCondition() const { return Expression == nullptr; }
  // Copies all five fields.
  void Assign(const TVLMScanSearchCondition& source) { *this = source; }
};

// One comparison lent out of an expression.
struct TVLMExtractedCondition {
  uint8_t* KeyRecordBuffer = nullptr;  // memory-manager block made for the condition
  TVLMExprNode* Node = nullptr;        // the detached comparison node
  TVLMExpression* Expression = nullptr;  // the expression it was taken from
};

// The comparisons lent out during one search. Whatever has not been returned when the list is
// destroyed is returned to its expression then (errors are dropped), so a failed search still
// gives every expression back its nodes.
// Requires: the expressions outlive the list.
class TVLMExtractedConditions {
 public:
  TVLMExtractedConditions() = default;
  ~TVLMExtractedConditions();
  TVLMExtractedConditions(const TVLMExtractedConditions&) = delete;
  TVLMExtractedConditions& operator=(const TVLMExtractedConditions&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const TVLMExtractedCondition& operator[](int32_t i) const { return FItems[static_cast<size_t>(i)]; }
  void Append(const TVLMExtractedCondition& item) { FItems.push_back(item); }

  // Gives each node back to its expression (AddNode) and frees each key buffer, in list order;
  // the list is empty afterwards. Failure: 20060, 20061, 20062; the entries not yet returned
  // stay in the list.
  void ReturnAll();

 private:
  std::vector<TVLMExtractedCondition> FItems;
};

class TVLMScanSearchConditionArray {
 public:
  TVLMScanSearchConditionArray() = default;
  TVLMScanSearchConditionArray(TVLMScanSearchConditionArray&&) = default;
  TVLMScanSearchConditionArray& operator=(TVLMScanSearchConditionArray&&) = default;

  int32_t ItemCount() const { return static_cast<int32_t>(FItems.size()); }
  // Requires: 0 <= i < ItemCount.
  TVLMScanSearchCondition& operator[](int32_t i) { return *FItems[static_cast<size_t>(i)]; }
  const TVLMScanSearchCondition& operator[](int32_t i) const { return *FItems[static_cast<size_t>(i)]; }

  // Appends an expression condition (scNone, no buffer, FieldCount 0, IndexID -1).
  void AddExpression(TVLMExpression* expression);
  // Appends a copy of `condition`.
  void AddCondition(const TVLMScanSearchCondition& condition);
  // Frees and removes entry i.
  void Delete(int32_t i);
  // Exchanges entries i and j. Requires: 0 <= i, j < ItemCount.
  void Swap(int32_t i, int32_t j) { FItems[static_cast<size_t>(i)].swap(FItems[static_cast<size_t>(j)]); }
  // Frees every entry.
  void Clear() { FItems.clear(); }

  // Asks each expression condition held now, in order, to lend its comparisons on the first
  // columns of `indexDefs` as index conditions appended to this array, recorded in `list`.
  void ExtractConditionsFromExpressions(const TVLMIndexDefs& indexDefs, TVLMExtractedConditions& list);
  // Gives every lent comparison back to its expression and frees its key buffer
  // (TVLMExtractedConditions::ReturnAll). The index conditions made from them stay in this
  // array; their key buffers are gone.
  void ReturnConditionsToExpressions(TVLMExtractedConditions& list);

 private:
  std::vector<std::unique_ptr<TVLMScanSearchCondition>> FItems;
};
