// Two threads writing one in-memory table through cursors of their own: inserts, updates and
// deletes with BLOB values, under the table's lock. Afterwards the records, both indexes and
// the BLOB references are whole. And one thread scanning in an index's order while another
// writes: the scan's steps read the record store under the table's lock only. Run under
// ThreadSanitizer by tools/tsan.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/VLMMemEngine.h"
#include "tests/engine/core/MemEngineTestSupport.h"

namespace {

using namespace memengine_test;

// Inserts Count records with Ids from First (each with a BLOB value), rewrites every third
// one with a new value and deletes every other one. Returns the Ids it left.
std::vector<int32_t> Work(MemTable& t, int32_t First, int32_t Count, std::atomic<int>& ready,
                          std::atomic<bool>& fault) {
  TestCursor cursor("Plants");
  cursor.AllocateBuffer(*t.Table);
  const TVLMFieldDef& doc = t.Field(kDoc);
  const auto putDoc = [&] {
    const uint32_t handle = BLOBValues().Allocate(16);
    StoreLE32(cursor.FCurrentRecordBuffer + doc.MemoryOffset, handle);
    SetNullFlag(false, kDoc, cursor.FCurrentRecordBuffer);
    TVLMTableData::SetBLOBModified(true, cursor.FCurrentRecordBuffer, doc);
  };
  ready.fetch_add(1);
  while (ready.load() < 2) std::this_thread::yield();
  std::vector<int32_t> kept;
  std::vector<TVLMRecordID> ids;
  try {
    for (int32_t i = 0; i < Count; ++i) {
      cursor.ClearBuffer(*t.Table);
      t.PutInto(cursor.FCurrentRecordBuffer, First + i, "n" + std::to_string(i % 5));
      putDoc();
      if (!t.Table->InsertRecord(&cursor)) fault = true;
      ids.push_back(cursor.FCurrentRecordID);
    }
    for (int32_t i = 0; i < Count; ++i) {
      cursor.ClearBuffer(*t.Table);
      cursor.FCurrentRecordID = ids[static_cast<size_t>(i)];
      t.PutInto(cursor.FCurrentRecordBuffer, First + i, "m");
      if (i % 2 == 0) {
        if (!t.Table->DeleteRecord(&cursor)) fault = true;
        continue;
      }
      if (i % 3 == 0) {
        putDoc();
        if (!t.Table->UpdateRecord(&cursor)) fault = true;
      }
      kept.push_back(First + i);
    }
  } catch (...) {
    fault = true;
  }
  return kept;
}

TEST(MemoryTableThreads, ConcurrentWritesKeepRecordsIndexesAndBlobsWhole) {
  const size_t blocksBefore = BLOBValues().BlockCount();
  {
    MemTable t(7);
    std::atomic<int> ready{0};
    std::atomic<bool> fault{false};
    std::vector<int32_t> first;
    std::vector<int32_t> second;
    std::thread a([&] { first = Work(t, 0, 150, ready, fault); });
    std::thread b([&] { second = Work(t, 1000, 150, ready, fault); });
    a.join();
    b.join();
    ASSERT_FALSE(fault.load());
    std::vector<std::optional<int32_t>> expected;
    for (int32_t id : first) expected.push_back(id);
    for (int32_t id : second) expected.push_back(id);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(t.IndexOrder(0), expected);
    EXPECT_EQ(t.IndexOrder(1).size(), expected.size());
    EXPECT_EQ(t.Table->InternalGetRecordCount(), expected.size());
    EXPECT_TRUE(t.Table->MemoryRecordManager()->CheckInvariants());
    EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore + expected.size());
  }
  EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore);
}

// Scans the table in the order of ById, pass after pass, until `done` (and one pass more):
// each record read must be one that Work writes, whole (its Name one that Work gives it), and
// the Ids of a pass must rise. A pass whose current record was deleted between two steps is
// refused (grrError) and starts again. Returns the Ids of the last pass; `passes` counts the
// passes that reached the end.
std::vector<std::optional<int32_t>> ScanWhileWritten(MemTable& t, std::atomic<int>& ready,
                                                     std::atomic<bool>& done, int32_t& passes,
                                                     std::atomic<bool>& fault) {
  TestCursor cursor("Plants");
  cursor.AllocateBuffer(*t.Table);
  cursor.FCurrentIndexID = t.IndexID(0);
  const std::set<std::string> names = {"n0", "n1", "n2", "n3", "n4", "m"};
  const TVLMFieldDef& name = t.Field(kName);
  std::vector<std::optional<int32_t>> ids;
  ready.fetch_add(1);
  while (ready.load() < 2) std::this_thread::yield();
  try {
    for (bool last = false; !last;) {
      last = done.load();
      ids.clear();
      cursor.InternalFirst();
      TVLMGetRecordResult result = grrOK;
      while ((result = t.Table->GetRecordBuffer(&cursor, grmNext)) == grrOK) {
        const std::optional<int32_t> id = t.IdOf(cursor.FCurrentRecordBuffer);
        const char* text =
            reinterpret_cast<const char*>(cursor.FCurrentRecordBuffer + name.MemoryOffset);
        const std::string value(text, strnlen(text, static_cast<size_t>(name.MemoryDataSize)));
        if (!id || (!ids.empty() && *id <= *ids.back()) || names.count(value) == 0) fault = true;
        ids.push_back(id);
      }
      if (result == grrEOF)
        ++passes;
      else
        last = false;  // refused: this pass does not count, the next one starts afresh
    }
  } catch (...) {
    fault = true;
  }
  return ids;
}

TEST(MemoryTableThreads, IndexScanBesideWritesReadsWholeRecordsInOrder) {
  MemTable t(7);
  // Every step hints the next record as well, whatever the table's size.
  t.Table->MemoryRecordManager()->SetPrefetchBlockBytes(0);
  std::atomic<int> ready{0};
  std::atomic<bool> done{false};
  std::atomic<bool> fault{false};
  std::vector<int32_t> kept;
  std::vector<std::optional<int32_t>> scanned;
  int32_t passes = 0;
  std::thread writer([&] {
    kept = Work(t, 0, 300, ready, fault);
    done = true;
  });
  std::thread scanner([&] { scanned = ScanWhileWritten(t, ready, done, passes, fault); });
  writer.join();
  scanner.join();
  ASSERT_FALSE(fault.load());
  EXPECT_GE(passes, 1);
  std::vector<std::optional<int32_t>> expected(kept.begin(), kept.end());
  EXPECT_EQ(scanned, expected) << "the pass after the writes ended";
  EXPECT_EQ(t.IndexOrder(0), expected);
}

}  // namespace
