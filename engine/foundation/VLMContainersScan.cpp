/*
 * Manages the entries of a scan condition list, and the lending and return of comparison nodes
 * taken out of filter expressions. ExtractConditionsFromExpressions passes this array and a
 * TVLMExtractedConditions list to each expression condition, which records in the list what it
 * lent out. ReturnAll later gives each node back and frees each key buffer. The list's destructor
 * does the same for any entry still left, so one search extracts, then returns, then destroys the
 * list.
 */
#include "engine/foundation/VLMContainersScan.h"

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMExpression.h"
#include "engine/foundation/VLMMemory.h"

TVLMExtractedConditions::~TVLMExtractedConditions() {
  for (TVLMExtractedCondition& item : FItems) {
    // A destructor must not throw, so a failed AddNode is swallowed; this entry's buffer is still
    // freed and the loop goes on to the remaining entries.
    try {
      if (item.Expression != nullptr && item.Node != nullptr) item.Expression->AddNode(item.Node);
    } catch (...) {
      // The expression could not take its node back; nothing more can be done here.
    }
    if (item.KeyRecordBuffer != nullptr) TVLMMemDeleter()(item.KeyRecordBuffer);
  }
}

void TVLMExtractedConditions::ReturnAll() {
  size_t done = 0;
  try {
    for (; done < FItems.size(); ++done) {
      TVLMExtractedCondition& item = FItems[done];
      if (item.Expression == nullptr) throw EVLMException(20060, ErrorANilPointer);
      if (item.Node == nullptr) throw EVLMException(20061, ErrorANilPointer);
      if (item.KeyRecordBuffer == nullptr) throw EVLMException(20062, ErrorANilPointer);
      TVLMExprNode* node = item.Node;
      // Node is cleared before AddNode, so if AddNode throws, done does not advance and the entry
      // stays with no node; the destructor then frees its buffer without handing the node back a
      // second time.
      item.Node = nullptr;
      item.Expression->AddNode(node);
      MemoryManager.FreeAndNilMem(item.KeyRecordBuffer);
    }
  } catch (...) {
    // Only the entries already returned are dropped, leaving the others, with their buffers, for
    // the destructor. Example: with three entries where the second has no node, done is 1, the
    // first entry is erased and 20061 propagates with two entries kept.
    FItems.erase(FItems.begin(), FItems.begin() + static_cast<std::ptrdiff_t>(done));
    throw;
  }
  FItems.clear();
}

void TVLMScanSearchConditionArray::AddExpression(TVLMExpression* expression) {
  auto item = std::make_unique<TVLMScanSearchCondition>();
  item->Expression = expression;
  FItems.push_back(std::move(item));
}

void TVLMScanSearchConditionArray::AddCondition(const TVLMScanSearchCondition& condition) {
  if (condition.Expression == nullptr && condition.IndexID == -1)
    throw EVLMException(10388, ErrorLInvalidScanConditionNoIndex, condition.IndexID, condition.FieldCount);
  auto item = std::make_unique<TVLMScanSearchCondition>();
  item->Assign(condition);
  FItems.push_back(std::move(item));
}

void TVLMScanSearchConditionArray::Delete(int32_t i) {
  if (i < 0 || i >= ItemCount()) throw EVLMException(10413, ErrorLInvalidItemNumber, i, ItemCount());
  if (!FItems[static_cast<size_t>(i)]) throw EVLMException(10414, ErrorLNilPointer);
  FItems.erase(FItems.begin() + i);
}

void TVLMScanSearchConditionArray::ExtractConditionsFromExpressions(const TVLMIndexDefs& indexDefs,
                                                                    TVLMExtractedConditions& list) {
  // Conditions appended by the expressions are index conditions; only the entries held now
  // are asked.
  const int32_t count = ItemCount();
  for (int32_t i = 0; i < count; ++i) {
    TVLMExpression* expression = FItems[static_cast<size_t>(i)]->Expression;
    if (expression != nullptr) expression->ExtractIndexScanConditions(indexDefs, *this, list);
  }
}

void TVLMScanSearchConditionArray::ReturnConditionsToExpressions(TVLMExtractedConditions& list) { list.ReturnAll(); }
