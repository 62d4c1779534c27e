// The backup file: one database file, optionally compressed and encrypted, with a description
// and the names of its tables. TVLMDatabase::Backup writes it, Restore writes it back over the
// database file, GetBackupInfo and LoadBackupHeader read its header (VLMDatabase.h).
//
// Layout (integers little-endian):
//   offset | size | field
//   -------+------+----------------------------------------------------------------------------
//      0   |  4   | Signature "VLMB"
//      4   |  4   | u32 BlockSize: bytes of the database file per data block (1 .. 16 MiB)
//      8   |  1   | CompressionAlgorithm (TVLMCompressionAlgorithm: 0 none, 1 ZLIB, 2 BZIP, 3 PPM)
//      9   |  1   | CompressionMode: the compression level 0 .. 9
//     10   | 268  | CryptoHeader (TVLMCryptoHeader, VLMCrypto.h) of the backup's crypto settings;
//          |      | its algorithm lies at 270, its mode at 271, its password flag at 272. With
//          |      | algorithm 0 only byte 270 is set; the other bytes are written as zeros.
//    278   |  8   | f64 BackupTime: local date and time of the backup (days since 1899-12-30)
//    286   |  8   | i64 DatabaseSize: bytes of the database file
//    294   |  4   | i32 TableCount
//    298   |  4   | i32 DescriptionLength: bytes
//    302   |  4   | i32 InfoLength: bytes of the info block
//    306   | Info | info block: the description's bytes, then per table (in the order of the
//          |      | table list) u32 name length and the name's bytes
//    306+I | rest | data: the database file through CompressAndEncryptStream
//          |      | (engine/core/VLMStreamFraming.h) with BlockSize, the algorithm and level, and
//          |      | the crypto settings: with neither compression nor encryption the file's bytes
//          |      | unchanged; compressed: frames of an 8-byte header (stored length, then
//          |      | uncompressed length) and the stored bytes; encrypted only: the blocks
//          |      | encrypted, no header.
// With a crypto algorithm other than 0, bytes 278 .. 305 are stored encrypted as one 28-byte
// buffer and the info block as one buffer, both with the backup's crypto settings (algorithm and
// mode taken from offsets 270 and 271). Bytes 0 .. 277 are always clear.
//
// A reader trusts no length: a backup is refused ("Error - invalid backup file", the class
// library's database error) unless the file holds at least the header and begins with "VLMB";
// BlockSize lies in 1 .. TVLMBackupParamsEditor::kMaxBlockSize; the compression algorithm is one
// of the four and the crypto algorithm and mode are known ones; after decryption DatabaseSize,
// TableCount, DescriptionLength and InfoLength are not negative, InfoLength is within the bytes
// after the header, DescriptionLength within InfoLength, and each name length within the info
// bytes that remain. Restore further requires the data part to give exactly DatabaseSize bytes
// (the framing bounds each block: VLMStreamFraming.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/foundation/VLMCrypto.h"

inline constexpr char kVLMBackupSignature[4] = {'V', 'L', 'M', 'B'};
inline constexpr int32_t kVLMBackupHeaderSize = 306;
// The encrypted part of the header: BackupTime .. InfoLength.
inline constexpr int32_t kVLMBackupSecretOffset = 278;
inline constexpr int32_t kVLMBackupSecretSize = 28;

#pragma pack(push, 1)
struct TVLMBackupHeader {
  char Signature[4];
  uint32_t BlockSize;
  uint8_t CompressionAlgorithm;
  uint8_t CompressionMode;
  TVLMCryptoHeader CryptoHeader;
  double BackupTime;
  int64_t DatabaseSize;
  int32_t TableCount;
  int32_t DescriptionLength;
  int32_t InfoLength;
};
#pragma pack(pop)
static_assert(sizeof(TVLMBackupHeader) == kVLMBackupHeaderSize);
static_assert(offsetof(TVLMBackupHeader, CryptoHeader) == 10);
static_assert(offsetof(TVLMBackupHeader, BackupTime) == kVLMBackupSecretOffset);
static_assert(offsetof(TVLMBackupHeader, DatabaseSize) == 286);
static_assert(offsetof(TVLMBackupHeader, TableCount) == 294);
static_assert(offsetof(TVLMBackupHeader, DescriptionLength) == 298);
static_assert(offsetof(TVLMBackupHeader, InfoLength) == 302);

// What GetBackupInfo answers. With a key that does not open an encrypted backup only Encrypted
// and PasswordFlag are set.
struct TVLMBackupInfo {
  double BackupTime = 0;
  int64_t DatabaseSize = 0;
  std::string Description;
  bool Encrypted = false;     // the crypto algorithm is not 0
  bool PasswordFlag = false;  // byte 262 of the crypto header
  int32_t TableCount = 0;
};
