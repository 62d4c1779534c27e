// Foreign keys on MEMORY tables with several sessions on several threads. The lock order is the
// database data's lock, then a table's: opening a table holds the first and takes the second,
// and a foreign key's check or action opens the other table through a local cursor. So a
// detail record's check runs outside the detail table's lock, and the memory engine's update and
// delete let their table's lock go while the actions run. tools/tsan.sh runs this under
// ThreadSanitizer with deadlock detection, which reports an inverted order even when no
// deadlock happens.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ExpressionTestSupport.h"
#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMEngine.h"
#include "platform/ByteOrder.h"

namespace {

using Row = std::vector<std::optional<int32_t>>;

// The test expression keeps counts of its preparations in shared statics; this one prepares
// under a lock of its own (a leaf: no engine lock is taken inside), so that threads do not race
// on those counts, and is made without touching the count of expressions made.
std::mutex gPrepareLock;

class SerialTestExpression : public expression_test::TestExpression {
 public:
  void PrepareForeignKeyCheck(TVLMCursor* MasterCursor, TVLMCursor* DetailCursor,
                              const TVLMConstraintDefForeignKey& ForeignKey,
                              const TVLMIndexDef& PrimaryIndex) override {
    const std::lock_guard<std::mutex> guard(gPrepareLock);
    StubExpression::PrepareForeignKeyCheck(MasterCursor, DetailCursor, ForeignKey, PrimaryIndex);
  }
  void PrepareForeignKeyActionFilter(TVLMCursor* DetailCursor, TVLMCursor* MasterCursor,
                                     const TVLMConstraintDefForeignKeyAction& Action,
                                     const TVLMIndexDef& PrimaryIndex) override {
    const std::lock_guard<std::mutex> guard(gPrepareLock);
    StubExpression::PrepareForeignKeyActionFilter(DetailCursor, MasterCursor, Action, PrimaryIndex);
  }
};

std::unique_ptr<TVLMExpression> NewSerialTestExpression() {
  return std::make_unique<SerialTestExpression>();
}

class ScopedSerialTestExpressions {
 public:
  ScopedSerialTestExpressions() { VLMSetExpressionFactory(&NewSerialTestExpression); }
  ~ScopedSerialTestExpressions() { VLMSetExpressionFactory(nullptr); }
  ScopedSerialTestExpressions(const ScopedSerialTestExpressions&) = delete;
  ScopedSerialTestExpressions& operator=(const ScopedSerialTestExpressions&) = delete;
};

// One thread's session with the cursors it opened; the cursors close before the session goes.
class ThreadSession {
 public:
  ThreadSession() {
    FSession.DatabaseName = "MEMORY";
    FSession.SetConnected(true);
  }
  ~ThreadSession() {
    for (auto& cursor : FCursors) {
      if (cursor->IsOpen()) cursor->CloseTable();
    }
  }
  ThreadSession(const ThreadSession&) = delete;
  ThreadSession& operator=(const ThreadSession&) = delete;

  TVLMLocalSession& Session() { return FSession; }

  // A local cursor on the memory table Name, open, at its start, with a record buffer.
  TVLMLocalCursor* Open(const std::string& name, bool exclusive = false) {
    auto cursor = std::make_unique<TVLMLocalCursor>();
    cursor->FSession = &FSession;
    cursor->FInMemory = true;
    cursor->FExclusive = exclusive;
    cursor->FTableName = name;
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    FBuffers.push_back(
        std::make_unique<std::vector<uint8_t>>(static_cast<size_t>(cursor->FRecordBufferSize), 0));
    cursor->FCurrentRecordBuffer = FBuffers.back()->data();
    cursor->InternalFirst();
    FCursors.push_back(std::move(cursor));
    return FCursors.back().get();
  }

 private:
  TVLMLocalSession FSession;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> FBuffers;
  std::vector<std::unique_ptr<TVLMLocalCursor>> FCursors;
};

void Fill(TVLMCursor* cursor, const Row& row) {
  cursor->InternalInitRecord(cursor->FCurrentRecordBuffer, false);
  for (size_t i = 0; i < row.size(); ++i) {
    TVLMVariant value;
    if (row[i]) value.SetDataAsSignedInt32(*row[i]);
    cursor->SetFieldValue(value, static_cast<int32_t>(i), true, nullptr);
  }
}

// Inserts through the cursor; the status it leaves (0, or -8 for a refused constraint).
int32_t Insert(TVLMCursor* cursor, const Row& row) {
  Fill(cursor, row);
  cursor->InternalPost(true);
  return cursor->FStatusCode;
}

int32_t FirstField(TVLMCursor* cursor) {
  int32_t v = 0;
  std::memcpy(&v, cursor->FCurrentRecordBuffer + cursor->FFieldDefs->GetDef(0)->MemoryOffset, 4);
  return v;
}

// Moves the cursor to the record whose first field is id and writes its record ID into the
// buffer's bookmark, as a positioned cursor has it before an edit or delete.
bool MoveTo(TVLMCursor* cursor, int32_t id) {
  cursor->InternalFirst();
  while (cursor->GetRecordBuffer(grmNext) == grrOK) {
    if (FirstField(cursor) != id) continue;
    uint8_t* bookmark = cursor->FCurrentRecordBuffer + cursor->FBookmarkOffset;
    StoreLE32(bookmark + kVLMBookmarkPageNoOffset, cursor->FCurrentRecordID.PageNo);
    StoreLE16(bookmark + kVLMBookmarkPageItemNoOffset, cursor->FCurrentRecordID.PageItemNo);
    return true;
  }
  return false;
}

// The table's (first field -> second field) pairs, read directly from the table data.
std::map<int32_t, int32_t> Pairs(TVLMTableData* table) {
  std::map<int32_t, int32_t> pairs;
  std::vector<uint8_t> buffer(static_cast<size_t>(table->GetRecordBufferSize()));
  TVLMNavigationInfo info;
  info.GetRecordMode = grmNext;
  info.FirstPosition = true;
  info.RecordBuffer = buffer.data();
  const TVLMFieldDefs& fields = *table->FieldDefs();
  for (;;) {
    table->InternalGetRecordBuffer(0, info);
    if (info.GetRecordResult != grrOK || pairs.size() > 100000) break;
    info.FirstPosition = false;
    int32_t key = 0;
    int32_t value = -1;
    std::memcpy(&key, buffer.data() + fields.GetDef(0)->MemoryOffset, 4);
    if (!CheckNullFlag(1, buffer.data()))
      std::memcpy(&value, buffer.data() + fields.GetDef(1)->MemoryOffset, 4);
    pairs[key] = value;
  }
  return pairs;
}

class ForeignKeysThreads : public ::testing::Test {
 protected:
  static constexpr int32_t kStablePlants = 4;  // plants 0..3: never changed while threads run
  static constexpr int32_t kRounds = 60;

  ForeignKeysThreads() {
    Setup = std::make_unique<ThreadSession>();
    Plants = Make("Plants", {"Id", "Info"});
    Seeds = Make("Seeds", {"Id", "PlantId", "Qty"});
    TVLMLocalCursor* p = Setup->Open("Plants");
    for (int32_t id = 0; id < kStablePlants; ++id) EXPECT_EQ(Insert(p, {id, id}), 0);
    p->CloseTable();
    TVLMLocalCursor* exclusive = Setup->Open("Seeds", true);
    TVLMConstraintDefForeignKey fk;
    fk.Name = "FK_Seeds";
    fk.Pair1.Name = "Plants";
    fk.OnDeleteAction = cfkaCascade;
    fk.OnUpdateAction = cfkaCascade;
    TVLMConstraintColumn column;
    column.FieldName = "PlantId";
    fk.Columns.push_back(column);
    exclusive->AddForeignKey(fk);
    exclusive->CloseTable();
  }
  ~ForeignKeysThreads() override { Setup.reset(); }

  // A memory table of integer fields whose first field is the primary key, made under the
  // database data's lock as table creation makes it (a table's parts draw object IDs from the
  // database data while holding the table's lock).
  TVLMTableData* Make(const std::string& name, const std::vector<std::string>& fieldNames) {
    TVLMDatabaseData* data = Setup->Session().GetDatabaseData();
    data->Lock();
    TVLMTableDataRequest request;
    request.TableName = name;
    request.MemoryTableAllocBy = 8;
    TVLMTableData* table = data->CreateTableData(request);
    TVLMFieldDefs fields;
    for (const std::string& fieldName : fieldNames) {
      TVLMFieldDef* field = fields.AddCreated();
      field->Name = fieldName;
      field->SetFieldDefDataType(aftInteger, 0);
    }
    table->CreateSequenceManager();
    table->CreateFieldManager(fields);
    table->CreateRecordManager(table->GetRecordBufferSize());
    TVLMIndexDefs indexes;
    TVLMIndexDef* pk = indexes.AddCreated();
    pk->Name = "PK_" + name;
    pk->Primary = true;
    pk->Unique = true;
    pk->SetColumnCount(1);
    pk->GetIndexColumn(0).FieldName = fieldNames[0];
    table->CreateIndexManager(indexes);
    TVLMConstraintDefs constraints;
    table->CreateConstraintManager(constraints);
    data->Unlock();
    return table;
  }

  TVLMEngineScope Engine;
  ScopedSerialTestExpressions Expressions;
  std::unique_ptr<ThreadSession> Setup;
  TVLMTableData* Plants = nullptr;
  TVLMTableData* Seeds = nullptr;
};

// Waits until every thread has come, so that their work overlaps.
void StartTogether(std::atomic<int>& ready, int count) {
  ready.fetch_add(1);
  while (ready.load() < count) std::this_thread::yield();
}

// Three sessions at once: one adds plants and their seeds (each seed's key checked), renumbers
// and deletes plants (cascading to their seeds) and posts orphans (refused); one adds seeds of
// the plants nobody changes; one keeps opening, reading and closing both tables.
TEST_F(ForeignKeysThreads, PostsAndCascadesWhileOtherSessionsOpenTheTables) {
  std::atomic<int> ready{0};
  std::atomic<int> faults{0};
  std::map<int32_t, int32_t> churnSeeds;   // the first thread's seeds: Id -> PlantId
  std::map<int32_t, int32_t> churnPlants;  // the first thread's plants: Id -> Info
  std::map<int32_t, int32_t> stableSeeds;  // the second thread's seeds

  std::thread churn([&] {
    ThreadSession mine;
    StartTogether(ready, 3);
    TVLMLocalCursor* p = mine.Open("Plants");
    TVLMLocalCursor* s = mine.Open("Seeds");
    for (int32_t r = 0; r < kRounds; ++r) {
      const int32_t plant = 100 + r;
      if (Insert(p, {plant, r}) != 0) ++faults;
      churnPlants[plant] = r;
      for (int32_t k = 0; k < 2; ++k) {
        const int32_t seed = 1000 + 2 * r + k;
        if (Insert(s, {seed, plant, k}) != 0) ++faults;
        churnSeeds[seed] = plant;
      }
      if (Insert(s, {5000 + r, 99999, 0}) != kVLMStatusConstraintFailed) ++faults;
      if (r % 3 == 0) continue;
      if (!MoveTo(p, plant)) {
        ++faults;
        continue;
      }
      if (r % 3 == 1) {  // renumber: the seeds follow
        std::vector<uint8_t> old(p->FCurrentRecordBuffer,
                                 p->FCurrentRecordBuffer + p->FRecordBufferSize);
        p->FOldRecordBuffer = old.data();
        p->InternalEdit();
        TVLMVariant id;
        id.SetDataAsSignedInt32(plant + 10000);
        p->SetFieldValue(id, 0, true, nullptr);
        p->InternalPost(false);
        p->FOldRecordBuffer = nullptr;
        churnPlants[plant + 10000] = r;
        for (auto& [seed, ref] : churnSeeds)
          if (ref == plant) ref = plant + 10000;
      } else {  // delete: the seeds go
        p->InternalDelete();
        std::erase_if(churnSeeds, [&](const auto& e) { return e.second == plant; });
      }
      churnPlants.erase(plant);
      if (p->FStatusCode != 0) ++faults;
    }
  });

  std::thread stable([&] {
    ThreadSession mine;
    StartTogether(ready, 3);
    TVLMLocalCursor* s = mine.Open("Seeds");
    for (int32_t i = 0; i < 2 * kRounds; ++i) {
      const int32_t seed = 20000 + i;
      if (Insert(s, {seed, i % kStablePlants, 0}) != 0) ++faults;
      stableSeeds[seed] = i % kStablePlants;
      if (i % 4 == 0 && Insert(s, {30000 + i, -1 - i, 0}) != kVLMStatusConstraintFailed) ++faults;
    }
  });

  std::thread opener([&] {
    ThreadSession mine;
    StartTogether(ready, 3);
    for (int32_t i = 0; i < 2 * kRounds; ++i) {
      TVLMLocalCursor* s = mine.Open(i % 2 == 0 ? "Seeds" : "Plants");
      TVLMLocalCursor* p = mine.Open(i % 2 == 0 ? "Plants" : "Seeds");
      (void)s->GetRecordBuffer(grmNext);
      p->CloseTable();
      s->CloseTable();
    }
  });

  churn.join();
  stable.join();
  opener.join();
  EXPECT_EQ(faults.load(), 0);

  std::map<int32_t, int32_t> plants = churnPlants;
  for (int32_t id = 0; id < kStablePlants; ++id) plants[id] = id;
  std::map<int32_t, int32_t> seeds = churnSeeds;
  seeds.insert(stableSeeds.begin(), stableSeeds.end());
  EXPECT_EQ(Pairs(Plants), plants);
  EXPECT_EQ(Pairs(Seeds), seeds);
  EXPECT_EQ(Plants->OpenCount(), 0);
  EXPECT_EQ(Seeds->OpenCount(), 0);
}

}  // namespace
