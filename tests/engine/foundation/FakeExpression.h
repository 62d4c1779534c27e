// A stand-in for the expression engine in foundation tests: a conjunction of comparisons
// "field <op> integer constant" over one fake record, able to lend comparisons on indexed
// columns as index scan conditions and take them back.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/VLMContainersScan.h"
#include "engine/foundation/VLMExpression.h"
#include "engine/foundation/VLMMemory.h"
#include "platform/SysUtils.h"

namespace test_support {

// The engine carries expression nodes and index lists only as opaque pointers and references
// (TVLMExprNode, TVLMIndexDefs, whose real definitions belong to the layers above). The fakes
// are types of their own, handed to the engine under the opaque types and turned back on the
// way in: a pointer cast there and back, and the engine never looks inside.

// A node of the fake expression: one comparison "field <op> constant".
class FakeComparison {
 public:
  FakeComparison(std::string fieldName, TVLMSearchCondition op, int32_t constant)
      : FieldName(std::move(fieldName)), Op(op), Constant(constant) {}
  std::string FieldName;
  TVLMSearchCondition Op;
  int32_t Constant;
};

inline TVLMExprNode* AsExprNode(FakeComparison* comparison) {
  return reinterpret_cast<TVLMExprNode*>(comparison);
}
// Requires: `node` came from AsExprNode (or is nil).
inline FakeComparison* FromExprNode(TVLMExprNode* node) {
  return reinterpret_cast<FakeComparison*>(node);
}

// The fake index list: the first column and the object ID of each index.
class FakeIndexDefs {
 public:
  struct Entry {
    std::string FirstColumn;
    int32_t ObjectID;
  };
  std::vector<Entry> Entries;

  const TVLMIndexDefs& AsIndexDefs() const { return reinterpret_cast<const TVLMIndexDefs&>(*this); }
  // Requires: `indexDefs` came from AsIndexDefs.
  static const FakeIndexDefs& From(const TVLMIndexDefs& indexDefs) {
    return reinterpret_cast<const FakeIndexDefs&>(indexDefs);
  }
};

class FakeExpression : public TVLMExpression {
 public:
  FakeExpression() = default;
  explicit FakeExpression(std::vector<FakeComparison> comparisons) {
    for (auto& c : comparisons) FNodes.push_back(std::make_unique<FakeComparison>(std::move(c)));
  }

  // The comparisons held now, in order, as "field op constant" texts.
  std::vector<std::string> Describe() const {
    std::vector<std::string> out;
    for (const auto& n : FNodes) out.push_back(n->FieldName + " " + std::to_string(n->Op) + " " + std::to_string(n->Constant));
    return out;
  }

  void ParseForFilter(TVLMCursor*, const std::string&, bool, bool) override { AbstractErrorProc(); }
  void ParseForLocate(TVLMCursor*, const std::string&, const Variant&, bool, bool) override { AbstractErrorProc(); }
  void AssignCursor(TVLMCursor*) override {}
  void AssignCursorBuffer(uint8_t* recordBuffer) override { FRecord = recordBuffer; }
  bool GetResult() override { return true; }
  bool IsEmpty() override { return FNodes.empty(); }
  bool IsIncompatible() override { return false; }
  void PrepareForeignKeyCheck(TVLMCursor*, TVLMCursor*, const TVLMConstraintDefForeignKey&,
                              const TVLMIndexDef&) override {
    AbstractErrorProc();
  }
  void PrepareForeignKeyActionFilter(TVLMCursor*, TVLMCursor*, const TVLMConstraintDefForeignKeyAction&,
                                     const TVLMIndexDef&) override {
    AbstractErrorProc();
  }

  void ExtractIndexScanConditions(const TVLMIndexDefs& indexDefs, TVLMScanSearchConditionArray& conditions,
                                  TVLMExtractedConditions& extracted) override {
    const FakeIndexDefs& fakeDefs = FakeIndexDefs::From(indexDefs);
    for (size_t i = 0; i < FNodes.size();) {
      const FakeIndexDefs::Entry* index = nullptr;
      for (const auto& entry : fakeDefs.Entries)
        if (entry.FirstColumn == FNodes[i]->FieldName) {
          index = &entry;
          break;
        }
      if (index == nullptr) {
        ++i;
        continue;
      }
      TVLMScanSearchCondition condition;
      condition.SearchCondition = FNodes[i]->Op;
      condition.KeyRecordBuffer = static_cast<uint8_t*>(MemoryManager.GetMem(sizeof(int32_t)));
      std::memcpy(condition.KeyRecordBuffer, &FNodes[i]->Constant, sizeof(int32_t));
      condition.FieldCount = 1;
      condition.IndexID = index->ObjectID;
      conditions.AddCondition(condition);
      extracted.Append(
          TVLMExtractedCondition{condition.KeyRecordBuffer, AsExprNode(FNodes[i].release()), this});
      FNodes.erase(FNodes.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }

  void AddNode(TVLMExprNode* node) override {
    std::unique_ptr<FakeComparison> owned(FromExprNode(node));
    if (FailAddNode) throw Exception("AddNode refused");
    FNodes.push_back(std::move(owned));
  }

  bool FailAddNode = false;

 private:
  std::vector<std::unique_ptr<FakeComparison>> FNodes;
  uint8_t* FRecord = nullptr;
};

}  // namespace test_support
