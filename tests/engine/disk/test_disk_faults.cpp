// Storage faults at every step: a failing write, sync, lock or truncation, or a write cut short,
// at each call that creating a database (with its tables), inserting rows (connecting
// included), committing a transaction and closing make (the journal's calls included). The step
// raises the engine's error; afterwards the file opens again, its rows read back undamaged (the
// transaction's rows all there or none of them), and the consistency checker finds nothing. A
// creation that failed may leave no file, or one that does not open (the README's limits):
// counted and printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/disk/DiskFaultSupport.h"
#include "tests/engine/disk/DiskStressSupport.h"

namespace {

using namespace stress_test;
using disk_test::TStepFaultFileSystem;

constexpr char kFile[] = "faults.vdb";

// The work, in phases; each phase continues from the one before.
struct TWork {
  TStepFaultFileSystem Files;
  std::unique_ptr<TStressSession> Session;
};

const std::vector<std::pair<std::string, std::function<void(TWork&)>>>& Phases() {
  static const std::vector<std::pair<std::string, std::function<void(TWork&)>>> phases = {
      {"create",
       [](TWork& w) { TStressSession::CreateDatabase(w.Files, kFile, TVLMCryptoInfo()); }},
      {"insert",
       [](TWork& w) {
         w.Session = std::make_unique<TStressSession>(w.Files, kFile, TVLMCryptoInfo(),
                                                      TVLMLockParams{1, 0});
         w.Session->Put("PLANTS", 1, {10, 0, 300}, false);
         w.Session->Put("PLANTS", 2, {20, 0, 5000}, false);
         w.Session->Put("SOWINGS", 3, {30, 0, 100}, false);
       }},
      {"commit",
       [](TWork& w) {
         w.Session->Session().StartTransaction();
         w.Session->Put("PLANTS", 4, {40, 0, 2000}, false);
         w.Session->Put("PLANTS", 1, {11, 1, 6000}, true);
         w.Session->Delete("SOWINGS", 3);
         w.Session->Session().Commit(true);
       }},
      // PLANTS 1's BLOB chain, rewritten by the commit, holds the file's last pages: this
      // commit frees them without writing them and cuts the file.
      {"shrinking commit",
       [](TWork& w) {
         w.Session->Session().StartTransaction();
         w.Session->Delete("PLANTS", 1);
         w.Session->Put("PLANTS", 2, {21, 1, 100}, true);
         w.Session->Session().Commit(true);
       }},
      {"close", [](TWork& w) { w.Session->Close(); }},
  };
  return phases;
}

struct TKind {
  const char* Name;
  TFaultOp Op;
  bool Cut;
};

const std::vector<TKind>& Kinds() {
  static const std::vector<TKind> kinds = {{"write", TFaultOp::Write, false},
                                           {"cut write", TFaultOp::Write, true},
                                           {"sync", TFaultOp::Sync, false},
                                           {"lock", TFaultOp::Lock, false},
                                           {"truncate", TFaultOp::Truncate, false}};
  return kinds;
}

// The rows before and after the transaction of the "commit" phase.
TRows BeforeCommit() {
  TRows rows;
  rows["PLANTS"][1] = {10, 0, 300};
  rows["PLANTS"][2] = {20, 0, 5000};
  rows["SOWINGS"][3] = {30, 0, 100};
  return rows;
}
TRows AfterCommit() {
  TRows rows = BeforeCommit();
  rows["PLANTS"][4] = {40, 0, 2000};
  rows["PLANTS"][1] = {11, 1, 6000};
  rows["SOWINGS"].erase(3);
  return rows;
}
TRows AfterShrinkingCommit() {
  TRows rows = AfterCommit();
  rows["PLANTS"].erase(1);
  rows["PLANTS"][2] = {21, 1, 100};
  return rows;
}

class DiskFaults : public ::testing::Test {
 protected:
  DiskFaults() { VLMRegisterDiskEngine(); }
  TVLMEngineScope FEngine;
};

TEST_F(DiskFaults, AFaultAtEveryStepRaisesAndLeavesAConsistentFileThatOpens) {
  // The calls of each kind that each phase makes, from a run without faults.
  std::map<std::pair<size_t, size_t>, int64_t> calls;
  {
    TWork work;
    for (size_t p = 0; p < Phases().size(); ++p) {
      std::vector<int64_t> before;
      for (const TKind& kind : Kinds()) before.push_back(work.Files.Calls(kind.Op));
      const bool shrinking = Phases()[p].first == "shrinking commit";
      const size_t size = shrinking ? work.Files.Inner().Find(kFile)->Bytes.size() : 0;
      Phases()[p].second(work);
      if (shrinking) {
        ASSERT_LT(work.Files.Inner().Find(kFile)->Bytes.size(), size) << "the commit cuts the file";
      }
      for (size_t k = 0; k < Kinds().size(); ++k)
        calls[{p, k}] = work.Files.Calls(Kinds()[k].Op) - before[k];
    }
  }
  std::map<std::string, int32_t> tally;
  for (size_t p = 0; p < Phases().size(); ++p) {
    for (size_t k = 0; k < Kinds().size(); ++k) {
      const TKind& kind = Kinds()[k];
      for (int64_t n = 1; n <= calls[{p, k}]; ++n) {
        const std::string step = Phases()[p].first + ", " + kind.Name + " " + std::to_string(n);
        SCOPED_TRACE(step);
        TWork work;
        for (size_t before = 0; before < p; ++before) Phases()[before].second(work);
        work.Files.Plan(kind.Op, n, kind.Cut);
        std::string raised;
        try {
          Phases()[p].second(work);
        } catch (const EVLMException&) {
          raised = "engine";
        } catch (const std::exception& e) {
          raised = std::string("other: ") + e.what();
        }
        work.Files.Clear();
        ASSERT_TRUE(work.Files.Fired());
        // A failed lock call is a refusal the engine may retry; every other fault raises, but
        // for the allocation mark's count at a close (it stays counted, which only makes the
        // next lone open look for lost pages).
        const std::string& on = work.Files.FiredOn();
        const bool mark = on.size() > 6 && on.compare(on.size() - 6, 6, "-alloc") == 0;
        if (kind.Op != TFaultOp::Lock && !mark) {
          EXPECT_EQ(raised, "engine");
        }
        EXPECT_EQ(raised.rfind("other", 0), std::string::npos) << raised;
        if (work.Session) {
          try {
            work.Session->Close();
          } catch (const std::exception&) {
            // The fault may still show while closing.
          }
          work.Session.reset();
        }

        // The file afterwards, without faults.
        if (p == 0 && !work.Files.Inner().Exists(kFile)) {
          ++tally[Phases()[p].first + ": no file made"];
          continue;
        }
        std::unique_ptr<TStressSession> reader;
        try {
          reader = std::make_unique<TStressSession>(work.Files.Inner(), kFile, TVLMCryptoInfo());
        } catch (const std::exception& e) {
          // A database whose creation failed may be unusable; any later step leaves one that opens.
          if (p == 0) {
            ++tally[Phases()[p].first + ": the half-made file does not open"];
          } else {
            ADD_FAILURE() << "the file does not open: " << e.what();
          }
          continue;
        }
        const TVLMCheckReport report = reader->Check();
        EXPECT_TRUE(report.IsClean()) << report.ToString();
        ++tally[Phases()[p].first + (report.IsClean() ? ": clean" : ": checker findings")];
        if (p > 0 || reader->Session().TableExists("SOWINGS")) {
          std::vector<std::string> problems;
          TRows stored;
          try {
            stored = reader->ReadAll(problems);
          } catch (const std::exception& e) {
            ADD_FAILURE() << "the rows do not read back: " << e.what();
          }
          EXPECT_TRUE(problems.empty()) << problems.front();
          if (Phases()[p].first == "commit") {
            EXPECT_TRUE(stored == BeforeCommit() || stored == AfterCommit()) << Describe(stored);
          }
          if (Phases()[p].first == "shrinking commit") {
            EXPECT_TRUE(stored == AfterCommit() || stored == AfterShrinkingCommit())
                << Describe(stored);
          }
        }
      }
    }
  }
  for (const auto& [what, count] : tally) std::printf("  %4d  %s\n", count, what.c_str());
}


// A session goes on after a write that another process's locks refused part way (as the stress
// workers do: a refused unit is tried again, then the next one comes): the refused write leaves
// nothing behind. Every lock call of each unit in turn starts the refusals (every lock taken
// after it is refused until the unit has raised); the unit is then tried again, the remaining
// units run, and the file holds exactly the rows of every unit, consistent.
struct TUnit {
  const char* Name;
  bool Transaction;
  std::function<void(TStressSession&)> Run;
};

const std::vector<TUnit>& Units() {
  static const std::vector<TUnit> units = {
      {"insert", false, [](TStressSession& s) { s.Put("PLANTS", 1, {10, 0, 300}, false); }},
      {"insert with a large BLOB", false,
       [](TStressSession& s) { s.Put("PLANTS", 2, {20, 0, 9000}, false); }},
      {"insert into the second table", false,
       [](TStressSession& s) { s.Put("SOWINGS", 5, {50, 0, 700}, false); }},
      {"update", false, [](TStressSession& s) { s.Put("PLANTS", 1, {11, 1, 6000}, true); }},
      {"delete", false, [](TStressSession& s) { s.Delete("PLANTS", 2); }},
      {"transaction", true,
       [](TStressSession& s) {
         s.Session().StartTransaction();
         s.Put("PLANTS", 3, {30, 0, 2500}, false);
         s.Put("PLANTS", 1, {12, 2, 100}, true);
         s.Delete("SOWINGS", 5);
         s.Session().Commit(true);
       }},
  };
  return units;
}

TRows AfterUnits() {
  TRows rows;
  rows["PLANTS"][1] = {12, 2, 100};
  rows["PLANTS"][3] = {30, 0, 2500};
  rows["SOWINGS"];
  return rows;
}

// The commits again with a journal window of two pages, so that they write their records out
// before their flush (and a failed page write puts pages back from records read back from the
// journal file): a failure at each of their writes and syncs raises, and the file afterwards
// opens clean with the rows before the commit or after it.
TEST_F(DiskFaults, CommitsThatWriteTheirJournalOutEarlyFailAtEveryWriteCleanly) {
  disk_test::TJournalWindow window(2 * 4096);
  // (Cut writes and the other kinds are the test above's; these are the calls whose order the
  // window changes.)
  const TKind kinds[] = {{"write", TFaultOp::Write, false}, {"sync", TFaultOp::Sync, false}};
  int32_t steps = 0;
  for (size_t p = 0; p < Phases().size(); ++p) {
    const std::string& phase = Phases()[p].first;
    if (phase != "commit" && phase != "shrinking commit") continue;
    const TRows before = phase == "commit" ? BeforeCommit() : AfterCommit();
    const TRows after = phase == "commit" ? AfterCommit() : AfterShrinkingCommit();
    for (const TKind& kind : kinds) {
      for (int64_t n = 1;; ++n) {
        SCOPED_TRACE(phase + ", " + kind.Name + " " + std::to_string(n));
        TWork work;
        for (size_t earlier = 0; earlier < p; ++earlier) Phases()[earlier].second(work);
        work.Files.Plan(kind.Op, n, kind.Cut);
        bool raised = false;
        try {
          Phases()[p].second(work);
        } catch (const EVLMException&) {
          raised = true;
        }
        const bool fired = work.Files.Fired();
        work.Files.Clear();
        if (!fired) break;  // every step of the phase tried
        ++steps;
        EXPECT_TRUE(raised);
        try {
          work.Session->Close();
        } catch (const std::exception&) {
          // The fault may still show while closing.
        }
        work.Session.reset();
        TStressSession reader(work.Files.Inner(), kFile, TVLMCryptoInfo());
        const TVLMCheckReport report = reader.Check();
        EXPECT_TRUE(report.IsClean()) << report.ToString();
        std::vector<std::string> problems;
        const TRows stored = reader.ReadAll(problems);
        EXPECT_TRUE(problems.empty()) << problems.front();
        EXPECT_TRUE(stored == before || stored == after) << Describe(stored);
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_GT(steps, 10);
}

TEST_F(DiskFaults, AWriteRefusedAtAnyLockLeavesNothingForTheSessionsNextCommit) {
  std::vector<int64_t> lockCalls;
  {
    TWork work;
    TStressSession::CreateDatabase(work.Files, kFile, TVLMCryptoInfo());
    TStressSession session(work.Files, kFile, TVLMCryptoInfo(), TVLMLockParams{1, 0});
    for (const TUnit& unit : Units()) {
      const int64_t before = work.Files.Calls(TFaultOp::Lock);
      unit.Run(session);
      lockCalls.push_back(work.Files.Calls(TFaultOp::Lock) - before);
    }
    session.Close();
    TStressSession reader(work.Files.Inner(), kFile, TVLMCryptoInfo());
    ExpectRowsAndConsistency(reader, AfterUnits());
  }
  int32_t refused = 0;
  for (size_t u = 0; u < Units().size(); ++u) {
    for (int64_t n = 1; n <= lockCalls[u]; ++n) {
      SCOPED_TRACE(std::string(Units()[u].Name) + ", refusals from lock call " + std::to_string(n));
      TWork work;
      TStressSession::CreateDatabase(work.Files, kFile, TVLMCryptoInfo());
      {
        TStressSession session(work.Files, kFile, TVLMCryptoInfo(), TVLMLockParams{1, 0});
        for (size_t before = 0; before < u; ++before) Units()[before].Run(session);
        work.Files.Refuse(n);
        bool raised = false;
        try {
          Units()[u].Run(session);
        } catch (const EVLMException&) {
          raised = true;
          // The rollback goes through while the locks are still refused: pages the transaction
          // took that cannot be given back stay taken until the file is next opened alone.
          if (session.Session().GetInTransaction()) {
            EXPECT_NO_THROW(session.Session().Rollback());
          }
        }
        work.Files.Clear();
        if (raised) {
          ++refused;
          ASSERT_NO_THROW(Units()[u].Run(session)) << "the unit tried again";
        }
        for (size_t after = u + 1; after < Units().size(); ++after) Units()[after].Run(session);
        session.Close();
      }
      TStressSession reader(work.Files.Inner(), kFile, TVLMCryptoInfo());
      ExpectRowsAndConsistency(reader, AfterUnits());
      if (HasFailure()) return;
    }
  }
  std::printf("  %d refused units tried again\n", refused);
}


// Inside a transaction a refused write is undone on its own: the transaction goes on, commits,
// and holds its other writes only.
TEST_F(DiskFaults, AWriteRefusedInsideATransactionLeavesTheTransactionsOtherWrites) {
  for (int64_t n = 1;; ++n) {
    SCOPED_TRACE("refusals from lock call " + std::to_string(n));
    TWork work;
    TStressSession::CreateDatabase(work.Files, kFile, TVLMCryptoInfo());
    TRows expected;
    bool refused = false;
    {
      TStressSession session(work.Files, kFile, TVLMCryptoInfo(), TVLMLockParams{1, 0});
      session.Put("PLANTS", 1, {10, 0, 300}, false);
      session.Session().StartTransaction();
      session.Put("PLANTS", 2, {20, 0, 100}, false);
      session.Put("PLANTS", 1, {11, 1, 200}, true);
      work.Files.Refuse(n);
      try {
        session.Put("PLANTS", 3, {30, 0, 9000}, false);
        expected["PLANTS"][3] = {30, 0, 9000};
      } catch (const EVLMException&) {
        refused = true;
      }
      try {
        session.Put("PLANTS", 1, {12, 2, 7000}, true);
        expected["PLANTS"][1] = {12, 2, 7000};
      } catch (const EVLMException&) {
        refused = true;
        expected["PLANTS"][1] = {11, 1, 200};
      }
      work.Files.Clear();
      session.Session().Commit(true);
      expected["PLANTS"][2] = {20, 0, 100};
      session.Close();
    }
    TStressSession reader(work.Files.Inner(), kFile, TVLMCryptoInfo());
    ExpectRowsAndConsistency(reader, expected);
    if (HasFailure() || !refused) return;
  }
}

// A table of large rows (a row of 9,005 bytes takes a chain of three pages), written and read
// through a local cursor of a stress session.
constexpr int32_t kBigBytes = 9000;

std::string BigBytesOf(int32_t id) {
  std::string bytes(static_cast<size_t>(kBigBytes), '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(id * 131 + i * 7 + i / 4056);
  return bytes;
}

class TBigRows {
 public:
  explicit TBigRows(TVLMLocalSession& session) {
    C.FSession = &session;
    C.FTableName = "BIG";
    C.FKeepTable = true;
  }
  ~TBigRows() {
    if (Buffer == nullptr) return;
    C.FCurrentRecordBuffer = nullptr;
    C.CloseTable();
    C.FreeRecordBuffer(Buffer);
  }
  TBigRows(const TBigRows&) = delete;
  TBigRows& operator=(const TBigRows&) = delete;

  void Create() {
    TVLMFieldDefs fields;
    TVLMIndexDefs indexes;
    memengine_test::AddField(fields, "ID", aftInteger, 0);
    memengine_test::AddField(fields, "DATA", aftBytes, kBigBytes);
    memengine_test::AddIndex(indexes, "BYID", "ID", true);
    C.CreateTable(&fields, &indexes, nullptr);
  }
  void Open() {
    C.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    Buffer = C.AllocateRecordBuffer();
    C.FCurrentRecordBuffer = Buffer;
  }
  void Insert(int32_t id) {
    C.InternalInitRecord(Buffer, true);
    C.SetFieldData(0, Buffer, &id);
    const std::string bytes = BigBytesOf(id);
    C.SetFieldData(1, Buffer, bytes.data());
    C.InternalPost(true);
    if (C.FStatusCode != kVLMStatusOK) throw EVLMException(0, C.FStatusMessage);
  }
  // The Ids in file order and in the index's; a row whose bytes do not follow from its Id is
  // reported as -1.
  std::vector<int32_t> Ids(const std::string& index) {
    C.SetIndexName(index);
    C.InternalFirst();
    std::vector<int32_t> ids;
    std::string bytes(static_cast<size_t>(kBigBytes), '\0');
    while (C.GetRecordBuffer(grmNext) == grrOK) {
      int32_t id = 0;
      C.GetFieldData(0, Buffer, &id);
      C.GetFieldData(1, Buffer, bytes.data());
      ids.push_back(bytes == BigBytesOf(id) ? id : -1);
    }
    C.SetIndexName("");
    // File order is the pages' order, which need not be the Ids'.
    if (index.empty()) std::sort(ids.begin(), ids.end());
    return ids;
  }

  TVLMLocalCursor C;
  uint8_t* Buffer = nullptr;
};

// A large row's insert that fails between the pages of its chain (a page of the chain refused or
// not written: every lock call, write and truncation in turn, from the insert's start on) inside
// a transaction that goes on: the failed insert leaves nothing, the transaction's other rows are
// committed, and the file is consistent.
TEST_F(DiskFaults, ALargeRowsInsertFailingBetweenItsPagesInsideATransactionLeavesTheOtherRows) {
  struct TFault {
    const char* Name;
    TFaultOp Op;
    bool Refusal;
  };
  const TFault faults[] = {{"lock refused", TFaultOp::Lock, true},
                           {"write", TFaultOp::Write, false},
                           {"truncate", TFaultOp::Truncate, false}};
  int32_t failed = 0;
  // The rows the transaction stores before the failing one move where the page runs it takes
  // its pages from end, so that some fault falls between two pages of the failing row's chain.
  for (int32_t before = 0; before < 3; ++before) {
    for (const TFault& fault : faults) {
      for (int64_t n = 1;; ++n) {
        SCOPED_TRACE(std::string(fault.Name) + " from call " + std::to_string(n) + " after " +
                     std::to_string(before) + " rows");
        TWork work;
        TStressSession::CreateDatabase(work.Files, kFile, TVLMCryptoInfo());
        bool raised = false;
        std::vector<int32_t> expected = {1, 2, 4};
        for (int32_t i = 0; i < before; ++i) expected.push_back(10 + i);
        {
          TStressSession session(work.Files, kFile, TVLMCryptoInfo(), TVLMLockParams{1, 0});
          TBigRows(session.Session()).Create();
          TBigRows rows(session.Session());
          rows.Open();
          rows.Insert(1);
          session.Session().StartTransaction();
          rows.Insert(2);
          for (int32_t i = 0; i < before; ++i) rows.Insert(10 + i);
          if (fault.Refusal)
            work.Files.Refuse(n);
          else
            work.Files.Plan(fault.Op, n);
          try {
            rows.Insert(3);
            expected.push_back(3);
          } catch (const EVLMException&) {
            raised = true;
          }
          const bool fired = fault.Refusal || work.Files.Fired();
          work.Files.Clear();
          if (!fired && !raised) break;  // the insert made fewer calls than n: every step tried
          std::sort(expected.begin(), expected.end());
          rows.Insert(4);
          session.Session().Commit(true);
          EXPECT_EQ(rows.Ids(""), expected);
          EXPECT_EQ(rows.Ids("BYID"), expected);
        }
        if (raised) ++failed;
        TStressSession reader(work.Files.Inner(), kFile, TVLMCryptoInfo());
        TBigRows rows(reader.Session());
        rows.Open();
        EXPECT_EQ(rows.Ids(""), expected);
        EXPECT_EQ(rows.Ids("BYID"), expected);
        const TVLMCheckReport report = reader.Check();
        EXPECT_TRUE(report.IsClean()) << report.ToString();
        if (HasFailure()) return;
        if (fault.Refusal && !raised) break;
      }
    }
  }
  EXPECT_GT(failed, 0);
  std::printf("  %d failed large-row inserts\n", failed);
}

}  // namespace
