// Foreign keys: added with a check of the existing records, checked on write, carried out on
// delete and update of referenced records, and kept consistent when tables are renamed
// (TVLMForeignKeyActions, VLMForeignKeyActions.h), and the table data's foreign-key operations
// that forward to it.
//
// The other table of a foreign key is always reached through a short-lived cursor of its own
// (TOtherTable below), which closes and frees it on every path.
#include "engine/core/VLMForeignKeyActions.h"

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMScan.h"
#include "engine/core/VLMSession.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMExpression.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "engine/foundation/VLMVariant.h"
#include "engine/foundation/VLMVariantCast.h"
#include "platform/Text1252.h"

namespace {

// Compared against the upper-cased name, so a name carrying this prefix in any letter case counts
// as temporary.
constexpr char kTemporaryNamePrefix[] = "VLMFKTNP_";
// sizeof counts the terminating zero of the literal, so subtracting one leaves only the prefix's
// characters, which is how many StripForeignKeyTemporaryName cuts off.
constexpr size_t kTemporaryNamePrefixLength = sizeof(kTemporaryNamePrefix) - 1;

// Table and constraint names are compared through this upper-casing, so every name match in this
// file ignores letter case.
std::string Upper(const std::string& name) {
  return AnsiUpperCase(name);
}
// Equal when the names match ignoring case: "Orders" and "ORDERS" name the same table, both for
// the self-reference tests and for renames.
bool SameTableName(const std::string& a, const std::string& b) {
  return Upper(a) == Upper(b);
}

// The records whose delete actions run on this thread right now (outermost first): a cascade
// that reaches one of them again (a record that references itself, or a cycle of references
// inside one table) leaves it to the delete already under way instead of recursing forever.
thread_local std::vector<std::pair<const TVLMTableData*, TVLMRecordID>> gDeletesUnderWay;

// Registers a record as under deletion for its own lifetime: construction pushes onto this
// thread's list, destruction pops it. Scoped use keeps the list strictly nested, so the entry also
// leaves when an action throws.
class TDeleteUnderWay {
 public:
  TDeleteUnderWay(const TVLMTableData* table, const TVLMRecordID& id) {
    gDeletesUnderWay.emplace_back(table, id);
  }
  // Pops the last entry, which is this object's only while lifetimes nest as a stack, as the
  // scoped use in ExecuteForeignKeyActions ensures.
  ~TDeleteUnderWay() { gDeletesUnderWay.pop_back(); }
  // A copy would pop a second entry that it never pushed.
  TDeleteUnderWay(const TDeleteUnderWay&) = delete;
  TDeleteUnderWay& operator=(const TDeleteUnderWay&) = delete;
};

// A cursor on the other table of a foreign key: made, opened by the caller, and closed and
// freed here on every path.
class TOtherTable {
 public:
  // The cursor is made at once but stays closed until Open; destroying an unopened object only
  // frees the cursor.
  explicit TOtherTable(TVLMTableData& owner) : FOwner(owner), FCursor(NewForeignKeyCursor()) {}
  // Closes through the owner's noexcept close, so the destructor cannot throw while another
  // failure unwinds.
  ~TOtherTable() {
    if (FOpened) FOwner.CheckForeignKeyCloseReferencedTable(FCursor.get());
  }
  TOtherTable(const TOtherTable&) = delete;
  TOtherTable& operator=(const TOtherTable&) = delete;

  // FOpened is set before the open call: if opening fails partway, the destructor still frees the
  // record buffer and closes the table, swallowing any error from that.
  void Open(TVLMCursor* cursor, const TVLMConstraintDefForeignKeyAction& def, bool exclusive) {
    FOpened = true;
    FOwner.CheckForeignKeyOpenReferencedTable(FCursor.get(), cursor, def, exclusive);
  }
  TVLMCursor* Cursor() const { return FCursor.get(); }

  // Always a local cursor, which is what TableDataOf's dynamic_cast expects to find.
  static std::unique_ptr<TVLMCursor> NewForeignKeyCursor() {
    return std::make_unique<TVLMLocalCursor>();
  }

 private:
  TVLMTableData& FOwner;
  std::unique_ptr<TVLMCursor> FCursor;
  bool FOpened = false;
};

// The table data behind a cursor opened on another table.
TVLMTableData* TableDataOf(TVLMCursor* cursor) {
  // A cursor of another kind, or a local cursor with no table data, raises 10523 rather than
  // returning nil.
  auto* local = dynamic_cast<TVLMLocalCursor*>(cursor);
  TVLMTableData* table = local == nullptr ? nullptr : local->TableData();
  if (table == nullptr) throw EVLMException(10523, ErrorLNilPointer);
  return table;
}

// Nil when the cursor has no index definitions or they contain no primary index; each caller turns
// nil into its own error code.
const TVLMIndexDef* PrimaryIndexOf(TVLMCursor* cursor) {
  const TVLMIndexDefs* defs = cursor->GetIndexDefs();
  return defs == nullptr ? nullptr : defs->FindPrimaryIndex();
}

// The record buffer that holds the cursor's record before the update under way: the cursor's
// old-record buffer when it has one, else the stored record (the actions run before the
// update is written), read into Scratch; nil when neither is there.
uint8_t* OldRecordOf(TVLMTableData& table, TVLMCursor* cursor, std::vector<uint8_t>& scratch) {
  // The cursor's old-record buffer wins when present; the stored record is read only as a
  // fallback.
  if (cursor->FOldRecordBuffer != nullptr) return cursor->FOldRecordBuffer;
  // Scratch is resized to the table's record buffer size and zeroed; the returned pointer points
  // into it, so it stays valid only while the caller's scratch lives and is not reassigned.
  scratch.assign(static_cast<size_t>(table.GetRecordBufferSize()), 0);
  TVLMNavigationInfo info;
  // Reads the record with the cursor's current record ID in grmCurrent mode, under the cursor's
  // session or else the table's.
  info.GetRecordMode = grmCurrent;
  info.RecordID = cursor->FCurrentRecordID;
  info.RecordBuffer = scratch.data();
  table.InternalGetRecordBuffer(cursor->SessionIDOr(table.SessionID), info);
  // Any result other than grrOK gives nil, and both callers then treat the old record as unknown.
  return info.GetRecordResult == grrOK ? scratch.data() : nullptr;
}

// Whether a primary-key column of this (the master) table differs between the two records.
bool PrimaryKeyChanged(const TVLMFieldDefs& fields, const TVLMIndexDef& primary,
                       const uint8_t* oldRecord, const uint8_t* newRecord) {
  // Columns are matched by name from the primary index into this table's field definitions.
  for (int32_t i = 0; i < primary.GetColumnCount(); ++i) {
    const int32_t no = fields.GetDefNumberByName(primary.GetIndexColumn(i).FieldName);
    // A key column missing from the field definitions counts as a change, so the actions run
    // rather than being skipped.
    if (no < 0) return true;
    const TVLMFieldDef& field = *fields.GetDef(no);
    const bool oldNull = CheckNullFlag(no, oldRecord);
    const bool newNull = CheckNullFlag(no, newRecord);
    // Two nulls count as equal and are skipped; a null on one side only is a change.
    if (oldNull || newNull) {
      if (oldNull != newNull) return true;
      continue;
    }
    // Both sides share the field's type, since the two buffers hold records of the same table.
    const TVLMCompareResult c =
        CompareValueBuffers(oldRecord + field.MemoryOffset, newRecord + field.MemoryOffset,
                            field.BaseFieldType, field.BaseFieldType, false, false, -1, false);
    // cmprBothNull is accepted alongside cmprEqual, so equal nulls found by the compare itself are
    // not reported as changes.
    if (c != cmprEqual && c != cmprBothNull) return true;
  }
  return false;
}

// Whether Record (a record of this table under update) refers through Action's columns to the
// key that OldRecord holds in the primary index's columns: each non-null key column equals its
// reference column, and at least one was compared.
bool RefersToKey(const TVLMFieldDefs& fields, const TVLMIndexDef& primary,
                 const TVLMConstraintDefForeignKeyAction& action, const uint8_t* oldRecord,
                 const uint8_t* record) {
  // Stays false until a non-null key column has been compared, so an all-null key is never
  // matched.
  bool compared = false;
  for (size_t i = 0; i < action.Columns.size(); ++i) {
    // More action columns than primary-key columns means the pairing fails, so the record does not
    // refer to the key.
    if (static_cast<int32_t>(i) >= primary.GetColumnCount()) return false;
    const int32_t keyNo =
        fields.GetDefNumberByName(primary.GetIndexColumn(static_cast<int32_t>(i)).FieldName);
    const int32_t refNo = fields.GetDefNumberByName(action.Columns[i].FieldName.str());
    // An unknown key or reference column gives false rather than an error.
    if (keyNo < 0 || refNo < 0) return false;
    // A null key column places no condition on its reference column and is skipped.
    if (CheckNullFlag(keyNo, oldRecord)) continue;
    // A non-null key value cannot be referred to by a null reference.
    if (CheckNullFlag(refNo, record)) return false;
    const TVLMFieldDef& key = *fields.GetDef(keyNo);
    const TVLMFieldDef& ref = *fields.GetDef(refNo);
    const TVLMCompareResult c =
        CompareValueBuffers(oldRecord + key.MemoryOffset, record + ref.MemoryOffset,
                            key.BaseFieldType, ref.BaseFieldType, false, false, -1, false);
    // Example: key (A=1, B=null) in the old record and references (X=1, Y=5): A equals X and is
    // compared, B is skipped, so the result is true.
    if (c != cmprEqual) return false;
    compared = true;
  }
  // True only when at least one pair compared equal and no pair differed.
  return compared;
}

}  // namespace

// ---- Temporary names ---------------------------------------------------------------------------

std::string TVLMForeignKeyActions::StripForeignKeyTemporaryName(const std::string& Name) {
  // rfind with position 0 tests only whether the upper-cased name starts with the prefix; a name
  // without it comes back unchanged.
  if (Upper(Name).rfind(kTemporaryNamePrefix, 0) != 0) return Name;
  // A name made of the prefix alone would strip to nothing, so it raises 11585 instead.
  if (Name.size() == kTemporaryNamePrefixLength) {
    throw EVLMException(11585, ErrorLInvalidFKTempName, Name);
  }
  // Cut from the original name, so the rest keeps its own letter case.
  return Name.substr(kTemporaryNamePrefixLength);
}

// Both names are stripped before either is assigned, so a 11585 from the partner's name leaves Def
// unchanged.
void TVLMForeignKeyActions::RenameConstraintFKTemporaryNames(
    TVLMConstraintDefForeignKeyAction& Def) {
  const std::string name = StripForeignKeyTemporaryName(Def.Name.str());
  const std::string partner = StripForeignKeyTemporaryName(Def.Pair2.Name.str());
  Def.Name = name;
  Def.Pair2.Name = partner;
}

// ---- Opening the other table -------------------------------------------------------------------

bool TVLMForeignKeyActions::OtherTableExists(TVLMBaseSession* Session, const std::string& Name) {
  // The session answers for its database; without one, the database of this table (a foreign
  // key never leaves its database).
  if (Session != nullptr) return Session->TableExists(Name);
  // Without a session, the answer comes from this table's database data.
  return FTable.FDatabaseData->TableExists(Name);
}

// Opens the table named by Def's Pair1 on OtherCursor with the session, in-memory and temporary
// settings of Cursor, so both tables are reached under the same session.
void TVLMForeignKeyActions::CheckForeignKeyOpenReferencedTable(
    TVLMCursor* OtherCursor, TVLMCursor* Cursor, const TVLMConstraintDefForeignKeyAction& Def,
    bool Exclusive) {
  TVLMCursorOpenParams params;
  params.Session = Cursor->FSession;
  params.TableName = Def.Pair1.Name.str();
  params.InMemory = Cursor->FInMemory;
  params.Temporary = Cursor->FTemporary;
  params.Exclusive = Exclusive;
  OtherCursor->SetOpenParams(std::move(params));
  // Checked after SetOpenParams, using the session and table name now held by the other cursor; a
  // missing table raises 11435 before any open is tried.
  if (!OtherTableExists(OtherCursor->FSession, OtherCursor->FTableName)) {
    throw EVLMException(11435, ErrorLInvalidFKReferencedTable, Def.Name.str(), FTable.TableName,
                        OtherCursor->FTableName);
  }
  // Open, field definitions, first record, then a record buffer: the close path frees this buffer
  // before closing, so it must be the last step here.
  OtherCursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  OtherCursor->InternalInitFieldDefs();
  OtherCursor->InternalFirst();
  OtherCursor->FCurrentRecordBuffer = OtherCursor->AllocateRecordBuffer();
}

// The same open for callers that have no cursor: session and in-memory come from the arguments,
// the temporary flag is left unset, and a missing table raises 11487.
void TVLMForeignKeyActions::CheckForeignKeyOpenReferencedTable(
    TVLMCursor* OtherCursor, TVLMBaseSession* Session, bool InMemory,
    const TVLMConstraintDefForeignKeyAction& Def, bool Exclusive) {
  TVLMCursorOpenParams params;
  params.Session = Session;
  params.TableName = Def.Pair1.Name.str();
  params.InMemory = InMemory;
  params.Exclusive = Exclusive;
  OtherCursor->SetOpenParams(std::move(params));
  if (!OtherTableExists(Session, OtherCursor->FTableName)) {
    throw EVLMException(11487, ErrorLInvalidFKReferencedTable, Def.Name.str(), FTable.TableName,
                        OtherCursor->FTableName);
  }
  OtherCursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  OtherCursor->InternalInitFieldDefs();
  OtherCursor->InternalFirst();
  OtherCursor->FCurrentRecordBuffer = OtherCursor->AllocateRecordBuffer();
}

// Frees the record buffer, then closes the table; a nil cursor does nothing, and every failure is
// swallowed so this can run while unwinding.
void TVLMForeignKeyActions::CheckForeignKeyCloseReferencedTable(TVLMCursor* OtherCursor) noexcept {
  if (OtherCursor == nullptr) return;
  try {
    OtherCursor->FreeRecordBuffer(OtherCursor->FCurrentRecordBuffer);
    OtherCursor->CloseTable();
  } catch (...) {
    // Closing runs on the paths of other failures; a table that cannot be closed stays open
    // until its cursor is destroyed.
  }
}

// ---- Definition checks -------------------------------------------------------------------------

void TVLMForeignKeyActions::CheckForeignKeyDefinition(const TVLMConstraintDefForeignKey& ForeignKey,
                                                      TVLMCursor* RefCursor) {
  // Checks in order: a primary index on the referenced table (11442), equal column counts (11443),
  // then per position the key column in this table (11444), the paired primary-key column in the
  // referenced table (11445), and compatible types (11446).
  const std::string& name = ForeignKey.Name.str();
  const std::string master = ForeignKey.Pair1.Name.str();
  const TVLMIndexDef* primary = PrimaryIndexOf(RefCursor);
  if (primary == nullptr) {
    throw EVLMException(11442, ErrorLCreateTableInvalidFKDefNoPrimaryIndex, name, FTable.TableName,
                        master);
  }
  if (primary->GetColumnCount() != static_cast<int32_t>(ForeignKey.Columns.size())) {
    throw EVLMException(11443, ErrorLCreateTableInvalidFKDefPrimaryIndexColumnCount, name,
                        FTable.TableName, master);
  }
  // With no field definitions, the first column already raises 11444.
  const TVLMFieldDefs* fields = FTable.FieldDefs();
  for (size_t i = 0; i < ForeignKey.Columns.size(); ++i) {
    const std::string& column = ForeignKey.Columns[i].FieldName.str();
    const TVLMFieldDef* field = fields == nullptr ? nullptr : fields->GetFieldDefByName(column);
    if (field == nullptr) {
      throw EVLMException(11444, ErrorLCreateTableInvalidFKDefInvalidColumnName, name,
                          FTable.TableName, column);
    }
    // The i-th foreign-key column pairs with the i-th primary-key column; names play no part in
    // the pairing.
    const std::string& keyColumn = primary->GetIndexColumn(static_cast<int32_t>(i)).FieldName;
    const TVLMFieldDef* keyField = RefCursor->FFieldDefs == nullptr
                                       ? nullptr
                                       : RefCursor->FFieldDefs->GetFieldDefByName(keyColumn);
    if (keyField == nullptr) {
      throw EVLMException(11445, ErrorLCreateTableInvalidFKDefInvalidPrimaryIndexColumnName, name,
                          FTable.TableName, keyColumn, master);
    }
    // The pair must have a common data type and both advanced types must be convertible; any one
    // failing raises 11446.
    if (GetCommonDataType(field->BaseFieldType, keyField->BaseFieldType) == bftUnknown ||
        !IsConvertableFieldType(field->AdvancedFieldType) ||
        !IsConvertableFieldType(keyField->AdvancedFieldType)) {
      throw EVLMException(11446, ErrorLCreateTableInvalidFKDefTypesMismatch, name, FTable.TableName,
                          column, keyColumn, master);
    }
  }
}

TVLMConstraintDefForeignKeyAction* TVLMForeignKeyActions::CreateForeignKeyAction(
    const TVLMConstraintDefForeignKey& ForeignKey, const std::string& DetailTableName,
    int32_t ObjectID) {
  // Called on the master table's data: the action is added to the master's constraint definitions,
  // and a missing constraint manager raises 10258.
  if (!FTable.FConstraintManager) throw EVLMException(10258, ErrorLNilPointer);
  return FTable.FConstraintManager->AddForeignKeyAction(ForeignKey, DetailTableName, ObjectID);
}

// ---- The record check --------------------------------------------------------------------------

bool TVLMForeignKeyActions::IsForeignKeyNullValuesOK(TVLMCursor* Cursor,
                                                     const TVLMConstraintDefForeignKey& ForeignKey,
                                                     bool& MixedNulls) {
  // Returns true when the nulls alone settle the check with a pass; MixedNulls reports a failure
  // under full matching. The record read is the cursor's current buffer.
  MixedNulls = false;
  const TVLMFieldDefs* fields = FTable.FieldDefs();
  int32_t nulls = 0;
  const auto count = static_cast<int32_t>(ForeignKey.Columns.size());
  for (int32_t i = 0; i < count; ++i) {
    const int32_t id = ForeignKey.Columns[static_cast<size_t>(i)].FieldObjectId;
    // Columns are found by object ID, not by name; an ID with no field raises 11422 with the
    // column's position.
    const int32_t no = fields == nullptr ? -1 : fields->GetDefNumberByObjectId(id);
    if (no < 0) {
      throw EVLMException(11422, ErrorLForeignKeyInvalidColumnID, ForeignKey.Name.str(),
                          FTable.TableName, i, id);
    }
    if (CheckNullFlag(no, Cursor->FCurrentRecordBuffer)) ++nulls;
  }
  // Example with two columns, one of them null: default returns true and passes; full sets
  // MixedNulls and returns false; partial returns false, so the lookup decides.
  switch (ForeignKey.MatchType) {
    case cfkmtDefault:
      return nulls > 0;
    case cfkmtFull:
      MixedNulls = nulls > 0 && nulls < count;
      return nulls == count;
    case cfkmtPartial:
      return nulls == count;
    default:
      // Any other match type raises 11421.
      throw EVLMException(11421, ErrorLForeignKeyInvalidMatchType, ForeignKey.Name.str(),
                          FTable.TableName, static_cast<int32_t>(ForeignKey.MatchType));
  }
}

// Checks the cursor's current record against the master found through a cursor of its own.
bool TVLMTableData::IsForeignKeyConstraintFailed(TVLMCursor* Cursor,
                                                 const TVLMConstraintDefForeignKey& ForeignKey) {
  // Without a cursor and its record there is nothing to check.
  if (Cursor == nullptr || Cursor->FCurrentRecordBuffer == nullptr)
    throw EVLMException(30042, ErrorLNilPointer);
  // Passes no reference cursor, so the master table is opened for this check and closed again
  // afterwards.
  return TVLMForeignKeyActions(*this).IsForeignKeyConstraintFailedWith(Cursor, nullptr, ForeignKey);
}

// Mixed nulls fail at once, and nulls that settle the check pass; only otherwise is the master
// searched for the referenced key.
bool TVLMForeignKeyActions::IsForeignKeyConstraintFailedWith(
    TVLMCursor* Cursor, TVLMCursor* RefCursor, const TVLMConstraintDefForeignKey& ForeignKey) {
  bool mixed = false;
  const bool nullsSettle = IsForeignKeyNullValuesOK(Cursor, ForeignKey, mixed);
  if (mixed) return true;
  if (nullsSettle) return false;
  // The owning pointer keeps the master open through FindRecord and closes it when the function
  // returns on any path.
  std::unique_ptr<TOtherTable> master;
  if (RefCursor == nullptr) {
    master = std::make_unique<TOtherTable>(FTable);
    // Any Exception while opening the master becomes 11423, carrying the original message.
    try {
      master->Open(Cursor, ForeignKey, false);
    } catch (const Exception& e) {
      throw EVLMException(11423, ErrorLForeignKeyCannotOpenReferencedTable, ForeignKey.Name.str(),
                          FTable.TableName, std::string(e.Message()));
    }
    RefCursor = master->Cursor();
  }
  std::unique_ptr<TVLMExpression> expression =
      CheckForeignKeyBuildSearchExpression(RefCursor, Cursor, ForeignKey);
  // A reference cursor equal to the record's own cursor (the self-referencing case of
  // AddForeignKey) searches this table; otherwise the table behind the other cursor.
  TVLMTableData* masterTable = RefCursor == Cursor ? &FTable : TableDataOf(RefCursor);
  // The constraint fails exactly when no master record matches the expression.
  return !masterTable->FindRecord(RefCursor, expression.get(), nullptr, true, true, nullptr,
                                  nullptr, false, true);
}

// Requires a primary index on the master (11424) with at least as many columns as the key (11425),
// then prepares the expression that matches the key's values against it.
std::unique_ptr<TVLMExpression> TVLMForeignKeyActions::CheckForeignKeyBuildSearchExpression(
    TVLMCursor* RefCursor, TVLMCursor* Cursor, const TVLMConstraintDefForeignKey& ForeignKey) {
  const TVLMIndexDef* primary = PrimaryIndexOf(RefCursor);
  if (primary == nullptr) {
    throw EVLMException(11424, ErrorLForeignKeyNoPrimaryIndex, ForeignKey.Name.str(),
                        FTable.TableName, ForeignKey.Pair1.Name.str());
  }
  if (primary->GetColumnCount() < static_cast<int32_t>(ForeignKey.Columns.size())) {
    throw EVLMException(11425, ErrorLForeignKeyPrimaryIndexInvalidColumnCount,
                        ForeignKey.Name.str(), FTable.TableName, primary->Name.str(),
                        ForeignKey.Pair1.Name.str());
  }
  std::unique_ptr<TVLMExpression> expression = VLMCreateExpression();
  expression->PrepareForeignKeyCheck(RefCursor, Cursor, ForeignKey, *primary);
  return expression;
}

// Checks every existing record of this table against the key by reading each into a fresh buffer,
// made the cursor's current buffer so the null and lookup checks read it; the first failing record
// raises 11586.
void TVLMForeignKeyActions::CheckRecordsCompatibleWithForeignKey(
    TVLMCursor* Cursor, TVLMCursor* RefCursor, const TVLMConstraintDefForeignKey& ForeignKey) {
  uint8_t* const own = Cursor->FCurrentRecordBuffer;
  // The cursor's position is restored when this function ends.
  TVLMSavedPosition position = Cursor->SavedPosition();
  position.RestoreWhenDone();
  uint8_t* fresh = nullptr;
  // Runs on every exit, including the 11586 throw: the cursor gets its own buffer back and the
  // fresh one is freed. fresh is held by reference so the destructor sees the buffer allocated
  // below.
  struct TRestoreBuffer {
    TVLMCursor* cursor;
    uint8_t* own;
    uint8_t*& fresh;
    ~TRestoreBuffer() {
      cursor->FCurrentRecordBuffer = own;
      cursor->FreeRecordBuffer(fresh);
    }
  } restoreBuffer{Cursor, own, fresh};
  fresh = Cursor->AllocateRecordBuffer();
  Cursor->FCurrentRecordBuffer = fresh;
  const int32_t session = Cursor->SessionIDOr(FTable.SessionID);
  // The record count taken at the start bounds the scan; the loop also ends at the first read that
  // is not grrOK.
  const uint64_t limit = FTable.InternalGetRecordCount();
  TVLMNavigationInfo info;
  info.GetRecordMode = grmNext;
  info.FirstPosition = true;
  info.RecordBuffer = fresh;
  for (uint64_t n = 0; n < limit; ++n) {
    // Reset before each read so a read that sets no result ends the loop instead of reusing the
    // previous record.
    info.GetRecordResult = grrError;
    {
      // The lock covers only the read; it is released before the check, which may open and search
      // other tables.
      TCriticalSectionGuard guard(FTable.FLock);
      FTable.InternalGetRecordBuffer(session, info);
    }
    if (info.GetRecordResult != grrOK) break;
    // Later reads continue from the previous record in grmNext mode.
    info.FirstPosition = false;
    // The record ID goes with the buffer so the cursor describes the record being checked.
    Cursor->FCurrentRecordID = info.RecordID;
    if (IsForeignKeyConstraintFailedWith(Cursor, RefCursor, ForeignKey)) {
      throw EVLMException(11586, ErrorLConstraintForeignKeyViolated, ForeignKey.Name.str(),
                          FTable.TableName);
    }
  }
}

// ---- Adding foreign keys -----------------------------------------------------------------------

void TVLMTableData::AddForeignKey(TVLMCursor* Cursor, TVLMConstraintDefForeignKey& ForeignKeyDef) {
  // A key whose master is this table, compared ignoring case, uses this cursor as the reference
  // cursor and opens no other table.
  const bool self = SameTableName(ForeignKeyDef.Pair1.Name.str(), TableName);
  TOtherTable master(*this);
  // The other master is opened exclusively; master closes it when the function returns on any
  // path.
  if (!self) master.Open(Cursor, ForeignKeyDef, true);
  TVLMCursor* refCursor = self ? Cursor : master.Cursor();
  TVLMTableData* masterTable = self ? this : TableDataOf(refCursor);

  // A missing constraint manager raises 10258; an existing constraint of the same name raises
  // 11588.
  if (!FConstraintManager) throw EVLMException(10258, ErrorLNilPointer);
  if (FConstraintManager->ConstraintDefs.GetDefNumberByName(ForeignKeyDef.Name.str()) != -1) {
    throw EVLMException(11588, ErrorLCannotCreateForeignKeyAlreadyExists, ForeignKeyDef.Name.str(),
                        TableName);
  }
  const TVLMFieldDefs* fields = FieldDefs();
  // The column IDs go into a copy first: nothing changes until every check has passed.
  TVLMConstraintDefForeignKey checked;
  // Every check works on this copy, so a failure leaves ForeignKeyDef and the constraint
  // definitions unchanged.
  checked.Assign(ForeignKeyDef);
  for (TVLMConstraintColumn& column : checked.Columns) {
    const TVLMFieldDef* field =
        fields == nullptr ? nullptr : fields->GetFieldDefByName(column.FieldName.str());
    if (field == nullptr) {
      throw EVLMException(11587, ErrorLCannotCreateForeignKeyColumnDoesNotExist,
                          ForeignKeyDef.Name.str(), column.FieldName.str(), TableName);
    }
    // Object IDs are filled by name here because IsForeignKeyNullValuesOK finds columns by object
    // ID during the record scan.
    column.FieldObjectId = field->ObjectId;
  }
  // Definition first, then every existing record; either may throw before anything is written.
  CheckForeignKeyDefinition(checked, refCursor);
  TVLMForeignKeyActions(*this).CheckRecordsCompatibleWithForeignKey(Cursor, refCursor, checked);
  // A key without an object ID gets one before its action links to it.
  if (checked.ObjectId == -1) checked.ObjectId = FDatabaseData->GetNewObjectId();

  // The master gets a matching action; its name and object ID go into the key's Pair2, linking the
  // two constraints.
  TVLMConstraintDefForeignKeyAction* action =
      masterTable->CreateForeignKeyAction(checked, TableName, -1);
  checked.Pair2.Name = action->Name;
  checked.Pair2.ObjectId = action->ObjectId;
  // The caller's definition receives the filled IDs and partner link.
  ForeignKeyDef.Assign(checked);
  // Only another master table's metadata is written here; the session ID comes from the reference
  // cursor, with -2 passed as the fallback.
  if (!self) masterTable->WriteMetadataChanges(refCursor->SessionIDOr(-2));
  // The key is added to this table's constraints last, after its partner action exists.
  TVLMConstraintDefForeignKey* added = FConstraintManager->ConstraintDefs.AddFK();
  added->Assign(checked);
}

void TVLMForeignKeyActions::CheckForeignKeyDefinitionsAndCreateForeignKeyActions(
    TVLMCursor* Cursor) {
  // For each foreign key of this table, checks the definition and creates its partner action on
  // the master, opening each other master only once and keeping it open until its metadata is
  // written.
  if (!FTable.FConstraintManager) return;
  TVLMConstraintDefs& defs = FTable.FConstraintManager->ConstraintDefs;
  std::vector<std::unique_ptr<TOtherTable>> opened;
  std::vector<std::string> openedNames;  // upper-cased, one per entry of opened
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    if (defs.GetDef(i)->GetConstraintType() != ctFK) continue;
    auto& fk = static_cast<TVLMConstraintDefForeignKey&>(*defs.GetDef(i));
    const std::string master = fk.Pair1.Name.str();
    TVLMCursor* refCursor = Cursor;
    TVLMTableData* masterTable = &FTable;
    if (!SameTableName(master, FTable.TableName)) {
      size_t k = 0;
      while (k < openedNames.size() && openedNames[k] != Upper(master)) ++k;
      if (k == openedNames.size()) {
        opened.push_back(std::make_unique<TOtherTable>(FTable));
        openedNames.push_back(Upper(master));
        // Opened after the entry is stored, so a failing open is closed by the vector's owners
        // when the exception leaves.
        opened.back()->Open(Cursor, fk, true);
      }
      // opened[k] is valid either way: found earlier or just appended.
      refCursor = opened[k]->Cursor();
      masterTable = TableDataOf(refCursor);
    }
    CheckForeignKeyDefinition(fk, refCursor);
    TVLMConstraintDefForeignKeyAction* action =
        masterTable->CreateForeignKeyAction(fk, FTable.TableName, -1);
    fk.Pair2.Name = action->Name;
    fk.Pair2.ObjectId = action->ObjectId;
  }
  // Each other master writes its metadata once, after all of its actions have been created; this
  // table writes nothing here.
  for (const auto& other : opened) {
    TableDataOf(other->Cursor())->WriteMetadataChanges(other->Cursor()->SessionIDOr(-2));
  }
}

// ---- Actions -----------------------------------------------------------------------------------

bool TVLMForeignKeyActions::HasForeignKeyActions(bool IsUpdate) {
  // Without a constraint manager there are no actions; otherwise the definitions' flags answer for
  // update or delete.
  if (!FTable.FConstraintManager) return false;
  const TVLMConstraintDefs& defs = FTable.FConstraintManager->ConstraintDefs;
  return IsUpdate ? defs.GetForeignKeysActionsUpdateExists()
                  : defs.GetForeignKeysActionsDeleteExists();
}

// Installs on the detail cursor a filter selecting the detail records that refer to this record's
// key, and returns true when there are none, so the caller skips the action. For an update the key
// comes from the old record.
bool TVLMForeignKeyActions::CheckForeignKeyActionBuildSearchExpression(
    TVLMCursor* DetailCursor, TVLMCursor* Cursor, const TVLMConstraintDefForeignKeyAction& Action,
    bool IsUpdate) {
  const TVLMIndexDefs* indexes = FTable.GetIndexDefs();
  const TVLMIndexDef* primary = indexes == nullptr ? nullptr : indexes->FindPrimaryIndex();
  // No primary index raises 11457; fewer primary-key columns than action columns raise 11458.
  if (primary == nullptr) {
    throw EVLMException(11457, ErrorLForeignKeyNoPrimaryIndex, Action.Pair2.Name.str(),
                        Action.Pair1.Name.str(), FTable.TableName);
  }
  if (primary->GetColumnCount() < static_cast<int32_t>(Action.Columns.size())) {
    throw EVLMException(11458, ErrorLForeignKeyPrimaryIndexInvalidColumnCount,
                        Action.Pair2.Name.str(), Action.Pair1.Name.str(), primary->Name.str(),
                        FTable.TableName);
  }
  std::unique_ptr<TVLMExpression> filter = VLMCreateExpression();
  {
    std::vector<uint8_t> scratch;
    uint8_t* const current = Cursor->FCurrentRecordBuffer;
    // The old record is swapped in as the current buffer only while the filter is prepared, so the
    // filter captures the old key; without an old record the current buffer is used.
    uint8_t* old = IsUpdate ? OldRecordOf(FTable, Cursor, scratch) : nullptr;
    if (old != nullptr) Cursor->FCurrentRecordBuffer = old;
    try {
      filter->PrepareForeignKeyActionFilter(DetailCursor, Cursor, Action, *primary);
    } catch (...) {
      // The cursor's own buffer is put back on both the failing and the normal path.
      Cursor->FCurrentRecordBuffer = current;
      throw;
    }
    Cursor->FCurrentRecordBuffer = current;
  }
  // The filter becomes the detail cursor's first filter; the bitmap built from it is what the
  // count and the later delete or update act on.
  DetailCursor->FFirstFilter = std::move(filter);
  TVLMTableData* detail = TableDataOf(DetailCursor);
  detail->BuildCursorRecordBitmap(DetailCursor);
  return detail->GetRecordCount(DetailCursor, true) == 0;
}

// Runs the delete or update actions of every action constraint this table holds as master, each on
// a detail cursor filtered to the records referring to the current record.
void TVLMForeignKeyActions::ExecuteForeignKeyActions(TVLMCursor* Cursor, bool IsUpdate) {
  if (!FTable.FConstraintManager) return;
  const TVLMConstraintDefs& defs = FTable.FConstraintManager->ConstraintDefs;
  std::unique_ptr<TDeleteUnderWay> underWay;
  // The delete is registered before any cascade runs, so a cascade returning to this record can
  // find it through IsDeleteUnderWay; it leaves the list when this function returns.
  if (!IsUpdate) underWay = std::make_unique<TDeleteUnderWay>(&FTable, Cursor->FCurrentRecordID);
  // An update runs the actions only when it changes the referenced key: detail records refer
  // to the key's values, which an update of other fields leaves as they are.
  if (IsUpdate) {
    // With no primary index, no old record or no field definitions, the actions run as if the key
    // had changed.
    const TVLMIndexDefs* indexes = FTable.GetIndexDefs();
    const TVLMIndexDef* primary = indexes == nullptr ? nullptr : indexes->FindPrimaryIndex();
    std::vector<uint8_t> scratch;
    const uint8_t* old = OldRecordOf(FTable, Cursor, scratch);
    if (primary != nullptr && old != nullptr && FTable.FieldDefs() != nullptr &&
        !PrimaryKeyChanged(*FTable.FieldDefs(), *primary, old, Cursor->FCurrentRecordBuffer))
      return;
  }
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    // Only action constraints are run here; foreign keys held by this table as detail are checked
    // on write instead.
    if (defs.GetDef(i)->GetConstraintType() != ctFKAction) continue;
    // A copy: the actions of other tables may run while this one works.
    TVLMConstraintDefForeignKeyAction action;
    // Copied for the same reason as above: the definitions may change while detail tables are
    // worked on.
    action.Assign(*defs.GetDef(i));
    const TVLMConstraintForeignKeyAction kind =
        IsUpdate ? action.OnUpdateAction : action.OnDeleteAction;
    // No action means the detail table is not even opened.
    if (kind == cfkaNoAction) continue;
    // One detail cursor per action, closed at the end of the iteration, on continue and on a throw
    // alike.
    TOtherTable detail(FTable);
    detail.Open(Cursor, action, false);
    // No referring detail records leaves nothing to do for this action.
    if (CheckForeignKeyActionBuildSearchExpression(detail.Cursor(), Cursor, action, IsUpdate))
      continue;
    switch (kind) {
      // The default action forbids the change while detail records refer to the key: 11454 for an
      // update, 11455 for a delete.
      case cfkaDefault:
        if (IsUpdate) {
          throw EVLMException(11454, ErrorLForeignKeyUpdateInMasterTableProhibited,
                              FTable.TableName, action.Pair2.Name.str(), action.Pair1.Name.str());
        }
        throw EVLMException(11455, ErrorLForeignKeyDeleteInMasterTableProhibited, FTable.TableName,
                            action.Pair2.Name.str(), action.Pair1.Name.str());
      case cfkaCascade:
        // A cascading delete removes every detail record the filter selected.
        if (!IsUpdate) {
          detail.Cursor()->DeleteVisibleRecords();
          break;
        }
        // A cascading update rewrites the detail references with the new key values.
        ExecuteForeignKeyActionsUpdateDetailRecords(detail.Cursor(), Cursor, action, kind);
        break;
      case cfkaSetNull:
      case cfkaSetDefault:
        ExecuteForeignKeyActionsUpdateDetailRecords(detail.Cursor(), Cursor, action, kind);
        break;
      // Any other action kind raises 11456.
      default:
        throw EVLMException(11456, ErrorLForeignKeyInvalidAction, static_cast<int32_t>(kind),
                            FTable.TableName, action.Pair2.Name.str(), action.Pair1.Name.str());
    }
  }
}

// Linear search of this thread's list by table identity and record ID.
bool TVLMForeignKeyActions::IsDeleteUnderWay(const TVLMTableData& Table,
                                             const TVLMRecordID& RecordID) {
  for (const auto& [table, id] : gDeletesUnderWay) {
    if (table == &Table && id == RecordID) return true;
  }
  return false;
}

// Computes one value per action column (null, the detail field's default, or the new key value for
// a cascade), then writes them into every detail record the filter selected.
void TVLMForeignKeyActions::ExecuteForeignKeyActionsUpdateDetailRecords(
    TVLMCursor* DetailCursor, TVLMCursor* Cursor, const TVLMConstraintDefForeignKeyAction& Action,
    TVLMConstraintForeignKeyAction ActionKind) {
  const TVLMIndexDef* primary = nullptr;
  // Only a cascade needs the primary index, to read the new key values; without one it raises
  // 11460.
  if (ActionKind == cfkaCascade) {
    const TVLMIndexDefs* indexes = FTable.GetIndexDefs();
    primary = indexes == nullptr ? nullptr : indexes->FindPrimaryIndex();
    if (primary == nullptr) {
      throw EVLMException(11460, ErrorLForeignKeyNoPrimaryIndex, Action.Pair2.Name.str(),
                          Action.Pair1.Name.str(), FTable.TableName);
    }
  }
  const std::string& detailTable = Action.Pair1.Name.str();
  std::vector<std::string> names;
  std::vector<TVLMVariant> values(Action.Columns.size());
  for (size_t i = 0; i < Action.Columns.size(); ++i) {
    const std::string& column = Action.Columns[i].FieldName.str();
    // A column missing from the detail table raises 11458.
    const TVLMFieldDef* field = DetailCursor->FFieldDefs == nullptr
                                    ? nullptr
                                    : DetailCursor->FFieldDefs->GetFieldDefByName(column);
    if (field == nullptr) {
      throw EVLMException(11458, ErrorLCreateTableInvalidFKDefInvalidColumnName,
                          Action.Pair2.Name.str(), detailTable, column);
    }
    // The field's own stored name is used for the update, not the spelling in the action.
    names.push_back(field->Name.str());
    switch (ActionKind) {
      case cfkaSetNull:
        // A null typed by the detail field's base type.
        values[i].SetNull(field->BaseFieldType);
        break;
      case cfkaSetDefault:
        // The detail field's own default value.
        values[i].Assign(field->DefaultValue, true);
        break;
      case cfkaCascade: {
        // The i-th action column takes the value of the i-th primary-key column of this table; a
        // key column that cannot be found raises 11461.
        const std::string& keyColumn =
            static_cast<size_t>(primary->GetColumnCount()) > i
                ? primary->GetIndexColumn(static_cast<int32_t>(i)).FieldName
                : std::string();
        const int32_t no =
            FTable.FieldDefs() == nullptr ? -1 : FTable.FieldDefs()->GetDefNumberByName(keyColumn);
        if (no < 0) {
          throw EVLMException(11461, ErrorLCreateTableInvalidFKDefInvalidColumnName,
                              Action.Pair2.Name.str(), FTable.TableName, keyColumn);
        }
        // Read from the cursor's current buffer, which holds the record as updated, so the detail
        // records receive the new key.
        Cursor->GetFieldValue(values[i], no, true, true);
        break;
      }
      default:
        throw EVLMException(11462, ErrorLForeignKeyInvalidAction, static_cast<int32_t>(ActionKind),
                            FTable.TableName, Action.Pair2.Name.str(), detailTable);
    }
  }
  // In a table that refers to itself, the record under update may be one of its own detail
  // records. The update below changes its stored copy, but the cursor's buffer, which is
  // written next, still refers to the old key: when it does, its reference takes the new
  // values as every other detail record's does. Decided before the stored copy changes.
  bool followsOwnKey = false;
  // Only when the detail table is this table can the record under update be one of its own detail
  // records.
  if (TableDataOf(DetailCursor) == &FTable && FTable.FieldDefs() != nullptr) {
    const TVLMIndexDefs* indexes = FTable.GetIndexDefs();
    const TVLMIndexDef* key = indexes == nullptr ? nullptr : indexes->FindPrimaryIndex();
    std::vector<uint8_t> scratch;
    const uint8_t* old = OldRecordOf(FTable, Cursor, scratch);
    // Decided before UpdateVisibleRecords changes the stored copy that OldRecordOf may read.
    followsOwnKey =
        key != nullptr && old != nullptr &&
        RefersToKey(*FTable.FieldDefs(), *key, Action, old, Cursor->FCurrentRecordBuffer);
  }
  // Pointers into values; the vector is not resized after this, so they stay valid through the
  // update.
  std::vector<TVLMVariant*> pointers;
  for (TVLMVariant& value : values) pointers.push_back(&value);
  DetailCursor->UpdateVisibleRecords(names, pointers, 0, ActionKind == cfkaCascade);
  if (!followsOwnKey) return;
  // The same values, found by name in this table's fields, are written into the cursor's buffer so
  // the record written next refers to the new key.
  for (size_t i = 0; i < names.size(); ++i) {
    Cursor->SetFieldValue(values[i], FTable.FieldDefs()->GetDefNumberByName(names[i]), true,
                          nullptr);
  }
}

// ---- Renames -----------------------------------------------------------------------------------

void TVLMForeignKeyActions::RenameTableInForeignKeys(TVLMCursor* Cursor, const std::string& OldName,
                                                     const std::string& NewName) {
  // Opens, exclusively and once each (the set holds upper-cased names), every other table named by
  // this table's foreign keys or actions, then renames the references there and finally here.
  if (!FTable.FConstraintManager) return;
  TVLMConstraintDefs& defs = FTable.FConstraintManager->ConstraintDefs;
  std::vector<std::unique_ptr<TOtherTable>> opened;
  std::set<std::string> seen;
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TVLMConstraintType type = defs.GetDef(i)->GetConstraintType();
    if (type != ctFK && type != ctFKAction) continue;
    const auto& def = static_cast<const TVLMConstraintDefForeignKeyAction&>(*defs.GetDef(i));
    const std::string other = def.Pair1.Name.str();
    // This table itself, under its old or its new name, is renamed below.
    if (SameTableName(other, OldName) || SameTableName(other, NewName) ||
        SameTableName(other, FTable.TableName))
      continue;
    if (!seen.insert(Upper(other)).second) continue;
    opened.push_back(std::make_unique<TOtherTable>(FTable));
    opened.back()->Open(Cursor, def, true);
  }
  for (const auto& other : opened) {
    // Each opened table rewrites its own definitions, through that table's data.
    TableDataOf(other->Cursor())->RenameReferenceTableName(other->Cursor(), OldName, NewName);
  }
  FTable.RenameReferenceTableName(Cursor, OldName, NewName);
}

// For each foreign key and action of this table: Pair1 takes NewName when it matches OldName
// ignoring case, and the temporary prefix is stripped from Name and Pair2's name whether or not
// Pair1 matched.
void TVLMTableData::RenameReferenceTableName(TVLMCursor* /*Cursor*/, const std::string& OldName,
                                             const std::string& NewName) {
  if (!FConstraintManager) return;
  TVLMConstraintDefs& defs = FConstraintManager->ConstraintDefs;
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TVLMConstraintType type = defs.GetDef(i)->GetConstraintType();
    if (type != ctFK && type != ctFKAction) continue;
    auto& def = static_cast<TVLMConstraintDefForeignKeyAction&>(*defs.GetDef(i));
    if (SameTableName(def.Pair1.Name.str(), OldName)) def.Pair1.Name = NewName;
    TVLMForeignKeyActions::RenameConstraintFKTemporaryNames(def);
  }
}

// ---- The table data's foreign-key operations ---------------------------------------------------

void TVLMTableData::CheckForeignKeyDefinitionsAndCreateForeignKeyActions(TVLMCursor* Cursor) {
  // Each forwarder below builds a short-lived TVLMForeignKeyActions over this table for the one
  // call; it holds no state between calls.
  TVLMForeignKeyActions(*this).CheckForeignKeyDefinitionsAndCreateForeignKeyActions(Cursor);
}

void TVLMTableData::ExecuteForeignKeyActions(TVLMCursor* Cursor, bool IsUpdate) {
  TVLMForeignKeyActions(*this).ExecuteForeignKeyActions(Cursor, IsUpdate);
}

bool TVLMTableData::HasForeignKeyActions(bool IsUpdate) {
  return TVLMForeignKeyActions(*this).HasForeignKeyActions(IsUpdate);
}

void TVLMTableData::CheckForeignKeyDefinition(const TVLMConstraintDefForeignKey& ForeignKey,
                                              TVLMCursor* RefCursor) {
  TVLMForeignKeyActions(*this).CheckForeignKeyDefinition(ForeignKey, RefCursor);
}

bool TVLMTableData::IsForeignKeyNullValuesOK(TVLMCursor* Cursor,
                                             const TVLMConstraintDefForeignKey& ForeignKey,
                                             bool& MixedNulls) {
  return TVLMForeignKeyActions(*this).IsForeignKeyNullValuesOK(Cursor, ForeignKey, MixedNulls);
}

void TVLMTableData::CheckForeignKeyOpenReferencedTable(TVLMCursor* OtherCursor, TVLMCursor* Cursor,
                                                       const TVLMConstraintDefForeignKeyAction& Def,
                                                       bool Exclusive) {
  TVLMForeignKeyActions(*this).CheckForeignKeyOpenReferencedTable(OtherCursor, Cursor, Def,
                                                                  Exclusive);
}

void TVLMTableData::CheckForeignKeyOpenReferencedTable(TVLMCursor* OtherCursor,
                                                       TVLMBaseSession* Session, bool InMemory,
                                                       const TVLMConstraintDefForeignKeyAction& Def,
                                                       bool Exclusive) {
  TVLMForeignKeyActions(*this).CheckForeignKeyOpenReferencedTable(OtherCursor, Session, InMemory,
                                                                  Def, Exclusive);
}

void TVLMTableData::CheckForeignKeyCloseReferencedTable(TVLMCursor* OtherCursor) noexcept {
  TVLMForeignKeyActions(*this).CheckForeignKeyCloseReferencedTable(OtherCursor);
}

TVLMConstraintDefForeignKeyAction* TVLMTableData::CreateForeignKeyAction(
    const TVLMConstraintDefForeignKey& ForeignKey, const std::string& DetailTableName,
    int32_t ObjectID) {
  return TVLMForeignKeyActions(*this).CreateForeignKeyAction(ForeignKey, DetailTableName, ObjectID);
}

void TVLMTableData::RenameTableInForeignKeys(TVLMCursor* Cursor, const std::string& OldName,
                                             const std::string& NewName) {
  TVLMForeignKeyActions(*this).RenameTableInForeignKeys(Cursor, OldName, NewName);
}

// Static: depends on the name alone, not on any table.
std::string TVLMTableData::StripForeignKeyTemporaryName(const std::string& Name) {
  return TVLMForeignKeyActions::StripForeignKeyTemporaryName(Name);
}

// Looks only at this thread's deletes under way, matched against this table's identity.
bool TVLMTableData::IsDeleteUnderWay(const TVLMRecordID& RecordID) const {
  return TVLMForeignKeyActions::IsDeleteUnderWay(*this, RecordID);
}
