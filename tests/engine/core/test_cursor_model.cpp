// End to end through local cursors: seeded random sequences of inserts, updates, deletes, BLOB
// writes, seeks, ranges, filters and record-number moves through three cursors on one table
// with three indexes, on every engine that updates single records, checked after every step against the plain model of
// CursorModelSupport.h: every index order and the storage order, the records' values and BLOB
// bytes, record numbers and counts, each cursor's view (order, range, filter), the BLOB blocks
// the engine holds, and that a refused write (unique key, NOT NULL, a record another cursor
// deleted) changed nothing. One sequence per BLOB compression algorithm. Seed: printed;
// SOWBROOK_TEST_SEED repeats a run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "CursorModelSupport.h"
#include "engine/core/VLMBase.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/foundation/VLMEngine.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMExpression.h"
#include "platform/ByteOrder.h"
#include "tests/support/EngineUnderTest.h"
#include "tests/support/TestSeed.h"

namespace {

using namespace cursor_model;

// Steps per sequence; PPM reads cost most (every step reads every BLOB back), so fewer there.
constexpr int32_t kSteps = 300;
constexpr int32_t kPPMSteps = 100;
constexpr int32_t kCursors = 3;

// The expression engine of these tests while a test runs; the previous one afterwards.
class ExpressionFactoryScope {
 public:
  ExpressionFactoryScope() { VLMSetExpressionFactory(&TModelExpression::Create); }
  ~ExpressionFactoryScope() { VLMSetExpressionFactory(nullptr); }
};

// A cursor of the test with the buffers it is given (as the components give them).
struct TWorkCursor {
  std::unique_ptr<TVLMLocalCursor> C;
  uint8_t* Buffer = nullptr;
  uint8_t* Old = nullptr;
  uint8_t* Key = nullptr;
  uint8_t* Low = nullptr;
  uint8_t* High = nullptr;
  TView View;
  std::optional<uint64_t> On;  // the record its buffer holds, when the test knows it
  // Another cursor wrote since this one's view was last read: a restricted view keeps the
  // visible records it listed then (its record bitmap) until it is refreshed.
  bool Outdated = false;

  void Free() {
    if (C == nullptr) return;
    C->FCurrentRecordBuffer = nullptr;
    C->FOldRecordBuffer = nullptr;
    C->SearchState.KeyRecordBuffer = nullptr;
    C->CloseTable();
    for (uint8_t** b : {&Buffer, &Old, &Key, &Low, &High}) C->FreeRecordBuffer(*b);
    C.reset();
  }
};

class TWorld {
 public:
  // The table is made in the session's database (a connected session of the engine's test
  // database, which outlives the world).
  TWorld(TVLMCompressionAlgorithm Algorithm, TVLMLocalSession& Session)
      : FAlgorithm(Algorithm),
        FSession(Session),
        FKind(Session.GetDatabaseData()->EngineKind()),
        FBlocksStored(test_support::EngineRow(FKind).BLOBBlocksStored) {
    FBaseBlocks = BLOBValues().BlockCount();
    for (int32_t i = 0; i < kCursors; ++i) Cursors.push_back(Open(i == 0));
    Checker = Open(false);
  }
  ~TWorld() {
    for (TWorkCursor& c : Cursors) c.Free();
    Checker.Free();
    std::unique_ptr<TVLMLocalCursor> dropper = NewCursor();
    try {
      dropper->DeleteTable(false);
    } catch (const EVLMException& e) {
      ADD_FAILURE() << "dropping the table: " << e.NativeError << " " << e.what();
    }
    EXPECT_EQ(BLOBValues().BlockCount(), FBaseBlocks) << "BLOB blocks left after the drop";
  }

  // A closed cursor on the table with the engine's flags.
  std::unique_ptr<TVLMLocalCursor> NewCursor() const {
    return test_support::CursorBuilder(FSession).Engine(FKind).Table("MODEL").Closed();
  }

  // The first cursor creates the table; the others open it.
  TWorkCursor Open(bool Create) {
    TWorkCursor w;
    w.C = NewCursor();
    w.C->MemoryTableAllocBy = 7;  // small growth steps: slots are added many times
    if (Create) {
      TVLMFieldDefs fields;
      AddField(fields, "Id", aftInteger, 0);
      AddField(fields, "Name", aftString, kNameSize);
      AddField(fields, "Grp", aftInteger, 0);
      AddField(fields, "Qty", aftInteger, 0);
      TVLMFieldDef* data = AddField(fields, "Data", aftBlob, 0);
      data->BLOBCompressionAlgorithm = FAlgorithm;
      data->BLOBCompressionLevel = FAlgorithm == acaNone ? 0 : 1;
      data->BLOBBlockSize = 256;  // values of some hundred bytes span several blocks
      TVLMIndexDefs indexes;
      AddIndex(indexes, "ById", {{"Id", false, false}}, true);
      AddIndex(indexes, "ByName", {{"Name", false, true}}, false);
      AddIndex(indexes, "ByGrpName", {{"Grp", false, false}, {"Name", true, false}}, false);
      TVLMConstraintDefs constraints;
      TVLMConstraintDefUnique* unique = constraints.AddUnique();
      unique->Name = "UQ_Id";
      unique->IndexPair.Name = "ById";
      unique->Columns.push_back({"Id", -1});
      constraints.AddNotNull()->FieldPair.Name = "Qty";
      if (FSession.GetDatabaseData()->CreatesTablesOnOpen()) {
        w.C->OpenTableByFieldDefs(&fields, &indexes, &constraints);
      } else {
        NewCursor()->CreateTable(&fields, &indexes, &constraints);
        w.C->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
      }
    } else {
      w.C->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    }
    w.Buffer = w.C->AllocateRecordBuffer();
    w.Old = w.C->AllocateRecordBuffer();
    w.Key = w.C->AllocateKeyRecordBuffer();
    w.Low = w.C->AllocateKeyRecordBuffer();
    w.High = w.C->AllocateKeyRecordBuffer();
    w.C->FCurrentRecordBuffer = w.Buffer;
    w.C->InternalInitRecord(w.Buffer, false);
    w.C->SearchState.KeyRecordBuffer = w.Key;
    w.C->SearchState.KeyFieldCount = 1;
    w.C->InternalFirst();
    return w;
  }
  static TVLMFieldDef* AddField(TVLMFieldDefs& Defs, const char* Name,
                                TVLMAdvancedFieldType Type, int32_t Size) {
    TVLMFieldDef* field = Defs.AddCreated();
    field->Name = Name;
    field->SetFieldDefDataType(Type, Size);
    return field;
  }
  struct TColumn {
    const char* Field;
    bool Descending;
    bool CaseInsensitive;
  };
  static void AddIndex(TVLMIndexDefs& Defs, const char* Name, const std::vector<TColumn>& Columns,
                       bool Unique) {
    TVLMIndexDef* def = Defs.AddCreated();
    def->Name = Name;
    def->Unique = Unique;
    def->SetColumnCount(static_cast<int32_t>(Columns.size()));
    for (size_t i = 0; i < Columns.size(); ++i) {
      TVLMIndexColumn& column = def->GetIndexColumn(static_cast<int32_t>(i));
      column.FieldName = Columns[i].Field;
      column.Descending = Columns[i].Descending;
      column.CaseInsensitive = Columns[i].CaseInsensitive;
    }
  }

  // ---- Record buffers ----------------------------------------------------------------------

  static void PutKeyFields(TVLMLocalCursor& C, uint8_t* Buffer, const TRow& Row) {
    C.SetFieldData(kId, Buffer, &Row.Id);
    C.SetFieldData(kName, Buffer, Row.Name ? Row.Name->c_str() : nullptr);
    C.SetFieldData(kGrp, Buffer, Row.Grp ? &*Row.Grp : nullptr);
  }
  static void PutFields(TVLMLocalCursor& C, uint8_t* Buffer, const TRow& Row) {
    PutKeyFields(C, Buffer, Row);
    C.SetFieldData(kQty, Buffer, Row.Qty ? &*Row.Qty : nullptr);
  }
  // The fields of the cursor's record buffer; the BLOB is read through a stream when asked.
  static TRow ReadRow(TVLMLocalCursor& C, bool WithData) {
    const uint8_t* buffer = C.FCurrentRecordBuffer;
    TRow row;
    int32_t v = 0;
    EXPECT_TRUE(C.GetFieldData(kId, buffer, &row.Id)) << "Id null";
    char name[kNameSize + 1] = {};
    if (C.GetFieldData(kName, buffer, name)) row.Name = std::string(name);
    if (C.GetFieldData(kGrp, buffer, &v)) row.Grp = v;
    if (C.GetFieldData(kQty, buffer, &v)) row.Qty = v;
    if (WithData) row.Data = ReadBlob(C);
    return row;
  }
  static std::optional<std::string> ReadBlob(TVLMLocalCursor& C) {
    TVLMStream* stream = C.InternalCreateBlobStream(true, kData, bomRead);
    std::string bytes(static_cast<size_t>(stream->GetSize()), '\0');
    stream->Seek(int64_t{0}, soBeginning);
    const int32_t read = bytes.empty() ? 0 : stream->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    C.InternalCloseBLOB(kData);
    EXPECT_EQ(read, static_cast<int32_t>(bytes.size()));
    if (bytes.empty()) return std::nullopt;
    return bytes;
  }
  // Writes Data as the BLOB of the cursor's record buffer (empty content: null).
  static void WriteBlob(TVLMLocalCursor& C, const std::optional<std::string>& Data) {
    TVLMStream* stream = C.InternalCreateBlobStream(false, kData, bomWrite);
    if (Data) {
      stream->WriteBuffer(Data->data(), static_cast<int32_t>(Data->size()));
    } else {
      stream->SetSize(int64_t{0});
    }
    C.InternalCloseBLOB(kData);
  }
  // What the dataset component does with a record it fetched: the record ID goes behind the
  // field data as its bookmark (a post of an edit and a delete take the record from there).
  static void StoreBookmark(TVLMLocalCursor& C) {
    uint8_t* at = C.FCurrentRecordBuffer + C.FBookmarkOffset;
    StoreLE32(at + kVLMBookmarkPageNoOffset, C.FCurrentRecordID.PageNo);
    StoreLE16(at + kVLMBookmarkPageItemNoOffset, C.FCurrentRecordID.PageItemNo);
    at[kVLMBookmarkFlagOffset] = 0;
  }
  static TVLMRecordID Bookmark(const TVLMLocalCursor& C) {
    const uint8_t* at = C.FCurrentRecordBuffer + C.FBookmarkOffset;
    return TVLMRecordID{LoadLE32(at + kVLMBookmarkPageNoOffset),
                        LoadLE16(at + kVLMBookmarkPageItemNoOffset)};
  }

  // ---- Views -------------------------------------------------------------------------------

  void ApplyView(TWorkCursor& W, const TView& View) {
    TVLMLocalCursor& c = *W.C;
    c.SetIndexName(IndexName(View.Order));
    c.ResetRange();
    if (View.Range) {
      const TRange& r = *View.Range;
      c.InternalInitKeyBuffer(W.Low);
      c.InternalInitKeyBuffer(W.High);
      if (r.Low) PutKeyFields(c, W.Low, *r.Low);
      if (r.High) PutKeyFields(c, W.High, *r.High);
      c.ApplyRange(r.Low ? W.Low : nullptr, r.High ? W.High : nullptr, r.LowCount, r.HighCount,
                   r.LowExclusive, r.HighExclusive);
    }
    if (View.Filter.empty()) {
      c.DeactivateFilters();
    } else {
      c.ActivateFilters(FilterText(View.Filter), false, false);
    }
    W.View = View;
    W.On.reset();
    c.InternalFirst();
  }

  // The records a view shows, in its order (ties of an index as the index holds them).
  std::vector<uint64_t> Expected(const TView& View) const {
    std::vector<uint64_t> keys;
    for (uint64_t key : FOrders.at(View.Order)) {
      const auto it = Model.Records.find(key);  // deleted since the orders were read: gone
      if (it != Model.Records.end() && View.Shows(it->second)) keys.push_back(key);
    }
    return keys;
  }

  // Reads the cursor's view from its start; the keys in order.
  static std::vector<uint64_t> Walk(TVLMLocalCursor& C, bool Backward = false) {
    std::vector<uint64_t> keys;
    if (Backward) {
      C.InternalLast();
    } else {
      C.InternalFirst();
    }
    for (;;) {
      const TVLMGetRecordResult r = C.GetRecordBuffer(Backward ? grmPrior : grmNext);
      if (r != grrOK) {
        // An empty table answers the end in both directions.
        if (!keys.empty() || r != grrEOF) {
          EXPECT_EQ(static_cast<int32_t>(r), static_cast<int32_t>(Backward ? grrBOF : grrEOF));
        }
        break;
      }
      keys.push_back(KeyOf(C.FCurrentRecordID));
      if (keys.size() > 100000) break;
    }
    if (Backward) std::reverse(keys.begin(), keys.end());
    return keys;
  }

  // ---- The check after every step ------------------------------------------------------------

  void Check() {
    TVLMLocalCursor& c = *Checker.C;
    const std::vector<uint64_t> natural = Model.NaturalOrder();
    for (TOrder order : kOrders) {
      SCOPED_TRACE(std::string("order ") + IndexName(order));
      c.SetIndexName(IndexName(order));
      c.ResetRange();
      std::vector<uint64_t> keys;
      std::vector<TRow> rows;
      c.InternalFirst();
      while (c.GetRecordBuffer(grmNext) == grrOK && keys.size() <= Model.Records.size()) {
        keys.push_back(KeyOf(c.FCurrentRecordID));
        rows.push_back(ReadRow(c, order == TOrder::Natural));
        EXPECT_EQ(c.GetRecNo(), static_cast<int64_t>(keys.size()));
      }
      ASSERT_EQ(keys.size(), Model.Records.size());
      ASSERT_EQ(std::set<uint64_t>(keys.begin(), keys.end()).size(), keys.size()) << "repeats";
      for (size_t i = 0; i < keys.size(); ++i) {
        const auto it = Model.Records.find(keys[i]);
        ASSERT_NE(it, Model.Records.end()) << "a record the model does not have at " << i;
        TRow expected = it->second;
        if (order != TOrder::Natural) expected.Data = rows[i].Data;
        ASSERT_EQ(rows[i], expected) << "record " << i << ": " << Describe(rows[i])
                                     << " expected " << Describe(it->second);
        if (i > 0 && order != TOrder::Natural) {
          ASSERT_LE(CompareByIndex(order, rows[i - 1], rows[i]), 0) << "out of order at " << i;
        }
      }
      if (order == TOrder::Natural) {
        ASSERT_EQ(keys, natural);
      }
      EXPECT_EQ(c.GetRecordCount(), static_cast<int64_t>(Model.Records.size()));
      // One order per step is also read backwards.
      if (static_cast<int32_t>(order) == FStep % 4) {
        EXPECT_EQ(Walk(c, true), keys) << "backward";
      }
      FOrders[order] = keys;
    }
    // An engine that keeps stored BLOB values as value blocks holds one per value; another
    // holds none between steps.
    ASSERT_EQ(BLOBValues().BlockCount() - FBaseBlocks, FBlocksStored ? Model.BlobCount() : 0)
        << "BLOB blocks held";

    for (int32_t i = 0; i < kCursors; ++i) {
      SCOPED_TRACE("cursor " + std::to_string(i));
      TWorkCursor& w = Cursors[static_cast<size_t>(i)];
      TVLMLocalCursor& wc = *w.C;
      // A view that another cursor's write outdated is refreshed, as the components do: its
      // bitmap is rebuilt by the walk. The acting cursor's own view must be up to date.
      if (w.Outdated) wc.DisableRecordBitmap();
      w.Outdated = false;
      // The walk moves the cursor: its position and buffer are put back afterwards.
      void* position = wc.SavePosition();
      const std::vector<uint8_t> buffer(w.Buffer, w.Buffer + wc.FRecordBufferSize);
      const std::vector<uint64_t> expected = Expected(w.View);
      EXPECT_EQ(Walk(wc), expected);
      EXPECT_EQ(wc.GetRecordCount(), static_cast<int64_t>(expected.size()));
      if (!expected.empty()) {
        const int64_t recNo = 1 + static_cast<int64_t>(FStep) % static_cast<int64_t>(expected.size());
        wc.SetRecNo(recNo);
        EXPECT_EQ(KeyOf(wc.FCurrentRecordID), expected[static_cast<size_t>(recNo - 1)])
            << "SetRecNo " << recNo;
        EXPECT_EQ(wc.GetRecNo(), recNo);
      }
      wc.RestorePosition(position);
      wc.FreePosition(position);
      std::memcpy(w.Buffer, buffer.data(), buffer.size());
    }
  }

  // ---- Operations ----------------------------------------------------------------------------

  // Puts cursor W on record Key of its view (Locate by Id, or by record number): true when it
  // stands there with the record read.
  bool GoTo(TWorkCursor& W, uint64_t Key, bool ByRecNo) {
    TVLMLocalCursor& c = *W.C;
    const std::vector<uint64_t> view = Expected(W.View);
    const auto it = std::find(view.begin(), view.end(), Key);
    if (it == view.end()) return false;
    if (ByRecNo) {
      const int64_t recNo = 1 + (it - view.begin());
      c.SetRecNo(recNo);
      EXPECT_EQ(c.GetRecordBuffer(grmCurrent), grrOK);
    } else {
      EXPECT_TRUE(c.Locate("Id", Variant(Model.Records.at(Key).Id), false, false));
    }
    EXPECT_EQ(KeyOf(c.FCurrentRecordID), Key);
    EXPECT_EQ(ReadRow(c, false).Id, Model.Records.at(Key).Id);
    StoreBookmark(c);
    W.On = Key;
    return true;
  }
  // The record of Pick among those both cursors show (A alone when B is nil); none: nullopt.
  std::optional<uint64_t> PickShown(uint32_t Pick, const TWorkCursor& A, const TWorkCursor* B) {
    std::vector<uint64_t> keys;
    for (const auto& [key, row] : Model.Records)
      if (A.View.Shows(row) && (B == nullptr || B->View.Shows(row))) keys.push_back(key);
    if (keys.empty()) return std::nullopt;
    return keys[Pick % keys.size()];
  }

  // Every other cursor's view is outdated by a write of W.
  void Wrote(const TWorkCursor& W) {
    for (TWorkCursor& other : Cursors)
      if (&other != &W) other.Outdated = true;
  }

  void Insert(TWorkCursor& W, const TOperation& Op, bool Cancel) {
    TVLMLocalCursor& c = *W.C;
    const TVLMRecordID before = c.FCurrentRecordID;
    c.InternalInsert();
    c.InternalInitRecord(W.Buffer, true);
    PutFields(c, W.Buffer, Op.Values);
    if (Op.WriteBlob) WriteBlob(c, Op.Values.Data);
    W.On.reset();
    if (Cancel) {
      c.InternalCancel(true);
      EXPECT_EQ(c.FStatusCode, 0);
      return;
    }
    c.InternalPost(true);
    if (Model.CheckInsert(Op.Values) == TVerdict::Constraint) {
      EXPECT_EQ(c.FStatusCode, kVLMStatusConstraintFailed) << c.FStatusMessage;
      EXPECT_FALSE(c.FStatusMessage.empty());
      c.InternalCancel(true);
      return;
    }
    ASSERT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
    // The new record is the one the storage order holds beyond the model's.
    TVLMLocalCursor& checker = *Checker.C;
    checker.SetIndexName("");
    std::vector<uint64_t> added;
    for (uint64_t k : Walk(checker))
      if (Model.Records.count(k) == 0) added.push_back(k);
    ASSERT_EQ(added.size(), 1u) << "records added by one insert";
    const uint64_t key = added[0];
    TRow row = Op.Values;
    if (!Op.WriteBlob) row.Data.reset();
    // A cursor whose view does not show the new record goes back to where it stood.
    const uint64_t at = KeyOf(c.FCurrentRecordID);
    if (W.View.Shows(row)) {
      EXPECT_EQ(at, key) << "the cursor is not on the record it inserted";
    } else {
      EXPECT_TRUE(at == key || at == KeyOf(before)) << "the cursor moved elsewhere";
    }
    EXPECT_EQ(KeyOf(Bookmark(c)), at) << "bookmark";
    EXPECT_EQ(c.FCurrentRecordBuffer[c.FBookmarkOffset + kVLMBookmarkFlagOffset], 3);
    Model.Records[key] = row;
    Wrote(W);
    if (at == key) W.On = key;
  }

  // Edits the record W stands on and posts; Stale: the record is gone.
  void PostEdit(TWorkCursor& W, const TOperation& Op, uint64_t Key, bool Stale,
                bool BlobOnly) {
    TVLMLocalCursor& c = *W.C;
    std::memcpy(W.Old, W.Buffer, static_cast<size_t>(c.FRecordBufferSize));
    c.FOldRecordBuffer = W.Old;
    c.InternalEdit();
    ASSERT_EQ(c.FStatusCode, 0);
    TRow row = Stale ? Op.Values : Model.Records.at(Key);
    if (!BlobOnly) {
      const int32_t keptId = ReadRow(c, false).Id;
      row = Op.Values;
      if (!Op.ChangeId) row.Id = keptId;
      PutFields(c, W.Buffer, row);
      row.Data = Stale ? std::nullopt : Model.Records.at(Key).Data;
    }
    const bool writeBlob = BlobOnly || Op.WriteBlob;
    if (writeBlob) {
      WriteBlob(c, Op.Values.Data);
      row.Data = Op.Values.Data;
    }
    const std::optional<uint64_t> neighbour = Neighbour(W.View, Key);
    c.InternalPost(false);
    c.FOldRecordBuffer = nullptr;
    if (Stale) {
      EXPECT_TRUE(c.FStatusCode == kVLMStatusUpdateFailed ||
                  c.FStatusCode == kVLMStatusConstraintFailed)
          << "an edit of a deleted record: " << c.FStatusCode << " " << c.FStatusMessage;
      c.InternalCancel(true);
      W.On.reset();
      return;
    }
    if (Model.CheckUpdate(Key, row) == TVerdict::Constraint) {
      EXPECT_EQ(c.FStatusCode, kVLMStatusConstraintFailed) << c.FStatusMessage;
      c.InternalCancel(true);
      W.On.reset();
      return;
    }
    ASSERT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
    // A record that leaves the cursor's view hands the position to its neighbour there.
    if (W.View.Shows(row)) {
      EXPECT_EQ(KeyOf(c.FCurrentRecordID), Key);
    } else {
      W.On.reset();
      if (neighbour) {
        EXPECT_EQ(KeyOf(c.FCurrentRecordID), *neighbour) << "after leaving the view";
      }
    }
    Model.Records[Key] = row;
    Wrote(W);
  }

  // The record after Key in the view, else the one before it; none when Key stands alone.
  std::optional<uint64_t> Neighbour(const TView& View, uint64_t Key) const {
    return NeighbourIn(Expected(View), Key);
  }

  void Delete(TWorkCursor& W, uint64_t Key, bool Stale) {
    TVLMLocalCursor& c = *W.C;
    const std::optional<uint64_t> neighbour = Neighbour(W.View, Key);
    c.InternalDelete();
    W.On.reset();
    if (Stale) {
      EXPECT_EQ(c.FStatusCode, kVLMStatusDeleteFailed) << "a second delete of one record";
      return;
    }
    ASSERT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
    // The neighbour in the cursor's view becomes current; with none left, the cursor is at BOF.
    if (neighbour) {
      EXPECT_EQ(KeyOf(c.FCurrentRecordID), *neighbour) << "after the delete";
      EXPECT_FALSE(c.FBOF || c.FEOF);
    } else if (Expected(W.View).size() == 1) {
      EXPECT_TRUE(c.FBOF) << "nothing left to show";
    }
    Model.Records.erase(Key);
    Wrote(W);
  }

  // The first record of W's view whose key meets Op against Key over the first column.
  std::optional<uint64_t> FirstMeeting(const TWorkCursor& W, TOp Op, const TRow& Key) const {
    for (uint64_t key : Expected(W.View))
      if (OpHolds(Op, CompareByIndex(W.View.Order, Model.Records.at(key), Key, 1))) return key;
    return std::nullopt;
  }

  void FindKey(TWorkCursor& W, const TOperation& Op) {
    TVLMLocalCursor& c = *W.C;
    TOp op = Op.SearchOp;
    // Null keys lie below every value in an index; a lower-than search on a column with nulls
    // is left out, its answer for them being the search's business, not this test's.
    if (W.View.Order == TOrder::ByName || W.View.Order == TOrder::ByGrpName) {
      if (op == TOp::Lower || op == TOp::LowerEqual) op = TOp::GreaterEqual;
    }
    TRow key;
    key.Id = Op.Key;
    key.Grp = Op.Key % 5;
    key.Name = Op.LocateName ? *Op.LocateName : std::string("m");
    c.InternalInitKeyBuffer(W.Key);
    PutKeyFields(c, W.Key, key);
    c.SearchState.KeyFieldCount = 1;
    const std::optional<uint64_t> expected =
        W.View.Order == TOrder::Natural ? std::nullopt : FirstMeeting(W, op, key);
    const bool found = c.FindKey(SearchConditionOf(op));
    ASSERT_EQ(found, expected.has_value()) << "FindKey " << OpText(op);
    if (!found) return;
    EXPECT_EQ(KeyOf(c.FCurrentRecordID), *expected);
    ASSERT_EQ(c.GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(ReadRow(c, false), [&] {
      TRow r = Model.Records.at(*expected);
      r.Data.reset();
      return r;
    }());
    W.On = *expected;
  }

  void Locate(TWorkCursor& W, const TOperation& Op) {
    TVLMLocalCursor& c = *W.C;
    std::optional<uint64_t> expected;
    for (uint64_t key : Expected(W.View)) {
      const TRow& row = Model.Records.at(key);
      const bool match = Op.LocateName
                             ? CompareText(row.Name, Op.LocateName, Op.CaseInsensitive) == 0
                             : row.Id == Op.Key;
      if (match) {
        expected = key;
        break;
      }
    }
    const TVLMRecordID before = c.FCurrentRecordID;
    const bool found = Op.LocateName
                           ? c.Locate("Name", Variant(*Op.LocateName), Op.CaseInsensitive, false)
                           : c.Locate("Id", Variant(Op.Key), false, false);
    ASSERT_EQ(found, expected.has_value());
    if (!found) {
      EXPECT_EQ(KeyOf(c.FCurrentRecordID), KeyOf(before)) << "a failed Locate moved the cursor";
      return;
    }
    EXPECT_EQ(KeyOf(c.FCurrentRecordID), *expected);
    EXPECT_EQ(ReadRow(c, false).Id, Model.Records.at(*expected).Id);
    W.On = *expected;
  }

  void Run(const TOperation& Op) {
    TWorkCursor& w = Cursors[static_cast<size_t>(Op.C)];
    TWorkCursor& d = Cursors[static_cast<size_t>(Op.D)];
    switch (Op.Kind) {
      case TOpKind::Insert:
        Insert(w, Op, false);
        break;
      case TOpKind::CancelInsert:
        Insert(w, Op, true);
        break;
      case TOpKind::Update:
      case TOpKind::WriteBlob:
      case TOpKind::Delete: {
        const std::optional<uint64_t> key = PickShown(Op.Pick, w, nullptr);
        if (!key || !GoTo(w, *key, Op.Pick % 2 == 0)) break;
        if (Op.Kind == TOpKind::Delete) {
          Delete(w, *key, false);
        } else {
          PostEdit(w, Op, *key, false, Op.Kind == TOpKind::WriteBlob);
        }
        break;
      }
      case TOpKind::StaleUpdate:
      case TOpKind::StaleDelete: {
        const std::optional<uint64_t> key = PickShown(Op.Pick, w, &d);
        if (!key || !GoTo(w, *key, Op.Pick % 2 == 0) || !GoTo(d, *key, Op.Pick % 3 == 0)) break;
        Delete(d, *key, false);
        if (Op.Kind == TOpKind::StaleDelete) {
          Delete(w, *key, true);
        } else {
          PostEdit(w, Op, *key, true, false);
        }
        break;
      }
      case TOpKind::FindKey:
        FindKey(w, Op);
        break;
      case TOpKind::Locate:
        Locate(w, Op);
        break;
      case TOpKind::SetView:
        ApplyView(w, Op.View);
        break;
      case TOpKind::SetRecNo: {
        const std::vector<uint64_t> view = Expected(w.View);
        if (Op.RecNo > static_cast<int64_t>(view.size())) break;
        w.C->SetRecNo(Op.RecNo);
        EXPECT_EQ(KeyOf(w.C->FCurrentRecordID), view[static_cast<size_t>(Op.RecNo - 1)]);
        ASSERT_EQ(w.C->GetRecordBuffer(grmCurrent), grrOK);
        w.On = view[static_cast<size_t>(Op.RecNo - 1)];
        break;
      }
    }
  }

  void Step(const TOperation& Op) {
    Run(Op);
    if (testing::Test::HasFatalFailure()) return;
    Check();
    ++FStep;
  }

  TModel Model;
  std::vector<TWorkCursor> Cursors;
  TWorkCursor Checker;

 private:
  TVLMCompressionAlgorithm FAlgorithm;
  TVLMLocalSession& FSession;
  TVLMEngineKind FKind;
  bool FBlocksStored;
  size_t FBaseBlocks = 0;
  int32_t FStep = 0;
  std::map<TOrder, std::vector<uint64_t>> FOrders;
};

// One sequence per engine that updates single records and BLOB compression algorithm.
using TModelParam = std::tuple<TVLMEngineKind, TVLMCompressionAlgorithm>;

class CursorModel : public testing::TestWithParam<TModelParam> {
 protected:
  CursorModel() : FDatabase(test_support::MakeEngineDatabase(std::get<0>(GetParam()))) {}
  void TearDown() override { FDatabase->CheckConsistency(); }

  TVLMEngineScope FEngine;
  ExpressionFactoryScope FExpressions;
  std::unique_ptr<test_support::EngineDatabase> FDatabase;
};

TEST_P(CursorModel, RandomWritesSeeksAndViewsMatchThePlainModel) {
  const auto [kind, algorithm] = GetParam();
  const uint32_t seed = test_support::ModelSeed(20261210 + static_cast<uint32_t>(algorithm));
  SCOPED_TRACE("seed " + std::to_string(seed));
  const uint64_t memoryBefore = MemoryManager.CurrentSize();
  {
    TWorld world(algorithm, FDatabase->Session());
    TGenerator generator(seed, kCursors);
    world.Check();
    const int32_t steps = algorithm == acaPPM ? kPPMSteps : kSteps;
    for (int32_t step = 0; step < steps; ++step) {
      const TOperation op = generator.Next(world.Model);
      SCOPED_TRACE("step " + std::to_string(step) + ": " + Describe(op));
      world.Step(op);
      if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
  }
  // A database in the process gives back every byte of its tables (a file's page cache keeps
  // its pages).
  if (FDatabase->Session().GetDatabaseData()->IsBuiltIn()) {
    EXPECT_EQ(MemoryManager.CurrentSize(), memoryBefore) << "engine memory left after the drop";
  }
}

std::string ModelName(const testing::TestParamInfo<TModelParam>& Info) {
  static const char* const names[] = {"None", "ZLIB", "BZIP", "PPM"};
  return std::string(VLMEngineKindName(std::get<0>(Info.param))) +
         names[static_cast<int32_t>(std::get<1>(Info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    EnginesAndCompression, CursorModel,
    testing::Combine(test_support::EnginesWith({&test_support::EngineUnderTest::UpdatesRecords}),
                     testing::Values(acaNone, acaZLIB, acaBZIP, acaPPM)),
    ModelName);

}  // namespace

namespace {

// An append that the cursor's filter hides: the cursor goes back to where it stood (after the
// last record), its record buffer still holding the appended values. The bookmark that the post
// writes must name the appended record, so that editing what the component holds as that
// record changes that record only.
// Were the bookmark to name the record the cursor stood on before (the last visible one), the
// edit would overwrite that record with the appended record's values, losing it and leaving the
// unique key Id twice in the table.
class CursorModelFaults : public test_support::EngineSuite {
 protected:
  ExpressionFactoryScope FExpressions;
};

TEST_P(CursorModelFaults, EditingAnAppendHiddenByTheFilterChangesOnlyThatRecord) {
  TWorld world(acaNone, Session());
  TWorkCursor& a = world.Cursors[0];
  TOperation op;
  op.Values = TRow{1, std::string("oak"), 1, 60, std::nullopt};
  world.Insert(a, op, false);
  op.Values = TRow{2, std::string("elm"), 1, 70, std::nullopt};
  world.Insert(a, op, false);
  world.Check();
  TView view;
  view.Filter = {TTerm{kQty, TOp::GreaterEqual, 50}};
  world.ApplyView(a, view);
  world.Check();
  TVLMLocalCursor& c = *a.C;
  c.InternalLast();
  op.Values = TRow{3, std::string("ash"), 1, 5, std::nullopt};
  world.Insert(a, op, false);
  ASSERT_FALSE(HasFailure());
  // The component edits the record it appended: Qty 5 becomes 6.
  std::memcpy(a.Old, a.Buffer, static_cast<size_t>(c.FRecordBufferSize));
  c.FOldRecordBuffer = a.Old;
  c.InternalEdit();
  const int32_t qty = 6;
  c.SetFieldData(kQty, a.Buffer, &qty);
  c.InternalPost(false);
  c.FOldRecordBuffer = nullptr;
  EXPECT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
  std::map<int32_t, int32_t> qtyById;
  TVLMLocalCursor& k = *world.Checker.C;
  k.SetIndexName("");
  k.InternalFirst();
  while (k.GetRecordBuffer(grmNext) == grrOK) {
    const TRow row = TWorld::ReadRow(k, false);
    EXPECT_EQ(qtyById.count(row.Id), 0u) << "Id " << row.Id << " twice";
    qtyById[row.Id] = row.Qty.value_or(-1);
  }
  EXPECT_EQ(qtyById, (std::map<int32_t, int32_t>{{1, 60}, {2, 70}, {3, 6}}));
}

INSTANTIATE_TEST_SUITE_P(Engines, CursorModelFaults,
                         test_support::EnginesWith({&test_support::EngineUnderTest::UpdatesRecords}),
                         test_support::EngineName);

}  // namespace
