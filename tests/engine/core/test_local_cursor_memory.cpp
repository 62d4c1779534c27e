// The local cursor end to end on the engines' databases: a table created through a cursor,
// filled, navigated in natural and index order, reopened; record numbers, statuses and
// bookmarks; two cursors on one table; filters, Locate and ranges; BLOB fields opened as
// streams; dropping a table with its last cursor. The behaviour every engine shares runs on
// every engine (LocalCursor); what only the MEMORY engine does runs there (LocalCursorMemory).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMMemEngine.h"
#include "tests/engine/core/LocalCursorTestSupport.h"
#include "tests/support/EngineUnderTest.h"

namespace {

using namespace localcursor_test;

constexpr int32_t kID = 0;
constexpr int32_t kName = 1;
constexpr int32_t kQty = 2;
constexpr int32_t kDoc = 3;

// A cursor with record and old-record buffers of its own.
struct OwnedCursor {
  std::unique_ptr<TVLMLocalCursor> Cursor = std::make_unique<TVLMLocalCursor>();
  uint8_t* Buffer = nullptr;
  ~OwnedCursor() {
    if (Cursor) {
      Cursor->CloseTable();
      Cursor->FreeRecordBuffer(Buffer);
    }
  }
  TVLMLocalCursor* operator->() const { return Cursor.get(); }
  void GiveBuffer() {
    Buffer = Cursor->AllocateRecordBuffer();
    Cursor->FCurrentRecordBuffer = Buffer;
  }
};

class LocalCursorOnEngine : public test_support::EngineSuite {
 protected:
  // Gives Cursor the flags its creator sets for a table of the test's engine.
  void SetEngineFlags(TVLMCursor& Cursor) const {
    Cursor.FInMemory = Kind() == TVLMEngineKind::Memory;
    Cursor.FTemporary = Kind() == TVLMEngineKind::Temporary;
  }

  // Readies `creator` to create the table "plants" of the session, as its creator would.
  void ReadyToCreatePlants(TVLMLocalCursor& creator) {
    creator.FSession = &Session;
    creator.FTableName = "plants";
    SetEngineFlags(creator);
  }

  // ID int (unique index BYID), NAME string(20), QTY int (index BYQTY), DOC BLOB.
  static void Definitions(TVLMFieldDefs& fields, TVLMIndexDefs& indexes) {
    auto add = [&](const char* name, TVLMAdvancedFieldType type, int32_t size) {
      TVLMFieldDef* field = fields.AddCreated();
      field->Name = name;
      field->SetFieldDefDataType(type, size);
      return field;
    };
    add("ID", aftInteger, 0);
    add("NAME", aftString, 20);
    add("QTY", aftInteger, 0);
    add("DOC", aftBlob, 0)->BLOBCompressionAlgorithm = acaZLIB;
    TVLMIndexDef* byID = indexes.AddCreated();
    byID->Name = "BYID";
    byID->AssignByNames({"ID"}, {"ASC"}, {"CASE"});
    byID->Unique = true;
    TVLMIndexDef* byQty = indexes.AddCreated();
    byQty->Name = "BYQTY";
    byQty->AssignByNames({"QTY"}, {"ASC"}, {"CASE"});
  }

  // A cursor on table Name, opened with the test's definitions; the table is created when it is
  // missing (by the open itself where the engine creates tables on open) and kept when the
  // cursor closes.
  // Exclusive: the cursor opens the table exclusively (index changes of a disk table need it).
  std::unique_ptr<OwnedCursor> Open(const std::string& name = "plants", bool exclusive = false) {
    auto owned = std::make_unique<OwnedCursor>();
    owned->Cursor = Builder().Table(name).KeepTable().Exclusive(exclusive).Closed();
    TVLMFieldDefs fields;
    TVLMIndexDefs indexes;
    Definitions(fields, indexes);
    TVLMConstraintDefs constraints;
    constraints.AddNotNull()->FieldPair.Name = "NAME";
    if (!Session.GetDatabaseData()->CreatesTablesOnOpen() && !Session.TableExists(name))
      Builder().Table(name).Closed()->CreateTable(&fields, &indexes, &constraints);
    (*owned)->OpenTableByFieldDefs(&fields, &indexes, &constraints);
    owned->GiveBuffer();
    return owned;
  }

  static void SetInt(TVLMLocalCursor& cursor, int32_t field, int32_t value,
                     uint8_t* buffer = nullptr) {
    TVLMVariant v;
    v.SetDataAsSignedInt32(value);
    cursor.SetFieldValue(v, field, true, buffer);
  }
  static void SetName(TVLMLocalCursor& cursor, const char* name) {
    TVLMVariant n;
    n.SetDataAsString(name);
    cursor.SetFieldValue(n, kName, true, nullptr);
  }
  static int32_t GetInt(TVLMLocalCursor& cursor, int32_t field) {
    TVLMVariant v;
    cursor.GetFieldValue(v, field, true, true);
    return v.GetIsNull() ? -999 : v.GetDataAsSignedInt32();
  }
  static void Insert(TVLMLocalCursor& cursor, int32_t id, int32_t qty, const char* name = "x") {
    cursor.InternalInitRecord(cursor.FCurrentRecordBuffer, true);
    SetInt(cursor, kID, id);
    SetInt(cursor, kQty, qty);
    TVLMVariant n;
    n.SetDataAsString(name);
    cursor.SetFieldValue(n, kName, true, nullptr);
    cursor.InternalInsert();
    cursor.InternalPost(true);
    ASSERT_EQ(cursor.FStatusCode, 0) << cursor.FStatusMessage;
  }
  // The IDs in the cursor's order and view, forward from the start.
  static std::vector<int32_t> Forward(TVLMLocalCursor& cursor) {
    std::vector<int32_t> ids;
    cursor.InternalFirst();
    while (cursor.GetRecordBuffer(grmNext) == grrOK) ids.push_back(GetInt(cursor, kID));
    return ids;
  }
  static std::vector<int32_t> Backward(TVLMLocalCursor& cursor) {
    std::vector<int32_t> ids;
    cursor.InternalLast();
    while (cursor.GetRecordBuffer(grmPrior) == grrOK) ids.push_back(GetInt(cursor, kID));
    return ids;
  }
  TVLMDatabaseData* Memory() { return Session.GetDatabaseData(); }

  TVLMLocalSession& Session = EngineSuite::Session();
  ExpressionScope Expressions;
};

// What every engine's local cursor does alike.
class LocalCursor : public LocalCursorOnEngine {};
// What the MEMORY engine does of its own: tables made on open and dropped with their last
// cursor, single-record updates and deletes, its class, name and SQL export, its stream form.
class LocalCursorMemory : public LocalCursorOnEngine {};

TEST_P(LocalCursorMemory, CreateFillNavigateAndReopen) {
  auto c = Open();
  ASSERT_NE(Memory()->FindTableData("plants"), nullptr);
  EXPECT_STREQ((*c)->TableData()->ClassName(), "TVLMMemoryTableData");
  const std::vector<std::pair<int32_t, int32_t>> rows = {{5, 30}, {2, 10}, {9, 20}, {1, 40}};
  for (auto [id, qty] : rows) Insert(*c->Cursor, id, qty);
  EXPECT_EQ((*c)->GetRecordCount(), 4);

  EXPECT_EQ(Forward(*c->Cursor), (std::vector<int32_t>{5, 2, 9, 1}));
  EXPECT_EQ(Backward(*c->Cursor), (std::vector<int32_t>{1, 9, 2, 5}));
  (*c)->SetIndexName("BYID");
  EXPECT_EQ(Forward(*c->Cursor), (std::vector<int32_t>{1, 2, 5, 9}));
  EXPECT_EQ(Backward(*c->Cursor), (std::vector<int32_t>{9, 5, 2, 1}));
  (*c)->SetIndexName("BYQTY");
  EXPECT_EQ(Forward(*c->Cursor), (std::vector<int32_t>{2, 9, 5, 1}));

  // The table outlives its cursors and reopens without definitions.
  c.reset();
  auto again = std::make_unique<OwnedCursor>();
  (*again)->FSession = &Session;
  (*again)->FTableName = "PLANTS";
  SetEngineFlags(*again->Cursor);
  (*again)->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  again->GiveBuffer();
  EXPECT_EQ((*again)->FTableName, "plants");  // the table's own name
  EXPECT_EQ((*again)->FFieldDefs->GetCount(), 4);
  EXPECT_EQ((*again)->GetIndexDefs()->GetCount(), 2);
  EXPECT_EQ(Forward(*again->Cursor), (std::vector<int32_t>{5, 2, 9, 1}));
}

TEST_P(LocalCursor, CreateTableReplacesAnExistingMemoryTable) {
  {
    auto c = Open();
    Insert(*c->Cursor, 1, 1);
  }
  TVLMLocalCursor creator;
  ReadyToCreatePlants(creator);
  TVLMFieldDefs fields;
  TVLMIndexDefs indexes;
  Definitions(fields, indexes);
  creator.CreateTable(&fields, &indexes, nullptr);
  EXPECT_FALSE(creator.IsOpen());
  EXPECT_EQ(Memory()->TableDataCount(), 1);
  auto c = Open();
  EXPECT_EQ((*c)->GetRecordCount(), 0);
}

// A MEMORY or TEMP table made again under its name with other definitions: refused while a
// cursor has the old table open (which stays as it was), then the new table alone, its fields,
// no index and no row of the old one.
TEST_P(LocalCursor, CreateTableOverAnExistingTableDropsItFirst) {
  if (!Session.GetDatabaseData()->ListsEveryTable())
    GTEST_SKIP() << "a disk table of the name is replaced by the file's own rules";
  {
    auto c = Open();
    Insert(*c->Cursor, 1, 1);
  }
  TVLMLocalCursor creator;
  ReadyToCreatePlants(creator);
  TVLMFieldDefs fields;
  for (const char* name : {"CODE", "N"}) {
    TVLMFieldDef* field = fields.AddCreated();
    field->Name = name;
    field->SetFieldDefDataType(name[0] == 'C' ? aftString : aftInteger, name[0] == 'C' ? 8 : 0);
  }
  {
    // Not while a cursor still has the old table open: it stays as it was.
    auto open = Open();
    EXPECT_NE(CodeOf([&] { creator.CreateTable(&fields, nullptr, nullptr); }), 0);
    EXPECT_EQ((*open)->GetRecordCount(), 1);
    EXPECT_EQ((*open)->FFieldDefs->GetCount(), 4);
  }
  creator.CreateTable(&fields, nullptr, nullptr);
  OwnedCursor again;
  again->FSession = &Session;
  again->FTableName = "plants";
  SetEngineFlags(*again.Cursor);
  again->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  again.GiveBuffer();
  ASSERT_EQ(again->FFieldDefs->GetCount(), 2);
  EXPECT_EQ(again->FFieldDefs->GetDef(0)->Name.str(), "CODE");
  EXPECT_EQ(again->GetIndexDefs()->GetCount(), 0);
  EXPECT_EQ(again->GetRecordCount(), 0);
}

TEST_P(LocalCursorMemory, AFailedCreationLeavesNoTableBehind) {
  TVLMLocalCursor cursor;
  cursor.FSession = &Session;
  cursor.FTableName = "empty";
  SetEngineFlags(cursor);
  TVLMFieldDefs none;
  EXPECT_EQ(CodeOf([&] { cursor.OpenTableByFieldDefs(&none, nullptr, nullptr); }), 10025);
  EXPECT_FALSE(cursor.IsOpen());
  EXPECT_EQ(Memory()->FindTableData("empty"), nullptr);
  EXPECT_EQ(CodeOf([&] { cursor.CreateTable(&none, nullptr, nullptr); }), 10025);
  EXPECT_EQ(Memory()->FindTableData("empty"), nullptr);
}

TEST_P(LocalCursorMemory, BookmarksStatusesAndTwoCursorsOnOneTable) {
  auto a = Open();
  auto b = Open();
  Insert(*a->Cursor, 7, 70);
  const TVLMRecordID first = (*a)->FCurrentRecordID;
  EXPECT_EQ(BookmarkOf(*a->Cursor, a->Buffer), first);
  EXPECT_EQ(a->Buffer[(*a)->FBookmarkOffset + kVLMBookmarkFlagOffset], abfInserted);
  Insert(*a->Cursor, 8, 80);
  EXPECT_EQ(BookmarkOf(*a->Cursor, a->Buffer), (*a)->FCurrentRecordID);
  EXPECT_NE((*a)->FCurrentRecordID, first);
  EXPECT_EQ(Forward(*b->Cursor), (std::vector<int32_t>{7, 8}));

  // A record that breaks the NOT NULL constraint on NAME is refused without a record written.
  (*a)->InternalInitRecord(a->Buffer, true);
  SetInt(*a->Cursor, kID, 6);
  (*a)->InternalPost(true);
  EXPECT_EQ((*a)->FStatusCode, -8);
  EXPECT_FALSE((*a)->FStatusMessage.empty());
  EXPECT_EQ(Forward(*b->Cursor), (std::vector<int32_t>{7, 8}));

  // B edits record 7 (its bookmark names it) after A deleted it: refused, -2.
  (*b)->InternalFirst();
  ASSERT_EQ((*b)->GetRecordBuffer(grmNext), grrOK);
  SetBookmark(*b->Cursor, b->Buffer, (*b)->FCurrentRecordID);
  (*a)->InternalFirst();
  ASSERT_EQ((*a)->GetRecordBuffer(grmNext), grrOK);
  SetBookmark(*a->Cursor, a->Buffer, (*a)->FCurrentRecordID);
  (*a)->InternalDelete();
  EXPECT_EQ((*a)->FStatusCode, 0);
  (*b)->InternalEdit();
  SetInt(*b->Cursor, kQty, 71);
  (*b)->InternalPost(false);
  EXPECT_EQ((*b)->FStatusCode, -2);
  EXPECT_EQ((*b)->FStatusMessage, "Error updating record: ");
  // And deleting it again answers -3, with nothing else deleted.
  (*b)->InternalDelete();
  EXPECT_EQ((*b)->FStatusCode, -3);
  EXPECT_EQ(Forward(*b->Cursor), (std::vector<int32_t>{8}));

  // An edit through the bookmark.
  (*b)->InternalFirst();
  ASSERT_EQ((*b)->GetRecordBuffer(grmNext), grrOK);
  SetBookmark(*b->Cursor, b->Buffer, (*b)->FCurrentRecordID);
  (*b)->InternalEdit();
  SetInt(*b->Cursor, kQty, 81);
  (*b)->InternalPost(false);
  EXPECT_EQ((*b)->FStatusCode, 0) << (*b)->FStatusMessage;
  (*a)->InternalFirst();
  ASSERT_EQ((*a)->GetRecordBuffer(grmNext), grrOK);
  EXPECT_EQ(GetInt(*a->Cursor, kQty), 81);
}

TEST_P(LocalCursor, IndexesThroughTheCursor) {
  auto c = Open("plants", true);
  for (int32_t id : {3, 1, 2}) Insert(*c->Cursor, id, 10 - id, id == 2 ? "b" : "a");
  TVLMIndexDef duplicate;
  duplicate.Name = "BYQTY";
  duplicate.AssignByNames({"NAME"}, {"ASC"}, {"CASE"});
  EXPECT_EQ(CodeOf([&] { (*c)->AddIndex(duplicate); }), 20022);
  EXPECT_EQ((*c)->GetIndexDefs()->GetCount(), 2);

  TVLMIndexDef byName;
  byName.Name = "BYNAME";
  byName.AssignByNames({"NAME", "ID"}, {"DESC", "ASC"}, {"CASE", "CASE"});
  (*c)->AddIndex(byName);
  EXPECT_EQ((*c)->GetIndexDefs()->GetCount(), 3);
  (*c)->SetIndexName("BYNAME");
  EXPECT_EQ(Forward(*c->Cursor), (std::vector<int32_t>{2, 1, 3}));
  EXPECT_EQ((*c)->FindIndex({"QTY"}, {"ASC"}, {"CASE"}),
            (*c)->GetIndexDefs()->GetIndexDefByName("BYQTY")->ObjectId);
  EXPECT_EQ((*c)->FindIndex({"NAME", "QTY"}, {"", ""}, {"", ""}), -1);
  EXPECT_EQ(CodeOf([&] { (*c)->FindOrCreateIndex({"QTY"}, {"ASC"}, {"CASE"}); }), 11394);
  EXPECT_EQ(CodeOf([&] { (*c)->ApplyDistinct({"QTY"}, {"ASC"}, {"CASE"}); }), 11393);
}

TEST_P(LocalCursor, FiltersLocateAndRanges) {
  auto c = Open();
  for (int32_t id = 1; id <= 8; ++id) Insert(*c->Cursor, id, (id * 3) % 8);
  // QTY by ID: 1:3 2:6 3:1 4:4 5:7 6:2 7:5 8:0
  (*c)->ActivateFilters("QTY >= 4", false, false);
  EXPECT_EQ(Forward(*c->Cursor), (std::vector<int32_t>{2, 4, 5, 7}));
  EXPECT_EQ(Backward(*c->Cursor), (std::vector<int32_t>{7, 5, 4, 2}));
  (*c)->SetIndexName("BYQTY");
  EXPECT_EQ(Forward(*c->Cursor), (std::vector<int32_t>{4, 7, 2, 5}));

  // Locate moves to the record found and reads it; a miss leaves the cursor where it was.
  (*c)->SetIndexName("");
  (*c)->DeactivateFilters();
  EXPECT_EQ((*c)->GetRecordCount(), 8);
  EXPECT_TRUE((*c)->Locate("QTY", Variant(int32_t{7}), false, true));
  EXPECT_EQ(GetInt(*c->Cursor, kID), 5);
  EXPECT_EQ(CursorExpression::LastParse.Kind, "locate");
  EXPECT_TRUE(CursorExpression::LastParse.PartialCompare);
  const TVLMRecordID at = (*c)->FCurrentRecordID;
  EXPECT_FALSE(
      (*c)->Locate("ID;QTY", VarArrayOf({Variant(int32_t{5}), Variant(int32_t{6})}), false, false));
  EXPECT_EQ((*c)->FCurrentRecordID, at);
  EXPECT_TRUE(
      (*c)->Locate("ID;QTY", VarArrayOf({Variant(int32_t{2}), Variant(int32_t{6})}), false, false));
  EXPECT_EQ(GetInt(*c->Cursor, kID), 2);
  EXPECT_EQ(CursorExpression::Alive, 0);  // Locate frees its expression

  // A range on BYQTY: 2 <= QTY < 6.
  (*c)->SetIndexName("BYQTY");
  uint8_t* low = (*c)->AllocateKeyRecordBuffer();
  uint8_t* high = (*c)->AllocateKeyRecordBuffer();
  (*c)->InternalInitKeyBuffer(low);
  (*c)->InternalInitKeyBuffer(high);
  SetInt(*c->Cursor, kQty, 2, low);
  SetInt(*c->Cursor, kQty, 6, high);
  (*c)->ApplyRange(low, high, 1, 1, false, true);
  EXPECT_EQ(Forward(*c->Cursor), (std::vector<int32_t>{6, 1, 4, 7}));
  (*c)->ActivateFilters("ID > 4", false, false);
  EXPECT_EQ(Forward(*c->Cursor), (std::vector<int32_t>{6, 7}));
  (*c)->ResetRange();
  EXPECT_EQ(Forward(*c->Cursor), (std::vector<int32_t>{8, 6, 7, 5}));
  (*c)->FreeRecordBuffer(low);
  (*c)->FreeRecordBuffer(high);
}

// A range whose field counts are 0 bounds every column of the index: the same records as the
// explicit count, whether the walk is driven by the index or filtered through the bitmap.
TEST_P(LocalCursor, ARangeWithFieldCountZeroBoundsEveryColumn) {
  auto c = Open();
  for (int32_t id = 1; id <= 8; ++id) Insert(*c->Cursor, id, (id * 3) % 8);
  // QTY by ID: 1:3 2:6 3:1 4:4 5:7 6:2 7:5 8:0
  (*c)->SetIndexName("BYQTY");
  uint8_t* low = (*c)->AllocateKeyRecordBuffer();
  uint8_t* high = (*c)->AllocateKeyRecordBuffer();
  (*c)->InternalInitKeyBuffer(low);
  (*c)->InternalInitKeyBuffer(high);
  SetInt(*c->Cursor, kQty, 2, low);
  SetInt(*c->Cursor, kQty, 6, high);
  for (const bool withFilter : {false, true}) {
    SCOPED_TRACE(withFilter ? "with a filter" : "range only");
    if (withFilter) (*c)->ActivateFilters("ID > 0", false, false);
    (*c)->ApplyRange(low, high, 0, 0, false, true);
    EXPECT_EQ(Forward(*c->Cursor), (std::vector<int32_t>{6, 1, 4, 7}));
    EXPECT_EQ(Backward(*c->Cursor), (std::vector<int32_t>{7, 4, 1, 6}));
    EXPECT_EQ((*c)->GetRecordCount(), 4);
    (*c)->ApplyRange(low, high, 0, 0, true, false);
    EXPECT_EQ(Forward(*c->Cursor), (std::vector<int32_t>{1, 4, 7, 2}));
  }
  (*c)->ResetRange();
  (*c)->DeactivateFilters();
  (*c)->FreeRecordBuffer(low);
  (*c)->FreeRecordBuffer(high);
}

// The component-level stream stand-in: its destruction clears its link, then closes the field.
class OwnerStream : public TVLMBLOBStreamOwner {
 public:
  OwnerStream(TVLMLocalCursor& cursor, TVLMStream* stream, int* destroyed)
      : FCursor(cursor), FStream(static_cast<TVLMLocalBLOBStream*>(stream)), FDestroyed(destroyed) {
    FStream->SetOwner(this);
  }
  ~OwnerStream() override {
    ++*FDestroyed;
    const int32_t field = FStream->FieldNo();
    if (FStream->Owner() == this) FStream->SetOwner(nullptr);
    FCursor.InternalCloseBLOB(field);
  }

 private:
  TVLMLocalCursor& FCursor;
  TVLMLocalBLOBStream* FStream;
  int* FDestroyed;
};

TEST_P(LocalCursor, BLOBFieldsAsStreams) {
  auto c = Open();
  const std::string content(5000, 'q');
  (*c)->InternalInitRecord(c->Buffer, true);
  SetInt(*c->Cursor, kID, 1);
  SetName(*c->Cursor, "doc");
  TVLMStream* write = (*c)->InternalCreateBlobStream(false, kDoc, bomWrite);
  ASSERT_NE(write, nullptr);
  write->WriteBuffer(content.data(), static_cast<int32_t>(content.size()));
  EXPECT_EQ(CodeOf([&] { (*c)->InternalCreateBlobStream(false, kDoc, bomReadWrite); }), 10115);
  EXPECT_NE((*c)->InternalCreateBlobStream(true, kDoc, bomRead), nullptr);  // readers may join
  EXPECT_EQ((*c)->BLOBStreams()->Count(), 2);
  (*c)->InternalCloseBLOB(kDoc);
  EXPECT_EQ((*c)->BLOBStreams()->Count(), 0);
  (*c)->InternalPost(true);
  ASSERT_EQ((*c)->FStatusCode, 0) << (*c)->FStatusMessage;

  // A second cursor reads the stored value.
  auto reader = Open();
  reader->Cursor->InternalFirst();
  ASSERT_EQ((*reader)->GetRecordBuffer(grmNext), grrOK);
  TVLMVariant value;
  (*reader)->GetFieldValue(value, kDoc, true, true);
  ASSERT_FALSE(value.GetIsNull());
  EXPECT_EQ(std::string(static_cast<const char*>(value.Data), content.size()), content);

  // An empty stream stores null.
  (*c)->InternalInitRecord(c->Buffer, true);
  SetInt(*c->Cursor, kID, 2);
  ASSERT_NE((*c)->InternalCreateBlobStream(false, kDoc, bomWrite), nullptr);
  (*c)->InternalCloseBLOB(kDoc);
  EXPECT_TRUE(CheckNullFlag(kDoc, c->Buffer));

  // Owners: each is destroyed exactly once, whichever path closes the field.
  int destroyed = 0;
  new OwnerStream(*c->Cursor, (*c)->InternalCreateBlobStream(false, kDoc, bomWrite), &destroyed);
  (*c)->ClearBLOBStreams(true);  // post and cancel take this path
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ((*c)->BLOBStreams()->Count(), 0);
  new OwnerStream(*c->Cursor, (*c)->InternalCreateBlobStream(false, kDoc, bomWrite), &destroyed);
  (*c)->InternalCloseBLOB(kDoc);  // the owner still linked: freed here, once
  EXPECT_EQ(destroyed, 2);
  new OwnerStream(*c->Cursor, (*c)->InternalCreateBlobStream(true, kDoc, bomRead), &destroyed);
  (*c)->ClearBLOBStreams(true);  // a reader stays
  EXPECT_EQ(destroyed, 2);
  (*c)->CloseTable();  // closing takes every stream
  EXPECT_EQ(destroyed, 3);
}

TEST_P(LocalCursorMemory, CancelFreesTheWrittenStreamsAndPostCloses) {
  auto c = Open();
  (*c)->InternalInitRecord(c->Buffer, true);
  SetInt(*c->Cursor, kID, 1);
  TVLMStream* write = (*c)->InternalCreateBlobStream(false, kDoc, bomWrite);
  write->WriteBuffer("abc", 3);
  (*c)->InternalCancel(false);
  EXPECT_EQ((*c)->FStatusCode, 0);
  EXPECT_EQ((*c)->BLOBStreams()->Count(), 0);
  EXPECT_EQ((*c)->GetRecordCount(), 0);
}

TEST_P(LocalCursorMemory, AMemoryTableMarkedSoGoesWithItsLastCursor) {
  auto a = Open("scratch");
  auto b = Open("scratch");
  (*a)->FDeleteTableOnClose = true;
  (*b)->FDeleteTableOnClose = true;
  (*a)->CloseTable();
  EXPECT_NE(Memory()->FindTableData("scratch"), nullptr);
  (*b)->CloseTable();
  EXPECT_EQ(Memory()->FindTableData("scratch"), nullptr);
}

TEST_P(LocalCursor, DefinitionOperationsThroughTheCursor) {
  {
    auto c = Open();
    Insert(*c->Cursor, 1, 1);
    Insert(*c->Cursor, 2, 2);
  }
  TVLMLocalCursor cursor;
  cursor.FSession = &Session;
  cursor.FTableName = "plants";
  SetEngineFlags(cursor);
  cursor.EmptyTable();
  cursor.RenameTable("trees");
  EXPECT_EQ(cursor.FTableName, "trees");
  EXPECT_FALSE(Session.TableExists("plants"));
  Database().Reopen();
  auto c = Open("trees");
  EXPECT_EQ((*c)->GetRecordCount(), 0);
  c.reset();
  cursor.DeleteTable(false);
  EXPECT_FALSE(Session.TableExists("trees"));
  // A table that is gone: the engine's own refusals. A database whose tables are its table
  // data objects finds none; a file database finds no item in its table list.
  const bool listsEveryTable = Memory()->ListsEveryTable();
  EXPECT_EQ(CodeOf([&] { cursor.DeleteTable(false); }), listsEveryTable ? 10027 : 10780);
  EXPECT_EQ(CodeOf([&] { cursor.EmptyTable(); }), listsEveryTable ? 10073 : 10797);
  // Nothing stored can need repair; a stored table that is gone cannot be repaired.
  std::string log;
  cursor.FExclusive = true;
  EXPECT_EQ(cursor.RepairTable(log, nullptr), !Memory()->TablesCanNeedRepair());
}

TEST_P(LocalCursor, FindKeySearchesTheCurrentIndexWithTheKeyBuffer) {
  auto c = Open();
  for (int32_t id : {4, 9, 2, 7}) Insert(*c->Cursor, id, id * 10);
  (*c)->SetIndexName("BYID");
  std::vector<uint8_t> key(static_cast<size_t>((*c)->FKeyBufferSize));
  (*c)->InternalInitKeyBuffer(key.data());
  SetInt(*c->Cursor, kID, 7, key.data());
  (*c)->SearchState.KeyRecordBuffer = key.data();
  (*c)->SearchState.KeyFieldCount = 1;
  EXPECT_TRUE((*c)->FindKey(scEqual));
  ASSERT_EQ((*c)->GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(GetInt(*c->Cursor, kID), 7);
  EXPECT_EQ((*c)->GetRecordBuffer(grmNext), grrOK);
  EXPECT_EQ(GetInt(*c->Cursor, kID), 9);
  const TVLMRecordID at = (*c)->FCurrentRecordID;
  SetInt(*c->Cursor, kID, 5, key.data());
  EXPECT_FALSE((*c)->FindKey(scEqual));
  EXPECT_EQ((*c)->FCurrentRecordID, at);
  EXPECT_TRUE((*c)->FindKey(scGreaterEqual));
  ASSERT_EQ((*c)->GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(GetInt(*c->Cursor, kID), 7);
  (*c)->SearchState.KeyRecordBuffer = nullptr;
}

TEST_P(LocalCursorMemory, ExportAndLocksOfAMemoryTable) {
  auto c = Open();
  Insert(*c->Cursor, 3, 4, "O'Brien");
  const std::string script = (*c)->ExportTableToSQL(true, true, false, false, true, false, true);
  EXPECT_EQ(
      script.rfind("DROP TABLE MEMORY [plants] CASCADE;\r\nCREATE TABLE MEMORY [plants] (", 0), 0u)
      << script;
  EXPECT_NE(script.find("'O''Brien'"), std::string::npos) << script;
  // The memory engine grants every lock; a transaction cannot start on it.
  (*c)->LockTableS(91);
  (*c)->LockTableRW(92);
  (*c)->UnlockTableRW(93);
  EXPECT_TRUE((*c)->TryToLockTableIRW());
  EXPECT_EQ(CodeOf([&] { Session.StartTransaction(); }), 10831);
  (*c)->LockTableForRead();
  EXPECT_EQ((*c)->TableData()->ReadLockCount(), 1);
  (*c)->UnlockTableForRead();
  EXPECT_EQ((*c)->TableData()->ReadLockCount(), 0);
}

}  // namespace

namespace {

TEST_P(LocalCursorMemory, SaveAndLoadThroughTheCursor) {
  {
    auto c = Open();
    for (int32_t id : {1, 2, 3}) Insert(*c->Cursor, id, id);
  }
  TVLMLocalCursor other;
  other.FSession = &Session;
  other.FTableName = "plants";
  SetEngineFlags(other);
  TMemoryStream saved;
  other.SaveTableToStream(saved, acaZLIB, 6, 0);
  EXPECT_FALSE(other.IsOpen());
  EXPECT_GT(saved.GetSize(), 0);

  // An open cursor's table is busy: refused, and the cursor stays open.
  {
    auto c = Open();
    TMemoryStream busy;
    EXPECT_EQ(CodeOf([&] { (*c)->SaveTableToStream(busy, acaNone, 1, 0); }), 10153);
    EXPECT_TRUE((*c)->IsOpen());
    EXPECT_EQ(Forward(*c->Cursor), (std::vector<int32_t>{1, 2, 3}));
    Insert(*c->Cursor, 4, 4);
  }

  // A damaged stream keeps the table as it is.
  std::vector<uint8_t> bytes(static_cast<size_t>(saved.GetSize()));
  saved.Seek(0, soBeginning);
  saved.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  TMemoryStream damaged;
  damaged.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size() / 2));
  damaged.Seek(0, soBeginning);
  EXPECT_NE(CodeOf([&] { other.LoadTableFromStream(damaged); }), 0);
  {
    auto c = Open();
    EXPECT_EQ(Forward(*c->Cursor), (std::vector<int32_t>{1, 2, 3, 4}));
  }
  // A sound one replaces it in place.
  saved.Seek(0, soBeginning);
  other.LoadTableFromStream(saved);
  EXPECT_EQ(other.FTableName, "plants");
  EXPECT_EQ(Memory()->TableDataCount(), 1);
  {
    auto c = Open();
    EXPECT_EQ(Forward(*c->Cursor), (std::vector<int32_t>{1, 2, 3}));
  }
  // Loading under another name while the stream's table exists would hide one of the two.
  TVLMLocalCursor copy;
  copy.FSession = &Session;
  copy.FTableName = "copy";
  SetEngineFlags(copy);
  saved.Seek(0, soBeginning);
  EXPECT_EQ(CodeOf([&] { copy.LoadTableFromStream(saved); }), 11170);
  EXPECT_EQ(Memory()->TableDataCount(), 1);
  EXPECT_EQ(Memory()->FindTableData("copy"), nullptr);
  // With the original gone, the same load makes the table again.
  other.DeleteTable(false);
  saved.Seek(0, soBeginning);
  copy.LoadTableFromStream(saved);
  EXPECT_EQ(copy.FTableName, "plants");
  auto c = Open();
  EXPECT_EQ(Forward(*c->Cursor), (std::vector<int32_t>{1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(Engines, LocalCursor, test_support::EnginesWith(),
                         test_support::EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, LocalCursorMemory, ::testing::Values(TVLMEngineKind::Memory),
                         test_support::EngineName);

}  // namespace
