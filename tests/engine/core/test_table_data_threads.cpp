// Two sessions on two threads working on one in-memory table through the shared database data
// and table data objects: the locks (DBDataList, database data, table data, record manager) keep
// the table, the sequences and each session's last values whole. Run under ThreadSanitizer by
// tools/tsan.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMDBDataList.h"
#include "engine/core/VLMMemEngine.h"
#include "engine/core/VLMTableDataLock.h"
#include "engine/foundation/VLMEngine.h"
#include "tests/engine/core/TableDataTestSupport.h"

namespace {

using namespace tabledata_test;

// One cursor per session: opening a memory table writes the table's name into the cursor.
TVLMCursor* CursorAt(int n) {
  static TVLMCursor cursors[4];
  return &cursors[n];
}

struct SessionResult {
  std::vector<int32_t> Ids;  // auto-increment values of the records this session added
  int64_t LastValue = 0;
  int32_t Deleted = 0;
  int32_t FailedChecks = 0;
};

// One session: opens the table (creating it when it comes first), adds records with defaults
// and auto-increment values, checks them, reads them back, updates and deletes some.
void RunSession(int n, int32_t rounds, SessionResult& result, std::atomic<bool>& fault,
                std::atomic<int>& ready) {
  FakeSession session;
  // Both threads start together so that their work overlaps.
  ready.fetch_add(1);
  while (ready.load() < 2) std::this_thread::yield();
  TVLMDatabaseData* db = nullptr;
  DBDataList->Lock();
  db = DBDataList->Find("MEMORY");
  DBDataList->Unlock();
  TVLMTableDataRequest request;
  request.TableName = n == 0 ? "Shared" : "SHARED";
  request.MemoryTableAllocBy = 3;
  db->Lock();  // find-or-create and build under the database's lock, as table opening does
  TVLMTableData* table = db->FindOrCreateTableData(request);
  if (table->FieldManager() == nullptr) {
    TVLMFieldDefs fields;
    AddField(fields, "Id", aftAutoIncInteger);
    AddField(fields, "Session", aftInteger);
    TVLMFieldDef* qty = AddField(fields, "Qty", aftInteger);
    qty->DefaultValue.SetDataAsSignedInt32(1);
    TVLMConstraintDefs constraints;
    constraints.AddNotNull()->FieldPair.Name = "Session";
    TVLMConstraintDefCheck* check = constraints.AddCheck();
    check->FieldPair.Name = "Qty";
    check->MinValue.SetDataAsSignedInt32(1);
    BuildTable(*table, fields, constraints);
  }
  db->Unlock();
  table->OpenTable(CursorAt(n));
  TVLMBaseRecordManager& records = *table->RecordManager();
  std::vector<uint8_t> buffer(static_cast<size_t>(table->GetRecordBufferSize()));
  std::vector<uint8_t> read(buffer.size());
  std::vector<TVLMRecordID> mine;
  for (int32_t round = 0; round < rounds; ++round) {
    table->Lock();
    std::fill(buffer.begin(), buffer.end(), 0);
    for (int32_t f = 0; f < 3; ++f) SetNullFlag(true, f, buffer.data());
    table->ApplyDefaultValuesToRecordBuffer(&session, buffer.data(), true);
    PutInt32(*table, buffer, 1, n);
    if (round % 7 == 3) PutInt32(*table, buffer, 2, 0);  // violates the CHECK
    try {
      table->CheckConstraints(nullptr, n, buffer.data(), nullptr, true, TVLMRecordID{0, 0}, false);
      TVLMRecordID id{};
      records.AddRecord(buffer.data(), id, n);
      mine.push_back(id);
      result.Ids.push_back(GetInt32(*table, buffer.data(), 0));
    } catch (const EVLMException& e) {
      if (e.NativeError != 30029) fault = true;
      ++result.FailedChecks;
    }
    table->Unlock();
    // Reads and updates through the record manager's own lock only.
    TVLMNavigationInfo info;
    info.RecordBuffer = read.data();
    info.RecordID = mine.back();
    records.GetRecordBuffer(info);
    if (info.GetRecordResult != grrOK || GetInt32(*table, read.data(), 1) != n) fault = true;
    PutInt32(*table, read, 2, 2);
    if (!records.UpdateRecord(read.data(), mine.back(), n)) fault = true;
    if (round % 5 == 4) {
      TVLMRecordID victim = mine.front();
      if (!records.DeleteRecord(victim, n)) fault = true;
      mine.erase(mine.begin());
      result.Ids.erase(result.Ids.begin());
      ++result.Deleted;
    }
    (void)table->OpenCount();
    (void)db->GetNewObjectId();
  }
  result.LastValue = table->SequenceManager()->GetLastVal(
      &session, table->FieldDefs()->GetDef(0)->SequenceObjectId);
  table->CloseTable(CursorAt(n));
}

TEST(TableDataThreads, TwoSessionsOnOneTableKeepRecordsSequencesAndLastValuesWhole) {
  TVLMEngineScope engine;
  constexpr int32_t kRounds = 1000;
  SessionResult results[2];
  std::atomic<bool> fault{false};
  std::atomic<int> ready{0};
  std::thread first(RunSession, 0, kRounds, std::ref(results[0]), std::ref(fault), std::ref(ready));
  std::thread second(RunSession, 1, kRounds, std::ref(results[1]), std::ref(fault),
                     std::ref(ready));
  first.join();
  second.join();
  EXPECT_FALSE(fault);

  TVLMDatabaseData* db = DBDataList->Find("MEMORY");
  ASSERT_EQ(db->TableDataCount(), 1);
  TVLMTableData* table = db->FindTableData("shared");
  EXPECT_EQ(table->OpenCount(), 0);
  EXPECT_EQ(table->SharedRecordBuffer(), nullptr);
  const int64_t expected = static_cast<int64_t>(results[0].Ids.size() + results[1].Ids.size());
  EXPECT_EQ(table->RecordManager()->GetRecordCount(), expected);
  EXPECT_TRUE(static_cast<TVLMMemoryRecordManager*>(table->RecordManager())->CheckInvariants());

  // Every auto-increment value was drawn once; each session's last value is its own last draw.
  std::set<int32_t> all;
  for (const SessionResult& r : results) {
    EXPECT_EQ(r.FailedChecks, kRounds / 7 + (kRounds % 7 > 3 ? 1 : 0));
    for (int32_t id : r.Ids) EXPECT_TRUE(all.insert(id).second) << "duplicate id " << id;
  }
  EXPECT_EQ(results[0].LastValue != results[1].LastValue, true);
  EXPECT_EQ(std::max(results[0].LastValue, results[1].LastValue), 2 * kRounds);
  // Reading every record back: each one carries a live id of the session it names.
  std::vector<uint8_t> buffer(static_cast<size_t>(table->GetRecordBufferSize()));
  TVLMNavigationInfo info;
  info.RecordBuffer = buffer.data();
  info.FirstPosition = true;
  info.GetRecordMode = grmNext;
  int64_t seen = 0;
  for (table->RecordManager()->GetRecordBuffer(info); info.GetRecordResult == grrOK;
       table->RecordManager()->GetRecordBuffer(info)) {
    const int32_t session = GetInt32(*table, buffer.data(), 1);
    ASSERT_TRUE(session == 0 || session == 1);
    const std::vector<int32_t>& ids = results[session].Ids;
    EXPECT_NE(std::find(ids.begin(), ids.end(), GetInt32(*table, buffer.data(), 0)), ids.end());
    EXPECT_EQ(GetInt32(*table, buffer.data(), 2), 2);
    ++seen;
  }
  EXPECT_EQ(seen, expected);
}

// Threads enter one table's lock again and again while they hold it (as a read enters it at
// each layer), let inner entries go before their update's last write and take another table's
// lock inside. A plain counter updated across yields stays whole only while each thread keeps
// the others out from its first Lock to its last Unlock, whatever it entered in between.
TEST(TableDataThreads, NestedLockEntriesKeepOtherThreadsOutUntilTheLastUnlock) {
  TVLMMemoryDatabaseData db;
  TVLMMemoryTableData first(&db, 8);
  TVLMMemoryTableData second(&db, 8);
  constexpr int kThreads = 4;
  constexpr int kRounds = 3000;
  int64_t firstCount = 0;
  int64_t secondCount = 0;
  std::atomic<int> ready{0};
  const auto work = [&](int n) {
    ready.fetch_add(1);
    while (ready.load() < kThreads) std::this_thread::yield();
    for (int round = 0; round < kRounds; ++round) {
      switch ((round + n) % 3) {
        case 0: {  // two entries; the inner one leaves before the write
          first.Lock();
          first.Lock();
          const int64_t seen = firstCount;
          std::this_thread::yield();
          first.Unlock();
          std::this_thread::yield();
          firstCount = seen + 1;
          first.Unlock();
          break;
        }
        case 1: {  // a guard inside another lets go and takes the lock back
          TVLMTableDataLock outer(first);
          const int64_t seen = firstCount;
          {
            TVLMTableDataLock inner(first);
            inner.Leave();
            std::this_thread::yield();
            inner.Enter();
          }
          std::this_thread::yield();
          firstCount = seen + 1;
          break;
        }
        default: {  // the other table's entries are its own
          TVLMTableDataLock outer(first);
          const int64_t seen = firstCount;
          {
            TVLMTableDataLock other(second);
            TVLMTableDataLock again(second);
            const int64_t seenOther = secondCount;
            std::this_thread::yield();
            secondCount = seenOther + 1;
          }
          std::this_thread::yield();
          firstCount = seen + 1;
          break;
        }
      }
    }
  };
  std::vector<std::thread> threads;
  for (int n = 0; n < kThreads; ++n) threads.emplace_back(work, n);
  for (std::thread& thread : threads) thread.join();
  int64_t otherRounds = 0;
  for (int n = 0; n < kThreads; ++n)
    for (int round = 0; round < kRounds; ++round) otherRounds += (round + n) % 3 == 2 ? 1 : 0;
  EXPECT_EQ(firstCount, int64_t{kThreads} * kRounds);
  EXPECT_EQ(secondCount, otherRounds);
  // Both locks were let go at the last Unlock: another thread takes them at once.
  std::thread last([&] {
    TVLMTableDataLock a(first);
    TVLMTableDataLock b(second);
    ++firstCount;
  });
  last.join();
  EXPECT_EQ(firstCount, int64_t{kThreads} * kRounds + 1);
}

}  // namespace
