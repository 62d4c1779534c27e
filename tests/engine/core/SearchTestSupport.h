// A table with fake indexes, a cursor with a search state and a field-comparison expression,
// for the tests of the table search (condition merging, scan choice, the scans and reads).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMIndex.h"
#include "engine/core/VLMMemEngine.h"
#include "engine/core/VLMScan.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMContainersScan.h"
#include "engine/foundation/VLMExpression.h"
#include "engine/foundation/VLMMemory.h"
#include "platform/SysUtils.h"
#include "tests/support/StubExpression.h"

namespace search_test {

// Record buffers of int32 fields: null flags first, then the fields at their offsets.
struct Layout {
  std::vector<int32_t> Offsets;
  int32_t Size = 0;

  int32_t Get(const uint8_t* buffer, int32_t field) const {
    int32_t v = 0;
    std::memcpy(&v, buffer + Offsets[static_cast<size_t>(field)], 4);
    return v;
  }
  bool IsNull(const uint8_t* buffer, int32_t field) const {
    return (buffer[field / 8] >> (field % 8)) & 1;
  }
  void Set(uint8_t* buffer, int32_t field, int32_t value) const {
    std::memcpy(buffer + Offsets[static_cast<size_t>(field)], &value, 4);
    buffer[field / 8] = static_cast<uint8_t>(buffer[field / 8] & ~(1u << (field % 8)));
  }
  std::vector<uint8_t> Record(const std::vector<int32_t>& values) const {
    std::vector<uint8_t> buffer(static_cast<size_t>(Size), 0);
    for (size_t i = 0; i < Offsets.size(); ++i)
      buffer[i / 8] = static_cast<uint8_t>(buffer[i / 8] | (1u << (i % 8)));
    for (size_t i = 0; i < values.size(); ++i)
      Set(buffer.data(), static_cast<int32_t>(i), values[i]);
    return buffer;
  }
};

// Field against field over the given columns, nulls first.
inline int32_t CompareKeys(const Layout& layout, const std::vector<int32_t>& columns,
                           const uint8_t* a, const uint8_t* b, int32_t count) {
  if (count <= 0 || count > static_cast<int32_t>(columns.size()))
    count = static_cast<int32_t>(columns.size());
  for (int32_t i = 0; i < count; ++i) {
    const int32_t f = columns[static_cast<size_t>(i)];
    const bool na = layout.IsNull(a, f);
    const bool nb = layout.IsNull(b, f);
    if (na || nb) {
      if (na && nb) continue;
      return na ? -1 : 1;
    }
    const int32_t va = layout.Get(a, f);
    const int32_t vb = layout.Get(b, f);
    if (va != vb) return va < vb ? -1 : 1;
  }
  return 0;
}

// The ways a scan can be driven by an optimised condition list: (-1, -1) for no condition, (i, -1)
// for each index condition alone, and (i, i + 1) for each pair of neighbours on one index.
inline std::vector<std::pair<int32_t, int32_t>> ScanConditionChoices(
    const TVLMScanSearchConditionArray& list) {
  std::vector<std::pair<int32_t, int32_t>> choices = {{-1, -1}};
  for (int32_t i = 0; i < list.ItemCount(); ++i) {
    if (!list[i].IsIndexCondition()) continue;
    choices.push_back({i, -1});
    if (i + 1 < list.ItemCount() && list[i + 1].IsIndexCondition() &&
        list[i + 1].IndexID == list[i].IndexID)
      choices.push_back({i, i + 1});
  }
  return choices;
}

inline bool Holds(TVLMSearchCondition op, int32_t c) {
  switch (op) {
    case scEqual:
      return c == 0;
    case scLower:
      return c < 0;
    case scGreater:
      return c > 0;
    case scLowerEqual:
      return c <= 0;
    case scGreaterEqual:
      return c >= 0;
    default:
      return false;
  }
}

struct FakePosition : TVLMIndexPosition {
  int64_t Pos = -1;
};
struct FakeSearchInfo : TVLMIndexSearchInfo {
  int64_t Pos = -1;
  bool Started = false;
};

// A sorted list of (record copy, record ID) over some int32 columns, ascending (the first
// column descending when asked, nulls then last), ties by record ID (slot order of the
// in-memory engine).
class FakeIndex : public TVLMIndex {
 public:
  FakeIndex(const Layout& layout, std::vector<int32_t> columns, bool descendingFirst = false)
      : TVLMIndex(nullptr),
        FLayout(layout),
        Columns(std::move(columns)),
        DescendingFirst(descendingFirst) {}

  struct Entry {
    std::vector<uint8_t> Record;
    TVLMRecordID ID;
  };

  void Rebuild(const std::vector<Entry>& records) {
    Entries = records;
    std::stable_sort(Entries.begin(), Entries.end(), [&](const Entry& x, const Entry& y) {
      const int32_t c = Compare(x.Record.data(), y.Record.data(), 0);
      if (c != 0) return c < 0;
      return x.ID.PageNo < y.ID.PageNo;
    });
  }

  int32_t Compare(const uint8_t* a, const uint8_t* b, int32_t count) const {
    if (!DescendingFirst) return CompareKeys(FLayout, Columns, a, b, count);
    const int32_t first = CompareKeys(FLayout, {Columns[0]}, a, b, 1);
    if (first != 0 || count == 1 || Columns.size() == 1) return -first;
    return CompareKeys(FLayout, std::vector<int32_t>(Columns.begin() + 1, Columns.end()), a, b,
                       count <= 0 ? 0 : count - 1);
  }
  int64_t Find(const TVLMRecordID& id) const {
    for (size_t i = 0; i < Entries.size(); ++i)
      if (Entries[i].ID == id) return static_cast<int64_t>(i);
    return -1;
  }
  bool Matches(const Entry& e, const TVLMScanSearchCondition* c) const {
    return c == nullptr ||
           Holds(c->SearchCondition, Compare(e.Record.data(), c->KeyRecordBuffer, c->FieldCount));
  }

  void GetRecordBuffer(int32_t, TVLMNavigationInfo& info) override {
    ++Reads;
    const int64_t n = static_cast<int64_t>(Entries.size());
    int64_t next;
    if (info.FirstPosition)
      next = info.GetRecordMode == grmNext ? 0 : -1;
    else if (info.LastPosition)
      next = info.GetRecordMode == grmPrior ? n - 1 : n;
    else {
      const int64_t at = Find(info.RecordID);
      if (at < 0) {
        info.GetRecordResult = grrError;
        return;
      }
      next =
          info.GetRecordMode == grmNext ? at + 1 : (info.GetRecordMode == grmPrior ? at - 1 : at);
    }
    if (next < 0) {
      info.GetRecordResult = grrBOF;
      return;
    }
    if (next >= n) {
      info.GetRecordResult = grrEOF;
      return;
    }
    const Entry& e = Entries[static_cast<size_t>(next)];
    std::memcpy(info.RecordBuffer, e.Record.data(), e.Record.size());
    info.RecordID = e.ID;
    info.GetRecordResult = grrOK;
  }
  std::unique_ptr<TVLMIndexPosition> CreateIndexPosition() override {
    ++LivePositions;
    return std::make_unique<FakePosition>();
  }
  void FreeIndexPosition(std::unique_ptr<TVLMIndexPosition>& position) override {
    if (position != nullptr) --LivePositions;
    position.reset();
  }
  void GetIndexPosition(int32_t, const TVLMRecordID& id, const uint8_t*,
                        TVLMIndexPosition& position) override {
    static_cast<FakePosition&>(position).Pos = Find(id);
    LastPositionFound = static_cast<FakePosition&>(position).Pos != -1;
  }
  bool GetIndexPositionFound() const override { return LastPositionFound; }
  int32_t CompareRecordPositionsInIndex(const TVLMIndexPosition& a,
                                        const TVLMIndexPosition& b) override {
    const int64_t x = static_cast<const FakePosition&>(a).Pos;
    const int64_t y = static_cast<const FakePosition&>(b).Pos;
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  std::unique_ptr<TVLMIndexSearchInfo> CreateSearchInfo() override {
    ++LiveSearchInfos;
    return std::make_unique<FakeSearchInfo>();
  }
  void FreeSearchInfo(std::unique_ptr<TVLMIndexSearchInfo>& info) override {
    if (info != nullptr) --LiveSearchInfos;
    info.reset();
  }
  bool FindRecord(int32_t, bool restart, bool forward, const TVLMScanSearchCondition* start,
                  const TVLMScanSearchCondition* end, uint8_t* buffer, TVLMRecordID& id,
                  TVLMIndexSearchInfo& searchInfo) override {
    ++Finds;
    auto& info = static_cast<FakeSearchInfo&>(searchInfo);
    int64_t lo = -1;
    int64_t hi = -2;
    for (size_t i = 0; i < Entries.size(); ++i)
      if (Matches(Entries[i], start) && Matches(Entries[i], end)) {
        if (lo < 0) lo = static_cast<int64_t>(i);
        hi = static_cast<int64_t>(i);
      }
    int64_t next;
    if (restart) {
      next = forward ? lo : hi;
    } else {
      int64_t base = info.Pos;
      if (!info.Started) {
        // After the record whose key is in the buffer (and whose ID is `id`).
        int64_t less = 0;
        bool exists = false;
        for (const Entry& e : Entries) {
          int32_t c = Compare(e.Record.data(), buffer, 0);
          if (c == 0) c = e.ID.PageNo < id.PageNo ? -1 : (e.ID.PageNo > id.PageNo ? 1 : 0);
          if (c < 0) ++less;
          if (c == 0) exists = true;
        }
        base = forward ? (exists ? less : less - 1) : less;
      }
      next = forward ? std::max(base + 1, lo) : std::min(base - 1, hi);
    }
    info.Started = true;
    if (lo < 0 || next < lo || next > hi) return false;
    info.Pos = next;
    const Entry& e = Entries[static_cast<size_t>(next)];
    std::memcpy(buffer, e.Record.data(), e.Record.size());
    id = e.ID;
    return true;
  }
  int32_t CompareRecordBuffersByIndex(const uint8_t* a, const uint8_t* b, int32_t count) override {
    return Compare(a, b, count);
  }
  int32_t CompareConditions(const TVLMScanSearchCondition& a,
                            const TVLMScanSearchCondition& b) override {
    const int32_t c =
        Compare(a.KeyRecordBuffer, b.KeyRecordBuffer, std::min(a.FieldCount, b.FieldCount));
    if (c != 0) return c;
    auto rank = [](TVLMSearchCondition op) {
      return op == scGreater || op == scGreaterEqual ? 0 : (op == scEqual ? 1 : 2);
    };
    return rank(a.SearchCondition) - rank(b.SearchCondition);
  }
  int64_t GetApproxRangeRecordCount(int32_t, int64_t, const TVLMScanSearchCondition& a,
                                    const TVLMScanSearchCondition& b) override {
    if (ApproxCount) return *ApproxCount;
    int64_t n = 0;
    for (const Entry& e : Entries) n += Matches(e, &a) && Matches(e, &b) ? 1 : 0;
    return n;
  }

  std::vector<Entry> Entries;
  std::optional<int64_t> ApproxCount;  // a fixed estimate instead of the exact count
  int64_t Reads = 0;
  int64_t Finds = 0;
  int64_t LivePositions = 0;
  int64_t LiveSearchInfos = 0;
  bool LastPositionFound = false;

 private:
  const Layout& FLayout;

 public:
  std::vector<int32_t> Columns;
  bool DescendingFirst;
};

// An in-memory table with int32 fields and fake indexes behind OpenSearchIndex.
class SearchTable : public TVLMMemoryTableData {
 public:
  SearchTable(TVLMDatabaseData* db, const std::vector<std::string>& fieldNames)
      : TVLMMemoryTableData(db, 16) {
    TableName = "T";
    TVLMFieldDefs fields;
    for (const auto& name : fieldNames) {
      TVLMFieldDef* field = fields.AddCreated();
      field->Name = name;
      field->SetFieldDefDataType(aftInteger, 0);
    }
    TVLMConstraintDefs constraints;
    CreateSequenceManager();
    CreateFieldManager(fields);
    CreateConstraintManager(constraints);
    CreateRecordManager(GetRecordBufferSize());
    L.Size = GetRecordBufferSize();
    for (int32_t i = 0; i < FieldDefs()->GetCount(); ++i)
      L.Offsets.push_back(FieldDefs()->GetDef(i)->MemoryOffset);
  }

  // Acts as a table of the disk engine (record-ID order of the in-memory engine kept).
  void ActAsDiskTable() { FActsAsDisk = true; }
  bool ListsRecordsOnDemand() const override { return FActsAsDisk; }

  TVLMIndex* OpenSearchIndex(int32_t IndexID) override {
    const auto it = Indexes.find(IndexID);
    return it == Indexes.end() ? nullptr : it->second.get();
  }
  const TVLMIndexDefs* GetIndexDefs() const override { return &Defs; }

  // A new index over the given fields (the first one descending when asked); returns its
  // object ID.
  int32_t AddIndex(const std::vector<int32_t>& columns, bool unique = false,
                   bool descendingFirst = false) {
    Defs.Add(std::make_unique<TVLMIndexDef>());
    TVLMIndexDef* def = Defs.GetIndexDef(Defs.GetCount() - 1);
    def->Name = "I" + std::to_string(Defs.GetCount());
    std::vector<std::string> names;
    std::vector<std::string> asc;
    std::vector<std::string> cases;
    for (int32_t c : columns) {
      names.push_back(FieldDefs()->GetDef(c)->Name);
      asc.push_back(descendingFirst && asc.empty() ? "DESC" : "ASC");
      cases.push_back("CASE");
    }
    def->AssignByNames(names, asc, cases);
    def->Unique = unique;
    def->ObjectId = 100 + Defs.GetCount();
    Indexes[def->ObjectId] = std::make_unique<FakeIndex>(L, columns, descendingFirst);
    Indexes[def->ObjectId]->OpenIndex(*def);
    Indexes[def->ObjectId]->Rebuild(Records);
    return def->ObjectId;
  }

  TVLMRecordID Add(const std::vector<int32_t>& values) { return AddRecord(L.Record(values)); }
  // Adds a record buffer as it is (null flags included).
  TVLMRecordID AddRecord(std::vector<uint8_t> record) {
    TVLMRecordID id{0, 0};
    EXPECT_TRUE(RecordManager()->AddRecord(record.data(), id, 0));
    Records.push_back({record, id});
    for (auto& [_, index] : Indexes) index->Rebuild(Records);
    return id;
  }
  void Delete(TVLMRecordID id) {
    ASSERT_TRUE(RecordManager()->DeleteRecord(id, 0));
    // The store may move records on a delete: read the model back from it.
    Records.clear();
    std::vector<uint8_t> buffer(static_cast<size_t>(L.Size));
    TVLMNavigationInfo info;
    info.GetRecordMode = grmNext;
    info.FirstPosition = true;
    info.RecordBuffer = buffer.data();
    for (;;) {
      RecordManager()->GetRecordBuffer(info);
      if (info.GetRecordResult != grrOK) break;
      info.FirstPosition = false;
      Records.push_back({buffer, info.RecordID});
    }
    for (auto& [_, index] : Indexes) index->Rebuild(Records);
  }
  FakeIndex& Index(int32_t id) { return *Indexes.at(id); }

  Layout L;
  TVLMIndexDefs Defs;
  std::map<int32_t, std::unique_ptr<FakeIndex>> Indexes;
  std::vector<FakeIndex::Entry> Records;

 private:
  bool FActsAsDisk = false;
};

// A cursor of the tests: the abstract cursor's state plus the search state.
class SearchCursor : public TVLMCursor, public TVLMSearchCursorState {
 public:
  explicit SearchCursor(SearchTable& table)
      : FTable(table), Buffer(static_cast<size_t>(table.L.Size)) {
    FRecordBufferSize = table.L.Size;
    FKeyBufferSize = table.L.Size;
    FCurrentRecordBuffer = Buffer.data();
    InternalFirst();
  }
  // Copies a record into the cursor's record buffer (which stays where it is).
  void SetRecord(const std::vector<uint8_t>& record) {
    std::memcpy(Buffer.data(), record.data(), Buffer.size());
  }
  void UseBitmap() {
    Bitmap = std::make_unique<TVLMRecordBitmap>(&FTable);
    SearchState.RecordBitmap = Bitmap.get();
  }

  SearchTable& FTable;
  std::vector<uint8_t> Buffer;
  std::unique_ptr<TVLMRecordBitmap> Bitmap;
};

// The operator as seen through a descending column.
inline TVLMSearchCondition MirroredCondition(TVLMSearchCondition op) {
  switch (op) {
    case scLower:
      return scGreater;
    case scGreater:
      return scLower;
    case scLowerEqual:
      return scGreaterEqual;
    case scGreaterEqual:
      return scLowerEqual;
    default:
      return op;
  }
}

// Lends an expression's comparisons to a search as index conditions: each term whose field
// (term.Field, a field number of Fields) is the first column of an index of Defs becomes a
// condition on that index (the operator mirrored for a descending column) over the key record
// KeyOf(term) (a record buffer, copied into memory the condition owns), is handed to Extracted
// with Owner and leaves Terms. The other terms stay, in order.
template <class TTerm, class TKeyOf>
void LendLeadingColumnTerms(TVLMExpression* Owner, std::vector<std::unique_ptr<TTerm>>& Terms,
                            const TVLMFieldDefs& Fields, const TVLMIndexDefs& Defs,
                            TVLMScanSearchConditionArray& Conditions,
                            TVLMExtractedConditions& Extracted, TKeyOf KeyOf) {
  for (size_t i = 0; i < Terms.size();) {
    const std::string& name = Fields.GetDef(Terms[i]->Field)->Name;
    const TVLMIndexDef* def = nullptr;
    for (int32_t k = 0; k < Defs.GetCount() && def == nullptr; ++k) {
      const auto* candidate = static_cast<const TVLMIndexDef*>(Defs.GetDef(k));
      if (candidate->GetColumnCount() > 0 && candidate->GetIndexColumn(0).FieldName == name)
        def = candidate;
    }
    if (def == nullptr) {
      ++i;
      continue;
    }
    const std::vector<uint8_t> key = KeyOf(*Terms[i]);
    TVLMScanSearchCondition c;
    c.SearchCondition =
        def->GetIndexColumn(0).Descending ? MirroredCondition(Terms[i]->Op) : Terms[i]->Op;
    c.KeyRecordBuffer = static_cast<uint8_t*>(MemoryManager.GetMem(key.size()));
    std::memcpy(c.KeyRecordBuffer, key.data(), key.size());
    c.FieldCount = 1;
    c.IndexID = def->ObjectId;
    Conditions.AddCondition(c);
    Extracted.Append(TVLMExtractedCondition{
        c.KeyRecordBuffer, reinterpret_cast<TVLMExprNode*>(Terms[i].release()), Owner});
    Terms.erase(Terms.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// A conjunction of "field op constant" over int32 fields; a null field, or the constant kNull,
// fails the comparison. With Lend set it lends each comparison on the first column of an index
// as an index condition (the operator mirrored for a descending column, the key null for kNull).
class FieldExpression : public test_support::StubExpression {
 public:
  static constexpr int32_t kNull = INT32_MIN;
  struct Term {
    int32_t Field;
    TVLMSearchCondition Op;
    int32_t Value;
  };
  FieldExpression(SearchTable& table, std::vector<Term> terms, bool lend = false)
      : FTable(table), Lend(lend) {
    for (const Term& t : terms) Terms.push_back(std::make_unique<Term>(t));
  }

  bool GetResult() override {
    ++Evaluations;
    for (const auto& t : Terms) {
      if (t->Value == kNull || FTable.L.IsNull(FBuffer, t->Field)) return false;
      const int32_t v = FTable.L.Get(FBuffer, t->Field);
      if (!Holds(t->Op, v < t->Value ? -1 : (v > t->Value ? 1 : 0))) return false;
    }
    return true;
  }
  bool IsEmpty() override { return Terms.empty(); }
  bool IsIncompatible() override { return Incompatible; }
  void ExtractIndexScanConditions(const TVLMIndexDefs& defs,
                                  TVLMScanSearchConditionArray& conditions,
                                  TVLMExtractedConditions& extracted) override {
    if (!Lend) return;
    LendLeadingColumnTerms(this, Terms, *FTable.FieldDefs(), defs, conditions, extracted,
                           [&](const Term& t) {
                             std::vector<uint8_t> key = FTable.L.Record({});
                             if (t.Value != kNull) FTable.L.Set(key.data(), t.Field, t.Value);
                             return key;
                           });
  }
  void AddNode(TVLMExprNode* node) override {
    Terms.push_back(std::unique_ptr<Term>(reinterpret_cast<Term*>(node)));
  }

  SearchTable& FTable;
  bool Lend;
  bool Incompatible = false;
  int64_t Evaluations = 0;
  std::vector<std::unique_ptr<Term>> Terms;
};

// A search condition on an index with a key buffer owned by the test.
struct OwnedCondition {
  std::vector<uint8_t> Key;
  TVLMScanSearchCondition Condition;
  OwnedCondition(const Layout& layout, int32_t indexID, TVLMSearchCondition op,
                 const std::vector<std::pair<int32_t, int32_t>>& fieldValues, int32_t count) {
    Key = layout.Record({});
    for (auto [f, v] : fieldValues) layout.Set(Key.data(), f, v);
    Condition.SearchCondition = op;
    Condition.FieldCount = count;
    Condition.IndexID = indexID;
    Condition.KeyRecordBuffer = Key.data();
  }
};

}  // namespace search_test
