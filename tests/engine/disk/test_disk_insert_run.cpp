// Insert runs (TVLMDiskTableData::BeginInsertRun): the inserts of one cursor inside a transaction of
// its session, on a table it holds exclusively, with the record write's begin taken once for the
// run, store what the same inserts store one at a time: the same answers, the same rows in the
// same places and the same walks of both indexes (the index pages written by each insert), after
// a commit and after a rollback; plain and Blowfish/CTS files, the checker after each case. A run is begun only where that holds: not outside a
// transaction, not on a table the cursor shares, not twice. A run fills the table's pages in
// order (the record manager's fill mode): no more pages than the inserts one at a time take, and
// runs paused among other writes of the table (an insert, a delete, an update between two runs),
// a rollback or a commit store what a model of the rows holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/VLMLocalCursor.h"
#include "engine/disk/VLMDiskTableData.h"
#include "engine/foundation/VLMException.h"
#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/FieldValues.h"

namespace {

using disk_test::TableFile;

struct TRow {
  int32_t Id;
  std::optional<std::string> Name;
  std::optional<int32_t> Qty;
};

// Rows out of Id order, with repeated and null names and quantities, names of the full width;
// more than a row page and a value page hold.
std::vector<TRow> Rows() {
  std::vector<TRow> rows;
  for (int32_t i = 0; i < 2600; ++i) {
    const int32_t id = (i * 7919) % 10007;
    TRow row{id, std::nullopt, std::nullopt};
    if (i % 9 != 0) row.Name = i % 5 == 0 ? std::string(20, static_cast<char>('a' + i % 26))
                                          : "sow " + std::to_string(i % 23);
    if (i % 4 != 0) row.Qty = i % 31 - 15;
    rows.push_back(row);
  }
  return rows;
}

// Inserts the row as a copy posts it (the table's insert, no constraint check: the rows keep
// the keys unique themselves); 0 when stored, else the engine error that refused it (-1 for a
// refusal without one).
int32_t Insert(TVLMLocalCursor& Cursor, const TRow& Row) {
  Cursor.InternalInitRecord(Cursor.FCurrentRecordBuffer, true);
  test_support::SetIntField(Cursor, 0, Row.Id);
  if (Row.Name) test_support::SetStringField(Cursor, 1, *Row.Name);
  if (Row.Qty) test_support::SetIntField(Cursor, 2, *Row.Qty);
  try {
    return Cursor.TableData()->InsertRecord(&Cursor) ? 0 : -1;
  } catch (const EVLMException& e) {
    return e.NativeError;
  }
}

// What a file holds after the inserts: each insert's answer, the rows by ById, by ByName and in
// file order.
struct TOutcome {
  std::vector<int32_t> Answers;
  std::vector<TableFile::ReadRow> ById, ByName, InFile;
  int64_t PageCount = 0;  // the file's
  bool operator==(const TOutcome&) const = default;
};

TOutcome InsertAll(const TVLMCryptoInfo& Crypto, bool InRun, bool Commit) {
  TableFile file(InRun ? "insert-run" : "insert-one-by-one", Crypto);
  auto session = file.Connect();
  auto cursor = TableFile::Plants(*session).Exclusive().Create();
  TVLMLocalCursor& c = **cursor;
  auto& table = dynamic_cast<TVLMDiskTableData&>(*c.TableData());
  TOutcome outcome;
  // A row before the transaction: the run begins on a table that holds rows.
  outcome.Answers.push_back(Insert(c, TRow{-5, "before", 0}));
  session->StartTransaction();
  if (InRun) {
    EXPECT_TRUE(table.BeginInsertRun(&c));
    EXPECT_TRUE(table.InInsertRun(&c));
    EXPECT_FALSE(table.BeginInsertRun(&c)) << "a second run over the first";
  }
  for (const TRow& row : Rows()) outcome.Answers.push_back(Insert(c, row));
  table.EndInsertRun(&c, true);
  EXPECT_FALSE(table.InInsertRun(&c));
  if (Commit)
    session->Commit(true);
  else
    session->Rollback();
  outcome.ById = TableFile::Rows(c, "ById");
  outcome.ByName = TableFile::Rows(c, "ByName");
  outcome.InFile = TableFile::Rows(c, "");
  outcome.PageCount = TableFile::Data(*session).DiskPageManager()->GetPageCount();
  TableFile::ExpectConsistent(*session);
  return outcome;
}

class DiskInsertRun : public ::testing::TestWithParam<std::tuple<TVLMCryptoAlgorithm, bool>> {};

TEST_P(DiskInsertRun, ARunStoresWhatOneInsertAtATimeStores) {
  const auto [algorithm, commit] = GetParam();
  const TVLMCryptoInfo crypto = disk_test::Crypto(algorithm, acmCTS);
  const TOutcome alone = InsertAll(crypto, false, commit);
  const TOutcome run = InsertAll(crypto, true, commit);
  EXPECT_EQ(run.Answers, alone.Answers);
  EXPECT_EQ(run.ById, alone.ById);
  EXPECT_EQ(run.ByName, alone.ByName);
  EXPECT_EQ(run.InFile, alone.InFile);
  // Every row stored; after a rollback only the one from before the transaction.
  EXPECT_EQ(run.Answers, std::vector<int32_t>(run.Answers.size(), 0));
  EXPECT_EQ(run.ById.size(), commit ? run.Answers.size() : 1u);
  // The run's pages filled one after another: a few pages more than the inserts one at a time
  // take, which fill the room the row before the run left on its pages and the room a value
  // page's end has for a shorter name (a page taken for each row would be hundreds more).
  EXPECT_LE(run.PageCount, alone.PageCount + 4);
}

// Runs of inserts paused for other writes of the same table by the same cursor: after each run
// one of nothing, an insert outside a run, a delete of the run's last row, an update of a row of
// the run to a name of another length (whose value moves); then a rollback or a commit, and a
// run in a transaction after it. The rows as a model of them holds, by ById, ByName and in file
// order, before and after the file is opened again; the checker after each.
TEST_P(DiskInsertRun, RunsAmongOtherWritesStoreWhatTheModelHolds) {
  const auto [algorithm, commit] = GetParam();
  TableFile file("insert-run-interleaved", disk_test::Crypto(algorithm, acmCTS));
  auto session = file.Connect();
  TableFile::Model model;
  int32_t nextId = 0;
  auto name = [](int32_t id) {
    return id % 11 == 0 ? std::string(20, static_cast<char>('a' + id % 26))
                        : "row " + std::to_string(id * 37 % 1000);
  };
  auto insert = [&](TVLMLocalCursor& c) {
    const int32_t id = nextId++;
    EXPECT_EQ(Insert(c, TRow{id, name(id), id % 13}), 0);
    model[id] = TableFile::ModelRow{name(id), id % 13};
    return id;
  };
  auto run = [&](TVLMLocalCursor& c, int32_t rows) {
    auto& table = dynamic_cast<TVLMDiskTableData&>(*c.TableData());
    EXPECT_TRUE(table.BeginInsertRun(&c));
    int32_t last = -1;
    for (int32_t i = 0; i < rows; ++i) last = insert(c);
    table.EndInsertRun(&c, true);
    return last;
  };
  {
    auto cursor = TableFile::Plants(*session).Exclusive().Create();
    TVLMLocalCursor& c = **cursor;
    // No row before: the writes between the runs find room on the pages the runs filled.
    const TableFile::Model before = model;
    session->StartTransaction();
    for (int32_t round = 0; round < 12; ++round) {
      const int32_t last = run(c, 37);
      switch (round % 4) {
        case 1:
          insert(c);
          break;
        case 2:
          ASSERT_TRUE(TableFile::MoveToId(c, last));
          c.InternalDelete();
          ASSERT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
          model.erase(last);
          break;
        case 3: {
          const int32_t id = last - 20;
          const std::string changed = id % 2 == 0 ? "x" : std::string(19, 'y');
          ASSERT_TRUE(TableFile::MoveToId(c, id));
          c.InternalEdit();
          test_support::SetStringField(c, 1, changed);
          c.InternalPost(false);
          ASSERT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
          model[id].Name = changed;
          break;
        }
        default:
          break;
      }
    }
    TableFile::EndRound(*session, true, !commit, model, before);
    TableFile::ExpectIdAndFileOrderAsModel(c, "ById", model);
    TableFile::ExpectConsistent(*session);
    // A run after the commit or the rollback, in a transaction of its own.
    session->StartTransaction();
    run(c, 150);
    session->Commit(true);
    TableFile::ExpectIdAndFileOrderAsModel(c, "ById", model);
    std::vector<TableFile::ReadRow> byName;
    for (const auto& [id, row] : model) byName.emplace_back(id, row.Name, row.Qty);
    std::vector<TableFile::ReadRow> read = TableFile::Rows(c, "ByName");
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, byName);
    TableFile::ExpectConsistent(*session);
  }
  TableFile::Reopen(*session);
  auto cursor = TableFile::Plants(*session).Exclusive().Open();
  TableFile::ExpectIdAndFileOrderAsModel(**cursor, "ById", model);
  TableFile::ExpectConsistent(*session);
}

TEST_P(DiskInsertRun, ARunIsBegunOnlyInATransactionOnATableHeldExclusively) {
  const auto [algorithm, commit] = GetParam();
  TableFile file("insert-run-refused", disk_test::Crypto(algorithm, acmCTS));
  auto session = file.Connect();
  {
    auto shared = TableFile::Plants(*session).Create();
    TVLMLocalCursor& c = **shared;
    session->StartTransaction();
    EXPECT_FALSE(dynamic_cast<TVLMDiskTableData&>(*c.TableData()).BeginInsertRun(&c))
        << "a shared table";
    EXPECT_EQ(Insert(c, TRow{1, "shared", 1}), 0);
    if (commit)
      session->Commit(true);
    else
      session->Rollback();
  }
  auto exclusive = TableFile::Plants(*session).Exclusive().Open();
  TVLMLocalCursor& c = **exclusive;
  auto& table = dynamic_cast<TVLMDiskTableData&>(*c.TableData());
  EXPECT_FALSE(table.BeginInsertRun(&c)) << "outside a transaction";
  EXPECT_FALSE(table.InInsertRun(&c));
  table.EndInsertRun(&c, true);  // none begun: nothing to end
  EXPECT_EQ(Insert(c, TRow{2, "alone", 2}), 0);
  EXPECT_EQ(TableFile::Rows(c, "ById").size(), commit ? 2u : 1u);
  TableFile::ExpectConsistent(*session);
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<TVLMCryptoAlgorithm, bool>>& Info) {
  const auto [algorithm, commit] = Info.param;
  return std::string(algorithm == craNone ? "Plain" : "Blowfish") +
         (commit ? "Committed" : "RolledBack");
}

INSTANTIATE_TEST_SUITE_P(PlainAndBlowfish, DiskInsertRun,
                         ::testing::Combine(::testing::Values(craNone, craBlowfish),
                                            ::testing::Bool()),
                         CaseName);

}  // namespace
