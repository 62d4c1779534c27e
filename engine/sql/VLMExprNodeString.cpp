#include "engine/sql/VLMExprNodeString.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMStrUtils.h"
#include "platform/StringList.h"
#include "platform/Text1252.h"

namespace {

constexpr int32_t kCodeStringUnknownOperator = 30131;

// `target` := `source`, cast to bftVarchar when it is not a string type (a NULL keeps its
// nullness).
void Load(TVLMVariant& target, const TVLMVariant& source) {
  target.Assign(source, true);
  if (!target.IsStringDataType()) target.Cast(bftVarchar);
}

bool IsBlank(char32_t c) {
  return c <= 32;
}

// The characters of `text` without the blanks at the start and/or the end.
template <class S>
S Trimmed(const S& text, bool start, bool end) {
  size_t first = 0, last = text.size();
  if (start)
    while (first < last &&
           IsBlank(static_cast<std::make_unsigned_t<typename S::value_type>>(text[first])))
      ++first;
  if (end)
    while (last > first &&
           IsBlank(static_cast<std::make_unsigned_t<typename S::value_type>>(text[last - 1])))
      --last;
  return text.substr(first, last - first);
}

// The piece of `text` from the 1-based `start` holding at most `length` characters, bounded by
// the text: only the characters taken are copied.
template <class S>
S Piece(const S& text, int32_t start, int32_t length) {
  if (length <= 0) return S();
  const int64_t from = std::max<int64_t>(start, 1) - 1;
  const int64_t size = static_cast<int64_t>(text.size());
  if (from >= size) return S();
  const int64_t count = std::min<int64_t>(length, size - from);
  return text.substr(static_cast<size_t>(from), static_cast<size_t>(count));
}

}  // namespace

TVLMVariant& TVLMExprNodeStringFunction::GetDataValue() {
  switch (FOperator) {
    case doCONCAT:
    case doUPPER:
    case doLOWER:
    case doTRIM:
    case doLTRIM:
    case doRTRIM:
    case doLENGTH:
    case doPOS:
    case doSUBSTRING:
      break;
    default:
      throw EVLMException(kCodeStringUnknownOperator, ErrorGUnknownOperator,
                          GetOperatorName(FOperator));
  }
  if (FChildren.empty()) {
    FValue.Clear();
    return FValue;
  }

  if (FOperator == doLENGTH) {
    TVLMVariant text;
    Load(text, FChildren[0]->GetDataValue());
    int32_t length = 0;
    if (!text.GetIsNull())
      length = static_cast<int32_t>(text.IsWideStringDataType() ? text.GetDataAsWideString().size()
                                                                : text.GetDataAsString().size());
    FValue.Clear(bftSignedInt32);
    FValue.SetDataAsSignedInt32(length);
    return FValue;
  }

  if (FOperator == doPOS) {
    int32_t position = 0;
    if (FChildren.size() >= 2) {
      TVLMVariant needle, haystack;
      Load(needle, FChildren[0]->GetDataValue());
      Load(haystack, FChildren[1]->GetDataValue());
      if (!needle.GetIsNull() && !haystack.GetIsNull()) {
        size_t found;
        if (needle.IsWideStringDataType() || haystack.IsWideStringDataType())
          found = haystack.GetDataAsWideString().find(needle.GetDataAsWideString());
        else
          found = haystack.GetDataAsString().find(needle.GetDataAsString());
        if (found != std::string::npos) position = static_cast<int32_t>(found) + 1;
      }
    }
    FValue.Clear(bftSignedInt32);
    FValue.SetDataAsSignedInt32(position);
    return FValue;
  }

  int32_t start = 1, length = 0;
  bool lengthGiven = false;
  if (FOperator == doSUBSTRING) {
    if (FChildren.size() < 2) {
      FValue.Clear();
      return FValue;
    }
    const TVLMVariant& startValue = FChildren[1]->GetDataValue();
    if (startValue.GetIsNull()) {
      FValue.Clear(bftVarchar);
      return FValue;
    }
    start = startValue.GetDataAsSignedInt32();
    if (FChildren.size() >= 3) {
      const TVLMVariant& lengthValue = FChildren[2]->GetDataValue();
      if (lengthValue.GetIsNull()) {
        FValue.Clear(bftVarchar);
        return FValue;
      }
      length = lengthValue.GetDataAsSignedInt32();
      lengthGiven = true;
    }
  }

  Load(FValue, FChildren[0]->GetDataValue());
  if (FValue.GetIsNull()) return FValue;
  const bool wide = FValue.IsWideStringDataType();

  switch (FOperator) {
    case doCONCAT:
      for (size_t i = 1; i < FChildren.size() && !FValue.GetIsNull(); ++i) {
        const TVLMVariant& operand = FChildren[i]->GetDataValue();
        if (operand.GetIsNull()) {
          FValue.SetNull();
        } else if (operand.IsStringDataType()) {
          FValue.Add(operand);
        } else {
          TVLMVariant text;
          Load(text, operand);
          FValue.Add(text);
        }
      }
      break;
    case doUPPER:
      if (wide)
        FValue.SetDataAsWideString(VLMWideUpperCase(FValue.GetDataAsWideString()));
      else
        FValue.SetDataAsString(AnsiUpperCase(FValue.GetDataAsString()));
      break;
    case doLOWER:
      if (wide)
        FValue.SetDataAsWideString(VLMWideLowerCase(FValue.GetDataAsWideString()));
      else
        FValue.SetDataAsString(AnsiLowerCase(FValue.GetDataAsString()));
      break;
    case doTRIM:
    case doLTRIM:
    case doRTRIM: {
      const bool atStart = FOperator != doRTRIM, atEnd = FOperator != doLTRIM;
      if (wide)
        FValue.SetDataAsWideString(Trimmed(FValue.GetDataAsWideString(), atStart, atEnd));
      else
        FValue.SetDataAsString(Trimmed(FValue.GetDataAsString(), atStart, atEnd));
      break;
    }
    default:  // doSUBSTRING
      if (wide) {
        const std::u16string text = FValue.GetDataAsWideString();
        FValue.SetDataAsWideString(
            Piece(text, start, lengthGiven ? length : static_cast<int32_t>(text.size())));
      } else {
        const std::string text = FValue.GetDataAsString();
        FValue.SetDataAsString(
            Piece(text, start, lengthGiven ? length : static_cast<int32_t>(text.size())));
      }
      break;
  }
  return FValue;
}

TVLMAdvancedFieldType TVLMExprNodeStringFunction::GetDataType() {
  if (FOperator == doLENGTH || FOperator == doPOS) return aftInteger;
  return TVLMExprNode::GetDataType();
}

int32_t TVLMExprNodeStringFunction::GetDataSize() {
  switch (FOperator) {
    case doCONCAT:
      return SumOfChildSizes();
    case doUPPER:
    case doLOWER:
    case doTRIM:
    case doLTRIM:
    case doRTRIM:
    case doSUBSTRING:
      return FChildren.empty() ? 0 : FChildren.front()->GetDataSize();
    default:
      return 0;
  }
}

void FillFieldNames(TStringList& list, const std::string& text) {
  list.Clear();
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t semicolon = rest.find(';');
    const std::string_view piece = rest.substr(0, semicolon);
    list.Add(AnsiUpperCase(Trimmed(std::string(piece), true, true)));
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
}
