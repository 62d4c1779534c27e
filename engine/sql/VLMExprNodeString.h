// TVLMExprNodeStringFunction: the string functions of an expression (||, UPPER, LOWER, TRIM,
// LTRIM, RTRIM, LENGTH, POSITION, SUBSTRING), and FillFieldNames.
//
// Most operators first load their first operand: the result takes its value, cast to
// bftVarchar when it is not a string type; a NULL operand gives NULL and nothing more is done.
// An engine value cannot hold an empty text (VLMVariant.h), so a result that would be the empty
// text is NULL.
//
//   doCONCAT     load; then each further operand (cast to bftVarchar when it is not a string
//                type, so a date is appended as its text) is appended in order; a NULL operand
//                makes the result NULL
//   doUPPER      load; change the case: 8-bit text through the engine's fixed Windows-1252
//   doLOWER      tables (never the process locale), wide text by Unicode simple case mapping
//   doTRIM       load; remove the characters with codes 0 to 32 at both ends / at the start /
//   doLTRIM      at the end (nothing else: a no-break space, 0xA0, stays)
//   doRTRIM
//   doLENGTH     an integer: the characters of the operand made a string; 0 for NULL (never
//                NULL)
//   doPOS        POSITION(needle IN haystack): an integer, the 1-based place of the first
//                operand's first occurrence in the second, 0 when it is absent or either
//                operand is NULL; both made strings, a wide and an 8-bit operand compared as
//                wide text; case is respected
//   doSUBSTRING  SUBSTRING(text FROM start [FOR length]): start and length are read as int32
//                (length defaults to the text's length); the characters from the 1-based
//                start, a start below 1 counting as 1, cut at the end of the text; a length of
//                0 or less, or a start past the end, gives the empty text. A NULL start or
//                length gives NULL. Nothing larger than the source text is ever allocated,
//                whatever the numbers
//
// GetDataType: aftInteger for LENGTH and POSITION, else the base rule. GetDataSize: for
// CONCAT the sum of the operands' sizes (an operand of unknown size, below 1, counting 255);
// for UPPER, LOWER, TRIM, LTRIM, RTRIM and SUBSTRING the first operand's size; otherwise 0.
//
// Failures (EVLMException): 30131 "Unknown operator: '%s'" for another operator, with
// GetOperatorName's text; the casts' 30051/30052 (a start or length that is no int32 number
// among them); EIntOverflow when the CONCAT size passes int32.
#pragma once

#include <string>

#include "engine/sql/VLMExprNode.h"

class TStringList;

class TVLMExprNodeStringFunction : public TVLMExprNode {
 public:
  using TVLMExprNode::TVLMExprNode;

  TVLMVariant& GetDataValue() override;
  TVLMAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
};

// Clears `list`, then adds the pieces of `text` between ";" in order, each trimmed of the
// characters with codes 0 to 32 at both ends and upper-cased by the fixed Windows-1252 table.
// An empty piece between two ";" is added as an empty string; the text after the last ";" is
// added only when it is not empty, so an empty text gives an empty list and "a;" gives "A".
void FillFieldNames(TStringList& list, const std::string& text);
