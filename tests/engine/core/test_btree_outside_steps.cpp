// A B-tree index's scan steps over a cache whose store another process writes: the steps go
// through the index alone (no record is looked at first), so the step itself must look at the
// store's state. Between two steps the other process deletes a key of the leaf the scan stands
// in; the next step, forward or back, by key or without one, must answer the record after (or
// before) the deleted one, as a fresh index object that remembered nothing does, and never the
// deleted record from the leaf it remembered.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "IndexTestSupport.h"
#include "tests/engine/core/PageTestSupport.h"

namespace {

using index_test::AddIndexDef;
using index_test::TableFixture;

constexpr int32_t kPageSize = 128;
constexpr int32_t kRows = 40;

// A table indexed on Id whose index pages live in a cache (keeping its clean pages) over a test
// store whose state counter stands for the header of a shared file; rows 1..kRows.
struct StoreIdTable : TableFixture {
  StoreIdTable() : TableFixture(kPageSize) {
    auto store = std::make_unique<page_test::TTestPageStore>(kPageSize);
    Store = store.get();
    Pages = std::make_unique<TVLMPageManager>(std::move(store));
    Table->PagesInUse = Pages.get();
    Table->Synchronized = true;
    TVLMIndexDefs defs;
    AddIndexDef(defs, "ById", {{"Id"}});
    CreateIndexes(defs);
    for (int32_t id = 1; id <= kRows; ++id) Ids[id] = Insert(Record(id, "n", 0));
    Pages->ApplyChanges(0);
  }
  ~StoreIdTable() {
    Table.reset();  // its index pages go before the cache they live in
  }

  std::unique_ptr<TVLMPageManager> Pages;
  page_test::TTestPageStore* Store = nullptr;
  std::map<int32_t, TVLMRecordID> Ids;
};

bool Same(const TVLMRecordID& a, const TVLMRecordID& b) {
  return a.PageNo == b.PageNo && a.PageItemNo == b.PageItemNo;
}

// How the step after the other process's commit is taken.
enum class TStep { ByKey, WithoutKey };

TEST(BTreeOutsideSteps, AStepAfterAnotherProcessDeletesAKeyDoesNotAnswerItFromMemory) {
  struct TCase {
    const char* Name;
    TStep Step;
    TVLMGetRecordMode Mode;
    int32_t From;     // the Id the scan stands on
    int32_t Deleted;  // the Id the other process deletes
    int32_t Expected;
  };
  const TCase cases[] = {
      {"next by key", TStep::ByKey, grmNext, 10, 11, 12},
      {"prior by key", TStep::ByKey, grmPrior, 12, 11, 10},
      {"next without key", TStep::WithoutKey, grmNext, 10, 11, 12},
      {"prior without key", TStep::WithoutKey, grmPrior, 12, 11, 10},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The other process's file: the same rows, then its delete, applied.
    StoreIdTable theirs;
    ASSERT_TRUE(theirs.Delete(theirs.Ids[c.Deleted]));
    theirs.Pages->ApplyChanges(0);
    StoreIdTable t;
    TVLMBTreeIndex& index = t.BTree(0);
    // Scan to the row From: the index remembers its place and the window of its leaf.
    std::vector<uint8_t> buffer(static_cast<size_t>(t.Table->GetRecordBufferSize()), 0);
    TVLMNavigationInfo info;
    info.IndexID = t.IndexID(0);
    info.RecordBuffer = buffer.data();
    info.GetRecordMode = grmNext;
    info.FirstPosition = true;
    for (int32_t id = 1; id <= c.From; ++id) {
      index.GetRecordBuffer(0, info);
      ASSERT_EQ(info.GetRecordResult, grrOK);
      info.FirstPosition = false;
    }
    ASSERT_EQ(t.IdOf(buffer.data()), c.From);
    ASSERT_TRUE(Same(info.RecordID, t.Ids[c.From]));
    // The other process writes the pages its delete changed and moves the state on. Both made the
    // same pages from the same inserts: only the leaf of the deleted key differs.
    int32_t written = 0;
    for (const auto& [pageNo, bytes] : theirs.Store->Pages) {
      if (t.Store->Pages.at(pageNo) == bytes) continue;
      t.Store->ExternalWrite(pageNo, bytes);
      ++written;
    }
    ASSERT_GE(written, 1);
    // The record stays in this table's (memory) records: only the index forgets it.
    info.GetRecordMode = c.Mode;
    if (c.Step == TStep::ByKey) {
      index.GetRecordBuffer(0, info);
      ASSERT_EQ(info.GetRecordResult, grrOK);
      EXPECT_EQ(t.IdOf(buffer.data()), c.Expected);
    } else {
      info.RecordBuffer = nullptr;
      // Not answered (the caller then steps by key) or answered with the record the file holds.
      if (index.StepWithoutKey(0, info)) {
        ASSERT_EQ(info.GetRecordResult, grrOK);
        EXPECT_TRUE(Same(info.RecordID, t.Ids[c.Expected]))
            << "answered " << info.RecordID.PageNo << ":" << info.RecordID.PageItemNo;
      }
    }
    // A fresh walk of the whole index (remembering nothing) holds every row but the deleted one.
    const std::vector<TVLMRecordID> walked = t.Walk(0);
    ASSERT_EQ(walked.size(), static_cast<size_t>(kRows - 1));
    for (const TVLMRecordID& id : walked) EXPECT_FALSE(Same(id, t.Ids[c.Deleted]));
  }
}

}  // namespace
