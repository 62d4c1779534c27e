// The access components' error codes: one named code per raise site of EVLMException in
// engine/access/. Component-state errors (names, open or closed state) are the class library's
// database error (platform/db/DBError.h) and carry no code.
//
//   code   constant                               raised by
//   -----  -------------------------------------  ------------------------------------------
//   20002  kVLMCodeInvalidSessionName             TVLMSessionList::GetSessionByName
//   20007  kVLMCodeEngineNotInitialized           a session starting without the engine handle
//   10717  kVLMCodeGetInitVectorValue             TVLMCryptoParamsEditor::GetInitVectorValue
//   10718  kVLMCodeSetInitVectorValue             TVLMCryptoParamsEditor::SetInitVectorValue
//   10719  kVLMCodeSetKey                         TVLMCryptoParamsEditor::SetKey
//   10720  kVLMCodeSetKeySize                     TVLMCryptoParamsEditor::SetKeySize
//   10721  kVLMCodeGetKeyValue                    TVLMCryptoParamsEditor::GetKeyValue
//   10722  kVLMCodeSetKeyValue                    TVLMCryptoParamsEditor::SetKeyValue
//   10723  kVLMCodeMakeRandomKey                  TVLMCryptoParamsEditor::MakeRandomKey
//   10758  kVLMCodeBackupBlockSize                TVLMBackupParamsEditor::SetBlockSize
//   11245  kVLMCodeCannotOpenDatabase             VLMRaiseCannotOpenDatabase (the datasets)
//   20001  kVLMCodeHandleError                    TVLMDataSet::OpenCursor: no cursor made
//   10325  kVLMCodeCannotFindIndex                TVLMDataSet::GetIndexInfo
//   10280  kVLMCodeInitKeyBufferNoCursor          TVLMDataSet::InitKeyBuffer
//   10281  kVLMCodeAllocKeyBuffersNoCursor        TVLMDataSet::AllocKeyBuffers
//   10287  kVLMCodeResetRangeNoCursor             TVLMDataSet::ResetCursorRange
//   30349  kVLMCodeAdvFieldDefNotFound            TVLMAdvFieldDefs::DeleteFieldDef
//   11396  kVLMCodeForeignKeyDefNotFound          TVLMForeignKeyDefs::DeleteForeignKeyDef
//   11397  kVLMCodeForeignKeyDefItemNo            TVLMForeignKeyDefs::Delete, SetDefs
//   11418  kVLMCodeForeignKeyNoColumns            VLMConvertForeignKeyDefToConstraintDef
//   20048  kVLMCodeIndexDefNoName                 FillVLMIndexDef: empty index name
//   20049  kVLMCodeIndexDefNoFields               FillVLMIndexDef: empty field list
//   20050  kVLMCodeIndexDefFieldNotFound          FillVLMIndexDef: a name that is no field
//   30031  kVLMCodeCheckFieldNotFound             ConvertVLMFieldDefsToAdvFieldDefs: CHECK
//   30032  kVLMCodeNotNullFieldNotFound           ConvertVLMFieldDefsToAdvFieldDefs: NOT NULL
//   30039  kVLMCodeConstraintNotConvertible       ConvertVLMFieldDefsToAdvFieldDefs
#pragma once

#include <cstdint>

inline constexpr int32_t kVLMCodeInvalidSessionName = 20002;
inline constexpr int32_t kVLMCodeEngineNotInitialized = 20007;
inline constexpr int32_t kVLMCodeGetInitVectorValue = 10717;
inline constexpr int32_t kVLMCodeSetInitVectorValue = 10718;
inline constexpr int32_t kVLMCodeSetKey = 10719;
inline constexpr int32_t kVLMCodeSetKeySize = 10720;
inline constexpr int32_t kVLMCodeGetKeyValue = 10721;
inline constexpr int32_t kVLMCodeSetKeyValue = 10722;
inline constexpr int32_t kVLMCodeMakeRandomKey = 10723;
inline constexpr int32_t kVLMCodeBackupBlockSize = 10758;
inline constexpr int32_t kVLMCodeCannotOpenDatabase = 11245;
inline constexpr int32_t kVLMCodeHandleError = 20001;
inline constexpr int32_t kVLMCodeCannotFindIndex = 10325;
inline constexpr int32_t kVLMCodeInitKeyBufferNoCursor = 10280;
inline constexpr int32_t kVLMCodeAllocKeyBuffersNoCursor = 10281;
inline constexpr int32_t kVLMCodeResetRangeNoCursor = 10287;
inline constexpr int32_t kVLMCodeAdvFieldDefNotFound = 30349;
inline constexpr int32_t kVLMCodeForeignKeyDefNotFound = 11396;
inline constexpr int32_t kVLMCodeForeignKeyDefItemNo = 11397;
inline constexpr int32_t kVLMCodeForeignKeyNoColumns = 11418;
inline constexpr int32_t kVLMCodeIndexDefNoName = 20048;
inline constexpr int32_t kVLMCodeIndexDefNoFields = 20049;
inline constexpr int32_t kVLMCodeIndexDefFieldNotFound = 20050;
inline constexpr int32_t kVLMCodeCheckFieldNotFound = 30031;
inline constexpr int32_t kVLMCodeNotNullFieldNotFound = 30032;
inline constexpr int32_t kVLMCodeConstraintNotConvertible = 30039;

// The text of kVLMCodeBackupBlockSize (the block size given, then the largest one allowed).
inline constexpr char ErrorAInvalidBackupBlockSize[] =
    "Invalid backup block size = %d. Block size should be >= 1 and <= %d";
