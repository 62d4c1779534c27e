// The item places of a shared value page kept with the cached page object: every read gives the
// value the page holds now, after the page changed under the kept places in each way a cached
// object's bytes can change: this session's own writes and deletes, another session's commit
// copied into a copy this session holds, and another process's commit read again into the cached
// object (plain and Blowfish/CTS files, the checker after each case).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMPage.h"
#include "engine/disk/VLMHeldPage.h"
#include "engine/disk/VLMValueStorage.h"
#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/engine/disk/PageMapTestSupport.h"
#include "tests/support/ChildPeer.h"

namespace {

using disk_test::TableFile;

std::vector<uint8_t> Bytes(int64_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seed + i * 11);
  return bytes;
}

constexpr int32_t kOtherSession = 2;

TVLMRecordID WriteValue(TVLMDiskValueStore& store, int32_t session, int64_t size, uint8_t seed) {
  TVLMPartialTemporaryBLOBDescriptor descriptor;
  descriptor.DataSize = size;
  descriptor.CompressedSize = size;
  const std::vector<uint8_t> data = Bytes(size, seed);
  return store.Write(session, descriptor, data.data(), true);
}

std::vector<uint8_t> ReadValue(TVLMDiskValueStore& store, int32_t session, const TVLMRecordID& id,
                               TVLMHeldPage* held = nullptr) {
  std::vector<uint8_t> bytes;
  store.ReadBytes(session, id, 1 << 20, bytes, held);
  return bytes;
}

// Another session deletes the page's first value (every later value moves down) and writes a
// value that takes its item number, then commits while this session holds the cached page and
// its kept places: the commit's bytes are copied into the held copy, and the reads through it
// give the values as committed.
TEST(ValueItemPlaces, AnotherSessionsCommitIntoAHeldCopyIsReadAsCommitted) {
  disk_test::TTestDatabase db;
  const TVLMTableListItem item = db.AddTable("t");
  auto maps = db.OpenMaps(item);
  TVLMDiskValueStore store(*db.Manager, *maps, TVLMValueStoreTable{item.TableID, "t", {}});
  std::vector<TVLMRecordID> ids;
  for (int32_t i = 0; i < 30; ++i)
    ids.push_back(WriteValue(store, disk_test::kWorkSession, 10 + i * 3, static_cast<uint8_t>(i)));
  disk_test::Commit(*maps);
  ASSERT_EQ(uint32_t{ids.front().PageNo}, uint32_t{ids.back().PageNo});
  ASSERT_EQ(uint16_t{ids.front().PageItemNo}, 0);

  store.Delete(kOtherSession, ids[0], true, "f");
  const TVLMRecordID reused = WriteValue(store, kOtherSession, 5, 200);
  ASSERT_EQ(uint32_t{reused.PageNo}, uint32_t{ids[0].PageNo});
  ASSERT_EQ(uint16_t{reused.PageItemNo}, uint16_t{ids[0].PageItemNo});

  TVLMHeldPage held(*db.Manager);
  for (size_t i = 0; i < ids.size(); ++i)
    ASSERT_EQ(ReadValue(store, disk_test::kWorkSession, ids[i], &held),
              Bytes(10 + static_cast<int64_t>(i) * 3, static_cast<uint8_t>(i)));
  ASSERT_NE(held.get(), nullptr);
  disk_test::Commit(*maps, kOtherSession);
  EXPECT_EQ(ReadValue(store, disk_test::kWorkSession, ids[0], &held), Bytes(5, 200));
  for (size_t i = 1; i < ids.size(); ++i)
    EXPECT_EQ(ReadValue(store, disk_test::kWorkSession, ids[i], &held),
              Bytes(10 + static_cast<int64_t>(i) * 3, static_cast<uint8_t>(i)))
        << "value " << i;
  held.Put();
  disk_test::ExpectConsistentPageMaps(*db.Manager);
}

// Values of many pages read in a shuffled order, between writes and deletes of this session and
// of another one committing: each read as the model holds it, and the kept places of a page
// object agree with the page's map walked entry by entry.
TEST(ValueItemPlaces, ShuffledReadsOverManyPagesFollowBothSessionsChanges) {
  disk_test::TTestDatabase db;
  const TVLMTableListItem item = db.AddTable("t");
  auto maps = db.OpenMaps(item);
  TVLMDiskValueStore store(*db.Manager, *maps, TVLMValueStoreTable{item.TableID, "t", {}});
  std::mt19937 random(4407);
  struct TKept {
    int64_t Size;
    uint8_t Seed;
  };
  std::map<std::pair<uint32_t, uint16_t>, TKept> model;
  const int32_t sessions[] = {disk_test::kWorkSession, kOtherSession};
  for (int32_t round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const int32_t writer = sessions[round % 2];
    for (int32_t step = 0; step < 120; ++step) {
      if (model.empty() || random() % 3 != 0) {
        const int64_t size = random() % 200;
        const auto seed = static_cast<uint8_t>(random());
        const TVLMRecordID id = WriteValue(store, writer, size, seed);
        model[{id.PageNo, id.PageItemNo}] = TKept{size, seed};
      } else {
        auto victim = model.begin();
        std::advance(victim, static_cast<std::ptrdiff_t>(random() % model.size()));
        store.Delete(writer, TVLMRecordID{victim->first.first, victim->first.second}, true, "f");
        model.erase(victim);
      }
    }
    disk_test::Commit(*maps, writer);
    std::vector<std::pair<std::pair<uint32_t, uint16_t>, TKept>> order(model.begin(), model.end());
    for (int32_t pass = 0; pass < 2; ++pass) {
      std::shuffle(order.begin(), order.end(), random);
      for (const auto& [where, kept] : order) {
        const TVLMRecordID id{where.first, where.second};
        ASSERT_EQ(ReadValue(store, sessions[pass], id), Bytes(kept.Size, kept.Seed))
            << "page " << where.first << " item " << where.second;
      }
    }
  }
  disk_test::ExpectConsistentPageMaps(*db.Manager);
}

// ---- Another process --------------------------------------------------------------------------

// A name of `length` characters (at most Plants' 20) that tells the row and its version apart.
std::string Name(int32_t id, int32_t version, int32_t length) {
  std::string name = std::to_string(id) + "v" + std::to_string(version) + "-";
  while (static_cast<int32_t>(name.size()) < length) name += static_cast<char>('a' + name.size() % 26);
  return name.substr(0, static_cast<size_t>(std::max<int32_t>(length, 1)));
}

// Another process on Plants: "del <id>" deletes the row; "set <id> <name>" gives it that Name;
// "add <id> <name>" inserts a row; each committed on its own. "1" when done.
std::unique_ptr<test_support::ChildPeer> PlantsWriter(const std::string& fileName,
                                                      const TVLMCryptoInfo& crypto) {
  return TableFile::TablePeer(
      fileName, crypto, TVLMLockParams{200, 2},
      [](TVLMLocalSession& session) { return TableFile::Plants(session); },
      [](TVLMLocalCursor& c, const std::string& command) -> std::string {
        std::istringstream in(command);
        std::string verb, name;
        int32_t id = 0;
        in >> verb >> id >> name;
        if (verb == "add") {
          const int32_t status = TableFile::Insert(c, id, name, id);
          return status == 0 ? "1" : c.FStatusMessage;
        }
        if (!TableFile::MoveToId(c, id)) return "no row";
        if (verb == "del") {
          c.InternalDelete();
        } else {
          c.InternalEdit();
          if (c.FStatusCode != 0) return c.FStatusMessage;
          test_support::SetStringField(c, 1, name);
          c.InternalPost(false);
        }
        return c.FStatusCode == 0 ? "1" : c.FStatusMessage;
      },
      60000);
}

class ValueItemPlacesProcesses : public ::testing::TestWithParam<TVLMCryptoAlgorithm> {
 protected:
  TVLMEngineScope FEngine;
};

// The rows' Names lie on a few shared value pages that this process keeps cached with their
// item places; the other process deletes rows (the later values of a page move down), gives
// rows shorter and longer Names and adds rows (reusing freed item numbers). Every read here
// after each commit gives the rows as committed, in Id order and in file order.
TEST_P(ValueItemPlacesProcesses, ReadsAfterAnotherProcessCommitGiveTheCommittedNames) {
  TableFile file("item-places", disk_test::Crypto(GetParam(), acmCTS));
  auto peer = PlantsWriter(file.Name(), file.Crypto());
  auto session = file.Connect();
  TableFile::Model model;
  {
    auto c = TableFile::Plants(*session).Create();
    for (int32_t id = 1; id <= 120; ++id) {
      const std::string name = Name(id, 0, 4 + id % 17);
      ASSERT_EQ(TableFile::Insert(**c, id, name, id), 0) << (*c)->FStatusMessage;
      model[id] = TableFile::ModelRow{name, id};
    }
    TableFile::ExpectIdAndFileOrderAsModel(**c, "ById", model);
    std::mt19937 random(GetParam() == craNone ? 77 : 78);
    int32_t nextId = 121;
    for (int32_t round = 1; round <= 12; ++round) {
      SCOPED_TRACE(round);
      std::string command;
      const uint32_t kind = random() % 3;
      auto pick = model.begin();
      std::advance(pick, static_cast<std::ptrdiff_t>(random() % model.size()));
      const int32_t id = pick->first;
      if (kind == 0 && model.size() > 20) {
        command = "del " + std::to_string(id);
        model.erase(pick);
      } else if (kind == 1) {
        const std::string name = Name(id, round, 1 + static_cast<int32_t>(random() % 20));
        command = "set " + std::to_string(id) + " " + name;
        pick->second.Name = name;
      } else {
        const std::string name = Name(nextId, round, 1 + static_cast<int32_t>(random() % 20));
        command = "add " + std::to_string(nextId) + " " + name;
        model[nextId] = TableFile::ModelRow{name, nextId};
        ++nextId;
      }
      ASSERT_EQ(peer->Ask(command), "1") << command;
      TableFile::ExpectIdAndFileOrderAsModel(**c, "ById", model);
    }
  }
  peer.reset();
  TableFile::ExpectConsistent(*session);
}

INSTANTIATE_TEST_SUITE_P(Files, ValueItemPlacesProcesses, ::testing::Values(craNone, craBlowfish),
                         disk_test::PlainOrBlowfish);

}  // namespace
