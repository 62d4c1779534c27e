// The tests' one stub of the expression interface (VLMExpression.h), which works on any table:
// a conjunction of "field op constant" terms over the fields of the cursor it is bound to, with
// the values compared as the engine compares field values (CompareValueBuffers). Without terms
// it holds for every record. It builds the conditions of foreign-key checks and actions as the
// expression engine does (PrepareForeignKeyCheck, PrepareForeignKeyActionFilter), so tests that
// install it through VLMSetExpressionFactory run unchanged on the real expression engine.
// Parsing filter or Locate text is not its business: a test whose cursors parse derives from it
// and adds its own small grammar; so does a test that lends conditions to the table search in
// a layout of its own (ExtractIndexScanConditions, AddNode).
//
// Field numbers are table field numbers of the bound cursor (its FFieldDefs), whose layout the
// record buffers have. A term's constant is a copy of the value's bytes, taken when the term is
// made.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMContainersScan.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMExpression.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/foundation/VLMVariant.h"
#include "platform/SysUtils.h"

namespace test_support {

class StubExpression : public TVLMExpression {
 public:
  struct Term {
    int32_t FieldNo = -1;  // table field number of the bound cursor
    TVLMSearchCondition Op = scEqual;
    TVLMBaseFieldType Type = bftUnknown;  // the constant's type
    bool IsNull = false;                  // the constant is null: the term holds for null
    std::vector<uint8_t> Value;
  };

  // Counts of the expressions made through the factory and of the foreign-key preparations.
  static inline int32_t Created = 0;
  static inline int32_t ForeignKeyChecks = 0;
  static inline int32_t ActionFilters = 0;
  // The cursors of the last foreign-key check.
  static inline TVLMCursor* LastMaster = nullptr;
  static inline TVLMCursor* LastDetail = nullptr;

  // "Field op Value" over an int32 field of Cursor (found by name).
  static std::unique_ptr<StubExpression> IntCompare(TVLMCursor* Cursor, const std::string& Field,
                                                    TVLMSearchCondition Op, int32_t Value) {
    auto e = std::make_unique<StubExpression>();
    e->AssignCursor(Cursor);
    e->AddIntTerm(Field, Op, Value);
    return e;
  }
  void AddIntTerm(const std::string& Field, TVLMSearchCondition Op, int32_t Value) {
    Term t;
    t.FieldNo = FCursor->FFieldDefs->GetDefNumberByName(Field);
    if (t.FieldNo < 0) throw EVLMException(1, "test expression: no field " + Field);
    t.Op = Op;
    t.Type = bftSignedInt32;
    t.Value.resize(4);
    std::memcpy(t.Value.data(), &Value, 4);
    Terms.push_back(t);
  }

  void ParseForFilter(TVLMCursor*, const std::string&, bool, bool) override { AbstractErrorProc(); }
  void ParseForLocate(TVLMCursor*, const std::string&, const Variant&, bool, bool) override {
    AbstractErrorProc();
  }
  void AssignCursor(TVLMCursor* Cursor) override { FCursor = Cursor; }
  void AssignCursorBuffer(uint8_t* Buffer) override { FBuffer = Buffer; }
  bool GetResult() override {
    for (const Term& t : Terms) {
      const TVLMFieldDef& field = *FCursor->FFieldDefs->GetDef(t.FieldNo);
      const bool null = CheckNullFlag(t.FieldNo, FBuffer);
      if (null || t.IsNull) {
        if (!(null && t.IsNull && t.Op == scEqual)) return false;
        continue;
      }
      const TVLMCompareResult c =
          CompareValueBuffers(FBuffer + field.MemoryOffset, t.Value.data(), field.BaseFieldType,
                              t.Type, false, false, -1, false);
      const int32_t order = c == cmprLower ? -1 : (c == cmprGreater ? 1 : 0);
      if (!Holds(t.Op, order)) return false;
    }
    return true;
  }
  bool IsEmpty() override { return Terms.empty(); }
  bool IsIncompatible() override { return false; }

  void PrepareForeignKeyCheck(TVLMCursor* MasterCursor, TVLMCursor* DetailCursor,
                              const TVLMConstraintDefForeignKey& ForeignKey,
                              const TVLMIndexDef& PrimaryIndex) override {
    ++ForeignKeyChecks;
    LastMaster = MasterCursor;
    LastDetail = DetailCursor;
    Terms.clear();
    FCursor = MasterCursor;
    for (size_t i = 0; i < ForeignKey.Columns.size(); ++i) {
      const TVLMConstraintColumn& column = ForeignKey.Columns[i];
      int32_t detailNo = DetailCursor->FFieldDefs->GetDefNumberByObjectId(column.FieldObjectId);
      if (detailNo < 0)
        detailNo = DetailCursor->FFieldDefs->GetDefNumberByName(column.FieldName.str());
      if (detailNo < 0) throw EVLMException(20055, "test expression: no detail column");
      if (CheckNullFlag(detailNo, DetailCursor->FCurrentRecordBuffer)) continue;
      const int32_t masterNo = MasterCursor->FFieldDefs->GetDefNumberByName(
          PrimaryIndex.GetIndexColumn(static_cast<int32_t>(i)).FieldName);
      if (masterNo < 0) throw EVLMException(20055, "test expression: no key column");
      Terms.push_back(ValueTerm(masterNo, *DetailCursor, detailNo));
    }
  }
  void PrepareForeignKeyActionFilter(TVLMCursor* DetailCursor, TVLMCursor* MasterCursor,
                                     const TVLMConstraintDefForeignKeyAction& Action,
                                     const TVLMIndexDef& PrimaryIndex) override {
    ++ActionFilters;
    Terms.clear();
    FCursor = DetailCursor;
    for (size_t i = 0; i < Action.Columns.size(); ++i) {
      const int32_t detailNo =
          DetailCursor->FFieldDefs->GetDefNumberByName(Action.Columns[i].FieldName.str());
      const int32_t masterNo = MasterCursor->FFieldDefs->GetDefNumberByName(
          PrimaryIndex.GetIndexColumn(static_cast<int32_t>(i)).FieldName);
      if (detailNo < 0 || masterNo < 0) throw EVLMException(20055, "test expression: no column");
      if (CheckNullFlag(masterNo, MasterCursor->FCurrentRecordBuffer) &&
          Action.MatchType != cfkmtPartial)
        continue;
      Terms.push_back(ValueTerm(detailNo, *MasterCursor, masterNo));
    }
  }
  void ExtractIndexScanConditions(const TVLMIndexDefs&, TVLMScanSearchConditionArray&,
                                  TVLMExtractedConditions&) override {}
  void AddNode(TVLMExprNode*) override { AbstractErrorProc(); }

  static bool Holds(TVLMSearchCondition Op, int32_t Order) {
    return VLMSearchConditionHolds(Op, Order);
  }

  std::vector<Term> Terms;

 private:
  // "field FieldNo (of the bound cursor) = the value of field SourceNo of Source's record".
  static Term ValueTerm(int32_t FieldNo, TVLMCursor& Source, int32_t SourceNo) {
    const TVLMFieldDef& field = *Source.FFieldDefs->GetDef(SourceNo);
    Term t;
    t.FieldNo = FieldNo;
    t.Op = scEqual;
    t.Type = field.BaseFieldType;
    t.IsNull = CheckNullFlag(SourceNo, Source.FCurrentRecordBuffer);
    const uint8_t* data = Source.FCurrentRecordBuffer + field.MemoryOffset;
    t.Value.assign(data, data + field.MemoryDataSize);
    return t;
  }

 protected:
  TVLMCursor* FCursor = nullptr;  // the bound cursor
  uint8_t* FBuffer = nullptr;     // the record buffer evaluated
};

}  // namespace test_support
