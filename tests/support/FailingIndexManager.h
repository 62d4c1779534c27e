// An index manager whose B-tree indexes fail on demand, after they have done their own work (so
// that their pages have changed): for the tests of how a write, an index build or a bulk
// operation takes back what a failing index left behind.
//
// The switch names the operation that fails ('I' insert, 'U' update, 'X' delete, 'C' index
// creation; 0 none) and, when Index is not empty, the one index (by name) that fails; the test
// changes it between steps. The failure is EVLMException code 3.
#pragma once

#include <memory>
#include <string>

#include "engine/core/VLMBTreeIndex.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/foundation/VLMException.h"

namespace test_support {

struct FailSwitch {
  std::string Index;   // the name of the index that fails; empty: every index
  char Operation = 0;  // 'I', 'U', 'X', 'C' or 0

  FailSwitch() = default;
  explicit FailSwitch(char operation) : Operation(operation) {}
  FailSwitch(std::string index, char operation) : Index(std::move(index)), Operation(operation) {}
};

inline constexpr int32_t kIndexFailureCode = 3;

class FailingBTreeIndex : public TVLMBTreeIndex {
 public:
  FailingBTreeIndex(TVLMBaseIndexManager* Manager, FailSwitch& Switch)
      : TVLMBTreeIndex(Manager), FSwitch(Switch) {}
  void InsertRecord(TVLMCursor* Cursor) override {
    TVLMBTreeIndex::InsertRecord(Cursor);
    Check('I');
  }
  void UpdateRecord(TVLMCursor* Cursor) override {
    TVLMBTreeIndex::UpdateRecord(Cursor);
    Check('U');
  }
  void DeleteRecord(TVLMCursor* Cursor) override {
    TVLMBTreeIndex::DeleteRecord(Cursor);
    Check('X');
  }
  void CreateIndex(TVLMCursor* Cursor, TVLMIndexDef& IndexDef) override {
    TVLMBTreeIndex::CreateIndex(Cursor, IndexDef);
    Check('C');
  }
  void CreateIndexSorted(TVLMCursor* Cursor, TVLMIndexDef& IndexDef) override {
    TVLMBTreeIndex::CreateIndexSorted(Cursor, IndexDef);
    Check('C');
  }

 private:
  void Check(char operation) {
    if (FSwitch.Operation != operation) return;
    if (!FSwitch.Index.empty() && FSwitch.Index != IndexDef()->Name.str()) return;
    throw EVLMException(kIndexFailureCode, "index failed after its work");
  }

  FailSwitch& FSwitch;
};

// The table's index manager with failing indexes. Switch must outlive the manager.
class FailingIndexManager : public TVLMBaseIndexManager {
 public:
  FailingIndexManager(TVLMTableData* Table, FailSwitch& Switch)
      : TVLMBaseIndexManager(Table), FSwitch(Switch) {}

 protected:
  std::unique_ptr<TVLMIndex> NewIndexObject() override {
    return std::make_unique<FailingBTreeIndex>(this, FSwitch);
  }

 private:
  FailSwitch& FSwitch;
};

}  // namespace test_support
