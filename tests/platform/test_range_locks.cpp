// Byte-range locks, each case run with the peer as a second handle in this process and as a
// second process (a forked child through the platform's process seam, tests/support/ChildPeer.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/MemoryFile.h"
#include "platform/SysUtils.h"
#include "tests/support/ChildPeer.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// ---- One handle's side of the protocol, shared by in-process peers and the peer process -----

// Carries out one command on `handle`: 'L' lock, 'U' unlock (answer "1" or "0"), 'C' close,
// 'O' open a new handle (answer "1"). Any exception answers "E", and so does a lock that
// IsRangeLocked, asked first, did not foretell (or a test that changed what the lock found).
std::string Execute(TFileSystem& fileSystem, const std::string& fileName,
                    std::unique_ptr<TFile>& handle, char op, int64_t offset, int64_t length) {
  if (!handle && op != 'O') return "E";
  try {
    switch (op) {
      case 'L': {
        const bool locked = handle->IsRangeLocked(offset, length);
        const bool granted = handle->LockRange(offset, length);
        return granted == locked ? "E" : granted ? "1" : "0";
      }
      case 'U':
        return handle->UnlockRange(offset, length) ? "1" : "0";
      case 'C':
        handle->Close();
        return "1";
      case 'O':
        handle = fileSystem.Open(fileName, false);
        return "1";
      default:
        return "E";
    }
  } catch (...) {
    return "E";
  }
}

// ---- Peers as the tests see them --------------------------------------------------------

class LockPeer {
 public:
  virtual ~LockPeer() = default;
  virtual std::string Do(char op, int64_t offset, int64_t length) = 0;
};

class HandlePeer : public LockPeer {
 public:
  HandlePeer(TFileSystem& fileSystem, std::string fileName)
      : FFileSystem(fileSystem), FFileName(std::move(fileName)) {
    FHandle = fileSystem.Open(FFileName, false);
  }
  std::string Do(char op, int64_t offset, int64_t length) override {
    return Execute(FFileSystem, FFileName, FHandle, op, offset, length);
  }

 private:
  TFileSystem& FFileSystem;
  std::string FFileName;
  std::unique_ptr<TFile> FHandle;
};

// The peer as a second process: a forked child with a handle of its own (tests/support).
class ProcessPeer : public LockPeer {
 public:
  explicit ProcessPeer(const std::string& fileName)
      : FPeer([fileName, handle = std::shared_ptr<std::unique_ptr<TFile>>()](
                  const std::string& command) mutable {
          if (!handle) {
            handle = std::make_shared<std::unique_ptr<TFile>>();
            Execute(PosixFileSystem(), fileName, *handle, 'O', 0, 0);
          }
          std::istringstream in(command);
          char op = 0;
          int64_t offset = 0;
          int64_t length = 0;
          in >> op >> offset >> length;
          return Execute(PosixFileSystem(), fileName, *handle, op, offset, length);
        }) {
    FPeer.Ask("O 0 0");  // the child's handle exists before the first step
  }
  std::string Do(char op, int64_t offset, int64_t length) override {
    return FPeer.Ask(std::string(1, op) + " " + std::to_string(offset) + " " +
                     std::to_string(length));
  }

 private:
  test_support::ChildPeer FPeer;
};

// ---- The table ---------------------------------------------------------------------------

// Owner and Other are handles of this process; Peer is the handle under test as a second
// handle or a second process.
enum class Actor { Owner, Other, Peer };
struct Step {
  Actor Who;
  char Op;  // 'L' lock, 'U' unlock, 'C' close, 'O' open a new handle
  int64_t Offset;
  int64_t Length;
  bool Granted;  // the answer expected of 'L' and 'U'
};
struct LockCase {
  const char* Name;
  std::vector<Step> Steps;
};

constexpr Actor O = Actor::Owner;
constexpr Actor X = Actor::Other;
constexpr Actor P = Actor::Peer;
constexpr int64_t kFar = int64_t{1} << 40;  // beyond the end of the file

const std::vector<LockCase>& Cases() {
  // clang-format off
  static const std::vector<LockCase> cases = {
      {"AHeldRangeIsRefusedAtOnceToTheOther",
       {{O, 'L', 0, 10, true}, {P, 'L', 0, 10, false}, {P, 'L', 9, 5, false},
        {P, 'L', 5, 1, false}, {P, 'L', 10, 5, true}, {O, 'L', 12, 1, false},
        {P, 'L', kFar, 1, true}, {O, 'L', kFar, 1, false}, {O, 'L', kFar + 1, 1, true}}},
      {"ARangeMayNotOverlapOneTheSameHandleHolds",
       {{O, 'L', 0, 10, true}, {O, 'L', 0, 10, false}, {O, 'L', 5, 10, false},
        {O, 'L', 10, 10, true}, {P, 'L', 19, 1, false}, {P, 'L', 20, 1, true},
        {P, 'L', 20, 1, false}, {P, 'L', 15, 10, false}}},
      {"UnlockNeedsTheExactRangeOfItsOwnHandle",
       {{O, 'L', 100, 50, true}, {O, 'U', 100, 10, false}, {O, 'U', 90, 60, false},
        {O, 'U', 100, 51, false}, {P, 'U', 100, 50, false}, {P, 'L', 120, 5, false},
        {O, 'U', 100, 50, true}, {O, 'U', 100, 50, false}, {P, 'L', 120, 5, true},
        {O, 'L', 100, 50, false}, {P, 'U', 120, 5, true}, {O, 'L', 100, 50, true}}},
      {"ClosingAHandleReleasesItsRangesOnly",
       {{O, 'L', 0, 10, true}, {P, 'L', 20, 10, true}, {X, 'O', 0, 0, true},
        {X, 'L', 40, 5, true}, {O, 'C', 0, 0, true}, {P, 'L', 0, 10, true},
        {X, 'L', 20, 10, false}, {P, 'L', 40, 5, false}, {X, 'C', 0, 0, true},
        {P, 'L', 40, 5, true}}},
      {"ClosingAnotherHandleOfTheFileKeepsTheOwnersRanges",
       {{O, 'L', 0, 10, true}, {X, 'O', 0, 0, true}, {X, 'C', 0, 0, true},
        {P, 'L', 0, 10, false}, {P, 'L', 50, 1, true}, {X, 'O', 0, 0, true},
        {X, 'C', 0, 0, true}, {O, 'L', 50, 1, false}}},
      {"ThePeersClosingFreesItsRangesForTheOwner",
       {{P, 'L', 0, 100, true}, {O, 'L', 50, 1, false}, {P, 'C', 0, 0, true},
        {O, 'L', 50, 1, true}, {P, 'O', 0, 0, true}, {P, 'L', 0, 100, false},
        {P, 'L', 0, 50, true}}},
      {"AZeroLengthRangeHoldsNothing",
       {{O, 'L', 0, 10, true}, {P, 'L', 5, 0, true}, {P, 'U', 5, 0, true},
        {P, 'L', 5, 1, false}}},
  };
  // clang-format on
  return cases;
}

enum class PeerKind { MemoryHandle, PosixHandle, PosixProcess };

class RangeLocks : public ::testing::TestWithParam<std::tuple<size_t, PeerKind>> {
 protected:
  void Run() {
    const LockCase& c = Cases()[std::get<0>(GetParam())];
    const PeerKind kind = std::get<1>(GetParam());
    TFileSystem& fileSystem =
        kind == PeerKind::MemoryHandle ? static_cast<TFileSystem&>(FMemory) : PosixFileSystem();
    const std::string fileName = FDir.File("locked.db");
    fileSystem.Create(fileName)->WriteAt(0, "0123456789", 10);

    std::unique_ptr<TFile> owner = fileSystem.Open(fileName, false);
    std::unique_ptr<TFile> other;
    std::unique_ptr<LockPeer> peer;
    if (kind == PeerKind::PosixProcess)
      peer = std::make_unique<ProcessPeer>(fileName);
    else
      peer = std::make_unique<HandlePeer>(fileSystem, fileName);

    for (size_t i = 0; i < c.Steps.size(); ++i) {
      const Step& s = c.Steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + "OXP"[static_cast<int>(s.Who)] + " " +
                   s.Op + " " + std::to_string(s.Offset) + " " + std::to_string(s.Length));
      const std::string answer =
          s.Who == Actor::Peer
              ? peer->Do(s.Op, s.Offset, s.Length)
              : Execute(fileSystem, fileName, s.Who == Actor::Owner ? owner : other, s.Op, s.Offset,
                        s.Length);
      const bool answersGrant = s.Op == 'L' || s.Op == 'U';
      EXPECT_EQ(answer, answersGrant && !s.Granted ? "0" : "1");
    }
  }

  test_support::ScratchFolder FDir{"sowbrook-locks"};
  TMemoryFileSystem FMemory;
};

TEST_P(RangeLocks, Case) {
  Run();
}

std::string CaseName(const ::testing::TestParamInfo<RangeLocks::ParamType>& info) {
  static const char* const kKinds[] = {"MemoryHandle", "PosixHandle", "PosixProcess"};
  return std::string(Cases()[std::get<0>(info.param)].Name) + "_" +
         kKinds[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Table, RangeLocks,
                         ::testing::Combine(::testing::Range<size_t>(0, Cases().size()),
                                            ::testing::Values(PeerKind::MemoryHandle,
                                                              PeerKind::PosixHandle,
                                                              PeerKind::PosixProcess)),
                         CaseName);

// Seeded random locks, unlocks and re-opens through three handles of one file, checked after
// every step against a plain model: which handle holds each byte, and the exact ranges each
// holds. On POSIX files this also shows that the OFD locks below never disagree with the
// process's table. SOWBROOK_SEED overrides the seed.
class RangeLocksModel : public ::testing::TestWithParam<bool> {};

TEST_P(RangeLocksModel, RandomOperationsMatchAPlainModel) {
  const char* seedText = std::getenv("SOWBROOK_SEED");
  const uint32_t seed = seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10))
                                 : std::random_device()();
  SCOPED_TRACE("SOWBROOK_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  auto pick = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(random);
  };
  test_support::ScratchFolder dir("sowbrook-locks");
  TMemoryFileSystem memory;
  TFileSystem& files = GetParam() ? PosixFileSystem() : static_cast<TFileSystem&>(memory);
  const std::string name = dir.File("model.db");
  files.Create(name)->Close();

  constexpr int kHandles = 3;
  constexpr int64_t kBytes = 48;
  std::unique_ptr<TFile> handles[kHandles];
  for (auto& h : handles) h = files.Open(name, false);
  std::vector<int> holder(kBytes, -1);                // the handle holding each byte
  std::map<std::pair<int64_t, int64_t>, int> ranges;  // (offset, length) -> handle

  for (int step = 0; step < 400; ++step) {
    const int h = static_cast<int>(pick(0, kHandles - 1));
    const int64_t offset = pick(0, kBytes - 1);
    const int64_t length = pick(1, std::min<int64_t>(12, kBytes - offset));
    SCOPED_TRACE("step " + std::to_string(step) + ", handle " + std::to_string(h) + ", range " +
                 std::to_string(offset) + "+" + std::to_string(length));
    const int64_t op = pick(0, 9);
    if (op < 5) {
      bool free = true;
      for (int64_t b = offset; b < offset + length; ++b) free = free && holder[b] < 0;
      ASSERT_EQ(handles[h]->IsRangeLocked(offset, length), !free);
      ASSERT_EQ(handles[(h + 1) % kHandles]->IsRangeLocked(offset, length), !free);
      ASSERT_EQ(handles[h]->LockRange(offset, length), free);
      if (free) {
        for (int64_t b = offset; b < offset + length; ++b) holder[b] = h;
        ranges[{offset, length}] = h;
      }
    } else if (op < 9) {
      // Unlock a range this handle holds (most of the time) or a made-up one.
      auto it = ranges.begin();
      if (!ranges.empty() && pick(0, 3) > 0) {
        std::advance(it, pick(0, static_cast<int64_t>(ranges.size()) - 1));
      } else {
        it = ranges.find({offset, length});
      }
      const auto range = it == ranges.end() ? std::make_pair(offset, length) : it->first;
      const bool held = it != ranges.end() && it->second == h;
      ASSERT_EQ(handles[h]->UnlockRange(range.first, range.second), held);
      if (held) {
        for (int64_t b = range.first; b < range.first + range.second; ++b) holder[b] = -1;
        ranges.erase(it);
      }
    } else {
      handles[h] = files.Open(name, false);  // the old handle closes, dropping its ranges
      std::erase_if(ranges, [&](const auto& r) { return r.second == h; });
      for (int& owner : holder)
        if (owner == h) owner = -1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RangeLocksModel, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Posix" : "Memory");
                         });

// Two names of one file (a hard link) share the process's lock table: the file is the same.
TEST(RangeLocksPosix, TwoNamesOfOneFileShareTheirLocks) {
  test_support::ScratchFolder dir("sowbrook-locks");
  const std::string first = dir.File("a.db");
  const std::string second = dir.File("b.db");
  PosixFileSystem().Create(first)->Close();
  fs::create_hard_link(first, second);
  ASSERT_TRUE(PosixFileSystem().SameFile(first, second));
  auto a = PosixFileSystem().Open(first, false);
  auto b = PosixFileSystem().Open(second, false);
  EXPECT_TRUE(a->LockRange(0, 4));
  EXPECT_FALSE(b->LockRange(2, 1));
  a.reset();  // the destructor closes and releases
  EXPECT_TRUE(b->LockRange(2, 1));
}

// A read-only handle takes a shared lock below; within the process it still excludes others.
TEST(RangeLocksPosix, AReadOnlyHandleLocksWithinTheProcess) {
  test_support::ScratchFolder dir("sowbrook-locks");
  const std::string name = dir.File("r.db");
  PosixFileSystem().Create(name)->Close();
  auto reader = PosixFileSystem().Open(name, true);
  auto writer = PosixFileSystem().Open(name, false);
  EXPECT_TRUE(reader->LockRange(0, 4));
  EXPECT_FALSE(writer->LockRange(0, 4));
  EXPECT_TRUE(reader->UnlockRange(0, 4));
  EXPECT_TRUE(writer->LockRange(0, 4));
  EXPECT_FALSE(reader->LockRange(3, 1));
}

}  // namespace

namespace {

// Descriptor numbers come back: a handle opened after another one closed usually gets its
// number. Each handle's locks, releases and tests still land on its own file, as another process
// sees them (a child with its own handle of each file answers "is this byte locked?").
TEST(RangeLocksPosix, EachHandleLocksItsOwnFileWhenDescriptorNumbersAreReused) {
  test_support::ScratchFolder dir("sowbrook-locks");
  const std::vector<std::string> names = {dir.File("one.db"), dir.File("two.db"),
                                          dir.File("three.db")};
  for (const std::string& name : names) PosixFileSystem().Create(name)->Close();
  test_support::ChildPeer child([names](const std::string& command) {
    std::istringstream in(command);
    size_t file = 0;
    int64_t offset = 0;
    in >> file >> offset;
    return PosixFileSystem().Open(names.at(file), false)->IsRangeLocked(offset, 1) ? "1" : "0";
  });
  const auto seen = [&](size_t file, int64_t offset) {
    return child.Ask(std::to_string(file) + " " + std::to_string(offset)) == "1";
  };
  auto one = PosixFileSystem().Open(names[0], false);
  auto two = PosixFileSystem().Open(names[1], false);
  ASSERT_TRUE(one->LockRange(10, 1));
  ASSERT_TRUE(two->LockRange(20, 1));
  one.reset();  // its number is free again
  auto three = PosixFileSystem().Open(names[2], false);
  EXPECT_FALSE(seen(0, 10));
  EXPECT_TRUE(seen(1, 20));
  ASSERT_TRUE(three->LockRange(30, 1));
  ASSERT_TRUE(two->LockRange(31, 1));
  EXPECT_TRUE(seen(2, 30));
  EXPECT_FALSE(seen(2, 31));
  EXPECT_TRUE(seen(1, 31));
  EXPECT_FALSE(seen(1, 30));
  EXPECT_TRUE(two->UnlockRange(20, 1));
  EXPECT_FALSE(seen(1, 20));
  EXPECT_TRUE(seen(2, 30));
  // A closed handle refuses every call, as it did when it looked its descriptor up.
  three->Close();
  EXPECT_THROW(three->LockRange(0, 1), EOSError);
  EXPECT_THROW(three->IsRangeLocked(0, 1), EOSError);
  EXPECT_FALSE(seen(2, 30));
}

}  // namespace
