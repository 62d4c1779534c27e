// A cursor binding to a table copies the table's definitions while another session writes to
// the same table. The first record of an empty indexed table gives its index a root page, which
// the index manager stores in the table's index definition under the table's lock; a cursor
// that binds at the same time copies that definition. ThreadSanitizer (tools/tsan.sh) reports
// the copy unless it is taken under the same lock.
//
// The writer names the table it is about to write through a relaxed atomic, which gives
// ThreadSanitizer no order between the two threads; the binder keeps binding that table, so
// that over many tables some copy falls inside the write.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMEngine.h"

namespace {

constexpr int32_t kTables = 40;

std::string TableName(int32_t i) {
  return "Beds" + std::to_string(i);
}

// A session of the memory database with cursors of its own; the cursors close first.
class MemorySession {
 public:
  MemorySession() {
    FSession.DatabaseName = "MEMORY";
    FSession.SetConnected(true);
  }
  ~MemorySession() {
    for (auto& cursor : FCursors)
      if (cursor->IsOpen()) cursor->CloseTable();
  }
  MemorySession(const MemorySession&) = delete;
  MemorySession& operator=(const MemorySession&) = delete;

  TVLMLocalCursor* Open(const std::string& name) {
    auto cursor = std::make_unique<TVLMLocalCursor>();
    cursor->FSession = &FSession;
    cursor->FInMemory = true;
    cursor->FTableName = name;
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    FBuffers.push_back(
        std::make_unique<std::vector<uint8_t>>(static_cast<size_t>(cursor->FRecordBufferSize), 0));
    cursor->FCurrentRecordBuffer = FBuffers.back()->data();
    cursor->InternalFirst();
    FCursors.push_back(std::move(cursor));
    return FCursors.back().get();
  }

  // Opens a cursor on the table, counts its index definitions and closes it again.
  int32_t BindAndCountIndexes(const std::string& name) {
    TVLMLocalCursor cursor;
    cursor.FSession = &FSession;
    cursor.FInMemory = true;
    cursor.FTableName = name;
    cursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    const TVLMIndexDefs* indexes = cursor.GetIndexDefs();
    const int32_t count = indexes == nullptr ? -1 : indexes->GetCount();
    cursor.CloseTable();
    return count;
  }

  // An empty memory table with one integer field and a primary index on it.
  void Create(const std::string& name) {
    TVLMLocalCursor cursor;
    cursor.FSession = &FSession;
    cursor.FInMemory = true;
    cursor.FTableName = name;
    TVLMFieldDefs fields;
    TVLMFieldDef* id = fields.AddCreated();
    id->Name = "Id";
    id->SetFieldDefDataType(aftInteger, 0);
    TVLMIndexDefs indexes;
    TVLMIndexDef* pk = indexes.AddCreated();
    pk->Name = "PK_" + name;
    pk->Primary = true;
    pk->Unique = true;
    pk->AssignByNames({"Id"}, {"ASC"}, {"CASE"});
    TVLMConstraintDefs constraints;
    cursor.CreateTable(&fields, &indexes, &constraints);
  }

 private:
  TVLMLocalSession FSession;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> FBuffers;
  std::vector<std::unique_ptr<TVLMLocalCursor>> FCursors;
};

TEST(TableDefinitionCopiesThreads, CursorsBindWhileAnotherSessionGivesIndexesTheirRoots) {
  TVLMEngineScope engine;
  MemorySession setup;
  for (int32_t i = 0; i < kTables; ++i) setup.Create(TableName(i));

  std::atomic<int32_t> current{-1};  // the table the writer is about to give its first record
  std::atomic<bool> done{false};
  std::atomic<int32_t> faults{0};

  std::thread writer([&] {
    MemorySession mine;
    std::vector<TVLMLocalCursor*> cursors;
    for (int32_t i = 0; i < kTables; ++i) cursors.push_back(mine.Open(TableName(i)));
    for (int32_t i = 0; i < kTables; ++i) {
      current.store(i, std::memory_order_relaxed);
      for (int spin = 0; spin < 2000; ++spin) std::this_thread::yield();
      TVLMLocalCursor* cursor = cursors[static_cast<size_t>(i)];
      cursor->InternalInitRecord(cursor->FCurrentRecordBuffer, false);
      TVLMVariant value;
      value.SetDataAsSignedInt32(i);
      cursor->SetFieldValue(value, 0, true, nullptr);
      cursor->InternalPost(true);
      if (cursor->FStatusCode != 0) faults.fetch_add(1);
    }
    done.store(true);
  });

  std::thread binder([&] {
    MemorySession mine;
    while (!done.load()) {
      const int32_t i = current.load(std::memory_order_relaxed);
      if (i < 0) continue;
      if (mine.BindAndCountIndexes(TableName(i)) != 1) faults.fetch_add(1);
    }
  });

  writer.join();
  binder.join();
  EXPECT_EQ(faults.load(), 0);
  MemorySession check;
  for (int32_t i = 0; i < kTables; ++i) {
    TVLMLocalCursor* cursor = check.Open(TableName(i));
    ASSERT_EQ(cursor->GetRecordBuffer(grmNext), grrOK) << i;
    int32_t id = -1;
    std::memcpy(&id, cursor->FCurrentRecordBuffer + cursor->FFieldDefs->GetDef(0)->MemoryOffset,
                sizeof id);
    EXPECT_EQ(id, i);
  }
}

}  // namespace
