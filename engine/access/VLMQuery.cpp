// TVLMQuery: text and parameters, preparation, running and the master link (see VLMQuery.h).
#include "engine/access/VLMQuery.h"

#include <atomic>
#include <limits>
#include <memory>
#include <utility>
#include <utility>
#include <vector>

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMProvider.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMLexer.h"
#include "platform/CheckedMath.h"
#include "platform/SysUtils.h"
#include "platform/db/DBError.h"
#include "platform/db/Fields.h"

namespace {

// The factory is a plain function pointer held atomically, so installing it and reading it at
// preparation need no lock; nullptr means none is installed.
std::atomic<TVLMSQLProcessorFactory> gSQLProcessorFactory{nullptr};

}  // namespace

void VLMSetSQLProcessorFactory(TVLMSQLProcessorFactory Factory) {
  gSQLProcessorFactory.store(Factory);
}

std::unique_ptr<TVLMSQLProcessor> VLMCreateSQLProcessor(TVLMQuery& Query) {
  const TVLMSQLProcessorFactory factory = gSQLProcessorFactory.load();
  // With no factory, AbstractErrorProc raises, so the factory is called only when one is present.
  if (factory == nullptr) AbstractErrorProc();
  return factory(Query);
}

// ---- TVLMQueryDataLink ---------------------------------------------------------------------

TDataSet* TVLMQueryDataLink::DetailDataSet() const { return FQuery; }

// Only a detail that is itself active is re-run; an inactive query ignores the master's
// activation.
void TVLMQueryDataLink::ActiveChanged() {
  if (FQuery->Active()) FQuery->RefreshParams();
}

void TVLMQueryDataLink::RecordChanged(TField* Field) {
  // Only a whole-record change (Field null) re-runs the query; a change to a single master field
  // does not.
  if (Field == nullptr && FQuery->Active()) FQuery->RefreshParams();
}

void TVLMQueryDataLink::CheckBrowseMode() {
  if (FQuery->Active()) FQuery->CheckBrowseMode();
}

// ---- TVLMQuery -----------------------------------------------------------------------------

TVLMQuery::TVLMQuery(TComponent* AOwner)
    : TVLMDataSet(AOwner), FParams(this), FDataLink(this) {
  // Every change to the SQL lines, including the one SetQuery makes in a single update block,
  // reaches QueryChanged.
  FSQL.OnChange = [this](TStringList&) { QueryChanged(); };
}

TVLMQuery::~TVLMQuery() {
  // Detached first, so that nothing done to SQL from here on calls back into QueryChanged.
  FSQL.OnChange = nullptr;
  try {
    Disconnect();
  } catch (...) {
    // A destructor reports nothing; what is left is released below.
  }
  // The handle is the processor's result cursor, so the dataset lets go of it before FreeStatement
  // frees the processor.
  ForgetHandle();
  FreeStatement();
  try {
    FDataLink.SetDataSource(nullptr);
  } catch (...) {
    // Leaving the source raises nothing that could be reported here.
  }
}

void TVLMQuery::SetQuery(const TStringList& Value) {
  // Compares the joined text exactly; equal text keeps the query's prepared and open state.
  if (Value.Text() == FSQL.Text()) return;
  Disconnect();
  FSQL.BeginUpdate();
  try {
    FSQL.Assign(Value);
  } catch (...) {
    // EndUpdate runs on failure as well, so SQL never stays in update mode.
    FSQL.EndUpdate();
    throw;
  }
  FSQL.EndUpdate();
}

uint16_t TVLMQuery::GetParamsCount() const {
  // Raises EIntOverflow rather than truncating; for example, 70000 parameters would otherwise read
  // as 4464.
  if (!std::in_range<uint16_t>(FParams.Count())) throw EIntOverflow();
  return static_cast<uint16_t>(FParams.Count());
}

void TVLMQuery::QueryChanged() {
  // While the component is being streamed, Params come from the stream, so they are not rescanned.
  if (ComponentState().Contains(csReading)) return;
  Disconnect();
  // The scanned names replace Params, and values carry over by name. For example, old Params x=1
  // and z=2 with new text using :x and :y give x=1, y unset, and z dropped.
  if (FParamCheck || ComponentState().Contains(csDesigning)) {
    TParams scanned(this);
    scanned.AddParamNames(VLMScanParamNames(FSQL.Text()));
    scanned.AssignValues(FParams);
    FParams.Clear();
    FParams.Assign(scanned);
  }
  DataEvent(dePropertyChange, 0);
}

// ---- Master link ---------------------------------------------------------------------------

void TVLMQuery::SetDataSource(TDataSource* Value) {
  if (Value != nullptr && Value->IsLinkedTo(this)) {
    DatabaseError("Circular datalinks are not allowed", this);
  }
  FDataLink.SetDataSource(Value);
}

void TVLMQuery::RefreshParams() {
  DisableControls();
  try {
    TDataSet* master = FDataLink.DataSet();
    if (master != nullptr && master->Active() && master->State() != dsSetKey) {
      // Close and Open run the text again; CreateCursor then copies the master's current values
      // into the unbound parameters.
      Close();
      Open();
    }
  } catch (...) {
    // Controls are re-enabled on both paths, keeping DisableControls and EnableControls paired.
    EnableControls();
    throw;
  }
  EnableControls();
}

void TVLMQuery::GetDetailLinkFields(std::vector<TField*>& MasterFields,
                                    std::vector<TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  TDataSet* master = FDataLink.DataSet();
  if (master == nullptr) return;
  // A parameter with no master field adds to neither list; one whose field this query lacks adds
  // only to MasterFields, so the two lists can differ in length.
  for (int32_t i = 0; i < FParams.Count(); ++i) {
    const std::string& name = FParams[i]->Name();
    TField* masterField = master->FindField(name);
    if (masterField == nullptr) continue;
    MasterFields.push_back(masterField);
    if (TField* detailField = FindField(name)) DetailFields.push_back(detailField);
  }
}

void TVLMQuery::SetParamsFromCursor() {
  TDataSet* master = FDataLink.DataSet();
  if (master == nullptr) return;
  // Field definitions are updated first so that FieldByName can find the master's fields.
  master->FieldDefs().Update();
  for (int32_t i = 0; i < FParams.Count(); ++i) {
    TParam* param = FParams[i];
    // Bound parameters keep their own values; the others take the master's field and are left
    // unbound, so the next run takes the master's value again.
    if (param->Bound()) continue;
    param->AssignField(*master->FieldByName(param->Name()));
    param->SetBound(false);
  }
}

// ---- Preparation ---------------------------------------------------------------------------

void TVLMQuery::Prepare() {
  // Remembers whether the flag was already set, so that a failure clears only a flag Prepare
  // itself set.
  const bool held = DBFlag(kVLMDBFlagPrepared);
  SetDBFlag(kVLMDBFlagPrepared, true);
  try {
    SetPrepared(true);
  } catch (...) {
    if (!held) {
      try {
        SetDBFlag(kVLMDBFlagPrepared, false);
      } catch (...) {
        // The preparation's error is the one to report.
      }
    }
    throw;
  }
}

void TVLMQuery::UnPrepare() {
  SetPrepared(false);
  SetDBFlag(kVLMDBFlagPrepared, false);
}

void TVLMQuery::Disconnect() {
  Close();
  UnPrepare();
}

void TVLMQuery::SetDBFlag(int32_t Flag, bool Value) {
  // Clearing the last flag unprepares. For example, with only flag 1 set (0b010), clearing it
  // leaves 0, so the query unprepares; with flag 0 also set (0b011), the mask leaves 0b001 and the
  // query stays prepared.
  if (!Value && DBFlag(Flag) && (DBFlags() & ~(1u << Flag)) == 0) SetPrepared(false);
  TVLMDataSet::SetDBFlag(Flag, Value);
}

void TVLMQuery::SetPrepared(bool Value) {
  if (Handle() != nullptr) {
    // An open query can be unprepared, which closes it, but never prepared again while it is open.
    if (Value) throw EVLMException(kVLMCodeQueryPrepareOpen, ErorrGDataSetOpen);
    // Unpreparing frees the result cursor: the dataset lets go of it properly first.
    Close();
    if (Handle() != nullptr) ForgetHandle();
  }
  if (Value == FPrepared) return;
  if (Value) {
    FRowsAffected = -1;
    FCheckRowsAffected = true;
    const std::string text = FSQL.Text();
    // A text such as "" or "x" raises 30142.
    if (text.size() <= 1) throw EVLMException(kVLMCodeQueryEmptyText, ErrorAEmptySQLStatement);
    GetStatementHandle(text);
  } else {
    // The count is saved only when the last run gave no cursor; after an opened SELECT,
    // FRowsAffected keeps the -1 set at preparation.
    if (FCheckRowsAffected && FStatement != nullptr) FRowsAffected = FStatement->RowsAffected;
    FreeStatement();
    // The kept cursor belonged to the processor just freed.
    FKeptHandle = nullptr;
  }
  FPrepared = Value;
}

void TVLMQuery::GetStatementHandle(const std::string& Text) {
  // Any old processor is freed first, so a failed preparation leaves FStatement null.
  FStatement.reset();
  // A database that is not local can reach the processor only when the query is in memory.
  if (Database() != nullptr && !Database()->LocalDatabase() && !InMemory()) {
    DatabaseError(ErrorLSQLProcessorIsSwitchedOff, this);
  }
  std::unique_ptr<TVLMSQLProcessor> statement = VLMCreateSQLProcessor(*this);
  statement->RequestLive = FRequestLive;
  statement->InMemory = InMemory();
  statement->PrepareStatement(Text.c_str());
  // The processor is stored only after PrepareStatement succeeds.
  FStatement = std::move(statement);
}

void TVLMQuery::FreeStatement() noexcept { FStatement.reset(); }

int32_t TVLMQuery::GetRowsAffected() const {
  const int64_t rows = FPrepared && FStatement != nullptr ? FStatement->RowsAffected : FRowsAffected;
  if (!std::in_range<int32_t>(rows)) throw EIntOverflow();
  return static_cast<int32_t>(rows);
}

// ---- Running -------------------------------------------------------------------------------

std::unique_ptr<TVLMCursor> TVLMQuery::CreateHandle() {
  // Set to true again only by GetQueryCursor when it opens a local cursor.
  FHandleJustOpened = false;
  // FKeptHandle survives DestroyHandle only while a projection re-opens, so only then is the
  // processor's cursor handed back without running the text again.
  if (FKeptHandle != nullptr) return std::unique_ptr<TVLMCursor>(FKeptHandle);
  return std::unique_ptr<TVLMCursor>(CreateCursor(true));
}

void TVLMQuery::DestroyHandle() {
  TVLMDataSet::DestroyHandle();
  if (!FProjectionReopen) FKeptHandle = nullptr;
}

TVLMCursor* TVLMQuery::CreateCursor(bool GenHandle) {
  // Raises 20034 for SQL with no lines; text with lines but too short is caught later by
  // SetPrepared (30142).
  if (FSQL.Count() == 0) throw EVLMException(kVLMCodeQueryNoText, ErrorAEmptySQLStatement);
  if (Database() != nullptr && IsBeforeExecuteSQLAssigned()) {
    bool abort = false;
    Database()->DoBeforeExecuteSQL(this, abort);
    // The veto raises before anything is prepared.
    if (abort) DatabaseError(ErrorLExecuteSQLBlockedByDatabaseEvent, this);
  }
  SetPrepared(true);
  if (FDataLink.DataSource() != nullptr) SetParamsFromCursor();
  TVLMCursor* result = GetQueryCursor(GenHandle);
  if (Database() != nullptr && IsAfterExecuteSQLAssigned()) Database()->DoAfterExecuteSQL(this);
  // True only for runs without a cursor (ExecSQL), so that unpreparing saves the processor's
  // count.
  FCheckRowsAffected = result == nullptr;
  return result;
}

void TVLMQuery::TransferParams() {
  // Every value is converted before the statement's list changes: a value that fails leaves the
  // list as the last run had it.
  std::vector<std::unique_ptr<TVLMSQLParam>> values;
  values.reserve(static_cast<size_t>(FParams.Count()));
  for (int32_t i = 0; i < FParams.Count(); ++i) {
    const TParam& param = *FParams[i];
    TVLMSQLParam& value = *values.emplace_back(std::make_unique<TVLMSQLParam>());
    value.Name = param.Name();
    if (param.IsNull()) continue;
    if (param.DataType() == ftBlob || param.DataType() == ftGraphic) {
      const std::string bytes = param.AsString();
      // CheckedNarrow raises for a value larger than the int32 range instead of truncating its
      // size.
      value.SetData(bytes.data(), CheckedNarrow<int32_t>(bytes.size()), bftBlob, true);
    } else {
      value.SetDataAsVariant(param.Value());
    }
  }
  TVLMSQLParams& target = FStatement->Params();
  // On a first run the processor's list is empty, so it is rebuilt; on each later run with the
  // same count, the values are replaced in place by index.
  if (target.GetCount() == static_cast<int32_t>(values.size())) {
    // As many as the last run (every run after the first): the new values take their places.
    for (size_t i = 0; i < values.size(); ++i)
      target.SetValue(static_cast<int32_t>(i), std::move(values[i]));
    return;
  }
  target.Clear();
  for (const std::unique_ptr<TVLMSQLParam>& value : values) target.AddCreated()->Assign(*value, true);
}

TVLMCursor* TVLMQuery::GetQueryCursor(bool GenHandle) {
  // With no Params, the processor's parameter list is left as it was.
  if (FParams.Count() > 0) TransferParams();
  if (!GenHandle) {
    (void)FStatement->ExecuteQuery();
    return nullptr;
  }
  TVLMCursor* result = FStatement->OpenQuery();
  // Kept so that CreateHandle can return this cursor and DestroyHandle can forget it.
  FKeptHandle = result;
  SetReadOnly(FStatement->ReadOnly);
  const auto* local = dynamic_cast<const TVLMLocalCursor*>(result);
  // A projection is noted only on a local cursor; any other cursor type clears both flags.
  FProjectionApplied = local != nullptr && local->IsProjectionApplied();
  FHandleJustOpened = local != nullptr;
  return result;
}

void TVLMQuery::ExecSQL() {
  if (Active()) {
    // An open query raises, except while updating or designing, where it is closed instead.
    if (!ComponentState().Contains(csUpdating) && !ComponentState().Contains(csDesigning)) {
      DatabaseError(ErorrGDataSetOpen, this);
    }
    Close();
  }
  // Flag 2 is held only for the run; clearing it afterwards unprepares the query unless another
  // flag is still set.
  SetDBFlag(kVLMDBFlagExecSQL, true);
  try {
    (void)CreateCursor(false);
  } catch (...) {
    try {
      SetDBFlag(kVLMDBFlagExecSQL, false);
    } catch (...) {
      // The statement's error is the one to report.
    }
    throw;
  }
  SetDBFlag(kVLMDBFlagExecSQL, false);
}

// ---- Data provider -------------------------------------------------------------------------

TProviderOrder TVLMQuery::PSGetDefaultOrder() {
  TProviderOrder order = TVLMDataSet::PSGetDefaultOrder();
  // The SQL text is parsed only when the base class gives no order.
  if (order.Fields.empty()) order = VLMSQLOrderBy(FSQL.Text());
  return order;
}

std::string TVLMQuery::PSGetTableName() { return VLMSQLTableName(FSQL.Text()); }

void TVLMQuery::PSSetParams(const TParams& Value) {
  // An empty list keeps the current Params, but the query is still closed.
  if (Value.Count() > 0) FParams.Assign(Value);
  Close();
}

void TVLMQuery::PSSetCommandText(const std::string& Text) {
  if (!Text.empty()) FSQL.SetText(Text);
}
