/*
 * Checks one table's value and row pages, as its page maps list them, against each other and
 * against the maps, reporting each mismatch through the check context. Run first reads every
 * varchar and BLOB page and records each stored value under its page and item number, using item 0
 * for a value chain. It then decodes every row, from small-row slots or from reassembled large
 * rows, and counts the references its varchar and BLOB fields make into those records. Only after
 * both passes does it report the stored values whose count is not exactly one, so the order of the
 * passes matters. Pages are read through the disk page manager under the checker's session.
 */
#include "engine/disk/VLMTablePageContentCheck.h"

#include <exception>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "engine/core/VLMFieldManager.h"
#include "engine/core/VLMPage.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMHeldPage.h"
#include "engine/disk/VLMRowPage.h"
#include "engine/disk/VLMValueDescriptor.h"
#include "platform/ByteOrder.h"
#include "platform/Classes.h"
#include "platform/Format.h"

namespace {

using TValueKey = std::pair<int64_t, uint16_t>;  // page, item

// A value found on a value page: the kind of the page that holds it, which a row's field type must
// match, and how many row fields have named it so far.
struct TStoredValue {
  TVLMTablePageType Kind;
  int32_t References = 0;
};

class TContentCheck {
 public:
  TContentCheck(TVLMCheckContext& context, const TVLMCheckedTable& table,
                const std::vector<TVLMListedTablePage>& pages)
      : FContext(context),
        FManager(context.PageManager()),
        FName(table.Item.Name.str()),
        FTable(table),
        FDataSize(FManager.PageSize() - FManager.PageHeaderSize()) {
    // A page listed twice keeps its last entry.
    for (const TVLMListedTablePage& page : pages) FListed[page.PageNo] = page;
  }

  // CheckRows must follow CheckValuePages, because references are counted into the values the
  // first pass recorded. With no row pages, or with metadata that does not load, no references are
  // counted, so every recorded value is reported below.
  void Run() {
    CheckValuePages();
    CheckRows();
    for (const auto& [key, value] : FValues) {
      if (value.References != 1)
        Report(Format("the stored value at page %d, item %d of table '%s' is referenced by %d rows",
                      key.first, int32_t{key.second}, FName, value.References),
               key.first);
    }
  }

 private:
  void Report(const std::string& message, int64_t pageNo) { FContext.Report().Add(message, {pageNo}); }

  // The page's bytes (header at 0).
  std::vector<uint8_t> Read(int64_t pageNo) {
    TVLMHeldPage page(FManager, FManager.GetPage(kDatabaseCheckerSessionID, static_cast<int32_t>(pageNo)));
    return std::vector<uint8_t>(page->GetPageHeader(), page->GetPageHeader() + page->GetPageSize());
  }
  // True only when the maps list the page with this kind and its header carries this page type; it
  // reads the page to learn the type.
  bool IsListed(int64_t pageNo, TVLMTablePageType kind, uint16_t pageType) {
    const auto found = FListed.find(pageNo);
    if (found == FListed.end() || found->second.Kind != kind) return false;
    return VLMGetPageType(Read(pageNo).data()) == pageType;
  }

  // ---- Values ----
  void CheckSharedPage(const TVLMListedTablePage& listed, const std::vector<uint8_t>& bytes) {
    const uint8_t* data = bytes.data() + VLMPageHeaderSize;
    std::vector<TVLMDataItem> items;
    try {
      // A map that does not load leaves the page's values unrecorded, so any row naming them is
      // reported as well.
      items = VLMLoadDataItemsMap(kValueDamagedCode, data, FDataSize, static_cast<int32_t>(listed.PageNo));
    } catch (const std::exception& e) {
      Report(Format("the value page %d of table '%s': %s", listed.PageNo, FName, std::string(e.what())),
             listed.PageNo);
      return;
    }
    std::set<uint16_t> seen;
    int32_t offset = 0;
    for (const TVLMDataItem& item : items) {
      if (!seen.insert(item.ItemNo).second)
        Report(Format("the value page %d of table '%s' lists item %d twice", listed.PageNo, FName,
                      int32_t{item.ItemNo}),
               listed.PageNo);
      // Items are decoded back to back from the start of the data area, in map order, each
      // beginning where the one before ended.
      const TVLMPartialTemporaryBLOBDescriptor descriptor = TVLMPartialTemporaryBLOBDescriptor::Decode(data + offset);
      if (descriptor.CompressedSize != item.Size - kValueDescriptorSize)
        Report(Format("the value at page %d, item %d of table '%s' holds %d stored bytes in %d",
                      listed.PageNo, int32_t{item.ItemNo}, FName, descriptor.CompressedSize,
                      int32_t{item.Size}),
               listed.PageNo);
      // A duplicate item number overwrites its first record.
      FValues[{listed.PageNo, item.ItemNo}] = TStoredValue{listed.Kind};
      offset += item.Size;
    }
    const int32_t free = VLMSharedPageFree(items, FDataSize);
    if (free != listed.Value)
      Report(Format("the value page %d of table '%s' has %d free bytes, but its page maps say %d",
                    listed.PageNo, FName, free, int32_t{listed.Value}),
             listed.PageNo);
  }

  void CheckChains(std::map<int64_t, TVLMListedTablePage>& chainPages) {
    std::set<int64_t> linked;
    std::map<int64_t, int64_t> next;
    for (const auto& [pageNo, listed] : chainPages) {
      // Any page that some chain page names as its next is not a chain start.
      next[pageNo] = VLMGetNextPageNo(Read(pageNo).data());
      linked.insert(next[pageNo]);
    }
    std::set<int64_t> reached;
    for (const auto& [start, listed] : chainPages) {
      if (linked.count(start) != 0) continue;
      const std::vector<uint8_t> first = Read(start);
      const TVLMPartialTemporaryBLOBDescriptor descriptor =
          TVLMPartialTemporaryBLOBDescriptor::Decode(first.data() + VLMPageHeaderSize);
      const int64_t limit = FContext.PageCount();
      // needed is the page count that the descriptor plus its stored bytes fill, rounded up. With
      // 4000 data bytes a page and a 20-byte descriptor, a size of 7990 gives (8010 + 3999) / 4000
      // = 3. A size below zero, or beyond what the file's pages could hold, gives -1.
      const int64_t needed = descriptor.CompressedSize < 0 || descriptor.CompressedSize > limit * FDataSize
                                 ? -1
                                 : (descriptor.CompressedSize + kValueDescriptorSize + FDataSize - 1) / FDataSize;
      int64_t count = 0;
      bool sound = true;
      // The walk ends at a next page number of -1 and is capped at the file's page count. Because
      // reached is shared by all chains, a page met twice, in one chain or in two, stops the walk
      // as broken.
      for (int64_t p = start; p != -1 && count <= limit; p = next.count(p) != 0 ? next[p] : -1) {
        const auto found = chainPages.find(p);
        if (found == chainPages.end() || found->second.Kind != listed.Kind || !reached.insert(p).second) {
          Report(Format("the value chain at page %d of table '%s' links to page %d, which is not one of "
                        "its chain pages", start, FName, p),
                 start);
          sound = false;
          break;
        }
        ++count;
      }
      // A broken chain is not also reported for its length.
      if (needed < 0)
        Report(Format("the value chain at page %d of table '%s' has a stored size %d that does not fit "
                      "the file", start, FName, descriptor.CompressedSize),
               start);
      else if (sound && count != needed)
        Report(Format("the value chain at page %d of table '%s' has %d pages, but its stored size %d "
                      "needs %d", start, FName, count, descriptor.CompressedSize, needed),
               start);
      // Rows name a chain's value by its first page and item 0; it is recorded even when the chain
      // is broken.
      FValues[{start, 0}] = TStoredValue{listed.Kind};
    }
    // Pages of a chain that has no start, such as a closed loop, are caught here.
    for (const auto& [pageNo, listed] : chainPages) {
      if (reached.count(pageNo) == 0)
        Report(Format("the value chain page %d of table '%s' belongs to no chain", pageNo, FName), pageNo);
    }
  }

  void CheckValuePages() {
    std::map<int64_t, TVLMListedTablePage> chainPages;
    for (const auto& [pageNo, listed] : FListed) {
      // Only listed varchar and BLOB pages are values; one of any other page type is skipped
      // without a report.
      if (listed.Kind != tptVarchar && listed.Kind != tptBLOB) continue;
      const std::vector<uint8_t> bytes = Read(pageNo);
      const uint16_t pageType = VLMGetPageType(bytes.data());
      if (pageType == PageTypeIDTableDataSmall)
        CheckSharedPage(listed, bytes);
      else if (pageType == PageTypeIDTableDataLarge)
        chainPages[pageNo] = listed;
    }
    CheckChains(chainPages);
  }

  // ---- Rows ----
  bool LoadLayout() {
    try {
      TMemoryStream stream;
      stream.WriteBuffer(FTable.Metadata.Data.data(), static_cast<int32_t>(FTable.Metadata.Data.size()));
      stream.SetPosition(0);
      TVLMBaseFieldManager fields(nullptr, nullptr);
      fields.FormatVersion = FManager.HeaderVersion();
      fields.LoadFromStream(stream);
      FFields.Assign(fields.FieldDefs);
      FFields.RecalcFieldOffsets();
      // The record size is the null-flag bytes plus each field's on-disk size. VLMRowLayoutFor
      // derives from it and the data area the slot count, bitmap size and whether rows span pages.
      int32_t size = TVLMFieldDefs::GetNullFlagsSize(FFields.GetCount());
      for (int32_t i = 0; i < FFields.GetCount(); ++i) size += FFields.GetDef(i)->DiskDataSize;
      FRecordSize = size;
      FLayout = VLMRowLayoutFor(size, FDataSize);
      return true;
    } catch (const std::exception& e) {
      // On failure no row page is checked, and the report is filed against the metadata's first
      // page.
      Report(Format("the rows of table '%s' cannot be checked: its metadata does not load: %s", FName,
                    std::string(e.what())),
             FTable.Metadata.FirstPageNo);
      return false;
    }
  }

  void CheckReferences(const uint8_t* image, int64_t pageNo) {
    for (int32_t i = 0; i < FFields.GetCount(); ++i) {
      const TVLMFieldDef& field = *FFields.GetDef(i);
      const bool varchar = IsVarcharFieldType(field.BaseFieldType);
      // A field is skipped when CheckNullFlag answers true for it or when it is neither varchar
      // nor BLOB.
      if (CheckNullFlag(i, image) || (!varchar && !IsBLOBFieldType(field.BaseFieldType))) continue;
      const uint8_t* at = image + field.DiskOffset;
      // A reference is a little-endian 32-bit page number followed by a 16-bit item number.
      const TValueKey key{LoadLE32(at), LoadLE16(at + 4)};
      const auto found = FValues.find(key);
      if (found == FValues.end() || found->second.Kind != (varchar ? tptVarchar : tptBLOB)) {
        Report(Format("a row on page %d of table '%s' refers to page %d, item %d, where no %s value is "
                      "stored", pageNo, FName, key.first, int32_t{key.second},
                      std::string(varchar ? "varchar" : "BLOB")),
               pageNo);
        continue;
      }
      ++found->second.References;
    }
  }

  void CheckSmallRowPage(const TVLMListedTablePage& listed) {
    const std::vector<uint8_t> bytes = Read(listed.PageNo);
    const uint8_t* data = bytes.data() + VLMPageHeaderSize;
    const int32_t used = VLMUsedRowSlotCount(data, FLayout.RecordsPerPage);
    // A listed row page must also hold at least one row.
    if (used != listed.Value || used == 0)
      Report(Format("the row page %d of table '%s' has %d rows in its slots, but its page maps say %d",
                    listed.PageNo, FName, used, int32_t{listed.Value}),
             listed.PageNo);
    for (int32_t s = 0; s < FLayout.RecordsPerPage; ++s) {
      // Slots follow the slot bitmap, each FRecordSize bytes long.
      if (!VLMIsRowSlotFree(data, s)) CheckReferences(data + FLayout.BitmapSize + s * FRecordSize, listed.PageNo);
    }
  }

  void CheckLargeRow(const TVLMListedTablePage& listed, std::set<int64_t>& reached) {
    if (listed.Value != 1)
      Report(Format("the large row at page %d of table '%s' has the count %d in its page maps", listed.PageNo,
                    FName, int32_t{listed.Value}),
             listed.PageNo);
    std::vector<uint8_t> image(static_cast<size_t>(FRecordSize), 0);
    int64_t offset = 0;
    for (int64_t p = listed.PageNo; p != -1;) {
      // The first page is the listed row start. Each later page must be a listed continuation page
      // of row type that no row has claimed yet. It is claimed before the length checks below, so
      // an extra page is not reported again as belonging to no row.
      if (p != listed.PageNo && (!IsListed(p, tptRowContinue, PageTypeIDTableRows) || !reached.insert(p).second)) {
        Report(Format("the large row at page %d of table '%s' links to page %d, which is not one of its "
                      "continuation pages", listed.PageNo, FName, p),
               listed.PageNo);
        return;
      }
      const std::vector<uint8_t> bytes = Read(p);
      if (offset >= FRecordSize) {
        Report(Format("the large row at page %d of table '%s' has more pages than its %d bytes need",
                      listed.PageNo, FName, FRecordSize),
               listed.PageNo);
        return;
      }
      // Each page gives a full data area except the last, which gives what remains: a 9000-byte
      // record over 4000-byte data areas takes 4000, 4000 and 1000.
      const int64_t chunk = std::min<int64_t>(FDataSize, FRecordSize - offset);
      std::copy(bytes.begin() + VLMPageHeaderSize, bytes.begin() + VLMPageHeaderSize + chunk, image.begin() + offset);
      offset += chunk;
      p = VLMGetNextPageNo(bytes.data());
    }
    if (offset != FRecordSize) {
      Report(Format("the large row at page %d of table '%s' holds %d of its %d bytes", listed.PageNo, FName,
                    offset, FRecordSize),
             listed.PageNo);
      return;
    }
    // References are counted only from a fully assembled record.
    CheckReferences(image.data(), listed.PageNo);
  }

  void CheckRows() {
    bool anyRows = false;
    for (const auto& [pageNo, listed] : FListed) anyRows = anyRows || listed.Kind == tptRowStart || listed.Kind == tptRowContinue;
    if (!anyRows || !LoadLayout()) return;
    std::set<int64_t> reached;
    for (const auto& [pageNo, listed] : FListed) {
      if (listed.Kind != tptRowStart) continue;
      // The layout decides for the whole table whether each row start is a slotted page or the
      // first page of one large row.
      if (FLayout.LargeRecords)
        CheckLargeRow(listed, reached);
      else
        CheckSmallRowPage(listed);
    }
    // Only continuation pages are checked here; row-start pages are never added to reached.
    for (const auto& [pageNo, listed] : FListed) {
      if (listed.Kind == tptRowContinue && reached.count(pageNo) == 0)
        Report(Format("the continuation page %d of table '%s' belongs to no row", pageNo, FName), pageNo);
    }
  }

  TVLMCheckContext& FContext;
  TVLMDiskPageManager& FManager;
  std::string FName;
  const TVLMCheckedTable& FTable;
  // The bytes of a page after its header.
  int32_t FDataSize;
  std::map<int64_t, TVLMListedTablePage> FListed;
  // Keyed by page and item, with item 0 for chains.
  std::map<TValueKey, TStoredValue> FValues;
  TVLMFieldDefs FFields;
  int32_t FRecordSize = 0;
  TVLMRowLayout FLayout;
};

}  // namespace

void VLMCheckTablePageContents(TVLMCheckContext& context, const TVLMCheckedTable& table,
                               const std::vector<TVLMListedTablePage>& pages) {
  // The checker keeps references to its arguments, so it lives only for this call.
  TContentCheck(context, table, pages).Run();
}
