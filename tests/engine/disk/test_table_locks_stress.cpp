// Several processes, two sessions each, lock and unlock random tables and records with retries
// for a bounded time. Independently of the lock bytes, every session publishes what it holds in
// a ledger file of its own (after a lock is granted, before it is released) and, at every step,
// compares its holdings with everyone else's: two holders of incompatible locks on one table, or
// of the same record, at the same time would show there. Correct locking never shows one; the
// assertion does not depend on timing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/MemoryFile.h"
#include "tests/engine/disk/LockTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestSeed.h"

namespace {

constexpr int32_t kProcesses = 4;
constexpr int32_t kTables = 3;
constexpr int32_t kRecords = 4;
constexpr int32_t kRunMs = 1500;
constexpr int32_t kMaxSteps = 20000;
constexpr int32_t kTimeoutMs = 120000;
const TVLMLockParams kParams{3, 2};

// The ledger: for each session slot and table two bytes, the kinds held (bit 1 << kind) and the
// locked record (0: none).
constexpr int32_t kLedgerSize = lock_test::kSlots * kTables * 2;
int64_t LedgerOffset(int32_t slot, int32_t table) { return (int64_t{slot} * kTables + table) * 2; }

// Whether kinds a and b may be held by two sessions at once (the matrix is symmetric).
bool Compatible(TVLMLockType a, TVLMLockType b) {
  return !lock_test::Refuses(a, b) && !lock_test::Refuses(b, a);
}

std::string TableName(int32_t table) { return "T" + std::to_string(table); }

// Runs step() again while it raises the timeout of a bounded wait for another process's byte:
// the open of the session-slot file (which waits while another process connects) and Connect
// (which waits for the slot file's file-wide byte) wait only as long as the lock parameters
// say, a few milliseconds here, and the processes start all at once: on a busy machine a
// process that holds the byte can be off the processor for longer. Such a timeout is a
// refusal, not a fault of the locks (a bounded number of tries).
template <class TStep>
auto RetriedOnTimeout(TStep&& step) {
  for (int32_t attempt = 1;; ++attempt) {
    try {
      return step();
    } catch (const EVLMException& e) {
      const bool timeout = e.NativeError == kSessionSlotsConnectLockCode ||
                           e.NativeError == kLockedFileOpenWaitCode;
      if (!timeout || attempt >= 1000) throw;
    }
  }
}

int32_t ConnectSession(lock_test::TLockSide& side) {
  return RetriedOnTimeout([&] { return side.Slots().Connect(); });
}

class StressSession {
 public:
  StressSession(lock_test::TLockSide& side, TFile& ledger, int32_t slot)
      : FSide(side), FLedger(ledger), FSlot(slot) {}

  int32_t Violations = 0;
  int32_t Errors = 0;  // a release that failed (an assertion of the child, reported back)
  int32_t Granted = 0;
  int32_t Refused = 0;

  void Step(std::mt19937& random) {
    const int32_t table = static_cast<int32_t>(random() % kTables);
    const uint32_t choice = random() % 100;
    if (choice < 40) {
      static const TVLMLockType kinds[] = {ltIS, ltIS, ltS, ltS, ltIRW, ltRW, ltX};
      Lock(table, kinds[random() % 7]);
    } else if (choice < 75) {
      UnlockSome(random);
    } else if (choice < 88) {
      LockRecord(table, static_cast<uint16_t>(1 + random() % kRecords));
    } else if (choice < 98) {
      UnlockRecord(table);
    } else {
      RemoveAll();
    }
    Check();
  }

  void RemoveAll() {
    for (int32_t table = 0; table < kTables; ++table) {
      FHeld[table].clear();
      FRecord[table] = 0;
      Publish(table);
    }
    FSide.Locks().RemoveAllLocksForSession(FSlot);
  }

 private:
  void Lock(int32_t table, TVLMLockType kind) {
    bool granted = false;
    for (int32_t attempt = 1; attempt <= kParams.RetryCount && !granted; ++attempt)
      granted = FSide.Lock(TableName(table), FSlot, kind, attempt);
    if (!granted) {
      ++Refused;
      return;
    }
    ++Granted;
    ++FHeld[table][kind];
    Publish(table);
  }

  void UnlockSome(std::mt19937& random) {
    std::vector<std::pair<int32_t, TVLMLockType>> held;
    for (auto& [table, kinds] : FHeld)
      for (auto& [kind, count] : kinds)
        if (count > 0) held.emplace_back(table, kind);
    if (held.empty()) return;
    const auto [table, kind] = held[random() % held.size()];
    if (--FHeld[table][kind] == 0) FHeld[table].erase(kind);
    bool anyLeft = false;
    for (auto& entry : FHeld[table]) anyLeft = anyLeft || entry.second > 0;
    if (!anyLeft) FRecord[table] = 0;  // the record lock goes with the last table lock
    Publish(table);
    if (!FSide.Unlock(TableName(table), FSlot, kind)) ++Errors;
  }

  void LockRecord(int32_t table, uint16_t record) {
    if (FHeld[table].empty() || FRecord[table] != 0) return;
    if (!FSide.Locks().LockRecord(TableName(table), FSlot, TVLMRecordID{1, record})) {
      ++Refused;
      return;
    }
    ++Granted;
    FRecord[table] = record;
    Publish(table);
  }

  void UnlockRecord(int32_t table) {
    if (FRecord[table] == 0) return;
    const uint16_t record = FRecord[table];
    FRecord[table] = 0;
    Publish(table);
    if (!FSide.Locks().UnlockRecord(TableName(table), FSlot, TVLMRecordID{1, record})) ++Errors;
  }

  void Publish(int32_t table) {
    uint8_t bytes[2] = {0, FRecord[table]};
    for (auto& [kind, count] : FHeld[table])
      if (count > 0) bytes[0] |= static_cast<uint8_t>(1u << kind);
    FLedger.WriteAt(LedgerOffset(FSlot, table), bytes, 2);
  }

  // Compares this session's holdings with every other session's.
  void Check() {
    uint8_t ledger[kLedgerSize];
    FLedger.ReadAt(0, ledger, kLedgerSize);
    for (int32_t table = 0; table < kTables; ++table) {
      const uint8_t* mine = ledger + LedgerOffset(FSlot, table);
      for (int32_t other = 0; other < lock_test::kSlots; ++other) {
        if (other == FSlot) continue;
        const uint8_t* theirs = ledger + LedgerOffset(other, table);
        if (mine[1] != 0 && mine[1] == theirs[1]) ++Violations;
        for (int32_t a = ltIS; a <= ltX; ++a)
          for (int32_t b = ltIS; b <= ltX; ++b)
            if ((mine[0] & (1u << a)) != 0 && (theirs[0] & (1u << b)) != 0 &&
                !Compatible(static_cast<TVLMLockType>(a), static_cast<TVLMLockType>(b)))
              ++Violations;
      }
    }
  }

  lock_test::TLockSide& FSide;
  TFile& FLedger;
  int32_t FSlot;
  std::map<int32_t, std::map<TVLMLockType, int32_t>> FHeld;
  std::map<int32_t, uint8_t> FRecord;
};

// Runs one process's sessions; the answer is "<violations> <errors> <granted> <refused> <steps>"
// (errors: failed releases, and items left after every session's locks were removed).
std::string RunProcess(const std::string& name, const std::string& ledgerName, uint32_t seed) {
  const auto opened = RetriedOnTimeout([&] {
    return std::make_unique<lock_test::TLockSide>(PosixFileSystem(), name,
                                                  disk_test::Crypto(craNone), kParams);
  });
  lock_test::TLockSide& side = *opened;
  auto ledger = PosixFileSystem().Open(ledgerName, false);
  std::vector<std::unique_ptr<StressSession>> sessions;
  for (int32_t i = 0; i < 2; ++i)
    sessions.push_back(std::make_unique<StressSession>(side, *ledger, ConnectSession(side)));
  std::mt19937 random(seed);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunMs);
  int32_t steps = 0;
  while (steps < kMaxSteps && std::chrono::steady_clock::now() < end) {
    sessions[random() % sessions.size()]->Step(random);
    ++steps;
  }
  int32_t violations = 0;
  int32_t errors = 0;
  int32_t granted = 0;
  int32_t refused = 0;
  for (const auto& session : sessions) {
    session->RemoveAll();
    violations += session->Violations;
    errors += session->Errors;
    granted += session->Granted;
    refused += session->Refused;
  }
  errors += side.Locks().TableLockItemCount();
  side.Locks().Close();
  std::ostringstream answer;
  answer << violations << " " << errors << " " << granted << " " << refused << " " << steps;
  return answer.str();
}

TEST(TableLocksStress, ProcessesNeverHoldIncompatibleLocksAtOnce) {
  const uint32_t seed = test_support::ModelSeed(4711);
  test_support::ScratchFolder dir("sowbrook-lock-stress");
  const std::string name = dir.File("stress.vdb");
  const std::string ledgerName = dir.File("ledger.bin");
  std::vector<std::string> tables;
  for (int32_t table = 0; table < kTables; ++table) tables.push_back(TableName(table));
  lock_test::CreateLockDatabase(PosixFileSystem(), name, disk_test::Crypto(craNone), tables);
  {
    auto ledger = PosixFileSystem().Create(ledgerName);
    const std::vector<uint8_t> zeros(kLedgerSize, 0);
    ledger->WriteAt(0, zeros.data(), kLedgerSize);
  }
  std::vector<std::unique_ptr<test_support::ChildPeer>> peers;
  for (int32_t p = 0; p < kProcesses; ++p) {
    peers.push_back(std::make_unique<test_support::ChildPeer>(
        [name, ledgerName](const std::string& command) {
          return RunProcess(name, ledgerName, static_cast<uint32_t>(std::stoul(command)));
        },
        kTimeoutMs));
  }
  // Every process starts before any answers: the runs overlap.
  for (int32_t p = 0; p < kProcesses; ++p)
    peers[static_cast<size_t>(p)]->Process().Channel().SendMessage(std::to_string(seed + p));
  int32_t granted = 0;
  for (int32_t p = 0; p < kProcesses; ++p) {
    const std::string answer = peers[static_cast<size_t>(p)]->Process().Channel().ReceiveMessage(kTimeoutMs);
    ASSERT_NE(answer.rfind("E:", 0), 0u) << answer;
    std::istringstream in(answer);
    int32_t violations = -1;
    int32_t errors = -1;
    int32_t processGranted = 0;
    int32_t refused = 0;
    int32_t steps = 0;
    in >> violations >> errors >> processGranted >> refused >> steps;
    EXPECT_EQ(violations, 0) << "process " << p << ": " << answer;
    EXPECT_EQ(errors, 0) << "process " << p << ": " << answer;
    EXPECT_GT(steps, 0) << answer;
    std::printf("process %d: %d granted, %d refused in %d steps\n", p, processGranted, refused, steps);
    granted += processGranted;
  }
  EXPECT_GT(granted, 0);
  // Afterwards every byte is free: one session of this process takes every table exclusively.
  lock_test::TLockSide side(PosixFileSystem(), name, disk_test::Crypto(craNone));
  for (int32_t table = 0; table < kTables; ++table) {
    EXPECT_TRUE(side.Lock(TableName(table), 0, ltX)) << TableName(table);
    EXPECT_TRUE(side.Unlock(TableName(table), 0, ltX));
  }
  disk_test::ExpectConsistentDatabase(side.Pages());
}

// The sessions of one process on threads of their own (one session each), through one page
// manager and one lock manager; the ledger is an in-memory file.
TEST(TableLocksThreads, SessionsOnThreadsNeverHoldIncompatibleLocksAtOnce) {
  const uint32_t seed = test_support::ModelSeed(815);
  test_support::ScratchFolder dir("sowbrook-lock-threads");
  const std::string name = dir.File("threads.vdb");
  std::vector<std::string> tables;
  for (int32_t table = 0; table < kTables; ++table) tables.push_back(TableName(table));
  lock_test::CreateLockDatabase(PosixFileSystem(), name, disk_test::Crypto(craNone), tables);
  TMemoryFileSystem memory;
  {
    auto ledger = memory.Create("ledger");
    const std::vector<uint8_t> zeros(kLedgerSize, 0);
    ledger->WriteAt(0, zeros.data(), kLedgerSize);
  }
  lock_test::TLockSide side(PosixFileSystem(), name, disk_test::Crypto(craNone), kParams);
  constexpr int32_t kThreads = 4;
  constexpr int32_t kSteps = 400;
  std::vector<std::unique_ptr<TFile>> ledgers;
  std::vector<std::unique_ptr<StressSession>> sessions;
  for (int32_t i = 0; i < kThreads; ++i) {
    ledgers.push_back(memory.Open("ledger", false));
    sessions.push_back(std::make_unique<StressSession>(side, *ledgers.back(), ConnectSession(side)));
  }
  std::vector<std::thread> threads;
  for (int32_t i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      std::mt19937 random(seed + static_cast<uint32_t>(i));
      for (int32_t step = 0; step < kSteps; ++step) sessions[static_cast<size_t>(i)]->Step(random);
      sessions[static_cast<size_t>(i)]->RemoveAll();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& session : sessions) {
    EXPECT_EQ(session->Violations, 0);
    EXPECT_EQ(session->Errors, 0);
  }
  EXPECT_EQ(side.Locks().TableLockItemCount(), 0);
  disk_test::ExpectConsistentDatabase(side.Pages());
}

}  // namespace
