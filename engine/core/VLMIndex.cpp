/*
 * The base index keeps a private copy of the index definition, made by CreateIndex and OpenIndex;
 * CreateIndexSorted only forwards to CreateIndex, and most other operations reach
 * AbstractErrorProc. CollectRange answers false, so callers fall back to walking with FindRecord.
 * TVLMUniqueBuildCheck is a scope guard over a per-thread flag: the flag is set while any such
 * object lives on the thread, and Active reads it.
 */
#include "engine/core/VLMIndex.h"
#include "engine/core/VLMUniqueBuildCheck.h"

#include "platform/SysUtils.h"

namespace {

// The copy is built and assigned in full before the temporary flag or the stored pointer change,
// so a throwing Assign leaves the old copy and flag as they were.
void TakeCopy(std::unique_ptr<TVLMIndexDef>& copy, bool& temporary, const TVLMIndexDef& source) {
  auto fresh = std::make_unique<TVLMIndexDef>();
  fresh->Assign(source);
  temporary = source.Temporary;
  copy = std::move(fresh);
}

}  // namespace

void TVLMIndex::CreateIndex(TVLMCursor*, TVLMIndexDef& IndexDef) {
  TakeCopy(FIndexDef, FTemporary, IndexDef);
}

// With no sorted pass in the base, an index that overrides only CreateIndex still gets the same
// definition copy here.
void TVLMIndex::CreateIndexSorted(TVLMCursor* Cursor, TVLMIndexDef& IndexDef) {
  CreateIndex(Cursor, IndexDef);
}

void TVLMIndex::OpenIndex(const TVLMIndexDef& IndexDef) { TakeCopy(FIndexDef, FTemporary, IndexDef); }

void TVLMIndex::DropIndex(int32_t) { AbstractErrorProc(); }
void TVLMIndex::GetRecordBuffer(int32_t, TVLMNavigationInfo&) { AbstractErrorProc(); }
std::unique_ptr<TVLMIndexPosition> TVLMIndex::CreateIndexPosition() { AbstractErrorProc(); }
void TVLMIndex::FreeIndexPosition(std::unique_ptr<TVLMIndexPosition>&) { AbstractErrorProc(); }
void TVLMIndex::GetIndexPosition(int32_t, const TVLMRecordID&, const uint8_t*,
                                 TVLMIndexPosition&) {
  AbstractErrorProc();
}
int32_t TVLMIndex::CompareRecordPositionsInIndex(const TVLMIndexPosition&,
                                                 const TVLMIndexPosition&) {
  AbstractErrorProc();
}
int64_t TVLMIndex::GetRecNoByRecordID(int32_t, const TVLMRecordID&, const uint8_t*,
                                      TVLMRecordBitmap*) {
  AbstractErrorProc();
}
TVLMRecordID TVLMIndex::GetRecordIDByRecNo(int32_t, int64_t, TVLMRecordBitmap*) {
  AbstractErrorProc();
}
void TVLMIndex::ApplyDistinctToRecordBitmap(int32_t, TVLMRecordBitmap&) { AbstractErrorProc(); }
std::unique_ptr<TVLMIndexSearchInfo> TVLMIndex::CreateSearchInfo() { AbstractErrorProc(); }
void TVLMIndex::FreeSearchInfo(std::unique_ptr<TVLMIndexSearchInfo>&) { AbstractErrorProc(); }
bool TVLMIndex::FindRecord(int32_t, bool, bool, const TVLMScanSearchCondition*,
                           const TVLMScanSearchCondition*, uint8_t*, TVLMRecordID&,
                           TVLMIndexSearchInfo&) {
  AbstractErrorProc();
}
// This leaves RecordIDs untouched.
bool TVLMIndex::CollectRange(int32_t, const TVLMScanSearchCondition&,
                             const TVLMScanSearchCondition*, std::vector<TVLMRecordID>&) {
  return false;
}
int32_t TVLMIndex::CompareRecordBuffersByIndex(const uint8_t*, const uint8_t*, int32_t) {
  AbstractErrorProc();
}
int32_t TVLMIndex::CompareConditions(const TVLMScanSearchCondition&,
                                     const TVLMScanSearchCondition&) {
  AbstractErrorProc();
}
int64_t TVLMIndex::GetApproxRangeRecordCount(int32_t, int64_t, const TVLMScanSearchCondition&,
                                             const TVLMScanSearchCondition&) {
  AbstractErrorProc();
}
bool TVLMIndex::CanInsertRecord(int32_t, const uint8_t*) { AbstractErrorProc(); }
bool TVLMIndex::CanUpdateRecord(int32_t, const uint8_t*, const uint8_t*) { AbstractErrorProc(); }
void TVLMIndex::InsertRecord(TVLMCursor*) { AbstractErrorProc(); }
void TVLMIndex::DeleteRecord(TVLMCursor*) { AbstractErrorProc(); }
void TVLMIndex::UpdateRecord(TVLMCursor*) { AbstractErrorProc(); }
bool TVLMIndex::GetIndexPositionFound() const { AbstractErrorProc(); }
void TVLMIndex::BuildSorted(int32_t, const TBuildRecords&, int64_t&) { AbstractErrorProc(); }

// ---- TVLMUniqueBuildCheck ------------------------------------------------------------------

namespace {
// Each thread has its own flag, false until a check object is made on it.
thread_local bool tUniqueBuildCheck = false;
}  // namespace

// The previous value is saved so that nested checks restore the outer state. Example: the outer
// check saves false and sets true, the inner one saves true, the inner destructor leaves true, and
// the outer one restores false.
TVLMUniqueBuildCheck::TVLMUniqueBuildCheck() : FPrevious(tUniqueBuildCheck) {
  tUniqueBuildCheck = true;
}

// This is correct only when check objects are destroyed in reverse order of construction, as stack
// objects are.
TVLMUniqueBuildCheck::~TVLMUniqueBuildCheck() { tUniqueBuildCheck = FPrevious; }

bool TVLMUniqueBuildCheck::Active() { return tUniqueBuildCheck; }
