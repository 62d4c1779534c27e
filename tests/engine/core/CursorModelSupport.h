// The plain model of the end-to-end cursor test: one in-memory table of five fields with three
// indexes, held as a map of rows by record ID, the orders and views that the cursors of the test
// must show, the outcome each write must have, a generator of random operations, and the test
// expression that parses the filters and Locate conditions of those operations.
//
// The table (field numbers are table field numbers):
//   0 Id    INTEGER      unique index "ById" (a unique constraint enforces it)
//   1 Name  VARCHAR(20)  index "ByName", case-insensitive
//   2 Grp   INTEGER      index "ByGrpName" with Name: Grp ascending, Name descending with case
//   3 Qty   INTEGER      NOT NULL
//   4 Data  BLOB
// Nulls sort first in every index column. Id is never null in the rows generated here.
//
// Nothing here reaches the engine's writes: the model decides alone which records exist, in
// which order each index must give them and whether a write is refused.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMFieldAccess.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMContainersScan.h"
#include "engine/foundation/VLMExpression.h"
#include "engine/foundation/VLMMemory.h"
#include "platform/Collation.h"
#include "platform/SysUtils.h"
#include "platform/Variant.h"
#include "tests/support/StubExpression.h"

namespace cursor_model {

// The entry after Key in Order, else the one before it (the record a delete leaves a cursor
// on); none when Key is not there or stands alone.
inline std::optional<uint64_t> NeighbourIn(const std::vector<uint64_t>& Order, uint64_t Key) {
  const auto at = std::find(Order.begin(), Order.end(), Key);
  if (at == Order.end()) return std::nullopt;
  if (at + 1 != Order.end()) return *(at + 1);
  if (at != Order.begin()) return *(at - 1);
  return std::nullopt;
}

inline constexpr int32_t kId = 0;
inline constexpr int32_t kName = 1;
inline constexpr int32_t kGrp = 2;
inline constexpr int32_t kQty = 3;
inline constexpr int32_t kData = 4;
inline constexpr int32_t kNameSize = 20;
inline const char* const kFieldNames[] = {"Id", "Name", "Grp", "Qty", "Data"};

// The orders a cursor can have: storage order or one of the three indexes.
enum class TOrder : int32_t { Natural = 0, ById = 1, ByName = 2, ByGrpName = 3 };
inline constexpr TOrder kOrders[] = {TOrder::Natural, TOrder::ById, TOrder::ByName,
                                     TOrder::ByGrpName};
inline const char* IndexName(TOrder Order) {
  static const char* const names[] = {"", "ById", "ByName", "ByGrpName"};
  return names[static_cast<int32_t>(Order)];
}
inline int32_t IndexColumnCount(TOrder Order) { return Order == TOrder::ByGrpName ? 2 : 1; }

struct TRow {
  int32_t Id = 0;
  std::optional<std::string> Name;  // never empty: an empty text is stored as null
  std::optional<int32_t> Grp;
  std::optional<int32_t> Qty;
  std::optional<std::string> Data;  // never empty: an empty BLOB is null
  bool operator==(const TRow&) const = default;
};

inline std::string Describe(const TRow& Row) {
  auto text = [](const std::optional<std::string>& v) { return v ? "'" + *v + "'" : "null"; };
  auto num = [](const std::optional<int32_t>& v) { return v ? std::to_string(*v) : "null"; };
  return "{Id " + std::to_string(Row.Id) + ", Name " + text(Row.Name) + ", Grp " + num(Row.Grp) +
         ", Qty " + num(Row.Qty) + ", Data " +
         (Row.Data ? std::to_string(Row.Data->size()) + " bytes" : "null") + "}";
}

inline int32_t Sign(int Value) { return Value < 0 ? -1 : (Value > 0 ? 1 : 0); }
inline int32_t CompareInt(const std::optional<int32_t>& A, const std::optional<int32_t>& B) {
  if (!A || !B) return A ? 1 : (B ? -1 : 0);
  return *A < *B ? -1 : (*A > *B ? 1 : 0);
}
inline int32_t CompareText(const std::optional<std::string>& A, const std::optional<std::string>& B,
                           bool CaseInsensitive) {
  if (!A || !B) return A ? 1 : (B ? -1 : 0);
  return Sign(CaseInsensitive ? AnsiCompareText(*A, *B) : AnsiCompareStr(*A, *B));
}

// A row's key against another's in the index of Order over its Count leading columns (0: all).
inline int32_t CompareByIndex(TOrder Order, const TRow& A, const TRow& B, int32_t Count = 0) {
  switch (Order) {
    case TOrder::ById:
      return CompareInt(A.Id, B.Id);
    case TOrder::ByName:
      return CompareText(A.Name, B.Name, true);
    case TOrder::ByGrpName: {
      const int32_t c = CompareInt(A.Grp, B.Grp);
      if (c != 0 || Count == 1) return c;
      return -CompareText(A.Name, B.Name, false);
    }
    case TOrder::Natural:
      break;
  }
  return 0;
}

// A range over the index of a cursor's order; an absent bound does not limit.
struct TRange {
  std::optional<TRow> Low;
  std::optional<TRow> High;
  int32_t LowCount = 1;
  int32_t HighCount = 1;
  bool LowExclusive = false;
  bool HighExclusive = false;

  bool Holds(TOrder Order, const TRow& Row) const {
    if (Low) {
      const int32_t c = CompareByIndex(Order, Row, *Low, LowCount);
      if (c < 0 || (c == 0 && LowExclusive)) return false;
    }
    if (High) {
      const int32_t c = CompareByIndex(Order, Row, *High, HighCount);
      if (c > 0 || (c == 0 && HighExclusive)) return false;
    }
    return true;
  }
};

// The comparisons of the test filters and Locate conditions.
enum class TOp : int32_t { Equal, Lower, Greater, LowerEqual, GreaterEqual };
inline const char* OpText(TOp Op) {
  static const char* const texts[] = {"=", "<", ">", "<=", ">="};
  return texts[static_cast<int32_t>(Op)];
}
inline bool OpHolds(TOp Op, int32_t Compared) {
  switch (Op) {
    case TOp::Equal:
      return Compared == 0;
    case TOp::Lower:
      return Compared < 0;
    case TOp::Greater:
      return Compared > 0;
    case TOp::LowerEqual:
      return Compared <= 0;
    case TOp::GreaterEqual:
      return Compared >= 0;
  }
  return false;
}
inline TVLMSearchCondition SearchConditionOf(TOp Op) {
  static const TVLMSearchCondition conditions[] = {scEqual, scLower, scGreater, scLowerEqual,
                                                   scGreaterEqual};
  return conditions[static_cast<int32_t>(Op)];
}

// "Field op constant" over an integer field (Id, Grp or Qty); a null field never passes.
struct TTerm {
  int32_t Field = kGrp;
  TOp Op = TOp::Equal;
  int32_t Value = 0;
};

inline std::optional<int32_t> IntField(const TRow& Row, int32_t Field) {
  if (Field == kId) return Row.Id;
  return Field == kGrp ? Row.Grp : Row.Qty;
}
inline bool TermsHold(const std::vector<TTerm>& Terms, const TRow& Row) {
  for (const TTerm& term : Terms) {
    const std::optional<int32_t> v = IntField(Row, term.Field);
    if (!v || !OpHolds(term.Op, *v < term.Value ? -1 : (*v > term.Value ? 1 : 0))) return false;
  }
  return true;
}
// The filter text of Terms: "Grp >= 2 AND Qty < 40".
inline std::string FilterText(const std::vector<TTerm>& Terms) {
  std::string text;
  for (const TTerm& term : Terms) {
    if (!text.empty()) text += " AND ";
    text += std::string(kFieldNames[term.Field]) + " " + OpText(term.Op) + " " +
            std::to_string(term.Value);
  }
  return text;
}

// What a cursor of the test shows: its order, and the range and filter applied to it.
struct TView {
  TOrder Order = TOrder::Natural;
  std::optional<TRange> Range;  // only with an index order
  std::vector<TTerm> Filter;    // empty: none
  bool Shows(const TRow& Row) const {
    return (!Range || Range->Holds(Order, Row)) && TermsHold(Filter, Row);
  }
};

// The records of the table by record ID (page number, item number as one key).
inline uint64_t KeyOf(const TVLMRecordID& ID) {
  return (uint64_t{ID.PageNo} << 16) | ID.PageItemNo;
}
inline TVLMRecordID IDOf(uint64_t Key) {
  return TVLMRecordID{static_cast<uint32_t>(Key >> 16), static_cast<uint16_t>(Key & 0xFFFF)};
}

// The refusal a write must meet: none, a constraint (status -8).
enum class TVerdict { Accepted, Constraint };

class TModel {
 public:
  std::map<uint64_t, TRow> Records;

  bool IdTaken(int32_t Id, std::optional<uint64_t> Except = std::nullopt) const {
    for (const auto& [key, row] : Records)
      if (row.Id == Id && key != Except) return true;
    return false;
  }
  TVerdict CheckInsert(const TRow& Row) const {
    return !Row.Qty || IdTaken(Row.Id) ? TVerdict::Constraint : TVerdict::Accepted;
  }
  // An update of the live record Key to Row: the unique test applies only when Id changes.
  TVerdict CheckUpdate(uint64_t Key, const TRow& Row) const {
    if (!Row.Qty) return TVerdict::Constraint;
    const TRow& old = Records.at(Key);
    if (Row.Id != old.Id && IdTaken(Row.Id, Key)) return TVerdict::Constraint;
    return TVerdict::Accepted;
  }
  size_t BlobCount() const {
    return static_cast<size_t>(std::count_if(Records.begin(), Records.end(),
                                             [](const auto& entry) { return entry.second.Data; }));
  }
  // The record keys in storage order.
  std::vector<uint64_t> NaturalOrder() const {
    std::vector<uint64_t> keys;
    for (const auto& [key, _] : Records) keys.push_back(key);
    return keys;
  }
};

// ---- Operations --------------------------------------------------------------------------

enum class TOpKind {
  Insert,        // a new record through cursor C (status 0, or -8 when the model refuses it)
  CancelInsert,  // an insert that writes a BLOB and is cancelled: nothing stored, block freed
  Update,        // cursor C edits the record it locates by Pick (0 or -8)
  WriteBlob,     // cursor C replaces only the BLOB of a record (empty content: null)
  Delete,        // cursor C deletes the record it locates by Pick
  StaleUpdate,   // C stands on a record, D deletes it, C posts an edit: refused (-2 or -8)
  StaleDelete,   // C stands on a record, D deletes it, C deletes it again: refused (-3)
  FindKey,       // C (ById) finds a key with a search condition
  Locate,        // C locates "Id = Key" or "Name = text"
  SetView,       // C gets a new order, range and filter
  SetRecNo,      // C moves to a record number of its view
};

struct TOperation {
  TOpKind Kind = TOpKind::Insert;
  int32_t C = 0;     // the acting cursor
  int32_t D = 1;     // the other cursor of a stale operation
  uint32_t Pick = 0;  // which record, modulo the number of records
  TRow Values;       // inserted or updated values (Update: Id kept unless ChangeId)
  bool ChangeId = false;
  bool WriteBlob = false;  // Insert / Update: the BLOB is written through a stream
  TView View;              // SetView
  TOp SearchOp = TOp::Equal;
  int32_t Key = 0;            // FindKey, Locate by Id
  std::optional<std::string> LocateName;  // Locate by name instead
  bool CaseInsensitive = false;
  int64_t RecNo = 1;
};

// Random operations. The draws depend on the model only through its size and its Ids, so a
// seed gives the same sequence as long as the engine agrees with the model.
class TGenerator {
 public:
  TGenerator(uint32_t Seed, int32_t CursorCount) : FRng(Seed), FCursors(CursorCount) {}

  int32_t Pick(int32_t N) { return static_cast<int32_t>(FRng() % static_cast<uint32_t>(N)); }
  bool Chance(int32_t Percent) { return Pick(100) < Percent; }

  std::optional<std::string> Name() {
    static const char* const pool[] = {"ash",   "Ash",  "ASH",   "birch", "Birch", "cedar",
                                       "elm",   "Elm",  "fir",   "hazel", "larch", "maple",
                                       "oak",   "Oak",  "pine",  "rowan", "yew",   "alder",
                                       "aspen", "beech"};
    if (Chance(12)) return std::nullopt;
    return std::string(pool[Pick(static_cast<int32_t>(std::size(pool)))]);
  }
  std::optional<int32_t> Grp() {
    if (Chance(15)) return std::nullopt;
    return Pick(5);
  }
  // Mostly short values, some over several compressed blocks, a few null.
  std::optional<std::string> Data() {
    if (Chance(25)) return std::nullopt;
    const int32_t size = Chance(15) ? 600 + Pick(2500) : 1 + Pick(90);
    std::string bytes(static_cast<size_t>(size), '\0');
    const bool text = Chance(50);  // text compresses; random bytes do not
    for (char& b : bytes) b = static_cast<char>(text ? 'a' + Pick(4) : Pick(256));
    return bytes;
  }
  // Ids collide now and then: drawn from a span wider than the table.
  int32_t Id(const TModel& Model) {
    const int32_t span = 2 * static_cast<int32_t>(Model.Records.size()) + 12;
    return Pick(span);
  }
  // A search key: mostly the Id of a record, sometimes any.
  int32_t Key(const TModel& Model) {
    if (Model.Records.empty() || Chance(30)) return Pick(2 * static_cast<int32_t>(Model.Records.size()) + 12);
    auto it = Model.Records.begin();
    std::advance(it, Pick(static_cast<int32_t>(Model.Records.size())));
    return it->second.Id;
  }
  TRow Row(const TModel& Model) {
    TRow row;
    row.Id = Id(Model);
    row.Name = Name();
    row.Grp = Grp();
    row.Qty = Chance(8) ? std::nullopt : std::optional<int32_t>(Pick(60));
    row.Data = Data();
    return row;
  }
  TRange Range(TOrder Order) {
    TRange range;
    auto bound = [&]() {
      TRow key;
      key.Id = Pick(40);
      key.Name = Name();
      if (!key.Name) key.Name = "m";
      key.Grp = Pick(5);
      return key;
    };
    if (!Chance(20)) range.Low = bound();
    if (!Chance(20) || !range.Low) range.High = bound();
    if (range.Low && range.High && CompareByIndex(Order, *range.High, *range.Low) < 0)
      std::swap(range.Low, range.High);
    const int32_t columns = IndexColumnCount(Order);
    range.LowCount = 1 + Pick(columns);
    range.HighCount = 1 + Pick(columns);
    range.LowExclusive = Chance(30);
    range.HighExclusive = Chance(30);
    return range;
  }
  std::vector<TTerm> Filter() {
    std::vector<TTerm> terms;
    for (int32_t n = 1 + Pick(2); n > 0; --n) {
      TTerm term;
      term.Field = Pick(3) == 0 ? kId : (Pick(2) == 0 ? kGrp : kQty);
      term.Op = static_cast<TOp>(Pick(5));
      term.Value = term.Field == kGrp ? Pick(5) : Pick(50);
      terms.push_back(term);
    }
    return terms;
  }
  TView View() {
    TView view;
    view.Order = kOrders[Pick(4)];
    if (view.Order != TOrder::Natural && Chance(40)) view.Range = Range(view.Order);
    if (Chance(35)) view.Filter = Filter();
    return view;
  }

  TOperation Next(const TModel& Model) {
    TOperation op;
    op.C = Pick(FCursors);
    op.D = (op.C + 1 + Pick(FCursors - 1)) % FCursors;
    op.Pick = static_cast<uint32_t>(FRng());
    // Grow to some thirty records, then keep the table about that size. Without records only
    // the operations that need none are drawn.
    const int32_t size = static_cast<int32_t>(Model.Records.size());
    const bool empty = size == 0;
    const bool two = FCursors > 1 && !empty;
    const int32_t weights[] = {
        size < 30 ? 30 : 14,        // Insert
        3,                          // CancelInsert
        empty ? 0 : 16,             // Update
        empty ? 0 : 7,              // WriteBlob
        empty ? 0 : (size < 30 ? 8 : 14),  // Delete
        two ? 4 : 0,                // StaleUpdate
        two ? 4 : 0,                // StaleDelete
        7,                          // FindKey
        6,                          // Locate
        8,                          // SetView
        5,                          // SetRecNo
    };
    int32_t total = 0;
    for (int32_t w : weights) total += w;
    int32_t draw = Pick(total);
    int32_t kind = 0;
    while (draw >= weights[kind]) draw -= weights[kind++];
    op.Kind = static_cast<TOpKind>(kind);
    switch (op.Kind) {
      case TOpKind::Insert:
        op.Values = Row(Model);
        op.WriteBlob = op.Values.Data.has_value();
        break;
      case TOpKind::CancelInsert:
        op.Values = Row(Model);
        if (!op.Values.Data) op.Values.Data = "cancelled";
        op.WriteBlob = true;
        break;
      case TOpKind::Update:
      case TOpKind::StaleUpdate:
        op.Values = Row(Model);
        op.ChangeId = Chance(40);
        op.WriteBlob = Chance(50);
        break;
      case TOpKind::WriteBlob:
        op.Values.Data = Chance(20) ? std::nullopt : Data();
        break;
      case TOpKind::Delete:
      case TOpKind::StaleDelete:
        break;
      case TOpKind::FindKey:
        op.SearchOp = Chance(60) ? TOp::Equal : static_cast<TOp>(Pick(5));
        op.Key = Key(Model);
        break;
      case TOpKind::Locate:
        if (Chance(50)) {
          op.LocateName = Name();
          if (!op.LocateName) op.LocateName = "oak";
          op.CaseInsensitive = Chance(50);
        }
        op.Key = Key(Model);
        break;
      case TOpKind::SetView:
        op.View = View();
        break;
      case TOpKind::SetRecNo:
        op.RecNo = 1 + Pick(size + 2);
        break;
    }
    return op;
  }

 private:
  std::mt19937 FRng;
  int32_t FCursors;
};

inline std::string Describe(const TOperation& Op) {
  static const char* const kinds[] = {"Insert",      "CancelInsert", "Update",  "WriteBlob",
                                      "Delete",      "StaleUpdate",  "StaleDelete", "FindKey",
                                      "Locate",      "SetView",      "SetRecNo"};
  std::string text = std::string(kinds[static_cast<int32_t>(Op.Kind)]) + " cursor " +
                     std::to_string(Op.C);
  switch (Op.Kind) {
    case TOpKind::Insert:
    case TOpKind::CancelInsert:
    case TOpKind::Update:
    case TOpKind::StaleUpdate:
      text += " " + Describe(Op.Values) + (Op.ChangeId ? " new Id" : "") +
              (Op.WriteBlob ? " blob" : "");
      break;
    case TOpKind::WriteBlob:
      text += Op.Values.Data ? " " + std::to_string(Op.Values.Data->size()) + " bytes" : " empty";
      break;
    case TOpKind::SetView:
      text += std::string(" order ") + IndexName(Op.View.Order) +
              (Op.View.Range ? " range" : "") + " filter '" + FilterText(Op.View.Filter) + "'";
      break;
    case TOpKind::FindKey:
      text += std::string(" ") + OpText(Op.SearchOp) + " " + std::to_string(Op.Key);
      break;
    case TOpKind::Locate:
      text += Op.LocateName ? " Name " + *Op.LocateName : " Id " + std::to_string(Op.Key);
      break;
    case TOpKind::SetRecNo:
      text += " " + std::to_string(Op.RecNo);
      break;
    default:
      break;
  }
  if (Op.Kind == TOpKind::StaleUpdate || Op.Kind == TOpKind::StaleDelete)
    text += " deleted by cursor " + std::to_string(Op.D);
  return text + " pick " + std::to_string(Op.Pick);
}

// ---- The test expression -----------------------------------------------------------------

// Conjunctions of "field op constant" over the fields of the cursor it is bound to: integer
// fields against integers, text fields against texts (case-insensitive or with a prefix
// compare when the flags say so). Filters are parsed from "Field op value [AND ...]"; Locate
// builds "Field = value" per named field. With LendConditions set, each integer comparison on
// the first column of an index is lent to the table search as an index condition, as the
// expression engine does.
class TModelExpression : public test_support::StubExpression {
 public:
  struct TNode {
    int32_t Field;  // table field number
    TOp Op;
    Variant Value;  // varInteger or varString
  };

  // Whether new expressions lend their conditions (set by the test).
  static bool& LendConditions() {
    static bool lend = true;
    return lend;
  }
  static std::unique_ptr<TVLMExpression> Create() { return std::make_unique<TModelExpression>(); }

  void ParseForFilter(TVLMCursor* Cursor, const std::string& FilterText, bool CaseInsensitive,
                      bool PartialCompare) override {
    Reset(Cursor, CaseInsensitive, PartialCompare);
    size_t at = 0;
    while (at < FilterText.size()) {
      size_t end = FilterText.find(" AND ", at);
      if (end == std::string::npos) end = FilterText.size();
      const std::string part = FilterText.substr(at, end - at);
      at = end == FilterText.size() ? end : end + 5;
      const size_t blank1 = part.find(' ');
      const size_t blank2 = part.find(' ', blank1 + 1);
      if (blank1 == std::string::npos || blank2 == std::string::npos)
        throw std::runtime_error("bad filter term '" + part + "'");
      const std::string op = part.substr(blank1 + 1, blank2 - blank1 - 1);
      TOp parsed = TOp::Equal;
      for (int32_t i = 0; i < 5; ++i)
        if (op == OpText(static_cast<TOp>(i))) parsed = static_cast<TOp>(i);
      AddTerm(part.substr(0, blank1), parsed, part.substr(blank2 + 1));
    }
  }
  void ParseForLocate(TVLMCursor* Cursor, const std::string& FieldNames, const Variant& Values,
                      bool CaseInsensitive, bool PartialCompare) override {
    Reset(Cursor, CaseInsensitive, PartialCompare);
    std::vector<std::string> names;
    size_t at = 0;
    for (;;) {
      const size_t end = FieldNames.find(';', at);
      names.push_back(FieldNames.substr(at, end == std::string::npos ? end : end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    for (size_t i = 0; i < names.size(); ++i) {
      const Variant value =
          Values.IsArray() ? Values.GetElement(Values.LowBound() + static_cast<int32_t>(i)) : Values;
      AddNode(names[i], TOp::Equal, value);
    }
  }
  bool GetResult() override {
    for (const auto& node : FNodes)
      if (!Holds(*node)) return false;
    return true;
  }
  bool IsEmpty() override { return FNodes.empty(); }
  void ExtractIndexScanConditions(const TVLMIndexDefs& Defs,
                                  TVLMScanSearchConditionArray& Conditions,
                                  TVLMExtractedConditions& Extracted) override {
    if (!FLend || FCursor == nullptr) return;
    const TVLMFieldDefs& fields = *FCursor->FFieldDefs;
    for (size_t i = 0; i < FNodes.size();) {
      const TNode& node = *FNodes[i];
      const TVLMFieldDef& field = *fields.GetDef(node.Field);
      int32_t indexID = -1;
      for (int32_t k = 0; k < Defs.GetCount() && indexID == -1; ++k) {
        const TVLMIndexDef* def = Defs.GetDef(k);
        if (def->GetColumnCount() > 0 && SameText(def->GetIndexColumn(0).FieldName, field.Name.str()))
          indexID = def->ObjectId;
      }
      if (indexID == -1 || field.BaseFieldType != bftSignedInt32) {
        ++i;
        continue;
      }
      // A key record: every field null but the compared one.
      const auto size = static_cast<uint32_t>(FCursor->FRecordBufferSize);
      auto* key = static_cast<uint8_t*>(MemoryManager.AllocMem(size));
      std::memset(key, 0xFF, static_cast<size_t>(TVLMFieldDefs::GetNullFlagsSize(fields.GetCount())));
      const int32_t value = node.Value.AsInteger();
      ::SetFieldData(node.Field, fields, &value, key);
      TVLMScanSearchCondition condition;
      condition.SearchCondition = SearchConditionOf(node.Op);
      condition.KeyRecordBuffer = key;
      condition.FieldCount = 1;
      condition.IndexID = indexID;
      Conditions.AddCondition(condition);
      Extracted.Append(TVLMExtractedCondition{
          key, reinterpret_cast<TVLMExprNode*>(FNodes[i].release()), this});
      FNodes.erase(FNodes.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  void AddNode(TVLMExprNode* Node) override {
    FNodes.push_back(std::unique_ptr<TNode>(reinterpret_cast<TNode*>(Node)));
  }

 private:
  void Reset(TVLMCursor* Cursor, bool CaseInsensitive, bool PartialCompare) {
    FNodes.clear();
    FCursor = Cursor;
    FCaseInsensitive = CaseInsensitive;
    FPartial = PartialCompare;
    FLend = LendConditions();
  }
  int32_t FieldNo(const std::string& Name) const {
    const int32_t no = FCursor->FFieldDefs->GetDefNumberByName(Name);
    if (no < 0) throw std::runtime_error("no field '" + Name + "'");
    return no;
  }
  void AddTerm(const std::string& Name, TOp Op, const std::string& Text) {
    const int32_t no = FieldNo(Name);
    if (FCursor->FFieldDefs->GetDef(no)->BaseFieldType == bftSignedInt32) {
      FNodes.push_back(std::make_unique<TNode>(TNode{no, Op, Variant(std::stoi(Text))}));
    } else {
      FNodes.push_back(std::make_unique<TNode>(TNode{no, Op, Variant(Text)}));
    }
  }
  void AddNode(const std::string& Name, TOp Op, const Variant& Value) {
    const int32_t no = FieldNo(Name);
    FNodes.push_back(std::make_unique<TNode>(TNode{no, Op, Value}));
  }
  bool Holds(const TNode& Node) const {
    const TVLMFieldDefs& fields = *FCursor->FFieldDefs;
    if (CheckNullFlag(Node.Field, FBuffer)) return false;
    const TVLMFieldDef& field = *fields.GetDef(Node.Field);
    const uint8_t* data = FBuffer + field.MemoryOffset;
    if (field.BaseFieldType == bftSignedInt32) {
      int32_t v = 0;
      std::memcpy(&v, data, sizeof v);
      const int32_t k = Node.Value.AsInteger();
      return OpHolds(Node.Op, v < k ? -1 : (v > k ? 1 : 0));
    }
    std::string text(reinterpret_cast<const char*>(data),
                     strnlen(reinterpret_cast<const char*>(data),
                             static_cast<size_t>(field.MemoryDataSize)));
    std::string value = Node.Value.AsString();
    if (FPartial && text.size() > value.size()) text.resize(value.size());
    return OpHolds(Node.Op, Sign(FCaseInsensitive ? AnsiCompareText(text, value)
                                                  : AnsiCompareStr(text, value)));
  }

  bool FCaseInsensitive = false;
  bool FPartial = false;
  bool FLend = true;
  std::vector<std::unique_ptr<TNode>> FNodes;
};

}  // namespace cursor_model
