// Restructure, repair and import of a table of a database file whose writes or syncs fail: the
// file lives in a file system that fails the n-th write or sync (tests/engine/disk's step fault
// file system, handed to the disk engine through its maker), and each operation runs once per
// planned fault. Whatever the operation answers, the source table keeps every row, its index
// and the foreign key another table holds on it once the file is opened again, the log names
// the failure in one message, and the consistency checker finds nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMDefinitions.h"
#include "engine/access/VLMTable.h"
#include "engine/core/VLMDatabaseDataFactory.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "platform/StringList.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/engine/access/TableTestSupport.h"
#include "tests/engine/disk/DiskFaultSupport.h"

namespace table_copying_faults_test {

enum class TOperation { Restructure, Repair, Import };

const char* OperationName(TOperation Operation) {
  switch (Operation) {
    case TOperation::Restructure:
      return "restructure";
    case TOperation::Repair:
      return "repair";
    case TOperation::Import:
      return "import";
  }
  return "";
}

class TableCopyingFaults : public access_test::AccessTest {
 protected:
  void SetUp() override {
    FSavedFactory = VLMDatabaseDataFactoryFor(TVLMEngineKind::Disk);
    VLMSetDiskDatabaseDataFactory([this](const TVLMBaseSession& Session) {
      auto data = std::make_unique<TVLMDiskDatabaseData>(FFiles);
      data->SetCryptoInfo(Session.CryptoInfo);
      return std::unique_ptr<TVLMDatabaseData>(std::move(data));
    });
  }
  void TearDown() override {
    FTables.clear();
    FDatabase.reset();  // the last session goes: the file's objects with it, before FFiles
    VLMRegisterDatabaseDataFactory(TVLMEngineKind::Disk, FSavedFactory);
  }

  // A new file of its own with CROP (CODE primary, LABEL with BY_LABEL, WEEKS; three rows) and
  // BED (NO, CROP_CODE), empty, holding the foreign key BED_CROP on CROP; the database open.
  void MakeWorld() {
    FTables.clear();
    FDatabase.reset();
    const std::string file = Path("garden-" + std::to_string(++FWorlds) + ".vdb");
    // The file lives in FFiles; the component asks the real file system whether it is there,
    // so an empty stand-in of the name answers that.
    std::ofstream(file).put('\0');
    FDatabase.reset(NewComponent<TVLMDatabase>(DefaultSession));
    FDatabase->SetDatabaseName("Faulty" + std::to_string(FWorlds));
    FDatabase->SetDatabaseFileName(file);
    FDatabase->LockParams().SetLockParams({1, 0});
    FDatabase->CreateDatabase();
    FDatabase->Open();
    TVLMTable& crop = Table("CROP");
    TVLMTable& bed = Table("BED");
    table_test::MakeCropAndBed(crop, bed, fkaDefault);
  }

  TVLMTable& Table(const std::string& Name) {
    auto table = std::make_unique<TVLMTable>(nullptr);
    table->SetDatabaseName(FDatabase->DatabaseName());
    table->SetTableName(Name);
    FTables.push_back(std::move(table));
    return *FTables.back();
  }

  // Runs the operation on CROP; its log.
  std::string Run(TOperation Operation, bool& Result) {
    std::string log;
    TVLMTable& crop = Table("CROP");
    switch (Operation) {
      case TOperation::Restructure:
        Result = crop.RestructureTable(log);
        break;
      case TOperation::Repair:
        Result = crop.RepairTable(log, false);
        break;
      case TOperation::Import: {
        crop.Open();
        Result = Table("CROP_COPY").ImportTable(crop, log);
        crop.Close();
        break;
      }
    }
    return log;
  }

  std::string RowsOf(const std::string& Name) {
    TVLMTable& table = Table(Name);
    table.SetIndexName("BY_LABEL");
    table.Open();
    const std::string rows = table_test::Rows(table, "CODE;LABEL;WEEKS");
    table.Close();
    return rows;
  }

  // The file opened again: every row of CROP in CROP (or, after a repair that lost rows, in
  // the original it kept aside and names in Log), BED's key on CROP, the checker clean. The
  // tables left beside them, ";"-joined.
  std::string ExpectWholeAfterReopening(const std::string& Log) {
    FTables.clear();
    FDatabase->Close();
    FDatabase->Open();
    constexpr char kWhole[] = "3/beet/10 2/kale/12 1/rye/30";
    const size_t kept = Log.find("The original table is kept as '");
    if (kept == std::string::npos) {
      EXPECT_EQ(RowsOf("CROP"), kWhole);
    } else {
      const size_t from = kept + 31;
      EXPECT_EQ(RowsOf(Log.substr(from, Log.find('\'', from) - from)), kWhole);
    }
    TVLMTable& bed = Table("BED");
    bed.Open();
    EXPECT_EQ(bed.ForeignKeyDefs().Count(), 1);
    if (bed.ForeignKeyDefs().Count() == 1) {
      EXPECT_EQ(bed.ForeignKeyDefs().Defs(0)->ReferenceTableName, "CROP");
    }
    bed.Close();
    auto* data = dynamic_cast<TVLMDiskDatabaseData*>(FDatabase->Handle()->GetDatabaseData());
    EXPECT_NE(data, nullptr);
    if (data != nullptr) {
      const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
      if (Log.find("Cannot delete table due to error: ") != std::string::npos &&
          Log.find("Page changes of session -2 were not applied") != std::string::npos) {
        // The drop of the original failed while the disk engine freed its pages: the pages it
        // could not give back stay marked in use (the disk engine's own rule); nothing else.
        std::string text = report.ToString();
        for (size_t at = 0; (at = text.find("the free-space bitmaps: PFS bit of page ")) !=
                            std::string::npos;) {
          text.erase(at, text.find('\n', at) - at + 1);
        }
        EXPECT_EQ(text.find_first_not_of("\n"), std::string::npos) << report.ToString();
      } else {
        EXPECT_TRUE(report.IsClean()) << report.ToString();
      }
    }
    TStringList list;
    FDatabase->GetTablesList(&list);
    std::string others;
    for (int32_t i = 0; i < list.Count(); ++i) {
      if (list[i] == "CROP" || list[i] == "BED") continue;
      others += (others.empty() ? "" : ";") + list[i];
    }
    return others;
  }

  // Plans a fault of Kind at each of up to Samples calls of the operation (every call when it
  // makes no more) and checks each run.
  void FailEachStep(TOperation Operation, TFaultOp Kind, int64_t Samples) {
    MakeWorld();
    const int64_t before = FFiles.Calls(Kind);
    bool result = false;
    std::string log = Run(Operation, result);
    ASSERT_TRUE(result) << log;
    const int64_t calls = FFiles.Calls(Kind) - before;
    ASSERT_GT(calls, 0);
    const int64_t stride = calls > Samples ? (calls + Samples - 1) / Samples : 1;
    for (int64_t n = 1; n <= calls; n += stride) {
      SCOPED_TRACE(std::string(OperationName(Operation)) + ", call " + std::to_string(n) +
                   " of " + std::to_string(calls));
      MakeWorld();
      FFiles.Plan(Kind, n);
      log = Run(Operation, result);
      const bool fired = FFiles.Fired();
      FFiles.Clear();
      SCOPED_TRACE("log: " + log);
      EXPECT_TRUE(fired);
      if (!result || !log.empty()) {
        // One message, naming the operation (import logs its own texts).
        const std::string lead = Operation == TOperation::Import
                                     ? std::string("Error importing table. ")
                                     : std::string("Error - ") + OperationName(Operation) +
                                           " table 'CROP' failed. ";
        EXPECT_EQ(log.rfind(lead, 0), 0U) << log;
        EXPECT_EQ(log.find(lead, 1), std::string::npos) << log;
      }
      const std::string others = ExpectWholeAfterReopening(log);
      // A table left over is the import's, or one a failure left under its temporary name
      // (reported in the log).
      if (!others.empty() && others != "CROP_COPY") {
        EXPECT_EQ(others.rfind("TEMP_TABLE_CROP_", 0), 0U) << others;
        EXPECT_FALSE(log.empty()) << others;
      }
    }
  }

  TVLMDatabaseDataFactory FSavedFactory;
  disk_test::TStepFaultFileSystem FFiles;
  std::unique_ptr<TVLMDatabase> FDatabase;
  std::vector<std::unique_ptr<TVLMTable>> FTables;
  int32_t FWorlds = 0;
};

TEST_F(TableCopyingFaults, RestructureWithAFailingWriteOrSync) {
  FailEachStep(TOperation::Restructure, TFaultOp::Write, 16);
  FailEachStep(TOperation::Restructure, TFaultOp::Sync, 8);
}

TEST_F(TableCopyingFaults, RepairWithAFailingWriteOrSync) {
  FailEachStep(TOperation::Repair, TFaultOp::Write, 10);
  FailEachStep(TOperation::Repair, TFaultOp::Sync, 6);
}

TEST_F(TableCopyingFaults, ImportWithAFailingWriteOrSync) {
  FailEachStep(TOperation::Import, TFaultOp::Write, 8);
  FailEachStep(TOperation::Import, TFaultOp::Sync, 4);
}

}  // namespace table_copying_faults_test
