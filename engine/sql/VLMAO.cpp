#include "engine/sql/VLMAO.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "engine/access/VLMDataSet.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMDefaults.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/sql/VLMAODistinct.h"
#include "engine/sql/VLMAOJoin.h"
#include "engine/sql/VLMAOResultTable.h"
#include "engine/sql/VLMExprNodeString.h"
#include "engine/sql/VLMSQLExpression.h"
#include "engine/sql/VLMSQLSelect.h"
#include "platform/CheckedMath.h"
#include "platform/Text1252.h"

namespace {

constexpr int32_t kCodeFieldNotFound = 10305;
constexpr int32_t kCodeFieldNameNumber = 10306;
constexpr int32_t kCodeFieldValueNumber = 10307;
constexpr int32_t kCodeInvalidLink = 10309;
constexpr int32_t kCodeHiddenRead = 10310;
constexpr int32_t kCodeHiddenProjected = 10312;
constexpr int32_t kCodeFieldTypeNumber = 10376;
constexpr int32_t kCodeFieldSizeNumber = 10377;
constexpr int32_t kCodeFieldPrecisionNumber = 10378;
constexpr int32_t kCodeResultIndexCount = 11385;
constexpr int32_t kCodeDistinctIndexCount = 11388;
constexpr int32_t kCodeOrderByNumber = 11395;
constexpr int32_t kCodeEmptyDisplayName = 11499;

constexpr char kExprPrefix[] = "Expr";
constexpr char kTemporaryTablePrefix[] = "TEMPORARY_TABLE_";
constexpr char kTemporaryIndexPrefix[] = "TEMPORARY_TABLE_INDEX_";

std::string Upper(const std::string& s) { return AnsiUpperCase(s); }

// The ";"-joined items of a list.
std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ';';
    text += items[i];
  }
  return text;
}

// The plain type of the same storage type as an auto-increment type.
TVLMAdvancedFieldType PlainType(TVLMAdvancedFieldType type) {
  if (!IsAutoincFieldType(type)) return type;
  return BaseFieldTypeToAdvancedFieldType(AdvancedFieldTypeToBaseFieldType(type));
}

// A scratch list for the children's matches of one FieldExists level, taken from this thread's
// lists by recursion depth (a parent's list stays in use while its children search) and given
// back, emptied with its room kept, when the level ends; a search allocates only when a depth is
// first reached on the thread.
class TChildMatches {
 public:
  TChildMatches() {
    if (fDepth == fLevels.size()) fLevels.push_back(std::make_unique<TVLMIntegerArray>(0, 16, 16));
    FList = fLevels[fDepth].get();
    ++fDepth;
    FList->ClearKeepingRoom();
  }
  ~TChildMatches() { --fDepth; }
  TChildMatches(const TChildMatches&) = delete;
  TChildMatches& operator=(const TChildMatches&) = delete;

  TVLMIntegerArray& List() { return *FList; }

 private:
  static thread_local std::vector<std::unique_ptr<TVLMIntegerArray>> fLevels;
  static thread_local size_t fDepth;
  TVLMIntegerArray* FList;
};

thread_local std::vector<std::unique_ptr<TVLMIntegerArray>> TChildMatches::fLevels;
thread_local size_t TChildMatches::fDepth = 0;

// AnsiSameName with the length test inline: most names differ in length.
inline bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && AnsiSameName(a, b);
}

}  // namespace

// ---- Order-list conversions -------------------------------------------------------------------

void ConvertIndexFieldNamesToLists(const std::string& FieldNames, const std::string& DescFields,
                                   const std::string& CaseInsFields, TStringList& Fields,
                                   TStringList& Directions, TStringList& Cases) {
  FillFieldNames(Fields, FieldNames);
  TStringList scratch;
  FillFieldNames(scratch, DescFields);
  for (int32_t i = 0; i < Fields.Count(); ++i)
    Directions.Add(scratch.IndexOf(Upper(Fields[i])) >= 0 ? "DESC" : "ASC");
  scratch.Clear();
  FillFieldNames(scratch, CaseInsFields);
  for (int32_t i = 0; i < Fields.Count(); ++i)
    Cases.Add(scratch.IndexOf(Upper(Fields[i])) >= 0 ? "NO_CASE" : "CASE");
}

void ConvertListsToIndexFieldNames(std::string& FieldNames, std::string& DescFields,
                                   std::string& CaseInsFields, const TStringList& Fields,
                                   const TStringList& Directions, const TStringList& Cases) {
  std::vector<std::string> fields, desc, noCase;
  for (int32_t i = 0; i < Fields.Count(); ++i) {
    fields.push_back(Fields[i]);
    if (i < Directions.Count() && Directions[i] == "DESC") desc.push_back(Fields[i]);
    if (i < Cases.Count() && Cases[i] == "NO_CASE") noCase.push_back(Fields[i]);
  }
  FieldNames = Joined(fields);
  DescFields = Joined(desc);
  CaseInsFields = Joined(noCase);
}

// ---- Construction -----------------------------------------------------------------------------

TVLMAO::TVLMAO() : TVLMAO(nullptr, nullptr, "", "") {}

TVLMAO::TVLMAO(std::unique_ptr<TVLMAO> LeftChild, std::unique_ptr<TVLMAO> RightChild,
               const std::string& Table, const std::string& Alias)
    : TableName(Table),
      TableAlias(Alias),
      Left(std::move(LeftChild)),
      Right(std::move(RightChild)) {}

TVLMAO::~TVLMAO() {
  FieldLinks.clear();
  ResultTable.reset();
  Projection.SetSize(0);
  Left.reset();
  Right.reset();
  Filter.reset();
  FreeResultIndexLists();
}

void TVLMAO::SetFilter(std::unique_ptr<TVLMSQLExpression> NewFilter) { Filter = std::move(NewFilter); }

void TVLMAO::SetResultTable(bool InMemory, const std::string& Table, const std::string& Database) {
  ResultInMemory = InMemory;
  ResultTableName = Table;
  ResultDatabaseName = Database;
}

void TVLMAO::SetTopRowCount(int64_t FirstRow, int64_t RowCount) {
  TopRowCount = RowCount;
  FirstRowNumber = FirstRow >= 0 ? FirstRow : 1;
}

int32_t TVLMAO::AppendLink(TVLMFieldLink Link) {
  const int32_t n = CheckedAdd(FieldCount, int32_t{1});
  FieldLinks.push_back(std::move(Link));
  FieldCount = n;
  return n - 1;
}

// ---- Result columns ---------------------------------------------------------------------------

void TVLMAO::AddProjectedColumn(int32_t Column, const TVLMSelectListItem& Item, bool AllFields) {
  int32_t c = Column;
  if (Projection.IsValueExists(c)) {
    TVLMFieldLink copy = FieldLinks[static_cast<size_t>(c)];  // the list may move as it grows
    c = AppendLink(std::move(copy));
  }
  Projection.Append(c);
  TVLMFieldLink& link = FieldLinks[static_cast<size_t>(c)];
  if (!Item.Pseudonym.empty()) {
    link.DisplayName = Item.Pseudonym;
  } else if (!AllFields) {
    // The name as written when it names the column (both upper-cased), else the column's name.
    link.DisplayName =
        AnsiSameName(Item.FieldName, link.FieldName) ? Item.FieldName : link.FieldName;
  }
}

void TVLMAO::SetResultFields(const TVLMSelectListItem* Items, int32_t High, bool DistinctFlag) {
  if (High < 0) {
    FieldExists("*", "", true, Projection, false);
  } else {
    static const std::string kAllFields = "*";
    // One list of matches for every item: emptied before each search.
    TVLMIntegerArray matches(0, 16, 16);
    for (int32_t i = 0; i <= High; ++i) {
      const TVLMSelectListItem& item = Items[i];
      if (!item.IsExpression) {
        const std::string& name = item.AllFields ? kAllFields : item.FieldName;
        matches.ClearKeepingRoom();
        FieldExists(name, item.TableName, true, matches, false);
        if (matches.ItemCount() == 0)
          throw EVLMException(kCodeFieldNotFound, ErrorLCannotFindField, name);
        const int32_t count = item.AllFields ? matches.ItemCount() : 1;
        for (int32_t m = 0; m < count; ++m) AddProjectedColumn(matches[m], item, item.AllFields);
        continue;
      }
      TVLMFieldLink link;
      link.Expression = item.Expression;
      link.FieldName = !item.Pseudonym.empty() ? item.Pseudonym : GetTemporaryName(kExprPrefix);
      link.DisplayName = link.FieldName;
      link.SourceFieldName = link.FieldName;
      link.SourceAO = this;
      link.IsExpression = true;
      const int32_t c = AppendLink(std::move(link));
      TVLMFieldLink& added = FieldLinks[static_cast<size_t>(c)];
      if (added.Expression != nullptr) {
        added.Expression->AssignAO(this);
        added.DataType = added.Expression->GetDataType();
        added.Size = added.Expression->GetDataSize();
        added.Precision = added.Expression->GetPrecision();
        added.IsAggregated = added.Expression->IsAggregated();
      }
      if (IsBLOBFieldType(added.DataType)) {
        added.BlobCompressionAlgorithm = acaNone;
        added.BlobCompressionLevel = 0;
        added.BlobBlockSize = DefaultBLOBBlockSize;
      }
      HasExpressions = true;
      if (added.IsAggregated) HasAggregates = true;
      Projection.Append(c);
    }
  }
  std::vector<std::string> distinctNames;
  for (int32_t i = 0; i < Projection.ItemCount(); ++i) {
    TVLMFieldLink& link = FieldLinks[static_cast<size_t>(Projection[i])];
    if (DistinctFlag) distinctNames.push_back(link.FieldName);
    if (link.DisplayName.empty()) link.DisplayName = link.FieldName;
  }
  if (DistinctFlag) ApplyDistinct(Joined(distinctNames));
}

void TVLMAO::MakeVisible(TVLMFieldLink& Link, bool Unhide, bool KeepOwnHidden) const {
  if (Unhide && !KeepOwnHidden && !NoUnhide) Link.Hidden = false;
}

int32_t TVLMAO::FieldExists(const std::string& FieldName, const std::string& Qualifier,
                            bool Unhide, TVLMIntegerArray& Indices, bool KeepOwnHidden) {
  const std::string& qualifier = Qualifier;
  if (IsTableOperator && !qualifier.empty() && !AnsiSameName(qualifier, TableName) &&
      !AnsiSameName(qualifier, TableAlias))
    return 0;
  int32_t result = 0;
  // The children's matches; an operator without children (the table's) never asks for them.
  std::optional<TChildMatches> childMatches;
  if (Left != nullptr || Right != nullptr) childMatches.emplace();
  if (FieldName == "*") {
    TVLMAO* children[2] = {Left.get(), Right.get()};
    // Own columns of no child (the table operator's, expression columns) count with the left
    // child's pass.
    for (int32_t side = 0; side < 2; ++side) {
      TVLMAO* child = children[side];
      // Asked only beside a child (the tests below read it after `child != nullptr`).
      TVLMIntegerArray* matches = child != nullptr ? &childMatches->List() : nullptr;
      if (matches != nullptr) {
        matches->ClearKeepingRoom();
        child->FieldExists("*", Qualifier, Unhide, *matches, false);
      }
      for (int32_t i = 0; i < FieldCount; ++i) {
        TVLMFieldLink& link = FieldLinks[static_cast<size_t>(i)];
        bool counts;
        if (side == 0) {
          counts = IsTableOperator ||
                   (AnsiSameName(qualifier, TableName) && link.IsExpression) ||
                   (child != nullptr && link.SourceAO == child &&
                    matches->IsValueExists(link.FieldNo));
        } else {
          counts = child != nullptr && link.SourceAO == child && matches->IsValueExists(link.FieldNo);
        }
        if (!counts) continue;
        result = CheckedAdd(result, int32_t{1});
        Indices.Append(i);
        MakeVisible(link, Unhide, KeepOwnHidden);
      }
    }
    return result;
  }
  for (TVLMAO* child : {Left.get(), Right.get()}) {
    if (child == nullptr) continue;
    TVLMIntegerArray& matches = childMatches->List();
    matches.ClearKeepingRoom();
    result = CheckedAdd(result, child->FieldExists(FieldName, Qualifier, Unhide, matches, false));
    for (int32_t m = 0; m < matches.ItemCount(); ++m) {
      // A column the select list names twice has a copy of its link (AddProjectedColumn): the
      // column is found once, at its first link.
      bool found = false;
      for (int32_t i = 0; i < FieldCount; ++i) {
        TVLMFieldLink& link = FieldLinks[static_cast<size_t>(i)];
        if (link.SourceAO != child || link.FieldNo != matches[m]) continue;
        if (!found) Indices.Append(i);
        found = true;
        MakeVisible(link, Unhide, KeepOwnHidden);
      }
    }
  }
  for (int32_t i = 0; i < FieldCount; ++i) {
    TVLMFieldLink& link = FieldLinks[static_cast<size_t>(i)];
    if (!SameName(link.FieldName, FieldName) && !SameName(link.DisplayName, FieldName)) continue;
    if (!qualifier.empty() && !SameName(link.TableName, qualifier) &&
        !SameName(link.TableAlias, qualifier))
      continue;
    if (!Indices.IsValueExists(i)) {
      Indices.Append(i);
      result = CheckedAdd(result, int32_t{1});
    }
    MakeVisible(link, Unhide, KeepOwnHidden);
    break;
  }
  return result;
}

// ---- Reading columns --------------------------------------------------------------------------

void TVLMAO::CheckColumn(int32_t n, int32_t Code) const {
  if (n < 0 || n >= FieldCount)
    throw EVLMException(Code, ErrorLInvalidFieldNumber, n, FieldCount);
}

void TVLMAO::GetFieldValue(TVLMVariant& Value, int32_t n, bool PassFlag, bool AllowHidden) {
  CheckColumn(n, kCodeFieldValueNumber);
  const TVLMFieldLink& link = FieldLinks[static_cast<size_t>(n)];
  Value.SetNull();
  if (link.DataSet == nullptr && link.SourceAO == nullptr)
    throw EVLMException(kCodeInvalidLink, ErrorLInvalidFieldLink, TableName, n);
  if (!AllowHidden && link.Hidden)
    throw EVLMException(kCodeHiddenRead, ErrorLCannotAccessHiddenField, TableName, link.FieldName,
                        link.DisplayName, n);
  if (EmptyInput && !link.IsAggregated) return;
  if (link.IsExpression) {
    if (link.Expression == nullptr) return;
    TVLMVariant* result = link.Expression->GetValue(true);
    if (result != nullptr) Value.Assign(*result, true);
    return;
  }
  if (link.DataSet != nullptr) {
    link.DataSet->GetFieldValue(Value, link.FieldNo, true, PassFlag);
    return;
  }
  if ((LeftNull && link.SourceAO == Left.get()) || (RightNull && link.SourceAO == Right.get()))
    return;
  link.SourceAO->GetFieldValue(Value, link.FieldNo, PassFlag, AllowHidden);
}

TVLMColumnSource TVLMAO::FindColumnSource(int32_t n, bool PassFlag, bool AllowHidden) {
  TVLMColumnRoute route;
  RouteColumn(n, PassFlag, AllowHidden, route);
  return FollowRoute(route);
}

void TVLMAO::RouteColumn(int32_t n, bool PassFlag, bool AllowHidden, TVLMColumnRoute& Route) {
  Route.Levels.clear();
  Route.PassFlag = PassFlag;
  Route.AllowHidden = AllowHidden;
  Route.End = TVLMColumnSource{};
  Route.EndRead = TVLMFieldRead{};
  Route.End.AO = this;
  Route.End.Column = n;
  // A table operator's column that reads its dataset is read there (GetFieldValue would do
  // just that: no expression, no input flag on a table operator, the hidden test passed).
  if (!IsTableOperator || n < 0 || n >= FieldCount) return;
  const TVLMFieldLink& link = FieldLinks[static_cast<size_t>(n)];
  if (link.DataSet == nullptr || link.IsExpression || (!AllowHidden && link.Hidden)) return;
  EndRouteAtDataSet(Route, link.DataSet, link.FieldNo);
}

void TVLMAO::EndRouteAtDataSet(TVLMColumnRoute& Route, TVLMDataSet* DataSet, int32_t FieldNo) {
  Route.End.Kind = TVLMColumnSource::TKind::DataSet;
  Route.End.AO = nullptr;
  Route.End.Column = 0;
  Route.End.DataSet = DataSet;
  Route.End.FieldNo = FieldNo;
  Route.EndRead = TVLMFieldRead{};
  DataSet->PlanFieldRead(FieldNo, Route.PassFlag, Route.EndRead);
}

TVLMColumnSource TVLMAO::FollowRoute(const TVLMColumnRoute& Route) {
  TVLMColumnSource decided;
  return DecideRoute(Route, decided);
}

namespace {

// ReadPlannedField's lent read (TVLMCursor::ReadResolvedField) of a planned field that is not a
// text, in the dataset's record; false when the read is not planned for the dataset's cursor,
// reads a text, or the dataset has no record (the planned read then decides or raises).
bool LendFromRecord(TVLMVariant& Value, const TVLMColumnRoute& Route, TVLMDataSet& DataSet) {
  const TVLMFieldRead& read = Route.EndRead;
  if (read.Cursor == nullptr || read.Field == nullptr || DataSet.Handle() != read.Cursor)
    return false;
  const TVLMBaseFieldType type = read.Field->BaseFieldType;
  if (type == bftChar || type == bftVarchar || type == bftWideChar || type == bftWideVarchar)
    return false;
  const TRecordBuffer record = DataSet.ActiveBuffer();
  if (record == nullptr) return false;
  if (CheckNullFlag(read.TableFieldNo, record)) {
    Value.Clear(type);
    return true;
  }
  Value.SetData(record + read.Field->MemoryOffset, read.Field->MemoryDataSize, type, false);
  return true;
}

}  // namespace

void TVLMAO::ReadRoute(TVLMVariant& Value, const TVLMColumnRoute& Route, bool Lend) {
  TVLMColumnSource decided;
  const TVLMColumnSource& source = DecideRoute(Route, decided);
  switch (source.Kind) {
    case TVLMColumnSource::TKind::Operator:
      source.AO->GetFieldValue(Value, source.Column, Route.PassFlag, Route.AllowHidden);
      return;
    case TVLMColumnSource::TKind::Null:
      Value.SetNull();
      return;
    case TVLMColumnSource::TKind::DataSet:
      // Only the route's end reads a dataset: no level decides on one. A lent value of a fixed
      // size (no text) is taken from the record where the planned read would take it.
      if (Lend && &source == &Route.End && LendFromRecord(Value, Route, *source.DataSet)) return;
      Value.SetNull();
      if (&source == &Route.End && Route.EndRead.Cursor != nullptr)
        source.DataSet->ReadPlannedField(Value, Route.EndRead, source.FieldNo, !Lend,
                                         Route.PassFlag);
      else
        source.DataSet->GetFieldValue(Value, source.FieldNo, !Lend, Route.PassFlag);
      return;
    case TVLMColumnSource::TKind::Kept:
      Value.Assign(*source.Kept, false);
      return;
  }
}

void TVLMAO::ReadColumn(TVLMVariant& Value, int32_t n, bool PassFlag, bool AllowHidden) {
  TVLMColumnRoute route;
  RouteColumn(n, PassFlag, AllowHidden, route);
  ReadRoute(Value, route);
}

bool TVLMAO::ColumnReadable(int32_t n) const {
  if (n < 0 || n >= FieldCount) return false;
  const TVLMFieldLink& link = FieldLinks[static_cast<size_t>(n)];
  if (link.DataSet != nullptr || link.IsExpression) return true;
  if (link.SourceAO == nullptr || link.SourceAO == this) return false;
  return link.SourceAO->ColumnReadable(link.FieldNo);
}

TVLMAdvancedFieldType TVLMAO::GetFieldType(int32_t n) {
  CheckColumn(n, kCodeFieldTypeNumber);
  return FieldLinks[static_cast<size_t>(n)].DataType;
}

int32_t TVLMAO::GetFieldSize(int32_t n) {
  CheckColumn(n, kCodeFieldSizeNumber);
  return FieldLinks[static_cast<size_t>(n)].Size;
}

int32_t TVLMAO::GetFieldPrecision(int32_t n) {
  CheckColumn(n, kCodeFieldPrecisionNumber);
  return FieldLinks[static_cast<size_t>(n)].Precision;
}

std::string TVLMAO::GetFieldName(int32_t n, bool SourceName) {
  CheckColumn(n, kCodeFieldNameNumber);
  const TVLMFieldLink& link = FieldLinks[static_cast<size_t>(n)];
  const bool otherDataSet = link.DataSet != nullptr &&
                            link.DataSet != ResultDataSetIfMade();
  if (otherDataSet) return link.DataSet->VLMFieldDefs().GetDef(link.FieldNo)->Name.str();
  if (!SourceName && link.DataSet == nullptr && link.SourceAO != nullptr && link.SourceAO != this)
    return link.SourceAO->GetFieldName(link.FieldNo, false);
  return link.FieldName;
}

std::string TVLMAO::GetFieldNameByOrderByColumnNumber(int32_t n) {
  if (n < 1 || n > Projection.ItemCount())
    throw EVLMException(kCodeOrderByNumber, ErrorLInvalidOrderByColumnNumber, n);
  return FieldLinks[static_cast<size_t>(Projection[n - 1])].FieldName;
}

void TVLMAO::SetFieldNames() {
  for (int32_t i = 0; i < FieldCount; ++i) {
    std::string name = GetFieldName(i, false);
    if (name.empty()) name = GetTemporaryName(kExprPrefix);
    FieldLinks[static_cast<size_t>(i)].FieldName = name;
  }
  for (int32_t i = 1; i < FieldCount; ++i) {
    const std::string base = FieldLinks[static_cast<size_t>(i)].FieldName;
    std::string candidate = base;
    int32_t counter = 0;
    for (;;) {
      bool clash = false;
      for (int32_t j = 0; j < i && !clash; ++j)
        clash = AnsiSameName(FieldLinks[static_cast<size_t>(j)].FieldName, candidate);
      if (!clash) break;
      counter = CheckedAdd(counter, int32_t{1});
      candidate = counter == 1 ? base + "_1" : candidate + std::to_string(counter);
    }
    FieldLinks[static_cast<size_t>(i)].FieldName = candidate;
  }
}

// ---- Result index -----------------------------------------------------------------------------

void TVLMAO::CreateResultIndexLists(bool Clear) {
  for (std::unique_ptr<TStringList>* list : {&IndexFieldNames, &IndexDirections, &IndexCaseFlags}) {
    if (*list == nullptr)
      *list = std::make_unique<TStringList>();
    else if (Clear)
      (*list)->Clear();
  }
}

void TVLMAO::FreeResultIndexLists() {
  IndexFieldNames.reset();
  IndexDirections.reset();
  IndexCaseFlags.reset();
}

void TVLMAO::SetIndex(const std::string& FieldNames, const std::string& DescFields,
                      const std::string& CaseInsFields, const std::string& Name, bool UseIndex) {
  FreeResultIndexLists();
  IndexName = Name;
  UseResultIndex = UseIndex;
  CreateResultIndexLists(true);
  ConvertIndexFieldNamesToLists(FieldNames, DescFields, CaseInsFields, *IndexFieldNames,
                                *IndexDirections, *IndexCaseFlags);
  if (Distinct) ApplyDistinct(DistinctFieldNames);
}

void TVLMAO::ApplyDistinct(const std::string& FieldNames) {
  TStringList names;
  FillFieldNames(names, FieldNames);
  Distinct = names.Count() > 0;
  if (!Distinct) return;
  DistinctFieldNames = FieldNames;
  CreateResultIndexLists(false);
  for (int32_t i = 0; i < names.Count(); ++i) {
    bool present = false;
    for (int32_t j = 0; j < IndexFieldNames->Count() && !present; ++j)
      present = AnsiSameName((*IndexFieldNames)[j], names[i]);
    if (present) continue;
    IndexFieldNames->Add(names[i]);
    IndexDirections->Add("ASC");
    IndexCaseFlags->Add("CASE");
  }
}

void TVLMAO::SetResultIndexByAllFields() {
  FreeResultIndexLists();
  std::vector<std::string> names;
  for (const TVLMFieldLink& link : FieldLinks)
    if (!link.Hidden) names.push_back(link.FieldName);
  SetIndex(Joined(names), "", "", "", true);
}

// ---- Iteration and execution ------------------------------------------------------------------

TVLMDataSet* TVLMAO::ResultDataSet() { return &Result(); }

TVLMDataSet* TVLMAO::ResultDataSetIfMade() { return ResultTable.get(); }

TVLMAOResultTable& TVLMAO::Result() {
  if (ResultTable == nullptr) {
    ResultTable = std::make_unique<TVLMAOResultTable>();
    ResultTable->SetMakesFields(!FResultReadThroughCursor);
  }
  return *ResultTable;
}

void TVLMAO::SetResultReadThroughCursor(bool Value) {
  FResultReadThroughCursor = Value;
  if (ResultTable != nullptr) ResultTable->SetMakesFields(!Value);
}

namespace {

int64_t RecordCountOf(TVLMDataSet& Rows) {
  if (auto* table = dynamic_cast<TVLMAOResultTable*>(&Rows)) return table->RecordCount64();
  return Rows.Handle() == nullptr ? 0 : Rows.Handle()->GetRecordCount();
}

}  // namespace

int64_t TVLMAO::InternalGetRecordCount() {
  return Materialized ? RecordCountOf(*ResultDataSet()) : 0;
}

void TVLMAO::First() {
  if (Materialized)
    ResultDataSet()->First();
  else
    InternalFirst();
}

void TVLMAO::Next() {
  if (Materialized)
    ResultDataSet()->Next();
  else
    InternalNext();
}

bool TVLMAO::GetEof() { return Materialized ? ResultDataSet()->Eof() : InternalGetEof(); }

int64_t TVLMAO::GetRecordCount() {
  return Materialized ? RecordCountOf(*ResultDataSet()) : InternalGetRecordCount();
}

void TVLMAO::LockTable() {
  if (Left != nullptr) Left->LockTable();
  if (Right != nullptr) Right->LockTable();
}

void TVLMAO::UnlockTable() {
  if (Left != nullptr) Left->UnlockTable();
  if (Right != nullptr) Right->UnlockTable();
}

void TVLMAO::Execute(bool MaterializeFlag) {
  Materialize = MaterializeFlag;
  try {
    // The filter is bound before the children run: binding makes the children's columns it
    // reads visible, and a child copies only its visible columns.
    if (Filter != nullptr) Filter->AssignAO(this);
    if (Left != nullptr) Left->Execute(false);
    if (Right != nullptr) Right->Execute(false);
    if (IndexByAllFields) SetResultIndexByAllFields();
    DoMaterialize();
  } catch (...) {
    FreeResultIndexLists();
    throw;
  }
  FreeResultIndexLists();
}

void TVLMAO::DoMaterialize() {
  if (Materialized) return;
  if (IndexFieldNames != nullptr && IndexFieldNames->Count() > 0 &&
      (TopRowCount >= 0 || FirstRowNumber > 1)) {
    MaterializeOrderedWindow();
    return;
  }
  std::vector<std::string> sourceNames, resultNames;
  try {
    CreateTableForMaterialize(sourceNames, resultNames, ResultTableName.empty(), true);
    FillTableForMaterialize();
    FinalizeMaterialize(sourceNames, resultNames);
  } catch (...) {
    // A SELECT ... INTO target made here does not stay half filled, and a temporary table that
    // was made but never opened (which no close would drop) does not stay either.
    if (ResultTable != nullptr && ResultTable->Created()) {
      try {
        ResultTable->DeleteTable();
      } catch (...) {
        // The first failure is the one reported.
      }
    }
    throw;
  }
}

// ---- Materialisation --------------------------------------------------------------------------

std::string TVLMAO::NewTemporaryTableName() {
  std::string name;
  do {
    name = GetTemporaryName(kTemporaryTablePrefix);
  } while (Result().TableExists(name));
  return name;
}

void TVLMAO::CreateTableForMaterializeFillFieldDefs(std::vector<std::string>& SourceNames,
                                                    std::vector<std::string>& ResultNames) {
  TVLMAOResultTable& table = Result();
  const bool projected = Projection.ItemCount() > 0;
  // A row set whose parent reads none of its columns (one side of a cross join) still carries
  // its rows, and a table needs a column: it keeps its first one that can still be read. A
  // child copied before this operator keeps only the columns someone asked for, so the first
  // column of all may be one whose source is gone.
  if (!projected && !FieldLinks.empty() &&
      std::all_of(FieldLinks.begin(), FieldLinks.end(),
                  [](const TVLMFieldLink& link) { return link.Hidden; })) {
    int32_t keep = 0;
    while (keep < FieldCount - 1 && !ColumnReadable(keep)) ++keep;
    if (!ColumnReadable(keep)) keep = 0;
    FieldLinks[static_cast<size_t>(keep)].Hidden = false;
  }
  if (!projected) {
    SourceNames.reserve(SourceNames.size() + FieldLinks.size());
    ResultNames.reserve(ResultNames.size() + FieldLinks.size());
  }
  for (TVLMFieldLink& link : FieldLinks) {
    if (link.Hidden || link.NotStored) continue;
    if (projected && table.FindFieldDef(link.FieldName) != nullptr) {
      std::string name;
      int32_t k = 0;
      do {
        k = CheckedAdd(k, int32_t{1});
        name = link.FieldName + "_" + std::to_string(k);
      } while (table.FindFieldDef(name) != nullptr);
      link.FieldName = name;
    }
    // A copied auto-increment column keeps its values: it becomes its plain type.
    TVLMFieldDef& def = table.AddFieldDef(link.FieldName, PlainType(link.DataType), link.Size);
    if (IsBLOBFieldType(link.DataType)) {
      def.BLOBCompressionAlgorithm = link.BlobCompressionAlgorithm;
      def.BLOBCompressionLevel = link.BlobCompressionLevel;
      def.BLOBBlockSize = link.BlobBlockSize > 0 ? link.BlobBlockSize : DefaultBLOBBlockSize;
    }
    if (!projected) {
      SourceNames.push_back(link.FieldName);
      ResultNames.emplace_back();
    }
  }
  if (!projected) return;
  const auto count = static_cast<size_t>(Projection.ItemCount());
  SourceNames.reserve(SourceNames.size() + count);
  ResultNames.reserve(ResultNames.size() + count);
  // The result names so far: each a different link's (a column projected twice has a link of its
  // own), which is not renamed once it is shown, and the list of links does not grow here.
  std::vector<const std::string*> shown;
  shown.reserve(count);
  for (int32_t i = 0; i < Projection.ItemCount(); ++i) {
    const int32_t c = Projection[i];
    TVLMFieldLink& link = FieldLinks[static_cast<size_t>(c)];
    if (link.Hidden)
      throw EVLMException(kCodeHiddenProjected, ErrorLCannotAccessHiddenField, TableName,
                          link.FieldName, link.DisplayName, c);
    if (link.DisplayName.empty())
      throw EVLMException(kCodeEmptyDisplayName, ErrorLEmptyDisplayName, TableName,
                          link.FieldName, c);
    // A result shows each name once (SELECT a, a: a and a_1), so that it opens as a dataset.
    const auto taken = [&shown](const std::string& name) {
      return std::any_of(shown.begin(), shown.end(),
                         [&name](const std::string* s) { return AnsiSameName(*s, name); });
    };
    if (taken(link.DisplayName)) {
      std::string name;
      int32_t k = 0;
      do {
        k = CheckedAdd(k, int32_t{1});
        name = link.DisplayName + "_" + std::to_string(k);
      } while (taken(name));
      link.DisplayName = name;
    }
    shown.push_back(&link.DisplayName);
    SourceNames.push_back(link.FieldName);
    ResultNames.push_back(link.DisplayName);
  }
}

void TVLMAO::CreateIndexForMaterialize() {
  std::string fields, desc, noCase;
  ConvertListsToIndexFieldNames(fields, desc, noCase, *IndexFieldNames, *IndexDirections,
                                *IndexCaseFlags);
  std::string name;
  bool taken;
  do {
    name = GetTemporaryName(kTemporaryIndexPrefix);
    taken = false;
    for (int32_t i = 0; i < Result().IndexDefCount() && !taken; ++i)
      taken = AnsiSameName(Result().NewIndexDefs().GetDef(i)->Name.str(), name);
  } while (taken);
  Result().AddIndexDef(name, fields, desc, noCase);
}

void TVLMAO::LeaveOutColumnsNotShown() {
  if (Projection.ItemCount() == 0 || Distinct) return;
  for (int32_t i = 0; i < FieldCount; ++i) {
    TVLMFieldLink& link = FieldLinks[static_cast<size_t>(i)];
    if (link.Hidden || Projection.IsValueExists(i)) continue;
    bool ordered = false;
    for (int32_t k = 0; IndexFieldNames != nullptr && k < IndexFieldNames->Count() && !ordered; ++k)
      ordered = AnsiSameName((*IndexFieldNames)[k], link.FieldName);
    link.NotStored = !ordered;
  }
}

void TVLMAO::CreateTableForMaterialize(std::vector<std::string>& SourceNames,
                                       std::vector<std::string>& ResultNames, bool ShownOnly,
                                       bool SortedFill) {
  TVLMAOResultTable& table = Result();
  table.Close();
  table.ClearDefinitions();
  if (ShownOnly) LeaveOutColumnsNotShown();
  CreateTableForMaterializeFillFieldDefs(SourceNames, ResultNames);
  if (!ResultTableName.empty()) {
    table.SetTemporary(false);
    table.SetDatabaseName(ResultDatabaseName);
    if (ResultInMemory) table.SetInMemory(true);
    table.SetTableName(ResultTableName);
  } else {
    table.SetInMemory(false);
    table.SetTemporary(true);
    table.SetTableName(NewTemporaryTableName());
  }
  if (IndexFieldNames != nullptr) CreateIndexForMaterialize();
  // A TEMP result whose order is made current and nothing else (no DISTINCT search) may have
  // its rows sorted before they are stored instead of an index (the result table's sorted fill).
  if (SortedFill && IndexFieldNames != nullptr && UseResultIndex && !Distinct &&
      ResultTableName.empty())
    table.TakeOrderForSortedFill();
  table.CreateTable();
  if (Distinct) {
    const int32_t count = table.IndexDefCount();
    if (count != 1) throw EVLMException(kCodeDistinctIndexCount, ErrorLInvalidIndexCount, count);
    table.SetIndexName(table.NewIndexDefs().GetDef(0)->Name);
  }
  table.Open();
}

void TVLMAO::FillTableForMaterialize() {
  TVLMAOResultTable& table = Result();
  // The DISTINCT test seeks each row's key in the result index.
  std::unique_ptr<TVLMAODistinctKeys> keys;
  if (Distinct) keys = std::make_unique<TVLMAODistinctKeys>(*this, table, false, 0, true);
  // A sorted fill keeps the records and stores them in order at the end (no index); else,
  // without the DISTINCT test, nothing reads the result index before the copy is complete: it
  // is built once at the end.
  const bool sorted = keys == nullptr && table.BeginSortedFill();
  const bool deferred = keys == nullptr && !sorted && table.DeferIndexes();
  // One value a column, read at the column's source and lent, not copied (a dataset's record,
  // a value kept by a join): each row's values are stored before anything moves.
  const auto values = std::make_unique<TVLMVariant[]>(static_cast<size_t>(FieldCount));
  // Where nobody watches the table's dataset (no DISTINCT search, a TEMP table with no events),
  // a row's values go into the table's record at once instead of through Insert / Post: the
  // same records in the same order.
  const bool direct = keys == nullptr && table.CanAppendDirect();
  int64_t counter = 0;
  int64_t stored = 0;
  First();
  // Each copied column's route, found once, in the order of the result's fields: the links
  // stay as they are until the copy ends.
  std::vector<TVLMColumnRoute> routes;
  for (int32_t i = 0; i < FieldCount; ++i)
    if (Stored(i)) RouteColumn(i, false, true, routes.emplace_back());
  // A column whose route ends at a dataset's planned field, not text, with no level that could
  // decide otherwise, goes to a direct append as the bytes of the dataset's record (what its
  // lent read would give, without the value); a value a join keeps for the row is given where
  // it is kept; the rest as values.
  std::vector<TVLMAOResultTable::TAppendBytes> bytes;
  std::vector<uint8_t> byBytes(routes.size(), 0);
  if (direct) {
    bytes.resize(routes.size());
    for (size_t i = 0; i < routes.size(); ++i) {
      const TVLMColumnRoute& route = routes[i];
      if (!route.Levels.empty() || route.End.Kind != TVLMColumnSource::TKind::DataSet ||
          route.End.DataSet == nullptr || route.EndRead.Cursor == nullptr ||
          route.EndRead.Field == nullptr)
        continue;
      const TVLMBaseFieldType type = route.EndRead.Field->BaseFieldType;
      if (type == bftChar || type == bftVarchar || type == bftWideChar || type == bftWideVarchar)
        continue;
      bytes[i].Field = route.EndRead.Field;
      bytes[i].TableFieldNo = route.EndRead.TableFieldNo;
      byBytes[i] = 1;
    }
  }
  // The records those columns are read in, one a dataset (and the cursor their fields were
  // planned on): the table copies each such column from its record at places found once, and
  // the row's loop goes through the other columns alone. A row in which a dataset no longer
  // stands on that cursor, or has no record, goes column by column as above.
  struct TRecordSlot {
    TVLMDataSet* DataSet;
    const TVLMCursor* Cursor;
  };
  std::vector<TRecordSlot> slots;
  std::vector<size_t> valueFields;
  struct TForgetCopies {
    TVLMAOResultTable& Table;
    ~TForgetCopies() { Table.ForgetRecordCopies(); }
  } forgetCopies{table};
  for (size_t i = 0; i < routes.size(); ++i) {
    if (byBytes[i] == 0) {
      valueFields.push_back(i);
      continue;
    }
    const TVLMColumnRoute& route = routes[i];
    size_t slot = 0;
    while (slot < slots.size() &&
           (slots[slot].DataSet != route.End.DataSet || slots[slot].Cursor != route.EndRead.Cursor))
      ++slot;
    if (slot == slots.size()) slots.push_back({route.End.DataSet, route.EndRead.Cursor});
    table.PlanRecordCopy(static_cast<int32_t>(i), *route.EndRead.Field, route.EndRead.TableFieldNo,
                         slot);
  }
  std::vector<const uint8_t*> slotRecords(slots.size(), nullptr);
  // A route's decided place, written whole wherever a level decides it (DecideRoute).
  TVLMColumnSource decided;
  // A route of one level: its kept value found once for the rows its join keeps now, made
  // again when the join keeps others (KeyedGeneration).
  std::vector<TVLMAOJoin::TKeptLevelPlan> keptPlans(routes.size());
  // Whether column FieldNo's route decides on a value a join level keeps, which the table then
  // takes from there (its Value, nil otherwise); a route of one level tells whether the texts
  // that level keeps end at their first zero byte.
  const auto takesKept = [&](size_t FieldNo, const TVLMColumnRoute& Route) {
    TVLMAOResultTable::TAppendBytes& given = bytes[FieldNo];
    if (Route.Levels.size() == 1) {
      const TVLMColumnRoute::TLevel& level = Route.Levels.front();
      TVLMAOJoin::TKeptLevelPlan& plan = keptPlans[FieldNo];
      if (plan.Generation != level.Join->KeyedGeneration())
        level.Join->PlanLevelKept(level, Route.PassFlag, Route.AllowHidden, plan);
      if (const TVLMVariant* kept = level.Join->PlannedKeptValue(plan)) {
        given.Value = kept;
        given.TightText = plan.Tight;
        return true;
      }
    }
    given.Value = nullptr;
    given.TightText = false;
    if (Route.Levels.empty()) return false;
    const TVLMColumnSource& source = DecideRoute(Route, decided);
    if (source.Kind != TVLMColumnSource::TKind::Kept) return false;
    given.Value = source.Kept;
    if (Route.Levels.size() == 1) {
      const TVLMColumnRoute::TLevel& level = Route.Levels.front();
      given.TightText = level.Join->LevelKeptTextsTight(level);
    }
    return true;
  };
  while (!GetEof()) {
    counter = CheckedAdd(counter, int64_t{1});
    if (TopRowCount >= 0 && stored >= TopRowCount) break;
    const bool skipped = (FirstRowNumber >= 0 && counter < FirstRowNumber) ||
                         (Filter != nullptr && !Filter->GetResult());
    const bool duplicate = !skipped && keys != nullptr && !keys->IsNew(stored);
    if (!skipped && !duplicate) {
      bool recordsHere = !slots.empty();
      for (size_t slot = 0; slot < slots.size(); ++slot) {
        TVLMDataSet* dataSet = slots[slot].DataSet;
        const uint8_t* record =
            dataSet->Handle() == slots[slot].Cursor ? dataSet->ActiveBuffer() : nullptr;
        slotRecords[slot] = record;
        if (record == nullptr) recordsHere = false;
      }
      if (recordsHere) {
        for (const size_t fieldNo : valueFields) {
          const TVLMColumnRoute& route = routes[fieldNo];
          if (!takesKept(fieldNo, route)) ReadRoute(values[fieldNo], route, true);
        }
        table.AppendRecord(values.get(), bytes.data(), slotRecords.data());
        ++stored;
        Next();
        continue;
      }
      if (!direct) table.Insert();
      // The record of the dataset read last in this row, most columns reading one dataset.
      const TVLMDataSet* recordOf = nullptr;
      const uint8_t* record = nullptr;
      for (size_t fieldNo = 0; fieldNo < routes.size(); ++fieldNo) {
        const TVLMColumnRoute& route = routes[fieldNo];
        if (byBytes[fieldNo] != 0) {
          TVLMDataSet* dataSet = route.End.DataSet;
          if (dataSet != recordOf) {
            recordOf = dataSet;
            record = dataSet->Handle() == route.EndRead.Cursor ? dataSet->ActiveBuffer() : nullptr;
          }
          const bool here = record != nullptr && dataSet->Handle() == route.EndRead.Cursor;
          bytes[fieldNo].Record = here ? record : nullptr;
          if (here) continue;
        } else if (direct && takesKept(fieldNo, route)) {
          continue;
        }
        TVLMVariant& value = values[fieldNo];
        ReadRoute(value, route, true);
        if (!direct) table.SetFieldValue(value, static_cast<int32_t>(fieldNo), false);
      }
      if (direct) {
        table.AppendRecord(values.get(), bytes.data());
      } else {
        table.Post();
      }
      ++stored;
    }
    Next();
  }
  if (sorted) table.EndSortedFill();
  if (deferred) table.BuildDeferredIndexes();
  if (TopRowCount >= 0) TopRowCount = -1;
}

void TVLMAO::FinalizeMaterialize(const std::vector<std::string>& SourceNames,
                                 const std::vector<std::string>& ResultNames) {
  TVLMAOResultTable& table = Result();
  // Rows stored in their order need no index (a sorted fill).
  if (IndexFieldNames != nullptr && UseResultIndex && !table.SortedWithoutIndex()) {
    const int32_t count = table.IndexCount();
    if (count != 1) throw EVLMException(kCodeResultIndexCount, ErrorLInvalidIndexCount, count);
    table.SetIndexName(table.IndexNameAt(0));
  }
  const bool projected = Projection.ItemCount() > 0;
  if (projected) table.ApplyProjection(SourceNames, ResultNames);
  for (TVLMFieldLink& link : FieldLinks) {
    if (link.IsExpression) link.Expression.reset();
  }
  // Visible columns without a projection read the result table. A hidden column was not
  // copied, and with a projection the rows are the result table's under the projection's
  // names: those links lose their sources (the children are about to go), so that a read
  // raises 10309 instead of reaching a freed operator.
  int32_t place = 0;
  for (TVLMFieldLink& link : FieldLinks) {
    link.SourceAO = nullptr;
    link.DataSet = nullptr;
    if (link.Hidden || projected) continue;
    link.IsExpression = false;
    link.IsAggregated = false;
    link.DataSet = &table;
    link.FieldNo = place++;
  }
  Materialized = true;
  table.First();
  ClearScanFilter();
  // The children's table locks, held while their rows were copied, go back before they do.
  if (Left != nullptr) Left->UnlockTable();
  if (Right != nullptr) Right->UnlockTable();
  Left.reset();
  Right.reset();
}

// ---- TOP over an ordered result ---------------------------------------------------------------

// Every row into an ordered staging table (the base's steps with no window and in TEMP), then
// the window in that order into the result table proper (TEMP, or the SELECT ... INTO target).
void TVLMAO::MaterializeOrderedWindow() {
  const int64_t first = FirstRowNumber >= 1 ? FirstRowNumber : 1;
  const int64_t count = TopRowCount;
  const std::string intoName = ResultTableName;
  TopRowCount = -1;
  FirstRowNumber = -1;
  ResultTableName.clear();
  std::unique_ptr<TVLMAOResultTable> stage;
  std::vector<std::string> sourceNames, resultNames;
  try {
    CreateTableForMaterialize(sourceNames, resultNames, intoName.empty());
    FillTableForMaterialize();
    ResultTableName = intoName;
    Result();
    stage = std::move(ResultTable);
    stage->SetIndexName(stage->IndexNameAt(0));
    TVLMAOResultTable& table = Result();  // a new one: the staging table was moved out
    if (!intoName.empty()) {
      table.SetTemporary(false);
      table.SetDatabaseName(ResultDatabaseName);
      if (ResultInMemory) table.SetInMemory(true);
      table.SetTableName(intoName);
    } else {
      table.SetTemporary(true);
      table.SetTableName(NewTemporaryTableName());
    }
    const TVLMFieldDefs& defs = stage->NewFieldDefs();
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
      const TVLMFieldDef& source = *defs.GetDef(i);
      TVLMFieldDef& def = table.AddFieldDef(source.Name, source.AdvancedFieldType, source.Size);
      def.BLOBCompressionAlgorithm = source.BLOBCompressionAlgorithm;
      def.BLOBCompressionLevel = source.BLOBCompressionLevel;
      def.BLOBBlockSize = source.BLOBBlockSize;
    }
    CreateIndexForMaterialize();
    table.CreateTable();
    table.Open();
    TVLMVariant value;
    int64_t row = 0;
    int64_t stored = 0;
    for (stage->First(); !stage->Eof() && (count < 0 || stored < count); stage->Next()) {
      row = CheckedAdd(row, int64_t{1});
      if (row < first) continue;
      table.Insert();
      for (int32_t f = 0; f < stage->FieldCount(); ++f) {
        stage->GetFieldValue(value, f, true, false);
        table.SetFieldValue(value, f, false);
      }
      table.Post();
      ++stored;
    }
    stage.reset();
    FinalizeMaterialize(sourceNames, resultNames);
  } catch (...) {
    ResultTableName = intoName;
    for (TVLMAOResultTable* made : {stage.get(), ResultTable.get()}) {
      if (made == nullptr || !made->Created()) continue;
      try {
        made->DeleteTable();
      } catch (...) {
        // The first failure is the one reported.
      }
    }
    throw;
  }
}
