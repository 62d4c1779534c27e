// The rollback journal: its format read back as far as it is sound, and what the next process
// finds after a process stopped at any moment of a commit or an allocation.
//
// - A journal cut at any length, or damaged in any record, gives the records before the damage
//   and never part of one; a header that is short or damaged gives nothing.
// - Crash images: the work of a phase (a transaction, a single write, a delete; the transaction
//   also encrypted) is stopped before each of its writes and truncations in turn (the plain
//   transaction also with every other write torn in half), and the files as they were then are
//   opened by a new process: it rolls the journal back, gives back the pages the stopped work
//   had taken, and finds exactly the rows before the phase or after it, with nothing for the
//   consistency checker.
// - Faults while rolling back: every failed write, sync or truncation of the rollback raises
//   and leaves the journal, and the next open rolls it back.
// - A read-only open that finds a journal refuses to read; two processes that find one at once
//   roll it back once.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/disk/VLMDiskJournal.h"
#include "engine/disk/VLMLeakedPages.h"
#include "platform/ChildProcess.h"
#include "tests/engine/disk/DiskFaultSupport.h"
#include "tests/engine/disk/DiskStressSupport.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace stress_test;
using disk_test::TCrashImageFileSystem;
using disk_test::TJournalWindow;
using disk_test::TStepFaultFileSystem;

constexpr char kFile[] = "journal.vdb";

// ---- The format ------------------------------------------------------------------------------

std::vector<uint8_t> JournalBytes(TMemoryFileSystem& files) {
  auto data = files.Find(VLMJournalName(kFile));
  return data ? data->Bytes : std::vector<uint8_t>{};
}

// A journal of three records (sizes 100, 4096 and 296), flushed.
std::vector<uint8_t> SampleJournal(std::vector<std::vector<uint8_t>>& images) {
  TMemoryFileSystem files;
  TVLMDiskJournal journal(files, kFile);
  journal.Begin(4096, 123456, 0, true);
  images.clear();
  const std::vector<std::pair<int32_t, int32_t>> records = {{7, 100}, {8, 4096}, {-1, 296}};
  for (const auto& [pageNo, size] : records) {
    std::vector<uint8_t> image(static_cast<size_t>(size));
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31 + pageNo);
    journal.Append(pageNo, 1000 + pageNo * 10, image.data(), size);
    images.push_back(image);
  }
  journal.Flush();
  return JournalBytes(files);
}

TEST(DiskJournalFormat, ASoundJournalGivesItsStartAndEveryRecord) {
  std::vector<std::vector<uint8_t>> images;
  const TVLMJournalContents contents = VLMParseJournal(SampleJournal(images));
  ASSERT_TRUE(contents.Sound);
  EXPECT_EQ(contents.Start.FileSize, 123456);
  EXPECT_EQ(contents.Start.PageSize, 4096u);
  ASSERT_EQ(contents.Records.size(), 3u);
  EXPECT_EQ(contents.Records[1].PageNo, 8);
  EXPECT_EQ(contents.Records[1].Offset, 1080);
  EXPECT_EQ(contents.Records[2].PageNo, -1);
  for (size_t i = 0; i < images.size(); ++i) EXPECT_EQ(contents.Records[i].Image, images[i]);
}

TEST(DiskJournalFormat, ACutJournalGivesTheWholeRecordsBeforeTheCut) {
  std::vector<std::vector<uint8_t>> images;
  const std::vector<uint8_t> bytes = SampleJournal(images);
  std::vector<size_t> ends;  // where each record ends
  size_t at = kJournalHeaderSize;
  for (const auto& image : images) {
    at += kJournalRecordHeaderSize + image.size() + kJournalRecordCheckSize;
    ends.push_back(at);
  }
  ASSERT_EQ(at, bytes.size());
  for (size_t length = 0; length < bytes.size(); ++length) {
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length));
    const TVLMJournalContents contents = VLMParseJournal(cut);
    if (length < static_cast<size_t>(kJournalHeaderSize)) {
      ASSERT_FALSE(contents.Sound) << length;
      continue;
    }
    size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= length) ++whole;
    ASSERT_TRUE(contents.Sound) << length;
    ASSERT_EQ(contents.Records.size(), whole) << length;
  }
}

TEST(DiskJournalFormat, ADamagedByteEndsTheJournalBeforeItsRecord) {
  std::vector<std::vector<uint8_t>> images;
  const std::vector<uint8_t> bytes = SampleJournal(images);
  struct TCase {
    size_t Offset;
    bool Sound;
    size_t Records;
  };
  const size_t second = kJournalHeaderSize + kJournalRecordHeaderSize + 100 + kJournalRecordCheckSize;
  const std::vector<TCase> cases = {
      {0, false, 0},                                       // magic
      {9, false, 0},                                       // nonce
      {20, false, 0},                                      // the old file size
      {60, false, 0},                                      // the header's check
      {kJournalHeaderSize, true, 0},                       // first record's page number
      {kJournalHeaderSize + 4, true, 0},                   // its count
      {kJournalHeaderSize + 50, true, 0},                  // its image
      {second + kJournalRecordHeaderSize + 4095, true, 1},  // the second's image, last byte
      {bytes.size() - 1, true, 2},                         // the last record's check
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> damaged = bytes;
    damaged[c.Offset] ^= 0x5A;
    const TVLMJournalContents contents = VLMParseJournal(damaged);
    EXPECT_EQ(contents.Sound, c.Sound) << c.Offset;
    EXPECT_EQ(contents.Records.size(), c.Records) << c.Offset;
  }
}

// ---- The window -----------------------------------------------------------------------------

std::vector<uint8_t> PageImage(int32_t pageNo, size_t size = 4096) {
  std::vector<uint8_t> image(size);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + pageNo * 13);
  return image;
}

// Records past the window go out to the file before the Flush, unsynced; every image can be had
// again (the early ones read back from the file), and the flushed journal holds every record
// in order.
TEST(DiskJournalWindow, RecordsPastTheWindowAreWrittenOutAndReadBack) {
  TJournalWindow window(3 * 4096);
  TStepFaultFileSystem files;
  TVLMDiskJournal journal(files, kFile);
  journal.Begin(4096, 1 << 20, 0, true);
  const int64_t syncs = files.Calls(TFaultOp::Sync);
  constexpr int32_t kPages = 20;
  for (int32_t pageNo = 4; pageNo < 4 + kPages; ++pageNo)
    journal.Append(pageNo, int64_t{pageNo} * 4096, PageImage(pageNo).data(), 4096);
  EXPECT_GT(JournalBytes(files.Inner()).size(), size_t{10} * 4096) << "written out early";
  EXPECT_EQ(files.Calls(TFaultOp::Sync), syncs) << "and not synced";
  for (int32_t pageNo = 4; pageNo < 4 + kPages; ++pageNo) {
    const uint8_t* image = journal.Image(int64_t{pageNo} * 4096, 4096);
    ASSERT_NE(image, nullptr) << pageNo;
    EXPECT_EQ(std::vector<uint8_t>(image, image + 4096), PageImage(pageNo)) << pageNo;
  }
  EXPECT_EQ(journal.Image(4 * 4096, 100), nullptr) << "another count";
  EXPECT_EQ(journal.Image(3 * 4096, 4096), nullptr) << "a page not in the journal";
  journal.Flush();
  EXPECT_EQ(files.Calls(TFaultOp::Sync), syncs + 1);
  const TVLMJournalContents contents = VLMParseJournal(JournalBytes(files.Inner()));
  ASSERT_TRUE(contents.Sound);
  ASSERT_EQ(contents.Records.size(), size_t{kPages});
  for (int32_t i = 0; i < kPages; ++i) {
    EXPECT_EQ(contents.Records[static_cast<size_t>(i)].PageNo, 4 + i);
    EXPECT_EQ(contents.Records[static_cast<size_t>(i)].Image, PageImage(4 + i));
  }
  journal.End();
  EXPECT_FALSE(files.Inner().Exists(VLMJournalName(kFile)));
}

// A failed write, early or at the Flush, forgets the records added since the last Flush (their
// pages must not be written over) and keeps the flushed ones; the journal goes on and its file
// holds the flushed records and those added after the failure, nothing else that is sound.
TEST(DiskJournalWindow, AFailedWriteForgetsTheRecordsSinceTheLastFlush) {
  TJournalWindow window(2 * 4096);
  for (const bool beforeAnyFlush : {true, false}) {
    SCOPED_TRACE(beforeAnyFlush ? "before any flush" : "after a flush");
    TStepFaultFileSystem files;
    TVLMDiskJournal journal(files, kFile);
    journal.Begin(4096, 1 << 20, 0, true);
    std::vector<int32_t> kept;
    if (!beforeAnyFlush) {
      for (int32_t pageNo = 4; pageNo < 9; ++pageNo) {
        journal.Append(pageNo, int64_t{pageNo} * 4096, PageImage(pageNo).data(), 4096);
        kept.push_back(pageNo);
      }
      journal.Flush();
    }
    files.Plan(TFaultOp::Write, 2);  // the second write-out from now
    int32_t pageNo = 20;
    EXPECT_EQ(test_support::CodeOf([&] {
                for (;; ++pageNo)
                  journal.Append(pageNo, int64_t{pageNo} * 4096, PageImage(pageNo).data(), 4096);
              }),
              kJournalWriteCode);
    files.Clear();
    for (int32_t lost = 20; lost <= pageNo; ++lost)
      EXPECT_FALSE(journal.Contains(int64_t{lost} * 4096)) << lost;
    for (const int32_t page : kept) {
      EXPECT_TRUE(journal.Contains(int64_t{page} * 4096)) << page;
      const uint8_t* image = journal.Image(int64_t{page} * 4096, 4096);
      ASSERT_NE(image, nullptr) << page;
      EXPECT_EQ(std::vector<uint8_t>(image, image + 4096), PageImage(page)) << page;
    }
    for (int32_t page = 40; page < 45; ++page) {
      journal.Append(page, int64_t{page} * 4096, PageImage(page).data(), 4096);
      kept.push_back(page);
    }
    journal.Flush();
    const TVLMJournalContents contents = VLMParseJournal(JournalBytes(files.Inner()));
    ASSERT_TRUE(contents.Sound);
    std::vector<int32_t> pages;
    for (const TVLMJournalRecord& record : contents.Records) {
      pages.push_back(record.PageNo);
      EXPECT_EQ(record.Image, PageImage(record.PageNo)) << record.PageNo;
    }
    EXPECT_EQ(pages, kept);
    journal.End();
  }
}

// Which pages the journal holds, and their images, whatever their number (a few, as a commit
// journals, or many): after flushed and pending records, a failed flush that forgets the
// pending ones, a page journalled again after it, and a new journal after End.
TEST(DiskJournalWindow, ThePagesHeldAreKnownAtEveryCountAndAfterAFailedFlush) {
  constexpr size_t kSize = 64;
  struct TCase {
    int32_t Flushed;
    int32_t Pending;
  };
  for (const TCase c : {TCase{0, 1}, TCase{0, 40}, TCase{5, 3}, TCase{30, 5}, TCase{31, 1},
                        TCase{32, 1}, TCase{33, 10}, TCase{40, 40}}) {
    SCOPED_TRACE(testing::Message() << c.Flushed << " flushed, " << c.Pending << " pending");
    TStepFaultFileSystem files;
    TVLMDiskJournal journal(files, kFile);
    journal.Begin(4096, 1 << 20, 0, true);
    // Pages 4, 6, 8, ... (odd pages never journalled), flushed ones first.
    auto offset = [](int32_t i) { return int64_t{4 + 2 * i} * 4096; };
    for (int32_t i = 0; i < c.Flushed; ++i)
      journal.Append(4 + 2 * i, offset(i), PageImage(4 + 2 * i, kSize).data(), kSize);
    journal.Flush();
    for (int32_t i = c.Flushed; i < c.Flushed + c.Pending; ++i)
      journal.Append(4 + 2 * i, offset(i), PageImage(4 + 2 * i, kSize).data(), kSize);
    for (int32_t i = 0; i < c.Flushed + c.Pending; ++i) {
      ASSERT_TRUE(journal.Contains(offset(i))) << i;
      ASSERT_FALSE(journal.Contains(offset(i) + 4096)) << i;
    }
    files.Plan(TFaultOp::Write, 1);
    EXPECT_EQ(test_support::CodeOf([&] { journal.Flush(); }), kJournalWriteCode);
    files.Clear();
    for (int32_t i = 0; i < c.Flushed + c.Pending; ++i) {
      const int32_t pageNo = 4 + 2 * i;
      if (i >= c.Flushed) {
        EXPECT_FALSE(journal.Contains(offset(i))) << pageNo << " forgotten";
        EXPECT_EQ(journal.Image(offset(i), kSize), nullptr) << pageNo;
        continue;
      }
      EXPECT_TRUE(journal.Contains(offset(i))) << pageNo;
      const uint8_t* image = journal.Image(offset(i), kSize);
      ASSERT_NE(image, nullptr) << pageNo;
      EXPECT_EQ(std::vector<uint8_t>(image, image + kSize), PageImage(pageNo, kSize)) << pageNo;
    }
    // A forgotten page journalled again: its new image.
    const int32_t again = c.Flushed;
    journal.Append(4 + 2 * again, offset(again), PageImage(99, kSize).data(), kSize);
    const uint8_t* image = journal.Image(offset(again), kSize);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(image, image + kSize), PageImage(99, kSize));
    journal.End();
    journal.Begin(4096, 1 << 20, 0, true);
    for (int32_t i = 0; i <= c.Flushed + c.Pending; ++i)
      EXPECT_FALSE(journal.Contains(offset(i))) << i;
    journal.End();
  }
}

// ---- Crash images ----------------------------------------------------------------------------

struct TPhase {
  std::string Name;
  std::function<void(TStressSession&)> Work;
  std::function<void(TRows&)> Change;  // what the work does to the rows
  bool CutsTheFile = false;            // the work's commit makes the file shorter
  // Rows the phase adds to the starting file before its work (the crash images start after).
  std::function<void(TStressSession&, TRows&)> Prepare = nullptr;
};

const std::vector<TPhase>& Phases() {
  static const std::vector<TPhase> phases = {
      {"transaction",
       [](TStressSession& s) {
         s.Session().StartTransaction();
         s.Put("PLANTS", 4, {40, 0, 2000}, false);
         s.Put("PLANTS", 1, {11, 1, 6000}, true);
         s.Delete("SOWINGS", 3);
         s.Session().Commit(true);
       },
       [](TRows& rows) {
         rows["PLANTS"][4] = {40, 0, 2000};
         rows["PLANTS"][1] = {11, 1, 6000};
         rows["SOWINGS"].erase(3);
       }},
      {"single write",
       [](TStressSession& s) { s.Put("SOWINGS", 5, {50, 0, 9000}, false); },
       [](TRows& rows) { rows["SOWINGS"][5] = {50, 0, 9000}; }},
      {"delete",
       [](TStressSession& s) { s.Delete("PLANTS", 2); },
       [](TRows& rows) { rows["PLANTS"].erase(2); }},
      // A row whose pages are the file's last ones (a BLOB chain the commit frees without
      // writing it): the commit cuts the file.
      {"shrinking transaction",
       [](TStressSession& s) {
         s.Session().StartTransaction();
         s.Delete("PLANTS", 7);
         s.Put("PLANTS", 1, {12, 1, 200}, true);
         s.Session().Commit(true);
       },
       [](TRows& rows) {
         rows["PLANTS"].erase(7);
         rows["PLANTS"][1] = {12, 1, 200};
       },
       true,
       [](TStressSession& s, TRows& rows) {
         s.Put("PLANTS", 7, {70, 0, 20000}, false);
         rows["PLANTS"][7] = {70, 0, 20000};
       }},
  };
  return phases;
}

// The file before every phase: both tables with three rows.
TRows StartingFile(TFileSystem& files, const TVLMCryptoInfo& crypto, std::unique_ptr<TStressSession>& session) {
  TStressSession::CreateDatabase(files, kFile, crypto);
  session = std::make_unique<TStressSession>(files, kFile, crypto);
  session->Put("PLANTS", 1, {10, 0, 300}, false);
  session->Put("PLANTS", 2, {20, 0, 5000}, false);
  session->Put("SOWINGS", 3, {30, 0, 100}, false);
  TRows rows;
  rows["PLANTS"][1] = {10, 0, 300};
  rows["PLANTS"][2] = {20, 0, 5000};
  rows["SOWINGS"][3] = {30, 0, 100};
  return rows;
}

// One phase, plain or encrypted.
struct TCrashCase {
  size_t Phase;
  bool Encrypted;
};

void PrintTo(const TCrashCase& c, std::ostream* out) {
  *out << Phases()[c.Phase].Name << (c.Encrypted ? ", encrypted" : "");
}

class DiskJournalCrash : public ::testing::TestWithParam<TCrashCase> {
 protected:
  DiskJournalCrash() { VLMRegisterDiskEngine(); }
  TVLMEngineScope FEngine;
};

TEST_P(DiskJournalCrash, TheNextProcessFindsTheRowsBeforeOrAfterAndAConsistentFile) {
  const TVLMCryptoInfo crypto =
      GetParam().Encrypted ? disk_test::Crypto(craBlowfish) : disk_test::Crypto(craNone);
  const TPhase& phase = Phases()[GetParam().Phase];
  // The changes the phase makes.
  int64_t changes = 0;
  TRows before;
  {
    TCrashImageFileSystem files;
    std::unique_ptr<TStressSession> session;
    before = StartingFile(files, crypto, session);
    if (phase.Prepare) phase.Prepare(*session, before);
    const int64_t start = files.Changes();
    const size_t size = files.Inner().Find(kFile)->Bytes.size();
    phase.Work(*session);
    changes = files.Changes() - start;
    if (phase.CutsTheFile) {
      ASSERT_LT(files.Inner().Find(kFile)->Bytes.size(), size);
    }
    session.reset();
  }
  ASSERT_GT(changes, 0);
  TRows after = before;
  phase.Change(after);
  int32_t rolledBack = 0;
  // Torn writes for the plain transaction, every other one (the others are stopped between
  // writes).
  const bool tear = GetParam().Phase == 0 && !GetParam().Encrypted;
  for (const bool cut : {false, true}) {
    if (cut && !tear) continue;
    for (int64_t n = 1; n <= changes; n += cut ? 2 : 1) {
      SCOPED_TRACE((cut ? "torn change " : "change ") + std::to_string(n));
      TCrashImageFileSystem files;
      std::unique_ptr<TStressSession> session;
      TRows prepared = StartingFile(files, crypto, session);
      if (phase.Prepare) phase.Prepare(*session, prepared);
      files.Plan(n, cut);
      phase.Work(*session);
      session.reset();
      ASSERT_TRUE(files.Taken());
      const std::unique_ptr<TMemoryFileSystem> image = files.Image();
      if (image->Exists(VLMJournalName(kFile))) ++rolledBack;
      TStressSession reader(*image, kFile, crypto);
      EXPECT_FALSE(image->Exists(VLMJournalName(kFile))) << "the journal is rolled back at open";
      std::vector<std::string> problems;
      TRows stored = reader.ReadAll(problems);
      EXPECT_TRUE(problems.empty()) << problems.front();
      EXPECT_TRUE(stored == before || stored == after) << Describe(stored);
      const TVLMCheckReport report = reader.Check();
      EXPECT_TRUE(report.IsClean()) << report.ToString();
      reader.Close();
      EXPECT_FALSE(image->Exists(VLMAllocationMarkName(kFile)))
          << "the last one out leaves no allocation mark";
    }
  }
  EXPECT_GT(rolledBack, 0) << "some images hold a journal";
}

INSTANTIATE_TEST_SUITE_P(Phases, DiskJournalCrash,
                         ::testing::Values(TCrashCase{0, false}, TCrashCase{1, false},
                                           TCrashCase{2, false}, TCrashCase{3, false},
                                           TCrashCase{0, true}, TCrashCase{3, true}),
                         [](const auto& info) {
                           std::string name = Phases()[info.param.Phase].Name;
                           for (char& c : name)
                             if (c == ' ') c = '_';
                           return name + (info.param.Encrypted ? "_encrypted" : "");
                         });

// ---- Rolling back -----------------------------------------------------------------------------

// A crash image of the transaction phase that holds a journal with every page of the commit
// (taken before the commit's last change), and the rows before the phase.
std::unique_ptr<TMemoryFileSystem> HotJournalImage(TRows& before) {
  const TPhase& phase = Phases()[0];
  int64_t changes = 0;
  {
    TCrashImageFileSystem files;
    std::unique_ptr<TStressSession> session;
    before = StartingFile(files, TVLMCryptoInfo(), session);
    const int64_t start = files.Changes();
    phase.Work(*session);
    changes = files.Changes() - start;
  }
  // The last images first: the latest one that still holds a journal.
  for (int64_t n = changes; n >= 1; --n) {
    TCrashImageFileSystem files;
    std::unique_ptr<TStressSession> session;
    StartingFile(files, TVLMCryptoInfo(), session);
    files.Plan(n);
    phase.Work(*session);
    session.reset();
    auto image = files.Image();
    const auto journal = image->Find(VLMJournalName(kFile));
    if (journal && VLMParseJournal(journal->Bytes).Records.size() > 2) return image;
  }
  return nullptr;
}

// Copies every file of `from` (the names given) into `to`.
void CopyFiles(TMemoryFileSystem& from, TFileSystem& to, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const auto data = from.Find(name);
    if (!data) continue;
    auto file = to.Create(name);
    if (!data->Bytes.empty()) file->WriteAt(0, data->Bytes.data(), static_cast<int64_t>(data->Bytes.size()));
    file->Close();
  }
}

class DiskJournalRollback : public ::testing::Test {
 protected:
  DiskJournalRollback() { VLMRegisterDiskEngine(); }
  TVLMEngineScope FEngine;
};

TEST_F(DiskJournalRollback, AFaultWhileRollingBackLeavesTheJournalForTheNextOpen) {
  TRows before;
  const std::unique_ptr<TMemoryFileSystem> image = HotJournalImage(before);
  ASSERT_NE(image, nullptr);
  const std::vector<std::string> names = {kFile, VLMJournalName(kFile), VLMAllocationMarkName(kFile)};
  struct TKind {
    const char* Name;
    TFaultOp Op;
    bool Cut;
  };
  const std::vector<TKind> kinds = {{"write", TFaultOp::Write, false},
                                    {"cut write", TFaultOp::Write, true},
                                    {"sync", TFaultOp::Sync, false},
                                    {"truncate", TFaultOp::Truncate, false}};
  // The calls of each kind that opening (the rollback) makes.
  std::vector<int64_t> counts;
  {
    TStepFaultFileSystem files;
    CopyFiles(*image, files.Inner(), names);
    std::vector<int64_t> start;
    for (const TKind& kind : kinds) start.push_back(files.Calls(kind.Op));
    TStressSession reader(files, kFile, TVLMCryptoInfo());
    for (size_t k = 0; k < kinds.size(); ++k) counts.push_back(files.Calls(kinds[k].Op) - start[k]);
  }
  int32_t faults = 0;
  for (size_t k = 0; k < kinds.size(); ++k) {
    for (int64_t n = 1; n <= counts[k]; ++n) {
      SCOPED_TRACE(std::string(kinds[k].Name) + " " + std::to_string(n));
      TStepFaultFileSystem files;
      CopyFiles(*image, files.Inner(), names);
      files.Plan(kinds[k].Op, n, kinds[k].Cut);
      try {
        TStressSession reader(files, kFile, TVLMCryptoInfo());
      } catch (const std::exception&) {
        ++faults;
        EXPECT_TRUE(files.Inner().Exists(VLMJournalName(kFile))) << "a failed rollback keeps its journal";
      }
      files.Clear();
      TStressSession reader(files.Inner(), kFile, TVLMCryptoInfo());
      EXPECT_FALSE(files.Inner().Exists(VLMJournalName(kFile)));
      ExpectRowsAndConsistency(reader, before);
    }
  }
  EXPECT_GT(faults, 0);
}

TEST_F(DiskJournalRollback, AReadOnlyOpenThatFindsAJournalRefusesToRead) {
  TRows before;
  const std::unique_ptr<TMemoryFileSystem> image = HotJournalImage(before);
  ASSERT_NE(image, nullptr);
  {
    TVLMLocalSession session(*image, DiskDataOn(*image));
    disk_test::SetUpDiskSession(session, kFile, TVLMCryptoInfo());
    session.ReadOnly = true;
    EXPECT_EQ(test_support::CodeOf([&] { session.SetConnected(true); }), kJournalReadOnlyCode);
  }
  EXPECT_TRUE(image->Exists(VLMJournalName(kFile)));
  TStressSession writer(*image, kFile, TVLMCryptoInfo());
  ExpectRowsAndConsistency(writer, before);
}

// Both open at once: one takes the lock byte and rolls back, the other waits for the byte and
// then finds no journal; both read the rows before the cut commit.
TEST_F(DiskJournalRollback, TwoProcessesThatFindAJournalAtOnceRollItBackOnce) {
  TRows before;
  const std::unique_ptr<TMemoryFileSystem> image = HotJournalImage(before);
  ASSERT_NE(image, nullptr);
  const std::vector<std::string> names = {kFile, VLMJournalName(kFile), VLMAllocationMarkName(kFile)};
  test_support::ScratchFolder dir("sowbrook-journal-peers");
  std::vector<std::string> onDisk;
  for (const std::string& name : names) onDisk.push_back(dir.File(name));
  for (size_t i = 0; i < names.size(); ++i) {
    const auto data = image->Find(names[i]);
    if (!data) continue;
    auto file = PosixFileSystem().Create(onDisk[i]);
    if (!data->Bytes.empty()) file->WriteAt(0, data->Bytes.data(), static_cast<int64_t>(data->Bytes.size()));
    file->Close();
  }
  // Each peer opens the file when told and says whether it found the rows before the commit.
  auto peer = [&]() {
    const std::string fileName = onDisk[0];
    const TRows expected = before;
    return std::make_unique<TChildProcess>([=](TChildChannel& channel) {
      VLMRegisterDiskEngine();
      TVLMEngineScope engine;
      channel.SendMessage("ready");
      if (channel.ReceiveMessage(30000) != "go") return 1;
      TStressSession session(PosixFileSystem(), fileName, TVLMCryptoInfo(), TVLMLockParams{200, 5});
      std::vector<std::string> problems;
      TRows stored = session.ReadAll(problems);
      for (const std::string& table : TableNames()) stored[table];
      TRows wanted = expected;
      for (const std::string& table : TableNames()) wanted[table];
      channel.SendMessage(problems.empty() && stored == wanted ? "before" : "other");
      if (channel.ReceiveMessage(30000) != "close") return 1;
      session.Close();
      return 0;
    });
  };
  auto first = peer();
  auto second = peer();
  ASSERT_EQ(first->Channel().ReceiveMessage(30000), "ready");
  ASSERT_EQ(second->Channel().ReceiveMessage(30000), "ready");
  first->Channel().SendMessage("go");
  second->Channel().SendMessage("go");
  EXPECT_EQ(first->Channel().ReceiveMessage(30000), "before");
  EXPECT_EQ(second->Channel().ReceiveMessage(30000), "before");
  first->Channel().SendMessage("close");
  second->Channel().SendMessage("close");
  EXPECT_EQ(first->Wait(30000), 0);
  EXPECT_EQ(second->Wait(30000), 0);
  EXPECT_FALSE(PosixFileSystem().Exists(onDisk[1]));
  TStressSession reader(PosixFileSystem(), onDisk[0], TVLMCryptoInfo());
  ExpectRowsAndConsistency(reader, before);
}

}  // namespace
