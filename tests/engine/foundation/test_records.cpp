/*
 * Checks the stored and exchanged forms of the foundation records: the six packed bytes of a
 * record ID and its three comparison orders, the one-byte size and fixed ordinals of the shared
 * enumerations, how crypto settings are cleared, the bit layout of null flags, temporary names,
 * and the field order and defaults of the settings records. A changed layout, ordinal or default
 * fails here.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>

#include "engine/foundation/VLMConnectParams.h"
#include "engine/foundation/VLMRecords.h"

TEST(RecordID, IsSixPackedLittleEndianBytes) {
  // The page number 0x04030201 and item number 0x0605 come out as bytes 1 to 6 only if the struct
  // has no padding, holds the page number first and both fields are little-endian; the six-byte
  // buffer also assumes sizeof id is 6.
  const TVLMRecordID id{0x04030201u, 0x0605u};
  uint8_t bytes[6];
  std::memcpy(bytes, &id, sizeof id);
  const uint8_t expected[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(std::memcmp(bytes, expected, 6), 0);
}

// Each row: a, b, and the expected CompareRecordID(a, b) for the disk, memory and temporary
// orders.
TEST(RecordID, OrderDependsOnTheEngineKind) {
  struct Row {
    TVLMRecordID a, b;
    int disk, memory, temporary;
  };
  // Traced on the last row: in the disk and memory orders the page numbers are compared signed, so
  // 1 is above 0xFFFFFFFF (-1) and the result is 1; the temporary order looks at the item number
  // first, and 0xFFFF above 0xFFFE also gives 1.
  const Row rows[] = {
      {{5, 9}, {6, 0}, -1, -1, 1},       // temporary: item number first
      {{6, 0}, {5, 9}, 1, 1, -1},
      {{5, 9}, {5, 0}, 1, 0, 1},         // memory ignores the item number
      {{5, 1}, {5, 2}, -1, 0, -1},
      {{7, 3}, {7, 3}, 0, 0, 0},
      {{0xFFFFFFFFu, 0}, {0, 0}, -1, -1, 1},  // signed page numbers except in the 48-bit order
      {{0x80000000u, 0}, {0x7FFFFFFFu, 0}, -1, -1, 1},
      {{1, 0xFFFF}, {0xFFFFFFFFu, 0xFFFE}, 1, 1, 1},
  };
  // Each row is checked against all three orders, so a row whose three results agree still proves
  // that no order breaks it.
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.a.PageNo) + "/" + std::to_string(r.a.PageItemNo) + " vs " +
                 std::to_string(r.b.PageNo) + "/" + std::to_string(r.b.PageItemNo));
    EXPECT_EQ(CompareRecordID(r.a, r.b, rioDisk), r.disk);
    EXPECT_EQ(CompareRecordID(r.a, r.b, rioMemory), r.memory);
    EXPECT_EQ(CompareRecordID(r.a, r.b, rioTemporary), r.temporary);
  }
  // When both flags are set the memory order wins; the temporary order is chosen only when the
  // first flag is false.
  EXPECT_EQ(RecordIDOrderFor(false, false), rioDisk);
  EXPECT_EQ(RecordIDOrderFor(true, false), rioMemory);
  EXPECT_EQ(RecordIDOrderFor(false, true), rioTemporary);
  EXPECT_EQ(RecordIDOrderFor(true, true), rioMemory);
}

// Ordinals are stored; every shared enumeration is one byte.
TEST(SharedEnumerations, KeepTheirOrdinalsInOneByte) {
  // Checked at compile time, so an enumeration that grows past one byte stops the build rather
  // than failing at run time.
  static_assert(sizeof(TVLMLockType) == 1 && sizeof(TVLMLockObjectType) == 1 && sizeof(TVLMCompareResult) == 1 &&
                sizeof(TVLMSearchCondition) == 1 && sizeof(TVLMKeySearchType) == 1 &&
                sizeof(TVLMGetRecordMode) == 1 && sizeof(TVLMGetRecordResult) == 1 &&
                sizeof(TVLMBookmarkFlag) == 1 && sizeof(TVLMKeyIndex) == 1 && sizeof(TVLMBLOBOpenMode) == 1 &&
                sizeof(TVLMTablePageType) == 1 && sizeof(TVLMAccessMode) == 1 && sizeof(TVLMShareMode) == 1 &&
                sizeof(TVLMDBFileType) == 1 && sizeof(TVLMJoinType) == 1 && sizeof(TVLMUnionType) == 1 &&
                sizeof(TVLMTableType) == 1 && sizeof(TVLMQueryExprType) == 1 && sizeof(TVLMConstraintType) == 1 &&
                sizeof(TVLMConstraintForeignKeyAction) == 1 && sizeof(TVLMConstraintForeignKeyMatchType) == 1 &&
                sizeof(TVLMCryptoAlgorithm) == 1 && sizeof(TVLMCryptoMode) == 1);
  // Some enumerations are pinned only at a few members, for example grmPrior at 2; a member
  // inserted before a pinned one shifts its ordinal and fails here.
  const std::pair<int, int> ordinals[] = {
      {ltIS, 0}, {ltS, 1}, {ltIRW, 2}, {ltRW, 3}, {ltU, 4}, {ltX, 5},
      {cmprEqual, 0}, {cmprLower, 1}, {cmprGreater, 2}, {cmprLeftNull, 3}, {cmprRightNull, 4}, {cmprBothNull, 5},
      {scNone, 0}, {scEqual, 1}, {scLower, 2}, {scGreater, 3}, {scLowerEqual, 4}, {scGreaterEqual, 5},
      {grmCurrent, 0}, {grmPrior, 2}, {grrOK, 0}, {grrError, 3}, {abfInserted, 3}, {kiSave, 5},
      {bomWrite, 0}, {bomRead, 1}, {bomReadWrite, 2}, {tptBLOB, 3}, {smShared, 1}, {dbftActiveSessionsList, 2},
      {ajtFullOuter, 4}, {autExcept, 2}, {attSubQuery, 2}, {qetIntersect, 3},
      {ctPK, 0}, {ctFK, 1}, {ctUnique, 2}, {ctNotNull, 3}, {ctCheck, 4}, {ctFKAction, 5},
      {cfkaNoAction, 4}, {cfkmtPartial, 2},
      {craNone, 0}, {craBlowfish, 3}, {craSquare, 6}, {craDES_Triple_24, 12}, {acmCTS, 0}, {acmOFB, 3},
  };
  for (const auto& [value, ordinal] : ordinals) EXPECT_EQ(value, ordinal);
}

TEST(CryptoInfo, ClearWipesKeyMaterialAndResetsSettings) {
  // A default-constructed record starts with no algorithm and a zero key size, the state Clear
  // must also return to.
  TVLMCryptoInfo info;
  EXPECT_EQ(info.CryptoAlgorithm, craNone);
  EXPECT_EQ(info.KeySize, 0);
  info.Key.fill(0xAA);
  info.InitVector.fill(0xBB);
  info.KeySize = 56;
  info.Password = "secret password";
  info.CryptoAlgorithm = craBlowfish;
  info.CryptoMode = acmCBC;
  info.UseInitVector = true;

  // The copy taken before Clear shows that Clear acts only on its own object: the copy keeps its
  // password, key and mode (checked again at the end).
  TVLMCryptoInfo copy = info;
  EXPECT_EQ(copy.Password, "secret password");
  EXPECT_EQ(copy.Key[55], 0xAA);

  // The old character buffer is read after Clear, so a Clear that only emptied the string without
  // overwriting its characters would leave them and fail.
  const char* passwordBytes = info.Password.data();
  const size_t passwordLength = info.Password.size();
  // After Clear the mode reads acmCTS, ordinal 0, and the flag reads false.
  info.Clear();
  for (size_t i = 0; i < passwordLength; ++i) EXPECT_EQ(passwordBytes[i], '\0');  // storage kept by clear()
  EXPECT_TRUE(info.Password.empty());
  for (uint8_t b : info.Key) EXPECT_EQ(b, 0);
  for (uint8_t b : info.InitVector) EXPECT_EQ(b, 0);
  EXPECT_EQ(info.KeySize, 0);
  EXPECT_EQ(info.CryptoAlgorithm, craNone);
  EXPECT_EQ(info.CryptoMode, acmCTS);
  EXPECT_FALSE(info.UseInitVector);
  EXPECT_EQ(copy.CryptoMode, acmCBC);
}

TEST(NullFlags, BitNOfByteNDiv8LeastSignificantFirst) {
  uint8_t buffer[3] = {0, 0, 0};
  // Flag n is bit n mod 8 of byte n / 8: n 0 and 7 give 0x81 in byte 0, n 8 and 13 give bits 0 and
  // 5, 0x21, of byte 1, and n 23 gives bit 7, 0x80, of byte 2.
  for (int n : {0, 7, 8, 13, 23}) SetNullFlag(true, n, buffer);
  EXPECT_EQ(buffer[0], 0x81);
  EXPECT_EQ(buffer[1], 0x21);
  EXPECT_EQ(buffer[2], 0x80);
  for (int n = 0; n < 24; ++n) EXPECT_EQ(CheckNullFlag(n, buffer), n == 0 || n == 7 || n == 8 || n == 13 || n == 23) << n;
  // Clearing n 7 takes byte 0 from 0x81 to 0x01; clearing n 9 changes nothing since that bit was
  // never set.
  SetNullFlag(false, 7, buffer);
  SetNullFlag(false, 9, buffer);  // already clear
  EXPECT_EQ(buffer[0], 0x01);
  EXPECT_EQ(buffer[1], 0x21);
}

TEST(TemporaryName, IsPrefixAndDecimalNumberBelow2147483647) {
  // Fifty calls are checked one by one; from_chars must consume every character after the prefix,
  // so any suffix or sign makes the pointer check fail.
  for (int i = 0; i < 50; ++i) {
    const std::string name = GetTemporaryName("T");
    ASSERT_GE(name.size(), 2u);
    EXPECT_EQ(name[0], 'T');
    int64_t number = -1;
    const auto result = std::from_chars(name.data() + 1, name.data() + name.size(), number);
    EXPECT_EQ(result.ptr, name.data() + name.size()) << name;
    EXPECT_GE(number, 0);
    EXPECT_LE(number, 2147483646);
  }
  // rfind with position 0 tests that the name starts with the prefix, so a longer prefix holding
  // underscores is kept whole.
  EXPECT_EQ(GetTemporaryName("TEMP_TABLE_x_").rfind("TEMP_TABLE_x_", 0), 0u);
}

// The settings records are int32 fields in a fixed order (the components copy them field by
// field); a default record carries the database component's defaults.
TEST(SettingsRecords, FieldOrderAndDefaults) {
  // Two int32 fields at offsets 0 and 4 with no padding, so a copy field by field and a copy of
  // the 8 bytes agree.
  static_assert(std::is_standard_layout_v<TVLMLockParams> && sizeof(TVLMLockParams) == 8);
  static_assert(offsetof(TVLMLockParams, RetryCount) == 0 && offsetof(TVLMLockParams, Delay) == 4);
  static_assert(std::is_standard_layout_v<TVLMOptions> && sizeof(TVLMOptions) == 16);
  static_assert(offsetof(TVLMOptions, MaxSessionCount) == 0 && offsetof(TVLMOptions, PageSize) == 4 &&
                offsetof(TVLMOptions, ExtentPageCount) == 8 && offsetof(TVLMOptions, RandomSearchRetryCount) == 12);
  // These defaults come from the records' own member initializers; no constructor call is
  // involved.
  const TVLMLockParams lock;
  EXPECT_EQ(lock.RetryCount, 10);
  EXPECT_EQ(lock.Delay, 500);
  const TVLMOptions options;
  EXPECT_EQ(options.MaxSessionCount, 367);
  EXPECT_EQ(options.PageSize, 4096);
  EXPECT_EQ(options.ExtentPageCount, 8);
  EXPECT_EQ(options.RandomSearchRetryCount, 10);
  // Brace initialization fills the fields in declaration order, so this also checks that
  // TVLMOptions stays an aggregate alongside its default member initializers.
  const TVLMOptions given{1, 512, 4, 2};  // aggregate order is the field order
  EXPECT_EQ(given.MaxSessionCount, 1);
  EXPECT_EQ(given.RandomSearchRetryCount, 2);
}

TEST(SettingsRecords, ConnectParamsCarryTheConnectionGroupsDefaults) {
  // The defaults reach into the nested network settings and crypto info, so one
  // default-constructed record carries them all.
  const TVLMConnectParams params;
  EXPECT_EQ(params.RemotePort, 12007);
  EXPECT_EQ(params.LocalPort, 12008);
  EXPECT_EQ(params.CompressionAlgorithm, acaNone);
  EXPECT_EQ(params.CompressionMode, 1);
  EXPECT_EQ(params.ServerID, 0);
  EXPECT_EQ(params.NetworkSettings.PacketSize, 8192);
  EXPECT_EQ(params.NetworkSettings.ConnectRetryCount, 20);
  EXPECT_EQ(params.NetworkSettings.ThreadsTerminateDelay, 30000);
  EXPECT_EQ(params.CryptoInfo.CryptoAlgorithm, craNone);
}
