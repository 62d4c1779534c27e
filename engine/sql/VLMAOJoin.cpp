#include "engine/sql/VLMAOJoin.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/access/VLMDataSet.h"
#include "engine/core/VLMCursor.h"
#include "engine/core/VLMScan.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "engine/sql/VLMExprNodeComparison.h"
#include "engine/sql/VLMExprNodeConst.h"
#include "engine/sql/VLMExprNodeField.h"
#include "engine/sql/VLMSQLExpression.h"
#include "engine/sql/VLMSQLSelect.h"
#include "platform/CheckedMath.h"
#include "platform/Text1252.h"

namespace {

constexpr int32_t kJoinListsLength = 10330;
constexpr int32_t kJoinLeftField = 10331;
constexpr int32_t kJoinRightField = 10332;
constexpr int32_t kJoinColumnsLength = 10332;
constexpr int32_t kJoinEmptyList = 10333;
constexpr int32_t kJoinSameTable = 10334;
// Iterated before Execute gave both children their rows.
constexpr int32_t kJoinNotExecuted = 10335;

constexpr char kTextListsLength[] = "Error - different lists length. L1 = %d, L2 = %d";
constexpr char kTextInvalidField[] =
    "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, "
    "FieldExists = %d";
constexpr char kTextEmptyList[] = "Empty field list, item count = %d";
constexpr char kTextSameTable[] =
    "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, No2 = %d.";

// A disk table's varchar fields make each of its rows dearer to scan.
constexpr int64_t kVarcharWeight = 5;

bool IsStringType(TVLMAdvancedFieldType Type) {
  return Type == aftChar || Type == aftString || Type == aftWideChar || Type == aftWideString;
}

bool IsVarcharType(TVLMAdvancedFieldType Type) {
  return Type == aftString || Type == aftWideString;
}

bool IsIntegerType(TVLMAdvancedFieldType Type) {
  switch (Type) {
    case aftShortint:
    case aftSmallint:
    case aftInteger:
    case aftLargeint:
    case aftByte:
    case aftWord:
    case aftCardinal:
    case aftAutoInc:
    case aftAutoIncShortint:
    case aftAutoIncSmallint:
    case aftAutoIncInteger:
    case aftAutoIncLargeint:
    case aftAutoIncByte:
    case aftAutoIncWord:
    case aftAutoIncCardinal:
      return true;
    default:
      return false;
  }
}

bool IsIntegerValue(const TVLMVariant& Value) { return IsIntegerFieldType(Value.DataType); }

// A non-null integer value as a signed 64-bit key: read in place when the buffer holds exactly
// its type, else through the value's own conversion (which raises what it raises).
template <typename T>
bool ReadInPlace(const TVLMVariant& Value, int64_t& Key) {
  if (Value.DataSize != static_cast<int32_t>(sizeof(T))) return false;
  T v;
  std::memcpy(&v, Value.Data, sizeof(T));
  Key = static_cast<int64_t>(v);
  return true;
}

// A record's integer field of type T read in place as a signed 64-bit key, when the field is
// exactly T's width (as ReadInPlace reads the value a planned read makes of it).
template <typename T>
bool ReadRecordInt(const uint8_t* Data, const TVLMFieldDef& Field, int64_t& Key) {
  if (Field.MemoryDataSize != static_cast<int32_t>(sizeof(T))) return false;
  T v;
  std::memcpy(&v, Data, sizeof(T));
  Key = static_cast<int64_t>(v);
  return true;
}

int64_t IntegerKey(const TVLMVariant& Value) {
  int64_t key = 0;
  bool read = false;
  switch (Value.DataType) {
    case bftSignedInt8: read = ReadInPlace<int8_t>(Value, key); break;
    case bftSignedInt16: read = ReadInPlace<int16_t>(Value, key); break;
    case bftSignedInt32: read = ReadInPlace<int32_t>(Value, key); break;
    case bftSignedInt64: read = ReadInPlace<int64_t>(Value, key); break;
    case bftUnsignedInt8: read = ReadInPlace<uint8_t>(Value, key); break;
    case bftUnsignedInt16: read = ReadInPlace<uint16_t>(Value, key); break;
    case bftUnsignedInt32: read = ReadInPlace<uint32_t>(Value, key); break;
    default: break;
  }
  return read ? key : Value.GetDataAsSignedInt64();
}

// NULL, or an 8-bit text whose first zero byte is its last.
bool TightText(const TVLMVariant& Value) {
  if (Value.GetIsNull()) return true;
  if (Value.DataType != bftChar && Value.DataType != bftVarchar) return false;
  if (Value.DataSize < 1 || Value.Data == nullptr) return false;
  const auto size = static_cast<size_t>(Value.DataSize);
  return strnlen(static_cast<const char*>(Value.Data), size) == size - 1;
}

// A searched side kept by key is read once whole: it may be a few times the scanned side.
constexpr int64_t kKeyedRowsFactor = 2;
constexpr int64_t kKeyedRowsAlways = 256;

bool RecordIDLess(const TVLMRecordID& A, const TVLMRecordID& B) {
  return A.PageNo != B.PageNo ? A.PageNo < B.PageNo : A.PageItemNo < B.PageItemNo;
}

// The record ID of the dataset's current row (kept after the field data of its buffer).
TVLMRecordID CurrentRecordID(TVLMDataSet& Rows) {
  TVLMRecordID id{0, 0};
  const TRecordBuffer active = Rows.ActiveBuffer();
  TVLMCursor* cursor = Rows.Handle();
  if (active == nullptr || cursor == nullptr) throw EVLMException(kJoinNotExecuted, ErrorLNilPointer);
  std::memcpy(&id, active + cursor->FBookmarkOffset, sizeof id);
  return id;
}

}  // namespace

TVLMAOJoin::TVLMAOJoin(std::unique_ptr<TVLMAO> LeftChild, std::unique_ptr<TVLMAO> RightChild,
                       TVLMJoinType Type, bool Natural, const TVLMFields& LeftFields,
                       const TVLMFields& RightFields)
    : TVLMAO(std::move(LeftChild), std::move(RightChild), "", ""),
      FJoinType(Type),
      FCross(Type == ajtCross),
      FInner(Type == ajtInner),
      FOuter(Type == ajtLeftOuter || Type == ajtRightOuter || Type == ajtFullOuter) {
  if (!FCross && !Natural && LeftFields.Count() != RightFields.Count())
    throw EVLMException(kJoinListsLength, kTextListsLength, LeftFields.Count(),
                        RightFields.Count());
  BuildColumns(Natural);
  if (!FCross && !Natural) {
    ResolveJoinList(LeftFields, FLeftColumns, kJoinLeftField);
    ResolveJoinList(RightFields, FRightColumns, kJoinRightField);
  }
  if (!FCross) {
    if (FLeftColumns.ItemCount() != FRightColumns.ItemCount())
      throw EVLMException(kJoinColumnsLength, kTextListsLength, FLeftColumns.ItemCount(),
                          FRightColumns.ItemCount());
    // An outer join given no column pair is a nested loop over every pair of rows, its ON
    // condition deciding through the join predicate; NATURAL needs a common name.
    if (FLeftColumns.ItemCount() == 0 && (Natural || !FOuter))
      throw EVLMException(kJoinEmptyList, kTextEmptyList, FLeftColumns.ItemCount());
    CheckPairs();
  }
  SetFieldNames();
  Materialized = false;
}

TVLMAOJoin::~TVLMAOJoin() {
  try {
    ClearScanFilter();
  } catch (...) {
    // A destructor does not throw; the child's cursor frees the filter it holds.
  }
}

void TVLMAOJoin::BuildColumns(bool Natural) {
  const int32_t leftCount = Left->FieldCount;
  for (TVLMAO* child : {Left.get(), Right.get()}) {
    for (int32_t i = 0; i < child->FieldCount; ++i) {
      const TVLMFieldLink& source = child->FieldLinks[static_cast<size_t>(i)];
      TVLMFieldLink link;
      link.FieldName = source.FieldName;
      link.SourceFieldName = source.FieldName;
      link.TableName = source.TableName;
      link.TableAlias = source.TableAlias;
      link.DataType = source.DataType;
      link.Precision = source.Precision;
      link.Size = source.Size;
      link.BlobCompressionAlgorithm = source.BlobCompressionAlgorithm;
      link.BlobCompressionLevel = source.BlobCompressionLevel;
      link.BlobBlockSize = source.BlobBlockSize;
      link.Hidden = source.Hidden;
      link.IsExpression = source.IsExpression;
      link.IsAggregated = source.IsAggregated;
      link.SourceAO = child;
      link.FieldNo = i;
      const int32_t own = AppendLink(link);
      if (!Natural || child != Right.get()) continue;
      const std::string name = AnsiUpperCase(source.FieldName);
      for (int32_t l = 0; l < leftCount; ++l) {
        if (AnsiUpperCase(FieldLinks[static_cast<size_t>(l)].FieldName) != name) continue;
        FLeftColumns.Append(l);
        FRightColumns.Append(own);
        FieldLinks[static_cast<size_t>(l)].Hidden = false;
        FieldLinks[static_cast<size_t>(own)].Hidden = false;
        TVLMIntegerArray scratch(0, 4, 4);
        Left->FieldExists(source.FieldName, "", true, scratch, false);
        TVLMIntegerArray scratchRight(0, 4, 4);
        Right->FieldExists(source.FieldName, "", true, scratchRight, false);
      }
    }
  }
}

void TVLMAOJoin::ResolveJoinList(const TVLMFields& Fields, TVLMIntegerArray& Columns,
                                 int32_t Code) {
  for (int32_t k = 0; k < Fields.Count(); ++k) {
    const TVLMSelectListItem& item = Fields[k];
    TVLMIntegerArray found(0, 4, 4);
    const int32_t count = FieldExists(item.FieldName, item.TableName, true, found, false);
    if (count != 1 || found.ItemCount() != 1)
      throw EVLMException(Code, kTextInvalidField, item.TableName, item.FieldName, k, count);
    Columns.Append(found[0]);
  }
}

void TVLMAOJoin::CheckPairs() {
  for (int32_t k = 0; k < FLeftColumns.ItemCount(); ++k) {
    int32_t l = FLeftColumns[k];
    int32_t r = FRightColumns[k];
    const TVLMFieldLink& first = FieldLinks[static_cast<size_t>(l)];
    const TVLMFieldLink& second = FieldLinks[static_cast<size_t>(r)];
    if (first.SourceAO == second.SourceAO)
      throw EVLMException(kJoinSameTable, kTextSameTable, first.FieldName, second.FieldName, l, r);
    if (first.SourceAO == Right.get()) {
      std::swap(l, r);
      FLeftColumns[k] = l;
      FRightColumns[k] = r;
    }
    const TVLMFieldLink& left = FieldLinks[static_cast<size_t>(l)];
    const TVLMFieldLink& right = FieldLinks[static_cast<size_t>(r)];
    FLeftNames.push_back(Left->FieldLinks[static_cast<size_t>(left.FieldNo)].FieldName);
    FRightNames.push_back(Right->FieldLinks[static_cast<size_t>(right.FieldNo)].FieldName);
  }
}

// ---- Result names -----------------------------------------------------------------------------

void TVLMAOJoin::SetResultFields(const TVLMSelectListItem* Items, int32_t High, bool DistinctFlag) {
  TVLMAO::SetResultFields(Items, High, DistinctFlag);
  FixResultFieldNames();
}

void TVLMAOJoin::FixResultFieldNames() {
  for (size_t i = 0; i < FieldLinks.size(); ++i) {
    TVLMFieldLink& link = FieldLinks[i];
    if (link.Hidden || link.DisplayName != link.FieldName ||
        link.FieldName == link.SourceFieldName)
      continue;
    const std::string source = AnsiUpperCase(link.SourceFieldName);
    bool clash = false;
    for (size_t j = 0; j < FieldLinks.size() && !clash; ++j) {
      const TVLMFieldLink& other = FieldLinks[j];
      clash = j != i && !other.Hidden && !other.DisplayName.empty() &&
              AnsiUpperCase(other.SourceFieldName) == source;
    }
    if (!clash) link.DisplayName = link.SourceFieldName;
  }
}

// ---- The side choice --------------------------------------------------------------------------

bool TVLMAOJoin::HasJoinIndex(TVLMCursor& Cursor, const std::vector<std::string>& FieldNames) {
  const TVLMIndexDefs* indexes = Cursor.GetIndexDefs();
  if (indexes == nullptr) return false;
  for (int32_t i = 0; i < indexes->GetCount(); ++i) {
    const TVLMIndexDef& index = *indexes->GetIndexDef(i);
    if (index.GetColumnCount() < 1) continue;
    const std::string leading = AnsiUpperCase(index.GetIndexColumn(0).FieldName);
    for (const std::string& field : FieldNames) {
      const std::string name = AnsiUpperCase(field);
      if (leading != name) continue;
      const TVLMFieldDef* def =
          Cursor.FFieldDefs != nullptr ? Cursor.FFieldDefs->GetFieldDefByName(field) : nullptr;
      if (def != nullptr && IsStringType(def->AdvancedFieldType)) {
        bool unfit = index.GetIndexColumn(0).CaseInsensitive;
        for (int32_t c = 0; c < index.GetColumnCount() && !unfit; ++c)
          unfit = index.GetIndexColumn(c).Descending &&
                  AnsiUpperCase(index.GetIndexColumn(c).FieldName) == name;
        if (unfit) continue;
      }
      return true;
    }
  }
  return false;
}

int64_t TVLMAOJoin::WeightRecordCount(int64_t Count, bool OnDisk, bool HasVarchar) {
  return OnDisk && HasVarchar ? CheckedMul(Count, kVarcharWeight) : Count;
}

int64_t TVLMAOJoin::WeightedRecordCount(TVLMCursor& Cursor) {
  bool varchar = false;
  if (Cursor.FFieldDefs != nullptr)
    for (int32_t i = 0; i < Cursor.FFieldDefs->GetCount() && !varchar; ++i)
      varchar = IsVarcharType(Cursor.FFieldDefs->GetDef(i)->AdvancedFieldType);
  return WeightRecordCount(Cursor.GetRecordCount(), !Cursor.FInMemory && !Cursor.FTemporary,
                           varchar);
}

bool TVLMAOJoin::ChooseScanLeft(TVLMJoinType Type, bool LeftIndexed, bool RightIndexed,
                                int64_t LeftWeighted, int64_t RightWeighted) {
  if (Type == ajtLeftOuter) return true;
  if (Type == ajtRightOuter) return false;
  if (LeftIndexed != RightIndexed) return RightIndexed;
  return LeftWeighted <= RightWeighted;
}

void TVLMAOJoin::ChooseSides() {
  FEofKnown = false;
  if (FStreamed != nullptr) {
    // The streamed side is the scanned one (an outer join's preserved side).
    FScanLeft = FStreamed == Left.get();
    FScannedAO = FStreamed;
    FScanned = nullptr;
    FSearched = (FScanLeft ? Right : Left)->ResultDataSet();
    if (FSearched == nullptr || FSearched->Handle() == nullptr)
      throw EVLMException(kJoinNotExecuted, ErrorLNilPointer);
    return;
  }
  FScannedAO = nullptr;
  TVLMDataSet* left = Left->ResultDataSet();
  TVLMDataSet* right = Right->ResultDataSet();
  if (left == nullptr || right == nullptr || left->Handle() == nullptr ||
      right->Handle() == nullptr)
    throw EVLMException(kJoinNotExecuted, ErrorLNilPointer);
  bool leftIndexed = false, rightIndexed = false;
  int64_t leftWeighted = 0, rightWeighted = 0;
  if (FJoinType == ajtInner || FJoinType == ajtFullOuter) {
    leftIndexed = HasJoinIndex(*left->Handle(), FLeftNames);
    rightIndexed = HasJoinIndex(*right->Handle(), FRightNames);
    if (leftIndexed == rightIndexed) {
      leftWeighted = WeightedRecordCount(*left->Handle());
      rightWeighted = WeightedRecordCount(*right->Handle());
    }
  }
  FScanLeft = ChooseScanLeft(FJoinType, leftIndexed, rightIndexed, leftWeighted, rightWeighted);
  FScanned = FScanLeft ? left : right;
  FSearched = FScanLeft ? right : left;
}

// ---- Searching --------------------------------------------------------------------------------

bool TVLMAOJoin::ApplySearchFilter() {
  const TVLMIntegerArray& scannedColumns = FScanLeft ? FLeftColumns : FRightColumns;
  const std::vector<std::string>& searchedNames = FScanLeft ? FRightNames : FLeftNames;
  // The keys of the scanned row; a NULL key matches nothing.
  std::vector<std::unique_ptr<TVLMVariant>> keys;
  for (int32_t k = 0; k < scannedColumns.ItemCount(); ++k) {
    TVLMVariant value;
    GetFieldValue(value, scannedColumns[k], true, false);
    if (value.GetIsNull()) {
      if (!FKeyed) FSearched->First();
      return false;
    }
    auto key = std::make_unique<TVLMVariant>();
    key->Assign(value, true);
    keys.push_back(std::move(key));
  }
  if (keys.empty()) {
    // No join column: every searched row is a candidate, the predicate alone decides.
    FFilterApplied = true;
    FSearched->First();
    LeftNull = false;
    RightNull = false;
    return SkipToPredicateMatch();
  }
  TVLMCursor* cursor = FSearched->Handle();
  auto filter = std::make_unique<TVLMSQLExpression>();
  FConstants.clear();
  for (size_t k = 0; k < keys.size(); ++k) {
    auto field = std::make_unique<TVLMExprNodeField>(cursor, "", searchedNames[k]);
    auto constant = std::make_unique<TVLMExprNodeConst>();
    constant->Value().Assign(*keys[k], true);
    FConstants.push_back(constant.get());
    filter->AddNode(new TVLMExprNodeComparison(doEQ, std::move(field), std::move(constant), true,
                                               false, false));
  }
  filter->AssignCursor(cursor);
  cursor->FFirstFilter = std::move(filter);
  FFilterApplied = true;
  cursor->DisableRecordBitmap();
  FSearched->First();
  LeftNull = false;
  RightNull = false;
  return SkipToPredicateMatch();
}

bool TVLMAOJoin::SkipToPredicateMatch() {
  if (FPredicate == nullptr || FPredicate->Root() == nullptr) return !FSearched->Eof();
  while (!FSearched->Eof() && !FPredicate->GetResult()) FSearched->Next();
  return !FSearched->Eof();
}

void TVLMAOJoin::AddJoinPredicate(std::unique_ptr<TVLMSQLExpression> Parts) {
  if (Parts == nullptr || Parts->Root() == nullptr) return;
  if (FPredicate == nullptr)
    FPredicate = std::move(Parts);
  else
    FPredicate->TakeParts(*Parts);
}

void TVLMAOJoin::Execute(bool MaterializeFlag) {
  const TForgetEof forget(*this);
  // Bound first: binding makes the children's columns it reads visible, so they copy them.
  if (FPredicate != nullptr) FPredicate->AssignAO(this);
  FStreamed = nullptr;
  TVLMAOJoin* streamed = StreamableChild();
  if (streamed == nullptr) {
    TVLMAO::Execute(MaterializeFlag);
    return;
  }
  // The base's steps, the streamed child prepared instead of copied.
  Materialize = MaterializeFlag;
  try {
    if (Filter != nullptr) Filter->AssignAO(this);
    RunChildren(streamed);
    if (IndexByAllFields) SetResultIndexByAllFields();
    DoMaterialize();
  } catch (...) {
    FreeResultIndexLists();
    throw;
  }
  FreeResultIndexLists();
}

TVLMAOJoin* TVLMAOJoin::StreamableChild() {
  if (FJoinType != ajtLeftOuter && FJoinType != ajtRightOuter) return nullptr;
  auto* child = dynamic_cast<TVLMAOJoin*>(FJoinType == ajtLeftOuter ? Left.get() : Right.get());
  if (child == nullptr || child->FCross || child->Materialized) return nullptr;
  // Only a child whose rows are its joined rows as they come: no filter, window, DISTINCT,
  // order, projection or target of its own.
  if (child->Filter != nullptr || child->TopRowCount >= 0 || child->FirstRowNumber > 1 ||
      child->Distinct || child->IndexFieldNames != nullptr || child->IndexByAllFields ||
      child->Projection.ItemCount() > 0 || child->HasExpressions || child->HasAggregates ||
      !child->ResultTableName.empty() || child->RequestLive)
    return nullptr;
  return child;
}

void TVLMAOJoin::PrepareStreamed() {
  const TForgetEof forget(*this);
  if (FPredicate != nullptr) FPredicate->AssignAO(this);
  FStreamed = nullptr;
  RunChildren(StreamableChild());
}

void TVLMAOJoin::RunChildren(TVLMAOJoin* streamed) {
  if (Left.get() == streamed)
    streamed->PrepareStreamed();
  else
    Left->Execute(false);
  if (Right.get() == streamed)
    streamed->PrepareStreamed();
  else
    Right->Execute(false);
  FStreamed = streamed;
}

void TVLMAOJoin::ScannedFirst() {
  if (FScannedAO != nullptr)
    FScannedAO->First();
  else
    FScanned->First();
}

void TVLMAOJoin::ScannedNext() {
  if (FScannedAO != nullptr)
    FScannedAO->Next();
  else
    FScanned->Next();
}

bool TVLMAOJoin::ScannedEof() {
  return FScannedAO != nullptr ? FScannedAO->GetEof() : FScanned->Eof();
}

int64_t TVLMAOJoin::ScannedRowsAtLeast(int64_t Limit) {
  // A streamed outer join gives at least one row for each row it scans.
  if (FScannedAO != nullptr) {
    auto* join = dynamic_cast<TVLMAOJoin*>(FScannedAO);
    return join != nullptr && join->FJoinType != ajtInner ? join->ScannedRowsAtLeast(Limit) : 0;
  }
  // Counted no further than asked: a filtered walk counts without listing the visible records.
  return VLMVisibleRecordsUpTo(FScanned->Handle(), Limit);
}

void TVLMAOJoin::ClearInstalledFilter(bool Reposition) {
  // Without join columns nothing was installed (no constants).
  if (!FConstants.empty()) {
    FConstants.clear();
    TVLMCursor* cursor = FSearched->Handle();
    cursor->DisableRecordBitmap();
    cursor->FFirstFilter.reset();
  }
  if (Reposition) FSearched->First();
}

void TVLMAOJoin::ClearScanFilter() {
  const TForgetEof forget(*this);
  if (FFilterApplied && FSearched != nullptr && Left != nullptr && Right != nullptr) ClearFilter();
  FFilterApplied = false;
  DropKeyedRows();
  if (FStreamed != nullptr && (FStreamed == Left.get() || FStreamed == Right.get()))
    FStreamed->ClearScanFilter();
}

void TVLMAOJoin::SwitchToRest() {
  ClearFilter(false);
  FSearched->First();
  FScanningRest = true;
  // The scanned side reads NULL from now on, the searched side never (a last scanned row
  // without a match left the searched side's flag set).
  LeftNull = FScanLeft;
  RightNull = !FScanLeft;
  std::sort(FMatched.begin(), FMatched.end(), RecordIDLess);
}

void TVLMAOJoin::SetOuterRow() {
  if (FScanLeft)
    RightNull = true;
  else
    LeftNull = true;
}

void TVLMAOJoin::StoreMatch() {
  // A vector grows geometrically: one scanned row may match any number of searched rows.
  FMatched.push_back(CurrentRecordID(*FSearched));
}

bool TVLMAOJoin::IsMatched() {
  return std::binary_search(FMatched.begin(), FMatched.end(), CurrentRecordID(*FSearched),
                            RecordIDLess);
}

// ---- Iteration --------------------------------------------------------------------------------

void TVLMAOJoin::InternalFirst() {
  const TForgetEof forget(*this);
  LeftNull = false;
  RightNull = false;
  if (FCross) {
    Left->First();
    Right->First();
    return;
  }
  ClearScanFilter();
  ChooseSides();
  FConstants.clear();
  FMatched.clear();
  ScannedFirst();
  FSearched->First();
  FScanningRest = false;
  FSearchedEmpty = FSearched->Handle()->GetRecordCount() < 1;
  FKeyed = !FSearchedEmpty && !ScannedEof() && CanKeyRows() && KeyRows();
  FKeyedRun = FKeyed;
  if (FJoinType == ajtFullOuter && ScannedEof()) {
    SwitchToRest();
    if (!FSearched->Eof() && IsMatched()) InternalNext();
    return;
  }
  if (ScannedEof()) return;
  if (ApplyFilterAndCheckIfRecordsFound()) {
    if (FJoinType == ajtFullOuter) StoreMatch();
  } else if (FInner) {
    InternalNext();
  } else {
    SetOuterRow();
  }
}

void TVLMAOJoin::CrossNext() {
  Right->Next();
  if (!Right->GetEof()) return;
  Left->Next();
  if (!Left->GetEof()) Right->First();
}

void TVLMAOJoin::InternalNext() {
  // Where the move itself tells the answer InternalGetEof would find afterwards (a join that is
  // neither CROSS nor FULL OUTER: the end when the scanned side ended, else not), that answer is
  // kept; anywhere else, and after a failure, it is forgotten.
  struct TEofAfterMove {
    TVLMAOJoin& Join;
    int8_t Answer = -1;  // -1: not told
    ~TEofAfterMove() {
      Join.FEofAnswer = Answer > 0;
      Join.FEofKnown = Answer >= 0;
    }
  } after{*this};
  FEofKnown = false;
  if (FCross) {
    CrossNext();
    return;
  }
  const auto told = [&](bool Eof) {
    if (FJoinType != ajtFullOuter) after.Answer = Eof ? 1 : 0;
  };
  for (;;) {
    if (FScanningRest) {
      FSearched->Next();
      if (FSearched->Eof() || !IsMatched()) return;
      continue;
    }
    if (FFilterApplied && FRowKeyed) {
      if (++FKeyedPlace < FKeyedMatches->size()) {
        SetKeyedRow((*FKeyedMatches)[FKeyedPlace]);
        told(false);
        return;
      }
      ClearFilter(false);
    } else if (FFilterApplied) {
      FSearched->Next();
      if (SkipToPredicateMatch()) {
        if (FJoinType == ajtFullOuter) StoreMatch();
        told(false);
        return;
      }
      // The next scanned row's filter (or the rest of a FULL OUTER join) positions the
      // searched side.
      ClearFilter(false);
    }
    ScannedNext();
    if (ScannedEof()) {
      if (FJoinType != ajtFullOuter) {
        told(true);
        return;
      }
      SwitchToRest();
      if (FSearched->Eof() || !IsMatched()) return;
      continue;
    }
    LeftNull = false;
    RightNull = false;
    if (ApplyFilterAndCheckIfRecordsFound()) {
      if (FJoinType == ajtFullOuter) StoreMatch();
      told(false);
      return;
    }
    if (!FOuter) continue;
    SetOuterRow();
    told(false);
    return;
  }
}

bool TVLMAOJoin::InternalGetEof() {
  if (FEofKnown && !FCross) return FEofAnswer;
  return FindEof();
}

bool TVLMAOJoin::FindEof() {
  if (FCross) return Left->GetEof() || Right->GetEof();
  if (FScanned == nullptr && FScannedAO == nullptr)
    FEofAnswer = true;
  else if (FJoinType == ajtFullOuter)
    FEofAnswer = FScanningRest && FSearched->Eof();
  else
    FEofAnswer = (FInner && FSearchedEmpty) || ScannedEof();
  FEofKnown = true;
  return FEofAnswer;
}

int64_t TVLMAOJoin::InternalGetRecordCount() {
  if (Materialized) return TVLMAO::InternalGetRecordCount();
  if (FCross && Left != nullptr && Right != nullptr)
    return CheckedMul(Left->GetRecordCount(), Right->GetRecordCount());
  return 0;
}

// ---- Keyed rows -------------------------------------------------------------------------------

bool TVLMAOJoin::CanKeyRows() {
  if (FJoinType != ajtInner && FJoinType != ajtLeftOuter && FJoinType != ajtRightOuter)
    return false;
  if (FPredicate != nullptr && FPredicate->Root() != nullptr) return false;
  if (FLeftColumns.ItemCount() == 0) return false;
  for (int32_t k = 0; k < FLeftColumns.ItemCount(); ++k) {
    if (!IsIntegerType(FieldLinks[static_cast<size_t>(FLeftColumns[k])].DataType) ||
        !IsIntegerType(FieldLinks[static_cast<size_t>(FRightColumns[k])].DataType))
      return false;
  }
  TVLMAO* searched = FScanLeft ? Right.get() : Left.get();
  const int32_t first = FScanLeft ? Left->FieldCount : 0;
  for (int32_t c = 0; c < searched->FieldCount; ++c)
    if (IsBLOBFieldType(searched->FieldLinks[static_cast<size_t>(c)].DataType) &&
        !FieldLinks[static_cast<size_t>(first + c)].Hidden)
      return false;
  const int64_t searchedRows = FSearched->Handle()->GetRecordCount();
  if (searchedRows > kKeyedRowsLimit) return false;
  // searchedRows <= scanned rows * kKeyedRowsFactor, the scanned rows counted only as far as
  // that needs.
  const int64_t needed = (searchedRows + kKeyedRowsFactor - 1) / kKeyedRowsFactor;
  if (ScannedRowsAtLeast(needed) >= needed) return true;
  if (searchedRows > kKeyedRowsAlways) return false;
  // A small searched side is kept whatever the scanned side's size, except where the scanned
  // rows are counted (a result dataset, not a streamed join) and an index led by a join column
  // answers each one's search: a few scanned rows (a read by key on the other side) then each
  // read their partners through that index instead of every row being read once.
  return FScannedAO != nullptr ||
         !HasJoinIndex(*FSearched->Handle(), FScanLeft ? FRightNames : FLeftNames);
}

TVLMVariant* TVLMAOJoin::AddKeyedRow(int32_t Columns) {
  // Blocks of about 512 values (at least one row): few allocations, and a row never spans two.
  constexpr size_t kBlockValues = 512;
  const size_t rowValues = static_cast<size_t>(Columns) * 2;
  const size_t blockRows = std::max<size_t>(1, kBlockValues / std::max<size_t>(1, rowValues));
  const size_t inBlock = FKeyedRowStarts.size() % blockRows;
  if (inBlock == 0) FKeyedBlocks.push_back(std::make_unique<TVLMVariant[]>(blockRows * rowValues));
  TVLMVariant* const row = FKeyedBlocks.back().get() + inBlock * rowValues;
  FKeyedRowStarts.push_back(row);
  return row;
}

bool TVLMAOJoin::KeyRows() {
  DropKeyedRows();
  TVLMAO* searched = FScanLeft ? Right.get() : Left.get();
  const TVLMIntegerArray& searchedColumns = FScanLeft ? FRightColumns : FLeftColumns;
  const int32_t columns = searched->FieldCount;
  const int32_t first = FScanLeft ? Left->FieldCount : 0;
  std::vector<int32_t> keyColumns;
  FKeyedUnread.assign(static_cast<size_t>(columns), 0);
  FKeyedTightTexts.assign(static_cast<size_t>(columns), 1);
  for (int32_t c = 0; c < columns; ++c) {
    const TVLMFieldLink& link = searched->FieldLinks[static_cast<size_t>(c)];
    // A BLOB column nobody reads is not kept (CanKeyRows refuses a read one), nor any column
    // hidden both here and in the searched operator: nothing bound it (binding a column makes
    // it visible in the operators below the one it binds to).
    const bool hidden = FieldLinks[static_cast<size_t>(first + c)].Hidden;
    FKeyedUnread[static_cast<size_t>(c)] = static_cast<uint8_t>(
        (link.DataSet == nullptr && link.SourceAO == nullptr && !link.IsExpression) ||
        (IsBLOBFieldType(link.DataType) && hidden) || (hidden && link.Hidden));
  }
  for (int32_t k = 0; k < searchedColumns.ItemCount(); ++k) {
    const int32_t column = FieldLinks[static_cast<size_t>(searchedColumns[k])].FieldNo;
    if (FKeyedUnread[static_cast<size_t>(column)] != 0) return false;
    keyColumns.push_back(column);
  }
  try {
    int32_t row = 0;
    std::vector<int64_t> key(keyColumns.size());
    FKeyedRows.Reset(keyColumns.size());
    // Each kept column read at its source (as the searched operator's GetFieldValue reads it),
    // its way there found once: two routes a column, without and with table numbering.
    std::vector<TVLMColumnRoute> routes(static_cast<size_t>(columns) * 2);
    for (int32_t c = 0; c < columns; ++c)
      if (FKeyedUnread[static_cast<size_t>(c)] == 0)
        for (const bool tableNumbering : {false, true})
          searched->RouteColumn(c, tableNumbering, true,
                                routes[static_cast<size_t>(c) * 2 + (tableNumbering ? 1 : 0)]);
    // Both routes of a column may end at the same planned field of the same dataset, no join
    // between to decide otherwise: the numbering then changes nothing while the dataset reads
    // through the planned cursor (the planned read takes neither the number nor the numbering),
    // and the second read is the first's value again.
    std::vector<uint8_t> sameRead(static_cast<size_t>(columns), 0);
    for (int32_t c = 0; c < columns; ++c) {
      if (FKeyedUnread[static_cast<size_t>(c)] != 0) continue;
      const TVLMColumnRoute& plain = routes[static_cast<size_t>(c) * 2];
      const TVLMColumnRoute& numbered = routes[static_cast<size_t>(c) * 2 + 1];
      sameRead[static_cast<size_t>(c)] = static_cast<uint8_t>(
          plain.Levels.empty() && numbered.Levels.empty() &&
          plain.End.Kind == TVLMColumnSource::TKind::DataSet &&
          numbered.End.Kind == TVLMColumnSource::TKind::DataSet && plain.End.DataSet != nullptr &&
          plain.End.DataSet == numbered.End.DataSet && plain.EndRead.Cursor != nullptr &&
          plain.EndRead.Cursor == numbered.EndRead.Cursor &&
          plain.EndRead.Field == numbered.EndRead.Field &&
          plain.EndRead.TableFieldNo == numbered.EndRead.TableFieldNo);
    }
    // A value lent by a dataset or a join below is kept as a copy of its own.
    const auto own = [](TVLMVariant& value) {
      if (!value.BorrowedData) return;
      TVLMVariant lent;
      lent.Assign(value, false);
      value.Assign(lent, true);
    };
    for (FSearched->First(); !FSearched->Eof(); FSearched->Next()) {
      TVLMVariant* const kept = AddKeyedRow(columns);
      for (int32_t c = 0; c < columns; ++c) {
        TVLMVariant& plain = kept[static_cast<size_t>(c) * 2];
        TVLMVariant& numbered = kept[static_cast<size_t>(c) * 2 + 1];
        if (FKeyedUnread[static_cast<size_t>(c)] != 0) {
          FKeyedTightTexts[static_cast<size_t>(c)] = 0;
          continue;
        }
        const TVLMColumnRoute& plainRoute = routes[static_cast<size_t>(c) * 2];
        ReadRoute(plain, plainRoute, true);
        if (sameRead[static_cast<size_t>(c)] != 0 &&
            plainRoute.End.DataSet->Handle() == plainRoute.EndRead.Cursor)
          numbered.Assign(plain, false);
        else
          ReadRoute(numbered, routes[static_cast<size_t>(c) * 2 + 1], true);
        // Both numberings usually read the same bytes of the same record: the second then
        // borrows the first's copy, which lives as long (both go with the kept rows).
        const bool same = plain.BorrowedData && numbered.BorrowedData && !plain.GetIsNull() &&
                          !numbered.GetIsNull() && plain.Data == numbered.Data &&
                          plain.DataSize == numbered.DataSize &&
                          plain.DataType == numbered.DataType;
        own(plain);
        if (same)
          numbered.SetData(plain.Data, plain.DataSize, plain.DataType, false);
        else
          own(numbered);
        uint8_t& tight = FKeyedTightTexts[static_cast<size_t>(c)];
        if (tight != 0 && !(TightText(plain) && (same || TightText(numbered)))) tight = 0;
      }
      bool nullKey = false;
      for (size_t k = 0; k < keyColumns.size() && !nullKey; ++k) {
        const TVLMVariant& value = kept[static_cast<size_t>(keyColumns[k]) * 2 + 1];
        nullKey = value.GetIsNull();
        if (nullKey) break;
        if (!IsIntegerValue(value)) {
          DropKeyedRows();
          return false;
        }
        key[k] = IntegerKey(value);
      }
      // NULL = x is never true: a row with a NULL key matches nothing.
      if (!nullKey) FKeyedRows.Add(key.data(), row);
      row = CheckedAdd(row, int32_t{1});
    }
  } catch (...) {
    // The filters find the rows instead, and meet the failure (if any) where they read.
    DropKeyedRows();
    return false;
  }
  FKeyedAO = searched;
  FKeyedColumns = columns;
  ++FKeyedGeneration;
  return true;
}

void TVLMAOJoin::PlanLevelKept(const TVLMColumnRoute::TLevel& Level, bool PassFlag,
                               bool AllowHidden, TKeptLevelPlan& Plan) const {
  const int32_t column = Level.SourceColumn;
  Plan.Generation = FKeyedGeneration;
  Plan.Kept = AllowHidden && Level.Join == this && Level.Source != nullptr &&
              Level.Source == FKeyedAO && column >= 0 && column < FKeyedColumns &&
              FKeyedUnread[static_cast<size_t>(column)] == 0;
  Plan.Tight = Plan.Kept && LevelKeptTextsTight(Level);
  Plan.Place = Plan.Kept ? static_cast<size_t>(column) * 2 + (PassFlag ? 1 : 0) : 0;
}

// Inlined into its one caller, the probe of every scanned row.
[[gnu::always_inline]] inline TVLMAOJoin::TProbeRead TVLMAOJoin::ReadProbeKey(
    const TVLMColumnRoute& Route, int64_t& Key) {
  // The decided place in the join's scratch: written whole where a level decides.
  const TVLMColumnSource& source = DecideRoute(Route, FProbeSource);
  switch (source.Kind) {
    case TVLMColumnSource::TKind::Null:
      return TProbeRead::Null;
    case TVLMColumnSource::TKind::Kept:
      if (source.Kept->GetIsNull()) return TProbeRead::Null;
      if (!IsIntegerValue(*source.Kept)) return TProbeRead::NotInteger;
      Key = IntegerKey(*source.Kept);
      return TProbeRead::Integer;
    case TVLMColumnSource::TKind::DataSet: {
      // Only a route's end reads a dataset. Its planned field read in the dataset's record where
      // ReadPlannedField would read it, when it is an integer of its type's own width.
      const TVLMFieldRead& read = Route.EndRead;
      const TRecordBuffer record =
          read.Cursor != nullptr && read.Field != nullptr &&
                  source.DataSet->Handle() == read.Cursor
              ? source.DataSet->ActiveBuffer()
              : nullptr;
      if (record == nullptr) break;
      if (CheckNullFlag(read.TableFieldNo, record)) return TProbeRead::Null;
      const TVLMFieldDef& field = *read.Field;
      const uint8_t* data = record + field.MemoryOffset;
      int64_t key = 0;
      bool inPlace = false;
      switch (field.BaseFieldType) {
        case bftSignedInt8: inPlace = ReadRecordInt<int8_t>(data, field, key); break;
        case bftSignedInt16: inPlace = ReadRecordInt<int16_t>(data, field, key); break;
        case bftSignedInt32: inPlace = ReadRecordInt<int32_t>(data, field, key); break;
        case bftSignedInt64: inPlace = ReadRecordInt<int64_t>(data, field, key); break;
        case bftUnsignedInt8: inPlace = ReadRecordInt<uint8_t>(data, field, key); break;
        case bftUnsignedInt16: inPlace = ReadRecordInt<uint16_t>(data, field, key); break;
        case bftUnsignedInt32: inPlace = ReadRecordInt<uint32_t>(data, field, key); break;
        default: break;
      }
      if (!inPlace) break;
      Key = key;
      return TProbeRead::Integer;
    }
    case TVLMColumnSource::TKind::Operator:
      break;
  }
  // Read as a value, lent, not copied.
  ReadRoute(FProbeValue, Route, true);
  if (FProbeValue.GetIsNull()) return TProbeRead::Null;
  if (!IsIntegerValue(FProbeValue)) return TProbeRead::NotInteger;
  Key = IntegerKey(FProbeValue);
  return TProbeRead::Integer;
}

namespace {

// How FindInPlaceMatches reads a key column of this route (TVLMAOJoin::FProbeInPlace), and where.
template <typename TKind>
TKind ProbeInPlaceKind(const TVLMColumnRoute& Route, size_t& Offset) {
  // One level that may keep the key's value: its decision alone, then the route's end.
  if (Route.Levels.size() == 1 && Route.Levels.front().Source != nullptr) return TKind::Kept;
  if (Route.End.Kind != TVLMColumnSource::TKind::DataSet || Route.End.DataSet == nullptr ||
      Route.EndRead.Cursor == nullptr || Route.EndRead.Field == nullptr)
    return TKind::No;
  for (const TVLMColumnRoute::TLevel& level : Route.Levels)
    if (level.Source != nullptr) return TKind::No;
  const TVLMFieldDef& field = *Route.EndRead.Field;
  const auto width = [&field](size_t Size) {
    return field.MemoryDataSize == static_cast<int32_t>(Size);
  };
  TKind kind = TKind::No;
  switch (field.BaseFieldType) {
    case bftSignedInt8:
      kind = width(1) ? TKind::S8 : TKind::No;
      break;
    case bftSignedInt16:
      kind = width(2) ? TKind::S16 : TKind::No;
      break;
    case bftSignedInt32:
      kind = width(4) ? TKind::S32 : TKind::No;
      break;
    case bftSignedInt64:
      kind = width(8) ? TKind::S64 : TKind::No;
      break;
    case bftUnsignedInt8:
      kind = width(1) ? TKind::U8 : TKind::No;
      break;
    case bftUnsignedInt16:
      kind = width(2) ? TKind::U16 : TKind::No;
      break;
    case bftUnsignedInt32:
      kind = width(4) ? TKind::U32 : TKind::No;
      break;
    default:
      break;
  }
  if (field.MemoryOffset < 0) return TKind::No;
  Offset = static_cast<size_t>(field.MemoryOffset);
  return kind;
}

template <typename T>
int64_t LoadKey(const uint8_t* Data) {
  T v;
  std::memcpy(&v, Data, sizeof(T));
  return static_cast<int64_t>(v);
}

}  // namespace

// Inlined into the probe of every scanned row: ReadProbeKey's answer for a route that
// FProbeInPlace describes, without deciding the route level by level.
[[gnu::always_inline]] inline bool TVLMAOJoin::FindInPlaceMatches(bool& Found, bool& NullKey) {
  const TVLMColumnRoute& route = FProbeRoutes.front();
  if (FProbeInPlace == TProbeInPlace::Kept) {
    // The level's kept value; any other decision, or none, goes the general way.
    // The route's one level deciding NULL (its side without a row) is the key's NULL.
    const TVLMColumnRoute::TLevel& level = route.Levels.front();
    if (!level.Join->LevelSource(level, route.PassFlag, route.AllowHidden, FProbeSource))
      return FindKeyedMatches(Found, NullKey);
    if (FProbeSource.Kind == TVLMColumnSource::TKind::Null) {
      NullKey = true;
      return true;
    }
    if (FProbeSource.Kind != TVLMColumnSource::TKind::Kept) return FindKeyedMatches(Found, NullKey);
    const TVLMVariant& kept = *FProbeSource.Kept;
    if (kept.GetIsNull()) {
      NullKey = true;
      return true;
    }
    int64_t key = 0;
    // A 32-bit integer of its own width (the common key), as IntegerKey reads it.
    if (kept.DataType == bftSignedInt32 && kept.DataSize == 4) {
      key = LoadKey<int32_t>(static_cast<const uint8_t*>(kept.Data));
    } else {
      if (!IsIntegerValue(kept)) return false;
      key = IntegerKey(kept);
    }
    return TakeKeyedMatches(FKeyedRows.Find(&key), Found);
  }
  // A level decides only while its input is empty; then the route is followed as it is.
  for (const TVLMColumnRoute::TLevel& level : route.Levels)
    if (level.Join->EmptyInput) return FindKeyedMatches(Found, NullKey);
  TVLMDataSet* const dataSet = route.End.DataSet;
  const TVLMFieldRead& read = route.EndRead;
  const uint8_t* const record =
      dataSet->Handle() == read.Cursor ? dataSet->ActiveBuffer() : nullptr;
  if (record == nullptr) return FindKeyedMatches(Found, NullKey);
  // The key field's null flag, its byte and bit found with the route (CheckNullFlag's).
  if ((record[FProbeNullByte] & FProbeNullBit) != 0) {
    NullKey = true;
    return true;
  }
  const uint8_t* const data = record + FProbeOffset;
  int64_t key = 0;
  // A 32-bit key (the common one) before the switch.
  if (FProbeInPlace == TProbeInPlace::S32) {
    key = LoadKey<int32_t>(data);
    return TakeKeyedMatches(FKeyedRows.Find(&key), Found);
  }
  switch (FProbeInPlace) {
    case TProbeInPlace::S8:
      key = LoadKey<int8_t>(data);
      break;
    case TProbeInPlace::S16:
      key = LoadKey<int16_t>(data);
      break;
    case TProbeInPlace::S32:
      key = LoadKey<int32_t>(data);
      break;
    case TProbeInPlace::S64:
      key = LoadKey<int64_t>(data);
      break;
    case TProbeInPlace::U8:
      key = LoadKey<uint8_t>(data);
      break;
    case TProbeInPlace::U16:
      key = LoadKey<uint16_t>(data);
      break;
    case TProbeInPlace::U32:
      key = LoadKey<uint32_t>(data);
      break;
    case TProbeInPlace::No:
    case TProbeInPlace::Kept:
      return FindKeyedMatches(Found, NullKey);
  }
  return TakeKeyedMatches(FKeyedRows.Find(&key), Found);
}

[[gnu::always_inline]] inline bool TVLMAOJoin::TakeKeyedMatches(const std::vector<int32_t>* Matches,
                                                                bool& Found) {
  Found = Matches != nullptr;
  if (!Found) return true;
  FFilterApplied = true;
  FRowKeyed = true;
  FKeyedMatches = Matches;
  FKeyedPlace = 0;
  SetKeyedRow(Matches->front());
  LeftNull = false;
  RightNull = false;
  return true;
}

bool TVLMAOJoin::FindKeyedMatches(bool& Found, bool& NullKey) {
  const TVLMIntegerArray& ScannedColumns = FScanLeft ? FLeftColumns : FRightColumns;
  const auto columns = static_cast<size_t>(ScannedColumns.ItemCount());
  if (FProbeKey.size() != columns || FProbeRoutes.size() != columns) {
    FProbeKey.resize(columns);
    FProbeRoutes.resize(columns);
    for (int32_t k = 0; k < ScannedColumns.ItemCount(); ++k)
      RouteColumn(ScannedColumns[k], true, false, FProbeRoutes[static_cast<size_t>(k)]);
    FProbeInPlace = columns == 1
                        ? ProbeInPlaceKind<TProbeInPlace>(FProbeRoutes.front(), FProbeOffset)
                        : TProbeInPlace::No;
    if (FProbeInPlace != TProbeInPlace::No && FProbeInPlace != TProbeInPlace::Kept) {
      const int32_t nullNo = FProbeRoutes.front().EndRead.TableFieldNo;
      if (nullNo < 0) {
        FProbeInPlace = TProbeInPlace::No;
      } else {
        FProbeNullByte = static_cast<size_t>(nullNo / 8);
        FProbeNullBit = static_cast<uint8_t>(1u << (nullNo % 8));
      }
    }
  }
  const TVLMColumnRoute* const routes = FProbeRoutes.data();
  int64_t* const keys = FProbeKey.data();
  for (size_t k = 0; k < columns; ++k) {
    // Read at its source (a dataset's record, a key kept by a join below), in place.
    switch (ReadProbeKey(routes[k], keys[k])) {
      case TProbeRead::Null:
        // NULL = x is never true: no match, and nothing to search.
        NullKey = true;
        return true;
      case TProbeRead::NotInteger:
        return false;
      case TProbeRead::Integer:
        break;
    }
  }
  return TakeKeyedMatches(FKeyedRows.Find(keys), Found);
}

void TVLMAOJoin::DropKeyedRows() {
  FEofKnown = false;
  ++FKeyedGeneration;
  if (FRowKeyed) {
    FRowKeyed = false;
    FFilterApplied = false;
  }
  FKeyedMatches = nullptr;
  FKeyedPlace = 0;
  SetKeyedRow(-1);
  FKeyed = false;
  FKeyedAO = nullptr;
  FKeyedColumns = 0;
  FKeyedRowStarts.clear();
  FKeyedBlocks.clear();
  FKeyedUnread.clear();
  FKeyedTightTexts.clear();
  FKeyedRows.Clear();
  FProbeRoutes.clear();
  FProbeInPlace = TProbeInPlace::No;
}

const TVLMVariant* TVLMAOJoin::KeptValue(int32_t n, bool PassFlag, bool AllowHidden) const {
  if (!FRowKeyed || FKeyedRowValues == nullptr || Materialized || n < 0 || n >= FieldCount)
    return nullptr;
  const TVLMFieldLink& link = FieldLinks[static_cast<size_t>(n)];
  if (link.SourceAO != FKeyedAO || link.DataSet != nullptr || link.IsExpression || EmptyInput ||
      link.FieldNo < 0 || link.FieldNo >= FKeyedColumns ||
      FKeyedUnread[static_cast<size_t>(link.FieldNo)] != 0 || (FScanLeft ? RightNull : LeftNull))
    return nullptr;
  // A hidden column read without leave raises, wherever the searched side stands.
  if (!AllowHidden &&
      (link.Hidden || FKeyedAO->FieldLinks[static_cast<size_t>(link.FieldNo)].Hidden))
    return nullptr;
  return &FKeyedRowValues[static_cast<size_t>(link.FieldNo) * 2 + (PassFlag ? 1 : 0)];
}

void TVLMAOJoin::GetFieldValue(TVLMVariant& Value, int32_t n, bool PassFlag, bool AllowHidden) {
  const TVLMVariant* kept = KeptValue(n, PassFlag, AllowHidden);
  if (kept == nullptr) return TVLMAO::GetFieldValue(Value, n, PassFlag, AllowHidden);
  Value.Assign(*kept, true);
}

void TVLMAOJoin::RouteColumn(int32_t n, bool PassFlag, bool AllowHidden, TVLMColumnRoute& Route) {
  // What the base's read refuses or computes itself is read through it.
  TVLMAO::RouteColumn(n, PassFlag, AllowHidden, Route);
  if (n < 0 || n >= FieldCount) return;
  const TVLMFieldLink& link = FieldLinks[static_cast<size_t>(n)];
  if ((link.DataSet == nullptr && link.SourceAO == nullptr) || (!AllowHidden && link.Hidden) ||
      link.IsExpression)
    return;
  if (link.DataSet != nullptr) {
    Route.Levels.push_back({this, n, nullptr, -1});
    EndRouteAtDataSet(Route, link.DataSet, link.FieldNo);
    return;
  }
  link.SourceAO->RouteColumn(link.FieldNo, PassFlag, AllowHidden, Route);
  // The preserved side of a LEFT (RIGHT) OUTER join always has a row and is never the kept
  // side, and a join's input never counts as empty: this join cannot decide such a column.
  const bool preserved = (FJoinType == ajtLeftOuter && link.SourceAO == Left.get()) ||
                         (FJoinType == ajtRightOuter && link.SourceAO == Right.get());
  if (!preserved)
    Route.Levels.insert(Route.Levels.begin(), {this, n, link.SourceAO, link.FieldNo});
}

bool TVLMAOJoin::RowSource(int32_t n, bool PassFlag, bool AllowHidden,
                           TVLMColumnSource& Source) const {
  if (EmptyInput) {
    Source = TVLMColumnSource{};
    Source.AO = const_cast<TVLMAOJoin*>(this);
    Source.Column = n;
    return true;
  }
  const TVLMFieldLink& link = FieldLinks[static_cast<size_t>(n)];
  if (link.DataSet != nullptr) return false;
  if (const TVLMVariant* kept = KeptValue(n, PassFlag, AllowHidden)) {
    Source = TVLMColumnSource{};
    Source.Kind = TVLMColumnSource::TKind::Kept;
    Source.Kept = kept;
    return true;
  }
  if ((LeftNull && link.SourceAO == Left.get()) || (RightNull && link.SourceAO == Right.get())) {
    Source = TVLMColumnSource{};
    Source.Kind = TVLMColumnSource::TKind::Null;
    return true;
  }
  return false;
}
