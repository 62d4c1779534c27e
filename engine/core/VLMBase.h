// The storage engine core's chief header: what the layers above use of the abstract engine.
// It re-exports the table definitions with their record layout and stream form, field access in
// record buffers, the abstract cursor and session, the database data and its factory, and the
// local session and cursor. It names no concrete engine: the MEMORY and TEMP engines have their
// own headers (VLMMemEngine.h, VLMTempEngine.h), and every engine is made through the database
// data factory (VLMDatabaseDataFactory.h).
#pragma once

#include "engine/core/VLMBLOBValues.h"
#include "engine/core/VLMConstraints.h"
#include "engine/core/VLMCursor.h"
#include "engine/core/VLMDBDataList.h"
#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMDatabaseDataFactory.h"
#include "engine/core/VLMFieldAccess.h"
#include "engine/core/VLMFieldManager.h"
#include "engine/core/VLMIndex.h"
#include "engine/core/VLMLocalBLOBStream.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/core/VLMMetadataFormat.h"
#include "engine/core/VLMNavigationInfo.h"
#include "engine/core/VLMRecordBitmap.h"
#include "engine/core/VLMRecordManager.h"
#include "engine/core/VLMScan.h"
#include "engine/core/VLMSequences.h"
#include "engine/core/VLMSession.h"
#include "engine/core/VLMShortString.h"
#include "engine/core/VLMTableData.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/core/VLMTableExport.h"
#include "engine/core/VLMTransaction.h"
