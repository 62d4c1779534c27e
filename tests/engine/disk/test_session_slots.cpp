// The session-slot file: a session's ID is the slot byte it holds. The lowest free slot is
// given, two sessions of a process get two slots, a full file refuses, a process that dies frees
// its slots, and a file-wide byte held elsewhere makes connecting fail after its retries.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/disk/VLMSessionSlots.h"
#include "tests/engine/disk/LockTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using disk_test::Crypto;
using disk_test::ExpectConsistentDatabase;
using disk_test::ExpectEngineError;

// Folder is declared before Name, so it already exists when Name's initializer calls Folder.File;
// the database is created without encryption, and every side and peer opens it by Name.
struct SlotDatabase {
  SlotDatabase() : Folder("sowbrook-session-slots"), Name(Folder.File("slots.vdb")) {
    lock_test::CreateLockDatabase(PosixFileSystem(), Name, Crypto(craNone), {});
  }
  test_support::ScratchFolder Folder;
  std::string Name;
};

// Connect gives the lowest free slot each time, not the next unused number: after 1 is freed it
// comes back first, and after 0 and 2 are freed they come back in that order.
TEST(SessionSlots, ConnectGivesTheLowestFreeSlotAndDisconnectFreesIt) {
  SlotDatabase db;
  lock_test::TLockSide side(PosixFileSystem(), db.Name, Crypto(craNone));
  TVLMActiveSessionsFile& slots = side.Slots();
  EXPECT_EQ(slots.SlotCount(), lock_test::kSlots);
  EXPECT_EQ(slots.Connect(), 0);
  EXPECT_EQ(slots.Connect(), 1);  // a second session of the process: another slot
  EXPECT_EQ(slots.Connect(), 2);
  slots.Disconnect(1);
  EXPECT_EQ(slots.Connect(), 1);
  slots.Disconnect(0);
  slots.Disconnect(2);
  EXPECT_EQ(slots.Connect(), 0);
  EXPECT_EQ(slots.Connect(), 2);
  // A slot that is not held cannot be given back; the file-wide byte is free again afterwards.
  ExpectEngineError([&] { slots.Disconnect(5); }, kSessionSlotsDisconnectCode,
                    "Cannot disconnect session");
  // A refused Disconnect must still free the file-wide byte, or the Connect that follows could not
  // take it.
  EXPECT_FALSE(slots.File().IsFileLocked());
  // Slots 0, 1 and 2 are held at this point, so 3 is the lowest free slot.
  EXPECT_EQ(slots.Connect(), 3);
  ExpectConsistentDatabase(side.Pages());
}

TEST(SessionSlots, ANewFileHasOneByteForEachSlot) {
  SlotDatabase db;
  lock_test::TLockSide side(PosixFileSystem(), db.Name, Crypto(craNone));
  // CreateFile returns the first page of a new slot file with 367 slots, and the object stays
  // closed until OpenFile is called.
  TVLMActiveSessionsFile created(side.Pages(), disk_test::QuickLocks());
  const int32_t first = created.CreateFile(367);
  EXPECT_FALSE(created.IsOpened());
  created.OpenFile(first);
  EXPECT_EQ(created.SlotCount(), 367);
  // 367 one-byte slots fit on a single page.
  EXPECT_EQ(created.File().Pages().size(), 1u);
  EXPECT_EQ(created.Connect(), 0);
  created.CloseFile();
  // Once the file is closed, Connect raises the closed-file error.
  ExpectEngineError([&] { created.Connect(); }, kLockedFileClosedCode, "(Connect)");
  // The checker is told the new file's first page, page type and owner, so its pages count as
  // owned rather than stray.
  ExpectConsistentDatabase(
      side.Pages(), {disk_test::OwnedFilesCheck({{first, PageTypeIDActiveSessionList,
                                                  kActiveSessionsFileOwnerID, "the new slots"}})});
}

// The two processes interleave: the peer gets 0 and 1, this side 2, the peer 3, and this side
// every slot left up to kSlots. With none free, both sides are refused; the peer answers with the
// error code as text.
TEST(SessionSlotsProcesses, AFullFileRefusesAndAKilledProcessFreesItsSlots) {
  SlotDatabase db;
  lock_test::TLockSide side(PosixFileSystem(), db.Name, Crypto(craNone));
  auto peer = lock_test::LockPeer(db.Name, Crypto(craNone));
  EXPECT_EQ(peer->Ask("connect"), "0");
  EXPECT_EQ(peer->Ask("connect"), "1");
  EXPECT_EQ(side.Slots().Connect(), 2);
  EXPECT_EQ(peer->Ask("connect"), "3");
  for (int32_t slot = 4; slot < lock_test::kSlots; ++slot) EXPECT_EQ(side.Slots().Connect(), slot);
  ExpectEngineError([&] { side.Slots().Connect(); }, kSessionSlotsFullCode, "MaxSessionCount = 8");
  EXPECT_EQ(peer->Ask("connect"), "E10842");
  // Killing the peer frees its slots 0, 1 and 3 without any Disconnect, and they are handed out
  // again lowest first.
  peer->Kill();
  EXPECT_EQ(side.Slots().Connect(), 0);
  EXPECT_EQ(side.Slots().Connect(), 1);
  EXPECT_EQ(side.Slots().Connect(), 3);
  ExpectConsistentDatabase(side.Pages());
}

TEST(SessionSlotsProcesses, AHeldFileMakesConnectAndDisconnectFailAfterTheirRetries) {
  SlotDatabase db;
  lock_test::FakeClock clock;
  // The error text expected below shows these lock parameters as timeout 3 and delay 10 ms; the
  // fake clock counts sleeps instead of waiting.
  lock_test::TLockSide side(PosixFileSystem(), db.Name, Crypto(craNone), TVLMLockParams{3, 10},
                            clock);
  EXPECT_EQ(side.Slots().Connect(), 0);
  auto peer = lock_test::LockPeer(db.Name, Crypto(craNone));
  ASSERT_EQ(peer->Ask("holdslots"), "1");
  ExpectEngineError([&] { side.Slots().Connect(); }, kSessionSlotsConnectLockCode,
                    "timeout = 3, delay (ms) = 10");
  // The refused Connect slept twice before giving up, and the refused Disconnect adds two more
  // sleeps.
  EXPECT_EQ(clock.SleepCount, 2);
  ExpectEngineError([&] { side.Slots().Disconnect(0); }, kSessionSlotsDisconnectLockCode,
                    "timeout = 3, delay (ms) = 10");
  EXPECT_EQ(clock.SleepCount, 4);
  ASSERT_EQ(peer->Ask("releaseslots"), "1");
  // Once the peer releases the file-wide byte, slot 0 can be given back, and 0 is again the lowest
  // free slot.
  side.Slots().Disconnect(0);
  EXPECT_EQ(side.Slots().Connect(), 0);
  ExpectConsistentDatabase(side.Pages());
}

}  // namespace
