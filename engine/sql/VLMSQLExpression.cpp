/*
 * Implements the SQL expression as one owned tree under FRoot. Entry points clear the tree, then
 * build it from filter text, Locate keys, a foreign key's current values or a lexer, and flatten
 * AND groups where the use needs it. The built tree is evaluated through GetResult or GetValue,
 * bound again through the Assign methods, and PatchRoot follows each binding change. The AND parts
 * of the root are the unit everything else moves: they are lent to index scans, pushed down into
 * relational operators, or taken out as join column pairs.
 */
#include "engine/sql/VLMSQLExpression.h"

#include <utility>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMContainersScan.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMLexer.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/sql/VLMAOJoin.h"
#include "engine/sql/VLMExprNodeComparison.h"
#include "engine/sql/VLMExprNodeConst.h"
#include "engine/sql/VLMExprNodeField.h"
#include "engine/sql/VLMExprNodeLogic.h"
#include "engine/sql/VLMExprNodeString.h"
#include "engine/sql/VLMExprParser.h"
#include "engine/sql/VLMSQLSelect.h"
#include "platform/StringList.h"
#include "platform/Variant.h"

namespace {

// Error codes raised here; kCodeNoColumn also serves when a column named by a constraint or index
// is missing from its cursor.
constexpr int32_t kCodeNoRoot = 30110;
constexpr int32_t kCodeKeyCount = 30112;
constexpr int32_t kCodeNotField = 30198;
constexpr int32_t kCodeNoColumn = 20055;
constexpr int32_t kCodeNotAPart = 20059;

// A node counts as an AND group only when it is a TVLMExprNodeBoolean with operator doAND; null is
// never one, so callers may pass FRoot.get() without checking it first.
bool IsAnd(const TVLMExprNode* node) {
  return node != nullptr && node->Operator() == doAND &&
         dynamic_cast<const TVLMExprNodeBoolean*>(node) != nullptr;
}

// The factory that VLMRegisterSQLExpressions installs; each call yields a new, empty expression.
std::unique_ptr<TVLMExpression> NewSQLExpression() {
  return std::make_unique<TVLMSQLExpression>();
}

// "column = constant" over `target`'s column `name`, the constant a copy of `value`.
std::unique_ptr<TVLMExprNode> Equality(TVLMCursor* target, const std::string& name,
                                       const TVLMVariant& value, bool keepNullResults,
                                       bool caseInsensitive, bool partial) {
  auto field = std::make_unique<TVLMExprNodeField>(target, std::string(), name);
  auto constant = std::make_unique<TVLMExprNodeConst>();
  constant->Value().Assign(value, true);
  // The three flags go to the comparison unchanged, so the caller decides NULL handling, case and
  // prefix matching for each key column.
  return std::make_unique<TVLMExprNodeComparison>(doEQ, std::move(field), std::move(constant),
                                                  keepNullResults, caseInsensitive, partial);
}

// Field `fieldNo` (table numbering) of the cursor's current record.
void CurrentValue(TVLMCursor& cursor, int32_t fieldNo, TVLMVariant& value) {
  cursor.GetFieldValue(value, fieldNo, true, true);
}

}  // namespace

// The root may be null, which leaves the expression empty, the same as default construction.
TVLMSQLExpression::TVLMSQLExpression(std::unique_ptr<TVLMExprNode> root) : FRoot(std::move(root)) {}

// Called after every build and every binding change; on an empty tree it does nothing.
void TVLMSQLExpression::PatchRoot() {
  if (FRoot != nullptr) FRoot->PatchWideStrings();
}

// ---- Entry points ------------------------------------------------------------------------------

void TVLMSQLExpression::ParseForFilter(TVLMCursor* cursor, const std::string& filterText,
                                       bool caseInsensitive, bool partialCompare) {
  Clear();
  FCursor = cursor;
  FCaseInsensitive = caseInsensitive;
  FPartialCompare = partialCompare;
  // The whole text must be the condition: a filter read only in part would select other rows
  // than the text says.
  FRoot = VLMParseConditionText(filterText, Params, cursor, caseInsensitive, partialCompare);
  // Nested ANDs are lifted into the root so that index extraction and filter placement see each
  // comparison as a separate root part.
  MoveAndNodesToRoot();
}

// KeepNullResults, InMemory, DatabaseName, SessionName, Params and the cursor must already be set,
// because the parser is given them here.
void TVLMSQLExpression::ParseForBooleanExpression(TVLMLexer& lexer) {
  Clear();
  TVLMExprParser parser(lexer);
  parser.Cursor = FCursor;
  parser.CaseInsensitive = FCaseInsensitive;
  parser.PartialCompare = FPartialCompare;
  parser.KeepNullResults = KeepNullResults;
  parser.InMemory = InMemory;
  parser.DatabaseName = DatabaseName;
  parser.SessionName = SessionName;
  parser.Params = Params;
  FRoot = parser.ParseSearchConditionHere();
  MoveAndNodesToRoot();
  // Wide string constants are patched only when a cursor is bound; otherwise AssignCursor patches
  // them later.
  if (FCursor != nullptr) PatchRoot();
}

void TVLMSQLExpression::ParseForValueExpression(TVLMLexer& lexer) {
  Clear();
  TVLMExprParser parser(lexer);
  parser.Cursor = FCursor;
  parser.CaseInsensitive = FCaseInsensitive;
  parser.PartialCompare = FPartialCompare;
  parser.KeepNullResults = KeepNullResults;
  parser.InMemory = InMemory;
  parser.DatabaseName = DatabaseName;
  parser.SessionName = SessionName;
  parser.Params = Params;
  // Unlike a search condition, a value expression is neither flattened nor patched here.
  FRoot = parser.ParseValueExpressionHere();
}

void TVLMSQLExpression::ParseForLocate(TVLMCursor* cursor, const std::string& fieldNames,
                                       const Variant& values, bool caseInsensitive,
                                       bool partialCompare) {
  Clear();
  FCursor = cursor;
  // Forced false so that a NULL key value matches a NULL field, as Locate requires.
  KeepNullResults = false;
  TStringList names;
  FillFieldNames(names, fieldNames);
  const bool array = values.IsArray();
  // A variant array with bounds 1..3 counts 3 values and a scalar counts 1, so "A;B;C" needs a
  // three-element array.
  const int32_t valueCount = array ? values.HighBound() - values.LowBound() + 1 : 1;
  if (names.Count() != valueCount)
    throw EVLMException(kCodeKeyCount, ErrorGNotEqualCountsOfFieldNamesAndKeyValues, names.Count(),
                        valueCount);
  // Element i is read at LowBound + i, so names[0] pairs with the array's first element whatever
  // its lower bound; with bounds 1..3, names[0] reads element 1.
  auto comparison = [&](int32_t i) {
    TVLMVariant value;
    value.SetDataAsVariant(array ? values.GetElement(values.LowBound() + i) : values);
    return Equality(cursor, names[i], value, false, caseInsensitive, partialCompare);
  };
  // One name makes the comparison the root itself; several names make an AND root with one
  // comparison per name, in name order.
  if (names.Count() == 1) {
    FRoot = comparison(0);
  } else {
    FRoot = std::make_unique<TVLMExprNodeBoolean>(doAND, true, false);
    for (int32_t i = 0; i < names.Count(); ++i) FRoot->AddNode(comparison(i));
  }
  if (FCursor != nullptr) PatchRoot();
}

// The first comparison starts an AND root unless it is the last one, so later comparisons can be
// appended to it. With two non-NULL columns this gives AND(c0, c1). If column 0 is NULL, c1
// arrives as last and becomes the root alone.
void TVLMSQLExpression::AddComparison(std::unique_ptr<TVLMExprNode> comparison, bool last) {
  if (FRoot != nullptr) {
    FRoot->AddNode(std::move(comparison));
  } else if (!last) {
    FRoot = std::make_unique<TVLMExprNodeBoolean>(doAND, std::move(comparison), false, false);
  } else {
    FRoot = std::move(comparison);
  }
}

void TVLMSQLExpression::PrepareForeignKeyCheck(TVLMCursor* masterCursor, TVLMCursor* detailCursor,
                                               const TVLMConstraintDefForeignKey& foreignKey,
                                               const TVLMIndexDef& primaryIndex) {
  Clear();
  FCursor = masterCursor;
  FCaseInsensitive = false;
  FPartialCompare = false;
  KeepNullResults = false;
  const size_t count = foreignKey.Columns.size();
  for (size_t i = 0; i < count; ++i) {
    const TVLMConstraintColumn& column = foreignKey.Columns[i];
    // The detail column is looked up by object ID first and by name only when that finds nothing;
    // when both fail the call raises 20055.
    int32_t detailNo = detailCursor->FFieldDefs->GetDefNumberByObjectId(column.FieldObjectId);
    if (detailNo < 0)
      detailNo = detailCursor->FFieldDefs->GetDefNumberByName(column.FieldName.str());
    if (detailNo < 0) throw EVLMException(kCodeNoColumn, ErrorANilPointer);
    TVLMVariant value;
    CurrentValue(*detailCursor, detailNo, value);
    if (value.GetIsNull()) continue;
    // Foreign-key column i is paired with primary-index column i by position, so both lists must
    // list their columns in the same order.
    const std::string& keyName = primaryIndex.GetIndexColumn(static_cast<int32_t>(i)).FieldName;
    AddComparison(Equality(masterCursor, keyName, value, false, false, false), i + 1 == count);
  }
  // An all-NULL key builds nothing: the expression stays empty.
  PatchRoot();
}

void TVLMSQLExpression::PrepareForeignKeyActionFilter(
    TVLMCursor* detailCursor, TVLMCursor* masterCursor,
    const TVLMConstraintDefForeignKeyAction& action, const TVLMIndexDef& primaryIndex) {
  Clear();
  FCursor = detailCursor;
  // This also overwrites the public KeepNullResults setting, which later parses of this expression
  // will read.
  KeepNullResults = action.MatchType == cfkmtPartial;
  FCaseInsensitive = false;
  FPartialCompare = false;
  const size_t count = action.Columns.size();
  for (size_t i = 0; i < count; ++i) {
    const std::string& keyName = primaryIndex.GetIndexColumn(static_cast<int32_t>(i)).FieldName;
    const int32_t masterNo = masterCursor->FFieldDefs->GetDefNumberByName(keyName);
    if (masterNo < 0) throw EVLMException(kCodeNoColumn, ErrorANilPointer);
    TVLMVariant value;
    CurrentValue(*masterCursor, masterNo, value);
    // With MATCH PARTIAL a NULL master value stays in as a comparison that keeps its NULL result;
    // otherwise the column is left out.
    if (value.GetIsNull() && !KeepNullResults) continue;
    AddComparison(Equality(detailCursor, action.Columns[i].FieldName.str(), value, KeepNullResults,
                           false, false),
                  i + 1 == count);
  }
  PatchRoot();
}

// ---- Evaluation and binding ------------------------------------------------------------------

TVLMVariant* TVLMSQLExpression::GetValue(bool keepNull) {
  // The returned pointer refers to the root's own result value, so a later evaluation overwrites
  // what it points at.
  if (FRoot == nullptr) return nullptr;
  TVLMVariant& value = FRoot->GetDataValue();
  if (value.GetIsNull() && !keepNull) {
    // The type is switched to logical before FALSE is stored, so a NULL of any type comes back as
    // a boolean.
    value.Clear(bftLogical);
    value.SetDataAsBoolean(false);
  }
  return &value;
}

bool TVLMSQLExpression::GetResult() {
  // GetValue(false) read as a boolean: NULL counts as FALSE. The root answers as a truth value,
  // without filling its result value, on every record of a filter.
  if (FRoot == nullptr) throw EVLMException(kCodeNoRoot, ErrorGValueIsNull);
  // Counted before evaluating, so an evaluation that throws is still counted.
  ++FEvaluations;
  // Only True passes; both False and unknown (a NULL outcome) give false.
  return FRoot->GetTruth() == TVLMTruth::True;
}

void TVLMSQLExpression::AssignCursor(TVLMCursor* cursor) {
  // The cursor is stored even when the tree is empty, so that later parses hand it to the parser.
  FCursor = cursor;
  if (FRoot == nullptr) return;
  FRoot->AssignCursor(cursor);
  PatchRoot();
}

void TVLMSQLExpression::AssignCursorBuffer(uint8_t* recordBuffer) {
  if (FRoot == nullptr) return;
  FRoot->AssignCursorBuffer(recordBuffer);
  PatchRoot();
}

void TVLMSQLExpression::AssignAO(TVLMAO* ao) {
  if (FRoot == nullptr) return;
  FRoot->AssignAO(ao);
  PatchRoot();
}

void TVLMSQLExpression::Init() {
  if (FRoot != nullptr) FRoot->Init();
}

void TVLMSQLExpression::Accumulate() {
  if (FRoot != nullptr) FRoot->Accumulate();
}

// ---- The tree
// ------------------------------------------------------------------------------------

bool TVLMSQLExpression::IsField() const {
  return AsFieldNode(FRoot.get()) != nullptr;
}

bool TVLMSQLExpression::IsConst() const {
  return AsConstNode(FRoot.get()) != nullptr;
}

void TVLMSQLExpression::GetFieldInfo(std::string& tableName, std::string& fieldName) const {
  const TVLMExprNodeField* field = AsFieldNode(FRoot.get());
  if (field == nullptr) throw EVLMException(kCodeNotField, ErrorGNodeIsNotField);
  tableName = field->Qualifier();
  fieldName = field->ColumnName();
}

// The bound ChildCount() - 1 means the last child is never examined. The children of a nested AND
// are appended at the end of the root, so AND(a, AND(b, c), d) becomes AND(a, d, b, c). i is not
// advanced after a release, because the freed slot now holds the next child.
void TVLMSQLExpression::MoveAndNodesToRoot() {
  if (!IsAnd(FRoot.get())) return;
  int32_t i = 0;
  while (i < FRoot->ChildCount() - 1) {
    if (!IsAnd(&FRoot->Child(i))) {
      ++i;
      continue;
    }
    std::unique_ptr<TVLMExprNode> nested = FRoot->ReleaseChild(i);
    while (nested->ChildCount() > 0) FRoot->AddNode(nested->ReleaseChild(0));
  }
}

void TVLMSQLExpression::AddNode(TVLMExprNode* node) {
  // Ownership is taken at once, so the node is freed even if building a new AND root throws.
  std::unique_ptr<TVLMExprNode> owned(node);
  if (FRoot == nullptr) {
    FRoot = std::move(owned);
  } else if (IsAnd(FRoot.get())) {
    FRoot->AddNode(std::move(owned));
  } else {
    FRoot = std::make_unique<TVLMExprNodeBoolean>(doAND, std::move(FRoot), std::move(owned), true,
                                                  false);
  }
}

// ---- Index scans
// ----------------------------------------------------------------------------------

void TVLMSQLExpression::ExtractIndexScanConditions(const TVLMIndexDefs& indexDefs,
                                                   TVLMScanSearchConditionArray& conditions,
                                                   TVLMExtractedConditions& extracted) {
  if (FRoot == nullptr) return;
  // Only entries added by this call are removed afterwards; entries from earlier calls stay in the
  // list.
  const int32_t from = extracted.Count();
  // Non-comparisons are skipped, and a comparison is offered to the first index in list order that
  // it can use, never to more than one.
  auto tryNode = [&](TVLMExprNode& node) {
    auto* comparison = dynamic_cast<TVLMExprNodeComparison*>(&node);
    if (comparison == nullptr) return;
    for (int32_t k = 0; k < indexDefs.GetCount(); ++k) {
      const TVLMIndexDef& index = *indexDefs.GetIndexDef(k);
      if (!comparison->CanUseIndex(index)) continue;
      comparison->AddAsIndexScanCondition(conditions, index, extracted, this);
      return;
    }
  };
  if (IsAnd(FRoot.get())) {
    // Only the root's direct AND parts are tried; a comparison inside an OR or any other node
    // stays where it is.
    for (int32_t i = 0; i < FRoot->ChildCount(); ++i) tryNode(FRoot->Child(i));
  } else {
    tryNode(*FRoot);
  }
  RemoveExtractedNodes(extracted, from);
}

void TVLMSQLExpression::RemoveExtractedNodes(TVLMExtractedConditions& list, int32_t from) {
  for (int32_t i = from; i < list.Count(); ++i) {
    const TVLMExtractedCondition& item = list[i];
    if (item.Expression != this) continue;
    // When the lent node is the root, the root pointer is given up without deleting it, leaving
    // the expression empty.
    if (item.Node == FRoot.get()) {
      (void)FRoot.release();  // the list holds it now
      continue;
    }
    const int32_t at = FRoot != nullptr ? FRoot->IndexOfChild(item.Node) : -1;
    if (at < 0) throw EVLMException(kCodeNotAPart, ErrorAInvalidIndexOfNo);
    (void)FRoot->ReleaseChild(at).release();  // the list holds it now
    // An AND root that has lost all its parts is deleted; one that still has a single part stays
    // an AND.
    if (IsAnd(FRoot.get()) && FRoot->ChildCount() == 0) FRoot.reset();
  }
}

// ---- Placing the parts of a statement's condition ----------------------------------------------

void TVLMSQLExpression::TakeParts(TVLMSQLExpression& other) {
  if (other.FRoot == nullptr) return;
  // An AND root in other is dissolved part by part, so the parts join this expression's AND and do
  // not nest inside it; other's emptied AND is then freed.
  if (IsAnd(other.FRoot.get())) {
    while (other.FRoot->ChildCount() > 0) AddNode(other.FRoot->ReleaseChild(0).release());
    other.FRoot.reset();
    return;
  }
  AddNode(other.FRoot.release());
}

void TVLMSQLExpression::ApplyFilterParts(TVLMAO* ao, bool onlyThisOperator) {
  if (ao == nullptr) return;
  // Children are served before the operator itself, so each part lands as deep as possible. On an
  // outer join, the null-supplying side gets nothing, because a condition moved below it would
  // keep NULL-extended rows that the condition should remove.
  if (!onlyThisOperator) {
    bool left = true;
    bool right = true;
    if (const auto* join = dynamic_cast<const TVLMAOJoin*>(ao)) {
      switch (join->JoinType()) {
        case ajtFullOuter:
          left = right = false;
          break;
        case ajtLeftOuter:
          right = false;
          break;
        case ajtRightOuter:
          left = false;
          break;
        default:
          break;
      }
    }
    if (left && ao->Left != nullptr) ApplyFilterParts(ao->Left.get(), false);
    if (right && ao->Right != nullptr) ApplyFilterParts(ao->Right.get(), false);
  }
  if (FRoot == nullptr) return;
  auto filter = std::make_unique<TVLMSQLExpression>();
  if (IsAnd(FRoot.get())) {
    int32_t i = 0;
    while (i < FRoot->ChildCount()) {
      // A child that is taken is released in place, and i stays where it is because the next child
      // moves into that slot.
      if (FRoot->Child(i).CanBeAssigned(ao))
        filter->AddNode(FRoot->ReleaseChild(i).release());
      else
        ++i;
    }
    if (FRoot->ChildCount() == 0) FRoot.reset();
  } else if (FRoot->CanBeAssigned(ao)) {
    filter->AddNode(FRoot.release());
  }
  if (filter->Root() == nullptr) return;
  // An operator whose filter already has a root gets the new parts ANDed into it; otherwise the
  // new expression becomes its filter.
  if (ao->Filter != nullptr && ao->Filter->Root() != nullptr)
    ao->Filter->TakeParts(*filter);
  else
    ao->SetFilter(std::move(filter));
}

int32_t TVLMSQLExpression::ExtractJoinConditions(TVLMAO* ao1, TVLMAO* ao2, TVLMFields& fields1,
                                                 TVLMFields& fields2) {
  if (FRoot == nullptr) return 0;
  // "column = column": the two columns as select-list items.
  auto take = [&](const TVLMExprNode& part) {
    for (int32_t side = 0; side < 2; ++side) {
      const auto& field = dynamic_cast<const TVLMExprNodeField&>(part.Child(side));
      TVLMSelectListItem item;
      item.TableName = field.Qualifier();
      item.FieldName = field.ColumnName();
      (side == 0 ? fields1 : fields2).Append(item);
    }
  };
  int32_t count = 0;
  if (IsAnd(FRoot.get())) {
    int32_t i = 0;
    while (i < FRoot->ChildCount()) {
      if (!FRoot->Child(i).IsJoinCondition(ao1, ao2)) {
        ++i;
        continue;
      }
      take(FRoot->Child(i));
      // The part is freed once its two column names have been copied out.
      FRoot->ReleaseChild(i).reset();
      ++count;
    }
    if (FRoot->ChildCount() == 0) FRoot.reset();
  } else if (FRoot->Operator() == doEQ && FRoot->IsJoinCondition(ao1, ao2)) {
    take(*FRoot);
    FRoot.reset();
    count = 1;
  }
  return count;
}

// One impossible comparison among the AND parts makes the whole conjunction impossible; parts that
// are not comparisons are treated as possibly true.
bool TVLMSQLExpression::IsIncompatible() {
  if (FRoot == nullptr) return false;
  if (auto* comparison = dynamic_cast<TVLMExprNodeComparison*>(FRoot.get()))
    return comparison->IsIncompatible();
  if (!IsAnd(FRoot.get())) return false;
  for (int32_t i = 0; i < FRoot->ChildCount(); ++i) {
    auto* comparison = dynamic_cast<TVLMExprNodeComparison*>(&FRoot->Child(i));
    if (comparison != nullptr && comparison->IsIncompatible()) return true;
  }
  return false;
}

// ---- Unit functions
// ------------------------------------------------------------------------------

void VLMRegisterSQLExpressions() {
  // Calling this again installs the same factory again, so repeated calls change nothing.
  VLMSetExpressionFactory(&NewSQLExpression);
}

TVLMAdvancedFieldType GetFieldType(const std::string& name) {
  return SQLTypeNameToAdvFieldType(name);
}
