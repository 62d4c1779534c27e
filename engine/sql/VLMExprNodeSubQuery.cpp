/*
 * The sub-query nodes run their SELECT through a TVLMQuery that the node owns. EnsureOpen builds
 * and opens that query, resolving the database and session from the filter cursor when the node
 * names none, and EnsureRun then calls the form's Run at most once. FExecuted marks that the run
 * was attempted and FError keeps its failure, so later calls either rethrow or return the stored
 * value without reopening. The scalar form reads one value and frees its query, EXISTS tests for a
 * record and frees it, and IN keeps the query open and searches it for each operand value,
 * remembering the answers. GetDataType may open the query early so that its field definitions
 * supply the result type.
 */
#include "engine/sql/VLMExprNodeSubQuery.h"

#include <utility>

#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMQuery.h"
#include "engine/access/VLMSessions.h"
#include "engine/core/VLMCursor.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/SysUtils.h"
#include "platform/Variant.h"
#include "platform/db/Fields.h"
#include "platform/db/Params.h"

namespace {

// Error codes for a scalar query with no rows, one with several rows, and an IN node without an
// operand.
constexpr int32_t kCodeNoRows = 10848;
constexpr int32_t kCodeMultipleRows = 10849;
constexpr int32_t kCodeNoINOperand = 10850;

// The database component whose engine session is `session`, searched in every session; nil when
// none holds it.
TVLMDatabase* DatabaseOfHandle(const TVLMBaseSession* session) {
  if (session == nullptr || Sessions == nullptr) return nullptr;
  for (int32_t i = 0; i < Sessions->Count(); ++i) {
    TVLMSession* owner = Sessions->Sessions(i);
    for (int32_t j = 0; j < owner->DatabaseCount(); ++j) {
      TVLMDatabase* database = owner->Databases(j);
      // The first database in session order whose handle is this session wins.
      if (database->Handle() != nullptr && database->Handle() == session) return database;
    }
  }
  return nullptr;
}

}  // namespace

TVLMExprNodeSubQuery::TVLMExprNodeSubQuery(const std::string& sqlText, const TVLMSQLParams* params,
                                           bool inMemory, const std::string& databaseName,
                                           const std::string& sessionName, bool notFlag,
                                           TChild inOperand)
    : TVLMExprNode(true, false),
      FSQLText(sqlText),
      FParams(params),
      FInMemory(inMemory),
      FDatabaseName(databaseName),
      FSessionName(sessionName),
      FNot(notFlag) {
  // The IN operand becomes child 0, which InOperand reads.
  if (inOperand != nullptr) AddNode(std::move(inOperand));
}

TVLMExprNodeSubQuery::~TVLMExprNodeSubQuery() {
  FreeQuery();
}

void TVLMExprNodeSubQuery::AssignCursor(TVLMCursor* cursor) {
  // The cursor is kept before the base passes the call on, so that OpenQuery can take names from
  // it.
  FFilterCursor = cursor;
  TVLMExprNode::AssignCursor(cursor);
}

void TVLMExprNodeSubQuery::FreeQuery() noexcept {
  // The query's destructor closes it and lets go of its database, swallowing what that raises.
  FQuery.reset();
}

void TVLMExprNodeSubQuery::CopyParams() {
  // Without an outer list the query's parameters keep what Prepare gave them.
  if (FParams == nullptr) return;
  TParams& params = FQuery->Params();
  for (int32_t i = 0; i < params.Count(); ++i) {
    TParam& param = *params[i];
    const TVLMSQLParam* outer = FParams->GetParamByName(param.Name());
    if (outer == nullptr) continue;
    if (outer->GetIsNull()) {
      param.Clear();
      // A NULL outer value clears the parameter and marks it bound.
      param.SetBound(true);
    } else if (outer->IsBlobDataType()) {
      // A BLOB is copied as the DataSize raw bytes of the outer value.
      param.SetAsBlob(
          std::string(static_cast<const char*>(outer->Data), static_cast<size_t>(outer->DataSize)));
    } else {
      param.SetValue(outer->GetDataAsVariant());
    }
  }
}

void TVLMExprNodeSubQuery::OpenQuery() {
  // Without the access layer (the expression engine used on its own) there is no query to run:
  // the abstract-call error, as for a query without a registered processor.
  if (Sessions == nullptr) AbstractErrorProc();
  std::string databaseName = FDatabaseName;
  std::string sessionName = FSessionName;
  bool inMemory = FInMemory;
  // Only a node with no database name that is not in-memory borrows the cursor's settings; an
  // in-memory cursor is checked before any database lookup.
  if (databaseName.empty() && !inMemory && FFilterCursor != nullptr) {
    if (FFilterCursor->FInMemory) {
      inMemory = true;
    } else if (TVLMDatabase* database = DatabaseOfHandle(FFilterCursor->FSession)) {
      databaseName = database->DatabaseName();
      sessionName = database->Session()->SessionName();
    }
  }
  FQuery = std::make_unique<TVLMQuery>(nullptr);
  FQuery->SQL().SetText(FSQLText);
  FQuery->SetSessionName(sessionName);
  if (inMemory)
    FQuery->SetInMemory(true);
  else
    FQuery->SetDatabaseName(databaseName);
  // Prepare comes first so the parameter list exists for CopyParams, and Open comes after so the
  // copied values are used.
  FQuery->Prepare();
  CopyParams();
  FQuery->Open();
}

void TVLMExprNodeSubQuery::EnsureOpen() {
  if (FError != nullptr) std::rethrow_exception(FError);
  // An open query left by an earlier GetDataType is reused rather than rebuilt.
  if (FExecuted || FQuery != nullptr) return;
  try {
    OpenQuery();
  } catch (...) {
    // A failed open marks the node as run and keeps the error, so GetDataType and GetDataValue
    // both rethrow it from then on.
    FExecuted = true;
    FError = std::current_exception();
    FreeQuery();
    throw;
  }
}

void TVLMExprNodeSubQuery::EnsureRun() {
  if (FError != nullptr) std::rethrow_exception(FError);
  if (FExecuted) return;
  EnsureOpen();
  // FExecuted is set before Run, so a Run that throws is not attempted again.
  FExecuted = true;
  try {
    Run();
  } catch (...) {
    FError = std::current_exception();
    FreeQuery();
    throw;
  }
}

void TVLMExprNodeSubQuery::Run() {
  const int32_t count = FQuery->RecordCount();
  if (count < 1) throw EVLMException(kCodeNoRows, ErrorLSubqueryReturnsNoRows);
  if (count > 1) throw EVLMException(kCodeMultipleRows, ErrorLSubqueryReturnsMultipleRows);
  FQuery->First();
  // The type is kept before FreeQuery because it is read from the query's field definitions.
  FQuery->GetFieldValue(FValue, 0, true, false);
  KeepResultType();
  FreeQuery();
}

TVLMVariant& TVLMExprNodeSubQuery::GetDataValue() {
  EnsureRun();
  return FValue;
}

void TVLMExprNodeSubQuery::KeepResultType() {
  if (FResultType != aftUnknown || FQuery == nullptr || FQuery->VLMFieldDefs().GetCount() < 1)
    return;
  const TVLMFieldDef& def = *FQuery->VLMFieldDefs().GetDef(0);
  FResultType = def.AdvancedFieldType;
  FResultSize = def.Size;
}

TVLMAdvancedFieldType TVLMExprNodeSubQuery::GetDataType() {
  if (FResultType == aftUnknown) {
    // This may open the query; the first evaluation then counts and reads that same query.
    EnsureOpen();
    KeepResultType();
  }
  // A column whose type the query cannot tell: what the base raises for an unknown type.
  if (FResultType == aftUnknown) return TVLMExprNode::GetDataType();
  return FResultType;
}

int32_t TVLMExprNodeSubQuery::GetDataSize() {
  // GetDataType is called for its side effect of filling FResultSize.
  GetDataType();
  return FResultSize;
}

void TVLMExprNodeSubQueryExists::Run() {
  const bool hasRow = !FQuery->IsEmpty();
  FreeQuery();
  SetLogicalValue(NotFlag() ? !hasRow : hasRow);
}

TVLMVariant& TVLMExprNodeSubQueryIN::GetDataValue() {
  EnsureRun();
  TVLMExprNode* operand = InOperand();
  if (operand == nullptr) throw EVLMException(kCodeNoINOperand, ErrorLSubqueryINnoArgumentPassed);
  const TVLMVariant& value = operand->GetDataValue();
  // The key is the type byte, then 'N' or 'V', then the raw bytes: two NULLs of one type share a
  // key, while equal numbers stored in different types do not.
  std::string memoryKey(1, static_cast<char>(value.DataType));
  if (value.GetIsNull()) {
    memoryKey += 'N';
  } else {
    memoryKey += 'V';
    if (value.Data != nullptr && value.DataSize > 0)
      memoryKey.append(static_cast<const char*>(value.Data), static_cast<size_t>(value.DataSize));
  }
  bool found = false;
  const auto known = FFound.find(memoryKey);
  if (known != FFound.end()) {
    found = known->second;
  } else {
    const Variant key = value.GetIsNull() ? Variant::Null() : value.GetDataAsVariant();
    const std::string field = FQuery->Fields().Fields(0)->FieldName();
    // When Locate throws, nothing is counted or remembered.
    found = FQuery->Locate(field, key, TLocateOptions());
    ++FSearches;
    // A full memory is emptied wholesale before the new entry goes in, so it holds at most
    // kINMemory entries.
    if (FFound.size() >= kINMemory) FFound.clear();
    FFound.emplace(std::move(memoryKey), found);
  }
  SetLogicalValue(NotFlag() ? !found : found);
  return FValue;
}
