/*
 * Decodes a TOBLOB literal once, in the constructor, and returns the stored bytes on every
 * evaluation, so no row pays for the decoding.
 */
#include "engine/sql/VLMExprNodeBLOB.h"

#include <memory>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMConverts.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMMemory.h"

namespace {

constexpr int32_t kCodeBLOBUnknownOperator = 11343;
constexpr int32_t kCodeBLOBCannotConvert = 11344;

}  // namespace

TVLMExprNodeBLOBFunction::TVLMExprNodeBLOBFunction(TVLMDataOperator op, const std::string& text,
                                                   TVLMBLOBValueFormat format)
    : TVLMExprNode(op, false, false) {
  // FValue starts as an empty BLOB, so a decoder that returns no buffer leaves that empty value.
  FValue.Clear(bftBlob);
  // The deleter frees the decoder's buffer when the constructor leaves, on success and on error
  // alike.
  std::unique_ptr<void, TVLMMemDeleter> bytes;
  try {
    // Any std::exception from the decoder becomes 11344, carrying the text and the format's
    // ordinal.
    bytes.reset(format == bvfHEX ? VLMHEXToBinary(text) : VLMMIME64ToBinary(text));
  } catch (const std::exception&) {
    throw EVLMException(kCodeBLOBCannotConvert, ErrorLCannotConvertBLOBValue, text,
                        static_cast<int32_t>(format));
  }
  if (bytes) {
    // The decoders return only a pointer, so the size comes from the memory manager's record of
    // the buffer.
    const uint32_t size = MemoryManager.GetMemoryBufferSize(bytes.get());
    FValue.SetData(bytes.get(), static_cast<int32_t>(size), bftBlob, true);
  }
}

TVLMVariant& TVLMExprNodeBLOBFunction::GetDataValue() {
  if (FOperator != doTOBLOB)
    throw EVLMException(kCodeBLOBUnknownOperator, ErrorGUnknownOperator,
                        GetOperatorName(FOperator));
  return FValue;
}
