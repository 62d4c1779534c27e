// One table of behaviour tests for every implementation of the file seam: the operating
// system's files (in a scratch folder), in-memory files, and the fault wrapper (with no fault
// planned) over each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/FaultFile.h"
#include "platform/FileSystem.h"
#include "platform/MemoryFile.h"
#include "platform/SysUtils.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The order must match kNames in SeamName, which looks names up by the enum's value.
enum class SeamKind { Posix, Memory, FaultOverPosix, FaultOverMemory };

class FileSeam : public ::testing::TestWithParam<SeamKind> {
 protected:
  // Picks the base system, either the operating system's or the fixture's in-memory one. For the
  // fault kinds it wraps that base in a fault file system with no fault planned, and FFileSystem
  // points at whichever the test uses.
  FileSeam() {
    const SeamKind kind = GetParam();
    TFileSystem& base = kind == SeamKind::Posix || kind == SeamKind::FaultOverPosix
                            ? PosixFileSystem()
                            : static_cast<TFileSystem&>(FMemory);
    if (kind == SeamKind::FaultOverPosix || kind == SeamKind::FaultOverMemory) {
      FFault = std::make_unique<TFaultFileSystem>(base);
      FFileSystem = FFault.get();
    } else {
      FFileSystem = &base;
    }
  }

  TFileSystem& Files() { return *FFileSystem; }
  std::string Name(const std::string& name) const { return FDir.File(name); }

  // A new file holding `bytes`.
  std::unique_ptr<TFile> Make(const std::string& name, const Bytes& bytes) {
    // Create replaces an existing file, so each name starts from exactly `bytes`.
    std::unique_ptr<TFile> f = Files().Create(Name(name));
    if (!bytes.empty()) f->WriteAt(0, bytes.data(), static_cast<int64_t>(bytes.size()));
    return f;
  }

  static Bytes ReadAll(TFile& f) {
    // Reads Size() bytes from offset 0. An empty file gives a zero-byte read, which is allowed
    // anywhere.
    Bytes bytes(static_cast<size_t>(f.Size()));
    f.ReadAt(0, bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
  }

  test_support::ScratchFolder FDir{"sowbrook-seam"};
  TMemoryFileSystem FMemory;
  // Declared after FMemory, so it is destroyed before the memory system it may wrap.
  std::unique_ptr<TFaultFileSystem> FFault;
  TFileSystem* FFileSystem;
};

// The error code of an EOSError raised by `call`, or 0 when it raised nothing (other
// exceptions fail the test).
int OSErrorCode(const std::function<void()>& call) {
  // Returning 0 for no raise lets callers tell success apart from each specific error code.
  try {
    call();
  } catch (const EOSError& e) {
    return e.ErrorCode;
  }
  return 0;
}

TEST_P(FileSeam, AReadMovesExactlyTheBytesAskedOrRaises) {
  auto f = Make("a.bin", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
  char buf[16] = {};
  // ReadAt takes an offset and keeps no position, so repeating it reads the same bytes.
  f->ReadAt(3, buf, 4);
  EXPECT_EQ(std::string(buf, 4), "3456");
  f->ReadAt(3, buf, 4);  // no position: the same bytes again
  EXPECT_EQ(std::string(buf, 4), "3456");

  // Any read that cannot move every byte asked for raises kShortTransferError, whether it starts
  // inside, at or past the end. No shorter count is returned instead.
  EXPECT_EQ(OSErrorCode([&] { f->ReadAt(5, buf, 6); }), kShortTransferError);    // across the end
  EXPECT_EQ(OSErrorCode([&] { f->ReadAt(10, buf, 1); }), kShortTransferError);   // at the end
  EXPECT_EQ(OSErrorCode([&] { f->ReadAt(500, buf, 1); }), kShortTransferError);  // past it
  // A zero-byte read succeeds even 490 bytes past the end and leaves the size at 10.
  f->ReadAt(10, buf, 0);  // nothing to move: fine anywhere
  f->ReadAt(500, buf, 0);
  EXPECT_EQ(f->Size(), 10);
}

TEST_P(FileSeam, AWritePastTheEndExtendsTheFileWithZeros) {
  auto f = Make("a.bin", {'a', 'b'});
  f->WriteAt(100, "z", 1);
  EXPECT_EQ(f->Size(), 101);
  // The 98 bytes between 'b' and 'z' read back as zeros.
  Bytes expected(101, 0);
  expected[0] = 'a';
  expected[1] = 'b';
  expected[100] = 'z';
  EXPECT_EQ(ReadAll(*f), expected);
  // A zero-byte write at 200 does not extend the file, unlike the one-byte write at 100.
  f->WriteAt(200, "", 0);  // an empty write does not extend
  EXPECT_EQ(f->Size(), 101);
}

TEST_P(FileSeam, HandlesOfOneFileSeeEachOthersBytes) {
  auto a = Make("shared.bin", {});
  // false opens the file for writing as well. true opens it read-only, as the read-only test
  // further down shows.
  auto b = Files().Open(Name("shared.bin"), false);
  a->WriteAt(0, "hello", 5);
  char buf[11] = {};
  b->ReadAt(0, buf, 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  b->WriteAt(5, " world", 6);
  EXPECT_EQ(a->Size(), 11);
  a->ReadAt(0, buf, 11);
  EXPECT_EQ(std::string(buf, 11), "hello world");
  a->Close();  // closing one handle leaves the other working
  // What b wrote is still readable through b after a's handle closes.
  b->ReadAt(6, buf, 5);
  EXPECT_EQ(std::string(buf, 5), "world");
}

TEST_P(FileSeam, TruncateCutsAndZeroExtends) {
  auto f = Make("t.bin", Bytes(100, 0xAA));
  f->Truncate(10);
  EXPECT_EQ(f->Size(), 10);
  char c;
  EXPECT_EQ(OSErrorCode([&] { f->ReadAt(10, &c, 1); }), kShortTransferError);
  // Growing the file again after the cut gives zeros at 10 to 49, not the earlier 0xAA bytes.
  f->Truncate(50);
  Bytes expected(50, 0);
  std::fill_n(expected.begin(), 10, 0xAA);
  EXPECT_EQ(ReadAll(*f), expected);
  f->Truncate(0);
  EXPECT_EQ(f->Size(), 0);
}

// A view answers false or the bytes ReadAt reads, after every kind of change; only the operating
// system's files have one (the fault wrapper has none, so that its read faults stay planned).
TEST_P(FileSeam, AViewReadsWhatReadAtReadsOrAnswersFalse) {
  // Only the operating system's files keep a view. Every other kind must return false throughout.
  const bool viewed = GetParam() == SeamKind::Posix;
  auto f = Make("view.bin", Bytes(300, 0x11));
  // For some steps, this second handle changes the file behind f's view.
  auto other = Files().Open(Name("view.bin"), false);
  char c = 0;
  EXPECT_FALSE(f->ViewRead(0, &c, 1));  // no view before the first RefreshView
  f->RefreshView();
  // Each step changes the file, then every range of a table is read both ways.
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"as made", [] {}},
      {"written through another handle", [&] { other->WriteAt(10, "abcdef", 6); }},
      {"grown by this handle", [&] { f->WriteAt(290, Bytes(20, 0x22).data(), 20); }},
      {"cut by this handle", [&] { f->Truncate(120); }},
      {"zero-extended by this handle", [&] { f->Truncate(200); }},
      {"grown by another handle", [&] { other->WriteAt(400, "xyz", 3); }},
      {"refreshed", [&] { f->RefreshView(); }},
  };
  // The ranges include an empty one, ranges inside the file, ranges across the later cut at 120
  // and the 200-byte end, and ranges past 400.
  const std::vector<std::pair<int64_t, int64_t>> ranges = {
      {0, 0}, {0, 16}, {8, 10}, {100, 30}, {190, 10}, {199, 2}, {290, 20}, {395, 8}, {402, 1}};
  for (const auto& [label, change] : steps) {
    change();
    const int64_t size = f->Size();
    for (const auto& [offset, count] : ranges) {
      SCOPED_TRACE(std::string(label) + " at " + std::to_string(offset) + "+" +
                   std::to_string(count));
      // One spare 0xEE byte at the end of both buffers also checks that nothing past count is
      // written.
      Bytes got(static_cast<size_t>(count) + 1, 0xEE);
      const bool read = f->ViewRead(offset, got.data(), count);
      const uint8_t* bytes = f->ViewBytes(offset, count);
      // ViewRead and ViewBytes must agree on whether the range is covered.
      EXPECT_EQ(read, bytes != nullptr);
      // Once the file is shorter than a range, the view must refuse it, even where its mapping
      // reached that far before a cut.
      if (offset + count > size) {
        EXPECT_FALSE(read);  // never past the end
      }
      // Returning false is always allowed. Only ranges the view does read are compared with
      // ReadAt.
      if (!read) continue;
      Bytes expected(static_cast<size_t>(count) + 1, 0xEE);
      f->ReadAt(offset, expected.data(), count);
      EXPECT_EQ(got, expected);
      // A pointer for a zero-byte range is not read from.
      EXPECT_TRUE(count == 0 || std::equal(bytes, bytes + count, expected.begin()));
    }
  }
  // After a refresh the whole file is covered (where there is a view at all).
  Bytes all(static_cast<size_t>(f->Size()));
  // After the final refresh, a view covers the whole file. Kinds without one return false.
  EXPECT_EQ(f->ViewRead(0, all.data(), static_cast<int64_t>(all.size())), viewed);
  if (!viewed) return;
  // A negative offset raises ERangeError, and a closed handle raises EOSError rather than
  // returning false.
  EXPECT_THROW(f->ViewRead(-1, &c, 1), ERangeError);
  f->Close();
  EXPECT_THROW(f->ViewRead(0, &c, 1), EOSError);
}

TEST_P(FileSeam, SyncedBytesAreThereAfterReopeningAndReadOnlyRefusesChanges) {
  {
    auto f = Make("s.bin", {1, 2, 3});
    // The file is synced and then closed, so reopening must show the three bytes.
    f->Sync();
    f->Close();
    EXPECT_FALSE(f->IsOpen());
  }
  EXPECT_TRUE(Files().Exists(Name("s.bin")));
  auto r = Files().Open(Name("s.bin"), true);
  EXPECT_EQ(ReadAll(*r), (Bytes{1, 2, 3}));
  // The read-only handle refuses writes and truncation with kReadOnlyFileError, but it accepts
  // Sync, and the bytes stay the same.
  EXPECT_EQ(OSErrorCode([&] { r->WriteAt(0, "x", 1); }), kReadOnlyFileError);
  EXPECT_EQ(OSErrorCode([&] { r->Truncate(0); }), kReadOnlyFileError);
  r->Sync();
  EXPECT_EQ(ReadAll(*r), (Bytes{1, 2, 3}));
  EXPECT_EQ(r->Name(), Name("s.bin"));
}

TEST_P(FileSeam, EveryOperationOnAClosedHandleRaises) {
  auto f = Make("c.bin", {1, 2, 3});
  f->Close();
  // A second Close does nothing, and the name can still be read after closing.
  f->Close();  // twice is nothing
  EXPECT_FALSE(f->IsOpen());
  EXPECT_EQ(f->Name(), Name("c.bin"));
  char buf[4];
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"ReadAt", [&] { f->ReadAt(0, buf, 1); }},
      {"WriteAt", [&] { f->WriteAt(0, buf, 1); }},
      {"Size", [&] { f->Size(); }},
      {"Truncate", [&] { f->Truncate(1); }},
      {"Sync", [&] { f->Sync(); }},
      {"LockRange", [&] { f->LockRange(0, 1); }},
      {"UnlockRange", [&] { f->UnlockRange(0, 1); }},
  };
  // Each listed call must raise kClosedFileError, Size included.
  for (const auto& [name, call] : calls) EXPECT_EQ(OSErrorCode(call), kClosedFileError) << name;
}

TEST_P(FileSeam, NegativeAndOverflowingRangesRaiseAndChangeNothing) {
  auto f = Make("n.bin", {1, 2, 3});
  char buf[4] = {};
  // kMax + 1 overflows int64, so WriteAt(kMax, 1) and LockRange(kMax - 1, 2) reach past the
  // largest offset.
  constexpr int64_t kMax = INT64_MAX;
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"ReadAt offset", [&] { f->ReadAt(-1, buf, 1); }},
      {"ReadAt count", [&] { f->ReadAt(0, buf, -1); }},
      {"WriteAt offset", [&] { f->WriteAt(-1, buf, 1); }},
      {"WriteAt count", [&] { f->WriteAt(0, buf, -1); }},
      {"WriteAt sum", [&] { f->WriteAt(kMax, buf, 1); }},
      {"Truncate", [&] { f->Truncate(-1); }},
      {"LockRange offset", [&] { f->LockRange(-1, 1); }},
      {"LockRange length", [&] { f->LockRange(0, -1); }},
      {"LockRange sum", [&] { f->LockRange(kMax - 1, 2); }},
      {"UnlockRange", [&] { f->UnlockRange(-5, 1); }},
  };
  // Each call is refused with ERangeError, and the checks that follow show it made no change.
  for (const auto& [name, call] : calls) EXPECT_THROW(call(), ERangeError) << name;
  EXPECT_EQ(ReadAll(*f), (Bytes{1, 2, 3}));
  // Locking the whole file succeeds, so no refused LockRange left a lock behind.
  EXPECT_TRUE(f->LockRange(0, 3));  // no lock was taken by the refused calls
}

TEST_P(FileSeam, CreateReplacesDeleteRemovesAndOpenOfAMissingFileRaises) {
  Make("r.bin", {1, 2, 3})->Close();
  // Creating an existing name empties the file to 0 bytes.
  auto again = Files().Create(Name("r.bin"));
  EXPECT_EQ(again->Size(), 0);
  again->Close();
  EXPECT_TRUE(Files().SameFile(Name("r.bin"), Name("r.bin")));
  Make("other.bin", {})->Close();
  EXPECT_FALSE(Files().SameFile(Name("r.bin"), Name("other.bin")));
  // A missing name compares as false, not as an error.
  EXPECT_FALSE(Files().SameFile(Name("r.bin"), Name("missing.bin")));
  EXPECT_TRUE(Files().Delete(Name("r.bin")));
  EXPECT_FALSE(Files().Exists(Name("r.bin")));
  // A second Delete finds nothing and returns false instead of raising.
  EXPECT_FALSE(Files().Delete(Name("r.bin")));
  // Opening a missing file raises EFOpenError for both read-only and writable opens.
  EXPECT_THROW(Files().Open(Name("r.bin"), false), EFOpenError);
  EXPECT_THROW(Files().Open(Name("r.bin"), true), EFOpenError);
}

TEST_P(FileSeam, TemporaryFilesHaveNamesOfTheirOwnAndGoWhenClosed) {
  // The name is expected to start with this folder text, so the trailing separator must be part of
  // it.
  const std::string folder = FDir.Path().string() + "/";
  auto t1 = Files().CreateTemporary("VLM", folder);
  auto t2 = Files().CreateTemporary("VLM", folder);
  EXPECT_NE(t1->Name(), t2->Name());
  for (const auto* t : {t1.get(), t2.get()}) {
    const std::string name = t->Name();
    SCOPED_TRACE(name);
    // After the folder come 'VLM', four characters and '.tmp', which is 3 + 4 + 4 = 11 characters.
    ASSERT_EQ(name.size(), folder.size() + 11);
    EXPECT_EQ(name.substr(0, folder.size() + 3), folder + "VLM");
    // The first character that is not an upper-case hex digit comes right after the four, so all
    // four are hex digits.
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", folder.size() + 3), folder.size() + 7);
    EXPECT_EQ(name.substr(folder.size() + 7), ".tmp");
  }
  t1->WriteAt(0, "abc", 3);
  EXPECT_EQ(ReadAll(*t1), (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(t2->Size(), 0);
  const std::string name = t1->Name();
  t1->Close();
  EXPECT_FALSE(Files().Exists(name));
  // Closing removes the temporary file both from the seam and from the real folder.
  EXPECT_FALSE(fs::exists(name));
}

// Seeded random writes, truncations and reads through two handles, checked against a byte
// vector after every step. SOWBROOK_SEED overrides the seed.
TEST_P(FileSeam, RandomOperationsMatchAPlainModel) {
  const char* seedText = std::getenv("SOWBROOK_SEED");
  // Setting SOWBROOK_SEED replays a run. Otherwise a fresh seed is drawn, and the trace prints it
  // on failure.
  const uint32_t seed = seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10))
                                 : std::random_device()();
  SCOPED_TRACE("SOWBROOK_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  auto pick = [&](int64_t lo, int64_t hi) {
    // Both bounds are inclusive.
    return std::uniform_int_distribution<int64_t>(lo, hi)(random);
  };
  // Both handles write, truncate and read one file, so the model checks that each sees the other's
  // changes.
  std::unique_ptr<TFile> handles[2] = {Make("m.bin", {}), Files().Open(Name("m.bin"), false)};
  Bytes model;
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    TFile& f = *handles[pick(0, 1)];
    const int64_t offset = pick(0, 600);
    const int64_t count = pick(0, 80);
    // Two in five steps write, one truncates and two read.
    switch (pick(0, 4)) {
      case 0:
      case 1: {
        Bytes data(static_cast<size_t>(count));
        for (auto& b : data) b = static_cast<uint8_t>(pick(0, 255));
        f.WriteAt(offset, data.data(), count);
        // The model grows only for a non-empty write past its end, matching the rule that an empty
        // write leaves the size alone.
        if (count > 0 && offset + count > static_cast<int64_t>(model.size()))
          model.resize(static_cast<size_t>(offset + count), 0);
        std::copy(data.begin(), data.end(), model.begin() + offset);
        break;
      }
      case 2:
        f.Truncate(offset);
        // Truncation to any length up to 600 cuts or zero-fills the model just as it does the
        // file.
        model.resize(static_cast<size_t>(offset), 0);
        break;
      default: {
        Bytes data(static_cast<size_t>(count));
        // A non-empty read past the model's end must raise. A zero-byte read is fine anywhere.
        if (count > 0 && offset + count > static_cast<int64_t>(model.size())) {
          EXPECT_EQ(OSErrorCode([&] { f.ReadAt(offset, data.data(), count); }),
                    kShortTransferError);
        } else {
          f.ReadAt(offset, data.data(), count);
          EXPECT_TRUE(std::equal(data.begin(), data.end(), model.begin() + offset));
        }
      }
    }
    // After every step the size must match the model, checked through whichever handle acted.
    ASSERT_EQ(f.Size(), static_cast<int64_t>(model.size()));
  }
  EXPECT_EQ(ReadAll(*handles[0]), model);
}

// A gathered write leaves the bytes that WriteAt of each span in turn leaves: spans of 0 bytes,
// more spans than one call of the system takes, writes past the end and over earlier bytes,
// checked against a plain model through a second handle (and its view, where it has one).
TEST_P(FileSeam, AGatheredWriteLeavesWhatWritingSpanBySpanLeaves) {
  // A fixed seed makes this sequence the same on every run.
  std::mt19937 random(53);
  auto pick = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(random);
  };
  std::unique_ptr<TFile> f = Make("g.bin", {});
  std::unique_ptr<TFile> other = Files().Open(Name("g.bin"), false);
  Bytes model;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Every tenth round takes 65 to 200 spans, and the rest take 0 to 12.
    const auto spanCount = static_cast<int32_t>(round % 10 == 9 ? pick(65, 200) : pick(0, 12));
    std::vector<Bytes> pieces(static_cast<size_t>(spanCount));
    std::vector<TFileSpan> spans;
    int64_t total = 0;
    for (Bytes& piece : pieces) {
      // About one piece in four is empty, and the rest hold 1 to 300 bytes.
      piece.resize(static_cast<size_t>(pick(0, 3) == 0 ? 0 : pick(1, 300)));
      for (uint8_t& b : piece) b = static_cast<uint8_t>(pick(0, 255));
      spans.push_back(TFileSpan{piece.data(), static_cast<int64_t>(piece.size())});
      total += static_cast<int64_t>(piece.size());
    }
    // The offset may lie up to 500 bytes past the end, so some writes leave a zero-filled gap.
    const int64_t offset = pick(0, static_cast<int64_t>(model.size()) + 500);
    int64_t written = -1;
    f->WriteGatheredAt(offset, spans.data(), spanCount, written);
    // With no failure, written is the sum of all span sizes.
    EXPECT_EQ(written, total);
    int64_t at = offset;
    for (const Bytes& piece : pieces) {
      // Each piece is applied as its own WriteAt would be, so an empty piece does not extend the
      // model.
      if (!piece.empty() && at + static_cast<int64_t>(piece.size()) > static_cast<int64_t>(model.size()))
        model.resize(static_cast<size_t>(at) + piece.size(), 0);
      std::copy(piece.begin(), piece.end(), model.begin() + at);
      at += static_cast<int64_t>(piece.size());
    }
    // Checked through the other handle, which shows that the bytes reached the file itself.
    ASSERT_EQ(ReadAll(*other), model);
    Bytes viewed(model.size());
    // The view is compared only when f's view reads the whole range.
    if (f->ViewRead(0, viewed.data(), static_cast<int64_t>(viewed.size()))) {
      EXPECT_EQ(viewed, model);
    }
  }
}

// A gathered write refused before it starts writes nothing and counts nothing written: bad
// ranges (ERangeError), a read-only handle, a closed one.
TEST_P(FileSeam, ARefusedGatheredWriteWritesNothing) {
  const Bytes before{1, 2, 3};
  auto f = Make("r.bin", before);
  const uint8_t data[4] = {9, 9, 9, 9};
  // One list has a negative span count, and the other has two spans whose total passes INT64_MAX.
  const std::vector<std::pair<const char*, std::vector<TFileSpan>>> ranges = {
      {"negative span", {TFileSpan{data, 2}, TFileSpan{data, -1}}},
      {"spans past int64", {TFileSpan{data, INT64_MAX}, TFileSpan{data, 1}}},
  };
  for (const auto& [name, spans] : ranges) {
    int64_t written = -1;
    EXPECT_THROW(f->WriteGatheredAt(0, spans.data(), static_cast<int32_t>(spans.size()), written), ERangeError)
        << name;
    // written is set to 0 even though the write is refused.
    EXPECT_EQ(written, 0) << name;
  }
  const TFileSpan two[2] = {{data, 2}, {data, 2}};
  int64_t written = -1;
  EXPECT_THROW(f->WriteGatheredAt(-1, two, 2, written), ERangeError);
  // INT64_MAX - 3 plus 4 bytes is one past INT64_MAX. The next call passes a negative span count.
  EXPECT_THROW(f->WriteGatheredAt(INT64_MAX - 3, two, 2, written), ERangeError);
  EXPECT_THROW(f->WriteGatheredAt(0, two, -1, written), ERangeError);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(ReadAll(*f), before);
  auto r = Files().Open(Name("r.bin"), true);
  written = -1;
  // A read-only handle refuses with kReadOnlyFileError, and below a closed one refuses with
  // kClosedFileError.
  EXPECT_EQ(OSErrorCode([&] { r->WriteGatheredAt(0, two, 2, written); }), kReadOnlyFileError);
  EXPECT_EQ(written, 0);
  f->Close();
  EXPECT_EQ(OSErrorCode([&] { f->WriteGatheredAt(0, two, 2, written); }), kClosedFileError);
  // The read-only handle still sees the first three bytes unchanged.
  EXPECT_EQ(ReadAll(*r), before);
}

std::string SeamName(const ::testing::TestParamInfo<SeamKind>& info) {
  static const char* const kNames[] = {"Posix", "Memory", "FaultOverPosix", "FaultOverMemory"};
  // kNames is indexed by the enum's value, so it must follow SeamKind's order.
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(All, FileSeam,
                         ::testing::Values(SeamKind::Posix, SeamKind::Memory,
                                           SeamKind::FaultOverPosix, SeamKind::FaultOverMemory),
                         SeamName);

// ---- What only one implementation does ---------------------------------------------------

TEST(PosixFiles, TemporaryFilesAreReadableByTheirOwnerOnly) {
  test_support::ScratchFolder dir("sowbrook-seam");
  // Here the folder is passed without a trailing separator.
  auto t = PosixFileSystem().CreateTemporary("VLM", dir.Path().string());
  // Masking with perms::all keeps only the permission bits: owner read and write, and nothing for
  // group or others.
  EXPECT_EQ(fs::status(t->Name()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::path(t->Name()).parent_path(), dir.Path());
}

// The view of a file that grows past its mapping is mapped anew; bytes handed out before stay
// readable and go on showing the file's writes.
TEST(PosixFiles, AViewGrowsWithTheFileAndKeepsTheBytesItHandedOut) {
  test_support::ScratchFolder dir("sowbrook-seam");
  auto f = PosixFileSystem().Create(dir.File("grow.bin"));
  f->WriteAt(0, "first", 5);
  f->RefreshView();
  const uint8_t* early = f->ViewBytes(0, 5);
  ASSERT_NE(early, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(early), 5), "first");
  // 16 << 20 is 16777216 bytes.
  const int64_t far = int64_t{16} << 20;  // well past the first mapping
  f->WriteAt(far, "last", 4);
  const uint8_t* late = f->ViewBytes(far, 4);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(late), 4), "last");
  auto other = PosixFileSystem().Open(dir.File("grow.bin"), false);
  other->WriteAt(0, "FIRST", 5);
  // The pointer taken before the file grew still reads, and it shows a write made through another
  // handle.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(early), 5), "FIRST");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f->ViewBytes(0, 5)), 5), "FIRST");
  // Cut through another handle: after the refresh the view no longer covers the cut bytes.
  other->Truncate(100);
  f->RefreshView();
  // After the other handle cuts the file to 100 and f refreshes its view, the far bytes are gone
  // from the view. 96 + 4 ends exactly at 100, while 97 + 4 passes it.
  EXPECT_EQ(f->ViewBytes(far, 4), nullptr);
  EXPECT_NE(f->ViewBytes(96, 4), nullptr);
  EXPECT_EQ(f->ViewBytes(97, 4), nullptr);
}

TEST(PosixFiles, CreateInAMissingFolderRaises) {
  test_support::ScratchFolder dir("sowbrook-seam");
  // A missing folder makes Create raise EFCreateError and CreateTemporary raise EOSError.
  EXPECT_THROW(PosixFileSystem().Create(dir.File("no/such.bin")), EFCreateError);
  EXPECT_THROW(PosixFileSystem().CreateTemporary("VLM", dir.File("no")), EOSError);
}

TEST(MemoryFiles, AFullFileRefusesToGrowAndKeepsItsBytes) {
  TMemoryFileSystem files;
  auto f = files.Create("full.bin");
  // The limit is set on the memory system's record of the file after it is created.
  files.Find("full.bin")->MaxSize = 8;
  f->WriteAt(0, "12345678", 8);
  // 6 + 3 = 9 passes the 8-byte limit, so the write is refused with kNoSpaceError, and Truncate(9)
  // is refused likewise.
  EXPECT_EQ(OSErrorCode([&] { f->WriteAt(6, "abc", 3); }), kNoSpaceError);
  EXPECT_EQ(OSErrorCode([&] { f->Truncate(9); }), kNoSpaceError);
  char buf[8];
  f->ReadAt(0, buf, 8);
  EXPECT_EQ(std::string(buf, 8), "12345678");
  // A write that ends within the 8 bytes still succeeds.
  f->WriteAt(4, "abcd", 4);  // inside the limit
  EXPECT_EQ(f->Size(), 8);
}

TEST(MemoryFiles, AHandleKeepsADeletedFilesBytesAndTemporariesAreCounted) {
  TMemoryFileSystem files;
  auto f = files.Create("gone.bin");
  f->WriteAt(0, "abc", 3);
  // Deleting the name leaves the open handle with its 3 bytes.
  EXPECT_TRUE(files.Delete("gone.bin"));
  EXPECT_EQ(f->Size(), 3);
  auto t = files.CreateTemporary("VLM");
  EXPECT_EQ(files.OpenTemporaryCount(), 1);
  // Destroying the handle without calling Close also removes the temporary from the count.
  t.reset();
  EXPECT_EQ(files.OpenTemporaryCount(), 0);
}

}  // namespace
