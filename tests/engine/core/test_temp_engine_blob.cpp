// BLOB values of temporary tables: entries appended to the table's BLOB file, the position in the
// record buffer's slot, damaged positions and entries, and a BLOB file that refuses a write.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/VLMBLOBValues.h"
#include "engine/core/VLMSpillFile.h"
#include "platform/ByteOrder.h"
#include "tests/engine/core/TempEngineTestSupport.h"

namespace {

using namespace temp_test;

int32_t DocOffset(TempTable& t) {
  return t.Table->FieldDefs()->GetDef(2)->MemoryOffset;
}

// Inserts records 0..Count-1 whose BLOB is Content(i) (nullopt: none written).
template <class Content>
void Fill(TempTable& t, int32_t count, Content content) {
  for (int32_t id = 0; id < count; ++id) {
    std::memcpy(t.Buffer.data(), t.Record(id).data(), t.Buffer.size());
    const std::optional<std::string> value = content(id);
    if (value) t.PutBlob(*value);
    t.Table->InsertRecord(&t.Cursor);
  }
}

TEST(TempEngineBlob, ValuesGoToTheBlobFileAndReadBack) {
  for (const TVLMCompressionAlgorithm algorithm : {acaNone, acaZLIB, acaBZIP}) {
    for (const int64_t limit : {int64_t{0}, int64_t{1000}}) {
      SCOPED_TRACE(testing::Message() << "algorithm " << int(algorithm) << ", limit " << limit);
      TableOptions options;
      options.WithBlob = true;
      options.Algorithm = algorithm;
      options.MemoryLimit = limit;
      TempTable t(options);
      auto content = [](int32_t id) -> std::optional<std::string> {
        if (id % 5 == 4) return std::nullopt;
        return Text(static_cast<size_t>(1 + 61 * id), static_cast<uint32_t>(id));
      };
      Fill(t, 12, content);
      for (int32_t id = 0; id < 12; ++id) EXPECT_EQ(t.GetBlob(t.Read(id)), content(id)) << id;
      // Each entry: a 20-byte head, then the stored bytes; entries back to back.
      int64_t position = 0;
      for (int32_t id = 0; id < 12; ++id) {
        const std::vector<uint8_t> record = t.Read(id);
        if (!content(id)) continue;
        const uint8_t* slot = record.data() + DocOffset(t);
        ASSERT_EQ(VLMTempBlobSlotPosition(slot), position);
        uint8_t head[kVLMTempBlobHeadSize];
        t.Table->BlobFile()->ReadAt(position, head, sizeof head);
        EXPECT_EQ(static_cast<int64_t>(LoadLE64(head + kVLMTempBlobUncompressedSizeOffset)),
                  static_cast<int64_t>(content(id)->size()));
        const auto stored = static_cast<int64_t>(LoadLE64(head + kVLMTempBlobStoredLengthOffset));
        if (algorithm == acaNone) {
          EXPECT_EQ(stored, static_cast<int64_t>(content(id)->size()));
          EXPECT_EQ(LoadLE32(head + kVLMTempBlobBlockCountOffset), 0u);
        } else {
          // Block size 64: one block per 64 bytes.
          EXPECT_EQ(LoadLE32(head + kVLMTempBlobBlockCountOffset), (content(id)->size() + 63) / 64);
        }
        position += kVLMTempBlobHeadSize + stored;
      }
      EXPECT_EQ(t.Table->BlobFileSize(), position);
      EXPECT_EQ(t.Table->BlobFile()->Size(), position);
    }
  }
}

TEST(TempEngineBlob, EmptyValuesAreNullAndOpeningsThatStartEmpty) {
  TableOptions options;
  options.WithBlob = true;
  TempTable t(options);
  std::memcpy(t.Buffer.data(), t.Record(1).data(), t.Buffer.size());
  t.PutBlob("first");
  EXPECT_FALSE(CheckNullFlag(2, t.Buffer.data()));
  const int64_t size = t.Table->BlobFileSize();
  t.PutBlob("");  // an empty value: null, nothing written
  EXPECT_TRUE(CheckNullFlag(2, t.Buffer.data()));
  EXPECT_EQ(t.Table->BlobFileSize(), size);
  // An unmodified stream writes nothing.
  t.PutBlob("second");
  const std::vector<uint8_t> before = t.Buffer;
  {
    std::unique_ptr<TVLMLocalBLOBStream> stream(
        t.Table->InternalCreateBlobStream(&t.Cursor, true, 2, bomRead));
    t.Table->WriteBLOBFieldToRecordBuffer(&t.Cursor, 2, *stream);
  }
  EXPECT_EQ(t.Buffer, before);
  // A write open, or FromRecordBuffer clear, starts with an empty value.
  for (const auto& [from, mode] : {std::pair{true, bomWrite}, std::pair{false, bomRead}}) {
    std::unique_ptr<TVLMLocalBLOBStream> stream(
        t.Table->InternalCreateBlobStream(&t.Cursor, from, 2, mode));
    EXPECT_EQ(stream->GetSize(), 0);
  }
  EXPECT_EQ(t.GetBlob(t.Buffer), "second");
  // Clearing a field does nothing: the value stays in the file.
  t.Table->ClearBLOBFieldInRecordBuffer(t.Buffer.data(), 2);
  EXPECT_EQ(t.Buffer, before);
  EXPECT_THROW(t.Table->InternalCreateBlobStream(&t.Cursor, true, 7, bomRead), ERangeError);
}

TEST(TempEngineBlob, TheTagOperationsOfTheBaseLeaveThePositionAlone) {
  TableOptions options;
  options.WithBlob = true;
  TempTable t(options);
  Fill(t, 3,
       [](int32_t id) { return std::optional<std::string>(Text(300, static_cast<uint32_t>(id))); });
  std::vector<uint8_t> record = t.Read(2);
  std::memcpy(t.Buffer.data(), record.data(), t.Buffer.size());
  for (const bool modified : {true, false}) {
    t.Table->SetBLOBValuesModified(modified, &t.Cursor);
    EXPECT_EQ(t.GetBlob(t.Buffer), Text(300, 2));
  }
  // A position above 32 bits uses the slot's high part.
  uint8_t slot[8] = {};
  VLMTempSetBlobSlotPosition(slot, (int64_t{0xABCD} << 32) | 0x12345678);
  StoreLE16(slot + kVLMBLOBSlotTagOffset, kVLMBLOBTagModified);
  EXPECT_EQ(VLMTempBlobSlotPosition(slot), (int64_t{0xABCD} << 32) | 0x12345678);
}

TEST(TempEngineBlob, DamagedPositionsAndEntriesAreRefused) {
  TableOptions options;
  options.WithBlob = true;
  options.Algorithm = acaZLIB;
  TempTable t(options);
  Fill(t, 2,
       [](int32_t id) { return std::optional<std::string>(Text(200, static_cast<uint32_t>(id))); });
  const std::vector<uint8_t> good = t.Read(1);
  const int64_t second = VLMTempBlobSlotPosition(good.data() + DocOffset(t));
  const int64_t fileSize = t.Table->BlobFileSize();

  auto openWith = [&](int64_t position) {
    std::vector<uint8_t> record = good;
    VLMTempSetBlobSlotPosition(record.data() + DocOffset(t), position);
    return CodeOf([&] { t.GetBlob(record); });
  };
  EXPECT_EQ(openWith(fileSize), 10141);
  EXPECT_EQ(openWith(fileSize - kVLMTempBlobHeadSize + 1), 10141);
  EXPECT_EQ(openWith((int64_t{1} << 48) - 1), 10141);

  // Damaged heads of the second entry.
  struct Case {
    const char* What;
    int32_t Offset;
    uint64_t Value;
    int32_t Code;
  };
  const Case cases[] = {
      {"stored length past the file", kVLMTempBlobStoredLengthOffset, uint64_t(fileSize), 10142},
      {"negative stored length", kVLMTempBlobStoredLengthOffset, ~uint64_t{0}, 10142},
      {"negative size", kVLMTempBlobUncompressedSizeOffset, ~uint64_t{0}, 10142},
      {"size beyond the chain", kVLMTempBlobUncompressedSizeOffset, 100000, 10088},
      {"block count beyond the chain", kVLMTempBlobBlockCountOffset, 1000, 10088},
  };
  uint8_t head[kVLMTempBlobHeadSize];
  t.Table->BlobFile()->ReadAt(second, head, sizeof head);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    uint8_t damaged[kVLMTempBlobHeadSize];
    std::memcpy(damaged, head, sizeof head);
    if (c.Offset == kVLMTempBlobBlockCountOffset) {
      StoreLE32(damaged + c.Offset, static_cast<uint32_t>(c.Value));
    } else {
      StoreLE64(damaged + c.Offset, c.Value);
    }
    t.Table->BlobFile()->WriteAt(second, damaged, sizeof damaged);
    if (c.Code == 10088) {
      EXPECT_NE(CodeOf([&] { t.GetBlob(good); }), 0);  // the chain's own check
    } else {
      EXPECT_EQ(CodeOf([&] { t.GetBlob(good); }), c.Code);
    }
  }
  t.Table->BlobFile()->WriteAt(second, head, sizeof head);
  EXPECT_EQ(t.GetBlob(good), Text(200, 1));
}

TEST(TempEngineBlob, AFailedBlobWriteRaises10145AndChangesNothing) {
  TableOptions options;
  options.WithBlob = true;
  options.MemoryLimit = 0;  // the BLOB file on disk from its first byte
  TempTable t(options);
  Fill(t, 2,
       [](int32_t id) { return std::optional<std::string>(Text(500, static_cast<uint32_t>(id))); });
  auto* spill = dynamic_cast<TVLMSpillFile*>(t.Table->BlobFile());
  ASSERT_NE(spill, nullptr);
  ASSERT_TRUE(spill->Spilled());
  auto* blobFile = dynamic_cast<TFaultFile*>(&spill->Inner());
  ASSERT_NE(blobFile, nullptr);
  const int64_t size = t.Table->BlobFileSize();
  std::memcpy(t.Buffer.data(), t.Record(9).data(), t.Buffer.size());
  t.PutBlob("kept");
  const std::vector<uint8_t> before = t.Buffer;
  const int64_t sizeWithKept = t.Table->BlobFileSize();
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "short write" : "failed write");
    if (cut) {
      blobFile->CutNextWrite(5);
    } else {
      blobFile->FailOn(TFaultOp::Write, 2);  // the head goes, the bytes do not
    }
    EXPECT_EQ(CodeOf([&] { t.PutBlob(Text(3000, 9)); }), 10145);
    EXPECT_EQ(t.Buffer, before);  // slot and null flag as they were
    EXPECT_EQ(t.Table->BlobFileSize(), sizeWithKept);
    EXPECT_EQ(blobFile->Size(), sizeWithKept);  // cut back
    blobFile->ClearFaults();
  }
  EXPECT_EQ(t.GetBlob(t.Buffer), "kept");
  t.PutBlob("after");
  t.Table->InsertRecord(&t.Cursor);
  EXPECT_EQ(t.GetBlob(t.Read(2)), "after");
  EXPECT_EQ(t.GetBlob(t.Read(0)), Text(500, 0));
  EXPECT_GT(sizeWithKept, size);

  // No BLOB file: a table without BLOB fields refuses both directions.
  TempTable plain;
  TVLMLocalBLOBStream* none = nullptr;
  EXPECT_EQ(CodeOf([&] {
              none = plain.Table->InternalCreateBlobStream(&plain.Cursor, true, 1, bomRead);
            }),
            10140);
  EXPECT_EQ(none, nullptr);
  std::unique_ptr<TVLMLocalBLOBStream> stream(
      t.Table->InternalCreateBlobStream(&t.Cursor, false, 2, bomWrite));
  stream->WriteBuffer("x", 1);
  EXPECT_EQ(CodeOf([&] { plain.Table->WriteBLOBFieldToRecordBuffer(&plain.Cursor, 1, *stream); }),
            10144);
}

// The BLOB file stays in memory (no file made) while its bytes are within the table's memory
// limit (a tenth of the free memory), and moves to a temporary file at the value that passes it;
// every value reads back on both sides of the move. A move that the file system refuses raises
// 10145 and leaves the values, the file and the record buffer as they were.
TEST(TempEngineBlob, TheBlobFileMovesToDiskAtTheMemoryLimit) {
  for (const bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "the move refused once" : "the move made");
    TableOptions options;
    options.WithBlob = true;
    options.Algorithm = acaNone;
    options.MemoryLimit = 40;  // records: the BLOB limit is 40 record sizes
    TempTable t(options);
    auto* spill = dynamic_cast<TVLMSpillFile*>(t.Table->BlobFile());
    ASSERT_NE(spill, nullptr);
    const int64_t limit = spill->MemoryLimit();
    ASSERT_GT(limit, 0);
    const int32_t filesBefore = t.Files.Inner().OpenTemporaryCount();
    // Values of 100 bytes: the entries fit the limit up to `inMemory` of them.
    const int64_t entry = kVLMTempBlobHeadSize + 100;
    const auto inMemory = static_cast<int32_t>(limit / entry);
    auto content = [](int32_t id) { return Text(100, static_cast<uint32_t>(id)); };
    Fill(t, inMemory, [&](int32_t id) { return std::optional<std::string>(content(id)); });
    EXPECT_FALSE(spill->Spilled());
    EXPECT_EQ(t.Files.Inner().OpenTemporaryCount(), filesBefore);
    EXPECT_EQ(t.Table->BlobFileSize(), inMemory * entry);
    std::memcpy(t.Buffer.data(), t.Record(inMemory).data(), t.Buffer.size());
    if (refuse) {
      const std::vector<uint8_t> before = t.Buffer;
      t.Files.SetFailCreate(true);
      EXPECT_EQ(CodeOf([&] { t.PutBlob(content(inMemory)); }), 10145);
      t.Files.SetFailCreate(false);
      EXPECT_EQ(t.Buffer, before);
      EXPECT_FALSE(spill->Spilled());
      EXPECT_EQ(t.Table->BlobFileSize(), inMemory * entry);
      EXPECT_EQ(spill->Size(), inMemory * entry);
    }
    t.PutBlob(content(inMemory));
    t.Table->InsertRecord(&t.Cursor);
    EXPECT_TRUE(spill->Spilled());
    EXPECT_EQ(t.Files.Inner().OpenTemporaryCount(), filesBefore + 1);
    EXPECT_EQ(spill->Size(), (inMemory + 1) * entry);
    for (int32_t id = inMemory + 1; id < inMemory + 4; ++id) {
      std::memcpy(t.Buffer.data(), t.Record(id).data(), t.Buffer.size());
      t.PutBlob(content(id));
      t.Table->InsertRecord(&t.Cursor);
    }
    for (int32_t id = 0; id < inMemory + 4; ++id)
      EXPECT_EQ(t.GetBlob(t.Read(id)), std::optional<std::string>(content(id))) << id;
  }
}

}  // namespace
