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
//   10005  kVLMCodeFieldNumber                    TVLMDataSet field data: no such field
//   10007  kVLMCodeNotInEditMode                  TVLMDataSet::SetFieldData outside writing states
//   10026  kVLMCodeCannotRetrieveRecord           TVLMDataSet::GetRecord with DoCheck
//   20019  kVLMCodeNotIndexField                  TVLMDataSet::SetFieldData in dsSetKey
//   10319  kVLMCodeStringTooLong                  TVLMDataSet::SetFieldValue: text too long
//   11234  kVLMCodeIsWideMemoFieldNumber          TVLMDataSet::IsWideMemoField
//   10029 10030 10032 10048                       TVLMDataSet::InternalPost (closed, state,
//                                                 read-only, no cursor)
//   10075 10076 10077 10078                       TVLMDataSet::InternalAddRecord (same)
//   10068 10069 10070 10071                       TVLMDataSet::InternalDelete (closed,
//                                                 read-only, no cursor, no active buffer)
//   10065 10067 / 10066                           TVLMDataSet::InternalEdit / InternalCancel
//   11304 11305 11306 / 11463 11464 11465         DeleteVisibleRecords / UpdateVisibleRecords
//   "Nil pointer occured" of the read path: 10034-10064, 10315, 10316, 11233, 11352 (below)
//   The table component (VLMTable.h): "Nil pointer occured" without a cursor: 10282-10286,
//   10288-10291 (keys), 10296 (SetCursorRange), 10299 (SetLinkRanges), 10915 (CreateCursor
//   without a database), 11382 (FindIndex); 10916 "Error - cannot create cursor"; 11391 /
//   11392 "Error - operation is not supported"; 10292-10295 a key that does not fit the
//   current index (ErrorAInvalidKeyFieldCount); table maintenance: 10919-10922 "Error - cannot
//   create cursor" (no maintenance cursor for CreateTable, DeleteTable, EmptyTable,
//   RenameTable), 10923 / 10924 / 10959 / 11166 / 11579 / 11580 (LoadTableFromStream,
//   SaveTableToStream, RenameField, RepairTableByCursor, DeleteConstraint, AddForeignKey),
//   11617-11619 "Error - table '%s' is not opened in exclusive mode" (AddIndex, DeleteIndex,
//   DeleteAllIndexes), 20046 / 20047 an index without a name / fields (AddIndex)
//   20034 30141 30142                             TVLMQuery: no text to run, prepare while open,
//                                                 text of length 0 or 1
//   11353 11354 11355                             TVLMDatabase::Backup: writing the info block
//                                                 (description, a name's length, a name)
//   11356 11357 11358 11359                       TVLMDatabase::LoadBackupHeader: reading the
//                                                 header, the description, a name's length, a name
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

// The dataset's records, field data and editing.
inline constexpr int32_t kVLMCodeFieldNumber = 10005;
inline constexpr int32_t kVLMCodeNotInEditMode = 10007;
inline constexpr int32_t kVLMCodeCannotRetrieveRecord = 10026;
inline constexpr int32_t kVLMCodeNotIndexField = 20019;
inline constexpr int32_t kVLMCodeStringTooLong = 10319;
inline constexpr int32_t kVLMCodeIsWideMemoFieldNumber = 11234;
inline constexpr int32_t kVLMCodeGetBookmarkDataNoBuffer = 10034;
inline constexpr int32_t kVLMCodeGetBookmarkDataNoData = 10035;
inline constexpr int32_t kVLMCodeGetBookmarkDataNoCursor = 10036;
inline constexpr int32_t kVLMCodeGotoBookmarkNoBookmark = 10037;
inline constexpr int32_t kVLMCodeGotoBookmarkNoCursor = 10038;
inline constexpr int32_t kVLMCodeClearCalcFieldsNoBuffer = 10039;
inline constexpr int32_t kVLMCodeClearCalcFieldsNoCursor = 10040;
inline constexpr int32_t kVLMCodeGetRecordNoCursor = 10041;
inline constexpr int32_t kVLMCodeSetRecNoNoCursor = 10042;
inline constexpr int32_t kVLMCodeGetRecNoNoCursor = 10043;
inline constexpr int32_t kVLMCodeInternalFirstNoCursor = 10044;
inline constexpr int32_t kVLMCodeInternalLastNoCursor = 10045;
inline constexpr int32_t kVLMCodeSetToRecordNoCursor = 10046;
inline constexpr int32_t kVLMCodeSetToRecordNoBuffer = 10047;
inline constexpr int32_t kVLMCodeGetFieldDataNoCursor = 10050;
inline constexpr int32_t kVLMCodeSetFieldDataNoCursor = 10051;
inline constexpr int32_t kVLMCodeInitRecordNoCursor = 10054;
inline constexpr int32_t kVLMCodeGetRecordSizeNoCursor = 10055;
inline constexpr int32_t kVLMCodeGetRecordCountNoCursor = 10056;
inline constexpr int32_t kVLMCodeSetBookmarkFlagNoCursor = 10057;
inline constexpr int32_t kVLMCodeSetBookmarkDataNoCursor = 10058;
inline constexpr int32_t kVLMCodeGetBookmarkFlagNoBuffer = 10059;
inline constexpr int32_t kVLMCodeGetBookmarkFlagNoCursor = 10060;
inline constexpr int32_t kVLMCodeSetBookmarkDataNoBuffer = 10061;
inline constexpr int32_t kVLMCodeCompareBookmarksNoCursor = 10063;
inline constexpr int32_t kVLMCodeBookmarkValidNoCursor = 10064;
inline constexpr int32_t kVLMCodeGetFieldValueNoCursor = 10315;
inline constexpr int32_t kVLMCodeSetFieldValueNoCursor = 10316;
inline constexpr int32_t kVLMCodeIsWideMemoNoCursor = 11233;
inline constexpr int32_t kVLMCodeGetCurrentRecordIDNoCursor = 11352;
inline constexpr int32_t kVLMCodeEditNoCursor = 10065;
inline constexpr int32_t kVLMCodeCancelNoCursor = 10066;
inline constexpr int32_t kVLMCodeEditNoBuffer = 10067;
inline constexpr int32_t kVLMCodePostClosed = 10029;
inline constexpr int32_t kVLMCodePostState = 10030;
inline constexpr int32_t kVLMCodePostReadOnly = 10032;
inline constexpr int32_t kVLMCodePostNoCursor = 10048;
inline constexpr int32_t kVLMCodeDeleteClosed = 10068;
inline constexpr int32_t kVLMCodeDeleteReadOnly = 10069;
inline constexpr int32_t kVLMCodeDeleteNoCursor = 10070;
inline constexpr int32_t kVLMCodeDeleteNoBuffer = 10071;
inline constexpr int32_t kVLMCodeAddClosed = 10075;
inline constexpr int32_t kVLMCodeAddState = 10076;
inline constexpr int32_t kVLMCodeAddReadOnly = 10077;
inline constexpr int32_t kVLMCodeAddNoCursor = 10078;
inline constexpr int32_t kVLMCodeDeleteVisibleClosed = 11304;
inline constexpr int32_t kVLMCodeDeleteVisibleReadOnly = 11305;
inline constexpr int32_t kVLMCodeDeleteVisibleNoCursor = 11306;
inline constexpr int32_t kVLMCodeUpdateVisibleClosed = 11463;
inline constexpr int32_t kVLMCodeUpdateVisibleReadOnly = 11464;
inline constexpr int32_t kVLMCodeUpdateVisibleNoCursor = 11465;
inline constexpr int32_t kVLMCodeBlobStreamReadOnly = 10106;
inline constexpr int32_t kVLMCodeCreateBlobStreamReadOnly = 10107;
inline constexpr int32_t kVLMCodeBlobNoCursor = 10108;
inline constexpr int32_t kVLMCodeBlobNotInEditMode = 10111;
inline constexpr int32_t kVLMCodeIsRangeAppliedNoCursor = 10298;
inline constexpr int32_t kVLMCodeSetSQLFilterNoCursor = 10300;
inline constexpr int32_t kVLMCodeIsDistinctAppliedNoCursor = 10326;
inline constexpr int32_t kVLMCodeIsIndexAppliedNoCursor = 10381;
inline constexpr int32_t kVLMCodeSetFilterDataNoCursor = 10266;
inline constexpr int32_t kVLMCodeSetFilteredNoCursor = 10267;
inline constexpr int32_t kVLMCodeFindRecordNoCursor = 10268;
inline constexpr int32_t kVLMCodeActivateFiltersNoCursor = 10269;
inline constexpr int32_t kVLMCodeDeactivateFiltersNoCursor = 10270;
inline constexpr int32_t kVLMCodeLocateRecordNoCursor = 10271;
inline constexpr int32_t kVLMCodeSetOnFilterRecordNoCursor = 10275;
inline constexpr int32_t kVLMCodeApplyProjectionNoCursor = 10320;

// The query component.
inline constexpr int32_t kVLMCodeQueryNoText = 20034;        // running with no SQL lines
inline constexpr int32_t kVLMCodeQueryPrepareOpen = 30141;   // preparing an open query
inline constexpr int32_t kVLMCodeQueryEmptyText = 30142;     // preparing a text of length <= 1

// The table component.
inline constexpr int32_t kVLMCodeGetKeyExclusiveNoCursor = 10282;
inline constexpr int32_t kVLMCodeSetKeyExclusiveNoCursor = 10283;
inline constexpr int32_t kVLMCodeGetKeyFieldCountNoCursor = 10284;
inline constexpr int32_t kVLMCodeSetKeyFieldCountNoCursor = 10285;
inline constexpr int32_t kVLMCodeSetKeyBufferNoCursor = 10286;
inline constexpr int32_t kVLMCodePostKeyBufferNoCursor = 10288;
inline constexpr int32_t kVLMCodeSetKeyFieldsNoCursor = 10289;
inline constexpr int32_t kVLMCodeGotoKeyNoCursor = 10290;
inline constexpr int32_t kVLMCodeGotoNearestNoCursor = 10291;
inline constexpr int32_t kVLMCodeSetCursorRangeNoCursor = 10296;
inline constexpr int32_t kVLMCodeSetLinkRangesNoCursor = 10299;
inline constexpr int32_t kVLMCodeCreateCursorNoDatabase = 10915;
inline constexpr int32_t kVLMCodeCannotCreateCursor = 10916;
inline constexpr int32_t kVLMCodeFindIndexNoCursor = 11382;
inline constexpr int32_t kVLMCodeFindOrCreateIndex = 11391;
inline constexpr int32_t kVLMCodeApplyDistinct = 11392;
inline constexpr int32_t kVLMCodeCreateTableNoCursor = 10919;
inline constexpr int32_t kVLMCodeDeleteTableNoCursor = 10920;
inline constexpr int32_t kVLMCodeEmptyTableNoCursor = 10921;
inline constexpr int32_t kVLMCodeRenameTableNoCursor = 10922;
inline constexpr int32_t kVLMCodeLoadTableNoCursor = 10923;
inline constexpr int32_t kVLMCodeSaveTableNoCursor = 10924;
inline constexpr int32_t kVLMCodeRenameFieldNoCursor = 10959;
inline constexpr int32_t kVLMCodeRepairTableNoCursor = 11166;
inline constexpr int32_t kVLMCodeDeleteConstraintNoCursor = 11579;
inline constexpr int32_t kVLMCodeAddForeignKeyNoCursor = 11580;
inline constexpr int32_t kVLMCodeAddIndexNotExclusive = 11617;
inline constexpr int32_t kVLMCodeDeleteIndexNotExclusive = 11618;
inline constexpr int32_t kVLMCodeDeleteAllIndexesNotExclusive = 11619;
inline constexpr int32_t kVLMCodeTableAddIndexNoName = 20046;
inline constexpr int32_t kVLMCodeTableAddIndexNoFields = 20047;
// Import / export: the table opened without a cursor ("Nil pointer occured"); restructure: a
// referencing table lacks the foreign key it held (ErrorACannotFindForeignKey).
inline constexpr int32_t kVLMCodeImportTableNoCursor = 10259;
inline constexpr int32_t kVLMCodeExportTableNoCursor = 10262;
inline constexpr int32_t kVLMCodeRestructureForeignKeyMissing = 11581;
inline constexpr char ErrorACannotFindForeignKey[] = "Cannot find foreign key '%s'";
// A key whose field count is negative or beyond the current index's columns, checked before
// the cursor reads the key buffer: the lookup key (GotoKey, GotoNearest), a range bound
// (SetCursorRange), more key values than index fields (SetKeyFields, SetLinkRanges), and
// SetKeyFieldCount.
inline constexpr int32_t kVLMCodeLookupKeyFieldCount = 10292;
inline constexpr int32_t kVLMCodeRangeKeyFieldCount = 10293;
inline constexpr int32_t kVLMCodeKeyValueCount = 10294;
inline constexpr int32_t kVLMCodeSetKeyFieldCountRange = 10295;
// Their text: the count given, the index's name, its field count.
inline constexpr char ErrorAInvalidKeyFieldCount[] =
    "Invalid key field count = %d. Index '%s' has %d fields";

// Backup and restore (VLMBackup.h); the stream framing's own codes are 11360 .. 11368.
inline constexpr int32_t kVLMCodeBackupDescription = 11353;
inline constexpr int32_t kVLMCodeBackupNameLength = 11354;
inline constexpr int32_t kVLMCodeBackupName = 11355;
inline constexpr int32_t kVLMCodeLoadBackupHeader = 11356;
inline constexpr int32_t kVLMCodeLoadBackupDescription = 11357;
inline constexpr int32_t kVLMCodeLoadBackupNameLength = 11358;
inline constexpr int32_t kVLMCodeLoadBackupName = 11359;

// The text of kVLMCodeBackupBlockSize (the block size given, then the largest one allowed).
inline constexpr char ErrorAInvalidBackupBlockSize[] =
    "Invalid backup block size = %d. Block size should be >= 1 and <= %d";

// The all-tables stream (TVLMDatabase::SaveTablesToStream, LoadAllTablesFromStream and the table
// component's forms of them): no list given (ErrorLNilPointer); the table count not written or
// not read whole (the stream's write and read texts) or out of bounds (ErrorAInvalidTableCount:
// the count read, the position after it, the stream's size); the table component's database
// could not be opened (ErrorLNilPointer).
inline constexpr int32_t kVLMCodeSaveTablesCount = 11339;
inline constexpr int32_t kVLMCodeSaveAllTablesNoDatabase = 11340;
inline constexpr int32_t kVLMCodeLoadAllTablesNoDatabase = 11341;
inline constexpr int32_t kVLMCodeLoadAllTablesCount = 11342;
inline constexpr int32_t kVLMCodeSaveTablesNoDatabase = 11608;
inline constexpr int32_t kVLMCodeSaveTablesNoList = 11609;
inline constexpr char ErrorAInvalidTableCount[] =
    "Invalid table count = %d. Position = %d, Stream size = %d";

// Database rebuild (TVLMDatabase::CompactDatabase, RepairDatabase, ChangeDatabaseSettings,
// InternalRepairDatabase).
inline constexpr int32_t kVLMCodeCompactDatabaseFailed = 10739;
inline constexpr int32_t kVLMCodeCompactNotOnDisk = 10740;
inline constexpr int32_t kVLMCodeRepairNotOnDisk = 10741;
inline constexpr int32_t kVLMCodeRebuildNotExclusive = 10743;
inline constexpr int32_t kVLMCodeChangeSettingsNotOnDisk = 50029;
