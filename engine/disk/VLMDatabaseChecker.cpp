/*
 * Runs a list of consistency checks over an open database and gathers what they find in a capped
 * report. VLMCheckDatabase builds one TVLMCheckContext and runs every Ownership check in list
 * order before any CrossCheck, so cross checks see the complete page ownership recorded through
 * ClaimPage. The built-in ownership checks test the file size, claim the bitmap pages, then walk
 * the system directory, the session-slot file, the table list and each table's files, storing what
 * they decode in Found() for the checks after them. CheckInternalFile is the shared chain walker:
 * it claims the pages it walks and turns walk errors into violations. An exception from a check is
 * caught for that check alone, or for that table alone in VLMPerTableCheck.
 */
#include "engine/disk/VLMDatabaseChecker.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "engine/core/VLMPage.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMFreeSpaceBitmaps.h"
#include "engine/disk/VLMFreeSpaceCheck.h"
#include "engine/disk/VLMHeldPage.h"
#include "engine/disk/VLMLockFilesCheck.h"
#include "engine/disk/VLMTableIndexCheck.h"
#include "engine/disk/VLMTablePageMapCheck.h"
#include "engine/disk/VLMTableValuesCheck.h"
#include "engine/foundation/VLMException.h"
#include "platform/Format.h"

// ---- TVLMCheckReport -------------------------------------------------------------------------

void TVLMCheckReport::Add(std::string message, std::vector<int64_t> pageNos) {
  // Once 200 violations are kept, later ones are only counted; IsClean still sees them through
  // FDropped, and ToString ends with "... and N more".
  if (FViolations.size() >= kMaxViolations) {
    ++FDropped;
    return;
  }
  FViolations.push_back(TVLMCheckViolation{std::move(message), std::move(pageNos)});
}

bool TVLMCheckReport::Mentions(std::string_view text) const {
  // Searches the kept messages only, so the text of a dropped violation is never found.
  return std::any_of(FViolations.begin(), FViolations.end(), [&](const TVLMCheckViolation& v) {
    return v.Message.find(text) != std::string::npos;
  });
}

std::string TVLMCheckReport::ToString() const {
  std::string text;
  for (const TVLMCheckViolation& violation : FViolations) {
    text += violation.Message;
    if (!violation.PageNos.empty()) {
      text += " [pages:";
      // Pages {5, 7} give " [pages: 5, 7]": a space before the first number, a comma and space
      // before each later one.
      for (size_t i = 0; i < violation.PageNos.size(); ++i)
        text += (i == 0 ? " " : ", ") + std::to_string(violation.PageNos[i]);
      text += "]";
    }
    text += "\n";
  }
  if (FDropped > 0) text += Format("... and %d more\n", FDropped);
  return text;
}

// ---- TVLMCheckContext ------------------------------------------------------------------------

TVLMCheckContext::TVLMCheckContext(TVLMDiskPageManager& pageManager, TVLMCheckReport& report)
    : FPageManager(pageManager), FReport(report), FPageCount(pageManager.GetPageCount()) {}

bool TVLMCheckContext::ClaimPage(int64_t pageNo, const std::string& owner) {
  // The range test comes first, so a page outside 0 .. PageCount - 1 is reported and never
  // recorded as owned.
  if (pageNo < 0 || pageNo >= FPageCount) {
    FReport.Add(Format("%s: page %d is beyond the page count %d", owner, pageNo, FPageCount),
                {pageNo});
    return false;
  }
  // The first claim wins: a second claim is reported, and the page stays with its earlier owner.
  if (const std::string* holder = PageOwner(pageNo)) {
    FReport.Add(Format("page %d is owned twice: by %s and by %s", pageNo, *holder, owner), {pageNo});
    return false;
  }
  // A name is stored again only when the owner differs from the last one stored; claims by A, A,
  // B, A store [A, B, A], and each page's index still leads to the right name.
  if (FOwnerNames.empty() || FOwnerNames.back() != owner) FOwnerNames.push_back(owner);
  FOwners.emplace(pageNo, FOwnerNames.size() - 1);
  return true;
}

const std::string* TVLMCheckContext::PageOwner(int64_t pageNo) const {
  const auto found = FOwners.find(pageNo);
  return found == FOwners.end() ? nullptr : &FOwnerNames[found->second];
}

TVLMCheckedFile TVLMCheckContext::CheckInternalFile(int32_t firstPageNo, uint16_t pageType,
                                                    int32_t ownerID, const std::string& name) {
  TVLMCheckedFile file;
  file.FirstPageNo = firstPageNo;
  // Such a file comes back with Sound false, no pages and StoredSize -1, and none of its pages is
  // claimed.
  if (firstPageNo < kFirstInternalFilePageNo || firstPageNo >= FPageCount) {
    FReport.Add(Format("%s: its first page %d is not a page of the file's pages %d .. %d", name,
                       firstPageNo, kFirstInternalFilePageNo, FPageCount - 1),
                {firstPageNo});
    return file;
  }
  // The bytes each page holds after its page header.
  const int32_t dataSize = FPageManager.PageSize() - FPageManager.PageHeaderSize();
  TVLMInternalFileChain chain;
  std::vector<uint8_t> data;
  bool walked = true;
  try {
    VLMWalkInternalFileChain(
        FPageManager, kDatabaseCheckerSessionID, {}, firstPageNo, pageType,
        TVLMChainWalkEnd::ToLastLink, chain, [&](size_t index, const uint8_t* bytes) {
          // Data starts at kInternalFileFirstDataOffset in the first link and at 0 in later ones,
          // and each chunk is capped by what the stored size still lacks. If that offset were 4,
          // with 100 data bytes per page and a stored size of 150, the first page gives 96 bytes
          // and the second min(100, 54) = 54.
          const int32_t start = index == 0 ? kInternalFileFirstDataOffset : 0;
          const int64_t chunk = std::min<int64_t>(dataSize - start,
                                                  chain.StoredSize - static_cast<int64_t>(data.size()));
          if (chunk > 0) data.insert(data.end(), bytes + start, bytes + start + chunk);
        });
  } catch (const EVLMException& e) {
    // The exception is reported against the last page the walk reached; the pages walked before
    // the error are still claimed below.
    FReport.Add(name + ": " + e.Message(), {chain.LastPageNo});
    walked = false;
  }
  // Claiming even after a failed walk keeps the sound pages from appearing unowned in the
  // free-space cross check.
  for (const int32_t pageNo : chain.Pages) ClaimPage(pageNo, name);
  file.Pages = chain.Pages;
  file.StoredSize = chain.StoredSize;
  // After a failed walk the owner and size tests are skipped; Sound stays false and Data stays
  // empty.
  if (!walked) return file;

  {
    // The inner block limits how long the first page is held to the owner-ID test.
    TVLMHeldPage first(FPageManager, FPageManager.GetPage(kDatabaseCheckerSessionID, firstPageNo));
    const int32_t owner = VLMGetPageOwnerObjectID(first->GetPageHeader());
    if (owner != ownerID)
      FReport.Add(Format("%s: its first page %d has owner ID %d instead of %d", name, firstPageNo,
                         owner, ownerID),
                  {firstPageNo});
  }
  // A chain longer or shorter than its stored size needs is reported with all its pages, and the
  // file is left unsound.
  const int64_t needed = VLMInternalFilePagesFor(chain.StoredSize, dataSize);
  if (static_cast<int64_t>(chain.Pages.size()) != needed) {
    FReport.Add(Format("%s: its chain has %d pages, but its stored size %d needs %d", name,
                       static_cast<int64_t>(chain.Pages.size()), chain.StoredSize, needed),
                std::vector<int64_t>(chain.Pages.begin(), chain.Pages.end()));
    return file;
  }
  file.Sound = true;
  file.Data = std::move(data);
  return file;
}

// ---- The built-in checks ---------------------------------------------------------------------

namespace {

void CheckFileSize(TVLMCheckContext& context) {
  TVLMDiskPageManager& manager = context.PageManager();
  // FileSizeFor(PageCount) is where page PageCount would start, that is, the end of the last page.
  const int64_t expected = manager.Layout().FileSizeFor(context.PageCount());
  const int64_t actual = manager.DatabaseFile().GetSize();
  if (actual != expected)
    context.Report().Add(Format("the file holds %d bytes, but its %d pages end at byte %d", actual,
                                context.PageCount(), expected));
  // With 3 pages or fewer, page 3 (the system directory) cannot exist.
  if (context.PageCount() <= kSystemDirectoryPageNo)
    context.Report().Add(Format("the file has %d pages; pages 0 to 3 are always there",
                                context.PageCount()));
}

void ClaimFreeSpacePages(TVLMCheckContext& context) {
  const std::string owner = "the free-space bitmaps";
  TVLMDiskPageManager& manager = context.PageManager();
  const TVLMFreeSpaceGeometry g = TVLMFreeSpaceGeometry::OfHeader(manager.Header(), manager.HeaderOffset());
  const int64_t count = context.PageCount();
  for (int64_t pfs = 0; pfs < count; pfs += g.B) context.ClaimPage(pfs, owner);
  for (int64_t interval = 0; interval * g.I < count; ++interval) {
    for (const int64_t map : {g.GAMPage(interval), g.SGAMPage(interval)}) {
      if (map < count) context.ClaimPage(map, owner);
    }
  }
}

void CheckFreeSpaceBitmaps(TVLMCheckContext& context) {
  // The bitmap check learns ownership through the callback; each of its findings is prefixed with
  // the structure's name.
  const std::vector<std::string> findings = VLMCheckFreeSpaceBitmaps(
      context.PageManager(), [&](int32_t pageNo) { return context.IsPageOwned(pageNo); });
  for (const std::string& finding : findings) context.Report().Add("the free-space bitmaps: " + finding);
}

std::string TableFileName(const TVLMTableListItem& item, const char* kind) {
  return Format("the %s file of table '%s'", kind, item.Name.str());
}

void CheckTableList(TVLMCheckContext& context, int32_t firstPageNo) {
  TVLMCheckedDatabase& found = context.Found();
  found.TableList = context.CheckInternalFile(firstPageNo, PageTypeIDTableList, kTableListOwnerID,
                                              "the table list");
  if (!found.TableList.Sound) return;
  const std::vector<uint8_t>& data = found.TableList.Data;
  // A trailing partial item stops the whole decode, so no table is found and the table checks have
  // nothing to walk.
  if (data.size() % kTableListItemSize != 0) {
    context.Report().Add(Format("the table list holds %d bytes, not a whole number of %d-byte items",
                                static_cast<int64_t>(data.size()), kTableListItemSize),
                         {firstPageNo});
    return;
  }
  for (size_t i = 0; i < data.size() / kTableListItemSize; ++i) {
    TVLMCheckedTable table;
    table.Item = TVLMTableListItem::Decode(data.data() + i * kTableListItemSize);
    // Each item is compared with every earlier one and all are kept: a name listed three times
    // gives 1 + 2 = 3 reports.
    for (const TVLMCheckedTable& other : found.Tables) {
      if (IsSameName(other.Item.Name.str(), table.Item.Name.str()))
        context.Report().Add(Format("the table list names table '%s' twice", table.Item.Name.str()),
                             {firstPageNo});
    }
    found.Tables.push_back(std::move(table));
  }
}

void CheckSystemDirectory(TVLMCheckContext& context) {
  TVLMCheckedDatabase& found = context.Found();
  found.Directory = context.CheckInternalFile(kSystemDirectoryPageNo, PageTypeIDFileSystemDirectory,
                                              kSystemDirectoryOwnerID, "the system directory");
  if (!found.Directory.Sound) return;
  const std::vector<uint8_t>& data = found.Directory.Data;
  // The count rounds down, so a trailing partial entry is reported, and the whole entries before
  // it are still decoded.
  const int64_t count = static_cast<int64_t>(data.size()) / kSystemDirectoryEntrySize;
  if (data.size() % kSystemDirectoryEntrySize != 0)
    context.Report().Add(Format("the system directory holds %d bytes, not a whole number of "
                                "%d-byte entries", static_cast<int64_t>(data.size()),
                                kSystemDirectoryEntrySize), {kSystemDirectoryPageNo});
  if (count < kSystemDirectoryMinEntryCount)
    context.Report().Add(Format("the system directory has %d entries instead of at least %d", count,
                                kSystemDirectoryMinEntryCount), {kSystemDirectoryPageNo});
  found.DirectoryEntries = VLMDecodeSystemDirectory(data.data(), count);
  int32_t sessionSlots = -1;
  int32_t tableList = -1;
  bool seenSessionSlots = false;
  bool seenTableList = false;
  for (const TVLMSystemDirectoryEntry& entry : found.DirectoryEntries) {
    const auto firstPageNo = static_cast<int32_t>(entry.FirstPageNo);
    // For an unknown type `seen` refers to the table-list flag, but the continue below keeps it
    // from being touched.
    bool& seen = entry.FileType == dbftActiveSessionsList ? seenSessionSlots : seenTableList;
    if (entry.FileType != dbftActiveSessionsList && entry.FileType != dbftTablesList) {
      context.Report().Add(Format("the system directory has an entry of unknown file type %d",
                                  int32_t{entry.FileType}), {kSystemDirectoryPageNo});
      continue;
    }
    // Only the first entry of each type is used; later ones are reported and skipped.
    if (seen) {
      context.Report().Add(Format("the system directory has a second entry of file type %d",
                                  int32_t{entry.FileType}), {kSystemDirectoryPageNo});
      continue;
    }
    seen = true;
    (entry.FileType == dbftActiveSessionsList ? sessionSlots : tableList) = firstPageNo;
  }
  if (seenSessionSlots) {
    found.SessionSlots = context.CheckInternalFile(sessionSlots, PageTypeIDActiveSessionList,
                                                   kActiveSessionsFileOwnerID, "the session-slot file");
    // A sound but empty session-slot file is reported, since it must hold at least one slot.
    if (found.SessionSlots.Sound && found.SessionSlots.StoredSize == 0)
      context.Report().Add("the session-slot file has no slots", {sessionSlots});
  } else {
    context.Report().Add("the system directory has no entry of the session-slot file",
                         {kSystemDirectoryPageNo});
  }
  // Without a table-list entry Found().Tables stays empty, and every per-table check after this
  // one finds no table.
  if (seenTableList)
    CheckTableList(context, tableList);
  else
    context.Report().Add("the system directory has no entry of the table list",
                         {kSystemDirectoryPageNo});
}

void CheckTableFiles(TVLMCheckContext& context) {
  for (TVLMCheckedTable& table : context.Found().Tables) {
    const TVLMTableListItem& item = table.Item;
    // All four files of each table are walked and claimed even when one of them is damaged; only
    // the metadata file must not be empty.
    table.Metadata = context.CheckInternalFile(item.MetadataFirstPageNo, VLMPageTypeIDTableMetadata,
                                               item.TableID, TableFileName(item, "metadata"));
    if (table.Metadata.Sound && table.Metadata.Data.empty())
      context.Report().Add(TableFileName(item, "metadata") + " is empty",
                           {item.MetadataFirstPageNo});
    table.MostUpdated = context.CheckInternalFile(item.MostUpdatedFirstPageNo,
                                                  VLMPageTypeIDTableMostUpdated, item.TableID,
                                                  TableFileName(item, "most-updated"));
    table.PFSMap = context.CheckInternalFile(item.PFSMapFirstPageNo, PageTypeIDTablePFSMap,
                                             item.TableID, TableFileName(item, "PFS-map"));
    table.TableLocks = context.CheckInternalFile(item.TableLocksFirstPageNo, PageTypeIDTableLocks,
                                                 item.TableID, TableFileName(item, "table-locks"));
  }
}

}  // namespace

std::vector<TVLMDatabaseCheck> VLMDefaultDatabaseChecks() {
  // Order matters within a phase: the directory and table-file checks fill Found() before the
  // lock, page-map, index and value checks read it. The bitmap cross check runs after all of them
  // by its phase, wherever it is listed.
  return {
      {"file size", TVLMCheckPhase::Ownership, CheckFileSize},
      {"free-space pages", TVLMCheckPhase::Ownership, ClaimFreeSpacePages},
      {"system directory", TVLMCheckPhase::Ownership, CheckSystemDirectory},
      {"table files", TVLMCheckPhase::Ownership, CheckTableFiles},
      VLMLockFilesCheck(),
      VLMTablePageMapsCheck(),
      VLMTableIndexesCheck(),
      VLMTableValuesCheck(),
      // Later ownership checks join here.
      {"free-space bitmaps", TVLMCheckPhase::CrossCheck, CheckFreeSpaceBitmaps},
      // Later cross checks join here: indexes against records.
  };
}

TVLMCheckReport VLMCheckDatabase(TVLMDiskPageManager& pageManager,
                                 const std::vector<TVLMDatabaseCheck>& checks) {
  TVLMCheckReport report;
  std::unique_ptr<TVLMCheckContext> context;
  try {
    // The context reads the page count in its constructor; if that fails, the report holds this
    // single violation and no check runs.
    context = std::make_unique<TVLMCheckContext>(pageManager, report);
  } catch (const std::exception& e) {
    report.Add(std::string("the database cannot be checked: ") + e.what());
    return report;
  }
  // The outer loop over phases makes each ownership check finish before any cross check, whatever
  // the list's order.
  for (const TVLMCheckPhase phase : {TVLMCheckPhase::Ownership, TVLMCheckPhase::CrossCheck}) {
    for (const TVLMDatabaseCheck& check : checks) {
      if (check.Phase != phase) continue;
      try {
        check.Run(*context);
      } catch (const std::exception& e) {
        report.Add("check '" + check.Name + "' stopped: " + e.what());
      }
    }
  }
  return report;
}

TVLMDatabaseCheck VLMPerTableCheck(
    std::string Name, std::string What,
    std::function<void(TVLMCheckContext&, const TVLMCheckedTable&)> Check) {
  // Per-table checks are always in the Ownership phase; each table is wrapped on its own, so one
  // damaged table stops only its own check.
  return {std::move(Name), TVLMCheckPhase::Ownership,
          [What = std::move(What), Check = std::move(Check)](TVLMCheckContext& context) {
            for (const TVLMCheckedTable& table : context.Found().Tables) {
              try {
                Check(context, table);
              } catch (const std::exception& e) {
                context.Report().Add(Format("the %s of table '%s' cannot be checked: %s", What,
                                            table.Item.Name.str(), std::string(e.what())));
              }
            }
          }};
}
