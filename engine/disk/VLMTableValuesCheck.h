// The consistency check of what each table stores, an ownership check of the database checker
// (VLMDatabaseChecker.h) that runs after "table indexes": every table definition and every
// stored value is read as opening and reading the table would read it.
//
//   - Definitions: the table's metadata file (its field definitions, read for the file's format
//     version as the table's open reads them, then its constraint definitions) and its
//     most-updated file (its sequences, then its index definitions). A definition that does not
//     load, or bytes left after it, is reported ("the definitions of table '<table>' ...").
//   - Values: the table's records through a record manager of the checker's own; loading a
//     record reads its varchar and memo values (decompressed when the field compresses them);
//     each BLOB value is read to its end through the compressed BLOB stream, which checks each
//     block's header, decompresses it and compares its checksum. A record whose values do not
//     read is reported with its place and the failure ("the record at page <p>, item <i> of
//     table '<table>' ..."), and the walk goes on with the next record.
// A table whose metadata, most-updated or PFS-map file is not sound is left to the checks that
// reported it; so is a table with neither most-updated data nor records (every table the engine
// makes has most-updated data: such a table holds nothing an open would read).
#pragma once

#include "engine/disk/VLMDatabaseChecker.h"

TVLMDatabaseCheck VLMTableValuesCheck();
