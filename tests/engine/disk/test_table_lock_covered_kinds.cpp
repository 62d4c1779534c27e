// A table lock of a kind that a byte the session already holds covers only counts: another process
// and the other sessions of the process meet the same refusals and grants as when the kind held a
// byte of its own, while the covered lock is held, after it goes, and after the covering lock goes
// (the covered kind takes its byte first); the covered lock and its release cost no lock call.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "engine/disk/VLMTableLocksManager.h"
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

}  // namespace
