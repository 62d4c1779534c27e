// TVLMDatabaseFile: the 30xxx error table, short transfers, read-only files, share modes and the
// byte locks, each lock case run between two handles of this process and between two processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/disk/VLMDatabaseFile.h"
#include "platform/FaultFile.h"
#include "platform/MemoryFile.h"
#include "platform/FileSystem.h"
#include "tests/support/ChildPeer.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using test_support::CodeOf;

// Every operation is made on an object that was never opened. Each must throw EVLMException with
// 30376, whatever code the caller passed, and name itself in parentheses. Any other exception
// would escape and fail the test.
TEST(DatabaseFile, EveryTransferOnAClosedFileIsRefusedNamingTheOperation) {
  TMemoryFileSystem files;
  TVLMDatabaseFile file(files);
  uint8_t buffer[4] = {};
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"ReadBuffer", [&] { file.ReadBuffer(buffer, 0, 4, 10466); }},
      {"WriteBuffer", [&] { file.WriteBuffer(buffer, 0, 4, 10469); }},
      {"Seek", [&] { file.Seek(0, 0); }},
      {"Seek", [&] { file.SetPosition(0); }},
      {"GetPosition", [&] { file.GetPosition(); }},
      {"GetSize", [&] { file.GetSize(); }},
      {"SetSize", [&] { file.SetSize(0); }},
      {"LockByte", [&] { file.LockByte(1, 296); }},
      {"UnlockByte", [&] { file.UnlockByte(1, 296); }},
      {"IsByteLocked", [&] { file.IsByteLocked(296); }},
      {"IsRegionLocked", [&] { file.IsRegionLocked(2, 296); }},
      {"FlushFileBuffers", [&] { file.FlushFileBuffers(); }},
      {"CloseFile", [&] { file.CloseFile(); }},
  };
  for (const auto& [name, operation] : operations) {
    try {
      operation();
      // Does not stop the loop, so one run reports every operation that went through.
      ADD_FAILURE() << name << " was not refused";
    } catch (const EVLMException& e) {
      EXPECT_EQ(e.NativeError, 30376) << name;
      EXPECT_NE(e.Message().find(std::string("(") + name + ") on a closed file"), std::string::npos)
          << e.Message();
    }
  }
}

TEST(DatabaseFile, OpeningCreatingOrDeletingThroughAnOpenFileIsRefused) {
  TMemoryFileSystem files;
  TVLMDatabaseFile file(files);
  file.CreateAndOpenFile("a.vdb");
  TVLMAccessMode access = amReadWrite;
  TVLMShareMode share = smShared;
  // Through an object that is already open, opening, creating and deleting are all refused with
  // 30377. The asserts after them show the open file is left as it was.
  EXPECT_EQ(CodeOf([&] { file.OpenFile("a.vdb", access, share); }), 30377);
  EXPECT_EQ(CodeOf([&] { file.CreateAndOpenFile("b.vdb"); }), 30377);
  EXPECT_EQ(CodeOf([&] { file.DeleteFile("a.vdb"); }), 30377);
  EXPECT_TRUE(file.GetIsOpened());
  // A file made by CreateAndOpenFile is held exclusive and read-write.
  EXPECT_EQ(file.GetShareMode(), smExclusive);
  EXPECT_EQ(file.GetAccessMode(), amReadWrite);
}

TEST(DatabaseFile, OpenAndCreateErrors) {
  TMemoryFileSystem files;
  TVLMDatabaseFile file(files);
  // The codes seen here are: 30374 for an empty name, 11351 for a missing file, 30366 and 30367
  // for out-of-range access and share values, 30362 for deleting a missing file, 30378 for
  // renaming one, and 30361 for creating in a missing folder.
  EXPECT_EQ(CodeOf([&] { file.CreateAndOpenFile(""); }), 30374);
  TVLMAccessMode access = amReadWrite;
  TVLMShareMode share = smShared;
  EXPECT_EQ(CodeOf([&] { file.OpenFile("missing.vdb", access, share); }), 11351);
  files.Create("x.vdb")->Close();
  // Access and share are passed by reference because OpenFile can change them (see the read-only
  // test). They are reset between calls for that reason.
  access = static_cast<TVLMAccessMode>(7);
  EXPECT_EQ(CodeOf([&] { file.OpenFile("x.vdb", access, share); }), 30366);
  access = amReadWrite;
  share = static_cast<TVLMShareMode>(9);
  EXPECT_EQ(CodeOf([&] { file.OpenFile("x.vdb", access, share); }), 30367);
  // None of the failed opens leaves the object open.
  EXPECT_FALSE(file.GetIsOpened());
  EXPECT_EQ(CodeOf([&] { file.DeleteFile("missing.vdb"); }), 30362);
  EXPECT_EQ(CodeOf([&] { file.RenameFile("missing.vdb", "y.vdb"); }), 30378);
  // Rename and delete work on names through an object that is not open.
  file.RenameFile("x.vdb", "y.vdb");
  EXPECT_TRUE(files.Exists("y.vdb"));
  file.DeleteFile("y.vdb");
  EXPECT_FALSE(files.Exists("y.vdb"));
  test_support::ScratchFolder dir("sowbrook-dbfile");
  // The default constructor uses the real file system, which is needed to reach a folder that does
  // not exist.
  TVLMDatabaseFile posix;
  EXPECT_EQ(CodeOf([&] { posix.CreateAndOpenFile(dir.File("no/such/folder.vdb")); }), 30361);
}

TEST(DatabaseFile, ShortReadsAndWritesRaiseTheCallersCode) {
  TMemoryFileSystem files;
  TVLMDatabaseFile file(files);
  file.CreateAndOpenFile("a.vdb");
  std::vector<uint8_t> page(100, 0xAB);
  file.WriteBuffer(page.data(), 0, 100, 10469);
  // The write advances the position by its count, from 0 to 100.
  EXPECT_EQ(file.GetPosition(), 100);
  // A page cut off by another process: fewer bytes than asked are an error, not stale data.
  std::vector<uint8_t> into(100, 0x11);
  // Reading 100 bytes at 50 from a 100-byte file gets only 50. Each failing read raises the code
  // its caller passed: here past the end, at the end and at a negative offset.
  EXPECT_EQ(CodeOf([&] { file.ReadBuffer(into.data(), 50, 100, 10466); }), 10466);
  EXPECT_EQ(CodeOf([&] { file.ReadBuffer(into.data(), 100, 1, 10716); }), 10716);
  EXPECT_EQ(CodeOf([&] { file.ReadBuffer(into.data(), -1, 1, 10474); }), 10474);
  file.ReadBuffer(into.data(), 0, 100, 10466);
  EXPECT_EQ(into, page);
  // A write that the disk cuts short.
  TFaultFileSystem faulty(files);
  // Every file opened through this wrapper has its next write cut short.
  faulty.OnFile = [](TFaultFile& f) { f.CutNextWrite(10); };
  TVLMDatabaseFile cut(faulty);
  TVLMAccessMode access = amReadWrite;
  TVLMShareMode share = smShared;
  // The file was created exclusive, so it is closed before the same name is opened again through
  // the faulty wrapper.
  file.CloseFile();
  cut.OpenFile("a.vdb", access, share);
  try {
    cut.WriteBuffer(page.data(), 0, 100, 10475);
    ADD_FAILURE() << "a short write was reported as success";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 10475);
    // The message gives the name, position and count that were asked for, not how much was
    // written.
    EXPECT_NE(e.Message().find("Cannot Write to file: 'a.vdb' Position = 0, Count = 100"),
              std::string::npos)
        << e.Message();
  }
}

// A file cut shorter by another program while it is open: a read through the view of bytes it
// no longer holds reads zeros instead of stopping the process, and the read is reported as not
// done through the view (the caller's read then raises); bytes the view handed out before read
// zeros, and the view is not used again. The bytes the file still holds read as they are.
TEST(DatabaseFile, ReadsOfBytesCutOffUnderTheViewRaiseInsteadOfStoppingTheProcess) {
  // A mapped view needs a real file on disk.
  test_support::ScratchFolder dir("sowbrook-view-cut");
  const std::string name = dir.File("cut.vdb");
  TVLMDatabaseFile file(PosixFileSystem());
  file.CreateAndOpenFile(name);
  std::vector<uint8_t> bytes(256 * 1024);
  // Each byte gets a known value, (i * 7 + 1) mod 256. At 220 KiB + 100 that value is 189, so
  // reading 0 there later can only come from the cut.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  file.WriteBuffer(bytes.data(), 0, static_cast<int32_t>(bytes.size()), 10469);
  // Maps the file as written so far, 256 KiB.
  file.RefreshView();
  std::vector<uint8_t> into(4096);
  ASSERT_TRUE(file.ReadView(into.data(), 200 * 1024, 4096)) << "the view covers the file";
  const uint8_t* lent = file.ViewBytes(220 * 1024, 4096);
  ASSERT_NE(lent, nullptr);

  // The file is shortened from outside the object, down to 16 KiB.
  fs::resize_file(name, 16 * 1024);  // another program cuts the file

  // 200 KiB now lies past the end of the file, so the view refuses the read. ReadBuffer then
  // raises the caller's code.
  EXPECT_FALSE(file.ReadView(into.data(), 200 * 1024, 4096)) << "bytes cut off";
  EXPECT_EQ(CodeOf([&] { file.ReadBuffer(into.data(), 200 * 1024, 4096, 10466); }), 10466);
  EXPECT_TRUE(file.ViewCut());
  EXPECT_EQ(file.ViewBytes(0, 4096), nullptr) << "the view is not used again";
  EXPECT_EQ(lent[100], 0) << "bytes handed out before the cut read zeros";
  // Offset 0 is still inside the 16 KiB, yet the view refuses it: once cut, the view is not used
  // for any range.
  EXPECT_FALSE(file.ReadView(into.data(), 0, 4096));
  // The same range read without the view returns the stored bytes.
  file.ReadBuffer(into.data(), 0, 4096, 10466);
  EXPECT_TRUE(std::equal(into.begin(), into.end(), bytes.begin())) << "what the file holds";
  file.CloseFile();

  // Opened again, the file is read through a view of its own.
  TVLMAccessMode access = amReadWrite;
  TVLMShareMode share = smShared;
  // Opened again, the file starts with ViewCut false: the cut does not carry over into this open.
  file.OpenFile(name, access, share);
  file.RefreshView();
  EXPECT_TRUE(file.ReadView(into.data(), 8 * 1024, 4096));
  EXPECT_FALSE(file.ViewCut());
  file.CloseFile();
}

TEST(DatabaseFile, SizeFlushAndPosition) {
  TMemoryFileSystem files;
  TVLMDatabaseFile file(files);
  file.CreateAndOpenFile("a.vdb");
  file.SetSize(4096);
  EXPECT_EQ(file.GetSize(), 4096);
  file.SetSize(10);
  EXPECT_EQ(file.GetSize(), 10);
  // SetSize refuses -1 with 30370.
  EXPECT_EQ(CodeOf([&] { file.SetSize(-1); }), 30370);
  EXPECT_EQ(CodeOf([&] { file.Seek(0, -5); }), 30372);
  // A refused Seek raises the code given as its first argument, or 30372 when that argument is 0.
  EXPECT_EQ(CodeOf([&] { file.Seek(12345, -5); }), 12345);
  file.SetPosition(77);
  EXPECT_EQ(file.GetPosition(), 77);
  // Flushing is measured as exactly one more sync of the in-memory file.
  const int64_t syncs = files.Find("a.vdb")->SyncCount;
  file.FlushFileBuffers();
  EXPECT_EQ(files.Find("a.vdb")->SyncCount, syncs + 1);
  file.CloseFile();
  EXPECT_FALSE(file.GetIsOpened());
}

TEST(DatabaseFile, AFileWhoseModeBitsDenyWritingOpensReadOnly) {
  test_support::ScratchFolder dir("sowbrook-dbfile");
  const std::string name = dir.File("ro.vdb");
  // The file is made with four bytes and then its write bits are cleared for everyone.
  PosixFileSystem().Create(name)->WriteAt(0, "data", 4);
  fs::permissions(name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  TVLMDatabaseFile file;
  TVLMAccessMode access = amReadWrite;
  TVLMShareMode share = smShared;
  file.OpenFile(name, access, share);
  // OpenFile reports the downgrade through the access argument itself. The message says this must
  // also hold for a process whose writes would not be stopped by mode bits.
  EXPECT_EQ(access, amReadOnly) << "also for a process that may write any file";
  EXPECT_EQ(file.GetAccessMode(), amReadOnly);
  // Writing through the downgraded file raises the caller's code.
  EXPECT_EQ(CodeOf([&] { file.WriteBuffer("x", 0, 1, 10469); }), 10469);
  file.CloseFile();
  // The same through the in-memory file system's attribute.
  TMemoryFileSystem files;
  files.Create("m.vdb")->Close();
  // In the in-memory file system, the read-only attribute has the same effect as the mode bits.
  files.Find("m.vdb")->ReadOnlyAttribute = true;
  TVLMDatabaseFile memory(files);
  access = amReadWrite;
  memory.OpenFile("m.vdb", access, share);
  EXPECT_EQ(access, amReadOnly);
}

// ---- Share modes: in this process and in another ----------------------------------------

std::string OpenAnswer(const std::string& name, TVLMShareMode share) {
  // Answers "1" when the open succeeds, or the engine's code and message joined by a colon. The
  // local file goes out of scope when the function returns.
  TVLMDatabaseFile file;
  TVLMAccessMode access = amReadWrite;
  try {
    file.OpenFile(name, access, share);
    return "1";
  } catch (const EVLMException& e) {
    return std::to_string(e.NativeError) + ":" + e.Message();
  }
}

// The parameter is true when the second open is made by another process.
class DatabaseFileSharing : public ::testing::TestWithParam<bool> {};  // true: other process

TEST_P(DatabaseFileSharing, ExclusiveRefusesEveryOtherOpenAndSharedRefusesExclusive) {
  test_support::ScratchFolder dir("sowbrook-dbfile");
  const std::string name = dir.File("shared.vdb");
  PosixFileSystem().Create(name)->Close();
  auto answer = [&](TVLMShareMode share) {
    if (!GetParam()) return OpenAnswer(name, share);
    // A new peer is made for each answer. Its lambda ignores the command and tries the open.
    test_support::ChildPeer peer([&](const std::string&) { return OpenAnswer(name, share); });
    return peer.Ask("open");
  };
  struct Case {
    TVLMShareMode First;
    TVLMShareMode Second;
    bool Granted;
  };
  // Of the four pairs, only shared after shared is granted.
  const Case cases[] = {{smExclusive, smExclusive, false},
                        {smExclusive, smShared, false},
                        {smShared, smExclusive, false},
                        {smShared, smShared, true}};
  for (const Case& c : cases) {
    // The first holder is declared inside the loop, so each case's holder is gone before the next
    // case opens the file.
    TVLMDatabaseFile first;
    TVLMAccessMode access = amReadWrite;
    TVLMShareMode share = c.First;
    first.OpenFile(name, access, share);
    const std::string result = answer(c.Second);
    if (c.Granted) {
      EXPECT_EQ(result, "1");
    } else {
      // Every refusal carries 30364, an "Error code: -5" and "in use" in its message.
      EXPECT_EQ(result.substr(0, 6), "30364:") << result;
      EXPECT_NE(result.find("Error code: -5"), std::string::npos) << result;
      EXPECT_NE(result.find("in use"), std::string::npos) << result;
    }
  }
  // With no holder left, even an exclusive open is granted.
  EXPECT_EQ(answer(smExclusive), "1") << "every refusal went with its holder";
}

INSTANTIATE_TEST_SUITE_P(Peers, DatabaseFileSharing, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Process" : "Handle");
                         });

// ---- Byte locks: one table, run between two handles and between two processes --------------

// One side's database file and what it can be asked: "L off cnt" LockByte, "U off cnt"
// UnlockByte, "T off cnt" IsRegionLocked, "O" open read-write shared, "R" open read-only
// shared, "C" close, "X" open and close a further handle of the file. Answers "1"/"0", or
// "E:<code>" for an engine error.
class LockSide {
 public:
  // Do reads an op letter, an offset and a count. Fields that are missing keep 0 and 1, so "L 296"
  // locks one byte and "L 296 2" locks 296 and 297.
  explicit LockSide(std::string name) : FName(std::move(name)) {}
  std::string Do(const std::string& command) {
    std::istringstream in(command);
    char op = 0;
    int64_t offset = 0;
    int32_t count = 1;
    in >> op >> offset >> count;
    try {
      switch (op) {
        case 'L':
          // LockByte and the other lock calls take the count first and the offset second.
          return FFile->LockByte(count, offset) ? "1" : "0";
        case 'U':
          return FFile->UnlockByte(count, offset) ? "1" : "0";
        case 'T':
          return FFile->IsRegionLocked(count, offset) ? "1" : "0";
        case 'O':
        case 'R':
        case 'E': {
          // "O", "R" and "E" each replace the side's file object, dropping the earlier one. "E"
          // opens exclusive, for the last case.
          FFile = std::make_unique<TVLMDatabaseFile>();
          TVLMAccessMode access = op == 'R' ? amReadOnly : amReadWrite;
          TVLMShareMode share = op == 'E' ? smExclusive : smShared;
          FFile->OpenFile(FName, access, share);
          return "1";
        }
        case 'C':
          FFile->CloseFile();
          return "1";
        case 'X': {
          // Opens and closes a second handle of the same name without touching the side's own
          // file.
          TVLMDatabaseFile other;
          TVLMAccessMode access = amReadWrite;
          TVLMShareMode share = smShared;
          other.OpenFile(FName, access, share);
          other.CloseFile();
          return "1";
        }
        default:
          // An unknown letter answers "?".
          return "?";
      }
    } catch (const EVLMException& e) {
      // Engine errors become answers the table can expect. Any other exception leaves Do.
      return "E:" + std::to_string(e.NativeError);
    }
  }

 private:
  std::string FName;
  std::unique_ptr<TVLMDatabaseFile> FFile;
};

struct LockStep {
  char Who;  // 'A' this process's file, 'B' the peer (a handle here, or another process)
  std::string Command;
  // The answer the step must get, compared as a string.
  std::string Answer;
};
struct LockCase {
  const char* Name;
  std::vector<LockStep> Steps;
};

// Steps run in order, and each expects its own answer. In the first case A holds 296, so B's lock
// fails while B's test sees it held. B then takes 297, A is refused 297, and once A unlocks 296, B
// gets it. A test such as "T 295 3" covers 295 to 297 and so includes a lock on 296. Unlocking a
// byte that is no longer held answers 0. Offset 5000 lies past the end of the 400-byte file. In
// exclusive mode a lock answers 1 even when repeated, and a test answers 0.
const std::vector<LockCase>& LockCases() {
  // clang-format off
  static const std::vector<LockCase> cases = {
      {"AByteHeldByTheOtherSideIsLocked",
       {{'A', "O", "1"}, {'B', "O", "1"}, {'A', "L 296", "1"}, {'B', "L 296", "0"},
        {'B', "T 296", "1"}, {'B', "L 297", "1"}, {'A', "L 297", "0"}, {'A', "U 296", "1"},
        {'B', "L 296", "1"}}},
      {"ATestNeverDropsOrChangesALock",
       {{'A', "O", "1"}, {'B', "O", "1"}, {'A', "L 296", "1"}, {'A', "T 296", "1"},
        {'A', "T 295 3", "1"}, {'B', "T 296", "1"}, {'B', "T 290 10", "1"}, {'B', "L 296", "0"},
        {'A', "T 297", "0"}, {'B', "T 297", "0"}, {'B', "L 297", "1"}, {'A', "U 296", "1"},
        {'A', "U 296", "0"}}},
      {"LocksSurviveAnotherHandleOpenedAndClosed",
       {{'A', "O", "1"}, {'B', "O", "1"}, {'A', "L 296", "1"}, {'A', "X", "1"}, {'B', "X", "1"},
        {'B', "L 296", "0"}, {'A', "T 296", "1"}}},
      {"LocksGoWithTheClose",
       {{'A', "O", "1"}, {'B', "O", "1"}, {'B', "L 296 2", "1"}, {'A', "L 297", "0"},
        {'B', "C", "1"}, {'A', "L 297", "1"}, {'B', "O", "1"}, {'B', "L 296", "1"},
        {'B', "L 297", "0"}}},
      {"ReadOnlyOpensHoldTheirBytesAgainstEachOther",
       {{'A', "R", "1"}, {'B', "R", "1"}, {'A', "L 296", "1"}, {'B', "L 296", "0"},
        {'B', "T 296", "1"}, {'B', "L 297", "1"}, {'A', "T 297", "1"}, {'A', "U 296", "1"},
        {'B', "L 296", "1"}}},
      {"AReadOnlyAndAWritingOpenExcludeEachOther",
       {{'A', "R", "1"}, {'B', "O", "1"}, {'A', "L 296", "1"}, {'B', "L 296", "0"},
        {'B', "L 5000", "1"}, {'A', "L 5000", "0"}}},
      {"AnExclusiveOpenLocksWithoutTouchingTheFile",
       {{'A', "E", "1"}, {'A', "L 296", "1"}, {'A', "L 296", "1"}, {'A', "T 296", "0"},
        {'A', "U 296", "1"}, {'B', "O", "E:30364"}}},
  };
  // clang-format on
  return cases;
}

// The parameter is the case index and whether B is another process.
class DatabaseFileLocks : public ::testing::TestWithParam<std::tuple<size_t, bool>> {};

TEST_P(DatabaseFileLocks, Case) {
  const LockCase& c = LockCases()[std::get<0>(GetParam())];
  // A is always a side in this process. B is either a second side here, with its own handle of the
  // file, or another process.
  const bool process = std::get<1>(GetParam());
  test_support::ScratchFolder dir("sowbrook-dblocks");
  const std::string name = dir.File("locks.vdb");
  // A 400-byte file, so the bytes 296 and 297 lie inside it.
  PosixFileSystem().Create(name)->WriteAt(0, std::string(400, 'x').data(), 400);
  LockSide a(name);
  std::unique_ptr<LockSide> b;
  std::unique_ptr<test_support::ChildPeer> peer;
  if (process) {
    peer = std::make_unique<test_support::ChildPeer>(
        [name, side = std::make_shared<LockSide>(name)](const std::string& command) {
          return side->Do(command);
        });
  } else {
    b = std::make_unique<LockSide>(name);
  }
  for (size_t i = 0; i < c.Steps.size(); ++i) {
    const LockStep& s = c.Steps[i];
    // Steps are numbered from 1 in the trace. EXPECT_EQ lets later steps run after a mismatch.
    SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + s.Who + " " + s.Command);
    const std::string answer = s.Who == 'A' ? a.Do(s.Command)
                               : process    ? peer->Ask(s.Command)
                                            : b->Do(s.Command);
    EXPECT_EQ(answer, s.Answer);
  }
}

std::string LockCaseName(const ::testing::TestParamInfo<DatabaseFileLocks::ParamType>& info) {
  // The name is the case name plus "_Process" or "_Handle".
  return std::string(LockCases()[std::get<0>(info.param)].Name) +
         (std::get<1>(info.param) ? "_Process" : "_Handle");
}

// Every case index is paired with both kinds of peer: the seven cases give 14 tests.
INSTANTIATE_TEST_SUITE_P(Table, DatabaseFileLocks,
                         ::testing::Combine(::testing::Range<size_t>(0, LockCases().size()),
                                            ::testing::Bool()),
                         LockCaseName);

// A process that dies holding a lock byte leaves it free.
TEST(DatabaseFileLocksProcess, ADeadProcessLeavesItsBytesFree) {
  test_support::ScratchFolder dir("sowbrook-dblocks");
  const std::string name = dir.File("locks.vdb");
  PosixFileSystem().Create(name)->WriteAt(0, std::string(400, 'x').data(), 400);
  test_support::ChildPeer peer(
      [name, side = std::make_shared<LockSide>(name)](const std::string& command) {
        return side->Do(command);
      });
  EXPECT_EQ(peer.Ask("O"), "1");
  // The peer locks 296 and 297, and A sees 296 held while the peer is alive.
  EXPECT_EQ(peer.Ask("L 296 2"), "1");
  LockSide a(name);
  EXPECT_EQ(a.Do("O"), "1");
  EXPECT_EQ(a.Do("T 296"), "1");
  // Once the peer is killed, the same bytes test free, and A can lock both of them.
  peer.Kill();
  EXPECT_EQ(a.Do("T 296"), "0");
  EXPECT_EQ(a.Do("L 296 2"), "1");
}

}  // namespace
