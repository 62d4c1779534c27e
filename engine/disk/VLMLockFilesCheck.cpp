/*
 * Checks, for each table whose table-locks file is sound, that the file's size is a whole,
 * non-zero number of kTableLocksBytesPerSlot-byte slots and matches the session-slot file's slot
 * count, reporting any mismatch at the file's first page.
 */
#include "engine/disk/VLMLockFilesCheck.h"

#include <string>

#include "engine/disk/VLMTableLockFile.h"
#include "platform/Format.h"

namespace {

void CheckLockFiles(TVLMCheckContext& context) {
  const TVLMCheckedDatabase& found = context.Found();
  // The session-slot file holds one byte per slot, so its size is the slot count; -1 when it is
  // unsound, which, like a size of 0, skips the comparison at the `slots > 0` test.
  const int64_t slots = found.SessionSlots.Sound ? found.SessionSlots.StoredSize : -1;
  for (const TVLMCheckedTable& table : found.Tables) {
    if (!table.TableLocks.Sound) continue;
    const int64_t size = table.TableLocks.StoredSize;
    const std::string name = Format("the table-locks file of table '%s'", table.Item.Name.str());
    if (size < kTableLocksBytesPerSlot || size % kTableLocksBytesPerSlot != 0) {
      context.Report().Add(Format("%s holds %d bytes, not a whole number of %d-byte slots", name,
                                  size, kTableLocksBytesPerSlot),
                           {table.TableLocks.FirstPageNo});
    } else if (slots > 0 && size / kTableLocksBytesPerSlot != slots) {
      context.Report().Add(Format("%s has %d slots, but the session-slot file has %d", name,
                                  size / kTableLocksBytesPerSlot, slots),
                           {table.TableLocks.FirstPageNo});
    }
  }
}

}  // namespace

TVLMDatabaseCheck VLMLockFilesCheck() {
  return {"lock files", TVLMCheckPhase::Ownership, CheckLockFiles};
}
