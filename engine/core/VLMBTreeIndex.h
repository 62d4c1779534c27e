// TVLMBTreeIndex: the B-tree index, the one implementation of TVLMIndex (VLMIndex.h). Every index
// of every table is a B+-tree of node pages (VLMBTreeNode.h) in the page cache that the index
// manager gives it (the table's page manager, or its temporary page manager for a temporary
// index). It keeps one leaf entry (key, record reference) per record, answers positions, record
// numbers and approximate range counts, scans ranges under search conditions, removes
// duplicates for DISTINCT and checks unique keys. The index definition holds the root page
// number; -1 means the tree has no pages yet, and the first insert makes the root.
//
// Leaf reference (ReferenceSize 6 bytes, little-endian):
//   offset  size  meaning
//   0       4     record ID page number (u32)
//   4       2     record ID item number (u16)
//
// Positions are TVLMBTreePosition objects (a TVLMKeyPath from the root to a leaf entry). The
// state of one range scan is a TVLMBTreeSearchInfo: a 10-byte record of fixed layout (table
// below) plus the two paths it names, held by value inside the info; the record names the paths
// by 4-byte handles into the info, never by pointers.
//
// Remembered positions. The index remembers the last few positions it reached (the entry a
// search found, a step moved to, a range scan hit), each with its session and the page cache's
// change stamp (VLMPageCache.h) as it stood before the position was found: the path from the
// root to the leaf entry, the leaf's sibling links and a window of its record references. While
// the stamp stays the same the tree is as it was, so a step from a remembered record moves
// along the leaf without searching from the root, a delete of it removes the entry where it
// stands, and a search for it answers at once; once the stamp moved (any change, commit or
// rollback of the table's pages, by any cursor) the full search runs as before. Likewise the
// check of a unique key that met no equal key on a single route from the root remembers the
// leaf it reached, and the insert of that key that follows starts there: while the stamp stays
// the same, or while this index has changed nothing in its tree and the cache's outside-change
// stamp stays the same (the record's own pages, written between the check and the insert, move
// the change stamp but not the tree). A key inserted that way at the end of the rightmost leaf
// (every inner level on its last entry) without a split is the largest key of the tree: while
// this index has changed nothing in its tree since, for the same session, and the outside-change
// stamp stays the same (a commit or rollback moves it), the check of a key above it (an
// ascending key such as an autoincrement value) meets no equal key and goes to that leaf's end
// without reading a page. Answers are the same either way.
//
// Sorted build (BuildSorted). The entries of every record are gathered as a leaf lays them out
// (key, reference), put in key order (a stable order: equal keys keep record-manager order)
// and written bottom-up: each level's entries spread evenly over the fewest pages that hold
// them, so that every page is full or nearly (fuller than inserts leave them), the pages of a
// level linked both ways; the first key and the page number of each page make the entries of
// the level above (entry 0 of the level's first page zero, as a root split leaves it), until
// one level fits the root page, which keeps its number. A unique check compares neighbours in
// that order: two equal keys are a duplicate.
//
// Ownership: the index owns its key reference and its page source; every page an operation
// fetches is released before it returns. The index manager, the table data and the page manager
// are not owned and must outlive the index.
//
// Failures (EVLMException): 20027 DeleteRecord / UpdateRecord of an entry that is not there;
// 20053 GetRecordBuffer with grmCurrent; 20068 / 20069 an empty path asked for its record or its
// neighbour; 20070 / 20071 a sibling link of -1 where a neighbour must be; 20074 a record number
// asked of an empty index; 20075 a record number past the end; 20076 / 20077 nil bitmap / search
// info; 20078 / 20079 bad FindRecord parameters; 10384 / 10385 nil positions; 10009 an index that
// is neither created nor opened, or has no manager or table. The node pages' errors pass
// through; a failed insert, delete or update leaves the pages it changed in the session's dirty
// list for its CancelChanges.
// Threads: used under the table data object's lock. The page steps of one insert (the unique
// check's walk, the entry's walk and its splits), of one delete and of one update run under one
// THold of the page cache (VLMPageCache.h): the cache's lock is entered once per operation,
// innermost in the lock order, and the walks take no other lock meanwhile (the page source's
// synchronisation predicate reads the table's state without a lock).
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/VLMBTreeKey.h"
#include "engine/core/VLMBTreeNode.h"
#include "engine/core/VLMIndex.h"
#include "platform/ByteOrder.h"

class TVLMTableData;

// A position in one index.
class TVLMBTreePosition : public TVLMIndexPosition {
 public:
  TVLMKeyPath Path;
};

// The state of one range scan.
// Record layout (kSize bytes, little-endian):
//   offset  size  meaning
//   0       1     direction: 1 forward, 0 backward
//   1       1     positioned: 0 until the first hit
//   2       4     end path handle (int32): 0 = no end path, else kEndPathHandle
//   6       4     current path handle (int32): kCurrentPathHandle
// A handle names one of the paths held inside this info; handles other than those are invalid.
class TVLMBTreeSearchInfo : public TVLMIndexSearchInfo {
 public:
  static constexpr int32_t kSize = 10;
  static constexpr int32_t kDirectionOffset = 0;
  static constexpr int32_t kPositionedOffset = 1;
  static constexpr int32_t kEndPathOffset = 2;
  static constexpr int32_t kCurrentPathOffset = 6;
  static constexpr int32_t kCurrentPathHandle = 1;
  static constexpr int32_t kEndPathHandle = 2;

  TVLMBTreeSearchInfo();

  bool Forward() const { return FRecord[kDirectionOffset] == 1; }
  void SetForward(bool value) { FRecord[kDirectionOffset] = value ? 1 : 0; }
  bool Positioned() const { return FRecord[kPositionedOffset] != 0; }
  void SetPositioned(bool value) { FRecord[kPositionedOffset] = value ? 1 : 0; }
  // The end path of a scan that started at its start condition's first entry with no end
  // condition of its own is found when the scan first steps on (a first hit lies within it).
  bool EndPending() const { return FEndPending; }
  void SetEndPending(bool value) { FEndPending = value; }
  // The end path, or nil when the scan has none.
  TVLMKeyPath* EndPath();
  // Makes the end path exist (cleared) and returns it.
  TVLMKeyPath& CreateEndPath();
  TVLMKeyPath& CurrentPath();
  const std::array<uint8_t, kSize>& Record() const { return FRecord; }

 private:
  TVLMKeyPath* PathOfHandle(int32_t handle);

  std::array<uint8_t, kSize> FRecord{};
  bool FEndPending = false;
  TVLMKeyPath FCurrentPath;
  // Made by CreateEndPath: most searches (a key looked up, a scan from its first entry) never
  // have one, and a path is a few hundred bytes to set up.
  std::optional<TVLMKeyPath> FEndPath;
};

class TVLMBTreeIndex : public TVLMIndex {
 public:
  // Requires: IndexManager is not nil and outlives the index.
  explicit TVLMBTreeIndex(TVLMBaseIndexManager* IndexManager);
  ~TVLMBTreeIndex() override;

  // ---- TVLMIndex slots --------------------------------------------------------------------
  // Builds the key reference, adds an empty root leaf on the cursor's session and stores its
  // page number in IndexDef and the private copy, then enters every record of the table (read
  // in record-manager order) into the tree.
  void CreateIndex(TVLMCursor* Cursor, TVLMIndexDef& IndexDef) override;
  // The records stored so far go in by the sorted build ("Sorted build" above), their keys
  // (not the records) held in memory meanwhile. Under a TVLMUniqueBuildCheck
  // (VLMUniqueBuildCheck.h) a unique or primary index over two records whose keys are equal
  // and hold no null is refused (30320 / 30319, RefuseEqualKeys) before its levels are
  // written; the index manager then frees the root.
  void CreateIndexSorted(TVLMCursor* Cursor, TVLMIndexDef& IndexDef) override;
  // Frees every page of the tree (when the session applies its changes); no root afterwards.
  void DropIndex(int32_t SessionID) override;
  void OpenIndex(const TVLMIndexDef& IndexDef) override;
  // grmNext / grmPrior from the info's record (its key is in the info's record buffer), or from
  // the first / last position; the record found is read by the record manager into the info's
  // buffer. No neighbour: grrEOF with LastPosition (next) or grrBOF with FirstPosition (prior);
  // the info's record not in the index: grrError. Failure: 20053 for grmCurrent.
  void GetRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo) override;
  // The step of GetRecordBuffer from a remembered position of the info's record (see
  // "Remembered positions"); false, with nothing done, when there is none.
  bool StepWithoutKey(int32_t SessionID, TVLMNavigationInfo& NavigationInfo) override;
  // From a remembered position of the info's record the record is only checked to be there
  // (Record.Exists); it is read when the index searches from its key, or when the step ends
  // without reading another record into the buffer.
  void StepFromRecord(int32_t SessionID, TVLMNavigationInfo& NavigationInfo,
                      TStepRecord& Record) override;
  std::unique_ptr<TVLMIndexPosition> CreateIndexPosition() override;
  void FreeIndexPosition(std::unique_ptr<TVLMIndexPosition>& Position) override;
  // Position must come from CreateIndexPosition of a B-tree index. Whether the entry was found
  // is told by GetIndexPositionFound (the slot returns nothing).
  void GetIndexPosition(int32_t SessionID, const TVLMRecordID& RecordID,
                        const uint8_t* RecordBuffer, TVLMIndexPosition& Position) override;
  int32_t CompareRecordPositionsInIndex(const TVLMIndexPosition& Position1,
                                        const TVLMIndexPosition& Position2) override;
  // -1 when the record is not in the index. With an active bitmap only its visible records
  // count (the record itself included).
  int64_t GetRecNoByRecordID(int32_t SessionID, const TVLMRecordID& RecordID,
                             const uint8_t* RecordBuffer, TVLMRecordBitmap* Bitmap) override;
  // RecNo is 1-based; a number below 1 reads as 1 (the first record). Failure: 20074 on an
  // empty index; 20075 past the last record.
  TVLMRecordID GetRecordIDByRecNo(int32_t SessionID, int64_t RecNo,
                                  TVLMRecordBitmap* Bitmap) override;
  void ApplyDistinctToRecordBitmap(int32_t SessionID, TVLMRecordBitmap& Bitmap) override;
  std::unique_ptr<TVLMIndexSearchInfo> CreateSearchInfo() override;
  void FreeSearchInfo(std::unique_ptr<TVLMIndexSearchInfo>& SearchInfo) override;
  // RecordBuffer is read (the current record's key when the scan continues from a record), not
  // written.
  bool FindRecord(int32_t SessionID, bool Restart, bool Forward,
                  const TVLMScanSearchCondition* StartCondition,
                  const TVLMScanSearchCondition* EndCondition, uint8_t* RecordBuffer,
                  TVLMRecordID& RecordID, TVLMIndexSearchInfo& SearchInfo) override;
  // Walks the leaves from the start condition's first entry to the end condition's last
  // (the start's when nil) by their right links. Failure: 20070 a leaf chain that ends before
  // the last entry, 20032 one that runs on past the file's pages, 20068 a link to a page that
  // is no leaf.
  bool CollectRange(int32_t SessionID, const TVLMScanSearchCondition& StartCondition,
                    const TVLMScanSearchCondition* EndCondition,
                    std::vector<TVLMRecordID>& RecordIDs) override;
  int32_t CompareRecordBuffersByIndex(const uint8_t* Buffer1, const uint8_t* Buffer2,
                                      int32_t KeyFieldCount) override;
  int32_t CompareConditions(const TVLMScanSearchCondition& Condition1,
                            const TVLMScanSearchCondition& Condition2) override;
  int64_t GetApproxRangeRecordCount(int32_t SessionID, int64_t TableRecordCount,
                                    const TVLMScanSearchCondition& Condition1,
                                    const TVLMScanSearchCondition& Condition2) override;
  bool CanInsertRecord(int32_t SessionID, const uint8_t* RecordBuffer) override;
  bool CanUpdateRecord(int32_t SessionID, const uint8_t* OldRecordBuffer,
                       const uint8_t* NewRecordBuffer) override;
  // Enters the cursor's record buffer under the cursor's current record ID.
  void InsertRecord(TVLMCursor* Cursor) override;
  // Removes the entry of the cursor's record buffer and current record ID (20027 when absent).
  void DeleteRecord(TVLMCursor* Cursor) override;
  // See "Sorted build" below. Failure: 20020 when the tree holds entries already.
  void BuildSorted(int32_t SessionID, const TBuildRecords& Records,
                   int64_t& FirstDuplicate) override;
  bool MarkKeyFields(std::vector<bool>& Fields) const override;
  // The old key comes from the record as the record manager still stores it, the new one from
  // the cursor's record buffer; equal keys change nothing. Failure: 20027 when the old entry (or
  // the stored record) is not there.
  void UpdateRecord(TVLMCursor* Cursor) override;

  // ---- Positions ---------------------------------------------------------------------------
  // False when there is no root (or no entry); else Path is cleared and filled.
  bool GetFirstPosition(int32_t SessionID, TVLMKeyPath& Path);
  bool GetLastPosition(int32_t SessionID, TVLMKeyPath& Path);
  // Moves to the neighbouring entry; false (path unchanged) at the end. Failure: 20069 on an
  // empty path; 20070 / 20071 a missing sibling.
  bool GetNextPosition(int32_t SessionID, TVLMKeyPath& Path);
  bool GetPriorPosition(int32_t SessionID, TVLMKeyPath& Path);
  bool GetPosition(int32_t SessionID, bool FromEnd, bool Forward, TVLMKeyPath& Path);
  // The record ID of the path's leaf entry. Failure: 20068 on an empty path.
  void GetRecordID(int32_t SessionID, const TVLMKeyPath& Path, TVLMRecordID& RecordID);
  // Finds the entry (key of RecordBuffer, RecordID); false when absent, when there is no root or
  // when RecordBuffer is nil.
  bool FindPosition(int32_t SessionID, const TVLMRecordID& RecordID, const uint8_t* RecordBuffer,
                    TVLMKeyPath& Path);
  // Whether the last GetIndexPosition found its entry.
  bool GetIndexPositionFound() const override { return FLastPositionFound; }

  // Checks the tree's order and links (the node pages' CheckIntegrity); nothing without a root.
  void CheckIntegrity(int32_t SessionID);
  int32_t RootPageNo() const { return FIndexDef ? FIndexDef->RootPageNo : -1; }
  TVLMBTreeKeyRef& KeyRef() { return FKeyRef; }

  static void EncodeReference(const TVLMRecordID& RecordID, uint8_t* Reference) {
    StoreLE32(Reference + kReferencePageNoOffset, RecordID.PageNo);
    StoreLE16(Reference + kReferenceItemNoOffset, RecordID.PageItemNo);
  }
  static TVLMRecordID DecodeReference(const uint8_t* Reference) {
    TVLMRecordID id{};
    id.PageNo = LoadLE32(Reference + kReferencePageNoOffset);
    id.PageItemNo = LoadLE16(Reference + kReferenceItemNoOffset);
    return id;
  }
  // The leaf reference layout above.
  static constexpr uint16_t kReferenceSize = 6;
  static constexpr int32_t kReferencePageNoOffset = 0;
  static constexpr int32_t kReferenceItemNoOffset = 4;

 private:
  // See "Remembered positions" above.
  struct TRememberedPosition {
    bool Valid = false;
    int32_t SessionID = 0;
    uint64_t Stamp = 0;
    TVLMRecordID RecordID{0, 0};  // the record of the leaf entry
    TVLMKeyPath Path;             // root to the leaf entry
    // The entry of the same leaf it stood on before its last step (-1: none), so that the
    // record a step started from (a record being deleted after its neighbour was found) is
    // still found where it stands.
    int32_t PreviousEntryNo = -1;
    TVLMRecordID PreviousRecordID{0, 0};
    int32_t LeftPageNo = -1;      // the leaf's siblings
    int32_t RightPageNo = -1;
    int32_t WindowFirst = 0;  // the leaf entry whose reference is References[0]
    std::vector<TVLMRecordID> References;
  };
  // See "Remembered positions" above: where a checked key would go.
  struct TInsertProbe {
    bool Valid = false;
    int32_t SessionID = 0;
    uint64_t Stamp = 0;
    uint64_t OutsideStamp = 0;  // the cache's outside-change stamp with Stamp
    uint64_t TreeChanges = 0;   // FTreeChanges then
    std::vector<uint8_t> Key;
    TVLMKeyPath Path;  // the inner levels, root first
    int32_t LeafPageNo = -1;
    // Made from FLastAppend: its Path and LeafPageNo stand for the two above.
    bool AtLastAppend = false;
  };
  // See "Remembered positions" above: the last key inserted after a probe, when it went to the
  // end of the rightmost leaf without a split (the largest key of the tree then).
  struct TLastAppend {
    bool Valid = false;
    int32_t SessionID = 0;
    uint64_t OutsideStamp = 0;  // the cache's outside-change stamp after the insert
    uint64_t TreeChanges = 0;   // FTreeChanges after the insert
    int32_t RootPageNo = -1;
    std::vector<uint8_t> Key;
    TVLMKeyPath Path;  // the inner levels, root first, each on its last entry
    int32_t LeafPageNo = -1;
  };
  static constexpr size_t kRememberedPositions = 4;
  static constexpr int32_t kFirstReferenceWindow = 8;
  // A window that reaches the end of the leaf in the direction of the step.
  static constexpr int32_t kWholeLeaf = INT32_MAX;

  // The change stamp now (a store with a state is asked for it first, so that a change made
  // by another process is seen).
  uint64_t StampNow();
  // StampNow for the steps of a scan, which ask for it once a record: the store's state is
  // looked at through TVLMPageManager::LookAtState, which a file's cache answers without asking
  // while nothing can have moved since the last look here (FStateLookEpoch, its epoch).
  uint64_t StepStampNow();
  uint64_t FStateLookEpoch = 0;
  // The position of that record remembered for that session at that stamp, or nil.
  TRememberedPosition* Remembered(int32_t SessionID, const TVLMRecordID& RecordID,
                                  uint64_t Stamp);
  // Remembers Path (ending on an entry of Leaf) as found at Stamp.
  TRememberedPosition& Remember(int32_t SessionID, uint64_t Stamp, const TVLMKeyPath& Path,
                                const TVLMBTreePage& Leaf);
  // Moves the position to the next (Forward) or prior entry; false (unchanged) at the end.
  // The position is not valid after a failure.
  bool StepRemembered(int32_t SessionID, TRememberedPosition& Position, bool Forward);
  // The step of StepRemembered within the position's leaf and its window of references, the
  // common step of a scan: nothing is read. False (nothing changed) when it leaves either.
  // Requires: the position's path is not empty.
  [[gnu::always_inline]] inline bool StepWithinWindow(TRememberedPosition& Position, bool Forward);
  // StepRemembered past the end of the position's leaf: onto the neighbouring leaf.
  [[gnu::noinline]] bool StepToNeighbourLeaf(int32_t SessionID, TRememberedPosition& Position,
                                             bool Forward);
  // The remembered position of RecordID at Stamp stepped on (Moved false at the end of the
  // index); nil, with nothing moved, when there is none or the stamp moved during the step.
  TRememberedPosition* StepFromRemembered(int32_t SessionID, uint64_t Stamp,
                                          const TVLMRecordID& RecordID, bool Forward, bool& Moved);
  // Sets GetRecordBuffer's answer for a step that ended on Position (Moved) or at the end, and
  // reads the record reached (through GetRecordBufferUnderTableLock when TableLockHeld).
  [[gnu::always_inline]] inline void AnswerStep(TVLMNavigationInfo& NavigationInfo,
                                                const TRememberedPosition* Position, bool Moved,
                                                bool TableLockHeld);
  // The record of the position's leaf entry EntryNo, from the window of references (read from
  // the leaf, in the direction of the step, when it does not hold it).
  TVLMRecordID RememberedReference(int32_t SessionID, TRememberedPosition& Position,
                                   int32_t EntryNo, bool Forward);
  // Reads the window of references of Leaf (the position's leaf) from EntryNo on in the
  // direction of the step, at most Window of them. Failure: 20068 when EntryNo is not an entry
  // of a leaf.
  static void ReadReferenceWindow(TRememberedPosition& Position, const TVLMBTreePage& Leaf,
                                  int32_t EntryNo, bool Forward, int32_t Window);
  // Deletes the entry (Key, Reference) where the position stands; false when it does not stand
  // there (nothing changed).
  bool DeleteAtRemembered(int32_t SessionID, uint64_t Stamp, TRememberedPosition& Position,
                          const uint8_t* Key, const uint8_t* Reference);
  void ForgetPositions();
  // Descends towards Key as a search for an equal key does, as long as every inner node leaves
  // one child to look at: the leaf reached, with the inner levels in Path; nil when some node
  // leaves more than one (or the tree is too deep for a path).
  TVLMBTreePagePtr SingleRouteToLeaf(int32_t SessionID, const uint8_t* Key, TVLMKeyPath& Path);
  // The record ID of the path's leaf entry (20068 when the path does not end on one); the
  // position is remembered as found at Stamp. Leaf, when given, is the page the path ends on,
  // held already.
  void ReadAndRemember(int32_t SessionID, uint64_t Stamp, const TVLMKeyPath& Path,
                       TVLMRecordID& RecordID, TVLMBTreePagePtr Leaf = nullptr);
  // The leaf page the path ends on (Held, when given and that page, else read). Failure: 20068
  // when the path is empty or does not end on an entry of a leaf.
  TVLMBTreePagePtr LeafOfPath(int32_t SessionID, const TVLMKeyPath& Path,
                              TVLMBTreePagePtr Held = nullptr);
  // FindPosition by a search from the root.
  bool SearchPosition(int32_t SessionID, const TVLMRecordID& RecordID,
                      const uint8_t* RecordBuffer, TVLMKeyPath& Path);

  TVLMTableData& Table() const;
  // Makes the key reference and the page source for the private definition.
  void Prepare();
  TVLMBTreePageSource& Source();
  TVLMBTreePagePtr GetRoot(int32_t SessionID);
  TVLMKeyBuffer MakeKey(const uint8_t* RecordBuffer) const;
  // The first steps of both creations: the definition taken, an empty root page made (its
  // number in IndexDef and the private copy). Answers the cursor's session.
  int32_t CreateRoot(TVLMCursor* Cursor, TVLMIndexDef& IndexDef);
  void InsertEntry(int32_t SessionID, const uint8_t* RecordBuffer, const TVLMRecordID& RecordID);
  // The sorted build of Count entries laid out as on a leaf (key, reference) in Entries, in
  // record-manager order: the root made or checked empty (20020), the entries put in key
  // order, the unique check, and the levels written (the vector is reused meanwhile). With
  // RefuseDuplicates, a unique or primary index over two equal keys without a null part is
  // refused before any level is written (RefuseEqualKeys).
  void BuildFromEntries(int32_t SessionID, std::vector<uint8_t>& Entries, size_t Count,
                        int64_t& FirstDuplicate, bool RefuseDuplicates = false);
  // The sort of BuildFromEntries for a key of one 8-bit text column: the same order, by a
  // prefix of collation weights made once per entry (AnsiPrimaryPrefix; a radix sort where the
  // prefixes alone decide), the rest by CompareKeys. Entries: Count entries in, Count entries out
  // (in key order, Origin as VLMSortEntries gives it).
  void SortByTextPrefixes(std::vector<uint8_t>& Entries, size_t Count,
                          std::vector<uint32_t>& Origin) const;
  // Raises 30319 (primary) or 30320 (unique) "... '%s' violated. Duplicate found." with the
  // index's name when two of the Count entries in key order in Entries have equal keys and
  // none of their key columns is null (keys with a null stand apart, as they do for CREATE
  // UNIQUE INDEX).
  void RefuseEqualKeys(const std::vector<uint8_t>& Entries, size_t Count) const;
  // The levels of a sorted build: Count leaf entries in Entries (laid out as on a leaf; the
  // vector is reused for the levels above), in key order as LeafOrder lists them (empty: as
  // they stand), under Root, an empty root leaf.
  void WriteSortedLevels(int32_t SessionID, TVLMBTreePage& Root, std::vector<uint8_t>& Entries,
                         size_t Count, const std::vector<uint32_t>& LeafOrder);
  // Whether the tree is as the insert probe found it (TreeChanges: FTreeChanges before the
  // insert that asks).
  bool TreeUnchangedSinceProbe(uint64_t TreeChanges);
  // The check of a key above the last appended one (FLastAppend) while the tree is as that
  // insert left it: the probe made from it, true; false (nothing changed) otherwise.
  bool ProbeAfterLastAppend(int32_t SessionID, const TVLMKeyBuffer& Key, uint64_t Stamp,
                            uint64_t Outside);
  // FInsertProbe made valid for Key as the check saw the tree (Stamp, Outside, FTreeChanges now);
  // its Path and LeafPageNo are the caller's to set unless AtLastAppend (FLastAppend's stand
  // for them then).
  void NoteInsertProbe(int32_t SessionID, const TVLMKeyBuffer& Key, uint64_t Stamp,
                       uint64_t Outside, bool AtLastAppend);
  // After Key was inserted with Reference on Leaf through a probe's Path (EntriesBefore: the
  // leaf's entries before): FLastAppend set when the entry went to the end of the rightmost
  // leaf without a split, else forgotten. Path may be FLastAppend's own.
  void NoteLastAppend(int32_t SessionID, const TVLMKeyBuffer& Key, const uint8_t* Reference,
                      const TVLMKeyPath& Path, TVLMBTreePage& Leaf, int32_t EntriesBefore);
  // Leaf, when given, gets the leaf of the position found by a search for StartCondition as the
  // search left it (empty when the position came otherwise).
  bool GetCurrentPosition(int32_t SessionID, bool Restart, TVLMBTreeSearchInfo& SearchInfo,
                          const TVLMRecordID& RecordID, const uint8_t* RecordBuffer,
                          const TVLMScanSearchCondition* StartCondition, bool Forward,
                          TVLMBTreePagePtr* Leaf = nullptr);
  bool GetEndPosition(int32_t SessionID, bool Forward, TVLMBTreeSearchInfo& SearchInfo,
                      const TVLMScanSearchCondition* EndCondition,
                      const TVLMScanSearchCondition* StartCondition);
  // FindByCondition on the root comparing only FieldCount parts of the condition's key; Leaf,
  // when given, gets the leaf page of the entry found.
  bool FindByCondition(int32_t SessionID, bool First, TVLMKeyPath& Path,
                       const TVLMScanSearchCondition& Condition, TVLMBTreePagePtr* Leaf = nullptr);

  TVLMBTreeKeyRef FKeyRef;
  std::unique_ptr<TVLMBTreePageSource> FSource;
  bool FLastPositionFound = false;
  std::array<TRememberedPosition, kRememberedPositions> FRemembered;
  size_t FNextRemembered = 0;
  size_t FLastRemembered = 0;  // the slot Remembered or Remember answered last
  TInsertProbe FInsertProbe;
  TLastAppend FLastAppend;
  // The search information the last finished search gave back, for the next one to take (each
  // FindKey through the table runs one search).
  std::unique_ptr<TVLMBTreeSearchInfo> FSpareSearchInfo;
  // Moves on with every change this index makes to its tree (insert, delete, update, drop,
  // creation, reopening).
  uint64_t FTreeChanges = 0;
};
