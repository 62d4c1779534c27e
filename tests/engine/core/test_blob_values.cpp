// BLOB values in record buffers: the handle table, writing a stream into the buffer and reading
// it back for every compression algorithm, null for empty values, cancel and the release rule.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/foundation/VLMBLOBStream.h"
#include "tests/engine/core/BlobValuesTestSupport.h"

namespace {

using namespace blob_test;

// ---- The handle table ------------------------------------------------------------------------

TEST(BLOBValueTable, TheLastReleaseFreesTheBlockOnceAndASecondReleaseIsRefused) {
  TVLMBLOBValueTable table;
  const uint32_t a = table.Allocate(16);
  const uint32_t b = table.Allocate(16);
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  table.AddReference(a, 77);
  EXPECT_EQ(table.ReferenceCount(a), 2);
  table.Release(a, 77);
  EXPECT_EQ(table.FreedCount(), 0u);
  EXPECT_EQ(table.Get(a, 77).Size, 16u);
  table.Release(a, 77);
  EXPECT_EQ(table.FreedCount(), 1u);
  EXPECT_EQ(CodeOf([&] { table.Release(a, 77); }), 77);
  EXPECT_EQ(CodeOf([&] { table.Get(a, 78); }), 78);
  EXPECT_EQ(CodeOf([&] { table.AddReference(a, 79); }), 79);
  EXPECT_EQ(CodeOf([&] { table.Release(0, 80); }), 80);
  EXPECT_EQ(table.FreedCount(), 1u);
  EXPECT_EQ(table.BlockCount(), 1u);
  // A freed handle is not handed out again by the next allocations.
  EXPECT_NE(table.Allocate(4), a);
}

TEST(BLOBValueTable, ThreadsSharingBlocksFreeEachExactlyOnce) {
  TVLMBLOBValueTable table;
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::vector<uint32_t> shared;
  for (int i = 0; i < 64; ++i) {
    shared.push_back(table.Allocate(8));
    for (int t = 0; t < kThreads; ++t) table.AddReference(shared.back(), 1);
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        const uint32_t own = table.Allocate(static_cast<uint32_t>(8 + (r + t) % 32));
        table.AddReference(own, 1);
        table.Release(own, 1);
        table.Release(own, 1);
        if (table.ReferenceCount(own) != 0) ++failures;
      }
      for (uint32_t h : shared) table.Release(h, 1);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(table.BlockCount(), shared.size());  // each still has its first reference
  for (uint32_t h : shared) table.Release(h, 1);
  EXPECT_EQ(table.BlockCount(), 0u);
  EXPECT_EQ(table.FreedCount(), uint64_t{kThreads * kRounds + 64});
}

// ---- Write, close into the buffer, reopen and read --------------------------------------------

struct AlgorithmCase {
  TVLMCompressionAlgorithm Algorithm;
  uint8_t Level;
};

class BlobRoundTrip : public ::testing::TestWithParam<AlgorithmCase> {};

TEST_P(BlobRoundTrip, WrittenValueReadsBackFromTheBuffer) {
  BlobTable t(GetParam().Algorithm, GetParam().Level, 4096);
  TBlobCursor cursor(*t.Table);
  const size_t blocksBefore = BLOBValues().BlockCount();
  for (size_t size : {size_t{1}, size_t{4096}, size_t{4097}, size_t{30000}}) {
    SCOPED_TRACE(size);
    const std::string content = Text(size, static_cast<uint32_t>(size));
    cursor.WriteBlob(kDoc, content);
    ASSERT_FALSE(cursor.IsNull(kDoc));
    EXPECT_TRUE(TVLMTableData::IsBLOBModified(cursor.FCurrentRecordBuffer,
                                              *t.Table->FieldDefs()->GetDef(kDoc)));
    const TVLMBLOBBlock block = BLOBValues().Get(cursor.Handle(kDoc), 1);
    EXPECT_EQ(LoadLE32(block.Data + kVLMBLOBBlockUncompressedSizeOffset), size);
    if (GetParam().Algorithm == acaNone) {
      EXPECT_EQ(block.Size, 12 + size);
    } else {
      EXPECT_EQ(LoadLE32(block.Data + kVLMBLOBBlockChainBlockCountOffset), (size + 4095) / 4096);
    }
    EXPECT_EQ(cursor.ReadBlob(kDoc), content);
    // The cursor's own read path (GetFieldValue through the virtual stream operations).
    TVLMVariant value;
    cursor.GetFieldValue(value, kDoc, true, true);
    ASSERT_FALSE(value.GetIsNull());
    ASSERT_EQ(value.DataSize, static_cast<int32_t>(size + 1));
    EXPECT_EQ(std::string(static_cast<const char*>(value.Data), size), content);
    EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore + 1);  // each write released the last
  }
  EXPECT_EQ(cursor.Streams.Count(), 0);
  t.Table->ClearBLOBFieldsInRecordBuffer(cursor.FCurrentRecordBuffer);
  EXPECT_TRUE(cursor.IsNull(kDoc));
  EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore);
}

std::string AlgorithmName(const ::testing::TestParamInfo<AlgorithmCase>& info) {
  static const char* const kNames[] = {"NONE", "ZLIB", "BZIP", "PPM"};
  return kNames[static_cast<int>(info.param.Algorithm)];
}

INSTANTIATE_TEST_SUITE_P(EveryAlgorithm, BlobRoundTrip,
                         ::testing::Values(AlgorithmCase{acaNone, 0}, AlgorithmCase{acaZLIB, 6},
                                           AlgorithmCase{acaBZIP, 9}, AlgorithmCase{acaPPM, 4}),
                         AlgorithmName);

TEST(BlobValues, AnEmptyStreamMakesTheFieldNullAndReleasesTheOwnedBlock) {
  BlobTable t(acaZLIB, 1);
  TBlobCursor cursor(*t.Table);
  cursor.WriteBlob(kDoc, "roots");
  const uint32_t handle = cursor.Handle(kDoc);
  const uint64_t freedBefore = BLOBValues().FreedCount();
  cursor.WriteBlob(kDoc, "");
  EXPECT_TRUE(cursor.IsNull(kDoc));
  EXPECT_EQ(cursor.Handle(kDoc), 0u);
  EXPECT_EQ(BLOBValues().ReferenceCount(handle), 0);
  EXPECT_EQ(BLOBValues().FreedCount(), freedBefore + 1);
  TVLMVariant value;
  cursor.GetFieldValue(value, kDoc, true, true);
  EXPECT_TRUE(value.GetIsNull());
  // A null field, or the buffer flag clear, opens an empty new value.
  EXPECT_EQ(cursor.ReadBlob(kDoc), "");
  cursor.WriteBlob(kDoc, "bark");
  TVLMStream* fresh = cursor.InternalCreateBlobStream(false, kDoc, bomRead);
  EXPECT_EQ(fresh->GetSize(), 0);
  cursor.InternalCloseBLOB(kDoc);
  EXPECT_EQ(cursor.ReadBlob(kDoc), "bark");
  t.Table->CancelRecord(&cursor, false);
}

TEST(BlobValues, AStreamThatWasNotChangedLeavesTheValueAsItWas) {
  BlobTable t;
  TBlobCursor cursor(*t.Table);
  cursor.WriteBlob(kDoc, "stem");
  const uint32_t handle = cursor.Handle(kDoc);
  cursor.InternalCreateBlobStream(true, kDoc, bomReadWrite);
  cursor.InternalCloseBLOB(kDoc);
  EXPECT_EQ(cursor.Handle(kDoc), handle);
  EXPECT_EQ(cursor.ReadBlob(kDoc), "stem");
  t.Table->CancelRecord(&cursor, false);
}

TEST(BlobValues, CancelReleasesOnlyTheBlocksTheBufferOwns) {
  BlobTable t(acaBZIP, 5);
  TBlobCursor cursor(*t.Table);
  const size_t blocksBefore = BLOBValues().BlockCount();
  // An insert that wrote two fields: both blocks go.
  cursor.WriteBlob(kDoc, Text(5000));
  cursor.WriteBlob(kNote, Text(300, 9));
  EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore + 2);
  t.Table->CancelRecord(&cursor, false);
  EXPECT_TRUE(cursor.IsNull(kDoc));
  EXPECT_TRUE(cursor.IsNull(kNote));
  EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore);

  // An edit of a stored value: the stored record keeps the block (its reference), the buffer
  // borrows it; the edit writes NOTE only. Cancel releases NOTE's block alone.
  cursor.WriteBlob(kDoc, "stored");
  t.Table->SetBLOBValuesModified(false, &cursor);  // now the stored record's
  const uint32_t stored = cursor.Handle(kDoc);
  EXPECT_FALSE(TVLMTableData::IsBLOBModified(cursor.FCurrentRecordBuffer,
                                             *t.Table->FieldDefs()->GetDef(kDoc)));
  // NOTE is null: its tag is left alone.
  const uint8_t* noteTag = cursor.FCurrentRecordBuffer +
                           t.Table->FieldDefs()->GetDef(kNote)->MemoryOffset +
                           kVLMBLOBSlotTagOffset;
  EXPECT_NE(LoadLE16(noteTag), kVLMBLOBTagNotModified);
  cursor.WriteBlob(kNote, "edited");
  const uint32_t edited = cursor.Handle(kNote);
  t.Table->CancelRecord(&cursor, false);
  EXPECT_TRUE(cursor.IsNull(kNote));
  EXPECT_EQ(BLOBValues().ReferenceCount(edited), 0);
  EXPECT_FALSE(cursor.IsNull(kDoc));
  EXPECT_EQ(BLOBValues().ReferenceCount(stored), 1);
  EXPECT_EQ(cursor.ReadBlob(kDoc), "stored");
  // A cancelled edit that wrote nothing releases nothing.
  t.Table->CancelRecord(&cursor, false);
  EXPECT_EQ(BLOBValues().ReferenceCount(stored), 1);
  // The stored record lets go of its block.
  BLOBValues().Release(stored, 1);
  EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore);
}

TEST(BlobValues, ABlockSharedByTwoBuffersLivesUntilTheLastReleaseAndIsFreedOnce) {
  BlobTable t(acaZLIB, 9);
  TBlobCursor first(*t.Table);
  TBlobCursor second(*t.Table);
  const std::string content = Text(9000, 3);
  first.WriteBlob(kDoc, content);
  const uint32_t handle = first.Handle(kDoc);
  // The second buffer takes a reference of its own to the same block.
  std::memcpy(second.FCurrentRecordBuffer, first.FCurrentRecordBuffer,
              static_cast<size_t>(t.Table->GetRecordBufferSize()));
  BLOBValues().AddReference(handle, 1);
  // A stale copy that took no reference (as a buffer copied from a stored record).
  std::vector<uint8_t> stale(first.FCurrentRecordBuffer,
                             first.FCurrentRecordBuffer + t.Table->GetRecordBufferSize());
  const uint64_t freedBefore = BLOBValues().FreedCount();

  t.Table->ClearBLOBFieldsInRecordBuffer(first.FCurrentRecordBuffer);
  EXPECT_TRUE(first.IsNull(kDoc));
  EXPECT_EQ(BLOBValues().FreedCount(), freedBefore);
  EXPECT_EQ(second.ReadBlob(kDoc), content);

  t.Table->ClearBLOBFieldsInRecordBuffer(second.FCurrentRecordBuffer);
  EXPECT_EQ(BLOBValues().FreedCount(), freedBefore + 1);
  // The third release (the stale copy) is refused and frees nothing.
  EXPECT_EQ(CodeOf([&] { t.Table->ClearBLOBFieldsInRecordBuffer(stale.data()); }), 10118);
  EXPECT_EQ(BLOBValues().FreedCount(), freedBefore + 1);
  EXPECT_FALSE(CheckNullFlag(kDoc, stale.data()));
  // Reading through a stale slot is refused too.
  std::memcpy(first.FCurrentRecordBuffer, stale.data(), stale.size());
  EXPECT_EQ(CodeOf([&] { first.InternalCreateBlobStream(true, kDoc, bomRead); }), 10112);
  EXPECT_EQ(first.Streams.Count(), 0);
  t.Table->SetBLOBValuesModified(false, &first);
}

TEST(BlobValues, AnImageThatCannotBeReadBackIsRefusedAndLeavesNoBlock) {
  BlobTable t;
  TBlobCursor cursor(*t.Table);
  cursor.WriteBlob(kDoc, "old");
  const size_t blocksBefore = BLOBValues().BlockCount();
  auto raw = std::make_unique<cursor_test::TUnreadableStream>();
  TVLMBLOBDescriptor descriptor;
  descriptor.BlockSize = 4096;
  auto inner = std::make_unique<TVLMCompressedBLOBStream>(*raw, descriptor, false, true);
  TVLMLocalBLOBStream stream(std::move(inner), &cursor, bomWrite, kDoc, std::move(raw));
  EXPECT_EQ(stream.Write("new!", 4), 4);
  EXPECT_EQ(CodeOf([&] { t.Table->WriteBLOBFieldToRecordBuffer(&cursor, kDoc, stream); }), 10117);
  // The old owned block was released first; the new one went with the failure.
  EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore - 1);
  EXPECT_TRUE(cursor.IsNull(kDoc));
  // Without its image the stream cannot be stored at all.
  const std::unique_ptr<TStream> image = stream.ReleaseUnderlying();
  EXPECT_EQ(CodeOf([&] { t.Table->WriteBLOBFieldToRecordBuffer(&cursor, kDoc, stream); }), 10117);
}

// ---- Refusals ----------------------------------------------------------------------------------

TEST(BlobValues, BadSlotsAndBlocksAreRefusedWithTheirCodes) {
  BlobTable t(acaZLIB, 3);
  TBlobCursor cursor(*t.Table);
  uint8_t* buffer = cursor.FCurrentRecordBuffer;
  uint8_t* slot = buffer + t.Table->FieldDefs()->GetDef(kDoc)->MemoryOffset;
  // Non-null with a nil handle.
  SetNullFlag(false, kDoc, buffer);
  StoreLE32(slot, 0);
  EXPECT_EQ(CodeOf([&] { cursor.InternalCreateBlobStream(true, kDoc, bomRead); }), 10112);
  EXPECT_EQ(CodeOf([&] { t.Table->ClearBLOBFieldInRecordBuffer(buffer, kDoc); }), 10118);
  // A handle that never had a block.
  StoreLE32(slot, 0xFFFFFFF0u);
  EXPECT_EQ(CodeOf([&] { cursor.InternalCreateBlobStream(true, kDoc, bomRead); }), 10112);
  // A block too short for its header, one whose chain block size is out of range, and one
  // whose header disagrees with its chain.
  for (const auto& [size, uncompressed, chainBlockSize, code] :
       std::vector<std::tuple<uint32_t, uint32_t, uint32_t, int32_t>>{{8, 0, 0, 10112},
                                                                      {12, 0x80000000u, 0, 10112},
                                                                      {12, 5, 0x80000000u, 10112},
                                                                      {12, 5, 0, 10088}}) {
    SCOPED_TRACE(testing::Message() << size << " " << chainBlockSize);
    const uint32_t handle = BLOBValues().Allocate(size);
    const TVLMBLOBBlock block = BLOBValues().Get(handle, 1);
    std::memset(block.Data, 0, size);
    if (size >= 12) StoreLE32(block.Data + kVLMBLOBBlockUncompressedSizeOffset, uncompressed);
    if (size >= 12) StoreLE32(block.Data + kVLMBLOBBlockChainBlockSizeOffset, chainBlockSize);
    StoreLE32(slot, handle);
    EXPECT_EQ(CodeOf([&] { cursor.InternalCreateBlobStream(true, kDoc, bomRead); }), code);
    EXPECT_EQ(cursor.Streams.Count(), 0);
    BLOBValues().Release(handle, 1);
  }
  SetNullFlag(true, kDoc, buffer);
  // A field whose block size is 0.
  t.Table->FieldDefs()->GetDef(kNote)->BLOBBlockSize = 0;
  EXPECT_EQ(CodeOf([&] { cursor.InternalCreateBlobStream(false, kNote, bomWrite); }), 10420);
  EXPECT_EQ(cursor.Streams.Count(), 0);
  // The table lock was left on every path: another thread can take it.
  std::thread([&] {
    t.Table->Lock();
    t.Table->Unlock();
  }).join();
}

}  // namespace
