/*
 * Evaluates +, -, * and / by copying the first operand's value into FValue and folding each
 * further operand into it with the variant's own arithmetic.
 */
#include "engine/sql/VLMExprNodeArithmetic.h"

#include <algorithm>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"

namespace {

constexpr int32_t kCodeArithmeticUnknownOperator = 30121;

}  // namespace

TVLMVariant& TVLMExprNodeArithmetic::GetDataValue() {
  switch (FOperator) {
    case doADD:
    case doSUB:
    case doMUL:
    case doDIV:
      break;
    default:
      throw EVLMException(kCodeArithmeticUnknownOperator, ErrorGUnknownOperator,
                          GetOperatorName(FOperator));
  }
  if (FChildren.empty()) {
    // A node without operands yields a cleared value instead of raising.
    FValue.Clear();
    return FValue;
  }
  FValue.Assign(FChildren.front()->GetDataValue(), true);
  // doSUB reads only its first operand and negates it.
  if (FOperator == doSUB) {
    FValue.InvertValue();
    return FValue;
  }
  // doDIV reads the first two operands only.
  const size_t last = FOperator == doDIV ? std::min<size_t>(FChildren.size(), 2) : FChildren.size();
  // Once FValue is NULL the loop stops, so no further operand is evaluated.
  for (size_t i = 1; i < last && !FValue.GetIsNull(); ++i) {
    const TVLMVariant& operand = FChildren[i]->GetDataValue();
    switch (FOperator) {
      case doADD:
        FValue.Add(operand);
        break;
      case doMUL:
        FValue.Mul(operand);
        break;
      default:
        FValue.Division(operand);
        break;
    }
  }
  return FValue;
}
