// Small records and one-byte enumerations shared by the engine's subsystems: record IDs and their
// order per engine kind, lock and navigation kinds, search conditions, constraint kinds,
// encryption settings, record-buffer null flags and temporary names.
//
// The ordinals of every enumeration here are stored in files, streams and record buffers:
// never reorder them.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/foundation/VLMDefaults.h"

// A record's address: page number and item number on the page. 6 bytes, packed, little-endian
// when copied into a buffer (PageNo at offset 0, PageItemNo at offset 4).
#pragma pack(push, 1)
struct TVLMRecordID {
  uint32_t PageNo;
  uint16_t PageItemNo;
};
#pragma pack(pop)
static_assert(sizeof(TVLMRecordID) == 6);

inline bool operator==(const TVLMRecordID& a, const TVLMRecordID& b) {
  return a.PageNo == b.PageNo && a.PageItemNo == b.PageItemNo;
}

// How record IDs of one engine kind are ordered.
enum TVLMRecordIDOrder : uint8_t {
  rioDisk,       // PageNo as a signed int32, then PageItemNo
  rioMemory,     // PageNo alone, as a signed int32
  rioTemporary,  // the 48-bit number PageItemNo * 2^32 + PageNo
};

// The order of an array's engine kind: the in-memory flag wins over the temporary flag.
constexpr TVLMRecordIDOrder RecordIDOrderFor(bool isMemoryEngine, bool isTemporaryEngine) {
  return isMemoryEngine ? rioMemory : (isTemporaryEngine ? rioTemporary : rioDisk);
}

// -1, 0 or 1 as a orders before, with or after b.
int CompareRecordID(const TVLMRecordID& a, const TVLMRecordID& b, TVLMRecordIDOrder order);

// Shared enumerations, one byte each.
enum TVLMLockType : uint8_t { ltIS, ltS, ltIRW, ltRW, ltU, ltX };
enum TVLMLockObjectType : uint8_t { lotDatabase, lotTable, lotRecord };
enum TVLMCompareResult : uint8_t { cmprEqual, cmprLower, cmprGreater, cmprLeftNull, cmprRightNull, cmprBothNull };
// Reads as "record key <op> condition key": scLower means record key < condition key.
enum TVLMSearchCondition : uint8_t { scNone, scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual };
// Whether a comparison result (record key against condition key: negative, 0 or positive)
// satisfies Condition; false for scNone and values outside the enumeration.
inline bool VLMSearchConditionHolds(TVLMSearchCondition Condition, int32_t Compared) {
  switch (Condition) {
    case scEqual:
      return Compared == 0;
    case scLower:
      return Compared < 0;
    case scGreater:
      return Compared > 0;
    case scLowerEqual:
      return Compared <= 0;
    case scGreaterEqual:
      return Compared >= 0;
    default:
      return false;
  }
}
enum TVLMKeySearchType : uint8_t { kstFirst, kstLast, kstAny };
enum TVLMGetRecordMode : uint8_t { grmCurrent, grmNext, grmPrior };
enum TVLMGetRecordResult : uint8_t { grrOK, grrBOF, grrEOF, grrError };
enum TVLMBookmarkFlag : uint8_t { abfCurrent, abfBOF, abfEOF, abfInserted };
enum TVLMKeyIndex : uint8_t { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };
enum TVLMBLOBOpenMode : uint8_t { bomWrite, bomRead, bomReadWrite };
enum TVLMTablePageType : uint8_t { tptRowStart, tptRowContinue, tptVarchar, tptBLOB };
enum TVLMAccessMode : uint8_t { amReadOnly, amReadWrite };
enum TVLMShareMode : uint8_t { smExclusive, smShared };
enum TVLMDBFileType : uint8_t { dbftUnknown, dbftTablesList, dbftActiveSessionsList };
enum TVLMJoinType : uint8_t { ajtCross, ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter };
enum TVLMUnionType : uint8_t { autUnion, autIntersect, autExcept };
enum TVLMTableType : uint8_t { attTable, attJoinedTable, attSubQuery };
enum TVLMQueryExprType : uint8_t { qetSelect, qetUnion, qetExcept, qetIntersect };
enum TVLMConstraintType : uint8_t { ctPK, ctFK, ctUnique, ctNotNull, ctCheck, ctFKAction };
enum TVLMConstraintForeignKeyAction : uint8_t { cfkaDefault, cfkaCascade, cfkaSetNull, cfkaSetDefault, cfkaNoAction };
enum TVLMConstraintForeignKeyMatchType : uint8_t { cfkmtDefault, cfkmtFull, cfkmtPartial };

// The cipher of a database, table or backup (0 = not encrypted).
enum TVLMCryptoAlgorithm : uint8_t {
  craNone,
  craRijndael_128,
  craRijndael_256,
  craBlowfish,
  craTwofish_128,
  craTwofish_256,
  craSquare,
  craDES_Single_8,
  craDES_Double_8,
  craDES_Double_16,
  craDES_Triple_8,
  craDES_Triple_16,
  craDES_Triple_24,
};
// The cipher's chaining mode.
enum TVLMCryptoMode : uint8_t { acmCTS, acmCBC, acmCFB, acmOFB };

inline constexpr size_t kVLMCryptoKeyBytes = 56;
inline constexpr size_t kVLMCryptoInitVectorBytes = 32;

// Encryption settings, passed to every encrypt and decrypt call. The key material is
// overwritten with zero bytes when the record is destroyed or cleared.
struct TVLMCryptoInfo {
  std::array<uint8_t, kVLMCryptoKeyBytes> Key{};  // raw key material
  uint16_t KeySize = 0;                           // key bytes to use when Password is empty
  std::array<uint8_t, kVLMCryptoInitVectorBytes> InitVector{};
  std::string Password;  // 8-bit text; empty = use the raw key
  TVLMCryptoAlgorithm CryptoAlgorithm = craNone;
  TVLMCryptoMode CryptoMode = acmCTS;
  bool UseInitVector = false;  // use the stored initialisation vector

  TVLMCryptoInfo() = default;
  TVLMCryptoInfo(const TVLMCryptoInfo&) = default;
  TVLMCryptoInfo& operator=(const TVLMCryptoInfo&) = default;
  ~TVLMCryptoInfo() { Clear(); }

  // Overwrites key, vector and password with zero bytes and resets every field.
  void Clear() noexcept;
};

// How a session waits for a lock that another session or process holds: up to RetryCount
// further tries, Delay milliseconds apart. The defaults are the database component's.
struct TVLMLockParams {
  int32_t RetryCount = 10;
  int32_t Delay = 500;  // milliseconds
};

// A database's page and session settings, in this order. PageSize and ExtentPageCount take
// effect when a database file is created (a file keeps its own afterwards); MaxSessionCount
// when the session-slot file is created; RandomSearchRetryCount bounds the random probes for
// a page with room in a table's page maps. The defaults are the database component's.
struct TVLMOptions {
  int32_t MaxSessionCount = VLMDefaultSessionCount;
  int32_t PageSize = 4096;        // bytes
  int32_t ExtentPageCount = 8;    // pages per extent; fewer than 4 is refused at creation
  int32_t RandomSearchRetryCount = 10;
};

// Record-buffer null flags: bit n lives in byte n / 8 at bit n % 8, least significant bit
// first; a set bit means null. Requires: n >= 0 and the buffer holds byte n / 8.
// Inline: every field read of a scan asks it.
inline bool CheckNullFlag(int32_t n, const void* buffer) {
  return ((static_cast<const uint8_t*>(buffer)[n / 8] >> (n % 8)) & 1) != 0;
}
void SetNullFlag(bool value, int32_t n, void* buffer);

// Copies a fixed-size field's Size bytes; the common widths in place instead of by a call
// (field reads and appends of every row come here).
inline void CopyFieldBytes(void* To, const void* From, int32_t Size) {
  switch (Size) {
    case 4:
      std::memcpy(To, From, 4);
      return;
    case 8:
      std::memcpy(To, From, 8);
      return;
    case 2:
      std::memcpy(To, From, 2);
      return;
    default:
      std::memcpy(To, From, static_cast<size_t>(Size));
      return;
  }
}

// `prefix` followed by the decimal text of a pseudo-random number from 0 to 2147483646; for the
// names of temporary tables and indexes (callers draw again while the name is taken).
std::string GetTemporaryName(const std::string& prefix);
