// Whether a record ID names a row of the table, as the record manager answers it for the
// current record: after a read of a row it skips the page-map entry of that row's page until
// the cache's change stamp moves, so a seeded model run checks it against a map of the rows
// after every add, delete and commit. Record IDs are read in ascending order, so that the rows
// of one page follow each other and the skip is taken; a page emptied by a delete is freed with
// its last row's bytes still in it, and only the page map tells that row is gone. The record
// read last answers without its page while the stamp stands: a second model run asks about it
// after every kind of change and after none.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/disk/VLMDiskRecordManager.h"
#include "tests/engine/disk/DatabaseCheckSupport.h"
#include "tests/engine/disk/RowTestSupport.h"

namespace {

using namespace disk_test;

uint64_t Key(const TVLMRecordID& id) {
  return (uint64_t{id.PageNo} << 16) | id.PageItemNo;
}

TVLMRecordID IDOf(uint64_t key) {
  return TVLMRecordID{static_cast<uint32_t>(key >> 16), static_cast<uint16_t>(key & 0xFFFF)};
}

TEST(DiskRowExistence, ReadsAnswerAsTheModelAfterEveryChange) {
  for (const uint32_t seed : {20261213u, 7u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    TTestDatabase db;
    // About 19 rows a page: pages fill and empty again within the run.
    TRowTable t(db, "t", {{"id", aftInteger}, {"name", aftChar, 200}});
    std::map<uint64_t, int32_t> ids;  // every record ID handed out -> its row's id, 0: deleted
    int32_t next = 1;
    for (int32_t step = 0; step < 160; ++step) {
      const uint32_t op = rng() % 10;
      std::vector<uint64_t> live;
      for (const auto& [key, id] : ids)
        if (id != 0) live.push_back(key);
      if (op < 5 || live.empty()) {
        std::vector<uint8_t> row = t.NewBuffer();
        t.SetInt(row, 0, next);
        t.SetText(row, 1, "row " + std::to_string(next));
        ids[Key(t.Add(row))] = next++;
      } else if (op < 9) {
        // Deletes run in bursts, so that pages empty.
        const size_t count = 1 + rng() % 6;
        for (size_t i = 0; i < count && !live.empty(); ++i) {
          const size_t at = rng() % live.size();
          TVLMRecordID id = IDOf(live[at]);
          ASSERT_TRUE(t.Rows->DeleteRecord(id, kWorkSession));
          ids[live[at]] = 0;
          live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
        }
      } else {
        t.Commit();
      }
      for (const auto& [key, id] : ids) {
        std::vector<uint8_t> buffer;
        const TVLMGetRecordResult result = t.ReadInto(IDOf(key), buffer);
        ASSERT_EQ(result, id != 0 ? grrOK : grrError) << "step " << step << ", page " << (key >> 16);
        if (id != 0) {
          ASSERT_EQ(t.GetInt(buffer, 0), id);
        }
      }
    }
    t.Commit();
    ExpectConsistentDatabase(*db.Manager);
  }
}

// The record read last answers IsRecordExists from what its read noted while nothing changed
// since; any change in between (an add, a delete of it or of another row, a commit, a read of
// another record) must give the answer of the page map and the row page. Each step reads a live
// record, makes one random change (or none) and asks about that record and about one that was
// deleted earlier, against the model.
TEST(DiskRowExistence, TheRecordReadLastAnswersAsTheModelAfterEveryChange) {
  for (const uint32_t seed : {20261214u, 11u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    TTestDatabase db;
    TRowTable t(db, "t", {{"id", aftInteger}, {"name", aftChar, 200}});
    std::map<uint64_t, int32_t> ids;  // every record ID handed out -> its row's id, 0: deleted
    int32_t next = 1;
    const auto add = [&] {
      std::vector<uint8_t> row = t.NewBuffer();
      t.SetInt(row, 0, next);
      t.SetText(row, 1, "row " + std::to_string(next));
      ids[Key(t.Add(row))] = next++;
    };
    for (int32_t i = 0; i < 40; ++i) add();
    int32_t unchanged = 0;
    for (int32_t step = 0; step < 400; ++step) {
      std::vector<uint64_t> live;
      for (const auto& [key, id] : ids)
        if (id != 0) live.push_back(key);
      if (live.empty()) {
        add();
        continue;
      }
      const uint64_t read = live[rng() % live.size()];
      ASSERT_EQ(t.Read(IDOf(read)), grrOK);
      const uint32_t op = rng() % 12;
      if (op < 3) {
        add();
      } else if (op < 6) {
        // Mostly the record read itself, else another one.
        const uint64_t victim = op < 5 ? read : live[rng() % live.size()];
        TVLMRecordID id = IDOf(victim);
        ASSERT_TRUE(t.Rows->DeleteRecord(id, kWorkSession));
        ids[victim] = 0;
      } else if (op < 7) {
        t.Commit();
      } else if (op < 8) {
        ASSERT_EQ(t.Read(IDOf(live[rng() % live.size()])), grrOK);
      } else {
        ++unchanged;
      }
      ASSERT_EQ(t.Rows->IsRecordExists(IDOf(read), kWorkSession), ids[read] != 0)
          << "step " << step << ", op " << op;
      // A deleted row's record ID as the model holds them now (an add may have taken one).
      std::vector<uint64_t> gone;
      for (const auto& [key, id] : ids)
        if (id == 0) gone.push_back(key);
      if (!gone.empty()) {
        const uint64_t deleted = gone[rng() % gone.size()];
        ASSERT_FALSE(t.Rows->IsRecordExists(IDOf(deleted), kWorkSession)) << "step " << step;
      }
    }
    EXPECT_GT(unchanged, 50);  // the answer from the read was taken often
    t.Commit();
    ExpectConsistentDatabase(*db.Manager);
  }
}

}  // namespace
