// Unique indexes under inserts, updates and deletes, checked against a model: a seeded run on a
// table with a unique index on Id and a unique index on (Name without case, Qty), each added with
// the constraint it stands for, on a disk file plain and Blowfish/CTS and on a MEMORY and a TEMP
// table. Updates give a row the Id of another row, the Name and Qty of another row (the Name in
// the other case), a new key with the Qty sometimes null, or its own key again; inserts do the
// same. Keys with a null are compared as an insert compares them (equal to an equal key). A write
// that would make two equal keys in either index is refused with the message an insert of that
// duplicate gets, and changes nothing; every other write is stored. After every step the rows
// read through each index are the model's rows with distinct keys (a brute-force check of the
// keys); after every transaction, committed, rolled back or none, the consistency checker finds
// the file sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/VLMLocalCursor.h"
#include "engine/foundation/VLMVariant.h"
#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/FieldValues.h"

namespace {

using disk_test::TableFile;

constexpr int32_t kIdField = 0, kNameField = 1, kQtyField = 2;
// A null Qty, as the model holds it and as a null field reads.
constexpr int32_t kNullQty = -1;

using TRow = TableFile::ModelRow;
using TModel = TableFile::Model;
using TReadRow = TableFile::ReadRow;

std::string Lower(std::string Text) {
  for (char& ch : Text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return Text;
}

// The first unique index (in the order the indexes were added) in which (Id, Row) would hold a
// key equal to that of a row of Model other than Self; none when the write is allowed. Two keys
// with a null Qty and names equal without case are equal, as an insert takes them.
std::optional<std::string> ClashOf(const TModel& Model, std::optional<int32_t> Self, int32_t Id,
                                   const TRow& Row) {
  for (const auto& [id, row] : Model)
    if (id != Self && id == Id) return std::string("UqId");
  for (const auto& [id, row] : Model)
    if (id != Self && Lower(row.Name) == Lower(Row.Name) && row.Qty == Row.Qty)
      return std::string("UqNameQty");
  return std::nullopt;
}

// Writes the record's fields into the cursor's buffer.
void SetFields(TVLMLocalCursor& Cursor, int32_t Id, const TRow& Row) {
  test_support::SetIntField(Cursor, kIdField, Id);
  test_support::SetStringField(Cursor, kNameField, Row.Name);
  if (Row.Qty != kNullQty) {
    test_support::SetIntField(Cursor, kQtyField, Row.Qty);
    return;
  }
  TVLMVariant null;
  null.SetNull();
  Cursor.SetFieldValue(null, kQtyField, true, nullptr);
}

// The rows read through each index and in file order are the model's, and no two rows read
// through a unique index hold equal keys.
void ExpectRowsAsModel(TVLMLocalCursor& Cursor, const TModel& Model) {
  const std::vector<TReadRow> expected =
      TableFile::ExpectIdAndFileOrderAsModel(Cursor, "UqId", Model);
  std::vector<TReadRow> byNameQty = TableFile::Rows(Cursor, "UqNameQty");
  for (size_t i = 1; i < byNameQty.size(); ++i) {
    const auto& [id1, name1, qty1] = byNameQty[i - 1];
    const auto& [id2, name2, qty2] = byNameQty[i];
    EXPECT_FALSE(Lower(name1) == Lower(name2) && qty1 == qty2)
        << "equal keys of " << id1 << " and " << id2;
  }
  std::sort(byNameQty.begin(), byNameQty.end());
  EXPECT_EQ(byNameQty, expected);
}

struct TUniqueCase {
  const char* Name;
  TVLMEngineKind Kind;
  TVLMCryptoAlgorithm Algorithm;
  friend void PrintTo(const TUniqueCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class UniqueIndexWrites : public ::testing::TestWithParam<TUniqueCase> {};

// The table Plants of the engine asked for, with its unique indexes UqId on Id and UqNameQty on
// (Name without case, Qty descending), created on the session; the builder that opens it.
test_support::CursorBuilder PlantsWithUniqueIndexes(TVLMLocalSession& Session, TVLMEngineKind Kind) {
  auto builder = test_support::CursorBuilder(Session)
                     .Engine(Kind)
                     .Table("Plants")
                     .KeepTable()
                     .Field("Id", aftInteger)
                     .Field("Name", aftString, 20)
                     .Field("Qty", aftInteger);
  builder.Create();
  auto owner = test_support::CursorBuilder(builder).Exclusive().Open();
  TVLMIndexDef byId;
  byId.Name = "UqId";
  byId.Unique = true;
  byId.AssignByNames({"Id"}, {"ASC"}, {"CASE"});
  (*owner)->AddIndex(byId);
  TVLMIndexDef byNameQty;
  byNameQty.Name = "UqNameQty";
  byNameQty.Unique = true;
  byNameQty.AssignByNames({"Name", "Qty"}, {"ASC", "DESC"}, {"NO_CASE", "CASE"});
  (*owner)->AddIndex(byNameQty);
  return builder;
}

TEST_P(UniqueIndexWrites, DuplicatesRefusedByEveryWrite) {
  const TUniqueCase& param = GetParam();
  const bool disk = param.Kind == TVLMEngineKind::Disk;
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  auto draw = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
  // Few names and quantities: (Name, Qty) keys meet often, in either case, some with a null Qty.
  auto randomName = [&] {
    static const char* const kNames[] = {"bean", "BEAN", "Pea", "pea", "kale", "Leek"};
    return std::string(kNames[draw(6)]);
  };

  TableFile file("unique-update", disk_test::Crypto(param.Algorithm, acmCTS));
  auto session = file.Connect();
  auto built = PlantsWithUniqueIndexes(*session, param.Kind).Open();
  TVLMLocalCursor& c = **built;
  TableFile::OldRecord old(c);

  auto expectRefused = [&](const std::string& Index) {
    EXPECT_EQ(c.FStatusCode, kVLMStatusConstraintFailed) << c.FStatusMessage;
    EXPECT_EQ(c.FStatusMessage,
              "Constraint unique '" + Index + "' violated. Duplicate found. - Native error: 30320");
  };

  // Rows that meet no key of the run (Ids and quantities of their own) give the indexes levels
  // of pages.
  TModel model;
  for (int32_t id = 1000; id < 1200; ++id) {
    model[id] = TRow{randomName(), id};
    ASSERT_EQ(TableFile::Insert(c, id, model[id].Name, id), 0) << c.FStatusMessage;
  }
  for (int32_t round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Rounds 0-3 committed, 4-5 rolled back (disk only), the others each write on its own.
    const bool inTransaction = disk && round < 6;
    const bool rollBack = round >= 4 && round < 6;
    const TModel before = model;
    if (inTransaction) session->StartTransaction();
    for (int32_t op = 0; op < 25; ++op) {
      SCOPED_TRACE("op " + std::to_string(op));
      const int32_t kind = model.size() < 4 ? 0 : draw(8);
      if (kind == 0) {
        // An insert: a new key, or the Id or (Name, Qty) of a row already there.
        int32_t id = 100 + draw(400);
        TRow row{randomName(), draw(4) - 1};
        if (!model.empty() && draw(2) == 0) {
          auto at = model.begin();
          std::advance(at, draw(static_cast<int32_t>(model.size())));
          if (draw(2) == 0)
            id = at->first;
          else
            row = TRow{draw(2) == 0 ? at->second.Name : Lower(at->second.Name), at->second.Qty};
        }
        const std::optional<std::string> clash = ClashOf(model, std::nullopt, id, row);
        c.InternalInitRecord(c.FCurrentRecordBuffer, true);
        SetFields(c, id, row);
        c.InternalPost(true);
        const int32_t status = c.FStatusCode;
        if (clash) {
          expectRefused(*clash);
          c.InternalCancel(true);
        } else {
          ASSERT_EQ(status, 0) << c.FStatusMessage;
          model[id] = row;
        }
      } else if (kind == 1) {
        auto at = model.begin();
        std::advance(at, draw(static_cast<int32_t>(model.size())));
        ASSERT_TRUE(TableFile::MoveToId(c, at->first)) << at->first;
        c.InternalDelete();
        ASSERT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
        model.erase(at);
      } else {
        // An update to another row's Id, another row's (Name, Qty), a new key, or its own.
        auto at = model.begin();
        std::advance(at, draw(static_cast<int32_t>(model.size())));
        auto other = model.begin();
        std::advance(other, draw(static_cast<int32_t>(model.size())));
        const int32_t id = at->first;
        int32_t newId = id;
        TRow row = at->second;
        switch (draw(5)) {
          case 0:
            newId = other->first;
            break;
          case 1:
            row = TRow{draw(2) == 0 ? other->second.Name : Lower(other->second.Name),
                       other->second.Qty};
            break;
          case 2:
            newId = 100 + draw(400);
            row = TRow{randomName(), draw(4) - 1};
            break;
          case 3:  // its own key in the other case
            row.Name = draw(2) == 0 ? Lower(row.Name) : row.Name;
            break;
          default:
            break;
        }
        ASSERT_TRUE(TableFile::MoveToId(c, id)) << id;
        std::memcpy(old.Buffer, c.FCurrentRecordBuffer, static_cast<size_t>(c.FRecordBufferSize));
        c.InternalEdit();
        ASSERT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
        SetFields(c, newId, row);
        c.InternalPost(false);
        if (const std::optional<std::string> clash = ClashOf(model, id, newId, row)) {
          expectRefused(*clash);
          c.InternalCancel(false);
        } else {
          ASSERT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
          model.erase(at);
          model[newId] = row;
        }
      }
      ExpectRowsAsModel(c, model);
      if (HasFailure()) return;
    }
    TableFile::EndRound(*session, inTransaction, rollBack, model, before);
    ExpectRowsAsModel(c, model);
    if (disk) TableFile::ExpectConsistent(*session);
    if (HasFailure()) return;
  }
}

class UniqueIndexAscending : public ::testing::TestWithParam<TUniqueCase> {};

// Ascending Ids inserted one after another (the unique check of a key above the last one
// appended answers without a search), in rounds committed, rolled back (each rolled-back round
// long enough to split the Id index's leaves, and the round after it going on above the Ids it
// took) and without a transaction, broken now and then by a duplicate of the largest Id or of
// another, an Id in a gap below, and the largest row's delete. Every duplicate is refused with
// its message; after each round the rows read through each index are the model's and the file
// is sound. On a disk file plain and Blowfish/CTS.
TEST_P(UniqueIndexAscending, AscendingIdsAcrossCommitsAndRollbacks) {
  const TUniqueCase& param = GetParam();
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  auto draw = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };

  TableFile file("unique-ascending", disk_test::Crypto(param.Algorithm, acmCTS));
  auto session = file.Connect();
  auto built = PlantsWithUniqueIndexes(*session, param.Kind).Open();
  TVLMLocalCursor& c = **built;
  TModel model;
  int32_t highest = 0;  // the highest Id posted, also in a rolled-back round
  auto post = [&](int32_t id) {
    const TRow row{"n" + std::to_string(id % 7), id};
    const bool clash = model.count(id) != 0;
    const int32_t status = TableFile::Insert(c, id, row.Name, row.Qty);
    if (clash) {
      EXPECT_EQ(status, kVLMStatusConstraintFailed) << id;
      EXPECT_EQ(c.FStatusMessage,
                "Constraint unique 'UqId' violated. Duplicate found. - Native error: 30320");
      c.InternalCancel(true);
      return;
    }
    ASSERT_EQ(status, 0) << id << ": " << c.FStatusMessage;
    model[id] = row;
    highest = std::max(highest, id);
  };
  for (int32_t round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Rounds 0, 2, 3 and 5 committed, 1 and 4 rolled back, the others each write on its own.
    const bool inTransaction = round < 6;
    const bool rollBack = round == 1 || round == 4;
    const TModel before = model;
    if (inTransaction) session->StartTransaction();
    const int32_t ops = rollBack ? 900 : 250;
    for (int32_t op = 0; op < ops; ++op) {
      SCOPED_TRACE("op " + std::to_string(op));
      const int32_t kind = model.empty() ? 0 : draw(20);
      const int32_t largest = model.empty() ? 0 : model.rbegin()->first;
      if (kind < 16) {
        post(highest + 1 + (draw(5) == 0 ? draw(3) : 0));
      } else if (kind == 16) {
        post(largest);
      } else if (kind == 17) {
        auto at = model.begin();
        std::advance(at, draw(static_cast<int32_t>(model.size())));
        post(at->first);
      } else if (kind == 18) {
        post(std::max(1, largest - 1 - draw(20)));
      } else {
        ASSERT_TRUE(TableFile::MoveToId(c, largest)) << largest;
        c.InternalDelete();
        ASSERT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
        model.erase(largest);
      }
      if (HasFailure()) return;
    }
    TableFile::EndRound(*session, inTransaction, rollBack, model, before);
    ExpectRowsAsModel(c, model);
    TableFile::ExpectConsistent(*session);
    if (HasFailure()) return;
  }
  EXPECT_GT(model.size(), 800u);
}

INSTANTIATE_TEST_SUITE_P(
    Disk, UniqueIndexAscending,
    ::testing::Values(TUniqueCase{"Plain", TVLMEngineKind::Disk, craNone},
                      TUniqueCase{"Blowfish", TVLMEngineKind::Disk, craBlowfish}),
    [](const ::testing::TestParamInfo<TUniqueCase>& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    DiskMemoryTemporary, UniqueIndexWrites,
    ::testing::Values(TUniqueCase{"DiskPlain", TVLMEngineKind::Disk, craNone},
                      TUniqueCase{"DiskBlowfish", TVLMEngineKind::Disk, craBlowfish},
                      TUniqueCase{"Memory", TVLMEngineKind::Memory, craNone},
                      TUniqueCase{"Temporary", TVLMEngineKind::Temporary, craNone}),
    [](const ::testing::TestParamInfo<TUniqueCase>& info) { return std::string(info.param.Name); });

}  // namespace
