// Seeded random sequences of BLOB writes, shares, clears, cancels and stores over several record
// buffers, checked after every step against a plain model of blocks and references.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/core/BlobValuesTestSupport.h"

namespace {

using namespace blob_test;

struct ModelSlot {
  uint32_t Handle = 0;
  bool Owned = false;
};

struct ModelBlock {
  std::string Content;
  int32_t References = 0;
};

TEST(BlobValuesModel, RandomOperationsKeepReferencesAndContentInStep) {
  const uint32_t seed = test_support::ModelSeed(20261210);
  SCOPED_TRACE(seed);
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };

  BlobTable t(acaZLIB, 2, 1024);
  TBlobCursor cursor(*t.Table);
  uint8_t* const ownBuffer = cursor.FCurrentRecordBuffer;
  const size_t blocksBefore = BLOBValues().BlockCount();
  constexpr int kBuffers = 4;
  const std::vector<int32_t> fields = {kDoc, kNote};
  std::vector<std::vector<uint8_t>> buffers(kBuffers);
  for (auto& buffer : buffers) {
    buffer.assign(static_cast<size_t>(cursor.FRecordBufferSize), 0);
    cursor.InternalInitRecord(buffer.data(), false);
  }
  std::map<uint32_t, ModelBlock> blocks;  // live blocks
  std::vector<std::vector<std::optional<ModelSlot>>> slots(kBuffers, {std::nullopt, std::nullopt});
  std::vector<uint32_t> stored;  // references a stored record holds

  auto use = [&](int b) { cursor.FCurrentRecordBuffer = buffers[static_cast<size_t>(b)].data(); };
  auto drop = [&](uint32_t handle) {
    if (--blocks[handle].References == 0) blocks.erase(handle);
  };

  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    const int b = pick(kBuffers);
    const int f = pick(2);
    const int32_t fieldNo = fields[static_cast<size_t>(f)];
    auto& slot = slots[static_cast<size_t>(b)][static_cast<size_t>(f)];
    use(b);
    switch (pick(6)) {
      case 0: {  // write a value (empty now and then)
        const std::string content = pick(5) == 0 ? "" : Text(1 + pick(3000), rng());
        cursor.WriteBlob(fieldNo, content);
        if (slot && slot->Owned) drop(slot->Handle);
        slot.reset();
        if (!content.empty()) {
          slot = ModelSlot{cursor.Handle(fieldNo), true};
          blocks[slot->Handle] = ModelBlock{content, 1};
        }
        break;
      }
      case 1: {  // share another buffer's live value with a reference of its own
        const int from = pick(kBuffers);
        const auto& source = slots[static_cast<size_t>(from)][static_cast<size_t>(f)];
        if (from == b || !source || !blocks.contains(source->Handle)) break;
        t.Table->ClearTemporaryBLOBValues(&cursor);  // both fields' owned values go
        for (auto& s : slots[static_cast<size_t>(b)]) {
          if (s && s->Owned) {
            drop(s->Handle);
            s.reset();
          }
        }
        if (!blocks.contains(source->Handle)) break;  // it was this buffer's last reference
        const TVLMFieldDef& def = *t.Table->FieldDefs()->GetDef(fieldNo);
        std::memcpy(buffers[static_cast<size_t>(b)].data() + def.MemoryOffset,
                    buffers[static_cast<size_t>(from)].data() + def.MemoryOffset, 8);
        SetNullFlag(false, fieldNo, buffers[static_cast<size_t>(b)].data());
        BLOBValues().AddReference(source->Handle, 1);
        TVLMTableData::SetBLOBModified(true, buffers[static_cast<size_t>(b)].data(), def);
        ++blocks[source->Handle].References;
        slot = ModelSlot{source->Handle, true};
        break;
      }
      case 2:  // clear an owned value
        if (slot && !slot->Owned) break;
        t.Table->ClearBLOBFieldInRecordBuffer(cursor.FCurrentRecordBuffer, fieldNo);
        if (slot) drop(slot->Handle);
        slot.reset();
        break;
      case 3:  // cancel: owned values go, borrowed ones stay
        t.Table->CancelRecord(&cursor, false);
        for (auto& s : slots[static_cast<size_t>(b)]) {
          if (s && s->Owned) {
            drop(s->Handle);
            s.reset();
          }
        }
        break;
      case 4:  // store the buffer: a stored record takes its owned references over
        t.Table->SetBLOBValuesModified(false, &cursor);
        for (auto& s : slots[static_cast<size_t>(b)]) {
          if (s && s->Owned) {
            s->Owned = false;
            stored.push_back(s->Handle);
          }
        }
        break;
      case 5:  // a stored record lets go of its reference
        if (stored.empty()) break;
        const size_t i = static_cast<size_t>(pick(static_cast<int>(stored.size())));
        BLOBValues().Release(stored[i], 1);
        drop(stored[i]);
        stored.erase(stored.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    // Check every slot and every block.
    for (int bb = 0; bb < kBuffers; ++bb) {
      use(bb);
      for (int ff = 0; ff < 2; ++ff) {
        const int32_t n = fields[static_cast<size_t>(ff)];
        const auto& s = slots[static_cast<size_t>(bb)][static_cast<size_t>(ff)];
        ASSERT_EQ(cursor.IsNull(n), !s.has_value()) << bb << "/" << n;
        if (!s) continue;
        ASSERT_EQ(cursor.Handle(n), s->Handle);
        ASSERT_EQ(TVLMTableData::IsBLOBModified(cursor.FCurrentRecordBuffer,
                                                *t.Table->FieldDefs()->GetDef(n)),
                  s->Owned);
        if (blocks.contains(s->Handle)) {
          ASSERT_EQ(cursor.ReadBlob(n), blocks[s->Handle].Content);
        } else {  // a borrowed value whose stored record let go: refused, never read freed
          ASSERT_EQ(CodeOf([&] { cursor.InternalCreateBlobStream(true, n, bomRead); }), 10112);
        }
      }
    }
    for (const auto& [handle, block] : blocks) {
      ASSERT_EQ(BLOBValues().ReferenceCount(handle), block.References) << handle;
    }
    ASSERT_EQ(BLOBValues().BlockCount(), blocksBefore + blocks.size());
    ASSERT_EQ(cursor.Streams.Count(), 0);
  }
  // Let everything go: owned values through cancel, stored references directly.
  for (int b = 0; b < kBuffers; ++b) {
    use(b);
    t.Table->CancelRecord(&cursor, false);
  }
  for (uint32_t handle : stored) BLOBValues().Release(handle, 1);
  EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore);
  cursor.FCurrentRecordBuffer = ownBuffer;
}

}  // namespace
