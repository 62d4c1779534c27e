// The temporary engine's database data and table data: the "TEMP" database at engine start-up,
// table creation and its refusals, record writes and the operations a temporary table refuses,
// record numbers, dropping at the last close, indexes on the table's temporary page manager,
// and the table's stream form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/core/VLMDBDataList.h"
#include "engine/foundation/VLMEngine.h"
#include "platform/ByteOrder.h"
#include "tests/engine/core/TempEngineTestSupport.h"
#include "tests/support/TestSeed.h"

namespace {

using namespace temp_test;

std::vector<int32_t> Iota(int32_t from, int32_t count) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < count; ++i) v.push_back(from + i);
  return v;
}

TEST(TempEngine, StartUpMakesTheTempDatabaseWhichMakesTemporaryTables) {
  TVLMEngineScope engine;
  auto* temp = dynamic_cast<TVLMTemporaryDatabaseData*>(DBDataList->Find("temp"));
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(temp->DatabaseName, "TEMP");
  TVLMTableDataRequest request;
  request.TableName = "Result";
  TVLMTableData* table = temp->FindOrCreateTableData(request);
  EXPECT_STREQ(table->ClassName(), "TVLMTemporaryTableData");
  EXPECT_EQ(table->TableName, "Result");
  EXPECT_TRUE(table->IsTemporary());
  EXPECT_FALSE(table->IsInMemory());
  EXPECT_EQ(temp->FindTableData("RESULT"), table);
  EXPECT_EQ(temp->TableDataCount(), 1);
  table->DeleteTable(nullptr, true, false);  // frees it
  EXPECT_EQ(temp->TableDataCount(), 0);
}

TEST(TempEngine, CreateTableRefusesNoFieldsAndForeignKeysBeforeBuildingAnything) {
  TempTable t;
  TVLMTemporaryTableData* fresh = t.NewTable("Fresh");
  TVLMFieldDefs none;
  EXPECT_EQ(CodeOf([&] { fresh->CreateTable(nullptr, &none, nullptr, nullptr); }), 10132);
  EXPECT_EQ(CodeOf([&] { fresh->CreateTable(nullptr, nullptr, nullptr, nullptr); }), 10132);
  for (const bool action : {false, true}) {
    TVLMFieldDefs fields;
    AddFields(fields, false);
    TVLMConstraintDefs constraints;
    if (action) {
      constraints.AddFKAction();
    } else {
      constraints.AddFK();
    }
    EXPECT_EQ(CodeOf([&] { fresh->CreateTable(nullptr, &fields, nullptr, &constraints); }), 11426);
    EXPECT_EQ(fresh->FieldManager(), nullptr);
    EXPECT_EQ(fresh->RecordManager(), nullptr);
  }
  // Nil index and constraint lists are none; the cursor gets the layout.
  TVLMFieldDefs fields;
  AddFields(fields, false);
  TVLMCursor cursor;
  fresh->CreateTable(&cursor, &fields, nullptr, nullptr);
  EXPECT_EQ(cursor.FRecordBufferSize, fresh->GetRecordBufferSize());
  EXPECT_EQ(fresh->BlobFile(), nullptr);  // no BLOB field, no BLOB file
  EXPECT_EQ(fresh->TemporaryRecordManager()->RecordsPerPage(), 3);
}

TEST(TempEngine, InsertAppendsAndTheRefusedOperationsChangeNothing) {
  TableOptions options;
  options.MemoryLimit = 2;
  TempTable t(options);
  for (int32_t id = 0; id < 10; ++id) {
    const TVLMRecordID rid = t.Insert(t.Record(100 + id, "n" + std::to_string(id)));
    EXPECT_EQ(VLMTempRecordNumber(rid), id);
  }
  EXPECT_FALSE(t.Cursor.FBOF || t.Cursor.FEOF);
  EXPECT_EQ(t.Table->InternalGetRecordCount(), 10u);
  EXPECT_EQ(t.Scan(), Iota(100, 10));
  EXPECT_EQ(t.Scan(true), [] {
    auto v = Iota(100, 10);
    std::reverse(v.begin(), v.end());
    return v;
  }());
  // Records of a temporary table are never changed: what the local cursor reports as statuses
  // -9 (edit), -10 (delete) and -11 (cancel) rests on these answers and on IsTemporary().
  EXPECT_TRUE(t.Table->IsTemporary());
  t.Cursor.FCurrentRecordID = VLMTempRecordID(3);
  std::memcpy(t.Buffer.data(), t.Record(999, "changed").data(), t.Buffer.size());
  EXPECT_FALSE(t.Table->UpdateRecord(&t.Cursor));
  EXPECT_FALSE(t.Table->DeleteRecord(&t.Cursor));
  EXPECT_EQ(CodeOf([&] { t.Table->DeleteVisibleRecords(&t.Cursor); }), 11301);
  EXPECT_EQ(t.Scan(), Iota(100, 10));
  EXPECT_EQ(t.NameOf(t.Read(3).data()), "n3");

  // Missing pieces.
  TVLMCursor bare;
  EXPECT_EQ(CodeOf([&] { t.Table->InsertRecord(&bare); }), 10135);
  EXPECT_EQ(CodeOf([&] { t.Table->InsertRecord(nullptr); }), 10135);
  TVLMTemporaryTableData* empty = t.NewTable("Empty");
  EXPECT_EQ(CodeOf([&] { empty->InsertRecord(&t.Cursor); }), 10134);
  EXPECT_EQ(CodeOf([&] { empty->InternalGetRecordCount(); }), 10133);
  EXPECT_EQ(CodeOf([&] { empty->InternalSetRecNo(&t.Cursor, 1); }), 10136);
  EXPECT_EQ(CodeOf([&] { empty->InternalGetRecNo(&t.Cursor); }), 10137);
}

TEST(TempEngine, RecordNumbersAndRecordIDsAreThe48BitSequenceNumber) {
  TempTable t;
  for (int32_t id = 0; id < 4; ++id) t.Insert(t.Record(id));
  struct Case {
    int64_t RecNo;
    int64_t Number;
  };
  for (const Case c : {Case{1, 0}, Case{4, 3}, Case{0, 0}, Case{-5, 0}}) {
    t.Table->InternalSetRecNo(&t.Cursor, c.RecNo);
    EXPECT_EQ(VLMTempRecordNumber(t.Cursor.FCurrentRecordID), c.Number) << c.RecNo;
    EXPECT_EQ(t.Table->InternalGetRecNo(&t.Cursor), c.Number + 1);
  }
  for (const int64_t n : {int64_t{0}, int64_t{7}, int64_t{0xFFFFFFFF}, (int64_t{3} << 32) + 1}) {
    const TVLMRecordID id = t.Table->GetRecordIDByBitmapRecNo(n);
    EXPECT_EQ(t.Table->GetBitmapRecNoByRecordID(id), n);
  }
  const TVLMRecordID low{0xFFFFFFFF, 0};
  const TVLMRecordID high{0, 1};
  EXPECT_EQ(t.Table->CompareRecordID(low, high), -1);
  EXPECT_EQ(t.Table->CompareRecordID(high, low), 1);
  EXPECT_EQ(t.Table->CompareRecordID(high, TVLMRecordID{0, 1}), 0);
}

// A cursor's steps through the table (GetRecordBuffer) against the base table read on a second
// cursor, step by step: the answers, the records read, the cursors' places and edges and the
// table's session agree, for records in memory and spilled, at and past both edges, on an empty
// table, and with the index current (where the index's order is read).
TEST(TempEngine, CursorStepsReadAsTheBaseTableReadDoes) {
  struct Case {
    int32_t Records;
    bool Indexed;
    int64_t MemoryLimit;  // the rest spilled, three records a page
  };
  // The forward step between records in memory has a way of its own: every record in memory,
  // and a walk that passes from memory into the spill file.
  for (const Case c : {Case{0, false, 2}, Case{1, false, 2}, Case{9, false, 2}, Case{9, true, 2},
                       Case{9, false, 6}, Case{9, false, 1000}}) {
    SCOPED_TRACE(std::to_string(c.Records) + (c.Indexed ? " indexed" : "") + " limit " +
                 std::to_string(c.MemoryLimit));
    TableOptions options;
    options.MemoryLimit = c.MemoryLimit;
    options.WithIndex = c.Indexed;
    TempTable t(options);
    for (int32_t id = 0; id < c.Records; ++id)
      t.Insert(t.Record(100 + id, "n" + std::to_string(id % 4)));
    struct TSide {
      TVLMCursor Cursor;
      std::vector<uint8_t> Buffer;
    } served, base;
    for (TSide* side : {&served, &base}) {
      side->Buffer.assign(t.Buffer.size(), 0);
      side->Cursor.FCurrentRecordBuffer = side->Buffer.data();
      side->Cursor.FBOF = true;
      if (c.Indexed)
        side->Cursor.FCurrentIndexID =
            t.Table->GetIndexManager()->IndexDefs().GetDef(0)->ObjectId;
    }
    std::mt19937 random(test_support::ModelSeed(11));
    const TVLMGetRecordMode modes[] = {grmNext, grmNext, grmPrior, grmCurrent};
    std::string walk;
    for (int step = 0; step < 120; ++step) {
      const size_t pick = random() % 4;
      const TVLMGetRecordMode mode = modes[pick];
      walk += "NNPC"[pick];
      SCOPED_TRACE(walk);
      served.Buffer.assign(served.Buffer.size(), 0x5A);
      base.Buffer.assign(base.Buffer.size(), 0x5A);
      t.Table->SessionID = 3;
      const TVLMGetRecordResult got = t.Table->GetRecordBuffer(&served.Cursor, mode);
      const int32_t servedSession = t.Table->SessionID;
      t.Table->SessionID = 3;
      const TVLMGetRecordResult expected =
          t.Table->TVLMTableData::GetRecordBuffer(&base.Cursor, mode);
      ASSERT_EQ(got, expected);
      EXPECT_EQ(servedSession, t.Table->SessionID);
      EXPECT_EQ(served.Buffer, base.Buffer);
      EXPECT_EQ(served.Cursor.FBOF, base.Cursor.FBOF);
      EXPECT_EQ(served.Cursor.FEOF, base.Cursor.FEOF);
      EXPECT_EQ(served.Cursor.FCurrentRecordID, base.Cursor.FCurrentRecordID);
    }
    for (TSide* side : {&served, &base}) side->Cursor.FCurrentRecordBuffer = nullptr;
  }
}

TEST(TempEngine, TheLastCloseDropsTheTableUnlessTheCursorKeepsIt) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "dropped");
    TableOptions options;
    options.MemoryLimit = 0;
    options.WithBlob = true;
    options.WithIndex = true;
    options.PageFreeMemory = 0;  // index pages in a file too
    TempTable t(options);
    for (int32_t id = 0; id < 12; ++id) t.Insert(t.Record(id, "x"));
    // A limit of 0 moves the BLOB file to disk at its first byte.
    std::memcpy(t.Buffer.data(), t.Record(12, "x").data(), t.Buffer.size());
    t.PutBlob("on disk");
    t.Table->InsertRecord(&t.Cursor);
    EXPECT_EQ(t.Files.Inner().OpenTemporaryCount(), 3);  // spill, BLOB and page files
    TVLMCursor first;
    TVLMCursor second;
    t.Table->OpenTable(&first);
    t.Table->OpenTable(&second);
    second.FKeepTable = keep;
    t.Table->CloseTable(&first);
    ASSERT_EQ(t.Db->TableDataCount(), 1);  // another cursor still has it open
    t.Table->CloseTable(&second);
    if (keep) {
      ASSERT_EQ(t.Db->TableDataCount(), 1);
      EXPECT_EQ(t.Scan(), Iota(0, 13));
    } else {
      EXPECT_EQ(t.Db->TableDataCount(), 0);
      EXPECT_EQ(t.Files.Inner().OpenTemporaryCount(), 0);  // its files went with it
      t.Table = nullptr;
    }
  }
}

TEST(TempEngine, DeleteTableWithOpenCursorsStaysWhenTold) {
  TempTable t;
  TVLMCursor cursor;
  t.Table->OpenTable(&cursor);
  t.Table->DeleteTable(nullptr, true, true);  // cursors open, IgnoreOpen: the object stays
  ASSERT_EQ(t.Db->TableDataCount(), 1);
  t.Table->CloseTable(&cursor);  // the last close drops it
  EXPECT_EQ(t.Db->TableDataCount(), 0);
}

TEST(TempEngine, EmptyTableDropsRecordsAndTheBlobFile) {
  TableOptions options;
  options.MemoryLimit = 1;
  options.WithBlob = true;
  TempTable t(options);
  for (int32_t id = 0; id < 8; ++id) {
    std::memcpy(t.Buffer.data(), t.Record(id).data(), t.Buffer.size());
    t.PutBlob(Text(100, static_cast<uint32_t>(id)));
    t.Table->InsertRecord(&t.Cursor);
  }
  t.Table->EmptyTable(&t.Cursor);
  EXPECT_EQ(t.Table->InternalGetRecordCount(), 0u);
  // The old BLOB file went with its values (its bytes had passed the memory limit of one
  // record's size, so it was a file); a new empty one, in memory, takes the values to come.
  ASSERT_NE(t.Table->BlobFile(), nullptr);
  EXPECT_EQ(t.Table->BlobFileSize(), 0);
  // The records' spill file went with them too, and the new BLOB file is in memory.
  EXPECT_EQ(t.Files.Inner().OpenTemporaryCount(), 0);
  EXPECT_EQ(CodeOf([&] { t.PutBlob("late"); }), 0);
  t.Insert(t.Record(42));
  EXPECT_EQ(t.Scan(), std::vector<int32_t>{42});
}

TEST(TempEngine, IndexesLiveOnTheTablesTemporaryPageManager) {
  for (const uint64_t pageFree : {uint64_t{1} << 30, uint64_t{0}}) {
    SCOPED_TRACE(pageFree == 0 ? "pages in the file" : "pages in memory");
    TableOptions options;
    options.WithIndex = true;
    options.MemoryLimit = 5;
    options.PageFreeMemory = pageFree;
    TempTable t(options);
    std::mt19937 random(7);
    std::vector<std::pair<std::string, int32_t>> keys;
    for (int32_t id = 0; id < 300; ++id) {
      const std::string name = "k" + std::to_string(random() % 50);
      t.Insert(t.Record(id, name));
      keys.emplace_back(name, id);
    }
    // "ByName": Name descending, then Id.
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<int32_t> expected;
    for (const auto& key : keys) expected.push_back(key.second);
    EXPECT_EQ(t.IndexScan(), expected);
    TVLMTemporaryPageStore& store = t.Table->TemporaryPageManager()->TemporaryStore();
    EXPECT_GT(store.GetPageCount(), 1);
    EXPECT_EQ(store.HasFile(), pageFree == 0);
    EXPECT_FALSE(t.Table->GetPageManager()->HasPendingChanges());
  }
}

TEST(TempEngine, AddIndexBuildsOverTheRecordsAndAppliesItsPages) {
  TableOptions options;
  options.MemoryLimit = 3;
  TempTable t(options);
  for (const int32_t id : {5, 3, 9, 1, 7, 2}) t.Insert(t.Record(id, "n"));
  TVLMIndexDef def;
  def.Name = "ById";
  def.SetColumnCount(1);
  def.GetIndexColumn(0).FieldName = "Id";
  t.Table->AddIndex(def, &t.Cursor);
  EXPECT_FALSE(t.Table->GetPageManager()->HasPendingChanges());
  EXPECT_EQ(t.IndexScan(), (std::vector<int32_t>{1, 2, 3, 5, 7, 9}));
  t.Insert(t.Record(4, "n"));
  EXPECT_EQ(t.IndexScan(), (std::vector<int32_t>{1, 2, 3, 4, 5, 7, 9}));
}

TEST(TempEngine, AFailedIndexInsertTakesTheRecordBack) {
  TableOptions options;
  options.WithIndex = true;
  options.MemoryLimit = 2;
  options.PageFreeMemory = 0;  // every index page in the file, where a fault can hit it
  TempTable t(options);
  for (int32_t id = 0; id < 5; ++id) t.Insert(t.Record(id, "a"));
  TFaultFile& pages = t.Files.Last();  // the page file, made by the first insert
  pages.FailOn(TFaultOp::Write, 1, true);
  EXPECT_NE(CodeOf([&] { t.Insert(t.Record(5, "b")); }), 0);  // the page write's failure
  pages.ClearFaults();
  EXPECT_EQ(t.Table->InternalGetRecordCount(), 5u);
  EXPECT_EQ(t.Scan(), Iota(0, 5));
  EXPECT_EQ(t.IndexScan(), Iota(0, 5));
  t.Insert(t.Record(6, "b"));
  EXPECT_EQ(t.IndexScan(), (std::vector<int32_t>{6, 0, 1, 2, 3, 4}));  // "b" before "a"
  EXPECT_EQ(t.Scan(), (std::vector<int32_t>{0, 1, 2, 3, 4, 6}));
}

// ---- Table stream --------------------------------------------------------------------------

TEST(TempEngine, TableStreamRoundTripWithSpilledRecordsBlobsAndIndexes) {
  TableOptions options;
  options.MemoryLimit = 4;
  options.WithBlob = true;
  options.WithIndex = true;
  TempTable t(options);
  std::vector<std::optional<std::string>> blobs;
  for (int32_t id = 0; id < 20; ++id) {  // 4 in memory, 16 spilled, the last ones waiting
    std::memcpy(t.Buffer.data(), t.Record(id, "n" + std::to_string(id % 4)).data(),
                t.Buffer.size());
    std::optional<std::string> blob;
    if (id % 3 != 0) blob = Text(static_cast<size_t>(37 * id), static_cast<uint32_t>(id));
    if (blob) t.PutBlob(*blob);
    blobs.push_back(blob);
    t.Table->InsertRecord(&t.Cursor);
  }
  ASSERT_GT(t.Records().WaitingRecords(), 0);
  TVLMMemoryStream stream;
  stream.WriteBuffer("head", 4);
  t.Table->SaveTableToStream(nullptr, stream, acaZLIB, 5, 0);
  const int64_t end = stream.GetSize();
  stream.WriteBuffer("tail", 4);
  stream.SetPosition(4);

  TVLMTemporaryTableData* loaded = t.NewTable("Target");
  loaded->LoadTableFromStream(nullptr, stream);
  EXPECT_EQ(stream.GetPosition(), end);
  EXPECT_EQ(loaded->TableName.rfind(kVLMTemporaryTableNamePrefix, 0), 0u) << loaded->TableName;
  EXPECT_EQ(t.Db->FindTableData(loaded->TableName), loaded);
  EXPECT_TRUE(loaded->HasBLOBFields);
  EXPECT_EQ(loaded->BlobFileSize(), t.Table->BlobFileSize());
  TempTable& view = t;
  TVLMTemporaryTableData* original = view.Table;
  view.Table = loaded;
  EXPECT_EQ(view.Scan(), Iota(0, 20));
  for (int32_t id = 0; id < 20; ++id) {
    EXPECT_EQ(view.GetBlob(view.Read(id)), blobs[static_cast<size_t>(id)]) << id;
  }
  std::vector<int32_t> byName;
  for (const int32_t group : {3, 2, 1, 0}) {
    for (int32_t id = group; id < 20; id += 4) byName.push_back(id);
  }
  EXPECT_EQ(view.IndexScan(), byName);
  // The loaded table takes more records.
  view.Insert(view.Record(20, "n9"));
  EXPECT_EQ(view.Scan(), Iota(0, 21));
  view.Table = original;
}

TEST(TempEngine, AFailedLoadLeavesTheTableAsItWas) {
  TableOptions options;
  options.MemoryLimit = 2;
  options.WithBlob = true;
  TempTable t(options);
  for (int32_t id = 0; id < 6; ++id) {
    std::memcpy(t.Buffer.data(), t.Record(id).data(), t.Buffer.size());
    t.PutBlob(Text(50, static_cast<uint32_t>(id)));
    t.Table->InsertRecord(&t.Cursor);
  }
  TVLMMemoryStream full;
  t.Table->SaveTableToStream(nullptr, full, acaNone, 0, 0);
  const auto* bytes = static_cast<const uint8_t*>(full.Memory());
  // Every cut of the stream fails with a read error and leaves the target untouched.
  TVLMTemporaryTableData* target = t.NewTable("Target");
  TempTable& view = t;
  TVLMTemporaryTableData* original = view.Table;
  t.Create(*target);
  view.Table = target;
  view.Insert(view.Record(77));
  const int64_t blobSize = target->BlobFileSize();
  for (int32_t cut = 0; cut < full.Size(); cut += std::max(1, full.Size() / 97)) {
    TVLMMemoryStream stream;
    stream.WriteBuffer(bytes, cut);
    stream.SetPosition(0);
    EXPECT_ANY_THROW(target->LoadTableFromStream(nullptr, stream)) << cut;
    ASSERT_EQ(target->TableName, "Target");
    ASSERT_EQ(view.Scan(), std::vector<int32_t>{77});
    ASSERT_EQ(target->BlobFileSize(), blobSize);
    ASSERT_EQ(target->GetRecordBufferSize(), original->GetRecordBufferSize());
  }
  // A BLOB length beyond the stream is refused before anything is copied.
  TVLMMemoryStream stream;
  stream.WriteBuffer(bytes, full.Size());
  StoreLE64(static_cast<uint8_t*>(stream.Memory()) + full.Size() - original->BlobFileSize() - 8,
            uint64_t{1} << 40);
  stream.SetPosition(0);
  EXPECT_EQ(CodeOf([&] { target->LoadTableFromStream(nullptr, stream); }), 11195);
  EXPECT_EQ(view.Scan(), std::vector<int32_t>{77});
  view.Table = original;
}

}  // namespace
