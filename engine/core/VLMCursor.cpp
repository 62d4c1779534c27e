// The abstract slots of TVLMCursor and its shared position, index and buffer operations. The
// field operations are in VLMCursorFields.cpp.
#include "engine/core/VLMCursor.h"

#include <cstring>
#include <utility>

#include "engine/core/VLMSession.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMDefaults.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "platform/SysUtils.h"

namespace {

// Error code RenameField raises when OldName names no table field, including when the cursor has
// no field definitions at all.
constexpr int32_t kRenameFieldNotFound = 30345;
// Error code RenameField raises when NewName already names a table field.
constexpr int32_t kRenameFieldExists = 30346;

}  // namespace

// The allocation step starts at the engine default, and SetOpenParams replaces it only with a
// positive value. Every record buffer, key buffer and saved position of this cursor comes from
// FMemory, held by reference.
TVLMCursor::TVLMCursor(TVLMMemoryManager& memory)
    : MemoryTableAllocBy(VLMDefaultMemoryTableAllocBy), FMemory(memory) {}

// Defaulted: the owned definition collections and filter expressions go with their unique_ptrs,
// while the session, record buffers and range bounds are left for their owners to free.
TVLMCursor::~TVLMCursor() = default;

// ---- Abstract slots ---------------------------------------------------------------------

void TVLMCursor::CreateTable(TVLMFieldDefs*, TVLMIndexDefs*, TVLMConstraintDefs*) {
  // Every slot in this group that CloseBLOBStream does not reach goes straight to
  // AbstractErrorProc, so a cursor that does not override it raises EAbstractError on the first
  // call.
  AbstractErrorProc();
}
void TVLMCursor::DeleteTable(bool) {
  AbstractErrorProc();
}
void TVLMCursor::EmptyTable() {
  AbstractErrorProc();
}
void TVLMCursor::RenameTable(const std::string&) {
  AbstractErrorProc();
}
bool TVLMCursor::RepairTable(std::string&, TVLMBaseSession*) {
  AbstractErrorProc();
}
void TVLMCursor::AddForeignKey(TVLMConstraintDefForeignKey&) {
  AbstractErrorProc();
}
void TVLMCursor::DeleteConstraint(const std::string&, bool, bool) {
  AbstractErrorProc();
}
void TVLMCursor::LoadTableFromStream(TStream&) {
  AbstractErrorProc();
}
void TVLMCursor::SaveTableToStream(TStream&, TVLMCompressionAlgorithm, uint8_t, int32_t) {
  AbstractErrorProc();
}
std::string TVLMCursor::ExportTableToSQL(bool, bool, bool, bool, bool, bool, bool) {
  AbstractErrorProc();
}
void TVLMCursor::InternalInitFieldDefs() {
  AbstractErrorProc();
}
void TVLMCursor::OpenTableByFieldDefs(TVLMFieldDefs*, TVLMIndexDefs*, TVLMConstraintDefs*) {
  AbstractErrorProc();
}
void TVLMCursor::CloseTable() {
  AbstractErrorProc();
}
void TVLMCursor::InternalInitRecord(uint8_t*, bool) {
  AbstractErrorProc();
}
void TVLMCursor::AddIndex(TVLMIndexDef&) {
  AbstractErrorProc();
}
void TVLMCursor::DeleteIndex(const std::string&) {
  AbstractErrorProc();
}
void TVLMCursor::DeleteAllIndexes() {
  AbstractErrorProc();
}
int32_t TVLMCursor::FindIndex(const std::vector<std::string>&, const std::vector<std::string>&,
                              const std::vector<std::string>&) {
  AbstractErrorProc();
}
int32_t TVLMCursor::FindOrCreateIndex(const std::vector<std::string>&,
                                      const std::vector<std::string>&,
                                      const std::vector<std::string>&) {
  AbstractErrorProc();
}
bool TVLMCursor::IsRecordExists() {
  AbstractErrorProc();
}
int64_t TVLMCursor::GetRecordCount() {
  AbstractErrorProc();
}
TVLMGetRecordResult TVLMCursor::GetRecordBuffer(TVLMGetRecordMode) {
  AbstractErrorProc();
}
void TVLMCursor::SetRecNo(int64_t) {
  AbstractErrorProc();
}
int64_t TVLMCursor::GetRecNo() {
  AbstractErrorProc();
}
void TVLMCursor::InternalInsert() {
  AbstractErrorProc();
}
void TVLMCursor::InternalEdit() {
  AbstractErrorProc();
}
void TVLMCursor::InternalCancel(bool) {
  AbstractErrorProc();
}
void TVLMCursor::InternalPost(bool) {
  AbstractErrorProc();
}
void TVLMCursor::InternalDelete() {
  AbstractErrorProc();
}
void TVLMCursor::DeleteVisibleRecords() {
  AbstractErrorProc();
}
void TVLMCursor::UpdateVisibleRecords(const std::vector<std::string>&,
                                      const std::vector<TVLMVariant*>&, int32_t, bool) {
  AbstractErrorProc();
}
void TVLMCursor::DisableRecordBitmap() {
  AbstractErrorProc();
}
void TVLMCursor::ApplyDistinct(const std::vector<std::string>&, const std::vector<std::string>&,
                               const std::vector<std::string>&) {
  AbstractErrorProc();
}
void TVLMCursor::ApplyProjection(const std::vector<std::string>&, const std::vector<std::string>&) {
  AbstractErrorProc();
}
void TVLMCursor::ActivateFilters(const std::string&, bool, bool) {
  AbstractErrorProc();
}
void TVLMCursor::DeactivateFilters() {
  AbstractErrorProc();
}
bool TVLMCursor::Locate(const std::string&, const Variant&, bool, bool) {
  AbstractErrorProc();
}
bool TVLMCursor::FindKey(TVLMSearchCondition) {
  AbstractErrorProc();
}
void TVLMCursor::ResetRange() {
  AbstractErrorProc();
}
void TVLMCursor::ApplyRange(uint8_t*, uint8_t*, int32_t, int32_t, bool, bool) {
  AbstractErrorProc();
}
void TVLMCursor::SetSQLFilter(std::unique_ptr<TVLMExpression>) {
  AbstractErrorProc();
}
TVLMStream* TVLMCursor::InternalCreateBlobStream(bool, int32_t, TVLMBLOBOpenMode) {
  AbstractErrorProc();
}
void TVLMCursor::InternalCloseBLOB(int32_t) {
  AbstractErrorProc();
}
void TVLMCursor::CloseBLOBStream(TVLMStream* /*Stream*/, int32_t FieldNo) {
  // The base ignores Stream and closes every stream on the field. InternalCloseBLOB is itself
  // abstract here, so without an override this raises too.
  InternalCloseBLOB(FieldNo);
}
void TVLMCursor::ClearBLOBStreams(bool) {
  AbstractErrorProc();
}
int64_t TVLMCursor::LastAutoincValue(int32_t) {
  AbstractErrorProc();
}
void TVLMCursor::SetLastAutoincValue(int64_t, int32_t) {
  AbstractErrorProc();
}
void TVLMCursor::LockTableForRead() {
  AbstractErrorProc();
}
void TVLMCursor::UnlockTableForRead() {
  AbstractErrorProc();
}
void TVLMCursor::LockTableS(int32_t) {
  AbstractErrorProc();
}
void TVLMCursor::UnlockTableS(int32_t) {
  AbstractErrorProc();
}
void TVLMCursor::LockTableIRW(int32_t) {
  AbstractErrorProc();
}
void TVLMCursor::UnlockTableIRW(int32_t) {
  AbstractErrorProc();
}
void TVLMCursor::LockTableRW(int32_t) {
  AbstractErrorProc();
}
void TVLMCursor::UnlockTableRW(int32_t) {
  AbstractErrorProc();
}
bool TVLMCursor::TryToLockTableS() {
  AbstractErrorProc();
}
bool TVLMCursor::TryToUnlockTableS() {
  AbstractErrorProc();
}
bool TVLMCursor::TryToLockTableIRW() {
  AbstractErrorProc();
}
bool TVLMCursor::TryToUnlockTableIRW() {
  AbstractErrorProc();
}
bool TVLMCursor::TryToLockTableRW() {
  AbstractErrorProc();
}
bool TVLMCursor::TryToUnlockTableRW() {
  AbstractErrorProc();
}

// ---- Shared slots -----------------------------------------------------------------------

void TVLMCursor::RenameField(const std::string& OldName, const std::string& NewName) {
  // A cursor without field definitions is treated like a missing field, so both cases raise the
  // same not-found error before anything changes.
  TVLMFieldDef* field = FFieldDefs ? FFieldDefs->GetFieldDefByName(OldName) : nullptr;
  if (field == nullptr) throw EVLMException(kRenameFieldNotFound, ErrorGCannotFindField, OldName);
  // The duplicate check comes before the assignment so that a refusal leaves the definition
  // untouched. Renaming a field to its own name, or to a case variant of it, finds the field
  // itself here and is refused.
  if (FFieldDefs->GetFieldDefByName(NewName) != nullptr) {
    throw EVLMException(kRenameFieldExists, ErrorGCannotRenameField, OldName, NewName);
  }
  // Only the table definition's name changes: FVisibleFieldDefs keeps the old name, and
  // DefinitionsGeneration is left as it is.
  field->Name = NewName;
}

// The base keeps nothing derived from the definitions that would need refreshing.
void TVLMCursor::UpdateTableDefinitions() {}

TVLMIndexDefs* TVLMCursor::GetIndexDefs() {
  // A borrowed pointer that becomes invalid when FIndexDefs is replaced or the cursor is
  // destroyed.
  return FIndexDefs.get();
}

// ---- Index, buffers and positions -------------------------------------------------------

void TVLMCursor::SetIndexName(const std::string& Name) {
  // The name is kept even when no index of that name exists. Then FCurrentIndexID becomes -1 and
  // IsIndexApplied answers false, which is also the result for an empty name.
  FIndexName = Name;
  const TVLMIndexDef* index = FIndexDefs ? FIndexDefs->GetIndexDefByName(Name) : nullptr;
  FCurrentIndexID = index != nullptr ? index->ObjectId : -1;
}

uint8_t* TVLMCursor::AllocateRecordBuffer() {
  // FRecordBufferSize is 0 until a record layout is set, and the memory manager refuses a size of
  // 0.
  return static_cast<uint8_t*>(FMemory.AllocMem(static_cast<uint32_t>(FRecordBufferSize)));
}

uint8_t* TVLMCursor::AllocateKeyRecordBuffer() {
  return static_cast<uint8_t*>(FMemory.AllocMem(static_cast<uint32_t>(FKeyBufferSize)));
}

void TVLMCursor::FreeRecordBuffer(uint8_t*& Buffer) {
  // FreeAndNilMem also clears the caller's pointer, so a second call with the same variable does
  // nothing.
  if (Buffer != nullptr) FMemory.FreeAndNilMem(Buffer);
}

void TVLMCursor::InternalInitKeyBuffer(uint8_t* Buffer) {
  // The zero-fill comes first so that InternalInitRecord starts from a known buffer.
  // InternalInitRecord is abstract in this class.
  std::memset(Buffer, 0, static_cast<size_t>(FKeyBufferSize));
  InternalInitRecord(Buffer, false);
}

void TVLMCursor::SetOpenParams(TVLMCursorOpenParams Params) {
  FSession = Params.Session;
  // Params arrives by value, so moving its string and SQLFilter empties only this copy. The
  // cursor's previous SQL filter is released here.
  FTableName = std::move(Params.TableName);
  FInMemory = Params.InMemory;
  FTemporary = Params.Temporary;
  FExclusive = Params.Exclusive;
  FKeepTable = Params.KeepTable;
  // A zero or negative value keeps the current allocation step, which is the default unless it was
  // changed.
  if (Params.MemoryTableAllocBy > 0) MemoryTableAllocBy = Params.MemoryTableAllocBy;
  FRangeStart = Params.RangeStart;
  FRangeEnd = Params.RangeEnd;
  FSQLFilter = std::move(Params.SQLFilter);
  // Goes last, through SetIndexName. Before index definitions are loaded, this stores the name but
  // leaves FCurrentIndexID at -1.
  SetIndexName(Params.IndexName);
}

// BOF, EOF and the record ID are written together, so a saved position always restores a
// consistent triple.
void TVLMCursor::SetPosition(bool AtBOF, bool AtEOF, TVLMRecordID RecordID) {
  FBOF = AtBOF;
  FEOF = AtEOF;
  FCurrentRecordID = RecordID;
}

void TVLMCursor::InternalFirst() {
  // Only the flags change; the current record ID stays as it was.
  SetPosition(true, false);
}

void TVLMCursor::InternalLast() {
  SetPosition(false, true);
}

void* TVLMCursor::SavePosition() {
  // SavePositionTo writes all 8 bytes, so the block's prior contents do not matter.
  auto* position = static_cast<uint8_t*>(FMemory.GetMem(kVLMPositionSize));
  SavePositionTo(position);
  return position;
}

void TVLMCursor::SavePositionTo(uint8_t* Block) const {
  Block[kVLMPositionBOFOffset] = FBOF ? 1 : 0;
  Block[kVLMPositionEOFOffset] = FEOF ? 1 : 0;
  // The fixed little-endian order keeps the block's layout independent of the host. For example,
  // PageNo 258 is stored as bytes 2, 1, 0, 0 at offsets 2 to 5.
  StoreLE32(Block + kVLMPositionPageNoOffset, FCurrentRecordID.PageNo);
  StoreLE16(Block + kVLMPositionPageItemNoOffset, FCurrentRecordID.PageItemNo);
}

void TVLMCursor::RestorePosition(const void* Position) {
  // Only nil is rejected; any other pointer is read as an 8-byte saved block.
  if (Position == nullptr) throw EInvalidPointer();
  RestorePositionFrom(static_cast<const uint8_t*>(Position));
}

void TVLMCursor::RestorePositionFrom(const uint8_t* Block) {
  // Any nonzero flag byte reads back as true.
  SetPosition(Block[kVLMPositionBOFOffset] != 0, Block[kVLMPositionEOFOffset] != 0,
              TVLMRecordID{LoadLE32(Block + kVLMPositionPageNoOffset),
                           LoadLE16(Block + kVLMPositionPageItemNoOffset)});
}

void TVLMCursor::FreePosition(void*& Position) {
  // The memory manager clears the caller's pointer, so freeing the same variable twice is
  // harmless.
  if (Position != nullptr) FMemory.FreeAndNilMem(Position);
}

TVLMSavedPosition TVLMCursor::SavedPosition() {
  // The guard copies the block into its own array, so it allocates nothing. It restores the
  // position only after RestoreWhenDone has been called on it.
  return TVLMSavedPosition(*this);
}

int32_t TVLMCursor::SessionIDOr(int32_t Fallback) const {
  // Callers that may run before a session is assigned pass the value they want in that case.
  return FSession != nullptr ? FSession->SessionID : Fallback;
}
