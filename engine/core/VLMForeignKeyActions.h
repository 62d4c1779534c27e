// TVLMForeignKeyActions: the foreign keys of one table data object (VLMTableData.h), as a
// collaborator of its own: checks of new foreign keys and of the records against them, the ON
// DELETE / ON UPDATE actions carried out on the detail tables, and the upkeep of the references
// when a table is renamed. The table data keeps its foreign-key operations (AddForeignKey,
// ExecuteForeignKeyActions, ...) and forwards them here; the object is made for one call on the
// stack and holds nothing but the table.
//
// A foreign key lives twice: a ctFK definition in the referencing ("detail") table and a
// ctFKAction definition in the referenced ("master") table; each names the other table (Pair1)
// and its partner definition (Pair2). Table names compare upper-cased. Every access to the
// other table goes through a short-lived cursor of its own, opened and closed here on every
// path; in the definition changes a reference of a table to itself uses the given cursor
// instead and opens nothing. The conditions on the other table are expressions of the SQL
// processor (VLMExpression.h), made through VLMCreateExpression.
//
// Failures: EVLMException with the codes named below, the names in the order given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/VLMConstraints.h"
#include "engine/foundation/VLMRecords.h"

class TVLMBaseSession;
class TVLMCursor;
class TVLMExpression;
class TVLMTableData;

class TVLMForeignKeyActions {
 public:
  // Table must outlive the object.
  explicit TVLMForeignKeyActions(TVLMTableData& Table) : FTable(Table) {}
  TVLMForeignKeyActions(const TVLMForeignKeyActions&) = delete;
  TVLMForeignKeyActions& operator=(const TVLMForeignKeyActions&) = delete;

  // For a table being created: checks its foreign keys and adds their actions to the master
  // tables.
  void CheckForeignKeyDefinitionsAndCreateForeignKeyActions(TVLMCursor* Cursor);
  // Runs the ON DELETE (IsUpdate false) or ON UPDATE actions of the masters' foreign-key
  // actions for the cursor's current record.
  void ExecuteForeignKeyActions(TVLMCursor* Cursor, bool IsUpdate);
  // Whether the table holds foreign-key actions whose delete (IsUpdate false) or update action
  // is other than cfkaNoAction.
  bool HasForeignKeyActions(bool IsUpdate);
  // Checks ForeignKey against the master table open on RefCursor: 11442 master without primary
  // index; 11443 column counts differ; per column i: 11444 no field of that name here, 11445
  // the master has no field named like primary-index column i, 11446 the two types have no
  // common type or either is not convertable.
  void CheckForeignKeyDefinition(const TVLMConstraintDefForeignKey& ForeignKey,
                                 TVLMCursor* RefCursor);
  // Checks every record of the table (read through Cursor on a fresh buffer; Cursor's buffer
  // and position come back on every path) against ForeignKey with the master on RefCursor.
  // Failure: 11586 for the first record without a parent.
  void CheckRecordsCompatibleWithForeignKey(TVLMCursor* Cursor, TVLMCursor* RefCursor,
                                            const TVLMConstraintDefForeignKey& ForeignKey);
  // The null rule of ForeignKey's match type for the record in Cursor's buffer: true when the
  // nulls alone settle the check. MixedNulls is set for a FULL key with null and non-null
  // columns. Failure: 11422 for a column whose object ID is no field; 11421 for an unknown
  // match type.
  bool IsForeignKeyNullValuesOK(TVLMCursor* Cursor, const TVLMConstraintDefForeignKey& ForeignKey,
                                bool& MixedNulls);
  // The record check with the master already open on RefCursor (nil: it is opened here and
  // closed again; a failure to open raises 11423 with the opening error's message).
  bool IsForeignKeyConstraintFailedWith(TVLMCursor* Cursor, TVLMCursor* RefCursor,
                                        const TVLMConstraintDefForeignKey& ForeignKey);
  // A new expression (the caller's) on RefCursor: master primary-key column i equals the
  // value of foreign-key column i in Cursor's buffer, over the non-null columns. Failure:
  // 11424 master without primary index; 11425 fewer primary-index columns than key columns.
  std::unique_ptr<TVLMExpression> CheckForeignKeyBuildSearchExpression(
      TVLMCursor* RefCursor, TVLMCursor* Cursor, const TVLMConstraintDefForeignKey& ForeignKey);
  // Sets DetailCursor's filter to "detail column i = the master's primary-key column i" of
  // the record in Cursor (its old values on an update) and builds DetailCursor's bitmap; true
  // when no detail record matches. Failure: 11457 / 11458 as 11424 / 11425.
  bool CheckForeignKeyActionBuildSearchExpression(TVLMCursor* DetailCursor, TVLMCursor* Cursor,
                                                  const TVLMConstraintDefForeignKeyAction& Action,
                                                  bool IsUpdate);
  // Opens the table that Def names (Pair1) on OtherCursor: with Cursor's session and memory
  // kind (first form) or the ones given (second form), exclusively when Exclusive; moves to
  // the first record and gives OtherCursor a record buffer. Failure: 11435 (first form) /
  // 11487 (second form) when the session says the table does not exist; the opening errors.
  void CheckForeignKeyOpenReferencedTable(TVLMCursor* OtherCursor, TVLMCursor* Cursor,
                                          const TVLMConstraintDefForeignKeyAction& Def,
                                          bool Exclusive);
  void CheckForeignKeyOpenReferencedTable(TVLMCursor* OtherCursor, TVLMBaseSession* Session,
                                          bool InMemory,
                                          const TVLMConstraintDefForeignKeyAction& Def,
                                          bool Exclusive);
  // Whether the other table Name exists: Session's answer, or the table's database data's
  // without a session.
  bool OtherTableExists(TVLMBaseSession* Session, const std::string& Name);
  // Frees OtherCursor's record buffer and closes its table; never raises.
  void CheckForeignKeyCloseReferencedTable(TVLMCursor* OtherCursor) noexcept;
  // Gives every visible record of DetailCursor the values that ActionKind (cfkaCascade: this
  // table's new primary key from Cursor's buffer; cfkaSetNull; cfkaSetDefault) asks for.
  // Failure: 11460 no primary index (cascade); 11458 a detail field missing; 11461 a master
  // primary-key field missing; 11462 another action.
  void ExecuteForeignKeyActionsUpdateDetailRecords(TVLMCursor* DetailCursor, TVLMCursor* Cursor,
                                                   const TVLMConstraintDefForeignKeyAction& Action,
                                                   TVLMConstraintForeignKeyAction ActionKind);
  // Adds the ctFKAction half of ForeignKey to the (master) table through the constraint
  // manager and answers it (the manager keeps it). Failure: 10258 without a constraint manager.
  TVLMConstraintDefForeignKeyAction* CreateForeignKeyAction(
      const TVLMConstraintDefForeignKey& ForeignKey, const std::string& DetailTableName,
      int32_t ObjectID);
  // After a rename of the table from OldName to NewName: every other table that a ctFK or
  // ctFKAction of the table names is opened once (exclusively) and renames the reference;
  // then the table's own definitions follow (RenameReferenceTableName).
  void RenameTableInForeignKeys(TVLMCursor* Cursor, const std::string& OldName,
                                const std::string& NewName);
  // Strips a temporary name prefix from Def's name and partner name. Failure: 11585 for a
  // name that is the prefix alone.
  static void RenameConstraintFKTemporaryNames(TVLMConstraintDefForeignKeyAction& Def);
  // The name without the temporary prefix "VLMFKTNP_" (compared upper-cased); Name itself
  // when it has none. Failure: 11585 for the prefix alone.
  static std::string StripForeignKeyTemporaryName(const std::string& Name);
  // Whether the delete actions of RecordID of Table run on this thread right now (a cascade
  // that comes back to such a record leaves it to the delete under way).
  static bool IsDeleteUnderWay(const TVLMTableData& Table, const TVLMRecordID& RecordID);

 private:
  TVLMTableData& FTable;
};
