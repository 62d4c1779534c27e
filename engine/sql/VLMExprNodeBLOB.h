// TVLMExprNodeBLOBFunction: TOBLOB('text' [, HEX | MIME64]), a BLOB literal written as
// hexadecimal or Base64 (RFC 4648) text.
//
// The text is decoded once, when the node is built, into the node's value: a bftBlob holding
// the decoded bytes (hexadecimal digits in either case; "414243" is the three bytes of "ABC").
// GetDataValue returns that value for the operator doTOBLOB. GetDataType: aftBlob; GetDataSize:
// 0. Built with both flags false; no children.
//
// Failures (EVLMException):
//   11344  "Error - cannot convert BLOB value "%s", format = %d"   the constructor, for text
//          that does not decode (empty text included), with the text and the format's ordinal
//          (bvfMIME64 0, bvfHEX 1)
//   11343  "Unknown operator: '%s'"   GetDataValue of a node with another operator, with
//          GetOperatorName's text
#pragma once

#include <string>

#include "engine/sql/VLMExprNode.h"

class TVLMExprNodeBLOBFunction : public TVLMExprNode {
 public:
  TVLMExprNodeBLOBFunction(TVLMDataOperator op, const std::string& text,
                           TVLMBLOBValueFormat format);

  TVLMVariant& GetDataValue() override;
  TVLMAdvancedFieldType GetDataType() override { return aftBlob; }
  int32_t GetDataSize() override { return 0; }
};
