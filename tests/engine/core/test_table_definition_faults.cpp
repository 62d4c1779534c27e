// A definition change that fails half way leaves the table as it was: no index without its
// constraint or constraint without its index, no half-built index, no pages of the failed
// change left allocated or freed, and every index still readable afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TableDefinitionTestSupport.h"

namespace {

using definition_test::AddKeyConstraint;
using definition_test::CodeOf;
using definition_test::FillIndexDef;
using definition_test::IndexSpecs;
using definition_test::TableFixture;

using Names = std::vector<std::string>;

constexpr int32_t kRecords = 200;

// ById (Id) unique with its ctUnique, and kRecords records: a B-tree of several levels on pages
// of 512 bytes.
struct FilledTable : TableFixture {
  FilledTable()
      : TableFixture(IndexSpecs{{"ById", {"Id"}, true}}, [](TVLMConstraintDefs& Defs) {
          AddKeyConstraint(Defs, false, "ById", {"Id"});
        }) {
    for (int32_t id = 1; id <= kRecords; ++id) Insert(id, "n" + std::to_string(1000 - id), id % 7);
  }

  std::vector<int32_t> AllIds(bool Descending = false) {
    std::vector<int32_t> ids;
    for (int32_t id = 1; id <= kRecords; ++id) ids.push_back(Descending ? kRecords + 1 - id : id);
    return ids;
  }
};

TEST(TableDefinitionFaults, AddIndexFailingWhileBuildingLeavesNoIndexAndNoPages) {
  for (int32_t failAt = 1; failAt <= 4; ++failAt) {
    SCOPED_TRACE(failAt);
    FilledTable f;
    const int32_t pagesBefore = f.Table->Store->GetPageCount();
    f.Table->Store->FailAddIn = failAt;  // the root, then the pages of the first splits
    TVLMIndexDef def;
    FillIndexDef(def, {"ByName", {"Name"}, true});
    EXPECT_EQ(CodeOf([&] { f.Table->AddIndex(def, &f.Cursor); }), 99010);
    f.Table->Pages->ApplyChanges(0);

    EXPECT_EQ(f.IndexNames(), Names{"ById"});
    EXPECT_EQ(f.ConstraintNames(), Names{"ById"});
    EXPECT_EQ(def.RootPageNo, -1);
    EXPECT_EQ(f.Table->Store->GetPageCount(), pagesBefore);
    EXPECT_EQ(f.IdsInOrder("ById"), f.AllIds());

    // The same definition goes in once the store works again.
    f.Table->Store->FailAddIn = 0;
    f.Table->AddIndex(def, &f.Cursor);
    f.Table->Pages->ApplyChanges(0);
    EXPECT_EQ(f.IdsInOrder("ByName"), f.AllIds(true));
    EXPECT_EQ(f.ConstraintNames(), (Names{"ById", "ByName"}));
  }
}

TEST(TableDefinitionFaults, AddIndexWhoseConstraintCannotBeLinkedLeavesNeither) {
  FilledTable f;
  const int32_t pagesBefore = f.Table->Store->GetPageCount();
  TVLMIndexDef def;
  FillIndexDef(def, {"ByName", {"Name"}, true});
  f.Table->HideIndexDefs = true;  // the unique constraint cannot find its index: 30326
  EXPECT_EQ(CodeOf([&] { f.Table->AddIndex(def, &f.Cursor); }), 30326);
  f.Table->HideIndexDefs = false;
  f.Table->Pages->ApplyChanges(0);

  EXPECT_EQ(f.IndexNames(), Names{"ById"});
  EXPECT_EQ(f.ConstraintNames(), Names{"ById"});
  EXPECT_EQ(f.Table->Store->GetPageCount(), pagesBefore);
}

TEST(TableDefinitionFaults, DeleteIndexFailingHalfWayKeepsTheIndexAndItsConstraint) {
  for (int32_t failAt = 1; failAt <= 4; ++failAt) {
    SCOPED_TRACE(failAt);
    FilledTable f;
    const int32_t pagesBefore = f.Table->Store->GetPageCount();
    // Every page is read from the store again, so that a read can fail part way through the
    // drop, after some pages were already noted as freed.
    f.Table->Pages->SetCacheCapacity(0);
    f.Table->Store->FailReadIn = failAt;
    EXPECT_EQ(CodeOf([&] { f.Table->DeleteIndex(f.IndexID("ById"), &f.Cursor); }), 99011);
    f.Table->Store->FailReadIn = 0;

    EXPECT_EQ(f.IndexNames(), Names{"ById"});
    EXPECT_EQ(f.ConstraintNames(), Names{"ById"});
    // The next commit of the session frees nothing of the index.
    f.Table->Pages->ApplyChanges(-2);
    f.Table->Pages->ApplyChanges(0);
    EXPECT_EQ(f.Table->Store->GetPageCount(), pagesBefore);
    EXPECT_EQ(f.IdsInOrder("ById"), f.AllIds());
    f.Insert(kRecords + 1, "late", 0);
    EXPECT_EQ(f.IdsInOrder("ById").size(), static_cast<size_t>(kRecords + 1));

    // And the drop goes through once the store works.
    f.Table->DeleteIndex(f.IndexID("ById"), &f.Cursor);
    EXPECT_TRUE(f.IndexNames().empty());
    EXPECT_TRUE(f.ConstraintNames().empty());
    EXPECT_EQ(f.Table->Store->GetPageCount(), 0);
  }
}

TEST(TableDefinitionFaults, EmptyTableFailingHalfWayLeavesEveryIndexAsItWas) {
  // Reads fail at points in the first index, between the two, and in the second one; once the
  // point lies beyond the work, the emptying goes through.
  bool emptied = false;
  for (int32_t failAt = 1; !emptied; failAt += 3) {
    SCOPED_TRACE(failAt);
    ASSERT_LT(failAt, 400);
    FilledTable f;
    TVLMIndexDef byName;
    FillIndexDef(byName, {"ByName", {"Name"}});
    f.Table->AddIndex(byName, &f.Cursor);
    f.Table->Pages->ApplyChanges(0);
    const int32_t pagesBefore = f.Table->Store->GetPageCount();
    const std::vector<int32_t> rootsBefore = {f.Indexes().IndexDefs().GetDef(0)->RootPageNo,
                                              f.Indexes().IndexDefs().GetDef(1)->RootPageNo};
    f.Table->Pages->SetCacheCapacity(0);
    f.Table->Store->FailReadIn = failAt;
    const int32_t code = CodeOf([&] { f.Table->EmptyTable(&f.Cursor); });
    f.Table->Store->FailReadIn = 0;
    f.Table->Pages->ApplyChanges(-2);
    if (code == 0) {
      emptied = true;
      EXPECT_EQ(f.Table->Store->GetPageCount(), 0);
      EXPECT_TRUE(f.IdsInOrder("ById").empty());
      continue;
    }
    EXPECT_EQ(code, 99011);
    EXPECT_EQ(f.Indexes().IndexDefs().GetDef(0)->RootPageNo, rootsBefore[0]);
    EXPECT_EQ(f.Indexes().IndexDefs().GetDef(1)->RootPageNo, rootsBefore[1]);
    EXPECT_EQ(f.Table->Store->GetPageCount(), pagesBefore);
    EXPECT_EQ(f.IdsInOrder("ById"), f.AllIds());
    EXPECT_EQ(f.IdsInOrder("ByName"), f.AllIds(true));
  }
}

}  // namespace
