// The table operator as the whole plan of a single-table SELECT, over MEMORY, TEMP and disk
// tables (plain and encrypted; the checker after every disk case): live or copied, filtered,
// projected, ordered, distinct and limited (a TOP over it); the live rule (an edit through a
// live result reaches the stored table, a copy is read-only); the table lock counted on the
// table itself, also when execution raises, and never taken on MEMORY and TEMP; DISTINCT with
// NULLs with and without a fitting source index; the errors at their sites. Every test ends
// with the TEMP database's tables as it started.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AOTestSupport.h"
#include "ParserTestSupport.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMSessions.h"
#include "engine/access/VLMTable.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMSpillFile.h"
#include "engine/core/VLMTableData.h"
#include "engine/core/VLMTempEngine.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/sql/VLMAO.h"
#include "engine/sql/VLMAOResultTable.h"
#include "engine/sql/VLMAOTable.h"
#include "engine/sql/VLMSQLSelect.h"
#include "platform/Component.h"
#include "tests/support/ScratchFolder.h"

namespace ao_table_test {

using ao_test::ParseSelect;
using ao_test::TColumnSpec;
using ao_test::TPassThrough;
using ao_test::TRow;
using parser_test::ErrorOf;

// The rows of a dataset from its first record: fields joined by "|", rows by " / ". The
// columns are the engine definitions' (a table read only through its cursor has no TFieldDefs).
std::string RowsOf(TVLMDataSet& Rows) {
  std::string text;
  Rows.First();
  while (!Rows.Eof()) {
    if (!text.empty()) text += " / ";
    for (int32_t i = 0; i < Rows.VLMFieldDefs().GetCount(); ++i) {
      TVLMVariant value;
      Rows.GetFieldValue(value, i, true, false);
      text += (i > 0 ? "|" : "") + ao_test::Text(value);
    }
    Rows.Next();
  }
  return text;
}

std::string NamesOf(TVLMDataSet& Rows) {
  std::string text;
  for (int32_t i = 0; i < Rows.VLMFieldDefs().GetCount(); ++i)
    text += (i > 0 ? "," : "") + Rows.VLMFieldDefs().GetDef(i)->Name.str();
  return text;
}

int64_t RowCount(const std::string& Rows) {
  if (Rows.empty()) return 0;
  int64_t count = 1;
  for (char c : Rows) count += c == '/' ? 1 : 0;
  return count;
}

enum class TStorage { Memory, Temp, Disk, EncryptedDisk };

const char* StorageName(TStorage Storage) {
  switch (Storage) {
    case TStorage::Memory: return "Memory";
    case TStorage::Temp: return "Temp";
    case TStorage::Disk: return "Disk";
    case TStorage::EncryptedDisk: return "EncryptedDisk";
  }
  return "";
}

// Tables in one storage: kept open by the fixture (a TEMP table lives while a cursor has it),
// a database file "Beds" of the default session for the disk kinds, checked at the end.
class AOTableStore : public ao_test::AOTest {
 protected:
  void Open(TStorage Storage) {
    FStorage = Storage;
    if (Storage == TStorage::Memory) FDatabaseName = "MEMORY";
    if (Storage == TStorage::Temp) FDatabaseName = "TEMP";
    if (Storage == TStorage::Disk || Storage == TStorage::EncryptedDisk) {
      FDatabaseName = "Beds";
      FDatabase = NewComponent<TVLMDatabase>(DefaultSession);
      FDatabase->SetDatabaseName(FDatabaseName);
      FDatabase->SetDatabaseFileName(FDir.File("beds.vdb"));
      if (Storage == TStorage::EncryptedDisk) {
        FDatabase->CryptoParams().SetCryptoAlgorithm(craBlowfish);
        FDatabase->CryptoParams().SetCryptoMode(acmCTS);
        FDatabase->CryptoParams().SetPassword("sowing-and-harvest");
      }
      FDatabase->CreateDatabase();
      FDatabase->Open();
    }
  }
  void TearDown() override {
    FKept.clear();
    if (FDatabase != nullptr) {
      ao_test::CheckAndCloseDatabase(FDatabase);
    }
    AOTest::TearDown();
  }
  // Makes the table (indexes: name, ";" fields, descending fields) and keeps it open.
  void Make(const std::string& Name, const std::vector<TColumnSpec>& Columns,
            const std::vector<TRow>& Rows,
            const std::vector<std::vector<std::string>>& Indexes = {}) {
    auto table = ao_test::MakeOpenTable(FDatabaseName, Name, Columns, Rows, Indexes);
    FKept.push_back(std::move(table));
  }
  // The bed table: K, NAME, ROW_NO; index BY_K on K. Kept as the first table.
  void MakeBed() {
    Make("BED", {{"K", aftInteger}, {"NAME", aftString, 12}, {"ROW_NO", aftInteger}},
         {{"3", "east", "1"}, {"1", "north", "2"}, {"4", "west", "null"}, {"2", "south", "1"},
          {"5", "null", "null"}},
         {{"BY_K", "K", ""}});
  }
  std::unique_ptr<TVLMAOTable> Operator(const std::string& Table, bool Live,
                                        const std::string& Alias = "") {
    return std::make_unique<TVLMAOTable>(FDatabaseName, "", Table, Alias,
                                         FStorage == TStorage::Memory, Live, "");
  }
  // The read locks on the table, counted on the table itself.
  int32_t ReadLocks(const std::string& Table) {
    TVLMAOResultTable probe;
    probe.SetDatabaseName(FDatabaseName);
    probe.SetTableName(Table);
    probe.Open();
    auto* cursor = dynamic_cast<TVLMLocalCursor*>(probe.Handle());
    return cursor == nullptr || cursor->TableData() == nullptr
               ? -1
               : cursor->TableData()->ReadLockCount();
  }
  // The stored rows of a table, read afresh.
  std::string Stored(const std::string& Table) {
    TVLMAOResultTable probe;
    probe.SetDatabaseName(FDatabaseName);
    probe.SetTableName(Table);
    probe.Open();
    return RowsOf(probe);
  }
  bool OnDisk() const { return FStorage == TStorage::Disk || FStorage == TStorage::EncryptedDisk; }

  TStorage FStorage = TStorage::Memory;
  std::string FDatabaseName;
  test_support::ScratchFolder FDir{"sowbrook-ao-table"};
  TVLMDatabase* FDatabase = nullptr;
  std::vector<std::unique_ptr<TVLMAOResultTable>> FKept;
};

class AOTableOverStorages : public AOTableStore,
                            public ::testing::WithParamInterface<TStorage> {
 protected:
  void SetUp() override {
    AOTableStore::SetUp();
    Open(GetParam());
    MakeBed();
  }
};

INSTANTIATE_TEST_SUITE_P(Storages, AOTableOverStorages,
                         ::testing::Values(TStorage::Memory, TStorage::Temp, TStorage::Disk,
                                           TStorage::EncryptedDisk),
                         [](const ::testing::TestParamInfo<TStorage>& Info) {
                           return std::string(StorageName(Info.param));
                         });

struct TSelectCase {
  const char* Select;     // its select list, DISTINCT and WHERE are used
  bool RequestLive;
  bool Materialize;       // the flag given to Execute (a child gets false)
  const char* Order;      // ";" fields of ORDER BY, "" none
  const char* Desc;       // its descending fields
  bool Live;              // the result is the table itself
  const char* Names;      // the result's field names
  const char* Rows;
};

const TSelectCase kSelectCases[] = {
    // Live: asked for, nothing computed, no DISTINCT, an order an index gives (or none).
    {"select * from bed", true, true, "", "", true, "K,NAME,ROW_NO",
     "3|east|1 / 1|north|2 / 4|west|null / 2|south|1 / 5|null|null"},
    {"select name, k from bed where k > 1 and row_no = 1", true, true, "", "", true, "name,k",
     "east|3 / south|2"},
    {"select name from bed where name like '%th'", true, true, "", "", true, "name",
     "north / south"},
    // The filter reads a column the projection leaves out.
    {"select name from bed where k >= 4", true, true, "", "", true, "name", "west / null"},
    {"select k, name from bed", true, true, "K", "", true, "k,name",
     "1|north / 2|south / 3|east / 4|west / 5|null"},
    {"select k kay, name as n from bed where k >= 2", true, true, "K", "", true, "kay,n",
     "2|south / 3|east / 4|west / 5|null"},
    // A child of another operator is not materialised: it stays live without the request.
    {"select * from bed where k < 3", false, false, "", "", true, "K,NAME,ROW_NO",
     "1|north|2 / 2|south|1"},
    // Copies: not asked for live, a computed column, a column twice, DISTINCT, an order that
    // no index gives.
    {"select * from bed where k < 3", false, true, "", "", false, "K,NAME,ROW_NO",
     "1|north|2 / 2|south|1"},
    {"select k, k * 10 as tens from bed where k <= 2", true, true, "K", "", false, "k,tens",
     "1|10 / 2|20"},
    {"select name, name from bed where k = 1", true, true, "", "", false, "name,name_1",
     "north|north"},
    {"select distinct row_no from bed", true, true, "", "", false, "row_no", "null / 1 / 2"},
    {"select name, k from bed where k <> 3", true, true, "NAME", "", false, "name,k",
     "null|5 / north|1 / south|2 / west|4"},
    {"select k from bed", true, true, "K", "K", false, "k", "5 / 4 / 3 / 2 / 1"},
    {"select k from bed where k > 9", true, true, "K", "K", false, "k", ""},
};

TEST_P(AOTableOverStorages, SingleTableSelects) {
  for (const TSelectCase& c : kSelectCases) {
    SCOPED_TRACE(std::string(c.Select) + " order " + c.Order);
    auto parsed = ParseSelect(c.Select);
    auto op = Operator("BED", c.RequestLive);
    op->SetResultFields(parsed.Items(), parsed.High(), parsed.Statement->Distinct);
    if (parsed.Statement->Where != nullptr) op->SetFilter(std::move(parsed.Statement->Where));
    if (*c.Order != '\0') op->SetIndex(c.Order, c.Desc, "", "", true);
    op->LockTable();
    EXPECT_EQ(op->Locked, OnDisk());
    EXPECT_EQ(ReadLocks("BED"), OnDisk() ? 1 : 0);
    op->Execute(c.Materialize);
    // A copy and the statement's own live result give the lock back; a live result for a
    // parent keeps it for the parent's copy, until the statement's unlock.
    const bool keeps = OnDisk() && c.Live && !c.Materialize;
    EXPECT_EQ(op->Locked, keeps);
    EXPECT_EQ(ReadLocks("BED"), keeps ? 1 : 0);
    op->UnlockTable();
    EXPECT_EQ(ReadLocks("BED"), 0);
    EXPECT_EQ(op->IsLive(), c.Live);
    EXPECT_EQ(op->RequestLive, c.Live && c.RequestLive);
    TVLMDataSet& rows = *op->ResultDataSet();
    if (c.Live) {
      ASSERT_NE(op->SourceTable(), nullptr);
      EXPECT_EQ(&rows, static_cast<TVLMDataSet*>(op->SourceTable()));
      EXPECT_EQ(op->SourceTable()->IndexName(), *c.Order != '\0' ? "BY_K" : "");
    } else {
      // A copy: the table component is gone; the result is a read-only TEMP table.
      EXPECT_EQ(op->SourceTable(), nullptr);
      EXPECT_EQ(op->ResultTable->TableName().rfind("TEMPORARY_TABLE_", 0), 0u);
      EXPECT_TRUE(op->ResultTable->ReadOnly());
    }
    EXPECT_EQ(NamesOf(rows), c.Names);
    EXPECT_EQ(RowsOf(rows), c.Rows);
    EXPECT_EQ(op->GetRecordCount(), RowCount(c.Rows));
  }
}

// A source the operator reads without a request for a live result, and a copied result read
// only through its cursor (the statement's query shares that cursor and has fields of its own),
// open without TFields and without TFieldDefs: their columns are the engine definitions'. The
// copy names and counts its columns and reads its rows as the same copy with fields does.
TEST_P(AOTableOverStorages, DatasetsReadThroughTheirCursorsOpenWithoutFieldDefinitions) {
  const struct {
    const char* Select;
    const char* Order;  // ";" fields of ORDER BY, "" none
    const char* Names;
    const char* Rows;
  } cases[] = {
      {"select * from bed where k < 3", "", "K,NAME,ROW_NO", "1|north|2 / 2|south|1"},
      {"select k, k * 10 as tens from bed where k <= 2", "K", "k,tens", "1|10 / 2|20"},
      {"select name, name from bed where k = 1", "", "name,name_1", "north|north"},
      {"select distinct row_no from bed", "", "row_no", "null / 1 / 2"},
      {"select name, k from bed where k <> 3", "NAME", "name,k",
       "null|5 / north|1 / south|2 / west|4"},
  };
  for (const auto& c : cases) {
    for (const bool throughCursor : {false, true}) {
      SCOPED_TRACE(std::string(c.Select) + (throughCursor ? ", through the cursor" : ", fields"));
      auto parsed = ParseSelect(c.Select);
      auto op = Operator("BED", false);
      op->SetResultReadThroughCursor(throughCursor);
      op->SetResultFields(parsed.Items(), parsed.High(), parsed.Statement->Distinct);
      if (parsed.Statement->Where != nullptr) op->SetFilter(std::move(parsed.Statement->Where));
      if (*c.Order != '\0') op->SetIndex(c.Order, "", "", "", true);
      op->Execute(true);
      ASSERT_FALSE(op->IsLive());
      ASSERT_NE(op->ResultTable, nullptr);
      TVLMAOResultTable& result = *op->ResultTable;
      EXPECT_EQ(result.Fields().Count() == 0, throughCursor);
      EXPECT_EQ(result.FieldDefs().Count() == 0, throughCursor);
      EXPECT_EQ(ao_test::FieldNames(result), c.Names);
      EXPECT_EQ(ao_test::Rows(result), c.Rows);
      EXPECT_EQ(NamesOf(result), c.Names);
    }
  }
  // A child not asked for live stays live for its parent: its table shows its columns through
  // the engine definitions only.
  auto child = Operator("BED", false);
  child->SetResultFields(nullptr, -1, false);
  child->Execute(false);
  ASSERT_TRUE(child->IsLive());
  EXPECT_EQ(child->ResultDataSet()->Fields().Count(), 0);
  EXPECT_EQ(child->ResultDataSet()->FieldDefs().Count(), 0);
  EXPECT_EQ(NamesOf(*child->ResultDataSet()), "K,NAME,ROW_NO");
}

// Memo values copied into the TEMP result: a few short ones stay in the result table's memory
// (no BLOB file made), values past its memory limit move its BLOB file to disk; every value,
// NULL and empty ones too, reads back as stored, for a point read and for a range.
TEST_P(AOTableOverStorages, MemoValuesAreCopiedIntoTheResultInMemoryAndPastItsLimit) {
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "past the memory limit" : "within the memory limit");
    // Five values of a megabyte each pass the limit (at most kVLMTempBlobMemoryCap).
    const size_t size = large ? size_t{1} << 20 : 40;
    auto body = [&](int32_t k) {
      std::string text(size, ' ');
      for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + k) % 26);
      return text;
    };
    const std::string table = large ? "NOTE_LARGE" : "NOTE";
    std::vector<TRow> rows;
    for (int32_t k = 1; k <= 5; ++k) rows.push_back({std::to_string(k), body(k)});
    rows.push_back({"6", "null"});
    Make(table, {{"K", aftInteger}, {"BODY", aftMemo}}, rows, {{"BY_K", "K", ""}});
    for (const char* where : {"k = 3", "k >= 1"}) {
      SCOPED_TRACE(where);
      auto parsed = ParseSelect("select k, body from " + table + " where " + where);
      auto op = Operator(table, false);
      op->SetResultFields(parsed.Items(), parsed.High(), parsed.Statement->Distinct);
      op->SetFilter(std::move(parsed.Statement->Where));
      op->LockTable();
      op->Execute(true);
      op->UnlockTable();
      ASSERT_FALSE(op->IsLive());
      std::string want;
      for (int32_t k = std::string(where) == "k = 3" ? 3 : 1; k <= 6; ++k) {
        if (!want.empty()) want += " / ";
        want += std::to_string(k) + "|" + (k == 6 ? "null" : body(k));
        if (std::string(where) == "k = 3") break;
      }
      const std::string got = RowsOf(*op->ResultDataSet());
      EXPECT_EQ(got.size(), want.size());
      EXPECT_TRUE(got == want);
      auto* cursor = dynamic_cast<TVLMLocalCursor*>(op->ResultTable->Handle());
      ASSERT_NE(cursor, nullptr);
      auto* result = dynamic_cast<TVLMTemporaryTableData*>(cursor->TableData());
      ASSERT_NE(result, nullptr);
      auto* blobFile = dynamic_cast<TVLMSpillFile*>(result->BlobFile());
      ASSERT_NE(blobFile, nullptr);
      EXPECT_EQ(blobFile->Spilled(), large && std::string(where) == "k >= 1");
    }
  }
}

// The live rule: an edit through a live result changes the stored table; a copy refuses. A
// TEMP table holds query results, which the engine never updates, live or not.
TEST_P(AOTableOverStorages, EditsReachTheTableOnlyThroughALiveResult) {
  const std::string before = Stored("BED");
  const bool temp = GetParam() == TStorage::Temp;
  {
    auto parsed = ParseSelect("select name, k from bed where k = 2");
    auto op = Operator("BED", true);
    op->SetResultFields(parsed.Items(), parsed.High(), false);
    op->SetFilter(std::move(parsed.Statement->Where));
    op->Execute(true);
    ASSERT_TRUE(op->IsLive());
    TVLMTable& live = *op->SourceTable();
    live.First();
    TVLMVariant value;
    value.SetDataAsString("south-west");
    const std::string edited = ErrorOf([&] {
      live.Edit();
      live.SetFieldValue(value, 0, false);
      live.Post();
    });
    EXPECT_EQ(edited, temp ? "other: Cannot update record in temporary mode" : "ok");
    EXPECT_EQ(RowsOf(live), temp ? "south|2" : "south-west|2");
  }
  EXPECT_EQ(Stored("BED"), temp ? before
                                : "3|east|1 / 1|north|2 / 4|west|null / 2|south-west|1 / "
                                  "5|null|null");
  const std::string stored = Stored("BED");
  {
    auto parsed = ParseSelect("select name, k from bed where k = 1");
    auto op = Operator("BED", false);
    op->SetResultFields(parsed.Items(), parsed.High(), false);
    op->SetFilter(std::move(parsed.Statement->Where));
    op->Execute(true);
    ASSERT_FALSE(op->IsLive());
    TVLMAOResultTable& copy = *op->ResultTable;
    copy.First();
    TVLMVariant value;
    value.SetDataAsString("far-north");
    EXPECT_EQ(ErrorOf([&] {
                copy.Edit();
                copy.SetFieldValue(value, 0, false);
                copy.Post();
              }),
              "Dataset is in read only mode - Native error: 10032");
    copy.Cancel();
    EXPECT_EQ(RowsOf(copy), "north|1");
  }
  EXPECT_EQ(Stored("BED"), stored);
}

// A table lock taken before an execution that raises stays counted until the unlock (or the
// destructor) gives it back; MEMORY and TEMP tables are never locked.
TEST_P(AOTableOverStorages, LocksAreCountedAlsoWhenExecutionRaises) {
  const int32_t held = OnDisk() ? 1 : 0;
  {
    auto parsed = ParseSelect("select name, k from bed");
    auto op = Operator("BED", true);
    op->SetResultFields(parsed.Items(), parsed.High(), false);
    op->FieldLinks[1].Hidden = true;  // NAME, projected but hidden
    op->LockTable();
    op->LockTable();  // once only
    EXPECT_EQ(ReadLocks("BED"), held);
    EXPECT_EQ(ErrorOf([&] { op->Execute(true); }),
              "Cannot access hidden field: table name = BED, field name = NAME, display name = "
              "name, FieldNo = 1 - Native error: 11498");
    EXPECT_EQ(op->Locked, OnDisk());
    EXPECT_EQ(ReadLocks("BED"), held);
    op->UnlockTable();
    op->UnlockTable();
    EXPECT_EQ(ReadLocks("BED"), 0);
  }
  Make("TRAY", {{"K", aftInteger}, {"LABEL", aftString, 8}}, {{"1", "10"}, {"2", "20"}, {"3", "x"}});
  const std::vector<std::string> tempBefore = ao_test::TablesOf("TEMP");
  {
    // A copy that raises in the middle of the scan (two rows stored): the lock stays until the
    // destructor, the partial TEMP table goes at once and the table stays the source.
    auto parsed = ParseSelect("select k, cast(label as integer) as n from tray");
    auto op = Operator("TRAY", false);
    op->SetResultFields(parsed.Items(), parsed.High(), false);
    op->LockTable();
    EXPECT_EQ(ErrorOf([&] { op->Execute(true); }),
              "Cannot cast from 'STRING' to 'SIGNEDINT32' - Native error: 30051");
    EXPECT_EQ(ReadLocks("TRAY"), held);
    EXPECT_EQ(ao_test::TablesOf("TEMP"), tempBefore);
    EXPECT_NE(op->SourceTable(), nullptr);
  }
  EXPECT_EQ(ReadLocks("TRAY"), 0);
  EXPECT_EQ(ReadLocks("BED"), 0);
}

// After materialising, a column reads its dataset (the table, or the copy) in the table's
// field numbering, a projection in force or not; a column that was not copied has no source.
TEST_P(AOTableOverStorages, ColumnsReadTheResultAfterMaterialising) {
  for (bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "copied");
    auto parsed = ParseSelect("select name, k from bed where k = 2");
    auto op = Operator("BED", live);
    op->SetResultFields(parsed.Items(), parsed.High(), false);
    op->SetFilter(std::move(parsed.Statement->Where));
    op->Execute(true);
    EXPECT_EQ(op->IsLive(), live);
    op->First();
    TVLMVariant value;
    op->GetFieldValue(value, 0, true, false);
    EXPECT_EQ(ao_test::Text(value), "2");
    op->GetFieldValue(value, 1, true, false);
    EXPECT_EQ(ao_test::Text(value), "south");
    EXPECT_EQ(op->GetFieldName(1, false), "NAME");
    const std::string hidden = ErrorOf([&] { op->GetFieldValue(value, 2, true, true); });
    EXPECT_EQ(hidden, live ? "ok"
                           : "Invalid field link: table name = BED, FieldNo = 2 - Native "
                             "error: 10309");
  }
}

// A pass-through whose copy notes, when it starts, how many read locks its table has.
class TLockWatch : public TPassThrough {
 public:
  TLockWatch(std::unique_ptr<TVLMAO> Child, std::function<int32_t()> Count)
      : TPassThrough(std::move(Child)), FCount(std::move(Count)) {}
  void InternalFirst() override {
    SeenAtCopy = FCount();
    TPassThrough::InternalFirst();
  }
  int32_t SeenAtCopy = -1;

 private:
  std::function<int32_t()> FCount;
};

// TOP over the table operator: the leaf stays live beneath it, the TOP keeps rows 2 to 4. The
// leaf's read lock lasts through the TOP's copy (one lock for the copy, not one per record) and
// the TOP's materialisation gives it back.
TEST_P(AOTableOverStorages, LimitedByATopAbove) {
  auto parsed = ParseSelect("select k, name from bed where k <> 1");
  auto leaf = Operator("BED", true);
  leaf->SetFilter(std::move(parsed.Statement->Where));
  TVLMAOTable* table = leaf.get();
  TLockWatch top(std::move(leaf), [this] { return ReadLocks("BED"); });
  top.SetResultFields(parsed.Items(), parsed.High(), false);
  top.SetTopRowCount(2, 3);
  top.LockTable();
  EXPECT_EQ(table->Locked, OnDisk());
  top.Execute(true);
  EXPECT_EQ(top.SeenAtCopy, OnDisk() ? 1 : 0);
  EXPECT_EQ(ReadLocks("BED"), 0);
  top.UnlockTable();
  EXPECT_EQ(ReadLocks("BED"), 0);
  EXPECT_EQ(ao_test::Rows(*top.ResultTable), "4|west / 2|south / 5|null");
}

// DISTINCT with NULLs through the real operator: with a fitting source index (rows compared with
// the previous one) and without (a search of the result index) the same rows stay, two NULLs
// counting as equal on both ways.
class AOTableDistinct : public AOTableStore, public ::testing::WithParamInterface<TStorage> {
 protected:
  void SetUp() override {
    AOTableStore::SetUp();
    Open(GetParam());
  }
};

INSTANTIATE_TEST_SUITE_P(Storages, AOTableDistinct,
                         ::testing::Values(TStorage::Memory, TStorage::Temp, TStorage::Disk),
                         [](const ::testing::TestParamInfo<TStorage>& Info) {
                           return std::string(StorageName(Info.param));
                         });

TEST_P(AOTableDistinct, NullsAreEqualWithAndWithoutASourceIndex) {
  const std::vector<TColumnSpec> columns = {{"WEEK", aftInteger}, {"NOTE", aftString, 10}};
  const std::vector<TRow> rows = {{"null", "null"}, {"1", "a"},    {"null", "null"},
                                  {"1", "a"},       {"null", "b"}, {"2", "null"},
                                  {"2", "null"},    {"null", "b"}, {"1", "c"}};
  Make("SOWN_PLAIN", columns, rows);
  Make("SOWN_KEYED", columns, rows, {{"BY_WEEK_NOTE", "WEEK;NOTE", ""}});
  std::string kept[2];
  for (int32_t keyed = 0; keyed < 2; ++keyed) {
    SCOPED_TRACE(keyed ? "with the index" : "without an index");
    const std::string table = keyed ? "SOWN_KEYED" : "SOWN_PLAIN";
    auto parsed = ParseSelect("select distinct week, note from " + table);
    auto op = Operator(table, true);
    op->SetResultFields(parsed.Items(), parsed.High(), true);
    op->Execute(true);
    EXPECT_FALSE(op->IsLive());
    // Rows in key order need no result index; otherwise each row is sought in it.
    EXPECT_EQ(op->ResultTable->IndexCount(), keyed ? 0 : 1);
    kept[keyed] = RowsOf(*op->ResultDataSet());
  }
  EXPECT_EQ(kept[0], "null|null / null|b / 1|a / 1|c / 2|null");
  EXPECT_EQ(kept[1], kept[0]);

  // ORDER BY with DISTINCT: the index that fits both serves the order.
  auto parsed = ParseSelect("select distinct week from sown_keyed where note is null or week = 1");
  auto op = Operator("SOWN_KEYED", true);
  op->SetResultFields(parsed.Items(), parsed.High(), true);
  op->SetFilter(std::move(parsed.Statement->Where));
  op->SetIndex("WEEK", "", "", "", true);
  op->Execute(true);
  EXPECT_EQ(RowsOf(*op->ResultDataSet()), "null / 1 / 2");
}

// The errors of the table operator at their sites, with their texts; none leaves a table in
// TEMP behind (checked at the end).
class AOTableErrors : public AOTableStore {
 protected:
  void SetUp() override {
    AOTableStore::SetUp();
    Open(TStorage::Disk);
    MakeBed();
  }
};

TEST_F(AOTableErrors, ErrorsWithTheirTexts) {
  EXPECT_EQ(ErrorOf([&] { TVLMAOTable("MEMORY", "", "NOPE", "", true, true, ""); }),
            "Table 'NOPE' does not exist - Native error: 11505");
  EXPECT_EQ(ErrorOf([&] { TVLMAOTable("Beds", "", "NOPE", "", false, true, ""); }),
            "Cannot open table NOPE, InMemory = 0 - Native error: 10303");
  EXPECT_EQ(ErrorOf([&] { TVLMAOTable("Nowhere", "", "BED", "", false, false, "pw"); }),
            "Cannot open table BED, InMemory = 0 - Native error: 10303");
  {
    auto parsed = ParseSelect("select name, k from bed");
    auto op = Operator("BED", true);
    op->SetResultFields(parsed.Items(), parsed.High(), false);
    op->FieldLinks[0].DisplayName.clear();  // K, projected second
    EXPECT_EQ(ErrorOf([&] { op->Execute(true); }),
              "Error - empty field display name, table name = BED, field name = K, field no = 0 "
              "- Native error: 11500");
  }
  {
    // DISTINCT without any result index to make current.
    auto parsed = ParseSelect("select name from bed");
    auto op = Operator("BED", true);
    op->SetResultFields(parsed.Items(), parsed.High(), false);
    op->Distinct = true;
    EXPECT_EQ(ErrorOf([&] { op->Execute(true); }), "Invalid index count = 0 - Native error: 11386");
    // The source stays the operator's after a failed copy.
    EXPECT_NE(op->SourceTable(), nullptr);
    EXPECT_FALSE(op->Materialized);
  }
  {
    // A DISTINCT key that no result column holds, rows in key order (index BY_K).
    auto parsed = ParseSelect("select name from bed");
    auto op = Operator("BED", true);
    op->SetResultFields(parsed.Items(), parsed.High(), false);
    op->ApplyDistinct("K");
    EXPECT_EQ(ErrorOf([&] { op->Execute(true); }), "Cannot find field K - Native error: 10323");
  }
  {
    // The same without a fitting index: the result index names a field the result does not
    // have, and the first row stored fails (before any row is sought, so 11387 never comes).
    auto parsed = ParseSelect("select k from bed");
    auto op = Operator("BED", true);
    op->SetResultFields(parsed.Items(), parsed.High(), false);
    op->ApplyDistinct("ROW_NO");
    EXPECT_EQ(ErrorOf([&] { op->Execute(true); }),
              "other: Error inserting record: Cannot find index field 'ROW_NO' - Native error: "
              "20043");
  }
  {
    // The display name rule on "select name from bed" with the column NAME.
    auto parsed = ParseSelect("select name from bed");
    auto op = Operator("BED", true);
    op->SetResultFields(parsed.Items(), parsed.High(), false);
    op->Execute(true);
    EXPECT_EQ(NamesOf(*op->ResultDataSet()), "name");
    EXPECT_EQ(op->GetFieldName(1, false), "NAME");
  }
  {
    // An empty table gives an empty, materialised result on both paths.
    Make("EMPTY_BED", {{"K", aftInteger}}, {});
    for (bool live : {true, false}) {
      auto op = Operator("EMPTY_BED", live);
      op->SetResultFields(nullptr, -1, false);
      op->Execute(true);
      EXPECT_TRUE(op->Materialized);
      EXPECT_EQ(op->IsLive(), live);
      EXPECT_EQ(op->GetRecordCount(), 0);
      op->First();
      EXPECT_TRUE(op->GetEof());
    }
  }
}

}  // namespace ao_table_test
