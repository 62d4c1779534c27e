// Fuzz target: loading a page store's stream form from damaged or hostile bytes.
//
// Input: byte 0 chooses the store (bit 0 clear: memory, set: temporary, with its file in an
// in-memory file system); the rest is the stream. The manager is made with the page size the
// stream names at offset 12 (the memory form's page-size field, also the inner store's in the
// temporary form), so that loads get past the size check; 0 becomes 64.
// Checks: no crash, no hang, no unbounded allocation, only the engine's and the class library's
// exceptions; a loaded store keeps its invariants, every allocated page reads, a new page can be
// added, and after freeing every page Close finds nothing to report and no file is left.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "engine/core/VLMPage.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/ByteOrder.h"
#include "platform/MemoryFile.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsAllocated(TVLMPageManager& m, int32_t n, bool temporary) {
  return temporary ? static_cast<TVLMTemporaryPageStore&>(m.Store()).IsAllocated(n)
                   : static_cast<TVLMMemoryPageStore&>(m.Store()).IsAllocated(n);
}

void Exercise(TVLMPageManager& m, bool temporary, int32_t numbers) {
  Check(m.CheckInvariants());
  for (int32_t n = 0; n < numbers; ++n)
    if (IsAllocated(m, n, temporary)) m.PutPage(m.GetPage(0, n));
  m.PutPage(m.AddPage(0));
  m.ApplyChanges(0);
  Check(m.CheckInvariants());
  for (int32_t n = 0; n <= numbers; ++n)
    if (IsAllocated(m, n, temporary)) m.RemovePage(0, n);
  m.ApplyChanges(0);
  Check(m.GetPageCount() == 0);
  m.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const bool temporary = (data[0] & 1) != 0;
  int32_t pageSize = size >= 15 ? LoadLE16(data + 13) : 0;
  if (pageSize == 0) pageSize = 64;

  TVLMMemoryStream stream;
  if (size > 1) stream.WriteBuffer(data + 1, static_cast<int32_t>(size - 1));
  stream.SetPosition(0);
  TMemoryFileSystem files;
  try {
    std::unique_ptr<TVLMPageManager> m;
    if (temporary)
      m = std::make_unique<TVLMTemporaryPageManager>(
          files, [] { return uint64_t{0}; }, pageSize);
    else
      m = std::make_unique<TVLMMemoryPageManager>(pageSize);
    m->LoadFromStream(stream);
    const int32_t numbers = temporary
                                ? static_cast<TVLMTemporaryPageStore&>(m->Store()).PageNumberCount()
                                : static_cast<TVLMMemoryPageStore&>(m->Store()).SlotCount();
    Exercise(*m, temporary, numbers);
    Check(files.OpenTemporaryCount() == 0);
  } catch (const Exception&) {
    // EVLMException for damaged streams; the class library's for sizes out of range.
  }
  return 0;
}
