// The page steps of one index insert (its unique check and its entry), delete or update run under
// one hold of the page cache: a store that notes, at every page it reads or adds for them,
// whether the calling thread holds the cache (THold), under a cache that keeps no clean page so
// that each walk reads its pages again. The tree's order is checked against a sorted model.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "IndexTestSupport.h"
#include "tests/engine/core/PageTestSupport.h"

namespace {

using index_test::AddIndexDef;
using index_test::TableFixture;

class TWatchedStore : public page_test::TTestPageStore {
 public:
  explicit TWatchedStore(uint16_t pageSize) : TTestPageStore(pageSize) {}
  // The commit's reads of the bytes to put back are not the index's: none are made.
  bool WritesCanFail() const override { return false; }
  void InternalAddPage(TVLMPage& page) override {
    Note();
    TTestPageStore::InternalAddPage(page);
  }
  void InternalReadPage(TVLMPage& page) override {
    Note();
    TTestPageStore::InternalReadPage(page);
  }

  const TVLMPageManager* Manager = nullptr;
  bool Watching = false;
  int32_t Held = 0;
  int32_t NotHeld = 0;

 private:
  void Note() {
    if (!Watching) return;
    ++(Manager->HeldByThisThread() ? Held : NotHeld);
  }
};

// A table indexed on Id whose index pages live in a cache over a watched store.
struct WatchedIdTable : TableFixture {
  explicit WatchedIdTable(bool Unique) : TableFixture(128) {
    auto store = std::make_unique<TWatchedStore>(128);
    Store = store.get();
    Pages = std::make_unique<TVLMPageManager>(std::move(store));
    Pages->SetCacheCapacity(0);
    Store->Manager = Pages.get();
    Table->PagesInUse = Pages.get();
    TVLMIndexDefs defs;
    AddIndexDef(defs, "ById", {{"Id"}}, Unique);
    CreateIndexes(defs);
  }
  ~WatchedIdTable() {
    Table.reset();  // its index pages go before the cache they live in
  }
  template <class F>
  void Watched(F&& Step) {
    Store->Watching = true;
    Step();
    Store->Watching = false;
  }
  std::vector<int32_t> IdsInIndexOrder() {
    std::vector<int32_t> ids;
    std::vector<uint8_t> buffer(static_cast<size_t>(Table->GetRecordBufferSize()), 0);
    for (const TVLMRecordID& id : Walk(0)) {
      TVLMNavigationInfo info;
      info.RecordID = id;
      info.RecordBuffer = buffer.data();
      Table->RecordManager()->GetRecordBuffer(info);
      ids.push_back(IdOf(buffer.data()));
    }
    return ids;
  }

  std::unique_ptr<TVLMPageManager> Pages;
  TWatchedStore* Store = nullptr;
};

TEST(BTreeIndexHold, InsertDeleteAndUpdateWalkTheirPagesUnderOneHold) {
  for (const bool unique : {false, true}) {
    SCOPED_TRACE(unique ? "unique" : "not unique");
    WatchedIdTable t(unique);
    std::vector<int32_t> model;
    std::vector<std::pair<int32_t, TVLMRecordID>> stored;
    for (int32_t i = 0; i < 300; ++i) {
      const int32_t id = (i * 7919) % 300;
      t.Watched([&] { stored.emplace_back(id, t.Insert(t.Record(id, "n", 0))); });
      model.push_back(id);
    }
    // Every third record goes, every fifth of the rest moves to Id + 1000.
    for (size_t i = 0; i < stored.size(); ++i) {
      const auto [id, record] = stored[i];
      if (i % 3 == 0) {
        t.Watched([&] { ASSERT_TRUE(t.Delete(record)); });
        model.erase(std::find(model.begin(), model.end(), id));
      } else if (i % 5 == 0) {
        t.Watched([&] { ASSERT_TRUE(t.Update(record, t.Record(id + 1000, "m", 1))); });
        *std::find(model.begin(), model.end(), id) = id + 1000;
      }
    }
    std::sort(model.begin(), model.end());
    EXPECT_EQ(t.IdsInIndexOrder(), model);
    t.BTree(0).CheckIntegrity(0);
    // The walks read their pages again (the cache keeps none) and split (pages added).
    EXPECT_GT(t.Store->Held, 300);
    EXPECT_EQ(t.Store->NotHeld, 0);
    EXPECT_FALSE(t.Pages->HeldByThisThread());
    EXPECT_TRUE(t.Pages->CheckInvariants());
  }
}

}  // namespace
