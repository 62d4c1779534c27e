/*
 * Implements the set-operator node in three parts. Construction runs both children and pairs their
 * shown columns into result links bound to the left dataset. For INTERSECT and EXCEPT it also
 * copies the searched child's paired values into an indexed temporary key table. Iteration either
 * walks the left rows and then the right rows (UNION), or advances the scanned child until a key
 * lookup gives the wanted outcome. FieldLinks, LeftIndices, RightIndices and FKeyTypes stay
 * aligned by pair position, which ShowLeftAO, ShowRightAO and FillKeyTable rely on.
 */
#include "engine/sql/VLMAOUnion.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/access/VLMDataSet.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMVariantCast.h"
#include "engine/sql/VLMAOResultTable.h"
#include "engine/sql/VLMSQLExpression.h"
#include "engine/sql/VLMSQLSelect.h"
#include "platform/Text1252.h"

namespace {

// Construction error codes: the first three go with shared engine messages, the last two with the
// local format strings below.
constexpr int32_t kUnionEmptyByList = 10337;
constexpr int32_t kUnionListsLength = 10338;
constexpr int32_t kUnionNoPair = 10339;
constexpr int32_t kUnionNotComparable = 30421;
constexpr int32_t kUnionNoCommonType = 30422;

constexpr char kNotComparable[] = "Column '%s' cannot be compared in UNION, INTERSECT or EXCEPT";
constexpr char kNoCommonType[] = "Columns '%s' and '%s' have no common type";
constexpr char kKeyTablePrefix[] = "TEMPORARY_TABLE_";
constexpr char kKeyIndexPrefix[] = "TEMPORARY_TABLE_INDEX_";

// The types whose values an index can order: aftChar through aftTimeStamp.
bool Comparable(TVLMAdvancedFieldType Type) {
  // Rests on enum order: any type declared between aftChar and aftTimeStamp counts as orderable.
  return Type >= aftChar && Type <= aftTimeStamp;
}

// The plain type of the same storage type as an auto-increment type.
TVLMAdvancedFieldType PlainKeyType(TVLMAdvancedFieldType Type) {
  // Used for the key table's columns, so that the copied values land in an ordinary column of the
  // same storage.
  if (!IsAutoincFieldType(Type)) return Type;
  return BaseFieldTypeToAdvancedFieldType(AdvancedFieldTypeToBaseFieldType(Type));
}

const TVLMFieldDefs& ShownFields(TVLMAO& Child) {
  // Pairing indices are positions in this field list of the child's result dataset, not positions
  // in its FieldLinks.
  return Child.ResultDataSet()->VLMFieldDefs();
}

// The child's result column shown as field `FieldNo` of its dataset: the projection's entry,
// else the visible column at that place; nil when there is none.
const TVLMFieldLink* ShownLink(const TVLMAO& Child, int32_t FieldNo) {
  // Projection entries are positions in FieldLinks. Without a projection, visible links are
  // counted in order: for links hidden, visible, visible, FieldNo 1 gives the third link.
  if (Child.Projection.ItemCount() > 0) {
    if (FieldNo >= Child.Projection.ItemCount()) return nullptr;
    return &Child.FieldLinks[static_cast<size_t>(Child.Projection[FieldNo])];
  }
  int32_t place = 0;
  for (const TVLMFieldLink& link : Child.FieldLinks) {
    if (link.Hidden) continue;
    if (place++ == FieldNo) return &link;
  }
  return nullptr;
}

}  // namespace

TVLMAOUnion::TVLMAOUnion(std::unique_ptr<TVLMAO> LeftChild, std::unique_ptr<TVLMAO> RightChild,
                         TVLMUnionType Type, bool Corresponding, bool DistinctFlag,
                         const TVLMFields* CorrespondingBy)
    : TVLMAO(std::move(LeftChild), std::move(RightChild), "", ""),
      UnionType(Type),
      FDistinct(DistinctFlag) {
  Materialized = false;
  LeftNull = false;
  RightNull = false;
  ShowingLeft = true;
  // EXCEPT and INTERSECT ALL scan the left side, so that their multiplicities do not depend
  // on the shape of the operands; a distinct INTERSECT searches the side that is not a table.
  FScanLeft = UnionType != autIntersect || !FDistinct || Left->IsTableOperator;
  // The children must run before pairing, because pairing reads their result datasets' fields. In
  // the flag above, a distinct INTERSECT whose left child is not a table operator gets FScanLeft
  // false, so the left child fills the key table and the right child is scanned; UNION always gets
  // true.
  Left->LockTable();
  Left->Execute(false);
  Right->LockTable();
  Right->Execute(false);
  PairColumns(Corresponding, CorrespondingBy);
  if (LeftIndices.ItemCount() != RightIndices.ItemCount())
    throw EVLMException(kUnionListsLength, ErrorLDifferentListsLength, LeftIndices.ItemCount(),
                        RightIndices.ItemCount());
  // Reached when nothing paired, for example CORRESPONDING with no shared name, or a BY list none
  // of whose names exist on both sides.
  if (LeftIndices.ItemCount() == 0)
    throw EVLMException(kUnionNoPair, ErrorLEmptyFieldList, LeftIndices.ItemCount());
  // UNION only binds the links here. The other operators first fill the key table from the
  // searched side, then bind the links to the side FScanLeft chose.
  if (UnionType == autUnion) {
    ShowLeftAO();
  } else {
    FillKeyTable();
    if (FScanLeft)
      ShowLeftAO();
    else
      ShowRightAO();
  }
  // The DISTINCT list is the result names joined by semicolons, e.g. A;B;C for three pairs.
  if (FDistinct) {
    std::string names;
    for (int32_t k = 0; k < FieldCount; ++k)
      names += (k > 0 ? ";" : "") + FieldLinks[static_cast<size_t>(k)].FieldName;
    ApplyDistinct(names);
  }
}

TVLMAOUnion::~TVLMAOUnion() {
  // The key table is released before the pair arrays are emptied.
  FKeys.reset();
  LeftIndices.SetSize(0);
  RightIndices.SetSize(0);
}

// ---- Pairing ----------------------------------------------------------------------------------

void TVLMAOUnion::PairColumns(bool Corresponding, const TVLMFields* CorrespondingBy) {
  // The indices found here number the shown fields, the same numbering that AddPair, ShowLeftAO
  // and FillKeyTable use.
  const TVLMFieldDefs& left = ShownFields(*Left);
  const TVLMFieldDefs& right = ShownFields(*Right);
  const int32_t leftCount = left.GetCount();
  const int32_t rightCount = right.GetCount();
  // Upper-cases both names and returns the first matching position, or -1 when there is none.
  const auto find = [](const TVLMFieldDefs& Defs, const std::string& Name) {
    const std::string name = AnsiUpperCase(Name);
    for (int32_t i = 0; i < Defs.GetCount(); ++i)
      if (AnsiUpperCase(std::string(Defs.GetDef(i)->Name)) == name) return i;
    return -1;
  };
  if (CorrespondingBy != nullptr) {
    // An empty BY list gets its own code, 10337, distinct from the later no-pair check.
    if (CorrespondingBy->Count() == 0)
      throw EVLMException(kUnionEmptyByList, ErrorLEmptyFieldList, CorrespondingBy->Count());
    for (int32_t n = 0; n < CorrespondingBy->Count(); ++n) {
      const int32_t i = find(left, (*CorrespondingBy)[n].FieldName);
      const int32_t j = find(right, (*CorrespondingBy)[n].FieldName);
      // A name missing on either side is skipped without error; IsValueExists keeps a repeated
      // name from pairing the same left field twice.
      if (i >= 0 && j >= 0 && !LeftIndices.IsValueExists(i)) AddPair(i, j);
    }
    return;
  }
  if (Corresponding) {
    for (int32_t i = 0; i < leftCount; ++i) {
      const int32_t j = find(right, std::string(left.GetDef(i)->Name));
      if (j >= 0) AddPair(i, j);
    }
    return;
  }
  // Example: 3 left and 5 right fields give the pairs (0,0), (1,1) and (2,2).
  for (int32_t i = 0; i < std::min(leftCount, rightCount); ++i) AddPair(i, i);
}

void TVLMAOUnion::AddPair(int32_t LeftField, int32_t RightField) {
  const TVLMFieldDef& left = *ShownFields(*Left).GetDef(LeftField);
  const TVLMFieldDef& right = *ShownFields(*Right).GetDef(RightField);
  const TVLMAdvancedFieldType common =
      GetCommonDataType(left.AdvancedFieldType, right.AdvancedFieldType);
  // Every pair is checked for a common type, UNION ALL included; only the orderability check below
  // depends on the operator.
  if (common == aftUnknown)
    throw EVLMException(kUnionNoCommonType, kNoCommonType, std::string(left.Name),
                        std::string(right.Name));
  // UNION ALL copies rows as they come; every other operator searches a key over the pairs.
  const bool keyed = UnionType != autUnion || FDistinct;
  // Example: a BLOB column passes in UNION ALL, but in a distinct UNION or in EXCEPT ALL it raises
  // 30421 naming the left field.
  if (keyed && (!Comparable(left.AdvancedFieldType) || !Comparable(common)))
    throw EVLMException(kUnionNotComparable, kNotComparable, std::string(left.Name));
  TVLMFieldLink link;
  link.FieldName = left.Name;
  link.DisplayName = left.Name;
  link.SourceFieldName = left.Name;
  // When a link stands behind the left shown field, its table name, alias and precision are taken;
  // otherwise they keep their defaults.
  if (const TVLMFieldLink* shown = ShownLink(*Left, LeftField); shown != nullptr) {
    link.TableName = shown->TableName;
    link.TableAlias = shown->TableAlias;
    link.Precision = shown->Precision;
  }
  link.DataType = left.AdvancedFieldType;
  // Example: left size 10 and right size 40 give 40, so right values fit once the links are
  // rebound to the right side.
  link.Size = std::max(left.Size, right.Size);
  link.BlobBlockSize = std::max(left.BLOBBlockSize, right.BLOBBlockSize);
  link.BlobCompressionAlgorithm = left.BLOBCompressionAlgorithm;
  link.BlobCompressionLevel = left.BLOBCompressionLevel;
  link.Hidden = false;
  // Starts bound to the left dataset; ShowLeftAO and ShowRightAO later rewrite DataSet and FieldNo
  // on every link.
  link.DataSet = Left->ResultDataSet();
  link.FieldNo = LeftField;
  AppendLink(std::move(link));
  // The link, both index arrays and FKeyTypes each grow by one, so position k in all four is pair
  // k.
  LeftIndices.Append(LeftField);
  RightIndices.Append(RightField);
  FKeyTypes.push_back(PlainKeyType(common));
}

// ---- The searched side's keys -----------------------------------------------------------------

void TVLMAOUnion::FillKeyTable() {
  // The key table is a disk-based temporary table; the loop below retries names until TableExists
  // reports none by that name.
  FKeys = std::make_unique<TVLMAOResultTable>();
  TVLMAOResultTable& keys = *FKeys;
  keys.SetInMemory(false);
  keys.SetTemporary(true);
  std::string name;
  do {
    name = GetTemporaryName(kKeyTablePrefix);
  } while (keys.TableExists(name));
  keys.SetTableName(name);
  keys.ClearDefinitions();
  std::string fields;
  // Key fields are named K0, K1, … and take the pair's plain common type and the result link's
  // size; the index covers all of them in pair order, e.g. K0;K1;K2.
  for (int32_t k = 0; k < FieldCount; ++k) {
    const std::string field = "K" + std::to_string(k);
    const TVLMFieldLink& link = FieldLinks[static_cast<size_t>(k)];
    keys.AddFieldDef(field, FKeyTypes[static_cast<size_t>(k)], link.Size);
    fields += (k > 0 ? ";" : "") + field;
  }
  const std::string index = GetTemporaryName(kKeyIndexPrefix);
  keys.AddIndexDef(index, fields, "", "");
  keys.CreateTable();
  keys.SetIndexName(index);
  keys.Open();
  TVLMAO& searched = *Searched();
  TVLMDataSet& rows = *searched.ResultDataSet();
  const TVLMIntegerArray& indices = SearchedIndices();
  // Every searched row is copied, duplicates included, so FKeyCount counts rows, not distinct
  // keys; the loop leaves the searched child at EOF.
  for (searched.First(); !searched.GetEof(); searched.Next()) {
    keys.Insert();
    for (int32_t k = 0; k < indices.ItemCount(); ++k) {
      rows.GetFieldValue(FValue, indices[k], true, false);
      // A NULL source value leaves the key field unset; FValue is reset after each field so that
      // nothing carries into the next one.
      if (!FValue.GetIsNull()) keys.SetFieldValue(FValue, k, false);
      FValue.SetNull();
    }
    keys.Post();
    ++FKeyCount;
  }
}

bool TVLMAOUnion::CompareRecords() {
  // With an empty searched side nothing can match, so INTERSECT yields no rows and EXCEPT keeps
  // every scanned row.
  if (FKeyCount == 0) return false;
  TVLMDataSet& rows = *Scanned()->ResultDataSet();
  const TVLMIntegerArray& indices = ScannedIndices();
  // The scanned row's paired fields fill key fields 0..n-1 in pair order, the same order as the
  // index over K0..Kn-1.
  FKeys->SetKey();
  for (int32_t k = 0; k < indices.ItemCount(); ++k) {
    rows.GetFieldValue(FValue, indices[k], true, false);
    // A NULL stays the key field's NULL, which finds the searched side's NULLs.
    if (!FValue.GetIsNull()) FKeys->SetKeyFieldValue(FValue, k);
    FValue.SetNull();
  }
  return FKeys->GotoKey();
}

void TVLMAOUnion::SearchRecord() {
  // Scanned rows are skipped until the lookup result equals wanted or the scanned side ends.
  // Example: for EXCEPT, a left row whose key is in the table gives found true and is skipped.
  const bool wanted = UnionType == autIntersect;
  bool found = CompareRecords();
  while (!InternalGetEof() && found != wanted) {
    Scanned()->Next();
    // At EOF no lookup runs, and the loop ends on the EOF test.
    if (!InternalGetEof()) found = CompareRecords();
  }
}

void TVLMAOUnion::ClearScanFilter() {
  FKeys.reset();
}

// ---- Iteration --------------------------------------------------------------------------------

void TVLMAOUnion::ShowLeftAO() {
  TVLMDataSet* rows = Left->ResultDataSet();
  // Only DataSet and FieldNo change; names, types and sizes stay as AddPair set them from the left
  // side.
  for (int32_t k = 0; k < FieldCount; ++k) {
    TVLMFieldLink& link = FieldLinks[static_cast<size_t>(k)];
    link.DataSet = rows;
    link.FieldNo = LeftIndices[k];
  }
}

void TVLMAOUnion::ShowRightAO() {
  TVLMDataSet* rows = Right->ResultDataSet();
  for (int32_t k = 0; k < FieldCount; ++k) {
    TVLMFieldLink& link = FieldLinks[static_cast<size_t>(k)];
    link.DataSet = rows;
    link.FieldNo = RightIndices[k];
  }
}

void TVLMAOUnion::InternalFirst() {
  // Both children are rewound, although INTERSECT and EXCEPT read only the scanned one during
  // iteration.
  Left->First();
  Right->First();
  if (UnionType != autUnion) {
    // Positions the scanned child on its first qualifying row; an empty scanned side simply stays
    // at EOF.
    if (!InternalGetEof()) SearchRecord();
    return;
  }
  ShowingLeft = true;
  ShowLeftAO();
  // When the left side is empty, the operator switches to the right at once, so the first row
  // shown is the right child's first row.
  if (Left->GetEof()) {
    ShowRightAO();
    ShowingLeft = false;
  }
}

void TVLMAOUnion::InternalNext() {
  // A call at EOF moves neither child.
  if (InternalGetEof()) return;
  if (UnionType != autUnion) {
    Scanned()->Next();
    if (!InternalGetEof()) SearchRecord();
    return;
  }
  if (!ShowingLeft) {
    Right->Next();
    return;
  }
  Left->Next();
  // The operator switches only when the right side has rows; if both are done, ShowingLeft stays
  // true and InternalGetEof reports the end.
  if (Left->GetEof() && !Right->GetEof()) {
    // The right child still stands on its first row.
    ShowRightAO();
    ShowingLeft = false;
  }
}

bool TVLMAOUnion::InternalGetEof() {
  // The other operators end with the scanned child; the searched child is never read during
  // iteration.
  if (UnionType == autUnion) return Left->GetEof() && Right->GetEof();
  return Scanned()->GetEof();
}

void TVLMAOUnion::Execute(bool MaterializeFlag) {
  // The filter is bound to this operator so that its columns resolve to the result links. The
  // index lists are freed whether materialisation succeeds or throws, and any exception is
  // rethrown.
  Materialize = MaterializeFlag;
  try {
    if (Filter != nullptr) Filter->AssignAO(this);
    if (IndexByAllFields) SetResultIndexByAllFields();
    DoMaterialize();
  } catch (...) {
    FreeResultIndexLists();
    throw;
  }
  FreeResultIndexLists();
}
