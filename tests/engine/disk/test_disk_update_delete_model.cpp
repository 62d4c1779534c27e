// Updates and deletes of a disk table checked against a model: a seeded run of random updates
// (the quantity only, with both index keys as they were; the name, which moves the ByName
// entry; the Id, which moves the ById entry; an Id another row holds, refused; the same values
// again) and deletes, in transactions committed or rolled back and outside them, on a plain and
// a Blowfish/CTS file. After every transaction the rows read in file order, in Id order and in
// Name order hold exactly the model's rows (every field), each index holds one entry per row,
// and the consistency checker finds the file sound; once more after the file is opened again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/VLMLocalCursor.h"
#include "engine/foundation/VLMVariant.h"
#include "tests/engine/disk/DiskEngineDatabase.h"
#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/FieldValues.h"

namespace {

using disk_test::TableFile;

constexpr int32_t kIdField = 0, kNameField = 1, kQtyField = 2;

using TRow = TableFile::ModelRow;
using TModel = TableFile::Model;
using TReadRow = TableFile::ReadRow;

// The cursor on the record of Id (found through ById), marked for an edit or a delete; false
// when there is none.
bool SeekId(TVLMLocalCursor& Cursor, int32_t Id) {
  Cursor.SetIndexName("ById");
  uint8_t* key = Cursor.AllocateKeyRecordBuffer();
  Cursor.SearchState.KeyRecordBuffer = key;
  Cursor.SearchState.KeyFieldCount = 1;
  Cursor.InternalInitKeyBuffer(key);
  Cursor.SetFieldData(kIdField, key, &Id);
  const bool found = Cursor.FindKey(scEqual) && Cursor.GetRecordBuffer(grmCurrent) == grrOK;
  Cursor.SearchState.KeyRecordBuffer = nullptr;
  Cursor.FreeRecordBuffer(key);
  if (found) TableFile::MarkCurrentRecord(Cursor);
  return found;
}

// Rows read in each order hold exactly the model: file order and Id order as the model's rows
// (Id order sorted by Id), Name order the same rows with names in non-decreasing order (the
// names are lower-case letters: their order is that of their bytes).
void ExpectRowsAsModel(TVLMLocalCursor& Cursor, const TModel& Model) {
  const std::vector<TReadRow> expected =
      TableFile::ExpectIdAndFileOrderAsModel(Cursor, "ById", Model);
  std::vector<TReadRow> byName = TableFile::Rows(Cursor, "ByName");
  for (size_t i = 1; i < byName.size(); ++i)
    EXPECT_LE(std::get<1>(byName[i - 1]), std::get<1>(byName[i])) << "at " << i;
  std::sort(byName.begin(), byName.end());
  EXPECT_EQ(byName, expected);
  // Each index finds every row by its own key.
  for (const auto& [id, row] : Model) {
    ASSERT_TRUE(SeekId(Cursor, id)) << id;
    EXPECT_EQ(TableFile::TextOf(Cursor, kNameField), row.Name);
  }
}

class UpdateDeleteModel : public ::testing::TestWithParam<TVLMCryptoAlgorithm> {};

TEST_P(UpdateDeleteModel, RowsAndIndexesFollowTheModel) {
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  auto draw = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
  auto randomName = [&] {
    // Few distinct short names (equal keys in ByName) and some long ones (values of their own).
    if (draw(3) == 0) return std::string(1, static_cast<char>('a' + draw(4)));
    std::string name;
    for (int32_t i = 0, n = 1 + draw(20); i < n; ++i) name += static_cast<char>('a' + draw(26));
    return name;
  };

  TableFile file("update-delete", disk_test::Crypto(GetParam(), acmCTS));
  auto session = file.Connect();
  TModel model;
  {
    // With its primary key, which refuses an Id another row holds.
    TableFile::CreatePlantsWithKey(*session);
    auto built = TableFile::Plants(*session).Open();
    TVLMLocalCursor& c = **built;
    // The record as read, which the dataset keeps for the constraint checks of an update.
    TableFile::OldRecord old(c);
    session->StartTransaction();
    for (int32_t id = 1; id <= 240; ++id) {
      model[id] = TRow{randomName(), draw(1000)};
      ASSERT_EQ(TableFile::Insert(c, id, model[id].Name, model[id].Qty), 0);
    }
    session->Commit(true);
    int32_t nextId = 1000;
    // Rounds: 0-5 in a transaction committed, 6-7 rolled back, 8-9 each write on its own.
    for (int32_t round = 0; round < 10; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const bool inTransaction = round < 8;
      const bool rollBack = round >= 6 && round < 8;
      const TModel before = model;
      if (inTransaction) session->StartTransaction();
      for (int32_t op = 0; op < 40 && !model.empty(); ++op) {
        auto at = model.begin();
        std::advance(at, draw(static_cast<int32_t>(model.size())));
        const int32_t id = at->first;
        ASSERT_TRUE(SeekId(c, id)) << id;
        const int32_t kind = draw(6);
        if (kind == 5) {
          c.InternalDelete();
          ASSERT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
          model.erase(at);
          continue;
        }
        std::memcpy(old.Buffer, c.FCurrentRecordBuffer, static_cast<size_t>(c.FRecordBufferSize));
        c.InternalEdit();
        ASSERT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
        TRow row = at->second;
        int32_t newId = id;
        switch (kind) {
          case 0:  // the quantity only: both index keys as they were
          case 1:
            row.Qty = draw(1000);
            break;
          case 2:  // the name: the ByName entry moves
            row.Name = randomName();
            break;
          case 3:  // the Id: the ById entry moves; to an Id another row holds, refused
            newId = draw(2) == 0 ? nextId++ : model.begin()->first;
            break;
          default:  // the same values again
            break;
        }
        test_support::SetIntField(c, kIdField, newId);
        test_support::SetStringField(c, kNameField, row.Name);
        test_support::SetIntField(c, kQtyField, row.Qty);
        c.InternalPost(false);
        if (newId != id && model.count(newId) != 0) {
          EXPECT_NE(c.FStatusCode, 0) << "an Id held by another row";
          c.InternalCancel(false);
          continue;
        }
        ASSERT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
        model.erase(at);
        model[newId] = row;
      }
      TableFile::EndRound(*session, inTransaction, rollBack, model, before);
      ExpectRowsAsModel(c, model);
      TableFile::ExpectConsistent(*session);
      if (HasFatalFailure()) return;
    }
  }
  TableFile::Reopen(*session);
  auto reopened = TableFile::Plants(*session).Open();
  ExpectRowsAsModel(**reopened, model);
  TableFile::ExpectConsistent(*session);
}

INSTANTIATE_TEST_SUITE_P(PlainAndBlowfish, UpdateDeleteModel,
                         ::testing::Values(craNone, craBlowfish), disk_test::PlainOrBlowfish);

}  // namespace
