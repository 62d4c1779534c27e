/*
 * The string functions of an expression are computed here. GetDataValue first rejects any operator
 * outside its list, then answers LENGTH and POSITION as int32 numbers straight from their
 * operands, reads SUBSTRING's bounds, and for the remaining operators loads the first operand into
 * FValue and edits it in place through one helper per operator. The helpers choose the 8-bit or
 * wide accessors of a value by its storage type, and the templates Trimmed and Piece work on
 * either string type. FillFieldNames reuses Trimmed to split a semicolon-separated text into
 * trimmed, upper-cased names.
 */
#include "engine/sql/VLMExprNodeString.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMStrUtils.h"
#include "platform/StringList.h"
#include "platform/Text1252.h"

namespace {

// Raised by GetDataValue for an operator it does not handle.
constexpr int32_t kCodeStringUnknownOperator = 30131;

// `target` := `source`, cast to bftVarchar when it is not a string type (a NULL keeps its
// nullness).
void Load(TVLMVariant& target, const TVLMVariant& source) {
  target.Assign(source, true);
  // Only a non-string value is cast, so wide text stays wide and the later helpers pick the wide
  // accessors for it.
  if (!target.IsStringDataType()) target.Cast(bftVarchar);
}

bool IsBlank(char32_t c) {
  // Tab (9), newline (10) and space (32) count as blanks; every code above 32 is kept.
  return c <= 32;
}

// The characters of `text` without the blanks at the start and/or the end.
template <class S>
S Trimmed(const S& text, bool start, bool end) {
  size_t first = 0, last = text.size();
  // Each character is made unsigned before the test, so a byte such as 0xA0 reads as 160 and is
  // kept.
  if (start)
    while (first < last &&
           IsBlank(static_cast<std::make_unsigned_t<typename S::value_type>>(text[first])))
      ++first;
  if (end)
    while (last > first &&
           IsBlank(static_cast<std::make_unsigned_t<typename S::value_type>>(text[last - 1])))
      --last;
  // last never drops below first, so the length is never negative: trimming "  a " at both ends
  // stops with first 2 and last 3 and gives "a"; an all-blank text gives the empty text.
  return text.substr(first, last - first);
}

// The piece of `text` from the 1-based `start` holding at most `length` characters, bounded by
// the text: only the characters taken are copied.
template <class S>
S Piece(const S& text, int32_t start, int32_t length) {
  if (length <= 0) return S();
  // The arithmetic is done in int64 so start - 1 and size - from cannot overflow; for "abcde" with
  // start 3 and length 10, from is 2 and count is min(10, 3) = 3, giving "cde".
  const int64_t from = std::max<int64_t>(start, 1) - 1;
  const int64_t size = static_cast<int64_t>(text.size());
  if (from >= size) return S();
  const int64_t count = std::min<int64_t>(length, size - from);
  return text.substr(static_cast<size_t>(from), static_cast<size_t>(count));
}

// The characters of a string value (made a string first); 0 for NULL.
int32_t LengthOf(const TVLMVariant& operand) {
  TVLMVariant text;
  Load(text, operand);
  // Load keeps a NULL as NULL, so this returns 0 without reading any text.
  if (text.GetIsNull()) return 0;
  // A wide text's length is its count of UTF-16 code units.
  const size_t length = text.IsWideStringDataType() ? text.GetDataAsWideString().size()
                                                    : text.GetDataAsString().size();
  return static_cast<int32_t>(length);
}

// The 1-based place of needle in haystack (both made strings), 0 when absent or NULL.
int32_t PositionOf(const TVLMVariant& needleValue, const TVLMVariant& haystackValue) {
  TVLMVariant needle, haystack;
  Load(needle, needleValue);
  Load(haystack, haystackValue);
  if (needle.GetIsNull() || haystack.GetIsNull()) return 0;
  size_t found;
  // When either operand is wide, both are read as wide text so the search compares in one
  // encoding.
  if (needle.IsWideStringDataType() || haystack.IsWideStringDataType())
    found = haystack.GetDataAsWideString().find(needle.GetDataAsWideString());
  else
    found = haystack.GetDataAsString().find(needle.GetDataAsString());
  // find gives a 0-based index: "lo" in "hello" is found at 3, so the result is 4.
  return found == std::string::npos ? 0 : static_cast<int32_t>(found) + 1;
}

// result (a loaded, non-null string) || each further operand, made a string; NULL as soon as
// one operand is NULL.
void Concatenate(TVLMVariant& result, std::vector<TVLMExprNode::TChild>& children) {
  // Operand 0 was already loaded by the caller; once the result turns NULL the loop stops and the
  // later operands are not evaluated.
  for (size_t i = 1; i < children.size() && !result.GetIsNull(); ++i) {
    const TVLMVariant& operand = children[i]->GetDataValue();
    if (operand.GetIsNull()) {
      result.SetNull();
    } else if (operand.IsStringDataType()) {
      // A string operand is appended as it is; only other types go through a temporary made a
      // string.
      result.Add(operand);
    } else {
      TVLMVariant text;
      Load(text, operand);
      result.Add(text);
    }
  }
}

void ChangeCase(TVLMVariant& result, bool upper) {
  if (result.IsWideStringDataType()) {
    const std::u16string text = result.GetDataAsWideString();
    result.SetDataAsWideString(upper ? VLMWideUpperCase(text) : VLMWideLowerCase(text));
  } else {
    const std::string text = result.GetDataAsString();
    result.SetDataAsString(upper ? AnsiUpperCase(text) : AnsiLowerCase(text));
  }
}

void Trim(TVLMVariant& result, bool atStart, bool atEnd) {
  if (result.IsWideStringDataType())
    result.SetDataAsWideString(Trimmed(result.GetDataAsWideString(), atStart, atEnd));
  else
    result.SetDataAsString(Trimmed(result.GetDataAsString(), atStart, atEnd));
}

// result := its piece from start of length characters (the whole rest without a length).
void TakePiece(TVLMVariant& result, int32_t start, const std::optional<int32_t>& length) {
  if (result.IsWideStringDataType()) {
    const std::u16string text = result.GetDataAsWideString();
    // Without a length the text's own size is used, so "abcde" from 2 gives Piece(text, 2, 5):
    // from 1, count min(5, 4) = 4, "bcde".
    result.SetDataAsWideString(
        Piece(text, start, length.value_or(static_cast<int32_t>(text.size()))));
  } else {
    const std::string text = result.GetDataAsString();
    result.SetDataAsString(Piece(text, start, length.value_or(static_cast<int32_t>(text.size()))));
  }
}

// A SUBSTRING bound as int32; false for NULL.
bool ReadBound(TVLMExprNode& node, int32_t& bound) {
  const TVLMVariant& value = node.GetDataValue();
  if (value.GetIsNull()) return false;
  // Any failure of the int32 conversion propagates out of GetDataValue.
  bound = value.GetDataAsSignedInt32();
  return true;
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
      // The check comes before any operand is evaluated, so an unknown operator evaluates nothing.
      throw EVLMException(kCodeStringUnknownOperator, ErrorGUnknownOperator,
                          GetOperatorName(FOperator));
  }
  // With no operands, or a SUBSTRING without a start, FValue is cleared and returned without
  // evaluating anything.
  if (FChildren.empty() || (FOperator == doSUBSTRING && FChildren.size() < 2)) {
    FValue.Clear();
    return FValue;
  }
  // A POSITION with a single operand yields 0.
  if (FOperator == doLENGTH || FOperator == doPOS) {
    int32_t number = 0;
    if (FOperator == doLENGTH)
      number = LengthOf(FChildren[0]->GetDataValue());
    else if (FChildren.size() >= 2)
      number = PositionOf(FChildren[0]->GetDataValue(), FChildren[1]->GetDataValue());
    // The storage type is set to int32 before the number is stored.
    FValue.Clear(bftSignedInt32);
    FValue.SetDataAsSignedInt32(number);
    return FValue;
  }

  // SUBSTRING reads its bounds before its text; a NULL bound gives NULL.
  int32_t start = 1;
  std::optional<int32_t> length;
  // The bounds are read before the text, so a NULL start or length returns a bftVarchar NULL
  // without evaluating the text operand.
  if (FOperator == doSUBSTRING) {
    bool known = ReadBound(*FChildren[1], start);
    if (known && FChildren.size() >= 3) {
      int32_t count = 0;
      known = ReadBound(*FChildren[2], count);
      length = count;
    }
    if (!known) {
      FValue.Clear(bftVarchar);
      return FValue;
    }
  }

  // Every operator still handled here starts from the first operand as a string; a NULL operand
  // ends the evaluation with that NULL.
  Load(FValue, FChildren[0]->GetDataValue());
  if (FValue.GetIsNull()) return FValue;
  switch (FOperator) {
    case doCONCAT:
      Concatenate(FValue, FChildren);
      break;
    case doUPPER:
    case doLOWER:
      ChangeCase(FValue, FOperator == doUPPER);
      break;
    case doTRIM:
    case doLTRIM:
    case doRTRIM:
      // atStart is false only for RTRIM and atEnd only for LTRIM, so TRIM trims both ends.
      Trim(FValue, FOperator != doRTRIM, FOperator != doLTRIM);
      break;
    // Only SUBSTRING can reach here: the first switch limited the operators, and LENGTH and
    // POSITION have already returned.
    default:  // doSUBSTRING
      TakePiece(FValue, start, length);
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
      // Without operands the size is 0 rather than a read of a missing child.
      return FChildren.empty() ? 0 : FChildren.front()->GetDataSize();
    default:
      return 0;
  }
}

// A string_view walks the text without copying it; each piece is copied once for trimming. For "a
// ; b;" the pieces are "a " and " b", added as "A" and "B", after which the empty rest ends the
// loop.
void FillFieldNames(TStringList& list, const std::string& text) {
  list.Clear();
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t semicolon = rest.find(';');
    const std::string_view piece = rest.substr(0, semicolon);
    list.Add(AnsiUpperCase(Trimmed(std::string(piece), true, true)));
    // No further ";" means this piece ran to the end of the text.
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
}
