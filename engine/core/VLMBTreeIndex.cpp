/*
 * Implements a B-tree index over a table's records: its set-up, its builds, its positions and
 * steps, its range scans and the upkeep of its entries. Prepare builds FKeyRef and the page source
 * FSource from the index definition, and it must run (through CreateIndex, CreateRoot or
 * OpenIndex) before Source() and every read. An entry is a key of FKeyRef.KeySize bytes followed
 * by an encoded record reference. A build either inserts entries one by one or sorts all entries
 * and writes the levels from the leaves up. Reads go through key paths (one item per level), and
 * scans are sped up by a small ring of remembered positions, each keyed by session, record and the
 * page manager's change stamp. FTreeChanges, the insert probe and the last-append record let
 * CanInsertRecord, InsertEntry and DeleteRecord reuse a leaf they found earlier, while no change
 * has come in between.
 */
#include "engine/core/VLMBTreeIndex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <numeric>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMPageCache.h"
#include "engine/core/VLMPageStore.h"
#include "engine/core/VLMRecordBitmap.h"
#include "engine/core/VLMRecordManager.h"
#include "engine/core/VLMSession.h"
#include "engine/core/VLMSortEntries.h"
#include "engine/core/VLMStoredRecordWalk.h"
#include "engine/core/VLMUniqueBuildCheck.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMContainersScan.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "platform/Collation.h"

namespace {

// A missing cursor gives session 0, as does a cursor for which SessionIDOr falls back to its
// default.
int32_t SessionOf(const TVLMCursor* Cursor) {
  return Cursor != nullptr ? Cursor->SessionIDOr(0) : 0;
}

// Tells the page store how many pages are about to be added (ExpectNewPages) and that they
// were (End), or, when it goes without End (a failure), that no more will be.
class TExpectedPages {
 public:
  // A count of 0 starts as ended: nothing is announced, and the destructor does nothing.
  TExpectedPages(TVLMPageStore& Store, size_t Count) : FStore(Store), FEnded(Count == 0) {
    if (Count > 0) FStore.ExpectNewPages(static_cast<int64_t>(Count));
  }
  // Reached without End only when an exception unwinds the build. Closing the announcement here
  // keeps the store from waiting for more pages; a failure in doing so is dropped so it cannot
  // replace the exception in flight.
  ~TExpectedPages() {
    if (FEnded) return;
    try {
      FStore.EndNewPages();
    } catch (...) {
      // The failure that ended the build early is the one reported.
    }
  }
  TExpectedPages(const TExpectedPages&) = delete;
  TExpectedPages& operator=(const TExpectedPages&) = delete;
  // Can be called more than once; only the first call reaches the store, and after it the
  // destructor does nothing.
  void End() {
    if (FEnded) return;
    FEnded = true;
    FStore.EndNewPages();
  }

 private:
  TVLMPageStore& FStore;
  bool FEnded;
};

// Restores the key reference's compared part count to all parts when it goes.
class TComparedParts {
 public:
  // The count is clamped to 0..part count. For example, a condition on 2 fields of a 3-part key
  // compares only the first two parts until this guard goes, even if an exception ends the scope.
  TComparedParts(TVLMBTreeKeyRef& KeyRef, int32_t Count) : FKeyRef(KeyRef) {
    FKeyRef.ComparedPartCount = std::clamp(Count, 0, FKeyRef.GetPartCount());
  }
  ~TComparedParts() { FKeyRef.ComparedPartCount = FKeyRef.GetPartCount(); }
  TComparedParts(const TComparedParts&) = delete;
  TComparedParts& operator=(const TComparedParts&) = delete;

 private:
  TVLMBTreeKeyRef& FKeyRef;
};

// The static_cast relies on the position having been made by CreateIndexPosition, that is, being a
// TVLMBTreePosition.
TVLMKeyPath& PathOf(TVLMIndexPosition& Position) {
  return static_cast<TVLMBTreePosition&>(Position).Path;
}

// A compared part of a key whose compared parts are all 32-bit integers, dates or times.
// The compared parts of KeyRef when each is a 32-bit integer, date or time column (its null
// byte and four bytes); else none.
std::vector<TVLMInt32SortPart> Int32Parts(const TVLMBTreeKeyRef& KeyRef) {
  // The parts compared are the smaller of ComparedPartCount and the part count. Size 5 is the null
  // byte plus four value bytes. A single part of any other type or size returns no parts, so the
  // number comparison is used only when every compared part qualifies.
  const int32_t count = std::min(KeyRef.ComparedPartCount, KeyRef.GetPartCount());
  std::vector<TVLMInt32SortPart> parts;
  for (int32_t i = 0; i < count; ++i) {
    const TVLMKeyPart& part = KeyRef.Parts[static_cast<size_t>(i)];
    if (part.Size != 5 || (part.BaseType != bftSignedInt32 && part.BaseType != bftDate &&
                           part.BaseType != bftTime))
      return {};
    parts.push_back({static_cast<size_t>(part.KeyOffset), part.Descending});
  }
  return parts;
}

// The leaf entry (key, reference) of a record, written at Entry.
void WriteEntry(const TVLMBTreeKeyRef& KeyRef, uint8_t* Entry, const uint8_t* RecordBuffer,
                const TVLMRecordID& RecordID) {
  // Writes the key first, then the reference right after its KeySize bytes: the layout every entry
  // buffer below is cut into.
  KeyRef.MakeKeyFromRecordBuffer(RecordBuffer, Entry);
  TVLMBTreeIndex::EncodeReference(RecordID, Entry + KeyRef.KeySize);
}

}  // namespace

// ---- TVLMBTreeSearchInfo ----

TVLMBTreeSearchInfo::TVLMBTreeSearchInfo() {
  // A new search info runs forward, has no end path (handle 0 in the record) and has its
  // current-path handle naming FCurrentPath. Both handles are kept little-endian in FRecord.
  SetForward(true);
  StoreLE32(FRecord.data() + kEndPathOffset, 0);
  StoreLE32(FRecord.data() + kCurrentPathOffset, kCurrentPathHandle);
}

// Any other handle gives nil, and so does the end handle before CreateEndPath has made the end
// path.
TVLMKeyPath* TVLMBTreeSearchInfo::PathOfHandle(int32_t handle) {
  if (handle == kCurrentPathHandle) return &FCurrentPath;
  if (handle == kEndPathHandle) return FEndPath ? &*FEndPath : nullptr;
  return nullptr;
}

TVLMKeyPath* TVLMBTreeSearchInfo::EndPath() {
  return PathOfHandle(static_cast<int32_t>(LoadLE32(FRecord.data() + kEndPathOffset)));
}

// An existing end path is cleared and reused rather than made anew.
TVLMKeyPath& TVLMBTreeSearchInfo::CreateEndPath() {
  StoreLE32(FRecord.data() + kEndPathOffset, kEndPathHandle);
  if (FEndPath)
    FEndPath->Clear();
  else
    FEndPath.emplace();
  return *FEndPath;
}

TVLMKeyPath& TVLMBTreeSearchInfo::CurrentPath() {
  TVLMKeyPath* path =
      PathOfHandle(static_cast<int32_t>(LoadLE32(FRecord.data() + kCurrentPathOffset)));
  // A current-path handle that names no path is refused here rather than handed back as a nil
  // reference.
  if (path == nullptr) throw EVLMException(20077, ErrorANilPointer);
  return *path;
}

// ---- TVLMBTreeIndex: set-up ----

TVLMBTreeIndex::TVLMBTreeIndex(TVLMBaseIndexManager* IndexManager) : TVLMIndex(IndexManager) {}

TVLMBTreeIndex::~TVLMBTreeIndex() = default;

namespace {
[[noreturn]] void RaiseNoTable() { throw EVLMException(10009, ErrorLNilPointer); }
}  // namespace

// Asked on every step of a scan: the failure is kept out of line.
inline TVLMTableData& TVLMBTreeIndex::Table() const {
  // A missing manager or table is raised through RaiseNoTable, which keeps the throw out of this
  // often-called inline path.
  TVLMTableData* table = FIndexManager == nullptr ? nullptr : FIndexManager->TableData();
  if (table == nullptr) RaiseNoTable();
  return *table;
}

// Must run again whenever the index definition or the table's fields change. It copies the key
// layout, sets the reference size, and binds a new page source to the table's synchronisation
// check.
void TVLMBTreeIndex::Prepare() {
  TVLMTableData& table = Table();
  TVLMBTreeKeyRef keyRef;
  keyRef.Assign(*FIndexDef, table.FieldDefs());
  keyRef.ReferenceSize = kReferenceSize;
  FKeyRef = keyRef;
  TVLMPageManager* pages = FIndexManager->GetPageManager(*this);
  if (pages == nullptr) throw EVLMException(10009, ErrorLNilPointer);
  // The lambda holds the table by reference, so the table must outlive this source.
  FSource = std::make_unique<TVLMBTreePageSource>(
      *pages, FKeyRef, [&table](uint32_t state) { return table.IsSynchronizationRequired(state); });
  // Positions remembered through the old source are dropped; this also advances FTreeChanges,
  // which invalidates the probe and last-append shortcuts.
  ForgetPositions();
}

TVLMBTreePageSource& TVLMBTreeIndex::Source() {
  // Refused before Prepare has made a source, or when there is no index definition.
  if (!FSource || !FIndexDef) throw EVLMException(10009, ErrorLNilPointer);
  return *FSource;
}

TVLMBTreePagePtr TVLMBTreeIndex::GetRoot(int32_t SessionID) {
  return Source().GetIndexPage(SessionID, FIndexDef->RootPageNo);
}

TVLMKeyBuffer TVLMBTreeIndex::MakeKey(const uint8_t* RecordBuffer) const {
  TVLMKeyBuffer key(FKeyRef.KeySize);
  FKeyRef.MakeKeyFromRecordBuffer(RecordBuffer, key.data());
  return key;
}

// Shared by both builds. The base class records the definition, Prepare binds the key and pages,
// and a fresh root leaf is added and marked dirty. Both the caller's definition and the index's
// own receive the root page number, and the session used is returned for the build to use.
int32_t TVLMBTreeIndex::CreateRoot(TVLMCursor* Cursor, TVLMIndexDef& IndexDef) {
  TVLMIndex::CreateIndex(Cursor, IndexDef);
  Prepare();
  const int32_t session = SessionOf(Cursor);
  TVLMBTreePagePtr root = Source().AddIndexPage(session);
  root->InitAsRoot();
  root->SetIsDirty(true);
  IndexDef.RootPageNo = root->PageNo();
  FIndexDef->RootPageNo = root->PageNo();
  return session;
}

// The one-by-one build: every stored record goes through InsertEntry, with its page splits.
void TVLMBTreeIndex::CreateIndex(TVLMCursor* Cursor, TVLMIndexDef& IndexDef) {
  const int32_t session = CreateRoot(Cursor, IndexDef);
  // Every record stored so far gets its entry, in record-manager order.
  TVLMBaseRecordManager* records = Table().RecordManager();
  // A table without a record manager keeps only the empty root.
  if (records == nullptr) return;
  VLMForEachStoredRecord(*records, session, [&](const uint8_t* record, const TVLMRecordID& id) {
    InsertEntry(session, record, id);
  });
}

// The sorted build: every stored record's entry is collected, then BuildFromEntries sorts them and
// writes the tree level by level.
void TVLMBTreeIndex::CreateIndexSorted(TVLMCursor* Cursor, TVLMIndexDef& IndexDef) {
  const int32_t session = CreateRoot(Cursor, IndexDef);
  TVLMBaseRecordManager* records = Table().RecordManager();
  if (records == nullptr) return;
  // Only the entries are held, not the records: made in place in a buffer sized for the
  // records counted (grown should there be more).
  const size_t entrySize = static_cast<size_t>(FKeyRef.KeySize) + kReferenceSize;
  // A negative record count is taken as 0.
  const auto expected = static_cast<size_t>(std::max<int64_t>(0, records->GetRecordCount()));
  std::vector<uint8_t> entries(expected * entrySize);
  size_t count = 0;
  std::vector<bool> keyFields;
  // The walk is told which fields the entries need; the vector is passed to it as its last
  // argument.
  MarkKeyFields(keyFields);
  VLMForEachStoredRecord(
      *records, session,
      [&](const uint8_t* record, const TVLMRecordID& id) {
        // Grows by doubling. For example, with 0 records expected and entries of 20 bytes, the
        // first record makes the buffer 20 bytes, the second 40, the third 80, and the fourth fits
        // without growing.
        if (entries.size() < (count + 1) * entrySize)
          entries.resize(std::max(entries.size() * 2, (count + 1) * entrySize));
        WriteEntry(FKeyRef, entries.data() + count * entrySize, record, id);
        ++count;
      },
      &keyFields);
  // Trimmed to the entries actually written, should the walk have met fewer records than were
  // counted.
  entries.resize(count * entrySize);
  int64_t duplicate = -1;
  // Duplicates are refused only while TVLMUniqueBuildCheck::Active() says so. The first-duplicate
  // place found is not used here.
  BuildFromEntries(session, entries, count, duplicate, TVLMUniqueBuildCheck::Active());
}

// ---- Sorted build ----

bool TVLMBTreeIndex::MarkKeyFields(std::vector<bool>& Fields) const {
  // The vector grows to cover the highest field number of a key part, and never shrinks. The
  // result is always true.
  for (const TVLMKeyPart& part : FKeyRef.Parts) {
    const auto fieldNo = static_cast<size_t>(part.FieldNo);
    if (Fields.size() <= fieldNo) Fields.resize(fieldNo + 1, false);
    Fields[fieldNo] = true;
  }
  return true;
}

// Builds from record buffers the caller already holds, in the order given. On return,
// FirstDuplicate is the place of the first record a unique check would refuse, or -1.
void TVLMBTreeIndex::BuildSorted(int32_t SessionID, const TBuildRecords& Records,
                                 int64_t& FirstDuplicate) {
  FirstDuplicate = -1;
  const size_t count = Records.IDs.size();
  const auto recordSize = static_cast<size_t>(Records.RecordSize);
  // The buffers must hold exactly one record of RecordSize bytes per ID; any other length is
  // refused before anything is written.
  if (Records.Buffers.size() != count * recordSize) throw ERangeError();
  // The entries, in record-manager order, made in place.
  const size_t entrySize = static_cast<size_t>(FKeyRef.KeySize) + kReferenceSize;
  std::vector<uint8_t> entries(count * entrySize);
  for (size_t i = 0; i < count; ++i)
    WriteEntry(FKeyRef, entries.data() + i * entrySize, Records.Buffers.data() + i * recordSize,
               Records.IDs[i]);
  BuildFromEntries(SessionID, entries, count, FirstDuplicate);
}

// Sorts Count entries of Entries in place, reports the first duplicate by its place in the input,
// and writes the tree.
void TVLMBTreeIndex::BuildFromEntries(int32_t SessionID, std::vector<uint8_t>& Entries,
                                      size_t Count, int64_t& FirstDuplicate,
                                      bool RefuseDuplicates) {
  FirstDuplicate = -1;
  const int32_t session = SessionID;
  TVLMBTreePageSource& source = Source();
  TVLMBTreePagePtr root;
  // With no root yet a root leaf is made. An existing root must be an empty leaf, because this
  // build never merges entries into a filled tree.
  if (FIndexDef->RootPageNo == -1) {
    root = source.AddIndexPage(session);
    root->InitAsRoot();
    FIndexDef->RootPageNo = root->PageNo();
  } else {
    root = GetRoot(session);
    if (!root->IsLeaf() || root->EntryCount() != 0)
      throw EVLMException(20020, ErrorABTreeInvalidCall);
  }
  // The tree is about to change: positions and the insert probe gathered before this point no
  // longer apply.
  ++FTreeChanges;
  ForgetPositions();
  FInsertProbe.Valid = false;
  // Entry places are held as uint32 in the sort's origin, so a larger count is refused.
  if (Count > UINT32_MAX) throw ERangeError();

  // Key order. Records often come in key order already (an ascending counter, a date of
  // entry): one pass finds out, and finds the duplicates of such a run on the way.
  const size_t entrySize = static_cast<size_t>(FKeyRef.KeySize) + kReferenceSize;
  const bool unique = FIndexDef->Unique || FIndexDef->Primary;
  auto keyOf = [&](size_t i) { return Entries.data() + i * entrySize; };
  // 32-bit integer, date or time parts (every compared one): two keys compare as their parts'
  // sort numbers do, the first that differs deciding, a descending part the other way round.
  const std::vector<TVLMInt32SortPart> numberParts = Int32Parts(FKeyRef);
  // With number parts, the unsigned sort numbers decide, the first part that differs deciding. A
  // descending part inverts the result: x < y with Descending gives (true != true) = false, so the
  // result is 1.
  auto compare = [&](const uint8_t* a, const uint8_t* b) -> int32_t {
    if (numberParts.empty()) return FKeyRef.CompareKeys(a, b);
    for (const TVLMInt32SortPart& p : numberParts) {
      const uint64_t x = VLMInt32SortNumber(a + p.Offset);
      const uint64_t y = VLMInt32SortNumber(b + p.Offset);
      if (x != y) return (x < y) != p.Descending ? -1 : 1;
    }
    return 0;
  };
  bool inOrder = true;
  // The one pass over the input order. It stops at the first pair out of order; until then, equal
  // neighbours of a unique index set FirstDuplicate to the later one's place.
  for (size_t i = 1; i < Count; ++i) {
    const int32_t c = compare(keyOf(i - 1), keyOf(i));
    if (c > 0) {
      inOrder = false;
      break;
    }
    // Before any sort, i is the record's own place, so this is the record a sequential unique
    // check would refuse first.
    if (c == 0 && unique && FirstDuplicate < 0) FirstDuplicate = static_cast<int64_t>(i);
  }
  if (!inOrder) {
    // A duplicate found in the partial pass is dropped: after the sort it is found again through
    // origin.
    FirstDuplicate = -1;
    std::vector<uint32_t> origin;
    // The first key part, or a default part when the key has no parts, so that the checks below
    // read defined fields.
    const TVLMKeyPart& part = FKeyRef.Parts.empty() ? TVLMKeyPart{} : FKeyRef.Parts[0];
    // 32-bit integer, date or time columns (an ordered result's month and week) by their
    // numbers; a lone ascending one whatever the count of compared parts says, as before.
    std::vector<TVLMInt32SortPart> parts = numberParts;
    // Every compared part a number: two keys are equal exactly when each part's number is.
    const bool numbered = !parts.empty();
    // The fallback for a single ascending number part when ComparedPartCount left numberParts
    // empty. In that case numbered stays false, so equality below is decided by CompareKeys, not
    // by the numbers.
    if (parts.empty() && FKeyRef.GetPartCount() == 1 && !part.Descending && part.Size == 5 &&
        (part.BaseType == bftSignedInt32 || part.BaseType == bftDate ||
         part.BaseType == bftTime))
      parts.push_back({static_cast<size_t>(part.KeyOffset), false});
    if (!parts.empty()) {
      VLMSortEntriesByInt32Parts(Entries, Count, entrySize, parts, origin);
    } else if (FKeyRef.GetPartCount() == 1 && FKeyRef.ComparedPartCount == 1 &&
               (part.BaseType == bftChar || part.BaseType == bftVarchar)) {
      // A single compared text part goes through the prefix sort.
      SortByTextPrefixes(Entries, Count, origin);
    } else {
      // Every other key is sorted with the full comparison, one CompareKeys per pair.
      VLMSortEntries(Entries, Count, entrySize, origin, [this](const uint8_t* a, const uint8_t* b) {
        return FKeyRef.CompareKeys(a, b) < 0;
      });
    }
    // Within equal keys the record numbers ascend: the second of each run is the first record
    // a unique check would refuse.
    if (unique) {
      auto equal = [&](const uint8_t* a, const uint8_t* b) {
        if (!numbered) return FKeyRef.CompareKeys(a, b) == 0;
        for (const TVLMInt32SortPart& p : parts)
          if (VLMInt32SortNumber(a + p.Offset) != VLMInt32SortNumber(b + p.Offset)) return false;
        return true;
      };
      for (size_t i = 1; i < Count; ++i) {
        if (!equal(keyOf(i - 1), keyOf(i))) continue;
        // origin[i] is the input place of sorted entry i. Example: input keys 5, 3, 5, 3 sort to 3
        // (place 1), 3 (place 3), 5 (place 0), 5 (place 2). The equal neighbours give places 3 and
        // 2, so FirstDuplicate becomes 2, the second 5.
        if (FirstDuplicate < 0 || origin[i] < FirstDuplicate) FirstDuplicate = origin[i];
      }
    }
  }
  // FirstDuplicate can be set while nothing is refused: RefuseEqualKeys passes over equal keys
  // that hold a null part.
  if (RefuseDuplicates && unique && FirstDuplicate >= 0) RefuseEqualKeys(Entries, Count);
  // No leaf order is passed, because Entries is already in sorted order.
  WriteSortedLevels(session, *root, Entries, Count, {});
}

// Sorts the entries of a single text key by the primary weights of their first characters, falling
// back to the full comparison only where the prefixes leave the order open. Origin receives each
// sorted entry's place in the input.
void TVLMBTreeIndex::SortByTextPrefixes(std::vector<uint8_t>& Entries, size_t Count,
                                        std::vector<uint32_t>& Origin) const {
  const size_t entrySize = static_cast<size_t>(FKeyRef.KeySize) + kReferenceSize;
  const TVLMKeyPart& part = FKeyRef.Parts[0];
  const auto offset = static_cast<size_t>(part.KeyOffset);
  // The text bytes follow the part's one-byte null flag.
  const auto textSize = static_cast<size_t>(part.Size - 1);
  // The primary weights of each entry's first characters beside its place: a null has the
  // prefix of an empty text (both sort before any other text, the full comparison parts them).
  // The pairs are sorted, small as they are, instead of the entries; the entries are then laid
  // out once in their order.
  struct TPrefixed {
    uint64_t Prefix;
    uint32_t Place;
  };
  // A prefix without an open byte (its last byte is then not open either) orders against
  // another such as the numbers they are, whenever they differ: those entries go in that
  // order by a radix sort, each run of equal prefixes then by the full comparison. The others
  // are sorted by the full comparison, and the two sequences merged.
  std::vector<TPrefixed> closed, open;
  closed.reserve(Count);
  constexpr size_t kPrefixLength = kAnsiPrefixTextBytes;
  static_assert(kPrefixLength == 9, "eight bytes looked at together, then the ninth");
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighs = 0x8080808080808080;
  for (size_t i = 0; i < Count; ++i) {
    const uint8_t* entry = Entries.data() + i * entrySize;
    const uint8_t* text = entry + offset + 1;
    uint64_t prefix = 0;
    // A flag byte of 1 marks a null key, which keeps prefix 0.
    if (entry[offset] != 1) {
      size_t length = 0;
      if (textSize >= kPrefixLength) {
        // The prefix needs the length only up to kPrefixLength: the first zero byte among the
        // first eight (the lowest flag of (x - ones) & ~x & highs is exactly that byte's), else
        // the ninth byte tells.
        const uint64_t head = LoadLE64(text);
        // Example: a text starting "AB" and then a zero byte gives its lowest flag at bit 23, and
        // 23 / 8 = 2, so the length is 2.
        const uint64_t zeros = (head - kOnes) & ~head & kHighs;
        // With no zero among the first eight bytes, a zero ninth byte gives length 8; otherwise
        // the length is capped at kPrefixLength, since the prefix never needs more.
        length = zeros != 0 ? static_cast<size_t>(std::countr_zero(zeros) / 8)
                            : (text[8] == 0 ? 8 : kPrefixLength);
      } else {
        // A field shorter than the prefix is searched for its first zero byte; with none, the
        // whole field is the text.
        const void* zero = std::memchr(text, 0, textSize);
        length = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - text)
                                 : textSize;
      }
      // The weight prefix of the text found; its low byte tells below whether the entry is open or
      // closed.
      prefix = AnsiPrimaryPrefix(reinterpret_cast<const char*>(text), length);
    }
    (static_cast<uint8_t>(prefix) == kAnsiPrefixOpen ? open : closed)
        .push_back(TPrefixed{prefix, static_cast<uint32_t>(i)});
  }
  // Keys that compare equal keep their places' order: the order of a stable sort by key.
  const bool descending = part.Descending;
  const uint8_t* entries = Entries.data();
  // Where the prefixes decide, direction is applied to their result. Otherwise the full keys
  // decide, and equal keys fall back to their input places, which gives the order a stable sort
  // would.
  auto less = [&](const TPrefixed& a, const TPrefixed& b) {
    int r = 0;
    if (AnsiPrimaryPrefixesDecide(a.Prefix, b.Prefix, r)) return descending ? r > 0 : r < 0;
    const int32_t c = FKeyRef.CompareKeys(entries + a.Place * entrySize,
                                          entries + b.Place * entrySize);
    // Ties broken by place keep this a strict ordering that std::sort and std::merge can use.
    return c != 0 ? c < 0 : a.Place < b.Place;
  };
  // The closed entries are ordered by their prefix numbers alone; only runs of equal prefixes
  // still need the full comparison.
  VLMSortByPrefixNumbers(closed, descending);
  for (size_t first = 0; first < closed.size();) {
    size_t end = first + 1;
    while (end < closed.size() && closed[end].Prefix == closed[first].Prefix) ++end;
    // A run of one entry is already in place.
    if (end - first > 1)
      std::sort(closed.begin() + static_cast<std::ptrdiff_t>(first),
                closed.begin() + static_cast<std::ptrdiff_t>(end), less);
    first = end;
  }
  // With no open prefixes, the closed order is the final order.
  if (open.empty()) {
    VLMLayOutEntries(Entries, Count, entrySize, closed, Origin);
    return;
  }
  // The open entries are sorted wholly by the full comparison, then merged with the closed ones
  // under the same ordering.
  std::sort(open.begin(), open.end(), less);
  std::vector<TPrefixed> order;
  order.reserve(Count);
  std::merge(closed.begin(), closed.end(), open.begin(), open.end(), std::back_inserter(order),
             less);
  VLMLayOutEntries(Entries, Count, entrySize, order, Origin);
}

// The entries must already be sorted, so equal keys are neighbours. The first equal pair whose
// later key has no null part is refused: as a primary key violation (30319) for a primary index,
// else as a unique violation (30320), naming the index.
void TVLMBTreeIndex::RefuseEqualKeys(const std::vector<uint8_t>& Entries, size_t Count) const {
  const size_t entrySize = static_cast<size_t>(FKeyRef.KeySize) + kReferenceSize;
  auto keyOf = [&](size_t i) { return Entries.data() + i * entrySize; };
  auto hasNull = [&](const uint8_t* key) {
    for (const TVLMKeyPart& part : FKeyRef.Parts)
      if (key[part.KeyOffset] == 1) return true;
    return false;
  };
  for (size_t i = 1; i < Count; ++i) {
    // A later key holding a null part is let through, so several rows may share a key with nulls.
    if (FKeyRef.CompareKeys(keyOf(i - 1), keyOf(i)) != 0 || hasNull(keyOf(i))) continue;
    if (FIndexDef->Primary)
      throw EVLMException(30319, ErrorGConstraintPrimaryKeyViolated, FIndexDef->Name.str());
    throw EVLMException(30320, ErrorGConstraintUniqueViolated, FIndexDef->Name.str());
  }
}

// Writes sorted entries as the tree. Each level that overflows the root is packed evenly into
// linked pages; one upper entry per page (its first key and its page number) then forms the next
// level up. This repeats until a level fits in the root, which keeps its page number. LeafOrder,
// when not empty, gives the order in which leaf entries are taken from Entries.
void TVLMBTreeIndex::WriteSortedLevels(int32_t SessionID, TVLMBTreePage& Root,
                                       std::vector<uint8_t>& Entries, size_t Count,
                                       const std::vector<uint32_t>& LeafOrder) {
  const auto keySize = static_cast<size_t>(FKeyRef.KeySize);
  // The bytes a page has for entries, after the node header.
  const auto room = static_cast<size_t>(Root.PageSize() - kBTreeNodeHeaderSize);
  bool leaf = true;
  // The n entries of the level from the first-th on, one after the other: the leaf entries go
  // through LeafOrder (when given) into a buffer of one page.
  std::vector<uint8_t> gathered;
  auto run = [&](size_t first, size_t n, size_t entrySize) -> const uint8_t* {
    // Upper levels, and leaves without a leaf order, are read straight from Entries.
    if (!leaf || LeafOrder.empty()) return Entries.data() + first * entrySize;
    gathered.resize(n * entrySize);
    for (size_t i = 0; i < n; ++i)
      std::memcpy(gathered.data() + i * entrySize,
                  Entries.data() + static_cast<size_t>(LeafOrder[first + i]) * entrySize,
                  entrySize);
    return gathered.data();
  };
  // The pages the levels below the root take, as the loop below makes them: announced, so
  // that a store allocating in runs takes them together.
  size_t newPages = 0;
  // Counts the pages ahead of time by the same division as the loop below. Example: with 100 leaf
  // entries or 200 node entries to a page, 50,000 entries need 500 leaves, then 3 node pages,
  // which fit in the root, so 503 pages are announced.
  for (size_t n = Count, entrySize = keySize + kReferenceSize; n > room / entrySize;
       entrySize = keySize + kBTreeChildReferenceSize) {
    n = (n + room / entrySize - 1) / (room / entrySize);
    newPages += n;
  }
  // If an exception ends the build, the guard still closes the announcement.
  TExpectedPages expected(Source().PageManager().Store(), newPages);
  for (;;) {
    const size_t entrySize = keySize + (leaf ? kReferenceSize : kBTreeChildReferenceSize);
    const size_t capacity = room / entrySize;
    // The level fits in the root: the root takes it and the build ends, after the store is told
    // the pages are done.
    if (Count <= capacity) {
      Root.FillNode(true, leaf, -1, -1, run(0, Count, entrySize), static_cast<int32_t>(Count));
      // The root's first key is zeroed when it is a node, as the first page of every upper level
      // is below.
      if (!leaf) std::memset(Root.GetPKey(0), 0, keySize);
      Root.SetIsDirty(true);
      expected.End();
      return;
    }
    // The fewest pages that hold the level, the entries spread evenly over them.
    const size_t pages = (Count + capacity - 1) / capacity;
    const size_t upperSize = keySize + kBTreeChildReferenceSize;
    std::vector<uint8_t> upper(pages * upperSize);
    TVLMBTreePagePtr previous;
    size_t first = 0;
    for (size_t p = 0; p < pages; ++p) {
      // The first Count % pages pages take one entry more than the rest.
      const size_t n = Count / pages + (p < Count % pages ? 1 : 0);
      const uint8_t* entries = run(first, n, entrySize);
      TVLMBTreePagePtr page = Source().AddIndexPage(SessionID);
      // The left link comes from the previous page; the right link is set when the next page
      // exists. The last page of a level keeps -1 on the right.
      page->FillNode(false, leaf, previous ? previous->PageNo() : -1, -1, entries,
                     static_cast<int32_t>(n));
      if (!leaf && p == 0) std::memset(page->GetPKey(0), 0, keySize);
      uint8_t* above = upper.data() + p * upperSize;
      // The upper entry takes the page's first key as it was before any zeroing, followed by the
      // page number in little-endian.
      std::memcpy(above, entries, keySize);
      StoreLEInt32(above + keySize, page->PageNo());
      if (previous) {
        previous->SetRightPageNo(page->PageNo());
        previous->SetIsDirty(true);
      }
      previous = std::move(page);
      first += n;
    }
    // Every page ends up marked dirty: the earlier ones when their right link was set, the last
    // one here.
    previous->SetIsDirty(true);
    // The upper entries become the next level's input, and the leaf order no longer applies.
    Entries.swap(upper);
    Count = pages;
    leaf = false;
  }
}

// With no definition or no root there is nothing to free. Otherwise every page of the tree is
// freed from the root.
void TVLMBTreeIndex::DropIndex(int32_t SessionID) {
  if (!FIndexDef || FIndexDef->RootPageNo == -1) return;
  {
    // The root pointer goes out of scope before the definition forgets the root page.
    TVLMBTreePagePtr root = GetRoot(SessionID);
    root->FreeAllPages(SessionID);
  }
  FIndexDef->RootPageNo = -1;
  ForgetPositions();
}

// The base class takes the definition first; Prepare then binds the key layout and pages to it.
void TVLMBTreeIndex::OpenIndex(const TVLMIndexDef& IndexDef) {
  TVLMIndex::OpenIndex(IndexDef);
  Prepare();
}

// ---- Positions ----

bool TVLMBTreeIndex::GetFirstPosition(int32_t SessionID, TVLMKeyPath& Path) {
  // An empty index gives false and leaves the path as it was.
  if (RootPageNo() == -1) return false;
  Path.Clear();
  return GetRoot(SessionID)->GetFirstPosition(SessionID, Path);
}

bool TVLMBTreeIndex::GetLastPosition(int32_t SessionID, TVLMKeyPath& Path) {
  if (RootPageNo() == -1) return false;
  Path.Clear();
  return GetRoot(SessionID)->GetLastPosition(SessionID, Path);
}

bool TVLMBTreeIndex::GetNextPosition(int32_t SessionID, TVLMKeyPath& Path) {
  if (Path.ItemCount <= 0) throw EVLMException(20069, ErrorABTreeInvalidPosition);
  // The deepest level that still has an entry after its current one; every level below it must
  // move to the first entry of its right neighbour.
  int32_t level = Path.ItemCount - 1;
  while (level >= 0 && Path.Item(level).EntryNo >= Path.Item(level).EntryCount - 1) --level;
  if (level < 0) return false;
  // Read the new siblings first, so that a failure leaves the path unchanged.
  std::vector<TVLMKeyPathItem> deeper;
  for (int32_t d = level + 1; d < Path.ItemCount; ++d) {
    const int32_t right = Source().GetIndexPage(SessionID, Path.Item(d).PageNo)->RightPageNo();
    // A level above has a next entry but the page below has no right neighbour, so the tree is
    // damaged.
    if (right == -1) throw EVLMException(20070, ErrorABTreeInvalidPage);
    TVLMBTreePagePtr sibling = Source().GetIndexPage(SessionID, right);
    deeper.push_back({right, 0, sibling->EntryCount()});
  }
  // The path is written only after every page has been read.
  ++Path.Item(level).EntryNo;
  for (size_t i = 0; i < deeper.size(); ++i)
    Path.Item(level + 1 + static_cast<int32_t>(i)) = deeper[i];
  return true;
}

// The mirror of GetNextPosition: the deepest level not at entry 0 steps back, and each level below
// moves to the last entry of its left neighbour.
bool TVLMBTreeIndex::GetPriorPosition(int32_t SessionID, TVLMKeyPath& Path) {
  if (Path.ItemCount <= 0) throw EVLMException(20069, ErrorABTreeInvalidPosition);
  int32_t level = Path.ItemCount - 1;
  while (level >= 0 && Path.Item(level).EntryNo <= 0) --level;
  if (level < 0) return false;
  std::vector<TVLMKeyPathItem> deeper;
  for (int32_t d = level + 1; d < Path.ItemCount; ++d) {
    const int32_t left = Source().GetIndexPage(SessionID, Path.Item(d).PageNo)->LeftPageNo();
    if (left == -1) throw EVLMException(20071, ErrorABTreeInvalidPage);
    TVLMBTreePagePtr sibling = Source().GetIndexPage(SessionID, left);
    const int32_t count = sibling->EntryCount();
    // The neighbour's last entry, with its entry count.
    deeper.push_back({left, count - 1, count});
  }
  --Path.Item(level).EntryNo;
  for (size_t i = 0; i < deeper.size(); ++i)
    Path.Item(level + 1 + static_cast<int32_t>(i)) = deeper[i];
  return true;
}

// FromEnd picks the first or last entry by direction; otherwise the path moves one entry on or
// back.
bool TVLMBTreeIndex::GetPosition(int32_t SessionID, bool FromEnd, bool Forward, TVLMKeyPath& Path) {
  if (FromEnd)
    return Forward ? GetFirstPosition(SessionID, Path) : GetLastPosition(SessionID, Path);
  return Forward ? GetNextPosition(SessionID, Path) : GetPriorPosition(SessionID, Path);
}

// Returns the leaf of the path's last item, reusing Held when it is that same page rather than
// fetching it again.
TVLMBTreePagePtr TVLMBTreeIndex::LeafOfPath(int32_t SessionID, const TVLMKeyPath& Path,
                                            TVLMBTreePagePtr Held) {
  if (Path.ItemCount <= 0) throw EVLMException(20068, ErrorABTreeInvalidPosition);
  const TVLMKeyPathItem& leaf = Path.Item(Path.ItemCount - 1);
  TVLMBTreePagePtr page = Held != nullptr && Held->PageNo() == leaf.PageNo
                              ? std::move(Held)
                              : Source().GetIndexPage(SessionID, leaf.PageNo);
  // A page that is not a leaf, or an entry number outside it, means the path no longer fits the
  // tree.
  if (!page->IsLeaf() || leaf.EntryNo < 0 || leaf.EntryNo >= page->EntryCount()) {
    throw EVLMException(20068, ErrorABTreeInvalidPosition);
  }
  return page;
}

// Decodes the record reference of the path's leaf entry.
void TVLMBTreeIndex::GetRecordID(int32_t SessionID, const TVLMKeyPath& Path,
                                 TVLMRecordID& RecordID) {
  TVLMBTreePagePtr leaf = LeafOfPath(SessionID, Path);
  RecordID = DecodeReference(leaf->GetPReference(Path.Item(Path.ItemCount - 1).EntryNo));
}

// A position remembered for this record under the current change stamp is reused without reading
// pages. It is consulted only when a record buffer is given, so without one the lookup goes
// straight to SearchPosition, which then fails.
bool TVLMBTreeIndex::FindPosition(int32_t SessionID, const TVLMRecordID& RecordID,
                                  const uint8_t* RecordBuffer, TVLMKeyPath& Path) {
  if (RootPageNo() != -1 && RecordBuffer != nullptr) {
    if (const TRememberedPosition* position = Remembered(SessionID, RecordID, StampNow())) {
      Path = position->Path;
      return true;
    }
  }
  return SearchPosition(SessionID, RecordID, RecordBuffer, Path);
}

// The search matches the key together with the reference, so among equal keys it finds this
// record's own entry. On failure the path is left empty.
bool TVLMBTreeIndex::SearchPosition(int32_t SessionID, const TVLMRecordID& RecordID,
                                    const uint8_t* RecordBuffer, TVLMKeyPath& Path) {
  Path.Clear();
  if (RootPageNo() == -1 || RecordBuffer == nullptr) return false;
  const TVLMKeyBuffer key = MakeKey(RecordBuffer);
  uint8_t reference[kReferenceSize];
  EncodeReference(RecordID, reference);
  const bool found = GetRoot(SessionID)->FindEntry(SessionID, key.data(), Path, reference);
  if (!found) Path.Clear();
  return found;
}

std::unique_ptr<TVLMIndexPosition> TVLMBTreeIndex::CreateIndexPosition() {
  return std::make_unique<TVLMBTreePosition>();
}

void TVLMBTreeIndex::FreeIndexPosition(std::unique_ptr<TVLMIndexPosition>& Position) {
  Position.reset();
}

// FLastPositionFound records whether the record was found; the path stays empty when it was not.
void TVLMBTreeIndex::GetIndexPosition(int32_t SessionID, const TVLMRecordID& RecordID,
                                      const uint8_t* RecordBuffer, TVLMIndexPosition& Position) {
  TVLMKeyPath& path = PathOf(Position);
  path.Clear();
  FLastPositionFound = FindPosition(SessionID, RecordID, RecordBuffer, path);
}

int32_t TVLMBTreeIndex::CompareRecordPositionsInIndex(const TVLMIndexPosition& Position1,
                                                      const TVLMIndexPosition& Position2) {
  // Positions made by another kind of index are refused: error 10384 for the first, 10385 for the
  // second.
  const auto* p1 = dynamic_cast<const TVLMBTreePosition*>(&Position1);
  const auto* p2 = dynamic_cast<const TVLMBTreePosition*>(&Position2);
  if (p1 == nullptr) throw EVLMException(10384, ErrorLNilPointer);
  if (p2 == nullptr) throw EVLMException(10385, ErrorLNilPointer);
  return p1->Path.Compare(p2->Path);
}

// An empty index has nothing to check.
void TVLMBTreeIndex::CheckIntegrity(int32_t SessionID) {
  if (RootPageNo() == -1) return;
  TVLMKeyPath path;
  GetRoot(SessionID)->CheckIntegrity(SessionID, path);
}

// ---- Reading ----

inline bool TVLMBTreeIndex::StepWithinWindow(TRememberedPosition& Position, bool Forward) {
  // Moves one entry on or back only when the new entry is on the same leaf and its reference is in
  // the remembered window; it reads no page. Example: with WindowFirst 10 and five references
  // (entries 10 to 14), a forward step from 14 to 15 gives offset 5 and returns false.
  TVLMKeyPathItem& leafItem = Position.Path.Item(Position.Path.ItemCount - 1);
  const int32_t entryNo = leafItem.EntryNo + (Forward ? 1 : -1);
  const int32_t offset = entryNo - Position.WindowFirst;
  if (entryNo < 0 || entryNo >= leafItem.EntryCount || offset < 0 ||
      offset >= static_cast<int32_t>(Position.References.size()))
    return false;
  // The entry stepped from is kept, so that Remembered can turn the step back.
  Position.PreviousEntryNo = leafItem.EntryNo;
  Position.PreviousRecordID = Position.RecordID;
  leafItem.EntryNo = entryNo;
  Position.RecordID = Position.References[static_cast<size_t>(offset)];
  return true;
}

// Fills NavigationInfo after a step. If the step did not move, the result is EOF going forward or
// BOF going back, and the end flags are set. If it moved, the result is the reached record, and
// its buffer is read when a record manager and a buffer exist.
inline void TVLMBTreeIndex::AnswerStep(TVLMNavigationInfo& NavigationInfo,
                                       const TRememberedPosition* Position, bool Moved,
                                       bool TableLockHeld) {
  const bool next = NavigationInfo.GetRecordMode == grmNext;
  if (!Moved) {
    NavigationInfo.GetRecordResult = next ? grrEOF : grrBOF;
    NavigationInfo.LastPosition = next;
    NavigationInfo.FirstPosition = !next;
    return;
  }
  // A move needs a position to report.
  if (Position == nullptr) throw EVLMException(20068, ErrorABTreeInvalidPosition);
  NavigationInfo.FirstPosition = false;
  NavigationInfo.LastPosition = false;
  NavigationInfo.RecordID = Position->RecordID;
  NavigationInfo.GetRecordResult = grrOK;
  TVLMBaseRecordManager* records = Table().RecordManager();
  if (records == nullptr || NavigationInfo.RecordBuffer == nullptr) return;
  // The records of the coming entries the window holds are hinted while this record is read.
  const int32_t depth = records->PrefetchDepth();
  if (depth > 0 && Position->Path.ItemCount > 0) {
    const int32_t step = next ? 1 : -1;
    const int32_t at = Position->Path.Item(Position->Path.ItemCount - 1).EntryNo - Position->WindowFirst;
    const auto size = static_cast<int32_t>(Position->References.size());
    for (int32_t ahead = depth; ahead >= 1; --ahead) {
      const int32_t i = at + ahead * step;
      if (i >= 0 && i < size) records->PrefetchRecord(Position->References[static_cast<size_t>(i)], ahead);
    }
  }
  // The record manager reads the reached record in current mode. The caller's mode is put back
  // afterwards, whether the read succeeds or throws.
  const TVLMGetRecordMode mode = NavigationInfo.GetRecordMode;
  NavigationInfo.GetRecordMode = grmCurrent;
  try {
    if (TableLockHeld)
      records->GetRecordBufferUnderTableLock(NavigationInfo);
    else
      records->GetRecordBuffer(NavigationInfo);
  } catch (...) {
    NavigationInfo.GetRecordMode = mode;
    throw;
  }
  NavigationInfo.GetRecordMode = mode;
}

// Current mode is refused, because stepping needs a direction. An empty index answers EOF.
void TVLMBTreeIndex::GetRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo) {
  if (NavigationInfo.GetRecordMode == grmCurrent) {
    throw EVLMException(20053, ErrorAInvalidIndexGetRecordMode);
  }
  if (RootPageNo() == -1) {
    NavigationInfo.GetRecordResult = grrEOF;
    return;
  }
  const bool next = NavigationInfo.GetRecordMode == grmNext;
  const uint64_t stamp = StepStampNow();
  TRememberedPosition* position = nullptr;
  bool moved = true;
  // From an end: the first or last entry is found and remembered, then reported without a further
  // step.
  if (NavigationInfo.FirstPosition || NavigationInfo.LastPosition) {
    TVLMKeyPath path;
    moved = NavigationInfo.FirstPosition ? GetFirstPosition(SessionID, path)
                                         : GetLastPosition(SessionID, path);
    if (moved) {
      TVLMRecordID found{0, 0};
      ReadAndRemember(SessionID, stamp, path, found);
      position = Remembered(SessionID, found, stamp);
    }
  } else {
    // From the current record: where it was last reached, else searched from the root.
    position = StepFromRemembered(SessionID, stamp, NavigationInfo.RecordID, next, moved);
    if (position == nullptr) {
      TVLMKeyPath path;
      // The current record has no entry in this index: the result is an error, not an end.
      if (!SearchPosition(SessionID, NavigationInfo.RecordID, NavigationInfo.RecordBuffer, path)) {
        NavigationInfo.GetRecordResult = grrError;
        return;
      }
      TVLMRecordID found{0, 0};
      ReadAndRemember(SessionID, stamp, path, found);
      position = Remembered(SessionID, found, stamp);
      if (position == nullptr) throw EVLMException(20068, ErrorABTreeInvalidPosition);
      // The record's own entry was found; the step then moves one entry from it.
      moved = StepRemembered(SessionID, *position, next);
    }
  }
  AnswerStep(NavigationInfo, position, moved, false);
}

// Hands current mode, end positions and empty indexes to the base class. Otherwise it steps from a
// remembered position, reading the key of the record stepped from only when that position is
// missing or the step reached an end.
void TVLMBTreeIndex::StepFromRecord(int32_t SessionID, TVLMNavigationInfo& NavigationInfo,
                                    TStepRecord& Record) {
  if (NavigationInfo.GetRecordMode == grmCurrent || NavigationInfo.FirstPosition ||
      NavigationInfo.LastPosition || RootPageNo() == -1) {
    TVLMIndex::StepFromRecord(SessionID, NavigationInfo, Record);
    return;
  }
  if (!Record.Exists()) return;
  const bool next = NavigationInfo.GetRecordMode == grmNext;
  const uint64_t stamp = StepStampNow();
  bool moved = true;
  TRememberedPosition* position =
      StepFromRemembered(SessionID, stamp, NavigationInfo.RecordID, next, moved);
  // No remembered position, or an end was reached: the key of the record stepped from is needed.
  if (position == nullptr || !moved) {
    // A search from the key, or an end: the buffer holds the record stepped from, read now.
    if (!Record.ReadKey()) return;
    // Without a position, or when the change stamp moved while the key was read, the full keyed
    // step is taken instead.
    if (position == nullptr || StepStampNow() != stamp) {
      GetRecordBuffer(SessionID, NavigationInfo);
      return;
    }
    AnswerStep(NavigationInfo, position, false, false);
    return;
  }
  // The step moved: the reached record is reported.
  AnswerStep(NavigationInfo, position, true, false);
  // The record reached not read: the buffer holds the record stepped from.
  if (NavigationInfo.GetRecordResult != grrOK && NavigationInfo.RecordBuffer != nullptr)
    Record.ReadKey();
}

// The keyless step of a scan. It returns false when the caller must step with the record's key,
// that is, for current mode, end positions, an empty index or a record not remembered.
bool TVLMBTreeIndex::StepWithoutKey(int32_t SessionID, TVLMNavigationInfo& NavigationInfo) {
  if (NavigationInfo.GetRecordMode == grmCurrent || NavigationInfo.FirstPosition ||
      NavigationInfo.LastPosition || RootPageNo() == -1)
    return false;
  const bool next = NavigationInfo.GetRecordMode == grmNext;
  const uint64_t stamp = StepStampNow();
  // The common step of a scan: from the record the last step reached, within its leaf and the
  // window of references read then. No page is read, so the stamp cannot move during it.
  TRememberedPosition& last = FRemembered[FLastRemembered];
  // The fast case: the slot used last is valid for this stamp, session and record, and the next
  // entry is within its window.
  if (last.Valid && last.Stamp == stamp && last.SessionID == SessionID &&
      last.RecordID.PageNo == NavigationInfo.RecordID.PageNo &&
      last.RecordID.PageItemNo == NavigationInfo.RecordID.PageItemNo &&
      last.Path.ItemCount > 0 && StepWithinWindow(last, next)) {
    AnswerStep(NavigationInfo, &last, true, true);
    return true;
  }
  bool moved = true;
  TRememberedPosition* position =
      StepFromRemembered(SessionID, stamp, NavigationInfo.RecordID, next, moved);
  // Not remembered: the caller must give the key.
  if (position == nullptr) return false;
  AnswerStep(NavigationInfo, position, moved, true);
  return true;
}

// Moved is set only when a position is found. The stamp is checked after the step, because reading
// pages during it may have brought in another process's change.
TVLMBTreeIndex::TRememberedPosition* TVLMBTreeIndex::StepFromRemembered(
    int32_t SessionID, uint64_t Stamp, const TVLMRecordID& RecordID, bool Forward, bool& Moved) {
  TRememberedPosition* position = Remembered(SessionID, RecordID, Stamp);
  if (position == nullptr) return nullptr;
  Moved = StepRemembered(SessionID, *position, Forward);
  // A store changed by another process while the step read it: search again.
  if (Source().PageManager().ChangeStamp() != Stamp) {
    position->Valid = false;
    return nullptr;
  }
  return position;
}

// ---- Remembered positions ----

void TVLMBTreeIndex::ForgetPositions() {
  // Invalidates every remembered position, the insert probe and the last append. FTreeChanges is
  // advanced so that any shortcut noted earlier no longer matches.
  for (TRememberedPosition& position : FRemembered) position.Valid = false;
  FInsertProbe.Valid = false;
  FLastAppend.Valid = false;
  ++FTreeChanges;
}

// Descends from the root while each node sends the key to exactly one child, and returns that
// leaf. The path then holds only the nodes above the leaf. The result is nil when a node gives a
// range of children (the first and last differ) or when the path would reach its item limit.
TVLMBTreePagePtr TVLMBTreeIndex::SingleRouteToLeaf(int32_t SessionID, const uint8_t* Key,
                                                   TVLMKeyPath& Path) {
  Path.Clear();
  int32_t pageNo = RootPageNo();
  while (Path.ItemCount < kVLMKeyPathMaxItems - 1) {
    TVLMBTreePagePtr page = Source().GetIndexPage(SessionID, pageNo);
    if (page->IsLeaf()) return page;
    int32_t first = 0, last = 0;
    page->NodeController().GetChildPagesToCheck(Key, scEqual, last, first);
    if (first != last) return nullptr;
    Path.AddItem(pageNo, first, page->EntryCount());
    pageNo = page->NodeController().ChildPageNo(first);
  }
  return nullptr;
}

// StampNow asks the store for its state when the store keeps one; StepStampNow only looks at that
// state, with FStateLookEpoch. Both return the page manager's change stamp afterwards.
uint64_t TVLMBTreeIndex::StampNow() {
  TVLMPageManager& pages = Source().PageManager();
  if (pages.StoreHasState()) pages.GetState();
  return pages.ChangeStamp();
}

uint64_t TVLMBTreeIndex::StepStampNow() {
  TVLMPageManager& pages = Source().PageManager();
  if (pages.StoreHasState()) pages.LookAtState(FStateLookEpoch);
  return pages.ChangeStamp();
}

// A slot matches only for the same session and stamp. The slot used last is tried first, then
// every slot in turn, and a slot that matches becomes the one used last.
TVLMBTreeIndex::TRememberedPosition* TVLMBTreeIndex::Remembered(int32_t SessionID,
                                                                const TVLMRecordID& RecordID,
                                                                uint64_t Stamp) {
  auto same = [](const TVLMRecordID& a, const TVLMRecordID& b) {
    return a.PageNo == b.PageNo && a.PageItemNo == b.PageItemNo;
  };
  // The slot answered last first: a scan asks for the record its last step reached.
  TRememberedPosition& last = FRemembered[FLastRemembered];
  if (last.Valid && last.Stamp == Stamp && last.SessionID == SessionID &&
      same(last.RecordID, RecordID))
    return &last;
  for (TRememberedPosition& position : FRemembered) {
    if (!position.Valid || position.Stamp != Stamp || position.SessionID != SessionID) continue;
    if (same(position.RecordID, RecordID)) {
      FLastRemembered = static_cast<size_t>(&position - FRemembered.data());
      return &position;
    }
    // Example: a scan stepped from entry 7 to entry 8. Asking for entry 7's record swaps the two
    // back, so the slot stands on entry 7 again, with entry 8 as its previous entry.
    if (position.PreviousEntryNo >= 0 && same(position.PreviousRecordID, RecordID)) {
      // Back to the entry the last step started from, on the same leaf.
      TVLMKeyPathItem& leaf = position.Path.Item(position.Path.ItemCount - 1);
      std::swap(leaf.EntryNo, position.PreviousEntryNo);
      std::swap(position.RecordID, position.PreviousRecordID);
      FLastRemembered = static_cast<size_t>(&position - FRemembered.data());
      return &position;
    }
  }
  return nullptr;
}

// Stores the path's leaf entry as a remembered position, with the leaf's links and a window of
// references starting at this entry.
TVLMBTreeIndex::TRememberedPosition& TVLMBTreeIndex::Remember(int32_t SessionID, uint64_t Stamp,
                                                              const TVLMKeyPath& Path,
                                                              const TVLMBTreePage& Leaf) {
  const TVLMKeyPathItem& item = Path.Item(Path.ItemCount - 1);
  const TVLMRecordID id = DecodeReference(Leaf.GetPReference(item.EntryNo));
  // The slot of this record, else the next one in turn.
  TRememberedPosition* slot = nullptr;
  // A slot already holding this record is reused, the last such slot in the array, whatever its
  // stamp; otherwise the ring's next slot is taken over.
  for (TRememberedPosition& position : FRemembered) {
    if (position.Valid && position.SessionID == SessionID && position.RecordID.PageNo == id.PageNo &&
        position.RecordID.PageItemNo == id.PageItemNo)
      slot = &position;
  }
  if (slot == nullptr) {
    slot = &FRemembered[FNextRemembered];
    FNextRemembered = (FNextRemembered + 1) % FRemembered.size();
  }
  FLastRemembered = static_cast<size_t>(slot - FRemembered.data());
  slot->Valid = true;
  slot->SessionID = SessionID;
  slot->Stamp = Stamp;
  slot->RecordID = id;
  slot->Path = Path;
  // Level is set to the path's item count.
  slot->Path.Level = Path.ItemCount;
  slot->LeftPageNo = Leaf.LeftPageNo();
  slot->RightPageNo = Leaf.RightPageNo();
  slot->WindowFirst = item.EntryNo;
  slot->References.assign(1, id);
  // The next entry's reference as well, while the leaf is at hand: the step that commonly
  // follows a search (a scan from it, the neighbour of a record being deleted) reads no page.
  if (item.EntryNo + 1 < Leaf.EntryCount())
    slot->References.push_back(DecodeReference(Leaf.GetPReference(item.EntryNo + 1)));
  // No step to turn back yet.
  slot->PreviousEntryNo = -1;
  return *slot;
}

void TVLMBTreeIndex::ReadAndRemember(int32_t SessionID, uint64_t Stamp, const TVLMKeyPath& Path,
                                     TVLMRecordID& RecordID, TVLMBTreePagePtr Leaf) {
  TVLMBTreePagePtr leaf = LeafOfPath(SessionID, Path, std::move(Leaf));
  RecordID = Remember(SessionID, Stamp, Path, *leaf).RecordID;
}

// Gives the reference at EntryNo of the remembered leaf, reading a new window from the leaf when
// EntryNo lies outside the current one.
TVLMRecordID TVLMBTreeIndex::RememberedReference(int32_t SessionID, TRememberedPosition& Position,
                                                 int32_t EntryNo, bool Forward) {
  const int32_t offset = EntryNo - Position.WindowFirst;
  if (offset >= 0 && offset < static_cast<int32_t>(Position.References.size()))
    return Position.References[static_cast<size_t>(offset)];
  // The window is read from the remembered leaf page.
  const TVLMKeyPathItem& item = Position.Path.Item(Position.Path.ItemCount - 1);
  TVLMBTreePagePtr leaf = Source().GetIndexPage(SessionID, item.PageNo);
  // A first window of a leaf is short (the step after a search goes one entry on); a scan
  // reads the rest of the leaf.
  ReadReferenceWindow(Position, *leaf, EntryNo, Forward,
                      Position.References.size() <= 2 ? kFirstReferenceWindow : kWholeLeaf);
  return Position.References[static_cast<size_t>(EntryNo - Position.WindowFirst)];
}

// Replaces the window with up to Window references around EntryNo: from it onwards when going
// forward, ending at it when going back. Example: with 50 entries and a window of 20, forward from
// 45 reads entries 45 to 49, and backward from 5 reads entries 0 to 5.
void TVLMBTreeIndex::ReadReferenceWindow(TRememberedPosition& Position, const TVLMBTreePage& Leaf,
                                         int32_t EntryNo, bool Forward, int32_t Window) {
  const int32_t n = Leaf.EntryCount();
  if (!Leaf.IsLeaf() || EntryNo < 0 || EntryNo >= n)
    throw EVLMException(20068, ErrorABTreeInvalidPosition);
  const int32_t window = std::min(Window, n);
  const int32_t first = Forward ? EntryNo : std::max(EntryNo - window + 1, 0);
  const int32_t last = Forward ? std::min(EntryNo + window, n) : EntryNo + 1;
  Position.References.resize(static_cast<size_t>(last - first));
  // The references are decoded one entry apart, starting at the window's first entry.
  const uint8_t* reference = Leaf.GetPReference(first);
  const ptrdiff_t entrySize = Leaf.GetEntrySize();
  for (TVLMRecordID& id : Position.References) {
    id = DecodeReference(reference);
    reference += entrySize;
  }
  Position.WindowFirst = first;
}

// Steps within the window when it can, crosses to the neighbouring leaf past either end of the
// leaf, and otherwise reads a further window of the same leaf.
bool TVLMBTreeIndex::StepRemembered(int32_t SessionID, TRememberedPosition& Position,
                                    bool Forward) {
  if (Position.Path.ItemCount <= 0) throw EVLMException(20069, ErrorABTreeInvalidPosition);
  if (StepWithinWindow(Position, Forward)) return true;
  TVLMKeyPathItem& leafItem = Position.Path.Item(Position.Path.ItemCount - 1);
  const int32_t entryNo = leafItem.EntryNo + (Forward ? 1 : -1);
  if (entryNo < 0 || entryNo >= leafItem.EntryCount)
    return StepToNeighbourLeaf(SessionID, Position, Forward);
  const TVLMRecordID id = RememberedReference(SessionID, Position, entryNo, Forward);
  // As in StepWithinWindow, the entry stepped from is kept for a step back.
  Position.PreviousEntryNo = leafItem.EntryNo;
  Position.PreviousRecordID = Position.RecordID;
  leafItem.EntryNo = entryNo;
  Position.RecordID = id;
  return true;
}

// Moves a remembered position to the first entry (forward) or last entry (back) of the
// neighbouring leaf, reading that leaf's whole window of references. The position is invalid while
// pages are read, so an exception leaves it invalid rather than half updated.
bool TVLMBTreeIndex::StepToNeighbourLeaf(int32_t SessionID, TRememberedPosition& Position,
                                         bool Forward) {
  TVLMKeyPath& path = Position.Path;
  const int32_t leafLevel = path.ItemCount - 1;
  // The neighbour under the same parent, the common case: the remembered sibling link leads
  // to it, and it is the one page read.
  if (leafLevel >= 1) {
    const TVLMKeyPathItem& parent = path.Item(leafLevel - 1);
    const int32_t sibling = Forward ? Position.RightPageNo : Position.LeftPageNo;
    if (sibling != -1 &&
        (Forward ? parent.EntryNo + 1 < parent.EntryCount : parent.EntryNo > 0)) {
      TVLMBTreePagePtr leaf = Source().GetIndexPage(SessionID, sibling);
      const int32_t n = leaf->EntryCount();
      if (!leaf->IsLeaf() || n <= 0) throw EVLMException(20068, ErrorABTreeInvalidPosition);
      const int32_t entryNo = Forward ? 0 : n - 1;
      Position.Valid = false;
      ReadReferenceWindow(Position, *leaf, entryNo, Forward, kWholeLeaf);
      // The parent item moves to the sibling's place, and the leaf item becomes the sibling's
      // entry.
      path.Item(leafLevel - 1).EntryNo += Forward ? 1 : -1;
      path.Item(leafLevel) = {sibling, entryNo, n};
      Position.PreviousEntryNo = -1;
      Position.LeftPageNo = leaf->LeftPageNo();
      Position.RightPageNo = leaf->RightPageNo();
      Position.RecordID = Position.References[static_cast<size_t>(entryNo - Position.WindowFirst)];
      Position.Valid = true;
      return true;
    }
  }
  // Past the parent's last child as well: along the path to the neighbouring leaf, whose
  // links and references are read anew.
  TVLMKeyPath probe = path;
  if (!(Forward ? GetNextPosition(SessionID, probe) : GetPriorPosition(SessionID, probe)))
    return false;
  Position.Valid = false;
  Position.PreviousEntryNo = -1;
  path = probe;
  const TVLMKeyPathItem& item = path.Item(path.ItemCount - 1);
  TVLMBTreePagePtr leaf = Source().GetIndexPage(SessionID, item.PageNo);
  ReadReferenceWindow(Position, *leaf, item.EntryNo, Forward, kWholeLeaf);
  Position.LeftPageNo = leaf->LeftPageNo();
  Position.RightPageNo = leaf->RightPageNo();
  Position.RecordID = Position.References[static_cast<size_t>(item.EntryNo - Position.WindowFirst)];
  Position.Valid = true;
  return true;
}

// Deletes the entry at a remembered position, but only when the change stamp is unchanged and the
// leaf still holds this key and reference at that entry. Otherwise it returns false and the caller
// searches from the root. Either way the position is invalid afterwards.
bool TVLMBTreeIndex::DeleteAtRemembered(int32_t SessionID, uint64_t Stamp,
                                        TRememberedPosition& Position, const uint8_t* Key,
                                        const uint8_t* Reference) {
  const TVLMKeyPathItem item = Position.Path.Item(Position.Path.ItemCount - 1);
  // The path passed to the delete holds only the nodes above the leaf.
  TVLMKeyPath path = Position.Path;
  path.DeleteLastItem();
  path.Level = path.ItemCount;
  // The tree changes from here on.
  Position.Valid = false;
  TVLMBTreePagePtr leaf = Source().GetIndexPage(SessionID, item.PageNo);
  if (Source().PageManager().ChangeStamp() != Stamp || !leaf->IsLeaf() || item.EntryNo < 0 ||
      item.EntryNo >= leaf->EntryCount() ||
      !leaf->LeafController().CompareReferences(Reference, item.EntryNo) ||
      leaf->LeafController().CompareKeys(Key, item.EntryNo) != 0)
    return false;
  leaf->LeafController().DeleteEntryAt(SessionID, item.EntryNo, path);
  return true;
}

// Gives the 1-based number of the record in key order by counting from its entry leftwards through
// every leaf, or -1 when it is not found. Example: entry 3 of the second leaf, with 10 entries on
// the first leaf, gives 4 + 10 = 14. With an active bitmap, only visible records are counted.
int64_t TVLMBTreeIndex::GetRecNoByRecordID(int32_t SessionID, const TVLMRecordID& RecordID,
                                           const uint8_t* RecordBuffer, TVLMRecordBitmap* Bitmap) {
  TVLMKeyPath path;
  if (!FindPosition(SessionID, RecordID, RecordBuffer, path)) return -1;
  const bool filtered = Bitmap != nullptr && Bitmap->Active();
  const TVLMKeyPathItem leaf = path.Item(path.ItemCount - 1);
  int64_t count = 0;
  int32_t pageNo = leaf.PageNo;
  bool first = true;
  // Every leaf page is visited once: a chain longer than the store's page count is damaged.
  int64_t budget = int64_t{Source().PageManager().GetPageCount()} + 1;
  while (pageNo != -1) {
    if (--budget < 0) throw EVLMException(20032, ErrorAIndexIntegrityCircularLinks, pageNo, 0);
    TVLMBTreePagePtr page = Source().GetIndexPage(SessionID, pageNo);
    // The found entry bounds the count on its own leaf; every leaf to its left is counted in full.
    const int32_t last =
        first ? std::min(leaf.EntryNo, page->EntryCount() - 1) : page->EntryCount() - 1;
    if (!filtered) {
      count += last + 1;
    } else {
      for (int32_t i = 0; i <= last; ++i) {
        if (Bitmap->IsRecordVisible(DecodeReference(page->GetPReference(i)))) ++count;
      }
    }
    first = false;
    pageNo = page->LeftPageNo();
  }
  return count;
}

// Walks the leaves rightwards from the first, counting records until RecNo is reached. Example,
// unfiltered: after a first leaf of 10 entries, RecNo 14 on a second leaf of 10 gives entry 14 - 1
// - 10 = 3. With an active bitmap, only visible records count. A number past the last record is
// refused.
TVLMRecordID TVLMBTreeIndex::GetRecordIDByRecNo(int32_t SessionID, int64_t RecNo,
                                                TVLMRecordBitmap* Bitmap) {
  TVLMKeyPath path;
  if (!GetFirstPosition(SessionID, path)) {
    throw EVLMException(20074, ErrorACannotRetreiveRecordFromEmptyIndex);
  }
  // Record numbers start at 1; a smaller one reads the first record, never an entry before it.
  RecNo = std::max<int64_t>(RecNo, 1);
  const bool filtered = Bitmap != nullptr && Bitmap->Active();
  int64_t count = 0;
  int32_t pageNo = path.Item(path.ItemCount - 1).PageNo;
  int64_t budget = int64_t{Source().PageManager().GetPageCount()} + 1;
  while (pageNo != -1) {
    if (--budget < 0) throw EVLMException(20032, ErrorAIndexIntegrityCircularLinks, pageNo, 0);
    TVLMBTreePagePtr page = Source().GetIndexPage(SessionID, pageNo);
    const int32_t n = page->EntryCount();
    if (filtered) {
      for (int32_t i = 0; i < n; ++i) {
        const TVLMRecordID id = DecodeReference(page->GetPReference(i));
        if (!Bitmap->IsRecordVisible(id)) continue;
        if (count == RecNo - 1) return id;
        ++count;
      }
    } else if (count + n >= RecNo) {
      return DecodeReference(page->GetPReference(static_cast<int32_t>(RecNo - 1 - count)));
    } else {
      count += n;
    }
    pageNo = page->RightPageNo();
  }
  throw EVLMException(20075, ErrorACannotSetRecNoGreaterThanRecordCount);
}

// Hides every visible record whose key equals the key of the visible record before it in key
// order, so each key keeps its first visible record.
void TVLMBTreeIndex::ApplyDistinctToRecordBitmap(int32_t SessionID, TVLMRecordBitmap& Bitmap) {
  TVLMKeyPath path;
  if (!GetFirstPosition(SessionID, path)) return;
  // At least one byte, so the buffer has storage even for a key of zero bytes.
  std::vector<uint8_t> lastKey(static_cast<size_t>(std::max(FKeyRef.KeySize, 1)), 0);
  bool haveKey = false;
  int32_t pageNo = path.Item(path.ItemCount - 1).PageNo;
  int64_t budget = int64_t{Source().PageManager().GetPageCount()} + 1;
  std::vector<TVLMRecordID> hide;
  while (pageNo != -1) {
    if (--budget < 0) throw EVLMException(20032, ErrorAIndexIntegrityCircularLinks, pageNo, 0);
    TVLMBTreePagePtr page = Source().GetIndexPage(SessionID, pageNo);
    for (int32_t i = 0; i < page->EntryCount(); ++i) {
      const TVLMRecordID id = DecodeReference(page->GetPReference(i));
      if (!Bitmap.IsRecordVisible(id)) continue;
      if (haveKey && FKeyRef.CompareKeys(page->GetPKey(i), lastKey.data()) == 0) {
        hide.push_back(id);
      } else {
        std::memcpy(lastKey.data(), page->GetPKey(i), static_cast<size_t>(FKeyRef.KeySize));
        haveKey = true;
      }
    }
    pageNo = page->RightPageNo();
  }
  // Records are hidden only after the walk, so the bitmap stays unchanged while it is read.
  for (const TVLMRecordID& id : hide) Bitmap.HideRecord(id);
}

// ---- Range scans ----

namespace {

// The search information as this index's kind, or nil; the exact type (the one this index hands
// out) is told without a cast through the hierarchy.
TVLMBTreeSearchInfo* AsBTreeSearchInfo(TVLMIndexSearchInfo* info) {
  // The exact type is checked first; a derived type still goes through dynamic_cast, and any other
  // type gives nil.
  if (info != nullptr && typeid(*info) == typeid(TVLMBTreeSearchInfo))
    return static_cast<TVLMBTreeSearchInfo*>(info);
  return dynamic_cast<TVLMBTreeSearchInfo*>(info);
}

}  // namespace

// One spare search info is kept. Reusing it destroys and rebuilds it in place, so it starts as a
// new one does, and ownership moves out, leaving no spare.
std::unique_ptr<TVLMIndexSearchInfo> TVLMBTreeIndex::CreateSearchInfo() {
  if (FSpareSearchInfo != nullptr) {
    // Made anew in place: as a new one is, without another buffer.
    TVLMBTreeSearchInfo* info = FSpareSearchInfo.get();
    info->~TVLMBTreeSearchInfo();
    new (info) TVLMBTreeSearchInfo();
    return std::move(FSpareSearchInfo);
  }
  return std::make_unique<TVLMBTreeSearchInfo>();
}

// Keeps the given info as the spare when there is none and it is of this index's kind; otherwise
// it is deleted.
void TVLMBTreeIndex::FreeSearchInfo(std::unique_ptr<TVLMIndexSearchInfo>& SearchInfo) {
  if (FSpareSearchInfo == nullptr) {
    if (auto* info = AsBTreeSearchInfo(SearchInfo.get())) {
      SearchInfo.release();
      FSpareSearchInfo.reset(info);
      return;
    }
  }
  SearchInfo.reset();
}

// Searches with only Condition.FieldCount key parts compared, which are put back on return. A key
// record buffer is required. When Leaf is given, the leaf found is handed back.
bool TVLMBTreeIndex::FindByCondition(int32_t SessionID, bool First, TVLMKeyPath& Path,
                                     const TVLMScanSearchCondition& Condition,
                                     TVLMBTreePagePtr* Leaf) {
  if (RootPageNo() == -1) return false;
  if (Condition.KeyRecordBuffer == nullptr) throw EVLMException(20079, ErrorABTreeInvalidParams);
  const TVLMKeyBuffer key = MakeKey(Condition.KeyRecordBuffer);
  Path.Clear();
  TComparedParts parts(FKeyRef, Condition.FieldCount);
  TVLMBTreePagePtr root = GetRoot(SessionID);
  const bool found =
      root->FindByCondition(SessionID, First, Path, Condition.SearchCondition, key.data(), Leaf);
  if (!found) Path.Clear();
  // A root that is a leaf is the leaf found; below a node, the node handed its child over.
  if (found && Leaf != nullptr && *Leaf == nullptr) *Leaf = std::move(root);
  return found;
}

// Sets the search's current path. With a start condition and Restart, it is the first matching
// entry in the scan's direction. Without Restart, it is the record's own entry; if that record
// lies before the first match, the path is set one entry before the match, so the next step lands
// on it. Example, going forward: with the first match at entry 5 and the record at entry 2, the
// path goes to entry 4.
bool TVLMBTreeIndex::GetCurrentPosition(int32_t SessionID, bool Restart,
                                        TVLMBTreeSearchInfo& SearchInfo,
                                        const TVLMRecordID& RecordID, const uint8_t* RecordBuffer,
                                        const TVLMScanSearchCondition* StartCondition, bool Forward,
                                        TVLMBTreePagePtr* Leaf) {
  TVLMKeyPath& current = SearchInfo.CurrentPath();
  if (StartCondition != nullptr) {
    if (!FindByCondition(SessionID, Forward, current, *StartCondition, Restart ? Leaf : nullptr))
      return false;
    if (Restart) return true;
    TVLMKeyPath record;
    if (!FindPosition(SessionID, RecordID, RecordBuffer, record)) return false;
    const int32_t order = record.Compare(current);
    if (Forward ? order < 0 : order > 0) {
      return Forward ? GetPriorPosition(SessionID, current) : GetNextPosition(SessionID, current);
    }
    current = record;
    return true;
  }
  // Without a condition, a restart begins at the first or last entry, and otherwise at the
  // record's entry.
  if (Restart) return GetPosition(SessionID, true, Forward, current);
  return FindPosition(SessionID, RecordID, RecordBuffer, current);
}

// Without a start condition there is no end path, and the scan runs to the end of the index. The
// end is found by searching in the other direction: the last matching entry of a forward scan. The
// end condition is used when given, otherwise the start condition.
bool TVLMBTreeIndex::GetEndPosition(int32_t SessionID, bool Forward,
                                    TVLMBTreeSearchInfo& SearchInfo,
                                    const TVLMScanSearchCondition* EndCondition,
                                    const TVLMScanSearchCondition* StartCondition) {
  if (StartCondition == nullptr) return true;
  TVLMKeyPath& end = SearchInfo.CreateEndPath();
  const TVLMScanSearchCondition& condition =
      EndCondition != nullptr ? *EndCondition : *StartCondition;
  return FindByCondition(SessionID, !Forward, end, condition);
}

// Gives the record the scan reaches next. A restart reads the start entry itself; later calls step
// one entry and stop past the end path. The stamp is taken before any search and is used when the
// result is remembered.
bool TVLMBTreeIndex::FindRecord(int32_t SessionID, bool Restart, bool Forward,
                                const TVLMScanSearchCondition* StartCondition,
                                const TVLMScanSearchCondition* EndCondition, uint8_t* RecordBuffer,
                                TVLMRecordID& RecordID, TVLMIndexSearchInfo& SearchInfo) {
  auto* info = AsBTreeSearchInfo(&SearchInfo);
  if (info == nullptr) throw EVLMException(20077, ErrorANilPointer);
  // A restart must use a search info that is not yet positioned.
  if (Restart && info->Positioned()) throw EVLMException(20078, ErrorABTreeInvalidParams);
  const uint64_t stamp = StampNow();
  // The leaf a fresh search for the start ends on, kept for the read of its entry below.
  TVLMBTreePagePtr leaf;
  if (Restart || !info->Positioned()) {
    if (!GetCurrentPosition(SessionID, Restart, *info, RecordID, RecordBuffer, StartCondition,
                            Forward, &leaf)) {
      return false;
    }
  }
  if (!info->Positioned()) {
    // On a restart with only a start condition, the search for the end is put off until the scan
    // first steps on.
    if (Restart && StartCondition != nullptr && EndCondition == nullptr) {
      // The scan starts on the first entry of its start condition, which lies within the last
      // one: that end is needed only when the scan steps on.
      info->SetEndPending(true);
    } else if (!GetEndPosition(SessionID, Forward, *info, EndCondition, StartCondition)) {
      // The scan's bound holds no entry at all: nothing lies within it.
      if (StartCondition != nullptr) return false;
      throw EVLMException(20079, ErrorABTreeInvalidParams);
    }
  }
  TVLMKeyPath& current = info->CurrentPath();
  // Later calls first resolve a deferred end, then step.
  if (!Restart) {
    if (info->EndPending()) {
      if (!GetEndPosition(SessionID, Forward, *info, nullptr, StartCondition)) return false;
      info->SetEndPending(false);
    }
    if (!(Forward ? GetNextPosition(SessionID, current) : GetPriorPosition(SessionID, current))) {
      return false;
    }
  }
  // No bound is checked while the end is still pending.
  if (TVLMKeyPath* end = info->EndPath(); end != nullptr && !info->EndPending()) {
    const int32_t order = current.Compare(*end);
    if (Forward ? order > 0 : order < 0) return false;
  }
  // The leaf kept from the start search is reused when it is this path's leaf.
  ReadAndRemember(SessionID, stamp, current, RecordID, std::move(leaf));
  if (!info->Positioned()) {
    info->SetForward(Forward);
    info->SetPositioned(true);
  }
  return true;
}

// Appends to RecordIDs, without clearing it, the references from the first entry matching
// StartCondition to the last entry matching the end condition (or the start condition), following
// the leaves' right links. An empty range returns true with nothing added.
bool TVLMBTreeIndex::CollectRange(int32_t SessionID, const TVLMScanSearchCondition& StartCondition,
                                  const TVLMScanSearchCondition* EndCondition,
                                  std::vector<TVLMRecordID>& RecordIDs) {
  TVLMKeyPath first;
  TVLMBTreePagePtr page;
  if (!FindByCondition(SessionID, true, first, StartCondition, &page)) return true;
  TVLMKeyPath last;
  if (!FindByCondition(SessionID, false, last,
                       EndCondition != nullptr ? *EndCondition : StartCondition))
    return true;
  // The first match lies after the last, so nothing is in range.
  if (first.Compare(last) > 0) return true;
  const TVLMKeyPathItem& from = first.Item(first.ItemCount - 1);
  const TVLMKeyPathItem& to = last.Item(last.ItemCount - 1);
  if (page == nullptr || page->PageNo() != from.PageNo)
    page = Source().GetIndexPage(SessionID, from.PageNo);
  int32_t entryNo = from.EntryNo;
  int64_t budget = int64_t{Source().PageManager().GetPageCount()} + 1;
  for (;;) {
    if (!page->IsLeaf()) throw EVLMException(20068, ErrorABTreeInvalidPosition);
    const bool lastLeaf = page->PageNo() == to.PageNo;
    const int32_t stop = lastLeaf ? std::min(to.EntryNo, page->EntryCount() - 1)
                                  : page->EntryCount() - 1;
    for (; entryNo <= stop; ++entryNo)
      RecordIDs.push_back(DecodeReference(page->GetPReference(entryNo)));
    if (lastLeaf) return true;
    const int32_t right = page->RightPageNo();
    if (right == -1) throw EVLMException(20070, ErrorABTreeInvalidPage);
    if (--budget < 0) throw EVLMException(20032, ErrorAIndexIntegrityCircularLinks, right, 0);
    page = Source().GetIndexPage(SessionID, right);
    entryNo = 0;
  }
}

// Compares two records by their keys, with only the first KeyFieldCount parts counted.
int32_t TVLMBTreeIndex::CompareRecordBuffersByIndex(const uint8_t* Buffer1, const uint8_t* Buffer2,
                                                    int32_t KeyFieldCount) {
  const TVLMKeyBuffer key1 = MakeKey(Buffer1);
  const TVLMKeyBuffer key2 = MakeKey(Buffer2);
  TComparedParts parts(FKeyRef, KeyFieldCount);
  return FKeyRef.CompareKeys(key1.data(), key2.data());
}

// Only the first condition's kind is used: greater kinds are taken as the lower bound (-1), lower
// kinds as the upper bound (1), and anything else as 0.
int32_t TVLMBTreeIndex::CompareConditions(const TVLMScanSearchCondition& Condition1,
                                          const TVLMScanSearchCondition& /*Condition2*/) {
  switch (Condition1.SearchCondition) {
    case scGreater:
    case scGreaterEqual:
      return -1;
    case scLower:
    case scLowerEqual:
      return 1;
    default:
      return 0;
  }
}

// Estimates the records between two bounds as the difference of their approximate places in the
// index, times the table's record count, rounded and clamped to 0..TableRecordCount. A bound that
// matches nothing gives 0.
int64_t TVLMBTreeIndex::GetApproxRangeRecordCount(int32_t SessionID, int64_t TableRecordCount,
                                                  const TVLMScanSearchCondition& Condition1,
                                                  const TVLMScanSearchCondition& Condition2) {
  if (RootPageNo() == -1) return 0;
  // Condition2 is taken as the lower bound when Condition1 is an upper bound kind, and also when
  // it is neither kind.
  const bool secondIsLower = CompareConditions(Condition1, Condition2) >= 0;
  const TVLMScanSearchCondition& lower = secondIsLower ? Condition2 : Condition1;
  const TVLMScanSearchCondition& upper = secondIsLower ? Condition1 : Condition2;
  TVLMKeyPath path;
  if (!FindByCondition(SessionID, true, path, lower)) return 0;
  const double p1 = path.GetApproxRecNoInPercents();
  if (!FindByCondition(SessionID, false, path, upper)) return 0;
  const double p2 = path.GetApproxRecNoInPercents();
  const double estimate = std::round((p2 - p1) * static_cast<double>(TableRecordCount));
  if (estimate < 0) return 0;
  if (estimate > static_cast<double>(TableRecordCount)) return TableRecordCount;
  return static_cast<int64_t>(estimate);
}

// ---- Unique keys and maintenance ----

bool TVLMBTreeIndex::CanInsertRecord(int32_t SessionID, const uint8_t* RecordBuffer) {
  // True without a check when checks are deferred, when the index is empty, or when the index is
  // neither unique nor primary.
  if (FDeferred || RootPageNo() == -1 || !(FIndexDef->Unique || FIndexDef->Primary)) return true;
  const TVLMKeyBuffer key = MakeKey(RecordBuffer);
  // The page manager is held for the whole check.
  const TVLMPageManager::THold hold(Source().PageManager());
  const uint64_t stamp = StampNow();
  const uint64_t outside = Source().PageManager().OutsideChangeStamp();
  // A key above the last appended one is known to be new, and its place is noted for the insert
  // that follows.
  if (ProbeAfterLastAppend(SessionID, key, stamp, outside)) return true;
  TVLMKeyPath path;
  if (TVLMBTreePagePtr leaf = SingleRouteToLeaf(SessionID, key.data(), path)) {
    // The one leaf the search for an equal key would look at.
    const int32_t leafPageNo = leaf->PageNo();
    int32_t index = 0;
    // An equal key on the one leaf refuses the insert, and no probe is noted.
    if (leaf->LeafController().FindFirstByCondition(key.data(), scEqual, index)) return false;
    // The leaf and the path above it are noted, so that InsertEntry can insert there without a
    // second descent while the tree is unchanged.
    NoteInsertProbe(SessionID, key, stamp, outside, false);
    FInsertProbe.Path = path;
    FInsertProbe.LeafPageNo = leafPageNo;
    return true;
  }
  // When the key's route is not a single one, the tree is searched in full for an equal key.
  path.Clear();
  return !GetRoot(SessionID)->FindByCondition(SessionID, true, path, scEqual, key.data());
}

// A change that leaves every key part equal cannot break uniqueness.
bool TVLMBTreeIndex::CanUpdateRecord(int32_t SessionID, const uint8_t* OldRecordBuffer,
                                     const uint8_t* NewRecordBuffer) {
  if (CompareRecordBuffersByIndex(OldRecordBuffer, NewRecordBuffer, FKeyRef.GetPartCount()) == 0) {
    return true;
  }
  return CanInsertRecord(SessionID, NewRecordBuffer);
}

// Applies only for the same session, with no tree change and no outside change since, the same
// root and key size, and a key strictly greater than the last appended one.
bool TVLMBTreeIndex::ProbeAfterLastAppend(int32_t SessionID, const TVLMKeyBuffer& Key,
                                          uint64_t Stamp, uint64_t Outside) {
  TLastAppend& last = FLastAppend;
  if (!last.Valid || last.SessionID != SessionID || last.TreeChanges != FTreeChanges ||
      last.OutsideStamp != Outside || last.RootPageNo != RootPageNo() ||
      last.Key.size() != Key.size() || FKeyRef.CompareKeys(Key.data(), last.Key.data()) <= 0)
    return false;
  // Above the largest key: no equal key, and its place is the end of the rightmost leaf.
  NoteInsertProbe(SessionID, Key, Stamp, Outside, true);
  return true;
}

void TVLMBTreeIndex::NoteInsertProbe(int32_t SessionID, const TVLMKeyBuffer& Key, uint64_t Stamp,
                                     uint64_t Outside, bool AtLastAppend) {
  FInsertProbe.Valid = true;
  FInsertProbe.SessionID = SessionID;
  FInsertProbe.Stamp = Stamp;
  FInsertProbe.OutsideStamp = Outside;
  FInsertProbe.TreeChanges = FTreeChanges;
  FInsertProbe.Key.assign(Key.data(), Key.data() + Key.size());
  FInsertProbe.AtLastAppend = AtLastAppend;
}

// Remembers an insert only when it added one entry to the leaf (no split) as its last entry, and
// every path item stands on its level's last entry: the rightmost place in the tree.
void TVLMBTreeIndex::NoteLastAppend(int32_t SessionID, const TVLMKeyBuffer& Key,
                                    const uint8_t* Reference, const TVLMKeyPath& Path,
                                    TVLMBTreePage& Leaf, int32_t EntriesBefore) {
  TLastAppend& last = FLastAppend;
  last.Valid = false;
  // A split moved entries (the leaf holds one more only without one); the new entry last on
  // the leaf is its largest key.
  const int32_t n = Leaf.EntryCount();
  if (n != EntriesBefore + 1 || !Leaf.LeafController().CompareReferences(Reference, n - 1))
    return;
  for (int32_t i = 0; i < Path.ItemCount; ++i) {
    const TVLMKeyPathItem& item = Path.Item(i);
    if (item.EntryNo != item.EntryCount - 1) return;
  }
  last.SessionID = SessionID;
  last.OutsideStamp = Source().PageManager().OutsideChangeStamp();
  last.TreeChanges = FTreeChanges;
  last.RootPageNo = Path.ItemCount > 0 ? Path.Item(0).PageNo : Leaf.PageNo();
  // If the root is no longer the path's top page, the record stays invalid.
  if (last.RootPageNo != RootPageNo()) return;
  last.Key.assign(Key.data(), Key.data() + Key.size());
  // InsertEntry passes FLastAppend.Path itself after a last-append insert, so assigning it to
  // itself is skipped.
  if (&Path != &last.Path) last.Path = Path;
  last.LeafPageNo = Leaf.PageNo();
  last.Valid = true;
}

bool TVLMBTreeIndex::TreeUnchangedSinceProbe(uint64_t TreeChanges) {
  const uint64_t stamp = StampNow();  // first: a change by another process moves both stamps
  return FInsertProbe.Stamp == stamp ||
         (FInsertProbe.TreeChanges == TreeChanges &&
          FInsertProbe.OutsideStamp == Source().PageManager().OutsideChangeStamp());
}

// Inserts the record's entry. It goes straight into the leaf noted by CanInsertRecord's probe when
// that probe fits, and otherwise descends from the root, making the root when there is none.
void TVLMBTreeIndex::InsertEntry(int32_t SessionID, const uint8_t* RecordBuffer,
                                 const TVLMRecordID& RecordID) {
  const TVLMKeyBuffer key = MakeKey(RecordBuffer);
  uint8_t reference[kReferenceSize];
  EncodeReference(RecordID, reference);
  const TVLMPageManager::THold hold(Source().PageManager());
  // The count before this insert is compared with the probe's below; the increment invalidates
  // other shortcuts.
  const uint64_t treeChanges = FTreeChanges++;
  FLastAppend.Valid = false;
  if (FInsertProbe.Valid) {
    // Where the check of this key ended, while the tree is unchanged since.
    FInsertProbe.Valid = false;
    // The probe is used at most once. It applies only for the same session, an existing root, no
    // change since the probe, and byte-equal keys.
    if (FInsertProbe.SessionID == SessionID && FIndexDef->RootPageNo != -1 &&
        TreeUnchangedSinceProbe(treeChanges) && FInsertProbe.Key.size() == key.size() &&
        std::memcmp(FInsertProbe.Key.data(), key.data(), key.size()) == 0) {
      const bool atLast = FInsertProbe.AtLastAppend;
      const TVLMKeyPath& probePath = atLast ? FLastAppend.Path : FInsertProbe.Path;
      // The leaf comes from the last append when the probe came from it, and otherwise from the
      // probe.
      TVLMBTreePagePtr leaf = Source().GetIndexPage(
          SessionID, atLast ? FLastAppend.LeafPageNo : FInsertProbe.LeafPageNo);
      // A page that is no longer a leaf falls through to the full insert from the root.
      if (leaf->IsLeaf()) {
        TVLMKeyPath path = probePath;
        const int32_t before = leaf->EntryCount();
        // The path copy holds the nodes above the leaf, for any split the insert causes.
        leaf->InsertLeafEntry(SessionID, key.data(), path, reference);
        // A new last append is noted only on this route; the full insert below leaves it invalid.
        NoteLastAppend(SessionID, key, reference, probePath, *leaf, before);
        return;
      }
    }
  }
  TVLMBTreePagePtr root;
  if (FIndexDef->RootPageNo == -1) {
    root = Source().AddIndexPage(SessionID);
    root->InitAsRoot();
    root->SetIsDirty(true);
    FIndexDef->RootPageNo = root->PageNo();
  } else {
    root = GetRoot(SessionID);
  }
  TVLMKeyPath path;
  root->InsertLeafEntry(SessionID, key.data(), path, reference);
}

// The cursor must have a current record buffer; its record ID is the entry's reference.
void TVLMBTreeIndex::InsertRecord(TVLMCursor* Cursor) {
  if (Cursor == nullptr || Cursor->FCurrentRecordBuffer == nullptr) {
    throw EVLMException(10009, ErrorLNilPointer);
  }
  InsertEntry(SessionOf(Cursor), Cursor->FCurrentRecordBuffer, Cursor->FCurrentRecordID);
}

// Removes the cursor's record entry. It tries the remembered position first, then a search from
// the root; an entry found by neither is refused.
void TVLMBTreeIndex::DeleteRecord(TVLMCursor* Cursor) {
  if (Cursor == nullptr || Cursor->FCurrentRecordBuffer == nullptr) {
    throw EVLMException(10009, ErrorLNilPointer);
  }
  if (RootPageNo() == -1) throw EVLMException(20027, ErrorABTreeDeleteEntryNotFound);
  const int32_t session = SessionOf(Cursor);
  // The tree changes from here on, which invalidates probes and appends noted before.
  ++FTreeChanges;
  const TVLMKeyBuffer key = MakeKey(Cursor->FCurrentRecordBuffer);
  uint8_t reference[kReferenceSize];
  EncodeReference(Cursor->FCurrentRecordID, reference);
  // The pages of the walk below are fetched, changed and released under one entry of the
  // cache's lock.
  const TVLMPageManager::THold hold(Source().PageManager());
  const uint64_t stamp = StampNow();
  if (TRememberedPosition* position = Remembered(session, Cursor->FCurrentRecordID, stamp)) {
    if (DeleteAtRemembered(session, stamp, *position, key.data(), reference)) return;
  }
  TVLMKeyPath path;
  if (!GetRoot(session)->DeleteLeafEntry(session, key.data(), path, reference)) {
    throw EVLMException(20027, ErrorABTreeDeleteEntryNotFound);
  }
}

// Moves the record's entry when its key changed. The old key comes from the stored record, the new
// key from the cursor's buffer, and the reference stays the same.
void TVLMBTreeIndex::UpdateRecord(TVLMCursor* Cursor) {
  if (Cursor == nullptr || Cursor->FCurrentRecordBuffer == nullptr) {
    throw EVLMException(10009, ErrorLNilPointer);
  }
  const int32_t session = SessionOf(Cursor);
  ++FTreeChanges;
  TVLMBaseRecordManager* records = Table().RecordManager();
  if (records == nullptr) throw EVLMException(10009, ErrorLNilPointer);
  // A zero-filled buffer of one stored record, which receives the stored version of the cursor's
  // record.
  std::vector<uint8_t> old(static_cast<size_t>(records->RecordSize()), 0);
  if (!Table().ReadStoredRecord(Cursor, session, old.data()))
    throw EVLMException(20027, ErrorABTreeDeleteEntryNotFound);
  const TVLMKeyBuffer oldKey = MakeKey(old.data());
  const TVLMKeyBuffer newKey = MakeKey(Cursor->FCurrentRecordBuffer);
  // Equal keys leave the entry where it is, though FTreeChanges has already advanced.
  if (FKeyRef.CompareKeys(oldKey.data(), newKey.data()) == 0) return;
  if (RootPageNo() == -1) throw EVLMException(20027, ErrorABTreeDeleteEntryNotFound);
  const TVLMPageManager::THold hold(Source().PageManager());
  uint8_t reference[kReferenceSize];
  EncodeReference(Cursor->FCurrentRecordID, reference);
  TVLMKeyPath path;
  if (!GetRoot(session)->DeleteLeafEntry(session, oldKey.data(), path, reference)) {
    throw EVLMException(20027, ErrorABTreeDeleteEntryNotFound);
  }
  path.Clear();
  // The new entry is inserted from the root with a fresh path, after the old one has been deleted.
  GetRoot(session)->InsertLeafEntry(session, newKey.data(), path, reference);
}
