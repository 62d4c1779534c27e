// The in-test engine of the cursor tests, extended for the table export: a cursor that counts
// ClearBLOBStreams calls, and a table ("plants") whose definitions use every clause of the
// script, with two records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CursorTestSupport.h"
#include "engine/core/VLMBase.h"

namespace export_test {

using cursor_test::FieldDecl;

// A BLOB stream that claims 3 GiB.
class THugeStream : public TVLMMemoryStream {
 public:
  int64_t GetSize() override { return int64_t{3} << 30; }
};

class TExportCursor : public cursor_test::TFakeCursor {
 public:
  using TFakeCursor::TFakeCursor;

  TVLMStream* InternalCreateBlobStream(bool FromRecordBuffer, int32_t FieldNo,
                                       TVLMBLOBOpenMode OpenMode) override {
    if (!HugeBlobs)
      return TFakeCursor::InternalCreateBlobStream(FromRecordBuffer, FieldNo, OpenMode);
    OpenStreams.emplace_back(FieldNo, std::make_unique<THugeStream>());
    return OpenStreams.back().second.get();
  }

  void ClearBLOBStreams(bool Flag) override {
    ++ClearCalls;
    LastClearFlag = Flag;
    OpenStreams.clear();
  }

  // Sets table field FieldNo's advanced type without touching its storage layout (the
  // in-test engine only knows storage types).
  void SetAdvancedType(int32_t FieldNo, TVLMAdvancedFieldType Type) {
    FFieldDefs->GetDef(FieldNo)->AdvancedFieldType = Type;
  }
  // Writes Value into table field FieldNo of Record.
  void Put(std::vector<uint8_t>& Record, int32_t FieldNo, TVLMVariant& Value) {
    SetFieldValue(Value, FieldNo, true, Record.data());
  }

  bool HugeBlobs = false;  // every BLOB stream is a THugeStream
  int32_t ClearCalls = 0;
  bool LastClearFlag = true;
};

// 5 March 2007 = date(2007, 3, 5).toordinal(); 14:07:09.250 in milliseconds.
inline constexpr int32_t kMarch5th2007 = 732740;
inline constexpr int32_t kTime140709250 = ((14 * 60 + 7) * 60 + 9) * 1000 + 250;

// Fields: 0 id (AUTOINCINTEGER), 1 name (STRING 20), 2 height (FLOAT), 3 planted (DATETIME),
// 4 photo (BLOB), 5 owner (INTEGER), 6 seq (AUTOINCSMALLINT). Indexes: pk_plants (primary:
// id, seq DESC NOCASE), by_name (unique: name NOCASE, height DESC), by_owner (owner).
// Constraints: a NOT NULL on NAME, a CHECK 0..99.5 on height, two foreign keys and entries
// the export passes over (a PK constraint, a foreign-key action).
// Records: (10, O'Brien, 2.5, 2007-03-05 14:07:09.250, "abc", 7, 1) and
// (12, null, null, null, null, -3, 2).
inline std::unique_ptr<TExportCursor> MakePlants() {
  auto cursor = std::make_unique<TExportCursor>(std::vector<FieldDecl>{{"id", bftSignedInt32},
                                                                       {"name", bftVarchar, 20},
                                                                       {"height", bftDouble},
                                                                       {"planted", bftDateTime},
                                                                       {"photo", bftBlob},
                                                                       {"owner", bftSignedInt32},
                                                                       {"seq", bftSignedInt16}});
  TExportCursor& c = *cursor;
  c.SetAdvancedType(0, aftAutoIncInteger);
  c.SetAdvancedType(6, aftAutoIncSmallint);
  TVLMFieldDefs& fields = *c.FFieldDefs;
  TVLMFieldDef& id = *fields.GetDef(0);
  id.AutoincInitialValue = 10;
  id.AutoincIncrement = 2;
  TVLMFieldDef& seq = *fields.GetDef(6);
  seq.AutoincInitialValue = 1;
  seq.AutoincMinValue = 1;
  seq.AutoincMaxValue = 30000;
  seq.AutoincCycled = true;
  fields.GetDef(1)->DefaultValue.SetDataAsString("O'Brien");
  fields.GetDef(2)->DefaultValue.SetDataAsDouble(1.5);
  TVLMFieldDef& photo = *fields.GetDef(4);
  photo.BLOBBlockSize = 4096;
  photo.BLOBCompressionAlgorithm = acaZLIB;
  photo.BLOBCompressionLevel = 6;

  c.FIndexDefs = std::make_unique<TVLMIndexDefs>();
  TVLMIndexDef* pk = c.FIndexDefs->AddCreated();
  pk->Name = "pk_plants";
  pk->Primary = true;
  pk->Unique = true;
  pk->AssignByNames({"id", "seq"}, {"ASC", "DESC"}, {"CASE", "NO_CASE"});
  TVLMIndexDef* byName = c.FIndexDefs->AddCreated();
  byName->Name = "by_name";
  byName->Unique = true;
  byName->AssignByNames({"name", "height"}, {"ASC", "DESC"}, {"NO_CASE", "CASE"});
  TVLMIndexDef* byOwner = c.FIndexDefs->AddCreated();
  byOwner->Name = "by_owner";
  byOwner->AssignByNames({"owner"}, {"ASC"}, {"CASE"});

  c.FConstraintDefs = std::make_unique<TVLMConstraintDefs>();
  TVLMConstraintDefs& constraints = *c.FConstraintDefs;
  constraints.AddPK()->Name = "pk_plants";
  constraints.AddNotNull()->FieldPair.Name = "NAME";
  TVLMConstraintDefCheck* check = constraints.AddCheck();
  check->FieldPair.Name = "height";
  check->MinValue.SetDataAsDouble(0);
  check->MaxValue.SetDataAsDouble(99.5);
  TVLMConstraintDefForeignKey* owner = constraints.AddFK();
  owner->Name = "fk_owner";
  owner->Columns.push_back({"owner", -1});
  owner->Pair1.Name = "owners";
  owner->MatchType = cfkmtFull;
  owner->OnDeleteAction = cfkaCascade;
  owner->OnUpdateAction = cfkaSetNull;
  constraints.AddFKAction()->Name = "fk_elsewhere";
  TVLMConstraintDefForeignKey* two = constraints.AddFK();
  two->Name = "fk_two";
  two->Columns.push_back({"owner", -1});
  two->Columns.push_back({"seq", -1});
  two->Pair1.Name = "people";
  two->OnDeleteAction = cfkaNoAction;

  TVLMVariant v;
  std::vector<uint8_t>& first = c.AppendRecord();
  v.SetDataAsSignedInt32(10);
  c.Put(first, 0, v);
  v.Clear();
  v.SetDataAsString("O'Brien");
  c.Put(first, 1, v);
  v.Clear();
  v.SetDataAsDouble(2.5);
  c.Put(first, 2, v);
  v.Clear();
  v.SetDataAsVLMDateTime({kMarch5th2007, kTime140709250});
  c.Put(first, 3, v);
  c.PutBlob(first, 4, "abc");
  v.Clear();
  v.SetDataAsSignedInt32(7);
  c.Put(first, 5, v);
  v.Clear();
  v.SetDataAsSignedInt32(1);
  c.Put(first, 6, v);

  std::vector<uint8_t>& second = c.AppendRecord();
  v.Clear();
  v.SetDataAsSignedInt32(12);
  c.Put(second, 0, v);
  v.Clear();
  v.SetDataAsSignedInt32(-3);
  c.Put(second, 5, v);
  v.Clear();
  v.SetDataAsSignedInt32(2);
  c.Put(second, 6, v);
  return cursor;
}

}  // namespace export_test
