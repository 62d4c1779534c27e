// Records through the local session and cursor, on every engine that updates single records,
// with the database closed and opened again between the steps (a database of files then gives
// back what it stored): inserts, updates and deletes; scans in storage order and by every index;
// ranges, filters, counts and record numbers; BLOB values small, over many pages and compressed,
// read back through streams; the last autoincrement value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/VLMLocalCursor.h"
#include "platform/ByteOrder.h"
#include "tests/engine/core/LocalCursorTestSupport.h"
#include "tests/support/EngineUnderTest.h"
#include "tests/support/FieldValues.h"

namespace {

using localcursor_test::ExpressionScope;

constexpr int32_t kId = 0;
constexpr int32_t kName = 1;
constexpr int32_t kQty = 2;
constexpr int32_t kSerial = 3;
constexpr int32_t kPlain = 4;   // BLOB, not compressed, 512-byte blocks
constexpr int32_t kPacked = 5;  // BLOB, ZLIB

// What the test expects of a record.
struct TCrop {
  int32_t Id = 0;
  std::string Name;
  int32_t Qty = 0;
  std::optional<std::string> Plain;
  std::optional<std::string> Packed;
};

// BLOB contents of a size: text that compresses (Packed) or does not (Plain).
std::string Bytes(size_t size, uint32_t seed, bool compressible) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = compressible ? static_cast<char>('a' + (i / 7 + seed) % 5)
                            : static_cast<char>(x >> 24);
  }
  return bytes;
}

class LocalCursorRecords : public test_support::EngineSuite {
 protected:
  test_support::CursorBuilder Crops() const {
    return Builder()
        .Table("Crops")
        .KeepTable()
        .Field("Id", aftInteger)
        .Field("Name", aftString, 24)
        .Field("Qty", aftInteger)
        .Field("Serial", aftAutoInc)
        .Field("Plain", aftBlob)
        .Field("Packed", aftBlob)
        .Index("ById", {"Id"}, true)
        .Index("ByName", {"Name"})
        .Index("ByQtyId", {"Qty", "Id"});
  }
  void Create() const {
    TVLMFieldDefs fields;
    TVLMIndexDefs indexes;
    Crops().BuildDefinitions(fields, indexes);
    fields.GetDef(kPlain)->BLOBBlockSize = 512;
    fields.GetDef(kPacked)->BLOBCompressionAlgorithm = acaZLIB;
    fields.GetDef(kPacked)->BLOBCompressionLevel = 6;
    TVLMConstraintDefs constraints;
    TVLMConstraintDefUnique* unique = constraints.AddUnique();
    unique->Name = "UQ_Id";
    unique->IndexPair.Name = "ById";
    unique->Columns.push_back({"Id", -1});
    Crops().Closed()->CreateTable(&fields, &indexes, &constraints);
  }
  std::unique_ptr<test_support::BuiltCursor> Open() const { return Crops().Open(); }

  static void SetInt(TVLMLocalCursor& C, int32_t Field, int32_t Value) {
    test_support::SetIntField(C, Field, Value);
  }
  static int32_t IntOf(TVLMLocalCursor& C, int32_t Field) { return test_support::IntField(C, Field); }
  static void WriteBlob(TVLMLocalCursor& C, int32_t Field, const std::optional<std::string>& Data) {
    TVLMStream* stream = C.InternalCreateBlobStream(false, Field, bomWrite);
    if (Data)
      stream->WriteBuffer(Data->data(), static_cast<int32_t>(Data->size()));
    else
      stream->SetSize(int64_t{0});
    C.InternalCloseBLOB(Field);
  }
  static std::optional<std::string> ReadBlob(TVLMLocalCursor& C, int32_t Field) {
    TVLMStream* stream = C.InternalCreateBlobStream(true, Field, bomRead);
    std::string bytes(static_cast<size_t>(stream->GetSize()), '\0');
    stream->Seek(int64_t{0}, soBeginning);
    if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    C.InternalCloseBLOB(Field);
    if (bytes.empty()) return std::nullopt;
    return bytes;
  }
  // Fills the cursor's buffer with the crop's values (the BLOBs through streams).
  static void Put(TVLMLocalCursor& C, const TCrop& Crop) {
    SetInt(C, kId, Crop.Id);
    test_support::SetStringField(C, kName, Crop.Name);
    SetInt(C, kQty, Crop.Qty);
    WriteBlob(C, kPlain, Crop.Plain);
    WriteBlob(C, kPacked, Crop.Packed);
  }
  // Inserts the crop; the serial the table gave it goes on from the last one (LastSerial),
  // across closing the database too.
  void Insert(TVLMLocalCursor& C, const TCrop& Crop) {
    C.InternalInitRecord(C.FCurrentRecordBuffer, true);
    const int32_t serial = IntOf(C, kSerial);
    Put(C, Crop);
    C.InternalPost(true);
    EXPECT_EQ(C.FStatusCode, 0) << C.FStatusMessage;
    Expected[Crop.Id] = Crop;
    EXPECT_GT(serial, LastSerial);
    LastSerial = serial;
  }
  // Moves the cursor onto the crop with Id (storage order), its bookmark set for a post and the
  // record kept as the old record of an edit (as the dataset component does).
  bool MoveTo(TVLMLocalCursor& C, int32_t Id) {
    C.SetIndexName("");
    C.InternalFirst();
    while (C.GetRecordBuffer(grmNext) == grrOK) {
      if (IntOf(C, kId) != Id) continue;
      uint8_t* bookmark = C.FCurrentRecordBuffer + C.FBookmarkOffset;
      StoreLE32(bookmark + kVLMBookmarkPageNoOffset, C.FCurrentRecordID.PageNo);
      StoreLE16(bookmark + kVLMBookmarkPageItemNoOffset, C.FCurrentRecordID.PageItemNo);
      Old.assign(C.FCurrentRecordBuffer, C.FCurrentRecordBuffer + C.FRecordBufferSize);
      C.FOldRecordBuffer = Old.data();
      return true;
    }
    return false;
  }
  static std::vector<int32_t> Ids(TVLMLocalCursor& C, const std::string& Index) {
    C.SetIndexName(Index);
    std::vector<int32_t> ids;
    C.InternalFirst();
    while (C.GetRecordBuffer(grmNext) == grrOK) ids.push_back(IntOf(C, kId));
    return ids;
  }

  // Every record as expected, in every order; record numbers of the storage order; a range and
  // a filter. The cursor is closed afterwards.
  void CheckAll() {
    auto c = Open();
    TVLMLocalCursor& C = **c;
    EXPECT_EQ(C.GetRecordCount(), static_cast<int64_t>(Expected.size()));
    std::vector<int32_t> byId;
    for (const auto& [id, crop] : Expected) byId.push_back(id);
    EXPECT_EQ(Ids(C, "ById"), byId);
    std::vector<int32_t> byName = byId;
    std::stable_sort(byName.begin(), byName.end(),
                     [&](int32_t a, int32_t b) { return Expected[a].Name < Expected[b].Name; });
    EXPECT_EQ(Ids(C, "ByName"), byName);
    std::vector<int32_t> byQty = byId;
    std::stable_sort(byQty.begin(), byQty.end(),
                     [&](int32_t a, int32_t b) { return Expected[a].Qty < Expected[b].Qty; });
    EXPECT_EQ(Ids(C, "ByQtyId"), byQty);
    // Storage order: every record once, each with its values; record numbers 1, 2, ...
    const std::vector<int32_t> stored = Ids(C, "");
    std::vector<int32_t> sorted = stored;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, byId);
    C.InternalFirst();
    for (int64_t recNo = 1; C.GetRecordBuffer(grmNext) == grrOK; ++recNo) {
      const int32_t id = IntOf(C, kId);
      SCOPED_TRACE("Id " + std::to_string(id));
      ASSERT_EQ(Expected.count(id), 1u);
      const TCrop& crop = Expected[id];
      TVLMVariant name;
      C.GetFieldValue(name, kName, true, true);
      EXPECT_EQ(name.GetDataAsString(), crop.Name);
      EXPECT_EQ(IntOf(C, kQty), crop.Qty);
      EXPECT_EQ(ReadBlob(C, kPlain), crop.Plain);
      EXPECT_EQ(ReadBlob(C, kPacked), crop.Packed);
      EXPECT_EQ(C.GetRecNo(), recNo);
    }
    for (int64_t recNo = static_cast<int64_t>(stored.size()); recNo >= 1; recNo -= 3) {
      C.SetRecNo(recNo);
      ASSERT_EQ(C.GetRecordBuffer(grmCurrent), grrOK);
      EXPECT_EQ(IntOf(C, kId), stored[static_cast<size_t>(recNo - 1)]) << "record " << recNo;
    }
    // The Ids 10 to 20 through a range on ById.
    C.SetIndexName("ById");
    uint8_t* low = C.AllocateKeyRecordBuffer();
    uint8_t* high = C.AllocateKeyRecordBuffer();
    C.InternalInitKeyBuffer(low);
    C.InternalInitKeyBuffer(high);
    const int32_t ten = 10;
    const int32_t twenty = 20;
    C.SetFieldData(kId, low, &ten);
    C.SetFieldData(kId, high, &twenty);
    C.ApplyRange(low, high, 1, 1, false, false);
    std::vector<int32_t> ranged;
    for (int32_t id : byId)
      if (id >= 10 && id <= 20) ranged.push_back(id);
    std::vector<int32_t> inRange;
    C.InternalFirst();
    while (C.GetRecordBuffer(grmNext) == grrOK) inRange.push_back(IntOf(C, kId));
    EXPECT_EQ(inRange, ranged);
    EXPECT_EQ(C.GetRecordCount(), static_cast<int64_t>(ranged.size()));
    C.ResetRange();
    C.FreeRecordBuffer(low);
    C.FreeRecordBuffer(high);
    // A filter: the records of Qty at least 5, counted through the cursor's record bitmap.
    C.ActivateFilters("QTY >= 5", false, false);
    int64_t filtered = 0;
    for (const auto& [id, crop] : Expected) filtered += crop.Qty >= 5;
    EXPECT_EQ(C.GetRecordCount(), filtered);
    C.DeactivateFilters();
  }

  ExpressionScope Expressions;
  std::map<int32_t, TCrop> Expected;
  int32_t LastSerial = 0;
  std::vector<uint8_t> Old;
};

TEST_P(LocalCursorRecords, WritesSurviveReopeningInEveryOrderWithTheirBLOBs) {
  Create();
  Reopen();
  {
    auto c = Open();
    for (int32_t n = 0; n < 40; ++n) {
      TCrop crop;
      crop.Id = (n * 17) % 40 + 1;
      const int32_t rank = (n * 7) % 40;  // distinct names, in another order than the Ids
      crop.Name = std::string("crop ") + char('A' + rank / 10) + char('0' + rank % 10);
      crop.Qty = n % 9;
      // Small values, values over several pages, compressed values, and none.
      if (n % 4 == 0) crop.Plain = Bytes(static_cast<size_t>(10 + n), n, false);
      if (n % 4 == 1) crop.Plain = Bytes(12000 + static_cast<size_t>(n), n, false);
      if (n % 3 == 0) crop.Packed = Bytes(30000, n, true);
      Insert(**c, crop);
    }
    EXPECT_EQ((*c)->LastAutoincValue(kSerial), LastSerial);
  }
  Reopen();
  CheckAll();
  // Updates: new names and quantities, BLOBs replaced, emptied and made.
  {
    auto c = Open();
    for (int32_t id : {3, 9, 14, 27, 40}) {
      ASSERT_TRUE(MoveTo(**c, id));
      (*c)->InternalEdit();
      TCrop crop = Expected[id];
      crop.Name = "renamed " + std::to_string(id);
      crop.Qty = id % 7;
      crop.Plain = id % 2 == 0 ? std::nullopt : std::optional<std::string>(Bytes(9000, id, false));
      crop.Packed = Bytes(500, id, true);
      Put(**c, crop);
      (*c)->InternalPost(false);
      ASSERT_EQ((*c)->FStatusCode, 0) << (*c)->FStatusMessage;
      Expected[id] = crop;
    }
    (*c)->FOldRecordBuffer = nullptr;
    // A unique Id taken by another record is refused and changes nothing.
    ASSERT_TRUE(MoveTo(**c, 5));
    (*c)->InternalEdit();
    SetInt(**c, kId, 6);
    (*c)->InternalPost(false);
    EXPECT_EQ((*c)->FStatusCode, kVLMStatusConstraintFailed);
    (*c)->InternalCancel(false);
    (*c)->FOldRecordBuffer = nullptr;
  }
  Reopen();
  CheckAll();
  // Deletes, then inserts that take the freed places.
  {
    auto c = Open();
    for (int32_t id : {1, 2, 20, 21, 33}) {
      ASSERT_TRUE(MoveTo(**c, id));
      (*c)->InternalDelete();
      ASSERT_EQ((*c)->FStatusCode, 0) << (*c)->FStatusMessage;
      Expected.erase(id);
    }
    (*c)->FOldRecordBuffer = nullptr;
  }
  Reopen();
  CheckAll();
  {
    auto c = Open();
    for (int32_t id : {41, 42}) {
      TCrop crop;
      crop.Id = id;
      crop.Name = "late " + std::to_string(id);
      crop.Qty = 8;
      crop.Packed = Bytes(2000, id, true);
      Insert(**c, crop);
    }
    EXPECT_EQ((*c)->LastAutoincValue(kSerial), LastSerial);
  }
  Reopen();
  CheckAll();
  // Every record of the view at once.
  {
    auto c = Open();
    (*c)->DeleteVisibleRecords();
    Expected.clear();
  }
  Reopen();
  CheckAll();
}

INSTANTIATE_TEST_SUITE_P(Engines, LocalCursorRecords,
                         test_support::EnginesWith({&test_support::EngineUnderTest::UpdatesRecords}),
                         test_support::EngineName);

}  // namespace
