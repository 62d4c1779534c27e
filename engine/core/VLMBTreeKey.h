// B-tree keys and paths: the key layout of one index (TVLMBTreeKeyRef), built from the index's
// columns, with the comparison that orders the tree; and a position in a tree (TVLMKeyPath),
// the pages and entry numbers from the root to a leaf entry.
//
// Key buffer layout (KeySize bytes, no padding), one part per index column in column order:
//   offset            | size          | meaning
//   ------------------+---------------+-------------------------------------------------------
//   part.KeyOffset    | 1             | null flag: 1 = null, 0 = not null
//   part.KeyOffset+1  | part.Size - 1 | the field's memory data as laid out in a record buffer
//                                       (strings zero-terminated; left as they were when null)
// So (integer, string of 10 characters) with memory sizes 4 and 11 is 5 + 12 = 17 bytes, the
// second part at offset 5.
//
// Order (CompareKeys): part by part over the first ComparedPartCount parts, each by
// CompareValueBuffersForOrder of its storage type (nulls first, text by the fixed collation,
// platform/Collation.h), negated for a descending column; the first unequal part decides.
// Equal keys are not ordered by their record references; references are only tested for
// equality. Key bytes may come from a damaged page: a text part is read only up to its own
// size, whether or not it holds a terminator.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/VLMScratchBuffer.h"
#include "engine/foundation/VLMFieldTypes.h"

class TVLMIndexDef;
class TVLMFieldDefs;

inline constexpr int32_t kVLMKeyPathMaxItems = 32;

// One key part: one index column.
struct TVLMKeyPart {
  int32_t KeyOffset = 0;     // offset of the part (its null byte) in the key buffer
  int32_t RecordOffset = 0;  // the field's memory offset in a record buffer
  int32_t FieldNo = 0;       // the field's position in the field definitions (its null flag)
  int32_t Size = 0;          // the field's memory size + 1 (the null byte)
  TVLMBaseFieldType BaseType = bftUnknown;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// The key layout of one index. Owns its parts; holds no buffers.
class TVLMBTreeKeyRef {
 public:
  TVLMBTreeKeyRef() = default;

  int32_t GetPartCount() const { return static_cast<int32_t>(Parts.size()); }
  // Failure: ERangeError for a negative count.
  void SetPartCount(int32_t count);

  // Builds the layout from the index definition's columns over the table's field definitions:
  // part count and compared part count = column count, key offsets by running sum. The
  // reference size is left as it is (the index sets it).
  // Failure: 20045 "Pointer is nil" when fieldDefs is nil; 20043 "Cannot find index field
  // '%s'" for a column whose field is missing; EIntOverflow for a key beyond int32. The layout
  // is unchanged after a failure.
  void Assign(const TVLMIndexDef& indexDef, const TVLMFieldDefs* fieldDefs);

  // Fills `key` (KeySize bytes) from a record buffer laid out by the same field definitions,
  // over all parts whatever ComparedPartCount is. A null field sets its null byte to 1 and
  // leaves its data bytes as they were.
  void MakeKeyFromRecordBuffer(const uint8_t* recordBuffer, uint8_t* key) const;

  // Negative, 0 or positive as key1 sorts before, with or after key2 (see the order above).
  // Failure: the comparison's errors for a storage type without an order (30047) and the
  // collation's (30045, 30046).
  int32_t CompareKeys(const uint8_t* key1, const uint8_t* key2) const;

  // One part of a signed 32-bit integer (its null byte, then 4 bytes): nulls first, ascending.
  static int32_t CompareInt32Part(const uint8_t* part1, const uint8_t* part2) {
    const bool null1 = part1[0] == 1, null2 = part2[0] == 1;
    if (null1 || null2) return null1 && null2 ? 0 : (null1 ? -1 : 1);
    int32_t a = 0, b = 0;
    std::memcpy(&a, part1 + 1, sizeof a);
    std::memcpy(&b, part2 + 1, sizeof b);
    return a < b ? -1 : (b < a ? 1 : 0);
  }

  // One part of 8-bit text (bftChar or bftVarchar: its null byte, then Size - 1 bytes of text
  // up to a zero): nulls first, then by the 8-bit collation (case ignored when the part says
  // so). Failure: the collation's (30045).
  static int32_t CompareText8Part(const TVLMKeyPart& part, const uint8_t* part1,
                                  const uint8_t* part2);

  // True when the two references are equal over `size` bytes (true for size 0).
  static bool CompareReferences(const void* reference1, const void* reference2, int32_t size);

  // A zero-filled key buffer of KeySize bytes from the engine memory manager; the caller frees
  // it with FreeAndNilKeyBuffer.
  uint8_t* AllocKeyBuffer() const;
  static void FreeAndNilKeyBuffer(uint8_t*& key);

  int32_t KeySize = 0;
  uint16_t ReferenceSize = 0;
  int32_t ComparedPartCount = 0;
  std::vector<TVLMKeyPart> Parts;

 private:
  int32_t ComparePart(const TVLMKeyPart& part, const uint8_t* key1, const uint8_t* key2) const;
};

// A zero-filled key buffer of one key reference's KeySize bytes (at least one), held inline
// when it is small (most keys) and on the heap otherwise. For keys that live only during one
// operation.
class TVLMKeyBuffer : public TVLMScratchBuffer<192> {
 public:
  explicit TVLMKeyBuffer(int32_t size)
      : TVLMScratchBuffer<192>(size > 0 ? static_cast<size_t>(size) : 1) {}
};

struct TVLMKeyPathItem {
  int32_t PageNo = -1;
  int32_t EntryNo = 0;     // 0-based
  int32_t EntryCount = 0;  // entries of that page when the item was recorded
};

// A position in one tree: item 0 is the root page, the last item the leaf entry. A tree is at
// most kVLMKeyPathMaxItems levels deep. Level is where the tree operations read and write the
// next item; ItemCount is how many items hold a position.
class TVLMKeyPath {
 public:
  TVLMKeyPath() = default;

  void Clear() {
    ItemCount = 0;
    Level = 0;
  }
  // Writes the item at the current level; level and item count grow by 1.
  // Failure: ERangeError when the level is outside 0..31 (nothing changes).
  void AddItem(int32_t pageNo, int32_t entryNo, int32_t entryCount);
  // Level and item count shrink by 1. Failure: ERangeError on an empty path.
  void DeleteLastItem();
  void IncLevel() { ++Level; }
  void DecLevel() { --Level; }
  // Failure: ERangeError when the level is outside 0..31.
  int32_t GetCurrentPageNo() const;
  void SetCurrentPageNo(int32_t pageNo);
  // The item at the current level. Failure: ERangeError outside 0..31.
  TVLMKeyPathItem& CurrentItem();
  // Failure: ERangeError outside 0..ItemCount-1.
  const TVLMKeyPathItem& Item(int32_t index) const {
    if (index < 0 || index >= ItemCount || index >= kVLMKeyPathMaxItems) RaiseRange();
    return FItems[static_cast<size_t>(index)];
  }
  TVLMKeyPathItem& Item(int32_t index) {
    if (index < 0 || index >= ItemCount || index >= kVLMKeyPathMaxItems) RaiseRange();
    return FItems[static_cast<size_t>(index)];
  }

  // True when one of the first ItemCount items has that page number.
  bool PageExists(int32_t pageNo) const;
  // -1, 0 or 1 as this position lies before, on or after `other` in the same tree.
  // Failure: 20051 "Invalid index key path" for different item counts, 20052 for a different
  // page at some level (nothing changes).
  int32_t Compare(const TVLMKeyPath& other) const;
  // The position as a fraction of the tree, 0 up to but excluding 1 (0 for an empty path),
  // weighing each level's entry number by the entry counts of the levels below it.
  // Failure: EIntOverflow when the weights pass int64.
  double GetApproxRecNoInPercents() const;

  int32_t ItemCount = 0;
  int32_t Level = 0;

 private:
  [[noreturn]] static void RaiseRange();

  std::array<TVLMKeyPathItem, kVLMKeyPathMaxItems> FItems{};
};
