// A seeded run of random page requests and frees against the model of test_free_space_support.h,
// with pages so small (48 and 64 bytes: 64 and 192 pages per PFS page) that a run of a few
// thousand operations crosses many PFS pages and several intervals. After every operation the
// page handed out and the page count are the model's; every few operations all bitmap pages
// equal the model's byte for byte, and the bitmap check finds nothing. The same holds while a
// writer takes pages in runs: what is handed out is the model's, the run's unused pages are the
// model's next requests and recorded as used, and they are free again when the writer ends; and
// while a writer takes pages it announced, in runs as long as it announced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/disk/VLMDatabaseFreeSpaceManager.h"
#include "engine/disk/VLMFreeSpaceCheck.h"
#include "platform/MemoryFile.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/engine/disk/test_free_space_support.h"
#include "tests/support/EngineErrors.h"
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
  // The database free-space manager of `manager` (a test failure when it is another kind).
  static TVLMDatabaseFreeSpaceManager& RunsOf(TVLMDiskPageManager& manager) {
    auto* freeSpace = dynamic_cast<TVLMDatabaseFreeSpaceManager*>(manager.FreeSpaceManager());
    EXPECT_NE(freeSpace, nullptr);
    if (freeSpace == nullptr) throw std::runtime_error("not the database free-space manager");
    return *freeSpace;
  }
  free_space_test::FreeSpaceModel NewModel() const {
    return free_space_test::FreeSpaceModel(GetParam().PageSize, GetParam().ExtentPageCount);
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
  TMemoryFileSystem files;
  auto manager = NewDatabase(files);
  TVLMDatabaseFreeSpaceManager* freeSpace = &RunsOf(*manager);
  free_space_test::FreeSpaceModel model = NewModel();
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

// Lists of pages freed in one call (as a commit frees the pages it removed): the bitmaps and the
// page count come out as the model's releases one at a time leave them, whatever order the list
// has, whether it spans PFS pages and intervals, and whether it frees the file's end (cut once).
// A list holding a page that cannot be freed fails whole: no bit changes.
TEST_P(FreeSpaceModelRun, FreedListsLeaveWhatOneAtATimeLeaves) {
  TMemoryFileSystem files;
  auto manager = NewDatabase(files);
  free_space_test::FreeSpaceModel model = NewModel();
  std::mt19937 random(test_support::ModelSeed(47));
  std::vector<int64_t> owned;
  // At least 60 lists, and on until the file reaches its second interval.
  for (int round = 0; round < 60 || (model.PC <= model.I && round < 200); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int requests = 100 + static_cast<int>(random() % 200);
    for (int r = 0; r < requests; ++r) {
      const int64_t pageNo = manager->DirectAddPage();
      ASSERT_EQ(pageNo, model.Request());
      owned.push_back(pageNo);
    }
    // A random part of the pages, or the highest ones (the file's end is cut), shuffled.
    std::vector<int32_t> list;
    std::sort(owned.begin(), owned.end());
    const size_t count = random() % (owned.size() / 6 + 1);
    if (round % 3 == 0) {
      for (size_t i = 0; i < count; ++i) list.push_back(static_cast<int32_t>(owned[owned.size() - 1 - i]));
    } else {
      std::shuffle(owned.begin(), owned.end(), random);
      for (size_t i = 0; i < count; ++i) list.push_back(static_cast<int32_t>(owned[i]));
    }
    std::shuffle(list.begin(), list.end(), random);
    if (round % 7 == 6 && !list.empty()) {
      // A bitmap page in the list: refused, nothing freed.
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(random() % list.size()),
                  static_cast<int32_t>(model.B * (random() % (model.PC / model.B + 1))));
      EXPECT_EQ(test_support::CodeOf([&] { manager->FreeSpaceManager()->FreePages(list); }),
                kFreeSpaceFreePFSPageCode);
      free_space_test::ExpectState(*manager, model);
      ASSERT_FALSE(HasFailure());
      continue;
    }
    manager->FreeSpaceManager()->FreePages(list);
    for (const int32_t pageNo : list) {
      model.Release(pageNo);
      owned.erase(std::find(owned.begin(), owned.end(), int64_t{pageNo}));
    }
    ASSERT_EQ(manager->GetPageCount(), model.PC);
    free_space_test::ExpectState(*manager, model);
    const std::set<int64_t> used(owned.begin(), owned.end());
    EXPECT_EQ(VLMCheckFreeSpaceBitmaps(*manager, [&](int32_t p) { return used.count(p) != 0; }),
              std::vector<std::string>());
    ASSERT_FALSE(HasFailure());
  }
  EXPECT_GT(model.PC, model.I) << "the lists spanned intervals";
}

// The length of the run a GetPage takes for `count` pages at the model's state: the pages one
// at a time would give, up to count, stopping before a page that appends bitmap pages (and after
// a first page that does).
int64_t RunLength(free_space_test::FreeSpaceModel model, int64_t count) {
  auto appends = [&] { return model.PC % model.I == 0 || model.PC % model.B == 0; };
  if (appends()) return 1;
  model.Request();
  int64_t length = 1;
  while (length < count && !appends()) {
    model.Request();
    ++length;
  }
  return length;
}

// Writers that announce their pages (ExpectPages): what is handed out is the model's, the first
// run of a writer alone is as long as the pages announced allow (to the next bitmap append),
// and a writer that takes fewer than it announced (a failed build) leaves nothing behind. Some
// writers announce inside another writer's runs (a transaction's), which go on after them.
TEST_P(FreeSpaceModelRun, ExpectedPagesComeInRunsOfTheirCount) {
  TMemoryFileSystem files;
  auto manager = NewDatabase(files);
  TVLMDatabaseFreeSpaceManager& freeSpace = RunsOf(*manager);
  free_space_test::FreeSpaceModel model = NewModel();
  std::mt19937 random(test_support::ModelSeed(43));
  int64_t longestRun = 0;
  std::set<int64_t> owned;
  auto take = [&](const char* what, int r) {
    const int64_t pageNo = manager->DirectAddPage();
    ASSERT_EQ(pageNo, model.Request()) << what << " request " << r;
    ASSERT_TRUE(owned.insert(pageNo).second) << "page " << pageNo << " handed out twice";
    if (r % 50 != 0) return;
    // The unused pages are the model's next requests.
    free_space_test::FreeSpaceModel ahead = model;
    for (const int64_t left : freeSpace.UnusedRunPages()) ASSERT_EQ(left, ahead.Request());
  };

  for (int writer = 0; writer < 80; ++writer) {
    SCOPED_TRACE("writer " + std::to_string(writer));
    for (size_t frees = owned.size() / 8; frees > 0; --frees)
      FreeOne(*manager, model, owned, random, 3);
    const bool inside = writer % 3 == 2;
    if (inside) {
      manager->FreeSpaceManager()->BeginPageRuns();
      for (int r = 0; r < 5; ++r) take("before", r);
    }
    const int64_t count = 1 + static_cast<int64_t>(random() % 400);
    const int64_t taken = random() % 4 == 0 ? static_cast<int64_t>(random()) % count : count;
    const bool fresh = freeSpace.UnusedRunPages().empty();
    const int64_t length = RunLength(model, count);
    manager->FreeSpaceManager()->ExpectPages(count);
    for (int64_t r = 0; r < taken; ++r) {
      take("expected", static_cast<int>(r));
      if (r == 0 && fresh) {
        ASSERT_EQ(static_cast<int64_t>(freeSpace.UnusedRunPages().size()), length - 1)
            << "the run takes the pages announced";
        longestRun = std::max(longestRun, length);
      }
      ASSERT_FALSE(HasFailure());
    }
    manager->FreeSpaceManager()->EndExpectedPages();
    if (inside) {
      for (int r = 0; r < 5; ++r) take("after", r);
      manager->FreeSpaceManager()->EndPageRuns();
    }
    EXPECT_TRUE(freeSpace.UnusedRunPages().empty());
    ASSERT_EQ(manager->GetPageCount(), model.PC);
    free_space_test::ExpectState(*manager, model);
    EXPECT_EQ(VLMCheckFreeSpaceBitmaps(*manager, [&](int32_t p) { return owned.count(p) != 0; }),
              std::vector<std::string>());
    ASSERT_FALSE(HasFailure());
  }
  EXPECT_GT(longestRun, model.B / 2) << "runs as long as the PFS pages let them be";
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
