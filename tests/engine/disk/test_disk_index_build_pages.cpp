// An index added to a disk table that holds rows is built sorted, its pages taken from the
// free-space manager in runs as long as the build announces. On plain and Blowfish/CTS files:
// the index reads as the same index kept row by row, the file grows by its pages at once, and the
// consistency checker finds nothing. A storage fault (a failing write, sync, lock or truncation,
// or a write cut short) at each call of the build raises the engine's error and leaves a file that
// opens with its rows, either without the index or with all of it, and nothing for the checker.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/engine/disk/DiskFaultSupport.h"
#include "tests/engine/disk/DiskStressSupport.h"

namespace {

using namespace stress_test;
using disk_test::TStepFaultFileSystem;

constexpr char kFile[] = "build.vdb";
constexpr int32_t kRows = 900;

TRowState RowOf(int32_t id) {
  return TRowState{(id * 37) % 101, 0, 0};
}

TRows Expected() {
  TRows rows;
  for (int32_t id = 1; id <= kRows; ++id) rows["PLANTS"][id] = RowOf(id);
  rows["SOWINGS"];
  return rows;
}

void AddIndexByName(TVLMLocalSession& session) {
  TVLMLocalCursor cursor;
  cursor.FSession = &session;
  cursor.FTableName = "PLANTS";
  cursor.FExclusive = true;
  cursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  TVLMIndexDef index;
  index.Name = "BYNAME";
  index.Unique = true;
  index.AssignByNames({"NAME"}, {"ASC"}, {"CASE"});
  cursor.AddIndex(index);
  cursor.CloseTable();
}

// The IDs of PLANTS in the order of the index; false when the table has no such index.
bool IdsByIndex(TVLMLocalSession& session, const std::string& index, std::vector<int32_t>& ids) {
  TVLMLocalCursor cursor;
  cursor.FSession = &session;
  cursor.FTableName = "PLANTS";
  cursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  const bool has = cursor.GetIndexDefs()->GetIndexDefByName(index) != nullptr;
  ids.clear();
  if (has) {
    uint8_t* buffer = cursor.AllocateRecordBuffer();
    cursor.FCurrentRecordBuffer = buffer;
    cursor.SetIndexName(index);
    cursor.InternalFirst();
    while (cursor.GetRecordBuffer(grmNext) == grrOK) {
      int32_t id = 0;
      cursor.GetFieldData(kId, buffer, &id);
      ids.push_back(id);
    }
    cursor.FCurrentRecordBuffer = nullptr;
    cursor.FreeRecordBuffer(buffer);
  }
  cursor.CloseTable();
  return has;
}

struct TFileCase {
  const char* Name;
  TVLMCryptoInfo Crypto;
};

void PrintTo(const TFileCase& c, std::ostream* os) {
  *os << c.Name;
}

class DiskIndexBuildPages : public ::testing::TestWithParam<TFileCase> {
 protected:
  DiskIndexBuildPages() { VLMRegisterDiskEngine(); }

  // The file with its rows; IndexFirst: the index added before them (kept row by row).
  std::vector<uint8_t> MakeFile(bool IndexFirst) {
    TMemoryFileSystem files;
    TStressSession::CreateDatabase(files, kFile, GetParam().Crypto);
    {
      TStressSession session(files, kFile, GetParam().Crypto);
      if (IndexFirst) AddIndexByName(session.Session());
      session.PutRows("PLANTS", 1, kRows + 1, RowOf, false);
    }
    return files.Find(kFile)->Bytes;
  }
  static void PutFile(TMemoryFileSystem& files, const std::vector<uint8_t>& bytes) {
    files.Create(kFile)->WriteAt(0, bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  // The rows, the index (equal to Reference; with MayLack, or absent) and the checker's report
  // of the file.
  void ExpectFile(TMemoryFileSystem& files, const std::vector<int32_t>& Reference, bool MayLack) {
    TStressSession reader(files, kFile, GetParam().Crypto);
    const TVLMCheckReport report = reader.Check();
    EXPECT_TRUE(report.IsClean()) << report.ToString();
    std::vector<std::string> problems;
    EXPECT_TRUE(reader.ReadAll(problems) == Expected());
    EXPECT_TRUE(problems.empty()) << problems.front();
    reader.CloseCursors();
    std::vector<int32_t> ids;
    if (IdsByIndex(reader.Session(), "BYNAME", ids)) {
      EXPECT_EQ(ids, Reference);
    } else {
      EXPECT_TRUE(MayLack) << "the index is missing";
    }
  }

  TVLMEngineScope FEngine;
};

TEST_P(DiskIndexBuildPages, TheBuiltIndexReadsAsTheOneKeptRowByRow) {
  TMemoryFileSystem keptFiles;
  PutFile(keptFiles, MakeFile(true));
  std::vector<int32_t> kept;
  {
    TStressSession session(keptFiles, kFile, GetParam().Crypto);
    ASSERT_TRUE(IdsByIndex(session.Session(), "BYNAME", kept));
  }
  ASSERT_EQ(kept.size(), static_cast<size_t>(kRows));

  TStepFaultFileSystem files;
  PutFile(files.Inner(), MakeFile(false));
  const size_t sizeBefore = files.Inner().Find(kFile)->Bytes.size();
  {
    TStressSession session(files, kFile, GetParam().Crypto);
    const int64_t growths = files.Calls(TFaultOp::Truncate);
    AddIndexByName(session.Session());
    // The file grows twice: for the root and for the build's pages, all of them (one page at a
    // time grows it for each; pages taken ahead and given back would cut it once more).
    EXPECT_EQ(files.Calls(TFaultOp::Truncate) - growths, 2);
  }
  EXPECT_GT(files.Inner().Find(kFile)->Bytes.size(), sizeBefore + 4 * 4096);
  ExpectFile(files.Inner(), kept, false);
}

TEST_P(DiskIndexBuildPages, AFaultAtEveryStepOfTheBuildLeavesTheFileWithOrWithoutTheIndex) {
  const std::vector<uint8_t> base = MakeFile(false);
  std::vector<int32_t> built;
  struct TKind {
    const char* Name;
    TFaultOp Op;
    bool Cut;
  };
  const TKind kinds[] = {{"write", TFaultOp::Write, false},
                         {"cut write", TFaultOp::Write, true},
                         {"sync", TFaultOp::Sync, false},
                         {"lock", TFaultOp::Lock, false},
                         {"truncate", TFaultOp::Truncate, false}};
  // The calls of each kind the build makes, and the index it makes, from a run without faults.
  std::vector<int64_t> calls;
  {
    TStepFaultFileSystem files;
    PutFile(files.Inner(), base);
    TStressSession session(files, kFile, GetParam().Crypto, TVLMLockParams{1, 0});
    std::vector<int64_t> before;
    for (const TKind& kind : kinds) before.push_back(files.Calls(kind.Op));
    AddIndexByName(session.Session());
    for (size_t k = 0; k < std::size(kinds); ++k)
      calls.push_back(files.Calls(kinds[k].Op) - before[k]);
    ASSERT_TRUE(IdsByIndex(session.Session(), "BYNAME", built));
  }
  for (size_t k = 0; k < std::size(kinds); ++k) {
    for (int64_t n = 1; n <= calls[k]; ++n) {
      SCOPED_TRACE(std::string(kinds[k].Name) + " " + std::to_string(n));
      TStepFaultFileSystem files;
      PutFile(files.Inner(), base);
      {
        TStressSession session(files, kFile, GetParam().Crypto, TVLMLockParams{1, 0});
        files.Plan(kinds[k].Op, n, kinds[k].Cut);
        std::string raised;
        try {
          AddIndexByName(session.Session());
        } catch (const EVLMException&) {
          raised = "engine";
        }
        files.Clear();
        ASSERT_TRUE(files.Fired());
        // A refused lock may be retried; every other fault raises.
        if (kinds[k].Op != TFaultOp::Lock) {
          EXPECT_EQ(raised, "engine");
        }
        try {
          session.Close();
        } catch (const std::exception&) {
          // The fault may still show while closing.
        }
      }
      ExpectFile(files.Inner(), built, true);
      if (HasFatalFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DiskIndexBuildPages,
    ::testing::Values(TFileCase{"Plain", disk_test::Crypto(craNone)},
                      TFileCase{"Blowfish", disk_test::Crypto(craBlowfish, acmCTS, "sowing")}),
    [](const ::testing::TestParamInfo<TFileCase>& info) { return std::string(info.param.Name); });

}  // namespace
