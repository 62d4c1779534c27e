// A seeded run of random page requests and frees against the model of test_free_space_support.h,
// with pages so small (48 and 64 bytes: 64 and 192 pages per PFS page) that a run of a few
// thousand operations crosses many PFS pages and several intervals. After every operation the
// page handed out and the page count are the model's; every few operations all bitmap pages
// equal the model's byte for byte, and the bitmap check finds nothing. The same holds while a
// writer takes pages in runs: what is handed out is the model's, the run's unused pages are the
// model's next requests and recorded as used, and they are free again when the writer ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/disk/VLMDatabaseFreeSpaceManager.h"
#include "engine/disk/VLMFreeSpaceCheck.h"
#include "platform/MemoryFile.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/engine/disk/test_free_space_support.h"
#include "tests/support/TestSeed.h"

namespace {

struct ModelRun {
  const char* Name;
  int32_t PageSize;
  int32_t ExtentPageCount;
  bool Encrypted;
};

void PrintTo(const ModelRun& run, std::ostream* os) { *os << run.Name; }

class FreeSpaceModelRun : public ::testing::TestWithParam<ModelRun> {
 protected:
  // The run's new database "m.vdb" in files, open.
  std::unique_ptr<TVLMDiskPageManager> NewDatabase(TMemoryFileSystem& files) const {
    const ModelRun& run = GetParam();
    auto manager = disk_test::NewManager(
        files, run.Encrypted ? disk_test::Crypto(craRijndael_128, acmCTS) : disk_test::Crypto(craNone));
    manager->CreateAndOpenDatabase("m.vdb", static_cast<uint16_t>(run.PageSize),
                                   static_cast<uint16_t>(run.ExtentPageCount));
    return manager;
  }
};

// Frees one of the owned pages, in the manager and the model: the highest one time in
// `highestOneIn`, else one at random.
void FreeOne(TVLMDiskPageManager& manager, free_space_test::FreeSpaceModel& model,
             std::set<int64_t>& owned, std::mt19937& random, uint32_t highestOneIn) {
  auto it = owned.begin();
  if (random() % highestOneIn == 0)
    it = std::prev(owned.end());
  else
    std::advance(it, random() % owned.size());
  manager.FreeSpaceManager()->FreePage(static_cast<int32_t>(*it));
  model.Release(*it);
  owned.erase(it);
}

TEST_P(FreeSpaceModelRun, RequestsAndFreesFollowTheModel) {
  const ModelRun& run = GetParam();
  TMemoryFileSystem files;
  auto manager = NewDatabase(files);
  free_space_test::FreeSpaceModel model(run.PageSize, run.ExtentPageCount);
  std::mt19937 random(test_support::ModelSeed(37));
  std::set<int64_t> owned;
  const auto isOwned = [&](int32_t pageNo) { return owned.count(pageNo) != 0; };

  for (int step = 0; step < 6000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    if (owned.empty() || random() % 100 < 66) {
      const int64_t pageNo = manager->DirectAddPage();
      ASSERT_EQ(pageNo, model.Request());
      ASSERT_TRUE(owned.insert(pageNo).second) << "page " << pageNo << " handed out twice";
    } else {
      // Half of the frees take the highest page, so that the file is cut back now and then.
      FreeOne(*manager, model, owned, random, 2);
    }
    ASSERT_EQ(manager->GetPageCount(), model.PC);
    if (step % 40 == 0) {
      free_space_test::ExpectState(*manager, model);
      ASSERT_FALSE(HasFailure());
    }
    if (step % 400 == 0) {
      EXPECT_EQ(VLMCheckFreeSpaceBitmaps(*manager, isOwned), std::vector<std::string>());
    }
  }
  free_space_test::ExpectState(*manager, model);
  EXPECT_EQ(manager->GetFreePageCount(), model.FreeCount());
  EXPECT_GT(model.PC, model.I) << "the run crossed an interval";

  // A fresh page manager reads the same bitmaps (encrypted: deciphering them twice).
  manager->CloseDatabase();
  manager = disk_test::OpenDatabase(
      files, "m.vdb",
      run.Encrypted ? disk_test::Crypto(craRijndael_128, acmCTS) : disk_test::Crypto(craNone));
  EXPECT_EQ(VLMCheckFreeSpaceBitmaps(*manager, isOwned), std::vector<std::string>());
  EXPECT_EQ(manager->GetFreePageCount(), model.FreeCount());
  EXPECT_EQ(manager->DirectAddPage(), model.Request());
}

TEST_P(FreeSpaceModelRun, RunsHandOutTheModelsPagesAndGiveTheRestBack) {
  const ModelRun& run = GetParam();
  TMemoryFileSystem files;
  auto manager = NewDatabase(files);
  auto* freeSpace = dynamic_cast<TVLMDatabaseFreeSpaceManager*>(manager->FreeSpaceManager());
  ASSERT_NE(freeSpace, nullptr);
  free_space_test::FreeSpaceModel model(run.PageSize, run.ExtentPageCount);
  std::mt19937 random(test_support::ModelSeed(41));
  std::set<int64_t> owned;
  size_t longestLeft = 0;

  for (int writer = 0; writer < 50; ++writer) {
    SCOPED_TRACE("writer " + std::to_string(writer));
    // Between writers some pages are freed, the highest now and then (the file is cut back).
    for (size_t frees = owned.size() / 8; frees > 0; --frees)
      FreeOne(*manager, model, owned, random, 3);
    manager->FreeSpaceManager()->BeginPageRuns();
    const int requests = static_cast<int>(random() % 300);
    for (int r = 0; r < requests; ++r) {
      const int64_t pageNo = manager->DirectAddPage();
      ASSERT_EQ(pageNo, model.Request()) << "request " << r;
      ASSERT_TRUE(owned.insert(pageNo).second) << "page " << pageNo << " handed out twice";
      if (r % 25 != 24) continue;
      // The unused pages are the model's next requests, recorded as used while the run lasts.
      free_space_test::FreeSpaceModel ahead = model;
      const std::vector<int64_t> unused = freeSpace->UnusedRunPages();
      longestLeft = std::max(longestLeft, unused.size());
      for (const int64_t left : unused) ASSERT_EQ(left, ahead.Request());
      free_space_test::ExpectState(*manager, ahead);
      EXPECT_EQ(manager->GetFreePageCount(),
                ahead.FreeCount() + static_cast<int64_t>(unused.size()));
      EXPECT_EQ(VLMCheckFreeSpaceBitmaps(*manager,
                                         [&](int32_t p) {
                                           return owned.count(p) != 0 ||
                                                  std::count(unused.begin(), unused.end(), p) != 0;
                                         }),
                std::vector<std::string>());
      ASSERT_FALSE(HasFailure());
    }
    manager->FreeSpaceManager()->EndPageRuns();
    EXPECT_TRUE(freeSpace->UnusedRunPages().empty());
    free_space_test::ExpectState(*manager, model);
    EXPECT_EQ(VLMCheckFreeSpaceBitmaps(*manager, [&](int32_t p) { return owned.count(p) != 0; }),
              std::vector<std::string>());
    ASSERT_FALSE(HasFailure());
  }
  EXPECT_GT(longestLeft, static_cast<size_t>(TVLMDatabaseFreeSpaceManager::kMaxPageRun / 2))
      << "the runs grew";
  EXPECT_GT(model.PC, model.I) << "the runs crossed an interval";
}

INSTANTIATE_TEST_SUITE_P(Geometries, FreeSpaceModelRun,
                         ::testing::Values(ModelRun{"Extents4", 48, 4, false},
                                           ModelRun{"Extents8", 48, 8, false},
                                           ModelRun{"Extents16", 48, 16, false},
                                           ModelRun{"Encrypted4", 64, 4, true},
                                           ModelRun{"Encrypted8", 64, 8, true}),
                         [](const ::testing::TestParamInfo<ModelRun>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
