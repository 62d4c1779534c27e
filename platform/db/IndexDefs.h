// Index definitions: TIndexDef (one index of a dataset's table) and TIndexDefs, the list a
// dataset fills from its cursor (Defs.h: host, Updated, change reports).
//
// A definition holds Name, Fields (the field names of the index in order, separated by ";"),
// Options (TIndexOptions), DescFields (the fields sorted descending) and CaseInsFields (the
// fields compared without case), both ";"-separated. Field-name lists are split at ";" with
// blanks around each name dropped; names compare with the case ignored through the fixed
// Windows-1252 table (AnsiUpperCase).
//
// Finding an index for fields (GetIndexForFields, FindIndexForFields): the list is brought up
// to date first (Update). The wanted names are those of Fields (an empty list finds nothing).
// An index serves them when its own field list begins with them, in order, and
//   - it is not ixDescending and not ixExpression, and none of those leading fields is in its
//     DescFields (a descending column gives another order than the one asked for);
//   - with CaseInsensitive, it is ixCaseInsensitive or every one of those leading fields is in
//     its CaseInsFields.
// An index on exactly those fields wins over one that has more; among equals the first in the
// list wins.
//
// Ownership: the list owns its definitions. A pointer from Items, AddIndexDef, Find or the
// index finders stays valid until that definition is deleted (Delete, Clear, Assign, or an
// Update that refills the list) or the list is freed.
// Failures: Items or Delete with an index outside 0 .. Count() - 1 raises EListError
// "List index out of bounds (%d)"; Find of a name no definition has raises EDatabaseError
// "Index '%s' not found"; FindIndexForFields that finds none raises EDatabaseError
// "No index for fields '%s'" (with Fields as given); the source of a database error is the
// host when it is a component. The list is unchanged after a failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/EnumSet.h"
#include "platform/db/Defs.h"

enum TIndexOption : uint8_t {
  ixPrimary,
  ixUnique,
  ixDescending,
  ixCaseInsensitive,
  ixExpression,
  ixNonMaintained,
};
using TIndexOptions = TEnumSet<TIndexOption>;

class TIndexDefs;

class TIndexDef {
 public:
  TIndexDef(const TIndexDef&) = delete;
  TIndexDef& operator=(const TIndexDef&) = delete;

  const std::string& Name() const { return FName; }
  void SetName(std::string Value);
  const std::string& Fields() const { return FFields; }
  void SetFields(std::string Value);
  TIndexOptions Options() const { return FOptions; }
  void SetOptions(TIndexOptions Value);
  const std::string& DescFields() const { return FDescFields; }
  void SetDescFields(std::string Value);
  const std::string& CaseInsFields() const { return FCaseInsFields; }
  void SetCaseInsFields(std::string Value);
  int32_t Index() const;

  // Takes every property of Source (one change report).
  void Assign(const TIndexDef& Source);

 private:
  friend class TIndexDefs;
  explicit TIndexDef(TIndexDefs& Collection) : FCollection(Collection) {}
  void CopyFrom(const TIndexDef& Source);  // every property, no report

  TIndexDefs& FCollection;
  std::string FName;
  std::string FFields;
  TIndexOptions FOptions;
  std::string FDescFields;
  std::string FCaseInsFields;
};

class TIndexDefs : public TDefCollection {
 public:
  explicit TIndexDefs(TDefinitionsHost* Host = nullptr) : TDefCollection(Host) {}

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TIndexDef* Items(int32_t Index) const;
  TIndexDef* operator[](int32_t Index) const { return Items(Index); }

  // Appends a definition with no name, no fields and no options, and returns it.
  TIndexDef* AddIndexDef();
  // Appends a definition with these properties.
  void Add(const std::string& Name, const std::string& Fields, TIndexOptions Options);
  void Delete(int32_t Index);
  void Clear();

  int32_t IndexOf(std::string_view Name) const;
  TIndexDef* Find(std::string_view Name) const;
  // See above: the index that serves Fields, or nullptr.
  TIndexDef* GetIndexForFields(std::string_view Fields, bool CaseInsensitive);
  // GetIndexForFields(Fields, false); none raises (see above).
  TIndexDef* FindIndexForFields(std::string_view Fields);

  // Fills the list through the host's UpdateIndexDefs unless Updated (Defs.h).
  void Update() { UpdateDefs(&TDefinitionsHost::UpdateIndexDefs); }

  // Replaces the definitions with copies of Source's (one change report; nothing when Source
  // is this list).
  void Assign(const TIndexDefs& Source);

 private:
  friend class TIndexDef;
  std::vector<std::unique_ptr<TIndexDef>> FItems;
};

// The names of a ";"-separated field list, in order: the characters up to the blank (control
// characters and blanks) around each name dropped, empty names skipped.
std::vector<std::string> SplitFieldNames(std::string_view Fields);
