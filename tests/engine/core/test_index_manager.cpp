// The index manager behind an in-memory table, with fake indexes that log every call: opening
// and closing, maintenance in definition order on the table's writes, all-or-nothing writes
// when an index fails, emptying, dropping and comparing.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "IndexTestSupport.h"
#include "engine/core/VLMPageCache.h"

namespace {

using index_test::AddIndexDef;
using index_test::CodeOf;
using index_test::TableFixture;

struct Shared {
  std::vector<std::string> Log;
  int32_t Created = 0;
  std::string FailOn;  // "I:b" = InsertRecord of index b raises
  // Entries per index name: (Id value or INT32_MIN for null, record page number).
  std::map<std::string, std::multiset<std::pair<int32_t, uint32_t>>> Entries;
  int32_t NextRoot = 100;
};

class FakeIndex : public TVLMIndex {
 public:
  FakeIndex(TVLMBaseIndexManager* Manager, Shared& S) : TVLMIndex(Manager), FS(S) {}

  void DropIndex(int32_t SessionID) override {
    Note("D", std::to_string(SessionID));
    FS.Entries[Name()].clear();
    FIndexDef->RootPageNo = -1;
  }
  void GetRecordBuffer(int32_t, TVLMNavigationInfo& Info) override {
    Note("G");
    Info.GetRecordResult = grrOK;
  }
  int32_t CompareRecordBuffersByIndex(const uint8_t*, const uint8_t*, int32_t Count) override {
    Note("C", std::to_string(Count));
    if (FS.FailOn == "C") throw EVLMException(1, "compare failed");
    return 0;
  }
  void InsertRecord(TVLMCursor* Cursor) override {
    Note("I");
    if (FIndexDef->RootPageNo == -1) FIndexDef->RootPageNo = FS.NextRoot++;
    FS.Entries[Name()].insert(Entry(Cursor));
  }
  void DeleteRecord(TVLMCursor* Cursor) override {
    Note("X");
    auto& entries = FS.Entries[Name()];
    auto it = entries.find(Entry(Cursor));
    if (it == entries.end()) throw EVLMException(20027, "missing");
    entries.erase(it);
  }
  void UpdateRecord(TVLMCursor* Cursor) override {
    Note("U");
    // Old key: the stored record, as the record manager still holds it.
    std::vector<uint8_t> old(
        static_cast<size_t>(FIndexManager->TableData()->RecordManager()->RecordSize()));
    TVLMNavigationInfo info;
    info.RecordID = Cursor->FCurrentRecordID;
    info.RecordBuffer = old.data();
    FIndexManager->TableData()->RecordManager()->GetRecordBuffer(info);
    uint8_t* saved = Cursor->FCurrentRecordBuffer;
    Cursor->FCurrentRecordBuffer = old.data();
    auto& entries = FS.Entries[Name()];
    auto it = entries.find(Entry(Cursor));
    Cursor->FCurrentRecordBuffer = saved;
    if (it == entries.end()) throw EVLMException(20027, "missing");
    entries.erase(it);
    entries.insert(Entry(Cursor));
  }

 private:
  std::string Name() const { return FIndexDef->Name.str(); }
  void Note(const char* What, const std::string& Extra = "") {
    const std::string entry = std::string(What) + ":" + Name();
    FS.Log.push_back(Extra.empty() ? entry : entry + ":" + Extra);
    if (FS.FailOn == entry) throw EVLMException(2, "index failed");
  }
  std::pair<int32_t, uint32_t> Entry(TVLMCursor* Cursor) const {
    const uint8_t* buffer = Cursor->FCurrentRecordBuffer;
    int32_t id = INT32_MIN;
    if (!CheckNullFlag(0, buffer)) std::memcpy(&id, buffer + Offset(), 4);
    return {id, Cursor->FCurrentRecordID.PageNo};
  }
  int32_t Offset() const {
    return FIndexManager->TableData()->FieldDefs()->GetDef(0)->MemoryOffset;
  }
  Shared& FS;
};

class FakeManager : public TVLMBaseIndexManager {
 public:
  FakeManager(TVLMTableData* Table, Shared& S) : TVLMBaseIndexManager(Table), FS(S) {}

 protected:
  std::unique_ptr<TVLMIndex> NewIndexObject() override {
    ++FS.Created;
    return std::make_unique<FakeIndex>(this, FS);
  }

 private:
  Shared& FS;
};

// A table with the fake indexes a, b and c on Id (c temporary when asked).
struct ManagedTable : TableFixture {
  explicit ManagedTable(bool temporaryC = false) {
    TVLMIndexDefs defs;
    AddIndexDef(defs, "a", {{"Id"}});
    AddIndexDef(defs, "b", {{"Id"}, {"Name"}});
    AddIndexDef(defs, "c", {{"Grp"}});
    defs.GetIndexDef(2)->Temporary = temporaryC;
    Table->FillDefsByObjectId(defs);
    auto manager = std::make_unique<FakeManager>(Table.get(), S);
    manager->CreateIndexDefs(defs);
    Table->UseIndexManager(std::move(manager));
  }
  std::multiset<std::pair<int32_t, uint32_t>> EntriesOf(const std::string& name) {
    return S.Entries[name];
  }
  Shared S;
};

using Entries = std::multiset<std::pair<int32_t, uint32_t>>;

TEST(IndexManager, OpensOneObjectPerIndexAndClosesIt) {
  ManagedTable t;
  TVLMBaseIndexManager& m = t.Manager();
  TVLMIndex* a = m.OpenIndex(t.IndexID(0));
  EXPECT_EQ(m.OpenIndex(t.IndexID(0)), a);
  EXPECT_EQ(m.FindOpenIndex(t.IndexID(0)), a);
  EXPECT_EQ(t.S.Created, 1);
  EXPECT_EQ(a->IndexDef()->Name.str(), "a");
  EXPECT_EQ(CodeOf([&] { m.OpenIndex(987654); }), 20018);
  m.CloseIndex(t.IndexID(0));
  EXPECT_EQ(m.FindOpenIndex(t.IndexID(0)), nullptr);
  m.OpenIndex(t.IndexID(0));
  EXPECT_EQ(t.S.Created, 2);
  std::vector<std::string> none;
  EXPECT_EQ(CodeOf([&] { m.CreateTemporaryIndex(&t.Cursor, none, none, none); }), 11389);
  EXPECT_EQ(CodeOf([&] { m.FindOrCreateIndex(&t.Cursor, none, none, none); }), 11390);
  // The table answers its index definitions from the manager.
  EXPECT_EQ(t.Table->GetIndexDefs(), &m.IndexDefs());
}

TEST(IndexManager, WritesMaintainEveryIndexInDefinitionOrder) {
  ManagedTable t;
  const TVLMRecordID id = t.Insert(t.Record(5, "x", 1));
  EXPECT_EQ(t.S.Log, (std::vector<std::string>{"I:a", "I:b", "I:c"}));
  // The first insert made roots; the stored definitions took them.
  EXPECT_EQ(t.Manager().IndexDefs().GetIndexDef(0)->RootPageNo, 100);
  EXPECT_EQ(t.Manager().IndexDefs().GetIndexDef(2)->RootPageNo, 102);
  t.S.Log.clear();
  ASSERT_TRUE(t.Update(id, t.Record(6, "x", 1)));
  EXPECT_EQ(t.S.Log, (std::vector<std::string>{"U:a", "U:b", "U:c"}));
  EXPECT_EQ(t.EntriesOf("a"), (Entries{{6, id.PageNo}}));
  t.S.Log.clear();
  t.Buffer = t.Record(77);  // the entries go by the stored record, not by the cursor's buffer
  ASSERT_TRUE(t.Delete(id));
  EXPECT_EQ(t.S.Log, (std::vector<std::string>{"X:a", "X:b", "X:c"}));
  EXPECT_TRUE(t.EntriesOf("a").empty());
  EXPECT_EQ(t.Table->RecordManager()->GetRecordCount(), 0);
}

TEST(IndexManager, UpdateOrDeleteOfAMissingRecordTouchesNoIndex) {
  ManagedTable t;
  const TVLMRecordID id = t.Insert(t.Record(5));
  ASSERT_TRUE(t.Delete(id));
  t.S.Log.clear();
  EXPECT_FALSE(t.Delete(id));
  EXPECT_FALSE(t.Update(id, t.Record(9)));
  EXPECT_FALSE(t.Update({4242, 0}, t.Record(9)));
  // The manager's own maintenance checks too.
  t.Cursor.FCurrentRecordID = id;
  t.Manager().DeleteRecord(&t.Cursor);
  t.Manager().UpdateRecord(&t.Cursor);
  EXPECT_TRUE(t.S.Log.empty());
  // Reading in index order from a record that is gone leaves the caller's info as it was.
  TVLMNavigationInfo info;
  info.IndexID = t.IndexID(0);
  info.RecordID = id;
  info.GetRecordMode = grmNext;
  info.RecordBuffer = t.Buffer.data();
  info.GetRecordResult = grrBOF;
  t.Manager().GetRecordBuffer(0, info);
  EXPECT_EQ(info.GetRecordResult, grrBOF);
  EXPECT_TRUE(t.S.Log.empty());
}

TEST(IndexManager, AFailingIndexLeavesNoHalfWrittenRecord) {
  for (const std::string fail : {"I:b", "I:c", "U:b", "U:c", "X:b", "X:c"}) {
    SCOPED_TRACE(fail);
    ManagedTable t;
    const TVLMRecordID kept = t.Insert(t.Record(1, "k", 0));
    const Entries before = t.EntriesOf("a");
    t.S.FailOn = fail;
    if (fail[0] == 'I') {
      EXPECT_EQ(CodeOf([&] { t.Insert(t.Record(2, "n", 0)); }), 2);
      EXPECT_EQ(t.Table->RecordManager()->GetRecordCount(), 1);
    } else if (fail[0] == 'U') {
      EXPECT_EQ(CodeOf([&] { t.Update(kept, t.Record(3, "n", 0)); }), 2);
    } else {
      EXPECT_EQ(CodeOf([&] { t.Delete(kept); }), 2);
      EXPECT_EQ(t.Table->RecordManager()->GetRecordCount(), 1);
    }
    // Index a, maintained before the failure, holds exactly what it held.
    EXPECT_EQ(t.EntriesOf("a"), before);
    t.S.FailOn.clear();
    // The stored record is unchanged, and the table goes on working.
    std::vector<uint8_t> stored(t.Buffer.size());
    TVLMNavigationInfo info;
    info.RecordID = kept;
    info.RecordBuffer = stored.data();
    t.Table->RecordManager()->GetRecordBuffer(info);
    ASSERT_EQ(info.GetRecordResult, grrOK);
    EXPECT_EQ(t.IdOf(stored.data()), 1);
    EXPECT_TRUE(t.Delete(kept));
    EXPECT_TRUE(t.EntriesOf("a").empty());
  }
}

TEST(IndexManager, EmptyingAnIndexResetsItsRootUntilTheNextInsert) {
  ManagedTable t;
  t.Insert(t.Record(1));
  TVLMBaseIndexManager& m = t.Manager();
  m.EmptyIndex(-2, t.IndexID(1));
  EXPECT_EQ(m.IndexDefs().GetIndexDef(1)->RootPageNo, -1);
  EXPECT_EQ(m.FindOpenIndex(t.IndexID(1)), nullptr);
  t.Insert(t.Record(2));
  EXPECT_EQ(m.IndexDefs().GetIndexDef(1)->RootPageNo, 103);
  t.S.Log.clear();
  m.EmptyAllIndexes(0);
  EXPECT_EQ(t.S.Log, (std::vector<std::string>{"D:a:0", "D:b:0", "D:c:0"}));
}

TEST(IndexManager, DropsInDefinitionOrderAndOnlyTemporaryOnesWhenAsked) {
  {
    ManagedTable t;
    t.Manager().DropAllIndexes(0);
    EXPECT_EQ(t.S.Log, (std::vector<std::string>{"D:a:0", "D:b:0", "D:c:0"}));
    EXPECT_EQ(t.Manager().IndexDefs().GetCount(), 0);
  }
  ManagedTable t(true);
  t.Manager().DropTemporaryIndexes(0);
  EXPECT_EQ(t.S.Log, (std::vector<std::string>{"D:c:0"}));
  EXPECT_EQ(t.Manager().IndexDefs().GetCount(), 2);
}

TEST(IndexManager, ComparingThroughTheManagerClosesTheIndexOnEveryPath) {
  ManagedTable t;
  TVLMBaseIndexManager& m = t.Manager();
  const auto a = t.Record(1);
  EXPECT_EQ(m.CompareRecordBuffersByIndex(t.IndexID(1), a.data(), a.data(), 0), 0);
  EXPECT_EQ(t.S.Log, (std::vector<std::string>{"C:b:2"}));  // 0 = every column of b
  EXPECT_EQ(m.FindOpenIndex(t.IndexID(1)), nullptr);
  t.S.FailOn = "C";
  EXPECT_EQ(CodeOf([&] { m.CompareRecordBuffersByIndex(t.IndexID(0), a.data(), a.data(), 1); }), 1);
  EXPECT_EQ(m.FindOpenIndex(t.IndexID(0)), nullptr);
  EXPECT_EQ(CodeOf([&] { m.CompareRecordBuffersByIndex(4711, a.data(), a.data(), 0); }), 11497);
}

TEST(IndexManager, StreamHoldsTheDefinitionsThenThePages) {
  TableFixture source;
  TVLMIndexDefs defs;
  AddIndexDef(defs, "ById", {{"Id"}});
  source.CreateIndexes(defs);
  for (int32_t i = 0; i < 40; ++i) source.Insert(source.Record(i));
  TMemoryStream stream;
  source.Manager().SaveToStream(stream);
  stream.SetPosition(0);

  TableFixture copy;
  TVLMIndexDefs none;
  copy.CreateIndexes(none);
  copy.Manager().LoadFromStream(stream);
  ASSERT_EQ(copy.Manager().IndexDefs().GetCount(), 1);
  EXPECT_EQ(copy.Manager().IndexDefs().GetIndexDef(0)->RootPageNo,
            source.Manager().IndexDefs().GetIndexDef(0)->RootPageNo);
  // The loaded tree answers over the same pages.
  EXPECT_EQ(copy.Table->Pages.GetPageCount(), source.Table->Pages.GetPageCount());
  TVLMKeyPath path;
  EXPECT_TRUE(copy.BTree(0).GetFirstPosition(0, path));
}

// The roots a record write saves with the page map and compares afterwards: taken again over
// what the object held (fewer definitions leave none of the old roots behind), and a difference
// at any position, inline or past the inline ones, or in the count, is no match.
TEST(IndexRoots, AreTakenAgainInPlaceAndComparedAtEveryPosition) {
  TVLMIndexDefs defs;
  constexpr int32_t kCount = 11;
  for (int32_t i = 0; i < kCount; ++i) {
    AddIndexDef(defs, "i" + std::to_string(i), {{"Id"}});
    defs.GetIndexDef(i)->RootPageNo = 100 + i;
  }
  TVLMIndexRoots roots;
  roots.Take(defs);
  ASSERT_EQ(roots.Size(), static_cast<size_t>(kCount));
  for (int32_t i = 0; i < kCount; ++i) EXPECT_EQ(roots[static_cast<size_t>(i)], 100 + i);
  EXPECT_TRUE(roots.Match(defs));
  for (int32_t i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    defs.GetIndexDef(i)->RootPageNo = -1;
    EXPECT_FALSE(roots.Match(defs));
    defs.GetIndexDef(i)->RootPageNo = 100 + i;
  }
  defs.Delete(kCount - 1);
  defs.Delete(kCount - 2);  // nine left: one past the inline ones
  EXPECT_FALSE(roots.Match(defs));
  defs.GetIndexDef(8)->RootPageNo = 7;
  roots.Take(defs);
  ASSERT_EQ(roots.Size(), 9u);
  EXPECT_EQ(roots[7], 107);
  EXPECT_EQ(roots[8], 7);
  EXPECT_TRUE(roots.Match(defs));
  defs.Clear();
  EXPECT_FALSE(roots.Match(defs));
  roots.Take(defs);
  EXPECT_EQ(roots.Size(), 0u);
  EXPECT_TRUE(roots.Match(defs));
}

}  // namespace
