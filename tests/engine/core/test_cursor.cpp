// The abstract cursor: its abstract slots, and the shared index, definition, buffer, position
// and view operations, over the in-test engine of CursorTestSupport.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CursorTestSupport.h"
#include "engine/core/VLMBase.h"
#include "platform/SysUtils.h"

using cursor_test::CodeOf;
using cursor_test::FieldDecl;
using cursor_test::TFakeCursor;
using cursor_test::TInertExpression;

namespace {

const std::vector<FieldDecl> kPlantFields = {
    {"id", bftSignedInt32}, {"name", bftVarchar, 20}, {"height", bftDouble}};

TVLMIndexDef* AddIndex(TVLMIndexDefs& defs, const std::string& name, int32_t objectId) {
  TVLMIndexDef* index = defs.AddCreated();
  index->Name = name;
  index->ObjectId = objectId;
  return index;
}

}  // namespace

// Every slot of the base but RenameField, GetIndexDefs and UpdateTableDefinitions is abstract.
TEST(Cursor, AbstractSlotsRaiseTheAbstractError) {
  TVLMCursor c;
  std::string log;
  TVLMConstraintDefForeignKey foreignKey;
  TVLMIndexDef indexDef;
  TMemoryStream stream;
  const std::vector<std::string> names = {"a"};
  uint8_t key[8] = {};
  const std::vector<std::pair<const char*, std::function<void()>>> slots = {
      {"CreateTable", [&] { c.CreateTable(nullptr, nullptr, nullptr); }},
      {"DeleteTable", [&] { c.DeleteTable(false); }},
      {"EmptyTable", [&] { c.EmptyTable(); }},
      {"RenameTable", [&] { c.RenameTable("t"); }},
      {"RepairTable", [&] { c.RepairTable(log, nullptr); }},
      {"AddForeignKey", [&] { c.AddForeignKey(foreignKey); }},
      {"DeleteConstraint", [&] { c.DeleteConstraint("c", false, false); }},
      {"LoadTableFromStream", [&] { c.LoadTableFromStream(stream); }},
      {"SaveTableToStream", [&] { c.SaveTableToStream(stream, acaNone, 0, 0); }},
      {"ExportTableToSQL", [&] { c.ExportTableToSQL(true, true, true, true, true, true, true); }},
      {"InternalInitFieldDefs", [&] { c.InternalInitFieldDefs(); }},
      {"OpenTableByFieldDefs", [&] { c.OpenTableByFieldDefs(nullptr, nullptr, nullptr); }},
      {"CloseTable", [&] { c.CloseTable(); }},
      {"InternalInitRecord", [&] { c.InternalInitRecord(key, true); }},
      {"AddIndex", [&] { c.AddIndex(indexDef); }},
      {"DeleteIndex", [&] { c.DeleteIndex("i"); }},
      {"DeleteAllIndexes", [&] { c.DeleteAllIndexes(); }},
      {"FindIndex", [&] { c.FindIndex(names, names, names); }},
      {"FindOrCreateIndex", [&] { c.FindOrCreateIndex(names, names, names); }},
      {"IsRecordExists", [&] { c.IsRecordExists(); }},
      {"GetRecordCount", [&] { c.GetRecordCount(); }},
      {"GetRecordBuffer", [&] { c.GetRecordBuffer(grmNext); }},
      {"SetRecNo", [&] { c.SetRecNo(1); }},
      {"GetRecNo", [&] { c.GetRecNo(); }},
      {"InternalInsert", [&] { c.InternalInsert(); }},
      {"InternalEdit", [&] { c.InternalEdit(); }},
      {"InternalCancel", [&] { c.InternalCancel(true); }},
      {"InternalPost", [&] { c.InternalPost(true); }},
      {"InternalDelete", [&] { c.InternalDelete(); }},
      {"DeleteVisibleRecords", [&] { c.DeleteVisibleRecords(); }},
      {"UpdateVisibleRecords", [&] { c.UpdateVisibleRecords(names, {}, 0, false); }},
      {"DisableRecordBitmap", [&] { c.DisableRecordBitmap(); }},
      {"ApplyDistinct", [&] { c.ApplyDistinct(names, names, names); }},
      {"ApplyProjection", [&] { c.ApplyProjection(names, names); }},
      {"ActivateFilters", [&] { c.ActivateFilters("a = 1", false, false); }},
      {"DeactivateFilters", [&] { c.DeactivateFilters(); }},
      {"Locate", [&] { c.Locate("a", Variant(), false, false); }},
      {"FindKey", [&] { c.FindKey(scEqual); }},
      {"ResetRange", [&] { c.ResetRange(); }},
      {"ApplyRange", [&] { c.ApplyRange(key, key, 1, 1, true, true); }},
      {"SetSQLFilter", [&] { c.SetSQLFilter(std::make_unique<TInertExpression>()); }},
      {"InternalCreateBlobStream", [&] { c.InternalCreateBlobStream(true, 0, bomRead); }},
      {"InternalCloseBLOB", [&] { c.InternalCloseBLOB(0); }},
      {"ClearBLOBStreams", [&] { c.ClearBLOBStreams(false); }},
      {"LastAutoincValue", [&] { c.LastAutoincValue(0); }},
      {"SetLastAutoincValue", [&] { c.SetLastAutoincValue(1, 0); }},
      {"LockTableForRead", [&] { c.LockTableForRead(); }},
      {"UnlockTableForRead", [&] { c.UnlockTableForRead(); }},
      {"LockTableS", [&] { c.LockTableS(1); }},
      {"UnlockTableS", [&] { c.UnlockTableS(1); }},
      {"LockTableIRW", [&] { c.LockTableIRW(1); }},
      {"UnlockTableIRW", [&] { c.UnlockTableIRW(1); }},
      {"LockTableRW", [&] { c.LockTableRW(1); }},
      {"UnlockTableRW", [&] { c.UnlockTableRW(1); }},
      {"TryToLockTableS", [&] { c.TryToLockTableS(); }},
      {"TryToUnlockTableS", [&] { c.TryToUnlockTableS(); }},
      {"TryToLockTableIRW", [&] { c.TryToLockTableIRW(); }},
      {"TryToUnlockTableIRW", [&] { c.TryToUnlockTableIRW(); }},
      {"TryToLockTableRW", [&] { c.TryToLockTableRW(); }},
      {"TryToUnlockTableRW", [&] { c.TryToUnlockTableRW(); }},
  };
  EXPECT_EQ(slots.size() + 3, 63u);  // with the three shared slots
  for (const auto& [name, call] : slots) {
    EXPECT_THROW(call(), EAbstractError) << name;
  }
  // The shared slots work on a closed cursor.
  EXPECT_NO_THROW(c.UpdateTableDefinitions());
  EXPECT_EQ(c.GetIndexDefs(), nullptr);
  EXPECT_EQ(CodeOf([&] { c.RenameField("a", "b"); }), 30345);
}

TEST(Cursor, ConstructionLeavesAClosedCursor) {
  TVLMCursor c;
  EXPECT_EQ(c.MemoryTableAllocBy, 1000);
  EXPECT_EQ(c.FCurrentIndexID, -1);
  EXPECT_FALSE(c.FBOF);
  EXPECT_FALSE(c.FEOF);
  EXPECT_FALSE(c.IsViewRestricted());
  EXPECT_FALSE(c.IsIndexApplied());
}

// SetIndexName keeps the name it is given and finds the index without regard to case; a name
// that no index has leaves natural order.
TEST(Cursor, SetIndexNameFindsTheIndexByName) {
  TFakeCursor c(kPlantFields);
  c.FIndexDefs = std::make_unique<TVLMIndexDefs>();
  AddIndex(*c.FIndexDefs, "ByName", 7);
  AddIndex(*c.FIndexDefs, "ByHeight", 9);
  const struct {
    const char* Name;
    int32_t Id;
  } rows[] = {{"ByName", 7}, {"byheight", 9}, {"Missing", -1}, {"", -1}};
  for (const auto& row : rows) {
    c.SetIndexName(row.Name);
    EXPECT_EQ(c.FIndexName, row.Name);
    EXPECT_EQ(c.FCurrentIndexID, row.Id) << row.Name;
    EXPECT_EQ(c.IsIndexApplied(), row.Id != -1) << row.Name;
  }
  EXPECT_EQ(c.GetIndexDefs(), c.FIndexDefs.get());
  c.FIndexDefs.reset();
  c.SetIndexName("ByName");
  EXPECT_EQ(c.FCurrentIndexID, -1);
}

TEST(Cursor, RenameFieldRenamesTheTableField) {
  TFakeCursor c(kPlantFields);
  c.RenameField("NAME", "title");
  EXPECT_EQ(c.FFieldDefs->GetDef(1)->Name, "title");
  EXPECT_EQ(c.FVisibleFieldDefs->GetDef(1)->Name, "name");  // the cursor's copy is the engine's

  EXPECT_EQ(CodeOf([&] { c.RenameField("name", "x"); }), 30345);
  EXPECT_EQ(CodeOf([&] { c.RenameField("title", "ID"); }), 30346);
  EXPECT_EQ(c.FFieldDefs->GetDef(1)->Name, "title");
  try {
    c.RenameField("title", "height");
  } catch (const EVLMException& e) {
    EXPECT_NE(e.Message().find("Cannot rename field 'title'. Field 'height' already exists"),
              std::string::npos)
        << e.Message();
  }
  c.RenameField("title", std::string(300, 'n'));
  EXPECT_EQ(c.FFieldDefs->GetDef(1)->Name.size(), 255u);
}

// Record and key buffers come zero-filled from the cursor's memory manager, in their sizes, and
// go back there; InternalInitKeyBuffer clears the key before the engine initialises it.
TEST(Cursor, BuffersComeFromAndReturnToTheCursorsMemory) {
  TVLMMemoryManager memory;
  {
    TFakeCursor c(kPlantFields, {}, memory);
    c.FKeyBufferSize = 12;
    uint8_t* record = c.AllocateRecordBuffer();
    uint8_t* key = c.AllocateKeyRecordBuffer();
    EXPECT_EQ(memory.GetMemoryBufferSize(record), static_cast<uint32_t>(c.FRecordBufferSize));
    EXPECT_EQ(memory.GetMemoryBufferSize(key), 12u);
    EXPECT_EQ(std::vector<uint8_t>(record, record + c.FRecordBufferSize),
              std::vector<uint8_t>(static_cast<size_t>(c.FRecordBufferSize), 0));

    std::memset(key, 0x5A, 12);
    const int32_t calls = c.InitRecordCalls;
    c.InternalInitKeyBuffer(key);
    EXPECT_EQ(c.InitRecordCalls, calls + 1);
    EXPECT_FALSE(c.LastInitRecordFlag);
    EXPECT_EQ(c.LastInitRecordFirstByteAfterFlags, 0);  // zero-filled before the engine's turn
    EXPECT_EQ(key[0], 0xFF);                            // the engine's empty record
    EXPECT_EQ(key[11], 0);

    c.FreeRecordBuffer(record);
    c.FreeRecordBuffer(key);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(key, nullptr);
    c.FreeRecordBuffer(record);  // nil: nothing happens
  }
  EXPECT_EQ(memory.CurrentSize(), 0u);
}

// A saved position is the 8-byte block of the header's table; restoring it brings the cursor
// back to the same record of the in-test engine.
TEST(Cursor, SavedPositionsRestoreTheRecord) {
  TVLMMemoryManager memory;
  {
    TFakeCursor c(kPlantFields, {}, memory);
    for (int i = 0; i < 4; ++i) {
      std::vector<uint8_t>& record = c.AppendRecord();
      const int32_t id = 100 + i;
      SetFieldData(0, *c.FFieldDefs, &id, record.data());
    }
    c.InternalFirst();
    EXPECT_TRUE(c.FBOF);
    EXPECT_FALSE(c.FEOF);
    ASSERT_EQ(c.GetRecordBuffer(grmNext), grrOK);
    ASSERT_EQ(c.GetRecordBuffer(grmNext), grrOK);
    c.FCurrentRecordID.PageItemNo = 0x0102;  // an item number, to see its place in the block
    void* position = c.SavePosition();
    ASSERT_EQ(memory.GetMemoryBufferSize(position), 8u);
    const auto* bytes = static_cast<const uint8_t*>(position);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8),
              (std::vector<uint8_t>{0, 0, 2, 0, 0, 0, 0x02, 0x01}));

    c.InternalLast();
    EXPECT_FALSE(c.FBOF);
    EXPECT_TRUE(c.FEOF);
    EXPECT_EQ(c.GetRecordBuffer(grmPrior), grrOK);
    c.RestorePosition(position);
    EXPECT_FALSE(c.FBOF);
    EXPECT_FALSE(c.FEOF);
    ASSERT_EQ(c.GetRecordBuffer(grmCurrent), grrOK);
    int32_t id = 0;
    ASSERT_TRUE(c.GetFieldData(0, c.FCurrentRecordBuffer, &id));
    EXPECT_EQ(id, 101);
    EXPECT_EQ(c.GetRecNo(), 2);

    // A position saved at EOF brings EOF back.
    c.InternalLast();
    void* atEnd = c.SavePosition();
    EXPECT_EQ(static_cast<const uint8_t*>(atEnd)[1], 1);
    c.InternalFirst();
    c.RestorePosition(atEnd);
    EXPECT_EQ(c.GetRecordBuffer(grmPrior), grrOK);
    ASSERT_TRUE(c.GetFieldData(0, c.FCurrentRecordBuffer, &id));
    EXPECT_EQ(id, 103);

    c.FreePosition(position);
    c.FreePosition(atEnd);
    EXPECT_EQ(position, nullptr);
    c.FreePosition(position);  // nil: nothing happens
    EXPECT_THROW(c.RestorePosition(nullptr), EInvalidPointer);
  }
  EXPECT_EQ(memory.CurrentSize(), 0u);
}

// The view predicates follow the filters, range bounds and DISTINCT set on the cursor.
// SetOpenParams sets every open setting at once: the index is looked up (by name, without
// regard to case), a zero allocation step keeps the cursor's, and a second call replaces what
// the first set (the filter and the range included).
TEST(Cursor, OpenParamsSetEveryOpenSettingAtOnce) {
  TFakeCursor c(kPlantFields);
  c.FIndexDefs = std::make_unique<TVLMIndexDefs>();
  AddIndex(*c.FIndexDefs, "ByName", 7);
  TVLMBaseSession session;
  uint8_t start[4] = {};
  uint8_t end[4] = {};
  TVLMCursorOpenParams params;
  params.Session = &session;
  params.TableName = "PLANTS";
  params.IndexName = "byname";
  params.InMemory = true;
  params.Exclusive = true;
  params.KeepTable = true;
  params.MemoryTableAllocBy = 25;
  params.RangeStart = start;
  params.RangeEnd = end;
  params.SQLFilter = std::make_unique<TInertExpression>();
  c.SetOpenParams(std::move(params));
  EXPECT_EQ(c.FSession, &session);
  EXPECT_EQ(c.FTableName, "PLANTS");
  EXPECT_EQ(c.FIndexName, "byname");
  EXPECT_EQ(c.FCurrentIndexID, 7);
  EXPECT_TRUE(c.FInMemory);
  EXPECT_FALSE(c.FTemporary);
  EXPECT_TRUE(c.FExclusive);
  EXPECT_TRUE(c.FKeepTable);
  EXPECT_EQ(c.MemoryTableAllocBy, 25);
  EXPECT_EQ(c.FRangeStart, start);
  EXPECT_EQ(c.FRangeEnd, end);
  EXPECT_TRUE(c.IsFilterApplied());

  TVLMCursorOpenParams second;
  second.TableName = "SOWINGS";
  second.Temporary = true;
  c.SetOpenParams(std::move(second));
  EXPECT_EQ(c.FSession, nullptr);
  EXPECT_EQ(c.FTableName, "SOWINGS");
  EXPECT_EQ(c.FCurrentIndexID, -1);
  EXPECT_FALSE(c.FInMemory);
  EXPECT_TRUE(c.FTemporary);
  EXPECT_FALSE(c.FExclusive);
  EXPECT_FALSE(c.FKeepTable);
  EXPECT_EQ(c.MemoryTableAllocBy, 25);
  EXPECT_FALSE(c.IsViewRestricted());
}

// SetPosition sets BOF, EOF and the record together; the two-flag form keeps the record, as
// InternalFirst and InternalLast do.
TEST(Cursor, SetPositionSetsTheFlagsAndTheRecordTogether) {
  TVLMCursor c;
  c.SetPosition(false, false, TVLMRecordID{12, 3});
  EXPECT_FALSE(c.FBOF);
  EXPECT_FALSE(c.FEOF);
  EXPECT_EQ(c.FCurrentRecordID.PageNo, 12u);
  EXPECT_EQ(c.FCurrentRecordID.PageItemNo, 3);
  c.InternalLast();
  EXPECT_TRUE(c.FEOF);
  EXPECT_FALSE(c.FBOF);
  EXPECT_EQ(c.FCurrentRecordID.PageNo, 12u);
  c.SetPosition(true, false);
  EXPECT_TRUE(c.FBOF);
  EXPECT_EQ(c.FCurrentRecordID.PageItemNo, 3);
}

TEST(Cursor, ViewPredicatesFollowTheCursorsState) {
  const struct {
    const char* Name;
    bool First, Second, SQL, Start, End;
    int32_t Distinct;
    bool Filter, Range, DistinctApplied;
  } rows[] = {
      {"nothing", false, false, false, false, false, 0, false, false, false},
      {"first filter", true, false, false, false, false, 0, true, false, false},
      {"second filter", false, true, false, false, false, 0, true, false, false},
      {"SQL filter", false, false, true, false, false, 0, true, false, false},
      {"range start", false, false, false, true, false, 0, false, true, false},
      {"range end", false, false, false, false, true, 0, false, true, false},
      {"distinct", false, false, false, false, false, 2, false, false, true},
      {"everything", true, true, true, true, true, 1, true, true, true},
  };
  uint8_t bound[4] = {};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TVLMCursor c;
    if (row.First) c.FFirstFilter = std::make_unique<TInertExpression>();
    if (row.Second) c.FSecondFilter = std::make_unique<TInertExpression>();
    if (row.SQL) c.FSQLFilter = std::make_unique<TInertExpression>();
    if (row.Start) c.FRangeStart = bound;
    if (row.End) c.FRangeEnd = bound;
    c.FDistinctFieldCount = row.Distinct;
    EXPECT_EQ(c.IsFilterApplied(), row.Filter);
    EXPECT_EQ(c.IsRangeApplied(), row.Range);
    EXPECT_EQ(c.IsDistinctApplied(), row.DistinctApplied);
    EXPECT_EQ(c.IsViewRestricted(), row.Filter || row.Range || row.DistinctApplied);
  }
}

// The cursor's field reads against the engine's own GetFieldData on record buffers of random
// bytes (random null flags, texts with and without a terminator inside the field, every storage
// type): the same answer and the same bytes left in the destination, with and without a
// projection, and the null test alone with no destination.
TEST(Cursor, FieldDataReadsAsTheEnginesGetFieldDataOnRandomRecords) {
  const std::vector<FieldDecl> fields = {
      {"name", bftVarchar, 12}, {"code", bftChar, 1},       {"tiny", bftVarchar, 1},
      {"id", bftSignedInt32},   {"small", bftSignedInt16},  {"big", bftSignedInt64},
      {"byte", bftUnsignedInt8}, {"height", bftDouble},     {"when", bftDateTime},
      {"ok", bftLogical},       {"price", bftCurrency},     {"note", bftWideVarchar, 6},
      {"letter", bftWideChar, 2}, {"picture", bftBlob},     {"text", bftClob},
      {"wide", bftWideClob},    {"raw", bftBytes, 5},       {"long", bftVarchar, 300}};
  TFakeCursor shown(fields);
  TFakeCursor plain(fields);
  plain.FVisibleFieldDefs.reset();
  const TVLMFieldDefs& defs = *plain.FFieldDefs;
  const auto size = static_cast<size_t>(plain.FRecordBufferSize);
  uint32_t state = cursor_test::ModelSeed(57);
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 24;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> buffer(size);
    for (uint8_t& byte : buffer) byte = static_cast<uint8_t>(next());
    // Texts: a terminator at a random place in most fields, none in some.
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
      const TVLMFieldDef& field = *defs.GetDef(i);
      if (field.BaseFieldType != bftVarchar && field.BaseFieldType != bftChar) continue;
      uint8_t* data = buffer.data() + field.MemoryOffset;
      for (int32_t b = 0; b < field.MemoryDataSize; ++b)
        if (data[b] == 0) data[b] = 'a';
      if (next() % 4 != 0) data[next() % static_cast<uint32_t>(field.MemoryDataSize)] = 0;
    }
    for (TFakeCursor* c : {&shown, &plain}) {
      for (int32_t i = 0; i < defs.GetCount(); ++i) {
        SCOPED_TRACE(testing::Message() << (c == &plain ? "plain" : "shown") << " round "
                                        << round << " field " << defs.GetDef(i)->Name.str());
        std::vector<uint8_t> expected(400, 0xCD), read(400, 0xCD);
        const bool found = ::GetFieldData(i, defs, expected.data(), buffer.data());
        EXPECT_EQ(c->GetFieldData(i, buffer.data(), read.data()), found);
        EXPECT_EQ(read, expected);
        EXPECT_EQ(c->GetFieldData(i, buffer.data(), nullptr), found);
      }
    }
  }
}

// GetFieldData / SetFieldData take cursor field numbers and reach the table field behind them.
TEST(Cursor, FieldDataUsesTheTableFieldBehindACursorField) {
  TFakeCursor c(kPlantFields, {2, 0});  // the cursor shows height, then id
  uint8_t* buffer = c.FCurrentRecordBuffer;
  const double height = 1.25;
  c.SetFieldData(0, buffer, &height);
  EXPECT_FALSE(CheckNullFlag(2, buffer));
  EXPECT_TRUE(CheckNullFlag(0, buffer));
  double read = 0;
  ASSERT_TRUE(c.GetFieldData(0, buffer, &read));
  EXPECT_EQ(read, 1.25);
  int32_t id = 0;
  EXPECT_FALSE(c.GetFieldData(1, buffer, &id));
  c.SetFieldData(0, buffer, nullptr);
  EXPECT_TRUE(CheckNullFlag(2, buffer));

  EXPECT_EQ(CodeOf([&] { c.GetFieldData(2, buffer, &id); }), 10005);
  EXPECT_EQ(CodeOf([&] { c.SetFieldData(2, buffer, &id); }), 10006);
  EXPECT_EQ(CodeOf([&] { c.GetFieldData(-1, buffer, &id); }), 10005);
  // A cursor field whose table field number is not a table field.
  c.FVisibleFieldDefs->GetDef(1)->TableFieldNo = 3;
  EXPECT_EQ(CodeOf([&] { c.GetFieldData(1, buffer, &id); }), 10005);
}

// Without a projection a cursor field number is the table field number: GetFieldData answers as
// through a projection that shows every field in table order, by the field's type.
TEST(Cursor, FieldDataWithoutAProjectionReadsTheTableFieldOfTheSameNumber) {
  const std::vector<FieldDecl> fields = {{"id", bftSignedInt32},       {"name", bftVarchar, 20},
                                         {"note", bftWideVarchar, 10}, {"picture", bftBlob},
                                         {"height", bftDouble},        {"unset", bftSignedInt32}};
  TFakeCursor shown(fields);  // a projection of every field, in table order
  TFakeCursor plain(fields);
  plain.FVisibleFieldDefs.reset();
  const int32_t id = 7;
  const char16_t note[] = u"leaf";
  const void* noteText = note;
  const uint8_t reference[8] = {1};
  const double height = 1.25;
  for (TFakeCursor* c : {&shown, &plain}) {
    uint8_t* buffer = c->FCurrentRecordBuffer;
    c->SetFieldData(0, buffer, &id);
    c->SetFieldData(1, buffer, "basil");
    c->SetFieldData(2, buffer, &noteText);
    c->SetFieldData(3, buffer, reference);
    c->SetFieldData(4, buffer, &height);
  }
  // What the read leaves in a destination filled with 0xAB: the value's bytes; a wide text's
  // address in the buffer; nothing for a BLOB (its value is read as a stream) or a null field.
  struct TCase {
    int32_t FieldNo;
    bool Found;
    std::vector<uint8_t> Bytes;  // empty: the destination untouched
    bool WideAddress;
  };
  std::vector<uint8_t> idBytes(sizeof id), heightBytes(sizeof height);
  std::memcpy(idBytes.data(), &id, sizeof id);
  std::memcpy(heightBytes.data(), &height, sizeof height);
  const std::vector<TCase> cases = {
      {0, true, idBytes, false},     {1, true, {'b', 'a', 's', 'i', 'l', 0}, false},
      {2, true, {}, true},           {3, true, {}, false},
      {4, true, heightBytes, false}, {5, false, {}, false}};
  for (TFakeCursor* c : {&shown, &plain}) {
    const uint8_t* buffer = c->FCurrentRecordBuffer;
    for (const TCase& k : cases) {
      SCOPED_TRACE(testing::Message()
                   << (c == &plain ? "plain" : "shown") << " field " << k.FieldNo);
      std::vector<uint8_t> dest(32, 0xAB);
      EXPECT_EQ(c->GetFieldData(k.FieldNo, buffer, dest.data()), k.Found);
      std::vector<uint8_t> expected(32, 0xAB);
      if (k.WideAddress) {
        const void* address = buffer + c->FFieldDefs->GetDef(k.FieldNo)->MemoryOffset;
        std::memcpy(expected.data(), &address, sizeof address);
      }
      std::copy(k.Bytes.begin(), k.Bytes.end(), expected.begin());
      EXPECT_EQ(dest, expected);
      EXPECT_EQ(c->GetFieldData(k.FieldNo, buffer, nullptr), k.Found);  // the null test alone
    }
    for (const int32_t bad : {-1, 6, 1000})
      EXPECT_EQ(CodeOf([&] { c->GetFieldData(bad, buffer, nullptr); }), 10005) << bad;
  }
}
