// Named SQL query parameters: TVLMSQLParam (an engine value with a name) and TVLMSQLParams
// (the list a query hands to its lexer). The lexer resolves ":name" references against the list
// by name, case ignored (AnsiUpperCase of both names), and copies the value into the token.
//
// Stream form of one parameter (SaveToStream / LoadFromStream), little-endian, each field moved
// through SaveDataToStream / LoadDataFromStream with its own code:
//
//   offset | size   | field                                     | present  | save  | load
//   -------+--------+-------------------------------------------+----------+-------+------
//   0      | 4      | name length n (int32)                     | always   | 11192 | 11190
//   4      | n      | name (Windows-1252)                       | n > 0    | 11193 | 11191
//   4 + n  | ...    | the value: TVLMVariant stream form        | always   | 10179..10182 /
//   10183..10186
//
// Stream form of a list: the count (int32; 11189 save, 11188 load), then each parameter as above.
//
// Loading checks what it reads: a name length that is negative or larger than the stream's
// remaining bytes raises 11191 ErrorLCannotReadFromStreamInvalidReadSize; a count that is
// negative or larger than the remaining bytes could hold (6 bytes per parameter at least)
// raises 11188 with the same text. A list that fails to load is left empty; a parameter that
// fails to load is left as the failed step left it (its value null).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/VLMVariant.h"
#include "platform/Classes.h"

class TVLMSQLParam : public TVLMVariant {
 public:
  // A null value of bftUnknown with an empty name.
  TVLMSQLParam() = default;

  // The stream form above. Failure: 11190, 11191, 10183..10186, and the stream routines'.
  void LoadFromStream(TStream& stream) override;
  // Failure: 11192, 11193, 10179..10182.
  void SaveToStream(TStream& stream) const override;
  // As TVLMVariant::Assign; the name is copied too when Source is a TVLMSQLParam.
  void Assign(const TVLMVariant& Source, bool copy) override;

  std::string Name;
};

// Owns its parameters. Indexes run from 0 to GetCount() - 1; an index outside raises EListError
// "List index out of bounds (%d)".
class TVLMSQLParams {
 public:
  TVLMSQLParams() = default;
  TVLMSQLParams(const TVLMSQLParams&) = delete;
  TVLMSQLParams& operator=(const TVLMSQLParams&) = delete;

  int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
  // The parameter at i, still owned by the list.
  TVLMSQLParam* GetValue(int32_t i) const;
  // Frees the parameter at i and stores Param there. Failure: EListError for i; EInvalidPointer
  // for a nil Param (nothing changes then).
  void SetValue(int32_t i, std::unique_ptr<TVLMSQLParam> Param);
  // Appends a new null parameter with an empty name and returns it (owned by the list).
  TVLMSQLParam* AddCreated();
  // Frees every parameter.
  void Clear();
  // Clear, then appends a copy (value and name) of each parameter of Source. Assigning a list
  // to itself changes nothing.
  void Assign(const TVLMSQLParams& Source);
  // The first parameter whose name equals Name after both are upper-cased (AnsiUpperCase),
  // else nullptr.
  TVLMSQLParam* GetParamByName(std::string_view Name) const;

  // The list's stream form (see the header comment). Loading clears the list first.
  void SaveToStream(TStream& stream) const;
  void LoadFromStream(TStream& stream);

 private:
  std::vector<std::unique_ptr<TVLMSQLParam>> FItems;
};
