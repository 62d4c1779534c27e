// TVLMQuery: the dataset through which SQL text reaches the engine. It holds the text (SQL, a
// string list whose lines are joined with CR LF) and the parameters (Params), makes an SQL
// processor for the text and hands it the parameter values, and either takes the processor's
// result cursor as its own handle (Open) or lets the processor run the text without a result
// (ExecSQL). Reading records, posting and field access are the dataset base's (VLMDataSet.h).
//
// The processor: engine/access does not link the SQL processor. The SQL processor registers how
// a processor is made (VLMSetSQLProcessorFactory, done by VLMRegisterSQLProcessor of the SQL
// processor at start-up); a query made without a registered factory raises EAbstractError when
// it prepares. A fresh processor is made for every preparation and freed when the query
// unprepares, so nothing of a statement survives an unprepare.
//
// States:
//   unprepared  no processor, no handle   --Prepare / Open / ExecSQL--> prepared
//   prepared    processor with the text    --UnPrepare, clearing the last DB flag, a change of
//                                            SQL (Disconnect)--> unprepared
//   open        prepared, Handle = the processor's result cursor --Close, a change of SQL-->
// Prepare holds DB flag 1 (prepared), Open DB flag 0, ExecSQL DB flag 2 for its run; clearing
// the last DB flag unprepares (the processor's RowsAffected is saved first when the last run
// gave no cursor). The result cursor belongs to the processor: it is the dataset's kept handle,
// which closing drops without freeing; a later Open runs the statement again (with the
// parameters as they are then).
//
// Running (Open and ExecSQL): SQL without lines raises EVLMException 20034 "No SQL statement
// available"; the database component's BeforeExecuteSQL may veto (the class library's database
// error "Execute SQL script is blocked by database event", nothing prepared); the query
// prepares (a text of length 0 or 1, a list of one line of one character or less, raises 30142
// "No SQL statement available"); with a master DataSource the unbound parameters take the
// master's fields of their names; the parameters go to the processor (below); the processor
// runs; AfterExecuteSQL fires. Open on a text without a result cursor raises 20001 "Error
// creating table handle" (the dataset base). Prepare on an open query raises 30141 "Cannot
// perform this operation on an open dataset".
//
// Parameters to the processor, when Params is not empty (built whole before the processor's
// list is replaced, so that a parameter that does not convert changes nothing): a null TParam
// gives a null parameter; ftBlob and ftGraphic give a bftBlob value of the bytes of AsString;
// every other one SetDataAsVariant of its Value (30113 for a variant type the engine does not
// hold). With ParamCheck (default true) a change of SQL rebuilds Params from the lexer's
// parameter scan (VLMScanParamNames), keeping the values of the names that remain.
//
// RowsAffected: while prepared the live processor's count; after an unprepare the count it
// saved (-1 after a SELECT that was opened and closed). A count outside the int32 range raises
// EIntOverflow when read.
//
// Ownership: the query owns SQL, Params, the master link and the processor (and through it the
// result cursor). The database component's events are called with the query as sender.
// Failures of the processor (lexer, parser, execution) pass on unchanged; a failure while
// running leaves the query prepared until its DB flags are cleared.
// Threads: one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/VLMDataSet.h"
#include "engine/core/VLMSession.h"
#include "platform/StringList.h"
#include "platform/db/DataLinks.h"
#include "platform/db/Params.h"

class TVLMQuery;

// How the SQL processor makes a processor for a query (the query is the processor's dataset).
using TVLMSQLProcessorFactory = std::unique_ptr<TVLMSQLProcessor> (*)(TVLMQuery& Query);
// Installs Factory (nil: none).
void VLMSetSQLProcessorFactory(TVLMSQLProcessorFactory Factory);
// A new processor for Query. Failure: EAbstractError when no factory is installed.
std::unique_ptr<TVLMSQLProcessor> VLMCreateSQLProcessor(TVLMQuery& Query);

// The master link behind a query's DataSource: a change of the master's record or of its
// active state re-opens an open query with the master's values in its parameters.
class TVLMQueryDataLink : public TDetailDataLink {
 public:
  explicit TVLMQueryDataLink(TVLMQuery* Query) : FQuery(Query) {}
  TDataSet* DetailDataSet() const override;

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* Field) override;
  void CheckBrowseMode() override;

 private:
  TVLMQuery* FQuery;
};

class TVLMQuery : public TVLMDataSet {
 public:
  // SQL empty, Params empty, ParamCheck true, RequestLive false, RowsAffected -1.
  explicit TVLMQuery(TComponent* AOwner);
  // Disconnect (errors swallowed), then the processor and the lists.
  ~TVLMQuery() override;

  // ---- Text and parameters -------------------------------------------------------------------
  // The text; every change of it runs QueryChanged (see the header comment).
  TStringList& SQL() { return FSQL; }
  // When Value's text differs from SQL's (exactly): Disconnect, then SQL takes Value's lines in
  // one change.
  void SetQuery(const TStringList& Value);
  TParams& Params() { return FParams; }
  // Copies the values of Value's parameters into the parameters of the same names; none is
  // added or removed.
  void SetParamsList(const TParams& Value) { FParams.AssignValues(Value); }
  // Params' ParamByName ("Parameter '%s' not found").
  TParam* ParamByName(std::string_view Name) const { return FParams.ParamByName(Name); }
  // Failure: EIntOverflow beyond 65535 parameters.
  uint16_t GetParamsCount() const;
  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool Value) { FParamCheck = Value; }
  bool RequestLive() const { return FRequestLive; }
  void SetRequestLive(bool Value) { FRequestLive = Value; }

  // ---- Master link ---------------------------------------------------------------------------
  TDataSource* DataSource() const { return FDataLink.DataSource(); }
  // Failure: the database error "Circular datalinks are not allowed" when Value's dataset is
  // this query or is linked to it through master sources.
  void SetDataSource(TDataSource* Value);
  TDataSource* GetDataSource() const override { return DataSource(); }
  // Closes and opens the query again when the master is active and not in dsSetKey (controls
  // disabled meanwhile).
  void RefreshParams();
  // Per parameter: the master's field of its name (when it exists) and then this query's field
  // of that name (when it exists). Both lists are cleared first.
  void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields);

  // ---- Running -------------------------------------------------------------------------------
  // Runs the text without a result (see Running). An open query raises the database error
  // "Cannot perform this operation on an open dataset" (while updating it is closed instead).
  void ExecSQL();
  // DB flag 1, then the processor for the text; a failure leaves neither.
  void Prepare();
  // The processor freed (its count saved), then DB flag 1 cleared. An open query is closed
  // first.
  void UnPrepare();
  void SetPrepare(bool Value) { Value ? Prepare() : UnPrepare(); }
  bool Prepared() const { return FPrepared; }
  int32_t GetRowsAffected() const;
  int32_t RowsAffected() const { return GetRowsAffected(); }
  // The current processor (nil while unprepared); still the query's.
  TVLMSQLProcessor* Statement() const { return FStatement.get(); }

  // ---- Data provider ------------------------------------------------------------------------
  // ExecSQL.
  void PSExecute() override { ExecSQL(); }
  // The fields of the text's ORDER BY (VLMSQLOrderBy).
  TProviderOrder PSGetDefaultOrder() override;
  TParams* PSGetParams() override { return &FParams; }
  // The first table after FROM (VLMSQLTableName).
  std::string PSGetTableName() override;
  // A non-empty list replaces Params whole; then Close.
  void PSSetParams(const TParams& Value) override;
  // A non-empty text replaces SQL's.
  void PSSetCommandText(const std::string& Text) override;

  // Close, then UnPrepare.
  void Disconnect() override;
  // Clearing the last flag unprepares first.
  void SetDBFlag(int32_t Flag, bool Value) override;

 protected:
  // The kept handle (the processor's result cursor) when there is one, else the result of
  // running the text.
  std::unique_ptr<TVLMCursor> CreateHandle() override;
  // The result cursor stays the processor's; the query forgets it unless a projection is
  // re-opening on it.
  void DestroyHandle() override;
  bool KeepsHandle() const override { return true; }
  // True when the last CreateHandle ran the text and answered the processor's fresh result.
  bool HandleJustOpened() const override { return FHandleJustOpened; }

 private:
  friend class TVLMQueryDataLink;
  void QueryChanged();
  void SetPrepared(bool Value);
  void GetStatementHandle(const std::string& Text);
  void FreeStatement() noexcept;
  TVLMCursor* CreateCursor(bool GenHandle);
  TVLMCursor* GetQueryCursor(bool GenHandle);
  void SetParamsFromCursor();
  // The processor's parameter list made from Params.
  void TransferParams();

  std::unique_ptr<TVLMSQLProcessor> FStatement;
  TStringList FSQL;
  bool FPrepared = false;
  TParams FParams;
  TVLMQueryDataLink FDataLink;
  int64_t FRowsAffected = -1;
  bool FRequestLive = false;
  bool FParamCheck = true;
  bool FCheckRowsAffected = false;
  bool FHandleJustOpened = false;
};
