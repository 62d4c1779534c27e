// Two processes allocating and freeing pages of one database file at the same time, each with
// its own page manager (forked peers through the platform's process seam). Every page a process
// gets carries its stamp (process and page number) until it frees it; a stamp found changed
// means another process was handed the same page. At the end the two sets of pages are
// disjoint, and the bitmaps record exactly their union as used. Both allocate one page at a time,
// or both take pages in runs (a writer ending every 100 operations gives its unused pages back),
// or both end their writers as after a commit (the pages given back stay free at the file's end,
// where the other process may take them).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/disk/VLMFreeSpaceCheck.h"
#include "engine/disk/VLMFreeSpaceManager.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/ChildPeer.h"
#include "tests/support/ScratchFolder.h"

namespace {

constexpr int32_t kOperations = 3000;
constexpr int32_t kTimeoutMs = 240000;

// "run <id> <seed> <runs>": kOperations requests and frees (runs 1: in page runs, 2: in page
// runs ended as after a commit); the answer is the number of changed stamps, ";" and the pages the
// process holds at the end, separated by ",".
std::string RunOperations(const std::string& name, const std::string& command) {
  std::istringstream in(command.substr(4));
  uint32_t id = 0;
  uint32_t seed = 0;
  int runs = 0;
  in >> id >> seed >> runs;
  // Many short retries: the other process holds the lock byte only for one operation.
  TVLMDiskPageManager manager(TVLMLockParams{100000, 1}, PosixFileSystem());
  bool readOnly = false;
  manager.OpenDatabase(name, readOnly, false, false);
  const auto stamp = [&](int32_t pageNo) {
    uint8_t bytes[8];
    StoreLE32(bytes, id);
    StoreLE32(bytes + 4, static_cast<uint32_t>(pageNo));
    return std::vector<uint8_t>(bytes, bytes + 8);
  };
  const auto stampOf = [&](int32_t pageNo) {
    std::vector<uint8_t> bytes(8);
    manager.ReadPageRegion(bytes.data(), pageNo, 0, 8);
    return bytes;
  };
  std::mt19937 random(seed);
  std::vector<int32_t> owned;
  int32_t changed = 0;
  TVLMFreeSpaceManager& freeSpace = *manager.FreeSpaceManager();
  const auto endRuns = [&] {
    if (runs == 2)
      freeSpace.EndPageRunsAfterCommit();
    else
      freeSpace.EndPageRuns();
  };
  if (runs != 0) freeSpace.BeginPageRuns();
  for (int32_t i = 0; i < kOperations; ++i) {
    if (runs != 0 && i % 100 == 99) {
      endRuns();
      freeSpace.BeginPageRuns();
    }
    if (owned.empty() || random() % 100 < 60) {
      const int32_t pageNo = manager.DirectAddPage();
      manager.WritePageRegion(stamp(pageNo).data(), pageNo, 0, 8);
      owned.push_back(pageNo);
    } else {
      const size_t at = random() % owned.size();
      const int32_t pageNo = owned[at];
      if (stampOf(pageNo) != stamp(pageNo)) ++changed;
      owned[at] = owned.back();
      owned.pop_back();
      manager.FreeSpaceManager()->FreePage(pageNo);
    }
  }
  if (runs != 0) endRuns();
  std::string answer = std::to_string(changed) + ";";
  for (const int32_t pageNo : owned) {
    if (stampOf(pageNo) != stamp(pageNo)) ++changed;
    answer += std::to_string(pageNo) + ",";
  }
  manager.CloseDatabase();
  return std::to_string(changed) + answer.substr(answer.find(';'));
}

std::set<int32_t> Pages(const std::string& answer, int32_t& changed) {
  changed = std::stoi(answer.substr(0, answer.find(';')));
  std::set<int32_t> pages;
  std::istringstream in(answer.substr(answer.find(';') + 1));
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) pages.insert(std::stoi(item));
  return pages;
}

struct ProcessRunsCase {
  const char* Name;
  int Runs;  // the "run" command's last argument
};

class FreeSpaceProcesses : public ::testing::TestWithParam<ProcessRunsCase> {};

TEST_P(FreeSpaceProcesses, TwoProcessesNeverGetTheSamePage) {
  const std::string runs = " " + std::to_string(GetParam().Runs);
  test_support::ScratchFolder dir("sowbrook-fsm-processes");
  const std::string name = dir.File("shared.vdb");
  disk_test::CreateDatabase(PosixFileSystem(), name);
  const auto handler = [name](const std::string& command) { return RunOperations(name, command); };
  test_support::ChildPeer first(handler, kTimeoutMs);
  test_support::ChildPeer second(handler, kTimeoutMs);
  // Both start before either answers: the runs overlap.
  first.Process().Channel().SendMessage("run 1 101" + runs);
  second.Process().Channel().SendMessage("run 2 202" + runs);
  const std::string firstAnswer = first.Process().Channel().ReceiveMessage(kTimeoutMs);
  const std::string secondAnswer = second.Process().Channel().ReceiveMessage(kTimeoutMs);
  ASSERT_NE(firstAnswer.rfind("E:", 0), 0u) << firstAnswer;
  ASSERT_NE(secondAnswer.rfind("E:", 0), 0u) << secondAnswer;

  int32_t firstChanged = 0;
  int32_t secondChanged = 0;
  const std::set<int32_t> firstPages = Pages(firstAnswer, firstChanged);
  const std::set<int32_t> secondPages = Pages(secondAnswer, secondChanged);
  EXPECT_EQ(firstChanged, 0) << "a page of the first process was handed to the second";
  EXPECT_EQ(secondChanged, 0) << "a page of the second process was handed to the first";
  EXPECT_GT(firstPages.size(), 300u);
  EXPECT_GT(secondPages.size(), 300u);
  std::set<int32_t> both = firstPages;
  for (const int32_t pageNo : secondPages)
    EXPECT_TRUE(both.insert(pageNo).second) << "page " << pageNo << " is held by both";

  auto manager = disk_test::OpenDatabase(PosixFileSystem(), name);
  EXPECT_EQ(VLMCheckFreeSpaceBitmaps(*manager, [&](int32_t p) { return both.count(p) != 0; }),
            std::vector<std::string>());
  EXPECT_EQ(manager->GetFreePageCount(),
            manager->GetPageCount() - 3 - static_cast<int32_t>(both.size()));
}

INSTANTIATE_TEST_SUITE_P(Allocation, FreeSpaceProcesses,
                         ::testing::Values(ProcessRunsCase{"OnePageAtATime", 0},
                                           ProcessRunsCase{"InRuns", 1},
                                           ProcessRunsCase{"InRunsEndedByCommits", 2}),
                         [](const ::testing::TestParamInfo<ProcessRunsCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
