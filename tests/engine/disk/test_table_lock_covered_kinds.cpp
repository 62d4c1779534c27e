// A table lock of a kind that a byte the session already holds covers only counts: another process
// and the other sessions of the process meet the same refusals and grants as when the kind held a
// byte of its own, while the covered lock is held, after it goes, and after the covering lock goes
// (the covered kind takes its byte first); the covered lock and its release cost no lock call.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "engine/disk/VLMTableLocksManager.h"
#include "platform/FileWrapper.h"
#include "tests/engine/disk/LockCallCounting.h"
#include "tests/engine/disk/LockTestSupport.h"

namespace {

using disk_test::ExpectConsistentDatabase;
using lock_test::KindName;
using lock_test::Refuses;
using lock_test::TLockSide;

constexpr TVLMLockType kTableKinds[] = {ltIS, ltS, ltIRW, ltRW};
constexpr TVLMLockType kAskedKinds[] = {ltIS, ltS, ltIRW, ltRW, ltX};

// Whether `covering` refuses every request that `kind` refuses.
bool Covers(TVLMLockType covering, TVLMLockType kind) {
  for (const TVLMLockType asked : kAskedKinds)
    if (Refuses(asked, kind) && !Refuses(asked, covering)) return false;
  return true;
}

// The kinds a session holds, by count.
using THeld = std::map<TVLMLockType, int32_t>;

// "1" (granted) or "0" (refused) per kind of kAskedKinds, for a session of another slot while
// the kinds of `held` are held.
std::string Expected(const THeld& held) {
  std::string answers;
  for (const TVLMLockType asked : kAskedKinds) {
    bool refused = false;
    for (const auto& [kind, count] : held) refused = refused || (count > 0 && Refuses(asked, kind));
    answers += refused ? "0" : "1";
  }
  return answers;
}

std::string Command(const std::string& verb, int32_t session, TVLMLockType kind) {
  return verb + " T " + std::to_string(session) + " " + KindName(kind);
}

// "1" or "0" per kind of kAskedKinds as lock(kind) answers; each lock granted is given back
// with unlock(kind).
template <class TLock, class TUnlock>
std::string Answers(TLock&& lock, TUnlock&& unlock) {
  std::string answers;
  for (const TVLMLockType asked : kAskedKinds) {
    const bool granted = lock(asked);
    if (granted) {
      EXPECT_TRUE(unlock(asked));
    }
    answers += granted ? "1" : "0";
  }
  return answers;
}

// What the other process's slot 2 is answered.
std::string PeerAnswers(test_support::ChildPeer& peer) {
  return Answers([&](TVLMLockType kind) { return peer.Ask(Command("lock", 2, kind)) == "1"; },
                 [&](TVLMLockType kind) { return peer.Ask(Command("unlock", 2, kind)) == "1"; });
}

// What session 1 of this process is answered.
std::string SessionAnswers(TLockSide& side) {
  return Answers([&](TVLMLockType kind) { return side.Lock("T", 1, kind); },
                 [&](TVLMLockType kind) { return side.Unlock("T", 1, kind); });
}

struct CoveredDatabase : lock_test::TCountedLockDatabase {
  explicit CoveredDatabase(TVLMCryptoAlgorithm algorithm)
      : TCountedLockDatabase("sowbrook-covered-locks", algorithm) {}
};

TEST(TableLockCoveredKinds, EveryPairOfKindsIsSeenAsBeforeWhileHeldAndAsEachGoes) {
  for (const TVLMCryptoAlgorithm algorithm : {craNone, craBlowfish}) {
    SCOPED_TRACE(algorithm == craNone ? "plain" : "blowfish");
    CoveredDatabase db(algorithm);
    TLockSide& side = *db.Side;
    auto peer = db.Peer();
    for (const TVLMLockType first : kTableKinds) {
      for (const TVLMLockType second : kTableKinds) {
        if (second == first) continue;
        SCOPED_TRACE(std::string(KindName(first)) + " then " + KindName(second));
        const bool covered = Covers(first, second);
        // Another process and another session of this one meet the refusals of `held`.
        const auto expectSeen = [&](const THeld& held, const char* when) {
          EXPECT_EQ(PeerAnswers(*peer), Expected(held)) << when;
          EXPECT_EQ(SessionAnswers(side), Expected(held)) << when;
        };
        // The lock calls of one lock or unlock of session 0.
        const auto callsOf = [&](bool lock, TVLMLockType kind) {
          const int64_t before = db.Files.Calls();
          EXPECT_TRUE(lock ? side.Lock("T", 0, kind) : side.Unlock("T", 0, kind));
          return db.Files.Calls() - before;
        };
        ASSERT_TRUE(side.Lock("T", 0, first));
        const int64_t calls = callsOf(true, second);
        if (covered) {
          EXPECT_EQ(calls, 0) << "a covered kind only counts";
        } else {
          EXPECT_GT(calls, 0);
        }
        expectSeen({{first, 1}, {second, 1}}, "while both are held");

        // The second lock goes: a covered one only uncounts.
        EXPECT_EQ(callsOf(false, second), covered ? 0 : 1);
        expectSeen({{first, 1}}, "after the second went");

        // Taken again, and the first lock goes first: a covered second lock takes its byte
        // before the first one's goes.
        ASSERT_TRUE(side.Lock("T", 0, second));
        EXPECT_EQ(callsOf(false, first), covered ? 2 : 1);
        expectSeen({{second, 1}}, "after the first went");

        ASSERT_TRUE(side.Unlock("T", 0, second));
        EXPECT_EQ(side.Locks().TableLockItemCount(), 0);
        expectSeen({}, "after both went");
        ExpectConsistentDatabase(side.Pages());
      }
    }
  }
}

TEST(TableLockCoveredKinds, ASeededRunOfLocksAndUnlocksShowsAnotherProcessTheHeldKinds) {
  // Several kinds counted under one byte, X taken and released over them, unlocks in any order:
  // after every step another process meets exactly the refusals of the kinds counted.
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  CoveredDatabase db(craNone);
  TLockSide& side = *db.Side;
  auto peer = db.Peer();
  THeld held;
  for (int32_t step = 0; step < 120; ++step) {
    const TVLMLockType kind = kAskedKinds[random() % 5];
    const bool lock = held[kind] == 0 || random() % 2 == 0;
    SCOPED_TRACE(std::to_string(step) + (lock ? " lock " : " unlock ") + KindName(kind));
    if (lock) {
      ASSERT_TRUE(side.Lock("T", 0, kind));
      ++held[kind];
    } else {
      ASSERT_TRUE(side.Unlock("T", 0, kind));
      --held[kind];
    }
    ASSERT_EQ(PeerAnswers(*peer), Expected(held));
  }
  ASSERT_TRUE(side.Locks().UnlockTableAll("T", 0, nullptr));
  EXPECT_EQ(PeerAnswers(*peer), Expected({}));
  ExpectConsistentDatabase(side.Pages());
}

// A file system whose files run OnTest once, before the byte-range test numbered At (from 1) of
// all its files: a step of another slot slipped in between two tests of one decision.
class TSteppedTestFileSystem : public TFileSystemWrapper {
 public:
  explicit TSteppedTestFileSystem(TFileSystem& inner) : TFileSystemWrapper(inner) {}
  int32_t At = 0;
  int32_t Tests = 0;
  std::function<void()> OnTest;

 protected:
  std::unique_ptr<TFile> Wrap(std::unique_ptr<TFile> file) override {
    return std::make_unique<TSteppedFile>(std::move(file), *this);
  }

 private:
  class TSteppedFile : public TFileWrapper {
   public:
    TSteppedFile(std::unique_ptr<TFile> inner, TSteppedTestFileSystem& owner)
        : TFileWrapper(std::move(inner)), FOwner(owner) {}
    bool IsRangeLocked(int64_t offset, int64_t length) override {
      if (++FOwner.Tests == FOwner.At && FOwner.OnTest) FOwner.OnTest();
      return TFileWrapper::IsRangeLocked(offset, length);
    }

   private:
    TSteppedTestFileSystem& FOwner;
  };
};

TEST(TableLockCoveredKinds, ALockHandedDownDuringAnotherSlotsDecisionStillRefusesIt) {
  // Slot 0 holds a covering kind and a kind it covers; its covering lock goes (the covered kind
  // takes its byte, a lower row, and then the covering byte goes: no file-wide byte) while slot
  // 1, through a database handle of its own, decides on a kind that the covered one refuses.
  // The release is slipped in before each byte-range test of the decision in turn: whichever
  // rows the decision has tested by then, slot 1 is refused, as slot 0 held the covered kind
  // throughout.
  test_support::ScratchFolder folder("sowbrook-covered-handover");
  const std::string name = folder.File("handover.vdb");
  const TVLMCryptoInfo cipher = disk_test::Crypto(craNone);
  lock_test::CreateLockDatabase(PosixFileSystem(), name, cipher, {"T"});
  TLockSide holder(PosixFileSystem(), name, cipher);
  TSteppedTestFileSystem steppedFiles(PosixFileSystem());
  TLockSide asker(steppedFiles, name, cipher);
  int32_t cases = 0;
  for (const TVLMLockType covering : kTableKinds) {
    for (const TVLMLockType covered : kTableKinds) {
      if (covered == covering || !Covers(covering, covered)) continue;
      for (const TVLMLockType asked : kAskedKinds) {
        if (!Refuses(asked, covered)) continue;
        bool reached = true;
        for (int32_t at = 1; reached; ++at) {
          SCOPED_TRACE(std::string(KindName(covering)) + " over " + KindName(covered) + ", " +
                       KindName(asked) + " asked, release before test " + std::to_string(at));
          ASSERT_TRUE(holder.Lock("T", 0, covering));
          ASSERT_TRUE(holder.Lock("T", 0, covered));
          reached = false;
          steppedFiles.Tests = 0;
          steppedFiles.At = at;
          steppedFiles.OnTest = [&] {
            reached = true;
            EXPECT_TRUE(holder.Unlock("T", 0, covering));
          };
          const bool granted = asker.Lock("T", 1, asked);
          steppedFiles.OnTest = nullptr;
          EXPECT_FALSE(granted);
          if (granted) {
            EXPECT_TRUE(asker.Unlock("T", 1, asked));
          }
          if (!reached) {
            ASSERT_TRUE(holder.Unlock("T", 0, covering));
          }
          ASSERT_TRUE(holder.Unlock("T", 0, covered));
          ASSERT_LT(at, 100);
          ++cases;
        }
      }
    }
  }
  EXPECT_GT(cases, 20);
  EXPECT_EQ(holder.Locks().TableLockItemCount(), 0);
  EXPECT_EQ(asker.Locks().TableLockItemCount(), 0);
  ExpectConsistentDatabase(holder.Pages());
}

}  // namespace
