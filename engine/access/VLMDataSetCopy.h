// CopyDatasets: the one routine that copies every record of one dataset into another, matching
// the fields by name (import, export, restructure and repair of the table component use it).
//
// Source is any open dataset; Destination an open dataset that takes inserts. The copy never
// stops on a bad value or a rejected record: it writes what went wrong into a text log, which
// it returns (empty when all went well), and goes on. Log texts (each but the first-record and
// the initial-abort texts ending in "\r\n"):
//   "Error copying table. Record #%d, field '%s' was copied with Null value due to error: %s"
//     a value that could not be copied (the field stays null, the record is still posted);
//   "Error copying table. Record #%d was not imported due to error: %s"
//     a record Destination refused on Post (cancelled, never posted again);
//   "Cannot retieve record #%d, operation aborted. %d records were successfully copied"
//     moving Source to its next record failed (the copy ends); ". " and the error's own text
//     (message and engine code) follow before the line break;
//   "Cannot retrieve first record"   moving Source to its first record failed (nothing copied);
//   "Operation aborted"              the progress handler set Abort (after a line break when
//                                    some records were copied).
// Progress: the engine table named by ProgressFromSource (Source when true, else Destination;
// none when that dataset is no TVLMTable) hears 0 first, then each integer percent once as it
// is passed, and 100 last, with Operation.
// Autoincrement values: with Operation tbopImport, tbopRestructure or tbopRepair and an engine
// table as Destination, every autoincrement field of Destination that received values gets its
// last value set at the end (the largest value copied, the smallest for a negative increment).
// Fields that received none are left alone.
// Source returns to the record it stood on. Errors outside those steps (Insert, the first
// progress report) pass on to the caller; Destination is then left as Insert left it.
#pragma once

#include <string>

#include "engine/access/VLMDatabase.h"

class TDataSet;

std::string CopyDatasets(TDataSet& Source, TDataSet& Destination, bool ProgressFromSource,
                         TVLMTableOperation Operation);
