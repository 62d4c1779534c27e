// Deletes and updates of records whose key lies in a long run of equal keys of an index (a link
// column that most rows share, as schedule rows share plant 0): the delete finds the record's
// entry among thousands of equal keys spread over many leaves. Random deletes and key changes
// from a logged seed, each batch checked against a model (the records of every key read through
// the index, the count), over MEMORY and disk files plain and Blowfish/CTS, the checker over the
// file after every batch. (TEMP tables hold results and refuse single-record deletes: the trees
// of a TEMP store are covered by test_btree_equal_key_runs.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "AOTestSupport.h"
#include "engine/access/VLMQuery.h"
#include "engine/sql/VLMQueryProcessor.h"
#include "tests/support/TestSeed.h"

namespace equal_key_deletes_test {

enum class TStorage { Memory, Disk, EncryptedDisk };

constexpr int32_t kRows = 1500;
// The keys: most rows 0, a few 1 and 2, every seventh NULL.
int32_t InitialGroup(int32_t Id) {
  if (Id % 7 == 0) return -1;
  return Id % 11 == 0 ? 1 : (Id % 13 == 0 ? 2 : 0);
}

class EqualKeyDeletes : public ao_test::AOTest, public ::testing::WithParamInterface<TStorage> {
 protected:
  void SetUp() override {
    AOTest::SetUp();
    VLMRegisterSQLProcessor();
    const TStorage storage = GetParam();
    FName = storage == TStorage::Memory ? "MEMORY" : "Beds";
    if (storage != TStorage::Memory) {
      FDatabase = NewComponent<TVLMDatabase>(DefaultSession);
      FDatabase->SetDatabaseName(FName);
      FDatabase->SetDatabaseFileName(FDir.File("beds.vdb"));
      if (storage == TStorage::EncryptedDisk) {
        FDatabase->CryptoParams().SetCryptoAlgorithm(craBlowfish);
        FDatabase->CryptoParams().SetCryptoMode(acmCTS);
        FDatabase->CryptoParams().SetPassword("sowing-and-harvest");
      }
      FDatabase->CreateDatabase();
      FDatabase->Open();
    }
    std::vector<ao_test::TRow> rows;
    for (int32_t id = 1; id <= kRows; ++id) {
      const int32_t group = InitialGroup(id);
      rows.push_back({std::to_string(id), group < 0 ? "null" : std::to_string(group), "r"});
      FModel[id] = group;
    }
    // One commit for the rows of a file, not one for each.
    if (FDatabase != nullptr) FDatabase->StartTransaction();
    FKept = ao_test::MakeOpenTable(
        FName, "RUNS", {{"ID", aftInteger}, {"GRP", aftInteger}, {"NOTE", aftString, 8}}, rows,
        {{"BY_ID", "ID"}, {"BY_GRP", "GRP"}});
    if (FDatabase != nullptr) FDatabase->Commit();
    FQuery = std::make_unique<TVLMQuery>(nullptr);
    FQuery->SetDatabaseName(FName);
    FQuery->SetParamCheck(false);
  }
  void TearDown() override {
    FQuery.reset();
    if (FKept != nullptr) {
      FKept->Close();
      FKept->DeleteTable();
      FKept.reset();
    }
    if (FDatabase != nullptr) ao_test::CheckAndCloseDatabase(FDatabase);
    VLMSetSQLProcessorFactory(nullptr);
    AOTest::TearDown();
  }

  int32_t Exec(const std::string& Text) {
    SCOPED_TRACE(Text);
    FQuery->Close();
    FQuery->SQL().SetText(Text);
    try {
      FQuery->ExecSQL();
    } catch (const std::exception& e) {
      ADD_FAILURE() << Text << ": " << e.what();
      return -1;
    }
    return FQuery->RowsAffected();
  }
  // The ids of a statement's rows (its first column), sorted.
  std::vector<int32_t> Ids(const std::string& Text) {
    FQuery->Close();
    FQuery->SQL().SetText(Text);
    try {
      FQuery->Open();
    } catch (const std::exception& e) {
      ADD_FAILURE() << Text << ": " << e.what();
      return {};
    }
    std::vector<int32_t> ids;
    for (FQuery->First(); !FQuery->Eof(); FQuery->Next())
      ids.push_back(FQuery->Fields()[0]->AsInteger());
    FQuery->Close();
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // Every key's records read through the index and the whole count, against the model; the
  // checker over a file.
  void ExpectModel(const std::string& Stage) {
    SCOPED_TRACE(Stage);
    std::map<int32_t, std::vector<int32_t>> groups;
    for (const auto& [id, group] : FModel) groups[group].push_back(id);
    for (int32_t group = -1; group <= 2; ++group) {
      const std::string condition =
          group < 0 ? "grp is null" : "grp = " + std::to_string(group);
      EXPECT_EQ(Ids("select id from runs where " + condition), groups[group]) << condition;
    }
    EXPECT_EQ(Ids("select id from runs").size(), FModel.size());
    if (FDatabase != nullptr) {
      auto* data = dynamic_cast<TVLMDiskDatabaseData*>(FDatabase->Handle()->GetDatabaseData());
      ASSERT_NE(data, nullptr);
      const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
      EXPECT_TRUE(report.IsClean()) << report.ToString();
    }
  }

  std::string FName;
  test_support::ScratchFolder FDir{"sowbrook-equal-key-deletes"};
  TVLMDatabase* FDatabase = nullptr;
  std::unique_ptr<TVLMAOResultTable> FKept;
  std::unique_ptr<TVLMQuery> FQuery;
  std::map<int32_t, int32_t> FModel;  // id -> key (-1: NULL)
};

TEST_P(EqualKeyDeletes, RandomDeletesAndKeyChangesFollowTheModel) {
  const uint32_t seed = test_support::ModelSeed(20261213);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  ExpectModel("made");
  for (int32_t batch = 0; batch < 4; ++batch) {
    for (int32_t step = 0; step < 40 && !FModel.empty(); ++step) {
      auto it = FModel.begin();
      std::advance(it, static_cast<long>(random() % FModel.size()));
      const int32_t id = it->first;
      if (random() % 4 == 0) {
        // The key changes: the entry leaves its run for another.
        const int32_t group = static_cast<int32_t>(random() % 4) - 1;
        ASSERT_EQ(Exec("update runs set grp = " +
                       (group < 0 ? std::string("null") : std::to_string(group)) +
                       " where id = " + std::to_string(id)),
                  1);
        it->second = group;
      } else {
        ASSERT_EQ(Exec("delete from runs where id = " + std::to_string(id)), 1) << id;
        FModel.erase(it);
      }
    }
    ExpectModel("batch " + std::to_string(batch));
  }
  // The longest run taken away whole, then the rest.
  int32_t zeros = 0;
  for (auto it = FModel.begin(); it != FModel.end();) {
    if (it->second == 0) {
      ++zeros;
      it = FModel.erase(it);
    } else {
      ++it;
    }
  }
  EXPECT_EQ(Exec("delete from runs where grp = 0"), zeros);
  ExpectModel("the run of 0 deleted");
  EXPECT_EQ(Exec("delete from runs"), static_cast<int32_t>(FModel.size()));
  FModel.clear();
  ExpectModel("empty");
}

INSTANTIATE_TEST_SUITE_P(Storages, EqualKeyDeletes,
                         ::testing::Values(TStorage::Memory, TStorage::Disk,
                                           TStorage::EncryptedDisk),
                         [](const ::testing::TestParamInfo<TStorage>& Info) -> std::string {
                           switch (Info.param) {
                             case TStorage::Memory: return "Memory";
                             case TStorage::Disk: return "Disk";
                             default: return "EncryptedDisk";
                           }
                         });

}  // namespace equal_key_deletes_test
