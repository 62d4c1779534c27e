#include "engine/sql/VLMSQLStoreValue.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMVariant.h"
#include "platform/Classes.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"

void SetVLMVariantIntoField(const TVLMVariant* Value, TField* Field) {
  if (Value == nullptr || Field == nullptr) throw EVLMException(30359, ErrorGValueIsNull);
  if (Value->GetIsNull()) {
    Field->Clear();
    return;
  }
  switch (Field->DataType()) {
    case ftDate:
      Field->SetAsDateTime(Value->GetDataAsTDate());
      break;
    case ftTime:
      Field->SetAsDateTime(Value->GetDataAsTTime());
      break;
    case ftDateTime:
    case ftTimeStamp:
      Field->SetAsDateTime(Value->GetDataAsTDateTime());
      break;
    case ftBytes: {
      // The record form is exactly the field's size: never read past the value, never cut it.
      const int32_t size = Field->DataSize();
      if (Value->DataSize > size) {
        throw EVLMException(30360, ErrorLTooLongStringValue, Value->DataSize, size);
      }
      std::vector<uint8_t> bytes(static_cast<size_t>(std::max(size, 1)), 0);
      std::memcpy(bytes.data(), Value->Data, static_cast<size_t>(Value->DataSize));
      Field->SetData(bytes.data());
      break;
    }
    case ftBlob:
    case ftGraphic: {
      // A text value's bytes are its characters: the terminator it carries is not stored.
      int32_t size = Value->DataSize;
      switch (Value->DataType) {
        case bftChar:
        case bftVarchar:
          size = std::max(Value->StrLen(), 0);
          break;
        case bftWideChar:
        case bftWideVarchar:
          size = std::max(Value->StrLen(), 0) * 2;
          break;
        default:
          break;
      }
      std::unique_ptr<TStream> stream = Field->DataSet()->CreateBlobStream(*Field, bmWrite);
      if (size > 0) stream->WriteBuffer(Value->Data, size);
      break;
    }
    case ftMemo:
    case ftFmtMemo: {
      // Emptiness by the text's length: a one-character text is no empty one.
      const std::string text = Value->GetDataAsString();
      if (text.empty())
        Field->Clear();
      else
        Field->SetAsString(text);
      break;
    }
    case ftLargeint:
      Field->SetAsLargeInt(Value->GetDataAsSignedInt64());
      break;
    case ftString:
    case ftFixedChar: {
      // The class library's string field cuts a longer text at its size: refused instead.
      const std::string text = Value->GetDataAsString();
      if (static_cast<int64_t>(text.size()) > Field->Size()) {
        throw EVLMException(30360, ErrorLTooLongStringValue, static_cast<int32_t>(text.size()),
                            Field->Size());
      }
      Field->SetAsString(text);
      break;
    }
    default:
      Field->SetValue(Value->GetDataAsVariant());
      break;
  }
}
