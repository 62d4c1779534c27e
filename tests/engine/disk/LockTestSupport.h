// Shared helpers of the lock-file and lock-manager tests: a database with its session-slot file
// and tables, one process's side of it (a page manager opened shared and a table locks manager),
// and the same side run in a peer process that answers text commands.
//
// Commands (TLockSide::Run; answers "1" / "0" for true / false, a number, or "E<code>" for an
// engine error):
//   lock <table> <session> <kind> [attempt]   TVLMTableLocksManager::LockTable (kinds IS S IRW RW
//                                             U X; attempt 1 by default)
//   unlock <table> <session> <kind>           UnlockTable of one lock
//   unlockall <table> <session>               UnlockTableAll without a lock info
//   lockrec|unlockrec|isrec <table> <session> <page> <item>   the record operations
//   removeall <session>                       RemoveAllLocksForSession ("1")
//   items                                     the number of table items
//   holdx <table> / releasex <table>          the table-locks file's file-wide byte, held through
//                                             a file object of its own
//   holdwait|releasewait <table> <byte>       a wait byte of the table-locks file, the same way
//   connect / disconnect <id>                 the session-slot file
//   holdslots / releaseslots                  the session-slot file's file-wide byte
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMSessionSlots.h"
#include "engine/disk/VLMSystemDirectory.h"
#include "engine/disk/VLMTableListFile.h"
#include "engine/disk/VLMTableLockFile.h"
#include "engine/disk/VLMTableLocksManager.h"
#include "engine/foundation/VLMException.h"
#include "platform/FileSystem.h"
#include "tests/engine/disk/DatabaseCheckSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/ChildPeer.h"

namespace lock_test {

// Session slots of the test databases (the test support's session-slot and table-locks files).
inline constexpr int32_t kSlots = disk_test::kTestMaxSessionCount;

// A clock that takes no real time: each sleep moves it on.
class FakeClock : public TVLMWaitClock {
 public:
  void Sleep(int32_t milliseconds) override {
    ++SleepCount;
    if (milliseconds > 0) Now += static_cast<uint32_t>(milliseconds);
  }
  uint32_t TickCount() override { return Now; }
  int32_t SleepCount = 0;
  uint32_t Now = 0;
};

inline const char* KindName(TVLMLockType kind) {
  static const char* const names[] = {"IS", "S", "IRW", "RW", "U", "X"};
  return kind <= ltX ? names[kind] : "?";
}

inline TVLMLockType KindOf(const std::string& name) {
  for (int32_t kind = ltIS; kind <= ltX; ++kind) {
    if (name == KindName(static_cast<TVLMLockType>(kind))) return static_cast<TVLMLockType>(kind);
  }
  throw std::invalid_argument("unknown lock kind " + name);
}

// Whether a table lock of `asked` is refused while another session or slot holds `held` (the
// compatibility matrix, written out as the tests' reference; it is symmetric).
inline bool Refuses(TVLMLockType asked, TVLMLockType held) {
  switch (asked) {
    case ltIS:
      return held == ltX;
    case ltS:
      return held == ltX || held == ltRW;
    case ltIRW:
      return held == ltX || held == ltIRW || held == ltRW;
    case ltRW:
      return held == ltX || held == ltIRW || held == ltRW || held == ltS;
    default:
      return true;
  }
}

// Creates a database with its system files and the named tables (closed again).
inline void CreateLockDatabase(TFileSystem& files, const std::string& name,
                               const TVLMCryptoInfo& crypto,
                               const std::vector<std::string>& tables) {
  auto manager = disk_test::NewManager(files, crypto);
  manager->CreateAndOpenDatabase(name, 4096, 8);
  const disk_test::TSystemFiles system = disk_test::CreateSystemFiles(*manager);
  TVLMTableListFile list(*manager);
  list.OpenFile(system.TableListFirstPageNo);
  for (const std::string& table : tables) disk_test::CreateTestTable(*manager, list, table);
  manager->CloseDatabase();
}

// One process's side of a lock database.
class TLockSide {
 public:
  TLockSide(TFileSystem& files, const std::string& name, const TVLMCryptoInfo& crypto,
            const TVLMLockParams& params = disk_test::QuickLocks(),
            TVLMWaitClock& clock = VLMSystemWaitClock())
      : FPages(params, files, clock) {
    FPages.CryptoInfo() = crypto;
    bool readOnly = false;
    FPages.OpenDatabase(name, readOnly, false, false);
    FLocks = std::make_unique<TVLMTableLocksManager>(FPages, params, name);
    TVLMSystemDirectory directory(FPages);
    directory.LoadDirectory();
    FSlotsPageNo = directory.GetFileFirstPageNo(dbftActiveSessionsList);
    TVLMTableListFile list(FPages);
    list.OpenFile(directory.GetFileFirstPageNo(dbftTablesList));
    list.Load();
    for (const TVLMTableListItem& item : list.Items()) FItems[item.Name.str()] = item;
    FSlots = std::make_unique<TVLMActiveSessionsFile>(FPages, params);
    FSlots->OpenFile(FSlotsPageNo);
  }
  ~TLockSide() {
    FHeld.clear();
    FSlots.reset();
    FLocks.reset();
  }
  TLockSide(const TLockSide&) = delete;
  TLockSide& operator=(const TLockSide&) = delete;

  TVLMDiskPageManager& Pages() { return FPages; }
  TVLMTableLocksManager& Locks() { return *FLocks; }
  TVLMActiveSessionsFile& Slots() { return *FSlots; }
  const TVLMTableListItem& Item(const std::string& table) { return FItems.at(table); }

  bool Lock(const std::string& table, int32_t session, TVLMLockType kind, int32_t attempt = 1,
            TVLMTableLockInfo* info = nullptr) {
    return FLocks->LockTable(attempt, Item(table), table, session, kind, info);
  }
  bool Unlock(const std::string& table, int32_t session, TVLMLockType kind) {
    return FLocks->UnlockTable(table, session, kind, nullptr, false);
  }
  // The table's lock file through a file object of this side's own (not the manager's).
  TVLMTableLocksFile& OwnLocksFile(const std::string& table) {
    auto& file = FHeld[table];
    if (!file) {
      file = std::make_unique<TVLMTableLocksFile>(FPages, FPages.LockParams());
      file->OpenFile(Item(table).TableLocksFirstPageNo);
    }
    return *file;
  }

  std::string Run(const std::string& command) {
    std::istringstream in(command);
    std::string verb;
    in >> verb;
    const auto flag = [](bool value) { return std::string(value ? "1" : "0"); };
    try {
      std::string table;
      std::string kind;
      int32_t session = -1;
      if (verb == "lock") {
        int32_t attempt = 1;
        in >> table >> session >> kind;
        if (!(in >> attempt)) attempt = 1;
        return flag(Lock(table, session, KindOf(kind), attempt));
      }
      if (verb == "unlock") {
        in >> table >> session >> kind;
        return flag(Unlock(table, session, KindOf(kind)));
      }
      if (verb == "unlockall") {
        in >> table >> session;
        return flag(FLocks->UnlockTableAll(table, session, nullptr));
      }
      if (verb == "lockrec" || verb == "unlockrec" || verb == "isrec") {
        uint32_t page = 0;
        uint32_t item = 0;
        in >> table >> session >> page >> item;
        const TVLMRecordID id{page, static_cast<uint16_t>(item)};
        if (verb == "lockrec") return flag(FLocks->LockRecord(table, session, id));
        if (verb == "unlockrec") return flag(FLocks->UnlockRecord(table, session, id));
        return flag(FLocks->IsRecordLocked(table, session, id));
      }
      if (verb == "removeall") {
        in >> session;
        FLocks->RemoveAllLocksForSession(session);
        return "1";
      }
      if (verb == "items") return std::to_string(FLocks->TableLockItemCount());
      if (verb == "holdx") {
        in >> table;
        return flag(OwnLocksFile(table).File().LockFile());
      }
      if (verb == "releasex") {
        in >> table;
        return flag(OwnLocksFile(table).File().UnlockFile());
      }
      if (verb == "holdwait" || verb == "releasewait") {
        int32_t byte = 0;
        in >> table >> byte;
        TVLMTableLocksFile& file = OwnLocksFile(table);
        return flag(verb == "holdwait" ? file.TakeWaitByte(byte) : file.ReleaseWaitByte(byte));
      }
      if (verb == "holdslots") return flag(FSlots->File().LockFile());
      if (verb == "releaseslots") return flag(FSlots->File().UnlockFile());
      if (verb == "connect") return std::to_string(FSlots->Connect());
      if (verb == "disconnect") {
        in >> session;
        FSlots->Disconnect(session);
        return "1";
      }
      return "unknown command " + command;
    } catch (const EVLMException& e) {
      return "E" + std::to_string(e.NativeError);
    }
  }

 private:
  TVLMDiskPageManager FPages;
  std::unique_ptr<TVLMTableLocksManager> FLocks;
  std::unique_ptr<TVLMActiveSessionsFile> FSlots;
  std::map<std::string, TVLMTableListItem> FItems;
  std::map<std::string, std::unique_ptr<TVLMTableLocksFile>> FHeld;
  int32_t FSlotsPageNo = -1;
};

// A peer process with its own side of the database (opened at its first command).
inline std::unique_ptr<test_support::ChildPeer> LockPeer(
    const std::string& name, const TVLMCryptoInfo& crypto,
    const TVLMLockParams& params = disk_test::QuickLocks(), int32_t timeoutMs = 60000) {
  auto side = std::make_shared<std::unique_ptr<TLockSide>>();
  return std::make_unique<test_support::ChildPeer>(
      [side, name, crypto, params](const std::string& command) {
        if (!*side) *side = std::make_unique<TLockSide>(PosixFileSystem(), name, crypto, params);
        return (*side)->Run(command);
      },
      timeoutMs);
}

}  // namespace lock_test
