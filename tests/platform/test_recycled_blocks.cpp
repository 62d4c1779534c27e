// TRecycledBlocks: the per-thread list of freed blocks of one class, checked against a model of
// what the list must hold after every make and free, with the objects' contents intact.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "platform/RecycledBlocks.h"

namespace {

constexpr int32_t kKept = 5;

// An object with a recognisable content, made through the list (at most kKept kept).
class TBlockUser {
 public:
  static void* operator new(std::size_t Size) {
    return TRecycledBlocks<TBlockUser, kKept>::Take(Size);
  }
  static void operator delete(void* Block, std::size_t Size) noexcept {
    TRecycledBlocks<TBlockUser, kKept>::Give(Block, Size);
  }
  explicit TBlockUser(uint32_t Seed) {
    for (uint32_t i = 0; i < kWords; ++i) FWords[i] = Seed * 2654435761u + i;
  }
  virtual ~TBlockUser() = default;
  bool Holds(uint32_t Seed) const {
    for (uint32_t i = 0; i < kWords; ++i)
      if (FWords[i] != Seed * 2654435761u + i) return false;
    return true;
  }

 private:
  static constexpr uint32_t kWords = 40;
  uint32_t FWords[kWords];
};

// A larger object of a derived class: never given a kept (smaller) block, never kept.
class TLargerBlockUser : public TBlockUser {
 public:
  explicit TLargerBlockUser(uint32_t Seed) : TBlockUser(Seed) {
    std::memset(FMore, 0x5a, sizeof(FMore));
  }
  bool MoreIntact() const {
    for (unsigned char c : FMore)
      if (c != 0x5a) return false;
    return true;
  }

 private:
  unsigned char FMore[256];
};

using TList = TRecycledBlocks<TBlockUser, kKept>;

void EmptyTheList() {
  // Takes every kept block and gives it to the heap.
  std::vector<void*> blocks;
  while (TList::KeptCount() > 0) blocks.push_back(TList::Take(sizeof(TBlockUser)));
  for (void* block : blocks) ::operator delete(block);
}

TEST(RecycledBlocks, MakesAndFreesAsTheModelSaysAndKeepsEveryLiveObjectIntact) {
  EmptyTheList();
  std::mt19937 random(20261214);
  struct TLive {
    TBlockUser* Object;
    uint32_t Seed;
    bool Larger;
  };
  std::vector<TLive> live;
  // The model: the addresses of the blocks the list keeps, last freed on top.
  std::vector<const void*> kept;
  uint32_t seed = 1;
  for (int step = 0; step < 4000; ++step) {
    const bool make = live.empty() || (random() % 100) < (step % 400 < 200 ? 65u : 35u);
    if (make) {
      const bool larger = random() % 7 == 0;
      TBlockUser* object = larger ? new TLargerBlockUser(seed) : new TBlockUser(seed);
      if (!larger && !kept.empty()) {
        // The last block freed comes back.
        ASSERT_EQ(static_cast<const void*>(object), kept.back()) << "step " << step;
        kept.pop_back();
      }
      live.push_back({object, seed++, larger});
    } else {
      const size_t at = random() % live.size();
      const TLive gone = live[at];
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
      ASSERT_TRUE(gone.Object->Holds(gone.Seed)) << "step " << step;
      if (gone.Larger) {
        ASSERT_TRUE(static_cast<TLargerBlockUser*>(gone.Object)->MoreIntact());
      }
      const void* block = gone.Object;
      delete gone.Object;
      if (!gone.Larger && kept.size() < static_cast<size_t>(kKept)) kept.push_back(block);
    }
    ASSERT_EQ(TList::KeptCount(), static_cast<int32_t>(kept.size())) << "step " << step;
    // No two live objects share a block, and none lies in a kept one.
    std::set<const void*> blocks(kept.begin(), kept.end());
    for (const TLive& object : live) {
      ASSERT_TRUE(blocks.insert(object.Object).second) << "step " << step;
      ASSERT_TRUE(object.Object->Holds(object.Seed)) << "step " << step;
    }
  }
  for (const TLive& object : live) delete object.Object;
  EXPECT_EQ(TList::KeptCount(), kKept);
  EmptyTheList();
}

TEST(RecycledBlocks, EachThreadKeepsItsOwnBlocksAndItsExitFreesThem) {
  EmptyTheList();
  delete new TBlockUser(1);
  ASSERT_EQ(TList::KeptCount(), 1);
  int32_t inThread = -1, afterFrees = -1;
  std::thread([&] {
    inThread = TList::KeptCount();  // another thread's list starts empty
    std::vector<TBlockUser*> objects;
    for (uint32_t i = 0; i < 2 * kKept; ++i) objects.push_back(new TBlockUser(i));
    for (TBlockUser* object : objects) delete object;
    afterFrees = TList::KeptCount();
    // Its kept blocks go back to the heap at the thread's exit (the leak checker sees it).
  }).join();
  EXPECT_EQ(inThread, 0);
  EXPECT_EQ(afterFrees, kKept);
  EXPECT_EQ(TList::KeptCount(), 1);
  EmptyTheList();
}

}  // namespace
