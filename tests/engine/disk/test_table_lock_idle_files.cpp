// The table locks manager keeps the lock file of a table whose last lock went open (idle, holding
// no byte) for the table's next lock: another process sees exactly the bytes it saw before, an X
// lock held elsewhere still refuses the next lock, and only the same table ID at the same first
// page takes the kept file.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/disk/VLMTableLocksManager.h"
#include "tests/engine/disk/LockTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

struct IdleFilesDatabase {
  explicit IdleFilesDatabase(const TVLMCryptoInfo& crypto)
      : Folder("sowbrook-idle-lock-files"), Name(Folder.File("idle.vdb")), Cipher(crypto) {
    lock_test::CreateLockDatabase(PosixFileSystem(), Name, crypto, {"T", "T2"});
  }
  test_support::ScratchFolder Folder;
  std::string Name;
  TVLMCryptoInfo Cipher;
};

std::string IdleCommand(const std::string& verb, int32_t session, TVLMLockType kind) {
  return verb + " T " + std::to_string(session) + " " + lock_test::KindName(kind);
}

TEST(TableLockIdleFiles, AKeptFileHoldsNoByteAndAnotherProcessIsRefusedAndWaitsAsBefore) {
  for (const TVLMCryptoAlgorithm algorithm : {craNone, craBlowfish}) {
    SCOPED_TRACE(algorithm == craNone ? "plain" : "blowfish");
    IdleFilesDatabase db(disk_test::Crypto(algorithm));
    lock_test::TLockSide side(PosixFileSystem(), db.Name, db.Cipher);
    auto peer = lock_test::LockPeer(db.Name, db.Cipher);
    TVLMTableLocksManager& locks = side.Locks();

    // The first lock opens the file; when the item goes, the file is kept and holds nothing.
    ASSERT_TRUE(side.Lock("T", 0, ltS));
    EXPECT_EQ(peer->Ask(IdleCommand("lock", 2, ltRW)), "0");
    ASSERT_TRUE(side.Unlock("T", 0, ltS));
    EXPECT_EQ(locks.TableLockItemCount(), 0);
    EXPECT_EQ(locks.IdleLocksFileCount(), 1u);
    EXPECT_EQ(peer->Ask(IdleCommand("lock", 2, ltX)), "1") << "the kept file holds no byte";
    EXPECT_EQ(peer->Ask("unlockall T 2"), "1");

    // The next lock takes the kept file; the other process is refused as with a file just
    // opened, kind by kind.
    for (const TVLMLockType kind : {ltIS, ltS, ltIRW, ltRW, ltX}) {
      SCOPED_TRACE(lock_test::KindName(kind));
      ASSERT_TRUE(side.Lock("T", 1, kind));
      EXPECT_EQ(locks.IdleLocksFileCount(), 0u);
      EXPECT_EQ(peer->Ask(IdleCommand("lock", 3, ltX)), "0");
      EXPECT_EQ(peer->Ask(IdleCommand("lock", 3, ltIS)), kind == ltX ? "0" : "1");
      EXPECT_EQ(peer->Ask("unlockall T 3"), "1");
      ASSERT_TRUE(side.Unlock("T", 1, kind));
      EXPECT_EQ(locks.IdleLocksFileCount(), 1u);
    }

    // An X lock held elsewhere refuses a lock through the kept file (the open's wait is the
    // decision's wait on the file-wide byte), the retry loop included; once it goes, the lock
    // is granted and refuses the other process's writer.
    ASSERT_EQ(peer->Ask("holdx T"), "1");
    EXPECT_FALSE(side.Lock("T", 0, ltS));
    EXPECT_FALSE(side.Lock("T", 0, ltIS, disk_test::QuickLocks().RetryCount));
    lock_test::FakeClock clock;
    TVLMTableLockInfo info;
    EXPECT_FALSE(locks.TryToLockTable(side.Item("T"), "T", 0, ltS, &info,
                                      disk_test::QuickLocks(), clock));
    EXPECT_EQ(locks.TableLockItemCount(), 0);
    ASSERT_EQ(peer->Ask("releasex T"), "1");
    ASSERT_TRUE(locks.TryToLockTable(side.Item("T"), "T", 0, ltS, &info, disk_test::QuickLocks(),
                                     clock));
    EXPECT_EQ(peer->Ask(IdleCommand("lock", 2, ltRW)), "0");
    ASSERT_TRUE(locks.UnlockTableAll("T", 0, &info));

    // Record locks through the kept file reach the other process too.
    ASSERT_TRUE(side.Lock("T", 0, ltIS));
    const TVLMRecordID record{9, 4};
    ASSERT_TRUE(locks.LockRecord("T", 0, record));
    ASSERT_EQ(peer->Ask(IdleCommand("lock", 2, ltIS)), "1");
    EXPECT_EQ(peer->Ask("isrec T 2 9 4"), "1");
    EXPECT_EQ(peer->Ask("lockrec T 2 9 4"), "0");
    ASSERT_TRUE(locks.UnlockRecord("T", 0, record));
    ASSERT_TRUE(side.Unlock("T", 0, ltIS));
    EXPECT_EQ(peer->Ask("isrec T 2 9 4"), "0");
    EXPECT_EQ(peer->Ask("lockrec T 2 9 4"), "1");
    EXPECT_EQ(peer->Ask("unlockrec T 2 9 4"), "1");
    EXPECT_EQ(peer->Ask("unlockall T 2"), "1");
    disk_test::ExpectConsistentDatabase(side.Pages());
  }
}

TEST(TableLockIdleFiles, OnlyTheSameTableIDAtTheSameFirstPageTakesAKeptFile) {
  IdleFilesDatabase db(disk_test::Crypto(craNone));
  lock_test::TLockSide side(PosixFileSystem(), db.Name, db.Cipher);
  TVLMTableLocksManager& locks = side.Locks();
  ASSERT_TRUE(side.Lock("T", 0, ltS));
  ASSERT_TRUE(side.Unlock("T", 0, ltS));
  ASSERT_EQ(locks.IdleLocksFileCount(), 1u);
  // Another table's file is opened for it.
  ASSERT_TRUE(side.Lock("T2", 0, ltS));
  EXPECT_EQ(locks.IdleLocksFileCount(), 1u);
  ASSERT_TRUE(side.Unlock("T2", 0, ltS));
  EXPECT_EQ(locks.IdleLocksFileCount(), 2u);
  // The same first page under another table ID (a table made again) is not taken from the
  // kept ones.
  TVLMTableListItem other = side.Item("T");
  other.TableID += 100;
  ASSERT_TRUE(locks.LockTable(1, other, "T", 0, ltS, nullptr));
  EXPECT_EQ(locks.IdleLocksFileCount(), 2u);
  ASSERT_TRUE(side.Unlock("T", 0, ltS));
  EXPECT_EQ(locks.IdleLocksFileCount(), 3u);
  // Each table's own takes its file; closing drops them all.
  ASSERT_TRUE(side.Lock("T", 0, ltS));
  ASSERT_TRUE(side.Lock("T2", 0, ltS));
  EXPECT_EQ(locks.IdleLocksFileCount(), 1u);
  ASSERT_TRUE(locks.UnlockTableAll("T", 0, nullptr));
  ASSERT_TRUE(locks.UnlockTableAll("T2", 0, nullptr));
  locks.Close();
  EXPECT_EQ(locks.IdleLocksFileCount(), 0u);
}

}  // namespace
