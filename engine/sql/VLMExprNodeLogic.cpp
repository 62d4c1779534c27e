/*
 * Evaluates boolean operators in three-valued logic, and the ISNULL function. GetTruth computes
 * True, False or Unknown for each operator, and GetDataValue turns that into a bftLogical value
 * that is NULL for Unknown. AND and OR stop at the first deciding child, and comparison children
 * with a 32-bit plan answer without a virtual call. The ISNULL node either tests one argument, or
 * with two substitutes the second when the first is NULL, caching both children's types the first
 * time they are needed.
 */
#include "engine/sql/VLMExprNodeLogic.h"

#include <algorithm>
#include <string>
#include <typeinfo>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMConverts.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMExprNodeComparison.h"

namespace {

constexpr int32_t kCodeBooleanUnknownOperator = 30116;
constexpr int32_t kCodeLikeNotString = 30120;
constexpr int32_t kCodeIsNullTypesMismatch = 11600;

using TTruth = TVLMTruth;

// Unknown stays Unknown, so NOT IN, NOT BETWEEN and NOT LIKE give Unknown wherever the positive
// form does.
TTruth Negate(TTruth t) {
  switch (t) {
    case TTruth::False:
      return TTruth::True;
    case TTruth::True:
      return TTruth::False;
    default:
      return TTruth::Unknown;
  }
}

// Whole strings, case respected, null results kept.
TVLMCompareResult CompareWhole(const TVLMVariant& left, const TVLMVariant& right) {
  return left.Compare(right, true, false, false);
}

}  // namespace

TVLMExprNodeBoolean::TVLMExprNodeBoolean(bool caseInsensitive, bool partialCompare)
    : TVLMExprNode(caseInsensitive, partialCompare) {
  // Each constructor sets the type to bftLogical, so a node not yet evaluated reads as a NULL
  // logical.
  FValue.Clear(bftLogical);
}

TVLMExprNodeBoolean::TVLMExprNodeBoolean(TVLMDataOperator op, bool caseInsensitive,
                                         bool partialCompare)
    : TVLMExprNode(op, caseInsensitive, partialCompare) {
  FValue.Clear(bftLogical);
}

TVLMExprNodeBoolean::TVLMExprNodeBoolean(TVLMDataOperator op, TChild child, bool caseInsensitive,
                                         bool partialCompare)
    : TVLMExprNode(op, std::move(child), caseInsensitive, partialCompare) {
  FValue.Clear(bftLogical);
}

TVLMExprNodeBoolean::TVLMExprNodeBoolean(TVLMDataOperator op, TChild first, TChild second,
                                         bool caseInsensitive, bool partialCompare)
    : TVLMExprNode(op, std::move(first), std::move(second), caseInsensitive, partialCompare) {
  FValue.Clear(bftLogical);
}

TVLMExprNodeBoolean::TVLMExprNodeBoolean(TVLMDataOperator op, TChild first, TChild second,
                                         TChild third, bool caseInsensitive, bool partialCompare)
    : TVLMExprNode(op, std::move(first), std::move(second), std::move(third), caseInsensitive,
                   partialCompare) {
  FValue.Clear(bftLogical);
}

namespace {

// A child's truth; a comparison with a 32-bit plan that still holds answers here, without a
// virtual call. The class is final, so its type's identity names it (the same type_info
// object: a copy of it elsewhere only sends the child the general way).
[[gnu::always_inline]] inline TTruth ChildTruth(TVLMExprNode& child) {
  if (&typeid(child) == &typeid(TVLMExprNodeComparison)) {
    const int planned = static_cast<const TVLMExprNodeComparison&>(child).PlannedTruth();
    // A negative plan means none; 0 is False and any other value True.
    if (planned >= 0) return planned != 0 ? TTruth::True : TTruth::False;
  }
  return child.GetTruth();
}

TTruth EvaluateAnd(std::vector<TVLMExprNode::TChild>& children) {
  // Starts True so an empty AND is True; a False returns at once without evaluating later
  // children, and an Unknown only weakens the result: TRUE AND NULL gives Unknown, NULL AND FALSE
  // gives False.
  TTruth result = TTruth::True;
  for (auto& child : children) {
    const TTruth t = ChildTruth(*child);
    if (t == TTruth::False) return TTruth::False;
    if (t == TTruth::Unknown) result = TTruth::Unknown;
  }
  return result;
}

TTruth EvaluateOr(std::vector<TVLMExprNode::TChild>& children) {
  // Mirror of AND: an empty OR is False, a True returns at once, and FALSE OR NULL gives Unknown.
  TTruth result = TTruth::False;
  for (auto& child : children) {
    const TTruth t = ChildTruth(*child);
    if (t == TTruth::True) return TTruth::True;
    if (t == TTruth::Unknown) result = TTruth::Unknown;
  }
  return result;
}

TTruth EvaluateIn(std::vector<TVLMExprNode::TChild>& children) {
  // Child 0 is the tested value and the rest form the list. A NULL value gives Unknown; NULL
  // entries are skipped, so 1 IN (2, NULL) is False and 1 NOT IN (2, NULL) is True.
  if (children.empty()) return TTruth::Unknown;
  const TVLMVariant& value = children.front()->GetDataValue();
  if (value.GetIsNull()) return TTruth::Unknown;
  for (size_t i = 1; i < children.size(); ++i) {
    const TVLMVariant& entry = children[i]->GetDataValue();
    if (!entry.GetIsNull() && CompareWhole(value, entry) == cmprEqual) return TTruth::True;
  }
  return TTruth::False;
}

TTruth EvaluateBetween(std::vector<TVLMExprNode::TChild>& children) {
  if (children.size() < 3) return TTruth::Unknown;
  const TVLMVariant& value = children[0]->GetDataValue();
  const TVLMVariant& low = children[1]->GetDataValue();
  const TVLMVariant& high = children[2]->GetDataValue();
  if (value.GetIsNull() || low.GetIsNull() || high.GetIsNull()) return TTruth::Unknown;
  // Inclusive bounds: 5 BETWEEN 5 AND 9 is True since neither comparison fails; 5 BETWEEN 9 AND 1
  // is False because 5 is lower than 9.
  const bool inside =
      CompareWhole(value, low) != cmprLower && CompareWhole(value, high) != cmprGreater;
  return inside ? TTruth::True : TTruth::False;
}

TTruth EvaluateLike(std::vector<TVLMExprNode::TChild>& children, bool caseInsensitive) {
  if (children.size() < 2) return TTruth::Unknown;
  const TVLMVariant& value = children[0]->GetDataValue();
  const TVLMVariant& pattern = children[1]->GetDataValue();
  if (value.GetIsNull() || pattern.GetIsNull()) return TTruth::Unknown;
  // When the common type is wide text, both sides are read as wide strings; otherwise they are
  // read as 8-bit strings. A common type that is not text raises 30120.
  const TVLMBaseFieldType common = GetCommonDataType(value.DataType, pattern.DataType);
  if (!IsStringFieldType(common))
    throw EVLMException(kCodeLikeNotString, ErrorGNotStringArgument, "LIKE");
  bool match;
  if (IsWideStringFieldType(common)) {
    match = IsWideStrMatchPattern(value.GetDataAsWideString(), pattern.GetDataAsWideString(),
                                  caseInsensitive);
  } else {
    match = IsStrMatchPattern(value.GetDataAsString(), pattern.GetDataAsString(), caseInsensitive);
  }
  return match ? TTruth::True : TTruth::False;
}

}  // namespace

TVLMTruth TVLMExprNodeBoolean::GetTruth() {
  TTruth result;
  switch (FOperator) {
    case doNOT:
      // A NOT without a child is Unknown rather than an error.
      result = FChildren.empty() ? TTruth::Unknown : Negate(ChildTruth(*FChildren.front()));
      break;
    case doAND:
      result = EvaluateAnd(FChildren);
      break;
    case doOR:
      result = EvaluateOr(FChildren);
      break;
    case doIN:
      result = EvaluateIn(FChildren);
      break;
    case doNOTIN:
      result = Negate(EvaluateIn(FChildren));
      break;
    case doBETWEEN:
      result = EvaluateBetween(FChildren);
      break;
    case doNOTBETWEEN:
      result = Negate(EvaluateBetween(FChildren));
      break;
    case doLIKE:
      result = EvaluateLike(FChildren, FCaseInsensitive);
      break;
    case doNOTLIKE:
      result = Negate(EvaluateLike(FChildren, FCaseInsensitive));
      break;
    case doISNULL:
    case doISNOTNULL: {
      // Never Unknown: a missing child counts as NULL, and the result is True when the nullness
      // matches the operator.
      const bool isNull = FChildren.empty() || FChildren.front()->GetDataValue().GetIsNull();
      result = (isNull == (FOperator == doISNULL)) ? TTruth::True : TTruth::False;
      break;
    }
    default:
      throw EVLMException(kCodeBooleanUnknownOperator, ErrorGUnknownOperator,
                          GetOperatorName(FOperator));
  }
  return result;
}

TVLMVariant& TVLMExprNodeBoolean::GetDataValue() {
  const TTruth result = GetTruth();
  if (result == TTruth::Unknown)
    FValue.Clear(bftLogical);
  else
    SetLogicalValue(result == TTruth::True);
  return FValue;
}

// ---- ISNULL ------------------------------------------------------------------------------

TVLMExprNodeIsNullFunction::TVLMExprNodeIsNullFunction(TVLMDataOperator op, TChild first,
                                                       TChild second)
    : TVLMExprNode(op, std::move(first), true, false) {
  if (second) AddNode(std::move(second));
}

TVLMVariant& TVLMExprNodeIsNullFunction::GetDataValue() {
  // With one child, ISNULL(x) is a boolean test that is never NULL itself.
  if (FChildren.size() == 1) {
    FValue.Clear(bftLogical);
    FValue.SetDataAsBoolean(FChildren.front()->GetDataValue().GetIsNull());
  } else if (FChildren.size() == 2) {
    // The first value is copied; the second is evaluated only when the first is NULL, so ISNULL(a,
    // b) never evaluates b for a non-NULL a.
    FValue.Assign(FChildren[0]->GetDataValue(), true);
    if (FValue.GetIsNull()) {
      // Types are cached on the first NULL, so later evaluations skip GetDataType.
      if (FFirstType == aftUnknown) FFirstType = FChildren[0]->GetDataType();
      if (FSecondType == aftUnknown) FSecondType = FChildren[1]->GetDataType();
      // Different types pass only when both are convertible; otherwise 11600 carries both type
      // numbers.
      if (FFirstType != FSecondType &&
          (!IsConvertableFieldType(FFirstType) || !IsConvertableFieldType(FSecondType)))
        throw EVLMException(kCodeIsNullTypesMismatch, ErrorLTypesMismatchesInSQLFunction, "ISNULL",
                            static_cast<int32_t>(FFirstType), static_cast<int32_t>(FSecondType));
      FValue.Assign(FChildren[1]->GetDataValue(), true);
      // The substitute is cast to the first argument's type, so the result type does not depend on
      // which branch supplied it.
      FValue.Cast(AdvancedFieldTypeToBaseFieldType(FFirstType));
    }
  }
  return FValue;
}

TVLMAdvancedFieldType TVLMExprNodeIsNullFunction::GetDataType() {
  if (FChildren.size() == 1) return aftBoolean;
  if (FChildren.size() == 2) return TVLMExprNode::GetDataType();
  return aftUnknown;
}

int32_t TVLMExprNodeIsNullFunction::GetDataSize() {
  if (FChildren.size() != 2) return 0;
  // The larger of the two sizes, since either value may be returned.
  return std::max(FChildren[0]->GetDataSize(), FChildren[1]->GetDataSize());
}
