// The engine's message table.
//
// Every engine failure raises EVLMException with one of these texts (formatted with its
// arguments where the text has placeholders) and the code of its raise site. Identifiers keep
// their historical spelling, misspelled prefixes included, because raise sites name them.
// Texts are printf-style formats for Format (platform/Format.h); they use only "%s", "%d" and
// "%f", and the arguments of a raise site follow the placeholders in order.
//
// The engine's other constants (defaults, signature, page-type names, reserved words) are in
// the headers included here.
#pragma once

#include <cstddef>

#include "engine/foundation/VLMDefaults.h"
#include "engine/foundation/VLMReservedWords.h"

struct TVLMMessage {
  const char* Identifier;
  const char* Text;
};

inline constexpr char ErrorLUnknownTable[] = "Unknown table";
inline constexpr char ErrorLInsertRecordBlockedByDatabaseEvent[] = "Insert record is blocked by database event";
inline constexpr char ErrorLUpdateRecordBlockedByDatabaseEvent[] = "Update record is blocked by database event";
inline constexpr char ErrorLDeleteRecordBlockedByDatabaseEvent[] = "Delete record is blocked by database event";
inline constexpr char ErrorLExecuteSQLBlockedByDatabaseEvent[] = "Execute SQL script is blocked by database event";
inline constexpr char ErrorLCannotOpenDatabase[] = "Cannot open database '%s'";
inline constexpr char ErrorLSetBLOBFieldValueIsNotAllowed[] = "Setting blob field value is not allowed in this method, FieldNo = %d, TableName = %s";
inline constexpr char ErrorLCannotAddForeignKey[] = "Cannot add foreign key '%s' to table '%s' due to error: \r\n%s\r\n";
inline constexpr char ErrorLCannotCreateForeignKeyAlreadyExists[] = "Cannot create foreign key '%s' in table '%s' - constraint with such name already exists";
inline constexpr char ErrorLInvalidFKTempName[] = "Invalid foreign key tempoaray name = %s";
inline constexpr char ErrorLUnknownError[] = "Unknown error";
inline constexpr char ErrrorLUnlockTableItemFailed[] = "Error unlocking table item for table";
inline constexpr char ErrorLUnlockTableItemFailedTableLockItemNil[] = "Error unlocking table item %d - table item is nil";
inline constexpr char ErrorLRemoveAllLocksForSessionFailed[] = "Error removing all locks for session %d. Error log:\r\n%s";
inline constexpr char ErrorLCannotSendCommandToServer[] = "Cannot sent command to server - connection terminated";
inline constexpr char ErrorLCannotReceiveCommandFromServer[] = "Cannot receive command from server - connection terminated";
inline constexpr char ErrorLCannotConnectToServerSendCommandFailed[] = "Cannot connect to server - send command failed";
inline constexpr char ErrorLCannotConnectToServerReceiveCommandFailed[] = "Cannot connect to server - receive command failed";
inline constexpr char ErrorLInvalidCommandBufferReceived[] = "Error - invalid command buffer received, buffer size = %d, command header size = %d";
inline constexpr char ErrorLEmptyDisplayName[] = "Error - empty field display name, table name = %s, field name = %s, field no = %d";
inline constexpr char ErrorLConstraintNameExpected[] = "Constraint name expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorLCannotEmptyTableWithForeignKeyActionsDelete[] = "Cannot empty table '%s' - foreign key(s) with delete action referencing this table exists";
inline constexpr char ErrorLCannotPerformRestructureTableWithForeignKeyActions[] = "Cannot restructure (ALTER) table '%s' - table is referenced by foreign key constraint(s)";
inline constexpr char ErrorLCannotRenameTableAlreadyExists[] = "Cannot rename table '%s' to '%s' - table with such name already exists";
inline constexpr char ErrorLCannotRenameFieldInIndex[] = "Cannot rename field '%s' in table '%s' - index '%s' includes this field";
inline constexpr char ErrorLCannotRenameFieldInForeignKey[] = "Cannot rename field '%s' in table '%s' - foreign key '%s' includes this field";
inline constexpr char ErrorLCannotDeletePKFKActionsExists[] = "Cannot delete constraint primary key '%s' in table '%s' - foreign key(s) referencing this table exists";
inline constexpr char ErrorLConstraintNotFound[] = "Error - constraint '%s' does not exist in table '%s'";
inline constexpr char ErrorLCannotDeleteTableForeignKeys[] = "Cannot delete table '%s' - foreign key constraint(s) violated";
inline constexpr char ErrorLForeignKeyDeleteInMasterTableProhibited[] = "Cannot delete record(s) in table '%s' - constraint foreign key '%s' in table '%s' violated";
inline constexpr char ErrorLForeignKeyUpdateInMasterTableProhibited[] = "Cannot update record(s) in table '%s' - constraint foreign key '%s' in table '%s' violated";
inline constexpr char ErrorLForeignKeyInvalidAction[] = "Error - invalid foreign key action (%d) in table '%s' referencing foreign key '%s' in table '%s'";
inline constexpr char ErrorLCannotLoadRecord[] = "Error - cannot load record (PageNo = %d, PageItemNo = %d) in table '%s'";
inline constexpr char ErrorLCreateTableInvalidFKDefTypesMismatch[] = "Invalid foreign key '%s' definition in table '%s' - types of foreign key field '%s' and primary key field '%s' of the referenced table '%s' mismatches";
inline constexpr char ErrorLCreateTableInvalidFKDefInvalidPrimaryIndexColumnName[] = "Invalid foreign key '%s' definition in table '%s' - primary key field '%s' does not exist in referenced table '%s'";
inline constexpr char ErrorLCreateTableInvalidFKDefInvalidColumnName[] = "Invalid foreign key '%s' definition in table '%s' - field '%s' does not exist";
inline constexpr char ErrorLCreateTableInvalidFKDefPrimaryIndexColumnCount[] = "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' has primary key that does not correspond foreign key by number of fields";
inline constexpr char ErrorLCreateTableInvalidFKDefNoPrimaryIndex[] = "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' has no primary key";
inline constexpr char ErrorLInvalidFKReferencedTable[] = "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' does not exist";
inline constexpr char ErrorLCreateTableNoFieldsInIndex[] = "Cannot create table '%s'. No fields defined in index '%s'";
inline constexpr char ErrorLCreateTableNoFieldName[] = "Cannot create table '%s'. Unnamed fields are not allowed";
inline constexpr char ErrorLCreateTableNoIndexName[] = "Cannot create table '%s'. Unnamed indexes are not allowed";
inline constexpr char ErrorLCreateTableNoFields[] = "Cannot create table '%s'. No fields were defined";
inline constexpr char ErrorLCreateTableDuplicateConstraintName[] = "Cannot create table '%s'. Duplicate constraint name '%s'";
inline constexpr char ErrorLCreateTableDuplicateFieldName[] = "Cannot create table '%s'. Duplicate field name '%s'";
inline constexpr char ErrorLCreateTableDuplicateIndexName[] = "Cannot create table '%s'. Duplicate index name '%s'";
inline constexpr char ErrorLCreateTableMultiplePrimaryIndexes[] = "Cannot create table '%s'. Error in indexes definition - multiple primary indexes are not allowed";
inline constexpr char ErrorLForeignKeysAreNotSupportedInTempTable[] = "Foreign keys are not supported in temporary tables";
inline constexpr char ErrorLForeignKeyPrimaryIndexInvalidColumnCount[] = "Error checking constraint foreign key '%s' in table '%s' - primary key '%s' has invalid number of columns in referenced table '%s'";
inline constexpr char ErrorLForeignKeyNoPrimaryIndex[] = "Error checking constraint foreign key '%s' in table '%s' - primary key not found in referenced table '%s'";
inline constexpr char ErrorLForeignKeyCannotOpenReferencedTable[] = "Error checking constraint foreign key '%s' in table '%s' - cannot open referenced table due to error: %s";
inline constexpr char ErrorLForeignKeyInvalidColumnID[] = "Error checking constraint foreign key '%s' in table '%s' - invalid column specification, column index = %d, column object id = %d";
inline constexpr char ErrorLForeignKeyInvalidMatchType[] = "Error checking constraint foreign key '%s' in table '%s' - invalid match type = %d";
inline constexpr char ErrorLConstraintForeignKeyViolated[] = "Constraint foreign key '%s' violated in table '%s'";
inline constexpr char ErrorLNoColumnsInForeignKeyDefinition[] = "Error - no columns specified in foreign key definition, key name = %s, reference table name = %s";
inline constexpr char ErrorLForeignKeyDefNotFound[] = "Cannot find foreign key '%s'";
inline constexpr char ErrorLCannotCreateForeignKeyColumnDoesNotExist[] = "Cannot create foreign key '%s' - column '%s' does not exist in table '%s'";
inline constexpr char ErrorLInvalidOrderByColumnNumber[] = "Invalid column number in ORDER BY clause = %d";
inline constexpr char ErrorLInvalidIndexCount[] = "Invalid index count = %d";
inline constexpr char ErrorLBackupFileInvalidCryptoParams[] = "Error - invalid crypto parameters for the backup file";
inline constexpr char ErrorLBackupFileDoesNotExists[] = "Error - backup file does not exists";
inline constexpr char ErrorLInvalidBackupFile[] = "Error - invalid backup file";
inline constexpr char ErrorLDatabaseFileIsInReadOnlyMode[] = "Error - database is in read only mode";
inline constexpr char ErrorLDatabaseFileDoesNotExists[] = "Error - database file '%s' does not exists";
inline constexpr char ErrorLInsertSelectFailed[] = "Error - INSERT from SELECT failed, table name = %s, error log: %s";
inline constexpr char ErrorLBLOBValueFormatExpected[] = "BLOB value format expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorLConstBLOBValueExpected[] = "Const BLOB value as quoted string expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorLCannotConvertBLOBValue[] = "Error - cannot convert BLOB value \"%s\", format = %d";
inline constexpr char ErrorLNoChildren[] = "Error - no children in expression node";
inline constexpr char ErrorLTokenINTOShouldBeBeforeFROM[] = "INTO clause should be before FROM, line %d, column %d";
inline constexpr char ErrorLCannotConnetToRemoteServer[] = "Cannot connect to remote database server. Check connection parameters and ensure that server is started. RemoteHost = %s, RemotePort = %d, LocalPort = %d, ServerID = %d";
inline constexpr char ErrorLErrorSoringRecordsByID[] = "Sorting error in TVLMRecordIDArray: Hi = %d, Lo = %d, iHi = %d, iLo = %d, ItemCount = %d";
inline constexpr char ErrorLDuplicateRecordID[] = "Error adding record to record map - duplicate record ID = %d %d";
inline constexpr char ErrorLCannotLoadCryptoParams[] = "Error loading crypto params: %s";
inline constexpr char ErrorLCannotSaveCryptoParams[] = "Error saving crypto params: %s";
inline constexpr char ErrorLInvalidDatabaseFile[] = "Invalid database file %s - Vellumark signature not found";
inline constexpr char ErrorLInvalidDatabaseFileName[] = "Invalid parameter DatabaseFileName = %s, FDatabaseFile.FileName = %s";
inline constexpr char ErrorLClientIsNotConnected[] = "Client is not connected to the server";
inline constexpr char ErrorLSQLCommandRejectedByServer[] = "SQL command was rejected by server";
inline constexpr char ErrorLUnlockTableWasNotCalled[] = "UnlockTable was not called - table is still locked for read (mode s). Number of locks = %d";
inline constexpr char ErrorLSQLNotKeywordExpected[] = "'NOT' keyword expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorLSQLExistsKeywordExpected[] = "'EXISTS' keyword expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorLNotWideMemoField[] = "Field %s is not a wide memo field";
inline constexpr char ErrorLPostFailed[] = "Post operation failed, error message: %s";
inline constexpr char ErrorLNoQueryText[] = "Query text is empty";
inline constexpr char ErrorLSQLProcessorIsSwitchedOff[] = "Error - SQL processor is switched off by compiler directives";
inline constexpr char ErrorLRepairTableCannotInsertRecord[] = "Error during table repairing. Cannot insert recird, table:";
inline constexpr char ErrorLRepairTableCannotGetRecord[] = "Error during table repairing. Cannot get record, PageNo = %d, PageItemNo = %d, talbeName = ";
inline constexpr char ErrorLRepairTableCannotGetRecordsFromFirst[] = "Error during table repairing. Cannot get records from first, table: ";
inline constexpr char ErrorLRepairTableCannotGetRecordsFromLast[] = "Error during table repairing. Cannot get records from last, table: ";
inline constexpr char ErrorLRepairTableCannotCreateTable[] = "Error - repair table failed. Cannot create new table: ";
inline constexpr char ErrorLInvalidBatchMove[] = "Invalid batch move parameters";
inline constexpr char ErrorLInvalidBatchMoveCommitCount[] = "Invalid batch move commit count";
inline constexpr char ErrorLInvalidBatchMoveDestIndex[] = "Invalid batch move - destination table should have active index for this mode";
inline constexpr char ErrorLBatchMoveAbortOnKeyViol[] = "Batch move aborted due to key violation in destination table. Error message: ";
inline constexpr char ErrorLBatchMoveAbortOnProblem[] = "Batch move aborted due to problem with fields trimming in destination table";
inline constexpr char ErrorLCannotFindServerCursor[] = "Error - cannot find a server cursor, CursorID = %d";
inline constexpr char ErrorLCannotLoadRemoteTable[] = "Error - cannot load a remote table. Set InMemory to true before loading table";
inline constexpr char ErrorLCannotSaveRemoteTable[] = "Error - cannot save a remote table. Set InMemory to true before saving table";
inline constexpr char ErrorLCannotCreateCursor[] = "Error - cannot create cursor";
inline constexpr char ErrorLSQLIsNotImplementedInCSMode[] = "Error - SQL is not implemented yet in Client/Server mode";
inline constexpr char ErrorLOperationIsNotSupported[] = "Error - operation is not supported";
inline constexpr char ErrorLRemoteCommandFailed[] = "Error - remote command failed. ReplyNo = %d, error message:\r\n%s";
inline constexpr char ErrorLNotAssignedEvent[] = "Error - event handler is not assigned";
inline constexpr char ErrorLUnexpectedCommandReceived[] = "Error - unexpected command received, Request = %d, Reply = %d";
inline constexpr char ErrorLCannotCopyRecords[] = "Error - cannot copy records, error log: %s";
inline constexpr char ErrorLSubqueryINnoArgumentPassed[] = "Error parsing subquery with IN - no argumnet passed";
inline constexpr char ErrorLSubqueryReturnsNoRows[] = "Subquery returns no rows";
inline constexpr char ErrorLSubqueryReturnsMultipleRows[] = "Subquery returns multiple rows";
inline constexpr char ErrorLCannotExecuteThisSQLStatementInTrialVersion[] = "Cannot execute this SQL statement in trial version";
inline constexpr char ErrorLMaximumSessionCountExceeded[] = "Cannot connect session, maximum number of connections exceeded. MaxSessionCount = %d";
inline constexpr char ErrorLStateAlreadySet[] = "Stat already saved - cannot save it once more";
inline constexpr char ErrorLCannotPerformThisOperationInsideATransaction[] = "Cannot perform this operation inside a transaction";
inline constexpr char ErrorLTransactionOnNotDiskDatabase[] = "Cannot start transaction. Only disk databases are allowed for this";
inline constexpr char ErrorLTransactionCannotBeCommittedDueToOtherTableLocks[] = "Commit operation failed - rollback called. Some of modified tables are locked by other sessions";
inline constexpr char ErrorLActiveTransactionAlreadySet[] = "Cannot set active transaction for table '%s'. FActiveTransactionSessionID = %d, aSessionID = %d";
inline constexpr char ErrorLCannotUnlockTableInTransaction[] = "Cannot unlock table '%s' in transaction";
inline constexpr char ErrorLCannotStrartTransaction[] = "Cannot start transaction due to remaining table locks in table '%s'";
inline constexpr char ErrorLPageIsNotDirty[] = "Page is not dirty, pageNo = %d";
inline constexpr char ErrorLCannotRemoveUsedPage[] = "Cannot remove used page, pageNo = %d, UseCount = %d";
inline constexpr char ErrorLTransactionIsNotFinished[] = "Transaction is not finished";
inline constexpr char ErrorLTransactionIsNotStarted[] = "Transaction is not started in database '%s'";
inline constexpr char ErrorLTransactionAlreadyStarted[] = "Transaction already started in database '%s'";
inline constexpr char ErrorLErrorInDataset[] = "Error in table '%s': ";
inline constexpr char ErrorLDatabaseIsNotOpened[] = "Database is not opened";
inline constexpr char ErrorLCannotRetrieveRecord[] = "Cannot retieve record #%d, operation aborted. %d records were successfully copied\r\n";
inline constexpr char ErrorLCannotRetrieveFirstRecord[] = "Cannot retrieve first record";
inline constexpr char ErrorLOperationAborted[] = "Operation aborted";
inline constexpr char ErrorLNotAllLocksWereRemoved[] = "Error - not all locks were removed from database file '%s'";
inline constexpr char ErrorLTableIsOpenedInExclusiveMode[] = "Error - table '%s' is already opened in exclusive mode";
inline constexpr char ErrorLTableIsNotOpened[] = "Error - table '%s' is not opened";
inline constexpr char ErrorLTableIsInUse[] = "Error - table '%s' is in use";
inline constexpr char ErrorLCannotLockAlreadyLockedRecord[] = "Canot lock record - already locked, tableName = '%s', pageNo = %d, pageItemNo = %d, SessionID = %d, locked pageNo = %d, locked pageItemNo = %d";
inline constexpr char ErrorLInvalidLockCounter[] = "Error - invalid lock counter = %d, lock type = %d, table name = '%s'";
inline constexpr char ErrorLTableDoesNotExists[] = "Table '%s' does not exist in the database file '%s'";
inline constexpr char ErrorLTableDoesNotExist[] = "Table '%s' does not exist";
inline constexpr char ErrorLInvalidLockType[] = "Error - invalid lock type = %d";
inline constexpr char ErrorLCannotFindSessionForLockingTable[] = "Cannot find session %d for locking table '%s'";
inline constexpr char ErrorLRepairDatabaseCannotCreateTable[] = "Cannot create new copy of table '%s' in database file '%s' due to error: %s. Table skipped\r\n";
inline constexpr char ErrorLRepairDatabaseCannotAssignIndexDefs[] = "Cannot assing index defenitions of table '%s' in database file '%s' due to error: %s. Indexes removed\r\n";
inline constexpr char ErrorLRepairDatabaseCannotAssignForeignKeyDefs[] = "Cannot assing foreign key defenitions of table '%s' in database file '%s' due to error: %s. Foreign keys removed\r\n";
inline constexpr char ErrorLRepairDatabaseCannotAssignFieldDefs[] = "Cannot assing field defenitions of table '%s' in database file '%s' due to error: %s. Table skipped\r\n";
inline constexpr char ErrorLRepairDatabaseCannotOpenTable[] = "Cannot open table '%s' in database file '%s' due to error: %s. Table skipped\r\n";
inline constexpr char ErrorLRepairDatabaseCannotCloseDatabase[] = "Cannot close database file '%s' due to error: %s";
inline constexpr char ErrorLRepairDatabaseCannotGetTableNamesList[] = "Cannot get table names list from database file %s due to error: '%s'";
inline constexpr char ErrorLRepairDatabaseCannotCreateDatabase[] = "Cannot create database file '%s' due to error: %s";
inline constexpr char ErrorLRepairDatabaseCannotOpenDatabase[] = "Cannot open database file '%s' due to error: %s";
inline constexpr char ErrorLDatabaseIsNotInExclusiveMode[] = "Database '%s' is not opened in exclusive mode";
inline constexpr char ErrorLOperationCanBePerformedOnlyOnDiskDatabase[] = "Operation can be performed only on disk database";
inline constexpr char ErrorLCompactDatabaseFailed[] = "Cannot compact database file '%s', repair database is recommended. Error log: %s";
inline constexpr char ErrorLDatabaseFileDoesNotExitst[] = "Database file '%s' does not exists";
inline constexpr char ErrorLTooLongStringValue[] = "String value too long, size (bytes) = %d, maximum size (bytes) = %d";
inline constexpr char ErrorLInvalidVectorIndex[] = "Error setting InitVector, invalid index = %d. Index should be >= 0 and < %d";
inline constexpr char ErrorLInvalidKeyIndex[] = "Error setting Key, invalid index = %d. Index should be >= 0 and < %d";
inline constexpr char ErrorLInvalidKeySize[] = "Error setting Key, invalid KeySize = %d. KeySize should be >= 0 and < %d";
inline constexpr char ErrorLInvalidCryptoKeyInfo[] = "Error opening database file '%s', invalid encryption key";
inline constexpr char ErrorLEncryptionIsSwitchedOff[] = "Error - encryption is switched off in VLMVer";
inline constexpr char ErrorLUnknownCryptoMode[] = "Error - unknown crypto mode = %d";
inline constexpr char ErrorLUnknownCryptoAlgorithm[] = "Error - unknown crypto algorithm = %d";
inline constexpr char ErrorLCannotOpenFileInvalidStartPage[] = "Error - cannot open internal file, type = %d, pageNo = %d";
inline constexpr char ErrorLInvalidLockCount[] = "Error - invalid lock count = %d, mode = %s";
inline constexpr char ErrorLCannotLockTablesForSelect[] = "Error - cannot lock all tables for this query. Probably some tables are locked by other applications";
inline constexpr char ErrorLCannotLockFile[] = "Error - cannot lock file, StartPageNo = %d, PageType = %d";
inline constexpr char ErrorLCannotUnlockFile[] = "Error - cannot unlock file, StartPageNo = %d, PageType = %d";
inline constexpr char ErrorLInvalidSessionID[] = "Error - invalid session ID = %d";
inline constexpr char ErrorLInvalidUseCount[] = "Error - invalid use count = %d, pageNo = %d";
inline constexpr char ErrorLInvalidFileSize[] = "Error - invalid file size = %d";
inline constexpr char ErrorLInvalidFilePageType[] = "Error - invalid file page type = %d, should be = %d, pageNo = %d";
inline constexpr char ErrorLInvalidSystemDirectoryFilesCount[] = "Error loading system directory, files count - %d, PageNo = %d";
inline constexpr char ErrorLInvalidTableName[] = "Error - invalid table name = '%s', instead of '%s'";
inline constexpr char ErrorLCannotLockTables[] = "Error locking Tables in database '%s'";
inline constexpr char ErrorLCannotUnlockTables[] = "Error unlocking Tables in database '%s'";
inline constexpr char ErrorLCannotLockState[] = "Error locking State in database '%s'";
inline constexpr char ErrorLCannotUnlockState[] = "Error unlocking State in database '%s'";
inline constexpr char ErrorLTableIsNotOpenedExclusively[] = "Error - table '%s' is not opened in exclusive mode";
inline constexpr char ErrorLCannotSetRecNo[] = "Error - cannot set RecNo = %d, TableName = '%s'";
inline constexpr char ErrorLCannotLockRecord[] = "Error editing record - cannot lock record in '%s' mode. TableName = '%s', PageNo = %d, PageItemNo = %d";
inline constexpr char ErrorLCannotUnlockRecord[] = "Error editing or deleting record - cannot unlock record in '%s' mode. TableName = '%s', PageNo = %d, PageItemNo = %d";
inline constexpr char ErrorLDeleteRecordInvalidDataItem[] = "Error deleting record - cannot delete blob item. TableName = '%s', FieldName = '%s', PageNo = %d, PageItemNo = %d, ItemCount = %d";
inline constexpr char ErrorLDeleteRecordInvalidDataSize[] = "Error deleting record - cannot remove page. TableName = '%s', RecordID.PageNo = %d, PageNo = %d, DataSize = %d, DiskRecordBufferSize = %d";
inline constexpr char ErrorLDeleteRecordCannotGetPage[] = "Error deleting record - cannot remove page. TableName = '%s', RecordID.PageNo = %d, PageNo = %d";
inline constexpr char ErrorLInvalidDataSize[] = "Error reading row data - invalid DataSize. DataSize = %d, CompressedSize = %d, TableName = '%s', PageNo = %d";
inline constexpr char ErrorLInvalidPageType[] = "Error - invalid page type = %d, table name = '%s', pageNo = %d";
inline constexpr char ErrorLInvalidPageType1[] = "Error - invalid page type = %d instead of %d, pageNo = %d";
inline constexpr char ErrorLInvalidPageType2[] = "Error - invalid page type = %d, pageNo = %d";
inline constexpr char ErrorLCannotLockTable[] = "Error - cannot lock table in '%s' mode, table name = '%s'";
inline constexpr char ErrorLCannotUnlockTable[] = "Error - cannot unlock table in '%s' mode, table name = '%s'";
inline constexpr char ErrorLInvalidPageRecordCount[] = "Error - invalid page record count. TableName = '%s', PageRecordCount = %d, RecordsPerPage = %d";
inline constexpr char ErrorLCannotAddDiskRecordSmall[] = "Error adding record to page. TableName = '%s', PageNo = %d";
inline constexpr char ErrorLDiskRecordIsDeleted[] = "Error loading record - record is deleted. TableName = '%s', PageNo = %d, PageItemNo = %d";
inline constexpr char ErrorLInvalidDiskRecordSize[] = "Error loading record from disk. TableName = '%s', Offset = %d, Size = %d, PageNo = %d, NextPageNo = %d";
inline constexpr char ErrorLCannotCalculateRecordsPerPage[] = "Error calculating records per page. RecordsPerPage = %d, DiskRecordBufferSize = %d, PageDataSize = %d";
inline constexpr char ErrorLLoadingRecord[] = "Error loading record. TableName = %s, SessionID = %d, PageNo = %d, ItemNo = %d";
inline constexpr char ErrorLInvalidFieldDataSize[] = "Error - invalid field data size. FieldName = %s, BaseFieldType = %d, AdvancedFieldType = %d, MemoryDataSize = %d, DiskDataSize = %d";
inline constexpr char ErrorLInvalidPageOffset[] = "Error - invalid page offset = %d, page size = %d";
inline constexpr char ErrorLLockByTimeoutFailed[] = "Error - cannot lock object, timeout = %d, delay (ms) = %d";
inline constexpr char ErrorLUnlockFailed[] = "Error - cannot unlock object";
inline constexpr char ErrorLInvalidPageCount[] = "Invalid PageNo = %d, Count = %d";
inline constexpr char ErrorLInvalidPageNo[] = "Invalid PageNo = %d";
inline constexpr char ErrorLInvalidRecordNo[] = "Invalid record No = %d";
inline constexpr char ErrorLInvalidFloat[] = "'%s' is not a valid floating point value";
inline constexpr char ErrorLInvalidBoolean[] = "'%s' is not a valid boolean value";
inline constexpr char ErrorLInvalidCurrency[] = "'%s' is not a valid currency value";
inline constexpr char ErrorLSystemError[] = "System error. Error code = %d";
inline constexpr char ErrorLVarNotArray[] = "Not a variant array";
inline constexpr char ErrorLVarArrayBounds[] = "Invalid variant array bounds. DimCount = %d, IndexCount = %d";
inline constexpr char ErrorLDuplicateFieldName[] = "Duplicate field name %s";
inline constexpr char ErrorLZeroBlockSizeIsNotAllowedForField[] = "BLOB block size should be > 0 for field %s";
inline constexpr char ErrorLZeroBlockSizeIsNotAllowed[] = "Stream block size = 0 is not allowed";
inline constexpr char ErrorLFieldNameExpected[] = "Field name expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorLUnexpectedToken[] = "Unexpected token '%s' found at line %d, column %d";
inline constexpr char ErrorLAmbiguousFieldReference[] = "Ambiguous field reference to '%s'";
inline constexpr char ErrorLAmbiguousFieldReferenceInOrderBy[] = "Ambiguous field reference in ORDER BY clause. TableName = %s, ColumnName = %s";
inline constexpr char ErrorLInvalidBitNo[] = "Invalid bit no = %d, number of bits = %d";
inline constexpr char ErrorLFieldDoesNotIncludedInGroupByList[] = "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', FieldNo = %d, Found field name = '%s'";
inline constexpr char ErrorLInvalidUnionType[] = "Invalid union type = %d";
inline constexpr char ErrorLBothJoinAOEqual[] = "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, No2 = %d.";
inline constexpr char ErrorLEmptyFieldList[] = "Empty field list, item count = %d";
inline constexpr char ErrorLInvalidJoinField[] = "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d";
inline constexpr char ErrorLEqualRecordsInJoins[] = "Equal records in joins, while not EOF loop";
inline constexpr char ErrorLCompareFieldValues[] = "Cannot compare values for fields: %s, %s. Error: %s";
inline constexpr char ErrorLInvalidTableNameInReference[] = "Invalid table name in reference. Table name = %s, table alias = %s, tname = %s";
inline constexpr char ErrorLCannotFindIndexByID[] = "Cannot find index by ID = %d";
inline constexpr char ErrorLCannotFindIndex[] = "Cannot find index %s";
inline constexpr char ErrorLNoFieldsInProjection[] = "No fields were specified while setting projection";
inline constexpr char ErrorLInvalidFilterExpressionType[] = "Invalid filter expression type = %d";
inline constexpr char ErrorLCannotAccessHiddenField[] = "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d";
inline constexpr char ErrorLInvalidFieldLink[] = "Invalid field link: table name = %s, FieldNo = %d";
inline constexpr char ErrorLCannotFindField[] = "Cannot find field %s";
inline constexpr char ErrorLCannotFindFieldInTable[] = "Cannot find field %s in table %s";
inline constexpr char ErrorLCannotOpenTable[] = "Cannot open table %s, InMemory = %d";
inline constexpr char ErrorLInvalidTopRecord[] = "Invalid top row = %d";
inline constexpr char ErrorLIndexFieldMissing[] = "Cannot access index field '%s'";
inline constexpr char ErrorLCircularDataLink[] = "Circular datalinks are not allowed";
inline constexpr char ErrorLMissingDataSource[] = "Missing MasterSource or DataSource";
inline constexpr char ErrorLLinkDesigner[] = "Field %s, from the Detail Fields list, must be linked";
inline constexpr char ErrorLTableExists[] = "Table '%s' already exists";
inline constexpr char ErrorLRecordDoesNotExist[] = "Record does not exist, ID = %d, %d";
inline constexpr char ErrorLFilterFunctionOffsetMoved[] = "Offset to filter function has been moved. Version should be recompiled with correct offset";
inline constexpr char ErrorLFieldIndexError[] = "Field index out of range";
inline constexpr char ErrorLNoFieldIndexes[] = "No index currently active";
inline constexpr char ErrorLDifferentListsLength[] = "Error - different lists length. L1 = %d, L2 = %d";
inline constexpr char ErrorLInvalidFieldNumber[] = "Invalid field number - FieldNo = %d, FieldCount = %d";
inline constexpr char ErrorLInvalidItemNumber[] = "Invalid item number - ItemNo = %d, ItemCount = %d";
inline constexpr char ErrorLInvalidItemCount[] = "Invalid item count - ItemCount = %d";
inline constexpr char ErrorLNilPointer[] = "Nil pointer occured";
inline constexpr char ErrorLErrorGettingFieldData[] = "Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d";
inline constexpr char ErrorLDatasetIsNotInEditOrInsertMode[] = "Dataset not in edit or insert mode";
inline constexpr char ErrorLInvalidRecordSize[] = "Invalid record size = 0";
inline constexpr char ErrorLInsertingRecord[] = "Error inserting record: ";
inline constexpr char ErrorLEditingRecord[] = "Error editing record: ";
inline constexpr char ErrorLUpdatingRecord[] = "Error updating record: ";
inline constexpr char ErrorLDeletingRecord[] = "Error deleting record: ";
inline constexpr char ErrorLWriteToStream[] = "Error writing to stream";
inline constexpr char ErrorLNoFields[] = "Error creating table - no fields were specified";
inline constexpr char ErrorLGetRecordFailed[] = "Cannot retreive record";
inline constexpr char ErrorLTableDataNotFound[] = "Table not found, table name = %s";
inline constexpr char ErrorLDatasetIsNotInInsertOrEditMode[] = "Dataset is not in insert or edit mode";
inline constexpr char ErrorLDatasetIsNotOpened[] = "Dataset is not opened";
inline constexpr char ErrorLDatasetIsInReadOnlyMode[] = "Dataset is in read only mode";
inline constexpr char ErrorLUpdateRecord[] = "Error updating record";
inline constexpr char ErrorLDeleteRecord[] = "Error deleting record";
inline constexpr char ErrorLAddingRecord[] = "Error adding record";
inline constexpr char ErrorLRetreivingRecord[] = "Error retreiving record";
inline constexpr char ErrorLUpdateRecordModified[] = "Error updating record - record was modified by other process";
inline constexpr char ErrorLUpdateRecordDeleted[] = "Error updating record - record was deleted by other process";
inline constexpr char ErrorLDeleteRecordModified[] = "Error deleting record - record was modified by other process";
inline constexpr char ErrorLDeleteRecordDeleted[] = "Error deleting record - record was deleted by other process";
inline constexpr char ErrorLCannotDeleteBusyTable[] = "Cannot delete table '%s'. Table is open by another dataset";
inline constexpr char ErrorLCannotRenameBusyTable[] = "Cannot rename table '%s'. Table is open by another dataset";
inline constexpr char ErrorLCannotSaveBusyTable[] = "Cannot save table '%s'. Table is open by another dataset";
inline constexpr char ErrorLCannotLoadBusyTable[] = "Cannot load table '%s'. Table is open by another dataset";
inline constexpr char ErrorLCannotSetPosition[] = "Cannot set stream position to %d. Position = %d, Size = %d";
inline constexpr char ErrorLStreamSizeTooSmall[] = "Stream size = %d too small. Should be at least = %d";
inline constexpr char ErrorLCannotChangeStreamSize[] = "Cannot change stream size. NewSize = %d, Current size = %d";
inline constexpr char ErrorLCompressBufferFailed[] = "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d";
inline constexpr char ErrorLCannotReadFromStream[] = "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
inline constexpr char ErrorLCannotWriteToStream[] = "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";
inline constexpr char ErrorLDecompressBufferFailed[] = "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d";
inline constexpr char ErrorLDecompressBufferFailedInvalidSize[] = "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d";
inline constexpr char ErrorLDecompressBufferFailedInvalidCRC[] = "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d";
inline constexpr char ErrorLCannotReadFromStreamInvalidReadSize[] = "Cannot read from stream. ReadSize = %d";
inline constexpr char ErrorLInvalidStreamSize[] = "Invalid stream size = %d. Should be = %d";
inline constexpr char ErrorLInvalidExtensionSize[] = "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d";
inline constexpr char ErrorLCannotCreateFile[] = "Cannot create file. FileName = %s";
inline constexpr char ErrorLCannotOpenFile[] = "Cannot open file. FileName = %s, Mode = %d";
inline constexpr char ErrorLBLOBFieldAlreadyOpened[] = "BLOB field already opened. FieldNo = %d, FieldName = %s";
inline constexpr char ErrorLCannotWriteToReadOnlyStream[] = "Cannot write to read only stream";
inline constexpr char ErrorLInvalidRecordCount[] = "Invalid record count = %d. Limit is %d";
inline constexpr char ErrorLUpdateRecordProhibited[] = "Cannot update record in temporary mode";
inline constexpr char ErrorLDeleteRecordProhibited[] = "Cannot delete record in temporary mode";
inline constexpr char ErrorLCancelProhibited[] = "Cannot cancel operation in temporary mode";
inline constexpr char ErrorLInvalidSignature[] = "Invalid signature = %s. Should be %s";
inline constexpr char ErrorLInvalidVersion[] = "Invalid version number = %f. Should be %f";
inline constexpr char ErrorLImportTableCannotCopyData[] = "Error importing table. Cannot copy data due to error: %s\r\n";
inline constexpr char ErrorLImportTableCannotCreateTable[] = "Error importing table. Cannot create table due to error: %s\r\n";
inline constexpr char ErrorLExportTableCannotCreateTable[] = "Error exporting table. Cannot create table due to error: %s\r\n";
inline constexpr char ErrorLExportTableCannotOpenTable[] = "Error exporting table. Cannot open destination table due to error: %s\r\n";
inline constexpr char ErrorLExportTableCannotCopyData[] = "Error exporting table. Cannot copy data due to error: %s\r\n";
inline constexpr char ErrorLCopyTableInvalidFieldValue[] = "Error copying table. Record #%d, field '%s' was copied with Null value due to error: %s\r\n";
inline constexpr char ErrorLCopyTablePostFailed[] = "Error copying table. Record #%d was not imported due to error: %s\r\n";
inline constexpr char ErrorLNotExpressionPassed[] = "Not expression object passed as expression";
inline constexpr char ErrorLInvalidScanConditionNo[] = "Invalid condition number = %d, count = %d";
inline constexpr char ErrorLCannotFindRecordPositionInIndex[] = "Cannot find record position in index %d, RecordID = %d %d";
inline constexpr char ErrorLInvalidScanConditionNoIndex[] = "Invalid scan condition - indexID = %d, count = %d";
inline constexpr char ErrorLRestructureTableCannotCreateStructure[] = "Error - %s table '%s' failed. Cannot create structure for new table due to error: \r\n%s\r\n";
inline constexpr char ErrorLRestructureTableCannotCreateTable[] = "Error - %s table '%s' failed. Cannot create temporary table '%s' due to error: \r\n%s\r\n";
inline constexpr char ErrorLRestructureTableCannotOpenTempTable[] = "Error - %s table '%s' failed. Cannot open temporary table '%s' due to error: \r\n%s\r\n";
inline constexpr char ErrorLRestructureTableCannotOpenTable[] = "Error - %s table '%s' failed. Cannot open source table due to error: \r\n%s\r\n";
inline constexpr char ErrorLRestructureTableCannotCopyRecords[] = "Error - %s table '%s' failed. Cannot copy records to temporary table due to error: \r\n%s\r\n";
inline constexpr char ErrorLRestructureTableCannotRecreateForeignKeys[] = "Error - %s table '%s' failed. Cannot recreate foreign keys referencing this table due to error: \r\n%s\r\n";
inline constexpr char ErrorLRestructureTableCannotCloseTempTable[] = "Error - %s table '%s' failed. Cannot close temporary table due to error: \r\n%s\r\n";
inline constexpr char ErrorLRestructureTableCannotCopyData[] = "Error - %s table '%s' failed. Cannot copy data due to error: \r\n%s\r\n";
inline constexpr char ErrorLRestructureTableCannotDeleteTable[] = "Error - %s table '%s' failed. Cannot delete table due to error: \r\n%s\r\n";
inline constexpr char ErrorLRestructureTableCannotRenameTable[] = "Error - %s table '%s' failed. Cannot rename temporary table '%s' due to error: \r\n%s\r\n";
inline constexpr char ErrorLDatabaseFileIsNotOpened[] = "Error - database file is not opened.";
inline constexpr char ErrorLDatabaseFileIsInUse[] = "Error - database file %s is in use.";
inline constexpr char ErrorLCannotAddTablePFSPage[] = "Error - cannot add table PFS page. PageCount = %d, No = %d, Item[No].PageNo = %d, PageNo = %d";
inline constexpr char ErrorLCannotFindTablePFSPage[] = "Error - cannot find table PFS page. PageCount = %d, PageNo = %d";
inline constexpr char ErrorLCannotLockTableLocksFile[] = "Error - cannot lock table locks file";
inline constexpr char ErrorLCannotUnlockTableLocksFile[] = "Error - cannot unlock table locks file";
inline constexpr char ErrorLCannotReadFromTableMostUpdatedFile[] = "Cannot read from table most updated file. %s";
inline constexpr char ErrorLCannotWriteToTableMostUpdatedFile[] = "Cannot write to table most updated file. %s";
inline constexpr char ErrorLDatabaseFileIsNotClosed[] = "Error - database file is not closed";
inline constexpr char ErrorLCannotReadFromFile[] = "Cannot read from file. Position = %d, Count = %d, PageCount = %d, FSize = %d";
inline constexpr char ErrorLCannotWriteToFile[] = "Cannot write to file. Position = %d, Count = %d, PageCount = %d, FSize = %d";
inline constexpr char ErrorLCannotAccessByteInFile[] = "Cannot access byte in the file. Position = %d, Count = %d, PageCount = %d, FSize = %d";
inline constexpr char ErrorLCannotReadFile[] = "Cannot read file. Size = %d, BytesRead = %d";
inline constexpr char ErrorLCannotWriteFile[] = "Cannot write file. Size = %d, BytesWrite = %d";
inline constexpr char ErrorLTypesMismatchesInSQLFunction[] = "Types mismatches in SQL function %s: %d, %d";
inline constexpr char ErrorLFromOrCommaExpected[] = "FROM or ',' expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorLArgumentExpectedInSQLFunction[] = "Argument expected in SQL function %s";
inline constexpr char ErrorL_CS_UnknownError[] = "Unknown error";
inline constexpr char ErrorL_CS_ErrorReadingRequestParams[] = "Error reading a request parameters: %s";
inline constexpr char ErrorL_CS_ErrorDatabaseDoesNotExists[] = "Database '%s' does not exists on this server";
inline constexpr char ErrorL_CS_ErrorDatabaseFileCannotBeOpen[] = "Database file cannot be opened due to error: %s";
inline constexpr char ErrorL_CS_ErrorDatabaseIsNotConnected[] = "Database '%s' is not connected";
inline constexpr char ErrorL_CS_ErrorGetTablesList[] = "Error getting tables list: %s";
inline constexpr char ErrorL_CS_ErrorStartTransactionFailed[] = "Error - cannot start a transaction in database '%s'";
inline constexpr char ErrorL_CS_ErrorCommitFailed[] = "Error - cannot commit a transaction in database '%s'";
inline constexpr char ErrorL_CS_ErrorRollbackFailed[] = "Error - cannot rollback a transaction in database '%s'";
inline constexpr char ErrorL_CS_ErrorCreateTableFailed[] = "Error - cannot create table: %s";
inline constexpr char ErrorL_CS_ErrorDeleteTableFailed[] = "Error - cannot delete table: %s";
inline constexpr char ErrorL_CS_ErrorEmptyTableFailed[] = "Error - cannot empty table: %s";
inline constexpr char ErrorL_CS_ErrorRenameTableFailed[] = "Error - cannot rename table: %s";
inline constexpr char ErrorL_CS_ErrorRenameFieldFailed[] = "Error - cannot rename field: %s";
inline constexpr char ErrorL_CS_ErrorOpenTableFailed[] = "Error - cannot open table: %s";
inline constexpr char ErrorL_CS_ErrorCloseTableFailed[] = "Error - cannot close table: %s";
inline constexpr char ErrorL_CS_ErrorApplyDefaultValuesFailed[] = "Error - cannot apply default values to new record: %s";
inline constexpr char ErrorL_CS_ErrorAddIndexFailed[] = "Error - cannot add index: %s";
inline constexpr char ErrorL_CS_ErrorDeleteIndexFailed[] = "Error - cannot delete index: %s";
inline constexpr char ErrorL_CS_ErrorDeleteAllIndexesFailed[] = "Error - cannot delete all indexes: %s";
inline constexpr char ErrorL_CS_ErrorGetRecordCountFailed[] = "Error - cannot get record count: %s";
inline constexpr char ErrorL_CS_ErrorGetRecordBufferFailed[] = "Error - cannot get record buffer: %s";
inline constexpr char ErrorL_CS_ErrorSetRecNoFailed[] = "Error - cannot set RecNo: %s";
inline constexpr char ErrorL_CS_ErrorGetRecNoFailed[] = "Error - cannot get RecNo: %s";
inline constexpr char ErrorL_CS_ErrorInternalEditFailed[] = "Error - cannot edit record: %s";
inline constexpr char ErrorL_CS_ErrorInternalCancelFailed[] = "Error - cannot cancel record modification: %s";
inline constexpr char ErrorL_CS_ErrorInternalPostFailed[] = "Error - cannot post record: %s";
inline constexpr char ErrorL_CS_ErrorInternalDeleteFailed[] = "Error - cannot delete record: %s";
inline constexpr char ErrorL_CS_ErrorActivateFiltersFailed[] = "Error - cannot activate filters: %s";
inline constexpr char ErrorL_CS_ErrorDeactivateFiltersFailed[] = "Error - cannot deactivate filters: %s";
inline constexpr char ErrorL_CS_ErrorLocateFailed[] = "Error - cannot locate record: %s";
inline constexpr char ErrorL_CS_ErrorFindKeyFailed[] = "Error - cannot find record by key: %s";
inline constexpr char ErrorL_CS_ErrorResetRangeFailed[] = "Error - cannot reset range: %s";
inline constexpr char ErrorL_CS_ErrorApplyRangeFailed[] = "Error - cannot apply range: %s";
inline constexpr char ErrorL_CS_ErrorExecutingSQLScript[] = "Error - cannot execute SQL script: %s";
inline constexpr char ErrorL_CS_ErrorReadBLOBValueFailed[] = "Error - cannot read blob value: %s";
inline constexpr char ErrorL_CS_ErrorDatabaseFileCannotBeClosed[] = "Database file cannot be closed due to error: %s";
inline constexpr char ErrorL_CS_ErrorIsRecordExistsFailed[] = "Error - cannot check if record buffer exists due to error: %s";
inline constexpr char ErrorL_CS_ErrorClosingServerSessionRollbackFailed[] = "Error closing server session %d. Rollback in database %s failed: %s";
inline constexpr char ErrorL_CS_ErrorClosingServerSessionCursorsClosingFailed[] = "Error closing server session %d. Closing cursors in database %s failed: %s";
inline constexpr char ErrorL_CS_ErrorClosingServerSessionDestroyingDatabaseFailed[] = "Error closing server session %d. Closing database %s failed: %s";
inline constexpr char ErrorL_CS_ErrorSendCommandFailed[] = "Error sending command (request = %d, reply = %d) in session %d: %s";
inline constexpr char ErrorL_CS_ErrorReceiveCommandFailed[] = "Error receiving command in session %d: %s";
inline constexpr char ErrorL_CS_ErrorDisconnectingClientSession[] = "Error disconnecting client session %d: %s";
inline constexpr char ErrorL_CS_ErrorConnectingClientSession[] = "Error connecting client session to server (host = %s, port = %d, server ID = %d): %s";
inline constexpr char ErrorL_CS_ErrorClosingServerSessionRemoveAllLocks[] = "Error closing server session %d. RemoveAllLocks in database %s failed: %s";
inline constexpr char ErrorANilPointer[] = "Pointer is nil";
inline constexpr char ErrorAHandleError[] = "Error creating table handle";
inline constexpr char ErrorAInvalidSessionName[] = "Invalid session name '%s'";
inline constexpr char ErrorASessionActive[] = "Cannot perform this operation on an active session";
inline constexpr char ErrorAAutoSessionActive[] = "Cannot modify SessionName while AutoSessionName is enabled";
inline constexpr char ErrorABlankDatabaseFileName[] = "DatabaseFileName property is blank";
inline constexpr char ErrorACannotDeleteConnectedDatabse[] = "DeleteDatabase error. Database is connected";
inline constexpr char ErrorACannotRenameConnectedDatabse[] = "RenameDatabase error. Database is connected";
inline constexpr char ErrorADuplicateSessionName[] = "Duplicate session name '%s'";
inline constexpr char ErrorASessionNameMissing[] = "Session name missing";
inline constexpr char ErrorAEngineNotInitialized[] = "Database Engine is not initialized";
inline constexpr char ErrorAAutoSessionExclusive[] = "Cannot enable AutoSessionName property with more than one session on a form or data-module";
inline constexpr char ErrorAAutoSessionExists[] = "Cannot add a session to the form or data-module while session '%s' has AutoSessionName enabled";
inline constexpr char ErrorADatabaseHandleSet[] = "Database handle owned by a different session";
inline constexpr char ErrorADatabaseOpen[] = "Cannot perform this operation on an open database";
inline constexpr char ErrorADatabaseCreate[] = "Cannot create database";
inline constexpr char ErrorADatabaseNameMissing[] = "Database name missing";
inline constexpr char ErrorADatabaseOpenError[] = "Database open error";
inline constexpr char ErrorANoTableName[] = "Missing TableName property";
inline constexpr char ErrorACannotDeleteBusyTable[] = "Cannot delete table '%s'. Table is open by another dataset";
inline constexpr char ErrorAIndexNotFound[] = "Index not found";
inline constexpr char ErrorANotIndexField[] = "Field %s is not in the current index";
inline constexpr char ErrorABTreeInvalidCall[] = "Internal index error";
inline constexpr char ErrorABTreeEmptyPage[] = "Index error: page is empty";
inline constexpr char ErrorABTreeInvalidPage[] = "Index error: invalid page number";
inline constexpr char ErrorABTreeInvalidParams[] = "Index error: invalid params";
inline constexpr char ErrorABTreeInvalidPosition[] = "Index error: invalid position";
inline constexpr char ErrorABTreeDeleteEntryNotFound[] = "Index error: cannot delete entry. Entry not found";
inline constexpr char ErrorACannotDeleteIndex[] = "Cannot delete index '%s'. Index not found";
inline constexpr char ErrorAIndexAlreadyExists[] = "Cannot create index '%s'. Index already exists";
inline constexpr char ErrorAIndexPagesNotReleased[] = "Index pages are not released";
inline constexpr char ErrorAIndexIntegrityViolated[] = "Index integrity violated. PageNo=%d EntryNo=%d";
inline constexpr char ErrorAIndexIntegrityCircularLinks[] = "Index integrity violated. Circular links. PageNo=%d EntryNo=%d";
inline constexpr char ErrorAIndexIntegrityLeafLinks[] = "Index integrity violated. Invlaid leaf link. PageNo=%d EntryNo=%d";
inline constexpr char ErrorAEmptySQLStatement[] = "No SQL statement available";
inline constexpr char ErrorACircularDataLink[] = "Circular datalinks are not allowed";
inline constexpr char ErrorANotReleasedPageIsAllocated[] = "Not released page is allocated";
inline constexpr char ErrorAInvalidPageBuffer[] = "Invalid page buffer. Buffer is Nil";
inline constexpr char ErrorAInvalidPageNo[] = "Invalid page number";
inline constexpr char ErrorAInvalidPageModification[] = "Invalid page modification";
inline constexpr char ErrorAUsedPageWasReleased[] = "Used page was released too early";
inline constexpr char ErrorACannotRemoveUsedPage[] = "Cannot remove used page";
inline constexpr char ErrorACannotWriteUsedPage[] = "Cannot write used page";
inline constexpr char ErrorACannotFindIndexField[] = "Cannot find index field '%s'";
inline constexpr char ErrorAInvalidIndexName[] = "Invalid index name '%s'";
inline constexpr char ErrorAInvalidIndexKeyPath[] = "Invalid index key path";
inline constexpr char ErrorAInvalidIndexGetRecordMode[] = "Invalid get record mode for index: grmCurrent";
inline constexpr char ErrorABufferSizeExceeded[] = "Buffer size exceeded";
inline constexpr char ErrorAInvalidIndexForSearch[] = "Invalid index for search";
inline constexpr char ErrorAInvalidIndexOfNo[] = "Invalid index No (IndexOf)";
inline constexpr char ErrorACannotRetreiveRecordFromEmptyIndex[] = "Cannot retreive record from empty index";
inline constexpr char ErrorACannotSetRecNoGreaterThanRecordCount[] = "Cannot set RecNo greater than RecordCount";
inline constexpr char ErrorAInvalidIndexPage[] = "Invalid index page";
inline constexpr char ErrorAPageIsUsedByOtherSession[] = "Page is used by other session";
inline constexpr char ErrorADatabaseAlreadyOpen[] = "Cannot create database. Database is already open";
inline constexpr char ErrorACannotUnlockSessionsFile[] = "Cannot unlock sessions file";
inline constexpr char ErrorACannotConnectSession[] = "Cannot connect session. Maximum sessions quantity exceeded";
inline constexpr char ErrorACannotDisconnectSession[] = "Cannot disconnect session";
inline constexpr char ErrorAUncommitedPages[] = "Cannot free not commited pages, page manager classname = %s";
inline constexpr char ErrorGNotImplementedYet[] = "Not implemented yet";
inline constexpr char ErrorGInvalidPointer[] = "Invalid pointer";
inline constexpr char ErrorGMemoryOverrunDetected[] = "Memory overrun detected";
inline constexpr char ErrorGMemoryLeakFound[] = "Memory Leak Found. Lost %d byte(s)";
inline constexpr char ErrorGMemoryLimitExceeded[] = "Memory limit exceeded (Limit = %d bytes)";
inline constexpr char ErrorGGetMemError[] = "GetMem error: %s";
inline constexpr char ErrorGReallocMemError[] = "ReallocMem error: %s";
inline constexpr char ErrorGFreeMemError[] = "FreeAndNillMem error: %s";
inline constexpr char ErrorGCannotAllocateZeroBytes[] = "Cannot alocate 0 bytes";
inline constexpr char ErrorGUnknownGetMemType[] = "Unknown GetMem method type: %d";
inline constexpr char ErrorGUnsupportedDataType[] = "Unsuported data type '%s'";
inline constexpr char ErrorGSequenceOverflow[] = "Sequence '%s' overflow";
inline constexpr char ErrorGSequenceIdNotFound[] = "Sequence #%d not found";
inline constexpr char ErrorGSequenceLastValueFailed[] = "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first";
inline constexpr char ErrorGWrongDataType[] = "Wrong DataType. Wanted type is '%s' But realy type is '%s'";
inline constexpr char ErrorGValueIsNull[] = "Value is Null";
inline constexpr char ErrorGConstraintViolated[] = "Constraint Error: %s";
inline constexpr char ErrorGFieldWithObjectIdNotFound[] = "Field #%d not found";
inline constexpr char ErrorGFieldWithNameNotFound[] = "Field '%s' not found";
inline constexpr char ErrorGConstraintNotNull[] = "Constraint '%s' violated. Value in field '%s' cannot be null";
inline constexpr char ErrorGConstraintCheckMinViolated[] = "Constraint '%s' violated. Value in field '%s' cannot be lower then '%s'";
inline constexpr char ErrorGConstraintCheckMaxViolated[] = "Constraint '%s' violated. Value in field '%s' cannot be greater then '%s'";
inline constexpr char ErrorGConstraintPrimaryKeyViolated[] = "Primary Key constraint '%s' violated. Duplicate found.";
inline constexpr char ErrorGConstraintUniqueViolated[] = "Constraint unique '%s' violated. Duplicate found.";
inline constexpr char ErrorGCatnnotCompareIncompatibleDataTypes[] = "Cannot compare Incompatible DataTypes: '%s' and '%s'";
inline constexpr char ErrorGUnknownReturnCode[] = "Unknown return code: %d";
inline constexpr char ErrorGUnknownDataType[] = "Unknown DataType: '%s'";
inline constexpr char ErrorGCastError[] = "Cannot cast from '%s' to '%s'";
inline constexpr char ErrorGCannotCopyDataIntoNewMemory[] = "Cannot copy data into new memory";
inline constexpr char ErrorGMissingRightParenthesis[] = "Missing symbol ')' at line %d, column %d";
inline constexpr char ErrorGUnexpectedRightParenthesis[] = "Unexpected symbol ')' found at line %d, column %d";
inline constexpr char ErrorGUnterminatedString[] = "Unterminated string at line %d, column %d";
inline constexpr char ErrorGInvalidNumericSymbol[] = "Invalid numeric symbol '%s' at line %d, column %d";
inline constexpr char ErrorGUnexpectedToken[] = "Unexpected token '%s' found at line %d, column %d";
inline constexpr char ErrorGUnexpectedEndOfCommand[] = "Unexpected end of SQL command found at line %d, column %d";
inline constexpr char ErrorGBooleanExpressionExpected[] = "Boolean expression expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorGOtherTokenExpected[] = "Token '%s' expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorGArgumentExpected[] = "Argument expected for function '%s' at line %d, column %d";
inline constexpr char ErrorGNotApplicableCastType[] = "Cannot convert an expression to specified type: '%s'";
inline constexpr char ErrorGTableNameExpected[] = "Table name expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorGQuotedPasswordDataExpected[] = "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d";
inline constexpr char ErrorGStringArgumentExpected[] = "String argument expected for function '%s', but '%s' found at line %d, column %d";
inline constexpr char ErrorGConstDateFormatExpected[] = "Const DateFormat string expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorGNotEqualCountsOfFieldNamesAndKeyValues[] = "Count of FieldNames (%d) not equal counts of KeyValues (%d)";
inline constexpr char ErrorGUnsupportedVariantType[] = "Unsupported Variant Type %s";
inline constexpr char ErrorGUnknownOperator[] = "Unknown operator: '%s'";
inline constexpr char ErrorGBlankSqlCommand[] = "Blank SQL command";
inline constexpr char ErrorGNotStringArgument[] = "Not string argument in function '%s'";
inline constexpr char ErrorGNotNumericDataType[] = "Not numeric argument in numeric operator '%s'";
inline constexpr char ErrorGCannotInvertValue[] = "Cannot invert value with not numeric type '%s'";
inline constexpr char ErrorGDivisionError[] = "Division error: %s";
inline constexpr char ErrorGAmPmExpected[] = "AM/PM word expected, but '%s' found";
inline constexpr char ErorrGDataSetOpen[] = "Cannot perform this operation on an open dataset";
inline constexpr char ErorrGEmptySQLStatement[] = "No SQL statement available";
inline constexpr char ErorrGNotApplicableCondition[] = "Search condition is not applicable";
inline constexpr char ErorrGObjectTypeKeywordExpected[] = "Object type keyword expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorGSQLCommandExpected[] = "SQL token expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorGIntegerExpected[] = "Integer expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorGExpressionExpected[] = "Expression expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorGFieldPseudonymExpected[] = "Field pseudonym expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorGFieldNameExpected[] = "Field name expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorGFieldListExpected[] = "Field list expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorGSortSpecificationExpected[] = "Sort specification expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorGColumnFromOrderByNotFound[] = "Column '%s' from ORDER BY clause not found";
inline constexpr char ErrorGDatasetAndAONotAssigned[] = "Dataset and AO not assigned";
inline constexpr char ErrorGCannotFindField[] = "Field '%s' not found";
inline constexpr char ErrorGFieldAlreadyExists[] = "Field by name '%s' already exists";
inline constexpr char ErrorGNodeIsNotField[] = "Node is not field";
inline constexpr char ErrorGRightParenthesisOrCommaExpected[] = "')' or ',' symbol expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorGLeftParenthesisExpected[] = "'(' symbol expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorGFieldTypeExpected[] = "Field type expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorGUnknownFieldType[] = "Unknown field type '%s' at line %d, column %d";
inline constexpr char ErrorGDecimalConstantExpected[] = "Decimal constant expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorGNullKeywordExpected[] = "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d";
inline constexpr char ErrorGBlobCompressionLevelValueExpected[] = "Blob Compression Level value expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorGTableAlreadyExists[] = "Cannot create table. Table '%s' already exists";
inline constexpr char ErrorGErrorCreatingTable[] = "Error creating table: '%s'";
inline constexpr char ErrorGDroppingTable[] = "Error dropping table: '%s'";
inline constexpr char ErrorGErrorAlteringTable[] = "Error altering teble: '%s'";
inline constexpr char ErrorGAddOrDropOrModifyKeywordExpected[] = "ADD, DROP or ALTER keyword expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorGIndexKeywordExpected[] = "'INDEX' keyword expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorGIndexNameExpected[] = "index name expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorGOnKeywordExpected[] = "'ON' keyword expected, but '%s' found at line %d, column %d";
inline constexpr char ErrorGCannotDetermineExpressionType[] = "Cannot determine expression type";
inline constexpr char ErrorGUnsupportedAutoincDataType[] = "Unsupported Autoinc DataType (%s) found at line %d, column %d";
inline constexpr char ErrorGDefaultValueReDeclared[] = "default value for column '%s' declared twice";
inline constexpr char ErrorGUnknownConstrainType[] = "Unknown Constraint Type: '%d'";
inline constexpr char ErrorGIndexNameNotFound[] = "Index '%s' not found";
inline constexpr char ErrorGMethodNotOverrided[] = "The method '%s' not overrided in class '%s'";
inline constexpr char ErrorGCannotRenameField[] = "Cannot rename field '%s'. Field '%s' already exists";
inline constexpr char ErrorGrestructureTableError[] = "Restructure table error: '%s'";
inline constexpr char ErrorGParameterValueUndefined[] = "Parameter Value undefined (FieldName='%s', Type='%s')";
inline constexpr char ErrorGParseParameterError[] = "Error parsing parameter '%s' at line %d, column %d";
inline constexpr char ErrorGParameterValueNotFound[] = "Value for parameter '%s' not found";
inline constexpr char ErrorGFileIsClosed[] = "Cannot perform this operation (%s) on a closed file";
inline constexpr char ErrorGFileIsOpened[] = "Cannot perform this operation (%s) on a opened file";
inline constexpr char ErrorGCreateOpenedFile[] = "Cannot create file because file already opened";
inline constexpr char ErrorGCreateFileError[] = "Cannot create file: '%s' Error code: %d. ErrorMessage: %s";
inline constexpr char ErrorGDeleteFileError[] = "Cannot delete file: '%s' Error code: %d. ErrorMessage: %s";
inline constexpr char ErrorGRenameFileError[] = "Cannot rename file '%s' to '%s' ErrorCode:%d. ErrorMessage: %s";
inline constexpr char ErrorGOpenFileError[] = "Cannot open file:'%s' Error code: %d. ErrorMessage: %s";
inline constexpr char ErrorGCloseFileError[] = "Cannot close file:'%s' Error code: %d. ErrorMessage: %s";
inline constexpr char ErrorGFileAlreadyOpened[] = "File '%s' already opened";
inline constexpr char ErrorGFileAlreadyClosed[] = "File '%s' already closed";
inline constexpr char ErrorGUnknownAccessMode[] = "Unknown Access mode: '%d'";
inline constexpr char ErrorGUnknownShareMode[] = "Unknown Share mode: '%d'";
inline constexpr char ErrorGCannotSetFilePosition[] = "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d";
inline constexpr char ErrorGCannotGetFilePosition[] = "Cannot Get File Position. FileName='%s' ErrorCode:%d. ErrorMessage: %s";
inline constexpr char ErrorGReadFileError[] = "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ErrorCode:%d. ErrorMessage: %s";
inline constexpr char ErrorGWriteFileError[] = "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ErrorCode:%d. ErrorMessage: %s";
inline constexpr char ErrorGCannotTruncateFile[] = "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s";
inline constexpr char ErrorGCannotGetFileSize[] = "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s";
inline constexpr char ErrorGBlankFileName[] = "Cannot create file with blank FileName";
inline constexpr char ErrorGFlushFileBufferError[] = "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s";
inline constexpr char ErrorGIncorrectSystemDirectoryPageNo[] = "Incorrect SystemDirectoryPageNo (DirPageNo=%d, DirPage.PageNo=%d)";
inline constexpr char ErrorGUnknownPageType[] = "Unknown Page Type: (%d)";
inline constexpr char ErrorGWrongPageType[] = "Wrong page type. Found '%s', but wonted: '%s'";
inline constexpr char ErrorGInvalidPageType[] = "Invalid PageType found: %d but wonted: %d";
inline constexpr char ErrorGIFCannotRecreateFile[] = "Cannot create Internal file. File already exists. StartPageNo=%d";
inline constexpr char ErrorGIFCannotOpenFile[] = "Cannot open file. StartPageNo is not set";
inline constexpr char ErrorGIFCannotRead[] = "Cannot Read internal file. FileSize=%d. ReadSize=%d";
inline constexpr char ErrorGIFCannotReadNBytes[] = "Cannot Read %d bytes from internal file. FileSize=%d. ReadSize=%d, Count=%d";
inline constexpr char ErrorGIFClosed[] = "Cannot perform this operation (%s) on closed internal file";
inline constexpr char ErrorGIFCannotWriteAfterEOF[] = "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d";
inline constexpr char ErrorGIFCannotSeekAfterEOF[] = "Seek position bigger then file size. FileSize=%d. Position=%d";
inline constexpr char ErrorGSystemDirInvalidFirstPageNo[] = "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.";
inline constexpr char ErrorGTableListFileAlreadyOpened[] = "Table list file already opened.";
inline constexpr char ErrorRTableListFileNotOpened[] = "TableListFile is not opened";
inline constexpr char ErrorRTableListFileInvalidStructure[] = "Invalid structure of TableListFile. File size = %d, record size = %d";
inline constexpr char ErrorRTableNotFound[] = "Table '%s' is not found";
inline constexpr char ErrorRTableMostUpdatedFileAlreadyOpened[] = "MostUpdatedFile of the table starting with page #%d is already opened";
inline constexpr char ErrorRTableMostUpdatedFileIsNotOpened[] = "MostUpdatedFile of the table is not opened";
inline constexpr char ErrorRTableMetadataFileAlreadyOpened[] = "MetadataFile of the table starting with page #%d is already opened";
inline constexpr char ErrorRTableMetadataFileIsNotOpened[] = "MetadataFile of the table is not opened";
inline constexpr char ErrorRLockObjectFailed[] = "Cannot lock '%s' with %d retries and delay = %d ms";
inline constexpr char ErrorRUnlockObjectFailed[] = "Cannot unlock '%s' with %d retries and delay = %d ms";
inline constexpr char ErrorRTableLocked[] = "Table '%s' is locked";
inline constexpr char ErrorRCannotLockTable[] = "Cannot lock %s table '%s'";
inline constexpr char ErrorRCannotUnlockTable[] = "Cannot unlock %s table '%s'";
inline constexpr char ErrorRCannotUnlockLockedXTable[] = "Locks sequence error: Try to unlock %s on table '%s' while it is locked X in other session";
inline constexpr char ErrorRCannotLockLockedXTable[] = "Try to lock %s on table '%s' while it is locked X";
inline constexpr char ErrorRCannotStartNewSession[] = "Locks sequence error: Try to open new session (SessionID=%d) while there are %d S locks in old session (SessionID=%d)";
inline constexpr char ErrorRCannotUlockSNotLocked[] = "Locks sequence error: Try to unlock S while table is not S locked";
inline constexpr char ErrorRCannotGetTempFileName[] = "Cannot get temporary file name";
inline constexpr char ErrorRStatFileError[] = "Cannot get %s of file:'%s'. Error code: %d. System error message: %s";
inline constexpr char ErrorRCannotSetNewSize[] = "Cannot set new size of file handle #%d. Old size %d bytes, new size %d bytes. System error code: %d. System error message: %s";
inline constexpr char ErrorRPacketSizeTooSmall[] = "PacketSize is too small. PacketSize is %d bytes, but nedeed at least %d bytes.";
inline constexpr char ErrorRSessionNotConnected[] = "Session @%d is not connected.";
inline constexpr char ErrorRUnknownControlCode[] = "Unknown control code: %d.";
inline constexpr char ErrorRCannotConnect[] = "Cannot connect to %s ID=%d for %d retries with %d msec delay.";
inline constexpr char ErrorRCannotDisconnect[] = "Cannot disconnect %s %d for %d retries with %d msec delay.";
inline constexpr char ErrorRTimeoutStartReceive[] = "Cannot receive any answer packet for session %d for %d msec.";
inline constexpr char ErrorRTimeoutFullReceive[] = "Cannot receive all the packets for session %d for %d msec.";
inline constexpr char ErrorRCannotAccess[] = "Cannot access %s %s:%d for %d retries with %d msec delay.";
inline constexpr char ErrorRDisconnected[] = "Session %d was disconnected by the server.";
inline constexpr char ErrorRNetworkListenerStarted[] = "Network listener is already started. Socket error %d";
inline constexpr char ErrorRNetworkListenerNotStarted[] = "Network listener is not started. Socket error %d";
inline constexpr char ErrorRNetSend[] = "Unable to send packet to network. Socket error %d";
inline constexpr char ErrorRNetReceive[] = "Unable to receive packet from network. Function \"%s\" returned socket error %d";
inline constexpr char ErrorRCannotOpenSocket[] = "Cannot open socket. Function \"%s\" returned socket error %d";
inline constexpr char ErrorRCannotCloseSocket[] = "Cannot close socket. Socket error %d";
inline constexpr char ErrorRWSAStartup[] = "WSAStartup socket error %d";
inline constexpr char ErrorRWSACleanup[] = "WSACleanup socket error %d";
inline constexpr char ErrorRThreadHangs[] = "Cannot free object \"%s\" due to some threads have not been finished yet: %s.";
inline constexpr char ErrorRSessionNotFound[] = "%s session ID=%d not found";
inline constexpr char ErrorRWaitForTimeOut[] = "Waiting for %s finishing - time out %d msec";
inline constexpr char ErrorRCannotConnetToServer[] = "Cannot connect to remote database server. Test network, then check connection parameters on both client and server sides, and start server. RemoteHost = %s, RemotePort = %d, LocalPort = %d, ServerID = %d.";
inline constexpr char ErrorRCannotSendToServer[] = "Cannot send request to server. Could be network error occurs or server went off-line. Check network connection and be sure that server is configured and works properly. RemoteHost = %s, RemotePort = %d, LocalPort = %d, ServerID = %d.";
inline constexpr char ErrorRCannotReceiveFromServer[] = "Cannot receive answer from server. Could be network error occurs or server went off-line. Check network connection and be sure that server is configured and works properly. RemoteHost = %s, RemotePort = %d, LocalPort = %d, ServerID = %d.";
inline constexpr char ErrorRSessionTerminated[] = "Cannot send a message to client. Session %d has been terminated. Could be user went off-line.";
inline constexpr char ErrorRSessionDeleted[] = "Session has been delited. Could be user went off-line.";
inline constexpr char ErrorRSendSessionTerminated[] = "Session has been terminated. Could be user went off-line.";
inline constexpr char ErrorRTimeoutMessageSent[] = "Cannot send message to user ID=%d for %d msec. Could be another message are still sending.";
inline constexpr char ErrorRSendMessageThruServer[] = "Cannot send message to user ID=%d through server. Could be server went off-line.";
inline constexpr char ErrorRSendMessageDirectly[] = "Cannot send message to user ID=%d directly. Could be user went off-line.";
inline constexpr char ErrorRSendMessageToServer[] = "Cannot send message to server ID=%d. Could be server went off-line or this client is not connected to it.";
inline constexpr char ErrorRTimeOutSending[] = "Cannot send %s to server ID=%d for %d msec. Could be server is overloaded.";
inline constexpr char ErrorRServerTimeOutSending[] = "Cannot send %s to client ID=%d for %d msec due it does not answer.";
inline constexpr char ErrorRCommandSessionTerminated[] = "Cannot send an answer to client. Session %d has been terminated. Could be user went off-line.";
inline constexpr char ErrorRClientSessionTerminated[] = "Cannot send a comand. Session %d has been terminated. Could be server went off-line.";
inline constexpr char ErrorRClientMsgSessionTerminated[] = "Cannot send a message. Session %d has been terminated. Could be user went off-line.";
inline constexpr char ErrorRClient[] = "Client";
inline constexpr char ErrorRServer[] = "Server";
inline constexpr char ErrorRListenerThread[] = " Command listener thread # ";
inline constexpr char ErrorRListenerMsgThread[] = " Message listener thread # ";
inline constexpr char ErrorRResendRequestThread[] = " Resend request thread # ";
inline constexpr char ErrorRMsgResendRequestThread[] = " Message resend request thread # ";
inline constexpr char ErrorRServerSessionThread[] = " Command session thread # ";
inline constexpr char ErrorRServerSessionMsgThread[] = " Message session thread # ";
inline constexpr char ErrorRServerSessionDisconnectThread[] = " Disconnect session thread # ";
inline constexpr char ErrorRServerSessionTerminatorThread[] = " Session terminator thread # ";
inline constexpr char ErrorRServerPingClientsThread[] = " Ping clients thread # ";
inline constexpr char ErrorRMainThread[] = " Main thread";
inline constexpr char ErrorRCreate[] = " - Error in Create method: ";
inline constexpr char ErrorRDestroy[] = " - Error in Destroy method: ";
inline constexpr char ErrorRExecute[] = " - Error in Execute method: ";
inline constexpr char ErrorRDoDisconnect[] = "Error in disconnect process.";
inline constexpr char ErrorRGetConnectParams[] = "VLMConnect section - Error getting parameters. ";
inline constexpr char ErrorRSendConnectAckn[] = "Cannot send connect acknowledgement.";
inline constexpr char ErrorRSessionReceiveMessage[] = "Error in Session.ReceiveMessage.";
inline constexpr char ErrorRSessionReceiveData[] = "Error in Session.ReceiveData.";
inline constexpr char ErrorRServerSessionNotFinished[] = " - Server session is not finished yet.";
inline constexpr char ErrorRThreadsLeft[] = "Some threads left. Threads count=";
inline constexpr char ErrorRCannotCreateListenerThread[] = "Cannot create listener thread -- too many threads. Maximum threads count must be > 8. MaxThreadCount=";
inline constexpr char ErrorRCannotTerminateThread[] = "Thread ignored termanate signal. Timeout, msec = ";
inline constexpr char ErrorRCannotKillThread[] = "Cannot kill thread. Last error code = ";
inline constexpr char ErrorRAckn[] = "Cannot send acknowledgement.";
inline constexpr char ErrorRDisconnect[] = "Cannot disconnect session.";
inline constexpr char ErrorFLockByTimeoutFailed[] = "Error - cannot lock FreeSpaceManager, RetryCount = %d, Delay = %d";
inline constexpr char ErrorFUnlockFailed[] = "Error - cannot unlock FreeSpaceManager";
inline constexpr char ErrorFFreePFSMap[] = "Error - cannot free PFS page, pageNo = %d";
inline constexpr char ErrorFInvalidBitNo[] = "Error - invalid BitNo = %d, PageDataSize = %d";
inline constexpr char ErrorFNilPointer[] = "Error - nil pointer occurred";
inline constexpr char ErrorFUnknownPageType[] = "Error - unknown FSM page type = %d";
inline constexpr char ErrorFInvalidPage[] = "Error - invalid FSM page, pageNo = %d, page type = %d";
inline constexpr char ErrorFInvalidExtPageCount[] = "Error - Too small ExtentPageCount: < 4";
inline constexpr char ErrorFOperationCanBePerformedOnlyOnDiskDatabase[] = "Operation can be performed only on disk database";

// Every message above, in declaration order.
inline constexpr TVLMMessage VLMMessageTable[] = {
    {"ErrorLUnknownTable", ErrorLUnknownTable},
    {"ErrorLInsertRecordBlockedByDatabaseEvent", ErrorLInsertRecordBlockedByDatabaseEvent},
    {"ErrorLUpdateRecordBlockedByDatabaseEvent", ErrorLUpdateRecordBlockedByDatabaseEvent},
    {"ErrorLDeleteRecordBlockedByDatabaseEvent", ErrorLDeleteRecordBlockedByDatabaseEvent},
    {"ErrorLExecuteSQLBlockedByDatabaseEvent", ErrorLExecuteSQLBlockedByDatabaseEvent},
    {"ErrorLCannotOpenDatabase", ErrorLCannotOpenDatabase},
    {"ErrorLSetBLOBFieldValueIsNotAllowed", ErrorLSetBLOBFieldValueIsNotAllowed},
    {"ErrorLCannotAddForeignKey", ErrorLCannotAddForeignKey},
    {"ErrorLCannotCreateForeignKeyAlreadyExists", ErrorLCannotCreateForeignKeyAlreadyExists},
    {"ErrorLInvalidFKTempName", ErrorLInvalidFKTempName},
    {"ErrorLUnknownError", ErrorLUnknownError},
    {"ErrrorLUnlockTableItemFailed", ErrrorLUnlockTableItemFailed},
    {"ErrorLUnlockTableItemFailedTableLockItemNil", ErrorLUnlockTableItemFailedTableLockItemNil},
    {"ErrorLRemoveAllLocksForSessionFailed", ErrorLRemoveAllLocksForSessionFailed},
    {"ErrorLCannotSendCommandToServer", ErrorLCannotSendCommandToServer},
    {"ErrorLCannotReceiveCommandFromServer", ErrorLCannotReceiveCommandFromServer},
    {"ErrorLCannotConnectToServerSendCommandFailed", ErrorLCannotConnectToServerSendCommandFailed},
    {"ErrorLCannotConnectToServerReceiveCommandFailed", ErrorLCannotConnectToServerReceiveCommandFailed},
    {"ErrorLInvalidCommandBufferReceived", ErrorLInvalidCommandBufferReceived},
    {"ErrorLEmptyDisplayName", ErrorLEmptyDisplayName},
    {"ErrorLConstraintNameExpected", ErrorLConstraintNameExpected},
    {"ErrorLCannotEmptyTableWithForeignKeyActionsDelete", ErrorLCannotEmptyTableWithForeignKeyActionsDelete},
    {"ErrorLCannotPerformRestructureTableWithForeignKeyActions", ErrorLCannotPerformRestructureTableWithForeignKeyActions},
    {"ErrorLCannotRenameTableAlreadyExists", ErrorLCannotRenameTableAlreadyExists},
    {"ErrorLCannotRenameFieldInIndex", ErrorLCannotRenameFieldInIndex},
    {"ErrorLCannotRenameFieldInForeignKey", ErrorLCannotRenameFieldInForeignKey},
    {"ErrorLCannotDeletePKFKActionsExists", ErrorLCannotDeletePKFKActionsExists},
    {"ErrorLConstraintNotFound", ErrorLConstraintNotFound},
    {"ErrorLCannotDeleteTableForeignKeys", ErrorLCannotDeleteTableForeignKeys},
    {"ErrorLForeignKeyDeleteInMasterTableProhibited", ErrorLForeignKeyDeleteInMasterTableProhibited},
    {"ErrorLForeignKeyUpdateInMasterTableProhibited", ErrorLForeignKeyUpdateInMasterTableProhibited},
    {"ErrorLForeignKeyInvalidAction", ErrorLForeignKeyInvalidAction},
    {"ErrorLCannotLoadRecord", ErrorLCannotLoadRecord},
    {"ErrorLCreateTableInvalidFKDefTypesMismatch", ErrorLCreateTableInvalidFKDefTypesMismatch},
    {"ErrorLCreateTableInvalidFKDefInvalidPrimaryIndexColumnName", ErrorLCreateTableInvalidFKDefInvalidPrimaryIndexColumnName},
    {"ErrorLCreateTableInvalidFKDefInvalidColumnName", ErrorLCreateTableInvalidFKDefInvalidColumnName},
    {"ErrorLCreateTableInvalidFKDefPrimaryIndexColumnCount", ErrorLCreateTableInvalidFKDefPrimaryIndexColumnCount},
    {"ErrorLCreateTableInvalidFKDefNoPrimaryIndex", ErrorLCreateTableInvalidFKDefNoPrimaryIndex},
    {"ErrorLInvalidFKReferencedTable", ErrorLInvalidFKReferencedTable},
    {"ErrorLCreateTableNoFieldsInIndex", ErrorLCreateTableNoFieldsInIndex},
    {"ErrorLCreateTableNoFieldName", ErrorLCreateTableNoFieldName},
    {"ErrorLCreateTableNoIndexName", ErrorLCreateTableNoIndexName},
    {"ErrorLCreateTableNoFields", ErrorLCreateTableNoFields},
    {"ErrorLCreateTableDuplicateConstraintName", ErrorLCreateTableDuplicateConstraintName},
    {"ErrorLCreateTableDuplicateFieldName", ErrorLCreateTableDuplicateFieldName},
    {"ErrorLCreateTableDuplicateIndexName", ErrorLCreateTableDuplicateIndexName},
    {"ErrorLCreateTableMultiplePrimaryIndexes", ErrorLCreateTableMultiplePrimaryIndexes},
    {"ErrorLForeignKeysAreNotSupportedInTempTable", ErrorLForeignKeysAreNotSupportedInTempTable},
    {"ErrorLForeignKeyPrimaryIndexInvalidColumnCount", ErrorLForeignKeyPrimaryIndexInvalidColumnCount},
    {"ErrorLForeignKeyNoPrimaryIndex", ErrorLForeignKeyNoPrimaryIndex},
    {"ErrorLForeignKeyCannotOpenReferencedTable", ErrorLForeignKeyCannotOpenReferencedTable},
    {"ErrorLForeignKeyInvalidColumnID", ErrorLForeignKeyInvalidColumnID},
    {"ErrorLForeignKeyInvalidMatchType", ErrorLForeignKeyInvalidMatchType},
    {"ErrorLConstraintForeignKeyViolated", ErrorLConstraintForeignKeyViolated},
    {"ErrorLNoColumnsInForeignKeyDefinition", ErrorLNoColumnsInForeignKeyDefinition},
    {"ErrorLForeignKeyDefNotFound", ErrorLForeignKeyDefNotFound},
    {"ErrorLCannotCreateForeignKeyColumnDoesNotExist", ErrorLCannotCreateForeignKeyColumnDoesNotExist},
    {"ErrorLInvalidOrderByColumnNumber", ErrorLInvalidOrderByColumnNumber},
    {"ErrorLInvalidIndexCount", ErrorLInvalidIndexCount},
    {"ErrorLBackupFileInvalidCryptoParams", ErrorLBackupFileInvalidCryptoParams},
    {"ErrorLBackupFileDoesNotExists", ErrorLBackupFileDoesNotExists},
    {"ErrorLInvalidBackupFile", ErrorLInvalidBackupFile},
    {"ErrorLDatabaseFileIsInReadOnlyMode", ErrorLDatabaseFileIsInReadOnlyMode},
    {"ErrorLDatabaseFileDoesNotExists", ErrorLDatabaseFileDoesNotExists},
    {"ErrorLInsertSelectFailed", ErrorLInsertSelectFailed},
    {"ErrorLBLOBValueFormatExpected", ErrorLBLOBValueFormatExpected},
    {"ErrorLConstBLOBValueExpected", ErrorLConstBLOBValueExpected},
    {"ErrorLCannotConvertBLOBValue", ErrorLCannotConvertBLOBValue},
    {"ErrorLNoChildren", ErrorLNoChildren},
    {"ErrorLTokenINTOShouldBeBeforeFROM", ErrorLTokenINTOShouldBeBeforeFROM},
    {"ErrorLCannotConnetToRemoteServer", ErrorLCannotConnetToRemoteServer},
    {"ErrorLErrorSoringRecordsByID", ErrorLErrorSoringRecordsByID},
    {"ErrorLDuplicateRecordID", ErrorLDuplicateRecordID},
    {"ErrorLCannotLoadCryptoParams", ErrorLCannotLoadCryptoParams},
    {"ErrorLCannotSaveCryptoParams", ErrorLCannotSaveCryptoParams},
    {"ErrorLInvalidDatabaseFile", ErrorLInvalidDatabaseFile},
    {"ErrorLInvalidDatabaseFileName", ErrorLInvalidDatabaseFileName},
    {"ErrorLClientIsNotConnected", ErrorLClientIsNotConnected},
    {"ErrorLSQLCommandRejectedByServer", ErrorLSQLCommandRejectedByServer},
    {"ErrorLUnlockTableWasNotCalled", ErrorLUnlockTableWasNotCalled},
    {"ErrorLSQLNotKeywordExpected", ErrorLSQLNotKeywordExpected},
    {"ErrorLSQLExistsKeywordExpected", ErrorLSQLExistsKeywordExpected},
    {"ErrorLNotWideMemoField", ErrorLNotWideMemoField},
    {"ErrorLPostFailed", ErrorLPostFailed},
    {"ErrorLNoQueryText", ErrorLNoQueryText},
    {"ErrorLSQLProcessorIsSwitchedOff", ErrorLSQLProcessorIsSwitchedOff},
    {"ErrorLRepairTableCannotInsertRecord", ErrorLRepairTableCannotInsertRecord},
    {"ErrorLRepairTableCannotGetRecord", ErrorLRepairTableCannotGetRecord},
    {"ErrorLRepairTableCannotGetRecordsFromFirst", ErrorLRepairTableCannotGetRecordsFromFirst},
    {"ErrorLRepairTableCannotGetRecordsFromLast", ErrorLRepairTableCannotGetRecordsFromLast},
    {"ErrorLRepairTableCannotCreateTable", ErrorLRepairTableCannotCreateTable},
    {"ErrorLInvalidBatchMove", ErrorLInvalidBatchMove},
    {"ErrorLInvalidBatchMoveCommitCount", ErrorLInvalidBatchMoveCommitCount},
    {"ErrorLInvalidBatchMoveDestIndex", ErrorLInvalidBatchMoveDestIndex},
    {"ErrorLBatchMoveAbortOnKeyViol", ErrorLBatchMoveAbortOnKeyViol},
    {"ErrorLBatchMoveAbortOnProblem", ErrorLBatchMoveAbortOnProblem},
    {"ErrorLCannotFindServerCursor", ErrorLCannotFindServerCursor},
    {"ErrorLCannotLoadRemoteTable", ErrorLCannotLoadRemoteTable},
    {"ErrorLCannotSaveRemoteTable", ErrorLCannotSaveRemoteTable},
    {"ErrorLCannotCreateCursor", ErrorLCannotCreateCursor},
    {"ErrorLSQLIsNotImplementedInCSMode", ErrorLSQLIsNotImplementedInCSMode},
    {"ErrorLOperationIsNotSupported", ErrorLOperationIsNotSupported},
    {"ErrorLRemoteCommandFailed", ErrorLRemoteCommandFailed},
    {"ErrorLNotAssignedEvent", ErrorLNotAssignedEvent},
    {"ErrorLUnexpectedCommandReceived", ErrorLUnexpectedCommandReceived},
    {"ErrorLCannotCopyRecords", ErrorLCannotCopyRecords},
    {"ErrorLSubqueryINnoArgumentPassed", ErrorLSubqueryINnoArgumentPassed},
    {"ErrorLSubqueryReturnsNoRows", ErrorLSubqueryReturnsNoRows},
    {"ErrorLSubqueryReturnsMultipleRows", ErrorLSubqueryReturnsMultipleRows},
    {"ErrorLCannotExecuteThisSQLStatementInTrialVersion", ErrorLCannotExecuteThisSQLStatementInTrialVersion},
    {"ErrorLMaximumSessionCountExceeded", ErrorLMaximumSessionCountExceeded},
    {"ErrorLStateAlreadySet", ErrorLStateAlreadySet},
    {"ErrorLCannotPerformThisOperationInsideATransaction", ErrorLCannotPerformThisOperationInsideATransaction},
    {"ErrorLTransactionOnNotDiskDatabase", ErrorLTransactionOnNotDiskDatabase},
    {"ErrorLTransactionCannotBeCommittedDueToOtherTableLocks", ErrorLTransactionCannotBeCommittedDueToOtherTableLocks},
    {"ErrorLActiveTransactionAlreadySet", ErrorLActiveTransactionAlreadySet},
    {"ErrorLCannotUnlockTableInTransaction", ErrorLCannotUnlockTableInTransaction},
    {"ErrorLCannotStrartTransaction", ErrorLCannotStrartTransaction},
    {"ErrorLPageIsNotDirty", ErrorLPageIsNotDirty},
    {"ErrorLCannotRemoveUsedPage", ErrorLCannotRemoveUsedPage},
    {"ErrorLTransactionIsNotFinished", ErrorLTransactionIsNotFinished},
    {"ErrorLTransactionIsNotStarted", ErrorLTransactionIsNotStarted},
    {"ErrorLTransactionAlreadyStarted", ErrorLTransactionAlreadyStarted},
    {"ErrorLErrorInDataset", ErrorLErrorInDataset},
    {"ErrorLDatabaseIsNotOpened", ErrorLDatabaseIsNotOpened},
    {"ErrorLCannotRetrieveRecord", ErrorLCannotRetrieveRecord},
    {"ErrorLCannotRetrieveFirstRecord", ErrorLCannotRetrieveFirstRecord},
    {"ErrorLOperationAborted", ErrorLOperationAborted},
    {"ErrorLNotAllLocksWereRemoved", ErrorLNotAllLocksWereRemoved},
    {"ErrorLTableIsOpenedInExclusiveMode", ErrorLTableIsOpenedInExclusiveMode},
    {"ErrorLTableIsNotOpened", ErrorLTableIsNotOpened},
    {"ErrorLTableIsInUse", ErrorLTableIsInUse},
    {"ErrorLCannotLockAlreadyLockedRecord", ErrorLCannotLockAlreadyLockedRecord},
    {"ErrorLInvalidLockCounter", ErrorLInvalidLockCounter},
    {"ErrorLTableDoesNotExists", ErrorLTableDoesNotExists},
    {"ErrorLTableDoesNotExist", ErrorLTableDoesNotExist},
    {"ErrorLInvalidLockType", ErrorLInvalidLockType},
    {"ErrorLCannotFindSessionForLockingTable", ErrorLCannotFindSessionForLockingTable},
    {"ErrorLRepairDatabaseCannotCreateTable", ErrorLRepairDatabaseCannotCreateTable},
    {"ErrorLRepairDatabaseCannotAssignIndexDefs", ErrorLRepairDatabaseCannotAssignIndexDefs},
    {"ErrorLRepairDatabaseCannotAssignForeignKeyDefs", ErrorLRepairDatabaseCannotAssignForeignKeyDefs},
    {"ErrorLRepairDatabaseCannotAssignFieldDefs", ErrorLRepairDatabaseCannotAssignFieldDefs},
    {"ErrorLRepairDatabaseCannotOpenTable", ErrorLRepairDatabaseCannotOpenTable},
    {"ErrorLRepairDatabaseCannotCloseDatabase", ErrorLRepairDatabaseCannotCloseDatabase},
    {"ErrorLRepairDatabaseCannotGetTableNamesList", ErrorLRepairDatabaseCannotGetTableNamesList},
    {"ErrorLRepairDatabaseCannotCreateDatabase", ErrorLRepairDatabaseCannotCreateDatabase},
    {"ErrorLRepairDatabaseCannotOpenDatabase", ErrorLRepairDatabaseCannotOpenDatabase},
    {"ErrorLDatabaseIsNotInExclusiveMode", ErrorLDatabaseIsNotInExclusiveMode},
    {"ErrorLOperationCanBePerformedOnlyOnDiskDatabase", ErrorLOperationCanBePerformedOnlyOnDiskDatabase},
    {"ErrorLCompactDatabaseFailed", ErrorLCompactDatabaseFailed},
    {"ErrorLDatabaseFileDoesNotExitst", ErrorLDatabaseFileDoesNotExitst},
    {"ErrorLTooLongStringValue", ErrorLTooLongStringValue},
    {"ErrorLInvalidVectorIndex", ErrorLInvalidVectorIndex},
    {"ErrorLInvalidKeyIndex", ErrorLInvalidKeyIndex},
    {"ErrorLInvalidKeySize", ErrorLInvalidKeySize},
    {"ErrorLInvalidCryptoKeyInfo", ErrorLInvalidCryptoKeyInfo},
    {"ErrorLEncryptionIsSwitchedOff", ErrorLEncryptionIsSwitchedOff},
    {"ErrorLUnknownCryptoMode", ErrorLUnknownCryptoMode},
    {"ErrorLUnknownCryptoAlgorithm", ErrorLUnknownCryptoAlgorithm},
    {"ErrorLCannotOpenFileInvalidStartPage", ErrorLCannotOpenFileInvalidStartPage},
    {"ErrorLInvalidLockCount", ErrorLInvalidLockCount},
    {"ErrorLCannotLockTablesForSelect", ErrorLCannotLockTablesForSelect},
    {"ErrorLCannotLockFile", ErrorLCannotLockFile},
    {"ErrorLCannotUnlockFile", ErrorLCannotUnlockFile},
    {"ErrorLInvalidSessionID", ErrorLInvalidSessionID},
    {"ErrorLInvalidUseCount", ErrorLInvalidUseCount},
    {"ErrorLInvalidFileSize", ErrorLInvalidFileSize},
    {"ErrorLInvalidFilePageType", ErrorLInvalidFilePageType},
    {"ErrorLInvalidSystemDirectoryFilesCount", ErrorLInvalidSystemDirectoryFilesCount},
    {"ErrorLInvalidTableName", ErrorLInvalidTableName},
    {"ErrorLCannotLockTables", ErrorLCannotLockTables},
    {"ErrorLCannotUnlockTables", ErrorLCannotUnlockTables},
    {"ErrorLCannotLockState", ErrorLCannotLockState},
    {"ErrorLCannotUnlockState", ErrorLCannotUnlockState},
    {"ErrorLTableIsNotOpenedExclusively", ErrorLTableIsNotOpenedExclusively},
    {"ErrorLCannotSetRecNo", ErrorLCannotSetRecNo},
    {"ErrorLCannotLockRecord", ErrorLCannotLockRecord},
    {"ErrorLCannotUnlockRecord", ErrorLCannotUnlockRecord},
    {"ErrorLDeleteRecordInvalidDataItem", ErrorLDeleteRecordInvalidDataItem},
    {"ErrorLDeleteRecordInvalidDataSize", ErrorLDeleteRecordInvalidDataSize},
    {"ErrorLDeleteRecordCannotGetPage", ErrorLDeleteRecordCannotGetPage},
    {"ErrorLInvalidDataSize", ErrorLInvalidDataSize},
    {"ErrorLInvalidPageType", ErrorLInvalidPageType},
    {"ErrorLInvalidPageType1", ErrorLInvalidPageType1},
    {"ErrorLInvalidPageType2", ErrorLInvalidPageType2},
    {"ErrorLCannotLockTable", ErrorLCannotLockTable},
    {"ErrorLCannotUnlockTable", ErrorLCannotUnlockTable},
    {"ErrorLInvalidPageRecordCount", ErrorLInvalidPageRecordCount},
    {"ErrorLCannotAddDiskRecordSmall", ErrorLCannotAddDiskRecordSmall},
    {"ErrorLDiskRecordIsDeleted", ErrorLDiskRecordIsDeleted},
    {"ErrorLInvalidDiskRecordSize", ErrorLInvalidDiskRecordSize},
    {"ErrorLCannotCalculateRecordsPerPage", ErrorLCannotCalculateRecordsPerPage},
    {"ErrorLLoadingRecord", ErrorLLoadingRecord},
    {"ErrorLInvalidFieldDataSize", ErrorLInvalidFieldDataSize},
    {"ErrorLInvalidPageOffset", ErrorLInvalidPageOffset},
    {"ErrorLLockByTimeoutFailed", ErrorLLockByTimeoutFailed},
    {"ErrorLUnlockFailed", ErrorLUnlockFailed},
    {"ErrorLInvalidPageCount", ErrorLInvalidPageCount},
    {"ErrorLInvalidPageNo", ErrorLInvalidPageNo},
    {"ErrorLInvalidRecordNo", ErrorLInvalidRecordNo},
    {"ErrorLInvalidFloat", ErrorLInvalidFloat},
    {"ErrorLInvalidBoolean", ErrorLInvalidBoolean},
    {"ErrorLInvalidCurrency", ErrorLInvalidCurrency},
    {"ErrorLSystemError", ErrorLSystemError},
    {"ErrorLVarNotArray", ErrorLVarNotArray},
    {"ErrorLVarArrayBounds", ErrorLVarArrayBounds},
    {"ErrorLDuplicateFieldName", ErrorLDuplicateFieldName},
    {"ErrorLZeroBlockSizeIsNotAllowedForField", ErrorLZeroBlockSizeIsNotAllowedForField},
    {"ErrorLZeroBlockSizeIsNotAllowed", ErrorLZeroBlockSizeIsNotAllowed},
    {"ErrorLFieldNameExpected", ErrorLFieldNameExpected},
    {"ErrorLUnexpectedToken", ErrorLUnexpectedToken},
    {"ErrorLAmbiguousFieldReference", ErrorLAmbiguousFieldReference},
    {"ErrorLAmbiguousFieldReferenceInOrderBy", ErrorLAmbiguousFieldReferenceInOrderBy},
    {"ErrorLInvalidBitNo", ErrorLInvalidBitNo},
    {"ErrorLFieldDoesNotIncludedInGroupByList", ErrorLFieldDoesNotIncludedInGroupByList},
    {"ErrorLInvalidUnionType", ErrorLInvalidUnionType},
    {"ErrorLBothJoinAOEqual", ErrorLBothJoinAOEqual},
    {"ErrorLEmptyFieldList", ErrorLEmptyFieldList},
    {"ErrorLInvalidJoinField", ErrorLInvalidJoinField},
    {"ErrorLEqualRecordsInJoins", ErrorLEqualRecordsInJoins},
    {"ErrorLCompareFieldValues", ErrorLCompareFieldValues},
    {"ErrorLInvalidTableNameInReference", ErrorLInvalidTableNameInReference},
    {"ErrorLCannotFindIndexByID", ErrorLCannotFindIndexByID},
    {"ErrorLCannotFindIndex", ErrorLCannotFindIndex},
    {"ErrorLNoFieldsInProjection", ErrorLNoFieldsInProjection},
    {"ErrorLInvalidFilterExpressionType", ErrorLInvalidFilterExpressionType},
    {"ErrorLCannotAccessHiddenField", ErrorLCannotAccessHiddenField},
    {"ErrorLInvalidFieldLink", ErrorLInvalidFieldLink},
    {"ErrorLCannotFindField", ErrorLCannotFindField},
    {"ErrorLCannotFindFieldInTable", ErrorLCannotFindFieldInTable},
    {"ErrorLCannotOpenTable", ErrorLCannotOpenTable},
    {"ErrorLInvalidTopRecord", ErrorLInvalidTopRecord},
    {"ErrorLIndexFieldMissing", ErrorLIndexFieldMissing},
    {"ErrorLCircularDataLink", ErrorLCircularDataLink},
    {"ErrorLMissingDataSource", ErrorLMissingDataSource},
    {"ErrorLLinkDesigner", ErrorLLinkDesigner},
    {"ErrorLTableExists", ErrorLTableExists},
    {"ErrorLRecordDoesNotExist", ErrorLRecordDoesNotExist},
    {"ErrorLFilterFunctionOffsetMoved", ErrorLFilterFunctionOffsetMoved},
    {"ErrorLFieldIndexError", ErrorLFieldIndexError},
    {"ErrorLNoFieldIndexes", ErrorLNoFieldIndexes},
    {"ErrorLDifferentListsLength", ErrorLDifferentListsLength},
    {"ErrorLInvalidFieldNumber", ErrorLInvalidFieldNumber},
    {"ErrorLInvalidItemNumber", ErrorLInvalidItemNumber},
    {"ErrorLInvalidItemCount", ErrorLInvalidItemCount},
    {"ErrorLNilPointer", ErrorLNilPointer},
    {"ErrorLErrorGettingFieldData", ErrorLErrorGettingFieldData},
    {"ErrorLDatasetIsNotInEditOrInsertMode", ErrorLDatasetIsNotInEditOrInsertMode},
    {"ErrorLInvalidRecordSize", ErrorLInvalidRecordSize},
    {"ErrorLInsertingRecord", ErrorLInsertingRecord},
    {"ErrorLEditingRecord", ErrorLEditingRecord},
    {"ErrorLUpdatingRecord", ErrorLUpdatingRecord},
    {"ErrorLDeletingRecord", ErrorLDeletingRecord},
    {"ErrorLWriteToStream", ErrorLWriteToStream},
    {"ErrorLNoFields", ErrorLNoFields},
    {"ErrorLGetRecordFailed", ErrorLGetRecordFailed},
    {"ErrorLTableDataNotFound", ErrorLTableDataNotFound},
    {"ErrorLDatasetIsNotInInsertOrEditMode", ErrorLDatasetIsNotInInsertOrEditMode},
    {"ErrorLDatasetIsNotOpened", ErrorLDatasetIsNotOpened},
    {"ErrorLDatasetIsInReadOnlyMode", ErrorLDatasetIsInReadOnlyMode},
    {"ErrorLUpdateRecord", ErrorLUpdateRecord},
    {"ErrorLDeleteRecord", ErrorLDeleteRecord},
    {"ErrorLAddingRecord", ErrorLAddingRecord},
    {"ErrorLRetreivingRecord", ErrorLRetreivingRecord},
    {"ErrorLUpdateRecordModified", ErrorLUpdateRecordModified},
    {"ErrorLUpdateRecordDeleted", ErrorLUpdateRecordDeleted},
    {"ErrorLDeleteRecordModified", ErrorLDeleteRecordModified},
    {"ErrorLDeleteRecordDeleted", ErrorLDeleteRecordDeleted},
    {"ErrorLCannotDeleteBusyTable", ErrorLCannotDeleteBusyTable},
    {"ErrorLCannotRenameBusyTable", ErrorLCannotRenameBusyTable},
    {"ErrorLCannotSaveBusyTable", ErrorLCannotSaveBusyTable},
    {"ErrorLCannotLoadBusyTable", ErrorLCannotLoadBusyTable},
    {"ErrorLCannotSetPosition", ErrorLCannotSetPosition},
    {"ErrorLStreamSizeTooSmall", ErrorLStreamSizeTooSmall},
    {"ErrorLCannotChangeStreamSize", ErrorLCannotChangeStreamSize},
    {"ErrorLCompressBufferFailed", ErrorLCompressBufferFailed},
    {"ErrorLCannotReadFromStream", ErrorLCannotReadFromStream},
    {"ErrorLCannotWriteToStream", ErrorLCannotWriteToStream},
    {"ErrorLDecompressBufferFailed", ErrorLDecompressBufferFailed},
    {"ErrorLDecompressBufferFailedInvalidSize", ErrorLDecompressBufferFailedInvalidSize},
    {"ErrorLDecompressBufferFailedInvalidCRC", ErrorLDecompressBufferFailedInvalidCRC},
    {"ErrorLCannotReadFromStreamInvalidReadSize", ErrorLCannotReadFromStreamInvalidReadSize},
    {"ErrorLInvalidStreamSize", ErrorLInvalidStreamSize},
    {"ErrorLInvalidExtensionSize", ErrorLInvalidExtensionSize},
    {"ErrorLCannotCreateFile", ErrorLCannotCreateFile},
    {"ErrorLCannotOpenFile", ErrorLCannotOpenFile},
    {"ErrorLBLOBFieldAlreadyOpened", ErrorLBLOBFieldAlreadyOpened},
    {"ErrorLCannotWriteToReadOnlyStream", ErrorLCannotWriteToReadOnlyStream},
    {"ErrorLInvalidRecordCount", ErrorLInvalidRecordCount},
    {"ErrorLUpdateRecordProhibited", ErrorLUpdateRecordProhibited},
    {"ErrorLDeleteRecordProhibited", ErrorLDeleteRecordProhibited},
    {"ErrorLCancelProhibited", ErrorLCancelProhibited},
    {"ErrorLInvalidSignature", ErrorLInvalidSignature},
    {"ErrorLInvalidVersion", ErrorLInvalidVersion},
    {"ErrorLImportTableCannotCopyData", ErrorLImportTableCannotCopyData},
    {"ErrorLImportTableCannotCreateTable", ErrorLImportTableCannotCreateTable},
    {"ErrorLExportTableCannotCreateTable", ErrorLExportTableCannotCreateTable},
    {"ErrorLExportTableCannotOpenTable", ErrorLExportTableCannotOpenTable},
    {"ErrorLExportTableCannotCopyData", ErrorLExportTableCannotCopyData},
    {"ErrorLCopyTableInvalidFieldValue", ErrorLCopyTableInvalidFieldValue},
    {"ErrorLCopyTablePostFailed", ErrorLCopyTablePostFailed},
    {"ErrorLNotExpressionPassed", ErrorLNotExpressionPassed},
    {"ErrorLInvalidScanConditionNo", ErrorLInvalidScanConditionNo},
    {"ErrorLCannotFindRecordPositionInIndex", ErrorLCannotFindRecordPositionInIndex},
    {"ErrorLInvalidScanConditionNoIndex", ErrorLInvalidScanConditionNoIndex},
    {"ErrorLRestructureTableCannotCreateStructure", ErrorLRestructureTableCannotCreateStructure},
    {"ErrorLRestructureTableCannotCreateTable", ErrorLRestructureTableCannotCreateTable},
    {"ErrorLRestructureTableCannotOpenTempTable", ErrorLRestructureTableCannotOpenTempTable},
    {"ErrorLRestructureTableCannotOpenTable", ErrorLRestructureTableCannotOpenTable},
    {"ErrorLRestructureTableCannotCopyRecords", ErrorLRestructureTableCannotCopyRecords},
    {"ErrorLRestructureTableCannotRecreateForeignKeys", ErrorLRestructureTableCannotRecreateForeignKeys},
    {"ErrorLRestructureTableCannotCloseTempTable", ErrorLRestructureTableCannotCloseTempTable},
    {"ErrorLRestructureTableCannotCopyData", ErrorLRestructureTableCannotCopyData},
    {"ErrorLRestructureTableCannotDeleteTable", ErrorLRestructureTableCannotDeleteTable},
    {"ErrorLRestructureTableCannotRenameTable", ErrorLRestructureTableCannotRenameTable},
    {"ErrorLDatabaseFileIsNotOpened", ErrorLDatabaseFileIsNotOpened},
    {"ErrorLDatabaseFileIsInUse", ErrorLDatabaseFileIsInUse},
    {"ErrorLCannotAddTablePFSPage", ErrorLCannotAddTablePFSPage},
    {"ErrorLCannotFindTablePFSPage", ErrorLCannotFindTablePFSPage},
    {"ErrorLCannotLockTableLocksFile", ErrorLCannotLockTableLocksFile},
    {"ErrorLCannotUnlockTableLocksFile", ErrorLCannotUnlockTableLocksFile},
    {"ErrorLCannotReadFromTableMostUpdatedFile", ErrorLCannotReadFromTableMostUpdatedFile},
    {"ErrorLCannotWriteToTableMostUpdatedFile", ErrorLCannotWriteToTableMostUpdatedFile},
    {"ErrorLDatabaseFileIsNotClosed", ErrorLDatabaseFileIsNotClosed},
    {"ErrorLCannotReadFromFile", ErrorLCannotReadFromFile},
    {"ErrorLCannotWriteToFile", ErrorLCannotWriteToFile},
    {"ErrorLCannotAccessByteInFile", ErrorLCannotAccessByteInFile},
    {"ErrorLCannotReadFile", ErrorLCannotReadFile},
    {"ErrorLCannotWriteFile", ErrorLCannotWriteFile},
    {"ErrorLTypesMismatchesInSQLFunction", ErrorLTypesMismatchesInSQLFunction},
    {"ErrorLFromOrCommaExpected", ErrorLFromOrCommaExpected},
    {"ErrorLArgumentExpectedInSQLFunction", ErrorLArgumentExpectedInSQLFunction},
    {"ErrorL_CS_UnknownError", ErrorL_CS_UnknownError},
    {"ErrorL_CS_ErrorReadingRequestParams", ErrorL_CS_ErrorReadingRequestParams},
    {"ErrorL_CS_ErrorDatabaseDoesNotExists", ErrorL_CS_ErrorDatabaseDoesNotExists},
    {"ErrorL_CS_ErrorDatabaseFileCannotBeOpen", ErrorL_CS_ErrorDatabaseFileCannotBeOpen},
    {"ErrorL_CS_ErrorDatabaseIsNotConnected", ErrorL_CS_ErrorDatabaseIsNotConnected},
    {"ErrorL_CS_ErrorGetTablesList", ErrorL_CS_ErrorGetTablesList},
    {"ErrorL_CS_ErrorStartTransactionFailed", ErrorL_CS_ErrorStartTransactionFailed},
    {"ErrorL_CS_ErrorCommitFailed", ErrorL_CS_ErrorCommitFailed},
    {"ErrorL_CS_ErrorRollbackFailed", ErrorL_CS_ErrorRollbackFailed},
    {"ErrorL_CS_ErrorCreateTableFailed", ErrorL_CS_ErrorCreateTableFailed},
    {"ErrorL_CS_ErrorDeleteTableFailed", ErrorL_CS_ErrorDeleteTableFailed},
    {"ErrorL_CS_ErrorEmptyTableFailed", ErrorL_CS_ErrorEmptyTableFailed},
    {"ErrorL_CS_ErrorRenameTableFailed", ErrorL_CS_ErrorRenameTableFailed},
    {"ErrorL_CS_ErrorRenameFieldFailed", ErrorL_CS_ErrorRenameFieldFailed},
    {"ErrorL_CS_ErrorOpenTableFailed", ErrorL_CS_ErrorOpenTableFailed},
    {"ErrorL_CS_ErrorCloseTableFailed", ErrorL_CS_ErrorCloseTableFailed},
    {"ErrorL_CS_ErrorApplyDefaultValuesFailed", ErrorL_CS_ErrorApplyDefaultValuesFailed},
    {"ErrorL_CS_ErrorAddIndexFailed", ErrorL_CS_ErrorAddIndexFailed},
    {"ErrorL_CS_ErrorDeleteIndexFailed", ErrorL_CS_ErrorDeleteIndexFailed},
    {"ErrorL_CS_ErrorDeleteAllIndexesFailed", ErrorL_CS_ErrorDeleteAllIndexesFailed},
    {"ErrorL_CS_ErrorGetRecordCountFailed", ErrorL_CS_ErrorGetRecordCountFailed},
    {"ErrorL_CS_ErrorGetRecordBufferFailed", ErrorL_CS_ErrorGetRecordBufferFailed},
    {"ErrorL_CS_ErrorSetRecNoFailed", ErrorL_CS_ErrorSetRecNoFailed},
    {"ErrorL_CS_ErrorGetRecNoFailed", ErrorL_CS_ErrorGetRecNoFailed},
    {"ErrorL_CS_ErrorInternalEditFailed", ErrorL_CS_ErrorInternalEditFailed},
    {"ErrorL_CS_ErrorInternalCancelFailed", ErrorL_CS_ErrorInternalCancelFailed},
    {"ErrorL_CS_ErrorInternalPostFailed", ErrorL_CS_ErrorInternalPostFailed},
    {"ErrorL_CS_ErrorInternalDeleteFailed", ErrorL_CS_ErrorInternalDeleteFailed},
    {"ErrorL_CS_ErrorActivateFiltersFailed", ErrorL_CS_ErrorActivateFiltersFailed},
    {"ErrorL_CS_ErrorDeactivateFiltersFailed", ErrorL_CS_ErrorDeactivateFiltersFailed},
    {"ErrorL_CS_ErrorLocateFailed", ErrorL_CS_ErrorLocateFailed},
    {"ErrorL_CS_ErrorFindKeyFailed", ErrorL_CS_ErrorFindKeyFailed},
    {"ErrorL_CS_ErrorResetRangeFailed", ErrorL_CS_ErrorResetRangeFailed},
    {"ErrorL_CS_ErrorApplyRangeFailed", ErrorL_CS_ErrorApplyRangeFailed},
    {"ErrorL_CS_ErrorExecutingSQLScript", ErrorL_CS_ErrorExecutingSQLScript},
    {"ErrorL_CS_ErrorReadBLOBValueFailed", ErrorL_CS_ErrorReadBLOBValueFailed},
    {"ErrorL_CS_ErrorDatabaseFileCannotBeClosed", ErrorL_CS_ErrorDatabaseFileCannotBeClosed},
    {"ErrorL_CS_ErrorIsRecordExistsFailed", ErrorL_CS_ErrorIsRecordExistsFailed},
    {"ErrorL_CS_ErrorClosingServerSessionRollbackFailed", ErrorL_CS_ErrorClosingServerSessionRollbackFailed},
    {"ErrorL_CS_ErrorClosingServerSessionCursorsClosingFailed", ErrorL_CS_ErrorClosingServerSessionCursorsClosingFailed},
    {"ErrorL_CS_ErrorClosingServerSessionDestroyingDatabaseFailed", ErrorL_CS_ErrorClosingServerSessionDestroyingDatabaseFailed},
    {"ErrorL_CS_ErrorSendCommandFailed", ErrorL_CS_ErrorSendCommandFailed},
    {"ErrorL_CS_ErrorReceiveCommandFailed", ErrorL_CS_ErrorReceiveCommandFailed},
    {"ErrorL_CS_ErrorDisconnectingClientSession", ErrorL_CS_ErrorDisconnectingClientSession},
    {"ErrorL_CS_ErrorConnectingClientSession", ErrorL_CS_ErrorConnectingClientSession},
    {"ErrorL_CS_ErrorClosingServerSessionRemoveAllLocks", ErrorL_CS_ErrorClosingServerSessionRemoveAllLocks},
    {"ErrorANilPointer", ErrorANilPointer},
    {"ErrorAHandleError", ErrorAHandleError},
    {"ErrorAInvalidSessionName", ErrorAInvalidSessionName},
    {"ErrorASessionActive", ErrorASessionActive},
    {"ErrorAAutoSessionActive", ErrorAAutoSessionActive},
    {"ErrorABlankDatabaseFileName", ErrorABlankDatabaseFileName},
    {"ErrorACannotDeleteConnectedDatabse", ErrorACannotDeleteConnectedDatabse},
    {"ErrorACannotRenameConnectedDatabse", ErrorACannotRenameConnectedDatabse},
    {"ErrorADuplicateSessionName", ErrorADuplicateSessionName},
    {"ErrorASessionNameMissing", ErrorASessionNameMissing},
    {"ErrorAEngineNotInitialized", ErrorAEngineNotInitialized},
    {"ErrorAAutoSessionExclusive", ErrorAAutoSessionExclusive},
    {"ErrorAAutoSessionExists", ErrorAAutoSessionExists},
    {"ErrorADatabaseHandleSet", ErrorADatabaseHandleSet},
    {"ErrorADatabaseOpen", ErrorADatabaseOpen},
    {"ErrorADatabaseCreate", ErrorADatabaseCreate},
    {"ErrorADatabaseNameMissing", ErrorADatabaseNameMissing},
    {"ErrorADatabaseOpenError", ErrorADatabaseOpenError},
    {"ErrorANoTableName", ErrorANoTableName},
    {"ErrorACannotDeleteBusyTable", ErrorACannotDeleteBusyTable},
    {"ErrorAIndexNotFound", ErrorAIndexNotFound},
    {"ErrorANotIndexField", ErrorANotIndexField},
    {"ErrorABTreeInvalidCall", ErrorABTreeInvalidCall},
    {"ErrorABTreeEmptyPage", ErrorABTreeEmptyPage},
    {"ErrorABTreeInvalidPage", ErrorABTreeInvalidPage},
    {"ErrorABTreeInvalidParams", ErrorABTreeInvalidParams},
    {"ErrorABTreeInvalidPosition", ErrorABTreeInvalidPosition},
    {"ErrorABTreeDeleteEntryNotFound", ErrorABTreeDeleteEntryNotFound},
    {"ErrorACannotDeleteIndex", ErrorACannotDeleteIndex},
    {"ErrorAIndexAlreadyExists", ErrorAIndexAlreadyExists},
    {"ErrorAIndexPagesNotReleased", ErrorAIndexPagesNotReleased},
    {"ErrorAIndexIntegrityViolated", ErrorAIndexIntegrityViolated},
    {"ErrorAIndexIntegrityCircularLinks", ErrorAIndexIntegrityCircularLinks},
    {"ErrorAIndexIntegrityLeafLinks", ErrorAIndexIntegrityLeafLinks},
    {"ErrorAEmptySQLStatement", ErrorAEmptySQLStatement},
    {"ErrorACircularDataLink", ErrorACircularDataLink},
    {"ErrorANotReleasedPageIsAllocated", ErrorANotReleasedPageIsAllocated},
    {"ErrorAInvalidPageBuffer", ErrorAInvalidPageBuffer},
    {"ErrorAInvalidPageNo", ErrorAInvalidPageNo},
    {"ErrorAInvalidPageModification", ErrorAInvalidPageModification},
    {"ErrorAUsedPageWasReleased", ErrorAUsedPageWasReleased},
    {"ErrorACannotRemoveUsedPage", ErrorACannotRemoveUsedPage},
    {"ErrorACannotWriteUsedPage", ErrorACannotWriteUsedPage},
    {"ErrorACannotFindIndexField", ErrorACannotFindIndexField},
    {"ErrorAInvalidIndexName", ErrorAInvalidIndexName},
    {"ErrorAInvalidIndexKeyPath", ErrorAInvalidIndexKeyPath},
    {"ErrorAInvalidIndexGetRecordMode", ErrorAInvalidIndexGetRecordMode},
    {"ErrorABufferSizeExceeded", ErrorABufferSizeExceeded},
    {"ErrorAInvalidIndexForSearch", ErrorAInvalidIndexForSearch},
    {"ErrorAInvalidIndexOfNo", ErrorAInvalidIndexOfNo},
    {"ErrorACannotRetreiveRecordFromEmptyIndex", ErrorACannotRetreiveRecordFromEmptyIndex},
    {"ErrorACannotSetRecNoGreaterThanRecordCount", ErrorACannotSetRecNoGreaterThanRecordCount},
    {"ErrorAInvalidIndexPage", ErrorAInvalidIndexPage},
    {"ErrorAPageIsUsedByOtherSession", ErrorAPageIsUsedByOtherSession},
    {"ErrorADatabaseAlreadyOpen", ErrorADatabaseAlreadyOpen},
    {"ErrorACannotUnlockSessionsFile", ErrorACannotUnlockSessionsFile},
    {"ErrorACannotConnectSession", ErrorACannotConnectSession},
    {"ErrorACannotDisconnectSession", ErrorACannotDisconnectSession},
    {"ErrorAUncommitedPages", ErrorAUncommitedPages},
    {"ErrorGNotImplementedYet", ErrorGNotImplementedYet},
    {"ErrorGInvalidPointer", ErrorGInvalidPointer},
    {"ErrorGMemoryOverrunDetected", ErrorGMemoryOverrunDetected},
    {"ErrorGMemoryLeakFound", ErrorGMemoryLeakFound},
    {"ErrorGMemoryLimitExceeded", ErrorGMemoryLimitExceeded},
    {"ErrorGGetMemError", ErrorGGetMemError},
    {"ErrorGReallocMemError", ErrorGReallocMemError},
    {"ErrorGFreeMemError", ErrorGFreeMemError},
    {"ErrorGCannotAllocateZeroBytes", ErrorGCannotAllocateZeroBytes},
    {"ErrorGUnknownGetMemType", ErrorGUnknownGetMemType},
    {"ErrorGUnsupportedDataType", ErrorGUnsupportedDataType},
    {"ErrorGSequenceOverflow", ErrorGSequenceOverflow},
    {"ErrorGSequenceIdNotFound", ErrorGSequenceIdNotFound},
    {"ErrorGSequenceLastValueFailed", ErrorGSequenceLastValueFailed},
    {"ErrorGWrongDataType", ErrorGWrongDataType},
    {"ErrorGValueIsNull", ErrorGValueIsNull},
    {"ErrorGConstraintViolated", ErrorGConstraintViolated},
    {"ErrorGFieldWithObjectIdNotFound", ErrorGFieldWithObjectIdNotFound},
    {"ErrorGFieldWithNameNotFound", ErrorGFieldWithNameNotFound},
    {"ErrorGConstraintNotNull", ErrorGConstraintNotNull},
    {"ErrorGConstraintCheckMinViolated", ErrorGConstraintCheckMinViolated},
    {"ErrorGConstraintCheckMaxViolated", ErrorGConstraintCheckMaxViolated},
    {"ErrorGConstraintPrimaryKeyViolated", ErrorGConstraintPrimaryKeyViolated},
    {"ErrorGConstraintUniqueViolated", ErrorGConstraintUniqueViolated},
    {"ErrorGCatnnotCompareIncompatibleDataTypes", ErrorGCatnnotCompareIncompatibleDataTypes},
    {"ErrorGUnknownReturnCode", ErrorGUnknownReturnCode},
    {"ErrorGUnknownDataType", ErrorGUnknownDataType},
    {"ErrorGCastError", ErrorGCastError},
    {"ErrorGCannotCopyDataIntoNewMemory", ErrorGCannotCopyDataIntoNewMemory},
    {"ErrorGMissingRightParenthesis", ErrorGMissingRightParenthesis},
    {"ErrorGUnexpectedRightParenthesis", ErrorGUnexpectedRightParenthesis},
    {"ErrorGUnterminatedString", ErrorGUnterminatedString},
    {"ErrorGInvalidNumericSymbol", ErrorGInvalidNumericSymbol},
    {"ErrorGUnexpectedToken", ErrorGUnexpectedToken},
    {"ErrorGUnexpectedEndOfCommand", ErrorGUnexpectedEndOfCommand},
    {"ErrorGBooleanExpressionExpected", ErrorGBooleanExpressionExpected},
    {"ErrorGOtherTokenExpected", ErrorGOtherTokenExpected},
    {"ErrorGArgumentExpected", ErrorGArgumentExpected},
    {"ErrorGNotApplicableCastType", ErrorGNotApplicableCastType},
    {"ErrorGTableNameExpected", ErrorGTableNameExpected},
    {"ErrorGQuotedPasswordDataExpected", ErrorGQuotedPasswordDataExpected},
    {"ErrorGStringArgumentExpected", ErrorGStringArgumentExpected},
    {"ErrorGConstDateFormatExpected", ErrorGConstDateFormatExpected},
    {"ErrorGNotEqualCountsOfFieldNamesAndKeyValues", ErrorGNotEqualCountsOfFieldNamesAndKeyValues},
    {"ErrorGUnsupportedVariantType", ErrorGUnsupportedVariantType},
    {"ErrorGUnknownOperator", ErrorGUnknownOperator},
    {"ErrorGBlankSqlCommand", ErrorGBlankSqlCommand},
    {"ErrorGNotStringArgument", ErrorGNotStringArgument},
    {"ErrorGNotNumericDataType", ErrorGNotNumericDataType},
    {"ErrorGCannotInvertValue", ErrorGCannotInvertValue},
    {"ErrorGDivisionError", ErrorGDivisionError},
    {"ErrorGAmPmExpected", ErrorGAmPmExpected},
    {"ErorrGDataSetOpen", ErorrGDataSetOpen},
    {"ErorrGEmptySQLStatement", ErorrGEmptySQLStatement},
    {"ErorrGNotApplicableCondition", ErorrGNotApplicableCondition},
    {"ErorrGObjectTypeKeywordExpected", ErorrGObjectTypeKeywordExpected},
    {"ErrorGSQLCommandExpected", ErrorGSQLCommandExpected},
    {"ErrorGIntegerExpected", ErrorGIntegerExpected},
    {"ErrorGExpressionExpected", ErrorGExpressionExpected},
    {"ErrorGFieldPseudonymExpected", ErrorGFieldPseudonymExpected},
    {"ErrorGFieldNameExpected", ErrorGFieldNameExpected},
    {"ErrorGFieldListExpected", ErrorGFieldListExpected},
    {"ErrorGSortSpecificationExpected", ErrorGSortSpecificationExpected},
    {"ErrorGColumnFromOrderByNotFound", ErrorGColumnFromOrderByNotFound},
    {"ErrorGDatasetAndAONotAssigned", ErrorGDatasetAndAONotAssigned},
    {"ErrorGCannotFindField", ErrorGCannotFindField},
    {"ErrorGFieldAlreadyExists", ErrorGFieldAlreadyExists},
    {"ErrorGNodeIsNotField", ErrorGNodeIsNotField},
    {"ErrorGRightParenthesisOrCommaExpected", ErrorGRightParenthesisOrCommaExpected},
    {"ErrorGLeftParenthesisExpected", ErrorGLeftParenthesisExpected},
    {"ErrorGFieldTypeExpected", ErrorGFieldTypeExpected},
    {"ErrorGUnknownFieldType", ErrorGUnknownFieldType},
    {"ErrorGDecimalConstantExpected", ErrorGDecimalConstantExpected},
    {"ErrorGNullKeywordExpected", ErrorGNullKeywordExpected},
    {"ErrorGBlobCompressionLevelValueExpected", ErrorGBlobCompressionLevelValueExpected},
    {"ErrorGTableAlreadyExists", ErrorGTableAlreadyExists},
    {"ErrorGErrorCreatingTable", ErrorGErrorCreatingTable},
    {"ErrorGDroppingTable", ErrorGDroppingTable},
    {"ErrorGErrorAlteringTable", ErrorGErrorAlteringTable},
    {"ErrorGAddOrDropOrModifyKeywordExpected", ErrorGAddOrDropOrModifyKeywordExpected},
    {"ErrorGIndexKeywordExpected", ErrorGIndexKeywordExpected},
    {"ErrorGIndexNameExpected", ErrorGIndexNameExpected},
    {"ErrorGOnKeywordExpected", ErrorGOnKeywordExpected},
    {"ErrorGCannotDetermineExpressionType", ErrorGCannotDetermineExpressionType},
    {"ErrorGUnsupportedAutoincDataType", ErrorGUnsupportedAutoincDataType},
    {"ErrorGDefaultValueReDeclared", ErrorGDefaultValueReDeclared},
    {"ErrorGUnknownConstrainType", ErrorGUnknownConstrainType},
    {"ErrorGIndexNameNotFound", ErrorGIndexNameNotFound},
    {"ErrorGMethodNotOverrided", ErrorGMethodNotOverrided},
    {"ErrorGCannotRenameField", ErrorGCannotRenameField},
    {"ErrorGrestructureTableError", ErrorGrestructureTableError},
    {"ErrorGParameterValueUndefined", ErrorGParameterValueUndefined},
    {"ErrorGParseParameterError", ErrorGParseParameterError},
    {"ErrorGParameterValueNotFound", ErrorGParameterValueNotFound},
    {"ErrorGFileIsClosed", ErrorGFileIsClosed},
    {"ErrorGFileIsOpened", ErrorGFileIsOpened},
    {"ErrorGCreateOpenedFile", ErrorGCreateOpenedFile},
    {"ErrorGCreateFileError", ErrorGCreateFileError},
    {"ErrorGDeleteFileError", ErrorGDeleteFileError},
    {"ErrorGRenameFileError", ErrorGRenameFileError},
    {"ErrorGOpenFileError", ErrorGOpenFileError},
    {"ErrorGCloseFileError", ErrorGCloseFileError},
    {"ErrorGFileAlreadyOpened", ErrorGFileAlreadyOpened},
    {"ErrorGFileAlreadyClosed", ErrorGFileAlreadyClosed},
    {"ErrorGUnknownAccessMode", ErrorGUnknownAccessMode},
    {"ErrorGUnknownShareMode", ErrorGUnknownShareMode},
    {"ErrorGCannotSetFilePosition", ErrorGCannotSetFilePosition},
    {"ErrorGCannotGetFilePosition", ErrorGCannotGetFilePosition},
    {"ErrorGReadFileError", ErrorGReadFileError},
    {"ErrorGWriteFileError", ErrorGWriteFileError},
    {"ErrorGCannotTruncateFile", ErrorGCannotTruncateFile},
    {"ErrorGCannotGetFileSize", ErrorGCannotGetFileSize},
    {"ErrorGBlankFileName", ErrorGBlankFileName},
    {"ErrorGFlushFileBufferError", ErrorGFlushFileBufferError},
    {"ErrorGIncorrectSystemDirectoryPageNo", ErrorGIncorrectSystemDirectoryPageNo},
    {"ErrorGUnknownPageType", ErrorGUnknownPageType},
    {"ErrorGWrongPageType", ErrorGWrongPageType},
    {"ErrorGInvalidPageType", ErrorGInvalidPageType},
    {"ErrorGIFCannotRecreateFile", ErrorGIFCannotRecreateFile},
    {"ErrorGIFCannotOpenFile", ErrorGIFCannotOpenFile},
    {"ErrorGIFCannotRead", ErrorGIFCannotRead},
    {"ErrorGIFCannotReadNBytes", ErrorGIFCannotReadNBytes},
    {"ErrorGIFClosed", ErrorGIFClosed},
    {"ErrorGIFCannotWriteAfterEOF", ErrorGIFCannotWriteAfterEOF},
    {"ErrorGIFCannotSeekAfterEOF", ErrorGIFCannotSeekAfterEOF},
    {"ErrorGSystemDirInvalidFirstPageNo", ErrorGSystemDirInvalidFirstPageNo},
    {"ErrorGTableListFileAlreadyOpened", ErrorGTableListFileAlreadyOpened},
    {"ErrorRTableListFileNotOpened", ErrorRTableListFileNotOpened},
    {"ErrorRTableListFileInvalidStructure", ErrorRTableListFileInvalidStructure},
    {"ErrorRTableNotFound", ErrorRTableNotFound},
    {"ErrorRTableMostUpdatedFileAlreadyOpened", ErrorRTableMostUpdatedFileAlreadyOpened},
    {"ErrorRTableMostUpdatedFileIsNotOpened", ErrorRTableMostUpdatedFileIsNotOpened},
    {"ErrorRTableMetadataFileAlreadyOpened", ErrorRTableMetadataFileAlreadyOpened},
    {"ErrorRTableMetadataFileIsNotOpened", ErrorRTableMetadataFileIsNotOpened},
    {"ErrorRLockObjectFailed", ErrorRLockObjectFailed},
    {"ErrorRUnlockObjectFailed", ErrorRUnlockObjectFailed},
    {"ErrorRTableLocked", ErrorRTableLocked},
    {"ErrorRCannotLockTable", ErrorRCannotLockTable},
    {"ErrorRCannotUnlockTable", ErrorRCannotUnlockTable},
    {"ErrorRCannotUnlockLockedXTable", ErrorRCannotUnlockLockedXTable},
    {"ErrorRCannotLockLockedXTable", ErrorRCannotLockLockedXTable},
    {"ErrorRCannotStartNewSession", ErrorRCannotStartNewSession},
    {"ErrorRCannotUlockSNotLocked", ErrorRCannotUlockSNotLocked},
    {"ErrorRCannotGetTempFileName", ErrorRCannotGetTempFileName},
    {"ErrorRStatFileError", ErrorRStatFileError},
    {"ErrorRCannotSetNewSize", ErrorRCannotSetNewSize},
    {"ErrorRPacketSizeTooSmall", ErrorRPacketSizeTooSmall},
    {"ErrorRSessionNotConnected", ErrorRSessionNotConnected},
    {"ErrorRUnknownControlCode", ErrorRUnknownControlCode},
    {"ErrorRCannotConnect", ErrorRCannotConnect},
    {"ErrorRCannotDisconnect", ErrorRCannotDisconnect},
    {"ErrorRTimeoutStartReceive", ErrorRTimeoutStartReceive},
    {"ErrorRTimeoutFullReceive", ErrorRTimeoutFullReceive},
    {"ErrorRCannotAccess", ErrorRCannotAccess},
    {"ErrorRDisconnected", ErrorRDisconnected},
    {"ErrorRNetworkListenerStarted", ErrorRNetworkListenerStarted},
    {"ErrorRNetworkListenerNotStarted", ErrorRNetworkListenerNotStarted},
    {"ErrorRNetSend", ErrorRNetSend},
    {"ErrorRNetReceive", ErrorRNetReceive},
    {"ErrorRCannotOpenSocket", ErrorRCannotOpenSocket},
    {"ErrorRCannotCloseSocket", ErrorRCannotCloseSocket},
    {"ErrorRWSAStartup", ErrorRWSAStartup},
    {"ErrorRWSACleanup", ErrorRWSACleanup},
    {"ErrorRThreadHangs", ErrorRThreadHangs},
    {"ErrorRSessionNotFound", ErrorRSessionNotFound},
    {"ErrorRWaitForTimeOut", ErrorRWaitForTimeOut},
    {"ErrorRCannotConnetToServer", ErrorRCannotConnetToServer},
    {"ErrorRCannotSendToServer", ErrorRCannotSendToServer},
    {"ErrorRCannotReceiveFromServer", ErrorRCannotReceiveFromServer},
    {"ErrorRSessionTerminated", ErrorRSessionTerminated},
    {"ErrorRSessionDeleted", ErrorRSessionDeleted},
    {"ErrorRSendSessionTerminated", ErrorRSendSessionTerminated},
    {"ErrorRTimeoutMessageSent", ErrorRTimeoutMessageSent},
    {"ErrorRSendMessageThruServer", ErrorRSendMessageThruServer},
    {"ErrorRSendMessageDirectly", ErrorRSendMessageDirectly},
    {"ErrorRSendMessageToServer", ErrorRSendMessageToServer},
    {"ErrorRTimeOutSending", ErrorRTimeOutSending},
    {"ErrorRServerTimeOutSending", ErrorRServerTimeOutSending},
    {"ErrorRCommandSessionTerminated", ErrorRCommandSessionTerminated},
    {"ErrorRClientSessionTerminated", ErrorRClientSessionTerminated},
    {"ErrorRClientMsgSessionTerminated", ErrorRClientMsgSessionTerminated},
    {"ErrorRClient", ErrorRClient},
    {"ErrorRServer", ErrorRServer},
    {"ErrorRListenerThread", ErrorRListenerThread},
    {"ErrorRListenerMsgThread", ErrorRListenerMsgThread},
    {"ErrorRResendRequestThread", ErrorRResendRequestThread},
    {"ErrorRMsgResendRequestThread", ErrorRMsgResendRequestThread},
    {"ErrorRServerSessionThread", ErrorRServerSessionThread},
    {"ErrorRServerSessionMsgThread", ErrorRServerSessionMsgThread},
    {"ErrorRServerSessionDisconnectThread", ErrorRServerSessionDisconnectThread},
    {"ErrorRServerSessionTerminatorThread", ErrorRServerSessionTerminatorThread},
    {"ErrorRServerPingClientsThread", ErrorRServerPingClientsThread},
    {"ErrorRMainThread", ErrorRMainThread},
    {"ErrorRCreate", ErrorRCreate},
    {"ErrorRDestroy", ErrorRDestroy},
    {"ErrorRExecute", ErrorRExecute},
    {"ErrorRDoDisconnect", ErrorRDoDisconnect},
    {"ErrorRGetConnectParams", ErrorRGetConnectParams},
    {"ErrorRSendConnectAckn", ErrorRSendConnectAckn},
    {"ErrorRSessionReceiveMessage", ErrorRSessionReceiveMessage},
    {"ErrorRSessionReceiveData", ErrorRSessionReceiveData},
    {"ErrorRServerSessionNotFinished", ErrorRServerSessionNotFinished},
    {"ErrorRThreadsLeft", ErrorRThreadsLeft},
    {"ErrorRCannotCreateListenerThread", ErrorRCannotCreateListenerThread},
    {"ErrorRCannotTerminateThread", ErrorRCannotTerminateThread},
    {"ErrorRCannotKillThread", ErrorRCannotKillThread},
    {"ErrorRAckn", ErrorRAckn},
    {"ErrorRDisconnect", ErrorRDisconnect},
    {"ErrorFLockByTimeoutFailed", ErrorFLockByTimeoutFailed},
    {"ErrorFUnlockFailed", ErrorFUnlockFailed},
    {"ErrorFFreePFSMap", ErrorFFreePFSMap},
    {"ErrorFInvalidBitNo", ErrorFInvalidBitNo},
    {"ErrorFNilPointer", ErrorFNilPointer},
    {"ErrorFUnknownPageType", ErrorFUnknownPageType},
    {"ErrorFInvalidPage", ErrorFInvalidPage},
    {"ErrorFInvalidExtPageCount", ErrorFInvalidExtPageCount},
    {"ErrorFOperationCanBePerformedOnlyOnDiskDatabase", ErrorFOperationCanBePerformedOnlyOnDiskDatabase},
};
inline constexpr size_t VLMMessageCount = sizeof(VLMMessageTable) / sizeof(VLMMessageTable[0]);
