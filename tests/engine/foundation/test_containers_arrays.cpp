/*
 * Exercises the engine's dynamic arrays: the integer array's growth and shrink steps, index checks
 * and error codes, record-ID sorting and search, the sorted key/value array, a pointer list, and
 * the compressed-stream block-header array. Several tests run random operations and compare the
 * array with a std::vector model after every step, so a mismatch stops at the step that caused it.
 * Error cases go through ExpectVLMError, which matches both the native code and the full message.
 * Most of them then check that the array kept its contents.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <typeinfo>
#include <utility>
#include <vector>

#include "ContainersTestSupport.h"
#include "engine/foundation/VLMContainers.h"
#include "platform/SysUtils.h"

using containers_test::ExpectVLMError;
using containers_test::ModelSeed;

namespace {

// Copies the Items() range into a vector so that whole contents can be compared with one
// EXPECT_EQ.
std::vector<int32_t> Contents(const TVLMIntegerArray& a) { return {a.Items().begin(), a.Items().end()}; }

}  // namespace

// The second constructor argument is the growth step's cap, which AllocBy reads afterwards. The
// third is the shrink step. Over 25 appends the recorded capacities are 8, 24 and 40: the first
// growth adds 8 and the later ones add 16. 40 is the first capacity that holds 25 items.
TEST(GrowthRule, FirstGrowthDoublesTheStepUpToTheCap) {
  TVLMIntegerArray a(0, 16, 4);
  std::vector<int32_t> capacities;
  for (int i = 1; i <= 25; ++i) {
    a.Append(i);
    // Records a capacity only when it differs from the last one, so the vector lists each
    // reallocation once.
    if (capacities.empty() || capacities.back() != a.AllocatedItemCount()) capacities.push_back(a.AllocatedItemCount());
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{8, 24, 40}));
  EXPECT_EQ(a.AllocBy(), 16);
}

TEST(GrowthRule, ShrinksOnlyWhenMoreThanTheShrinkStepWouldStayUnused) {
  TVLMIntegerArray a(0, 16, 4);
  // Growing from empty by SetSize allocates exactly the size asked for, 20, with no step added.
  a.SetSize(20);
  EXPECT_EQ(a.AllocatedItemCount(), 20);
  a.SetSize(21);
  // 21 exceeds the 20 slots, so the capacity grows by the step of 16, to 36.
  EXPECT_EQ(a.AllocatedItemCount(), 36);
  EXPECT_EQ(a.AllocBy(), 16);
  a.SetSize(34);
  // 34 of 36 used leaves 2 unused, within the shrink step of 4, so nothing is freed.
  EXPECT_EQ(a.AllocatedItemCount(), 36);
  a.SetSize(33);  // 3 unused, not more than 4
  EXPECT_EQ(a.AllocatedItemCount(), 36);
  a.SetSize(31);  // 5 unused: shrink to exactly 31, step doubles to 8
  EXPECT_EQ(a.AllocatedItemCount(), 31);
  EXPECT_EQ(a.DeAllocBy(), 8);
  a.SetSize(24);  // 7 unused, not more than 8
  EXPECT_EQ(a.AllocatedItemCount(), 31);
  // Size 0 releases all storage, whatever the shrink step.
  a.SetSize(0);
  EXPECT_EQ(a.AllocatedItemCount(), 0);
  EXPECT_EQ(a.ItemCount(), 0);
}

// A scratch list emptied between uses keeps its room, and what is appended afterwards is all
// it holds: no item of the earlier use is found or counted.
TEST(IntegerArray, ClearKeepingRoomEmptiesWithoutFreeing) {
  TVLMIntegerArray a(0, 16, 16);
  for (int32_t i = 0; i < 40; ++i) a.Append(100 + i);
  const int32_t room = a.AllocatedItemCount();
  // 40 appends force at least 40 slots; room is whatever the growth rule produced.
  ASSERT_GE(room, 40);
  a.ClearKeepingRoom();
  EXPECT_EQ(a.ItemCount(), 0);
  EXPECT_EQ(a.AllocatedItemCount(), room);
  EXPECT_FALSE(a.IsValueExists(100));
  EXPECT_EQ(a.IndexOf(105), -1);
  EXPECT_TRUE(a.Add(105));  // not seen as present from the earlier use
  a.Append(7);
  a.SetSize(3);  // the item grown into reads as zero, not as the old 102
  EXPECT_EQ(a.ItemCount(), 3);
  EXPECT_EQ(a[0], 105);
  EXPECT_EQ(a[1], 7);
  EXPECT_EQ(a[2], 0);
  // Growing back to 3 inside the kept room allocates nothing new.
  EXPECT_EQ(a.AllocatedItemCount(), room);
}

TEST(IntegerArray, InsertPastTheEndAppendsAndIndexErrorsLeaveTheArrayAlone) {
  TVLMIntegerArray a(0, 100, 10);
  for (int v : {1, 2, 3}) a.Append(v);
  // Index 100 lies beyond ItemCount 3 and still appends, giving 1, 2, 3, 4.
  a.Insert(100, 4);
  a.Insert(4, 5);  // at ItemCount: appends
  a.Insert(0, 0);
  a.Insert(2, 9);
  // Trace: {1,2,3}, then 4 and 5 appended, 0 put at the front, and 9 inserted before the item at
  // index 2, which is 2.
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{0, 1, 9, 2, 3, 4, 5}));

  // Insert rejects only negative indices, with 11900. Delete needs 0 <= ItemNo < ItemCount, so 7
  // with 7 items raises 11901. SetSize rejects negatives with 11902. Each message reports the bad
  // number and the current count.
  ExpectVLMError([&] { a.Insert(-1, 7); }, 11900, "Invalid item number - ItemNo = -1, ItemCount = 7");
  ExpectVLMError([&] { a.Delete(7); }, 11901, "Invalid item number - ItemNo = 7, ItemCount = 7");
  ExpectVLMError([&] { a.Delete(-1); }, 11901, "Invalid item number - ItemNo = -1, ItemCount = 7");
  ExpectVLMError([&] { a.SetSize(-2); }, 11902, "Invalid item number - ItemNo = -2, ItemCount = 7");
  // The rejected calls left all seven items in place.
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{0, 1, 9, 2, 3, 4, 5}));

  TVLMIntegerArray empty(0, 10, 1);
  ExpectVLMError([&] { empty.Delete(0); }, 11901, "Invalid item number - ItemNo = 0, ItemCount = 0");
}

TEST(IntegerArray, RemoveAddAndAssign) {
  // Trace: Add 5 and Add 6 append and return true. Add 5 again returns false and adds nothing.
  // Append then adds a second 5 regardless, giving {5, 6, 5}.
  TVLMThreadIntArray a(0, 10, 2);
  a.Lock();
  EXPECT_TRUE(a.Add(5));
  EXPECT_TRUE(a.Add(6));
  EXPECT_FALSE(a.Add(5));
  a.Append(5);
  a.Remove(5);  // the first 5 only
  // Removing an absent value changes nothing and raises no error.
  a.Remove(42);
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{6, 5}));
  EXPECT_TRUE(a.IsValueExists(6));
  EXPECT_FALSE(a.IsValueExists(7));
  a.Unlock();

  // An initial count of 3 creates three items that read as zero.
  TVLMIntegerArray b(3, 10, 2);
  EXPECT_EQ(Contents(b), (std::vector<int32_t>{0, 0, 0}));
  // Assign replaces b's three zeros with the items of a, which here is the thread variant.
  b.Assign(a);
  EXPECT_EQ(Contents(b), (std::vector<int32_t>{6, 5}));
  b.SetSize(4);  // the new item reads as zero, also when the storage did not move
  EXPECT_EQ(b[3], 0);
}

// Random operations checked against std::vector after every step.
TEST(IntegerArray, MatchesAVectorModel) {
  std::mt19937 random(ModelSeed(4711));
  TVLMIntegerArray a(0, 64, 2);
  std::vector<int32_t> model;
  for (int step = 0; step < 3000; ++step) {
    // Seven operations are drawn about evenly; op 6 only compares IsValueExists with the model.
    const int op = static_cast<int>(random() % 7);
    const int32_t value = static_cast<int32_t>(random() % 50);
    const int32_t count = static_cast<int32_t>(model.size());
    switch (op) {
      case 0:
        a.Append(value);
        model.push_back(value);
        break;
      case 1: {
        // Indices run up to count + 2 so that inserts past the end are drawn; the model clamps
        // them with std::min because the array appends in that case.
        const int32_t i = static_cast<int32_t>(random() % (count + 3));
        a.Insert(i, value);
        model.insert(model.begin() + std::min(i, count), value);
        break;
      }
      case 2:
        // Delete is only tried on a non-empty array, where some index is valid.
        if (count > 0) {
          const int32_t i = static_cast<int32_t>(random() % count);
          a.Delete(i);
          model.erase(model.begin() + i);
        }
        break;
      case 3: {
        a.Remove(value);
        const auto it = std::find(model.begin(), model.end(), value);
        if (it != model.end()) model.erase(it);
        break;
      }
      case 4: {
        const bool appended = a.Add(value);
        const bool absent = std::find(model.begin(), model.end(), value) == model.end();
        EXPECT_EQ(appended, absent);
        if (absent) model.push_back(value);
        break;
      }
      case 5: {
        const int32_t n = static_cast<int32_t>(random() % 80);
        a.SetSize(n);
        // The model pads with zeros because items the array grows into read as zero.
        model.resize(static_cast<size_t>(n), 0);
        break;
      }
      default:
        EXPECT_EQ(a.IsValueExists(value), std::find(model.begin(), model.end(), value) != model.end());
    }
    ASSERT_EQ(Contents(a), model) << "step " << step << " op " << op;
    // Capacity must stay at least ItemCount after every step, shrinking SetSize calls included.
    ASSERT_GE(a.AllocatedItemCount(), a.ItemCount());
  }
}

TEST(RecordIDArray, SearchIsLinearUpToTenItemsAndBinaryAbove) {
  // Sorted flag set, but the sought item is out of order: only a linear search finds it.
  for (int32_t count : {10, 11}) {
    TVLMRecordIDArray a(0, 100, 10);
    for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) a.Append(TVLMRecordID{i + 1, 0});
    // Ascending appends leave IsSorted true, and, as the assertion shows, overwriting item 0
    // through operator[] does not clear it.
    a[0] = TVLMRecordID{100, 0};
    ASSERT_TRUE(a.IsSorted());
    // With 10 items the search scans and finds the out-of-order ID at 0. With 11 it bisects under
    // the sorted flag and misses it.
    EXPECT_EQ(a.FindRecordByID(TVLMRecordID{100, 0}), count == 10 ? 0 : -1) << count;
    // Clearing the flag makes the search find the ID at 0 for either count.
    a.SetIsSorted(false);
    EXPECT_EQ(a.FindRecordByID(TVLMRecordID{100, 0}), 0);
    a.Sort();
    EXPECT_TRUE(a.IsSorted());
    // Sort moves page 100, the largest, to the last index, count - 1, and sets the flag again.
    EXPECT_EQ(a.FindRecordByID(TVLMRecordID{100, 0}), count - 1);
  }
}

// Random IDs per engine kind: Sort agrees with std::sort under the kind's order, and every
// present ID is found by the binary search, absent ones are not.
TEST(RecordIDArray, SortAndFindMatchAModelForEveryEngineKind) {
  std::mt19937 random(ModelSeed(1234));
  // Three engine kinds: plain, memory and temporary. RecordIDOrderFor gives the comparison order
  // for each kind.
  for (const auto& [memory, temporary] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}}) {
    const TVLMRecordIDOrder order = RecordIDOrderFor(memory, temporary);
    SCOPED_TRACE(static_cast<int>(order));
    TVLMRecordIDArray a(0, 100, 10);
    // The array is told the engine kind so that its Sort and search agree with the order the model
    // is sorted by.
    a.SetIsMemoryEngine(memory);
    a.SetIsTemporaryEngine(temporary);
    std::vector<TVLMRecordID> model;
    while (model.size() < 300) {
      // Page numbers across the sign bit; the memory engine's IDs differ in the page number.
      TVLMRecordID id{static_cast<uint32_t>(random() % 400) + (random() % 2 ? 0x7FFFFF00u : 0u),
                      static_cast<uint16_t>(memory ? 0 : random() % 4)};
      // Duplicates are skipped so that each ID has exactly one sorted index to be found at.
      if (std::find(model.begin(), model.end(), id) != model.end()) continue;
      model.push_back(id);
      a.Append(id);
    }
    a.Sort();
    // The model is sorted with CompareRecordID under the same order, so both sequences must agree
    // item by item.
    std::sort(model.begin(), model.end(),
              [&](const TVLMRecordID& x, const TVLMRecordID& y) { return CompareRecordID(x, y, order) < 0; });
    ASSERT_TRUE(std::equal(model.begin(), model.end(), a.Items().begin(), a.Items().end()));
    for (size_t i = 0; i < model.size(); ++i) EXPECT_EQ(a.FindRecordByID(model[i]), static_cast<int32_t>(i));
    // Page 1000 lies between the low range 0..399 and the high range starting at 0x7FFFFF00, so it
    // cannot be present.
    EXPECT_EQ(a.FindRecordByID(TVLMRecordID{1000, 0}), -1);
    // The high range ends at 0x7FFFFF00 + 399, so + 500 is beyond every stored ID.
    EXPECT_EQ(a.FindRecordByID(TVLMRecordID{0x7FFFFF00u + 500, 0}), -1);
    if (!memory) {
      // The second field is only generated as 0 to 3, so an ID on a present page with 9 there is
      // absent.
      EXPECT_EQ(a.FindRecordByID(TVLMRecordID{model[0].PageNo, 9}), -1);
    }
  }
}

TEST(RecordIDArray, IndexErrorsHaveTheirOwnCodes) {
  // An initial count of 2 gives two default IDs. Insert at index 5 lies past the end and appends a
  // third.
  TVLMRecordIDArray a(2, 100, 10);
  a.Insert(5, TVLMRecordID{9, 9});
  EXPECT_EQ(a.ItemCount(), 3);
  EXPECT_TRUE(a[2] == (TVLMRecordID{9, 9}));
  a.Delete(0);
  // Record-ID arrays raise 11903 to 11905 where the integer array raises 11900 to 11902.
  ExpectVLMError([&] { a.Insert(-1, TVLMRecordID{}); }, 11903, "Invalid item number - ItemNo = -1, ItemCount = 2");
  ExpectVLMError([&] { a.Delete(2); }, 11904, "Invalid item number - ItemNo = 2, ItemCount = 2");
  ExpectVLMError([&] { a.SetSize(-1); }, 11905, "Invalid item number - ItemNo = -1, ItemCount = 2");
  TVLMRecordIDArray b(0, 10, 1);
  // Assign copies a's two items into the empty b.
  b.Assign(a);
  EXPECT_EQ(b.ItemCount(), 2);
  EXPECT_TRUE(b[1] == (TVLMRecordID{9, 9}));
}

namespace {

// The plain exception of Delete(Key): exactly Exception, with this text.
template <class F>
void ExpectPlainException(F&& action, const std::string& text) {
  try {
    action();
    // The action must throw; returning normally records a failure.
    ADD_FAILURE() << "expected Exception: " << text;
  } catch (const Exception& e) {
    // typeid compares the dynamic type. An exception of a class derived from Exception is still
    // caught by this handler but fails this check.
    EXPECT_TRUE(typeid(e) == typeid(Exception)) << typeid(e).name();
    EXPECT_EQ(e.Message(), text);
  }
}

}  // namespace

TEST(SortedPtrArray, DeleteComparesTheKeyAlsoWithOneItem) {
  TVLMSortedPtrArray a;
  // With no items, Delete raises the plain Exception with its own text, not a VLM error with a
  // native code.
  ExpectPlainException([&] { a.Delete(5); }, "TVLMSortedIntArray.Delete - no elements in array!");
  a.Insert(5, 500);
  // A single item with another key is still compared and rejected; the item stays, as the next two
  // checks show.
  ExpectPlainException([&] { a.Delete(7); }, "TVLMSortedIntArray.Delete - element not found, key = 7, itemCount = 1!");
  EXPECT_EQ(a.ItemCount(), 1);
  EXPECT_EQ(a.Find(5), 500);
  // Key -3 sorts before 5, so the array holds -3, then 5.
  a.Insert(-3, 300);
  ExpectPlainException([&] { a.Delete(4); }, "TVLMSortedIntArray.Delete - element not found, key = 4, itemCount = 2!");
  a.Delete(5);
  a.Delete(-3);
  EXPECT_EQ(a.ItemCount(), 0);
}

TEST(SortedPtrArray, DuplicatesGoBeforeEqualKeysAndPositionsAreChecked) {
  // Argument 0 allocates nothing until the first insert.
  TVLMSortedPtrArray a(0);
  EXPECT_EQ(a.AllocatedItemCount(), 0);
  a.Insert(5, 1);
  EXPECT_EQ(a.AllocatedItemCount(), 2000);  // step 1000 doubled
  // Trace: inserting 5 again puts value 2 before value 1, then key 3 goes to the front. Keys now
  // read 3, 5, 5 and values 3, 2, 1.
  a.Insert(5, 2);
  a.Insert(3, 3);
  EXPECT_EQ(a.Key(0), 3);
  EXPECT_EQ(a.Value(1), 2);  // the later 5 stands first
  EXPECT_EQ(a.Value(2), 1);
  // FindPosition returns the first of equal keys, which is the one inserted last.
  EXPECT_EQ(a.FindPosition(5), 1);
  EXPECT_EQ(a.FindPosition(4), -1);
  // Find returns the stored value, and -1 when the key is absent.
  EXPECT_EQ(a.Find(4), -1);
  // 4 would go between 3 and the first 5, at 1; 9 goes after all three, at 3.
  EXPECT_EQ(a.FindPositionForInsert(4), 1);
  EXPECT_EQ(a.FindPositionForInsert(9), 3);
  // DeleteByPosition needs a position below ItemCount, so 3 raises 11906. InsertByPosition accepts
  // positions up to ItemCount and rejects 4 and -1 with 11907.
  ExpectVLMError([&] { a.DeleteByPosition(3); }, 11906, "Invalid item number - ItemNo = 3, ItemCount = 3");
  ExpectVLMError([&] { a.InsertByPosition(4, 9, 9); }, 11907, "Invalid item number - ItemNo = 4, ItemCount = 3");
  ExpectVLMError([&] { a.InsertByPosition(-1, 0, 0); }, 11907, "Invalid item number - ItemNo = -1, ItemCount = 3");
  ExpectVLMError([&] { a.SetSize(-1); }, 11908, "Invalid item number - ItemNo = -1, ItemCount = 3");
  // Position 3 equals ItemCount, so this appends.
  a.InsertByPosition(3, 9, 9);
  EXPECT_EQ(a.Key(3), 9);
}

// Random inserts and deletes checked against a sorted vector of (key, value) pairs in which a
// new pair goes before equal keys.
TEST(SortedPtrArray, MatchesASortedVectorModel) {
  std::mt19937 random(ModelSeed(99));
  TVLMSortedPtrArray a;
  std::vector<std::pair<int32_t, intptr_t>> model;
  for (int step = 0; step < 3000; ++step) {
    // Keys range from -30 to 29, narrow enough that equal keys and deletes of present keys are
    // frequent.
    const int32_t key = static_cast<int32_t>(random() % 60) - 30;
    // lower_bound gives the first pair with this key, or the place it would go. Inserting there
    // puts a new pair before equal keys, as the array does.
    const auto first = std::lower_bound(model.begin(), model.end(), key,
                                        [](const auto& item, int32_t k) { return item.first < k; });
    const bool present = first != model.end() && first->first == key;
    // Cases 0 and 1 both insert, so about half the steps insert and the array grows against the
    // deletes.
    switch (random() % 4) {
      case 0:
      case 1:
        // The step number as value makes every pair distinct, so the checks below tell which of
        // several equal keys an operation touched.
        a.Insert(key, step);
        model.insert(first, {key, step});
        break;
      case 2:
        if (present) {
          a.Delete(key);
          // Delete(key) removes the first pair with that key, the one the model erases at
          // lower_bound.
          model.erase(first);
        } else {
          // Deleting an absent key raises Exception; the count check below shows nothing changed.
          EXPECT_THROW(a.Delete(key), Exception);
        }
        break;
      default:
        EXPECT_EQ(a.Find(key), present ? first->second : -1);
        EXPECT_EQ(a.FindPosition(key), present ? static_cast<int32_t>(first - model.begin()) : -1);
    }
    ASSERT_EQ(a.ItemCount(), static_cast<int32_t>(model.size()));
    for (int32_t i = 0; i < a.ItemCount(); ++i) {
      ASSERT_EQ(a.Key(i), model[static_cast<size_t>(i)].first) << "step " << step;
      ASSERT_EQ(a.Value(i), model[static_cast<size_t>(i)].second) << "step " << step;
    }
  }
}

TEST(SortedStringPtrArray, IsAPlainPointerListWithIndexChecks) {
  int x = 1, y = 2, z = 3;
  TVLMSortedStringPtrArray list;
  // Add returns the new item's index. Items keep the order of Add and Insert with no sorting: x at
  // 0, z at 1, then y inserted at 1.
  EXPECT_EQ(list.Add(&x), 0);
  EXPECT_EQ(list.Add(&z), 1);
  list.Insert(1, &y);
  EXPECT_EQ(list.Items(1), &y);
  EXPECT_EQ(list.IndexOf(&z), 2);
  // Remove returns the index the item had, 0 here, and -1 once the item is gone.
  EXPECT_EQ(list.Remove(&x), 0);
  EXPECT_EQ(list.Remove(&x), -1);
  // After x is removed the list is y, z; SetItems replaces y with x.
  list.SetItems(0, &x);
  EXPECT_EQ(list.Items(0), &x);
  EXPECT_EQ(list.Count(), 2);
  // Items accepts 0..Count-1 and Insert accepts 0..Count, so 2 and 3 are out of range with Count
  // 2.
  EXPECT_THROW(list.Items(2), EListError);
  EXPECT_THROW(list.Insert(3, &x), EListError);
  try {
    list.Delete(-1);
    ADD_FAILURE();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (-1)");
  }
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(BlockHeadersArray, FindPositionTakesTheGreatestPositionNotAbove) {
  TVLMCompressedStreamBlockHeadersArray a;
  // An empty array has no block starting at or below any position.
  EXPECT_EQ(a.FindPosition(0), -1);
  for (int64_t i = 0; i < 25; ++i) {
    TVLMCompressedStreamBlockHeader h;
    h.CompressedSize = static_cast<uint32_t>(i);
    h.BlockLength = 100;
    // Block i starts at 1000 + 100 * i, so the 25 blocks start from 1000 up to 3400.
    a.AppendItem(h, 1000 + i * 100);
  }
  EXPECT_EQ(a.AllocatedItemCount(), 60);  // 20, then 20 + 40
  const std::pair<int64_t, int64_t> rows[] = {{999, -1},  {1000, 0},  {1099, 0},   {1100, 1},
                                              {3400, 24}, {1 << 30, 24}, {-5, -1}};
  // The rows trace the rule. 999 lies before the first block and 1099 is still in block 0. 1100
  // starts block 1. Anything from 3400 up, even 2^30, falls in the last block, 24. Negative
  // positions find nothing.
  for (const auto& [position, index] : rows) EXPECT_EQ(a.FindPosition(position), index) << position;
  EXPECT_EQ(a.Header(7).CompressedSize, 7u);
  EXPECT_EQ(a.Position(7), 1700);
  // SetItem replaces both the header and the start position of item 7; Checksum is the header's
  // third aggregate field.
  a.SetItem(7, TVLMCompressedStreamBlockHeader{1, 2, 3, 4}, 1750);
  EXPECT_EQ(a.Header(7).Checksum, 3u);
  a.SetSize(2);
  EXPECT_EQ(a.ItemCount(), 2);
  // After truncation to two blocks, position 5000 maps to the last remaining block, 1.
  EXPECT_EQ(a.FindPosition(5000), 1);
  // Header checks its index against ItemCount with 11911; SetSize rejects negatives with 11910.
  ExpectVLMError([&] { a.Header(2); }, 11911, "Invalid item number - ItemNo = 2, ItemCount = 2");
  ExpectVLMError([&] { a.SetSize(-1); }, 11910, "Invalid item number - ItemNo = -1, ItemCount = 2");
}
