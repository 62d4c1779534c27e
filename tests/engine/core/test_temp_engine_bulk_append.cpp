// The temporary engine's bulk append of kept records (TVLMTemporaryTableData::AppendRecords)
// against the same records inserted one at a time (InsertRecord): the same records in the same
// order, in memory and spilled to the file, the cursor on the same record; a store that fails
// part-way leaves what the inserts before it would have left; tables the bulk append does not
// take (an index, a constraint, a BLOB field, another record size, a cursor with an active
// record bitmap) are refused before anything is stored.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "TempEngineTestSupport.h"
#include "engine/core/VLMConstraints.h"
#include "engine/core/VLMScan.h"

namespace {

using temp_test::TableOptions;
using temp_test::TempTable;

class TSearchCursor : public TVLMCursor, public TVLMSearchCursorState {};

// Count records, each record r (Id 1000 + r, every fifth without a name) once, one after
// another, each followed by Slack bytes of 0xEE (a cursor's record buffer holds more than the
// record: its bookmark); and an order that takes them back to front in strides (every record
// once).
struct TKept {
  std::vector<uint8_t> Records;
  std::vector<uint32_t> Order;
};

TKept KeptRecords(const TempTable& Fixture, uint32_t Count, size_t Slack = 0) {
  TKept kept;
  for (uint32_t r = 0; r < Count; ++r) {
    std::optional<std::string> name;
    if (r % 5 != 2) name = "k" + std::to_string(r * 37 % 101);
    const std::vector<uint8_t> record = Fixture.Record(static_cast<int32_t>(1000 + r), name);
    kept.Records.insert(kept.Records.end(), record.begin(), record.end());
    kept.Records.insert(kept.Records.end(), Slack, uint8_t{0xEE});
  }
  for (uint32_t start = 0; start < 7 && start < Count; ++start)
    for (uint32_t r = start; r < Count; r += 7) kept.Order.push_back(Count - 1 - r);
  return kept;
}

// The records of Table read in its order, whole.
std::vector<std::vector<uint8_t>> Stored(const TempTable& Fixture) {
  std::vector<std::vector<uint8_t>> records;
  for (int64_t n = 0; n < Fixture.Records().GetRecordCount(); ++n) records.push_back(Fixture.Read(n));
  return records;
}

TEST(TempBulkAppend, StoresWhatOneInsertAfterAnotherStores) {
  struct Case {
    const char* What;
    int64_t MemoryLimit;
    uint32_t Count;
    uint32_t Before;  // records inserted one by one first
    size_t Slack;     // bytes after each record in the kept buffers
  };
  const Case cases[] = {
      {"nothing", 1000, 0, 0, 0},
      {"one record", 1000, 1, 0, 0},
      {"in memory", 1000, 500, 0, 0},
      {"in memory, buffers longer than records", 1000, 300, 0, 13},
      {"after records already stored", 1000, 200, 9, 1},
      {"spilled to the file part-way", 40, 300, 0, 5},
      {"every record in the file", 0, 100, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TableOptions options;
    options.MemoryLimit = c.MemoryLimit;
    TempTable bulk(options), single(options);
    for (uint32_t b = 0; b < c.Before; ++b) {
      bulk.Insert(bulk.Record(static_cast<int32_t>(b), "before"));
      single.Insert(single.Record(static_cast<int32_t>(b), "before"));
    }
    const TKept kept = KeptRecords(bulk, c.Count, c.Slack);
    ASSERT_EQ(kept.Order.size(), c.Count);
    const size_t size = bulk.Buffer.size() + c.Slack;
    for (const uint32_t r : kept.Order) {
      std::vector<uint8_t> record(
          kept.Records.begin() + static_cast<std::ptrdiff_t>(r * size),
          kept.Records.begin() + static_cast<std::ptrdiff_t>(r * size + bulk.Buffer.size()));
      single.Insert(record);
    }
    const std::vector<uint8_t> buffer = bulk.Buffer;
    const TVLMRecordID before = bulk.Cursor.FCurrentRecordID;
    ASSERT_TRUE(bulk.Table->AppendRecords(&bulk.Cursor, kept.Records.data(), size,
                                          kept.Order.data(), kept.Order.size()));
    EXPECT_EQ(Stored(bulk), Stored(single));
    EXPECT_EQ(bulk.Records().GetRecordCount(), int64_t{c.Before + c.Count});
    EXPECT_EQ(bulk.Scan(), single.Scan());
    // The cursor on the last record stored, as after its insert; its buffer not written.
    const TVLMRecordID expected = c.Count > 0 ? single.Cursor.FCurrentRecordID : before;
    EXPECT_EQ(bulk.Cursor.FCurrentRecordID.PageNo, expected.PageNo);
    EXPECT_EQ(bulk.Cursor.FCurrentRecordID.PageItemNo, expected.PageItemNo);
    EXPECT_EQ(bulk.Cursor.FBOF, single.Cursor.FBOF);
    EXPECT_EQ(bulk.Cursor.FEOF, single.Cursor.FEOF);
    EXPECT_EQ(bulk.Buffer, buffer);
    // Inserts go on after them.
    bulk.Insert(bulk.Record(-1, "after"));
    single.Insert(single.Record(-1, "after"));
    EXPECT_EQ(Stored(bulk), Stored(single));
  }
}

TEST(TempBulkAppend, RunsOfOneRecordStoreWhatOneInsertAfterAnotherStores) {
  // Runs of the same record (a row of constant values stored for every row) are copied in
  // blocks: the runs below fill the first chunk exactly, cross into the next chunk, start
  // part-way into one, reach the memory limit and go on into the file. A run is record
  // `Record` Chunks x (a chunk's records) + Extra times.
  struct Run {
    uint32_t Record;
    int64_t Chunks;
    int64_t Extra;
  };
  constexpr int64_t kRoomy = -1;  // a memory limit of four chunks' records
  struct Case {
    const char* What;
    int64_t MemoryLimit;  // records kept in memory, or kRoomy
    uint32_t Before;      // records inserted one by one first
    std::vector<Run> Runs;
  };
  const Case cases[] = {
      {"two copies", kRoomy, 0, {{3, 0, 2}}},
      {"runs among single records", kRoomy, 0,
       {{0, 0, 1}, {1, 0, 5}, {2, 0, 1}, {2, 0, 1}, {4, 0, 300}, {0, 0, 1}}},
      {"a run that fills the first chunk exactly", kRoomy, 0, {{1, 1, 0}, {2, 0, 1}}},
      {"a run across chunks", kRoomy, 0, {{1, 2, 2}}},
      {"a run from part-way into a chunk", kRoomy, 5, {{2, 0, 1}, {3, 1, 1}, {0, 0, 7}}},
      {"a run into the file", 700, 0, {{1, 0, 650}, {2, 0, 100}, {3, 0, 1}, {4, 0, 20}}},
      {"every copy in the file", 0, 0, {{2, 0, 40}}},
  };
  const int64_t chunk = TempTable().Records().ChunkRecords();
  ASSERT_GT(chunk, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TKept kept;
    for (const Run& run : c.Runs)
      kept.Order.insert(kept.Order.end(), static_cast<size_t>(run.Chunks * chunk + run.Extra),
                        run.Record);
    TableOptions options;
    options.MemoryLimit = c.MemoryLimit == kRoomy ? 4 * chunk : c.MemoryLimit;
    TempTable bulk(options), single(options);
    kept.Records = KeptRecords(bulk, 5).Records;
    for (uint32_t b = 0; b < c.Before; ++b) {
      bulk.Insert(bulk.Record(static_cast<int32_t>(b), "before"));
      single.Insert(single.Record(static_cast<int32_t>(b), "before"));
    }
    const size_t size = bulk.Buffer.size();
    for (const uint32_t r : kept.Order)
      single.Insert(std::vector<uint8_t>(
          kept.Records.begin() + static_cast<std::ptrdiff_t>(r * size),
          kept.Records.begin() + static_cast<std::ptrdiff_t>((r + 1) * size)));
    ASSERT_TRUE(bulk.Table->AppendRecords(&bulk.Cursor, kept.Records.data(), size,
                                          kept.Order.data(), kept.Order.size()));
    EXPECT_EQ(Stored(bulk), Stored(single));
    EXPECT_EQ(bulk.Records().GetRecordCount(), single.Records().GetRecordCount());
    EXPECT_EQ(bulk.Records().RecordsInMemory(), single.Records().RecordsInMemory());
    EXPECT_EQ(bulk.Records().MemoryCapacity(), single.Records().MemoryCapacity());
    EXPECT_EQ(bulk.Records().ChunkCount(), single.Records().ChunkCount());
    EXPECT_EQ(bulk.Records().WaitingRecords(), single.Records().WaitingRecords());
    EXPECT_EQ(bulk.Cursor.FCurrentRecordID.PageNo, single.Cursor.FCurrentRecordID.PageNo);
    EXPECT_EQ(bulk.Cursor.FCurrentRecordID.PageItemNo, single.Cursor.FCurrentRecordID.PageItemNo);
    bulk.Insert(bulk.Record(-1, "after"));
    single.Insert(single.Record(-1, "after"));
    EXPECT_EQ(Stored(bulk), Stored(single));
  }
}

TEST(TempBulkAppend, AFailedStoreLeavesTheRecordsBeforeItAsInsertsWould) {
  // Two records in memory, then pages of three in the file: the first page write fails; the
  // records all different, and one record twelve times (copied in a block while in memory).
  for (const bool sameRecord : {false, true}) {
    SCOPED_TRACE(sameRecord ? "one record again and again" : "different records");
    TableOptions options;
    options.MemoryLimit = 2;
    TempTable bulk(options), single(options);
    TKept kept = KeptRecords(bulk, 12);
    if (sameRecord) kept.Order.assign(12, 5);
    const size_t size = bulk.Buffer.size();
    bulk.Files.OnFile = [](TFaultFile& file) { file.FailOn(TFaultOp::Write, 1); };
    single.Files.OnFile = [](TFaultFile& file) { file.FailOn(TFaultOp::Write, 1); };
    int singleCode = 0;
    for (const uint32_t r : kept.Order) {
      std::vector<uint8_t> record(kept.Records.begin() + static_cast<std::ptrdiff_t>(r * size),
                                  kept.Records.begin() + static_cast<std::ptrdiff_t>((r + 1) * size));
      singleCode = temp_test::CodeOf([&] { single.Insert(record); });
      if (singleCode != 0) break;
    }
    EXPECT_EQ(singleCode, 10125);
    EXPECT_EQ(temp_test::CodeOf([&] {
                bulk.Table->AppendRecords(&bulk.Cursor, kept.Records.data(), size,
                                          kept.Order.data(), kept.Order.size());
              }),
              10125);
    EXPECT_EQ(bulk.Records().GetRecordCount(), single.Records().GetRecordCount());
    EXPECT_GT(bulk.Records().GetRecordCount(), 0);
    EXPECT_EQ(Stored(bulk), Stored(single));
    EXPECT_EQ(bulk.Cursor.FCurrentRecordID.PageNo, single.Cursor.FCurrentRecordID.PageNo);
    EXPECT_EQ(bulk.Cursor.FCurrentRecordID.PageItemNo, single.Cursor.FCurrentRecordID.PageItemNo);
  }
}

TEST(TempBulkAppend, RefusedBeforeAnythingIsStoredWhereInsertsDoMore) {
  struct Case {
    const char* What;
    bool WithIndex;
    bool WithBlob;
    bool WithConstraint;
    int32_t SizeChange;
  };
  const Case cases[] = {
      {"an index", true, false, false, 0},
      {"a BLOB field", false, true, false, 0},
      {"a constraint", false, false, true, 0},
      {"a record size one short", false, false, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TableOptions options;
    options.WithIndex = c.WithIndex;
    options.WithBlob = c.WithBlob;
    TempTable fixture(options);
    TVLMTemporaryTableData* table = fixture.Table;
    if (c.WithConstraint) {
      table = fixture.NewTable("CHECKED");
      TVLMFieldDefs fields;
      temp_test::AddFields(fields, false);
      TVLMIndexDefs indexes;
      TVLMConstraintDefs constraints;
      TVLMConstraintDefNotNull* notNull = constraints.AddNotNull();
      notNull->Name = "IdSet";
      notNull->FieldPair.Name = "Id";
      table->CreateTable(nullptr, &fields, &indexes, &constraints);
    }
    TKept kept = KeptRecords(fixture, 4);
    const size_t size = static_cast<size_t>(
        static_cast<int32_t>(table->TemporaryRecordManager()->RecordSize()) + c.SizeChange);
    kept.Records.resize(size * 4 + 8);
    fixture.Cursor.FCurrentRecordID = TVLMRecordID{7, 3};
    EXPECT_FALSE(table->AppendRecords(&fixture.Cursor, kept.Records.data(), size,
                                      kept.Order.data(), kept.Order.size()));
    EXPECT_EQ(table->TemporaryRecordManager()->GetRecordCount(), 0);
    EXPECT_EQ(fixture.Cursor.FCurrentRecordID.PageNo, 7);
    EXPECT_EQ(fixture.Cursor.FCurrentRecordID.PageItemNo, 3);
  }
  // Without a cursor, and through a cursor whose record bitmap is active (an insert keeps it
  // up to date): refused too; an inactive bitmap does not stand in the way.
  TempTable fixture;
  const TKept kept = KeptRecords(fixture, 2);
  const size_t size = fixture.Buffer.size();
  EXPECT_FALSE(fixture.Table->AppendRecords(nullptr, kept.Records.data(), size, kept.Order.data(),
                                            kept.Order.size()));
  TSearchCursor searching;
  TVLMRecordBitmap bitmap(fixture.Table);
  searching.SearchState.RecordBitmap = &bitmap;
  bitmap.SetActive(true);
  EXPECT_FALSE(fixture.Table->AppendRecords(&searching, kept.Records.data(), size,
                                            kept.Order.data(), kept.Order.size()));
  EXPECT_EQ(fixture.Records().GetRecordCount(), 0);
  bitmap.SetActive(false);
  EXPECT_TRUE(fixture.Table->AppendRecords(&searching, kept.Records.data(), size,
                                           kept.Order.data(), kept.Order.size()));
  EXPECT_EQ(fixture.Records().GetRecordCount(), 2);
  searching.SearchState.RecordBitmap = nullptr;
}

}  // namespace
