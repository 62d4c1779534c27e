// Field definitions: TFieldDef (one field of a dataset's record) and TFieldDefs, the list a
// dataset fills from its cursor (Defs.h: host, Updated, change reports).
//
// A definition holds Name, DataType (TFieldType, platform/DB.h), Size (characters or bytes for
// string and byte types, 0 otherwise), Precision, Required and FieldNo. FieldNo is the 1-based
// number of the field in its record: the number given to SetFieldNo, or, while none is given
// (0), the definition's position in the list plus 1.
//
// Ownership: the list owns its definitions. A pointer from Items, AddFieldDef or Find stays
// valid until that definition is deleted (Delete, Clear, Assign) or the list is freed.
// Names are looked up with the case ignored through the fixed Windows-1252 table
// (AnsiUpperCase); the first definition of a name wins.
// Failures: Items or Delete with an index outside 0 .. Count() - 1 raises EListError
// "List index out of bounds (%d)"; Find of a name that no definition has raises
// EDatabaseError "Field '%s' not found" (source: the host, when it is a component). The list
// is unchanged after a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DB.h"
#include "platform/RecycledBlocks.h"
#include "platform/db/Defs.h"

class TFieldDefs;

class TFieldDef {
 public:
  // A dataset's definitions are made again at every open: freed blocks are kept for the next
  // (TRecycledBlocks).
  static void* operator new(std::size_t Size) { return TRecycledBlocks<TFieldDef>::Take(Size); }
  static void operator delete(void* Block, std::size_t Size) noexcept {
    TRecycledBlocks<TFieldDef>::Give(Block, Size);
  }
  TFieldDef(const TFieldDef&) = delete;
  TFieldDef& operator=(const TFieldDef&) = delete;

  const std::string& Name() const { return FName; }
  void SetName(std::string Value);
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType Value);
  int32_t Size() const { return FSize; }
  void SetSize(int32_t Value);
  int32_t Precision() const { return FPrecision; }
  void SetPrecision(int32_t Value);
  bool Required() const { return FRequired; }
  void SetRequired(bool Value);
  int32_t FieldNo() const;
  void SetFieldNo(int32_t Value);
  // The position in the list.
  int32_t Index() const;

  // Takes every property of Source (one change report).
  void Assign(const TFieldDef& Source);

 private:
  friend class TFieldDefs;
  explicit TFieldDef(TFieldDefs& Collection) : FCollection(Collection) {}
  void CopyFrom(const TFieldDef& Source);  // every property, no report

  TFieldDefs& FCollection;
  std::string FName;
  TFieldType FDataType = ftUnknown;
  int32_t FSize = 0;
  int32_t FPrecision = 0;
  bool FRequired = false;
  int32_t FFieldNo = 0;  // 0: position + 1
};

class TFieldDefs : public TDefCollection {
 public:
  explicit TFieldDefs(TDefinitionsHost* Host = nullptr) : TDefCollection(Host) {}

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TFieldDef* Items(int32_t Index) const;
  TFieldDef* operator[](int32_t Index) const { return Items(Index); }

  // Appends a definition with the defaults (no name, ftUnknown) and returns it.
  TFieldDef* AddFieldDef();
  // Appends a definition with these properties.
  void Add(const std::string& Name, TFieldType DataType, int32_t Size = 0, bool Required = false);
  void Delete(int32_t Index);
  void Clear();

  // The position of the first definition of that name, or -1.
  int32_t IndexOf(std::string_view Name) const;
  // The first definition of that name. Failure: see above.
  TFieldDef* Find(std::string_view Name) const;

  // Fills the list through the host's InitFieldDefs unless Updated (Defs.h).
  void Update() { UpdateDefs(&TDefinitionsHost::InitFieldDefs); }

  // Replaces the definitions with copies of Source's (one change report; nothing when Source
  // is this list).
  void Assign(const TFieldDefs& Source);

 private:
  friend class TFieldDef;
  std::vector<std::unique_ptr<TFieldDef>> FItems;
};
