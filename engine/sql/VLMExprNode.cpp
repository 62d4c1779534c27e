/*
 * Provides the base behaviour of an expression tree node. A node owns its children in order, and
 * most tree-wide operations recurse into every child in turn: binding to an operator, cursor or
 * record buffer, aggregate Init and Accumulate, pseudonym replacement and wide-string patching.
 * The result type is folded from the children's types, and a string result's size is estimated
 * from their sizes. A logical result is stored as a two-byte word that TruthOf reads back as
 * three-valued truth. GetDataValue here only calls AbstractErrorProc, so a subclass supplies the
 * value.
 */
#include "engine/sql/VLMExprNode.h"

#include <cassert>
#include <cstring>
#include <utility>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/CheckedMath.h"
#include "platform/SysUtils.h"

namespace {

constexpr int32_t kCodeUndeterminedType = 30283;
// A child of unknown size counts with this many characters in a string result.
constexpr int32_t kUnknownStringSize = 255;

}  // namespace

// Operators not listed, doCAST among them, are named "unknown".
std::string GetOperatorName(TVLMDataOperator op) {
  switch (op) {
    case doEQ:
      return "=";
    case doNE:
      return "<>";
    case doGT:
      return ">";
    case doLT:
      return "<";
    case doGE:
      return ">=";
    case doLE:
      return "<=";
    case doNOT:
      return "NOT";
    case doAND:
      return "AND";
    case doOR:
      return "OR";
    case doLIKE:
      return "LIKE";
    case doNOTLIKE:
      return "NOT LIKE";
    case doISNULLFUNCTION:
      return "ISNULL";
    case doISNULL:
      return "IS NULL";
    case doISNOTNULL:
      return "IS NOT NULL";
    case doADD:
      return "+";
    case doSUB:
      return "-";
    case doMUL:
      return "*";
    case doDIV:
      return "/";
    case doCONCAT:
      return "||";
    case doUPPER:
      return "UPPER";
    case doLOWER:
      return "LOWER";
    case doTRIM:
      return "TRIM";
    case doLTRIM:
      return "LTRIM";
    case doRTRIM:
      return "RTRIM";
    case doSUM:
      return "SUM";
    case doAVG:
      return "AVG";
    case doMIN:
      return "MIN";
    case doMAX:
      return "MAX";
    case doCOUNT:
      return "COUNT";
    case doCOUNTALL:
      return "COUNT(*)";
    default:
      return "unknown";
  }
}

TVLMExprNode::TVLMExprNode(bool caseInsensitive, bool partialCompare)
    : FCaseInsensitive(caseInsensitive), FPartialCompare(partialCompare) {}

TVLMExprNode::TVLMExprNode(TVLMDataOperator op, bool caseInsensitive, bool partialCompare)
    : FOperator(op), FCaseInsensitive(caseInsensitive), FPartialCompare(partialCompare) {}

TVLMExprNode::TVLMExprNode(TVLMDataOperator op, TChild child, bool caseInsensitive,
                           bool partialCompare)
    : TVLMExprNode(op, caseInsensitive, partialCompare) {
  AddNode(std::move(child));
}

TVLMExprNode::TVLMExprNode(TVLMDataOperator op, TChild first, TChild second, bool caseInsensitive,
                           bool partialCompare)
    : TVLMExprNode(op, caseInsensitive, partialCompare) {
  AddNode(std::move(first));
  AddNode(std::move(second));
}

TVLMExprNode::TVLMExprNode(TVLMDataOperator op, TChild first, TChild second, TChild third,
                           bool caseInsensitive, bool partialCompare)
    : TVLMExprNode(op, caseInsensitive, partialCompare) {
  AddNode(std::move(first));
  AddNode(std::move(second));
  AddNode(std::move(third));
}

// The explicit loop fixes the order in which children are destroyed, which vector destruction
// alone does not specify.
TVLMExprNode::~TVLMExprNode() {
  // In order, first child first.
  for (TChild& child : FChildren) child.reset();
}

void TVLMExprNode::AddNode(TChild child) {
  // The forwarding methods dereference children without checks, so a null child is stopped here in
  // debug builds.
  assert(child != nullptr);
  FChildren.push_back(std::move(child));
}

void TVLMExprNode::PatchWideStrings() {
  for (TChild& child : FChildren) child->PatchWideStrings();
}

TVLMVariant& TVLMExprNode::GetDataValue() {
  AbstractErrorProc();
}

bool TVLMExprNode::IsAggregated() {
  // True when any child at any depth is aggregated; a childless node answers false unless a
  // subclass overrides this.
  for (TChild& child : FChildren)
    if (child->IsAggregated()) return true;
  return false;
}

bool TVLMExprNode::IsCountAll() {
  for (TChild& child : FChildren)
    if (child->IsCountAll()) return true;
  return false;
}

void TVLMExprNode::Init() {
  for (TChild& child : FChildren) child->Init();
}

void TVLMExprNode::Accumulate() {
  for (TChild& child : FChildren) child->Accumulate();
}

void TVLMExprNode::AssignAO(TVLMAO* ao) {
  for (TChild& child : FChildren) child->AssignAO(ao);
}

void TVLMExprNode::AssignCursor(TVLMCursor* cursor) {
  for (TChild& child : FChildren) child->AssignCursor(cursor);
}

void TVLMExprNode::AssignCursorBuffer(uint8_t* recordBuffer) {
  for (TChild& child : FChildren) child->AssignCursorBuffer(recordBuffer);
}

TVLMAdvancedFieldType TVLMExprNode::GetDataType() {
  // Example: children of types A, B and C give common(common(A, B), C); a childless node, or a
  // fold that ends at aftUnknown, raises 30283.
  if (FChildren.empty())
    throw EVLMException(kCodeUndeterminedType, ErrorGCannotDetermineExpressionType);
  TVLMAdvancedFieldType type = FChildren.front()->GetDataType();
  for (size_t i = 1; i < FChildren.size(); ++i)
    type = GetCommonDataType(type, FChildren[i]->GetDataType());
  if (type == aftUnknown)
    throw EVLMException(kCodeUndeterminedType, ErrorGCannotDetermineExpressionType);
  return type;
}

int32_t TVLMExprNode::GetDataSize() {
  // Only these operators report a string size; every other operator reports 0.
  switch (FOperator) {
    case doADD:
    case doCONCAT:
    case doMIN:
    case doMAX:
    case doCAST:
      break;
    default:
      return 0;
  }
  // A non-string result reports 0; for a childless node GetDataType raises 30283 here.
  if (!IsStringFieldType(AdvancedFieldTypeToBaseFieldType(GetDataType()))) return 0;
  return SumOfChildSizes();
}

void TVLMExprNode::SetLogicalValue(bool value) {
  // SetData reuses an owned buffer of the same size.
  const uint16_t word = value ? kVLMLogicalTrue : 0;
  FValue.SetData(&word, static_cast<int32_t>(sizeof word), bftLogical, true);
}

TVLMTruth TVLMExprNode::TruthOf(const TVLMVariant& value) {
  if (value.GetIsNull()) return TVLMTruth::Unknown;
  bool result;
  // A two-byte logical is read as its raw word, copied out because Data need not be aligned, and
  // any nonzero word is true; other types go through GetDataAsBoolean.
  if (value.DataType == bftLogical && value.DataSize == 2) {
    uint16_t word;
    std::memcpy(&word, value.Data, sizeof word);
    result = word != 0;
  } else {
    result = value.GetDataAsBoolean();
  }
  return result ? TVLMTruth::True : TVLMTruth::False;
}

TVLMTruth TVLMExprNode::GetTruth() {
  return TruthOf(GetDataValue());
}

int32_t TVLMExprNode::SumOfChildSizes() {
  int32_t size = 0;
  for (TChild& child : FChildren) {
    const int32_t childSize = child->GetDataSize();
    // Example: CONCAT of a size-10 child and a child reporting 0 gives 10 + 255 = 265; the sum
    // goes through CheckedAdd.
    size = CheckedAdd(size, childSize < 1 ? kUnknownStringSize : childSize);
  }
  return size;
}

int32_t TVLMExprNode::GetPrecision() {
  return 0;
}

bool TVLMExprNode::CanBeAssigned(TVLMAO* ao) {
  // Every child must accept the operator; a node with no children accepts any operator.
  for (TChild& child : FChildren)
    if (!child->CanBeAssigned(ao)) return false;
  return true;
}

bool TVLMExprNode::IsJoinCondition(TVLMAO*, TVLMAO*) {
  return false;
}

void TVLMExprNode::ReplacePseudonyms(const TVLMSelectListItem* items, int32_t highIndex) {
  for (TChild& child : FChildren) child->ReplacePseudonyms(items, highIndex);
}

TVLMExprNode::TChild TVLMExprNode::ReleaseChild(int32_t index) {
  // The child is moved out before its slot is erased, so the caller owns it and later children
  // shift down by one index; index must be a valid position.
  TChild child = std::move(FChildren[static_cast<size_t>(index)]);
  FChildren.erase(FChildren.begin() + index);
  return child;
}

int32_t TVLMExprNode::IndexOfChild(const TVLMExprNode* node) const {
  // Matches by pointer identity among direct children only, and returns -1 otherwise.
  for (size_t i = 0; i < FChildren.size(); ++i)
    if (FChildren[i].get() == node) return static_cast<int32_t>(i);
  return -1;
}
