// The constraint manager of a table: its constraint definitions (VLMTableDefs.h), their
// generated names, the links from names to object IDs, the foreign-key action entries, and the
// check of a record buffer against every constraint before an insert or update is written.
//
// Ownership: the manager owns its definitions; the table data object is not owned and owns the
// manager. The table data object supplies what the checks need: its field and index
// definitions, the uniqueness test of an index (IsUniqueConstraintFailed), the foreign-key test
// (IsForeignKeyConstraintFailed), new object IDs and random numbers (from its database data).
// Threads: not thread-safe on its own; it runs under its table data object's lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMRecords.h"
#include "platform/Classes.h"

class TVLMCursor;
class TVLMTableData;

class TVLMBaseConstraintManager {
 public:
  // Requires: TableData is not nil and outlives the manager.
  explicit TVLMBaseConstraintManager(TVLMTableData* TableData);
  virtual ~TVLMBaseConstraintManager() = default;
  TVLMBaseConstraintManager(const TVLMBaseConstraintManager&) = delete;
  TVLMBaseConstraintManager& operator=(const TVLMBaseConstraintManager&) = delete;

  void LoadFromStream(TStream& Stream) { ConstraintDefs.LoadFromStream(Stream); }
  void SaveToStream(TStream& Stream) { ConstraintDefs.SaveToStream(Stream); }

  // Checks RecordBuffer (the record to be written; OldRecordBuffer the record before an update)
  // against every definition in list order and raises on the first violation:
  //   ctPK      each column's field (30329 with the object ID when missing) must not be null
  //             (30330: constraint, field); then a duplicate raises 30319 (constraint);
  //   ctFK      unless SkipForeignKeys, a key without a parent raises 11420 (constraint, table);
  //   ctUnique  a duplicate raises 30320 (constraint); nulls are not tested;
  //   ctNotNull the field (30024 when missing) must not be null (30026: constraint, field);
  //   ctCheck   the field (30028 when missing): a null value passes; a value below the minimum
  //             raises 30029, above the maximum 30030 (constraint, field, the bound as text);
  //             both bounds inclusive, a null bound not tested;
  //   ctFKAction nothing; any other type 30036.
  // Duplicates are asked of the table (IsUniqueConstraintFailed with the linked index ID).
  // Requires: both buffers hold the table's record buffer size (OldRecordBuffer may be nil for
  // an insert).
  void CheckConstraints(TVLMCursor* Cursor, int32_t SessionID, const uint8_t* RecordBuffer,
                        const uint8_t* OldRecordBuffer, bool IsInsert, const TVLMRecordID& RecordID,
                        bool SkipForeignKeys);

  // Resolves the names of one definition to object IDs, names compared case-insensitively:
  //   ctPK / ctUnique: the index named by IndexPair (30325 / 30326 "Index '%s' not found"), and
  //                    each column's field (30331 / 30332 "Field '%s' not found");
  //   ctFK:            each column's field of this table (11419);
  //   ctNotNull/ctCheck: the FieldPair's field (30027);
  //   ctFKAction:      nothing; any other type 30037.
  // What was resolved before a failure stays.
  void LinkObjectId(TVLMConstraintDef& Def);
  // LinkObjectId of every definition, in list order.
  void LinkObjectIds();
  // Names every unnamed definition, in list order:
  //   ctNotNull "$C_NotNull$" + Pair2's name + "$" + the field name;
  //   ctCheck   "$C_Check$" + the same;
  //   ctFK / ctFKAction "FOREIGN_KEY_" + a random number from 0 to 2147483646;
  //   ctPK, ctUnique and others: 30038 (they take their index's name).
  // While the name is taken, the first name followed by a fresh random number from 0 to 65534.
  void FillConstraintAutoNames();
  // Adds the constraint the index stands for (AddConstraintForIndex), gives it a new object ID
  // and links it. Returns it, or nil for an index that is neither primary nor unique. When the
  // linking fails the new definition is deleted again (the list as it was).
  TVLMConstraintDef* AddConstraintFromIndex(const TVLMIndexDef& IndexDef);
  // Deletes the first ctPK or ctUnique definition whose linked index ID is IndexID.
  void DeleteConstraintForIndexID(int32_t IndexID);
  // Adds the ctFKAction entry of ForeignKey to this (the referenced) table: named after the
  // foreign key + "_Action" (then "_Action_" + a random number from 0 to 2147483646 while taken),
  // a new object ID, Pair1 (ReferencingTableName, ReferencingTableID), Pair2 (the foreign key's
  // name and object ID), and the foreign key's actions, match type and columns.
  TVLMConstraintDefForeignKeyAction* AddForeignKeyAction(
      const TVLMConstraintDefForeignKey& ForeignKey, std::string_view ReferencingTableName,
      int32_t ReferencingTableID);

  TVLMTableData* TableData() const { return FTableData; }

  TVLMConstraintDefs ConstraintDefs;

 private:
  // The name made unique among the definitions by appending random numbers below Range.
  std::string UniqueName(const std::string& First, int32_t Range) const;

  TVLMTableData* FTableData;
};

// For a primary index adds a ctPK definition to ConstraintDefs, for a unique index that is not
// primary a ctUnique one, and answers it; otherwise adds nothing and answers nil. The new
// definition takes the index's name as its own, the index's (name, object ID) as IndexPair and
// one column per index column with the column's field name (field object IDs are filled by
// LinkObjectId later).
TVLMConstraintDef* AddConstraintForIndex(const TVLMIndexDef& IndexDef,
                                         TVLMConstraintDefs& ConstraintDefs);
