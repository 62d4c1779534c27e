// A scripted disk engine for the tests of the local cursor: a database data that knows a set of
// table "files" and makes table data which record every call the cursor forwards and answer as
// the test says; plus helpers for cursors on the real in-memory database.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/VLMDBDataList.h"
#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/core/VLMMemRecordManager.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMEngine.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMExpression.h"
#include "engine/foundation/VLMRecords.h"
#include "platform/ByteOrder.h"
#include "platform/MemoryFile.h"
#include "platform/Variant.h"
#include "tests/support/CursorBuilder.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/StubExpression.h"

namespace localcursor_test {

using test_support::CodeOf;

// What the scripted tables share with the test: the calls they got and the answers to give.
struct ScriptWorld {
  std::vector<std::string> Calls;  // "Insert T", "DeleteTable T 1 0", ...
  std::set<std::string> Files;     // disk tables that exist
  int32_t AliveTables = 0;
  int32_t NextSlot = 1;
  // Answers.
  bool InsertAnswer = true;
  bool UpdateAnswer = true;
  bool DeleteAnswer = true;
  std::optional<int32_t> ConstraintFailure;  // CheckConstraints raises this code
  std::optional<int32_t> UpdateFailure;      // UpdateRecord raises this code
  std::optional<int32_t> DeleteFailure;      // DeleteRecord raises this code
  std::optional<int32_t> InsertFailure;      // InsertRecord raises this code
  std::optional<int32_t> OpenFailure;        // OpenTable raises this code
  std::optional<int32_t> LoadFailure;        // LoadTableFromStream raises this code
  std::set<std::string> RefusedLocks;        // "LockS", "UnlockRW", ...
  bool Temporary = false;                    // tables made from now on act as temporary
  bool AllowCreate = false;                  // CreateTableData also for a missing file
  // Tables made from now on keep records in a memory record store whose listed slots cannot be
  // read; inserting a record whose ID field holds RefusedID is refused.
  bool RealRecords = false;
  std::set<uint32_t> DamagedSlots;
  bool DamagedForwardOnly = false;  // the damaged slots are unreadable only moving forward
  std::optional<int32_t> RefusedID;
  std::string FailCreatePrefix;  // CreateTable of a table whose name starts so raises 99010
  uint64_t RecordCount = 0;
  int64_t RecNo = 0;

  bool Called(const std::string& Call) const {
    for (const auto& c : Calls)
      if (c == Call) return true;
    return false;
  }
};

// Two fields: ID integer, NAME string of 10.
inline void AddTestFields(TVLMFieldDefs& Defs) {
  TVLMFieldDef* id = Defs.AddCreated();
  id->Name = "ID";
  id->SetFieldDefDataType(aftInteger, 0);
  TVLMFieldDef* name = Defs.AddCreated();
  name->Name = "NAME";
  name->SetFieldDefDataType(aftString, 10);
}

// A memory record store in which the records of the world's damaged slots cannot be read.
class DamagedRecordManager : public TVLMMemoryRecordManager {
 public:
  DamagedRecordManager(TVLMTableData* Table, int32_t Size, ScriptWorld& World)
      : TVLMMemoryRecordManager(Table, Size, 8), W(World) {}
  void GetRecordBuffer(TVLMNavigationInfo& Info) override {
    const TVLMGetRecordMode mode = Info.GetRecordMode;
    TVLMMemoryRecordManager::GetRecordBuffer(Info);
    if (Info.GetRecordResult == grrOK && W.DamagedSlots.count(Info.RecordID.PageNo) != 0 &&
        (!W.DamagedForwardOnly || mode == grmNext))
      Info.GetRecordResult = grrError;
  }

 private:
  ScriptWorld& W;
};

class ScriptedTableData : public TVLMTableData {
 public:
  ScriptedTableData(TVLMDatabaseData* Database, ScriptWorld& World)
      : TVLMTableData(Database), W(World) {
    ++W.AliveTables;
    FQueryResults = W.Temporary;
    TVLMFieldDefs fields;
    AddTestFields(fields);
    CreateSequenceManager();
    CreateFieldManager(fields);
    TVLMConstraintDefs constraints;
    CreateConstraintManager(constraints);
    TVLMIndexDefs indexes;
    TVLMIndexDef* index = indexes.AddCreated();
    index->Name = "BYID";
    index->AssignByNames({"ID"}, {"ASC"}, {"CASE"});
    FIndexes.Assign(indexes);
    FIndexes.GetDef(0)->ObjectId = 77;
    FReal = W.RealRecords;
    if (FReal) CreateRecordManager(GetRecordBufferSize());
  }
  ~ScriptedTableData() override { --W.AliveTables; }

  TVLMPageManager* GetPageManager() override { return nullptr; }
  bool HoldsQueryResults() const override { return FQueryResults; }
  void CreateRecordManager(int32_t Size) override {
    if (FReal) FRecordManager = std::make_unique<DamagedRecordManager>(this, Size, W);
  }
  int32_t CompareRecordID(const TVLMRecordID& a, const TVLMRecordID& b) override {
    return a.PageNo < b.PageNo ? -1 : (a.PageNo > b.PageNo ? 1 : 0);
  }
  uint64_t InternalGetRecordCount() override {
    return FReal ? static_cast<uint64_t>(RecordManager()->GetRecordCount()) : W.RecordCount;
  }
  const TVLMIndexDefs* GetIndexDefs() const override { return &FIndexes; }

  void OpenTable(TVLMCursor* Cursor) override {
    Note("OpenTable");
    if (W.OpenFailure) throw EVLMException(*W.OpenFailure, "open refused");
    TVLMTableData::OpenTable(Cursor);
  }
  void CloseTable(TVLMCursor* Cursor) override {
    Note("CloseTable");
    TVLMTableData::CloseTable(Cursor);
  }
  void CreateTable(TVLMCursor*, TVLMFieldDefs* Fields, TVLMIndexDefs* Indexes,
                   TVLMConstraintDefs*) override {
    std::string ids;
    if (Indexes != nullptr)
      for (int32_t i = 0; i < Indexes->GetCount(); ++i)
        ids += " " + std::to_string(Indexes->GetDef(i)->ObjectId);
    Note("CreateTable " + std::to_string(Fields ? Fields->GetCount() : -1) + ids);
    if (!W.FailCreatePrefix.empty() && TableName.rfind(W.FailCreatePrefix, 0) == 0)
      throw EVLMException(99010, "no room for the table");
    W.Files.insert(TableName);
  }
  void DeleteTable(TVLMBaseSession*, bool Flag1, bool Flag2) override {
    Note("DeleteTable " + std::to_string(Flag1) + " " + std::to_string(Flag2));
    W.Files.erase(TableName);
    // As the engines do: a dropped table's object goes unless cursors still have it open.
    if (OpenCount() == 0) delete this;
  }
  void EmptyTable(TVLMCursor*) override { Note("EmptyTable"); }
  void RenameTable(TVLMCursor*, const std::string& NewName) override {
    Note("RenameTable " + NewName);
    W.Files.erase(TableName);
    W.Files.insert(NewName);
    TableName = NewName;
  }
  void RenameField(TVLMCursor* Cursor, const std::string& OldName,
                   const std::string& NewName) override {
    Note("RenameField " + OldName + " " + NewName + (IsOpenedBy(Cursor) ? " open" : " closed"));
  }
  void AddForeignKey(TVLMCursor*, TVLMConstraintDefForeignKey&) override { Note("AddForeignKey"); }
  void DeleteConstraint(TVLMCursor*, const std::string& Name, bool Flag1, bool Flag2) override {
    Note("DeleteConstraint " + Name + " " + std::to_string(Flag1) + " " + std::to_string(Flag2));
  }
  void LoadTableFromStream(TVLMCursor*, TStream&) override {
    Note("Load");
    if (W.LoadFailure) throw EVLMException(*W.LoadFailure, "damaged stream");
    TableName = "LOADED";
  }
  void SaveTableToStream(TVLMCursor*, TStream&, TVLMCompressionAlgorithm, uint8_t,
                         int32_t Mode) override {
    Note("Save " + std::to_string(Mode));
  }
  void AddIndex(TVLMIndexDef& Def, TVLMCursor*) override {
    Note("AddIndex " + Def.Name.str());
    TVLMIndexDef* copy = FIndexes.AddCreated();
    copy->Assign(Def);
    copy->ObjectId = 100 + FIndexes.GetCount();
  }
  void DeleteIndex(int32_t Id, TVLMCursor*) override {
    Note("DeleteIndex " + std::to_string(Id));
    FIndexes.Delete(FIndexes.GetDefNumberByObjectId(Id));
  }
  void DeleteAllIndexes(TVLMCursor*) override {
    Note("DeleteAllIndexes");
    FIndexes.Clear();
  }

  void CheckConstraints(TVLMCursor*, int32_t SessionID, const uint8_t*, const uint8_t* Old,
                        bool IsInsert, const TVLMRecordID&, bool SkipForeignKeys) override {
    Note("Check " + std::to_string(SessionID) + " " + std::to_string(IsInsert) + " " +
         std::to_string(Old != nullptr) + " " + std::to_string(SkipForeignKeys));
    if (W.ConstraintFailure) throw EVLMException(*W.ConstraintFailure, "field must not be null");
  }
  bool InsertRecord(TVLMCursor* Cursor) override {
    Note("Insert");
    if (W.InsertFailure) throw EVLMException(*W.InsertFailure, "disk full");
    if (FReal) {
      int32_t id = 0;
      std::memcpy(&id, Cursor->FCurrentRecordBuffer + FieldDefs()->GetDef(0)->MemoryOffset, 4);
      if (W.RefusedID && *W.RefusedID == id) return false;
      return RecordManager()->AddRecord(Cursor->FCurrentRecordBuffer, Cursor->FCurrentRecordID, 0);
    }
    if (W.InsertAnswer) Cursor->FCurrentRecordID = {static_cast<uint32_t>(W.NextSlot++), 9};
    return W.InsertAnswer;
  }
  bool UpdateRecord(TVLMCursor* Cursor) override {
    Note("Update " + std::to_string(Cursor->FCurrentRecordID.PageNo) + ":" +
         std::to_string(Cursor->FCurrentRecordID.PageItemNo));
    if (W.UpdateFailure) throw EVLMException(*W.UpdateFailure, "record was deleted");
    return W.UpdateAnswer;
  }
  bool DeleteRecord(TVLMCursor* Cursor) override {
    Note("Delete " + std::to_string(Cursor->FCurrentRecordID.PageNo) + ":" +
         std::to_string(Cursor->FCurrentRecordID.PageItemNo));
    if (W.DeleteFailure) throw EVLMException(*W.DeleteFailure, "record is gone");
    return W.DeleteAnswer;
  }
  void EditRecord(TVLMCursor*) override { Note("Edit"); }
  void CancelRecord(TVLMCursor*, bool Flag) override { Note("Cancel " + std::to_string(Flag)); }
  uint64_t GetRecordCount(TVLMCursor*, bool Flag) override {
    Note("Count " + std::to_string(Flag));
    return W.RecordCount;
  }
  void SetRecNo(TVLMCursor*, int64_t RecNo) override {
    Note("SetRecNo " + std::to_string(RecNo));
    W.RecNo = RecNo;
  }
  int64_t GetRecNo(TVLMCursor*) override { return W.RecNo; }
  void DeleteVisibleRecords(TVLMCursor*) override { Note("DeleteVisible"); }
  void UpdateVisibleRecords(TVLMCursor*, const std::vector<std::string>& Names,
                            const std::vector<TVLMVariant>& Values, bool Flag) override {
    std::string text = "UpdateVisible";
    for (size_t i = 0; i < Names.size(); ++i) {
      int32_t v = 0;
      if (!Values[i].GetIsNull()) std::memcpy(&v, Values[i].Data, sizeof v);
      text += " " + Names[i] + "=" + (Values[i].GetIsNull() ? "null" : std::to_string(v));
    }
    Note(text + " " + std::to_string(Flag));
  }
  int64_t LastAutoincValue(int32_t FieldNo, TVLMBaseSession*) override { return 1000 + FieldNo; }
  void SetLastAutoincValue(int64_t Value, int32_t FieldNo, TVLMCursor*) override {
    Note("SetLastAutoinc " + std::to_string(Value) + " " + std::to_string(FieldNo));
  }
  void LockTableForRead(int32_t SessionID) override {
    Note("LockForRead " + std::to_string(SessionID));
  }
  void UnlockTableForRead(int32_t SessionID) override {
    Note("UnlockForRead " + std::to_string(SessionID));
  }
  bool TryToLockTableS() override { return Try("LockS"); }
  bool TryToUnlockTableS() override { return Try("UnlockS"); }
  bool TryToLockTableIRW() override { return Try("LockIRW"); }
  bool TryToUnlockTableIRW() override { return Try("UnlockIRW"); }
  bool TryToLockTableRW() override { return Try("LockRW"); }
  bool TryToUnlockTableRW() override { return Try("UnlockRW"); }

 private:
  void Note(const std::string& Call) { W.Calls.push_back(Call + " " + TableName); }
  bool Try(const std::string& Kind) {
    Note(Kind);
    return W.RefusedLocks.count(Kind) == 0;
  }

  ScriptWorld& W;
  TVLMIndexDefs FIndexes;
  bool FReal = false;
  bool FQueryResults = false;  // acts as a table of the temporary engine
};

// A disk database data whose tables exist when the world lists their files. It keeps its sessions
// until it is freed with the list (it never frees itself).
class ScriptedDatabaseData : public TVLMDatabaseData {
 public:
  explicit ScriptedDatabaseData(ScriptWorld& World) : W(World) {}
  const char* ClassName() const override { return "ScriptedDatabaseData"; }
  void ConnectSession(TVLMBaseSession* Session) override {
    TVLMDatabaseData::ConnectSession(Session);
    Session->SessionID = 5;
  }
  TVLMTableData* CreateTableData(const TVLMTableDataRequest& Request) override {
    W.Calls.push_back("CreateTableData " + Request.TableName);
    if (!W.AllowCreate && W.Files.count(Request.TableName) == 0) return nullptr;
    auto table = std::make_unique<ScriptedTableData>(this, W);
    table->TableName = Request.TableName;
    AddTableData(table.get());
    return table.release();
  }
  bool TableExists(std::string_view Name) override { return W.Files.count(std::string(Name)) != 0; }

 private:
  ScriptWorld& W;
};

// The engine started, one connected session on a scripted disk database and one in-memory
// session.
class ScriptedFixture : public ::testing::Test {
 protected:
  ScriptedFixture() {
    Files.Create("data.vdb");
    Disk = std::make_unique<TVLMLocalSession>(
        Files, [this](const TVLMBaseSession&) -> std::unique_ptr<TVLMDatabaseData> {
          return std::make_unique<ScriptedDatabaseData>(World);
        });
    Disk->DatabaseName = "db";
    Disk->DatabaseFileName = "data.vdb";
    Disk->SetConnected(true);
    Database = Disk->GetDatabaseData();
  }
  ~ScriptedFixture() override {
    Disk.reset();
    delete Database;  // its tables record into World, which goes before the engine stops
  }

  // A closed cursor on the disk session for table Name.
  std::unique_ptr<TVLMLocalCursor> DiskCursor(const std::string& Name) {
    return test_support::CursorBuilder(*Disk).Table(Name).Closed();
  }
  // A cursor on an existing disk table, open, with a record buffer of its own.
  std::unique_ptr<TVLMLocalCursor> OpenDiskCursor(const std::string& Name) {
    World.Files.insert(Name);
    auto cursor = DiskCursor(Name);
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    Buffers.emplace_back(static_cast<size_t>(cursor->FRecordBufferSize), 0);
    cursor->FCurrentRecordBuffer = Buffers.back().data();
    return cursor;
  }
  ScriptedTableData* Table(const std::string& Name) {
    return dynamic_cast<ScriptedTableData*>(Disk->GetDatabaseData()->FindTableData(Name));
  }

  TVLMEngineScope Engine;
  TMemoryFileSystem Files;
  ScriptWorld World;
  std::unique_ptr<TVLMLocalSession> Disk;
  TVLMDatabaseData* Database = nullptr;
  std::vector<std::vector<uint8_t>> Buffers;
};

// The record ID a record buffer carries behind its field data.
inline TVLMRecordID BookmarkOf(const TVLMLocalCursor& Cursor, const uint8_t* Buffer) {
  const uint8_t* p = Buffer + Cursor.FBookmarkOffset;
  return TVLMRecordID{LoadLE32(p + kVLMBookmarkPageNoOffset),
                      LoadLE16(p + kVLMBookmarkPageItemNoOffset)};
}
inline void SetBookmark(const TVLMLocalCursor& Cursor, uint8_t* Buffer, TVLMRecordID ID) {
  uint8_t* p = Buffer + Cursor.FBookmarkOffset;
  StoreLE32(p + kVLMBookmarkPageNoOffset, ID.PageNo);
  StoreLE16(p + kVLMBookmarkPageItemNoOffset, ID.PageItemNo);
}

// A conjunction of comparisons of 32-bit integer fields of the cursor's table with constants,
// evaluated on a record buffer of the cursor's layout. Filter text: "ID > 3", "ID >= 2 AND QTY
// <> 5" (operators = <> < > <= >=). Locate: the named fields (separated by ';') equal to the
// values (an array for several fields). Every expression made records its parse in LastParse.
struct ExpressionParse {
  std::string Kind;  // "filter" or "locate"
  std::string Text;
  bool CaseInsensitive = false;
  bool PartialCompare = false;
};

class CursorExpression : public test_support::StubExpression {
 public:
  struct IntTerm {
    int32_t FieldNo;
    int32_t Offset;
    std::string Op;
    int32_t Value;
  };
  static inline ExpressionParse LastParse;
  static inline int32_t Alive = 0;
  static inline TVLMCursor* LastAssigned = nullptr;

  CursorExpression() { ++Alive; }
  ~CursorExpression() override { --Alive; }

  static std::unique_ptr<TVLMExpression> Make() { return std::make_unique<CursorExpression>(); }

  void ParseForFilter(TVLMCursor* Cursor, const std::string& Text, bool CaseInsensitive,
                      bool PartialCompare) override {
    LastParse = {"filter", Text, CaseInsensitive, PartialCompare};
    IntTerms.clear();
    std::vector<std::string> words;
    for (size_t at = 0; at < Text.size();) {
      const size_t end = Text.find(' ', at);
      const std::string word = Text.substr(at, end == std::string::npos ? end : end - at);
      if (!word.empty()) words.push_back(word);
      if (end == std::string::npos) break;
      at = end + 1;
    }
    if (words.empty()) throw EVLMException(30119, "Empty filter");
    for (size_t i = 0; i < words.size(); i += 4) {
      if (i + 2 >= words.size() || (i + 3 < words.size() && words[i + 3] != "AND"))
        throw EVLMException(30120, "Bad filter " + Text);
      IntTerms.push_back(MakeTerm(Cursor, words[i], words[i + 1], std::stoi(words[i + 2])));
    }
  }
  void ParseForLocate(TVLMCursor* Cursor, const std::string& FieldNames, const Variant& Values,
                      bool CaseInsensitive, bool PartialCompare) override {
    LastParse = {"locate", FieldNames, CaseInsensitive, PartialCompare};
    IntTerms.clear();
    std::vector<std::string> names;
    for (size_t at = 0;;) {
      const size_t end = FieldNames.find(';', at);
      names.push_back(FieldNames.substr(at, end == std::string::npos ? end : end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    for (size_t i = 0; i < names.size(); ++i) {
      const Variant value = Values.IsArray()
                                ? Values.GetElement(Values.LowBound() + static_cast<int32_t>(i))
                                : Values;
      IntTerms.push_back(MakeTerm(Cursor, names[i], "=", value.AsInteger()));
    }
  }
  void AssignCursor(TVLMCursor* Cursor) override { LastAssigned = Cursor; }
  bool GetResult() override {
    for (const IntTerm& t : IntTerms) {
      if (CheckNullFlag(t.FieldNo, FBuffer)) return false;
      int32_t v = 0;
      std::memcpy(&v, FBuffer + t.Offset, sizeof v);
      const bool holds = t.Op == "="    ? v == t.Value
                         : t.Op == "<>" ? v != t.Value
                         : t.Op == "<"  ? v < t.Value
                         : t.Op == ">"  ? v > t.Value
                         : t.Op == "<=" ? v <= t.Value
                                        : v >= t.Value;
      if (!holds) return false;
    }
    return true;
  }
  bool IsEmpty() override { return IntTerms.empty(); }
  // No foreign-key conditions, and nothing to lend to the search.
  void PrepareForeignKeyCheck(TVLMCursor*, TVLMCursor*, const TVLMConstraintDefForeignKey&,
                              const TVLMIndexDef&) override {}
  void PrepareForeignKeyActionFilter(TVLMCursor*, TVLMCursor*,
                                     const TVLMConstraintDefForeignKeyAction&,
                                     const TVLMIndexDef&) override {}
  void AddNode(TVLMExprNode*) override {}

  std::vector<IntTerm> IntTerms;

 private:
  static IntTerm MakeTerm(TVLMCursor* Cursor, const std::string& Name, const std::string& Op,
                          int32_t Value) {
    const int32_t fieldNo = Cursor->FFieldDefs ? Cursor->FFieldDefs->GetDefNumberByName(Name) : -1;
    if (fieldNo < 0) throw EVLMException(30050, "Field '" + Name + "' not found");
    static const std::set<std::string> ops = {"=", "<>", "<", ">", "<=", ">="};
    if (ops.count(Op) == 0) throw EVLMException(30120, "Bad operator " + Op);
    return IntTerm{fieldNo, Cursor->FFieldDefs->GetDef(fieldNo)->MemoryOffset, Op, Value};
  }
};

// Installs CursorExpression as the engine's expression maker for a scope, then removes it.
class ExpressionScope {
 public:
  ExpressionScope() { VLMSetExpressionFactory(&CursorExpression::Make); }
  ~ExpressionScope() { VLMSetExpressionFactory(nullptr); }
  ExpressionScope(const ExpressionScope&) = delete;
  ExpressionScope& operator=(const ExpressionScope&) = delete;
};

}  // namespace localcursor_test
