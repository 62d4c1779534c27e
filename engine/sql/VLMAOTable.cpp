#include "engine/sql/VLMAOTable.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/access/VLMTable.h"
#include "engine/core/VLMCursor.h"
#include "platform/RecycledBlocks.h"
#include "engine/core/VLMScan.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMAODistinct.h"
#include "engine/sql/VLMAOResultTable.h"
#include "engine/sql/VLMExprNodeAggregated.h"
#include "engine/sql/VLMExprNodeComparison.h"
#include "engine/sql/VLMExprNodeField.h"
#include "engine/sql/VLMExprNodeSubQuery.h"
#include "engine/sql/VLMSQLExpression.h"
#include "engine/sql/VLMSQLSelect.h"
#include "platform/Collation.h"

namespace {

constexpr int32_t kTableCannotOpen = 10303;
constexpr int32_t kTableOrderedDistinctField = 10323;
constexpr int32_t kTableResultIndexCount = 11386;
constexpr int32_t kTableSearchedDistinctField = 11387;
constexpr int32_t kTableHiddenProjected = 11498;
constexpr int32_t kTableEmptyDisplayName = 11500;
constexpr int32_t kTableDoesNotExist = 11505;

constexpr char kTemporaryDatabase[] = "TEMP";

std::vector<std::string> TableListItems(const TStringList& List) {
  std::vector<std::string> items;
  for (int32_t i = 0; i < List.Count(); ++i) items.push_back(List[i]);
  return items;
}

// Whether a select-list expression has one value for every row of one execution: it reads no
// column, aggregates nothing, and holds neither the clock (SYSDATE, CURRENT_DATE,
// CURRENT_TIME, which move from row to row) nor a sub-query (which keeps its own result).
// LASTAUTOINC counts: the statement's session inserts nothing while its result is copied.
bool IsRowIndependent(const TVLMExprNode& Node) {
  if (AsFieldNode(&Node) != nullptr) return false;
  if (dynamic_cast<const TVLMExprNodeSubQuery*>(&Node) != nullptr) return false;
  if (dynamic_cast<const TVLMExprNodeAggregated*>(&Node) != nullptr) return false;
  switch (Node.Operator()) {
    case doSYSDATE:
    case doCURRENT_DATE:
    case doCURRENT_TIME:
      return false;
    default:
      break;
  }
  for (int32_t i = 0; i < Node.ChildCount(); ++i)
    if (!IsRowIndependent(Node.Child(i))) return false;
  return true;
}

// The number a value of an integer type holds; nothing for another type, or a buffer that is
// not its type's size.
std::optional<int64_t> IntegerOf(const TVLMVariant& Value) {
  if (!IsIntegerFieldType(Value.DataType) || Value.Data == nullptr ||
      Value.DataSize != GetDataSizeInMemory(Value.DataType, 0))
    return std::nullopt;
  return TVLMExprNodeComparison::ReadInteger64(static_cast<const uint8_t*>(Value.Data),
                                               Value.DataType);
}

// Whether Stored, the copy of Taken that a row's store was given (and may have converted in
// place to its field's type), now makes the record Taken made: the store left it as it was (same
// type, both null or the same bytes), or it converted an integer into an integer type of the
// same value (the field holds the number, whatever integer type it came in).
bool StoresAsTaken(const TVLMVariant& Stored, const TVLMVariant& Taken) {
  if (Stored.GetIsNull() || Taken.GetIsNull())
    return Stored.GetIsNull() && Taken.GetIsNull() && Stored.DataType == Taken.DataType;
  if (Stored.DataType == Taken.DataType)
    return Stored.DataSize == Taken.DataSize &&
           std::memcmp(Stored.Data, Taken.Data, static_cast<size_t>(Stored.DataSize)) == 0;
  const std::optional<int64_t> stored = IntegerOf(Stored);
  return stored.has_value() && stored == IntegerOf(Taken);
}
bool RowStoresAsTaken(const TVLMVariant* Stored, const TVLMVariant* Taken, size_t Count) {
  for (size_t i = 0; i < Count; ++i)
    if (!StoresAsTaken(Stored[i], Taken[i])) return false;
  return true;
}

}  // namespace

// The operator's table component: its open reads no record. The class library's open fills the
// record window (a read of the table's first record) before the operator has handed its filter
// to the cursor; every path of the operator moves to the first record afterwards (First), so
// that read would only be thrown away. The first fetch after Open answers the end instead.
// Without a request for a live result nobody edits or shows its rows through fields: the
// operators read it through its cursor (GetFieldValue, planned reads, moves, its definitions),
// and a copy of its rows goes into the result table. It then opens without default fields and
// without TFieldDefs. A live result (UPDATE and DELETE change the rows through fields) has both.
// Made and freed at every execution: freed blocks are kept for the next (TRecycledBlocks).
class TVLMAOSourceTable final : public TVLMTable {
 public:
  using TVLMTable::TVLMTable;
  static void* operator new(std::size_t Size) {
    return TRecycledBlocks<TVLMAOSourceTable, 8>::Take(Size);
  }
  static void operator delete(void* Block, std::size_t Size) noexcept {
    TRecycledBlocks<TVLMAOSourceTable, 8>::Give(Block, Size);
  }
  // Whether the component is opened for a live result; set before the open.
  void SetForLiveResult(bool Value) { FForLiveResult = Value; }
  // Opens the table; the window stays empty (Eof) until the next First.
  void OpenUnpositioned() {
    FSkipFetch = true;
    try {
      Open();
    } catch (...) {
      FSkipFetch = false;
      throw;
    }
    FSkipFetch = false;
  }

 protected:
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override {
    if (FSkipFetch && GetMode == gmNext) {
      FSkipFetch = false;
      return grEOF;
    }
    return TVLMTable::GetRecord(Buffer, GetMode, DoCheck);
  }
  bool MakesDefaultFields() const override { return FForLiveResult; }

 private:
  bool FSkipFetch = false;
  bool FForLiveResult = true;
};

TVLMAOTable::TVLMAOTable(const std::string& DatabaseName, const std::string& SessionName,
                         const std::string& Table, const std::string& Alias, bool InMemory,
                         bool RequestLiveFlag, const std::string& /*Password*/)
    : TVLMAO(nullptr, nullptr, Table, Alias),
      FSource(std::make_unique<TVLMAOSourceTable>(nullptr)) {
  RequestLive = RequestLiveFlag;
  Materialized = false;
  Locked = false;
  IsTableOperator = true;
  bool missing = false;
  try {
    FSource->SetDatabaseName(DatabaseName);
    FSource->SetSessionName(SessionName);
    FSource->SetTableName(Table);
    FSource->SetForLiveResult(RequestLiveFlag);
    if (InMemory) FSource->SetInMemory(true);
    if (InMemory && !FSource->Exists())
      missing = true;
    else
      FSource->OpenUnpositioned();
  } catch (...) {
    throw EVLMException(kTableCannotOpen, ErrorLCannotOpenTable, Table,
                        static_cast<int32_t>(InMemory));
  }
  if (missing) throw EVLMException(kTableDoesNotExist, ErrorLTableDoesNotExist, Table);
  const TVLMFieldDefs& defs = FSource->VLMFieldDefs();
  FieldLinks.reserve(static_cast<size_t>(defs.GetCount()));
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TVLMFieldDef& def = *defs.GetDef(i);
    TVLMFieldLink link;
    link.FieldName = def.Name;
    link.TableName = TableName;
    link.TableAlias = TableAlias;
    link.DataType = def.AdvancedFieldType;
    link.Size = def.Size;
    link.BlobCompressionAlgorithm = def.BLOBCompressionAlgorithm;
    link.BlobCompressionLevel = def.BLOBCompressionLevel;
    link.BlobBlockSize = def.BLOBBlockSize;
    link.DataSet = FSource.get();
    link.FieldNo = i;
    link.Hidden = true;
    AppendLink(std::move(link));
  }
}

TVLMAOTable::~TVLMAOTable() {
  RecallLoan();
  try {
    UnlockTable();
  } catch (...) {
    // A destructor does not throw; the table's close gives the cursor's locks back.
  }
}

namespace {

// Lends Loan to every LASTAUTOINC node of Node's tree that takes it.
void LendToSystemNodes(TVLMExprNode& Node, const std::shared_ptr<TVLMTableLoan>& Loan) {
  if (auto* system = dynamic_cast<TVLMExprNodeSystem*>(&Node)) system->BorrowTable(Loan);
  for (int32_t i = 0; i < Node.ChildCount(); ++i) LendToSystemNodes(Node.Child(i), Loan);
}

}  // namespace

void TVLMAOTable::SetResultFields(const TVLMSelectListItem* Items, int32_t High, bool DistinctFlag) {
  // A LASTAUTOINC of this very table ("select lastautoinc(t, k) k from t") reads through the
  // component this operator has open instead of opening the table again; lent before the
  // columns are typed, which is when such a node would open its own.
  for (int32_t i = 0; i <= High && FSource != nullptr; ++i) {
    const TVLMSelectListItem& item = Items[i];
    if (!item.IsExpression || item.Expression == nullptr || item.Expression->Root() == nullptr)
      continue;
    if (FLoan == nullptr) {
      FLoan = std::make_shared<TVLMTableLoan>();
      FLoan->Table = FSource.get();
    }
    LendToSystemNodes(*item.Expression->Root(), FLoan);
  }
  TVLMAO::SetResultFields(Items, High, DistinctFlag);
}

void TVLMAOTable::RecallLoan() noexcept {
  if (FLoan != nullptr) FLoan->Table = nullptr;
}

TVLMTable* TVLMAOTable::SourceTable() const { return FSource.get(); }

TVLMDataSet* TVLMAOTable::ResultDataSet() {
  return FLive ? static_cast<TVLMDataSet*>(FSource.get()) : &Result();
}

TVLMDataSet* TVLMAOTable::ResultDataSetIfMade() {
  return FLive ? static_cast<TVLMDataSet*>(FSource.get()) : ResultTable.get();
}

// ---- Locks ------------------------------------------------------------------------------------

bool TVLMAOTable::NeverLocked() const {
  return FSource->InMemory() || FSource->Temporary() ||
         AnsiSameText(FSource->DatabaseName(), kTemporaryDatabase);
}

void TVLMAOTable::LockTable() {
  if (Locked || FSource == nullptr || NeverLocked()) return;
  FSource->LockTable();
  Locked = true;
}

void TVLMAOTable::UnlockTable() {
  if (!Locked || FSource == nullptr) return;
  Locked = false;
  FSource->UnlockTable();
}

// ---- Materialisation --------------------------------------------------------------------------

bool TVLMAOTable::UseSourceIndex() {
  const int32_t id =
      FSource->FindIndex(TableListItems(*IndexFieldNames), TableListItems(*IndexDirections),
                         TableListItems(*IndexCaseFlags));
  std::string name;
  if (id >= 0) {
    const TVLMIndexDefs& indexes = FSource->VLMIndexDefs();
    for (int32_t i = 0; i < indexes.GetCount() && name.empty(); ++i)
      if (indexes.GetIndexDef(i)->ObjectId == id) name = indexes.GetIndexDef(i)->Name;
  }
  FSource->SetIndexName(name);
  return !FSource->IndexName().empty();
}

void TVLMAOTable::DoMaterialize() {
  if (Materialized) return;
  const bool ordered = IndexFieldNames != nullptr && IndexFieldNames->Count() > 0;
  bool copy = (Materialize && !RequestLive) ||
              static_cast<int32_t>(FSource->VLMFieldDefs().GetCount()) < FieldCount || Distinct;
  // Asked also when a copy is made anyway: the fitting index then orders the scan.
  bool sourceOrdered = false;
  if (ordered) {
    sourceOrdered = UseSourceIndex();
    if (!sourceOrdered) copy = true;
  }
  if (copy && !ordered && CopiesConstantRows())
    MaterializeConstantRows();
  else if (copy)
    MaterializeCopy(sourceOrdered, ordered);
  else
    MaterializeLive();
  Materialized = true;
}

bool TVLMAOTable::CopiesConstantRows() const {
  if (Filter != nullptr || Distinct || FSource->Handle() == nullptr ||
      FSource->Handle()->IsViewRestricted())
    return false;
  bool shown = false;
  for (const TVLMFieldLink& link : FieldLinks) {
    if (link.Hidden) continue;
    if (!link.IsExpression || link.Expression == nullptr || link.Expression->Root() == nullptr ||
        !IsRowIndependent(*link.Expression->Root()))
      return false;
    shown = true;
  }
  return shown;
}

void TVLMAOTable::MaterializeConstantRows() {
  RequestLive = false;
  TVLMAOResultTable& table = Result();
  try {
    std::vector<std::string> sourceNames, resultNames;
    DefineResultTable(sourceNames, resultNames);
    table.CreateTable();
    table.Open();
    // One row a record of the table; the values are taken on the first record, as a copy
    // takes them, and the count is the one a walk of the unrestricted cursor meets.
    FSource->First();
    const int64_t rows = FSource->Eof() ? 0 : FSource->RecordCount();
    size_t shown = 0;
    for (const TVLMFieldLink& link : FieldLinks) shown += link.Hidden ? 0 : 1;
    const auto values = std::make_unique<TVLMVariant[]>(shown);
    if (rows > 0)
      for (int32_t i = 0, f = 0; i < FieldCount; ++i)
        if (!FieldLinks[static_cast<size_t>(i)].Hidden)
          GetFieldValue(values[static_cast<size_t>(f++)], i, false, false);
    const bool direct = table.CanAppendDirect();
    const auto row = std::make_unique<TVLMVariant[]>(shown);
    // Appended directly, every row after the first is stored from the first row's copies as
    // that row's store left them (converted to their fields' types where it converted them),
    // lent and never changed: the same record, without a copy and a conversion of each value
    // for each row.
    // The second row's record is stored again for every row after it, at once where the table
    // takes such a run (the same records as that many appends would store). Where the first
    // row's store left its copies as they were, or only gave an integer another integer type,
    // the second row's record would be the first one's: the first row's record is then stored
    // again for every row after it.
    std::unique_ptr<TVLMVariant[]> scratch;
    std::unique_ptr<TVLMAOResultTable::TAppendBytes[]> fitted;
    for (int64_t r = 0; r < rows; ++r) {
      if (direct && r > 0) {
        const bool first = !fitted;
        if (first) {
          scratch = std::make_unique<TVLMVariant[]>(shown);
          fitted = std::make_unique<TVLMAOResultTable::TAppendBytes[]>(shown);
          for (size_t f = 0; f < shown; ++f) fitted[f].Value = &row[f];
        }
        table.AppendRecord(scratch.get(), fitted.get());
        if (first) r += table.AppendLastAgain(rows - r - 1);
        continue;
      }
      if (!direct) table.Insert();
      for (size_t f = 0; f < shown; ++f) {
        // The store may convert the value it is given: each row gets a copy.
        row[f].SetNull();
        row[f].Assign(values[f], true);
        if (!direct) table.SetFieldValue(row[f], static_cast<int32_t>(f), false);
      }
      if (direct) {
        table.AppendRecord(row.get());
        if (r == 0 && rows > 1 && RowStoresAsTaken(row.get(), values.get(), shown))
          r += table.AppendLastAgain(rows - 1);
      } else {
        table.Post();
      }
    }
    if (!sourceNames.empty() && Projection.ItemCount() > 0)
      table.ApplyProjection(sourceNames, resultNames);
  } catch (...) {
    DropPartialResult();
    throw;
  }
  Finish(true);
}

void TVLMAOTable::MaterializeLive() {
  if (Projection.ItemCount() > 0) {
    std::vector<std::string> fieldNames, displayNames;
    for (int32_t i = 0; i < Projection.ItemCount(); ++i) {
      const int32_t c = Projection[i];
      const TVLMFieldLink& link = FieldLinks[static_cast<size_t>(c)];
      if (link.Hidden)
        throw EVLMException(kTableHiddenProjected, ErrorLCannotAccessHiddenField, TableName,
                            link.FieldName, link.DisplayName, c);
      if (link.DisplayName.empty())
        throw EVLMException(kTableEmptyDisplayName, ErrorLEmptyDisplayName, TableName,
                            link.FieldName, c);
      fieldNames.push_back(link.FieldName);
      displayNames.push_back(link.DisplayName);
    }
    FSource->First();
    FSource->ApplyProjection(fieldNames, displayNames);
  }
  // The cursor takes the filter over and evaluates it on its own records. A parent reads the
  // rows forward, once: the cursor tests the filter as it walks the table instead of listing
  // the visible records first and reading each one again (the filtered walk, VLMScan.h).
  if (Filter != nullptr) {
    FSource->SetSQLFilter(std::move(Filter));
    if (!Materialize) VLMSetFilteredWalk(FSource->Handle(), true);
  }
  FSource->First();
  Finish(false);
}

void TVLMAOTable::MaterializeCopy(bool SourceOrdered, bool Ordered) {
  RequestLive = false;
  TVLMAOResultTable& table = Result();
  try {
    std::vector<std::string> sourceNames, resultNames;
    DefineResultTable(sourceNames, resultNames);
    if (Ordered && !SourceOrdered) CreateIndexForMaterialize();
    table.CreateTable();
    if (Distinct && !SourceOrdered) {
      const int32_t count = table.IndexDefCount();
      if (count != 1) throw EVLMException(kTableResultIndexCount, ErrorLInvalidIndexCount, count);
      table.SetIndexName(table.NewIndexDefs().GetDef(0)->Name);
    }
    table.Open();
    std::unique_ptr<TVLMAODistinctKeys> keys;
    if (Distinct)
      keys = std::make_unique<TVLMAODistinctKeys>(
          *this, table, SourceOrdered,
          SourceOrdered ? kTableOrderedDistinctField : kTableSearchedDistinctField, false);
    // The source's cursor takes the filter, as on the live path: its search answers the
    // comparisons an index serves through that index (a key read, a range) instead of
    // reading every record and testing it here, and tests the rest on the records it reaches.
    // The records it shows are the ones the filter accepts, in the source's order.
    TVLMSQLExpression* filter = Filter.get();
    if (Filter != nullptr) FSource->SetSQLFilter(std::move(Filter));
    // A result column whose expression is the same on every row ("select lastautoinc(t, k) k
    // from t") is evaluated on the first row and its value stored on every row.
    std::vector<bool> once(static_cast<size_t>(FieldCount), false);
    for (int32_t i = 0; i < FieldCount; ++i) {
      const TVLMFieldLink& link = FieldLinks[static_cast<size_t>(i)];
      once[static_cast<size_t>(i)] = !link.Hidden && link.IsExpression &&
                                     link.Expression != nullptr &&
                                     link.Expression->Root() != nullptr &&
                                     IsRowIndependent(*link.Expression->Root());
    }
    std::unique_ptr<TVLMVariant[]> onceValues;  // read on the first row
    TVLMVariant value;  // one value for every field of every row
    // A TEMP table nobody watches takes each row's values into its record at once
    // (TVLMAOResultTable::AppendRecord), one value a field.
    const bool direct = keys == nullptr && table.CanAppendDirect();
    const auto row = std::make_unique<TVLMVariant[]>(direct ? static_cast<size_t>(FieldCount) : 0);
    int64_t stored = 0;
    for (FSource->First(); !FSource->Eof(); FSource->Next()) {
      if (keys != nullptr && !keys->IsNew(stored)) continue;
      if (onceValues == nullptr) {
        onceValues = std::make_unique<TVLMVariant[]>(static_cast<size_t>(FieldCount));
        for (int32_t i = 0; i < FieldCount; ++i)
          if (once[static_cast<size_t>(i)])
            GetFieldValue(onceValues[static_cast<size_t>(i)], i, false, false);
      }
      if (!direct) table.Insert();
      int32_t fieldNo = 0;
      for (int32_t i = 0; i < FieldCount; ++i) {
        if (FieldLinks[static_cast<size_t>(i)].Hidden) continue;
        TVLMVariant& target = direct ? row[static_cast<size_t>(fieldNo)] : value;
        target.SetNull();
        // The store may convert the value it is given: each row gets a copy.
        if (once[static_cast<size_t>(i)])
          target.Assign(onceValues[static_cast<size_t>(i)], true);
        else
          GetFieldValue(target, i, false, false);
        if (!direct) table.SetFieldValue(value, fieldNo, false);
        ++fieldNo;
      }
      if (direct) {
        table.AppendRecord(row.get());
      } else {
        table.Post();
      }
      ++stored;
    }
    if (filter != nullptr) FFilterEvaluations = filter->Evaluations();
    if (!sourceNames.empty() && Projection.ItemCount() > 0)
      table.ApplyProjection(sourceNames, resultNames);
    if (keys == nullptr && Ordered && UseResultIndex && !SourceOrdered) {
      const int32_t count = table.IndexCount();
      if (count != 1) throw EVLMException(kTableResultIndexCount, ErrorLInvalidIndexCount, count);
      table.SetIndexName(table.IndexNameAt(0));
    }
  } catch (...) {
    DropPartialResult();
    throw;
  }
  Finish(true);
}

void TVLMAOTable::DefineResultTable(std::vector<std::string>& SourceNames,
                                    std::vector<std::string>& ResultNames) {
  TVLMAOResultTable& table = Result();
  table.Close();
  table.SetInMemory(false);
  table.SetTemporary(true);
  table.SetTableName(NewTemporaryTableName());
  table.ClearDefinitions();
  CreateTableForMaterializeFillFieldDefs(SourceNames, ResultNames);
}

void TVLMAOTable::DropPartialResult() {
  // The partial result goes (a temporary table is dropped when it closes); the table
  // component stays the operator's source.
  try {
    if (ResultTable != nullptr && ResultTable->Created()) ResultTable->DeleteTable();
  } catch (...) {
    // The first failure is the one reported.
  }
  ResultTable.reset();
  (void)Result();
}

void TVLMAOTable::Finish(bool Copied) {
  TVLMDataSet* rows = Copied ? static_cast<TVLMDataSet*>(&Result()) : FSource.get();
  int32_t place = 0;
  for (TVLMFieldLink& link : FieldLinks) {
    link.SourceAO = nullptr;
    link.Expression.reset();
    link.IsExpression = false;
    link.IsAggregated = false;
    link.DataSet = rows;
    if (!Copied) continue;
    // A hidden column was not copied: reading it raises 10309 rather than a wrong field.
    if (link.Hidden)
      link.DataSet = nullptr;
    else
      link.FieldNo = place++;
  }
  // A live result for a parent keeps the read lock: the parent copying its rows (a join
  // searching it once for every scanned row) reads under it, one lock for the whole copy instead
  // of a lock call per record; the parent's materialisation or the statement's end gives it
  // back. A copy, and the statement's own live result, give it back here.
  if (Copied || Materialize) UnlockTable();
  if (Copied) {
    Result().SetReadOnly(true);
    Result().First();
    Filter.reset();
    RecallLoan();
    FSource.reset();
  } else {
    FLive = true;
  }
}
