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
#include "tests/support/CursorBuilder.h"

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
  MemorySession(const MemorySession&) = delete;
  MemorySession& operator=(const MemorySession&) = delete;

  test_support::CursorBuilder Builder(const std::string& name) {
    return test_support::CursorBuilder(FSession).Engine(TVLMEngineKind::Memory).Table(name);
  }
  // A cursor on the table, open, at its start, with a record buffer.
  TVLMLocalCursor* Open(const std::string& name) {
    FCursors.push_back(Builder(name).Open());
    (*FCursors.back())->InternalFirst();
    return FCursors.back()->get();
  }
  // Opens a cursor on the table, counts its index definitions and closes it again.
  int32_t BindAndCountIndexes(const std::string& name) {
    std::unique_ptr<TVLMLocalCursor> cursor = Builder(name).Closed();
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    const TVLMIndexDefs* indexes = cursor->GetIndexDefs();
    const int32_t count = indexes == nullptr ? -1 : indexes->GetCount();
    cursor->CloseTable();
    return count;
  }
  // An empty memory table with one integer field and a primary index on it.
  void Create(const std::string& name) {
    Builder(name).Field("Id", aftInteger).Index("PK_" + name, {"Id"}, true, true).Create();
  }

 private:
  TVLMLocalSession FSession;
  std::vector<std::unique_ptr<test_support::BuiltCursor>> FCursors;
};

TEST(TableDefinitionCopiesThreads, CursorsBindWhileAnotherSessionGivesIndexesTheirRoots) {
  TVLMEngineScope engine;
  MemorySession setup;
  for (int32_t i = 0; i < kTables; ++i) setup.Create(TableName(i));

  // Relaxed on purpose (see the file's header): the table the writer is about to give its first
  // record, and how many times the binder bound the table it was shown.
  std::atomic<int32_t> current{-1};
  std::atomic<int32_t> bound{0};
  std::atomic<bool> done{false};
  std::atomic<int32_t> faults{0};

  std::thread writer([&] {
    MemorySession mine;
    std::vector<TVLMLocalCursor*> cursors;
    for (int32_t i = 0; i < kTables; ++i) cursors.push_back(mine.Open(TableName(i)));
    for (int32_t i = 0; i < kTables; ++i) {
      // The binder is binding this table when the record comes.
      const int32_t before = bound.load(std::memory_order_relaxed);
      current.store(i, std::memory_order_relaxed);
      while (bound.load(std::memory_order_relaxed) < before + 2) std::this_thread::yield();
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
      bound.fetch_add(1, std::memory_order_relaxed);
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
