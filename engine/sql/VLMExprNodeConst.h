// TVLMExprNodeConst: a literal of an expression (a number, a text, NULL, TRUE or FALSE, or a
// copy of a query parameter's value).
//
// The constant is the node's result value: the builder writes it through Value() after
// construction, and GetDataValue returns it unchanged. A node is built with the default flags
// (case-insensitive true, partial false) and has no children.
//
// GetDataType: the advanced type of the value's storage type (aftUnknown for a value still of
// bftUnknown; a NULL keeps the type it was given, so the NULL literal, a null bftSignedInt32,
// is aftInteger). GetDataSize: for a non-null string value its DataSize less the terminator
// (1 byte for 8-bit text, 2 for wide text, so a wide text counts 2 per character); 0 otherwise.
// CanBeAssigned: true. Nothing raises.
#pragma once

#include "engine/sql/VLMExprNode.h"

class TVLMExprNodeConst final : public TVLMExprNode {
 public:
  TVLMExprNodeConst() : TVLMExprNode(true, false) { FNodeType = entConst; }

  // The constant, for the builder to write.
  TVLMVariant& Value() { return FValue; }
  const TVLMVariant& Value() const { return FValue; }

  TVLMVariant& GetDataValue() override { return FValue; }
  TVLMAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  bool CanBeAssigned(TVLMAO* ao) override;
};

// The node as a constant, or nil: its type tag (set only by this class, which has no subclass)
// answers without a type query.
inline TVLMExprNodeConst* AsConstNode(TVLMExprNode* Node) {
  return Node != nullptr && Node->NodeType() == entConst ? static_cast<TVLMExprNodeConst*>(Node)
                                                         : nullptr;
}
inline const TVLMExprNodeConst* AsConstNode(const TVLMExprNode* Node) {
  return AsConstNode(const_cast<TVLMExprNode*>(Node));
}
