// The fault-injecting wrapper of the file seam, over an in-memory file and a real one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/FaultFile.h"
#include "platform/MemoryFile.h"
#include "platform/SysUtils.h"
#include "tests/support/ScratchFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The file system that holds the wrapped file: in memory, or a scratch folder's.
class FaultFile : public ::testing::TestWithParam<bool> {
 protected:
  // True selects the operating system's files in the scratch folder, and false selects the
  // fixture's in-memory system. Both use the same name.
  TFileSystem& Files() { return GetParam() ? PosixFileSystem() : FMemory; }
  std::string Name() const { return FDir.File("wrapped.bin"); }

  // A wrapper over a new file holding `bytes`.
  std::unique_ptr<TFaultFile> Wrap(const Bytes& bytes) {
    // Create replaces any earlier file of this name, so each Wrap starts from exactly `bytes`,
    // even when called repeatedly in one test.
    std::unique_ptr<TFile> inner = Files().Create(Name());
    if (!bytes.empty()) inner->WriteAt(0, bytes.data(), static_cast<int64_t>(bytes.size()));
    // From here on, the wrapper owns the inner handle.
    return std::make_unique<TFaultFile>(std::move(inner));
  }

  // The file's bytes as a second handle sees them.
  Bytes OnDisk() {
    // The second handle comes from the unwrapped file system. No fault planned on the wrapper
    // touches it, and it shows only what reached the wrapped file.
    std::unique_ptr<TFile> f = Files().Open(Name(), true);
    Bytes bytes(static_cast<size_t>(f->Size()));
    f->ReadAt(0, bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
  }

  test_support::ScratchFolder FDir{"sowbrook-fault"};
  TMemoryFileSystem FMemory;
};

// True when `call` raised the injected fault; other exceptions fail the test.
bool Injected(const std::function<void()>& call) {
  try {
    call();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, kInjectedFaultError) << e.Message();
    return true;
  }
  return false;
}

struct OpCase {
  const char* Name;
  // This is the category a call counts under. LockRange and UnlockRange share TFaultOp::Lock.
  TFaultOp Op;
  std::function<void(TFaultFile&)> Call;
};

const std::vector<OpCase>& OpCases() {
  static const std::vector<OpCase> cases = {
      {"ReadAt", TFaultOp::Read,
       [](TFaultFile& f) {
         char b[2];
         f.ReadAt(1, b, 2);
       }},
      {"WriteAt", TFaultOp::Write, [](TFaultFile& f) { f.WriteAt(2, "xy", 2); }},
      {"Sync", TFaultOp::Sync, [](TFaultFile& f) { f.Sync(); }},
      {"LockRange", TFaultOp::Lock, [](TFaultFile& f) { (void)f.LockRange(0, 1); }},
      {"UnlockRange", TFaultOp::Lock, [](TFaultFile& f) { (void)f.UnlockRange(0, 1); }},
      {"Truncate", TFaultOp::Truncate, [](TFaultFile& f) { f.Truncate(4); }},
      {"Size", TFaultOp::Size, [](TFaultFile& f) { f.Size(); }},
  };
  return cases;
}

TEST_P(FaultFile, EachOperationFailsOnItsNthCallOnlyAndChangesNothing) {
  for (const OpCase& c : OpCases()) {
    SCOPED_TRACE(c.Name);
    auto f = Wrap({'a', 'b', 'c', 'd', 'e', 'f'});
    // This plans a fault on the third call of this category: the first two calls pass, the third
    // raises, and the fourth passes again.
    f->FailOn(c.Op, 3);
    EXPECT_FALSE(Injected([&] { c.Call(*f); }));
    EXPECT_FALSE(Injected([&] { c.Call(*f); }));
    const Bytes before = OnDisk();
    EXPECT_TRUE(Injected([&] { c.Call(*f); }));
    // The refused call leaves the file's bytes as they were.
    EXPECT_EQ(OnDisk(), before);
    EXPECT_FALSE(Injected([&] { c.Call(*f); }));
    EXPECT_GE(f->Calls(c.Op), 4);
    // The other operations were never refused.
    for (const OpCase& other : OpCases()) {
      // Cases of the same category are skipped, so for LockRange this also skips UnlockRange.
      if (other.Op == c.Op) continue;
      EXPECT_FALSE(Injected([&] { other.Call(*f); })) << other.Name;
    }
  }
}

TEST_P(FaultFile, APersistentFaultKeepsFailingUntilCleared) {
  auto f = Wrap({1, 2, 3});
  // The fault is persistent from the second write on: every write after the first fails until
  // ClearFaults.
  f->FailOn(TFaultOp::Write, 2, true);
  EXPECT_FALSE(Injected([&] { f->WriteAt(0, "a", 1); }));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Injected([&] { f->WriteAt(0, "b", 1); }));
  EXPECT_EQ(OnDisk(), (Bytes{'a', 2, 3}));
  char c;
  f->ReadAt(0, &c, 1);  // reads still pass
  f->ClearFaults();
  f->WriteAt(0, "c", 1);
  EXPECT_EQ(OnDisk(), (Bytes{'c', 2, 3}));
  // Refused writes are counted too: 1 passed, 3 refused and 1 after clearing make 5.
  EXPECT_EQ(f->Calls(TFaultOp::Write), 5);
}

// A gathered write is one WriteAt per span to the faults: with the k-th span's write failing,
// the spans before it are written, counted in `written`, and no later one is; a cut span
// leaves its first bytes and counts as not written.
TEST_P(FaultFile, AGatheredWriteFailsSpanBySpanAndCountsTheSpansBefore) {
  const std::vector<Bytes> pieces = {{'A', 'B'}, {}, {'C', 'D', 'E'}, {'F'}, {'G', 'H'}};
  std::vector<TFileSpan> spans;
  // The spans point into pieces, which lives for the whole test. The second piece is empty.
  for (const Bytes& piece : pieces) spans.push_back(TFileSpan{piece.data(), static_cast<int64_t>(piece.size())});
  const auto count = static_cast<int32_t>(spans.size());
  for (const bool cut : {false, true}) {
    for (int32_t k = 1; k <= count; ++k) {
      SCOPED_TRACE(testing::Message() << (cut ? "cut" : "failed") << " span " << k);
      // Writes start at offset 1, so the leading dot shows that nothing lands before the write.
      auto f = Wrap(Bytes(12, '.'));
      const int64_t callsBefore = f->Calls(TFaultOp::Write);
      Bytes expected(12, '.');
      int64_t before = 0;
      // before sums the spans ahead of span k. In failed mode those spans are written whole and
      // copied to their places. For example, with k = 3, before = 2 and 'A' and 'B' land at
      // offsets 1 and 2.
      for (int32_t i = 0; i + 1 < k; ++i) {
        before += spans[static_cast<size_t>(i)].Count;
        if (cut) continue;  // the cut write starts at span k
        std::copy(pieces[static_cast<size_t>(i)].begin(), pieces[static_cast<size_t>(i)].end(),
                  expected.begin() + 1 + (before - spans[static_cast<size_t>(i)].Count));
      }
      // In cut mode the write starts at span k and is cut to one byte, so only that span's first
      // byte lands, at 1 + before. An empty span k lands nothing.
      if (cut && !pieces[static_cast<size_t>(k - 1)].empty())
        expected[static_cast<size_t>(1 + before)] = pieces[static_cast<size_t>(k - 1)][0];
      int64_t written = -1;
      try {
        if (cut) {
          const int64_t start = 1 + before;
          before = 0;  // nothing of this write is whole
          f->CutNextWrite(1);
          // Only the spans from k on are passed, so the cut falls on span k's write.
          f->WriteGatheredAt(start, spans.data() + (k - 1), count - (k - 1), written);
        } else {
          f->FailOn(TFaultOp::Write, k);
          f->WriteGatheredAt(1, spans.data(), count, written);
        }
        ADD_FAILURE() << "the planned fault did not come";
      } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode, cut ? kShortTransferError : kInjectedFaultError);
      }
      // written started at -1, so this shows it is set even when the write raises.
      EXPECT_EQ(written, before);
      EXPECT_EQ(OnDisk(), expected);
      if (!cut) {
        // k WriteAt calls reached the fault counter: k - 1 whole spans plus the refused one, and
        // none after it.
        EXPECT_EQ(f->Calls(TFaultOp::Write) - callsBefore, k);
      }
    }
  }
}

TEST_P(FaultFile, ACutWriteLeavesItsFirstBytesAndRaisesAShortTransfer) {
  auto f = Wrap(Bytes(8, '.'));
  // Only 3 of the next write's bytes move before the short-transfer error.
  f->CutNextWrite(3);
  try {
    f->WriteAt(2, "ABCDEF", 6);
    ADD_FAILURE() << "the cut write did not raise";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, kShortTransferError);
  }
  EXPECT_EQ(OnDisk(), (Bytes{'.', '.', 'A', 'B', 'C', '.', '.', '.'}));
  f->WriteAt(2, "ABCDEF", 6);  // only the next write is cut
  EXPECT_EQ(OnDisk(), (Bytes{'.', '.', 'A', 'B', 'C', 'D', 'E', 'F'}));
}

TEST_P(FaultFile, APowerCutDropsEverythingWrittenSinceTheLastSync) {
  auto f = Wrap({'o', 'l', 'd'});
  f->WriteAt(0, "synced", 6);
  f->Sync();
  f->WriteAt(3, "XYZ", 3);
  f->WriteAt(100, "far", 3);
  f->Truncate(50);
  // This rolls the file back to its bytes at the last Sync, dropping the overwrite at 3, the far
  // write and the truncation. Every listed call is then refused until Revive.
  f->PowerCut();
  EXPECT_EQ(OnDisk(), (Bytes{'s', 'y', 'n', 'c', 'e', 'd'}));
  char c;
  EXPECT_TRUE(Injected([&] { f->ReadAt(0, &c, 1); }));
  EXPECT_TRUE(Injected([&] { f->WriteAt(0, "x", 1); }));
  EXPECT_TRUE(Injected([&] { f->Sync(); }));
  EXPECT_TRUE(Injected([&] { f->LockRange(0, 1); }));
  f->Revive();
  // After Revive the handle works again, on the six rolled-back bytes.
  EXPECT_EQ(f->Size(), 6);
  f->WriteAt(0, "S", 1);
  f->Close();
  EXPECT_EQ(OnDisk(), (Bytes{'S', 'y', 'n', 'c', 'e', 'd'}));
}

TEST_P(FaultFile, APowerCutBeforeAnySyncRestoresTheFileAsItWasWrapped) {
  auto f = Wrap({'o', 'l', 'd'});
  f->Truncate(1);
  f->WriteAt(5, "new", 3);
  // With no Sync yet, the rollback returns to the bytes the wrapper was given.
  f->PowerCut();
  EXPECT_EQ(OnDisk(), (Bytes{'o', 'l', 'd'}));
}

INSTANTIATE_TEST_SUITE_P(Inner, FaultFile, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Adds the kind of wrapped file to each test name.
                           return std::string(info.param ? "Posix" : "Memory");
                         });

TEST(FaultFileSystem, LetsATestPlanFaultsForFilesItDidNotOpenItself) {
  TMemoryFileSystem memory;
  TFaultFileSystem files(memory);
  int seen = 0;
  // OnFile runs on the handles this file system hands out from Create, CreateTemporary and Open
  // alike, so faults can be planned on handles that other code opens.
  files.OnFile = [&](TFaultFile& f) {
    ++seen;
    f.FailOn(TFaultOp::Write, 1);
  };
  auto t = files.CreateTemporary("VLM");
  auto c = files.Create("c.bin");
  EXPECT_EQ(seen, 2);
  EXPECT_TRUE(Injected([&] { t->WriteAt(0, "x", 1); }));
  EXPECT_TRUE(Injected([&] { c->WriteAt(0, "x", 1); }));
  // The fault was planned for the first write only, so this one lands and the later Open sees one
  // byte.
  c->WriteAt(0, "y", 1);
  auto o = files.Open("c.bin", true);
  EXPECT_EQ(seen, 3);
  EXPECT_TRUE(files.Exists("c.bin"));
  EXPECT_EQ(o->Size(), 1);
}

}  // namespace
