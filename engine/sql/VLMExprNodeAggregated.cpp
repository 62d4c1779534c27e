/*
 * Implements the set-function nodes and the LASTAUTOINC node. An aggregate keeps its group state
 * in FValue (SUM, MIN, MAX), in FAverageSum with FRowCount (AVG) or in FRowCount alone (COUNT).
 * The grouping operator must call Init before a group's first Accumulate and GetDataValue after
 * its last one. With DISTINCT, SUM, AVG and COUNT pass each non-NULL value through IsNewValue,
 * which looks it up in the temporary table Init made and records it when absent. A system node
 * reads through a lent component while the loan holds, and otherwise opens a read-only table of
 * its own once.
 */
#include "engine/sql/VLMExprNodeAggregated.h"

#include <limits>
#include <utility>

#include "engine/access/VLMTable.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/sql/VLMAOResultTable.h"
#include "platform/CheckedMath.h"
#include "platform/Text1252.h"

namespace {

constexpr int32_t kCodeNoArgument = 11338;
constexpr int32_t kCodeSumNotNumeric = 30132;
constexpr int32_t kCodeAvgNotNumeric = 30133;
constexpr int32_t kCodeUnknownAggregate = 30134;
constexpr int32_t kCodeSystemFieldNotFound = 30337;
constexpr int32_t kCodeSystemUnknownOperator = 30338;

const char kDistinctPrefix[] = "TEMPORARY_TABLE_";
const char kDistinctField[] = "Expr";
const char kDistinctIndex[] = "Index";

// The only types a SUM keeps as its own; GetDataType sums every other argument type as
// aftLargeint.
bool IsFloatOrCurrency(TVLMAdvancedFieldType type) {
  return type == aftSingle || type == aftDouble || type == aftExtended || type == aftCurrency;
}

// The table a system function asks: read through its cursor alone (the column's definition,
// the last value drawn), so it opens with no field components.
class TSystemTable final : public TVLMTable {
 public:
  TSystemTable() : TVLMTable(nullptr) {}

 protected:
  bool MakesDefaultFields() const override { return false; }
};

// The number of the column named Name (compared upper-cased) in Fields, -1 when none is.
int32_t SystemColumn(const TVLMFieldDefs& Fields, const std::string& Name) {
  // Both sides are upper-cased, so "id" finds a column defined as "ID".
  const std::string wanted = AnsiUpperCase(Name);
  for (int32_t i = 0; i < Fields.GetCount(); ++i)
    if (AnsiUpperCase(Fields.GetDef(i)->Name.str()) == wanted) return i;
  return -1;
}

}  // namespace

TVLMExprNodeAggregated::TVLMExprNodeAggregated(TVLMDataOperator op, TChild argument, bool distinct)
    : TVLMExprNode(op, true, false), FDistinct(distinct) {
  // A null argument adds no child, so COUNT(*) has no operands and reads none in Accumulate.
  if (argument != nullptr) AddNode(std::move(argument));
}

// Drops the DISTINCT table so the temporary table does not outlive the node.
TVLMExprNodeAggregated::~TVLMExprNodeAggregated() { DropDistinctTable(); }

// Called from the destructor and from Init's failure path, so it swallows every error; reset frees
// the component in any case.
void TVLMExprNodeAggregated::DropDistinctTable() noexcept {
  if (FDistinctTable == nullptr) return;
  try {
    FDistinctTable->DeleteTable();
  } catch (...) {
    // Closing a temporary table drops it; the destructor below closes it in any case.
  }
  FDistinctTable.reset();
}

std::string TVLMExprNodeAggregated::DistinctTableName() const {
  return FDistinctTable == nullptr ? std::string() : FDistinctTable->TableName();
}

// COUNT and AVG are typed without the argument. For SUM, an aftInteger argument gives aftLargeint
// and aftCurrency stays aftCurrency.
TVLMAdvancedFieldType TVLMExprNodeAggregated::GetDataType() {
  switch (FOperator) {
    case doCOUNT:
    case doCOUNTALL:
      return aftInteger;
    case doAVG:
      return aftDouble;
    default:
      break;
  }
  if (FChildren.empty()) return aftUnknown;
  const TVLMAdvancedFieldType type = FChildren.front()->GetDataType();
  if (FOperator == doSUM) return IsFloatOrCurrency(type) ? type : aftLargeint;
  return type;
}

// Resets the group state. The DISTINCT table is rebuilt for each group, so values seen in one
// group do not hide equal values in the next.
void TVLMExprNodeAggregated::Init() {
  FRowCount = 0;
  FAverageSum = 0;
  FValue.SetNull(bftUnknown);
  if (!FDistinct) return;
  // The argument is needed to type the DISTINCT table's one field.
  if (FChildren.empty()) throw EVLMException(kCodeNoArgument, ErrorLNoChildren);
  DropDistinctTable();
  auto table = std::make_unique<TVLMAOResultTable>();
  table->SetTemporary(true);
  std::string name;
  // Draws names until one is not taken by an existing table.
  do {
    name = GetTemporaryName(kDistinctPrefix);
  } while (table->TableExists(name));
  table->SetTableName(name);
  table->ClearDefinitions();
  TVLMExprNode& argument = *FChildren.front();
  // The field takes the argument's type and size, so equal values compare in the argument's own
  // type.
  table->AddFieldDef(kDistinctField, argument.GetDataType(), argument.GetDataSize());
  // The index lets IsNewValue find a value with GotoKey instead of scanning.
  table->AddIndexDef(kDistinctIndex, kDistinctField, "", "");
  // The node owns the table before CreateTable, so the catch below can drop a half-made table
  // through DropDistinctTable.
  FDistinctTable = std::move(table);
  try {
    FDistinctTable->CreateTable();
    FDistinctTable->SetIndexName(kDistinctIndex);
    FDistinctTable->Open();
  } catch (...) {
    DropDistinctTable();
    throw;
  }
}

bool TVLMExprNodeAggregated::IsNewValue(TVLMVariant& v) {
  // Without DISTINCT, or before Init made the table, every value counts as new.
  if (!FDistinct || FDistinctTable == nullptr) return true;
  TVLMAOResultTable& table = *FDistinctTable;
  // An empty table skips the lookup, so a group's first value is always inserted.
  if (table.RecordCount64() > 0) {
    table.SetKey();
    table.SetKeyFieldValue(v, 0);
    if (table.GotoKey()) return false;
  }
  // Recording the value makes a later equal value answer false. For example, SUM(DISTINCT x) over
  // 2, 3, 2 adds 2 and 3 only, giving 5.
  table.Insert();
  table.SetFieldValue(v, 0, false);
  table.Post();
  return true;
}

void TVLMExprNodeAggregated::Accumulate() {
  TVLMVariant v;
  if (!FChildren.empty()) {
    TVLMExprNode& argument = *FChildren.front();
    v.Assign(argument.GetDataValue(), true);
    if (v.GetIsNull()) v.SetNull(AdvancedFieldTypeToBaseFieldType(argument.GetDataType()));
  }
  switch (FOperator) {
    case doSUM:
      // NULLs are skipped before the numeric test, so a SUM over NULLs alone raises nothing and
      // stays NULL.
      if (v.GetIsNull()) return;
      if (!v.IsNumericDataType())
        throw EVLMException(kCodeSumNotNumeric, ErrorGNotNumericDataType, "SUM");
      // The DISTINCT check follows the type check, so a non-numeric duplicate still raises.
      if (!IsNewValue(v)) return;
      // The first value is cast to the SUM's type, so an integer sum runs in 64 bits from the
      // start: 2,000,000,000 + 2,000,000,000 gives 4,000,000,000.
      if (FValue.GetIsNull()) {
        FValue.Assign(v, true);
        FValue.Cast(AdvancedFieldTypeToBaseFieldType(GetDataType()));
      } else {
        FValue.Add(v);
      }
      return;
    case doAVG:
      if (v.GetIsNull()) return;
      if (!v.IsNumericDataType())
        throw EVLMException(kCodeAvgNotNumeric, ErrorGNotNumericDataType, "AVG");
      if (!IsNewValue(v)) return;
      // The double sum is kept apart from FValue, so integer inputs 1 and 2 average to 1.5, not to
      // an integer quotient.
      FAverageSum += v.GetDataAsDouble();
      FRowCount = CheckedAdd(FRowCount, int64_t{1});
      return;
    case doMIN:
    case doMAX:
      if (v.GetIsNull()) return;
      // The first non-NULL value seeds the extreme. After that, a value replaces it only on a
      // strictly lower (MIN) or greater (MAX) result, so of two equal values the earlier one
      // stays.
      if (FValue.GetIsNull() ||
          v.Compare(FValue, true, true, false) == (FOperator == doMIN ? cmprLower : cmprGreater))
        FValue.Assign(v, true);
      return;
    case doCOUNT:
      // NULL is tested first, so NULLs never enter the DISTINCT table.
      if (v.GetIsNull() || !IsNewValue(v)) return;
      FRowCount = CheckedAdd(FRowCount, int64_t{1});
      return;
    case doCOUNTALL:
      // COUNT(*) counts every row and reads no argument.
      FRowCount = CheckedAdd(FRowCount, int64_t{1});
      return;
    default:
      throw EVLMException(kCodeUnknownAggregate, ErrorGUnknownOperator,
                          GetOperatorName(FOperator));
  }
}

// Builds the group result from what Accumulate left. Called right after Init, it gives NULL for
// SUM, AVG, MIN and MAX and 0 for COUNT.
TVLMVariant& TVLMExprNodeAggregated::GetDataValue() {
  switch (FOperator) {
    case doAVG:
      // For example, a sum of 7.0 over 2 rows gives 3.5.
      if (FRowCount == 0)
        FValue.SetNull(bftDouble);
      else
        FValue.SetDataAsDouble(FAverageSum / static_cast<double>(FRowCount));
      break;
    case doCOUNT:
    case doCOUNTALL:
      // For example, 5 rows give the 32-bit value 5, and 3,000,000,000 rows give a 64-bit value.
      if (FRowCount <= std::numeric_limits<int32_t>::max())
        FValue.SetDataAsSignedInt32(static_cast<int32_t>(FRowCount));
      else
        FValue.SetDataAsSignedInt64(FRowCount);
      break;
    default:
      // With no non-NULL input, FValue still holds Init's untyped null; it is retyped to the
      // result's storage type here.
      if (FValue.GetIsNull() && !FChildren.empty())
        FValue.SetNull(AdvancedFieldTypeToBaseFieldType(GetDataType()));
      break;
  }
  return FValue;
}

TVLMExprNodeSystem::TVLMExprNodeSystem(TVLMDataOperator op, const std::string& tableName,
                                       const std::string& columnName, bool inMemory,
                                       const std::string& sessionName,
                                       const std::string& databaseName)
    : TVLMExprNode(op, true, false),
      FTableName(tableName),
      FColumnName(columnName),
      FInMemory(inMemory),
      FSessionName(sessionName),
      FDatabaseName(databaseName) {}

// Closes only a table the node opened itself; a lent component is never touched.
TVLMExprNodeSystem::~TVLMExprNodeSystem() {
  if (FTable == nullptr) return;
  try {
    FTable->Close();
  } catch (...) {
    // The table component's destructor closes quietly as well.
  }
}

void TVLMExprNodeSystem::OpenTable() {
  // Once the node has its own table, it keeps it, and BorrowTable refuses later loans.
  if (FTable != nullptr) return;
  // Releases any loan, because from here on the node reads its own table.
  FLoan.reset();
  std::unique_ptr<TVLMTable> table = std::make_unique<TSystemTable>();
  table->SetDatabaseName(FDatabaseName);
  table->SetSessionName(FSessionName);
  table->SetTableName(FTableName);
  table->SetInMemory(FInMemory);
  table->SetReadOnly(true);
  table->Open();
  // The table opens unprojected: the column's number among its definitions is its number in
  // the table.
  const TVLMFieldDefs& fields = table->VLMFieldDefs();
  const int32_t column = SystemColumn(fields, FColumnName);
  // The table is still held by the local pointer, so on this error the opened component is freed
  // and the next use tries again.
  if (column < 0)
    throw EVLMException(kCodeSystemFieldNotFound, ErrorGFieldWithNameNotFound, FColumnName);
  FFieldType = fields.GetDef(column)->AdvancedFieldType;
  FColumn = column;
  FTable = std::move(table);
}

bool TVLMExprNodeSystem::BorrowTable(std::shared_ptr<const TVLMTableLoan> Loan) {
  // A node with its own table keeps it, and a cleared loan is refused.
  if (FTable != nullptr || Loan == nullptr || Loan->Table == nullptr) return false;
  TVLMTable& table = *Loan->Table;
  // A MEMORY table's component names the MEMORY database whatever it was given, as the node's
  // own would.
  if (!table.Active() || table.InMemory() != FInMemory || table.SessionName() != FSessionName ||
      (!FInMemory && table.DatabaseName() != FDatabaseName) ||
      !AnsiSameName(table.TableName(), FTableName))
    return false;
  const TVLMFieldDefs& fields = table.VLMFieldDefs();
  const int32_t column = SystemColumn(fields, FColumnName);
  if (column < 0) return false;  // the own open raises the error as it always did
  FFieldType = fields.GetDef(column)->AdvancedFieldType;
  FColumn = column;
  // The shared loan is kept so the node sees the lender set Table to nullptr.
  FLoan = std::move(Loan);
  return true;
}

bool TVLMExprNodeSystem::ReadsLentTable() const {
  // Once the lender clears the loan, the next GetDataType or GetDataValue falls back to OpenTable.
  return FTable == nullptr && FLoan != nullptr && FLoan->Table != nullptr;
}

TVLMAdvancedFieldType TVLMExprNodeSystem::GetDataType() {
  // While lent, BorrowTable has already set FFieldType; otherwise OpenTable sets it the first
  // time.
  if (!ReadsLentTable()) OpenTable();
  return FFieldType;
}

TVLMVariant& TVLMExprNodeSystem::GetDataValue() {
  if (FOperator != doLASTAUTOINC)
    throw EVLMException(kCodeSystemUnknownOperator, ErrorGUnknownOperator,
                        GetOperatorName(FOperator));
  // A loan cleared since the last call leads to the node's own open here.
  TVLMTable* table = ReadsLentTable() ? FLoan->Table : nullptr;
  if (table == nullptr) {
    OpenTable();
    table = FTable.get();
  }
  FValue.SetNull(AdvancedFieldTypeToBaseFieldType(FFieldType));
  FValue.SetDataAsSignedInt64(table->LastAutoincValue(FColumn));
  return FValue;
}
